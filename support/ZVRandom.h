// Park-Miller minimal standard generator: state = 16807 * state mod (2^31 - 1).
#pragma once

#include <cstdint>

namespace Zenvarlabs {

constexpr int32_t kZVRandomModulus = 2147483647;

// A plain value used by one thread at a time; the functions below keep the
// state within 1 .. 2^31 - 2 and the range above 0.
class ZVRandom {
public:
    [[nodiscard]] int32_t state() const { return state_; }
    [[nodiscard]] int32_t range() const { return range_; }

private:
    friend void zvRandomInit(ZVRandom& generator, int32_t range);
    friend void zvRandomSeed(ZVRandom& generator, int32_t seed);
    friend int32_t zvRandomNext(ZVRandom& generator);
    friend int32_t zvRandomSetRange(ZVRandom& generator, int32_t range);

    int32_t state_ = 1;
    int32_t range_ = kZVRandomModulus;
};

// Sets the range and seeds from the tick count.
void zvRandomInit(ZVRandom& generator, int32_t range);
// Seeds from a value: its remainder by the modulus (at least 1), advanced by
// two steps.
void zvRandomSeed(ZVRandom& generator, int32_t seed);
// One step; returns the state modulo the range, 0 .. range - 1.
int32_t zvRandomNext(ZVRandom& generator);
// Sets the range (0 or less means the modulus) and returns it.
int32_t zvRandomSetRange(ZVRandom& generator, int32_t range);
// Every byte of [begin, end) from the generator, one step per byte (the
// value's low 8 bits). Not for key material: keys come from the operating
// system's random source.
void zvFillRandomBytes(uint8_t* begin, uint8_t* end, ZVRandom& generator);
// Nothing to release; kept for symmetry with zvRandomInit.
inline void zvRandomDestroy(ZVRandom& /*generator*/) {}

} // namespace Zenvarlabs
