/*
 * Holds decoded blocks under a byte limit and gives up the least recently used first. A list owns
 * the blocks in order of use, and a hash index maps each key to its list node, so a lookup needs
 * no walk and a reorder leaves the index valid. The list, the index and the byte total describe
 * the same blocks, so every change has to update them together.
 */
#include "core/ZVIDecodedBlockCache.h"

#include "core/ZVIStripMemoryLimit.h"

#include <new>

namespace Zenvarlabs {

std::size_t
ZVIDecodedBlockCache::KeyHash::operator()(const ZVIDecodedBlockKey& key) const noexcept {
    // The groups are few and the indexes dense: mixing the group into the
    // high bits keeps neighbouring blocks of one group apart.
    return std::hash<uint64_t>()(key.index ^ (key.group * 0x9E3779B97F4A7C15ull));
}

ZVIDecodedBlockCache::ZVIDecodedBlockCache() : ZVIDecodedBlockCache(zvStripMemoryLimit()) {}

ZVIDecodedBlockCache::ZVIDecodedBlockCache(uint64_t limit) : limit_(limit) {}

void ZVIDecodedBlockCache::setLimit(uint64_t bytes) {
    limit_ = bytes;
    makeRoom(0);
}

ZVIDecodedBlock* ZVIDecodedBlockCache::find(const ZVIDecodedBlockKey& key) {
    const auto at = index_.find(key);
    if (at == index_.end()) {
        return nullptr;
    }
    // To the front: the list's nodes stay where they are, so the index
    // still points at them.
    order_.splice(order_.begin(), order_, at->second);
    return at->second->block.get();
}

bool ZVIDecodedBlockCache::contains(const ZVIDecodedBlockKey& key) const {
    return index_.count(key) != 0;
}

ZVIDecodedBlock* ZVIDecodedBlockCache::peek(const ZVIDecodedBlockKey& key) {
    const auto at = index_.find(key);
    return at != index_.end() ? at->second->block.get() : nullptr;
}

const ZVIDecodedBlock* ZVIDecodedBlockCache::peek(const ZVIDecodedBlockKey& key) const {
    return const_cast<ZVIDecodedBlockCache*>(this)->peek(key);
}

bool ZVIDecodedBlockCache::keep(const ZVIDecodedBlockKey& key,
                                std::unique_ptr<ZVIDecodedBlock> block, uint64_t bytes,
                                uint64_t reserve) {
    // The old block goes before the new one is judged, so a refused block still leaves nothing
    // kept under the key.
    drop(key);
    if (!block || reserve > limit_ || bytes > limit_ - reserve) {
        return false;
    }
    // The sum cannot overflow: the test above has shown that it is at most the limit.
    makeRoom(reserve + bytes);
    try {
        order_.push_front(Entry{key, std::move(block), bytes});
    } catch (const std::bad_alloc&) {
        return false;
    }
    try {
        index_.emplace(key, order_.begin());
    } catch (const std::bad_alloc&) {
        // A plain pop rather than erase(), because the block's bytes have not been added to the
        // total yet.
        order_.pop_front();
        return false;
    }
    bytes_ += bytes;
    return true;
}

void ZVIDecodedBlockCache::makeRoom(uint64_t reserve) {
    // Testing the reserve first keeps the subtraction from wrapping. With limit 100 and reserve
    // 30, blocks go from the back until at most 70 bytes remain.
    while (!order_.empty() && (reserve > limit_ || bytes_ > limit_ - reserve)) {
        erase(std::prev(order_.end()));
    }
}

void ZVIDecodedBlockCache::drop(const ZVIDecodedBlockKey& key) {
    const auto at = index_.find(key);
    if (at != index_.end()) {
        erase(at->second);
    }
}

void ZVIDecodedBlockCache::dropIf(const std::function<bool(const ZVIDecodedBlockKey&)>& predicate) {
    for (auto at = order_.begin(); at != order_.end();) {
        const auto next = std::next(at);
        if (predicate(at->key)) {
            erase(at);
        }
        at = next;
    }
}

void ZVIDecodedBlockCache::clear() {
    index_.clear();
    order_.clear();
    bytes_ = 0;
}

void ZVIDecodedBlockCache::erase(Order::iterator at) {
    bytes_ -= at->bytes;
    // The index goes first, since the key it is looked up by lives in the list node freed next.
    index_.erase(at->key);
    order_.erase(at);
}

} // namespace Zenvarlabs
