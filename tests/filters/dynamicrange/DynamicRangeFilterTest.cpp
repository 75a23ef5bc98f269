/*
 * Checks the stretch of sample values from a source range onto a destination range, band by band,
 * against a separate plain calculation. The usual path is to build a reader with known samples,
 * give it its no-data, background or declared range, initialise the filter on it and read a scene
 * back in strips. Expected values come from recomputing the source sample and passing it through
 * naiveStretch, and they are compared exactly. Other checks cover the mapped special pixels, the
 * status codes for refused input, the repair of no-data collisions and the tolerance handed down
 * to the source.
 */
#include "filters/dynamicrange/ZVIDynamicRangeFilter.h"

#include "common/ZVTestBufferReader.h"
#include "common/ZVTestMemoryReader.h"
#include "core/ZVIRef.h"
#include "filters/watermark/FilterSceneReader.h"
#include "formats/pattern/ZVIPatternImageReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace Zenvarlabs;
using filtertest::readSceneValues;
using filtertest::SceneValues;

namespace {

ZVIPixel layout(ZVIColorSpace colorSpace, uint16_t bands, ZVIDataType type) {
    return ZVIPixel(colorSpace, bands, type);
}

// The values are repeated over the bands by the modulo, so {2047} fills all three bands of an RGB
// pixel while {0, 100, 1000} gives each its own. The list must not be empty, as that would divide
// by zero.
ZVIPixel valuesPixel(const ZVIPixel& props, const std::vector<double>& values) {
    ZVIPixel pixel(props);
    for (uint16_t b = 0; b < pixel.getNumBands(); ++b) {
        EXPECT_EQ(pixel.getSample(b).setValueFromDouble(values[b % values.size()]), 0);
    }
    return pixel;
}

// The default size of 41 x 23 is odd in both directions, so strip heights such as 5 or 7 leave a
// shorter last strip and half magnification does not divide evenly. The magnification range has to
// be widened for the tests that read at 0.5.
ZVIRef<ZVTestMemoryReader> memoryReader(const ZVIPixel& props, uint32_t width = 41,
                                        uint32_t height = 23) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::create(props, width, height));
    reader->setMagnificationRange(0.25, 1.0, true);
    return reader;
}

// The memory reader's sample read back in the band's type.
double patternSample(ZVIDataType type, uint16_t band, uint32_t col, uint32_t row,
                     double magnification) {
    // Expects nearest sampling without averaging: an output column is divided by the magnification
    // to find its full-size column, so column 3 at 0.5 is source column 6.
    const uint64_t value = ZVTestMemoryReader::patternValue(
        band, static_cast<uint32_t>(std::floor(col / magnification)),
        static_cast<uint32_t>(std::floor(row / magnification)));
    return filtertest::sampleAsDouble(&value, type);
}

// The stretch of one value written out plainly: integer targets in single
// precision with half-up rounding, float targets in double precision.
double naiveStretch(double v, double s0, double s1, double d0, double d1, ZVIDataType target) {
    // Float targets are clamped but not rounded. With 0 .. 40000 onto 0 .. 100 the scale is
    // 0.0025, so 20000 gives 50 and 50000 is cut to 100. The source range must not be empty, since
    // its width is the divisor.
    if (target == ZVI_DATATYPE_FLOAT32 || target == ZVI_DATATYPE_FLOAT64) {
        const double scale = (d1 - d0) / (s1 - s0);
        const double t = std::min(std::max(v * scale + (d0 - scale * s0), d0), d1);
        // A float32 target stores the narrowed value, so the expectation is narrowed as well;
        // otherwise the exact comparison would fail on the digits lost.
        return target == ZVI_DATATYPE_FLOAT32 ? static_cast<float>(t) : t;
    }
    // Each operand is cast before the arithmetic, because a scale worked out in double can put a
    // value on the other side of a rounding boundary. For 0 .. 2047 onto 0 .. 255 the scale is
    // about 0.1246, and 1023 gives about 127.44.
    const float scale = (static_cast<float>(d1) - static_cast<float>(d0)) /
                        (static_cast<float>(s1) - static_cast<float>(s0));
    const float offset = static_cast<float>(d0) - scale * static_cast<float>(s0);
    const float t = static_cast<float>(v) * scale + offset;
    // Adding 0.5 and taking the floor rounds halves upwards for negative values too: -2.5 becomes
    // -2, where std::round would give -3. This matters for the signed targets.
    const double rounded = std::floor(static_cast<double>(t) + 0.5);
    // The limits are the destination range and not the type's range, so a 20 .. 90 window in uint8
    // never yields a value outside 20 .. 90.
    return std::min(std::max(rounded, d0), d1);
}

