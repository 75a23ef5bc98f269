// The context model of the coded bit planes: which of the 19 adaptive
// contexts codes a decision, given the coefficient's neighbourhood.
//
// These are the canonical tables, stated in neighbour counts; the decoder
// derives its packed lookups from them.
#pragma once

#include "tessara/tg3decoder/TG3MQDecoder.h"

#include <array>
#include <cstdint>

namespace Zenvarlabs {

inline constexpr int kTG3ContextCount = 19;
inline constexpr int kTG3FirstSignContext = 9;    // 9 .. 13
inline constexpr int kTG3RefineAloneContext = 14; // first refinement, no neighbour significant
inline constexpr int kTG3RefineNeighbourContext =
    15;                                           // first refinement, some neighbour significant
inline constexpr int kTG3RefineAgainContext = 16; // any later refinement
inline constexpr int kTG3RunLengthContext = 17;   // kept for completeness; never used here
inline constexpr int kTG3UniformContext = 18;     // likewise

// The zero-coding table a subband uses, by its orientation.
enum class TG3ZeroCodingKind : uint8_t {
    LowOrVerticalHigh = 0, // subband 0, refinement bands, vertically high bands
    HorizontalHigh = 1,    // horizontally high, vertically low
    BothHigh = 2,          // high in both directions
};

constexpr TG3ZeroCodingKind zvZeroCodingTable(int subband) {
    if (subband == 0) {
        return TG3ZeroCodingKind::LowOrVerticalHigh;
    }
    switch ((subband - 1) % 4) {
    case 1:
        return TG3ZeroCodingKind::HorizontalHigh;
    case 3:
        return TG3ZeroCodingKind::BothHigh;
    default:
        return TG3ZeroCodingKind::LowOrVerticalHigh;
    }
}

// Zero-coding context (0 .. 8) from the number of significant horizontal
// (0 .. 2), vertical (0 .. 2) and diagonal (0 .. 4) neighbours.
constexpr int zvZeroCodingContext(TG3ZeroCodingKind kind, int horizontal, int vertical,
                                  int diagonal) {
    if (kind == TG3ZeroCodingKind::HorizontalHigh) {
        const int swap = horizontal;
        horizontal = vertical;
        vertical = swap;
    }
    if (kind == TG3ZeroCodingKind::BothHigh) {
        const int sides = horizontal + vertical;
        if (diagonal >= 3) {
            return 8;
        }
        if (diagonal == 2) {
            return sides >= 1 ? 7 : 6;
        }
        if (diagonal == 1) {
            return sides >= 2 ? 5 : (sides == 1 ? 4 : 3);
        }
        return sides >= 2 ? 2 : sides;
    }
    if (horizontal == 2) {
        return 8;
    }
    if (horizontal == 1) {
        if (vertical >= 1) {
            return 7;
        }
        return diagonal >= 1 ? 6 : 5;
    }
    if (vertical >= 1) {
        return 2 + vertical;
    }
    return diagonal >= 2 ? 2 : diagonal;
}

// Sign coding: the context (9 .. 13) and the predicted sign bit, from the
// horizontal and vertical contributions, each -1, 0 or 1 (the sum of +1 for a
// significant positive and -1 for a significant negative direct neighbour,
// clamped). A coded bit differing from the prediction means negative.
struct TG3SignPrediction {
    uint8_t context;
    uint8_t predictedBit;
};

constexpr TG3SignPrediction zvSignPrediction(int horizontal, int vertical) {
    if (horizontal < 0 || (horizontal == 0 && vertical < 0)) {
        const TG3SignPrediction mirrored = zvSignPrediction(-horizontal, -vertical);
        return TG3SignPrediction{mirrored.context, 1};
    }
    if (horizontal == 0) {
        return TG3SignPrediction{static_cast<uint8_t>(kTG3FirstSignContext + vertical), 0};
    }
    return TG3SignPrediction{static_cast<uint8_t>(kTG3FirstSignContext + 3 + vertical), 0};
}

constexpr int zvRefinementContext(bool refinedBefore, bool anyNeighbourSignificant) {
    if (refinedBefore) {
        return kTG3RefineAgainContext;
    }
    return anyNeighbourSignificant ? kTG3RefineNeighbourContext : kTG3RefineAloneContext;
}

// The states every band starts from.
constexpr std::array<TG3MQContext, kTG3ContextCount> zvInitialContexts() {
    std::array<TG3MQContext, kTG3ContextCount> contexts{};
    contexts[0] = TG3MQContext::make(4, 0);
    contexts[kTG3RunLengthContext] = TG3MQContext::make(3, 0);
    contexts[kTG3UniformContext] = TG3MQContext::make(46, 0);
    return contexts;
}

} // namespace Zenvarlabs
