/*
 * Checks the string helpers against tables of inputs and expected results: parsing and formatting
 * numbers, comparing and mapping case, and copying text. The byte and wide forms mostly run side
 * by side, which brings out where they differ, as in case folding beyond ASCII. Where a test
 * passes null text, it is expected to behave like empty text. The tests share no data, so their
 * order does not matter.
 */
#include "support/ZVStringUtils.h"

#include "common/ZVTestCommaLocale.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

namespace Zenvarlabs {
namespace {

// Every form of the parsers (text, view, wide text, wide view) on one table.
TEST(StringUtilsTest, ParsesNumbersLikeTheCLibrary) {
    // Both texts in a row hold the same characters and must give the same numbers. Parsing skips
    // leading blanks and stops at the first character that does not fit: "  -2.25e2xyz" is -225 as
    // a real number but -2 as an integer, which ends at the point. Integers out of range are
    // clamped, so 2147483648 becomes INT32_MAX.
    struct Case {
        const char* text;
        const char16_t* wide;
        double real;
        int32_t integer;
    };
    const Case cases[] = {
        {"42", u"42", 42.0, 42},
        {"1.5", u"1.5", 1.5, 1},
        {"  -2.25e2xyz", u"  -2.25e2xyz", -225.0, -2},
        {" -17abc", u" -17abc", -17.0, -17},
        {"+.5", u"+.5", 0.5, 0},
        {"1,5", u"1,5", 1.0, 1},
        {"010", u"010", 10.0, 10}, // integers are decimal only
        {"abc", u"abc", 0.0, 0},
        {"", u"", 0.0, 0},
        {"7\xC3\xA9", u"7\u00e9", 7.0, 7},
        {"\xD9\xA1", u"\u0661", 0.0, 0}, // a digit outside ASCII is not a digit here
        {"2147483648", u"2147483648", 2147483648.0, INT32_MAX},
        {"-99999999999999999999", u"-99999999999999999999", -1e20, INT32_MIN},
        {nullptr, nullptr, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "(null)" : c.text);
        EXPECT_EQ(zvStringToDouble(c.text), c.real);
        EXPECT_EQ(zvWideStringToDouble(c.wide), c.real);
        EXPECT_EQ(zvStringToInt(c.text), c.integer);
        EXPECT_EQ(zvWideStringToInt(c.wide), c.integer);
        // The null row stops here because a string view cannot be built from a null pointer.
        if (c.text != nullptr) {
            EXPECT_EQ(zvStringToDouble(std::string_view(c.text)), c.real);
            EXPECT_EQ(zvWideStringToDouble(std::u16string_view(c.wide)), c.real);
            EXPECT_EQ(zvStringToInt(std::string_view(c.text)), c.integer);
            EXPECT_EQ(zvWideStringToInt(std::u16string_view(c.wide)), c.integer);
        }
    }
    // A view is not zero-terminated: only its own characters count.
    EXPECT_EQ(zvStringToDouble(std::string_view("12345", 2)), 12.0);
    EXPECT_EQ(zvWideStringToInt(std::u16string_view(u"12345", 3)), 123);
}

TEST(StringUtilsTest, NumbersIgnoreACommaDecimalLocale) {
    ZVTestCommaLocale comma;
    // A machine without this locale skips the test instead of failing it.
    if (!comma.active()) {
        GTEST_SKIP() << ZVTestCommaLocale::kName << " is not available";
    }
    // A parser that followed the comma locale would stop at the point and return 1 here, and would
    // return 1.5 for "1,5" below.
    EXPECT_EQ(zvStringToDouble("1.5"), 1.5);
    EXPECT_EQ(zvStringToDouble("1,5"), 1.0);
    EXPECT_EQ(zvWideStringToDouble(u"-0.25"), -0.25);
    EXPECT_EQ(zvDoubleToString(1.5, 2), "1.50");
    EXPECT_EQ(zvIntToString(-1234567), "-1234567");
}

TEST(StringUtilsTest, FormatsNumbers) {
    const int32_t ints[] = {0, -1, 7, INT32_MIN, INT32_MAX};
    const char* texts[] = {"0", "-1", "7", "-2147483648", "2147483647"};
    const char16_t* wides[] = {u"0", u"-1", u"7", u"-2147483648", u"2147483647"};
    // The count matches the three parallel arrays above, so a new value needs an entry in each of
    // them and a higher limit here.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(zvIntToString(ints[i]), texts[i]);
        EXPECT_EQ(zvIntToWideString(ints[i]), wides[i]);
        // The old text shows that the output parameter is replaced, not appended to.
        std::string out = "old";
        zvIntToString(ints[i], out);
        EXPECT_EQ(out, texts[i]);
        std::u16string wideOut = u"old";
        zvIntToWideString(ints[i], wideOut);
        EXPECT_EQ(wideOut, wides[i]);
    }

