#include "tessara/tg2decoder/TG2SubblockDecoder.h"

#include "tessara/tg2decoder/TG2DecodeStatus.h"

#include <algorithm>

namespace Zenvarlabs {

TG2ResumeState* TG2ResumeList::find(const TG2ResumeKey& key) {
    const auto found = entries_.find(key);
    return found != entries_.end() ? &found->second : nullptr;
}

void TG2ResumeList::insertFront(const TG2ResumeKey& key, const TG2ResumeState& state) {
    entries_.insert_or_assign(key, state);
}

void TG2ResumeList::remove(const TG2ResumeKey& key) {
    entries_.erase(key);
}

namespace {

constexpr int32_t kDataStart = 2; // after the 0xFF 0xA3 marker

// Reads bits most significant first, skipping the 0x00 stuffed after every
// 0xFF, and never beyond the bytes it was given. Holds up to 64 bits ahead,
// left-aligned in one word, refilled a byte at a time; asking for more bits
// than remain in the data throws 8022.
class TG2BitReader {
public:
    TG2BitReader(const uint8_t* bytes, uint32_t length, const TG2ResumeState& state)
        : bytes_(bytes), length_(length), next_(state.nextByteOffset) {
        if (state.bitsUsed < 8) {
            const int used = state.bitsUsed < 0 ? 0 : state.bitsUsed;
            buffer_ = uint64_t{static_cast<uint8_t>(state.currentByte << used)} << 56;
            bits_ = 8 - used;
        }
    }

    // At least `count` (<= 57) bits held unless the data end first.
    void ensure(int count) {
        if (bits_ < count) {
            refill();
        }
    }

    int available() const { return bits_; }

    // The next `count` (1 to 16) bits without using them; zeros past the data.
    uint32_t peek(int count) const { return static_cast<uint32_t>(buffer_ >> (64 - count)); }

    // Bit `index` (0 = the next) of those held.
    uint32_t bitAt(int index) const { return static_cast<uint32_t>(buffer_ >> (63 - index)) & 1u; }

    void skip(int count) {
        if (count > bits_) {
            zvTG2Throw(ZVI_STS_TG2_DecodeError);
        }
        buffer_ <<= count;
        bits_ -= count;
    }

    uint32_t bits(int count) {
        ensure(count);
        const uint32_t value = peek(count);
        skip(count);
        return value;
    }

    // The position of the next unused bit, as the byte it lies in and the
    // offset of the byte after it: the bytes held whole are given back.
    void save(TG2ResumeState* state) const {
        int64_t next = next_;
        int held = bits_;
        for (; held >= 8; held -= 8) {
            const auto byte = static_cast<uint8_t>(buffer_ >> (64 - held));
            next -= byte == 0xFF ? 2 : 1;
        }
        state->nextByteOffset = static_cast<int32_t>(next);
        if (held > 0) {
            state->currentByte = static_cast<uint8_t>(buffer_ >> (64 - held));
            state->bitsUsed = 8 - held;
        } else {
            state->currentByte = 0;
            state->bitsUsed = 8;
        }
    }

private:
    void refill() {
        if (next_ < 0) {
            return; // a state pointing before the data: every read fails
        }
        while (bits_ <= 56 && next_ < length_) {
            const uint8_t byte = bytes_[next_++];
            if (byte == 0xFF) {
                ++next_; // the stuffed 0x00
            }
            buffer_ |= uint64_t{byte} << (56 - bits_);
            bits_ += 8;
        }
    }

