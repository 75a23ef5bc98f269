// The MQ arithmetic decoder of the coded bit planes.
//
// The decoder holds only the code register and the byte cursor; the adaptive
// contexts belong to the caller, who keeps them across the planes of a band
// while the decoder is restarted for every plane.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace Zenvarlabs {

// One row of the 47-state probability estimation table.
struct TG3MQProbability {
    uint16_t qe;     // probability of the less probable symbol, 16-bit fixed point
    uint8_t nextMps; // state after a more probable symbol
    uint8_t nextLps; // state after a less probable symbol
    bool switchMps;  // a less probable symbol in this state flips the more probable one
};

inline constexpr int kTG3MQStateCount = 47;

inline constexpr std::array<TG3MQProbability, kTG3MQStateCount> kTG3MQProbabilities = {{
    {0x5601, 1, 1, true},    {0x3401, 2, 6, false},   {0x1801, 3, 9, false},
    {0x0AC1, 4, 12, false},  {0x0521, 5, 29, false},  {0x0221, 38, 33, false},
    {0x5601, 7, 6, true},    {0x5401, 8, 14, false},  {0x4801, 9, 14, false},
    {0x3801, 10, 14, false}, {0x3001, 11, 17, false}, {0x2401, 12, 18, false},
    {0x1C01, 13, 20, false}, {0x1601, 29, 21, false}, {0x5601, 15, 14, true},
    {0x5401, 16, 14, false}, {0x5101, 17, 15, false}, {0x4801, 18, 16, false},
    {0x3801, 19, 17, false}, {0x3401, 20, 18, false}, {0x3001, 21, 19, false},
    {0x2801, 22, 19, false}, {0x2401, 23, 20, false}, {0x2201, 24, 21, false},
    {0x1C01, 25, 22, false}, {0x1801, 26, 23, false}, {0x1601, 27, 24, false},
    {0x1401, 28, 25, false}, {0x1201, 29, 26, false}, {0x1101, 30, 27, false},
    {0x0AC1, 31, 28, false}, {0x09C1, 32, 29, false}, {0x08A1, 33, 30, false},
    {0x0521, 34, 31, false}, {0x0441, 35, 32, false}, {0x02A1, 36, 33, false},
    {0x0221, 37, 34, false}, {0x0141, 38, 35, false}, {0x0111, 39, 36, false},
    {0x0085, 40, 37, false}, {0x0049, 41, 38, false}, {0x0025, 42, 39, false},
    {0x0015, 43, 40, false}, {0x0009, 44, 41, false}, {0x0005, 45, 42, false},
    {0x0001, 45, 43, false}, {0x5601, 46, 46, false},
}};

// An adaptive context: probability state and more probable symbol packed as
// state << 1 | mps. Deliberately not a character type: stores to a char may
// alias anything and would make the compiler reload the coder's registers
// after every decision.
struct TG3MQContext {
    uint16_t packed = 0;

    static constexpr TG3MQContext make(int state, int mps) {
        return TG3MQContext{static_cast<uint16_t>((state << 1) | (mps & 1))};
    }
    constexpr int state() const { return packed >> 1; }
    constexpr int mps() const { return packed & 1; }
};

namespace detail {

// The probability table unrolled over both values of the more probable
// symbol, so that a decision needs one lookup and no flag arithmetic.
// Eight bytes, so a row is one scaled index away; Qe is kept pre-shifted to
// the position it has in the code register.
struct TG3MQTransition {
    uint32_t qeShifted; // Qe << 16
    uint8_t mps;
    uint8_t afterMps; // packed context after the more probable symbol
    uint8_t afterLps; // packed context after the less probable symbol
    uint8_t unused;
};

constexpr std::array<TG3MQTransition, 2 * kTG3MQStateCount> makeTG3MQTransitions() {
    std::array<TG3MQTransition, 2 * kTG3MQStateCount> table{};
    for (int state = 0; state < kTG3MQStateCount; ++state) {
        const TG3MQProbability& row = kTG3MQProbabilities[state];
        for (int mps = 0; mps < 2; ++mps) {
            const int lpsMps = row.switchMps ? 1 - mps : mps;
            table[state * 2 + mps] = TG3MQTransition{
                uint32_t{row.qe} << 16, static_cast<uint8_t>(mps),
                static_cast<uint8_t>(TG3MQContext::make(row.nextMps, mps).packed),
                static_cast<uint8_t>(TG3MQContext::make(row.nextLps, lpsMps).packed), 0};
        }
    }
    return table;
}

inline constexpr std::array<TG3MQTransition, 2 * kTG3MQStateCount> kTG3MQTransitions =
    makeTG3MQTransitions();

} // namespace detail

// Everything is inline so that a decoder living in a caller's loop stays in
// registers.
class TG3MQDecoder {
public:
    // Starts decoding a plane's bytes (INITDEC). Past the last byte the
    // decoder behaves as at a marker: it feeds 1-bits forever.
    void start(const uint8_t* data, uint32_t length) {
        next_ = data;
        end_ = data + length;
        // An empty plane reads as if it were all 0xFF.
        current_ = (next_ < end_) ? *next_++ : 0xFFu;
        c_ = current_ << 16;
        byteIn();
        c_ <<= 7;
        ct_ -= 7;
        a_ = 0x8000;
    }

    // Decodes one decision in the given context and adapts the context.
    int decode(TG3MQContext& context) {
        const detail::TG3MQTransition& row = detail::kTG3MQTransitions[context.packed];
        const uint32_t qeShifted = row.qeShifted;
        const uint32_t qe = qeShifted >> 16;
        a_ -= qe;
        uint32_t lps = 0;
        if (c_ < qeShifted) {
            // Lower subinterval, with the conditional exchange: the less
            // probable symbol unless the interval left above is the smaller.
            lps = a_ >= qe ? 1u : 0u;
            a_ = qe;
        } else {
            c_ -= qeShifted;
            if ((a_ & 0x8000) != 0) {
                return row.mps; // no renormalisation: the common case
            }
            lps = a_ < qe ? 1u : 0u;
        }
        context.packed = lps != 0 ? row.afterLps : row.afterMps;
        renormalize();
        return static_cast<int>(row.mps ^ lps);
    }

private:
    // Shifts the interval back above 0x8000: at once when the code register
    // holds enough bits, else bit by bit with bytes fed in between.
    void renormalize() {
        const int shift = std::countl_zero(a_) - 16; // a_ is non-zero and below 0x8000
        if (shift <= ct_) {
            a_ <<= shift;
            c_ <<= shift;
            ct_ -= shift;
            return;
        }
        do {
            if (ct_ == 0) {
                byteIn();
            }
            a_ <<= 1;
            c_ <<= 1;
            --ct_;
        } while ((a_ & 0x8000) == 0);
    }

    // A byte after 0xFF is always a stuffed byte here: its top bit is a carry
    // into the bits already read. Past the data, behave as at a marker.
    void byteIn() {
        if (next_ < end_) {
            const uint32_t previous = current_;
            current_ = *next_++;
            if (previous == 0xFF) {
                c_ += current_ << 9;
                ct_ = 7;
            } else {
                c_ += current_ << 8;
                ct_ = 8;
            }
        } else {
            c_ += 0xFF00;
            ct_ = 8;
        }
    }

    const uint8_t* next_ = nullptr; // the byte after the current one
    const uint8_t* end_ = nullptr;
    uint32_t current_ = 0; // the byte last read into the code register
    uint32_t a_ = 0;
    uint32_t c_ = 0;
    int ct_ = 0;
};

} // namespace Zenvarlabs
