// The decoded blocks a reader keeps between reads: the tiles or strips of a
// file, or bands of rows decoded together, so that reads of any size and in
// any order decode each block once while the blocks fit.
//
// A reader keys its blocks by what tells them apart: a group (a resolution,
// a plane, the layers decoded) and the block's number within the group. A
// block is found by its key in constant time; the bytes the kept blocks hold
// are bounded (the strip memory limit unless set), and the least recently
// used block is given up first when a new one needs room. Which blocks the
// reads have passed, and will not need again, only the reader knows: it
// drops them itself (dropIf).
//
// Not thread-safe: a reader that decodes blocks on several threads keeps
// them from the thread that waits for the decodes.
//
//     struct Tile : ZVIDecodedBlock { std::vector<int32_t> samples; };
//     ZVIDecodedBlockCache cache;
//     if (auto* tile = static_cast<Tile*>(cache.find({level, index}))) ...
//     cache.keep({level, index}, std::move(decoded), bytes, bytesOfTheRead);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>

namespace Zenvarlabs {

// What a cache holds: a reader derives its blocks from this.
class ZVIDecodedBlock {
public:
    virtual ~ZVIDecodedBlock() = default;
};

struct ZVIDecodedBlockKey {
    uint64_t group = 0;
    uint64_t index = 0;

    bool operator==(const ZVIDecodedBlockKey& other) const = default;
};

class ZVIDecodedBlockCache {
public:
    // Bounded by the strip memory limit.
    ZVIDecodedBlockCache();
    explicit ZVIDecodedBlockCache(uint64_t limit);
    ZVIDecodedBlockCache(const ZVIDecodedBlockCache&) = delete;
    ZVIDecodedBlockCache& operator=(const ZVIDecodedBlockCache&) = delete;

    // The most bytes the kept blocks take, together with what a caller
    // reserves beside them when it keeps one; a lower limit gives up blocks
    // at once.
    void setLimit(uint64_t bytes);
    uint64_t getLimit() const { return limit_; }
    // Bytes and number of the blocks kept.
    uint64_t getBytes() const { return bytes_; }
    std::size_t getCount() const { return index_.size(); }

    // The block kept under the key, now the most recently used; null when
    // none is.
    ZVIDecodedBlock* find(const ZVIDecodedBlockKey& key);
    // Whether a block is kept under the key (its use unchanged).
    bool contains(const ZVIDecodedBlockKey& key) const;
    // The block kept under the key, its use unchanged (so that a dropIf
    // predicate may look at the block it judges, or a caller note something
    // in a block without making it recent); null when none is.
    ZVIDecodedBlock* peek(const ZVIDecodedBlockKey& key);
    const ZVIDecodedBlock* peek(const ZVIDecodedBlockKey& key) const;

    // Keeps a block of `bytes` bytes under the key, in place of any block
    // kept there, as the most recently used. The least recently used blocks
    // are given up while the kept ones and `reserve` (memory the caller
    // holds besides, such as the buffers of the read in progress) exceed the
    // limit. A block that does not fit beside the reserve even alone is not
    // kept, nor is one the cache has no memory to record: false, and the
    // block is freed.
    bool keep(const ZVIDecodedBlockKey& key, std::unique_ptr<ZVIDecodedBlock> block, uint64_t bytes,
              uint64_t reserve = 0);
    // Gives up the least recently used blocks until the kept ones and
    // `reserve` fit the limit (or none is left).
    void makeRoom(uint64_t reserve);

    void drop(const ZVIDecodedBlockKey& key);
    // Drops every block whose key the predicate names.
    void dropIf(const std::function<bool(const ZVIDecodedBlockKey&)>& predicate);
    void clear();

private:
    struct Entry {
        ZVIDecodedBlockKey key;
        std::unique_ptr<ZVIDecodedBlock> block;
        uint64_t bytes = 0;
    };
    struct KeyHash {
        std::size_t operator()(const ZVIDecodedBlockKey& key) const noexcept;
    };
    using Order = std::list<Entry>;

    void erase(Order::iterator at);

    uint64_t limit_;
    uint64_t bytes_ = 0;
    // Most recently used first.
    Order order_;
    std::unordered_map<ZVIDecodedBlockKey, Order::iterator, KeyHash> index_;
};

} // namespace Zenvarlabs
