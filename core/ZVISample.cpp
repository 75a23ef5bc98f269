/*
 * Keeps one typed value in an 8-byte buffer and converts, compares and limits it by a data type
 * known only at run time. Type-dependent work goes through zvVisitDataType, which passes a zero of
 * the matching C++ type, so the lambdas know how many bytes to move. Setting from a double checks
 * the range before it stores, and the type-limit setters build on that path. Taking a larger or
 * smaller value compares in the type itself, without going through double.
 */
#include "core/ZVISample.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Zenvarlabs {

namespace {

// Copies all 8 bytes of source's storage into target when prefer(theirs,
// mine) holds for the values read in the data type. NaN compares false, so
// it never wins.
template <typename Prefer>
void takeIf(ZVIDataType type, unsigned char* target, const unsigned char* source, Prefer prefer) {
    zvVisitDataType(type, [&](auto zero) {
        decltype(zero) mine;
        decltype(zero) theirs;
        std::memcpy(&mine, target, sizeof mine);
        std::memcpy(&theirs, source, sizeof theirs);
        if (prefer(theirs, mine)) {
            std::memcpy(target, source, 8);
        }
    });
}

// Nearest float32, infinity beyond its range. A plain conversion of a
// finite double outside the float range is undefined.
float toFloat32(double x) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Finite values above the largest float but below kZVFloat32Overflow become the largest float;
    // from that threshold on they become infinity. NaN and infinities skip this block, since the
    // plain conversion handles them.
    if (std::isfinite(x) && std::fabs(x) > kMax) {
        if (std::fabs(x) >= kZVFloat32Overflow) {
            return x > 0 ? std::numeric_limits<float>::infinity()
                         : -std::numeric_limits<float>::infinity();
        }
        return x > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
    }
    return static_cast<float>(x);
}

} // namespace

// The precision is computed from size_, so size_ must stay declared before precision_ in the
// class: members are initialised in declaration order. A 2-byte type gets 16 bits.
ZVISample::ZVISample(uint16_t bandIndex, ZVISampleColor color, ZVIDataType dataType,
                     const void* value)
    : bandIndex_(bandIndex), dataType_(dataType), color_(color), size_(zvDataTypeSize(dataType)),
      precision_(8 * size_) {
    if (value != nullptr) {
        std::memcpy(value_, value, size_);
    }
}

ZVISample& ZVISample::operator=(const ZVISample& other) {
    bandIndex_ = other.bandIndex_;
    dataType_ = other.dataType_;
    color_ = other.color_;
    size_ = other.size_;
    precision_ = other.precision_;
    std::memcpy(value_, other.value_, sizeof value_);
    return *this;
}

void ZVISample::setPrecision(uint32_t bits) {
    const uint32_t maximum = 8 * size_;
    if (bits == 0) {
        bits = 1;
    }
    // With a 2-byte type a request of 0 gives 1 and 20 gives 16. With size 0 the maximum is 0,
    // which also undoes the raise to 1 above.
    precision_ = bits > maximum ? maximum : bits;
}

void ZVISample::setValueRaw(const void* raw) {
    std::memcpy(value_, raw, size_);
}

double ZVISample::getValueAsDouble() const {
    // Stays NaN when the visitor has no type to call the lambda with.
    double value = std::nan("");
    zvVisitDataType(dataType_, [&](auto zero) { value = load<decltype(zero)>(); });
    return value;
}

int32_t ZVISample::setValueFromDouble(double x) {
    // Float types return before the range check, so NaN and infinities are stored rather than
    // refused.
    if (zvDataTypeIsFloat(dataType_)) {
        if (dataType_ == ZVI_DATATYPE_FLOAT32) {
            setFloat32(toFloat32(x));
        } else {
            setFloat64(x);
        }
        return 0;
    }
    if (!zvDataTypeIsInteger(dataType_)) {
        return zvReportStatus(ZVI_STS_Core_UnsupportedDataType);
    }
    // NaN fails too: it has no integer value.
    if (!zvDataTypeHolds(dataType_, x)) {
        return zvReportStatus(ZVI_STS_Core_DataTypeOverflow);
    }
    // Must follow the range check, because casting an out-of-range double to an integer is
    // undefined. 2.9 is stored as 2, and -2.9 as -2 in a signed type.
    zvVisitDataType(dataType_,
                    [&](auto zero) { store(static_cast<decltype(zero)>(std::trunc(x))); });
    return 0;
}

// Values are compared as bytes, not as numbers: 0.0 and -0.0 differ, while two NaNs with the same
// bits are equal.
bool ZVISample::operator==(const ZVISample& other) const {
    return bandIndex_ == other.bandIndex_ && color_ == other.color_ &&
           dataType_ == other.dataType_ && precision_ == other.precision_ && size_ == other.size_ &&
           std::memcmp(value_, other.value_, size_) == 0;
}

int32_t ZVISample::checkCompatible(const ZVISample& other) const {
    if (dataType_ != other.dataType_) {
        return zvReportStatus(ZVI_STS_Core_ImpedanceDataType);
    }
    if (color_ != other.color_) {
        return zvReportStatus(ZVI_STS_Core_ImpedanceColorSpace);
    }
    return 0;
}

bool ZVISample::isTypeMaximum() const {
    // A type of size 0 has no value to compare, so it is at neither limit.
    if (zvDataTypeSize(dataType_) == 0) {
        return false;
    }
    return getValueAsDouble() == zvDataTypeMaxValue(dataType_);
}

bool ZVISample::isTypeMinimum() const {
    if (zvDataTypeSize(dataType_) == 0) {
        return false;
    }
    return getValueAsDouble() == zvDataTypeMinValue(dataType_);
}

void ZVISample::setToTypeMaximum() {
    if (zvDataTypeSize(dataType_) != 0) {
        // Cannot fail: the type's own limit is in its range.
        (void)setValueFromDouble(zvDataTypeMaxValue(dataType_));
    }
}

void ZVISample::setToTypeMinimum() {
    if (zvDataTypeSize(dataType_) != 0) {
        // Cannot fail: the type's own limit is in its range.
        (void)setValueFromDouble(zvDataTypeMinValue(dataType_));
    }
}

// Only the value is taken; band index, colour and precision stay. A NaN already held here is kept,
// since no comparison with it succeeds.
void ZVISample::takeMaximum(const ZVISample& other) {
    takeIf(dataType_, value_, other.value_, [](auto theirs, auto mine) { return theirs > mine; });
}

void ZVISample::takeMinimum(const ZVISample& other) {
    takeIf(dataType_, value_, other.value_, [](auto theirs, auto mine) { return theirs < mine; });
}

} // namespace Zenvarlabs
