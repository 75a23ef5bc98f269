// The main header as the project reads it, on headers built here marker by
// marker: precinct sizes from COD and COC, the size marker's values and
// every component's coding style, reserved markers passed over wherever a
// marker may stand, and malformed headers refused without a read past the
// codestream (the stream holds exactly the header's bytes).
#include "j2k/J2KMainHeader.h"
#include "common/ZVTestJ2KCodestream.h"
#include "common/ZVTestJp2BoxWriter.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using namespace ZVTestJ2K;
using ZVTestJp2::be16;

ZVTestJ2K::Style style(uint32_t levels, const std::string& precincts) {
    ZVTestJ2K::Style s;
    s.levels = levels;
    s.precincts.assign(precincts.begin(), precincts.end());
    return s;
}

const std::string kSOC = soc();
const std::string kSOT = sot(0, 14);
// Reserved markers carry no segment.
const std::string kReserved = be16(0xFF30);

// A stream over exactly these bytes, so that a read past them fails.
class Bytes {
public:
    explicit Bytes(const std::string& bytes) : bytes_(bytes.begin(), bytes.end()) {
        EXPECT_EQ(stream_.initialize(bytes_.data(), bytes_.size()), 0);
        EXPECT_EQ(stream_.open(), 0);
    }
    ZVIOStreamInf* stream() { return &stream_; }
    uint64_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    ZVIOMemStream stream_;
};

// Component 0's precinct sizes: its COC marker, else the COD marker.
TEST(J2KMainHeaderTest, PrecinctsFromCodAndCoc) {
    const std::string start = kSOC + siz({.components = 3});
    struct Case {
        const char* what;
        std::string bytes;
        ZVStatus status;
        std::vector<uint8_t> widths; // exponents
        std::vector<uint8_t> heights;
    };
    const std::vector<Case> cases = {
        {"maximal precincts", start + cod(style(2, "")) + kSOT, 0, {}, {}},
        // Low nibble width, high nibble height, lowest resolution first.
        {"explicit", start + cod(style(2, "\x43\x54\x66")) + kSOT, 0, {3, 4, 6}, {4, 5, 6}},
        {"component 0's COC wins",
         start + coc(0, 3, style(1, "\x22\x77")) + cod(style(2, "\x43\x54\x66")) + kSOT,
         0,
         {2, 7},
         {2, 7}},
        {"another component's COC",
         start + cod(style(1, "\x43\x54")) + coc(1, 3, style(1, "\x22\x77")) + kSOT,
         0,
         {3, 4},
         {4, 5}},
        {"reserved markers passed over",
         start + kReserved + cod(style(1, "\x43\x54")) + be16(0xFF3F) + kReserved + kSOT,
         0,
         {3, 4},
         {4, 5}},
        {"precinct bytes missing",
         start + cod(style(3, "\x43\x54")) + kSOT,
         ZVI_STS_J2K_NotJpeg2000,
         {},
         {}},
        {"segment past the end",
         start + cod(style(2, "\x43\x54\x66")).substr(0, 10),
         ZVI_STS_J2K_NotJpeg2000,
         {},
         {}},
        {"marker length below 2", start + be16(0xFF52) + be16(1), ZVI_STS_J2K_NotJpeg2000, {}, {}},
        {"no SOC",
         siz({.components = 3}) + cod(style(2, "")) + kSOT,
         ZVI_STS_J2K_NotJpeg2000,
         {},
         {}},
        // Kept, though the header breaks off.
        {"header without a tile", start + cod(style(0, "\x55")), ZVI_STS_J2K_NotJpeg2000, {5}, {5}},
    };
    for (const Case& c : cases) {
        Bytes bytes(c.bytes);
        J2KMainHeader header;
        EXPECT_EQ(zvReadJ2KMainHeader(bytes.stream(), 0, bytes.size(), &header), c.status)
            << c.what;
        EXPECT_EQ(header.styleOf(0).precinctWidthExponents, c.widths) << c.what;
        EXPECT_EQ(header.styleOf(0).precinctHeightExponents, c.heights) << c.what;
    }
}

