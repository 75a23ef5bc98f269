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
// 0xFF, and never beyond the bytes it was given.
class TG2BitReader {
public:
    TG2BitReader(const uint8_t* bytes, uint32_t length, const TG2ResumeState& state)
        : bytes_(bytes), length_(length), next_(state.nextByteOffset), current_(state.currentByte),
          used_(state.bitsUsed) {}

    uint32_t bit() {
        if (used_ >= 8) {
            load();
        }
        return (current_ >> (7 - used_++)) & 1u;
    }

    uint32_t bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = (value << 1) | bit();
        }
        return value;
    }

    void save(TG2ResumeState* state) const {
        state->nextByteOffset = next_;
        state->currentByte = current_;
        state->bitsUsed = used_;
    }

private:
    void load() {
        if (next_ < 0 || static_cast<uint32_t>(next_) >= length_) {
            zvTG2Throw(ZVI_STS_TG2_DecodeError);
        }
        current_ = bytes_[next_++];
        if (current_ == 0xFF) {
            ++next_; // the stuffed 0x00
        }
        used_ = 0;
    }

    const uint8_t* bytes_;
    uint32_t length_;
    int32_t next_;
    uint8_t current_;
    int32_t used_;
};

// One decoded symbol: either a coefficient or a run of zeros.
struct TG2Symbol {
    bool isRun = false;
    int64_t run = 0;
    int32_t value = 0;
};

TG2Symbol readSymbol(const TG2HuffmanTable& table, TG2BitReader& reader) {
    int node = 0;
    for (int depth = 0;; ++depth) {
        int16_t child = reader.bit() != 0 ? table.oneChild[node] : table.zeroChild[node];
        if (child == TG2HuffmanTable::kNoChild || depth >= TG2HuffmanTable::kMaxCodeLength) {
            zvTG2Throw(ZVI_STS_TG2_DecodeError);
        }
        if (child >= TG2HuffmanTable::kLeafBase) {
            node = child - TG2HuffmanTable::kLeafBase;
            break;
        }
        node = child;
    }
    const int v = node;
    TG2Symbol symbol;
    if (v <= 100) {
        symbol.isRun = true;
        symbol.run = v;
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
    } else if (v == 106) {
        symbol.isRun = true;
        symbol.run = reader.bits(16);
    } else {
        symbol.value = v - 180;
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
