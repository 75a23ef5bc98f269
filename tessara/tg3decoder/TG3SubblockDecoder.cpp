/*
 * Rebuilds the signed coefficients of one subblock, band after band, from bit planes that are
 * entropy-coded or stored raw. decode clips the window, sizes the state array and zeroes what lies
 * outside the window, then hands each band to decodeBand. That runs the planes from high bit to
 * low through decodeMQPlane or decodeRawPlane, which build sign and magnitude directly in the
 * destination, and finally converts the words to two's complement. The plane passes share the
 * state words: markSignificant updates the neighbours at once, so the visiting order decides which
 * contexts are used.
 */
#include "tessara/tg3decoder/TG3SubblockDecoder.h"

#include "tessara/common/TG3KernelStatus.h"
#include "tessara/tg3decoder/TG3MQDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

// A coefficient's state word. Bits 0..7: which of the eight neighbours are
// significant (they index the zero-coding lookup). Bits 8..11 repeat the four
// direct neighbours' significance and bits 12..15 mark those that are
// significant and positive, so bits 8..15 index the sign lookup on their own.
constexpr uint32_t kSigEast = 1u << 0;
constexpr uint32_t kSigWest = 1u << 1;
constexpr uint32_t kSigNorth = 1u << 2;
constexpr uint32_t kSigSouth = 1u << 3;
constexpr uint32_t kSigNorthEast = 1u << 4;
constexpr uint32_t kSigNorthWest = 1u << 5;
constexpr uint32_t kSigSouthEast = 1u << 6;
constexpr uint32_t kSigSouthWest = 1u << 7;
constexpr uint32_t kNeighbourMask = 0xFF;
constexpr int kSignShift = 8;
constexpr uint32_t kSignEast = 1u << 8;
constexpr uint32_t kSignWest = 1u << 9;
constexpr uint32_t kSignNorth = 1u << 10;
constexpr uint32_t kSignSouth = 1u << 11;
constexpr uint32_t kPosEast = 1u << 12;
constexpr uint32_t kPosWest = 1u << 13;
constexpr uint32_t kPosNorth = 1u << 14;
constexpr uint32_t kPosSouth = 1u << 15;
constexpr uint32_t kSignificant = 1u << 16;
constexpr uint32_t kRefined = 1u << 17;

// While planes are decoded, bit 31 of an output word is the sign and bits 0 to 30 are the
// magnitude.
constexpr uint32_t kNegativeBit = 0x80000000u;

using ZeroCodingLookup = std::array<std::array<uint8_t, 256>, 3>;

// Tabulates the context for each kind and neighbour mask at compile time. Mask 0x13 (east, west,
// north-east), for example, is counted as horizontal 2, vertical 0, diagonal 1.
constexpr ZeroCodingLookup makeZeroCodingLookup() {
    ZeroCodingLookup lookup{};
    for (int kind = 0; kind < 3; ++kind) {
        for (uint32_t mask = 0; mask < 256; ++mask) {
            const int horizontal = ((mask & kSigEast) ? 1 : 0) + ((mask & kSigWest) ? 1 : 0);
            const int vertical = ((mask & kSigNorth) ? 1 : 0) + ((mask & kSigSouth) ? 1 : 0);
            const int diagonal = std::popcount(mask >> 4);
            lookup[kind][mask] = static_cast<uint8_t>(zvZeroCodingContext(
                static_cast<TG3ZeroCodingKind>(kind), horizontal, vertical, diagonal));
        }
    }
    return lookup;
}

// Gives +1 for a significant positive neighbour, -1 for a significant negative one and 0 for one
// not yet significant, whatever its positive flag says.
constexpr int contribution(uint32_t index, uint32_t significant, uint32_t positive) {
    if ((index & significant) == 0) {
        return 0;
    }
    return (index & positive) ? 1 : -1;
}

