/*
 * Imitates an open stream by keeping only a position and an open flag. Reads and writes report
 * full success while open and nothing while closed, so callers can measure offsets without storing
 * data. Opening and closing leave the position as it was.
 */
#include "tessara/container/ZVIONullStream.h"

#include <new>

namespace Zenvarlabs {

namespace {

// Moves a position without signed overflow; a null stream has no bounds.
int64_t advance(int64_t position, int64_t by) {
    // The sum is formed in unsigned arithmetic, where overflow wraps. Adding 1 to the largest
    // 64-bit position gives the smallest negative one.
    return static_cast<int64_t>(static_cast<uint64_t>(position) + static_cast<uint64_t>(by));
}

} // namespace

int32_t ZVIONullStream::open() {
    open_ = true;
    return 0;
}

int32_t ZVIONullStream::close() {
    open_ = false;
    return 0;
}

uint32_t ZVIONullStream::read(void* /*buffer*/, uint32_t count) {
    if (!open_) {
        return 0;
    }
    position_ = advance(position_, count);
    return count;
}

uint32_t ZVIONullStream::write(const void* /*buffer*/, uint32_t count) {
    if (!open_) {
        return 0;
    }
    position_ = advance(position_, count);
    return count;
}

int32_t ZVIONullStream::seek(int64_t offset, ZVIOSeekOrigin origin) {
    if (!open_) {
        return 1;
    }
    switch (origin) {
    case ZVIO_SEEK_START:
        // Taken without a range check, so even a negative offset becomes the position.
        position_ = offset;
        return 0;
    case ZVIO_SEEK_CURRENT:
        position_ = advance(position_, offset);
        return 0;
    default:
        return 1;
    }
}

std::unique_ptr<ZVIOStreamInf> ZVIONullStream::duplicate() {
    return std::unique_ptr<ZVIOStreamInf>(new (std::nothrow) ZVIONullStream());
}

} // namespace Zenvarlabs
