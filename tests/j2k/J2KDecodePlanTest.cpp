// The one place that decides how an area of a codestream is decoded: what
// the codestream lets the decoder deliver correctly (any area, whole tiles,
// whole tiles in order, the whole image in one pass) weighed against the
// memory its data accounts for, for the decode of an area, the decode that
// replaces a failed one, and a reader's window of rows.
#include "j2k/J2KDecodePlan.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

// An 8-bit one-component image and its main header, tiled or not.
struct Codestream {
    J2KCodestreamInfo info;
    J2KMainHeader header;

    Codestream(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight) {
        info.x1 = header.x1 = width;
        info.y1 = header.y1 = height;
        info.tileWidth = header.tileWidth = tileWidth;
        info.tileHeight = header.tileHeight = tileHeight;
        info.tilesAcross = (width + tileWidth - 1) / tileWidth;
        info.tilesDown = (height + tileHeight - 1) / tileHeight;
        info.components = {{0, 0, width, height, 1, 1, 8, false}};
        info.numLayers = 1;
        info.numLevels = 5;
        info.codeblockWidth = info.codeblockHeight = 64;
        header.hasSize = true;
        header.components = {{1, 1}};
    }
};

// 64 MB for every decode, 1 MB of it the decoder's structures: a tile of
// 16 M samples (64 MB) does not fit, one of 64 K samples does.
J2KMemoryEstimate estimate() {
    J2KMemoryEstimate e;
    e.tileParameters = uint64_t(1) << 20;
    e.tileParametersAllowed = uint64_t(64) << 20;
    return e;
}

// What the codestream needs, one bit each (several may hold at once).
using Kind = unsigned;
constexpr Kind kPlain = 0;
constexpr Kind kHighThroughput = 1;
constexpr Kind kPacked = 2;
constexpr Kind kInterleaved = 4;

// What the tile-parts say of the codestream's tiles: every tile of
// high-throughput code-blocks, or none, or those listed.
J2KTileParts tileParts(const Codestream& c, Kind kind, std::vector<uint32_t> fastTiles = {}) {
    J2KTileParts parts;
    const std::size_t tiles = std::size_t(c.info.tilesAcross) * c.info.tilesDown;
    parts.bytes.assign(tiles, 1000);
    parts.highThroughput.assign(tiles, (kind & kHighThroughput) != 0);
    for (uint32_t tile : fastTiles) {
        parts.highThroughput[tile] = true;
    }
    parts.interleaved = (kind & kInterleaved) != 0;
    return parts;
}

// The planner of the codestream; a tile row limit of 0 is the machine's.
J2KDecodePlanner planner(const Codestream& c, Kind kind, uint64_t tileRowLimit = 0) {
    J2KMainHeader header = c.header;
    header.hasPackedHeaders = (kind & kPacked) != 0;
    J2KDecodePlanner p;
    p.reset(&c.info, header, estimate(), tileParts(c, kind), tileRowLimit);
    return p;
}

const char* name(J2KDecodeRoute route) {
    switch (route) {
    case J2KDecodeRoute::Area:
        return "area";
    case J2KDecodeRoute::AreaOfTiles:
        return "area of tiles";
    case J2KDecodeRoute::Tiles:
        return "tiles";
    case J2KDecodeRoute::TilesInOrder:
        return "tiles in order";
    case J2KDecodeRoute::WholeImage:
        return "whole image";
    case J2KDecodeRoute::Bands:
        return "bands";
    case J2KDecodeRoute::Refused:
        return "refused";
    }
    return "?";
}

// 1024 x 1024 in 256 x 256 tiles (each fits), 4096 x 8192 in 4096 x 4096
// tiles (none fits) and both untiled; 32768 x 4096 in 1024 x 1024 tiles (a
// tile fits, a row of 32 does not).
const Codestream kSmallTiles(1024, 1024, 256, 256);
const Codestream kLargeTiles(4096, 8192, 4096, 4096);
const Codestream kWideTiles(32768, 4096, 1024, 1024);
const Codestream kSmallUntiled(1024, 1024, 1024, 1024);
const Codestream kLargeUntiled(8192, 8192, 8192, 8192);

// An area that cuts tiles, and one of whole tiles.
const J2KArea kCutting{100, 100, 300, 200, 0};
const J2KArea kWholeTiles{256, 0, 768, 256, 0};

