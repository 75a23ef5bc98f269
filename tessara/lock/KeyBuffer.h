// Counted byte arrays that carry keys between providers and locks. Copies
// share one array; the last copy wipes it before freeing it.
#pragma once

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

template <typename T>
class EncryptSupportSharedBuffer {
public:
    EncryptSupportSharedBuffer() = default;
    virtual ~EncryptSupportSharedBuffer() = default;

    // Replaces the data by a new zeroed array of count elements; null when it
    // cannot be allocated.
    virtual T* allocate(uint32_t count);
    // The data plus an offset; throws ZVUtilException(3001) without data.
    T* at(uint32_t offset) const;
    T* data() const { return block_ ? block_->data : nullptr; }

protected:
    struct Block {
        T* data = nullptr;
        uint32_t count = 0;
        ~Block();
    };
    std::shared_ptr<Block> block_;
};

template <typename T>
class EncryptSupportSizeAwareBuffer : public EncryptSupportSharedBuffer<T> {
public:
    T* allocate(uint32_t count) override;
    // The size in bytes; 0 means no key.
    uint32_t getSize() const { return size_; }

private:
    uint32_t size_ = 0;
};

using KeyBuffer = EncryptSupportSizeAwareBuffer<unsigned char>;

extern template class EncryptSupportSharedBuffer<unsigned char>;
extern template class EncryptSupportSizeAwareBuffer<unsigned char>;

} // namespace Zenvarlabs
