/*
 * Produces a repeatable pseudo-random sequence from a single state that step advances. Seeding and
 * drawing both go through step, while the range only shapes what a draw returns.
 */
#include "support/ZVRandom.h"

#include "support/ZVSystem.h"

namespace Zenvarlabs {

namespace {

// Schrage's method: 16807 * state mod (2^31 - 1) without 32-bit overflow.
[[nodiscard]] int32_t step(int32_t state) {
    constexpr int32_t kMultiplier = 16807;
    constexpr int32_t kQuotient = kZVRandomModulus / kMultiplier;  // 127773
    constexpr int32_t kRemainder = kZVRandomModulus % kMultiplier; // 2836
    const int32_t hi = state / kQuotient;
    const int32_t lo = state % kQuotient;
    // Both products fit in 32 bits, as lo is at most 127772 and hi at most 16807. State 127773
    // gives hi 1 and lo 0, hence -2836, which the modulus lifts to 2147480811.
    int32_t next = kMultiplier * lo - kRemainder * hi;
    if (next <= 0) {
        next += kZVRandomModulus;
    }
    return next;
}

[[nodiscard]] int32_t normalisedRange(int32_t range) {
    return range <= 0 ? kZVRandomModulus : range;
}

} // namespace

void zvRandomInit(ZVRandom& generator, int32_t range) {
    generator.range_ = normalisedRange(range);
    // The low 32 bits of the clock, read as signed, as a seed.
    zvRandomSeed(generator, static_cast<int32_t>(static_cast<uint32_t>(zvGetTickCount())));
}

void zvRandomSeed(ZVRandom& generator, int32_t seed) {
    int32_t state = seed % kZVRandomModulus;
    // A state of 0 would stay 0 forever, and a negative seed leaves a remainder below 1, so both
    // start from 1.
    if (state < 1) {
        state = 1;
    }
    generator.state_ = step(step(state));
}

int32_t zvRandomNext(ZVRandom& generator) {
    generator.state_ = step(generator.state_);
    return generator.state_ % generator.range_;
}

// The range applies before the cut to 8 bits: a range of 10 yields only bytes 0 to 9.
void zvFillRandomBytes(uint8_t* begin, uint8_t* end, ZVRandom& generator) {
    for (uint8_t* byte = begin; byte < end; ++byte) {
        *byte = static_cast<uint8_t>(zvRandomNext(generator));
    }
}

int32_t zvRandomSetRange(ZVRandom& generator, int32_t range) {
    generator.range_ = normalisedRange(range);
    return generator.range_;
}

} // namespace Zenvarlabs