// The size marker's values, each component's coding style, what the
// decoder copies into every tile, and the header's end; reserved markers may
// stand between SOC and SIZ as anywhere else.
TEST(J2KMainHeaderTest, ValuesOfAWholeHeader) {
    const Size size{.width = 300,
                    .height = 200,
                    .x0 = 7,
                    .y0 = 5,
                    .tileWidth = 128,
                    .tileHeight = 64,
                    .tileX0 = 3,
                    .tileY0 = 1,
                    .components = 3,
                    .dx = 2,
                    .dy = 2};
    const Style base{
        .levels = 4, .codeblockWidthExponent = 5, .codeblockHeightExponent = 4, .layers = 3};
    const std::string mct = marker(0xFF74, std::string(20, '\0'));
    const std::string main = kSOC + kReserved + be16(0xFF3A) + siz(size) + cod(base) +
                             coc(2, 3, style(1, "\x21\x43")) + kReserved + qcd(4) + mct + mct +
                             marker(0xFF75, std::string(8, '\0')) +
                             marker(0xFF77, std::string(3, '\0'));
    Bytes bytes(main + tilePart(0, "data") + eoc());
    J2KMainHeader header;
    ASSERT_EQ(zvReadJ2KMainHeader(bytes.stream(), 0, bytes.size(), &header), 0);
    EXPECT_TRUE(header.hasSize);
    EXPECT_EQ(header.x0, 7u);
    EXPECT_EQ(header.y0, 5u);
    EXPECT_EQ(header.x1, 307u);
    EXPECT_EQ(header.y1, 205u);
    EXPECT_EQ(header.tileWidth, 128u);
    EXPECT_EQ(header.tileHeight, 64u);
    EXPECT_EQ(header.tileX0, 3u);
    EXPECT_EQ(header.tileY0, 1u);
    EXPECT_EQ(header.tilesAcross(), 3u); // (307 - 3) / 128 rounded up
    EXPECT_EQ(header.tilesDown(), 4u);   // (205 - 1) / 64 rounded up
    ASSERT_EQ(header.components.size(), 3u);
    EXPECT_EQ(header.components[1].dx, 2u);
    EXPECT_EQ(header.components[1].dy, 2u);
    EXPECT_EQ(header.layers, 3u);
    EXPECT_EQ(header.end, main.size());
    for (uint32_t c : {0u, 1u}) {
        const J2KCodingStyle& s = header.styleOf(c);
        EXPECT_EQ(s.levels, 4u) << c;
        EXPECT_EQ(s.codeblockWidthExponent, 5u) << c;
        EXPECT_EQ(s.codeblockHeightExponent, 4u) << c;
        EXPECT_TRUE(s.precinctWidthExponents.empty()) << c;
    }
    const J2KCodingStyle& third = header.styleOf(2);
    EXPECT_EQ(third.levels, 1u);
    EXPECT_EQ(third.precinctWidthExponents, (std::vector<uint8_t>{1, 3}));
    EXPECT_EQ(third.precinctHeightExponents, (std::vector<uint8_t>{2, 4}));
    EXPECT_EQ(header.transformRecords, 2u);
    EXPECT_EQ(header.transformRecordBytes, 40u);
    EXPECT_EQ(header.transformCollections, 1u);
    EXPECT_TRUE(header.hasTransformOrder);
}

