// South-up and rotated grids through the built tessaradecode: whatever the
// output carries them in (GeoTIFF tags, a world file beside a TIFF, PNG or
// JPEG, a BBB header or the world file beside it), GDAL reads back the
// input's geotransform moved to the decoded window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestShell.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIRef.h"
#include "formats/bbb/ZVIBBBImageReader.h"
#include "zv_app_tessara_sdkApps/TessaraDecodeRun.h"
#include "zv_app_tessara_sdkApps/TessaraPrograms.h"

#ifdef ZV_TESSARADECODE_PATH

using namespace Zenvarlabs;

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

struct GridCase {
    const char* name;
    double gt[6]; // GDAL's order: origin at the outer corner of pixel (0, 0)
    // The grid given by a world file beside a baseline TIFF rather than by
    // GeoTIFF tags.
    bool worldFile;
};

void PrintTo(const GridCase& c, std::ostream* os) {
    *os << c.name;
}

struct OutputCase {
    const char* file;
    std::vector<std::string> options;
};

// The world file of the grid: steps, then the centre of pixel (0, 0).
std::string worldFileText(const double* gt) {
    char text[256];
    std::snprintf(text, sizeof text, "%.15f\n%.15f\n%.15f\n%.15f\n%.15f\n%.15f\n", gt[1], gt[4],
                  gt[2], gt[5], gt[0] + (gt[1] + gt[2]) / 2, gt[3] + (gt[4] + gt[5]) / 2);
    return text;
}

class TessaraDecodeGeoreferencing : public testing::TestWithParam<GridCase> {
protected:
    // The input image of the case; empty when it cannot be made.
    std::string makeInput() {
        const GridCase& c = GetParam();
        const std::string path = folder_.file("input.tif");
        if (!zvTestMakePatternTiff(path, kWidth, kHeight, 1, "Byte", c.worldFile ? nullptr : c.gt,
                                   32618)) {
            return "";
        }
        if (c.worldFile) {
            ZVTestTempFolder::writeFile(folder_.file("input.tfw"), worldFileText(c.gt));
        }
        return path;
    }

    ZVTestTempFolder folder_;
};

