// How the tile-part scan decides each tile's coding: the coding styles of
// the main header and of the tile-part headers, applied as OpenJPEG 2.5
// applies them.
#include "j2k/J2KTileParts.h"
#include "common/ZVTestJ2KCodestream.h"
#include "j2k/J2KMainHeader.h"
#include "support/ZVIOMemStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using namespace ZVTestJ2K;

// A tile-part of `tile`, part `part` of `parts`, whose header holds
// `markers` between SOT and SOD.
std::string partWithMarkers(uint32_t tile, uint32_t part, uint32_t parts,
                            const std::string& markers) {
    const std::string data = "data";
    const auto length = static_cast<uint32_t>(12 + markers.size() + 2 + data.size());
    return sot(tile, length, part, parts) + markers + std::string("\xFF\x93", 2) + data;
}

// The scan of a codestream, its main header read by the project's reader.
J2KTileParts scanTileParts(const std::string& codestream) {
    std::vector<uint8_t> bytes(codestream.begin(), codestream.end());
    ZVIOMemStream stream;
    EXPECT_EQ(stream.initialize(bytes.data(), bytes.size()), 0);
    EXPECT_EQ(stream.open(), 0);
    J2KMainHeader header;
    EXPECT_EQ(zvReadJ2KMainHeader(&stream, 0, bytes.size(), &header), 0);
    J2KTileParts parts;
    EXPECT_EQ(zvScanJ2KTileParts(&stream, 0, bytes.size(), header, &parts), 0);
    return parts;
}

const Style kOrdinaryStyle{.levels = 1};
const Style kFastStyle{.levels = 1, .codeblockStyle = 0x40};

