/*
 * Exercises how one raster buffer is merged onto another: which pixels count as data, which source
 * pixels win over the destination's, and what alpha blending computes. The tests build small
 * owning buffers from literal per-band vectors, call a merge, mask or compositing method, and read
 * the outcome back as a flat row-major vector or as flattened runs, so that expectations are plain
 * lists. Status codes are compared as numbers, 0 being success. Compositing is checked twice, by
 * cases worked out by hand and against a double-precision reference over random samples.
 */
#include "common/ZVTestPixels.h"
#include "core/ZVIDataTypes.h"
#include "core/ZVIMask.h"
#include "core/ZVIMaskSource.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

using namespace Zenvarlabs;

namespace {

// An owning buffer of cols x rows whose band b holds bands[b] row by row.
template <typename T>
std::unique_ptr<ZVISceneBuffer> makeBuffer(ZVIColorSpace colorSpace, ZVIDataType type,
                                           uint32_t cols, uint32_t rows,
                                           const std::vector<std::vector<T>>& bands) {
    // The band count comes from the outer vector, so the colour space passed in has to match it,
    // alpha included: RGB callers pass three vectors, GRAY_ALPHA callers two.
    const ZVIPixel props(colorSpace, static_cast<uint16_t>(bands.size()), type);
    // The null plane array makes the buffer allocate planes of its own, so the vectors may go away
    // once their values are copied.
    auto buffer = std::make_unique<ZVISceneBuffer>(props, cols, rows, nullptr);
    for (uint16_t band = 0; band < bands.size(); ++band) {
        // Each inner vector needs at least cols * rows values, as it is indexed without a check.
        // The flat index splits into a position: with 4 columns, i = 6 is column 2 of row 1.
        for (uint32_t i = 0; i < cols * rows; ++i) {
            *static_cast<T*>(buffer->getSampleAddress(i % cols, i / cols, band)) = bands[band][i];
        }
    }
    return buffer;
}

// T has to be the band's stored type, because getSampleAddress returns an untyped pointer. Asking
// for each address keeps the result packed even if the buffer's stride were wider than its rows.
template <typename T>
std::vector<T> bandOf(const ZVISceneBuffer& buffer, uint16_t band) {
    std::vector<T> values;
    for (uint32_t row = 0; row < buffer.getNumRows(); ++row) {
        for (uint32_t col = 0; col < buffer.getNumCols(); ++col) {
            values.push_back(*static_cast<const T*>(buffer.getSampleAddress(col, row, band)));
        }
    }
    return values;
}

// The band count picks the colour space: 1 gives gray and anything else RGB, which is why callers
// here pass 3 for the other form. All bands get the same value.
ZVIPixel grayPixel(ZVIDataType type, double value, uint16_t bands = 1) {
    ZVIPixel pixel(bands == 1 ? ZVI_COLORSPACE_GRAY : ZVI_COLORSPACE_RGB, bands, type);
    pixel.setAllFromDouble(value);
    return pixel;
}

// Runs of each mask row as (first, last) pairs.
std::vector<std::vector<int32_t>> runsOf(const ZVIMask& mask) {
    std::vector<std::vector<int32_t>> rows;
    for (uint32_t row = 0; row < mask.getNumRows(); ++row) {
        std::vector<int32_t> runs;
        // A null list means a row without runs. It still adds an empty entry below, so that index
        // and mask row stay aligned.
        if (const ZVIRunList* list = mask.getRow(row)) {
            for (uint32_t r = 0; r < list->getCount(); ++r) {
                // Both ends of a run are inclusive and go in one after the other: columns 1 and 3
                // on their own read {1, 1, 3, 3}.
                runs.push_back(list->getRuns()[r].first);
                runs.push_back(list->getRuns()[r].last);
            }
        }
        rows.push_back(runs);
    }
    return rows;
}

// A mask source answering every scene with the same runs per row.
class FixedMaskSource : public ZVIMaskSource {
public:
    explicit FixedMaskSource(std::vector<std::vector<ZVIRun>> rows) : rows_(std::move(rows)) {}
    // Ignores the scene and rebuilds the mask on each call: reset gives it one row per entry of
    // rows_, then the non-empty rows get a newly allocated run list. A failed reset is passed on
    // before any row is set.
    ZVStatus getMask(const ZVIScene&, ZVIMask* mask) override {
        if (const ZVStatus status = mask->reset(static_cast<uint32_t>(rows_.size()))) {
            return status;
        }
        for (uint32_t row = 0; row < rows_.size(); ++row) {
            // A row without runs is left as reset made it, so no list of length zero is ever
            // requested.
            if (rows_[row].empty()) {
                continue;
            }
            // The list goes to the mask through setRow below and is not freed here.
            ZVIRunList* list = zvAllocRunList(static_cast<uint32_t>(rows_[row].size()));
            for (std::size_t r = 0; r < rows_[row].size(); ++r) {
                list->getRuns()[r] = rows_[row][r];
            }
            mask->setRow(row, list);
        }
        return 0;
    }
    // The area and bounding scene queries return a non-zero status, so a caller cannot take their
    // untouched output for an answer.
    ZVStatus getArea(const ZVIScene&, double*) override { return 9; }
    ZVStatus getBoundingScene(const ZVIScene&, ZVIScene*) override { return 9; }
    const char* getSourceName() override { return nullptr; }
    int32_t getLayerIndex() override { return 0; }

private:
    std::vector<std::vector<ZVIRun>> rows_;
};

TEST(SceneBufferMerge, ExactModeCopiesOnlySourcePixelsThatDifferFromNoData) {
    auto dest = makeBuffer<uint8_t>(ZVI_COLORSPACE_GRAY, ZVI_DATATYPE_UINT8, 4, 2,
                                    {{9, 9, 9, 9, 9, 9, 9, 9}});
    auto source = makeBuffer<uint8_t>(ZVI_COLORSPACE_GRAY, ZVI_DATATYPE_UINT8, 4, 2,
                                      {{0, 5, 0, 7, 1, 0, 0, 255}});
    // With 0 as no-data, source zeros keep the destination's 9: the first row {0, 5, 0, 7} over
    // nines becomes {9, 5, 9, 7}.
    const ZVIPixel noData = grayPixel(ZVI_DATATYPE_UINT8, 0);
    // Exact mode is decided by the source alone, so the destination's no-data pixel may be null.
    ASSERT_EQ(0, dest->merge(ZVI_MERGE_EXACT, *source, &noData, nullptr, 1.0, 16.0, true));
    EXPECT_EQ((std::vector<uint8_t>{9, 5, 9, 7, 1, 9, 9, 255}), bandOf<uint8_t>(*dest, 0));
}

TEST(SceneBufferMerge, OneDifferingBandOfThreeHoldsData) {
    const ZVIPixel noData = grayPixel(ZVI_DATATYPE_UINT16, 100, 3);
    auto buffer =
        makeBuffer<uint16_t>(ZVI_COLORSPACE_RGB, ZVI_DATATYPE_UINT16, 4, 1,
                             {{100, 101, 100, 100}, {100, 100, 100, 100}, {100, 100, 100, 7}});
    // Pixel 1 differs from 100 in band 0 and pixel 3 in band 2. One differing band is enough, so
    // both become runs of one column, while pixels 0 and 2 match in all three bands and stay out.
    ZVIMask mask;
    ASSERT_EQ(0, buffer->buildDataMask(ZVI_MERGE_EXACT, 1.0, 16.0, false, &noData, &mask));
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{1, 1, 3, 3}}), runsOf(mask));
}