// Two neighbours of equal sign count as one: 1 + 1 gives 1, while 1 - 1 cancels to 0.
constexpr int clampUnit(int value) {
    return value > 1 ? 1 : (value < -1 ? -1 : value);
}

constexpr std::array<TG3SignPrediction, 256> makeSignLookup() {
    std::array<TG3SignPrediction, 256> lookup{};
    for (uint32_t i = 0; i < 256; ++i) {
        // Moves the index back to bits 8 to 15, where the kSign and kPos masks apply. Index 0x11
        // becomes 0x1100, a positive east neighbour, so horizontal is 1 and vertical 0.
        const uint32_t bits = i << kSignShift;
        const int horizontal = clampUnit(contribution(bits, kSignEast, kPosEast) +
                                         contribution(bits, kSignWest, kPosWest));
        const int vertical = clampUnit(contribution(bits, kSignNorth, kPosNorth) +
                                       contribution(bits, kSignSouth, kPosSouth));
        lookup[i] = zvSignPrediction(horizontal, vertical);
    }
    return lookup;
}

constexpr ZeroCodingLookup kZeroCodingLookup = makeZeroCodingLookup();
constexpr std::array<TG3SignPrediction, 256> kSignLookup = makeSignLookup();

const TG3SignPrediction& signPredictionOf(uint32_t state) {
    return kSignLookup[(state >> kSignShift) & 0xFF];
}

// Records that the coefficient at `cell` became significant in the words of
// its neighbours. Raw planes tell only the four direct neighbours.
template <bool Diagonals>
inline void markSignificant(uint32_t* cell, std::ptrdiff_t stride, uint32_t negative) {
    // negative must be 0 or 1: 0 - 1 wraps to all ones and keeps the kPos flags, 1 - 1 gives 0 and
    // drops them.
    const uint32_t positive = negative - 1; // all ones when positive
    cell[0] |= kSignificant;
    // Directions are seen from the neighbour: this cell lies east of cell[-1]. There is no bounds
    // check, so the cell needs neighbours on all sides, which the state array's border supplies.
    cell[-1] |= kSigEast | kSignEast | (kPosEast & positive);
    cell[1] |= kSigWest | kSignWest | (kPosWest & positive);
    cell[-stride] |= kSigSouth | kSignSouth | (kPosSouth & positive);
    cell[stride] |= kSigNorth | kSignNorth | (kPosNorth & positive);
    if constexpr (Diagonals) {
        cell[-stride - 1] |= kSigSouthEast;
        cell[-stride + 1] |= kSigSouthWest;
        cell[stride - 1] |= kSigNorthEast;
        cell[stride + 1] |= kSigNorthWest;
    }
}

// Bits of a raw plane, most significant first, continuing across rows, taken
// from a 64-bit window refilled eight bytes at a time. Past the data it reads
// 1-bits, as the MQ decoder does.
class RawBitReader {
public:
    RawBitReader(const uint8_t* data, uint32_t length) : next_(data), end_(data + length) {}

    uint32_t next() {
        if (count_ == 0) {
            refill();
        }
        const uint32_t bit = static_cast<uint32_t>(window_ >> 63);
        window_ <<= 1;
        --count_;
        return bit;
    }

private:
    void refill() {
        window_ = 0;
        // The first byte lands in bits 56 to 63, so its top bit is the first that next returns.
        // Missing bytes are filled in one by one, so the length need not be a multiple of eight.
        for (int shift = 56; shift >= 0; shift -= 8) {
            const uint64_t byte = (next_ < end_) ? *next_++ : 0xFFu;
            window_ |= byte << shift;
        }
        count_ = 64;
    }

    const uint8_t* next_;
    const uint8_t* end_;
    uint64_t window_ = 0;
    int count_ = 0;
};

} // namespace

// One band's window in the destination and in the state array.
struct TG3SubblockDecoder::BandArea {
    uint32_t* out;            // the window's first coefficient
    std::ptrdiff_t outStride; // in coefficients
    int32_t cols;             // window size
    int32_t rows;
    std::ptrdiff_t stateStride; // cols + 2
    uint32_t firstIndex;        // position index of the window's first coefficient
    uint32_t subblockWidth;
};