TEST(J2KDecodePlanTest, EachCodestreamAreaHasItsRoute) {
    struct Case {
        const char* what;
        const Codestream& codestream;
        Kind kind;
        J2KArea area;
        J2KDecodeRoute route;
        J2KDecodeUnit unit;
    };
    const std::vector<Case> cases = {
        {"untiled area", kSmallUntiled, kPlain, kCutting, J2KDecodeRoute::Area,
         J2KDecodeUnit::Area},
        // Whole tiles wherever they fit, to be kept for the areas after it.
        {"area cutting tiles", kSmallTiles, kPlain, kCutting, J2KDecodeRoute::Tiles,
         J2KDecodeUnit::Area},
        {"area of whole tiles", kSmallTiles, kPlain, kWholeTiles, J2KDecodeRoute::Tiles,
         J2KDecodeUnit::Area},
        {"area cutting large tiles", kLargeTiles, kPlain, kCutting, J2KDecodeRoute::AreaOfTiles,
         J2KDecodeUnit::Area},
        // High-throughput code-blocks decode right only over whole tiles.
        {"high-throughput, cutting tiles", kSmallTiles, kHighThroughput, kCutting,
         J2KDecodeRoute::Tiles, J2KDecodeUnit::WholeTiles},
        {"high-throughput, untiled", kSmallUntiled, kHighThroughput, kCutting,
         J2KDecodeRoute::WholeImage, J2KDecodeUnit::WholeTiles},
        {"high-throughput, large tiles", kLargeTiles, kHighThroughput, kCutting,
         J2KDecodeRoute::Refused, J2KDecodeUnit::WholeTiles},
        {"high-throughput, large and untiled", kLargeUntiled, kHighThroughput, kCutting,
         J2KDecodeRoute::Refused, J2KDecodeUnit::WholeTiles},
        // Packed packet headers: whole tiles in order, counted like any.
        {"packed headers", kSmallTiles, kPacked, kCutting, J2KDecodeRoute::TilesInOrder,
         J2KDecodeUnit::TilesInOrder},
        {"packed headers, large tiles", kLargeTiles, kPacked, kCutting, J2KDecodeRoute::Refused,
         J2KDecodeUnit::TilesInOrder},
        // One tile has no order to keep.
        {"packed headers, untiled", kSmallUntiled, kPacked, kCutting, J2KDecodeRoute::Area,
         J2KDecodeUnit::Area},
        {"interleaved", kSmallTiles, kInterleaved, kCutting, J2KDecodeRoute::WholeImage,
         J2KDecodeUnit::WholeImage},
        {"interleaved, large", kLargeTiles, kInterleaved, kCutting, J2KDecodeRoute::AreaOfTiles,
         J2KDecodeUnit::WholeImage},
        // Needs add up: high-throughput code-blocks with packed headers are
        // decoded over whole tiles, in order.
        {"high-throughput, packed headers", kSmallTiles, kHighThroughput | kPacked, kCutting,
         J2KDecodeRoute::TilesInOrder, J2KDecodeUnit::TilesInOrder},
        {"high-throughput, packed headers, large tiles", kLargeTiles, kHighThroughput | kPacked,
         kCutting, J2KDecodeRoute::Refused, J2KDecodeUnit::TilesInOrder},
        {"high-throughput, packed headers, untiled", kSmallUntiled, kHighThroughput | kPacked,
         kCutting, J2KDecodeRoute::WholeImage, J2KDecodeUnit::WholeTiles},
        {"packed headers, interleaved", kSmallTiles, kPacked | kInterleaved, kCutting,
         J2KDecodeRoute::WholeImage, J2KDecodeUnit::WholeImage},
        {"packed headers, interleaved, large", kLargeTiles, kPacked | kInterleaved, kCutting,
         J2KDecodeRoute::Refused, J2KDecodeUnit::WholeImage},
        // A row of tiles in order, beyond the memory of the data but not of
        // the machine, is decoded (a read takes it at once rather than decode
        // every tile from the first again for each of its parts).
        {"packed headers, a tile row", kWideTiles, kPacked, J2KArea{0, 0, 32768, 1024, 0},
         J2KDecodeRoute::TilesInOrder, J2KDecodeUnit::TilesInOrder},
    };
    for (const Case& c : cases) {
        const J2KDecodePlanner p = planner(c.codestream, c.kind);
        EXPECT_EQ(p.unit(), c.unit) << c.what;
        EXPECT_STREQ(name(p.route(c.area)), name(c.route)) << c.what;
    }
}

