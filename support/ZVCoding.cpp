/*
 * Converts bytes to and from hexadecimal and base64 text in buffers the caller has sized; the
 * encoders write no terminating zero. The decoders check the whole text before writing the first
 * byte, so refused input leaves the output untouched, and each refusal goes through one helper
 * that also fills the thread's status record.
 */
#include "support/ZVCoding.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <array>

namespace Zenvarlabs {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr int kInvalid = -1;

[[nodiscard]] int32_t refuse() {
    zvStatusDataReset(ZVI_STS_BadParameter);
    zvStatusDataEnd();
    return ZVI_STS_BadParameter;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return kInvalid;
}

// Inverts the alphabet at compile time; characters outside it, the padding symbol among them
// unless stripped first, map to kInvalid.
constexpr std::array<int, 256> makeBase64Values() {
    std::array<int, 256> values{};
    for (int& value : values) {
        value = kInvalid;
    }
    for (int i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
    }
    return values;
}

constexpr std::array<int, 256> kBase64Values = makeBase64Values();

int base64Value(char c) {
    // The cast keeps characters above 127 from becoming negative indexes where char is signed.
    return kBase64Values[static_cast<unsigned char>(c)];
}

// Both pointers null is a valid empty range; just one null is not.
bool validRange(const void* begin, const void* end) {
    return (begin == nullptr) == (end == nullptr) &&
           static_cast<const char*>(begin) <= static_cast<const char*>(end);
}

} // namespace

std::size_t zvHexEncode(const uint8_t* begin, const uint8_t* end, char* out) {
    // The high half of a byte comes first: 0x3A gives "3A".
    std::size_t written = 0;
    for (const uint8_t* p = begin; p < end; ++p) {
        out[written++] = kHexDigits[*p >> 4];
        out[written++] = kHexDigits[*p & 0x0F];
    }
    return written;
}

int32_t zvHexDecode(const char* begin, const char* end, uint8_t* out) {
    if (!validRange(begin, end) || (end - begin) % 2 != 0 || (begin != end && out == nullptr)) {
        return refuse();
    }
    for (const char* p = begin; p < end; ++p) {
        if (hexValue(*p) == kInvalid) {
            return refuse();
        }
    }
    for (const char* p = begin; p < end; p += 2) {
        *out++ = static_cast<uint8_t>(hexValue(p[0]) << 4 | hexValue(p[1]));
    }
    return ZVI_STS_Success;
}

std::size_t zvBase64Encode(const uint8_t* begin, const uint8_t* end, char* out) {
    std::size_t written = 0;
    const uint8_t* p = begin;
    for (; end - p >= 3; p += 3) {
        const uint32_t group = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        for (int shift = 18; shift >= 0; shift -= 6) {
            out[written++] = kBase64Alphabet[(group >> shift) & 0x3F];
        }
    }
    const std::ptrdiff_t left = end - p;
    if (left > 0) {
        // One or two left-over bytes are placed at the top of a 24-bit group with zeros below. The
        // single byte 0xFF gives 0xFF0000, whose first two symbols are 63 and 48, so the text is
        // "_w" and two padding symbols.
        const uint32_t group = uint32_t{p[0]} << 16 | (left == 2 ? uint32_t{p[1]} << 8 : 0u);
        out[written++] = kBase64Alphabet[(group >> 18) & 0x3F];
        out[written++] = kBase64Alphabet[(group >> 12) & 0x3F];
        out[written++] = left == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : kZVBase64Padding;
        out[written++] = kZVBase64Padding;
    }
    return written;
}

int32_t zvBase64Decode(const char* begin, const char* end, uint8_t* out, std::size_t* written) {
    if (!validRange(begin, end) || written == nullptr) {
        return refuse();
    }
    const std::size_t total = static_cast<std::size_t>(end - begin);
    std::size_t symbols = total;
    // Strips at most two padding symbols from the end; a third stays in the text and fails the
    // alphabet check or an earlier one.
    while (symbols > 0 && total - symbols < 2 && begin[symbols - 1] == kZVBase64Padding) {
        --symbols;
    }
    // One symbol in a last group carries 6 bits, too few for a byte, so a tail of 1 is refused.
    // Text without padding is accepted.
    const std::size_t tail = symbols % 4;
    // Padding only completes the last group to four symbols.
    if (tail == 1 || (symbols != total && (total % 4 != 0 || tail == 0))) {
        return refuse();
    }
    for (std::size_t i = 0; i < symbols; ++i) {
        if (base64Value(begin[i]) == kInvalid) {
            return refuse();
        }
    }
    // The bits that a short last group leaves over must be zero, so that
    // every byte string has exactly one encoding.
    if (tail != 0) {
        const int last = base64Value(begin[symbols - 1]);
        // Two symbols hold 12 bits for one byte, leaving 4 over; three hold 18 bits for two bytes,
        // leaving 2. So "_w" passes, as 48 ends in four zero bits, while "_x" (49) is refused.
        const int unusedMask = tail == 2 ? 0x0F : 0x03;
        if ((last & unusedMask) != 0) {
            return refuse();
        }
    }
    const std::size_t byteCount = zvBase64DecodedMaxLength(symbols);
    if (byteCount > 0 && out == nullptr) {
        return refuse();
    }
    std::size_t put = 0;
    for (std::size_t i = 0; i < symbols; i += 4) {
        const std::size_t groupSize = symbols - i < 4 ? symbols - i : 4;
        uint32_t group = 0;
        // Missing symbols count as zero bits, which keeps the bytes of a short group at the same
        // shifts as in a full one.
        for (std::size_t k = 0; k < 4; ++k) {
            group = group << 6 |
                    (k < groupSize ? static_cast<uint32_t>(base64Value(begin[i + k])) : 0u);
        }
        // A group yields one byte fewer than it has symbols: four give three, two give one.
        for (std::size_t k = 0; k + 1 < groupSize; ++k) {
            out[put++] = static_cast<uint8_t>(group >> (16 - 8 * k));
        }
    }
    *written = put;
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
