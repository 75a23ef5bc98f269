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
std::string tilePartWith(uint32_t tile, uint32_t part, uint32_t parts, const std::string& markers) {
    const std::string data = "data";
    const auto length = static_cast<uint32_t>(12 + markers.size() + 2 + data.size());
    return sot(tile, length, part, parts) + markers + std::string("\xFF\x93", 2) + data;
}

// The scan of a codestream, its main header read by the project's reader.
J2KTileParts scan(const std::string& codestream) {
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

const Style kPlain{.levels = 1};
const Style kFast{.levels = 1, .codeblockStyle = 0x40};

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
        {"ordinary", cod(kPlain) + qcdOf, {}, {}, {false, false}},
        {"high-throughput", cod(kFast) + qcdOf, {}, {}, {true, true}},
        {"a capabilities marker alone", cap + cod(kPlain) + qcdOf, {}, {}, {false, false}},
        {"tile-part COD repeating the main header's",
         cod(kPlain) + qcdOf,
         {cod(kPlain), cod(kPlain)},
         {},
         {false, false}},
        {"tile-part COC repeating the main header's",
         cod(kPlain) + qcdOf,
         {coc(0, 3, kPlain) + coc(1, 3, kPlain) + coc(2, 3, kPlain), coc(1, 3, kPlain)},
         {},
         {false, false}},
        {"tile-part COD switching to high-throughput",
         cap + cod(kPlain) + qcdOf,
         {"", cod(kFast)},
         {},
         {false, true}},
        {"tile-part COD switching back", cod(kFast) + qcdOf, {cod(kPlain), ""}, {}, {false, true}},
        {"a second tile-part's COD", cod(kPlain) + qcdOf, {}, {cod(kFast), ""}, {true, false}},
        {"tile-part COC switching one component",
         cod(kPlain) + qcdOf,
         {"", coc(2, 3, kFast)},
         {},
         {false, true}},
        {"a second tile-part's COC",
         cod(kPlain) + qcdOf,
         {},
         {"", coc(0, 3, kFast)},
         {false, true}},
        {"main COC", cod(kPlain) + coc(1, 3, kFast) + qcdOf, {}, {}, {true, true}},
        {"main COC before a COD", coc(1, 3, kFast) + cod(kPlain) + qcdOf, {}, {}, {false, false}},
        {"main COD after an ordinary COC",
         coc(1, 3, kPlain) + cod(kFast) + qcdOf,
         {},
         {},
         {true, true}},
        {"main COC replaced by the tile's COC",
         cod(kPlain) + coc(1, 3, kFast) + qcdOf,
         {coc(1, 3, kPlain), coc(0, 3, kPlain)},
         {},
         {false, true}},
        {"main COC replaced by the tile's COD",
         cod(kPlain) + coc(1, 3, kFast) + qcdOf,
         {cod(kPlain), coc(1, 3, kPlain) + coc(2, 3, kFast)},
         {},
         {false, true}},
        {"tile COD and COC",
         cod(kFast) + qcdOf,
         {cod(kPlain) + coc(0, 3, kFast), cod(kPlain) + coc(0, 3, kPlain)},
         {},
         {true, false}},
        {"tile COC before a COD",
         cod(kPlain) + qcdOf,
         {coc(2, 3, kFast) + cod(kPlain), coc(2, 3, kFast)},
         {},
         {false, true}},
        {"a second tile-part's COD after the first's COC",
         cod(kPlain) + qcdOf,
         {coc(1, 3, kFast), coc(1, 3, kFast)},
         {cod(kPlain), ""},
         {false, true}},
        {"two-byte COC components",
         cod(kPlain) + coc(299, 300, kFast) + qcdOf,
         {coc(299, 300, kPlain), coc(298, 300, kPlain)},
         {},
         {false, true},
         300},
        {"two-byte COC components switching",
         cod(kPlain) + qcdOf,
         {coc(256, 300, kFast), coc(1, 300, kPlain)},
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
                codestream += tilePartWith(tile, part, 2, part == 0 ? c.tile[tile] : c.later[tile]);
            }
        }
        codestream += eoc();
        const J2KTileParts parts = scan(codestream);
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
         kPlain,
         {{0, 1, ""}, {1, 2, cod(kFast)}},
         false},
        {"one part, then a late part switching back",
         kFast,
         {{0, 1, ""}, {1, 2, cod(kPlain)}},
         true},
        {"a late COC", kFast, {{0, 1, ""}, {1, 2, coc(0, 3, kPlain)}}, true},
        {"two parts, the second switching", kPlain, {{0, 2, ""}, {1, 2, cod(kFast)}}, true},
        {"two parts and a late third", kPlain, {{0, 2, ""}, {1, 2, ""}, {2, 3, cod(kFast)}}, false},
        {"no count announced", kPlain, {{0, 0, ""}, {1, 0, ""}, {2, 0, cod(kFast)}}, true},
        {"the count announced by the second part",
         kPlain,
         {{0, 0, ""}, {1, 2, coc(1, 3, kFast)}, {2, 0, cod(kPlain)}},
         true},
        {"the last part number first", kPlain, {{1, 2, ""}, {0, 2, cod(kFast)}}, false},
        {"counts one too few", kPlain, {{0, 1, ""}, {1, 1, cod(kFast)}}, true},
        {"counts one too few, then a late part",
         kFast,
         {{0, 1, ""}, {1, 1, ""}, {2, 1, cod(kPlain)}},
         true},
    };
    const Size size{.width = 32, .height = 32, .components = 3};
    for (const Case& c : cases) {
        std::string codestream = mainHeader(size, c.main);
        for (const Part& p : c.parts) {
            codestream += tilePartWith(0, p.part, p.parts, p.markers);
        }
        codestream += eoc();
        const J2KTileParts parts = scan(codestream);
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
         tilePartWith(0, 0, 1, "") + tilePartWith(1, 0, 1, "") + tilePartWith(0, 1, 1, cod(kFast)) +
             tilePartWith(1, 1, 1, cod(kFast)),
         {true, true}},
        {"tile 0 counted right, tile 1 not checked",
         tilePartWith(0, 0, 1, "") + tilePartWith(1, 0, 1, "") + tilePartWith(0, 1, 2, cod(kFast)) +
             tilePartWith(1, 1, 1, cod(kFast)),
         {false, false}},
    };
    for (const Case& c : cases) {
        const J2KTileParts parts = scan(mainHeader(size, kPlain) + c.parts + eoc());
        ASSERT_EQ(parts.highThroughput.size(), 2u) << c.what;
        EXPECT_EQ(parts.isHighThroughput(0), c.highThroughput[0]) << c.what;
        EXPECT_EQ(parts.isHighThroughput(1), c.highThroughput[1]) << c.what;
    }
}

} // namespace
} // namespace Zenvarlabs
