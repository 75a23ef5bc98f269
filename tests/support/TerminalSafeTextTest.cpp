#include "support/ZVTerminalSafeText.h"

#include <gtest/gtest.h>

#include <string>

namespace Zenvarlabs {
namespace {

// Each control a terminal obeys comes out as a visible escape; ordinary
// text, UTF-8 included, is untouched.
TEST(TerminalSafeTextTest, EscapesEveryTerminalControl) {
    struct Case {
        std::string text;
        std::string escaped; // line breaks escaped
        std::string kept;    // line breaks kept
    };
    const Case cases[] = {
        {"plain text 123 ~!", "plain text 123 ~!", "plain text 123 ~!"},
        {"", "", ""},
        // ESC [ 2 J clears the screen; ESC ] 0 ; retitles the window, ended by BEL.
        {"a\x1b[2Jb", "a\\x1b[2Jb", "a\\x1b[2Jb"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07", "\\x1b]0;owned\\x07"},
        // A lone CR would overwrite the line; CR LF is a line end.
        {"safe\rEVIL", "safe\\x0dEVIL", "safe\\x0dEVIL"},
        {"l1\r\nl2\n\tx", "l1\\x0d\\x0al2\\x0a\\x09x", "l1\r\nl2\n\tx"},
        {"end\r", "end\\x0d", "end\\x0d"},
        // The 8-bit CSI as a lone byte, and U+009B encoded in UTF-8.
        {"x\x9b"
         "31mred",
         "x\\x9b31mred", "x\\x9b31mred"},
        {"x\xc2\x9b"
         "31m",
         "x\\xc2\\x9b31m", "x\\xc2\\x9b31m"},
        {"del\x7f nul", "del\\x7f nul", "del\\x7f nul"},
        {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
        // Well-formed UTF-8 beyond the C1 range stays.
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0"},
        // Broken UTF-8: overlong, surrogate, truncated, beyond U+10FFFF.
        {"\xc0\x9b", "\\xc0\\x9b", "\\xc0\\x9b"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
        {"\xe2\x82", "\\xe2\\x82", "\\xe2\\x82"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xe2\x1b[m", "\\xe2\\x1b[m", "\\xe2\\x1b[m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(zvTerminalSafeText(std::string_view(c.text)), c.escaped);
        EXPECT_EQ(zvTerminalSafeText(std::string_view(c.text), ZVLineBreaks::kKeep), c.kept);
    }
    EXPECT_EQ(zvTerminalSafeText(static_cast<const char*>(nullptr)), "");
    std::string out = "prefix:";
    zvAppendTerminalSafeText(out, "\x1b");
    EXPECT_EQ(out, "prefix:\\x1b");
}

// Whatever the input, the output holds no byte below 0x20 or DEL (LF and
// TAB aside when kept) and no C1 control in any form.
TEST(TerminalSafeTextTest, NoControlSurvivesAnyByteString) {
    std::string everyPair;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; b += 7) {
            everyPair += static_cast<char>(a);
            everyPair += static_cast<char>(b);
            everyPair += static_cast<char>(0x80 | (a & 0x3F));
        }
    }
    for (ZVLineBreaks mode : {ZVLineBreaks::kEscape, ZVLineBreaks::kKeep}) {
        const std::string safe = zvTerminalSafeText(std::string_view(everyPair), mode);
        for (std::size_t i = 0; i < safe.size(); ++i) {
            const auto byte = static_cast<unsigned char>(safe[i]);
            const bool kept = mode == ZVLineBreaks::kKeep &&
                              (byte == '\n' || byte == '\t' ||
                               (byte == '\r' && i + 1 < safe.size() && safe[i + 1] == '\n'));
            ASSERT_TRUE(kept || (byte >= 0x20 && byte != 0x7F))
                << "byte " << int(byte) << " at " << i;
            ASSERT_FALSE(byte == 0xC2 && i + 1 < safe.size() &&
                         static_cast<unsigned char>(safe[i + 1]) <= 0x9F)
                << "C1 control at " << i;
            // A byte >= 0x80 is part of a well-formed sequence: never a lone 0x80..0xBF
            // right after ASCII.
            if (byte >= 0x80 && byte <= 0xBF) {
                ASSERT_GT(i, 0u);
                ASSERT_GE(static_cast<unsigned char>(safe[i - 1]), 0x80) << "lone byte at " << i;
            }
        }
    }
}

} // namespace
} // namespace Zenvarlabs
