/*
 * Tests the value container that stores one sample of a run-time data type in 8 bytes, together
 * with its band, color and precision. Values mostly enter through setValueFromDouble and come back
 * through getValueAsDouble, and naiveStore predicts the outcome for each pair of types from the
 * C++ limits alone. Range checks, extremes, comparisons and equality all depend on the data type
 * and on how many leading bytes it uses. Refused stores must return a status and leave the old
 * value, so tests put a known value in first.
 */
#include "core/ZVISample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

using namespace Zenvarlabs;

namespace {

// The types that can hold a value. ZVI_DATATYPE_NONE is left out because storing into it fails,
// and the loops expect stores to succeed.
const ZVIDataType kAllTypes[] = {ZVI_DATATYPE_UINT8,   ZVI_DATATYPE_SINT8,  ZVI_DATATYPE_UINT16,
                                 ZVI_DATATYPE_SINT16,  ZVI_DATATYPE_UINT32, ZVI_DATATYPE_SINT32,
                                 ZVI_DATATYPE_FLOAT32, ZVI_DATATYPE_FLOAT64};

ZVISample makeSample(ZVIDataType type) {
    return ZVISample(0, ZVI_SAMPLECOLOR_GRAY, type);
}

// The value a sample of the type holds after storing x, or nullopt when the
// type cannot hold x: written from the C++ limits, independently of the
// library's tables.
template <typename T>
std::optional<double> naiveStore(double x) {
    // Floating types refuse nothing: NaN and infinity pass, and a value such as 0.1 comes back as
    // the nearest one the type can hold.
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(static_cast<T>(x));
    } else {
        // The range is tested before truncation, so 255.5 does not fit uint8_t although its
        // integer part would. NaN needs its own test because both comparisons are false for it,
        // and casting it to an integer is undefined.
        if (std::isnan(x) || x < static_cast<double>(std::numeric_limits<T>::min()) ||
            x > static_cast<double>(std::numeric_limits<T>::max())) {
            return std::nullopt;
        }
        return static_cast<double>(static_cast<T>(std::trunc(x)));
    }
}

std::optional<double> naiveStore(ZVIDataType type, double x) {
    switch (type) {
    case ZVI_DATATYPE_UINT8:
        return naiveStore<uint8_t>(x);
    case ZVI_DATATYPE_SINT8:
        return naiveStore<int8_t>(x);
    case ZVI_DATATYPE_UINT16:
        return naiveStore<uint16_t>(x);
    case ZVI_DATATYPE_SINT16:
        return naiveStore<int16_t>(x);
    case ZVI_DATATYPE_UINT32:
        return naiveStore<uint32_t>(x);
    case ZVI_DATATYPE_SINT32:
        return naiveStore<int32_t>(x);
    case ZVI_DATATYPE_FLOAT32:
        return naiveStore<float>(x);
    // Takes ZVI_DATATYPE_FLOAT64, the one entry of kAllTypes without a case above.
    default:
        return naiveStore<double>(x);
    }
}

