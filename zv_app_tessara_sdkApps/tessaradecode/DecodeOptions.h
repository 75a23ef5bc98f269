// Parsers of tessaradecode's option texts that do not need an image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zenvarlabs {

// The password delegate keeps the text in 256 bytes with its terminator.
constexpr size_t kMaxPasswordLength = 255;
// The scale is a signed byte resolution level.
constexpr int32_t kMinScale = -128;
constexpr int32_t kMaxScale = 127;

// UPPER_LEFT 1 ... CENTER_RIGHT 9, compared ignoring case; false for any other
// text. position may be null (validation only).
bool zvParseWatermarkPosition(const char* text, int32_t* position);

// "host" 1, "little" 2, "big" 3 ignoring case; 0 for any other text.
[[nodiscard]] int32_t zvParseByteOrder(const char* text);

// Base-10 band indices, each optionally followed by one comma ("2,0", "1 2");
// false when a number cannot be read where one must stand or an index does
// not fit 0 .. 65535. The empty text gives no bands and fails.
bool zvParseBandList(const char* text, std::vector<uint16_t>* bands);

} // namespace Zenvarlabs
