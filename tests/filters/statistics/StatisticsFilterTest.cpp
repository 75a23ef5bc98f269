/*
 * Checks the per-band minimum, maximum, mean, deviation and counts that a pass-through statistics
 * filter gathers while strips are read through it. A test builds a reader, wraps it with
 * statisticsOver, pulls the pixels through and then copies the results out with figuresOf, so a
 * read has to come before the figures are taken. Expected values come from gdalinfo -stats on the
 * same file, from closed forms worked out by hand, or from another read of the same image in
 * different strips. The last tests run the filter under a writer and turn its figures into dynamic
 * range pixels. Tests that need the GDAL programs skip themselves when these are not installed.
 */
#include "filters/statistics/ZVIStatisticsFilter.h"

#include "common/ZVTestBufferReader.h"
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVINullImageWriter.h"
#include "core/ZVIRef.h"
#include "formats/gdal/GDALImageReader.h"
#include "formats/tiff/TIFFXImageReader.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStringUtils.h"

#include <cpl_json.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

// NaN compares unequal to everything, itself included, so an expected NaN has to go through
// expectClose or std::isnan and not through EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A band from which every sample was left out is expected to report kLargest as its minimum and
// -kLargest as its maximum, so a minimum above the maximum marks an empty band.
constexpr double kLargest = std::numeric_limits<double>::max();

// The tables below fill this by position, so the order of the fields matters. The deviation
// divides by the number of samples, not by one less: samples 20 and 50 have mean 35 and deviation
// 15.
struct BandFigures {
    double minimum;
    double maximum;
    double mean;
    double deviation;
    // Counts the samples that entered this band's figures. It can differ from Figures::pixels: in
    // the "alpha mask" case 2 pixels stay in, yet the alpha band counts 4 samples.
    uint64_t samples;
};

struct Figures {
    std::vector<BandFigures> bands;
    // Pixels left in after the no-data and alpha tests. A NaN sample that no NaN no-data value
    // declares missing still counts here, though not in its band's samples.
    uint64_t pixels = 0;
};

// The filter hands out pointers to its figures, so the numbers are copied here. A Figures kept
// from one read can then be compared with a later read of the same filter.
Figures figuresOf(const ZVIStatisticsFilter& filter) {
    const double *minimum = nullptr, *maximum = nullptr, *mean = nullptr, *deviation = nullptr;
    Figures figures;
    filter.getStatistics(&minimum, &maximum, &mean, &deviation, &figures.pixels);
    // The alpha band is one of the statistics bands, so a grey image with alpha yields two
    // entries, the alpha entry last.
    for (uint16_t b = 0; b < filter.getNumStatisticsBands(); ++b) {
        figures.bands.push_back(
            {minimum[b], maximum[b], mean[b], deviation[b], filter.getBandSampleCount(b)});
    }
    return figures;
}

// Reads the whole image through the filter in strips of the given height.
Figures readAll(ZVIStatisticsFilter& filter, uint32_t stripHeight) {
    // The height is set before the read starts, as it decides how the scene is cut up. When it
    // does not divide the image height the last strip is shorter.
    EXPECT_EQ(filter.setStripHeight(stripHeight), ZVI_STS_Success);
    const ZVIScene scene(0, 0, filter.getWidth(), filter.getHeight(), 1.0);
    // No destination buffer is passed: the read is made for the figures it leaves in the filter,
    // which figuresOf picks up right after.
    EXPECT_EQ(zvTestReadStrips(filter, filter.getPixelProps(), scene, nullptr), ZVI_STS_Success);
    return figuresOf(filter);
}

// Wraps a stage that the caller goes on holding. excludeNoData governs the alpha mask as well as
// the no-data value: the "alpha ignored" case passes false and all 4 of its pixels count.
ZVIRef<ZVIStatisticsFilter> statisticsOver(ZVIImageStage* stage, bool excludeNoData = true) {
    ZVIRef<ZVIStatisticsFilter> filter(ZVIStatisticsFilter::create());
    EXPECT_TRUE(filter);
    EXPECT_EQ(filter->initialize(stage, excludeNoData), ZVI_STS_Success);
    return filter;
}

// Equal, NaN matching NaN, within a relative tolerance.
void expectClose(double actual, double expected, double relative, const char* what) {
    // EXPECT_NEAR fails whenever one side is NaN, since no comparison with NaN holds, so an
    // expected NaN needs its own branch.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
        return;
    }
    // The tolerance is relative for large values and absolute below 1. With 1e-12, an expected 2e9
    // allows a difference of 0.002, while an expected 0 still allows 1e-12 instead of demanding
    // equality.
    EXPECT_NEAR(actual, expected, relative * std::max(1.0, std::fabs(expected))) << what;
}

// Minimum, maximum and count must match exactly because they involve no rounding; only the mean
// and deviation get a tolerance. An expected minimum or maximum can therefore not be NaN.
void expectBand(const BandFigures& actual, const BandFigures& expected, double relative = 1e-12) {
    EXPECT_EQ(actual.minimum, expected.minimum);
    EXPECT_EQ(actual.maximum, expected.maximum);
    expectClose(actual.mean, expected.mean, relative, "mean");
    expectClose(actual.deviation, expected.deviation, relative, "deviation");
    EXPECT_EQ(actual.samples, expected.samples);
}

