// tessaradecode on odd but readable JPEG files (a cjpeg file edited byte by
// byte): Exif blocks that cannot be read, an Exif resolution of 0/0, stray
// bytes between the header's markers. Each decodes to GeoTIFF with the
// pixels GDAL reads, and no resolution of 0 or NaN is written; stray bytes
// that lost a table are refused.
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestJpegMarkers.h"
#include "common/ZVTestProcess.h"
#include "common/ZVTestTempFolder.h"
#include "zv_app_tessara_sdkApps/TessaraDecodeRun.h"
#include "zv_app_tessara_sdkApps/TessaraPrograms.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#ifdef ZV_TESSARADECODE_PATH

namespace Zenvarlabs {
namespace {

class TessaraDecodeJpegInput : public testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"cjpeg", "gdalinfo", "tiffdump"}) {
            if (!zvTestHasProgram(program)) {
                GTEST_SKIP() << program << " is not installed";
            }
        }
        const std::string ppm = folder.file("source.ppm");
        std::string pixels = "P6\n64 48\n255\n";
        for (int row = 0; row < 48; ++row) {
            for (int col = 0; col < 64; ++col) {
                pixels += static_cast<char>(col * 4);
                pixels += static_cast<char>(row * 5);
                pixels += static_cast<char>((col + row) * 2);
            }
        }
        ZVTestTempFolder::writeFile(ppm, pixels);
        const std::string jpg = folder.file("source.jpg");
        std::string output;
        ASSERT_EQ(zvTestRun("cjpeg -outfile " + zvTestQuote(jpg) + " " + zvTestQuote(ppm), &output),
                  0)
            << output;
        clean = ZVTestTempFolder::readFile(jpg);
    }

    // The bytes as a JPEG file of the folder.
    std::string input(const std::string& bytes) {
        const std::string path = folder.file("input.jpg");
        ZVTestTempFolder::writeFile(path, bytes);
        return path;
    }

    // Decodes the input to GeoTIFF (the default output): the pixels must be
    // GDAL's decode of the file before it was edited, and no resolution of 0
    // or NaN may be written. The tiffdump listing goes to *dump.
    void expectTiffAsGdalReads(const std::string& path, std::string* dump) {
        if (expected.empty()) {
            const std::string cleanPath = folder.file("clean.jpg");
            ZVTestTempFolder::writeFile(cleanPath, clean);
            expected = zvTestGdalChecksums(cleanPath);
            ASSERT_EQ(expected.size(), 3u);
        }
        const std::string out = folder.file("out.tif");
        const ZVTestProcessResult result = runTessaraDecodeQuietly({"-i", path, "-o", out});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(zvTestGdalChecksums(out), expected);
        ASSERT_EQ(zvTestRun("tiffdump " + zvTestQuote(out), dump), 0) << *dump;
        for (const char* value : {"1<0>", "1<nan>", "1<-nan>"}) {
            EXPECT_EQ(dump->find(std::string("RATIONAL (5) ") + value), std::string::npos) << *dump;
        }
    }

    ZVTestTempFolder folder;
    std::string clean;
    std::vector<std::string> expected;
};

// Exif blocks that cannot be read, as cameras, phones and editors leave them:
// the TIFF is written as for a JPEG without Exif.
TEST_F(TessaraDecodeJpegInput, UnreadableExifBlocksAreLeftOut) {
    const std::string readable =
        zvTestExifBlock({{315, 2, 7, zvTestExifDataOffset(1)}}, std::string("Tester", 7));
    const struct {
        const char* name;
        std::string segment;
    } cases[] = {
        // An entry of an unknown type, then an Exif pointer past the block.
        {"bad directory",
         zvTestExifSegment(zvTestExifBlock({{315, 99, 4, 0}, {34665, 4, 1, 0xFFFFFF00}}))},
        {"no TIFF structure", zvTestExifSegment("not a TIFF structure")},
    };
    std::string dump;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectTiffAsGdalReads(input(zvTestJpegInsertAfterSoi(clean, c.segment)), &dump);
        EXPECT_EQ(dump.find("(315)"), std::string::npos) << dump;
    }
    // A block that reads is merged as before.
    expectTiffAsGdalReads(input(zvTestJpegInsertAfterSoi(clean, zvTestExifSegment(readable))),
                          &dump);
    EXPECT_NE(dump.find("Artist (315) ASCII (2) 7<Tester\\0>"), std::string::npos) << dump;
}

// XResolution and YResolution 0/0 (as one photo editor writes them) are no
// resolution: TIFF output works without one, JPEG output writes no density
// of 0, PNG output no pHYs chunk.
TEST_F(TessaraDecodeJpegInput, ExifResolutionZeroOverZeroIsNoResolution) {
    const uint32_t values = zvTestExifDataOffset(3);
    const std::string segment = zvTestExifSegment(zvTestExifBlock(
        {{282, 5, 1, values}, {283, 5, 1, values + 8}, {296, 3, 1, 2}}, std::string(16, '\0')));
    // Without the JFIF marker, whose density would stand in.
    const std::string path =
        input(zvTestJpegInsertAfterSoi(zvTestJpegWithoutFirstSegment(clean), segment));
    std::string dump;
    expectTiffAsGdalReads(path, &dump);
    EXPECT_EQ(dump.find("(282)"), std::string::npos) << dump;

    const std::string jpg = folder.file("out.jpg");
    ZVTestProcessResult result = runTessaraDecodeQuietly({"-i", path, "-o", jpg});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string written = ZVTestTempFolder::readFile(jpg);
    // SOI, then the JFIF marker: its x and y densities at bytes 14 to 17.
    ASSERT_EQ(written.substr(6, 5), std::string("JFIF\0", 5));
    EXPECT_NE(written.substr(14, 2), std::string(2, '\0'));
    EXPECT_NE(written.substr(16, 2), std::string(2, '\0'));

    const std::string png = folder.file("out.png");
    result = runTessaraDecodeQuietly({"-i", path, "-o", png});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ZVTestTempFolder::readFile(png).find("pHYs"), std::string::npos);
}