// Each of the nine cases is read at two magnifications and three strip heights, with a new reader
// and filter for each of the 54 reads so that no state carries over.
TEST(DynamicRangeFilterTest, MatchesNaiveStretchForTypePairsStripHeightsAndMagnifications) {
    struct Case {
        const char* what;
        ZVIDataType source;
        ZVIDataType target;
        // One entry applies to the three bands, three entries give each band its own source range.
        // Both are in units of the source type.
        std::vector<double> s0, s1;
        // Empty: the target type's full range.
        std::vector<double> d0, d1;
    };
    const Case cases[] = {
        {"11-bit onto uint8", ZVI_DATATYPE_UINT16, ZVI_DATATYPE_UINT8, {0}, {2047}, {}, {}},
        {"per-band ranges",
         ZVI_DATATYPE_UINT16,
         ZVI_DATATYPE_UINT8,
         {0, 100, 1000},
         {2047, 4000, 65535},
         {},
         {}},
        {"user range, same type", ZVI_DATATYPE_UINT8, ZVI_DATATYPE_UINT8, {10}, {200}, {}, {}},
        {"sint16 onto sint8", ZVI_DATATYPE_SINT16, ZVI_DATATYPE_SINT8, {-1000}, {1000}, {}, {}},
        {"uint16 onto sint16", ZVI_DATATYPE_UINT16, ZVI_DATATYPE_SINT16, {100}, {60000}, {}, {}},
        {"sint8 onto uint16", ZVI_DATATYPE_SINT8, ZVI_DATATYPE_UINT16, {-50}, {50}, {}, {}},
        {"uint8 onto float32", ZVI_DATATYPE_UINT8, ZVI_DATATYPE_FLOAT32, {0}, {255}, {}, {}},
        {"uint16 onto float64 0..100",
         ZVI_DATATYPE_UINT16,
         ZVI_DATATYPE_FLOAT64,
         {0},
         {40000},
         {0},
         {100}},
        {"uint8 onto a uint8 window",
         ZVI_DATATYPE_UINT8,
         ZVI_DATATYPE_UINT8,
         {0},
         {255},
         {20},
         {90}},
    };
    for (const Case& c : cases) {
        const ZVIPixel sourceProps = layout(ZVI_COLORSPACE_RGB, 3, c.source);
        const ZVIPixel targetProps = layout(ZVI_COLORSPACE_RGB, 3, c.target);
        const ZVIPixel s0 = valuesPixel(sourceProps, c.s0);
        const ZVIPixel s1 = valuesPixel(sourceProps, c.s1);
        ZVIPixel d0(targetProps);
        ZVIPixel d1(targetProps);
        // The full range of the target type is the default expectation; it stays in force when the
        // case names no destination range.
        d0.setToMin();
        d1.setToMax();
        if (!c.d0.empty()) {
            d0 = valuesPixel(targetProps, c.d0);
            d1 = valuesPixel(targetProps, c.d1);
        }
        for (double magnification : {1.0, 0.5}) {
            // At full size the scene has 22 rows: height 1 reads them singly, 7 leaves a last
            // strip of one row, and 64 asks for more rows than there are.
            for (uint32_t stripHeight : {1u, 7u, 64u}) {
                SCOPED_TRACE(testing::Message()
                             << c.what << " mag " << magnification << " strip " << stripHeight);
                ZVIRef<ZVTestMemoryReader> source = memoryReader(sourceProps);
                ZVIRef<ZVIDynamicRangeFilter> filter(ZVIDynamicRangeFilter::create());
                // Covers both ways to set the destination: a bare data type, which implies that
                // type's full range, and explicit minimum and maximum pixels, whose type becomes
                // the output type.
                if (c.d0.empty()) {
                    ASSERT_EQ(filter->initialize(source.get(), &s0, &s1, c.target), 0);
                } else {
                    ASSERT_EQ(filter->initialize(source.get(), &s0, &s1, d0, d1), 0);
                }
                ASSERT_EQ(filter->getPixelProps().getDataType(), c.target);
                int32_t cols = 0;
                int32_t rows = 0;
                ASSERT_EQ(filter->getDimensionsAtMagnification(magnification, &cols, &rows), 0);
                // The scene starts at column 2, row 1 and runs to the right and bottom edges. The
                // offset is added back in the patternSample call below, so a filter that ignored
                // the scene's origin would produce mismatches.
                const ZVIScene scene(2, 1, cols - 2, rows - 1, magnification);
                SceneValues out;
                ASSERT_EQ(readSceneValues(filter.get(), filter->getPixelProps(), scene, stripHeight,
                                          &out),
                          0);
                // Mismatches are counted instead of asserted one by one, so a wrong stretch gives
                // one failure per read and not one per sample.
                int mismatches = 0;
                for (uint16_t b = 0; b < 3; ++b) {
                    const double lo = s0.getSample(b).getValueAsDouble();
                    const double hi = s1.getSample(b).getValueAsDouble();
                    const double dlo = d0.getSample(b).getValueAsDouble();
                    const double dhi = d1.getSample(b).getValueAsDouble();
                    for (uint32_t r = 0; r < out.rows; ++r) {
                        for (uint32_t col = 0; col < out.cols; ++col) {
                            const double v =
                                patternSample(c.source, b, col + 2, r + 1, magnification);
                            mismatches +=
                                out.at(b, col, r) != naiveStretch(v, lo, hi, dlo, dhi, c.target);
                        }
                    }
                }
                EXPECT_EQ(mismatches, 0);
                // Once the last strip has been read, the decode on the source must have been ended
                // too, not just the one on the filter.
                EXPECT_FALSE(source->isDecoding());
            }
        }
    }
}

