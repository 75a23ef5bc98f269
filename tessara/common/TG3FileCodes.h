// The one-byte colour-space and data-type codes of TG3/TG4 header packets and
// their translation to the library's colour spaces and data types. Every
// function answers 0 (or false) for a code outside its table.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

// Colour-space code flags: a last alpha band, and premultiplied alpha (always
// with the alpha flag).
constexpr int32_t kTG3ColorSpaceAlphaFlag = 0x40;
constexpr int32_t kTG3ColorSpacePremultipliedFlag = 0x80;

[[nodiscard]] int32_t zvTG3ColorSpaceFromCode(int32_t code);
[[nodiscard]] int32_t zvTG3ColorSpaceToCode(int32_t colorSpace);
[[nodiscard]] int32_t zvTG3ColorSpaceBandCount(int32_t code);
bool zvTG3ColorSpaceHasAlpha(int32_t code);

// The data-type code of float32 samples, which the header's quantisation
// records scale.
constexpr int32_t kTG3Float32Code = 13;

[[nodiscard]] int32_t zvTG3DataTypeFromCode(int32_t code);
[[nodiscard]] int32_t zvTG3DataTypeToCode(int32_t dataType);
[[nodiscard]] int32_t zvTG3DataTypeBits(int32_t code);
[[nodiscard]] int32_t zvTG3DataTypeBytes(int32_t code);
// Only the low byte of the legacy value counts.
[[nodiscard]] int32_t zvTG3DataTypeFromLegacy(int32_t legacy);
[[nodiscard]] int32_t zvTG3DataTypeToLegacy(int32_t code);
bool zvTG3DataTypeIsSigned(int32_t code);

// Whether a quantised float band with this step and range stays within the
// coder's 32 bits (6 bits of head room with the flag, else 4).
bool zvTG3QuantizationFits(float step, float minimum, float maximum, bool flag);

} // namespace Zenvarlabs