// --- The oracle: GDAL's own statistics of files GDAL made ---

// gdalinfo -stats of the file, per band: minimum, maximum, mean, deviation,
// from the STATISTICS_ metadata items (14 significant digits; the JSON
// numbers beside them are rounded to three decimals).
bool gdalStatistics(const std::string& path, std::vector<BandFigures>* bands) {
    std::string json;
    // Standard error is dropped inside the braces, so a warning from gdalinfo cannot end up in the
    // text that is parsed as JSON below.
    if (zvTestRun("{ gdalinfo -stats -json " + zvTestQuote(path) + " 2>/dev/null; }", &json) != 0) {
        return false;
    }
    CPLJSONDocument document;
    if (!document.LoadMemory(json)) {
        return false;
    }
    // A document without a "bands" array leaves nothing to loop over, and the test for an empty
    // result at the end then returns false.
    const CPLJSONArray array = document.GetRoot().GetArray("bands");
    for (int i = 0; i < array.Size(); ++i) {
        // gdalinfo groups the metadata by domain and files the default domain, which holds the
        // statistics, under an empty name. Named domains such as IMAGE_STRUCTURE are passed over.
        for (const CPLJSONObject& domain : array[i].GetObj("metadata").GetChildren()) {
            if (!domain.GetName().empty()) {
                continue;
            }
            // A missing item becomes NaN and not 0, so it cannot pass for a real figure:
            // expectClose then demands NaN from the filter too, and a band with samples fails the
            // comparison.
            const auto item = [&](const char* name) {
                const std::string text = domain.GetString(name);
                return text.empty() ? kNaN : zvStringToDouble(text);
            };
            // The sample count is not taken from GDAL and stays 0 here. expectFiguresEqualGdal
            // checks the filter's count against the number its caller worked out.
            bands->push_back({item("STATISTICS_MINIMUM"), item("STATISTICS_MAXIMUM"),
                              item("STATISTICS_MEAN"), item("STATISTICS_STDDEV"), 0});
        }
    }
    // There must be one entry for each band. A band without statistics adds no entry, which would
    // move the figures of later bands to the wrong index, so a difference in size counts as
    // failure.
    return !bands->empty() && bands->size() == static_cast<std::size_t>(array.Size());
}

// The figures of the image `reader` opened from `path`, read through the
// filter in strips of the given height, against gdalinfo -stats of the file;
// `pixels` are the pixels left in.
void expectFiguresEqualGdal(ZVIImageStage* reader, const std::string& path, uint32_t stripHeight,
                            uint64_t pixels) {
    Figures ours;
    {
        // The filter lives only inside this block. Its figures are already copied into ours, so it
        // is gone before gdalinfo opens the same file.
        ZVIRef<ZVIStatisticsFilter> filter = statisticsOver(reader);
        ours = readAll(*filter, stripHeight);
    }
    std::vector<BandFigures> gdal;
    ASSERT_TRUE(gdalStatistics(path, &gdal));
    // This has to hold before the loop, which indexes both vectors with the same b.
    ASSERT_EQ(ours.bands.size(), gdal.size());
    EXPECT_EQ(ours.pixels, pixels);
    for (std::size_t b = 0; b < gdal.size(); ++b) {
        SCOPED_TRACE(b);
        // Even minimum and maximum get a tolerance here, because GDAL's numbers went through text.
        // Rounding to 14 significant digits shifts a value by at most about 5e-14 of its size,
        // well inside 1e-12.
        expectClose(ours.bands[b].minimum, gdal[b].minimum, 1e-12, "minimum");
        expectClose(ours.bands[b].maximum, gdal[b].maximum, 1e-12, "maximum");
        expectClose(ours.bands[b].mean, gdal[b].mean, 1e-12, "mean");
        expectClose(ours.bands[b].deviation, gdal[b].deviation, 1e-12, "deviation");
        // Each band must have counted as many samples as there are pixels left in. That holds for
        // these files because they have no alpha band, and a NaN sample takes its whole pixel out.
        EXPECT_EQ(ours.bands[b].samples, pixels);
    }
}

// An ASSERT that fails in here ends this helper but not the test that called it, so a loop over
// several files goes on to the next one.
void expectFiguresOfTiffEqualGdal(const std::string& path, uint32_t stripHeight, uint64_t pixels) {
    ZVIRef<TIFFXImageReader> reader(TIFFImageReader::create());
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}),
              0);
    expectFiguresEqualGdal(reader.get(), path, stripHeight, pixels);
}

