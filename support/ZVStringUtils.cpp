/*
 * Converts between text and numbers, and compares, case-maps and copies text, with the narrow and
 * wide overloads meeting in shared helpers. Null pointers become an empty view or are answered at
 * once. Views and wide texts are parsed from a zero-terminated copy, because the C parsers need a
 * terminator. Allocation failures surface as ZVUtilException, through makeOrThrow or copyText. The
 * only state kept between calls is two locale objects, each built on first use and never freed.
 */
#include "support/ZVStringUtils.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <locale.h>
#include <new>
#include <system_error>
#include <wctype.h>

namespace Zenvarlabs {

namespace {

// The C locale as a locale object, so parsing ignores setlocale/uselocale.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// A locale whose character classes cover Unicode, for wide case mapping;
// null when the system has none (then only ASCII folds).
locale_t unicodeLocale() {
    // The lambda runs once, on first use, and a null result is kept as well, so a locale installed
    // later is not picked up.
    static const locale_t locale = [] {
        locale_t found = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (found == static_cast<locale_t>(nullptr)) {
            found = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        }
        return found;
    }();
    return locale;
}

std::string_view viewOf(const char* text) {
    return text == nullptr ? std::string_view() : std::string_view(text);
}

std::u16string_view viewOf(const char16_t* text) {
    return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

// Runs make and turns std::bad_alloc into ZVUtilException; any other exception passes through
// unchanged. Result has to be named by the caller, since it cannot be deduced from the argument.
template <typename Result, typename Make>
Result makeOrThrow(Make make) {
    try {
        return make();
    } catch (const std::bad_alloc&) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
}

// A zero-terminated narrow copy for the C parsers. Units outside ASCII cannot
// be part of a number, so they become a byte that stops every parser.
std::string parserCopy(std::u16string_view text) {
    return makeOrThrow<std::string>([&] {
        std::string copy;
        copy.reserve(text.size());
        for (char16_t unit : text) {
            if (unit == 0) {
                break;
            }
            // A plain cast would drop the high byte and could invent a digit: U+0131 would become
            // 0x31, the character '1'.
            copy.push_back(unit < 0x80 ? static_cast<char>(unit) : '\x7f');
        }
        return copy;
    });
}

// A view need not end in a zero, so parsing its data directly could run on: a view of "12" inside
// "123" must give 12.
std::string parserCopy(std::string_view text) {
    return makeOrThrow<std::string>([&] { return std::string(text); });
}

// The "C" locale object cannot fail to build on any sane system; should it, the
// thread's locale is the only one left.
double parseDouble(const char* text) {
    const locale_t locale = cLocale();
    return locale != static_cast<locale_t>(nullptr) ? strtod_l(text, nullptr, locale)
                                                    : std::strtod(text, nullptr);
}

[[nodiscard]] int32_t parseInt(const char* text) {
    const locale_t locale = cLocale();
    const long long value = locale != static_cast<locale_t>(nullptr)
                                ? strtoll_l(text, nullptr, 10, locale)
                                : std::strtoll(text, nullptr, 10);
    // strtoll itself saturates at the long long limits, so the clamp is right even for huge input:
    // "3000000000" gives 2147483647.
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Maps one UTF-16 unit; surrogates and mappings that leave the BMP stay.
char16_t mapUnit(char16_t unit, bool toUpper) {
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        return unit;
    }
    const locale_t locale = unicodeLocale();
    if (locale == static_cast<locale_t>(nullptr)) {
        if (unit < 0x80) {
            const char c = static_cast<char>(unit);
            return static_cast<char16_t>(toUpper ? asciiUpper(c) : asciiLower(c));
        }
        return unit;
    }
    const wint_t mapped = toUpper ? towupper_l(unit, locale) : towlower_l(unit, locale);
    // The result replaces a single unit, so a mapping that would need a surrogate pair, or would
    // land on half of one, gives way to the input.
    if (mapped > 0xFFFF || (mapped >= 0xD800 && mapped <= 0xDFFF)) {
        return unit;
    }
    return static_cast<char16_t>(mapped);
}

// The first pair that differs after folding decides. When one text is a prefix of the other, the
// shorter comes first, so "ab" sorts before "ABC" under a lower-case fold.
template <typename Char, typename Fold>
int compareFolded(std::basic_string_view<Char> a, std::basic_string_view<Char> b, Fold fold) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = fold(a[i]);
        const auto y = fold(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

template <typename Char>
Char* copyText(const Char* text) {
    const std::basic_string_view<Char> source =
        text == nullptr ? std::basic_string_view<Char>() : std::basic_string_view<Char>(text);
    // The extra element holds the terminator, so even an empty or null text gives an array that
    // the caller must delete[].
    Char* copy = new (std::nothrow) Char[source.size() + 1];
    if (copy == nullptr) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    std::copy(source.begin(), source.end(), copy);
    copy[source.size()] = Char();
    return copy;
}

template <typename Char>
void assignDecimal(int32_t value, std::basic_string<Char>& out) {
    char digits[16];
    // The longest value, "-2147483648", takes 11 characters, so 16 always suffice and the error
    // code needs no test. to_chars writes no terminator; result.ptr marks the end.
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    makeOrThrow<int>([&] {
        out.assign(digits, result.ptr);
        return 0;
    });
}

template <typename Char, typename Map>
std::basic_string<Char> mapEach(std::basic_string_view<Char> text, Map map) {
    return makeOrThrow<std::basic_string<Char>>([&] {
        std::basic_string<Char> out(text);
        // One unit is written for each unit read, so the mapping can run in place and the length
        // never changes.
        std::transform(out.begin(), out.end(), out.begin(), map);
        return out;
    });
}

} // namespace

double zvStringToDouble(const char* text) {
    return text == nullptr ? 0.0 : parseDouble(text);
}

double zvStringToDouble(std::string_view text) {
    return parseDouble(parserCopy(text).c_str());
}

double zvWideStringToDouble(const char16_t* text) {
    return zvWideStringToDouble(viewOf(text));
}

double zvWideStringToDouble(std::u16string_view text) {
    return parseDouble(parserCopy(text).c_str());
}

int32_t zvStringToInt(const char* text) {
    return text == nullptr ? 0 : parseInt(text);
}

int32_t zvStringToInt(std::string_view text) {
    return parseInt(parserCopy(text).c_str());
}

int32_t zvWideStringToInt(const char16_t* text) {
    return zvWideStringToInt(viewOf(text));
}

int32_t zvWideStringToInt(std::u16string_view text) {
    return parseInt(parserCopy(text).c_str());
}

int zvCompareNoCase(const char* a, const char* b) {
    return zvCompareNoCase(viewOf(a), viewOf(b));
}

int zvCompareNoCase(std::string_view a, std::string_view b) {
    // The cast orders bytes from 0 to 255 whether or not char is signed, so the non-ASCII bytes of
    // UTF-8 sort after ASCII.
    return compareFolded(a, b, [](char c) { return static_cast<unsigned char>(asciiLower(c)); });
}

int zvWideCompareNoCase(const char16_t* a, const char16_t* b) {
    return zvWideCompareNoCase(viewOf(a), viewOf(b));
}

int zvWideCompareNoCase(std::u16string_view a, std::u16string_view b) {
    return compareFolded(a, b, [](char16_t unit) { return mapUnit(unit, false); });
}

std::string zvIntToString(int32_t value) {
    std::string text;
    zvIntToString(value, text);
    return text;
}

void zvIntToString(int32_t value, std::string& out) {
    assignDecimal(value, out);
}

std::u16string zvIntToWideString(int32_t value) {
    std::u16string text;
    zvIntToWideString(value, text);
    return text;
}

void zvIntToWideString(int32_t value, std::u16string& out) {
    assignDecimal(value, out);
}

std::string zvDoubleToString(double value, int precision) {
    return makeOrThrow<std::string>([&] {
        std::string text(32, '\0');
        for (;;) {
            // to_chars reports a buffer that is too small instead of cutting the number, so the
            // loop doubles the buffer and formats again from the start. 1e40 with precision 2
            // needs 44 characters: 32 fail, 64 fit.
            const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                              std::chars_format::fixed, std::max(precision, 0));
            if (result.ec == std::errc()) {
                text.resize(static_cast<std::size_t>(result.ptr - text.data()));
                return text;
            }
            text.resize(text.size() * 2);
        }
    });
}

std::string zvToLower(std::string_view text) {
    // The bytes of a multi-byte UTF-8 sequence are all 0x80 or above, so the ASCII mapping never
    // touches them.
    return mapEach(text, asciiLower);
}

std::string zvToUpper(std::string_view text) {
    return mapEach(text, asciiUpper);
}

std::u16string zvWideToLower(std::u16string_view text) {
    return mapEach(text, [](char16_t unit) { return mapUnit(unit, false); });
}

std::u16string zvWideToUpper(std::u16string_view text) {
    return mapEach(text, [](char16_t unit) { return mapUnit(unit, true); });
}

std::string zvStringFromText(const char* text) {
    return makeOrThrow<std::string>([&] { return std::string(viewOf(text)); });
}

std::u16string zvWideStringFromText(const char16_t* text) {
    return makeOrThrow<std::u16string>([&] { return std::u16string(viewOf(text)); });
}

char* zvCopyString(const char* text) {
    return copyText(text);
}

char16_t* zvCopyWideString(const char16_t* text) {
    return copyText(text);
}

} // namespace Zenvarlabs
