// Run-length Huffman decoding of one coded subblock into the integers of a
// wanted rectangle, able to stop at the last wanted coefficient and resume
// there for the next strip.
#pragma once

#include "core/ZVIScene.h"
#include "tessara/tg2decoder/TG2HuffmanTable.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace Zenvarlabs {

// Where a partly decoded subblock stopped.
struct TG2ResumeState {
    int32_t nextByteOffset = 0; // of the next byte to load, from the subblock's start
    uint8_t currentByte = 0;
    int32_t bitsUsed = 8;         // of the current byte; 8 when it is spent
    int64_t coefficientCount = 0; // decoded so far, in raster order over the subblock
};

struct TG2ResumeKey {
    int32_t band = 0;
    int32_t block = 0;
    int32_t leaf = 0;
    int32_t subblock = 0;

    bool operator==(const TG2ResumeKey&) const = default;
};

struct TG2ResumeKeyHash {
    std::size_t operator()(const TG2ResumeKey& key) const {
        uint64_t h = static_cast<uint32_t>(key.band);
        h = h * 0x9E3779B97F4A7C15ULL + static_cast<uint32_t>(key.block);
        h = h * 0x9E3779B97F4A7C15ULL + static_cast<uint32_t>(key.leaf);
        h = h * 0x9E3779B97F4A7C15ULL + static_cast<uint32_t>(key.subblock);
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// The partly decoded subblocks of one decode, by subblock.
class TG2ResumeList {
public:
    // Null when the key has no entry. Every subblock of a strip asks, so the
    // look-up is a hash, not a walk.
    TG2ResumeState* find(const TG2ResumeKey& key);
    // Stores the state of key, replacing an earlier one.
    void insertFront(const TG2ResumeKey& key, const TG2ResumeState& state);
    void remove(const TG2ResumeKey& key);
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }

private:
    std::unordered_map<TG2ResumeKey, TG2ResumeState, TG2ResumeKeyHash> entries_;
};

// Decodes the coefficients of `wanted` (inside `subblock`) from `bytes`
// (`length` bytes: the subblock's coded data and the two bytes after it) into
// `output`, row by row, leaving untouched the entries of an empty subblock.
// Starts from `from` when given, else from the 0xFF 0xA3 marker. Returns true
// with `*next` set when coefficients of the subblock remain after `wanted`.
// Throws ZVUtilException: 8021 missing marker, 8022 a code outside the table
// or data that end before the wanted coefficients do.
bool tg2DecodeSubblock(const TG2HuffmanTable& table, const uint8_t* bytes, uint32_t length,
                       int32_t* output, const ZVIPixelRect& subblock, const ZVIPixelRect& wanted,
                       const TG2ResumeState* from, TG2ResumeState* next);

} // namespace Zenvarlabs