// One source sample merged onto one destination sample; merged tells which of the two has to
// remain.
struct TolerantCase {
    uint8_t source;
    uint8_t dest;
    double magnification;
    bool merged;
};

// In the table, ds and dd are the squared distances of source and destination from no-data. A
// source that holds data wins when its ds exceeds the tolerance T or when the destination is
// itself within T of no-data; otherwise the destination stays.
TEST(SceneBufferMerge, TolerantModeDecidesBetweenTwoDataPixels) {
    // One band, tolerance 16: T = 16 at magnification 1, about 29.4 at 0.25.
    const TolerantCase cases[] = {
        {3, 200, 1.0, false},  // ds 9 < T, dd 40000 large
        {3, 2, 1.0, true},     // T > dd = 4
        {5, 200, 1.0, true},   // ds 25 > T
        {5, 200, 0.25, false}, // the wider T swallows ds 25
        {6, 200, 0.25, true},  // ds 36 > 29.4
        {0, 200, 1.0, false},  // the source holds no data
        {1, 0, 1.0, true},     // the destination holds no data
    };
    // No-data is 0 on both sides, so a distance is simply the sample squared: source 5 gives ds =
    // 25, which beats T = 16 but not 16 * 1.835 = 29.4 at magnification 0.25.
    const ZVIPixel noData = grayPixel(ZVI_DATATYPE_UINT8, 0);
    for (const TolerantCase& c : cases) {
        auto dest = makeBuffer<uint8_t>(ZVI_COLORSPACE_GRAY, ZVI_DATATYPE_UINT8, 1, 1, {{c.dest}});
        auto source =
            makeBuffer<uint8_t>(ZVI_COLORSPACE_GRAY, ZVI_DATATYPE_UINT8, 1, 1, {{c.source}});
        ASSERT_EQ(0, dest->merge(ZVI_MERGE_TOLERANT, *source, &noData, &noData, c.magnification,
                                 16.0, true));
        // The casts to int below make the uint8_t samples print as numbers instead of characters.
        EXPECT_EQ(c.merged ? c.source : c.dest, bandOf<uint8_t>(*dest, 0)[0])
            << int(c.source) << " onto " << int(c.dest) << " at " << c.magnification;
    }
}

