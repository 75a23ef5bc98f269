// tessaradecode on the GDAL-backed kinds and vector files: each input made
// by gdal_translate or ogr2ogr decodes to a TIFF whose checksums equal those
// of gdal_translate's own copy (vector files: the grid and lines drawn),
// and names that would reach the network or a virtual file are refused.
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestMosaicTiles.h"
#include "common/ZVTestProcess.h"
#include "common/ZVTestTempFolder.h"
#include "zv_app_tessara_sdkApps/TessaraDecodeRun.h"
#include "zv_app_tessara_sdkApps/TessaraPrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#ifdef ZV_TESSARADECODE_PATH

namespace Zenvarlabs {
namespace {

// One input format: how gdal_translate makes the file, and how tessaradecode is told, or finds
// out, what it is.
struct InputCase {
    const char* name;
    const char* translate; // gdal_translate options
    const char* extension;
    const char* kind; // -if, or "" for the extension or content
    int bands;
};

// A skip in SetUp also keeps the test body from running, so the tests below need no check of their
// own.
class TessaraDecodeGdalInput : public testing::TestWithParam<InputCase> {
protected:
    void SetUp() override {
        if (!zvTestHasProgram("gdal_translate")) {
            GTEST_SKIP() << "gdal_translate is not installed";
        }
    }
    ZVTestTempFolder folder;
};

TEST_P(TessaraDecodeGdalInput, DecodesPixelEqualToGdal) {
    const InputCase& c = GetParam();
    const std::string source = folder.file("source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 150, 90, c.bands, "Byte"));
    // The extension matters beyond the file name: with an empty kind, no -if is passed and
    // tessaradecode has to recognise the input by itself.
    const std::string input = folder.file(std::string("input.") + c.extension);
    std::string output;
    ASSERT_EQ(zvTestRun("gdal_translate -q " + std::string(c.translate) + " " +
                            zvTestQuote(source) + " " + zvTestQuote(input),
                        &output),
              0)
        << output;
    std::vector<std::string> arguments = {"-i", input, "-o", folder.file("out.tif")};
    if (c.kind[0] != '\0') {
        arguments.insert(arguments.end(), {"-if", c.kind});
    }
    const ZVTestProcessResult result = runTessaraDecodeQuietly(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The reference is made from the same input file and not from source.tif, so whatever the
    // conversion to the input format changed is present on both sides of the comparison.
    const std::string copy = folder.file("gdal.tif");
    ASSERT_EQ(
        zvTestRun("gdal_translate -q " + zvTestQuote(input) + " " + zvTestQuote(copy), &output), 0);
    EXPECT_EQ(zvTestGdalChecksums(folder.file("out.tif")), zvTestGdalChecksums(copy));
}

// The last row is the one that passes -if: a plain NITF file is decoded under the kind CADRG.
const InputCase kInputs[] = {
    {"Imagine", "-of HFA", "img", "", 3},
    {"Pcidsk", "-of PCIDSK", "pix", "", 1},
    {"Png", "-of PNG", "png", "", 3},
    {"Bmp", "-of BMP", "bmp", "", 3},
    {"NitfFrameAsCadrg", "-of NITF", "ntf", "CADRG", 1},
};

INSTANTIATE_TEST_SUITE_P(Kinds, TessaraDecodeGdalInput, testing::ValuesIn(kInputs),
                         [](const testing::TestParamInfo<InputCase>& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

// At every reduced scale a window of a GDAL-backed input of odd size holds
// the pixels of the same rectangle of the whole decode, for a PNG and for
// the same PNG as the member of a list mosaic; the PNG's pixel p at scale s
// is its pixel floor((p + 0.5) * 2^s), the last one past the edge.
TEST(TessaraDecodeGdalScales, WindowsEqualTheWholeDecode) {
    if (!zvTestHasProgram("gdal_translate")) {
        GTEST_SKIP() << "gdal_translate is not installed";
    }
    ZVTestTempFolder folder;
    // Neither side divides by 2, 4 or 8, so each scale ends in a partly covered column and row. At
    // scale 3 the decode is 49 x 36 pixels, from 391 / 8 = 48.9 and 283 / 8 = 35.4.
    const int width = 391;
    const int height = 283;
    const std::string source = folder.file("source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, width, height, 3, "Byte"));
    const std::string png = folder.file("member.png");
    std::string output;
    ASSERT_EQ(zvTestRun("gdal_translate -q -of PNG " + zvTestQuote(source) + " " + zvTestQuote(png),
                        &output),
              0)
        << output;
    const std::string list = folder.file("list.txt");
    // The list names its member without a folder; the PNG lies beside the list.
    ZVTestTempFolder::writeFile(list, "member.png\n");
    const ZVTestRaster full = zvTestReadRaster(png);
    ASSERT_EQ(full.width, width);

    for (const std::string& input : {png, list}) {
        for (int scale = 1; scale <= 3; ++scale) {
            SCOPED_TRACE(input + " at scale " + std::to_string(scale));
            const std::string s = std::to_string(scale);
            const std::string whole = folder.file("whole" + s + ".tif");
            ZVTestProcessResult result =
                runTessaraDecodeQuietly({"-i", input, "-o", whole, "-s", s});
            ASSERT_EQ(result.exitCode, 0) << result.err;
            const ZVTestRaster decoded = zvTestReadRaster(whole);
            const int step = 1 << scale;
            // Division rounding up: at scale 1, (391 + 1) / 2 = 196 columns.
            ASSERT_EQ(decoded.width, (width + step - 1) / step);
            ASSERT_EQ(decoded.height, (height + step - 1) / step);
            ASSERT_EQ(decoded.planes.size(), 3u);
            const int w = decoded.width;
            const int h = decoded.height;
            // The sampling rule is checked for the PNG itself. For the list, the whole decode
            // serves as the reference for its windows.
            if (input == png) {
                int differences = 0;
                for (int b = 0; b < 3; ++b) {
                    for (int r = 0; r < h; ++r) {
                        // r * step + step / 2 is floor((r + 0.5) * step) in integers. At scale 3
                        // the last row, 35, gives 284, which lies past the image and is clamped to
                        // 282.
                        const int y = std::min(r * step + step / 2, height - 1);
                        for (int c = 0; c < w; ++c) {
                            const int x = std::min(c * step + step / 2, width - 1);
                            // Differences are counted instead of asserted one by one, so a wrong
                            // decode gives one failure and not thousands.
                            differences += decoded.planes[b][static_cast<size_t>(r) * w + c] !=
                                           full.planes[b][static_cast<size_t>(y) * width + x];
                        }
                    }
                }
                EXPECT_EQ(differences, 0);
            }
            // Position and size in pixels of the reduced image, not of the input.
            struct Window {
                int col, row, cols, rows;
            };
            // The first window touches the lower right corner, where sampling may be clamped to
            // the edge; the second lies around the middle. At scale 3 they start at (42, 31) and
            // (18, 13).
            const Window windows[] = {{w - 7, h - 5, 7, 5}, {w / 2 - 6, h / 2 - 5, 12, 10}};
            for (const Window& window : windows) {
                SCOPED_TRACE(std::to_string(window.col) + ", " + std::to_string(window.row));
                // Each run writes the same file name, so the result is read back before the next
                // window is decoded.
                const std::string out = folder.file("window.tif");
                result = runTessaraDecodeQuietly(
                    {"-i", input, "-o", out, "-s", s, "-ulxy", std::to_string(window.col),
                     std::to_string(window.row), "-wh", std::to_string(window.cols),
                     std::to_string(window.rows)});
                ASSERT_EQ(result.exitCode, 0) << result.err;
                const ZVTestRaster part = zvTestReadRaster(out);
                ASSERT_EQ(part.width, window.cols);
                ASSERT_EQ(part.height, window.rows);
                ASSERT_EQ(part.planes.size(), 3u);
                int differences = 0;
                for (int b = 0; b < 3; ++b) {
                    for (int r = 0; r < window.rows; ++r) {
                        for (int c = 0; c < window.cols; ++c) {
                            // The window's pixel (c, r) is the whole decode's pixel (window.col +
                            // c, window.row + r); each side is indexed with its own row length.
                            differences +=
                                part.planes[b][static_cast<size_t>(r) * window.cols + c] !=
                                decoded.planes[b][static_cast<size_t>(window.row + r) * w +
                                                  window.col + c];
                        }
                    }
                }
                EXPECT_EQ(differences, 0);
            }
        }
    }
}

// -ignorewf holds for a PNG input, whose world file GDAL's PNG driver reads
// by itself: the output has the grid the input has without the world file.
TEST(TessaraDecodePngWorldFile, IgnoredWorldFileDoesNotPlaceTheOutput) {
    if (!zvTestHasProgram("gdal_translate")) {
        GTEST_SKIP() << "gdal_translate is not installed";
    }
    ZVTestTempFolder folder;
    const std::string plain = folder.file("plain.tif");
    // The null transform and the code 0 leave the source without a grid, so a grid in the placed
    // output can come from the world file.
    ASSERT_TRUE(zvTestMakePatternTiff(plain, 40, 30, 1, "Byte", nullptr, 0));
    const std::string png = folder.file("placed.png");
    std::string output;
    ASSERT_EQ(zvTestRun("gdal_translate -q -of PNG " + zvTestQuote(plain) + " " + zvTestQuote(png),
                        &output),
              0)
        << output;
    // The output's grid: false when it has none.
    auto decode = [&](const std::string& name, bool ignoreWorldFile, double transform[6]) {
        std::vector<std::string> arguments = {"-i", png, "-o", folder.file(name)};
        if (ignoreWorldFile) {
            arguments.push_back("-ignorewf");
        }
        const ZVTestProcessResult result = runTessaraDecodeQuietly(arguments);
        // EXPECT and not ASSERT: an ASSERT returns without a value, which a lambda returning bool
        // does not allow.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return zvTestGdalGeoTransform(folder.file(name), transform);
    };
    double alone[6] = {};
    // This run has to come before the world file is written, since it records what the PNG gives
    // on its own.
    const bool aloneHasGrid = decode("alone.tif", false, alone);

    ZVTestTempFolder::writeFile(folder.file("placed.pgw"), "2\n0\n0\n-2\n1000\n2000\n");
    double placed[6] = {};
    ASSERT_TRUE(decode("placed.tif", false, placed));
    // A world file gives the centre of the upper left pixel, a GDAL transform its outer corner.
    // With 2-unit pixels, 1000 - 1 = 999 and 2000 + 1 = 2001.
    EXPECT_EQ(std::vector<double>(placed, placed + 6),
              (std::vector<double>{999, 2, 0, 2001, 0, -2}));
    double ignored[6] = {};
    // Both the presence of a grid and its six numbers must match the first run. The arrays start
    // at zero, so they can be compared even when neither output has a grid.
    ASSERT_EQ(decode("ignored.tif", true, ignored), aloneHasGrid);
    EXPECT_EQ(std::vector<double>(ignored, ignored + 6), std::vector<double>(alone, alone + 6));
}

// -ignoreaux keeps a PNG's .aux.xml grid, which GDAL's PNG driver reads by
// itself, from the output, while the .aux.xml's no-data value stays;
// -ignorewf keeps a PCIDSK file's own grid also where a world file beside it
// holds the same.
TEST(TessaraDecodeGdalSideFiles, IgnoredSideFileLeavesTheFilesOwnPlace) {
    if (!zvTestHasProgram("gdal_translate")) {
        GTEST_SKIP() << "gdal_translate is not installed";
    }
    ZVTestTempFolder folder;
    // In GDAL's order: corner x, pixel width, rotation, corner y, rotation, pixel height.
    const std::vector<double> ownGrid = {1000, 2, 0, 2000, 0, -2};
    const std::string placed = folder.file("placed.tif");
    ASSERT_TRUE(zvTestMakePatternTiff(placed, 40, 30, 1, "Byte", ownGrid.data(), 32618));
    const std::string png = folder.file("image.png");
    const std::string pix = folder.file("image.pix");
    std::string output;
    for (const char* format : {"PNG", "PCIDSK"}) {
        const std::string& made = std::string(format) == "PNG" ? png : pix;
        ASSERT_EQ(zvTestRun(std::string("gdal_translate -q -of ") + format + " " +
                                zvTestQuote(placed) + " " + zvTestQuote(made),
                            &output),
                  0)
            << output;
    }
    const std::string auxXml = png + ".aux.xml";
    // The file carries both the grid and a no-data value of 7, so the test can tell whether
    // -ignoreaux drops the one and keeps the other.
    ZVTestTempFolder::writeFile(auxXml, "<PAMDataset>\n  <SRS>EPSG:32618</SRS>\n"
                                        "  <GeoTransform>1000, 2, 0, 2000, 0, -2</GeoTransform>\n"
                                        "  <PAMRasterBand band=\"1\">\n"
                                        "    <NoDataValue>7</NoDataValue>\n"
                                        "  </PAMRasterBand>\n</PAMDataset>\n");
    // Centre (1001, 1999) with 2-unit pixels means corner (1000, 2000), the same place as ownGrid.
    ZVTestTempFolder::writeFile(folder.file("image.pxw"), "2\n0\n0\n-2\n1001\n1999\n");
    // The output's grid (empty when it has none) and no-data value (-1 when
    // it has none).
    auto decode = [&](const std::string& input, const std::string& name, const char* option) {
        std::vector<std::string> arguments = {"-i", input, "-o", folder.file(name)};
        if (option != nullptr) {
            arguments.push_back(option);
        }
        const ZVTestProcessResult result = runTessaraDecodeQuietly(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::vector<double> grid(6);
        // An empty vector cannot equal ownGrid, so a missing grid does not pass for a found one.
        if (!zvTestGdalGeoTransform(folder.file(name), grid.data())) {
            grid.clear();
        }
        double noData = -1;
        if (!zvTestGdalNoDataValue(folder.file(name), 1, &noData)) {
            noData = -1;
        }
        return std::make_pair(grid, noData);
    };
    EXPECT_EQ(decode(png, "png.tif", nullptr), std::make_pair(ownGrid, 7.0));
    EXPECT_EQ(decode(pix, "pix.tif", nullptr).first, ownGrid);
    // The grid of the PNG without its .aux.xml.
    ASSERT_EQ(std::rename(auxXml.c_str(), folder.file("away.xml").c_str()), 0);
    // The side file is moved away and not deleted, because the -ignoreaux run below needs it back
    // under its own name.
    const auto alone = decode(png, "alone.tif", nullptr);
    ASSERT_EQ(std::rename(folder.file("away.xml").c_str(), auxXml.c_str()), 0);
    // Guards the next check: if the PNG had ownGrid even without its side file, ignoring that file
    // would show no effect.
    EXPECT_NE(alone.first, ownGrid);
    // The grid is compared with the run without the side file, but the no-data value with 7, which
    // the side file supplies.
    EXPECT_EQ(decode(png, "png-ignoreaux.tif", "-ignoreaux"), std::make_pair(alone.first, 7.0));
    EXPECT_EQ(decode(pix, "pix-ignorewf.tif", "-ignorewf").first, ownGrid);
    // The PCIDSK file stores its grid itself, so neither option may remove it.
    EXPECT_EQ(decode(pix, "pix-ignoreaux.tif", "-ignoreaux").first, ownGrid);
}

TEST(TessaraDecodeVectorInput, ShapefileMapInfoAndGmlDecodeAsDrawnImages) {
    if (!zvTestHasProgram("ogr2ogr")) {
        GTEST_SKIP() << "ogr2ogr is not installed";
    }
    ZVTestTempFolder folder;
    const std::string json = folder.file("shapes.geojson");
    // One rectangle, 200 units wide and 100 high, with its first corner repeated to close the
    // ring.
    ZVTestTempFolder::writeFile(
        json, "{\"type\":\"FeatureCollection\",\"crs\":{\"type\":\"name\",\"properties\":{"
              "\"name\":\"urn:ogc:def:crs:EPSG::32633\"}},\"features\":[{\"type\":\"Feature\","
              "\"properties\":{},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[1000,"
              "2000],[1200,2000],[1200,2100],[1000,2100],[1000,2000]]]}}]}");
    // An empty kind leaves recognition to tessaradecode; the MapInfo .tab file is passed with -if
    // shp.
    struct Case {
        const char* driver;
        const char* name;
        const char* kind;
    };
    for (const Case& c :
         {Case{"ESRI Shapefile", "shapes.shp", ""}, Case{"MapInfo File", "shapes.tab", "shp"},
          Case{"GML", "shapes.gml", ""}}) {
        const std::string input = folder.file(c.name);
        std::string output;
        ASSERT_EQ(zvTestRun("ogr2ogr -f " + zvTestQuote(c.driver) + " " + zvTestQuote(input) + " " +
                                zvTestQuote(json),
                            &output),
                  0)
            << output;
        std::vector<std::string> arguments = {"-i", input, "-o", folder.file("drawn.tif")};
        if (c.kind[0] != '\0') {
            arguments.insert(arguments.end(), {"-if", c.kind});
        }
        const ZVTestProcessResult result = runTessaraDecodeQuietly(arguments);
        ASSERT_EQ(result.exitCode, 0) << c.driver << ": " << result.err;
        std::vector<double> red;
        // The 200 x 100 rectangle is expected as 201 x 101 pixels: one per unit, with both end
        // lines included.
        ASSERT_TRUE(zvTestGdalReadBand(folder.file("drawn.tif"), 1, 201, 101, &red)) << c.driver;
        // The outline: the first and last rows and columns are lit, the inside
        // is black.
        EXPECT_EQ(red[0], 255.0) << c.driver;
        // Row 100, column 200 is the last pixel, on the outline; the next check takes row 50,
        // column 100, the centre.
        EXPECT_EQ(red[100 * 201 + 200], 255.0) << c.driver;
        EXPECT_EQ(red[50 * 201 + 100], 0.0) << c.driver;
    }
}

TEST(TessaraDecodeGdalNames, NetworkAndVirtualNamesAreRefused) {
    ZVTestTempFolder folder;
    const std::string plain = folder.file("a.img");
    // The file exists, so the two names built on it below do not fail for lack of a file.
    ZVTestTempFolder::writeFile(plain, "x");
    struct Case {
        std::string name;
        const char* kind;
    };
    const Case cases[] = {{"/vsicurl/http://127.0.0.1:9/a.img", "IMG"},
                          {"http://127.0.0.1:9/a.png", "PNG"},
                          {"HFA:" + plain, "IMG"},
                          {"/vsizip/" + plain + "/b.shp", "shp"}};
    for (const Case& c : cases) {
        const ZVTestProcessResult result =
            runTessaraDecodeQuietly({"-i", c.name, "-if", c.kind, "-o", folder.file("out.tif")});
        EXPECT_EQ(result.exitCode, 1) << c.name;
        // A refusal must also leave no output file behind, not even an empty one.
        EXPECT_EQ(folder.names().count("out.tif"), 0u) << c.name;
    }
    const std::string ecw = folder.file("a.ecw");
    ZVTestTempFolder::writeFile(ecw, "x");
    // No -if is given: the .ecw extension alone leads to the message that names the format.
    const ZVTestProcessResult result =
        runTessaraDecodeQuietly({"-i", ecw, "-o", folder.file("out.tif")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("format not available in this build: ECW"), std::string::npos)
        << result.err;
}

// What GDAL says about a file it cannot open or read reaches the error line,
// beside the program's own message: a file that is no image, and a BMP cut
// short, whose pixels are missing.
TEST(TessaraDecodeGdalFailures, GdalsReasonReachesTheErrorLine) {
    if (!zvTestHasProgram("gdal_translate")) {
        GTEST_SKIP() << "gdal_translate is not installed";
    }
    ZVTestTempFolder folder;
    const std::string notAnImage = folder.file("text.img");
    ZVTestTempFolder::writeFile(notAnImage, "not an image at all\n");
    const std::string source = folder.file("source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 150, 90, 3, "Byte"));
    const std::string whole = folder.file("whole.bmp");
    std::string output;
    ASSERT_EQ(
        zvTestRun("gdal_translate -q -of BMP " + zvTestQuote(source) + " " + zvTestQuote(whole),
                  &output),
        0)
        << output;
    const std::string bytes = ZVTestTempFolder::readFile(whole);
    const std::string truncated = folder.file("truncated.bmp");
    // Half of the bytes keeps the header, so the file still opens and the failure comes later,
    // while pixels are read. The text file fails already at opening.
    ZVTestTempFolder::writeFile(truncated, bytes.substr(0, bytes.size() / 2));
    struct Case {
        std::string input;
        const char* message; // the program's own words
        const char* reason;  // GDAL's
    };
    const Case cases[] = {
        {notAnImage, "cannot open file - ", "not recognized as a supported file format"},
        {truncated, "GDAL error [Failure, ", "Can't read from offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ZVTestProcessResult result =
            runTessaraDecodeQuietly({"-i", c.input, "-o", folder.file("out.tif")});
        EXPECT_EQ(result.exitCode, 1);
        // rfind with position 0 tests for a prefix: the error line must be the first thing on
        // standard error.
        EXPECT_EQ(result.err.rfind("*** error: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        // This holds for the cut BMP too, where the failure comes after the input was opened.
        EXPECT_EQ(folder.names().count("out.tif"), 0u);
    }
}

} // namespace
} // namespace Zenvarlabs

#endif
