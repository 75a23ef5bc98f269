// Reading one element of a directory entry's value array, shared by the
// directory code and its dump. Values are held in host byte order and may be
// unaligned, hence the copy.
#pragma once

#include <cstdint>
#include <cstring>

namespace Zenvarlabs {

template <typename T>
T zvIFDValueAt(const uint8_t* values, uint64_t index) {
    T value;
    std::memcpy(&value, values + index * sizeof(T), sizeof(T));
    return value;
}

} // namespace Zenvarlabs