// A float band whose no-data value is NaN: its NaN samples (of either sign)
// hold no data, as a number no-data value's samples do, in the exact and the
// tolerant modes alike; a NaN sample under a number no-data value holds data.
// Copying takes every sample, NaN too. Both float types, one row: the
// destination holds 1 except a NaN in column 4.
template <typename T>
void expectNaNNoDataMerges(ZVIDataType type) {
    const T nan = std::numeric_limits<T>::quiet_NaN();
    const ZVIPixel nanNoData = grayPixel(type, std::numeric_limits<double>::quiet_NaN());
    const ZVIPixel numberNoData = grayPixel(type, -9999);
    // Columns 4 and 5 hold the same -9998 on purpose: the destination has NaN in column 4 and 1 in
    // column 5, so one source value meets both no-data and data in a single run.
    const std::vector<T> source = {nan, 2, -nan, -9999, -9998, -9998};
    struct Case {
        const char* name;
        int32_t mode;
        const ZVIPixel* sourceNoData;
        const ZVIPixel* destNoData;
        std::vector<T> expected;
    };
    const Case cases[] = {
        {"exact, NaN", ZVI_MERGE_EXACT, &nanNoData, nullptr, {1, 2, 1, -9999, -9998, -9998}},
        {"tolerant, NaN",
         ZVI_MERGE_TOLERANT,
         &nanNoData,
         &nanNoData,
         {1, 2, 1, -9999, -9998, -9998}},
        // -9998 lies within the tolerance of -9999: it wins over NaN, the
        // destination's no-data, and not over the destination's data, which
        // lies infinitely far from NaN.
        {"tolerant, a number over NaN",
         ZVI_MERGE_TOLERANT,
         &numberNoData,
         &nanNoData,
         {nan, 2, -nan, 1, -9998, 1}},
        {"exact, a number",
         ZVI_MERGE_EXACT,
         &numberNoData,
         nullptr,
         {nan, 2, -nan, 1, -9998, -9998}},
        {"copy", ZVI_MERGE_COPY_ALL, &nanNoData, nullptr, source},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // merge writes into the destination, so each case starts from a new one.
        auto dest = makeBuffer<T>(ZVI_COLORSPACE_GRAY, type, 6, 1, {{1, 1, 1, 1, nan, 1}});
        auto sourceBuffer = makeBuffer<T>(ZVI_COLORSPACE_GRAY, type, 6, 1, {source});
        ASSERT_EQ(
            0, dest->merge(c.mode, *sourceBuffer, c.sourceNoData, c.destNoData, 1.0, 16.0, true));
        const std::vector<T> merged = bandOf<T>(*dest, 0);
        // NaN compares unequal even to itself, so a plain equality check would fail on the columns
        // that are meant to stay or become NaN.
        for (std::size_t i = 0; i < merged.size(); ++i) {
            EXPECT_TRUE(zvTestSameValue(merged[i], c.expected[i]))
                << "column " << i << ": " << merged[i] << " instead of " << c.expected[i];
        }
    }
}