// Every sample type the TIFF files carry, spread by gdal_translate over much
// of its range (negative values included), agrees with gdalinfo -stats.
TEST(StatisticsFilterTest, AgreesWithGdalOnEverySampleType) {
    // Both programs are looked for before any file is made: gdal_translate writes the files of
    // each type and gdalinfo supplies the figures to compare with.
    for (const char* tool : {"gdal_translate", "gdalinfo"}) {
        if (!zvTestHasProgram(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    // The four numbers after -scale are source minimum, source maximum, target minimum and target
    // maximum, mapped linearly. For Int16, 0 becomes -32000, 250 becomes 31000 and 125 becomes
    // -32000 + 125 * 252 = -500. An empty scale converts the values as they are.
    struct Case {
        const char* type;
        const char* scale;
    };
    const Case cases[] = {
        {"Byte", ""},
        {"Int16", "-scale 0 250 -32000 31000"},
        {"UInt16", "-scale 0 250 10 65535"},
        {"Int32", "-scale 0 250 -2000000000 2100000000"},
        {"Float32", "-scale 0 250 -1234.5 987.25"},
        {"Float64", "-scale 0 250 -3500000 0.001"},
    };
    ZVTestTempFolder folder;
    const std::string pattern = folder.file("pattern.tif");
    // The pattern is made once in Float64 and each case converts from it, so a type receives its
    // values straight from the source and not from another case's rounded output.
    ASSERT_TRUE(zvTestMakePatternGeoTiff(pattern, 61, 47, 3, "Float64"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string path = folder.file(std::string(c.type) + ".tif");
        std::string output;
        ASSERT_EQ(zvTestRun(std::string("gdal_translate -q -ot ") + c.type + " " + c.scale + " " +
                                zvTestQuote(pattern) + " " + zvTestQuote(path),
                            &output),
                  0)
            << output;
        // 47 rows in strips of 5 end with a strip of 2 rows, so a short last strip is covered too.
        // No pixel is left out: 61 * 47 = 2867 are expected.
        expectFiguresOfTiffEqualGdal(path, 5, 61u * 47u);
    }
}

// A NaN no-data value leaves out the NaN samples as GDAL does: float32 and
// float64 files of two bands with NaN samples agree with gdalinfo -stats.
TEST(StatisticsFilterTest, NaNNoDataAgreesWithGdal) {
    if (!zvTestHasProgram("gdalinfo")) {
        GTEST_SKIP() << "gdalinfo is not installed";
    }
    ZVTestTempFolder folder;
    for (const char* type : {"Float32", "Float64"}) {
        SCOPED_TRACE(type);
        const std::string path = folder.file(std::string(type) + ".tif");
        // Of the 23 * 17 = 391 pixels, 391 - 78 = 313 stay in. The 17 rows read in strips of 4 end
        // with a strip of a single row.
        ASSERT_TRUE(zvTestMakeNaNNoDataTiff(path, 23, 17, 2, type));
        // (x * 3 + y) % 5 == 0 for 78 of the 391 pixels.
        expectFiguresOfTiffEqualGdal(path, 4, 23u * 17u - 78u);
        if (std::string(type) == "Float32") {
            // The same through GDAL's Erdas Imagine driver, which keeps the
            // NaN no-data value: the GDAL-backed reader must keep it too.
            const std::string img = folder.file("nan.img");
            std::string output;
            ASSERT_EQ(
                zvTestRun("gdal_translate -q -of HFA " + zvTestQuote(path) + " " + zvTestQuote(img),
                          &output),
                0)
                << output;
            ZVIRef<IMGImageReader> reader(IMGImageReader::create());
            ASSERT_TRUE(reader);
            ASSERT_EQ(reader->initialize(ZVFileSpec(img.c_str(), ZVFileSpec::kUTF8),
                                         ZVISideFileUse{.worldFile = false}, true),
                      0);
            // The pointer is checked before it is used, so a reader that lost the no-data value
            // fails here with a clear message and not on the dereference below.
            const ZVIPixel* noData = reader->getNoDataPixel();
            ASSERT_NE(noData, nullptr);
            // The figures alone would not show clearly where a lost NaN went missing, so the
            // reader's own no-data value is looked at first, with isnan because NaN equals
            // nothing.
            EXPECT_TRUE(std::isnan(noData->getSample(0).getValueAsDouble()));
            expectFiguresEqualGdal(reader.get(), img, 4, 23u * 17u - 78u);
        }
    }
}

// --- Closed forms ---

struct ClosedCase {
    const char* name;
    ZVIColorSpace colorSpace;
    uint16_t bands;
    ZVIDataType type;
    uint32_t width;
    uint32_t height;
    // Sample (band, col, row).
    std::function<double(uint16_t, uint32_t, uint32_t)> value;
    // One value for each band, converted to the sample type when it is set. A pixel is left out as
    // soon as one band matches its own value.
    std::vector<double> noData; // empty: none
    // False turns off both the no-data test and the alpha mask, so the pixel count is then the
    // full image.
    bool excludeNoData;
    // One value for each band. Only this vector is tested for being empty, so the minimum and
    // maximum lists have to be filled together.
    std::vector<double> rangeMinimum; // empty: the reader's own
    std::vector<double> rangeMaximum;
    uint64_t pixels;
    // One entry for each band, the alpha band included; the test asserts that the filter reports
    // the same number of bands.
    std::vector<BandFigures> expected;
};

// 0 and 1 in a checkerboard.
double alternate(uint32_t col, uint32_t row) {
    // Over an even number of pixels both values occur equally often. The 64 x 3 images hold 96 of
    // each, so mean and deviation are both 0.5, and adding a large constant moves only the mean.
    return static_cast<double>((col + row) % 2);
}

// Each case builds a small image in memory, reads it once and compares every band with figures
// derived by hand. An ASSERT that fails ends the whole test, so later cases do not run; a failed
// EXPECT lets them go on.
TEST(StatisticsFilterTest, ClosedForms) {
    // The table is captured by value, so the returned function keeps its own copy after this call
    // ends. The row is ignored, which means that cases built with it describe images one row high.
    const auto listed = [](std::vector<std::vector<double>> perBand) {
        return [perBand](uint16_t band, uint32_t col, uint32_t) { return perBand[band][col]; };
    };
    // The alpha samples 0, 126, 127 and 255 have mean 508 / 4 = 127. They lie 127, 1, 0 and 128
    // away from it, giving a variance of 32514 / 4 = 8128.5.
    const double alphaDeviation = std::sqrt((127.0 * 127 + 1 + 0 + 128.0 * 128) / 4);
    // The mean of the four samples is -2 / 4 = -0.5, so two of them lie 32767.5 away from it and
    // the other two 0.5.
    const double int16Deviation =
        std::sqrt((2 * 32767.5 * 32767.5 + 2 * 0.5 * 0.5) / 4); // -32768, 32767, -1, 0
    // The entries follow the field order of ClosedCase. In "alpha range 0..100" the threshold is
    // 50, so alpha 49 leaves its pixel out and 50 keeps it: the grey band averages 2000 and 3000,
    // while the alpha band still covers 49, 50 and 100, with sum 199 and sum of squares 14901. In
    // "NaN no-data included" the second band measures 5, 2 and 4: mean 11 / 3, variance 45 / 3 -
    // 121 / 9 = 14 / 9.
    const ClosedCase cases[] = {
        {"one grey value",
         ZVI_COLORSPACE_RGB,
         3,
         ZVI_DATATYPE_UINT8,
         5,
         3,
         [](uint16_t, uint32_t, uint32_t) { return 100.0; },
         {},
         true,
         {},
         {},
         15,
         {{100, 100, 100, 0, 15}, {100, 100, 100, 0, 15}, {100, 100, 100, 0, 15}}},
        // A pixel is left out when any band equals its no-data value.
        {"no-data excluded",
         ZVI_COLORSPACE_RGB,
         3,
         ZVI_DATATYPE_UINT8,
         2,
         1,
         listed({{0, 10}, {50, 20}, {50, 30}}),
         {0, 0, 0},
         true,
         {},
         {},
         1,
         {{10, 10, 10, 0, 1}, {20, 20, 20, 0, 1}, {30, 30, 30, 0, 1}}},
        {"no-data included",
         ZVI_COLORSPACE_RGB,
         3,
         ZVI_DATATYPE_UINT8,
         2,
         1,
         listed({{0, 10}, {50, 20}, {50, 30}}),
         {0, 0, 0},
         false,
         {},
         {},
         2,
         {{0, 10, 5, 5, 2}, {20, 50, 35, 15, 2}, {30, 50, 40, 10, 2}}},
        // Alpha below 127 leaves the pixel out of the grey band; the alpha
        // band covers every pixel, its mean and deviation included.
        {"alpha mask",
         ZVI_COLORSPACE_GRAY_ALPHA,
         2,
         ZVI_DATATYPE_UINT8,
         4,
         1,
         listed({{10, 20, 30, 40}, {0, 126, 127, 255}}),
         {},
         true,
         {},
         {},
         2,
         {{30, 40, 35, 5, 2}, {0, 255, 127, alphaDeviation, 4}}},
        {"alpha ignored",
         ZVI_COLORSPACE_GRAY_ALPHA,
         2,
         ZVI_DATATYPE_UINT8,
         4,
         1,
         listed({{10, 20, 30, 40}, {0, 126, 127, 255}}),
         {},
         false,
         {},
         {},
         4,
         {{10, 40, 25, std::sqrt(125.0), 4}, {0, 255, 127, alphaDeviation, 4}}},
        // The threshold is the middle of the alpha band's dynamic range.
        {"alpha range 0..100",
         ZVI_COLORSPACE_GRAY_ALPHA,
         2,
         ZVI_DATATYPE_UINT16,
         3,
         1,
         listed({{1000, 2000, 3000}, {49, 50, 100}}),
         {},
         true,
         {0, 0},
         {65535, 100},
         2,
         {{2000, 3000, 2500, 500, 2},
          {49, 100, 199.0 / 3, std::sqrt(14901.0 / 3 - (199.0 / 3) * (199.0 / 3)), 3}}},
        // A no-data pixel takes precedence over the alpha band; the alpha band
        // is still measured over every pixel.
        {"no-data with alpha",
         ZVI_COLORSPACE_GRAY_ALPHA,
         2,
         ZVI_DATATYPE_UINT8,
         3,
         1,
         listed({{5, 6, 7}, {0, 0, 255}}),
         {5, 255},
         true,
         {},
         {},
         1,
         {{6, 6, 6, 0, 1},
          {0, 255, 85, std::sqrt(2 * 85.0 * 85 + 170.0 * 170) / std::sqrt(3.0), 3}}},
        {"NaN no-data leaves nothing out",
         ZVI_COLORSPACE_GRAY,
         1,
         ZVI_DATATYPE_FLOAT32,
         3,
         1,
         listed({{0.25, 0.5, 0.75}}),
         {kNaN},
         true,
         {},
         {},
         3,
         {{0.25, 0.75, 0.5, std::sqrt(0.125 / 3), 3}}},
        // A NaN no-data value declares the NaN samples missing, whatever
        // their sign.
        {"NaN no-data leaves the NaN samples out",
         ZVI_COLORSPACE_GRAY,
         1,
         ZVI_DATATYPE_FLOAT32,
         5,
         1,
         listed({{0.25, kNaN, 0.75, -kNaN, 0.5}}),
         {kNaN},
         true,
         {},
         {},
         3,
         {{0.25, 0.75, 0.5, std::sqrt(0.125 / 3), 3}}},
        {"NaN no-data of float64",
         ZVI_COLORSPACE_GRAY,
         1,
         ZVI_DATATYPE_FLOAT64,
         3,
         1,
         listed({{-kNaN, 1.0, 3.0}}),
         {kNaN},
         true,
         {},
         {},
         2,
         {{1, 3, 2, 1, 2}}},
        // A NaN in any band leaves the whole pixel out.
        {"NaN no-data of three bands",
         ZVI_COLORSPACE_RGB,
         3,
         ZVI_DATATYPE_FLOAT32,
         4,
         1,
         listed({{kNaN, 1, kNaN, 3}, {5, 2, kNaN, 4}, {6, 3, kNaN, 5}}),
         {kNaN, kNaN, kNaN},
         true,
         {},
         {},
         2,
         {{1, 3, 2, 1, 2}, {2, 4, 3, 1, 2}, {3, 5, 4, 1, 2}}},
        {"NaN no-data included",
         ZVI_COLORSPACE_RGB,
         3,
         ZVI_DATATYPE_FLOAT32,
         4,
         1,
         listed({{kNaN, 1, kNaN, 3}, {5, 2, kNaN, 4}, {6, 3, kNaN, 5}}),
         {kNaN, kNaN, kNaN},
         false,
         {},
         {},
         4,
         {{1, 3, 2, 1, 2},
          {2, 5, 11.0 / 3, std::sqrt(14.0 / 9), 3},
          {3, 6, 14.0 / 3, std::sqrt(14.0 / 9), 3}}},
        // A NaN sample is not a number: where the no-data value is a number
        // it still counts in no statistic (the pixel count, which no-data
        // decides, keeps it).
        {"NaN sample beside a numeric no-data",
         ZVI_COLORSPACE_GRAY,
         1,
         ZVI_DATATYPE_FLOAT32,
         3,
         1,
         listed({{kNaN, 2, 9}}),
         {9},
         true,
         {},
         {},
         2,
         {{2, 2, 2, 0, 1}}},
        {"NaN sample",
         ZVI_COLORSPACE_GRAY,
         1,
         ZVI_DATATYPE_FLOAT64,
         3,
         1,
         listed({{0.5, kNaN, 0.25}}),
         {},
         true,
         {},
         {},
         3,
         {{0.25, 0.5, 0.375, 0.125, 2}}},
        {"everything left out",
         ZVI_COLORSPACE_GRAY,
         1,
         ZVI_DATATYPE_UINT16,
         2,
         2,
         [](uint16_t, uint32_t, uint32_t) { return 7.0; },
         {7},
         true,
         {},
         {},
         0,
         {{kLargest, -kLargest, kNaN, kNaN, 0}}},
        {"int8 extremes",
         ZVI_COLORSPACE_GRAY,
         1,
         ZVI_DATATYPE_SINT8,
         2,
         1,
         listed({{-128, 127}}),
         {},
         true,
         {},
         {},
         2,
         {{-128, 127, -0.5, 127.5, 2}}},
        {"int16 extremes",
         ZVI_COLORSPACE_GRAY,
         1,
         ZVI_DATATYPE_SINT16,
         4,
         1,
         listed({{-32768, 32767, -1, 0}}),
         {},
         true,
         {},
         {},
         4,
         {{-32768, 32767, -0.5, int16Deviation, 4}}},
        // A large mean with a small spread: sums of squares in plain doubles
        // lose the variance entirely.
        {"int32 near the top",
         ZVI_COLORSPACE_GRAY,
         1,
         ZVI_DATATYPE_SINT32,
         64,
         3,
         [](uint16_t, uint32_t c, uint32_t r) { return 2147483646.0 + alternate(c, r); },
         {},
         true,
         {},
         {},
         192,
         {{2147483646, 2147483647, 2147483646.5, 0.5, 192}}},
        {"uint32 near the top",
         ZVI_COLORSPACE_GRAY,
         1,
         ZVI_DATATYPE_UINT32,
         64,
         3,
         [](uint16_t, uint32_t c, uint32_t r) { return 4294967294.0 + alternate(c, r); },
         {},
         true,
         {},
         {},
         192,
         {{4294967294, 4294967295, 4294967294.5, 0.5, 192}}},
        {"float64 far from zero",
         ZVI_COLORSPACE_GRAY,
         1,
         ZVI_DATATYPE_FLOAT64,
         64,
         3,
         [](uint16_t, uint32_t c, uint32_t r) { return 1e9 + alternate(c, r); },
         {},
         true,
         {},
         {},
         192,
         {{1e9, 1e9 + 1, 1e9 + 0.5, 0.5, 192}}},
        {"float32 far from zero",
         ZVI_COLORSPACE_GRAY,
         1,
         ZVI_DATATYPE_FLOAT32,
         64,
         3,
         [](uint16_t, uint32_t c, uint32_t r) { return 1e6 + 0.25 * alternate(c, r); },
         {},
         true,
         {},
         {},
         192,
         {{1e6, 1e6 + 0.25, 1e6 + 0.125, 0.125, 192}}},
    };
    for (const ClosedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ZVIPixel props(c.colorSpace, c.bands, c.type);
        ZVIRef<ZVTestBufferReader> reader(ZVTestBufferReader::create(props, c.width, c.height));
        ASSERT_TRUE(reader);
        for (uint16_t b = 0; b < c.bands; ++b) {
            for (uint32_t row = 0; row < c.height; ++row) {
                for (uint32_t col = 0; col < c.width; ++col) {
                    reader->set(b, col, row, c.value(b, col, row));
                }
            }
        }
        // No no-data pixel is set for an empty list. That is a different situation from a no-data
        // value of 0, which would leave out pixels holding a zero.
        if (!c.noData.empty()) {
            ZVIPixel noData(props);
            for (uint16_t b = 0; b < c.bands; ++b) {
                // The value has to be representable in the sample type, so the status of the
                // conversion is checked and not assumed.
                ASSERT_EQ(noData.getSample(b).setValueFromDouble(c.noData[b]), 0);
            }
            ASSERT_EQ(reader->setNoDataPixel(&noData), 0);
        }
        if (!c.rangeMinimum.empty()) {
            ZVIPixel low(props);
            ZVIPixel high(props);
            for (uint16_t b = 0; b < c.bands; ++b) {
                ASSERT_EQ(low.getSample(b).setValueFromDouble(c.rangeMinimum[b]), 0);
                ASSERT_EQ(high.getSample(b).setValueFromDouble(c.rangeMaximum[b]), 0);
            }
            // The reader receives its no-data pixel and its range before the filter is initialized
            // over it, so the filter finds them whenever it looks them up.
            ASSERT_EQ(reader->setDynamicRange(low, high), 0);
        }
        ZVIRef<ZVIStatisticsFilter> filter = statisticsOver(reader.get(), c.excludeNoData);
        // Strips of 2 rows split the images of 3 rows into a full strip and a short one, so those
        // figures have to be carried across a strip boundary.
        const Figures figures = readAll(*filter, 2);
        EXPECT_EQ(figures.pixels, c.pixels);
        ASSERT_EQ(figures.bands.size(), c.expected.size());
        for (std::size_t b = 0; b < c.expected.size(); ++b) {
            SCOPED_TRACE(b);
            // The default tolerance is strict where it matters. For "int32 near the top" the mean
            // may be off by about 0.002, but the deviation of 0.5 only by 1e-12, so a variance
            // lost to rounding is noticed.
            expectBand(figures.bands[b], c.expected[b]);
        }
    }
}

// --- Streaming ---

// A three-band image with a no-data pixel whose values hit it now and then.
template <typename Fill>
ZVIRef<ZVTestBufferReader> randomImage(ZVIDataType type, uint32_t width, uint32_t height,
                                       Fill fill) {
    const ZVIPixel props(ZVI_COLORSPACE_RGB, 3, type);
    ZVIRef<ZVTestBufferReader> reader(ZVTestBufferReader::create(props, width, height));
    // The fixed seed repeats the same image on every run. The standard defines the engine's
    // numbers but leaves the distributions to the library, so a test must not count on particular
    // sample values.
    std::mt19937 random(20261214);
    for (uint16_t b = 0; b < 3; ++b) {
        for (uint32_t row = 0; row < height; ++row) {
            for (uint32_t col = 0; col < width; ++col) {
                reader->set(b, col, row, fill(random));
            }
        }
    }
    ZVIPixel noData(props);
    // The no-data value is 5 in all three bands, and one band holding 5 is enough to leave the
    // pixel out. The fill functions below therefore have to produce 5 now and then.
    noData.setAllFromDouble(5.0);
    EXPECT_EQ(reader->setNoDataPixel(&noData), 0);
    return reader;
}

// Reads the whole image as strips of the given heights, in the given order,
// and checks that each strip arrives as the source holds it.
Figures readStripsInOrder(ZVIStatisticsFilter& filter, ZVTestBufferReader& source,
                          const std::vector<std::pair<uint32_t, uint32_t>>& strips) {
    const ZVIScene scene(0, 0, filter.getWidth(), filter.getHeight(), 1.0);
    // The read is opened for the whole image, and the strips that follow may come in any order
    // inside it. endRead closes it before the figures are taken.
    EXPECT_EQ(filter.beginRead(filter.getPixelProps(), scene), 0);
    // Differences are added up and checked once after the loop, so a broken strip gives one
    // failure and not one for each sample.
    int changed = 0;
    for (const auto& [top, rows] : strips) {
        // The buffer has exactly the height of the strip. Its row r is image row top + r, which is
        // why the comparison adds top on the source side only.
        ZVISceneBuffer buffer(filter.getPixelProps(), filter.getWidth(), rows, nullptr);
        EXPECT_EQ(filter.readStrip(buffer, ZVIScene(0, top, filter.getWidth(), rows, 1.0)), 0);
        for (uint16_t b = 0; b < 3; ++b) {
            for (uint32_t r = 0; r < rows; ++r) {
                // Every fifth column is compared, 0 to 35 for the image 37 wide. No-data pixels
                // are compared like the others: they are left out of the figures but must still
                // pass through unchanged.
                for (uint32_t c = 0; c < filter.getWidth(); c += 5) {
                    changed += zvTestSampleAt(buffer, b, c, r) != source.get(b, c, top + r);
                }
            }
        }
    }
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(filter.endRead(), 0);
    return figuresOf(filter);
}

// The figures do not depend on the strip height, on strips of mixed heights
// arriving in any order, or on how often the image is read: every read
// starts afresh. Integer figures are exact, so they agree to the last bit.
TEST(StatisticsFilterTest, StripsInAnyOrderAndSizeGiveTheSameFigures) {
    const uint32_t width = 37;
    const uint32_t height = 53;
    struct Case {
        const char* name;
        ZVIRef<ZVTestBufferReader> reader;
        // A value of 0 demands equal figures. The float64 case needs some room, because the
        // rounding of a floating-point sum can depend on the order in which its terms arrive.
        double relative;
    };
    // Of the 16 values one is the no-data value 5, so a pixel stays in with a chance of (15/16)^3,
    // about 82 percent.
    std::uniform_int_distribution<int> small(-3, 12);
    // A range this wide practically never yields 5, and the same goes for the real numbers below.
    // Their fill functions plant a 5 in about a quarter of the samples, which leaves (3/4)^3,
    // about 42 percent, of the pixels in.
    std::uniform_int_distribution<int> wide(-2000000000, 2000000000);
    std::uniform_real_distribution<double> real(-1e3, 1e3);
    const Case cases[] = {
        {"int16",
         randomImage(ZVI_DATATYPE_SINT16, width, height, [&](std::mt19937& r) { return small(r); }),
         0.0},
        {"int32",
         randomImage(ZVI_DATATYPE_SINT32, width, height,
                     [&](std::mt19937& r) { return r() % 4 == 0 ? 5 : wide(r); }),
         0.0},
        {"float64",
         randomImage(ZVI_DATATYPE_FLOAT64, width, height,
                     [&](std::mt19937& r) { return r() % 4 == 0 ? 5.0 : real(r); }),
         1e-12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVIRef<ZVIStatisticsFilter> filter = statisticsOver(c.reader.get());
        // The image read as one single strip is the reference for all the other ways of reading
        // it.
        const Figures whole = readAll(*filter, height);
        // These two checks make sure that the no-data value takes out some pixels but not all.
        // Otherwise the comparisons would say nothing about leaving pixels out across strips.
        EXPECT_GT(whole.pixels, 0u);
        EXPECT_LT(whole.pixels, uint64_t{width} * height);
        const auto expectSame = [&](const Figures& other) {
            EXPECT_EQ(other.pixels, whole.pixels);
            for (std::size_t b = 0; b < whole.bands.size(); ++b) {
                if (c.relative == 0.0) {
                    EXPECT_EQ(other.bands[b].mean, whole.bands[b].mean);
                    EXPECT_EQ(other.bands[b].deviation, whole.bands[b].deviation);
                }
                expectBand(other.bands[b], whole.bands[b], c.relative);
            }
        };
        // The same filter is used again for each height, so figures that piled up from one read to
        // the next would show as a wrong pixel count. Strips of 7 rows end with one of 4.
        for (uint32_t stripHeight : {1u, 7u, height}) {
            SCOPED_TRACE(stripHeight);
            expectSame(readAll(*filter, stripHeight));
        }
        std::vector<std::pair<uint32_t, uint32_t>> strips;
        // The heights run 1, 3, 5, 7, 9, 2, 4, 6, 8 and then 10, cut to the 8 rows left at row 45.
        // top advances before rows changes, so the strips join without gap or overlap and cover
        // each row once.
        for (uint32_t top = 0, rows = 1; top < height; top += rows, rows = rows % 9 + 2) {
            strips.emplace_back(top, std::min(rows, height - top));
        }
        std::shuffle(strips.begin(), strips.end(), std::mt19937(7));
        expectSame(readStripsInOrder(*filter, *c.reader, strips));
    }
}

// The statistics are driven by a writer pulling the scene, the way a report
// runs them: a null writer reads the whole image through the filter, and a
// scene smaller than the image gives that scene's figures.
TEST(StatisticsFilterTest, NullWriterDrivesTheFilter) {
    const ZVIPixel props(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16);
    ZVIRef<ZVTestBufferReader> reader(ZVTestBufferReader::create(props, 20, 10));
    for (uint32_t row = 0; row < 10; ++row) {
        for (uint32_t col = 0; col < 20; ++col) {
            // Each sample is different, from 0 to 199, so a wrong or misplaced scene changes the
            // figures.
            reader->set(0, col, row, row * 20 + col);
        }
    }
    ZVIRef<ZVIStatisticsFilter> filter = statisticsOver(reader.get());
    ZVINullImageWriter writer;
    // The filter stands where the writer expects its source stage, so write is what pulls the
    // pixels through it.
    ASSERT_EQ(writer.init(filter.get()), 0);
    ASSERT_EQ(writer.write(ZVIScene(0, 0, 20, 10, 1.0)), 0);
    // 0 .. 199: mean 99.5, variance (200^2 - 1) / 12.
    expectBand(figuresOf(*filter).bands[0], {0, 199, 99.5, std::sqrt(39999.0 / 12), 200});
    // The second write must start from nothing: had the first scene's samples stayed in, the
    // minimum would be 0 and the count 206. The rows lie 10 to either side of the mean 56, and the
    // columns add 2 / 3 to the variance.
    ASSERT_EQ(writer.write(ZVIScene(5, 2, 3, 2, 1.0)), 0);
    // Rows 2 and 3, columns 5 .. 7: 45, 46, 47, 65, 66, 67.
    expectBand(figuresOf(*filter).bands[0], {45, 67, 56, std::sqrt(100.0 + 2.0 / 3), 6});
    // The filter changes no pixel, so it reports exactly the modifications of its source and adds
    // none of its own.
    EXPECT_EQ(filter->getModifications(ZVIScene(0, 0, 20, 10, 1.0)),
              reader->getModifications(ZVIScene(0, 0, 20, 10, 1.0)));
}

// Dynamic ranges derived from the statistics, per band, shared, and widened
// to whole bits; a constant alpha band still gets a range of two values.
TEST(StatisticsFilterTest, RangePixelsFromTheStatistics) {
    const ZVIPixel props(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT8);
    ZVIRef<ZVTestBufferReader> reader(ZVTestBufferReader::create(props, 2, 1));
    // One row for each band, holding its two samples. The last is the alpha band, opaque in both
    // pixels, so that the mask leaves nothing out.
    const double values[4][2] = {{3, 200}, {0, 0}, {16, 100}, {255, 255}};
    for (uint16_t b = 0; b < 4; ++b) {
        reader->set(b, 0, 0, values[b][0]);
        reader->set(b, 1, 0, values[b][1]);
    }
    ZVIRef<ZVIStatisticsFilter> filter = statisticsOver(reader.get());
    ZVIPixel low(props);
    ZVIPixel high(props);
    // The ranges are derived from gathered figures, so the image has to be read once before
    // getRangePixels is called.
    readAll(*filter, 1);
    struct Case {
        // Widens a range to start at 0 and end at the largest value of as many bits as the maximum
        // needs: 16 .. 100 fits 7 bits and becomes 0 .. 127, and 3 .. 200 becomes 0 .. 255.
        bool wholeBits;
        // The number of leading bands that share one range. With 2, bands 0 and 1 both get 0 ..
        // 200 while band 2 keeps its own 16 .. 100; with 0, each band keeps its own.
        uint16_t common;
        double low[4];
        double high[4];
    };
    // A count of 4 gives the same result as 3: the alpha band takes no part in the shared range
    // and stays at 0 .. 255.
    const Case cases[] = {
        {false, 0, {3, 0, 16, 0}, {200, 0, 100, 255}},
        {true, 0, {0, 0, 0, 0}, {255, 0, 127, 255}},
        {false, 3, {0, 0, 0, 0}, {200, 200, 200, 255}},
        {false, 4, {0, 0, 0, 0}, {200, 200, 200, 255}},
        {false, 2, {0, 0, 16, 0}, {200, 200, 100, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wholeBits << " " << c.common);
        ASSERT_EQ(filter->getRangePixels(&low, &high, c.wholeBits, c.common), 0);
        for (uint16_t b = 0; b < 4; ++b) {
            EXPECT_EQ(low.getSample(b).getValueAsDouble(), c.low[b]) << b;
            EXPECT_EQ(high.getSample(b).getValueAsDouble(), c.high[b]) << b;
        }
    }
    // A filter that was neither initialized nor read has no figures to derive a range from, so the
    // call must fail and not return a made-up range.
    ZVIRef<ZVIStatisticsFilter> unset(ZVIStatisticsFilter::create());
    EXPECT_EQ(unset->getRangePixels(&low, &high, false, 0), ZVI_STS_BadContext);
}

// A float band's range is what its samples measure, not clamped to the
// natural 0 .. 1 of the type; a NaN sample takes no part.
TEST(StatisticsFilterTest, RangePixelsOfFloatBandsKeepTheMeasuredValues) {
    for (ZVIDataType type : {ZVI_DATATYPE_FLOAT32, ZVI_DATATYPE_FLOAT64}) {
        SCOPED_TRACE(type);
        const ZVIPixel props(ZVI_COLORSPACE_GRAY, 1, type);
        ZVIRef<ZVTestBufferReader> reader(ZVTestBufferReader::create(props, 3, 1));
        reader->set(0, 0, 0, -100);
        // No no-data value is set here, so the NaN is skipped for not being a number and not
        // because it was declared missing.
        reader->set(0, 1, 0, kNaN);
        reader->set(0, 2, 0, 2895.5);
        ZVIRef<ZVIStatisticsFilter> filter = statisticsOver(reader.get());
        readAll(*filter, 1);
        ZVIPixel low(props);
        ZVIPixel high(props);
        // Both widening to whole bits and sharing are asked for, and neither may alter the range
        // of a float band. The samples are exact in float32 as well, so the results are compared
        // for equality.
        ASSERT_EQ(filter->getRangePixels(&low, &high, true, 1), 0);
        EXPECT_EQ(low.getSample(0).getValueAsDouble(), -100.0);
        EXPECT_EQ(high.getSample(0).getValueAsDouble(), 2895.5);
    }
}

} // namespace
} // namespace Zenvarlabs
