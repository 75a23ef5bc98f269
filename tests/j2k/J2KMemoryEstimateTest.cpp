// The estimate of what the decoder allocates for a codestream, on main
// headers and tile-parts built here: the structures of a tile counted by
// hand, the bytes each tile's tile-parts hold, and the headers refused
// because they ask for far more memory than their data accounts for.
#include "j2k/J2KMemoryEstimate.h"
#include "common/ZVTestJ2KCodestream.h"
#include "common/ZVTestJp2BoxWriter.h"
#include "j2k/J2KTileParts.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using namespace ZVTestJ2K;

// A main header read by the project's reader, and the bytes its tile-parts
// hold, from the codestream's bytes.
struct Parsed {
    J2KMainHeader header;
    std::vector<uint64_t> tileBytes;
    bool interleaved = false;
};

Parsed parse(const std::string& codestream) {
    std::vector<uint8_t> bytes(codestream.begin(), codestream.end());
    ZVIOMemStream stream;
    EXPECT_EQ(stream.initialize(bytes.data(), bytes.size()), 0);
    EXPECT_EQ(stream.open(), 0);
    Parsed parsed;
    EXPECT_EQ(zvReadJ2KMainHeader(&stream, 0, bytes.size(), &parsed.header), 0);
    J2KTileParts parts;
    EXPECT_EQ(zvScanJ2KTileParts(&stream, 0, bytes.size(), parsed.header, &parts), 0);
    parsed.tileBytes = parts.bytes;
    parsed.interleaved = parts.interleaved;
    return parsed;
}

// Levels, square code-blocks of 2^codeblockExponent and precinct bytes.
Style style(uint32_t levels, uint32_t codeblockExponent, std::vector<uint8_t> precincts = {}) {
    return {.levels = levels,
            .codeblockWidthExponent = codeblockExponent,
            .codeblockHeightExponent = codeblockExponent,
            .precincts = std::move(precincts)};
}

// Structures of one tile, counted by hand: tile-components, resolutions,
// precincts (the same count in each band of a resolution) and code-blocks.
TEST(J2KMemoryEstimateTest, TileStructuresCountedByHand) {
    struct Case {
        const char* what;
        Size size;
        Style style;
        uint64_t tileComponents, resolutions, precincts, codeblocks, samples;
    };
    const Size square{.width = 64, .height = 64};
    const Size subsampled{.width = 64, .height = 64, .components = 2, .dx = 2, .dy = 2};
    const Size offset{.width = 64, .height = 64, .x0 = 40}; // columns 40-103
    const std::vector<Case> cases = {
        // LL 32 x 32, then three bands of 32 x 32: one block each.
        {"one level, 32 x 32 blocks", square, style(1, 5), 1, 2, 4, 4, 4096},
        // LL: 8 x 8 blocks of 4; each band the same.
        {"4 x 4 blocks", square, style(1, 2), 1, 2, 4, 256, 4096},
        // Precincts of 2 x 2: LL 16 x 16 precincts of one 2 x 2 block;
        // the bands get 32 x 32 precincts of one sample each.
        {"2 x 2 precincts", square, style(1, 6, {0x11, 0x11}), 1, 2, 256 + 3 * 1024, 256 + 3 * 1024,
         4096},
        // Each component is 32 x 32 on its own grid.
        {"subsampled by 2", subsampled, style(1, 5), 2, 4, 8, 8, 2048},
        // LL columns 20-51 and rows 0-31 touch 3 x 2 blocks of 16; so does
        // each band (columns 20-51 again).
        {"off the grid's origin", offset, style(1, 4), 1, 2, 4, 3 * 2 + 3 * (3 * 2), 4096},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(mainHeader(c.size, c.style) + tilePart(0, "x") + eoc());
        const J2KTileStructures structures = zvJ2KTileStructures(parsed.header, 0);
        const uint64_t expected =
            c.tileComponents * kJ2KTileComponentBytes + c.resolutions * kJ2KResolutionBytes +
            c.precincts * kJ2KPrecinctBytes + c.codeblocks * kJ2KCodeblockBytes;
        EXPECT_EQ(structures.bytes, expected) << c.what;
        EXPECT_EQ(structures.samples, c.samples) << c.what;
    }
}