// Where only some tiles have high-throughput code-blocks (their tile-part
// headers switch them), the areas that touch one of them decode from whole
// tiles, or are refused where those do not fit, and no failed decode of
// them is replaced by a narrower one; the areas of the other tiles decode
// as any. An untiled codestream switched so decodes from the whole image.
TEST(J2KDecodePlanTest, OnlyTheAreasOfHighThroughputTilesNeedWholeTiles) {
    struct Case {
        const char* what;
        const Codestream& codestream;
        std::vector<uint32_t> fastTiles;
        J2KArea area;
        J2KDecodeRoute route;
        bool fallback;
    };
    // Tile 1 of the large tiles holds rows 4096 to 8191; tile 5 of the
    // small ones columns 256 to 511 of rows 256 to 511.
    const std::vector<Case> cases = {
        {"large tiles, the area in the other tile",
         kLargeTiles,
         {1},
         kCutting,
         J2KDecodeRoute::AreaOfTiles,
         false},
        {"large tiles, the area in that tile",
         kLargeTiles,
         {1},
         J2KArea{0, 5000, 10, 5010, 0},
         J2KDecodeRoute::Refused,
         false},
        {"large tiles, the area across both",
         kLargeTiles,
         {1},
         J2KArea{0, 4000, 10, 4100, 0},
         J2KDecodeRoute::Refused,
         false},
        {"small tiles, the area beside that tile",
         kSmallTiles,
         {5},
         J2KArea{0, 0, 250, 250, 0},
         J2KDecodeRoute::Tiles,
         true},
        {"small tiles, the area touching it by one sample",
         kSmallTiles,
         {5},
         J2KArea{0, 0, 257, 257, 0},
         J2KDecodeRoute::Tiles,
         false},
        {"untiled", kSmallUntiled, {0}, kCutting, J2KDecodeRoute::WholeImage, false},
    };
    for (const Case& c : cases) {
        J2KDecodePlanner p;
        p.reset(&c.codestream.info, c.codestream.header, estimate(),
                tileParts(c.codestream, kPlain, c.fastTiles));
        EXPECT_EQ(p.unit(), J2KDecodeUnit::WholeTiles) << c.what;
        EXPECT_STREQ(name(p.route(c.area)), name(c.route)) << c.what;
        // A failed area of tiles is decoded again from whole tiles in order
        // where they fit: none where the area needs whole tiles already.
        EXPECT_EQ(p.fallback(c.area, J2KDecodeRoute::AreaOfTiles).has_value(), c.fallback)
            << c.what;
    }
}

// What the decoder showed of a codestream changes the routes, but never
// past what fits: a whole-image decode that failed is not tried again where
// areas can be decoded in passes of their own, and tiles learned to decode
// only in order are decoded so only where they fit.
TEST(J2KDecodePlanTest, WhatWasLearnedStaysWithinTheMemory) {
    J2KDecodePlanner interleaved = planner(kSmallTiles, kInterleaved);
    interleaved.noteWholeImageFailed();
    EXPECT_STREQ(name(interleaved.route(kCutting)), "area of tiles");
    interleaved.clearWholeImageFailure();
    EXPECT_STREQ(name(interleaved.route(kCutting)), "whole image");

    // Interleaved high-throughput tiles decode right only from the whole
    // image: it is tried again, never an area.
    J2KDecodePlanner fast;
    fast.reset(&kSmallTiles.info, kSmallTiles.header, estimate(),
               tileParts(kSmallTiles, kHighThroughput | kInterleaved));
    fast.noteWholeImageFailed();
    EXPECT_STREQ(name(fast.route(kCutting)), "whole image");

    J2KDecodePlanner small = planner(kSmallTiles, kPlain);
    small.noteTilesInOrder();
    EXPECT_STREQ(name(small.route(kCutting)), "tiles in order");
    J2KDecodePlanner large = planner(kLargeTiles, kPlain);
    large.noteTilesInOrder();
    EXPECT_STREQ(name(large.route(kCutting)), "area of tiles");
}

