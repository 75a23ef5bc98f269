/*
 * Holds decoded image samples in compact form and keeps the blocks for later areas. Each
 * component's plane is stored in one, two or four bytes per sample and widened back to 32 bits
 * when read. The block cache is keyed by group and index, and a course of the areas noted so far
 * decides which blocks to drop. Since the keys and block areas depend on the current group,
 * beginArea comes before any lookup, keep or drop.
 */
#include "j2k/J2KDecodedBlocks.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace Zenvarlabs {

// Samples from OpenJPEG's image allocator must go back through its own free function, not delete.
void J2KSampleBufferFree::operator()(int32_t* samples) const {
    opj_image_data_free(samples);
}

namespace {

// Narrows the samples to T; false when one does not fit.
template <typename T>
bool narrow(const int32_t* samples, std::size_t count, uint8_t* out) {
    T* to = reinterpret_cast<T*>(out);
    bool fits = true;
    for (std::size_t k = 0; k < count; ++k) {
        const int32_t v = samples[k];
        to[k] = static_cast<T>(v);
        // The round trip exposes loss: 300 stored as uint8_t becomes 44, and -1 becomes 255, so
        // neither compares equal.
        fits &= static_cast<int32_t>(to[k]) == v;
    }
    return fits;
}

template <typename T>
void widen(const uint8_t* from, std::size_t count, int32_t* out) {
    const T* samples = reinterpret_cast<const T*>(from);
    std::copy(samples, samples + count, out);
}

} // namespace

bool J2KDecodedBlock::setComponents(std::size_t count) {
    try {
        planes_.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool J2KDecodedBlock::store(std::size_t i, const int32_t* samples, uint64_t width, uint64_t height,
                            uint32_t precision, bool isSigned) {
    const std::size_t count = std::size_t(width) * height;
    // Grows only, so planes already stored at lower indexes survive.
    if (planes_.size() <= i && !setComponents(i + 1)) {
        return false;
    }
    Plane& plane = planes_[i];
    auto allocate = [&plane](uint64_t bytes) {
        plane.data.reset(new (std::nothrow) uint8_t[bytes]);
        // Set together with the pointer, so getBytes counts nothing for a plane whose allocation
        // failed.
        plane.bytes = plane.data ? bytes : 0;
        return plane.data != nullptr;
    };
    plane.width = width;
    plane.height = height;
    plane.isSigned = isSigned;
    // A 12-bit component takes two bytes per sample.
    plane.size = precision <= 8 ? 1 : precision <= 16 ? 2 : 4;
    if (!allocate(count * plane.size)) {
        return false;
    }
    bool fits = true;
    if (plane.size == 1) {
        fits = isSigned ? narrow<int8_t>(samples, count, plane.data.get())
                        : narrow<uint8_t>(samples, count, plane.data.get());
    } else if (plane.size == 2) {
        fits = isSigned ? narrow<int16_t>(samples, count, plane.data.get())
                        : narrow<uint16_t>(samples, count, plane.data.get());
    }
    // Samples the decoder left beyond their precision are kept whole.
    if (plane.size == 4 || !fits) {
        // The size must change with the buffer, as read derives its offsets and sample type from
        // it. The copy starts again from the caller's samples because the narrowed ones have lost
        // bits.
        plane.size = 4;
        if (!allocate(count * sizeof(int32_t))) {
            return false;
        }
        std::memcpy(plane.data.get(), samples, count * sizeof(int32_t));
    }
    return true;
}

uint64_t J2KDecodedBlock::getBytes() const {
    uint64_t bytes = 0;
    for (const Plane& plane : planes_) {
        bytes += plane.bytes;
    }
    return bytes;
}

void J2KDecodedBlock::read(std::size_t i, uint64_t x, uint64_t y, uint64_t count,
                           int32_t* out) const {
    const Plane& plane = planes_[i];
    // The caller keeps the range inside the plane. With width 100 and two-byte samples, x 5 and y
    // 2 start at byte (200 + 5) * 2 = 410.
    const uint8_t* from = plane.data.get() + (y * plane.width + x) * plane.size;
    switch (plane.size) {
    case 1:
        plane.isSigned ? widen<int8_t>(from, count, out) : widen<uint8_t>(from, count, out);
        break;
    case 2:
        plane.isSigned ? widen<int16_t>(from, count, out) : widen<uint16_t>(from, count, out);
        break;
    default:
        widen<int32_t>(from, count, out);
        break;
    }
}

J2KDecodedBlocks::J2KDecodedBlocks(AreaOf areaOf) : areaOf_(std::move(areaOf)) {}

ZVIDecodedBlockKey J2KDecodedBlocks::keyOf(uint64_t index) const {
    // Layers up to 65535, levels up to 32: one number for the group.
    const uint64_t group =
        (uint64_t(group_.layers) << 16) | (uint64_t(group_.reduce) << 8) | uint64_t(group_.kind);
    // Layers 3, reduce 2 and kind 1 give 196608 + 512 + 1 = 197121; kind must stay below 256 to
    // leave the reduce bits alone.
    return {group, index};
}

void J2KDecodedBlocks::beginArea(const J2KBlockGroup& group, const J2KGridRect& area) {
    if (!hasGroup_ || !(group == group_)) {
        // Blocks and course belong to one group, so a change discards both.
        cache_.clear();
        course_.reset();
        group_ = group;
        hasGroup_ = true;
    }
    // Noted before the drop, so that blocks are judged with this area taken into account.
    course_.note(area);
    cache_.dropIf([this](const ZVIDecodedBlockKey& key) {
        return course_.leftBehind(areaOf_(group_, key.index));
    });
}

J2KDecodedBlock* J2KDecodedBlocks::find(uint64_t index) {
    return static_cast<J2KDecodedBlock*>(cache_.find(keyOf(index)));
}

bool J2KDecodedBlocks::isNeeded(uint64_t index) const {
    return !course_.passes(areaOf_(group_, index));
}

void J2KDecodedBlocks::dropIfPassed(uint64_t index) {
    if (!isNeeded(index)) {
        cache_.drop(keyOf(index));
    }
}

bool J2KDecodedBlocks::keep(uint64_t index, std::unique_ptr<J2KDecodedBlock> block,
                            uint64_t reserve) {
    // Taken before the move below empties the pointer; a null block counts as zero bytes.
    const uint64_t bytes = block ? block->getBytes() : 0;
    return cache_.keep(keyOf(index), std::move(block), bytes, reserve);
}

void J2KDecodedBlocks::clear() {
    cache_.clear();
    course_.reset();
    // Makes the next beginArea start afresh even for the same group.
    hasGroup_ = false;
}

} // namespace Zenvarlabs