// The bytes of each tile's tile-parts, walking from one SOT to the next:
// parts of a tile add up, reserved markers between parts are passed over,
// a part running past the end or to the end counts to the end, and the walk
// stops where no tile-part header stands. The parts of a tile with another
// tile's between them are told apart from tiles merely out of order.
TEST(J2KMemoryEstimateTest, TilePartBytes) {
    const Size size{.width = 64, .height = 64, .tileWidth = 32, .tileHeight = 32}; // 2 x 2 tiles
    const std::string header = mainHeader(size, style(1, 6));
    const std::string a = tilePart(0, std::string(100, 'a'));
    const std::string b = tilePart(1, std::string(50, 'b'));
    const std::string c = tilePart(0, std::string(30, 'c'));
    const std::string reserved = ZVTestJp2::be16(0xFF30);
    struct Case {
        const char* what;
        std::string parts;
        std::vector<uint64_t> bytes;
        bool interleaved;
    };
    const std::vector<Case> cases = {
        {"parts of two tiles interleaved", a + b + c + eoc(), {114 + 44, 64, 0, 0}, true},
        {"parts of each tile together", b + a + c + eoc(), {114 + 44, 64, 0, 0}, false},
        {"reserved markers between parts",
         a + reserved + b + reserved + reserved + c + eoc(),
         {114 + 44, 64, 0, 0},
         true},
        {"nothing counted after EOC", a + eoc() + b, {114, 0, 0, 0}, false},
        {"a part running past the end",
         a + sot(3, 100000) + "\xFF\x93" + "xyz",
         {114, 0, 0, 17},
         false},
        {"a part running to the end",
         a + sot(2, 0) + "\xFF\x93" + "xyz" + eoc(),
         {114, 0, 19, 0},
         false},
        {"a tile the image does not have", a + tilePart(4, "d") + b, {114, 0, 0, 0}, false},
        {"a part shorter than its header", a + sot(1, 13) + b, {114, 0, 0, 0}, false},
        {"no marker after a part", a + "garbage" + b + a, {114, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(header + c.parts);
        EXPECT_EQ(parsed.tileBytes, c.bytes) << c.what;
        EXPECT_EQ(parsed.interleaved, c.interleaved) << c.what;
    }
}

// Headers whose tiles, precincts or code-blocks would make the decoder
// allocate far more than their data accounts for are refused (tiles of one
// sample and four components with a single tile-part), and the same headers
// pass with data that pays for them; real layouts pass.
TEST(J2KMemoryEstimateTest, HeadersOutOfProportionAreRefused) {
    // 16384 tiles, 216 MB of tile parameters.
    const Size oneSampleTiles{
        .width = 128, .height = 128, .tileWidth = 1, .tileHeight = 1, .components = 4};
    const std::string tinyTiles = mainHeader(oneSampleTiles, style(1, 6));
    std::string everyTile;
    for (uint32_t t = 0; t < 128 * 128; ++t) {
        everyTile += tilePart(t, std::string(200, 'd'));
    }
    // The conformance file p1_05's layout, each tile with 1 KB.
    const Size p105{.width = 512,
                    .height = 512,
                    .x0 = 17,
                    .y0 = 12,
                    .tileWidth = 37,
                    .tileHeight = 37,
                    .tileX0 = 8,
                    .tileY0 = 2,
                    .components = 3};
    std::string p105Tiles;
    for (uint32_t t = 0; t < 15 * 15; ++t) {
        p105Tiles += tilePart(t, std::string(1024, 'd'));
    }
    const Size large{.width = 4096, .height = 4096};
    // Three components of 16384 x 16384, nearly no data.
    const Size blank{.width = 16384, .height = 16384, .components = 3};
    // Ten multiple-component-transform records of 65000 bytes, which the
    // decoder copies into each of 4096 tiles.
    const Size tiles64{.width = 4096, .height = 4096, .tileWidth = 64, .tileHeight = 64};
    std::string records;
    for (int i = 0; i < 10; ++i) {
        records += marker(0xFF74, std::string(65000, '\0'));
    }
    const std::string kilobyte = tilePart(0, std::string(1024, 'd'));
    struct Case {
        const char* what;
        std::string codestream;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"one-sample tiles, one tile-part", tinyTiles + tilePart(0, "d") + eoc(), false},
        {"one-sample tiles, each with data", tinyTiles + everyTile + eoc(), true},
        {"p1_05's layout",
         mainHeader(p105, style(7, 3, std::vector<uint8_t>(8, 0x44))) + p105Tiles + eoc(), true},
        {"one code-block per sample over a large tile",
         mainHeader(large, style(5, 6, std::vector<uint8_t>(6, 0x11))) + kilobyte + eoc(), false},
        {"4 x 4 code-blocks over a large tile", mainHeader(large, style(5, 2)) + kilobyte + eoc(),
         false},
        {"32 x 32 code-blocks over the same tile",
         mainHeader(large, style(5, 5)) + kilobyte + eoc(), true},
        {"a large blank image", mainHeader(blank, style(5, 6)) + kilobyte + eoc(), true},
        {"transform records copied into every tile",
         soc() + siz(tiles64) + cod(style(2, 6)) + qcd(2) + records + kilobyte + eoc(), false},
        {"the same tiles without them", mainHeader(tiles64, style(2, 6)) + kilobyte + eoc(), true},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.codestream);
        const J2KMemoryEstimate estimate = zvEstimateJ2KMemory(parsed.header, parsed.tileBytes);
        EXPECT_EQ(estimate.fits(), c.fits)
            << c.what << ": parameters " << estimate.tileParameters << " of "
            << estimate.tileParametersAllowed << ", tile " << estimate.tile << " structures "
            << estimate.structures.bytes << " of " << estimate.structuresAllowed;
        EXPECT_EQ(zvCheckJ2KMemory(parsed.header, parsed.tileBytes),
                  c.fits ? 0 : ZVI_STS_J2K_HeaderMemory)
            << c.what;
    }
}