TEST(DynamicRangeFilterTest, ElevenBitExampleMapsSpecialPixels) {
    const ZVIPixel props = layout(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16);
    ZVIRef<ZVTestMemoryReader> source = memoryReader(props);
    const ZVIPixel background = valuesPixel(props, {2047, 1023, 3000});
    // Background and declared range are given to the source before the filter is initialised. With
    // null range pointers the filter stretches from that declared range, 0 .. 2047, and not from
    // the full uint16 range.
    ASSERT_EQ(source->setBackgroundPixel(&background), 0);
    ASSERT_EQ(source->setDynamicRange(valuesPixel(props, {0}), valuesPixel(props, {2047})), 0);
    ZVIRef<ZVIDynamicRangeFilter> filter(ZVIDynamicRangeFilter::create());
    ASSERT_EQ(filter->initialize(source.get(), nullptr, nullptr, ZVI_DATATYPE_UINT8), 0);
    const ZVIPixel* mapped = filter->getBackgroundPixel();
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->getDataType(), ZVI_DATATYPE_UINT8);
    // The background goes through the same stretch as the samples. The third band's 3000 would
    // come to about 373.7 and is held at 255.
    EXPECT_EQ(mapped->getSampleUInt8(0), 255);
    EXPECT_EQ(mapped->getSampleUInt8(1), 127); // floor(127.4 + 0.5)
    EXPECT_EQ(mapped->getSampleUInt8(2), 255); // clamped
    // The declared range of the output is the destination range, so a following stage sees 0 ..
    // 255 and not the source's 0 .. 2047.
    ASSERT_NE(filter->getMaxDynamicRange(), nullptr);
    EXPECT_EQ(filter->getMaxDynamicRange()->getSampleUInt8(1), 255);
    EXPECT_EQ(filter->getMinDynamicRange()->getSampleUInt8(1), 0);
    EXPECT_EQ(filter->getOwnModifications(),
              ZVI_MODIFICATION_CHANGED_DATATYPE | ZVI_MODIFICATION_ALTERED_COLOR);
    const ZVIScene scene(0, 0, 41, 23, 1.0);
    // A two-byte sample becomes a one-byte sample with the same number of bands, so the size
    // estimate is half of the source's.
    EXPECT_EQ(filter->getSceneSizeKB(scene), source->getSceneSizeKB(scene) / 2);
}

