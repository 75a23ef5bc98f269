// tessaradecode on NITF input: uncompressed and JPEG image segments written
// by gdal_translate decode to TIFFs whose checksums equal those of
// gdal_translate's own copies, whole and as band subsets; packed 12-bit
// samples and a segment placed at its ILOC (files from the test writer)
// decode to the closed-form pixels and the placed geotransform; damaged
// files are refused by tessaradecode and tessarainfo alike.
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestJ2KCodestream.h"
#include "common/ZVTestProcess.h"
#include "common/ZVTestTempFolder.h"
#include "common/nitf/ZVTestNitfWriter.h"
#include "zv_app_tessara_sdkApps/TessaraPrograms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#ifdef ZV_TESSARADECODE_PATH

namespace Zenvarlabs {
namespace {

TEST(TessaraDecodeNitfInput, DecodesPixelEqualToGdal) {
    for (const char* tool : {"gdal_translate", "gdalinfo"}) {
        if (!zvTestHasProgram(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    ZVTestTempFolder folder;
    const std::string source = folder.file("source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 150, 90, 3, "Byte"));
    struct Case {
        const char* name;
        const char* nitf;  // gdal_translate options making the input
        const char* bands; // -b of tessaradecode, or ""
        const char* gdalBands;
    };
    const Case cases[] = {
        {"nc.ntf", "-co IC=NC -co BLOCKXSIZE=64 -co BLOCKYSIZE=32", "", ""},
        {"nc.ntf", "", "2,0", "-b 3 -b 1"},
        {"c3.ntf", "-co IC=C3", "", ""},
        {"c3.ntf", "", "1", "-b 2"},
    };
    std::string output;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.bands);
        const std::string input = folder.file(c.name);
        if (c.nitf[0] != '\0') {
            ASSERT_EQ(zvTestRun("gdal_translate -q -of NITF " + std::string(c.nitf) + " " +
                                    zvTestQuote(source) + " " + zvTestQuote(input),
                                &output),
                      0)
                << output;
        }
        std::vector<std::string> arguments = {ZV_TESSARADECODE_PATH, "-i", input, "-o",
                                              folder.file("ours.tif")};
        if (c.bands[0] != '\0') {
            arguments.insert(arguments.end(), {"-b", c.bands});
        }
        arguments.insert(arguments.end(), {"-progress", "none", "-quiet"});
        const ZVTestProcessResult result =
            ZVTestProcess::run(arguments, {"ZV_NO_SETLOCALE", "ZV_RUN_IN_LOOP"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string copy = folder.file("gdal.tif");
        ASSERT_EQ(zvTestRun("gdal_translate -q " + std::string(c.gdalBands) + " " +
                                zvTestQuote(input) + " " + zvTestQuote(copy),
                            &output),
                  0)
            << output;
        const std::vector<std::string> ours = zvTestGdalChecksums(folder.file("ours.tif"));
        EXPECT_EQ(c.bands[0] == '\0' ? 3u : std::string(c.bands).size() / 2 + 1, ours.size());
        EXPECT_EQ(zvTestGdalChecksums(copy), ours);
    }
}

// Runs tessaradecode from the input to the output; its result.
ZVTestProcessResult decode(const std::string& input, const std::string& output) {
    return ZVTestProcess::run(
        {ZV_TESSARADECODE_PATH, "-i", input, "-o", output, "-progress", "none", "-quiet"},
        {"ZV_NO_SETLOCALE", "ZV_RUN_IN_LOOP"});
}

// A two-band 12-bit segment of 3 x 2 blocks whose fields are packed
// (IMODE "P"), placed at ILOC row 100, column 200 without IGEOLO: the TIFF
// holds the 16-bit values, and its geotransform puts the upper-left pixel's
// centre at (200, -100) with unit pixels.
TEST(TessaraDecodeNitfInput, PackedSamplesAtTheirLocation) {
    if (!zvTestHasProgram("gdalinfo")) {
        GTEST_SKIP() << "gdalinfo is not installed";
    }
    constexpr uint32_t kCols = 21;
    constexpr uint32_t kRows = 10;
    constexpr uint32_t kBlockCols = 7;
    constexpr uint32_t kBlockRows = 5;
    auto value = [](uint32_t x, uint32_t y, uint32_t band) {
        return (x * 181 + y * 1009 + band * 2047) % 4096;
    };
    ZVTestNitfImage image;
    image.cols = kCols;
    image.rows = kRows;
    image.nppbh = kBlockCols;
    image.nppbv = kBlockRows;
    image.nbpr = kCols / kBlockCols;
    image.nbpc = kRows / kBlockRows;
    image.imode = "P";
    image.nbpp = 12;
    image.abpp = 12;
    image.irep = "MULTI";
    image.irepbands = {"", ""};
    image.overrides["ILOC"] = "0010000200";
    for (uint32_t br = 0; br < image.nbpc; ++br) {
        for (uint32_t bc = 0; bc < image.nbpr; ++bc) {
            std::vector<uint32_t> fields;
            for (uint32_t row = 0; row < kBlockRows; ++row) {
                for (uint32_t col = 0; col < kBlockCols; ++col) {
                    for (uint32_t band = 0; band < 2; ++band) {
                        fields.push_back(value(bc * kBlockCols + col, br * kBlockRows + row, band));
                    }
                }
            }
            image.data += zvTestNitfPackBits(fields, 12);
        }
    }
    ZVTestNitfWriter writer;
    writer.images.push_back(image);
    ZVTestTempFolder folder;
    const std::string input = folder.file("packed.ntf");
    ASSERT_TRUE(writer.writeFile(input));
    const std::string output = folder.file("packed.tif");
    const ZVTestProcessResult result = decode(input, output);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (uint32_t band = 0; band < 2; ++band) {
        std::vector<double> pixels;
        ASSERT_TRUE(zvTestGdalReadBand(output, static_cast<int>(band) + 1, kCols, kRows, &pixels));
        for (uint32_t y = 0; y < kRows; ++y) {
            for (uint32_t x = 0; x < kCols; ++x) {
                ASSERT_EQ(value(x, y, band), pixels[y * kCols + x])
                    << "band " << band << " at " << x << "," << y;
            }
        }
    }
    // GDAL's transform starts at the pixel's corner, half a pixel off its
    // centre.
    double transform[6] = {};
    ASSERT_TRUE(zvTestGdalGeoTransform(output, transform));
    EXPECT_DOUBLE_EQ(transform[0], 199.5);
    EXPECT_DOUBLE_EQ(transform[1], 1.0);
    EXPECT_DOUBLE_EQ(transform[2], 0.0);
    EXPECT_DOUBLE_EQ(transform[3], -99.5);
    EXPECT_DOUBLE_EQ(transform[4], 0.0);
    EXPECT_DOUBLE_EQ(transform[5], -1.0);
}

// JPEG 2000 segments (IC "C8"): reserved markers (0xFF30 - 0xFF3F) in the
// codestream's main header are passed over and the segment decodes to the
// clean codestream's pixels; a main header declaring 24000 tiles for one
// tile-part of data is refused before the decoder allocates for it.
TEST(TessaraDecodeNitfInput, Jpeg2000SegmentHeaders) {
    for (const char* tool : {"opj_compress", "gdalinfo"}) {
        if (!zvTestHasProgram(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    ZVTestTempFolder folder;
    const std::string source = folder.file("source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 40, 30, 1, "Byte"));
    const std::string clean = folder.file("clean.j2k");
    std::string output;
    ASSERT_EQ(
        zvTestRun("opj_compress -i " + zvTestQuote(source) + " -o " + zvTestQuote(clean) + " -n 3",
                  &output),
        0)
        << output;
    std::string marked = ZVTestTempFolder::readFile(clean);
    const std::size_t cod = marked.find("\xFF\x52");
    ASSERT_NE(cod, std::string::npos);
    marked.insert(cod, std::string("\xFF\x30\xFF\x3F", 4));
    marked.insert(2, std::string("\xFF\x31", 2));

    // 8000 x 12 in tiles of 2 x 2: 24000 tiles.
    const ZVTestJ2K::Size size{.width = 8000, .height = 12, .tileWidth = 2, .tileHeight = 2};
    const std::string tooManyTiles = ZVTestJ2K::mainHeader(size, {.levels = 0}) +
                                     ZVTestJ2K::tilePart(0, std::string(16, '\0')) +
                                     ZVTestJ2K::eoc();
    struct Case {
        const char* name;
        std::string codestream;
        uint32_t cols, rows;
        const char* error; // in stderr, or null for a decode equal to the clean one
    };
    const Case cases[] = {
        {"marked.ntf", marked, 40, 30, nullptr},
        {"tiles.ntf", tooManyTiles, 8000, 12,
         "MB of decoder memory, out of proportion to its data [50956]"},
    };
    for (const Case& c : cases) {
        ZVTestNitfImage image;
        image.ic = "C8";
        image.comrat = "N001";
        image.cols = c.cols;
        image.rows = c.rows;
        image.nppbh = c.cols;
        image.nppbv = c.rows;
        image.data = c.codestream;
        ZVTestNitfWriter writer;
        writer.images.push_back(image);
        const std::string input = folder.file(c.name);
        ASSERT_TRUE(writer.writeFile(input));
        const std::string out = folder.file("out.tif");
        std::remove(out.c_str());
        const ZVTestProcessResult result = decode(input, out);
        if (c.error == nullptr) {
            ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
            EXPECT_EQ(zvTestGdalChecksums(out), zvTestGdalChecksums(clean)) << c.name;
        } else {
            EXPECT_EQ(result.exitCode, 1) << c.name;
            EXPECT_NE(result.err.find(c.error), std::string::npos) << c.name << ": " << result.err;
            EXPECT_FALSE(std::ifstream(out).good()) << c.name;
        }
    }
}

// Damaged NITF files are refused by both programs with the reason: an image
// of no rows, and a file cut short (which once read as encrypted).
TEST(TessaraDecodeNitfInput, BothProgramsRefuseDamagedFiles) {
    ZVTestNitfImage empty;
    empty.rows = 0;
    empty.nppbv = 0;
    ZVTestNitfWriter noRows;
    noRows.images.push_back(empty);
    ZVTestNitfWriter whole;
    whole.images.push_back(ZVTestNitfImage{});
    whole.images.back().data = std::string(64, '\x40');
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"no rows", noRows.build(), "*** error: file is not valid NITF 2.1 (2500C) file [51210]\n"},
        {"cut before the encryption flag", whole.build().substr(0, 296),
         "*** error: error reading file [51204] (the file is truncated: it ends inside its "
         "header)\n"},
    };
    ZVTestTempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = folder.file("damaged.ntf");
        ZVTestTempFolder::writeFile(input, c.bytes);
        const std::string output = folder.file("damaged.tif");
        ZVTestProcessResult result = decode(input, output);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.error);
        result =
            ZVTestProcess::run({ZV_TESSARAINFO_PATH, input}, {"ZV_NO_SETLOCALE", "ZV_RUN_IN_LOOP"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.error);
    }
}

} // namespace
} // namespace Zenvarlabs

#endif
