// Unsigned integers kept most significant byte first (big-endian), as the
// file formats here store them, read from and written to byte arrays. The
// caller checks that the bytes exist: nothing here touches a byte beyond the
// width it names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zenvarlabs {

// The first width bytes (0 to 8) as one number; 0 for width 0.
constexpr uint64_t zvReadBE(const uint8_t* bytes, std::size_t width) {
    uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

constexpr uint16_t zvReadBE16(const uint8_t* bytes) {
    return static_cast<uint16_t>(zvReadBE(bytes, 2));
}

constexpr uint32_t zvReadBE32(const uint8_t* bytes) {
    return static_cast<uint32_t>(zvReadBE(bytes, 4));
}

constexpr uint64_t zvReadBE64(const uint8_t* bytes) {
    return zvReadBE(bytes, 8);
}

// The low width bytes (0 to 8) of value; higher bytes are dropped.
constexpr void zvWriteBE(uint8_t* bytes, uint64_t value, std::size_t width) {
    for (std::size_t i = width; i > 0; --i) {
        bytes[i - 1] = static_cast<uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

constexpr void zvWriteBE16(uint8_t* bytes, uint16_t value) {
    zvWriteBE(bytes, value, 2);
}

constexpr void zvWriteBE32(uint8_t* bytes, uint32_t value) {
    zvWriteBE(bytes, value, 4);
}

constexpr void zvWriteBE64(uint8_t* bytes, uint64_t value) {
    zvWriteBE(bytes, value, 8);
}

} // namespace Zenvarlabs
