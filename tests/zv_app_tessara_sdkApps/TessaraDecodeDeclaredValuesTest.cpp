// tessaradecode keeps what a float input declares: the no-data value of an
// Erdas Imagine file reaches the written GeoTIFF and a list mosaic's merging
// (against gdalbuildvrt), and a stretch of a float band declares the range
// its samples are stretched onto while its no-data value and samples stay
// as they are (against GDAL's reading of the input); a declared range with
// an infinite end stretches nothing.
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestProcess.h"
#include "common/ZVTestShell.h"
#include "common/ZVTestTempFolder.h"
#include "zv_app_tessara_sdkApps/TessaraDecodeRun.h"
#include "zv_app_tessara_sdkApps/TessaraPrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#ifdef ZV_TESSARADECODE_PATH

namespace Zenvarlabs {
namespace {

constexpr double kNoData = -9999.0;

class TessaraDecodeDeclaredValues : public testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"gdalbuildvrt", "gdal_translate"}) {
            if (!zvTestHasProgram(program)) {
                GTEST_SKIP() << program << " is missing (scripts/setup.sh installs it)";
            }
        }
    }
    std::vector<double> band(const std::string& path, int width, int height) {
        std::vector<double> values;
        EXPECT_TRUE(zvTestGdalReadBand(path, 1, width, height, &values)) << path;
        return values;
    }
    ZVTestTempFolder folder;
};

// A float elevation grid of 60 x 40 samples -100 .. 795 with 99 no-data
// samples (-9999), as a GeoTIFF.
std::string elevationTiff(const ZVTestTempFolder& folder) {
    const std::string path = folder.file("dem.tif");
    EXPECT_TRUE(zvTestMakeRaster(
        path, "GTiff", "Float32", 60, 40, 1,
        [](int, int x, int y) {
            return (x * 13 + y * 17) % 24 == 0 ? kNoData : -100.0 + (x * 3 + y * 7) % 896;
        },
        kNoData));
    return path;
}

TEST_F(TessaraDecodeDeclaredValues, ImagineNoDataReachesTheGeoTiff) {
    const std::string img = folder.file("dem.img");
    ASSERT_TRUE(zvTestMakeRaster(
        img, "HFA", "Float32", 30, 20, 1,
        [](int, int x, int y) { return y == 0   ? kNoData
                                       : y == 1 ? 0.0
                                                : 5.0 + x; }, kNoData));
    const std::string out = folder.file("out.tif");
    const ZVTestProcessResult result = runTessaraDecodeQuietly({"-i", img, "-o", out});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    double noData = 0.0;
    ASSERT_TRUE(zvTestGdalNoDataValue(out, 1, &noData));
    EXPECT_EQ(noData, kNoData);
    EXPECT_EQ(band(out, 30, 20), band(img, 30, 20));
}

// An Imagine file whose three bands declare the no-data values -9999, 0 and
// -1: the GeoTIFF holds one value, band 1's, and the run says which values
// it leaves out (exit 0, the file as without the warning).
TEST_F(TessaraDecodeDeclaredValues, ImagineNoDataPerBandIsNamedWhereTheGeoTiffDropsIt) {
    const std::string img = folder.file("bands.img");
    ASSERT_TRUE(zvTestMakeRaster(img, "HFA", "Int16", 16, 12, 3,
                                 [](int band, int x, int y) { return band * 100 + x + y; }));
    ASSERT_TRUE(zvTestGdalSetNoDataValues(img, {kNoData, 0.0, -1.0}));
    const std::string out = folder.file("bands.tif");
    const ZVTestProcessResult result = runTessaraDecodeQuietly({"-i", img, "-o", out});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "*** warning: GeoTIFF holds one no-data value for all bands: " + out +
                              " declares band 1's value -9999 for every band; band 2's value 0 "
                              "and band 3's value -1 are not written\n");
    for (int band = 1; band <= 3; ++band) {
        double noData = 0.0;
        ASSERT_TRUE(zvTestGdalNoDataValue(out, band, &noData));
        EXPECT_EQ(noData, kNoData) << band;
    }
}

// Two Imagine members of one grid, the upper one no-data over its left half
// and 0 in a few columns: the members below show through its no-data and its
// zeros stay, as in gdalbuildvrt -srcnodata -9999.
TEST_F(TessaraDecodeDeclaredValues, ImagineListMosaicEqualsGdalbuildvrt) {
    const std::string lower = folder.file("lower.img");
    const std::string upper = folder.file("upper.img");
    ASSERT_TRUE(zvTestMakeRaster(
        lower, "HFA", "Float32", 40, 30, 1, [](int, int x, int y) { return 100.0 + x + y; },
        kNoData));
    ASSERT_TRUE(zvTestMakeRaster(
        upper, "HFA", "Float32", 40, 30, 1,
        [](int, int x, int y) { return x < 20       ? kNoData
                                       : x % 7 == 0 ? 0.0
                                                    : 200.0 + x * y; },
        kNoData));
    const std::string list = folder.file("members.txt");
    ZVTestTempFolder::writeFile(list, "lower.img\nupper.img\n");
    const std::string out = folder.file("mosaic.tif");
    const ZVTestProcessResult result = runTessaraDecodeQuietly({"-i", list, "-o", out});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::string vrt = folder.file("gdal.vrt");
    std::string output;
    ASSERT_EQ(zvTestRun("gdalbuildvrt -q -srcnodata -9999 " + zvTestQuote(vrt) + " " +
                            zvTestQuote(lower) + " " + zvTestQuote(upper),
                        &output),
              0)
        << output;
    const std::vector<double> expected = band(vrt, 40, 30);
    // The upper member's real zeros: columns 21, 28 and 35.
    ASSERT_EQ(std::count(expected.begin(), expected.end(), 0.0), 3 * 30);
    EXPECT_EQ(band(out, 40, 30), expected);
    double noData = 0.0;
    ASSERT_TRUE(zvTestGdalNoDataValue(out, 1, &noData));
    EXPECT_EQ(noData, kNoData);
}

