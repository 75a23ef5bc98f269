// The bit-by-bit decoding tree of one coded band's canonical Huffman code.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

// Node 0 is the root, inner nodes are 1 to 255. A child entry holds an inner
// node, a leaf (kLeafBase + code value) or kNoChild.
//
// Decoders look most codes up at once: `lookahead` is indexed by the next
// kLookaheadBits bits and holds (code length << 8) | code value for a code of
// at most that many bits; 0 where the code is longer or the bits start no
// code, and the tree decides bit by bit.
struct TG2HuffmanTable {
    static constexpr int16_t kNoChild = 666;
    static constexpr int16_t kLeafBase = 256;
    static constexpr int kMaxCodeLength = 16;
    static constexpr int kMaxNodes = 256;
    static constexpr int kLookaheadBits = 10;

    uint8_t codeCounts[kMaxCodeLength] = {};
    int16_t zeroChild[kMaxNodes] = {};
    int16_t oneChild[kMaxNodes] = {};
    uint16_t lookahead[1 << kLookaheadBits] = {};
};

// Builds the canonical code (first code 0, each next code the previous + 1,
// shifted left once per step up in length) from the number of codes of each
// length 1 to 16 and the code values in code order. 0, or 8022 when the counts
// name more than 256 codes or more codes than their lengths can hold (the
// table is then unusable).
[[nodiscard]] int32_t tg2BuildHuffmanTable(TG2HuffmanTable* table, const uint8_t codeCounts[16],
                                           const uint8_t* codeValues);

} // namespace Zenvarlabs
