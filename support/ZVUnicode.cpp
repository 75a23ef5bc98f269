/*
 * Converts text between UTF-8, UTF-16 and UTF-32 and offers string helpers on top. Each of the six
 * converters passes a reader, a writer and two value policies to one loop, which takes a character
 * at a time through a 32-bit value. The caller's source and target pointers are moved to where the
 * loop stopped, so a conversion can be resumed. The pointer-returning helpers allocate with new[]
 * and leave the array to the caller, or return null for null text or failed allocation.
 */
#include "support/ZVUnicode.h"

#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

constexpr ZVUTF32 kReplacementChar = 0xFFFD;
constexpr ZVUTF32 kMaxBmp = 0xFFFF;
constexpr ZVUTF32 kMaxLegalUtf32 = 0x10FFFF;
constexpr ZVUTF32 kHighSurrogateStart = 0xD800;
constexpr ZVUTF32 kHighSurrogateEnd = 0xDBFF;
constexpr ZVUTF32 kLowSurrogateStart = 0xDC00;
constexpr ZVUTF32 kLowSurrogateEnd = 0xDFFF;
// A surrogate pair carries 20 bits, ten in each half, of the value left after kHalfBase is
// subtracted.
constexpr int kHalfShift = 10;
constexpr ZVUTF32 kHalfBase = 0x10000;
constexpr ZVUTF32 kHalfMask = 0x3FF;

bool isHighSurrogate(ZVUTF32 ch) {
    return ch >= kHighSurrogateStart && ch <= kHighSurrogateEnd;
}
bool isLowSurrogate(ZVUTF32 ch) {
    return ch >= kLowSurrogateStart && ch <= kLowSurrogateEnd;
}
bool isSurrogate(ZVUTF32 ch) {
    return ch >= kHighSurrogateStart && ch <= kLowSurrogateEnd;
}

// Number of bytes after the first in a sequence, by first byte: 80-BF count
// as single bytes (and fail the legality test), F8-FB as five, FC-FF as six.
int trailingBytes(ZVUTF8 first) {
    if (first < 0xC0) {
        return 0;
    }
    if (first < 0xE0) {
        return 1;
    }
    if (first < 0xF0) {
        return 2;
    }
    if (first < 0xF8) {
        return 3;
    }
    if (first < 0xFC) {
        return 4;
    }
    return 5;
}

// What the lead-byte bits contribute to the sum of a sequence's bytes.
constexpr ZVUTF32 kOffsetsFromUTF8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                         0x03C82080UL, 0xFA082080UL, 0x82082080UL};

// Marks the first byte of a sequence of 1 to 4 bytes.
constexpr ZVUTF8 kFirstByteMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

// Decodes a legal sequence of extra + 1 bytes; the caller has checked it.
ZVUTF32 decodeUtf8(const ZVUTF8* source, int extra) {
    ZVUTF32 ch = 0;
    // The bytes are summed with their marker bits still in place, and the table entry removes all
    // the markers at once. For C3 A9 the sum is 30C0 + A9 = 3169, and 3169 - 3080 = E9.
    for (int i = 0; i <= extra; ++i) {
        ch = (ch << 6) + source[i];
    }
    return ch - kOffsetsFromUTF8[extra];
}

// Precondition: ch is at most 10FFFF, because larger values would also be given 4. A surrogate
// value counts as 3 bytes.
int utf8Length(ZVUTF32 ch) {
    if (ch < 0x80) {
        return 1;
    }
    if (ch < 0x800) {
        return 2;
    }
    if (ch < 0x10000) {
        return 3;
    }
    return 4;
}

// Writes ch (at most 10FFFF) as `length` bytes.
void encodeUtf8(ZVUTF32 ch, int length, ZVUTF8* target) {
    // Filled from the last byte back, since the low six bits belong there. U+20AC with length 3
    // gives AC, then 82, and the remaining 2 joins the mark E0 to make E2.
    for (int i = length - 1; i > 0; --i) {
        target[i] = static_cast<ZVUTF8>((ch | 0x80) & 0xBF);
        ch >>= 6;
    }
    target[0] = static_cast<ZVUTF8>(ch | kFirstByteMark[length]);
}