TEST(J2KDecodePlanTest, AFailedPartialDecodeIsReplacedOnlyByOneThatFits) {
    struct Case {
        const char* what;
        const Codestream& codestream;
        Kind kind;
        J2KArea area;
        J2KDecodeRoute failed;
        const char* fallback; // null: none
    };
    const J2KArea fullWidth{0, 100, 1024, 200, 0};
    const std::vector<Case> cases = {
        {"untiled, narrower than the image", kSmallUntiled, kPlain, kCutting, J2KDecodeRoute::Area,
         "bands"},
        {"untiled, full width", kSmallUntiled, kPlain, fullWidth, J2KDecodeRoute::Area, nullptr},
        {"area of tiles", kSmallTiles, kPlain, kCutting, J2KDecodeRoute::AreaOfTiles,
         "tiles in order"},
        {"whole tiles", kSmallTiles, kPlain, kWholeTiles, J2KDecodeRoute::Tiles, "tiles in order"},
        {"area of large tiles", kLargeTiles, kPlain, kCutting, J2KDecodeRoute::AreaOfTiles,
         nullptr},
        {"tiles in order", kSmallTiles, kPacked, kCutting, J2KDecodeRoute::TilesInOrder, nullptr},
        {"high-throughput tiles", kSmallTiles, kHighThroughput, kCutting, J2KDecodeRoute::Tiles,
         nullptr},
        {"whole image", kSmallTiles, kInterleaved, kCutting, J2KDecodeRoute::WholeImage, nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<J2KDecodeRoute> wider =
            planner(c.codestream, c.kind).fallback(c.area, c.failed);
        EXPECT_STREQ(wider ? name(*wider) : nullptr, c.fallback) << c.what;
    }
}

// Windows of a tiled codestream are whole tile rows where decoding them fits
// (also for codestreams that decode only whole tiles), else the budget's
// rows; a scene within the budget is read in one window.
TEST(J2KDecodePlanTest, WindowsAreWholeTileRowsWhereTheyFit) {
    struct Case {
        const char* what;
        const Codestream& codestream;
        Kind kind;
        J2KWindowRequest request;
        uint32_t end;
    };
    // Rows 0 - 16 wanted of a scene to row 1024, the budget ending at 300.
    const J2KWindowRequest rows{0, 1024, 0, 16, 1024, 300, 0};
    const J2KWindowRequest largeRows{0, 4096, 0, 16, 8192, 300, 0};
    const J2KWindowRequest within{0, 1024, 0, 16, 200, 300, 0};
    const J2KWindowRequest wideRows{0, 32768, 0, 16, 4096, 300, 0};
    const std::vector<Case> cases = {
        {"scene within the budget", kSmallTiles, kPlain, within, 200},
        {"tile rows", kSmallTiles, kPlain, rows, 256},
        {"untiled", kSmallUntiled, kPlain, rows, 300},
        {"large tiles", kLargeTiles, kPlain, largeRows, 300},
        {"packed headers", kSmallTiles, kPacked, rows, 256},
        {"packed headers, large tiles", kLargeTiles, kPacked, largeRows, 300},
        {"high-throughput", kSmallTiles, kHighThroughput, rows, 256},
        {"high-throughput, untiled", kSmallUntiled, kHighThroughput, rows, 300},
        // Tiles in order: a whole tile row where a tile fits the memory of
        // the data and the row the machine's, since windows of fewer rows
        // would each decode every tile from the first again.
        {"wide tile rows", kWideTiles, kPlain, wideRows, 300},
        {"high-throughput, wide tile rows", kWideTiles, kHighThroughput, wideRows, 300},
        {"packed headers, wide tile rows", kWideTiles, kPacked, wideRows, 1024},
        {"high-throughput, packed headers, wide tile rows", kWideTiles, kHighThroughput | kPacked,
         wideRows, 1024},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(planner(c.codestream, c.kind).windowEnd(c.request), c.end) << c.what;
    }
    // A tile row beyond the tile row limit is read in the budget's rows.
    EXPECT_EQ(planner(kWideTiles, kPacked, uint64_t(64) << 20).windowEnd(wideRows), 300u);
    // A budget of two tile rows takes both.
    J2KWindowRequest two = rows;
    two.yBudget = 600;
    EXPECT_EQ(planner(kSmallTiles, kPlain).windowEnd(two), 512u);
}

TEST(J2KDecodePlanTest, RefusalNamesWhatTheCodestreamAllowsAndTheTile) {
    struct Case {
        const Codestream& codestream;
        Kind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {kLargeTiles, kPacked,
         "JP2: codestream decodes only whole tiles in order (packet headers packed in the main "
         "header), and a tile of 4096 x 4096 pixels needs 66 MB of decoder memory, out of "
         "proportion to its data [50958]"},
        {kLargeUntiled, kHighThroughput,
         "JP2: codestream decodes only whole tiles (high-throughput code-blocks), and a tile of "
         "8192 x 8192 pixels needs 258 MB of decoder memory, out of proportion to its data "
         "[50958]"},
        {kLargeTiles, kHighThroughput | kPacked,
         "JP2: codestream decodes only whole tiles in order (packet headers packed in the main "
         "header, high-throughput code-blocks), and a tile of 4096 x 4096 pixels needs 66 MB of "
         "decoder memory, out of proportion to its data [50958]"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(planner(c.codestream, c.kind).reportRefusal(kCutting), ZVI_STS_J2K_TileMemory);
        EXPECT_EQ(zvStatusMessage(ZVI_STS_J2K_TileMemory), c.message);
    }
}

// A decompressor kept for the areas of an untiled codestream gathers a
// record per code-block of every precinct a read touches, at every
// resolution and layer: with the maximal precincts (one per resolution)
// every code-block of the image for a read of one sample; with smaller
// precincts more for a larger area; something for the smallest.
TEST(J2KDecodePlanTest, KeptDecodeGrowthFollowsTheCodeblocksRead) {
    const J2KDecodePlanner one = planner(kSmallUntiled, kPlain);
    // 1024 x 1024 in code-blocks of 64 x 64, five levels: in each band of
    // the highest resolution 8 x 8, then 4 x 4, 2 x 2 and one in each band
    // below (three bands a resolution, one at the lowest).
    const uint64_t everyBlock = (3 * (64 + 16 + 4 + 1 + 1) + 1) * kJ2KCodeblockReadBytes;
    EXPECT_EQ(one.keptDecodeGrowth({10, 10, 11, 11, 0}), everyBlock);
    EXPECT_EQ(one.keptDecodeGrowth({0, 0, 1024, 1024, 0}), everyBlock);

    Codestream precincts = kSmallUntiled;
    precincts.info.precinctWidths.assign(6, 128);
    precincts.info.precinctHeights.assign(6, 128);
    const J2KDecodePlanner small = planner(precincts, kPlain);
    const uint64_t pixel = small.keptDecodeGrowth({10, 10, 11, 11, 0});
    const uint64_t block = small.keptDecodeGrowth({0, 0, 64, 64, 0});
    const uint64_t large = small.keptDecodeGrowth({0, 0, 1024, 1024, 0});
    EXPECT_GT(pixel, 0u);
    EXPECT_GE(block, pixel);
    EXPECT_LT(block, everyBlock / 8);
    EXPECT_EQ(large, everyBlock);
    // Levels discarded are not read.
    EXPECT_LT(one.keptDecodeGrowth({0, 0, 1024, 1024, 2}), everyBlock);
    Codestream layered = kSmallUntiled;
    layered.info.numLayers = 4;
    EXPECT_EQ(planner(layered, kPlain).keptDecodeGrowth({0, 0, 64, 64, 0}), 4 * everyBlock);
    EXPECT_EQ(one.keptGrowthAllowance(1000), kJ2KKeptGrowthFloor);
    EXPECT_EQ(one.keptGrowthAllowance(uint64_t(1) << 30), uint64_t(1) << 30);
    J2KDecodePlanner floor = planner(kSmallUntiled, kPlain);
    floor.setKeptGrowthFloor(uint64_t(1) << 20);
    EXPECT_EQ(floor.keptGrowthAllowance(1000), uint64_t(1) << 20);
}

// A read of a whole 8192 x 8192 RGB image of one tile (code-blocks of 64 x
// 64, five levels) in windows of 2 M samples a component (256 rows) keeps
// one decompressor: the records its windows gather stay within the floor,
// so no code-block is decoded twice.
TEST(J2KDecodePlanTest, AWholeImageInWindowsKeepsItsDecompressor) {
    Codestream rgb = kLargeUntiled;
    rgb.info.components.assign(3, rgb.info.components[0]);
    const J2KDecodePlanner p = planner(rgb, kPlain);
    uint64_t growth = 0;
    for (uint32_t row = 0; row < 8192; row += 256) {
        growth += p.keptDecodeGrowth({0, row, 8192, row + 256, 0});
    }
    EXPECT_LE(growth, p.keptGrowthAllowance(10u << 20));
    // The floor before this one was outgrown three times over.
    EXPECT_GT(growth, uint64_t(3) * (uint64_t(16) << 20) / 2);
}

// What kept blocks leave room for beside a decode from whole tiles: the
// decoder's structures, the tile each decompressor holds and the area, 4
// bytes a sample; beside a decode cut from kept blocks, the area alone.
TEST(J2KDecodePlanTest, ADecodeOfWholeTilesHoldsItsTilesAndTheArea) {
    const J2KArea block{0, 0, 64, 64, 0};
    const uint64_t structures = uint64_t(1) << 20;
    const J2KDecodePlanner small = planner(kSmallTiles, kPlain);
    EXPECT_EQ(small.wholeTilesBytes(block, 1), structures + 4 * (256 * 256 + 64 * 64));
    EXPECT_EQ(small.wholeTilesBytes(block, 3), structures + 4 * (3 * 256 * 256 + 64 * 64));
    // A level down, a quarter of the tile and of the area.
    EXPECT_EQ(small.wholeTilesBytes({0, 0, 64, 64, 1}, 1), structures + 4 * (128 * 128 + 32 * 32));
    EXPECT_EQ(small.areaBytes(block), 4u * 64 * 64);
    EXPECT_EQ(planner(kWideTiles, kPlain).wholeTilesBytes(block, 2),
              structures + 4 * (2 * 1024 * 1024 + 64 * 64));
}

// Bands of rows of an untiled image: about kJ2KBandSamples samples of each
// component across the image, in whole rows of kJ2KBandRowStep at the
// resolution (at least that many), on the reference grid; band b covers its
// rows cut to the image.
TEST(J2KDecodePlanTest, BandsOfRowsFollowTheWidthAndTheResolution) {
    struct Case {
        const char* what;
        const Codestream& codestream;
        uint32_t reduce;
        uint64_t height;
    };
    const Codestream wide(100000, 300, 100000, 300);
    const Codestream odd(3013, 2517, 3013, 2517);
    const std::vector<Case> cases = {
        {"1024 wide", kSmallUntiled, 0, 1024},               // 1 M / 1024
        {"1024 wide, a level down", kSmallUntiled, 1, 4096}, // 1 M / 512 rows of 2
        {"8192 wide", kLargeUntiled, 0, 128},
        {"8192 wide, two levels down", kLargeUntiled, 2, 512 * 4},
        {"3013 wide", odd, 0, 320},   // 348 rows, in rows of 64
        {"100000 wide", wide, 0, 64}, // never fewer than 64 rows
    };
    for (const Case& c : cases) {
        EXPECT_EQ(planner(c.codestream, kPlain).bandHeight(c.reduce), c.height) << c.what;
    }
    const J2KDecodePlanner p = planner(odd, kPlain);
    const J2KGridRect first = p.bandArea(0, 0);
    const J2KGridRect last = p.bandArea(0, 7);
    EXPECT_EQ(first.x0, 0u);
    EXPECT_EQ(first.x1, 3013u);
    EXPECT_EQ(first.y0, 0u);
    EXPECT_EQ(first.y1, 320u);
    EXPECT_EQ(last.y0, 2240u);
    EXPECT_EQ(last.y1, 2517u);
    // Components sampled every second row: bands start on even rows.
    Codestream subsampled = kSmallUntiled;
    subsampled.info.components.push_back({0, 0, 512, 512, 2, 2, 8, false});
    EXPECT_EQ(planner(subsampled, kPlain).bandHeight(0) % 2, 0u);
    J2KDecodePlanner small = planner(kSmallUntiled, kPlain);
    small.setBandSamples(1024 * 64);
    EXPECT_EQ(small.bandHeight(0), 64u);
}

} // namespace
} // namespace Zenvarlabs