bool sameDouble(double a, double b) {
    // NaN never equals itself, so two NaNs are matched explicitly. Zeros of either sign count as
    // the same.
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

TEST(SampleTest, DefaultAndConstructedSamples) {
    const ZVISample empty;
    EXPECT_EQ(empty.getBandIndex(), 0xFFFF);
    EXPECT_EQ(empty.getDataType(), ZVI_DATATYPE_NONE);
    EXPECT_EQ(empty.getColor(), ZVI_SAMPLECOLOR_NONE);
    EXPECT_EQ(empty.getNumBytes(), 0u);
    EXPECT_EQ(empty.getPrecision(), 0u);
    EXPECT_TRUE(std::isnan(empty.getValueAsDouble()));

    const ZVISample zero(0, ZVI_SAMPLECOLOR_RED, ZVI_DATATYPE_UINT16);
    EXPECT_EQ(zero.getNumBytes(), 2u);
    EXPECT_EQ(zero.getPrecision(), 16u);
    EXPECT_EQ(zero.getUInt16(), 0);

    const uint16_t thousand = 1000;
    const ZVISample held(0, ZVI_SAMPLECOLOR_RED, ZVI_DATATYPE_UINT16, &thousand);
    EXPECT_EQ(held.getUInt16(), 1000);
    const auto* bytes = static_cast<const unsigned char*>(held.getValuePtr());
    // A uint16 fills 2 of the 8 value bytes, and the constructor must leave the remainder zero
    // instead of undefined.
    for (int i = 2; i < 8; ++i) {
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
    }

    struct SizeRow {
        ZVIDataType type;
        uint32_t size;
    };
    // The last row uses a number that is no known type: its size and therefore its precision are
    // 0.
    for (const SizeRow row : {SizeRow{ZVI_DATATYPE_UINT8, 1}, SizeRow{ZVI_DATATYPE_SINT8, 1},
                              SizeRow{ZVI_DATATYPE_UINT16, 2}, SizeRow{ZVI_DATATYPE_SINT16, 2},
                              SizeRow{ZVI_DATATYPE_UINT32, 4}, SizeRow{ZVI_DATATYPE_SINT32, 4},
                              SizeRow{ZVI_DATATYPE_FLOAT32, 4}, SizeRow{ZVI_DATATYPE_FLOAT64, 8},
                              SizeRow{static_cast<ZVIDataType>(42), 0}}) {
        const ZVISample s(3, ZVI_SAMPLECOLOR_UNDEFINED, row.type);
        EXPECT_EQ(s.getNumBytes(), row.size);
        EXPECT_EQ(s.getPrecision(), 8 * row.size);
        EXPECT_EQ(s.getDataType(), row.type); // stored unchanged, even when unknown
    }
}

TEST(SampleTest, SetValueFromDoubleRangeAndTruncation) {
    struct Row {
        ZVIDataType type;
        double x;
        int32_t status;
        double stored; // the value after the call (the previous 7 on failure)
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut towards zero, so 254.9 gives 254 and -3.9 gives -3, but the limits apply
    // to the uncut value: -0.5 is refused for UINT8 and 32767.01 for SINT16. FLOAT32 turns 1e300
    // into infinity and still reports success.
    const Row rows[] = {
        {ZVI_DATATYPE_UINT8, 254.9, 0, 254},
        {ZVI_DATATYPE_UINT8, 255.0, 0, 255},
        {ZVI_DATATYPE_UINT8, 255.5, 50117, 7},
        {ZVI_DATATYPE_UINT8, -0.5, 50117, 7},
        {ZVI_DATATYPE_SINT8, -128.0, 0, -128},
        {ZVI_DATATYPE_SINT8, -128.5, 50117, 7},
        {ZVI_DATATYPE_SINT8, -3.9, 0, -3},
        {ZVI_DATATYPE_UINT16, 65535.0, 0, 65535},
        {ZVI_DATATYPE_UINT16, 65535.5, 50117, 7},
        {ZVI_DATATYPE_UINT16, 65534.9, 0, 65534},
        {ZVI_DATATYPE_SINT16, 32767.0, 0, 32767},
        {ZVI_DATATYPE_SINT16, 32767.01, 50117, 7},
        {ZVI_DATATYPE_UINT32, 4294967295.0, 0, 4294967295.0},
        {ZVI_DATATYPE_UINT32, 4294967295.5, 50117, 7},
        {ZVI_DATATYPE_SINT32, -2147483648.0, 0, -2147483648.0},
        {ZVI_DATATYPE_SINT32, -2147483648.5, 50117, 7},
        {ZVI_DATATYPE_SINT32, inf, 50117, 7},
        {ZVI_DATATYPE_FLOAT32, 1e300, 0, inf},
        {ZVI_DATATYPE_FLOAT32, 0.1, 0, static_cast<double>(0.1f)},
        {ZVI_DATATYPE_FLOAT64, -1e300, 0, -1e300},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "type " << row.type << " x " << row.x);
        ZVISample s = makeSample(row.type);
        // Puts a 7 in place so that a refused store can be seen to leave the earlier value alone.
        ASSERT_EQ(s.setValueFromDouble(7.0), 0);
        EXPECT_EQ(s.setValueFromDouble(row.x), row.status);
        EXPECT_EQ(s.getValueAsDouble(), row.stored);
    }
    ZVISample none;
    // A sample without a usable type gives 50001, even for a harmless value like 0, whereas 50117
    // means that the type exists but cannot hold the value.
    EXPECT_EQ(none.setValueFromDouble(0.0), 50001);
    ZVISample unknown(0, ZVI_SAMPLECOLOR_GRAY, static_cast<ZVIDataType>(9));
    EXPECT_EQ(unknown.setValueFromDouble(1.0), 50001);
}

TEST(SampleTest, NaNIsRefusedByIntegerTypes) {
    for (const ZVIDataType type : kAllTypes) {
        SCOPED_TRACE(type);
        ZVISample s = makeSample(type);
        ASSERT_EQ(s.setValueFromDouble(1.0), 0);
        const int32_t status = s.setValueFromDouble(std::nan(""));
        // NaN has no integer form, so integer samples refuse it with the out-of-range status and
        // keep their 1, while floating samples store it.
        if (zvDataTypeIsInteger(type)) {
            EXPECT_EQ(status, 50117);
            EXPECT_EQ(s.getValueAsDouble(), 1.0);
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(std::isnan(s.getValueAsDouble()));
        }
    }
}

TEST(SampleTest, ConversionAcrossAllTypePairsMatchesNaiveReference) {
    const double inf = std::numeric_limits<double>::infinity();
    for (const ZVIDataType from : kAllTypes) {
        // Values a sample of the source type can hold, from its edges inwards.
        std::vector<double> values = {0.0, 1.0, zvDataTypeMaxValue(from), zvDataTypeMinValue(from)};
        if (zvDataTypeIsInteger(from)) {
            // Adds a value away from the edges, for instance 255 / 3 = 85 for UINT8.
            values.push_back(std::floor(zvDataTypeMaxValue(from) / 3));
            if (zvDataTypeIsSigned(from)) {
                values.push_back(-1.0);
                values.push_back(zvDataTypeMinValue(from) + 1);
            }
        } else {
            for (double v : {0.5, 0.9999, -0.25, 254.9, 255.5, 65535.5, -128.5, 4294967295.5,
                             -2147483648.5, 1e10, inf, -inf, std::nan("")}) {
                values.push_back(v);
            }
        }
        for (const double raw : values) {
            ZVISample source = makeSample(from);
            ASSERT_EQ(source.setValueFromDouble(raw), 0);
            // Reads the value back so that the target gets what the source type really holds. In
            // FLOAT32, 4294967295.5 becomes 4294967296, and the prediction has to start from that
            // rounded number.
            const double x = source.getValueAsDouble();
            for (const ZVIDataType to : kAllTypes) {
                SCOPED_TRACE(testing::Message() << from << "->" << to << " value " << x);
                ZVISample target = makeSample(to);
                ASSERT_EQ(target.setValueFromDouble(3.0), 0);
                const auto expected = naiveStore(to, x);
                const int32_t status = target.setValueFromDouble(x);
                if (expected) {
                    // A predicted value requires status 0 and the same number; an empty prediction
                    // requires a refusal with the 3 still in place.
                    EXPECT_EQ(status, 0);
                    EXPECT_TRUE(sameDouble(target.getValueAsDouble(), *expected))
                        << target.getValueAsDouble() << " vs " << *expected;
                } else {
                    EXPECT_EQ(status, 50117);
                    EXPECT_EQ(target.getValueAsDouble(), 3.0);
                }
            }
        }
    }
}

TEST(SampleTest, TypedSettersWriteOnlyTheirLeadingBytes) {
    ZVISample s = makeSample(ZVI_DATATYPE_FLOAT64);
    // Gives the high-order bytes of the double nonzero contents, so a setter that cleared the rest
    // of the storage would be caught. The typed setters do not look at the data type: they write
    // into a FLOAT64 sample here.
    s.setFloat64(-1.0);
    unsigned char before[8];
    std::memcpy(before, s.getValuePtr(), 8);
    s.setUInt8(0x5A);
    // Points at the sample's own storage, so the later setUInt16 is visible through it without
    // asking again.
    const auto* after = static_cast<const unsigned char*>(s.getValuePtr());
    EXPECT_EQ(after[0], 0x5A);
    EXPECT_EQ(std::memcmp(after + 1, before + 1, 7), 0);
    s.setUInt16(0xBEEF);
    EXPECT_EQ(s.getUInt16(), 0xBEEF);
    EXPECT_EQ(std::memcmp(after + 2, before + 2, 6), 0);
}

TEST(SampleTest, TypeExtremes) {
    for (const ZVIDataType type : kAllTypes) {
        SCOPED_TRACE(type);
        ZVISample s = makeSample(type);
        s.setToTypeMaximum();
        EXPECT_TRUE(s.isTypeMaximum());
        EXPECT_FALSE(s.isTypeMinimum());
        EXPECT_EQ(s.getValueAsDouble(), zvDataTypeMaxValue(type));
        s.setToTypeMinimum();
        EXPECT_TRUE(s.isTypeMinimum());
        EXPECT_FALSE(s.isTypeMaximum());
        EXPECT_EQ(s.getValueAsDouble(), zvDataTypeMinValue(type));
        if (zvDataTypeIsFloat(type)) {
            // NaN equals neither extreme, so a floating sample holding it must answer false to
            // both questions.
            ASSERT_EQ(s.setValueFromDouble(std::nan("")), 0);
            EXPECT_FALSE(s.isTypeMaximum());
            EXPECT_FALSE(s.isTypeMinimum());
        }
    }
    // The maximum of a floating type is 1.0 here, not the largest finite number, and the
    // comparison is exact: 0.9999999 is not enough.
    ZVISample nearOne = makeSample(ZVI_DATATYPE_FLOAT32);
    nearOne.setFloat32(0.9999999f);
    EXPECT_FALSE(nearOne.isTypeMaximum());
    nearOne.setFloat32(1.0f);
    EXPECT_TRUE(nearOne.isTypeMaximum());

    ZVISample none;
    // Without a data type there is no extreme to store, so the call has no effect that the two
    // tests would report.
    none.setToTypeMaximum();
    EXPECT_FALSE(none.isTypeMaximum());
    EXPECT_FALSE(none.isTypeMinimum());
}

TEST(SampleTest, TakeMaximumAndMinimumCompareInTheSampleType) {
    struct Row {
        ZVIDataType type;
        double mine;
        double theirs;
        double afterMax;
        double afterMin;
    };
    // The rows catch comparisons made with the wrong signedness. Read as unsigned bytes, -1 would
    // be 255 and beat 127; read as signed, 4294967295 would be -1 and lose to 5.
    const Row rows[] = {
        {ZVI_DATATYPE_SINT8, 127, -1, 127, -1},
        {ZVI_DATATYPE_UINT8, 1, 255, 255, 1},
        {ZVI_DATATYPE_UINT32, 5, 4294967295.0, 4294967295.0, 5},
        {ZVI_DATATYPE_SINT32, -5, 3, 3, -5},
        {ZVI_DATATYPE_SINT16, -300, -200, -200, -300},
        {ZVI_DATATYPE_FLOAT32, 0.25, 0.5, 0.5, 0.25},
        {ZVI_DATATYPE_FLOAT64, 0.75, -0.5, 0.75, -0.5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        ZVISample other = makeSample(row.type);
        ASSERT_EQ(other.setValueFromDouble(row.theirs), 0);
        ZVISample a = makeSample(row.type);
        ASSERT_EQ(a.setValueFromDouble(row.mine), 0);
        a.takeMaximum(other);
        EXPECT_EQ(a.getValueAsDouble(), row.afterMax);
        // Starts again from the row's own value, because takeMaximum has already changed the first
        // sample.
        ZVISample b = makeSample(row.type);
        ASSERT_EQ(b.setValueFromDouble(row.mine), 0);
        b.takeMinimum(other);
        EXPECT_EQ(b.getValueAsDouble(), row.afterMin);
    }
    // A comparison with NaN is false, so the receiver keeps what it has. The result therefore
    // depends on which sample is the receiver: 0.5 survives a NaN argument, and a NaN receiver
    // stays NaN.
    ZVISample nan = makeSample(ZVI_DATATYPE_FLOAT64);
    nan.setFloat64(std::nan(""));
    ZVISample value = makeSample(ZVI_DATATYPE_FLOAT64);
    value.setFloat64(0.5);
    value.takeMaximum(nan);
    value.takeMinimum(nan);
    EXPECT_EQ(value.getFloat64(), 0.5);
    nan.takeMaximum(value);
    EXPECT_TRUE(std::isnan(nan.getFloat64()));
}

TEST(SampleTest, PrecisionIsKeptWithinTheSampleSize) {
    struct Row {
        ZVIDataType type;
        uint32_t bits;
        uint32_t expected;
    };
    // Precision is limited to the range from 1 to the bit size of the type: 0 is raised to 1, 12
    // becomes 8 for UINT8, and 99 becomes 64 for FLOAT64. With no type the size is 0, and this
    // upper limit wins over the lower one.
    const Row rows[] = {
        {ZVI_DATATYPE_UINT8, 0, 1},     {ZVI_DATATYPE_UINT8, 12, 8},
        {ZVI_DATATYPE_UINT16, 12, 12},  {ZVI_DATATYPE_UINT16, 16, 16},
        {ZVI_DATATYPE_FLOAT64, 99, 64}, {ZVI_DATATYPE_NONE, 5, 0},
    };
    for (const auto& row : rows) {
        ZVISample s(0, ZVI_SAMPLECOLOR_GRAY, row.type);
        s.setPrecision(row.bits);
        EXPECT_EQ(s.getPrecision(), row.expected) << row.type << " " << row.bits;
    }
}

TEST(SampleTest, EqualityAndCompatibility) {
    const uint8_t v = 9;
    const ZVISample a(0, ZVI_SAMPLECOLOR_RED, ZVI_DATATYPE_UINT8, &v);
    const ZVISample otherBand(1, ZVI_SAMPLECOLOR_RED, ZVI_DATATYPE_UINT8, &v);
    // The band index takes part in equality but not in compatibility, so samples of different
    // bands can still be combined.
    EXPECT_NE(a, otherBand);
    EXPECT_EQ(a.checkCompatible(otherBand), 0);

    ZVISample lowerPrecision = a;
    EXPECT_EQ(lowerPrecision, a);
    lowerPrecision.setPrecision(5);
    EXPECT_NE(lowerPrecision, a);

    const ZVISample green(0, ZVI_SAMPLECOLOR_GREEN, ZVI_DATATYPE_UINT8, &v);
    EXPECT_EQ(a.checkCompatible(green), 50017);
    const ZVISample wide(0, ZVI_SAMPLECOLOR_GREEN, ZVI_DATATYPE_UINT16);
    EXPECT_EQ(a.checkCompatible(wide), 50016); // the data type is tested first

    ZVISample plusZero = makeSample(ZVI_DATATYPE_FLOAT32);
    ZVISample minusZero = makeSample(ZVI_DATATYPE_FLOAT32);
    plusZero.setFloat32(0.0f);
    minusZero.setFloat32(-0.0f);
    // Equality looks at the stored bytes, not at the numbers. The two zeros differ in the sign bit
    // and so are unequal, while a copied NaN equals its source although NaN compares unequal as a
    // number.
    EXPECT_NE(plusZero, minusZero);
    ZVISample nan1 = makeSample(ZVI_DATATYPE_FLOAT64);
    nan1.setFloat64(std::nan(""));
    const ZVISample nan2 = nan1;
    EXPECT_EQ(nan1, nan2);

    // Only the leading size bytes take part.
    ZVISample small = makeSample(ZVI_DATATYPE_UINT8);
    ZVISample smallDirty = makeSample(ZVI_DATATYPE_UINT8);
    // On a little-endian machine, the low byte of this number is 0 and 0xAB lands in the fourth
    // byte. The single byte a UINT8 sample uses stays 0, so the two samples must still be equal.
    smallDirty.setUInt32(0xAB000000u);
    EXPECT_EQ(small, smallDirty);
}

TEST(SampleTest, AssignmentCopiesEveryField) {
    ZVISample source(4, ZVI_SAMPLECOLOR_BLUE, ZVI_DATATYPE_UINT16);
    source.setFloat64(0.125); // fill all 8 bytes
    // Uses 11 because a UINT16 sample starts with 16, so a copy that merely reset the precision
    // would fail.
    source.setPrecision(11);
    ZVISample target;
    target = source;
    EXPECT_EQ(target, source);
    EXPECT_EQ(target.getPrecision(), 11u);
    // Equality covers just the 2 leading bytes of a UINT16 sample, so the whole storage is
    // compared separately.
    EXPECT_EQ(std::memcmp(target.getValuePtr(), source.getValuePtr(), 8), 0);
}

} // namespace
