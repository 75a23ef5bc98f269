/*
 * Checks hexadecimal and base64 coding in both directions, with known texts, round trips and
 * refused input. The helpers size the output from the library's own length functions and compare
 * that size with the number of characters reported. A refused input must leave both the output
 * bytes and the reported count as they were, which the tests prove with sentinel values.
 */
#include "support/ZVCoding.h"

#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

std::vector<uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string hexEncode(const std::vector<uint8_t>& bytes) {
    std::string out(bytes.size() * 2, '?');
    // The encoder takes a begin and an end pointer and returns the number of characters written,
    // which must fill the string completely.
    EXPECT_EQ(zvHexEncode(bytes.data(), bytes.data() + bytes.size(), out.data()), out.size());
    return out;
}

std::string base64Encode(const std::vector<uint8_t>& bytes) {
    std::string out(zvBase64EncodedLength(bytes.size()), '?');
    EXPECT_EQ(zvBase64Encode(bytes.data(), bytes.data() + bytes.size(), out.data()), out.size());
    return out;
}

// Decodes into a buffer filled with a sentinel, so that a refused input can
// be shown to leave it untouched.
int32_t base64Decode(const std::string& symbols, std::vector<uint8_t>& bytes) {
    bytes.assign(zvBase64DecodedMaxLength(symbols.size()), 0xEE);
    // A count that no test input can produce. It must survive a refused input, just like the
    // sentinel bytes.
    std::size_t written = 12345;
    const int32_t status =
        zvBase64Decode(symbols.data(), symbols.data() + symbols.size(), bytes.data(), &written);
    if (status == ZVI_STS_Success) {
        // The buffer is sized for the longest possible result, and padding or a short last group
        // can make the real one smaller, hence the cut to the written length.
        EXPECT_LE(written, bytes.size());
        bytes.resize(written);
    } else {
        EXPECT_EQ(written, 12345u);
    }
    return status;
}

TEST(CodingTest, HexEncodesUpperCaseAndDecodesEitherCase) {
    EXPECT_EQ(hexEncode({0x0A, 0xFF}), "0AFF");
    EXPECT_EQ(hexEncode({}), "");

    const std::string digits[] = {"0aff", "0AFF", "0aFf"};
    for (const std::string& text : digits) {
        uint8_t out[2] = {};
        ASSERT_EQ(zvHexDecode(text.data(), text.data() + text.size(), out), ZVI_STS_Success);
        EXPECT_EQ(out[0], 0x0A);
        EXPECT_EQ(out[1], 0xFF);
    }

    // All 256 byte values pass through both directions, so a wrong entry for any digit pair shows
    // up.
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<uint8_t>(i);
    }
    const std::string text = hexEncode(all);
    std::vector<uint8_t> back(256);
    ASSERT_EQ(zvHexDecode(text.data(), text.data() + text.size(), back.data()), ZVI_STS_Success);
    EXPECT_EQ(back, all);
}

TEST(CodingTest, HexDecodeRefusesNonHexAndOddCounts) {
    // The last entry needs its explicit length, since a string built from the bare literal would
    // end at the zero byte and test just "0".
    const std::string bad[] = {
        "0g", "g0", "0", "0A0", " 0", "0x", "-1", "0A\n", std::string("0\0", 2)};
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        // "0A0" begins with a good pair, and yet the first byte must keep its sentinel. The
        // decoder therefore has to check the whole input before it writes anything.
        uint8_t out[2] = {0xEE, 0xEE};
        EXPECT_EQ(zvHexDecode(text.data(), text.data() + text.size(), out), ZVI_STS_BadParameter);
        EXPECT_EQ(out[0], 0xEE);
        EXPECT_EQ(out[1], 0xEE);
    }
}

// The published vectors, with this coding's padding symbol in place of "=".
TEST(CodingTest, Base64MatchesThePublishedVectors) {
    struct Case {
        const char* bytes;
        const char* symbols;
    };
    // One byte takes two symbols: 'f' is 01100110, split into 011001 = 25 = 'Z' and 10 with four
    // zero bits = 32 = 'g'. Two padding symbols then fill the group of four.
    const Case cases[] = {
        {"", ""},
        {"f", "Zg.."},
        {"fo", "Zm8."},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg.."},
        {"fooba", "Zm9vYmE."},
        {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(base64Encode(bytesOf(c.bytes)), c.symbols);
        std::vector<uint8_t> decoded;
        ASSERT_EQ(base64Decode(c.symbols, decoded), ZVI_STS_Success);
        EXPECT_EQ(decoded, bytesOf(c.bytes));
    }
}

TEST(CodingTest, Base64UsesItsOwnLastTwoSymbolsAndRoundTrips) {
    // Standard base64 of FB FF is "+/8=".
    EXPECT_EQ(base64Encode({0xFB, 0xFF}), "-_8.");

    std::vector<uint8_t> bytes;
    // A fixed start value makes the byte sequence the same in every run, so a failure can be
    // repeated.
    uint32_t state = 1;
    for (std::size_t length = 0; length <= 64; ++length) {
        SCOPED_TRACE(length);
        // Encoding comes before the push at the end of the loop, so bytes holds exactly length
        // bytes here, starting with none. The lengths 0 to 64 cover all three sizes of the last
        // group many times.
        const std::string symbols = base64Encode(bytes);
        std::vector<uint8_t> decoded;
        ASSERT_EQ(base64Decode(symbols, decoded), ZVI_STS_Success);
        EXPECT_EQ(decoded, bytes);
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very few
        // steps.
        bytes.push_back(static_cast<uint8_t>(state >> 16));
    }
}

TEST(CodingTest, Base64DecodeAcceptsMissingPadding) {
    struct Case {
        const char* symbols;
        const char* bytes;
    };
    // Without padding the last group's length tells the byte count: two symbols give one byte,
    // three give two.
    const Case cases[] = {{"Zg", "f"}, {"Zm8", "fo"}, {"Zm9vYmE", "fooba"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbols);
        std::vector<uint8_t> decoded;
        ASSERT_EQ(base64Decode(c.symbols, decoded), ZVI_STS_Success);
        EXPECT_EQ(decoded, bytesOf(c.bytes));
    }
}

TEST(CodingTest, Base64DecodeRefusesBadInput) {
    // For the entries with unused bits: 'h' is 33 = 100001, and one byte needs just the first two
    // of these bits, so the other four must be zero. '9' is 61 = 111101, whose last two bits must
    // be zero when two bytes are coded.
    const char* bad[] = {
        "Z",        // one symbol cannot hold a byte
        "Zm9vY",    // nor can a last group of one
        "Zg=",      // the standard padding is not this coding's
        "Zg==",     //
        "Zm+v",     // nor are its last two symbols
        "Zm/v",     //
        "Zg.",      // padding that does not complete a group of four
        "Zm9v.",    //
        "Zm9vY...", // three padding symbols
        "Zg..Zg..", // padding inside the text
        "....",     //
        "Zh..",     // unused bits set: not the encoding of any byte string
        "Zm9.",     //
        "Zm 9v",    //
    };
    for (const char* symbols : bad) {
        SCOPED_TRACE(symbols);
        std::vector<uint8_t> decoded;
        EXPECT_EQ(base64Decode(symbols, decoded), ZVI_STS_BadParameter);
        // After a refusal base64Decode() does not shorten the vector, so this covers the whole
        // output buffer.
        for (uint8_t b : decoded) {
            EXPECT_EQ(b, 0xEE);
        }
    }
}

} // namespace
} // namespace Zenvarlabs