TEST(SceneBufferMerge, NaNNoDataMatchesNaNSamples) {
    expectNaNNoDataMerges<float>(ZVI_DATATYPE_FLOAT32);
    expectNaNNoDataMerges<double>(ZVI_DATATYPE_FLOAT64);
}

// Band by band: a pixel holds no data only where every band matches, NaN
// bands by being NaN.
TEST(SceneBufferMerge, NaNBandsOfANoDataPixel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ZVIPixel noData(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_FLOAT32);
    noData.setSampleFloat32(0, nan);
    noData.setSampleFloat32(1, 0);
    noData.setSampleFloat32(2, nan);
    // Read down the columns: column 0 is (NaN, 0, NaN) and matches in every band. Column 1 has 1
    // instead of 0, column 2 has 0 where NaN is wanted and column 3 has 5 there, so the run is 1
    // to 3.
    auto buffer = makeBuffer<float>(ZVI_COLORSPACE_RGB, ZVI_DATATYPE_FLOAT32, 4, 1,
                                    {{nan, nan, 0, nan}, {0, 1, 0, 0}, {nan, nan, nan, 5}});
    // Both modes must agree. Column 1 is off by just 1, well within a tolerance of 16, yet it
    // counts as data in tolerant mode too: the tolerance weighs data pixels against each other and
    // does not widen what no-data means.
    for (int32_t mode : {ZVI_MERGE_EXACT, ZVI_MERGE_TOLERANT}) {
        ZVIMask mask;
        ASSERT_EQ(0, buffer->buildDataMask(mode, 1.0, 16.0, false, &noData, &mask));
        EXPECT_EQ((std::vector<std::vector<int32_t>>{{1, 3}}), runsOf(mask)) << "mode " << mode;
    }
}

// The factor applied to the tolerance grows from 1 at full size to 4 at magnification 0, and
// enlarging beyond 1 does not shrink it. The middle values are written with three decimals, hence
// the looser bound of 1e-3.
TEST(SceneBufferMerge, ToleranceScaleFollowsMagnification) {
    EXPECT_DOUBLE_EQ(1.0, zvMergeToleranceScale(1.0));
    EXPECT_DOUBLE_EQ(1.0, zvMergeToleranceScale(4.0));
    EXPECT_NEAR(1.372, zvMergeToleranceScale(0.5), 1e-3);
    EXPECT_NEAR(1.835, zvMergeToleranceScale(0.25), 1e-3);
    EXPECT_NEAR(2.874, zvMergeToleranceScale(0.0625), 1e-3);
    EXPECT_NEAR(4.0, zvMergeToleranceScale(0.0), 1e-12);
}

// No no-data pixel is given, so alpha alone decides. With the flag off, alpha 127 is not data and
// 128 is; with it on, alpha 1 is already enough. Alpha 0 is left out both ways.
TEST(SceneBufferMerge, AlphaThresholdDependsOnTheAlphaFlag) {
    auto buffer = makeBuffer<uint8_t>(ZVI_COLORSPACE_GRAY_ALPHA, ZVI_DATATYPE_UINT8, 5, 1,
                                      {{1, 2, 3, 4, 5}, {0, 1, 127, 128, 255}});
    ZVIMask off;
    ASSERT_EQ(0, buffer->buildDataMask(ZVI_MERGE_EXACT, 1.0, 16.0, false, nullptr, &off));
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{3, 4}}), runsOf(off));
    ZVIMask on;
    ASSERT_EQ(0, buffer->buildDataMask(ZVI_MERGE_EXACT, 1.0, 16.0, true, nullptr, &on));
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{1, 4}}), runsOf(on));
}

