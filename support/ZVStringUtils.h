// Small text and number helpers on std::string and std::u16string (the wide
// form is UTF-16). Numbers are always read and written in the C locale,
// whatever the process or thread locale is. A null text counts as empty.
// Functions that need a temporary copy throw ZVUtilException (8) when it
// cannot be allocated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Zenvarlabs {

// The C library's decimal number parser (leading white space, sign,
// exponent); 0 when nothing parses.
double zvStringToDouble(const char* text);
double zvStringToDouble(std::string_view text);
double zvWideStringToDouble(const char16_t* text);
double zvWideStringToDouble(std::u16string_view text);

// The C library's decimal integer parser; values beyond int32 saturate.
[[nodiscard]] int32_t zvStringToInt(const char* text);
[[nodiscard]] int32_t zvStringToInt(std::string_view text);
[[nodiscard]] int32_t zvWideStringToInt(const char16_t* text);
[[nodiscard]] int32_t zvWideStringToInt(std::u16string_view text);

// Case-insensitive comparison: negative, 0 or positive. Narrow texts are
// UTF-8, so only ASCII letters fold; wide texts fold every UTF-16 unit that
// has a simple case mapping.
int zvCompareNoCase(const char* a, const char* b);
int zvCompareNoCase(std::string_view a, std::string_view b);
int zvWideCompareNoCase(const char16_t* a, const char16_t* b);
int zvWideCompareNoCase(std::u16string_view a, std::u16string_view b);

std::string zvIntToString(int32_t value);
void zvIntToString(int32_t value, std::string& out);
std::u16string zvIntToWideString(int32_t value);
void zvIntToWideString(int32_t value, std::u16string& out);

// Fixed notation with `precision` digits after the point ("%.*f" in the C
// locale); a negative precision counts as 0.
std::string zvDoubleToString(double value, int precision);

std::string zvToLower(std::string_view text);
std::string zvToUpper(std::string_view text);
std::u16string zvWideToLower(std::u16string_view text);
std::u16string zvWideToUpper(std::u16string_view text);

std::string zvStringFromText(const char* text);
std::u16string zvWideStringFromText(const char16_t* text);

// A new[]-allocated, zero-terminated copy (the caller delete[]s it); a null
// text gives an empty copy.
char* zvCopyString(const char* text);
char16_t* zvCopyWideString(const char16_t* text);

} // namespace Zenvarlabs