TEST_P(TessaraDecodeGeoreferencing, GdalReadsTheInputGridMovedToTheWindow) {
    const GridCase& c = GetParam();
    const std::string input = makeInput();
    ASSERT_FALSE(input.empty());
    double source[6] = {};
    ASSERT_TRUE(zvTestGdalGeoTransform(input, source));
    for (int i = 0; i < 6; ++i) {
        ASSERT_NEAR(source[i], c.gt[i], 1e-9) << "the fixture's grid, value " << i;
    }

    const OutputCase outputs[] = {
        {"geotiff.tif", {}},
        {"plain.tif", {"-of", "tif", "-wf"}},
        {"image.png", {"-wf"}},
        {"image.jpg", {"-wf"}},
    };
    struct Window {
        int col, row, width, height;
    };
    const Window windows[] = {{0, 0, kWidth, kHeight}, {100, 50, 200, 150}};
    int run = 0;
    for (const Window& w : windows) {
        for (const OutputCase& o : outputs) {
            const std::string output = folder_.file(std::to_string(run++) + o.file);
            std::vector<std::string> arguments = {"-i",
                                                  input,
                                                  "-o",
                                                  output,
                                                  "-ulxy",
                                                  std::to_string(w.col),
                                                  std::to_string(w.row),
                                                  "-wh",
                                                  std::to_string(w.width),
                                                  std::to_string(w.height),
                                                  "-progress",
                                                  "none",
                                                  "-quiet"};
            arguments.insert(arguments.end(), o.options.begin(), o.options.end());
            const ZVTestProcessResult result = runTessaraDecode(arguments);
            ASSERT_EQ(result.exitCode, 0) << result.err;

            double read[6] = {};
            ASSERT_TRUE(zvTestGdalGeoTransform(output, read)) << output;
            const double* g = c.gt;
            const double expected[6] = {g[0] + w.col * g[1] + w.row * g[2], g[1], g[2],
                                        g[3] + w.col * g[4] + w.row * g[5], g[4], g[5]};
            for (int i = 0; i < 6; ++i) {
                EXPECT_NEAR(read[i], expected[i], 1e-6)
                    << o.file << " window " << w.col << "," << w.row << " value " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grids, TessaraDecodeGeoreferencing,
    testing::Values(GridCase{"GeoTiffSouthUp", {100000, 100, 0, 2800000, 0, 100}, false},
                    GridCase{"GeoTiffRotated", {101985, 300, 20, 2826915, 15, -300}, false},
                    GridCase{"WorldFileRotated", {500000, 30, -4, 4000000, 5, -30}, true}),
    [](const testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

// The world file of a window of a rotated GeoTIFF names the centre of the
// window's first pixel, half a pixel along its row and its column from the
// corner: (133145, 2813272.5), as GDAL writes it for the same window.
TEST(TessaraDecodeWorldFile, RotatedWindowNamesItsFirstPixelCentre) {
    ZVTestTempFolder folder;
    const std::string input = folder.file("rotated.tif");
    const double gt[6] = {101985, 300, 20, 2826915, 15, -300};
    ASSERT_TRUE(zvTestMakePatternTiff(input, kWidth, kHeight, 1, "Byte", gt, 32618));
    const std::string output = folder.file("window.png");
    const ZVTestProcessResult result =
        runTessaraDecode({"-i", input, "-o", output, "-ulxy", "100", "50", "-wh", "200", "150",
                          "-wf", "-progress", "none", "-quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("window.pgw")),
              "300.000000000000000\n15.000000000000000\n20.000000000000000\n"
              "-300.000000000000000\n133145.000000000000000\n2813272.500000000000000\n");
}

// A BBB output carries every grid: one along the axes in its header, with
// the signs of its steps, a rotated one in a world file beside it. GDAL and
// this library's BBB reader both read the input's grid back, moved to the
// decoded window.
TEST(TessaraDecodeBBBGrid, GdalAndTheBBBReaderReadTheInputGridBack) {
    const GridCase grids[] = {
        {"north up", {1000, 10, 0, 5000, 0, -10}, false},
        {"south up", {1000, 10, 0, 5000, 0, 10}, false},
        {"rotated", {1000, 8, 6, 5000, 6, -8}, false},
        {"right to left", {1000, -10, 0, 5000, 0, -10}, false},
    };
    for (const GridCase& c : grids) {
        SCOPED_TRACE(c.name);
        ZVTestTempFolder folder;
        const std::string input = folder.file("input.tif");
        ASSERT_TRUE(zvTestMakePatternTiff(input, 8, 6, 1, "Byte", c.gt, 32618));
        const std::string output = folder.file("output.bbb");
        const ZVTestProcessResult result =
            runTessaraDecode({"-i", input, "-o", output, "-ulxy", "2", "1", "-wh", "4", "3",
                              "-progress", "none", "-quiet"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const double* g = c.gt;
        const double expected[6] = {g[0] + 2 * g[1] + g[2], g[1], g[2],
                                    g[3] + 2 * g[4] + g[5], g[4], g[5]};

        double gdal[6] = {};
        ASSERT_TRUE(zvTestGdalGeoTransform(output, gdal));
        ZVIRef<ZVIBBBImageReader> reader(ZVIBBBImageReader::create());
        ASSERT_EQ(reader->initialize(output.c_str(), ZVISideFileUse{}), 0);
        ASSERT_NE(reader->getGeoCoord(), nullptr);
        double ours[6] = {};
        reader->getGeoCoord()->getCornerTransform(ours);
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(gdal[i], expected[i], 1e-6) << "GDAL, value " << i;
            EXPECT_NEAR(ours[i], expected[i], 1e-6) << "the BBB reader, value " << i;
        }
    }
}

// A system GDAL keeps only in the side file (GeoTIFF keys have no Equal
// Earth method, and GDAL writes its WKT2 there) reaches the report and the
// output; a system the output's keys would turn into another (GDAL takes the
// deprecated NAD27 Michigan North for its successor of other parameters) is
// written as the keys hold it, with a warning that names it. So is one whose
// vertical part (a compound system in GeoTIFF 1.1 keys) or height (a 3D
// system in a baseline TIFF's side file) the output's keys lose.
TEST(TessaraDecodeSideFileSystem, TheStatedSystemIsKeptOrTheOutputSaysSo) {
    ZVTestTempFolder folder;
    const std::string base = folder.file("base.tif");
    std::string output;
    ASSERT_EQ(zvTestRun("gdal_create -q -of GTiff -outsize 64 48 -bands 1 -ot Byte -burn 5 " +
                            zvTestQuote(base),
                        &output),
              0)
        << output;
    struct Case {
        const char* srs;
        const char* epsgOut; // gdalsrsinfo's answer for the output
        std::string warning; // empty: none; ending in a line end: all of stderr
        const char* options = "";
    };
    const std::string out = folder.file("out.tif");
    for (const Case& c :
         {Case{"EPSG:8857", "EPSG:8857", ""}, Case{"EPSG:32633", "EPSG:32633", ""},
          Case{"EPSG:26811", "EPSG:6966",
               "*** warning: the coordinate system NAD27 / Michigan North (EPSG:6200) cannot be "
               "held in GeoTIFF keys"},
          Case{"EPSG:5972", "EPSG:25832",
               "*** warning: the coordinate system ETRS89 / UTM zone 32N + NN2000 height cannot "
               "be held in GeoTIFF keys: " +
                   out +
                   " states ETRS89 / UTM zone 32N (EPSG:25832) in its place, without the "
                   "vertical part NN2000 height (EPSG:5941)\n"},
          Case{"EPSG:4979", "EPSG:4326",
               "*** warning: the coordinate system WGS 84 (EPSG:4979) cannot be held in GeoTIFF "
               "keys: " +
                   out +
                   " states WGS 84 (EPSG:4326) in its place, without the ellipsoidal height\n",
               "-co PROFILE=BASELINE "}}) {
        SCOPED_TRACE(c.srs);
        const std::string input = folder.file("stated.tif");
        (void)std::remove((input + ".aux.xml").c_str()); // a case's side file, if any
        ASSERT_EQ(zvTestRun("gdal_translate -q " + std::string(c.options) + "-a_srs " +
                                std::string(c.srs) + " -a_ullr -320 240 320 -240 " +
                                zvTestQuote(base) + " " + zvTestQuote(input),
                            &output),
                  0)
            << output;
#ifdef ZV_TESSARAINFO_PATH
        const ZVTestProcessResult report = ZVTestProcess::run(
            {ZV_TESSARAINFO_PATH, "-i", input, "-wkt"}, {"ZV_NO_SETLOCALE", "ZV_RUN_IN_LOOP"});
        ASSERT_EQ(report.exitCode, 0) << report.err;
        EXPECT_EQ(report.out.find("Not set"), std::string::npos) << report.out;
#endif
        const ZVTestProcessResult decoded = runTessaraDecodeQuietly({"-i", input, "-o", out});
        ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
        const std::string& warning = c.warning;
        if (warning.empty()) {
            EXPECT_EQ(decoded.err, "");
        } else if (warning.back() == '\n') {
            EXPECT_EQ(decoded.err, warning);
        } else {
            EXPECT_EQ(decoded.err.rfind(warning, 0), 0u) << decoded.err;
        }
        ASSERT_EQ(zvTestRun("gdalsrsinfo -o epsg " + zvTestQuote(out), &output), 0) << output;
        EXPECT_NE(output.find(c.epsgOut), std::string::npos) << output;
    }
}

} // namespace

#endif