TEST(DynamicRangeFilterTest, IdentityStretchPassesReadsThrough) {
    const ZVIPixel props = layout(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    ZVIRef<ZVTestMemoryReader> source = memoryReader(props);
    ZVIRef<ZVIDynamicRangeFilter> filter(ZVIDynamicRangeFilter::create());
    // ZVI_DATATYPE_NONE keeps the source's type. As no range is declared or passed, uint8 0 .. 255
    // maps onto itself, and the filter must report no change of its own and return the samples
    // untouched.
    ASSERT_EQ(filter->initialize(source.get(), nullptr, nullptr, ZVI_DATATYPE_NONE), 0);
    EXPECT_EQ(filter->getOwnModifications(), 0u);
    const ZVIScene scene(0, 0, 41, 23, 1.0);
    EXPECT_EQ(filter->getModifications(scene), source->getModifications(scene));
    SceneValues out;
    ASSERT_EQ(readSceneValues(filter.get(), props, scene, 5, &out), 0);
    for (uint16_t b = 0; b < 3; ++b) {
        for (uint32_t r = 0; r < out.rows; ++r) {
            for (uint32_t c = 0; c < out.cols; ++c) {
                ASSERT_EQ(out.at(b, c, r), ZVTestMemoryReader::patternByte(b, c, r));
            }
        }
    }
}

// An unusable source range is not an error: initialize succeeds and falls back to a type's range.
// An unusable destination range is refused instead, as RefusesUnsupportedTypesAndBadRanges shows.
TEST(DynamicRangeFilterTest, DegenerateOrNanSourceRangeUsesTheTypeRange) {
    const ZVIPixel props = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16);
    const ZVIPixel f64 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT64);
    struct Case {
        const char* what;
        ZVIPixel minimum, maximum;
    };
    const Case cases[] = {
        {"minimum = maximum", valuesPixel(props, {500}), valuesPixel(props, {500})},
        {"minimum above maximum", valuesPixel(props, {900}), valuesPixel(props, {500})},
        {"not a number", valuesPixel(f64, {std::nan("")}), valuesPixel(f64, {1.0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVIRef<ZVTestMemoryReader> source = memoryReader(props);
        ZVIRef<ZVIDynamicRangeFilter> filter(ZVIDynamicRangeFilter::create());
        ASSERT_EQ(filter->initialize(source.get(), &c.minimum, &c.maximum, ZVI_DATATYPE_UINT8), 0);
        SceneValues out;
        ASSERT_EQ(readSceneValues(filter.get(), filter->getPixelProps(),
                                  ZVIScene(0, 0, 41, 23, 1.0), 8, &out),
                  0);
        // The fallback follows the type of the range pixels, not that of the samples; in the third
        // case that is float64 although the samples are uint16. In the uint16 cases the range is 0
        // .. 65535, so a sample of 500 gives 1.95 and comes out as 2.
        const double lo = zvDataTypeMinValue(c.minimum.getDataType());
        const double hi = zvDataTypeMaxValue(c.minimum.getDataType());
        for (uint32_t r = 0; r < out.rows; ++r) {
            for (uint32_t col = 0; col < out.cols; ++col) {
                const double v = patternSample(ZVI_DATATYPE_UINT16, 0, col, r, 1.0);
                ASSERT_EQ(out.at(0, col, r), naiveStretch(v, lo, hi, 0, 255, ZVI_DATATYPE_UINT8));
            }
        }
    }
}

TEST(DynamicRangeFilterTest, RefusesUnsupportedTypesAndBadRanges) {
    const ZVIPixel gray16 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16);
    const ZVIPixel gray32 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT32);
    const ZVIPixel f64 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT64);
    const ZVIPixel rgb8 = layout(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    {
        ZVIRef<ZVTestMemoryReader> source = memoryReader(gray16);
        ZVIRef<ZVIDynamicRangeFilter> filter(ZVIDynamicRangeFilter::create());
        // A 32-bit integer target is refused with 50204, and the next block expects the same from
        // the overload that takes only a data type. A 32-bit source has a status of its own,
        // 50201.
        EXPECT_EQ(filter->initialize(source.get(), nullptr, nullptr, ZVI_DATATYPE_UINT32), 50204);
    }
    {
        ZVIRef<ZVTestMemoryReader> source = memoryReader(gray16);
        ZVIRef<ZVIDynamicRangeFilter> filter(ZVIDynamicRangeFilter::create());
        EXPECT_EQ(filter->initialize(source.get(), ZVI_DATATYPE_SINT32), 50204);
    }
    {
        ZVIRef<ZVTestMemoryReader> source = memoryReader(gray32);
        ZVIRef<ZVIDynamicRangeFilter> filter(ZVIDynamicRangeFilter::create());
        EXPECT_EQ(filter->initialize(source.get(), nullptr, nullptr, ZVI_DATATYPE_UINT8), 50201);
    }
    struct Case {
        const char* what;
        ZVIPixel d0, d1;
        ZVStatus status;
    };
    // An empty, reversed or NaN destination range gives 50217. The last case is a well-ordered
    // range, 0 .. 9, but has three bands for a one-band source, which gives 50018 instead.
    const Case cases[] = {
        {"minimum = maximum", valuesPixel(gray16, {7}), valuesPixel(gray16, {7}), 50217},
        {"minimum above maximum", valuesPixel(gray16, {9}), valuesPixel(gray16, {7}), 50217},
        {"not a number", valuesPixel(f64, {std::nan("")}), valuesPixel(f64, {1}), 50217},
        {"too many bands", valuesPixel(rgb8, {0}), valuesPixel(rgb8, {9}), 50018},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVIRef<ZVTestMemoryReader> source = memoryReader(gray16);
        ZVIRef<ZVIDynamicRangeFilter> filter(ZVIDynamicRangeFilter::create());
        EXPECT_EQ(filter->initialize(source.get(), nullptr, nullptr, c.d0, c.d1), c.status);
    }
}

TEST(DynamicRangeFilterTest, AFailedRangeChangeKeepsTheOldRange) {
    const ZVIPixel gray16 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16);
    const ZVIPixel gray8 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
    ZVIRef<ZVTestMemoryReader> source = memoryReader(gray16);
    ZVIRef<ZVIDynamicRangeFilter> filter(ZVIDynamicRangeFilter::create());
    const ZVIPixel s0 = valuesPixel(gray16, {0});
    const ZVIPixel s1 = valuesPixel(gray16, {2047});
    ASSERT_EQ(filter->initialize(source.get(), &s0, &s1, ZVI_DATATYPE_UINT8), 0);
    // The minimum of 50 lies above the maximum of 10, so the call is refused. The filter must go
    // on with its destination of 0 .. 255, which the expected values at the end of the test rely
    // on.
    EXPECT_EQ(filter->setDestinationRange(valuesPixel(gray8, {50}), valuesPixel(gray8, {10})),
              50217);
    EXPECT_EQ(filter->getPixelProps().getDataType(), ZVI_DATATYPE_UINT8);
    // A new source range takes effect.
    ASSERT_EQ(filter->setSourceRange(valuesPixel(gray16, {0}), valuesPixel(gray16, {1023})), 0);
    SceneValues out;
    ASSERT_EQ(readSceneValues(filter.get(), gray8, ZVIScene(0, 0, 41, 23, 1.0), 6, &out), 0);
    for (uint32_t r = 0; r < out.rows; ++r) {
        for (uint32_t c = 0; c < out.cols; ++c) {
            const double v = patternSample(ZVI_DATATYPE_UINT16, 0, c, r, 1.0);
            ASSERT_EQ(out.at(0, c, r), naiveStretch(v, 0, 1023, 0, 255, ZVI_DATATYPE_UINT8));
        }
    }
}

