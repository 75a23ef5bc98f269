/*
 * Makes control characters in text visible as "\xNN" while copying everything else byte for byte.
 * The text is scanned once, and the string overload only forwards to the pointer one. An ESC byte
 * becomes "\x1b"; the pair C2 9B is consumed together and becomes "\x9b". A C2 at the very end is
 * copied, as the length test stops the look ahead.
 */
#include "zv_app_tessara_sdkApps/tessarainfo/InfoText.h"

#include <cstdint>

namespace Zenvarlabs {

namespace {

void appendEscape(std::string& out, uint8_t value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[value >> 4];
    out += kHex[value & 0xF];
}

} // namespace

std::string zvNeutraliseControlBytes(const char* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
            appendEscape(out, byte);
        } else if (byte == 0xC2 && i + 1 < length && static_cast<uint8_t>(text[i + 1]) >= 0x80 &&
                   static_cast<uint8_t>(text[i + 1]) <= 0x9F) {
            appendEscape(out, static_cast<uint8_t>(text[i + 1]));
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string zvNeutraliseControlBytes(const std::string& text) {
    return zvNeutraliseControlBytes(text.data(), text.size());
}

} // namespace Zenvarlabs
