// Conversions between UTF-8, UTF-16 and UTF-32 and the system code pages.
//
// The six cursor-based converters decode one character at a time and stop at
// the first condition they cannot handle, leaving both cursors after the last
// complete character converted. The text functions below them return new[]
// arrays that the caller frees with delete[].
//
// On this platform the system ("native") code page and the console ("OEM")
// code page are both UTF-8, and the wide form of a text is UTF-16 in char16_t.
#pragma once

#include <cstdint>
#include <string>

namespace Zenvarlabs {

using ZVUTF8 = uint8_t;
using ZVUTF16 = char16_t;
using ZVUTF32 = char32_t;

enum ZVConversionResult : int32_t {
    ZV_CONVERSION_OK = 0,    // the whole source was converted
    ZV_SOURCE_EXHAUSTED = 1, // a sequence is cut off by the end of the source
    ZV_TARGET_EXHAUSTED = 2, // no room in the target for the next character
    ZV_SOURCE_ILLEGAL = 3,   // an illegal sequence or value in the source
};

enum ZVConversionFlags : int32_t {
    ZV_STRICT_CONVERSION = 0,
    ZV_LENIENT_CONVERSION = 1,
};

ZVConversionResult zvConvertUTF8toUTF16(const ZVUTF8** sourceStart, const ZVUTF8* sourceEnd,
                                        ZVUTF16** targetStart, ZVUTF16* targetEnd,
                                        ZVConversionFlags flags);
ZVConversionResult zvConvertUTF16toUTF8(const ZVUTF16** sourceStart, const ZVUTF16* sourceEnd,
                                        ZVUTF8** targetStart, ZVUTF8* targetEnd,
                                        ZVConversionFlags flags);
ZVConversionResult zvConvertUTF8toUTF32(const ZVUTF8** sourceStart, const ZVUTF8* sourceEnd,
                                        ZVUTF32** targetStart, ZVUTF32* targetEnd,
                                        ZVConversionFlags flags);
ZVConversionResult zvConvertUTF32toUTF8(const ZVUTF32** sourceStart, const ZVUTF32* sourceEnd,
                                        ZVUTF8** targetStart, ZVUTF8* targetEnd,
                                        ZVConversionFlags flags);
ZVConversionResult zvConvertUTF16toUTF32(const ZVUTF16** sourceStart, const ZVUTF16* sourceEnd,
                                         ZVUTF32** targetStart, ZVUTF32* targetEnd,
                                         ZVConversionFlags flags);
ZVConversionResult zvConvertUTF32toUTF16(const ZVUTF32** sourceStart, const ZVUTF32* sourceEnd,
                                         ZVUTF16** targetStart, ZVUTF16* targetEnd,
                                         ZVConversionFlags flags);

// Legality of one UTF-8 sequence of `length` bytes (1 to 4; any other length
// is illegal). Only the bytes a sequence of that length holds are checked.
bool zvIsLegalUTF8(const ZVUTF8* source, int length);
// Legality of the sequence starting at `source`, its length taken from the
// first byte; false when it would run past `sourceEnd`.
bool zvIsLegalUTF8Sequence(const ZVUTF8* source, const ZVUTF8* sourceEnd);

// New zero-terminated texts (delete[] them); null for a null input or when
// the result cannot be allocated. Strict: the result ends before the first
// illegal sequence or unpaired surrogate of the input.
char16_t* zvUTF8ToWide(const char* text);
char* zvWideToUTF8(const char16_t* text);

// System code page to UTF-8 and back. Both code pages are UTF-8 here, so these
// return valid UTF-8 with every illegal byte replaced by U+FFFD, as the
// system's own code-page conversion does.
char* zvNativeToUTF8(const char* text);
char* zvOEMToUTF8(const char* text);
char* zvUTF8ToOEM(const char* text);

// Byte <-> unit copies without conversion: zvWiden zero-extends each byte
// (Latin-1 0xE9 becomes U+00E9); zvNarrow keeps the low byte of each unit.
// A null text counts as empty.
std::u16string zvWiden(const std::string& text);
std::u16string zvWiden(const char* text);
std::string zvNarrow(const std::u16string& text);
std::string zvNarrow(const char16_t* text);

} // namespace Zenvarlabs