TEST(SceneBufferMerge, DecisionPassesRefuseWhatTheyDoNotServe) {
    const ZVIPixel noData32 = grayPixel(ZVI_DATATYPE_UINT32, 0);
    auto dest32 = makeBuffer<uint32_t>(ZVI_COLORSPACE_GRAY, ZVI_DATATYPE_UINT32, 2, 1, {{4, 4}});
    auto source32 =
        makeBuffer<uint32_t>(ZVI_COLORSPACE_GRAY, ZVI_DATATYPE_UINT32, 2, 1, {{0, 70000}});
    // The exact decision does not serve uint32 and returns 3, and an unknown mode gives 50003.
    // Copying needs no decision, so it succeeds on the same buffers and takes the no-data 0 along.
    // It runs last because it changes the destination.
    EXPECT_EQ(3, dest32->merge(ZVI_MERGE_EXACT, *source32, &noData32, nullptr, 1.0, 16.0, true));
    EXPECT_EQ((std::vector<uint32_t>{4, 4}), bandOf<uint32_t>(*dest32, 0));
    EXPECT_EQ(50003, dest32->merge(7, *source32, &noData32, nullptr, 1.0, 16.0, true));
    ASSERT_EQ(0, dest32->merge(ZVI_MERGE_COPY_ALL, *source32, &noData32, nullptr, 1.0, 16.0, true));
    EXPECT_EQ((std::vector<uint32_t>{0, 70000}), bandOf<uint32_t>(*dest32, 0));

    // Whole merges do work on float64, as the NaN test shows, but the two mask builders return 3
    // for it, with or without a no-data pixel.
    auto gray = makeBuffer<double>(ZVI_COLORSPACE_GRAY, ZVI_DATATYPE_FLOAT64, 1, 1, {{0.5}});
    const ZVIPixel noData64 = grayPixel(ZVI_DATATYPE_FLOAT64, 0);
    ZVIMask mask;
    EXPECT_EQ(3, gray->buildDataMask(ZVI_MERGE_EXACT, 1.0, 16.0, false, &noData64, &mask));
    EXPECT_EQ(3, gray->buildDataMask(ZVI_MERGE_EXACT, 1.0, 16.0, false, nullptr, &mask));
    EXPECT_EQ(
        3, gray->buildMergeMask(ZVI_MERGE_EXACT, 1.0, 16.0, false, nullptr, *gray, nullptr, &mask));
}

TEST(SceneBufferMerge, NoDataPixelMissingABandIsRefused) {
    // An RGB buffer with a one-band no-data pixel: the buffer's bands 1 and 2
    // name samples the pixel does not have.
    auto dest =
        makeBuffer<uint8_t>(ZVI_COLORSPACE_RGB, ZVI_DATATYPE_UINT8, 2, 1, {{1, 1}, {1, 1}, {1, 1}});
    auto source =
        makeBuffer<uint8_t>(ZVI_COLORSPACE_RGB, ZVI_DATATYPE_UINT8, 2, 1, {{0, 9}, {0, 9}, {0, 9}});
    const ZVIPixel shortPixel = grayPixel(ZVI_DATATYPE_UINT8, 0);
    const ZVIPixel fullPixel = grayPixel(ZVI_DATATYPE_UINT8, 0, 3);
    // The short pixel is tried on each side. In the tolerant call the source's pixel is complete,
    // so the status must come from the destination's.
    EXPECT_EQ(50018, dest->merge(ZVI_MERGE_EXACT, *source, &shortPixel, nullptr, 1.0, 16.0, true));
    EXPECT_EQ(50018,
              dest->merge(ZVI_MERGE_TOLERANT, *source, &fullPixel, &shortPixel, 1.0, 16.0, true));
    ZVIMask mask;
    EXPECT_EQ(50018, dest->buildDataMask(ZVI_MERGE_EXACT, 1.0, 16.0, false, &shortPixel, &mask));
    EXPECT_EQ((std::vector<uint8_t>{1, 1}), bandOf<uint8_t>(*dest, 0));
    // This pixel has all three bands, which leaves the data type as the mismatch and gives a
    // status of its own.
    const ZVIPixel wrongType = grayPixel(ZVI_DATATYPE_UINT16, 0, 3);
    EXPECT_EQ(50016, dest->merge(ZVI_MERGE_EXACT, *source, &wrongType, nullptr, 1.0, 16.0, true));
}

