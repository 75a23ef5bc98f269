/*
 * Checks the six converters between UTF-8, UTF-16 and UTF-32, the UTF-8 legality checks and the
 * helpers that return converted text. The converter tests go through thin wrappers into one
 * template, which runs the converter on a guarded target and returns its result, the source units
 * taken and the output. Conversion is strict unless a test passes the lenient flag. When a
 * converter stops, its source cursor rests on the first unit of the character it could not
 * convert, so a caller can resume there. UTF-32 values out of range are the exception, as
 * conversion runs on past them.
 */
#include "support/ZVUnicode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

using Bytes = std::vector<ZVUTF8>;
using Units = std::vector<ZVUTF16>;
using Points = std::vector<ZVUTF32>;

// Output of one converter run: the result, how much of the source it took
// and what it wrote.
template <typename Out>
struct Run {
    ZVConversionResult result;
    // Counted in source units, not characters: a euro sign in UTF-8 adds three, in UTF-16 one.
    std::size_t consumed;
    // Ends at the target cursor, so the filler behind the output is not part of it.
    std::vector<Out> written;
};

// Runs a converter over the whole source with a target of `room` units.
template <typename In, typename Out, typename Converter>
Run<Out> convert(Converter converter, const std::vector<In>& source, std::size_t room,
                 ZVConversionFlags flags = ZV_STRICT_CONVERSION) {
    // For byte output the filler is cut down to 0x77. The check below uses the same expression, so
    // the two agree for every output type. The extra unit also keeps the vector from being empty
    // when room is 0.
    std::vector<Out> target(room + 1, Out(0x7777)); // one guard unit past the end
    const In* sourceCursor = source.data();
    Out* targetCursor = target.data();
    // The converter reports progress by moving both cursors through the pointers it is given. Its
    // target end lies before the guard unit, so changing that unit counts as an overrun.
    const ZVConversionResult result = converter(&sourceCursor, source.data() + source.size(),
                                                &targetCursor, target.data() + room, flags);
    EXPECT_EQ(target[room], Out(0x7777)) << "wrote past the target end";
    return {result, static_cast<std::size_t>(sourceCursor - source.data()),
            std::vector<Out>(target.data(), targetCursor)};
}

// The default room of 64 units is more than the tables need, so a full target occurs only where a
// test passes a smaller room. The wrappers name both unit types because the output type cannot be
// deduced from the arguments.
Run<ZVUTF16> utf8To16(const Bytes& s, std::size_t room = 64,
                      ZVConversionFlags f = ZV_STRICT_CONVERSION) {
    return convert<ZVUTF8, ZVUTF16>(zvConvertUTF8toUTF16, s, room, f);
}
Run<ZVUTF32> utf8To32(const Bytes& s, std::size_t room = 64,
                      ZVConversionFlags f = ZV_STRICT_CONVERSION) {
    return convert<ZVUTF8, ZVUTF32>(zvConvertUTF8toUTF32, s, room, f);
}
Run<ZVUTF8> utf16To8(const Units& s, std::size_t room = 64,
                     ZVConversionFlags f = ZV_STRICT_CONVERSION) {
    return convert<ZVUTF16, ZVUTF8>(zvConvertUTF16toUTF8, s, room, f);
}
Run<ZVUTF32> utf16To32(const Units& s, std::size_t room = 64,
                       ZVConversionFlags f = ZV_STRICT_CONVERSION) {
    return convert<ZVUTF16, ZVUTF32>(zvConvertUTF16toUTF32, s, room, f);
}
Run<ZVUTF8> utf32To8(const Points& s, std::size_t room = 64,
                     ZVConversionFlags f = ZV_STRICT_CONVERSION) {
    return convert<ZVUTF32, ZVUTF8>(zvConvertUTF32toUTF8, s, room, f);
}
Run<ZVUTF16> utf32To16(const Points& s, std::size_t room = 64,
                       ZVConversionFlags f = ZV_STRICT_CONVERSION) {
    return convert<ZVUTF32, ZVUTF16>(zvConvertUTF32toUTF16, s, room, f);
}

