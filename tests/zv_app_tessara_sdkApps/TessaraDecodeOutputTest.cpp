// Decodes with the built tessaradecode program, checked with GDAL's own tools:
// the output's checksums must equal those of the same window cut by
// gdal_translate from the input.
#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/statvfs.h>
#include <vector>

#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestProcess.h"
#include "common/ZVTestSignals.h"
#include "common/ZVTestTempFolder.h"
#include "zv_app_tessara_sdkApps/TessaraDecodeRun.h"
#include "zv_app_tessara_sdkApps/TessaraPrograms.h"

#ifdef ZV_TESSARADECODE_PATH

using namespace Zenvarlabs;

namespace {

// Drives the decoder over a 256 x 256 RGB sample and judges it by exit status, printed text, band
// checksums and the files left behind. The fixture first runs a trial decode and skips the test
// when that fails, so the test bodies can assume that TIFF input and output work. A typical test
// decodes into its own temporary folder, stops on a non-zero exit status, then compares checksums
// read from the output with fixed values or with a reference window cut from the input. The later
// tests turn to refusals and interruption, where the point is which files exist afterwards.
const char* const kProgram = ZV_TESSARADECODE_PATH;
const std::string kSample = std::string(ZV_TEST_DATA_DIR) + "/samples/rgb-256.tif";

// The first argument is the program's full path. The exit status is left to the caller, which has
// to look at it where a failed tool would matter.
ZVTestProcessResult tool(std::vector<std::string> arguments) {
    return ZVTestProcess::run(std::move(arguments));
}

// "Checksum=N" of every band, in band order.
std::vector<std::string> checksums(const std::string& path) {
    // The sums are picked out of gdalinfo's text and kept as strings, so they compare directly
    // with literals. Text without the key gives an empty list.
    ZVTestProcessResult info = tool({"/usr/bin/gdalinfo", "-checksum", path});
    std::vector<std::string> sums;
    const std::string key = "Checksum=";
    for (size_t at = info.out.find(key); at != std::string::npos; at = info.out.find(key, at + 1)) {
        size_t start = at + key.size();
        // For "Checksum=47005" followed by a newline, start is 9 characters past the match and end
        // is the newline, which leaves "47005". If the digits run to the end of the text, end is
        // npos and substr simply takes the rest.
        size_t end = info.out.find_first_not_of("0123456789", start);
        sums.push_back(info.out.substr(start, end - start));
    }
    return sums;
}

// The checksums of a window of the input as GDAL cuts it (outside the image
// GDAL fills with 0, the input's background).
std::vector<std::string> windowChecksums(const std::string& input, const std::string& scratch,
                                         int x, int y, int width, int height) {
    // Writes the cut to scratch, so that path must not name a file the test still needs. -srcwin
    // takes the offset first and then the size, in pixels, and the offset may be negative.
    ZVTestProcessResult cut =
        tool({"/usr/bin/gdal_translate", "-q", "-srcwin", std::to_string(x), std::to_string(y),
              std::to_string(width), std::to_string(height), input, scratch});
    // An ASSERT_ macro returns without a value, so it cannot be used in a function that returns
    // the sums; EXPECT_ records the failure and carries on.
    EXPECT_EQ(cut.exitCode, 0) << cut.err;
    return checksums(scratch);
}

// Base of the tests that need a working decode. googletest builds a new fixture object for each
// test, so the probe runs again every time and no test sees another's folder_.
class TessaraDecodeOutput : public testing::Test {
protected:
    // The probe leaves probe.tif in the folder. OutputLargerThanTheFreeSpaceIsRefused compares the
    // folder's full listing with that one name, so renaming or removing the probe file breaks it.
    void SetUp() override {
        // Until the TIFF reader and writer are part of the build the decoder
        // cannot open or write these files.
        ZVTestProcessResult probe = runTessaraDecode(
            {"-i", kSample, "-o", folder_.file("probe.tif"), "-progress", "none", "-quiet"});
        // A skip raised in SetUp keeps the test body from running, so a build without TIFF support
        // reports skipped tests, not failed ones.
        if (probe.exitCode != 0) {
            GTEST_SKIP() << "TIFF input or output not available: " << probe.err;
        }
    }