TEST(SceneBufferMerge, MaskSourceLimitsTheMerge) {
    // The runs cover columns 1 and 2 of row 0 and columns 0 and 3 of row 1; the scene below has
    // the buffers' size of 4 x 2.
    auto* shape = new FixedMaskSource({{{1, 2}}, {{0, 0}, {3, 3}}});
    const ZVIPixel noData = grayPixel(ZVI_DATATYPE_UINT8, 0);
    const ZVIScene scene(0, 0, 4, 2, 1.0);
    // Under the runs the source holds 0, 2, 4 and 0. Copying writes all four, while exact mode
    // skips the two zeros as no-data and leaves the 9 there. Columns outside the runs keep 9 in
    // both modes.
    struct Case {
        int32_t mode;
        std::vector<uint8_t> expected;
    } cases[] = {
        {ZVI_MERGE_COPY_ALL, {9, 0, 2, 9, 4, 9, 9, 0}},
        {ZVI_MERGE_EXACT, {9, 9, 2, 9, 4, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        auto dest = makeBuffer<uint8_t>(ZVI_COLORSPACE_GRAY, ZVI_DATATYPE_UINT8, 4, 2,
                                        {{9, 9, 9, 9, 9, 9, 9, 9}});
        auto source = makeBuffer<uint8_t>(ZVI_COLORSPACE_GRAY, ZVI_DATATYPE_UINT8, 4, 2,
                                          {{1, 0, 2, 3, 4, 5, 6, 0}});
        ASSERT_EQ(
            0, dest->mergeWithMask(c.mode, *source, &noData, nullptr, shape, scene, 16.0, false));
        EXPECT_EQ(c.expected, bandOf<uint8_t>(*dest, 0)) << "mode " << c.mode;
    }
    // The mask source serves both merges and is given up through release rather than delete.
    shape->release();
}

TEST(SceneBufferMerge, CompositingHandComputedCases) {
    // An opaque source replaces the colours and makes the destination opaque.
    auto dest = makeBuffer<uint8_t>(ZVI_COLORSPACE_GRAY_ALPHA, ZVI_DATATYPE_UINT8, 2, 1,
                                    {{10, 40}, {20, 200}});
    auto source = makeBuffer<uint8_t>(ZVI_COLORSPACE_GRAY_ALPHA, ZVI_DATATYPE_UINT8, 2, 1,
                                      {{77, 99}, {255, 0}});
    ASSERT_EQ(0, dest->merge(ZVI_MERGE_EXACT, *source, nullptr, nullptr, 1.0, 16.0, true));
    // Column 1: alpha 0 is never merged.
    EXPECT_EQ((std::vector<uint8_t>{77, 40}), bandOf<uint8_t>(*dest, 0));
    // The alpha band follows the same decision: column 0 becomes opaque, column 1 keeps its own
    // 200.
    EXPECT_EQ((std::vector<uint8_t>{255, 200}), bandOf<uint8_t>(*dest, 1));

    // A transparent straight source over a premultiplied destination leaves it.
    auto premultiplied = makeBuffer<uint8_t>(ZVI_COLORSPACE_GRAY_PREMULTIPLIED_ALPHA,
                                             ZVI_DATATYPE_UINT8, 1, 1, {{90}, {100}});
    auto clear =
        makeBuffer<uint8_t>(ZVI_COLORSPACE_GRAY_ALPHA, ZVI_DATATYPE_UINT8, 1, 1, {{250}, {0}});
    // compositeOnto is called on the source and takes the destination, the reverse of
    // importDataMasked. The colour 250 has alpha 0, so it must add nothing to 90 and 100.
    ASSERT_EQ(0, clear->compositeOnto(*premultiplied, nullptr, 0, 255));
    EXPECT_EQ((std::vector<uint8_t>{90}), bandOf<uint8_t>(*premultiplied, 0));
    EXPECT_EQ((std::vector<uint8_t>{100}), bandOf<uint8_t>(*premultiplied, 1));

    // A destination without alpha is opaque: d * (1 - as) + s * as.
    auto opaque = makeBuffer<uint8_t>(ZVI_COLORSPACE_GRAY, ZVI_DATATYPE_UINT8, 1, 1, {{100}});
    auto half =
        makeBuffer<uint8_t>(ZVI_COLORSPACE_GRAY_ALPHA, ZVI_DATATYPE_UINT8, 1, 1, {{200}, {51}});
    // A null mask stands for the whole buffer. Alpha 51 of 255 is 0.2, so the result is 100 * 0.8
    // + 200 * 0.2 = 120.
    ASSERT_EQ(0, opaque->importDataMasked(nullptr, *half, true));
    EXPECT_EQ(120, bandOf<uint8_t>(*opaque, 0)[0]);

    // A straight destination whose result alpha is tiny keeps the
    // premultiplied colour (no division).
    auto faint = makeBuffer<float>(ZVI_COLORSPACE_GRAY_ALPHA, ZVI_DATATYPE_FLOAT32, 1, 1,
                                   {{0.5f}, {0.002f}});
    auto none =
        makeBuffer<float>(ZVI_COLORSPACE_GRAY_ALPHA, ZVI_DATATYPE_FLOAT32, 1, 1, {{0.0f}, {0.0f}});
    // The destination's colour times its alpha is 0.5 * 0.002 = 0.001. That product is what
    // remains, where a division by the alpha would bring back 0.5.
    ASSERT_EQ(0, none->compositeOnto(*faint, nullptr, 0, 1));
    EXPECT_FLOAT_EQ(0.5f * 0.002f, bandOf<float>(*faint, 0)[0]);
}

// Porter-Duff "over" in double as the independent reference: straight
// source colours over a straight destination, or over an opaque one without
// alpha band (signed types, whose alpha range does not start at 0, clamp
// premultiplied colours to the result alpha).
template <typename T>
void checkOverAgainstReference(ZVIDataType type, double relativeUnit) {
    const bool straightDest = !std::is_signed_v<T> || std::is_floating_point_v<T>;
    double lo = 0;
    double hi = 0;
    ASSERT_TRUE(zvAlphaRangeOfDataType(type, &lo, &hi));
    // A fixed seed gives the same samples on every run, so a failing index can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const uint32_t n = 64;
    std::vector<T> sc, sa, dc, da;
    for (uint32_t i = 0; i < n; ++i) {
        // Maps 0..1 linearly onto the type's alpha range. Colours are drawn from that range as
        // well, which keeps them within what a clamp to the result alpha lets through.
        auto value = [&](double f) { return static_cast<T>(lo + f * (hi - lo)); };
        sc.push_back(value(unit(rng)));
        sa.push_back(value(unit(rng)));
        dc.push_back(value(unit(rng)));
        // Destination alpha is kept in the upper half, so the result alpha is not small and the
        // division by it cannot blow up rounding errors.
        da.push_back(value(0.5 + 0.5 * unit(rng)));
    }
    auto dest = straightDest ? makeBuffer<T>(ZVI_COLORSPACE_GRAY_ALPHA, type, n, 1, {dc, da})
                             : makeBuffer<T>(ZVI_COLORSPACE_GRAY, type, n, 1, {dc});
    auto source = makeBuffer<T>(ZVI_COLORSPACE_GRAY_ALPHA, type, n, 1, {sc, sa});
    ASSERT_EQ(0, dest->importDataMasked(nullptr, *source, true));
    const std::vector<T> colour = bandOf<T>(*dest, 0);
    // Without an alpha band there is nothing to read back; da merely fills the variable and is not
    // compared.
    const std::vector<T> alpha = straightDest ? bandOf<T>(*dest, 1) : da;
    for (uint32_t i = 0; i < n; ++i) {
        const double as = (double(sa[i]) - lo) / (hi - lo);
        const double ad = straightDest ? (double(da[i]) - lo) / (hi - lo) : 1.0;
        const double ao = as + ad * (1 - as);
        // The colours are weighted by their alphas, summed and divided by the result alpha to make
        // them straight again. For an opaque destination ad and ao are both 1 and this becomes s *
        // as + d * (1 - as).
        const double c = (double(sc[i]) * as + double(dc[i]) * ad * (1 - as)) / ao;
        const double a = lo + ao * (hi - lo);
        // Integers truncate twice (product and division by ao >= 0.5).
        const double unit = std::is_integral_v<T> ? 3.0 : 0.0;
        // Rounding is relative to the operands, which may cancel.
        const double scale = std::fabs(double(sc[i])) + std::fabs(double(dc[i]));
        EXPECT_NEAR(c, double(colour[i]), unit + scale * relativeUnit) << i;
        if (straightDest) {
            EXPECT_NEAR(a, double(alpha[i]), (unit ? 1.0 : 0.0) + std::fabs(a) * relativeUnit) << i;
        }
    }
}

TEST(SceneBufferMerge, CompositingMatchesPorterDuffOverForEveryType) {
    // About eight rounding steps of single precision, used as a relative bound. For uint32
    // operands near 4.29e9 it allows roughly 4100, since a float cannot hold all 32 bits.
    const double single = 8 * 1.2e-7;
    checkOverAgainstReference<uint8_t>(ZVI_DATATYPE_UINT8, single);
    checkOverAgainstReference<int8_t>(ZVI_DATATYPE_SINT8, single);
    checkOverAgainstReference<uint16_t>(ZVI_DATATYPE_UINT16, single);
    checkOverAgainstReference<int16_t>(ZVI_DATATYPE_SINT16, single);
    checkOverAgainstReference<uint32_t>(ZVI_DATATYPE_UINT32, single);
    checkOverAgainstReference<int32_t>(ZVI_DATATYPE_SINT32, single);
    checkOverAgainstReference<float>(ZVI_DATATYPE_FLOAT32, single);
    // float64 keeps double precision throughout.
    checkOverAgainstReference<double>(ZVI_DATATYPE_FLOAT64, 1e-14);
}

TEST(SceneBufferMerge, CompositingUnderMaskTouchesOnlyTheRuns) {
    auto dest = makeBuffer<uint8_t>(ZVI_COLORSPACE_GRAY, ZVI_DATATYPE_UINT8, 4, 1, {{0, 0, 0, 0}});
    // The source is opaque, so a blended column becomes exactly 50 and an untouched one stays 0.
    auto source = makeBuffer<uint8_t>(ZVI_COLORSPACE_GRAY_ALPHA, ZVI_DATATYPE_UINT8, 4, 1,
                                      {{50, 50, 50, 50}, {255, 255, 255, 255}});
    ZVIMask mask;
    ASSERT_EQ(0, mask.reset(1));
    ZVIRunList* list = zvAllocRunList(1);
    list->getRuns()[0] = {1, 9}; // clipped to the width
    mask.setRow(0, list);
    ASSERT_EQ(0, dest->importDataMasked(&mask, *source, true));
    EXPECT_EQ((std::vector<uint8_t>{0, 50, 50, 50}), bandOf<uint8_t>(*dest, 0));
}

// Exact mode moves one step away from no-data, up if that fits and down if not: 0 gives 1, 255
// gives 254. Tolerant mode moves 5, the first integer whose square exceeds 16, so 253 has to go
// down to 248. When 3 in 0..6 has room for neither -2 nor 8, the upper limit 6 is the answer.
TEST(SceneBufferMerge, NoDataSubstitutePixel) {
    struct Case {
        int32_t mode;
        double lo, hi, noData, expected;
    } cases[] = {
        {ZVI_MERGE_EXACT, 0, 255, 0, 1},        {ZVI_MERGE_EXACT, 0, 255, 255, 254},
        {ZVI_MERGE_EXACT, 10, 10, 10, 10},      {ZVI_MERGE_TOLERANT, 0, 255, 0, 5},
        {ZVI_MERGE_TOLERANT, 0, 255, 253, 248}, {ZVI_MERGE_TOLERANT, 0, 6, 3, 6},
    };
    for (const Case& c : cases) {
        // The output starts at 77, which no case expects, so a call that wrote nothing would fail.
        ZVIPixel out = grayPixel(ZVI_DATATYPE_UINT8, 77);
        zvNoDataSubstitutePixel(c.mode, 16.0, 1.0, grayPixel(ZVI_DATATYPE_UINT8, c.lo),
                                grayPixel(ZVI_DATATYPE_UINT8, c.hi),
                                grayPixel(ZVI_DATATYPE_UINT8, c.noData), &out);
        EXPECT_EQ(c.expected, out.getSampleUInt8(0)) << c.noData << " in " << c.lo << ".." << c.hi;
    }
    // Neither 1.5 nor -0.5 lies within 0..1, so the float case also ends at the upper limit.
    ZVIPixel out = grayPixel(ZVI_DATATYPE_FLOAT32, 0);
    zvNoDataSubstitutePixel(ZVI_MERGE_EXACT, 16.0, 1.0, grayPixel(ZVI_DATATYPE_FLOAT32, 0),
                            grayPixel(ZVI_DATATYPE_FLOAT32, 1),
                            grayPixel(ZVI_DATATYPE_FLOAT32, 0.5), &out);
    EXPECT_FLOAT_EQ(1.0f, out.getSampleFloat32(0));
}

} // namespace
