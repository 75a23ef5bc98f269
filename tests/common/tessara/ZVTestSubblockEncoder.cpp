/*
 * Codes one band of integer coefficients as bit planes, highest bit first, either arithmetically
 * coded or as plain bits. The band coder copies the window's magnitudes and signs, then scans
 * plane after plane; significance flags and adaptive contexts carry over, so a plane's bytes
 * depend on the planes before it. Each arithmetically coded plane gets its own encoder, flushed at
 * the plane's end, so planes can be stored and measured apart. The last function turns the owned
 * bytes into the pointer-and-length views the decoder takes.
 */
#include "common/tessara/ZVTestSubblockEncoder.h"

#include "tessara/tg3decoder/TG3MQDecoder.h"
#include "tessara/tg3decoder/TG3SubblockContexts.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <stdexcept>

namespace Zenvarlabs {

void ZVTestMQEncoder::start() {
    // The scratch byte gives byteOut() a previous byte to test for 0xFF and to carry into before
    // any real byte exists; flush() drops it.
    bytes_.assign(1, 0);
    a_ = 0x8000;
    c_ = 0;
    ct_ = 12;
}

// The lower Qe part of the interval goes to the less probable symbol and the rest to the more
// probable one, unless the rest is smaller; then they swap. With A 0x8000 and Qe 0x5601 the rest
// is 0x29FF, so the more probable symbol takes Qe and C stays put. The context adapts only when
// the interval is renormalised.
void ZVTestMQEncoder::encode(int symbol, Context& context) {
    const TG3MQProbability& row = kTG3MQProbabilities[context.state];
    const uint32_t qe = row.qe;
    a_ -= qe;
    if (symbol == context.mps) {
        if ((a_ & 0x8000) != 0) {
            c_ += qe;
            return;
        }
        if (a_ < qe) {
            a_ = qe;
        } else {
            c_ += qe;
        }
        context.state = row.nextMps;
    } else {
        if (a_ < qe) {
            c_ += qe;
        } else {
            a_ = qe;
        }
        if (row.switchMps) {
            context.mps = 1 - context.mps;
        }
        context.state = row.nextLps;
    }
    renormalize();
}

void ZVTestMQEncoder::renormalize() {
    do {
        a_ <<= 1;
        c_ <<= 1;
        if (--ct_ == 0) {
            byteOut();
        }
    } while ((a_ & 0x8000) == 0);
}

// Moves the top bits of C into the buffer. After a 0xFF the next byte takes only 7 new bits,
// leaving its top bit free for a carry, so a carry never runs back past one byte.
void ZVTestMQEncoder::byteOut() {
    if (bytes_.back() == 0xFF) {
        bytes_.push_back(static_cast<uint8_t>(c_ >> 20));
        c_ &= 0xFFFFF;
        ct_ = 7;
        return;
    }
    if (c_ >= 0x8000000) {
        // Carry into the byte already written.
        ++bytes_.back();
        // The carry itself made a 0xFF, so the 7-bit rule holds for the next byte too; bit 27 is
        // cleared first because it has just been added.
        if (bytes_.back() == 0xFF) {
            c_ &= 0x7FFFFFF;
            bytes_.push_back(static_cast<uint8_t>(c_ >> 20));
            c_ &= 0xFFFFF;
            ct_ = 7;
            return;
        }
    }
    bytes_.push_back(static_cast<uint8_t>(c_ >> 19));
    c_ &= 0x7FFFF;
    ct_ = 8;
}

std::vector<uint8_t> ZVTestMQEncoder::flush() {
    // Set as many low bits of C as the interval allows.
    const uint32_t top = c_ + a_;
    c_ |= 0xFFFF;
    // A is at least 0x8000 here, so stepping back by 0x8000 lands inside the interval: with C 0
    // and A 0x8000, 0xFFFF is past the top and becomes 0x7FFF.
    if (c_ >= top) {
        c_ -= 0x8000;
    }
    // The registers are not reset afterwards, so start() must come before another stream.
    c_ <<= ct_;
    byteOut();
    c_ <<= ct_;
    byteOut();
    std::vector<uint8_t> code(bytes_.begin() + 1, bytes_.end());
    // A final 0xFF says nothing the decoder would not assume past the end.
    if (!code.empty() && code.back() == 0xFF) {
        code.pop_back();
    }
    return code;
}

namespace {

// Bits packed most significant first; the last byte is padded with zeros.
class BitPacker {
public:
    void put(bool bit) {
        if (count_ % 8 == 0) {
            bytes_.push_back(0);
        }
        if (bit) {
            bytes_.back() |= static_cast<uint8_t>(0x80u >> (count_ % 8));
        }
        ++count_;
    }
    // Moves the buffer out while count_ stays, so a packer serves one plane.
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
    std::size_t count_ = 0;
};

// The plane coder of one band. Each coefficient carries plain flags; the
// context of a decision is computed from neighbour counts every time.
class BandCoder {
public:
    // Keeps a reference to the options, which must outlive the coder; the coefficients are read
    // only here. An empty window leaves 0 columns and rows, so no plane is coded.
    BandCoder(const int32_t* coefficients, const ZVTestSubblockOptions& options)
        : options_(options), kind_(zvZeroCodingTable(options.subband)) {
        const TG3SubblockWindow& w = options.window;
        if (!w.isEmpty()) {
            cols_ = w.lastCol - w.firstCol + 1;
            rows_ = w.lastRow - w.firstRow + 1;
        }
        magnitudes_.resize(static_cast<std::size_t>(cols_) * rows_);
        negative_.resize(magnitudes_.size());
        // From here x and y count from the window's corner, and anything outside the window is an
        // insignificant neighbour.
        for (int y = 0; y < rows_; ++y) {
            for (int x = 0; x < cols_; ++x) {
                const int64_t value =
                    coefficients[(w.firstRow + y) * options.width + w.firstCol + x];
                if (value <= INT32_MIN) {
                    throw std::invalid_argument("coefficient magnitude must stay below 2^31");
                }
                magnitudes_[at(x, y)] = static_cast<uint32_t>(std::llabs(value));
                negative_[at(x, y)] = value < 0;
            }
        }
        flags_.resize(magnitudes_.size());
        contexts_[0] = {4, 0};
        contexts_[17] = {3, 0};
        contexts_[18] = {46, 0};
    }

