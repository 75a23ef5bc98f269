// The image's no-data pixel from values declared band by band: each kept as
// its band's type holds it, a band without one taking the first value it
// holds, and no pixel where no band holds a value.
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

// A declared minimum and maximum: kept where the band holds them; a band that
// cannot (an integer out of range, a float given NaN, an infinity or a value
// past its finite range) keeps its type's own limit.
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
        {"float32 declared", ZVI_DATATYPE_FLOAT32, -9999, 4000.5, -9999, 4000.5},
        {"float32 past its range", ZVI_DATATYPE_FLOAT32, -1e39, 1e39, 0, 1},
        {"float32 NaN", ZVI_DATATYPE_FLOAT32, kNaN, kNaN, 0, 1},
        {"float32 infinities", ZVI_DATATYPE_FLOAT32, -kInf, kInf, 0, 1},
        {"float64 huge", ZVI_DATATYPE_FLOAT64, -1e300, 1e300, -1e300, 1e300},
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
