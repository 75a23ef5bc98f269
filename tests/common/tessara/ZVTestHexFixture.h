// Hand-written byte fixtures: hexadecimal text where '#' starts a comment
// running to the end of the line and white space is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Zenvarlabs {

// Throws std::invalid_argument for an odd number of digits or a stray
// character.
std::vector<uint8_t> zvTestParseHex(std::string_view text);
// The bytes of a hex fixture file.
std::vector<uint8_t> zvTestLoadHexFile(const std::string& path);

} // namespace Zenvarlabs