// Whether a tile's code-blocks use the high-throughput coder comes from the
// code-block styles in force for it: a COD or COC segment in a tile-part
// header that repeats the main header's ordinary code-blocks leaves the
// tile ordinary; one that switches the tile to high-throughput code-blocks,
// or back, decides for that tile alone, in any tile-part the decoder reads
// before it decodes the tile (here each tile announces two). Segments apply
// in the order they stand, a COD to every component (also to one a COC
// before it named, in the main header as in a tile-part header), a COC to
// its own; the capabilities marker chooses nothing. Two tiles of three
// components (and of 300, whose COC segments name their component in two
// bytes), each in two tile-parts, tile-parts interleaved.
TEST(J2KTilePartsTest, HowEachTileIsCodedComesFromItsCodingStyles) {
    // The capabilities marker naming high-throughput code-blocks.
    const std::string cap = marker(0xFF50, std::string("\x00\x02\x00\x00\x00\x00", 6));
    struct Case {
        const char* what;
        std::string main;     // after SIZ: COD, QCD and others
        std::string tile[2];  // in the header of each tile's first tile-part
        std::string later[2]; // in that of its second
        bool highThroughput[2];
        uint32_t components = 3;
    };
    const std::string qcdOf = qcd(1);
    const std::vector<Case> cases = {
        {"ordinary", cod(kOrdinaryStyle) + qcdOf, {}, {}, {false, false}},
        {"high-throughput", cod(kFastStyle) + qcdOf, {}, {}, {true, true}},
        {"a capabilities marker alone", cap + cod(kOrdinaryStyle) + qcdOf, {}, {}, {false, false}},
        {"tile-part COD repeating the main header's",
         cod(kOrdinaryStyle) + qcdOf,
         {cod(kOrdinaryStyle), cod(kOrdinaryStyle)},
         {},
         {false, false}},
        {"tile-part COC repeating the main header's",
         cod(kOrdinaryStyle) + qcdOf,
         {coc(0, 3, kOrdinaryStyle) + coc(1, 3, kOrdinaryStyle) + coc(2, 3, kOrdinaryStyle),
          coc(1, 3, kOrdinaryStyle)},
         {},
         {false, false}},
        {"tile-part COD switching to high-throughput",
         cap + cod(kOrdinaryStyle) + qcdOf,
         {"", cod(kFastStyle)},
         {},
         {false, true}},
        {"tile-part COD switching back",
         cod(kFastStyle) + qcdOf,
         {cod(kOrdinaryStyle), ""},
         {},
         {false, true}},
        {"a second tile-part's COD",
         cod(kOrdinaryStyle) + qcdOf,
         {},
         {cod(kFastStyle), ""},
         {true, false}},
        {"tile-part COC switching one component",
         cod(kOrdinaryStyle) + qcdOf,
         {"", coc(2, 3, kFastStyle)},
         {},
         {false, true}},
        {"a second tile-part's COC",
         cod(kOrdinaryStyle) + qcdOf,
         {},
         {"", coc(0, 3, kFastStyle)},
         {false, true}},
        {"main COC", cod(kOrdinaryStyle) + coc(1, 3, kFastStyle) + qcdOf, {}, {}, {true, true}},
        {"main COC before a COD",
         coc(1, 3, kFastStyle) + cod(kOrdinaryStyle) + qcdOf,
         {},
         {},
         {false, false}},
        {"main COD after an ordinary COC",
         coc(1, 3, kOrdinaryStyle) + cod(kFastStyle) + qcdOf,
         {},
         {},
         {true, true}},
        {"main COC replaced by the tile's COC",
         cod(kOrdinaryStyle) + coc(1, 3, kFastStyle) + qcdOf,
         {coc(1, 3, kOrdinaryStyle), coc(0, 3, kOrdinaryStyle)},
         {},
         {false, true}},
        {"main COC replaced by the tile's COD",
         cod(kOrdinaryStyle) + coc(1, 3, kFastStyle) + qcdOf,
         {cod(kOrdinaryStyle), coc(1, 3, kOrdinaryStyle) + coc(2, 3, kFastStyle)},
         {},
         {false, true}},
        {"tile COD and COC",
         cod(kFastStyle) + qcdOf,
         {cod(kOrdinaryStyle) + coc(0, 3, kFastStyle),
          cod(kOrdinaryStyle) + coc(0, 3, kOrdinaryStyle)},
         {},
         {true, false}},
        {"tile COC before a COD",
         cod(kOrdinaryStyle) + qcdOf,
         {coc(2, 3, kFastStyle) + cod(kOrdinaryStyle), coc(2, 3, kFastStyle)},
         {},
         {false, true}},
        {"a second tile-part's COD after the first's COC",
         cod(kOrdinaryStyle) + qcdOf,
         {coc(1, 3, kFastStyle), coc(1, 3, kFastStyle)},
         {cod(kOrdinaryStyle), ""},
         {false, true}},
        {"two-byte COC components",
         cod(kOrdinaryStyle) + coc(299, 300, kFastStyle) + qcdOf,
         {coc(299, 300, kOrdinaryStyle), coc(298, 300, kOrdinaryStyle)},
         {},
         {false, true},
         300},
        {"two-byte COC components switching",
         cod(kOrdinaryStyle) + qcdOf,
         {coc(256, 300, kFastStyle), coc(1, 300, kOrdinaryStyle)},
         {},
         {true, false},
         300},
    };
    for (const Case& c : cases) {
        const Size size{.width = 64,
                        .height = 32,
                        .tileWidth = 32,
                        .tileHeight = 32,
                        .components = c.components};
        std::string codestream = soc() + siz(size) + c.main;
        for (uint32_t part = 0; part < 2; ++part) {
            for (uint32_t tile = 0; tile < 2; ++tile) {
                codestream +=
                    partWithMarkers(tile, part, 2, part == 0 ? c.tile[tile] : c.later[tile]);
            }
        }
        codestream += eoc();
        const J2KTileParts parts = scanTileParts(codestream);
        ASSERT_EQ(parts.highThroughput.size(), 2u) << c.what;
        for (uint32_t tile = 0; tile < 2; ++tile) {
            EXPECT_EQ(parts.isHighThroughput(tile), c.highThroughput[tile])
                << c.what << ", tile " << tile;
        }
        EXPECT_EQ(parts.anyHighThroughput(), c.highThroughput[0] || c.highThroughput[1]) << c.what;
        EXPECT_TRUE(parts.interleaved) << c.what;
    }
}

