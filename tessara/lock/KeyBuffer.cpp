/*
 * Allocates the shared arrays and wipes each one when the last buffer holding it lets go.
 */
#include "tessara/lock/KeyBuffer.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "tessara/lock/ZVSecureWipe.h"

#include <new>

namespace Zenvarlabs {

template <typename T>
EncryptSupportSharedBuffer<T>::Block::~Block() {
    zvSecureWipe(data, std::size_t{count} * sizeof(T));
    delete[] data;
}

template <typename T>
T* EncryptSupportSharedBuffer<T>::allocate(uint32_t count) {
    // Dropped first, so a failed allocation leaves this buffer empty; copies made earlier keep the
    // old array.
    block_.reset();
    std::shared_ptr<Block> block;
    try {
        block = std::make_shared<Block>();
    } catch (const std::bad_alloc&) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    // A count of 0 still gives a non-null pointer, so null means that memory ran out.
    block->data = new (std::nothrow) T[count]();
    if (block->data == nullptr) {
        return nullptr;
    }
    block->count = count;
    block_ = std::move(block);
    return block_->data;
}

template <typename T>
T* EncryptSupportSharedBuffer<T>::at(uint32_t offset) const {
    if (!block_ || block_->data == nullptr) {
        throw ZVUtilException(ZVI_STS_ImageLock_NullPointer);
    }
    return block_->data + offset;
}

template <typename T>
T* EncryptSupportSizeAwareBuffer<T>::allocate(uint32_t count) {
    // Cleared before the attempt, so a failure cannot leave the old size beside a missing array.
    size_ = 0;
    T* data = EncryptSupportSharedBuffer<T>::allocate(count);
    if (data != nullptr) {
        size_ = static_cast<uint32_t>(count * sizeof(T));
    }
    return data;
}

template class EncryptSupportSharedBuffer<unsigned char>;
template class EncryptSupportSizeAwareBuffer<unsigned char>;

} // namespace Zenvarlabs
