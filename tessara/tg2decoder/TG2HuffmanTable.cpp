#include "tessara/tg2decoder/TG2HuffmanTable.h"

#include "support/ZVStatusData.h"
#include "tessara/tg2decoder/TG2DecodeStatus.h"

#include <algorithm>
#include <iterator>

namespace Zenvarlabs {

namespace {

// Follows (creating on the way) the inner nodes of a code's leading bits and
// stores the leaf at its last bit. False when the code runs into a leaf or an
// occupied slot, or the tree has no free inner node left.
bool insertCode(TG2HuffmanTable* table, uint32_t code, int length, int value, int* nextFree) {
    int node = 0;
    for (int bit = length - 1; bit > 0; --bit) {
        int16_t* child =
            ((code >> bit) & 1u) != 0 ? &table->oneChild[node] : &table->zeroChild[node];
        if (*child == TG2HuffmanTable::kNoChild) {
            if (*nextFree >= TG2HuffmanTable::kMaxNodes) {
                return false;
            }
            *child = static_cast<int16_t>((*nextFree)++);
        } else if (*child >= TG2HuffmanTable::kLeafBase) {
            return false;
        }
        node = *child;
    }
    int16_t* leaf = (code & 1u) != 0 ? &table->oneChild[node] : &table->zeroChild[node];
    if (*leaf != TG2HuffmanTable::kNoChild) {
        return false;
    }
    *leaf = static_cast<int16_t>(TG2HuffmanTable::kLeafBase + value);
    return true;
}

} // namespace

int32_t tg2BuildHuffmanTable(TG2HuffmanTable* table, const uint8_t codeCounts[16],
                             const uint8_t* codeValues) {
    std::copy(codeCounts, codeCounts + TG2HuffmanTable::kMaxCodeLength, table->codeCounts);
    std::fill(std::begin(table->zeroChild), std::end(table->zeroChild), TG2HuffmanTable::kNoChild);
    std::fill(std::begin(table->oneChild), std::end(table->oneChild), TG2HuffmanTable::kNoChild);
    std::fill(std::begin(table->lookahead), std::end(table->lookahead), uint16_t{0});

    int total = 0;
    for (int i = 0; i < TG2HuffmanTable::kMaxCodeLength; ++i) {
        total += codeCounts[i];
    }
    if (total > 256) {
        return zvReportStatus(ZVI_STS_TG2_DecodeError);
    }

    uint32_t code = 0;
    int position = 0;
    int nextFree = 1;
    for (int length = 1; length <= TG2HuffmanTable::kMaxCodeLength; ++length) {
        for (int i = 0; i < codeCounts[length - 1]; ++i) {
            // A code that no longer fits its length means the counts are
            // over-subscribed.
            if (code >= (1u << length) ||
                !insertCode(table, code, length, codeValues[position], &nextFree)) {
                return zvReportStatus(ZVI_STS_TG2_DecodeError);
            }
            if (length <= TG2HuffmanTable::kLookaheadBits) {
                // Every continuation of the code's bits looks it up.
                const int spare = TG2HuffmanTable::kLookaheadBits - length;
                const auto entry = static_cast<uint16_t>((length << 8) | codeValues[position]);
                std::fill(table->lookahead + (code << spare),
                          table->lookahead + ((code + 1) << spare), entry);
            }
            ++code;
            ++position;
        }
        code <<= 1;
    }
    return 0;
}

} // namespace Zenvarlabs
