/*
 * Copies text into a string while replacing bytes a terminal could obey with visible escapes. A
 * single pass decides at each position: printable ASCII and permitted line breaks are copied,
 * bytes from 0x80 up are tried as a UTF-8 sequence, and whatever is left is escaped. The
 * string-returning forms start with an empty string and use the appending one.
 */
#include "support/ZVTerminalSafeText.h"

#include <cstddef>
#include <cstdint>

namespace Zenvarlabs {
namespace {

void appendEscape(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '\\';
    out += 'x';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

// The length (2 to 4) of the well-formed UTF-8 sequence that starts at
// text[at], with its code point; 0 when the bytes there form none (overlong
// forms, surrogates, values above U+10FFFF, missing continuation bytes).
std::size_t utf8SequenceAt(std::string_view text, std::size_t at, uint32_t* codePoint) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    uint32_t value = 0;
    uint32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        smallest = 0x10000;
    } else {
        // C0 and C1 could start only overlong forms, and F5 to FF only values above 10FFFF or
        // nothing.
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (next & 0x3Fu);
    }
    // Examples: E0 9F BF decodes to 7FF, below 800 and so overlong; ED A0 80 gives the surrogate
    // D800; F4 90 80 80 gives 110000.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *codePoint = value;
    return length;
}

} // namespace

void zvAppendTerminalSafeText(std::string& out, std::string_view text, ZVLineBreaks lineBreaks) {
    const bool keep = lineBreaks == ZVLineBreaks::kKeep;
    out.reserve(out.size() + text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        if (keep && (byte == '\n' || byte == '\t' ||
                     (byte == '\r' && at + 1 < text.size() && text[at + 1] == '\n'))) {
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        uint32_t codePoint = 0;
        const std::size_t length = byte >= 0x80 ? utf8SequenceAt(text, at, &codePoint) : 0;
        if (length == 0) {
            appendEscape(out, byte);
            // Only the first byte is consumed, so the next is judged afresh: E2 followed by 'A'
            // gives "\xe2A" and the letter survives.
            ++at;
            continue;
        }
        if (codePoint <= 0x9F) {
            // The value is 80 to 9F here, since shorter forms were rejected: C2 9B becomes
            // "\xc2\x9b".
            for (std::size_t k = 0; k < length; ++k) {
                appendEscape(out, static_cast<unsigned char>(text[at + k]));
            }
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
}

std::string zvTerminalSafeText(std::string_view text, ZVLineBreaks lineBreaks) {
    std::string out;
    zvAppendTerminalSafeText(out, text, lineBreaks);
    return out;
}

std::string zvTerminalSafeText(const char* text, ZVLineBreaks lineBreaks) {
    return zvTerminalSafeText(text == nullptr ? std::string_view() : std::string_view(text),
                              lineBreaks);
}

} // namespace Zenvarlabs