    const uint8_t* bytes_;
    int64_t length_;
    int64_t next_;
    uint64_t buffer_ = 0;
    int bits_ = 0;
};

// One decoded symbol: either a coefficient or a run of zeros.
struct TG2Symbol {
    bool isRun = false;
    int64_t run = 0;
    int32_t value = 0;
};

// The code value of the next symbol: from the look-ahead table, or for a long
// code by walking the tree from the root.
inline int readCode(const TG2HuffmanTable& table, TG2BitReader& reader) {
    constexpr int kLookahead = TG2HuffmanTable::kLookaheadBits;
    reader.ensure(2 * TG2HuffmanTable::kMaxCodeLength); // the code and its raw bits
    const uint16_t entry = table.lookahead[reader.peek(kLookahead)];
    if (entry != 0) {
        reader.skip(entry >> 8);
        return entry & 0xFF;
    }
    int node = 0;
    for (int depth = 0; depth < TG2HuffmanTable::kMaxCodeLength; ++depth) {
        if (depth >= reader.available()) {
            break; // the data end inside the code
        }
        const int16_t child =
            reader.bitAt(depth) != 0 ? table.oneChild[node] : table.zeroChild[node];
        if (child == TG2HuffmanTable::kNoChild) {
            break;
        }
        if (child >= TG2HuffmanTable::kLeafBase) {
            reader.skip(depth + 1);
            return child - TG2HuffmanTable::kLeafBase;
        }
        node = child;
    }
    zvTG2Throw(ZVI_STS_TG2_DecodeError);
}

inline TG2Symbol readSymbol(const TG2HuffmanTable& table, TG2BitReader& reader) {
    const int v = readCode(table, reader);
    TG2Symbol symbol;
    if (v <= 100) {
        symbol.isRun = true;
        symbol.run = v;
    } else if (v >= 107) {
        symbol.value = v - 180;
    } else if (v == 101) {
        symbol.value = static_cast<int32_t>(reader.bits(8));
    } else if (v == 102) {
        symbol.value = -static_cast<int32_t>(reader.bits(8));
    } else if (v == 103) {
        symbol.value = static_cast<int16_t>(reader.bits(16));
    } else if (v == 104) {
        symbol.value = -static_cast<int32_t>(static_cast<int16_t>(reader.bits(16)));
    } else if (v == 105) {
        symbol.isRun = true;
        symbol.run = reader.bits(8);
    } else {
        symbol.isRun = true;
        symbol.run = reader.bits(16);
    }
    return symbol;
}

} // namespace

bool tg2DecodeSubblock(const TG2HuffmanTable& table, const uint8_t* bytes, uint32_t length,
                       int32_t* output, const ZVIPixelRect& subblock, const ZVIPixelRect& wanted,
                       const TG2ResumeState* from, TG2ResumeState* next) {
    TG2ResumeState start;
    if (from != nullptr) {
        start = *from;
    } else {
        if (length < 2 || bytes[0] != 0xFF || bytes[1] != 0xA3) {
            zvTG2Throw(ZVI_STS_TG2_MissingSubblockMarker);
        }
        if (length >= 4 && bytes[2] == 0xFF && bytes[3] != 0x00) {
            return false; // a subblock without coefficients
        }
        start.nextByteOffset = kDataStart;
    }

    const int64_t w = int64_t{subblock.lastCol} - subblock.firstCol + 1;
    const int64_t area = w * (int64_t{subblock.lastRow} - subblock.firstRow + 1);
    const int64_t u = int64_t{wanted.lastCol} - wanted.firstCol + 1;
    const int64_t total = u * (int64_t{wanted.lastRow} - wanted.firstRow + 1);

    TG2BitReader reader(bytes, length, start);
    int64_t count = start.coefficientCount;
    int64_t a = w * (wanted.firstRow - subblock.firstRow) + (wanted.firstCol - subblock.firstCol);
    int64_t e = a + u;
    int64_t out = 0;

    // Runs never reach past the subblock's last coefficient.
    auto advance = [&count, area](int64_t n) { count = std::min(area, count + n); };
    while (out < total) {
        // Reach the current row segment; a run that covers it whole skips it
        // (those samples stay 0) and the next segment must be reached again.
        while (count < a) {
            TG2Symbol symbol = readSymbol(table, reader);
            advance(symbol.isRun ? symbol.run : 1);
        }
        if (e < count) {
            a += w;
            e += w;
            out += u;
            continue;
        }
        out += count - a; // zeros of a run that entered the segment
        while (count < e && out < total) {
            TG2Symbol symbol = readSymbol(table, reader);
            if (!symbol.isRun) {
                output[out++] = symbol.value;
                advance(1);
            } else {
                out += std::min(e - count, symbol.run);
                advance(symbol.run);
            }
        }
        a += w;
        e += w;
    }

    if (wanted.lastCol == subblock.lastCol && wanted.lastRow == subblock.lastRow) {
        return false;
    }
    reader.save(next);
    next->coefficientCount = count;
    return true;
}

} // namespace Zenvarlabs
