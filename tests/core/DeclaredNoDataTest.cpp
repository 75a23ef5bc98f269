// Values a file declares turned into a band's values by one rule: no-data
// values (a band without one taking the first value it holds, no pixel where
// no band holds a value) and the ends of a dynamic range.
#include "core/ZVIDeclaredNoData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace Zenvarlabs;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
    const char* name;
    ZVIPixel layout;
    std::vector<std::optional<double>> declared;
    std::vector<double> expected; // empty: no pixel
};

// Band 0 uint8, band 1 float32 (a layout of mixed types).
ZVIPixel mixedLayout() {
    const ZVISample samples[] = {ZVISample(0, ZVI_SAMPLECOLOR_NONE, ZVI_DATATYPE_UINT8),
                                 ZVISample(1, ZVI_SAMPLECOLOR_NONE, ZVI_DATATYPE_FLOAT32)};
    return ZVIPixel(samples, 2, ZVI_COLORSPACE_MULTISPECTRAL);
}

// The one rule, value by value: what a band of the type holds for a value a
// file declares as no-data or as a range end (nullopt: nothing).
TEST(DeclaredNoDataTest, DeclaredValueAsTheBandHoldsIt) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kLowestFloat = -3.4028234663852886e+38;
    constexpr auto kNoData = ZVIDeclaredUse::NoData;
    constexpr auto kEnd = ZVIDeclaredUse::RangeEnd;
    struct ValueCase {
        ZVIDataType type;
        ZVIDeclaredUse use;
        double declared;
        std::optional<double> held;
    };
    const ValueCase cases[] = {
        {ZVI_DATATYPE_UINT8, kNoData, 7, 7},
        {ZVI_DATATYPE_UINT8, kEnd, 255, 255},
        {ZVI_DATATYPE_UINT8, kNoData, 7.75, 7},
        {ZVI_DATATYPE_UINT8, kNoData, -1, std::nullopt},
        {ZVI_DATATYPE_UINT8, kEnd, 256, std::nullopt},
        {ZVI_DATATYPE_SINT16, kEnd, -32768, -32768},
        {ZVI_DATATYPE_SINT16, kNoData, kNaN, std::nullopt},
        {ZVI_DATATYPE_UINT16, kEnd, kInf, std::nullopt},
        {ZVI_DATATYPE_FLOAT32, kNoData, -9999, -9999},
        {ZVI_DATATYPE_FLOAT32, kEnd, 0.1, static_cast<double>(0.1f)},
        {ZVI_DATATYPE_FLOAT32, kNoData, -3.40282347e+38, kLowestFloat},
        {ZVI_DATATYPE_FLOAT32, kEnd, -3.40282347e+38, kLowestFloat},
        {ZVI_DATATYPE_FLOAT32, kNoData, -kInf, -kInf},
        {ZVI_DATATYPE_FLOAT32, kEnd, -kInf, std::nullopt},
        {ZVI_DATATYPE_FLOAT32, kNoData, kNaN, kNaN},
        {ZVI_DATATYPE_FLOAT32, kEnd, kNaN, std::nullopt},
        {ZVI_DATATYPE_FLOAT32, kNoData, 1e39, std::nullopt},
        {ZVI_DATATYPE_FLOAT32, kEnd, -1e39, std::nullopt},
        {ZVI_DATATYPE_FLOAT64, kEnd, -1e300, -1e300},
        {ZVI_DATATYPE_FLOAT64, kNoData, kInf, kInf},
        {ZVI_DATATYPE_FLOAT64, kEnd, kInf, std::nullopt},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", value " << c.declared
                                        << (c.use == kEnd ? " as a range end" : " as no-data"));
        const std::optional<double> held = zvDeclaredBandValue(c.type, c.use, c.declared);
        ASSERT_EQ(held.has_value(), c.held.has_value());
        if (!held) {
            continue;
        }
        if (std::isnan(*c.held)) {
            EXPECT_TRUE(std::isnan(*held)) << *held;
        } else {
            EXPECT_EQ(*held, *c.held);
        }
    }
}