// Readers decode one character at the cursor and advance past it; on false
// they have set the result and the loop puts the cursor back.

bool readUtf16(const ZVUTF16*& cursor, const ZVUTF16* end, ZVConversionFlags flags, ZVUTF32& ch,
               ZVConversionResult& result) {
    ch = *cursor++;
    if (isHighSurrogate(ch)) {
        // A high surrogate at the very end may have its partner in the next chunk, so it counts as
        // exhausted input, not illegal input, in lenient mode too. The loop leaves it unread for
        // the caller to supply again.
        if (cursor >= end) {
            result = ZV_SOURCE_EXHAUSTED;
            return false;
        }
        // Only peeked at: unless it completes the pair, this unit stays in the source and is read
        // next as a character of its own.
        const ZVUTF32 ch2 = *cursor;
        if (isLowSurrogate(ch2)) {
            // Example: D83D DE00 gives (3D << 10) + 200 + 10000 = 1F600.
            ch =
                ((ch - kHighSurrogateStart) << kHalfShift) + (ch2 - kLowSurrogateStart) + kHalfBase;
            ++cursor;
        } else if (flags == ZV_STRICT_CONVERSION) {
            result = ZV_SOURCE_ILLEGAL;
            return false;
        }
    } else if (flags == ZV_STRICT_CONVERSION && isLowSurrogate(ch)) {
        result = ZV_SOURCE_ILLEGAL;
        return false;
    }
    return true;
}

// The flags are ignored: an illegal sequence stops the conversion in lenient mode as well. The
// cursor must be before end, which the loop's condition ensures.
bool readUtf8(const ZVUTF8*& cursor, const ZVUTF8* end, ZVConversionFlags, ZVUTF32& ch,
              ZVConversionResult& result) {
    const int extra = trailingBytes(*cursor);
    // This test has to come first, as the legality check reads all extra + 1 bytes. A cut-off
    // sequence is therefore reported as exhausted even when the bytes present are already wrong,
    // such as E2 28 at the end.
    if (extra >= end - cursor) {
        result = ZV_SOURCE_EXHAUSTED;
        return false;
    }
    if (!zvIsLegalUTF8(cursor, extra + 1)) {
        result = ZV_SOURCE_ILLEGAL;
        return false;
    }
    ch = decodeUtf8(cursor, extra);
    cursor += extra + 1;
    return true;
}

bool readUtf32(const ZVUTF32*& cursor, const ZVUTF32*, ZVConversionFlags, ZVUTF32& ch,
               ZVConversionResult&) {
    ch = *cursor++;
    return true;
}

// Writers store one character (at most 10FFFF, or a surrogate value passed
// through); false when it does not fit.

bool writeUtf8(ZVUTF32 ch, ZVUTF8*& target, ZVUTF8* end) {
    const int length = utf8Length(ch);
    // A character is written whole or not at all, so the target never ends in part of a sequence.
    if (length > end - target) {
        return false;
    }
    encodeUtf8(ch, length, target);
    target += length;
    return true;
}

bool writeUtf16(ZVUTF32 ch, ZVUTF16*& target, ZVUTF16* end) {
    if (ch <= kMaxBmp) {
        if (target >= end) {
            return false;
        }
        *target++ = static_cast<ZVUTF16>(ch);
        return true;
    }
    if (end - target < 2) {
        return false;
    }
    // The inverse of the pairing in readUtf16: 1F600 - 10000 = F600, whose top ten bits 3D give
    // D83D and low ten bits 200 give DE00.
    ch -= kHalfBase;
    *target++ = static_cast<ZVUTF16>((ch >> kHalfShift) + kHighSurrogateStart);
    *target++ = static_cast<ZVUTF16>((ch & kHalfMask) + kLowSurrogateStart);
    return true;
}

bool writeUtf32(ZVUTF32 ch, ZVUTF32*& target, ZVUTF32* end) {
    if (target >= end) {
        return false;
    }
    *target++ = ch;
    return true;
}

