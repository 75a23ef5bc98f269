#include "support/ZVMath.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cmath>
#include <cstdlib>

namespace Zenvarlabs {

namespace {

// Levels beyond this make magnifications that round to 0 or infinity anyway;
// clamping keeps the exponent arithmetic in range.
constexpr int32_t kLevelLimit = 2100;

uint32_t shiftAmount(int32_t shift) {
    return static_cast<uint32_t>(shift) & 31u;
}

uint32_t negatedShiftAmount(int32_t shift) {
    return (0u - static_cast<uint32_t>(shift)) & 31u;
}

// value * 2^amount, wrapped to 32 bits without signed overflow.
[[nodiscard]] int32_t multiplyByPowerOfTwo(int32_t value, uint32_t amount) {
    const uint32_t product = static_cast<uint32_t>(value) << amount;
    return static_cast<int32_t>(product);
}

} // namespace

bool zvNearlyEqual(double a, double b, double tolerance) {
    return std::fabs(a - b) <= tolerance;
}

bool zvNearlyEqualRelative(double a, double b, double tolerance) {
    return std::fabs(a - b) / (std::fabs(a + b) + 1e-20) <= tolerance;
}

bool zvIsPowerOfTwoUInt(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

bool zvIsPowerOfTwo(double value) {
    if (!(value > 0.0) || !std::isfinite(value)) {
        return false;
    }
    int exponent = 0;
    return std::frexp(value, &exponent) == 0.5;
}

double zvLevelToMagnification(int32_t level) {
    const int32_t clamped = level < -kLevelLimit  ? -kLevelLimit
                            : level > kLevelLimit ? kLevelLimit
                                                  : level;
    return std::ldexp(1.0, -clamped);
}

double zvLevelToMagnificationReal(double level) {
    return std::exp2(-level);
}

int32_t zvMagnificationToLevel(double magnification, int32_t* level) {
    if (level == nullptr || !std::isfinite(magnification) || !(magnification > 0.0)) {
        zvStatusDataReset(ZVI_STS_BadParameter);
        zvStatusDataEnd();
        return ZVI_STS_BadParameter;
    }
    // log2 is exact for powers of two, so whole levels survive the round trip.
    *level = static_cast<int32_t>(std::floor(0.5 - std::log2(magnification)));
    return ZVI_STS_Success;
}

double zvMagnificationToLevelReal(double magnification) {
    return -std::log2(magnification);
}

int32_t zvShiftRoundUp(int32_t value, int32_t shift) {
    if (shift <= 0) {
        return multiplyByPowerOfTwo(value, negatedShiftAmount(shift));
    }
    const uint32_t amount = shiftAmount(shift);
    if (value == 0) {
        return 0;
    }
    // Work on the magnitude in 64 bits so that INT32_MIN has one.
    const int64_t magnitude = std::llabs(static_cast<int64_t>(value));
    const int64_t rounded = ((magnitude - 1) >> amount) + 1;
    return static_cast<int32_t>(value < 0 ? -rounded : rounded);
}

int32_t zvShiftRoundDown(int32_t value, int32_t shift) {
    if (shift <= 0) {
        return multiplyByPowerOfTwo(value, negatedShiftAmount(shift));
    }
    // Right shift of a signed value is an arithmetic (floor) shift.
    return value >> shiftAmount(shift);
}

bool zvShiftOverflows(int32_t value, int32_t shift) {
    if (shift >= 0) {
        return false;
    }
    const uint32_t amount = negatedShiftAmount(shift);
    const int64_t magnitude = std::llabs(static_cast<int64_t>(value));
    return magnitude >= (int64_t{1} << (31 - amount));
}

} // namespace Zenvarlabs