// A decode fits when the library's structures, the samples it holds and
// the storage of the area, 4 bytes a sample, stay within the tile
// parameters' allowance; sums too large to count never fit.
TEST(J2KMemoryEstimateTest, DecodesFitTheDataAllowance) {
    const Size size{.width = 256, .height = 256, .tileWidth = 128, .tileHeight = 128};
    const Parsed parsed =
        parse(mainHeader(size, style(2, 6)) + tilePart(0, std::string(1000, 'd')) + eoc());
    const J2KMemoryEstimate estimate = zvEstimateJ2KMemory(parsed.header, parsed.tileBytes);
    ASSERT_EQ(estimate.tileParametersAllowed, kJ2KMemoryFloor + 1014 * kJ2KMemoryPerByte);
    const uint64_t room = (estimate.tileParametersAllowed - estimate.total()) / 4;
    EXPECT_TRUE(zvJ2KDecodeFits(estimate, room, 0));
    EXPECT_TRUE(zvJ2KDecodeFits(estimate, room / 2, room - room / 2));
    EXPECT_FALSE(zvJ2KDecodeFits(estimate, room / 2, room - room / 2 + 1));
    EXPECT_FALSE(zvJ2KDecodeFits(estimate, 0, room + 1));
    EXPECT_FALSE(zvJ2KDecodeFits(estimate, UINT64_MAX, 1));
    EXPECT_FALSE(zvJ2KDecodeFits(estimate, uint64_t(1) << 62, 0));
}

// The refusal says how much the header asks for.
TEST(J2KMemoryEstimateTest, RefusalNamesTheMegabytes) {
    const Size size{.width = 128, .height = 128, .tileWidth = 1, .tileHeight = 1, .components = 4};
    const Parsed parsed = parse(mainHeader(size, style(1, 6)) + tilePart(0, "d") + eoc());
    const J2KMemoryEstimate estimate = zvEstimateJ2KMemory(parsed.header, parsed.tileBytes);
    EXPECT_EQ(estimate.tileParameters, 16384 * zvJ2KTileParameterBytes(parsed.header));
    EXPECT_EQ(zvJ2KTileParameterBytes(parsed.header),
              kJ2KTileParameterBytes + 4 * kJ2KTileComponentParameterBytes);
    ASSERT_EQ(zvCheckJ2KMemory(parsed.header, parsed.tileBytes), ZVI_STS_J2K_HeaderMemory);
    const uint64_t megabytes = (estimate.total() + (1u << 20) - 1) >> 20;
    EXPECT_EQ(std::string(zvStatusMessage(ZVI_STS_J2K_HeaderMemory)),
              "JP2: codestream header asks for " + std::to_string(megabytes) +
                  " MB of decoder memory, out of proportion to its data [50956]");
}

} // namespace
} // namespace Zenvarlabs