    // A halfway value rounds to the even digit, so 2.5 without decimals is "2", and a precision of
    // -1 gives the same as 0. Null text marks the row that is checked by length.
    struct Case {
        double value;
        int precision;
        const char* text;
    };
    const Case cases[] = {
        {1.5, 2, "1.50"},
        {-0.125, 3, "-0.125"},
        {2.5, 0, "2"},
        {2.5, -1, "2"},
        {1e20, 0, "100000000000000000000"},
        {1e300, 15, nullptr}, // longer than any first guess at the room needed
    };
    for (const Case& c : cases) {
        const std::string text = zvDoubleToString(c.value, c.precision);
        if (c.text != nullptr) {
            EXPECT_EQ(text, c.text);
        } else {
            // 1e300 has 301 digits before the point; the point and 15 decimals add 16 more.
            EXPECT_EQ(text.size(), 301u + 16u);
            EXPECT_EQ(text.substr(0, 2), "10");
        }
    }
}

TEST(StringUtilsTest, ComparesWithoutCase) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"abc", "ABC", 0},
        {"abc", "abd", -1},
        {"B", "a", 1},
        {"ab", "abc", -1},
        {"", "", 0},
        {nullptr, "", 0},
        {"a", nullptr, 1},
        // UTF-8 bytes are not folded one by one.
        {"\xC3\xA9", "\xC3\x89", 1},
    };
    for (const Case& c : cases) {
        const int result = zvCompareNoCase(c.a, c.b);
        // The comparison promises a sign, not a size, so the result is reduced to -1, 0 or 1
        // before it is checked.
        EXPECT_EQ((result > 0) - (result < 0), c.sign)
            << (c.a ? c.a : "(null)") << " / " << (c.b ? c.b : "(null)");
    }

    // Wide comparison folds letters beyond ASCII, such as U+00C4 with U+00E4, whereas the byte
    // form above keeps the two UTF-8 spellings of an accented letter apart.
    struct WideCase {
        const char16_t* a;
        const char16_t* b;
        int sign;
    };
    const WideCase wideCases[] = {
        {u"Abc", u"aBC", 0},       {u"\u00c4pfel", u"\u00e4PFEL", 0},
        {u"\u0394", u"\u03b4", 0}, {u"a", u"b", -1},
        {nullptr, u"", 0},         {u"\xd83d", u"\xd83e", -1}, // lone surrogates compare by value
    };
    for (const WideCase& c : wideCases) {
        const int result = zvWideCompareNoCase(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
}

TEST(StringUtilsTest, MapsCase) {
    // The byte forms change ASCII letters alone, so the two bytes of the accented letter stay as
    // they are. The wide forms below do map such letters.
    EXPECT_EQ(zvToLower("AbC-\xC3\x89 9"), "abc-\xC3\x89 9");
    EXPECT_EQ(zvToUpper("AbC-\xC3\xA9 9"), "ABC-\xC3\xA9 9");
    EXPECT_EQ(zvWideToLower(u"\u00c4bC \u0394"), u"\u00e4bc \u03b4");
    EXPECT_EQ(zvWideToUpper(u"\u00e4bc \u03b4"), u"\u00c4BC \u0394");
    // A surrogate pair passes through untouched.
    EXPECT_EQ(zvWideToUpper(u"\U0001F600x"), u"\U0001F600X");
    // A default view has a null data pointer as well as length 0.
    EXPECT_EQ(zvToLower(std::string_view()), "");
}

TEST(StringUtilsTest, CopiesTexts) {
    EXPECT_EQ(zvStringFromText("abc"), "abc");
    EXPECT_EQ(zvStringFromText(nullptr), "");
    EXPECT_EQ(zvWideStringFromText(u"abc"), u"abc");
    EXPECT_EQ(zvWideStringFromText(nullptr), u"");

    const char* source = "copy me";
    // The copy belongs to the caller and is an array, so it has to be released with delete[], as
    // this smart pointer does.
    std::unique_ptr<char[]> copy(zvCopyString(source));
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_NE(copy.get(), source);
    EXPECT_STREQ(copy.get(), source);
    std::unique_ptr<char[]> empty(zvCopyString(nullptr));
    // A null source still yields an allocated empty string, so the result can be used without a
    // null check.
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_STREQ(empty.get(), "");

    std::unique_ptr<char16_t[]> wide(zvCopyWideString(u"w\u00e9"));
    ASSERT_NE(wide.get(), nullptr);
    EXPECT_EQ(std::u16string(wide.get()), u"w\u00e9");
}

} // namespace
} // namespace Zenvarlabs