// The decoder decodes a tile once it has read the tile-part whose part
// number (TPsot) is the last of the count announced (TNsot, the latest not
// 0): a coding style in a tile-part of the tile after that one never
// applies, one before it does. A tile whose tile-parts announce no count
// takes every tile-part's styles. Where the next tile-part of the first
// tile completed has a part number equal to its count, the decoder adds one
// to every count (encoders that count one too few). One untiled codestream
// of three components per case.
TEST(J2KTilePartsTest, StylesApplyUntilTheTileIsComplete) {
    struct Part {
        uint32_t part;
        uint32_t parts;
        std::string markers;
    };
    struct Case {
        const char* what;
        Style main;
        std::vector<Part> parts;
        bool highThroughput;
    };
    const std::vector<Case> cases = {
        {"one part, then a late part switching to high-throughput",
         kOrdinaryStyle,
         {{0, 1, ""}, {1, 2, cod(kFastStyle)}},
         false},
        {"one part, then a late part switching back",
         kFastStyle,
         {{0, 1, ""}, {1, 2, cod(kOrdinaryStyle)}},
         true},
        {"a late COC", kFastStyle, {{0, 1, ""}, {1, 2, coc(0, 3, kOrdinaryStyle)}}, true},
        {"two parts, the second switching",
         kOrdinaryStyle,
         {{0, 2, ""}, {1, 2, cod(kFastStyle)}},
         true},
        {"two parts and a late third",
         kOrdinaryStyle,
         {{0, 2, ""}, {1, 2, ""}, {2, 3, cod(kFastStyle)}},
         false},
        {"no count announced",
         kOrdinaryStyle,
         {{0, 0, ""}, {1, 0, ""}, {2, 0, cod(kFastStyle)}},
         true},
        {"the count announced by the second part",
         kOrdinaryStyle,
         {{0, 0, ""}, {1, 2, coc(1, 3, kFastStyle)}, {2, 0, cod(kOrdinaryStyle)}},
         true},
        {"the last part number first",
         kOrdinaryStyle,
         {{1, 2, ""}, {0, 2, cod(kFastStyle)}},
         false},
        {"counts one too few", kOrdinaryStyle, {{0, 1, ""}, {1, 1, cod(kFastStyle)}}, true},
        {"counts one too few, then a late part",
         kFastStyle,
         {{0, 1, ""}, {1, 1, ""}, {2, 1, cod(kOrdinaryStyle)}},
         true},
    };
    const Size size{.width = 32, .height = 32, .components = 3};
    for (const Case& c : cases) {
        std::string codestream = mainHeader(size, c.main);
        for (const Part& p : c.parts) {
            codestream += partWithMarkers(0, p.part, p.parts, p.markers);
        }
        codestream += eoc();
        const J2KTileParts parts = scanTileParts(codestream);
        ASSERT_EQ(parts.highThroughput.size(), 1u) << c.what;
        EXPECT_EQ(parts.isHighThroughput(0), c.highThroughput) << c.what;
        EXPECT_EQ(parts.bytes[0], codestream.size() - mainHeader(size, c.main).size() - 2)
            << c.what;
    }
}

// The correction for counts one too few looks for the tile's next
// tile-part past other tiles' tile-parts, and is made once, at the first
// tile completed, for every tile: a tile completed later is not checked
// again.
TEST(J2KTilePartsTest, CountsOneTooFewAreCheckedOnceAcrossTiles) {
    const Size size{.width = 64, .height = 32, .tileWidth = 32, .tileHeight = 32};
    struct Case {
        const char* what;
        std::string parts;
        bool highThroughput[2];
    };
    const std::vector<Case> cases = {
        {"tile 0 one too few, tile 1 between",
         partWithMarkers(0, 0, 1, "") + partWithMarkers(1, 0, 1, "") +
             partWithMarkers(0, 1, 1, cod(kFastStyle)) + partWithMarkers(1, 1, 1, cod(kFastStyle)),
         {true, true}},
        {"tile 0 counted right, tile 1 not checked",
         partWithMarkers(0, 0, 1, "") + partWithMarkers(1, 0, 1, "") +
             partWithMarkers(0, 1, 2, cod(kFastStyle)) + partWithMarkers(1, 1, 1, cod(kFastStyle)),
         {false, false}},
    };
    for (const Case& c : cases) {
        const J2KTileParts parts =
            scanTileParts(mainHeader(size, kOrdinaryStyle) + c.parts + eoc());
        ASSERT_EQ(parts.highThroughput.size(), 2u) << c.what;
        EXPECT_EQ(parts.isHighThroughput(0), c.highThroughput[0]) << c.what;
        EXPECT_EQ(parts.isHighThroughput(1), c.highThroughput[1]) << c.what;
    }
}

} // namespace
} // namespace Zenvarlabs
