// One bit plane's coded bytes as they travel from the file to the entropy
// decoder, with the entry's flags, key index and 16-bit value.
#pragma once

#include "support/ZVIOStream.h"

#include <cstdint>

namespace Zenvarlabs {

struct TG3SubblockPlane {
    static constexpr uint8_t kValue16 = 0x80;
    static constexpr uint8_t kPresent = 0x40;
    static constexpr uint8_t kOwned = 0x04;
    static constexpr uint8_t kRaw = 0x02;

    TG3SubblockPlane() = default;
    ~TG3SubblockPlane() { release(); }
    TG3SubblockPlane(const TG3SubblockPlane&) = delete;
    TG3SubblockPlane& operator=(const TG3SubblockPlane&) = delete;

    bool isPresent() const { return (flags & kPresent) != 0; }
    bool isRaw() const { return (flags & kRaw) != 0; }

    // Frees owned data; the flags stay.
    void release();
    // Marks the record absent: releases, clears present and value16, and
    // zeroes the length, so no stale size survives an absent plane.
    void clear() {
        release();
        flags &= static_cast<uint8_t>(~(kValue16 | kPresent));
        length = 0;
    }
    // A private copy of the other's data; 2012 when it cannot be allocated.
    [[nodiscard]] int32_t copyFrom(const TG3SubblockPlane& other);
    // Takes over the other's data when it owns it, else copies (2012).
    [[nodiscard]] int32_t moveFrom(TG3SubblockPlane& other);
    // Present only with data and a length; data of length 0 is dropped.
    void set(uint8_t* bytes, bool takeOwnership, uint32_t byteCount, uint16_t value, bool raw);

    // The stream form: a flag byte; with 0x80 the length in 7-bit groups
    // (least significant first, at most 8 bytes) and value16; the key index
    // in keyWidth bytes; with 0x40 the data. Nothing follows the flag byte of
    // a record below 0x40. 2010 for a malformed length, 2014 for a width
    // other than 0, 1, 2 and 4, 2001 on a short read, 2002 on a short write.
    [[nodiscard]] int32_t readFrom(ZVIOStreamInf& stream, int keyWidth);
    [[nodiscard]] int32_t writeTo(ZVIOStreamInf& stream, int keyWidth) const;

    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t keyIndex = 0;
    uint16_t value16 = 0;
    uint8_t flags = 0;
};

} // namespace Zenvarlabs
