/*
 * Replaces or adds one sub-box in a JP2 file's header box, working on the bytes alone. One loop
 * steps over the top-level boxes to the header, an inner one rebuilds its contents, and the result
 * goes between the unchanged bytes before and after.
 */
#include "common/ZVTestJp2HeaderEdit.h"

#include <cstdint>

namespace Zenvarlabs {

namespace {

// The casts to uint8_t keep a negative char from filling the upper bits. The caller makes sure
// that four bytes are there.
uint32_t readBe32(const std::string& bytes, std::size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

std::string be32(uint64_t v) {
    return {char((v >> 24) & 0xFF), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

} // namespace

std::string zvTestJp2Box(const std::string& type, const std::string& contents) {
    return be32(8 + contents.size()) + type + contents;
}

std::string zvTestSetJp2HeaderBox(const std::string& file, const std::string& type,
                                  const std::string& contents) {
    std::size_t at = 0;
    while (at + 8 <= file.size()) {
        const uint32_t length = readBe32(file, at);
        // This refuses the special lengths 0 and 1 as well, but only up to the header box, as the
        // boxes behind it are not walked.
        if (length < 8 || at + length > file.size()) {
            return {};
        }
        if (file.compare(at + 4, 4, "jp2h") != 0) {
            at += length;
            continue;
        }
        std::string inner;
        bool replaced = false;
        std::size_t sub = at + 8;
        while (sub + 8 <= at + length) {
            const uint32_t subLength = readBe32(file, sub);
            if (subLength < 8 || sub + subLength > at + length) {
                return {};
            }
            if (!replaced && file.compare(sub + 4, 4, type) == 0) {
                inner += zvTestJp2Box(type, contents);
                replaced = true;
            } else {
                inner += file.substr(sub, subLength);
            }
            sub += subLength;
        }
        if (!replaced) {
            inner += zvTestJp2Box(type, contents);
        }
        // The length follows from the rebuilt contents: beside a 22-byte ihdr, a colr grown from
        // 15 to 111 bytes takes the header box from 45 to 141.
        return file.substr(0, at) + zvTestJp2Box("jp2h", inner) + file.substr(at + length);
    }
    return {};
}

} // namespace Zenvarlabs