    ZVTestBandPlanes run() {
        ZVTestBandPlanes planes;
        uint32_t largest = 0;
        for (uint32_t m : magnitudes_) {
            largest = std::max(largest, m);
        }
        if (largest == 0) {
            return planes;
        }
        // A largest magnitude of 5 has 29 leading zeros, so planes 29, 30 and 31 carry its bits 4,
        // 2 and 1.
        const int firstPlane = std::countl_zero(largest); // plane p carries 2^(31 - p)
        bool raw = false;
        for (int p = firstPlane; p <= options_.lastPlane && p < kTG3PlanesPerBand; ++p) {
            const uint32_t bit = 1u << (31 - p);
            // Once set, raw holds for the rest of the band, while a bit in rawPlanes affects its
            // own plane alone.
            raw = raw || p >= options_.firstRawPlane;
            ZVTestCodedPlane& plane = planes[p];
            plane.present = true;
            if (raw || ((options_.rawPlanes >> p) & 1u) != 0) {
                plane.raw = true;
                plane.bytes = codeRaw(bit);
            } else if (!options_.automaticRaw) {
                plane.bytes = codeMQ(bit);
            } else {
                // Both codings must start from the same flags, since each changes them. Contexts
                // are put back only if raw wins, because codeRaw() leaves them alone.
                const std::vector<Flags> before = flags_;
                const auto contextsBefore = contexts_;
                std::vector<uint8_t> rawBytes = codeRaw(bit);
                const std::vector<Flags> afterRaw = flags_;
                flags_ = before;
                plane.bytes = codeMQ(bit);
                // A tie keeps the MQ code.
                if (plane.bytes.size() > rawBytes.size()) {
                    flags_ = afterRaw;
                    contexts_ = contextsBefore;
                    plane.bytes = std::move(rawBytes);
                    plane.raw = true;
                    raw = true;
                }
            }
        }
        return planes;
    }

private:
    struct Flags {
        bool significant = false;
        bool seenDiagonally = false; // became significant in an MQ plane
        bool refined = false;
    };

    std::size_t at(int x, int y) const { return static_cast<std::size_t>(y) * cols_ + x; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < cols_ && y < rows_; }
    bool significant(int x, int y) const { return inside(x, y) && flags_[at(x, y)].significant; }
    // Diagonal neighbours that became significant in a raw plane are not counted, though
    // horizontal and vertical ones are; this matters only when an MQ plane follows a raw one.
    bool diagonalSignificant(int x, int y) const {
        return inside(x, y) && flags_[at(x, y)].seenDiagonally;
    }
    // +1 for a significant positive neighbour, -1 for a negative one.
    int signOf(int x, int y) const {
        if (!significant(x, y)) {
            return 0;
        }
        return negative_[at(x, y)] ? -1 : 1;
    }
    static int clampUnit(int v) { return std::clamp(v, -1, 1); }