// Old contents are not kept when the array grows, as decodeBand clears the cells it uses. A failed
// allocation sets the capacity to 0, so a later call tries again instead of using a null array.
bool TG3SubblockDecoder::reserveState(std::size_t cells) {
    stateCells_ = cells;
    if (cells <= stateCapacity_) {
        return true;
    }
    state_.reset(new (std::nothrow) uint32_t[cells]);
    stateCapacity_ = state_ ? cells : 0;
    return state_ != nullptr;
}

int32_t TG3SubblockDecoder::decode(const TG3SubblockCoding& coding,
                                   const TG3CoefficientTarget& target, bool midpoint) {
    if (coding.bandCount == 0) {
        return 0;
    }
    if (coding.planes == nullptr || target.bandPlanes == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    // Zeroes columns [first, last] of the subblock's rows [firstRow, lastRow]
    // in band b.
    const auto zero = [&](int b, int32_t firstRow, int32_t lastRow, int32_t first, int32_t last) {
        // A strip is empty when the window touches that edge: a window starting at column 0 asks
        // for the left strip 0 to -1.
        if (first > last) {
            return;
        }
        for (int32_t row = firstRow; row <= lastRow; ++row) {
            std::memset(target.bandPlanes[b] + row * target.rowStride + target.columnOffset + first,
                        0, static_cast<std::size_t>(last - first + 1) * sizeof(int32_t));
        }
    };

    TG3SubblockWindow window = coding.window;
    // The window is cut to the subblock before any pointer is formed from it; a subblock of width
    // or height 0 ends up with an empty window.
    window.firstCol = std::max(window.firstCol, 0);
    window.firstRow = std::max(window.firstRow, 0);
    window.lastCol = std::min<int32_t>(window.lastCol, coding.width - 1);
    window.lastRow = std::min<int32_t>(window.lastRow, coding.height - 1);
    if (window.isEmpty()) {
        for (int b = 0; b < coding.bandCount; ++b) {
            zero(b, 0, coding.height - 1, 0, coding.width - 1);
        }
        return 0;
    }

    const int32_t cols = window.lastCol - window.firstCol + 1;
    const int32_t rows = window.lastRow - window.firstRow + 1;
    // One extra cell on each side lets markSignificant write to the neighbours of edge
    // coefficients without tests. A 64 x 64 window takes 66 x 66 = 4356 cells.
    if (!reserveState(static_cast<std::size_t>(cols + 2) * static_cast<std::size_t>(rows + 2))) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    zeroCoding_ = kZeroCodingLookup[static_cast<int>(zvZeroCodingTable(coding.subband))].data();

    for (int b = 0; b < coding.bandCount; ++b) {
        int32_t* windowStart = target.bandPlanes[b] + window.firstRow * target.rowStride +
                               target.columnOffset + window.firstCol;
        const BandArea area{reinterpret_cast<uint32_t*>(windowStart),
                            target.rowStride,
                            cols,
                            rows,
                            cols + 2,
                            static_cast<uint32_t>(window.firstRow) * coding.width +
                                static_cast<uint32_t>(window.firstCol),
                            coding.width};
        // Coefficients outside the window are zero; those inside are written
        // by the band's first plane.
        zero(b, 0, window.firstRow - 1, 0, coding.width - 1);
        zero(b, window.lastRow + 1, coding.height - 1, 0, coding.width - 1);
        zero(b, window.firstRow, window.lastRow, 0, window.firstCol - 1);
        zero(b, window.firstRow, window.lastRow, window.lastCol + 1, coding.width - 1);
        // With no plane to decode, the window has not been written, so it is cleared here.
        if (!decodeBand(coding.planes + b * kTG3PlanesPerBand, area, midpoint)) {
            zero(b, window.firstRow, window.lastRow, window.firstCol, window.lastCol);
        }
    }
    return 0;
}

// Decodes the run of present planes in place. The run ends at the first gap, so planes after it
// are not read. State and contexts start afresh here, which keeps one band from influencing the
// next.
bool TG3SubblockDecoder::decodeBand(const TG3CodedPlane* planes, const BandArea& area,
                                    bool midpoint) {
    // Plane 0 would carry bit 31, which holds the sign while decoding; it is
    // never written and is skipped here.
    int plane = 1;
    while (plane < kTG3PlanesPerBand && (planes[plane].flags & kTG3PlanePresent) == 0) {
        ++plane;
    }
    if (plane == kTG3PlanesPerBand) {
        return false;
    }
    std::fill(state_.get(), state_.get() + stateCells_, 0u);
    contexts_ = zvInitialContexts();

    const int firstPlane = plane;
    int lastPlane = plane;
    for (; plane < kTG3PlanesPerBand && (planes[plane].flags & kTG3PlanePresent) != 0; ++plane) {
        const uint32_t bit = 1u << (31 - plane);
        const bool raw = (planes[plane].flags & kTG3PlaneRaw) != 0;
        // The first pass stores words instead of OR-ing into them, so the destination's old
        // contents do not matter; later passes build on what it stored.
        if (plane == firstPlane) {
            if (raw) {
                decodeRawPlane<true>(planes[plane], bit, area);
            } else {
                decodeMQPlane<true>(planes[plane], bit, area);
            }
        } else if (raw) {
            decodeRawPlane<false>(planes[plane], bit, area);
        } else {
            decodeMQPlane<false>(planes[plane], bit, area);
        }
        lastPlane = plane;
    }

    // Sign and magnitude to two's complement; truncated magnitudes move to the
    // middle of what the missing planes leave open, alternately h and h - 1
    // by position so that the reconstruction is not biased upwards.
    const uint32_t half = (midpoint && lastPlane != 31) ? (1u << (30 - lastPlane)) : 0u;
    for (int32_t y = 0; y < area.rows; ++y) {
        uint32_t* out = area.out + y * area.outStride;
        // The position counts over the whole subblock, so a coefficient gets the same choice of h
        // or h - 1 however the window is cut.
        const uint32_t rowIndex = area.firstIndex + static_cast<uint32_t>(y) * area.subblockWidth;
        for (int32_t x = 0; x < area.cols; ++x) {
            const uint32_t value = out[x];
            // Zero means that no plane made the coefficient significant, since a sign bit is
            // stored only together with a magnitude bit. It must not be moved to the middle.
            if (value == 0) {
                continue;
            }
            uint32_t magnitude = value & ~kNegativeBit;
            if (half != 0) {
                magnitude += half - (((rowIndex + static_cast<uint32_t>(x)) & 1u) ^ 1u);
            }
            out[x] = (value & kNegativeBit) ? (0u - magnitude) : magnitude;
        }
    }
    return true;
}

// Calls visit(state word, coefficient, state stride) for every coefficient of
// the window in raster order. Everything the loop needs is copied to locals
// first: the coefficient stores could otherwise alias the area's fields and
// force reloads.
template <typename Visit>
inline void TG3SubblockDecoder::forEachCoefficient(const BandArea& area, Visit visit) {
    const std::ptrdiff_t stride = area.stateStride;
    const int32_t rows = area.rows;
    const int32_t cols = area.cols;
    uint32_t* const firstOut = area.out;
    const std::ptrdiff_t outStride = area.outStride;
    uint32_t* const firstState = state_.get();
    for (int32_t y = 0; y < rows; ++y) {
        // Skips the border row above and the border column on the left, so state + x and out + x
        // belong to the same coefficient.
        uint32_t* state = firstState + (y + 1) * stride + 1;
        uint32_t* out = firstOut + y * outStride;
        for (int32_t x = 0; x < cols; ++x) {
            visit(state + x, out + x, stride);
        }
    }
}

// Takes one decision per coefficient, plus a sign decision when it becomes significant. Those
// already significant are refined; the others are zero-coded with the context of their neighbours.
// West and north neighbours already reflect this plane, east and south ones only the planes
// before.
template <bool First>
void TG3SubblockDecoder::decodeMQPlane(const TG3CodedPlane& plane, uint32_t bit,
                                       const BandArea& area) {
    TG3MQDecoder mq;
    mq.start(plane.data, plane.length);
    TG3MQContext* contexts = contexts_.data();
    const uint8_t* zeroCoding = zeroCoding_;
    forEachCoefficient(area, [&](uint32_t* state, uint32_t* out, std::ptrdiff_t stride) {
        const uint32_t s = *state;
        if constexpr (First) {
            if (mq.decode(contexts[zeroCoding[s & kNeighbourMask]])) {
                const TG3SignPrediction& sign = signPredictionOf(s);
                // The coded bit says whether the prediction failed: with predictedBit 1, a decoded
                // 0 means negative and a decoded 1 means positive.
                const uint32_t negative =
                    static_cast<uint32_t>(mq.decode(contexts[sign.context])) ^ sign.predictedBit;
                *out = bit | (negative << 31);
                markSignificant<true>(state, stride, negative);
            } else {
                *out = 0;
            }
        } else if (s & kSignificant) {
            // Neighbours matter only for the first refinement, after which kRefined takes
            // precedence. With s = kSignificant | kSigWest, this plane uses
            // kTG3RefineNeighbourContext and the next MQ plane kTG3RefineAgainContext.
            const int context = (s & kRefined)         ? kTG3RefineAgainContext
                                : (s & kNeighbourMask) ? kTG3RefineNeighbourContext
                                                       : kTG3RefineAloneContext;
            *out |= bit & (0u - static_cast<uint32_t>(mq.decode(contexts[context])));
            *state = s | kRefined;
        } else if (mq.decode(contexts[zeroCoding[s & kNeighbourMask]])) {
            // The output word is still 0 here, as no earlier plane gave this coefficient a bit, so
            // OR-ing in the bit and the sign is enough.
            const TG3SignPrediction& sign = signPredictionOf(s);
            const uint32_t negative =
                static_cast<uint32_t>(mq.decode(contexts[sign.context])) ^ sign.predictedBit;
            *out |= bit | (negative << 31);
            markSignificant<true>(state, stride, negative);
        }
    });
}

// Handles the same cases as decodeMQPlane without contexts: one bit for the magnitude and, right
// after a 1 that makes the coefficient significant, one for the sign. The state words are still
// kept up, since a later MQ plane picks its contexts from them.
template <bool First>
void TG3SubblockDecoder::decodeRawPlane(const TG3CodedPlane& plane, uint32_t bit,
                                        const BandArea& area) {
    RawBitReader bits(plane.data, plane.length);
    forEachCoefficient(area, [&](uint32_t* state, uint32_t* out, std::ptrdiff_t stride) {
        const uint32_t s = *state;
        if constexpr (First) {
            if (bits.next()) {
                const uint32_t negative = bits.next() ^ signPredictionOf(s).predictedBit;
                *out = bit | (negative << 31);
                markSignificant<false>(state, stride, negative);
            } else {
                *out = 0;
            }
        } else if (s & kSignificant) {
            *out |= bit & (0u - bits.next());
            *state = s | kRefined;
        } else if (bits.next()) {
            const uint32_t negative = bits.next() ^ signPredictionOf(s).predictedBit;
            *out |= bit | (negative << 31);
            // The diagonal flags stay unset, so a later MQ plane chooses the zero-coding contexts
            // of the diagonal neighbours without counting this coefficient.
            markSignificant<false>(state, stride, negative);
        }
    });
}

} // namespace Zenvarlabs