// No-data 0 lies below the source minimum of 100 and is clamped to 0. The scale is 255 / 3900, so
// real samples from 1 to 107 come out as 0 as well and can no longer be told from no-data: that is
// the collision. 107 gives 0.46 and rounds down, 108 gives 0.52 and becomes 1.
TEST(DynamicRangeFilterTest, RepairsPixelsThatStretchOntoNoData) {
    const ZVIPixel gray16 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16);
    const ZVIPixel gray8 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
    const ZVIPixel noData = valuesPixel(gray16, {0});
    const ZVIPixel s0 = valuesPixel(gray16, {100});
    const ZVIPixel s1 = valuesPixel(gray16, {4000});
    for (int32_t mode : {ZVI_MERGE_COPY_ALL, ZVI_MERGE_EXACT}) {
        for (uint32_t stripHeight : {1u, 5u}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " strip " << stripHeight);
            ZVIRef<ZVTestMemoryReader> source = memoryReader(gray16);
            ASSERT_EQ(source->setNoDataPixel(&noData), 0);
            ZVIRef<ZVIDynamicRangeFilter> filter(ZVIDynamicRangeFilter::create());
            ASSERT_EQ(filter->initialize(source.get(), &s0, &s1, ZVI_DATATYPE_UINT8), 0);
            EXPECT_TRUE(filter->hasNoDataCollision());
            ASSERT_NE(filter->getNoDataPixel(), nullptr);
            EXPECT_EQ(filter->getNoDataPixel()->getSampleUInt8(0), 0);
            // For ZVI_MERGE_COPY_ALL the setter is not called, so that pass also shows that a
            // filter fresh from initialize leaves colliding samples alone.
            if (mode != ZVI_MERGE_COPY_ALL) {
                ASSERT_EQ(filter->setNoDataMergeMode(mode, 3.0), 0);
            }
            SceneValues out;
            ASSERT_EQ(readSceneValues(filter.get(), gray8, ZVIScene(0, 0, 41, 23, 1.0), stripHeight,
                                      &out),
                      0);
            int repaired = 0;
            for (uint32_t r = 0; r < out.rows; ++r) {
                for (uint32_t c = 0; c < out.cols; ++c) {
                    const double v = patternSample(ZVI_DATATYPE_UINT16, 0, c, r, 1.0);
                    double want = naiveStretch(v, 100, 4000, 0, 255, ZVI_DATATYPE_UINT8);
                    // Only samples that were not no-data in the source are moved, from 0 to the
                    // neighbouring 1. True no-data samples must stay 0, or they would no longer
                    // match the mapped no-data pixel.
                    if (mode == ZVI_MERGE_EXACT && v != 0 && want == 0) {
                        want = 1; // next to the no-data value
                        ++repaired;
                    }
                    ASSERT_EQ(out.at(0, c, r), want) << c << "," << r;
                }
            }
            if (mode == ZVI_MERGE_EXACT) {
                // Without a sample between 1 and 107 in the pattern, the exact pass would succeed
                // without testing any repair.
                EXPECT_GT(repaired, 0);
            }
        }
    }
}

// No source range is passed or declared, and the expected values follow from 0 .. 1 as the float
// range: 0.25 onto 0 .. 100 gives 25 and 1.5 is clamped to 100. For uint8, 0.5 gives 127.5, which
// rounds up to 128. NaN takes the destination minimum, shown by a minimum of 10 so that it cannot
// be mistaken for a plain zero.
TEST(DynamicRangeFilterTest, FloatSourcesClampAndNanBecomesTheMinimum) {
    const ZVIPixel f32 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT32);
    const ZVIPixel f64 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT64);
    const ZVIPixel u8 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
    struct Case {
        double value;
        ZVIPixel d0, d1;
        double expected;
    };
    const Case cases[] = {
        {0.25, valuesPixel(f64, {0}), valuesPixel(f64, {100}), 25.0},
        {1.5, valuesPixel(f64, {0}), valuesPixel(f64, {100}), 100.0},
        {-3.0, valuesPixel(f64, {0}), valuesPixel(f64, {100}), 0.0},
        {0.5, valuesPixel(u8, {0}), valuesPixel(u8, {255}), 128.0},
        {1e30, valuesPixel(u8, {0}), valuesPixel(u8, {255}), 255.0},
        {-1e30, valuesPixel(u8, {0}), valuesPixel(u8, {255}), 0.0},
        {std::nan(""), valuesPixel(u8, {10}), valuesPixel(u8, {255}), 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ZVIRef<ZVIPatternImageReader> source(ZVIPatternImageReader::create());
        ASSERT_EQ(source->initialize(f32, 9, 6, true), 0);
        ZVIPixel value(f32);
        value.setSampleFloat32(0, static_cast<float>(c.value));
        ASSERT_EQ(source->setConstant(value), 0);
        ZVIRef<ZVIDynamicRangeFilter> filter(ZVIDynamicRangeFilter::create());
        ASSERT_EQ(filter->initialize(source.get(), nullptr, nullptr, c.d0, c.d1), 0);
        // The image is constant, so the same value is expected for the whole scene at both
        // magnifications, however samples are picked for the smaller one.
        for (double magnification : {1.0, 0.5}) {
            int32_t cols = 0;
            int32_t rows = 0;
            ASSERT_EQ(filter->getDimensionsAtMagnification(magnification, &cols, &rows), 0);
            SceneValues out;
            ASSERT_EQ(readSceneValues(filter.get(), filter->getPixelProps(),
                                      ZVIScene(0, 0, cols, rows, magnification), 2, &out),
                      0);
            for (double v : out.data) {
                ASSERT_EQ(v, c.expected);
            }
        }
    }
}

