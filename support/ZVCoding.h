// Hexadecimal and base64-style coding of byte strings. Inputs are given as
// begin/end pairs; no output is zero-terminated. The decoders check their
// whole input before writing anything, so a refused input leaves the output
// untouched.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zenvarlabs {

// Two upper-case hexadecimal digits per byte; returns the 2n characters
// written.
std::size_t zvHexEncode(const uint8_t* begin, const uint8_t* end, char* out);
// One byte per pair of hexadecimal digits (either case) into out, which holds
// (end - begin) / 2 bytes. 3 when the count is odd or a character is not a
// hexadecimal digit.
[[nodiscard]] int32_t zvHexDecode(const char* begin, const char* end, uint8_t* out);

// Base64 layout (three bytes to four symbols, most significant bits first)
// over the alphabet A-Z a-z 0-9 '-' '_', padded with '.'.
constexpr char kZVBase64Padding = '.';

constexpr std::size_t zvBase64EncodedLength(std::size_t byteCount) {
    return byteCount / 3 * 4 + (byteCount % 3 == 0 ? 0 : 4);
}
// Enough room for the bytes of any accepted input of this many symbols.
constexpr std::size_t zvBase64DecodedMaxLength(std::size_t symbolCount) {
    return symbolCount / 4 * 3 + (symbolCount % 4) * 3 / 4;
}

// Returns the number of symbols written (zvBase64EncodedLength).
std::size_t zvBase64Encode(const uint8_t* begin, const uint8_t* end, char* out);
// Drops up to two padding symbols at the end, then decodes every four symbols
// to three bytes and a last group of two or three symbols to one or two. 3
// for a symbol outside the alphabet, padding anywhere but at the end of a
// four-symbol group, a last group of one symbol, or unused bits that are not
// zero. *written receives the byte count on success.
[[nodiscard]] int32_t zvBase64Decode(const char* begin, const char* end, uint8_t* out,
                                     std::size_t* written);

} // namespace Zenvarlabs