// A stretch of the float grid from 0 .. 800: its samples onto 0 .. 1 (the
// BBB header declares that range), its no-data value and samples kept at
// -9999, so no sample the stretch takes to 0 turns into no-data.
TEST_F(TessaraDecodeDeclaredValues, StretchedFloatKeepsItsNoDataAndDeclaresZeroToOne) {
    const std::string dem = elevationTiff(folder);
    const std::vector<double> source = band(dem, 60, 40);
    ASSERT_EQ(std::count(source.begin(), source.end(), kNoData), 99);
    // Valid samples the stretch takes to 0.
    ASSERT_GT(std::count_if(source.begin(), source.end(),
                            [](double v) { return v != kNoData && v <= 0.0; }),
              100);
    for (const char* name : {"stretched.tif", "stretched.bbb"}) {
        SCOPED_TRACE(name);
        const std::string out = folder.file(name);
        const ZVTestProcessResult result =
            runTessaraDecodeQuietly({"-i", dem, "-drmin", "0", "-drmax", "800", "-o", out});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<double> stretched = band(out, 60, 40);
        ASSERT_EQ(stretched.size(), source.size());
        for (std::size_t i = 0; i < source.size(); ++i) {
            const double expected = source[i] == kNoData
                                        ? kNoData
                                        : static_cast<float>(std::clamp(source[i] / 800, 0.0, 1.0));
            ASSERT_EQ(stretched[i], expected) << i;
        }
        if (std::string(name).ends_with(".tif")) {
            double noData = 0.0;
            ASSERT_TRUE(zvTestGdalNoDataValue(out, 1, &noData));
            EXPECT_EQ(noData, kNoData);
        } else {
            const std::string header = ZVTestTempFolder::readFile(folder.file("stretched.hdr"));
            EXPECT_NE(header.find("DYNAMICRANGEMIN 0.000000\n"), std::string::npos) << header;
            EXPECT_NE(header.find("DYNAMICRANGEMAX 1.000000\n"), std::string::npos) << header;
        }
    }
}

// -drauto without a declared range stretches the float grid onto its own
// type's range: the identity, which changes nothing, no-data included.
TEST_F(TessaraDecodeDeclaredValues, IdentityStretchOfAFloatChangesNothing) {
    const std::string dem = elevationTiff(folder);
    const std::string out = folder.file("auto.tif");
    const ZVTestProcessResult result = runTessaraDecodeQuietly({"-i", dem, "-drauto", "-o", out});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    double noData = 0.0;
    ASSERT_TRUE(zvTestGdalNoDataValue(out, 1, &noData));
    EXPECT_EQ(noData, kNoData);
    EXPECT_EQ(band(out, 60, 40), band(dem, 60, 40));
}

// Float samples -40 .. 256 with -inf among them and the side file `gdalinfo
// -stats` writes for them (STATISTICS_MINIMUM=-inf): -drauto over the
// Imagine file writes what it writes over the same samples as a GeoTIFF
// beside the same side file, the samples as they are (an infinity ends no
// range; a stretch from it would make every sample NaN).
TEST_F(TessaraDecodeDeclaredValues, AutomaticStretchOverAnInfiniteMinimumMatchesTheGeoTiff) {
    if (!zvTestHasProgram("gdalinfo")) {
        GTEST_SKIP() << "gdalinfo is missing (scripts/setup.sh installs it)";
    }
    const auto value = [](int, int x, int y) {
        return (x + y) % 9 == 0 ? -std::numeric_limits<double>::infinity()
                                : -40.0 + (x * 13 + y * 7) % 297;
    };
    const std::string img = folder.file("finf.img");
    const std::string tif = folder.file("finf.tif");
    ASSERT_TRUE(zvTestMakeRaster(img, "HFA", "Float32", 30, 20, 1, value));
    ASSERT_TRUE(zvTestMakeRaster(tif, "GTiff", "Float32", 30, 20, 1, value));
    std::string output;
    ASSERT_EQ(zvTestRun("gdalinfo -stats " + zvTestQuote(img), &output), 0) << output;
    const std::string sideFile = ZVTestTempFolder::readFile(img + ".aux.xml");
    ASSERT_NE(sideFile.find("\"STATISTICS_MINIMUM\">-inf<"), std::string::npos) << sideFile;
    ZVTestTempFolder::writeFile(tif + ".aux.xml", sideFile);

    const std::vector<double> source = band(img, 30, 20);
    for (const std::string& input : {img, tif}) {
        SCOPED_TRACE(input);
        const std::string out = input + ".out.tif";
        const ZVTestProcessResult result =
            runTessaraDecodeQuietly({"-i", input, "-drauto", "-o", out});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(band(out, 30, 20), source);
    }
}

} // namespace
} // namespace Zenvarlabs

#endif