// Stray bytes between the header's markers: libjpeg warns, GDAL and the
// program decode the file all the same.
TEST_F(TessaraDecodeJpegInput, JunkBetweenHeaderMarkersDecodes) {
    std::string dump;
    expectTiffAsGdalReads(input(zvTestJpegInsertBefore(clean, 0xDB, std::string(4, '\0'))), &dump);
}

// Stray bytes that are the rest of a Huffman table segment, whose start the
// APP9 segment before it took in: the table is lost, and the file is refused
// with libjpeg's warning (djpeg warns too), for every output kind, with
// nothing written. libjpeg would put its default table in the place of the
// lost one, which for the shipped sample (GDAL's optimised tables) decodes
// without an error to a picture with every sample wrong.
TEST_F(TessaraDecodeJpegInput, ALostHuffmanTableIsRefused) {
    const std::string sample = folder.file("sample.jpg");
    std::string output;
    ASSERT_EQ(zvTestRun("gdal_translate -q -of JPEG -co QUALITY=90 " +
                            zvTestQuote(std::string(ZV_TEST_DATA_DIR) + "/samples/rgb-256.tif") +
                            " " + zvTestQuote(sample),
                        &output),
              0)
        << output;
    const std::string path =
        input(zvTestJpegSwallowSegment(ZVTestTempFolder::readFile(sample), 0xC4));
    const std::set<std::string> before = folder.names();
    for (const char* name : {"out.tif", "out.png", "out.bil"}) {
        SCOPED_TRACE(name);
        const ZVTestProcessResult result =
            runTessaraDecodeQuietly({"-i", path, "-o", folder.file(name)});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err.rfind("*** error: JPEG: internal error - Corrupt JPEG data: ", 0), 0u)
            << result.err;
        EXPECT_NE(result.err.find(" extraneous bytes before marker 0xc4 [7252]"), std::string::npos)
            << result.err;
        EXPECT_EQ(folder.names(), before);
    }
}

// A file cut short at a quarter of its bytes (its first 300 rows or so
// whole): a scene within the rows above the cut decodes to the pixels GDAL
// reads there, those of the whole file; a scene that reaches the cut fails
// with libjpeg's message and writes nothing.
TEST_F(TessaraDecodeJpegInput, RowsAboveTheCutOfAFileCutShortDecode) {
    if (!zvTestHasProgram("gdal_translate")) {
        GTEST_SKIP() << "gdal_translate is not installed";
    }
    const std::string ppm = folder.file("large.ppm");
    std::string pixels = "P6\n2100 1300\n255\n";
    for (int row = 0; row < 1300; ++row) {
        for (int col = 0; col < 2100; ++col) {
            for (int band = 0; band < 3; ++band) {
                pixels += static_cast<char>((col * 3 + row * 2 + band * 60) % 256);
            }
        }
    }
    ZVTestTempFolder::writeFile(ppm, pixels);
    const std::string whole = folder.file("whole.jpg");
    std::string output;
    ASSERT_EQ(zvTestRun("cjpeg -quality 85 -outfile " + zvTestQuote(whole) + " " + zvTestQuote(ppm),
                        &output),
              0)
        << output;
    const std::string bytes = ZVTestTempFolder::readFile(whole);
    const std::string cut = input(bytes.substr(0, bytes.size() / 4));
    for (const auto& [name, path] : {std::pair{"whole", whole}, std::pair{"cut", cut}}) {
        ASSERT_EQ(zvTestRun("gdal_translate -q -srcwin 0 0 2100 64 " + zvTestQuote(path) + " " +
                                zvTestQuote(folder.file(std::string("gdal-") + name + ".tif")),
                            &output),
                  0)
            << output;
    }
    const std::vector<std::string> expected = zvTestGdalChecksums(folder.file("gdal-whole.tif"));
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(zvTestGdalChecksums(folder.file("gdal-cut.tif")), expected);

    const std::string rows = folder.file("rows.tif");
    ZVTestProcessResult result = runTessaraDecodeQuietly(
        {"-i", cut, "-o", rows, "-coord", "image", "-ulxy", "0", "0", "-lrxy", "2099", "63"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(zvTestGdalChecksums(rows), expected);

    const std::set<std::string> before = folder.names();
    for (const char* last : {"1299", "700"}) {
        SCOPED_TRACE(last);
        result = runTessaraDecodeQuietly({"-i", cut, "-o", folder.file("reaching.tif"), "-coord",
                                          "image", "-ulxy", "0", "0", "-lrxy", "2099", last});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("*** error: JPEG: internal error - Premature end of JPEG file "
                                  "[7252]"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(folder.names(), before);
    }
}

} // namespace
} // namespace Zenvarlabs

#endif