// What each converter does with a decoded surrogate value and with a value
// above 10FFFF.
enum class LenientSurrogate { Replace, Keep };
// In strict mode the first policy stops at the value and the second passes over it without output;
// both report it as illegal. In lenient mode those two put U+FFFD in its place and report nothing.
// The third writes U+FFFD and reports the value in both modes.
enum class OutOfRange { StopWhenStrict, SkipWhenStrict, ReplaceAndFlag };
enum class Action { Emit, Skip, Stop };

// May replace ch, and may set result without stopping the loop. ZV_SOURCE_ILLEGAL alone therefore
// does not mean that the source cursor stands at the bad value: UTF-32 110000, 'A' converted to
// UTF-8 gives EF BF BD 41 and that result, with all the input used.
Action checkValue(ZVUTF32& ch, ZVConversionFlags flags, LenientSurrogate surrogate,
                  OutOfRange outOfRange, ZVConversionResult& result) {
    const bool strict = flags == ZV_STRICT_CONVERSION;
    if (isSurrogate(ch)) {
        if (strict) {
            result = ZV_SOURCE_ILLEGAL;
            return Action::Stop;
        }
        if (surrogate == LenientSurrogate::Replace) {
            ch = kReplacementChar;
        }
    } else if (ch > kMaxLegalUtf32) {
        if (outOfRange == OutOfRange::ReplaceAndFlag) {
            result = ZV_SOURCE_ILLEGAL;
        } else if (strict) {
            result = ZV_SOURCE_ILLEGAL;
            return outOfRange == OutOfRange::StopWhenStrict ? Action::Stop : Action::Skip;
        }
        ch = kReplacementChar;
    }
    return Action::Emit;
}