    // Holds outputs, references and scratch files alike; names need to differ only within one
    // test.
    ZVTestTempFolder folder_;
};

TEST_F(TessaraDecodeOutput, WholeImageKeepsPixelsAndGeoreferencing) {
    const std::string out = folder_.file("whole.tif");
    ZVTestProcessResult result = runTessaraDecode({"-i", kSample, "-o", out, "-progress", "none"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Compared as a whole: an added line, a changed column width or another number of decimals
    // fails here. With no scene options the output block repeats the geometry of the input block.
    EXPECT_EQ(result.out, "tessaradecode: Zenvarlabs Tessara imaging toolkit\n"
                          "\n\ninput:\n"
                          "  width:         256\n"
                          "  height:        256\n"
                          "  upper-left X:  192146.396966\n"
                          "  upper-left Y:  2766756.622563\n"
                          "  X scale:       300.037927\n"
                          "  Y scale:       -300.041783\n"
                          "\noutput:\n"
                          "  width:         256\n"
                          "  height:        256\n"
                          "  upper-left X:  192146.396966\n"
                          "  upper-left Y:  2766756.622563\n"
                          "  X scale:       300.037927\n"
                          "  Y scale:       -300.041783\n"
                          "  format:        GeoTIFF\n");
    // The sums of bands 0, 1 and 2 of the sample. BandListPicksSourceBandsInOrder and
    // WorldFilePlainTiffAndTimingRun use the same numbers, so a new sample means changing them
    // there too.
    EXPECT_EQ(checksums(out), (std::vector<std::string>{"47005", "12883", "58902"}));
    ZVTestProcessResult info = tool({"/usr/bin/gdalinfo", out});
    // GDAL gives the outer corner of the first pixel, while the decoder prints its centre. Half a
    // pixel is 300.037927 / 2 = 150.018963, and 192146.396966 - 150.018963 = 191996.378003, which
    // agrees with the origin expected here.
    EXPECT_NE(info.out.find("Origin = (191996.378002528"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("UTM zone 18N"), std::string::npos) << info.out;
}

TEST_F(TessaraDecodeOutput, ScenesMatchTheSameWindowCutByGdal) {
    // Pairs the decoder's scene options with the pixel window, as offset and size, that GDAL has
    // to cut for the same result.
    struct Case {
        std::vector<std::string> scene;
        int x, y, width, height;
    };
    // -lrxy names the last pixel inside the scene: 109 - 10 + 1 = 100 columns and 69 - 20 + 1 = 50
    // rows. -cxy gives the centre: 128 - 64 / 2 = 96 and 128 - 32 / 2 = 112. Strips of 7 rows do
    // not divide 256 (36 x 7 = 252), so the last strip has only 4 rows. The map size is 100 and 50
    // times the pixel scale. Of the two scenes that cross the edge, the first holds 90 x 90 image
    // pixels and the second 56 x 26.
    const Case cases[] = {
        {{"-ulxy", "10", "20", "-wh", "100", "50"}, 10, 20, 100, 50},
        {{"-ulxy", "10", "20", "-lrxy", "109", "69"}, 10, 20, 100, 50},
        {{"-cxy", "128", "128", "-wh", "64", "32"}, 96, 112, 64, 32},
        {{"-ulxy", "0", "0", "-wh", "256", "256", "-sh", "7"}, 0, 0, 256, 256},
        // Map coordinates: the centre of pixel (10, 20) and a size in map units.
        {{"-coord", "geo", "-ulxy", "195146.776233", "2760755.786908", "-wh", "30003.7926675",
          "15002.089136"},
         10,
         20,
         100,
         50},
        // Partly outside: the rest is background.
        {{"-ulxy", "-10", "-10", "-wh", "100", "100"}, -10, -10, 100, 100},
        {{"-ulxy", "200", "230", "-wh", "100", "40"}, 200, 230, 100, 40},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = folder_.file("scene" + std::to_string(n) + ".tif");
        // The increment belongs here, after out has used n, so that one case's two files share a
        // number: scene0.tif goes with ref0.tif.
        const std::string reference = folder_.file("ref" + std::to_string(n++) + ".tif");
        std::vector<std::string> arguments = {"-i",        kSample, "-o",    out,
                                              "-progress", "none",  "-quiet"};
        arguments.insert(arguments.end(), c.scene.begin(), c.scene.end());
        ZVTestProcessResult result = runTessaraDecode(arguments);
        // Leaves the whole test at the first case that does not decode, since there is then no
        // output to compare.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(checksums(out), windowChecksums(kSample, reference, c.x, c.y, c.width, c.height))
            << c.x << "," << c.y;
    }
}

// The locale changes printed numbers but not parsed ones: options keep the dot while the report
// shows a comma, which needs de_DE.UTF-8 to be installed. The fractional scene 10.5, 20.5, 100.5 x
// 50.5 has to give the same pixels as the whole-number window 10, 20, 100 x 50.
TEST_F(TessaraDecodeOutput, CommaLocaleDecodesTheSameScene) {
    const std::string out = folder_.file("comma.tif");
    ZVTestProcessResult result =
        runTessaraDecode({"-i", kSample, "-o", out, "-ulxy", "10.5", "20.5", "-wh", "100.5", "50.5",
                          "-progress", "none"},
                         {"LC_ALL=de_DE.UTF-8"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Messages follow the user's locale.
    EXPECT_NE(result.out.find("  X scale:       300,037927\n"), std::string::npos) << result.out;
    EXPECT_EQ(checksums(out), windowChecksums(kSample, folder_.file("ref.tif"), 10, 20, 100, 50));
}

// The selected bands in their order; the bands beyond the output's colour
// channels are declared, so GDAL opens the file without a warning.
TEST_F(TessaraDecodeOutput, BandListPicksSourceBandsInOrder) {
    // Bands count from 0, so "2,0" puts the third band's 58902 before the first band's 47005. The
    // second list repeats band 0, which makes a four-band output from a three-band input.
    const struct {
        const char* bands;
        std::vector<std::string> checksums;
    } cases[] = {
        {"2,0", {"58902", "47005"}},
        {"0,1,2,0", {"47005", "12883", "58902", "47005"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bands);
        // Both cases write to the same name, so the second run also has to replace an existing
        // output.
        const std::string out = folder_.file("bands.tif");
        ZVTestProcessResult result = runTessaraDecode(
            {"-i", kSample, "-o", out, "-b", c.bands, "-progress", "none", "-quiet"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(checksums(out), c.checksums);
        EXPECT_EQ(tool({"/usr/bin/gdalinfo", out}).err, "");
    }
}

TEST_F(TessaraDecodeOutput, WatermarkChangesOnlyItsCorner) {
    const std::string mark = folder_.file("mark.tif");
    // Makes a 16 x 16 mark with 255 in all three bands. Placed at the lower right of a 256 x 256
    // image it begins at 256 - 16 = 240 in both directions, which is where the windows below
    // divide.
    ZVTestProcessResult made =
        tool({"/usr/bin/gdal_create", "-q", "-of", "GTiff", "-outsize", "16", "16", "-bands", "3",
              "-ot", "Byte", "-burn", "255", "-co", "PHOTOMETRIC=RGB", mark});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string out = folder_.file("marked.tif");
    ZVTestProcessResult result =
        runTessaraDecode({"-i", kSample, "-o", out, "-watermarkFile", mark, "-watermarkPosition",
                          "lower_right", "-progress", "none", "-quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Away from the lower-right corner the output is the input.
    EXPECT_EQ(windowChecksums(out, folder_.file("a.tif"), 0, 0, 256, 240),
              windowChecksums(kSample, folder_.file("b.tif"), 0, 0, 256, 240));
    // Without this check a decoder that ignored the watermark options would pass, because the
    // comparison above only asks for unchanged pixels.
    EXPECT_NE(windowChecksums(out, folder_.file("c.tif"), 240, 240, 16, 16),
              windowChecksums(kSample, folder_.file("d.tif"), 240, 240, 16, 16));
}

TEST_F(TessaraDecodeOutput, WorldFilePlainTiffAndTimingRun) {
    const std::string out = folder_.file("plain.tif");
    ZVTestProcessResult result =
        runTessaraDecode({"-i", kSample, "-o", out, "-of", "tif", "-wf", "-progress", "none"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("  format:        TIFF\n"), std::string::npos);
    EXPECT_EQ(checksums(out), (std::vector<std::string>{"47005", "12883", "58902"}));
    std::string world = ZVTestTempFolder::readFile(folder_.file("plain.tfw"));
    // The scale is 30003.7926675 / 100 = 300.037926675, the map width used in the scene test
    // divided by its 100 columns. The report rounds it to 300.037927, but the world file carries
    // more digits, so the search text is the unrounded beginning.
    EXPECT_NE(world.find("300.037926"), std::string::npos) << world;

    ZVTestProcessResult timing =
        runTessaraDecode({"-i", kSample, "-o", folder_.file("t.null"), "-progress", "none"});
    EXPECT_EQ(timing.exitCode, 0) << timing.err;
    EXPECT_NE(timing.out.find("  format:        NULL\n"), std::string::npos);
    // A .null output goes through the decode and reports its format, yet must not create a file
    // under the given name.
    EXPECT_FALSE(std::ifstream(folder_.file("t.null")).good());

    // Two extra runs first, each with its own banner.
    ZVTestProcessResult loop = runTessaraDecode(
        {"-i", kSample, "-o", folder_.file("t.null"), "-progress", "none"}, {"ZV_RUN_IN_LOOP=2"});
    EXPECT_EQ(loop.exitCode, 0) << loop.err;
    // The banner begins with this text, so counting it counts runs: the 2 extra ones and the
    // normal one make 3.
    size_t banners = 0;
    for (size_t at = loop.out.find("tessaradecode: "); at != std::string::npos;
         at = loop.out.find("tessaradecode: ", at + 1)) {
        ++banners;
    }
    EXPECT_EQ(banners, 3u);
}

TEST_F(TessaraDecodeOutput, ProcessStatisticsArePrintedOnLinux) {
    ZVTestProcessResult result = runTessaraDecode(
        {"-i", kSample, "-o", folder_.file("ps.null"), "-ps", "-pwd", "secret", "-quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The arguments are echoed in the order given, with the password's value replaced by ***. The
    // block has to appear even though -quiet is set.
    for (const char* line :
         {"\n:ps: begin\n", ":ps: args                    -i ", " -pwd *** -quiet\n",
          ":ps: elapsed_secs            ", ":ps: working_set_MB          ",
          ":ps: virtual_bytes_peak_MB   ", ":ps: end\n"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
    }
    // Searches the whole of stdout, so the password may not turn up outside the args line either.
    EXPECT_EQ(result.out.find("secret"), std::string::npos);
    EXPECT_EQ(result.out.find("memory_status error"), std::string::npos);
}

// Giving -s at all is what a TIFF input rules out, even with the value 0. The refusal has to come
// before the output file is created.
TEST_F(TessaraDecodeOutput, ScaleNeedsAMultiResolutionInput) {
    ZVTestProcessResult result =
        runTessaraDecode({"-i", kSample, "-o", folder_.file("s.tif"), "-s", "0"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "tessaradecode usage error: -scale only allowed for Tessara and JPEG "
                          "2000 input images\nUse -h or -help for list of options.\n\n");
    EXPECT_FALSE(std::ifstream(folder_.file("s.tif")).good());
}

// PNG and BMP outputs hold the pixels of the TIFF output; the JPEG output
// decodes (djpeg) to what tessaradecode reads back from it; with
// png_quantization the PNG is a palette image pngcheck accepts.
TEST_F(TessaraDecodeOutput, JpegPngAndBmpOutputs) {
    // PNG and BMP store these pixels without loss, so their sums can be held against the input
    // itself.
    const std::vector<std::string> tiffSums = checksums(kSample);
    for (const char* name : {"out.png", "out.bmp"}) {
        const std::string out = folder_.file(name);
        ZVTestProcessResult result = runTessaraDecode({"-i", kSample, "-o", out, "-quiet"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(checksums(out), tiffSums) << name;
    }
    // JPEG is lossy, so its pixels cannot be compared with the input. The file is decoded twice
    // instead, once by tessaradecode and once by gdal_translate, and the two results must agree.
    const std::string jpg = folder_.file("out.jpg");
    ZVTestProcessResult result = runTessaraDecode({"-i", kSample, "-o", jpg, "-quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string back = folder_.file("back.tif");
    result = runTessaraDecode({"-i", jpg, "-o", back, "-quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string viaGdal = folder_.file("gdal.tif");
    ZVTestProcessResult cut = tool({"/usr/bin/gdal_translate", "-q", jpg, viaGdal});
    ASSERT_EQ(cut.exitCode, 0) << cut.err;
    EXPECT_EQ(checksums(back), checksums(viaGdal));
    const std::string quantised = folder_.file("q.png");
    result = runTessaraDecode({"-i", kSample, "-o", quantised, "-quiet", "-png_quantization", "32",
                               "-png_compression", "9"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ZVTestProcessResult check = tool({"/usr/bin/pngcheck", "-v", quantised});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_NE(check.out.find("8-bit palette"), std::string::npos) << check.out;
}

// The folder nodir is not created, so opening the output fails. The expected text holds the path,
// the system's reason and the status number, and it reaches stderr despite -quiet.
TEST_F(TessaraDecodeOutput, FailedWriteLeavesNoOutput) {
    const std::string out = folder_.file("nodir/out.tif");
    ZVTestProcessResult result = runTessaraDecode({"-i", kSample, "-o", out, "-quiet"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "*** error: error opening output file " + out +
                              ": No such file or directory [50032]\n");
    EXPECT_FALSE(std::ifstream(out).good());
}

// A scene far beyond the image is all background, and its uncompressed size
// is known before anything is written: more than the file system holds is
// refused at once, naming the file and both byte counts.
TEST_F(TessaraDecodeOutput, OutputLargerThanTheFreeSpaceIsRefused) {
    // The struct keyword is needed because a function of the same name hides the type.
    struct statvfs space {};
    ASSERT_EQ(::statvfs(folder_.path().c_str(), &space), 0);
    // f_bavail counts the blocks open to unprivileged users in units of f_frsize; widening first
    // keeps the product in 64 bits.
    const uint64_t available = uint64_t{space.f_bavail} * space.f_frsize;
    // 100,000 x 100,000 RGB pixels, or more rows where the disk holds that.
    const uint64_t columns = 100000;
    // A row takes 3 x 100,000 = 300,000 bytes. With 900,000,000,000 bytes free the division gives
    // 3,000,000, so 6,000,001 rows are asked for, about twice what fits. The + 1 makes up for the
    // rounded-down division, so the request exceeds the free space whatever the remainder.
    const uint64_t rows = std::max<uint64_t>(100000, available / (3 * columns) * 2 + 1);
    // Beyond this the height would no longer be an accepted pixel value and the run would end in a
    // usage error instead. It takes roughly 322 TB of free space to get there.
    ASSERT_LT(rows, uint64_t{INT32_MAX});
    const std::string out = folder_.file("huge.tif");
    ZVTestProcessResult result =
        runTessaraDecode({"-i", kSample, "-o", out, "-quiet", "-ulxy", "0", "0", "-wh",
                          std::to_string(columns), std::to_string(rows)});
    EXPECT_EQ(result.exitCode, 1);
    // Ends before the available count, which can change between the statvfs call above and the
    // decoder's own check. The needed count is exact: 30000000000 for 100,000 rows.
    const std::string prefix = "*** error: not enough free space for output file " + out + ": " +
                               std::to_string(3 * columns * rows) + " bytes needed, ";
    EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
    EXPECT_NE(result.err.find(" available [50033]\n"), std::string::npos) << result.err;
    EXPECT_EQ(folder_.names(), (std::set<std::string>{"probe.tif"}));
}

// Ctrl-C during a long decode: the notice, exit status 1, no output file, and
// an output file that was there before is left exactly as it was.
TEST_F(TessaraDecodeOutput, InterruptLeavesNoOutputFile) {
    const std::string big = folder_.file("big.tif");
    ASSERT_TRUE(zvTestMakeSlowToDecodeTiff(big, 12000));
    const std::string out = folder_.file("big-out.tif");
    // The order matters: the first pass needs out to be absent, and the second creates it.
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an existing file" : "no file before");
        if (existing) {
            ZVTestTempFolder::writeFile(out, "precious");
        }
        // Taken after the existing file is written and before the run starts, so the comparison at
        // the end also catches temporary files left under other names.
        const std::set<std::string> before = folder_.names();
        ZVTestProcess run({kProgram, "-i", big, "-o", out, "-sh", "16"},
                          {"ZV_NO_SETLOCALE", "ZV_RUN_IN_LOOP"});
        ASSERT_TRUE(run.start());
        // Wait until the strip loop runs: the meter printed twice.
        ASSERT_TRUE(zvTestWaitForProgress(run, 2, 60000)) << run.out();
        ASSERT_TRUE(run.signal(SIGINT));
        ZVTestProcessResult result = run.wait();
        zvTestExpectInterruptedRun(result);
        // One Ctrl-C must not print the notice twice in a row.
        EXPECT_EQ(result.out.find("(abort requested)\n(abort requested)"), std::string::npos);
        if (existing) {
            EXPECT_EQ(ZVTestTempFolder::readFile(out), "precious");
        } else {
            EXPECT_FALSE(std::ifstream(out).good());
        }
        EXPECT_EQ(folder_.names(), before);
    }
}

} // namespace

#endif