// A float32 elevation grid of 8 x 3 samples x * 100 - 100 (-100 .. 600),
// with no-data -9999 where (x + y) % 5 == 0.
ZVIRef<ZVTestBufferReader> elevations(const ZVIPixel& props) {
    ZVIRef<ZVTestBufferReader> reader(ZVTestBufferReader::create(props, 8, 3));
    for (uint32_t row = 0; row < 3; ++row) {
        for (uint32_t col = 0; col < 8; ++col) {
            // Four samples hold no-data: (0, 0), (5, 0), (4, 1) and (3, 2). Writing the value into
            // the grid does not declare it, which is why setNoDataPixel follows.
            reader->set(0, col, row, (col + row) % 5 == 0 ? -9999.0 : col * 100.0 - 100.0);
        }
    }
    const ZVIPixel noData = valuesPixel(props, {-9999});
    EXPECT_EQ(reader->setNoDataPixel(&noData), 0);
    return reader;
}

// A float output declares the range its samples are stretched onto and keeps
// the source's no-data value, on its no-data samples too: a float holds it,
// so nothing collides unless it lies inside that range. An integer output
// takes the mapped value and the collision rule.
TEST(DynamicRangeFilterTest, FloatOutputKeepsItsNoDataAndDeclaresTheStretchedRange) {
    const ZVIPixel f32 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT32);
    const ZVIPixel f64 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT64);
    const ZVIPixel u8 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
    // expectedNoData is the value the filter must report, and collision tells whether stretched
    // samples may coincide with it. For uint8, -9999 cannot be stored and is clamped to 0, where
    // samples at or below the source minimum land too.
    struct Case {
        const char* what;
        double noData;
        ZVIPixel d0, d1;
        double expectedNoData;
        bool collision;
    };
    const Case cases[] = {
        {"onto float32 0 .. 1", -9999, valuesPixel(f32, {0}), valuesPixel(f32, {1}), -9999, false},
        {"onto float64 0 .. 100", -9999, valuesPixel(f64, {0}), valuesPixel(f64, {100}), -9999,
         false},
        {"no-data inside the destination", 0.5, valuesPixel(f32, {0}), valuesPixel(f32, {1}), 0.5,
         true},
        {"onto uint8", -9999, valuesPixel(u8, {0}), valuesPixel(u8, {255}), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVIRef<ZVTestBufferReader> source = elevations(f32);
        const ZVIPixel noData = valuesPixel(f32, {c.noData});
        ASSERT_EQ(source->setNoDataPixel(&noData), 0);
        for (uint32_t row = 0; row < 3; ++row) {
            for (uint32_t col = 0; col < 8; ++col) {
                // Rewrites the no-data samples to the case's own value, so that grid and declared
                // pixel agree again after the declaration above. The equality test on floats is
                // exact, as -9999 is a whole number that float32 holds without loss.
                if (source->get(0, col, row) == -9999.0) {
                    source->set(0, col, row, c.noData);
                }
            }
        }
        // With a source range of 0 .. 800 the grid's -100 is clamped to the destination minimum,
        // and its 600 reaches three quarters of the destination.
        const ZVIPixel s0 = valuesPixel(f32, {0});
        const ZVIPixel s1 = valuesPixel(f32, {800});
        ZVIRef<ZVIDynamicRangeFilter> filter(ZVIDynamicRangeFilter::create());
        ASSERT_EQ(filter->initialize(source.get(), &s0, &s1, c.d0, c.d1), 0);
        const double d0 = c.d0.getSample(0).getValueAsDouble();
        const double d1 = c.d1.getSample(0).getValueAsDouble();
        ASSERT_NE(filter->getNoDataPixel(), nullptr);
        EXPECT_EQ(filter->getNoDataPixel()->getSample(0).getValueAsDouble(), c.expectedNoData);
        EXPECT_EQ(filter->hasNoDataCollision(), c.collision);
        const ZVIDataType target = c.d0.getDataType();
        if (zvDataTypeIsFloat(target)) {
            ASSERT_NE(filter->getMinDynamicRange(), nullptr);
            EXPECT_EQ(filter->getMinDynamicRange()->getSample(0).getValueAsDouble(), d0);
            EXPECT_EQ(filter->getMaxDynamicRange()->getSample(0).getValueAsDouble(), d1);
        }
        SceneValues out;
        ASSERT_EQ(readSceneValues(filter.get(), filter->getPixelProps(), ZVIScene(0, 0, 8, 3, 1.0),
                                  2, &out),
                  0);
        for (uint32_t row = 0; row < 3; ++row) {
            for (uint32_t col = 0; col < 8; ++col) {
                const double in = source->get(0, col, row);
                // A no-data sample bypasses the stretch only if the output keeps the same no-data
                // value; for uint8 it goes through naiveStretch and ends at 0. In the 0.5 case a
                // real sample of 400 also comes out as 0.5. It stays so, because no merge mode is
                // set here.
                const double expected = in == c.noData && c.expectedNoData == c.noData
                                            ? c.noData
                                            : naiveStretch(in, 0, 800, d0, d1, target);
                EXPECT_EQ(out.at(0, col, row), expected) << col << ", " << row;
            }
        }
    }
}