// One text in three encodings. Whichever form is the source, the other two are the expected
// outputs.
struct Encoding {
    const char* name;
    Points utf32;
    // U+07FF shows the two-byte limit: its eleven one bits split into five and six, giving 110
    // 11111 and 10 111111, which is DF BF.
    Bytes utf8;
    // Above U+FFFF a pair is needed. For U+12345, subtracting 0x10000 leaves 0x2345; the upper ten
    // bits are 8 and give 0xD808, the lower ten are 0x345 and give 0xDF45.
    Units utf16;
};

// Boundaries of the encoding forms and the examples of RFC 3629 and RFC 2781.
const std::vector<Encoding> kEncodings = {
    {"U+0000", {0x0}, {0x00}, {0x0000}},
    {"U+007F", {0x7F}, {0x7F}, {0x007F}},
    {"U+0080", {0x80}, {0xC2, 0x80}, {0x0080}},
    {"U+07FF", {0x7FF}, {0xDF, 0xBF}, {0x07FF}},
    {"U+0800", {0x800}, {0xE0, 0xA0, 0x80}, {0x0800}},
    {"U+D7FF", {0xD7FF}, {0xED, 0x9F, 0xBF}, {0xD7FF}},
    {"U+E000", {0xE000}, {0xEE, 0x80, 0x80}, {0xE000}},
    {"U+FFFF", {0xFFFF}, {0xEF, 0xBF, 0xBF}, {0xFFFF}},
    {"U+10000", {0x10000}, {0xF0, 0x90, 0x80, 0x80}, {0xD800, 0xDC00}},
    {"U+10FFFF", {0x10FFFF}, {0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},
    {"RFC 2781 U+12345", {0x12345}, {0xF0, 0x92, 0x8D, 0x85}, {0xD808, 0xDF45}},
    {"RFC 3629 A<NOT IDENTICAL TO><ALPHA>.",
     {0x41, 0x2262, 0x391, 0x2E},
     {0x41, 0xE2, 0x89, 0xA2, 0xCE, 0x91, 0x2E},
     {0x0041, 0x2262, 0x0391, 0x002E}},
    {"RFC 3629 Korean",
     {0xD55C, 0xAD6D, 0xC5B4},
     {0xED, 0x95, 0x9C, 0xEA, 0xB5, 0xAD, 0xEC, 0x96, 0xB4},
     {0xD55C, 0xAD6D, 0xC5B4}},
    {"RFC 3629 Japanese",
     {0x65E5, 0x672C, 0x8A9E},
     {0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC, 0xE8, 0xAA, 0x9E},
     {0x65E5, 0x672C, 0x8A9E}},
    {"RFC 3629 U+233B4", {0x233B4}, {0xF0, 0xA3, 0x8E, 0xB4}, {0xD84C, 0xDFB4}},
    {"U+1F600", {0x1F600}, {0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
};

TEST(UnicodeConvert, EveryConverterMapsThePublishedEncodingsBothWays) {
    for (const Encoding& e : kEncodings) {
        SCOPED_TRACE(e.name);
        // The lambda is generic because the runs have three different output types. Comparing the
        // consumed count with the source size catches a converter that reports success but stops
        // early.
        const auto check = [&](auto run, const auto& expected, std::size_t sourceSize) {
            EXPECT_EQ(run.result, ZV_CONVERSION_OK);
            EXPECT_EQ(run.consumed, sourceSize);
            EXPECT_EQ(run.written, expected);
        };
        check(utf8To16(e.utf8), e.utf16, e.utf8.size());
        check(utf8To32(e.utf8), e.utf32, e.utf8.size());
        check(utf16To8(e.utf16), e.utf8, e.utf16.size());
        check(utf16To32(e.utf16), e.utf32, e.utf16.size());
        check(utf32To8(e.utf32), e.utf8, e.utf32.size());
        check(utf32To16(e.utf32), e.utf16, e.utf32.size());
    }
}

// The bytes hold the bad sequence alone; the test puts good characters around it.
struct IllegalUtf8 {
    const char* name;
    Bytes bytes;
    ZVConversionResult result;
};

TEST(UnicodeConvert, Utf8StopsAtTheStartOfABadSequence) {
    // The two results mean different things to a caller. E2 82 is a sound beginning of a
    // three-byte character, so it is exhausted and more input may complete it. C0 cannot begin a
    // character, so no further input helps.
    const std::vector<IllegalUtf8> cases = {
        {"C0 is never a first byte", {0xC0, 0x80}, ZV_SOURCE_ILLEGAL},
        {"C1 is never a first byte", {0xC1, 0xBF}, ZV_SOURCE_ILLEGAL},
        {"overlong three bytes", {0xE0, 0x80, 0xAF}, ZV_SOURCE_ILLEGAL},
        {"overlong four bytes", {0xF0, 0x80, 0x80, 0xAF}, ZV_SOURCE_ILLEGAL},
        {"encoded high surrogate", {0xED, 0xA0, 0x80}, ZV_SOURCE_ILLEGAL},
        {"encoded low surrogate", {0xED, 0xBF, 0xBF}, ZV_SOURCE_ILLEGAL},
        {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, ZV_SOURCE_ILLEGAL},
        {"F5", {0xF5, 0x80, 0x80, 0x80}, ZV_SOURCE_ILLEGAL},
        {"five-byte form", {0xF8, 0x88, 0x80, 0x80, 0x80}, ZV_SOURCE_ILLEGAL},
        {"six-byte form", {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, ZV_SOURCE_ILLEGAL},
        {"FF", {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80}, ZV_SOURCE_ILLEGAL},
        {"lone continuation byte", {0x80}, ZV_SOURCE_ILLEGAL},
        {"continuation replaced by ASCII", {0xE2, 0x41, 0x41}, ZV_SOURCE_ILLEGAL},
        {"cut off by the source end", {0xE2, 0x82}, ZV_SOURCE_EXHAUSTED},
        {"four bytes cut off", {0xF0, 0x9F, 0x98}, ZV_SOURCE_EXHAUSTED},
    };
    for (const IllegalUtf8& c : cases) {
        SCOPED_TRACE(c.name);
        // One good character first: it is converted, the cursor stops after it.
        Bytes source = {0x41};
        source.insert(source.end(), c.bytes.begin(), c.bytes.end());
        // The trailing B must not appear in the output, which shows that the converter stops at
        // the bad sequence instead of skipping it.
        source.push_back(0x42);
        if (c.result == ZV_SOURCE_EXHAUSTED) {
            // A cut-off sequence has to be the last thing in the source. With the B behind it, E2
            // 82 42 would be illegal rather than exhausted.
            source.pop_back();
        }
        // Lenient mode does not relax the rules for UTF-8 input, encoded surrogates included, so
        // both modes expect the same outcome.
        for (ZVConversionFlags flags : {ZV_STRICT_CONVERSION, ZV_LENIENT_CONVERSION}) {
            const auto to16 = utf8To16(source, 64, flags);
            EXPECT_EQ(to16.result, c.result);
            EXPECT_EQ(to16.consumed, 1u);
            EXPECT_EQ(to16.written, Units{0x41});
            const auto to32 = utf8To32(source, 64, flags);
            EXPECT_EQ(to32.result, c.result);
            EXPECT_EQ(to32.consumed, 1u);
            EXPECT_EQ(to32.written, Points{0x41});
        }
    }
}

// What happens to a surrogate depends on its neighbours: a proper pair is converted, a high one at
// the end of the source is unfinished, and other unpaired ones depend on the flag.
TEST(UnicodeConvert, Utf16SurrogatesFollowTheStrictAndLenientRules) {
    // A pair is one character.
    EXPECT_EQ(utf16To8({0xD83D, 0xDE00}).written, (Bytes{0xF0, 0x9F, 0x98, 0x80}));

    // A high surrogate at the end of the source waits for more.
    const auto cut = utf16To8({0x41, 0xD83D});
    EXPECT_EQ(cut.result, ZV_SOURCE_EXHAUSTED);
    // The cursor stays on the high surrogate, so a caller reading in chunks can present it again
    // together with the next unit.
    EXPECT_EQ(cut.consumed, 1u);
    EXPECT_EQ(utf16To32({0xD83D}).result, ZV_SOURCE_EXHAUSTED);

    // Unpaired surrogates: illegal when strict, passed through when lenient.
    for (const Units& unpaired : {Units{0xD83D, 0x0041}, Units{0xDE00, 0x0041}}) {
        // The loop covers both ways to be unpaired: a high surrogate followed by a letter, and a
        // low surrogate with nothing before it.
        const auto strict8 = utf16To8(unpaired);
        EXPECT_EQ(strict8.result, ZV_SOURCE_ILLEGAL);
        EXPECT_EQ(strict8.consumed, 0u);
        EXPECT_TRUE(strict8.written.empty());
        EXPECT_EQ(utf16To32(unpaired).result, ZV_SOURCE_ILLEGAL);

        const auto lenient32 = utf16To32(unpaired, 64, ZV_LENIENT_CONVERSION);
        EXPECT_EQ(lenient32.result, ZV_CONVERSION_OK);
        // Lenient output carries the surrogate value itself, so the result is not well-formed
        // UTF-32.
        EXPECT_EQ(lenient32.written, (Points{unpaired[0], 0x41}));
        const auto lenient8 = utf16To8(unpaired, 64, ZV_LENIENT_CONVERSION);
        EXPECT_EQ(lenient8.result, ZV_CONVERSION_OK);
        EXPECT_EQ(lenient8.written.size(), 4u); // three bytes for the surrogate, then 'A'
    }
}

TEST(UnicodeConvert, Utf32OutOfRangeValuesAreReplacedOrSkippedAndConversionGoesOn) {
    // 0x110000 is one above the highest code point, 0x10FFFF.
    const Points source = {0x110000, 0x41};

    const auto to8 = utf32To8(source);
    // Here the illegal result does not mean the converter stopped: both values are consumed and
    // the A is written. The cursor therefore does not point at the bad value.
    EXPECT_EQ(to8.result, ZV_SOURCE_ILLEGAL);
    // EF BF BD is U+FFFD, the replacement character, in UTF-8.
    EXPECT_EQ(to8.written, (Bytes{0xEF, 0xBF, 0xBD, 0x41}));
    EXPECT_EQ(to8.consumed, 2u);
    // For UTF-8 output the flag makes no difference to the bytes written.
    EXPECT_EQ(utf32To8(source, 64, ZV_LENIENT_CONVERSION).written, to8.written);

    const auto strict16 = utf32To16(source);
    EXPECT_EQ(strict16.result, ZV_SOURCE_ILLEGAL);
    // Strict UTF-16 output drops the bad value without a replacement, unlike the UTF-8 output
    // above.
    EXPECT_EQ(strict16.written, Units{0x41});
    EXPECT_EQ(strict16.consumed, 2u);

    const auto lenient16 = utf32To16(source, 64, ZV_LENIENT_CONVERSION);
    EXPECT_EQ(lenient16.result, ZV_CONVERSION_OK);
    EXPECT_EQ(lenient16.written, (Units{0xFFFD, 0x41}));
}

// Surrogate values are treated differently from values out of range: strict conversion halts in
// front of them, so the cursor stays at 1 and the B is not reached.
TEST(UnicodeConvert, Utf32SurrogateValuesStopWhenStrict) {
    const Points source = {0x41, 0xD800, 0x42};

    const auto strict8 = utf32To8(source);
    EXPECT_EQ(strict8.result, ZV_SOURCE_ILLEGAL);
    EXPECT_EQ(strict8.consumed, 1u);
    EXPECT_EQ(strict8.written, Bytes{0x41});
    const auto strict16 = utf32To16(source);
    EXPECT_EQ(strict16.result, ZV_SOURCE_ILLEGAL);
    EXPECT_EQ(strict16.consumed, 1u);

    // 0xD800 is encoded like an ordinary three-byte value, ED A0 80. The UTF-8 converters reject
    // those bytes even in lenient mode, so this output cannot be converted back.
    EXPECT_EQ(utf32To8(source, 64, ZV_LENIENT_CONVERSION).written,
              (Bytes{0x41, 0xED, 0xA0, 0x80, 0x42}));
    // UTF-16 output gets the replacement character instead of a lone surrogate.
    EXPECT_EQ(utf32To16(source, 64, ZV_LENIENT_CONVERSION).written, (Units{0x41, 0xFFFD, 0x42}));
}

TEST(UnicodeConvert, AFullTargetLeavesTheSourceAtTheCharacterThatDidNotFit) {
    // Each target has room for the first character only.
    const auto check = [](auto run, std::size_t consumed, std::size_t written) {
        // A character is written whole or not at all. Where the target still has some room, but
        // too little, that room stays unused and the source cursor remains at the start of the
        // character.
        EXPECT_EQ(run.result, ZV_TARGET_EXHAUSTED);
        EXPECT_EQ(run.consumed, consumed);
        EXPECT_EQ(run.written.size(), written);
    };
    check(utf8To16({0x41, 0xF0, 0x9F, 0x98, 0x80}, 2), 1, 1); // a pair needs two units
    check(utf8To16({0x41, 0xE2, 0x82, 0xAC}, 1), 1, 1);
    check(utf8To32({0x41, 0xE2, 0x82, 0xAC}, 1), 1, 1);
    check(utf16To8({0x41, 0x20AC}, 3), 1, 1); // the euro sign needs three bytes
    // After the A three bytes are left, one fewer than the surrogate pair needs in UTF-8. The
    // cursor stops before the pair, not between its halves.
    check(utf16To8({0x41, 0xD83D, 0xDE00}, 4), 1, 1);
    check(utf16To32({0x41, 0xD83D, 0xDE00}, 1), 1, 1);
    check(utf32To8({0x41, 0x1F600}, 4), 1, 1);
    check(utf32To16({0x41, 0x1F600}, 2), 1, 1);
    check(utf32To16({0x41, 0x42}, 1), 1, 1);
}

// Four lead bytes narrow the range of the second byte, and the cases test both sides of each
// limit: E0 needs A0 or more, ED at most 9F, F0 90 or more, F4 at most 8F. This shuts out overlong
// forms, surrogates and values above U+10FFFF.
TEST(UnicodeLegality, SequencesAreJudgedByTheirLeadAndSecondByte) {
    struct Case {
        Bytes bytes;
        bool legal;
    };
    const std::vector<Case> cases = {
        {{0x00}, true},
        {{0x7F}, true},
        {{0x80}, false},
        {{0xC1, 0xBF}, false},
        {{0xC2, 0x80}, true},
        {{0xC2, 0xC0}, false},
        {{0xC2, 0x7F}, false},
        {{0xE0, 0x9F, 0x80}, false},
        {{0xE0, 0xA0, 0x80}, true},
        {{0xED, 0x9F, 0xBF}, true},
        {{0xED, 0xA0, 0x80}, false},
        {{0xE1, 0x80, 0x7F}, false},
        {{0xF0, 0x8F, 0x80, 0x80}, false},
        {{0xF0, 0x90, 0x80, 0x80}, true},
        {{0xF4, 0x8F, 0xBF, 0xBF}, true},
        {{0xF4, 0x90, 0x80, 0x80}, false},
        {{0xF5, 0x80, 0x80, 0x80}, false},
        {{0xF1, 0x80, 0x80, 0xC0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        // The first function is given a length and the second an end pointer. They must agree here
        // because the end is exactly where the sequence ends.
        EXPECT_EQ(zvIsLegalUTF8(c.bytes.data(), static_cast<int>(c.bytes.size())), c.legal);
        EXPECT_EQ(zvIsLegalUTF8Sequence(c.bytes.data(), c.bytes.data() + c.bytes.size()), c.legal);
    }
    const Bytes five = {0xF8, 0x88, 0x80, 0x80, 0x80};
    // Lengths outside one to four are rejected, including zero, for which there is no lead byte to
    // judge.
    EXPECT_FALSE(zvIsLegalUTF8(five.data(), 5));
    EXPECT_FALSE(zvIsLegalUTF8(five.data(), 0));
    // A sequence running past the end is not legal, though its bytes are.
    const Bytes euro = {0xE2, 0x82, 0xAC};
    EXPECT_FALSE(zvIsLegalUTF8Sequence(euro.data(), euro.data() + 2));
    EXPECT_TRUE(zvIsLegalUTF8Sequence(euro.data(), euro.data() + 3));
}

TEST(UnicodeText, WideConversionsEndAtTheFirstIllegalSequence) {
    // The caller owns the returned array and must release it with delete[].
    std::unique_ptr<char16_t[]> wide(zvUTF8ToWide("a\xC3\xA9\xF0\x9F\x98\x80z"));
    EXPECT_EQ(std::u16string(wide.get()), u"a\u00E9\U0001F600z");
    // The literal is split because c and d are hex digits and would otherwise be read as part of
    // the \x80 escape.
    wide.reset(zvUTF8ToWide("ab\xC0\x80"
                            "cd"));
    // The good text behind the bad sequence is lost too, and the return value gives no sign of it.
    EXPECT_EQ(std::u16string(wide.get()), u"ab");
    wide.reset(zvUTF8ToWide("ab\xE2\x82"));
    // A sequence cut off by the end of the text is dropped in the same way as an illegal one.
    EXPECT_EQ(std::u16string(wide.get()), u"ab");

    std::unique_ptr<char[]> utf8(zvWideToUTF8(u"a\u00E9\U0001F600z"));
    EXPECT_EQ(std::string(utf8.get()), "a\xC3\xA9\xF0\x9F\x98\x80z");
    // The high surrogate is followed by a letter, so it is unpaired and ends the result after the
    // x.
    const char16_t unpaired[] = {u'x', 0xD800, u'y', 0};
    utf8.reset(zvWideToUTF8(unpaired));
    EXPECT_EQ(std::string(utf8.get()), "x");

    // Null gives null, while empty text gives an allocated empty string. A caller can tell the two
    // apart but has to check for null.
    EXPECT_EQ(zvUTF8ToWide(nullptr), nullptr);
    EXPECT_EQ(zvWideToUTF8(nullptr), nullptr);
    wide.reset(zvUTF8ToWide(""));
    EXPECT_EQ(wide[0], u'\0');
}

// Unlike the wide conversions above, these go on after a bad byte. Each illegal byte is replaced
// separately, so C0 80 becomes two replacement characters and the x behind them survives.
TEST(UnicodeText, CodePageConversionsKeepUtf8AndReplaceIllegalBytes) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"plain/path.tif", "plain/path.tif"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"caf\xE9", "caf\xEF\xBF\xBD"},
        {"\xC0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // The three functions share one signature and must give identical results for this table,
        // so valid UTF-8 passes through unchanged in either direction.
        for (auto* function : {zvNativeToUTF8, zvOEMToUTF8, zvUTF8ToOEM}) {
            std::unique_ptr<char[]> converted(function(c.in));
            ASSERT_NE(converted, nullptr);
            EXPECT_STREQ(converted.get(), c.out);
        }
    }
    EXPECT_EQ(zvNativeToUTF8(nullptr), nullptr);
}

// Widening has to treat bytes as unsigned. Where char is signed, a plain conversion would turn E9
// into U+FFE9 instead of U+00E9.
TEST(UnicodeText, WidenZeroExtendsAndNarrowKeepsTheLowByte) {
    // Latin-1 bytes stay the same characters.
    EXPECT_EQ(zvWiden("caf\xE9\xFF"), std::u16string(u"caf\u00E9\u00FF"));
    // The explicit lengths keep the zero and the b behind it; without them the text would end
    // after the a.
    EXPECT_EQ(zvWiden(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
    EXPECT_EQ(zvWiden(static_cast<const char*>(nullptr)), u"");
    // U+01FF loses its high byte and becomes FF, the same byte that U+00FF gives, so narrowing
    // cannot be undone for characters above U+00FF.
    EXPECT_EQ(zvNarrow(u"caf\u00E9\u01FF"), "caf\xE9\xFF");
    EXPECT_EQ(zvNarrow(static_cast<const char16_t*>(nullptr)), "");
    // In the other order nothing is lost, since widened bytes fit in the low byte.
    EXPECT_EQ(zvNarrow(zvWiden("\x80\x9F\xA0")), "\x80\x9F\xA0");
}

} // namespace
