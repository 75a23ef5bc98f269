/*
 * Makes JPEG marker segments and small Exif blocks, and cuts them into or out of a JPEG held as a
 * string. The editing functions look for a marker by its two bytes, read the length behind it
 * where a whole segment is concerned, and return a changed copy. When there is nothing to edit,
 * they either record a test failure and return the input, or just return it as it is.
 */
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

// Where the `nth` marker with the code starts; npos when there is none.
std::size_t findMarker(const std::string& jpeg, uint8_t code, int nth) {
    const std::string marker = std::string("\xFF") + static_cast<char>(code);
    std::size_t at = 0;
    for (int i = 0; i < nth; ++i) {
        // The first search starts behind SOI, each later one behind the marker just found, so none
        // is counted twice.
        at = jpeg.find(marker, i == 0 ? 2 : at + 2);
        if (at == std::string::npos) {
            break;
        }
    }
    return at;
}

// The length of the marker segment at `at` (its marker included).
std::size_t segmentLength(const std::string& jpeg, std::size_t at) {
    // Too few bytes are left for a length field, so the segment is taken to run to the end.
    if (at + 4 > jpeg.size()) {
        return jpeg.size() - at;
    }
    // The stored length counts its own two bytes but not the marker's, hence the 2.
    return 2 + (static_cast<std::size_t>(static_cast<uint8_t>(jpeg[at + 2])) << 8 |
                static_cast<uint8_t>(jpeg[at + 3]));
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
    // The explicit 6 keeps both zero bytes, which the bare literal would lose.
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
    // A length that runs past the end is cut to the file's size, since substr() throws for a start
    // beyond it.
    return jpeg.substr(0, 2) + jpeg.substr(std::min(jpeg.size(), 2 + segmentLength(jpeg, 2)));
}

std::string zvTestJpegSwallowSegment(const std::string& jpeg, uint8_t code, int nth,
                                     std::size_t overrun) {
    const std::size_t at = findMarker(jpeg, code, nth);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no marker 0x" << std::hex << int{code} << " number " << std::dec << nth;
        return jpeg;
    }
    std::string app9 = zvTestJpegSegment(0xE9, "ZVXX");
    // The whole segment is 8 bytes, so its true length is 6. With an overrun of 10 it claims 16,
    // and a reader skips 2 + 16 = 18 bytes: these 8 and 10 of the next segment.
    const std::size_t length = app9.size() - 2 + overrun;
    app9[2] = static_cast<char>((length >> 8) & 0xFF);
    app9[3] = static_cast<char>(length & 0xFF);
    return jpeg.substr(0, at) + app9 + jpeg.substr(at);
}

std::string zvTestJpegWithoutSegments(const std::string& jpeg, uint8_t code) {
    const std::string marker = std::string("\xFF") + static_cast<char>(code);
    std::string out = jpeg;
    std::size_t at = 2;
    // The position stays put after an erase, because the next segment has moved there. The first
    // scan is looked up anew each time, as it moves forward too.
    while ((at = out.find(marker, at)) != std::string::npos && at < out.find("\xFF\xDA")) {
        out.erase(at, segmentLength(out, at));
    }
    return out;
}

uint32_t zvTestExifDataOffset(std::size_t entries) {
    // Header 8, entry count 2, 12 for each entry, next offset 4: two entries put the data at 38.
    return static_cast<uint32_t>(8 + 2 + 12 * entries + 4);
}

std::string zvTestExifBlock(const std::vector<ZVTestTiffEntry>& entries, const std::string& data,
                            uint32_t firstOffset) {
    std::string block = "II";
    appendLittleEndian(block, 42, 2);
    // Another offset changes the header alone; the directory is still written at 8, so a test can
    // point a reader elsewhere.
    appendLittleEndian(block, firstOffset != 0 ? firstOffset : 8, 4);
    appendLittleEndian(block, static_cast<uint32_t>(entries.size()), 2);
    for (const ZVTestTiffEntry& entry : entries) {
        appendLittleEndian(block, entry.tag, 2);
        appendLittleEndian(block, entry.type, 2);
        appendLittleEndian(block, entry.count, 4);
        // A two-byte value needs no shift: little-endian order puts its bytes first in the field,
        // where TIFF expects them.
        appendLittleEndian(block, entry.value, 4);
    }
    appendLittleEndian(block, 0, 4);
    return block + data;
}

} // namespace Zenvarlabs