// A stretch that is the identity (a float image with no declared range
// stretched onto its own type) changes nothing: no-data, background and
// samples stay as they are.
TEST(DynamicRangeFilterTest, IdentityStretchKeepsTheSourceValues) {
    const ZVIPixel f32 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT32);
    ZVIRef<ZVTestBufferReader> source = elevations(f32);
    // -5 lies outside 0 .. 1, the range a float source is otherwise stretched from, so a filter
    // that ran the clamp even for an identity would turn it into 0.
    const ZVIPixel background = valuesPixel(f32, {-5});
    ASSERT_EQ(source->setBackgroundPixel(&background), 0);
    ZVIRef<ZVIDynamicRangeFilter> filter(ZVIDynamicRangeFilter::create());
    ASSERT_EQ(filter->initialize(source.get(), nullptr, nullptr, ZVI_DATATYPE_NONE), 0);
    EXPECT_EQ(filter->getOwnModifications(), 0u);
    ASSERT_NE(filter->getNoDataPixel(), nullptr);
    EXPECT_EQ(filter->getNoDataPixel()->getSample(0).getValueAsDouble(), -9999.0);
    ASSERT_NE(filter->getBackgroundPixel(), nullptr);
    EXPECT_EQ(filter->getBackgroundPixel()->getSample(0).getValueAsDouble(), -5.0);
    EXPECT_FALSE(filter->hasNoDataCollision());
    SceneValues out;
    ASSERT_EQ(readSceneValues(filter.get(), f32, ZVIScene(0, 0, 8, 3, 1.0), 3, &out), 0);
    for (uint32_t row = 0; row < 3; ++row) {
        for (uint32_t col = 0; col < 8; ++col) {
            EXPECT_EQ(out.at(0, col, row), source->get(0, col, row));
        }
    }
}

TEST(DynamicRangeFilterTest, ReadsOnlyTheRequestedBands) {
    const ZVIPixel rgb16 = layout(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16);
    ZVIRef<ZVTestMemoryReader> source = memoryReader(rgb16);
    const ZVIPixel s0 = valuesPixel(rgb16, {0, 10, 20});
    const ZVIPixel s1 = valuesPixel(rgb16, {1000, 2000, 3000});
    ZVIRef<ZVIDynamicRangeFilter> filter(ZVIDynamicRangeFilter::create());
    ASSERT_EQ(filter->initialize(source.get(), &s0, &s1, ZVI_DATATYPE_UINT8), 0);
    const uint16_t blue[] = {2};
    // Selects band 2 of the filter's output as a one-band layout. It is read back as band 0, but
    // its expected values use the pattern and the source range, 20 .. 3000, of band 2.
    const ZVIPixel props(filter->getPixelProps(), blue, 1);
    SceneValues out;
    ASSERT_EQ(readSceneValues(filter.get(), props, ZVIScene(0, 0, 41, 23, 1.0), 4, &out), 0);
    // The source must have been asked for one band as well; decoding all three and dropping two
    // would give the same samples.
    EXPECT_EQ(source->getCalls().lastDecodeBands, 1);
    for (uint32_t r = 0; r < out.rows; ++r) {
        for (uint32_t c = 0; c < out.cols; ++c) {
            const double v = patternSample(ZVI_DATATYPE_UINT16, 2, c, r, 1.0);
            ASSERT_EQ(out.at(0, c, r), naiveStretch(v, 20, 3000, 0, 255, ZVI_DATATYPE_UINT8));
        }
    }
}