TEST(DeclaredNoDataTest, EachBandAsItsTypeHoldsIt) {
    const ZVIPixel grey8(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
    const ZVIPixel rgb8(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    const ZVIPixel float3(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_FLOAT32);
    const Case cases[] = {
        {"nothing declared", rgb8, {}, {}},
        {"in range", grey8, {7.0}, {7}},
        {"outside an integer type", grey8, {-1.0}, {}},
        {"float far outside 0 .. 1", float3, {-9999.0, 1e30, kNaN}, {-9999, 1e30f, kNaN}},
        {"a band without one takes the first", rgb8, {std::nullopt, 5.0, 9.0}, {5, 5, 9}},
        {"list shorter than the bands", rgb8, {4.0}, {4, 4, 4}},
        {"a value the band cannot hold is none", rgb8, {300.0, 6.0, std::nullopt}, {6, 6, 6}},
        {"no band holds its value", rgb8, {300.0, -1.0, std::nullopt}, {}},
        // The float band holds -9999; the 8-bit band holds none of the values.
        {"mixed types, a band holding nothing", mixedLayout(), {std::nullopt, -9999.0}, {}},
        {"mixed types, each its own", mixedLayout(), {3.0, -9999.0}, {3, -9999}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVIPixel noData;
        const bool made = zvNoDataPixelOfBands(c.layout, c.declared, &noData);
        ASSERT_EQ(made, !c.expected.empty());
        if (!made) {
            continue;
        }
        ASSERT_EQ(noData.getNumBands(), c.layout.getNumBands());
        for (uint16_t b = 0; b < noData.getNumBands(); ++b) {
            EXPECT_EQ(noData.getSample(b).getDataType(), c.layout.getSample(b).getDataType());
            const double value = noData.getSample(b).getValueAsDouble();
            if (std::isnan(c.expected[b])) {
                EXPECT_TRUE(std::isnan(value)) << b;
            } else {
                EXPECT_EQ(value, c.expected[b]) << b;
            }
        }
    }
}

} // namespace

// A declared minimum and maximum: kept where the band holds them. An
// integer band keeps its type's limit at an end it cannot hold; a float band
// that cannot hold an end (NaN, an infinity, a value past its finite range)
// keeps its type's whole range, not its natural 0 or 1 beside the other end.
TEST(DeclaredNoDataTest, DeclaredRangeKeepsOnlyWhatTheBandHolds) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct RangeCase {
        const char* name;
        ZVIDataType type;
        double declaredMinimum;
        double declaredMaximum;
        double minimum;
        double maximum;
    };
    const RangeCase cases[] = {
        {"uint8 in range", ZVI_DATATYPE_UINT8, 10, 200, 10, 200},
        {"uint8 out of range", ZVI_DATATYPE_UINT8, -5, 300, 0, 255},
        {"uint8 minimum NaN", ZVI_DATATYPE_UINT8, kNaN, 200, 0, 200},
        {"sint16 maximum infinite", ZVI_DATATYPE_SINT16, -50, kInf, -50, 32767},
        {"float32 declared", ZVI_DATATYPE_FLOAT32, -9999, 4000.5, -9999, 4000.5},
        {"float32 past its range", ZVI_DATATYPE_FLOAT32, -1e39, 1e39, 0, 1},
        {"float32 NaN", ZVI_DATATYPE_FLOAT32, kNaN, kNaN, 0, 1},
        {"float32 infinities", ZVI_DATATYPE_FLOAT32, -kInf, kInf, 0, 1},
        {"float32 minimum -inf", ZVI_DATATYPE_FLOAT32, -kInf, 256, 0, 1},
        {"float32 maximum NaN", ZVI_DATATYPE_FLOAT32, -40, kNaN, 0, 1},
        {"float32 minimum past its range", ZVI_DATATYPE_FLOAT32, -1e39, 256, 0, 1},
        {"float64 huge", ZVI_DATATYPE_FLOAT64, -1e300, 1e300, -1e300, 1e300},
        {"float64 maximum +inf", ZVI_DATATYPE_FLOAT64, -1e300, kInf, 0, 1},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ZVIPixel layout(ZVI_COLORSPACE_GRAY, 1, c.type);
        ZVIPixel minimum(layout);
        ZVIPixel maximum(layout);
        zvDeclaredDynamicRange(layout, c.declaredMinimum, c.declaredMaximum, &minimum, &maximum);
        EXPECT_EQ(minimum.getSample(0).getValueAsDouble(), c.minimum);
        EXPECT_EQ(maximum.getSample(0).getValueAsDouble(), c.maximum);
    }
}

// Band by band: each band takes its own ends; one declared end of a band
// leaves the other at its type's limit; bands past the lists declare none.
TEST(DeclaredNoDataTest, DeclaredRangeBandByBand) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const ZVIPixel floats(ZVI_COLORSPACE_MULTISPECTRAL, 4, ZVI_DATATYPE_FLOAT32);
    ZVIPixel minimum;
    ZVIPixel maximum;
    zvDeclaredDynamicRange(floats, {-40.0, -kInf, std::nullopt}, {256.0, 256.0, 80.0}, &minimum,
                           &maximum);
    const double expectedMinima[] = {-40, 0, 0, 0};
    const double expectedMaxima[] = {256, 1, 80, 1};
    for (uint16_t band = 0; band < 4; ++band) {
        EXPECT_EQ(minimum.getSample(band).getValueAsDouble(), expectedMinima[band]) << band;
        EXPECT_EQ(maximum.getSample(band).getValueAsDouble(), expectedMaxima[band]) << band;
    }
    const ZVIPixel bytes(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    zvDeclaredDynamicRange(bytes, {std::nullopt, 300.0, 12.0}, {90.0, 200.0}, &minimum, &maximum);
    const double byteMinima[] = {0, 0, 12};
    const double byteMaxima[] = {90, 200, 255};
    for (uint16_t band = 0; band < 3; ++band) {
        EXPECT_EQ(minimum.getSample(band).getValueAsDouble(), byteMinima[band]) << band;
        EXPECT_EQ(maximum.getSample(band).getValueAsDouble(), byteMaxima[band]) << band;
    }
}