// What the decoder can decode of a codestream: high-throughput code-blocks
// (named by the capabilities marker or by a coding style's code-block style)
// and packet headers packed in the main header.
TEST(J2KMainHeaderTest, HighThroughputAndPackedHeadersAreFound) {
    const Style plain{.levels = 2};
    const Style fast{.levels = 2, .codeblockStyle = 0x40};
    // Other code-block styles (bypass, reset, termination) are no part of it.
    const Style slow{.levels = 2, .codeblockStyle = 0x3F};
    const std::string start = kSOC + siz({.components = 3});
    // Pcap with the bit of the standard's part 15, and one without it: the
    // decoder passes over the capabilities marker, so neither chooses.
    const std::string cap15 = marker(0xFF50, std::string("\x00\x02\x00\x00", 4) + be16(5));
    const std::string cap2 = marker(0xFF50, std::string("\x40\x00\x00\x00", 4) + be16(0));
    const std::string ppm = marker(0xFF60, std::string("\x00\x00\x00\x00\x01\x00", 6));
    using Components = std::vector<bool>;
    const Components none{false, false, false};
    const Components all{true, true, true};
    struct Case {
        const char* what;
        std::string header;
        Components highThroughput;
        bool packed;
    };
    const std::vector<Case> cases = {
        {"plain", start + cod(plain) + qcd(2), none, false},
        {"other code-block styles", start + cod(slow) + coc(1, 3, slow) + qcd(2), none, false},
        {"COD style", start + cod(fast) + qcd(2), all, false},
        {"COC style", start + cod(plain) + coc(2, 3, fast) + qcd(2), {false, false, true}, false},
        // The decoder gives a COD's style to every component, whatever a COC
        // before it said.
        {"COC before COD", start + coc(2, 3, fast) + cod(plain) + qcd(2), none, false},
        {"ordinary COC before COD", start + coc(0, 3, plain) + cod(fast) + qcd(2), all, false},
        {"capabilities", start + cap15 + cod(plain) + qcd(2), none, false},
        {"other capabilities", start + cap2 + cod(plain) + qcd(2), none, false},
        {"packed headers", start + cod(plain) + qcd(2) + ppm, none, true},
        {"both", start + cap15 + cod(fast) + qcd(2) + ppm, all, true},
    };
    for (const Case& c : cases) {
        Bytes bytes(c.header + tilePart(0, "data") + eoc());
        J2KMainHeader header;
        ASSERT_EQ(zvReadJ2KMainHeader(bytes.stream(), 0, bytes.size(), &header), 0) << c.what;
        EXPECT_EQ(header.highThroughputComponents, c.highThroughput) << c.what;
        EXPECT_EQ(header.hasPackedHeaders, c.packed) << c.what;
    }
}

// A header that breaks off keeps what came before; a size marker that breaks
// the rules is refused as such.
TEST(J2KMainHeaderTest, MalformedHeaders) {
    // Past every limit: 1 x 2^31 tiles.
    const Size tooManyTiles{.height = 0x7FFFFFFF, .tileWidth = 0xFFFFFFFF, .tileHeight = 1};
    const std::string good = kSOC + siz(Size()) + cod(style(2, "")) + qcd(2);
    std::string manyReserved = kSOC;
    for (uint32_t i = 0; i <= kJ2KMaxMarkersBeforeSize; ++i) {
        manyReserved += kReserved;
    }
    struct Case {
        const char* what;
        std::string bytes;
        ZVStatus status;
        bool hasSize;
    };
    const std::vector<Case> cases = {
        {"whole", good + kSOT, 0, true},
        {"SIZ not first", kSOC + cod(style(2, "")) + siz(Size()) + kSOT, ZVI_STS_J2K_NotJpeg2000,
         false},
        {"too many markers before SIZ", manyReserved + siz(Size()) + kSOT, ZVI_STS_J2K_NotJpeg2000,
         false},
        {"size marker out of bounds", kSOC + siz(tooManyTiles) + kSOT, ZVI_STS_J2K_BadDimensions,
         false},
        {"SIZ cut short", (kSOC + siz(Size())).substr(0, 30), ZVI_STS_J2K_NotJpeg2000, false},
        {"no tile-part", good, ZVI_STS_J2K_NotJpeg2000, true},
        {"COD cut short", kSOC + siz(Size()) + cod(style(2, "")).substr(0, 9),
         ZVI_STS_J2K_NotJpeg2000, true},
        {"not a marker after SIZ", kSOC + siz(Size()) + "\x12\x34" + kSOT, ZVI_STS_J2K_NotJpeg2000,
         true},
    };
    for (const Case& c : cases) {
        Bytes bytes(c.bytes);
        J2KMainHeader header;
        EXPECT_EQ(zvReadJ2KMainHeader(bytes.stream(), 0, bytes.size(), &header), c.status)
            << c.what;
        EXPECT_EQ(header.hasSize, c.hasSize) << c.what;
        if (c.hasSize) {
            EXPECT_EQ(header.x1, 64u) << c.what;
        }
    }
}

} // namespace
} // namespace Zenvarlabs