TEST(DynamicRangeFilterTest, StretchToDataTypeAddsAFilterOnlyWhenNeeded) {
    const ZVIPixel gray8 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
    const ZVIPixel gray16 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16);
    const ZVIPixel gray32 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT32);
    // narrowRange declares 0 .. 2047 on the source, stretch is the flag passed to the call, and
    // filtered tells whether the returned stage is a new one. A type change needs a filter even
    // without the flag, while a full-range source of the right type needs none even with it.
    struct Case {
        const char* what;
        ZVIPixel source;
        bool narrowRange;
        ZVIPixel target;
        bool stretch;
        ZVStatus status;
        bool filtered;
    };
    const Case cases[] = {
        {"uint8 full range", gray8, false, gray8, true, 0, false},
        {"same type, no stretch", gray16, true, gray16, false, 0, false},
        {"same type, narrow range", gray16, true, gray16, true, 0, true},
        {"other type", gray16, false, gray8, false, 0, true},
        {"target without a type", gray16, true, ZVIPixel(), true, 0, true},
        {"uint32 source", gray32, false, gray8, false, 50201, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVIRef<ZVTestMemoryReader> reader = memoryReader(c.source);
        if (c.narrowRange) {
            ASSERT_EQ(
                reader->setDynamicRange(valuesPixel(c.source, {0}), valuesPixel(c.source, {2047})),
                0);
        }
        // The temporary copy gives up its own reference to the raw pointer, while reader keeps the
        // source alive for the comparison below. The call may replace the pointer, so held takes
        // over whatever stage comes back, also after a refusal, when it must still be the source.
        ZVIImageStage* stage = ZVIRef<ZVTestMemoryReader>(reader).detach();
        EXPECT_EQ(zvStretchToDataType(&stage, c.target, c.stretch), c.status);
        ZVIRef<ZVIImageStage> held(stage);
        EXPECT_EQ(stage != reader.get(), c.filtered);
        if (c.filtered) {
            // A target pixel without a data type means that the source's type is kept and only the
            // range is stretched.
            const ZVIDataType want = c.target.getDataType() != ZVI_DATATYPE_NONE
                                         ? c.target.getDataType()
                                         : c.source.getDataType();
            EXPECT_EQ(stage->getPixelProps().getDataType(), want);
            // The full range is required only where the source did not declare a narrow one; among
            // these cases that is the change from uint16 to uint8.
            EXPECT_TRUE(stage->isDynamicRangeFull() || c.narrowRange);
        }
    }
}

} // namespace

namespace {

// The tolerance is set in terms of the output and has to be converted for comparisons on source
// samples. It grows with the square of the ratio between the two range widths: with a ratio of 8,
// 16 becomes 16 * 64 = 1024 and 2 becomes 128. Between types of equal sample size it is passed on
// as it is, even though the source declares only 0 .. 2047.
TEST(DynamicRangeFilterTest, RescalesTheMergeToleranceToTheSourceRange) {
    const ZVIPixel gray16 = layout(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16);
    const ZVIPixel rgba16 = layout(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT16);
    struct Case {
        const char* what;
        ZVIPixel props;
        ZVIDataType target;
        int32_t mode;
        double tolerance;
        double expected;
    };
    const Case cases[] = {
        // (2047 - 0 + 1) / (255 - 0 + 1) = 8, squared.
        {"uint16 onto uint8", gray16, ZVI_DATATYPE_UINT8, ZVI_MERGE_TOLERANT, 16.0, 1024.0},
        {"tolerance changed", gray16, ZVI_DATATYPE_UINT8, ZVI_MERGE_TOLERANT, 2.0, 128.0},
        // The alpha band's full range does not count.
        {"alpha left out", rgba16, ZVI_DATATYPE_UINT8, ZVI_MERGE_TOLERANT, 16.0, 1024.0},
        {"same sample size", gray16, ZVI_DATATYPE_SINT16, ZVI_MERGE_TOLERANT, 16.0, 16.0},
        {"exact mode clears it", gray16, ZVI_DATATYPE_UINT8, ZVI_MERGE_EXACT, 16.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVIRef<ZVTestMemoryReader> source = memoryReader(c.props);
        ZVIPixel maximum = valuesPixel(c.props, {2047});
        if (c.props.hasAlphaBand()) {
            // Alpha keeps the full uint16 range while the colour bands end at 2047. If it counted,
            // the ratio would be 65536 / 256 = 256 and not 8, and the expected 1024 would not come
            // out.
            maximum.getSample(3).setToTypeMaximum();
        }
        ASSERT_EQ(source->setDynamicRange(valuesPixel(c.props, {0}), maximum), 0);
        ZVIRef<ZVIDynamicRangeFilter> filter(ZVIDynamicRangeFilter::create());
        ASSERT_EQ(filter->initialize(source.get(), nullptr, nullptr, c.target), 0);
        // Mode and tolerance are set after initialize, when both ranges are known. In exact mode
        // the tolerance argument of 16 has no effect and the source's value must be 0.
        ASSERT_EQ(filter->setNoDataMergeMode(c.mode, c.tolerance), 0);
        EXPECT_EQ(filter->getSourceTolerance(), c.expected);
    }
}

} // namespace