// The loop every converter runs: read, check, write, until the source is used
// up or a step stops it with the source cursor at the start of the character.
template <typename In, typename Out, typename Reader, typename Writer>
ZVConversionResult convertLoop(const In** sourceStart, const In* sourceEnd, Out** targetStart,
                               Out* targetEnd, ZVConversionFlags flags, Reader read, Writer write,
                               LenientSurrogate surrogate, OutOfRange outOfRange) {
    ZVConversionResult result = ZV_CONVERSION_OK;
    const In* source = *sourceStart;
    Out* target = *targetStart;
    while (source < sourceEnd) {
        // Readers may have moved the cursor before they fail, so each early exit goes back to this
        // position.
        const In* start = source;
        ZVUTF32 ch = 0;
        if (!read(source, sourceEnd, flags, ch, result)) {
            source = start;
            break;
        }
        const Action action = checkValue(ch, flags, surrogate, outOfRange, result);
        if (action == Action::Stop) {
            source = start;
            break;
        }
        // When the target is full, the character just read is handed back, so a call with more
        // room continues without losing or repeating anything.
        if (action == Action::Emit && !write(ch, target, targetEnd)) {
            source = start;
            result = ZV_TARGET_EXHAUSTED;
            break;
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

} // namespace

// Characters read from UTF-16 are never surrogates or out of range, so only
// the UTF-8 and UTF-32 sources use the value rules.

ZVConversionResult zvConvertUTF16toUTF32(const ZVUTF16** sourceStart, const ZVUTF16* sourceEnd,
                                         ZVUTF32** targetStart, ZVUTF32* targetEnd,
                                         ZVConversionFlags flags) {
    return convertLoop(sourceStart, sourceEnd, targetStart, targetEnd, flags, readUtf16, writeUtf32,
                       LenientSurrogate::Keep, OutOfRange::ReplaceAndFlag);
}

ZVConversionResult zvConvertUTF16toUTF8(const ZVUTF16** sourceStart, const ZVUTF16* sourceEnd,
                                        ZVUTF8** targetStart, ZVUTF8* targetEnd,
                                        ZVConversionFlags flags) {
    return convertLoop(sourceStart, sourceEnd, targetStart, targetEnd, flags, readUtf16, writeUtf8,
                       LenientSurrogate::Keep, OutOfRange::ReplaceAndFlag);
}

ZVConversionResult zvConvertUTF32toUTF16(const ZVUTF32** sourceStart, const ZVUTF32* sourceEnd,
                                         ZVUTF16** targetStart, ZVUTF16* targetEnd,
                                         ZVConversionFlags flags) {
    // A surrogate kept here would be written as a lone UTF-16 unit and could pair up with its
    // neighbour, hence the replacement in lenient mode.
    return convertLoop(sourceStart, sourceEnd, targetStart, targetEnd, flags, readUtf32, writeUtf16,
                       LenientSurrogate::Replace, OutOfRange::SkipWhenStrict);
}

ZVConversionResult zvConvertUTF32toUTF8(const ZVUTF32** sourceStart, const ZVUTF32* sourceEnd,
                                        ZVUTF8** targetStart, ZVUTF8* targetEnd,
                                        ZVConversionFlags flags) {
    // Keep means that a lenient conversion encodes the surrogate D800 as ED A0 80, which
    // zvIsLegalUTF8 rejects when it is read back.
    return convertLoop(sourceStart, sourceEnd, targetStart, targetEnd, flags, readUtf32, writeUtf8,
                       LenientSurrogate::Keep, OutOfRange::ReplaceAndFlag);
}

ZVConversionResult zvConvertUTF8toUTF16(const ZVUTF8** sourceStart, const ZVUTF8* sourceEnd,
                                        ZVUTF16** targetStart, ZVUTF16* targetEnd,
                                        ZVConversionFlags flags) {
    return convertLoop(sourceStart, sourceEnd, targetStart, targetEnd, flags, readUtf8, writeUtf16,
                       LenientSurrogate::Replace, OutOfRange::StopWhenStrict);
}

ZVConversionResult zvConvertUTF8toUTF32(const ZVUTF8** sourceStart, const ZVUTF8* sourceEnd,
                                        ZVUTF32** targetStart, ZVUTF32* targetEnd,
                                        ZVConversionFlags flags) {
    return convertLoop(sourceStart, sourceEnd, targetStart, targetEnd, flags, readUtf8, writeUtf32,
                       LenientSurrogate::Replace, OutOfRange::ReplaceAndFlag);
}

// Precondition: length is the one the first byte calls for, and that many bytes are readable. The
// two are not compared here; both callers in this namespace derive length from trailingBytes. The
// limit of 4 is what rejects first bytes F8 to FF.
bool zvIsLegalUTF8(const ZVUTF8* source, int length) {
    if (source == nullptr || length < 1 || length > 4) {
        return false;
    }
    // Covers the third and fourth bytes only; the second is tested separately because its range
    // depends on the first.
    for (int i = length - 1; i >= 2; --i) {
        if (source[i] < 0x80 || source[i] > 0xBF) {
            return false;
        }
    }
    const ZVUTF8 first = source[0];
    if (length >= 2) {
        const ZVUTF8 second = source[1];
        if (second > 0xBF) {
            return false;
        }
        switch (first) {
        case 0xE0:
            // A smaller second byte would make an overlong form: E0 9F BF would spell 7FF, which
            // fits in two bytes.
            if (second < 0xA0) {
                return false;
            }
            break;
        case 0xED:
            if (second > 0x9F) {
                return false;
            }
            break;
        case 0xF0:
            // The same for four bytes: F0 8F BF BF would spell FFFF, which fits in three.
            if (second < 0x90) {
                return false;
            }
            break;
        case 0xF4:
            if (second > 0x8F) {
                return false;
            }
            break;
        default:
            if (second < 0x80) {
                return false;
            }
            break;
        }
    }
    // 80 to BF are continuation bytes and cannot come first. C0 and C1 could only spell 0 to 7F in
    // two bytes, as C1 BF would for 7F.
    if (first >= 0x80 && first < 0xC2) {
        return false;
    }
    return first <= 0xF4;
}

bool zvIsLegalUTF8Sequence(const ZVUTF8* source, const ZVUTF8* sourceEnd) {
    if (source == nullptr || source >= sourceEnd) {
        return false;
    }
    const int length = trailingBytes(*source) + 1;
    // Checked before any byte after the first is read, so a sequence cut off by sourceEnd is not
    // legal and nothing past the end is touched.
    if (length > sourceEnd - source) {
        return false;
    }
    return zvIsLegalUTF8(source, length);
}

char16_t* zvUTF8ToWide(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const std::size_t length = std::strlen(text);
    // No UTF-8 sequence yields more units than it has bytes (four bytes give two units), so length
    // units are enough. The () zeroes the array, which terminates the text wherever the conversion
    // stops.
    auto* wide = new (std::nothrow) char16_t[length + 1]();
    if (wide == nullptr) {
        return nullptr;
    }
    const auto* source = reinterpret_cast<const ZVUTF8*>(text);
    ZVUTF16* target = wide;
    // The result is not looked at: strict conversion stops at the first illegal sequence and the
    // text before it is returned, so "ab", FF, "cd" gives "ab".
    zvConvertUTF8toUTF16(&source, source + length, &target, wide + length, ZV_STRICT_CONVERSION);
    return wide;
}

char* zvWideToUTF8(const char16_t* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const std::size_t length = std::char_traits<char16_t>::length(text);
    // One unit needs at most three bytes, and a pair needs four for its two units, so 3 * length
    // suffices. The zeroed array again supplies the terminator.
    auto* utf8 = new (std::nothrow) char[3 * length + 1]();
    if (utf8 == nullptr) {
        return nullptr;
    }
    const ZVUTF16* source = text;
    auto* target = reinterpret_cast<ZVUTF8*>(utf8);
    zvConvertUTF16toUTF8(&source, source + length, &target, target + 3 * length,
                         ZV_STRICT_CONVERSION);
    return utf8;
}

namespace {

// UTF-8 to UTF-8 as the system's code-page conversion does it: legal
// sequences are kept, each byte that starts no legal sequence becomes U+FFFD.
char* recodeUtf8WithReplacement(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const std::size_t length = std::strlen(text);
    // At most three output bytes (U+FFFD) per input byte.
    auto* out = new (std::nothrow) char[3 * length + 1]();
    if (out == nullptr) {
        return nullptr;
    }
    const auto* source = reinterpret_cast<const ZVUTF8*>(text);
    const ZVUTF8* end = source + length;
    auto* target = reinterpret_cast<ZVUTF8*>(out);
    while (source < end) {
        if (zvIsLegalUTF8Sequence(source, end)) {
            const int sequence = trailingBytes(*source) + 1;
            std::memcpy(target, source, static_cast<std::size_t>(sequence));
            target += sequence;
            source += sequence;
        } else {
            encodeUtf8(kReplacementChar, 3, target);
            target += 3;
            // Only one byte is passed over, so the bytes after it get their own chance: E2 82 41
            // gives U+FFFD twice, then 'A'.
            ++source;
        }
    }
    return out;
}

} // namespace

// The native and OEM encodings are both taken to be UTF-8, so this and the next two functions do
// the same work in either direction.
char* zvNativeToUTF8(const char* text) {
    return recodeUtf8WithReplacement(text);
}

char* zvOEMToUTF8(const char* text) {
    return recodeUtf8WithReplacement(text);
}

char* zvUTF8ToOEM(const char* text) {
    return recodeUtf8WithReplacement(text);
}

std::u16string zvWiden(const std::string& text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (const char c : text) {
        // Each byte becomes the unit of the same value, with no UTF-8 decoding. Without the
        // unsigned char step a signed char E9 would turn into FFE9 instead of 00E9.
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return wide;
}

std::u16string zvWiden(const char* text) {
    // Stops at the first zero, whereas the std::string overload also converts embedded zeros.
    return text == nullptr ? std::u16string() : zvWiden(std::string(text));
}

std::string zvNarrow(const std::u16string& text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (const char16_t unit : text) {
        // Keeps the low byte only, so units up to FF undo zvWiden exactly while higher ones lose
        // information: U+0141 becomes 41, the letter 'A'.
        narrow.push_back(static_cast<char>(unit & 0xFF));
    }
    return narrow;
}

std::string zvNarrow(const char16_t* text) {
    return text == nullptr ? std::string() : zvNarrow(std::u16string(text));
}

} // namespace Zenvarlabs
