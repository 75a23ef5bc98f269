/*
 * Moves bytes between strings and streams and makes patterned data to fill them.
 */
#include "common/ZVTestStreamBytes.h"

#include "support/ZVIOStreamUtils.h"

#include <gtest/gtest.h>

namespace Zenvarlabs {

std::string zvTestReadBytes(ZVIOStreamInf& stream, uint32_t count) {
    std::string bytes(count, '\0');
    // Cut to the count that read returned, so a stream that ends early gives a shorter string.
    bytes.resize(stream.read(bytes.data(), count));
    return bytes;
}

std::unique_ptr<ZVIOStreamInf> zvTestMemStreamOf(const std::string& bytes) {
    ZVIOStreamInf* stream = nullptr;
    EXPECT_EQ(zvCreateMemStreamFromBytes(&stream, bytes.data(), bytes.size()), 0);
    return std::unique_ptr<ZVIOStreamInf>(stream);
}

std::string zvTestPattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // As 7 is odd, the values 3, 10, 17, ... pass through all 256 bytes before repeating; a
        // smaller size covers only some.
        bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    }
    return bytes;
}

} // namespace Zenvarlabs