    int horizontalCount(int x, int y) const {
        return significant(x - 1, y) + significant(x + 1, y);
    }
    int verticalCount(int x, int y) const { return significant(x, y - 1) + significant(x, y + 1); }
    int diagonalCount(int x, int y) const {
        return diagonalSignificant(x - 1, y - 1) + diagonalSignificant(x + 1, y - 1) +
               diagonalSignificant(x - 1, y + 1) + diagonalSignificant(x + 1, y + 1);
    }
    // Two positive neighbours on one axis sum to 2 and clamp to 1; a positive and a negative
    // cancel to 0.
    TG3SignPrediction signPrediction(int x, int y) const {
        return zvSignPrediction(clampUnit(signOf(x - 1, y) + signOf(x + 1, y)),
                                clampUnit(signOf(x, y - 1) + signOf(x, y + 1)));
    }

    // One pass in row order, with flags updated at once: left and upper neighbours already reflect
    // this plane, right and lower ones only earlier planes. Changing the order would change the
    // contexts and the bytes.
    std::vector<uint8_t> codeMQ(uint32_t bit) {
        ZVTestMQEncoder encoder;
        for (int y = 0; y < rows_; ++y) {
            for (int x = 0; x < cols_; ++x) {
                Flags& f = flags_[at(x, y)];
                const int set = (magnitudes_[at(x, y)] & bit) != 0;
                if (f.significant) {
                    const bool anyNeighbour =
                        horizontalCount(x, y) + verticalCount(x, y) + diagonalCount(x, y) > 0;
                    encoder.encode(set, contexts_[zvRefinementContext(f.refined, anyNeighbour)]);
                    f.refined = true;
                    continue;
                }
                const int context = zvZeroCodingContext(kind_, horizontalCount(x, y),
                                                        verticalCount(x, y), diagonalCount(x, y));
                encoder.encode(set, contexts_[context]);
                if (set) {
                    const TG3SignPrediction prediction = signPrediction(x, y);
                    encoder.encode(int(negative_[at(x, y)]) ^ prediction.predictedBit,
                                   contexts_[prediction.context]);
                    f.significant = true;
                    f.seenDiagonally = true;
                }
            }
        }
        return encoder.flush();
    }

    // Same scan and sign rule as codeMQ(), but seenDiagonally stays clear and no context adapts.
    std::vector<uint8_t> codeRaw(uint32_t bit) {
        BitPacker bits;
        for (int y = 0; y < rows_; ++y) {
            for (int x = 0; x < cols_; ++x) {
                Flags& f = flags_[at(x, y)];
                const bool set = (magnitudes_[at(x, y)] & bit) != 0;
                bits.put(set);
                if (f.significant) {
                    f.refined = true;
                } else if (set) {
                    bits.put((int(negative_[at(x, y)]) ^ signPrediction(x, y).predictedBit) != 0);
                    f.significant = true;
                }
            }
        }
        return bits.take();
    }

    const ZVTestSubblockOptions& options_;
    TG3ZeroCodingKind kind_;
    int cols_ = 0;
    int rows_ = 0;
    std::vector<uint32_t> magnitudes_;
    std::vector<bool> negative_;
    std::vector<Flags> flags_;
    std::array<ZVTestMQEncoder::Context, kTG3ContextCount> contexts_{};
};

} // namespace

ZVTestBandPlanes zvTestEncodeSubblockBand(const int32_t* coefficients,
                                          const ZVTestSubblockOptions& options) {
    return BandCoder(coefficients, options).run();
}

// The views point into the bands' byte vectors, so the bands must outlive them unchanged. Absent
// planes keep a zero-length entry, which puts plane p of band b at b * kTG3PlanesPerBand + p.
std::vector<TG3CodedPlane> zvTestPlaneViews(const std::vector<ZVTestBandPlanes>& bands) {
    std::vector<TG3CodedPlane> views;
    views.reserve(bands.size() * kTG3PlanesPerBand);
    for (const ZVTestBandPlanes& band : bands) {
        for (const ZVTestCodedPlane& plane : band) {
            TG3CodedPlane view;
            view.data = plane.bytes.data();
            view.length = static_cast<uint32_t>(plane.bytes.size());
            view.flags = static_cast<uint8_t>((plane.present ? kTG3PlanePresent : 0) |
                                              (plane.raw ? kTG3PlaneRaw : 0));
            views.push_back(view);
        }
    }
    return views;
}

} // namespace Zenvarlabs
