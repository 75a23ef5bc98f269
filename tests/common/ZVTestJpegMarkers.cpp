#include "common/ZVTestJpegMarkers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Zenvarlabs {

namespace {

void appendLittleEndian(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

} // namespace

std::string zvTestJpegSegment(uint8_t code, const std::string& payload) {
    const std::size_t length = payload.size() + 2;
    std::string segment = "\xFF";
    segment += static_cast<char>(code);
    segment += static_cast<char>((length >> 8) & 0xFF);
    segment += static_cast<char>(length & 0xFF);
    return segment + payload;
}

std::string zvTestExifSegment(const std::string& block) {
    return zvTestJpegSegment(0xE1, std::string("Exif\0\0", 6) + block);
}

std::string zvTestJpegInsertAfterSoi(const std::string& jpeg, const std::string& bytes) {
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    return jpeg.substr(0, 2) + bytes + jpeg.substr(2);
}

std::string zvTestJpegInsertBefore(const std::string& jpeg, uint8_t code, const std::string& bytes,
                                   std::size_t from) {
    const std::string marker = std::string("\xFF") + static_cast<char>(code);
    const std::size_t at = jpeg.find(marker, from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no marker 0x" << std::hex << int{code};
        return jpeg;
    }
    return jpeg.substr(0, at) + bytes + jpeg.substr(at);
}

std::string zvTestJpegWithoutFirstSegment(const std::string& jpeg) {
    if (jpeg.size() < 6) {
        ADD_FAILURE() << "no segment behind the SOI marker";
        return jpeg;
    }
    // The segment's length (its own two bytes included) follows its marker.
    const std::size_t length = static_cast<std::size_t>(static_cast<uint8_t>(jpeg[4]) << 8 |
                                                        static_cast<uint8_t>(jpeg[5]));
    return jpeg.substr(0, 2) + jpeg.substr(std::min(jpeg.size(), 4 + length));
}

uint32_t zvTestExifDataOffset(std::size_t entries) {
    return static_cast<uint32_t>(8 + 2 + 12 * entries + 4);
}

std::string zvTestExifBlock(const std::vector<ZVTestTiffEntry>& entries, const std::string& data,
                            uint32_t firstOffset) {
    std::string block = "II";
    appendLittleEndian(block, 42, 2);
    appendLittleEndian(block, firstOffset != 0 ? firstOffset : 8, 4);
    appendLittleEndian(block, static_cast<uint32_t>(entries.size()), 2);
    for (const ZVTestTiffEntry& entry : entries) {
        appendLittleEndian(block, entry.tag, 2);
        appendLittleEndian(block, entry.type, 2);
        appendLittleEndian(block, entry.count, 4);
        appendLittleEndian(block, entry.value, 4);
    }
    appendLittleEndian(block, 0, 4);
    return block + data;
}

} // namespace Zenvarlabs
