// The packet data guard and the tile-part scan that feeds it: where each
// tile-part's packet data lies, and how the bytes the decoder reads are
// mended and their faults noted.
#include "j2k/J2KPacketDataGuard.h"
#include "common/ZVTestJ2KCodestream.h"
#include "j2k/J2KMainHeader.h"
#include "j2k/J2KTileParts.h"
#include "support/ZVIOMemStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Zenvarlabs {
namespace {

using namespace ZVTestJ2K;

// A tile-part of `tile` whose header holds `markers` between SOT and SOD.
std::string tilePartWith(uint32_t tile, const std::string& markers, const std::string& data) {
    const auto length = static_cast<uint32_t>(12 + markers.size() + 2 + data.size());
    return sot(tile, length) + markers + std::string("\xFF\x93", 2) + data;
}

// Each tile-part's packet data: after SOD, past the tile-part header's
// markers, to the tile-part's end; for a tile-part that runs to the end
// (length 0), to the two bytes of EOC; for one whose length runs past the
// codestream, to its end. A tile-part COD restyles the tile and carries its
// SOP and EPH bits (Scod 0x06 here).
TEST(J2KPacketDataGuardTest, TilePartScanFindsThePacketData) {
    const Size size{.width = 64, .height = 32, .tileWidth = 32, .tileHeight = 32};
    const std::string header = mainHeader(size, {.levels = 1});
    std::string restyle = cod({.levels = 1});
    restyle[4] = char(restyle[4] | 0x06);
    const std::string first = tilePartWith(0, restyle, std::string(10, 'a'));
    std::string toTheEnd = tilePart(1, std::string(7, 'b'));
    toTheEnd.replace(6, 4, std::string(4, '\0'));
    std::string pastTheEnd = tilePart(1, std::string(5, 'c'));
    pastTheEnd.replace(6, 4, std::string("\x00\x00\x10\x00", 4));
    struct Case {
        const char* what;
        std::string parts;
        std::vector<std::pair<uint64_t, uint64_t>> data; // after the main header
        bool restyled;
        uint8_t packetMarkers;
    };
    const std::vector<Case> cases = {
        {"a COD before SOD",
         first + tilePart(1, "xyz") + eoc(),
         {{first.size() - 10, first.size()}, {first.size() + 14, first.size() + 17}},
         true,
         0x06},
        {"the last tile-part to the end",
         tilePart(0, "x") + toTheEnd + eoc(),
         {{14, 15}, {15 + 14, 15 + 21}},
         false,
         0},
        {"a tile-part past the end", tilePart(0, "x") + pastTheEnd, {{14, 15}, {29, 34}}, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(header.begin(), header.end());
        bytes.insert(bytes.end(), c.parts.begin(), c.parts.end());
        ZVIOMemStream stream;
        ASSERT_EQ(stream.initialize(bytes.data(), bytes.size()), 0);
        ASSERT_EQ(stream.open(), 0);
        std::vector<uint64_t> tileBytes;
        std::vector<J2KTilePartData> data;
        ASSERT_EQ(zvScanJ2KTileParts(&stream, 0, bytes.size(), header.size(), 2, &tileBytes,
                                     nullptr, &data),
                  0)
            << c.what;
        ASSERT_EQ(data.size(), c.data.size()) << c.what;
        for (std::size_t i = 0; i < data.size(); ++i) {
            EXPECT_EQ(data[i].tile, i) << c.what;
            EXPECT_EQ(data[i].begin, header.size() + c.data[i].first) << c.what << ", part " << i;
            EXPECT_EQ(data[i].end, header.size() + c.data[i].second) << c.what << ", part " << i;
        }
        EXPECT_EQ(data[0].restyled, c.restyled) << c.what;
        EXPECT_EQ(data[0].packetMarkers, c.packetMarkers) << c.what;
        EXPECT_FALSE(data[1].restyled) << c.what;
    }
}

// 64 bytes: the packet data of tile 0 at [8, 24) and [40, 56), of tile 1 at
// [24, 32); the rest headers. Each case sets bytes, reads them in pieces and
// expects the bytes the decoder is given (those listed made 0x00) and the
// first fault.
TEST(J2KPacketDataGuardTest, MarkerCodesInPacketDataAreMended) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, uint8_t>> bytes;
        std::vector<std::pair<uint64_t, uint64_t>> reads; // position, count
        std::vector<std::size_t> mended;
        std::optional<J2KPacketDataFault> fault;
        uint8_t mainMarkers = 0;
        uint8_t partMarkers = 0; // the first tile-part's COD
    };
    const std::vector<Case> cases = {
        {"a stuffed byte after 0xFF", {{10, 0xFF}, {11, 0x8F}}, {{0, 64}}, {}, std::nullopt},
        {"a marker code", {{10, 0xFF}, {11, 0x90}}, {{0, 64}}, {11}, {{0, 0xFF90, 10}}},
        {"a run of 0xFF",
         {{10, 0xFF}, {11, 0xFF}, {12, 0xFF}, {13, 0xFF}},
         {{0, 64}},
         {11, 13},
         {{0, 0xFFFF, 10}}},
        {"a marker code in a header", {{4, 0xFF}, {5, 0x90}}, {{0, 64}}, {}, std::nullopt},
        {"0xFF at a header's end", {{7, 0xFF}, {8, 0xF1}}, {{0, 64}}, {}, std::nullopt},
        {"a marker code across reads",
         {{15, 0xFF}, {16, 0xA0}},
         {{0, 16}, {16, 48}},
         {16},
         {{0, 0xFFA0, 15}}},
        {"across reads from the same place",
         {{15, 0xFF}, {16, 0xA0}},
         {{16, 48}},
         {16},
         {{0, 0xFFA0, 15}}},
        {"across a tile's tile-parts",
         {{23, 0xFF}, {40, 0xA0}},
         {{0, 64}},
         {40},
         {{0, 0xFFA0, 23}}},
        {"across a tile's tile-parts, read apart",
         {{23, 0xFF}, {40, 0xA0}},
         {{40, 8}},
         {40},
         {{0, 0xFFA0, 23}}},
        {"across tile-parts of two tiles", {{31, 0xFF}, {40, 0xA0}}, {{0, 64}}, {}, std::nullopt},
        {"the last byte of a tile's data", {{55, 0xFF}, {56, 0xD9}}, {{0, 64}}, {}, std::nullopt},
        {"SOP not allowed", {{26, 0xFF}, {27, 0x91}}, {{0, 64}}, {27}, {{1, 0xFF91, 26}}},
        {"SOP allowed", {{26, 0xFF}, {27, 0x91}}, {{0, 64}}, {}, std::nullopt, 0x02},
        {"SOP allowed by a tile-part",
         {{26, 0xFF}, {27, 0x91}},
         {{0, 64}},
         {},
         std::nullopt,
         0,
         0x02},
        {"EPH not allowed", {{44, 0xFF}, {45, 0x92}}, {{0, 64}}, {45}, {{0, 0xFF92, 44}}, 0x02},
        {"EPH allowed", {{44, 0xFF}, {45, 0x92}}, {{0, 64}}, {}, std::nullopt, 0x04},
        {"two tiles, the first fault of the lowest",
         {{50, 0xFF}, {51, 0x90}, {26, 0xFF}, {27, 0x95}, {12, 0xFF}, {13, 0x99}},
         {{0, 64}},
         {13, 27, 51},
         {{0, 0xFF99, 12}}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(64, 0);
        for (const auto& [at, value] : c.bytes) {
            bytes[at] = value;
        }
        ZVIOMemStream stream;
        ASSERT_EQ(stream.initialize(bytes.data(), bytes.size()), 0);
        ASSERT_EQ(stream.open(), 0);
        J2KPacketDataGuard guard;
        ASSERT_EQ(
            guard.reset({{0, 8, 24, true, c.partMarkers}, {1, 24, 32}, {0, 40, 56}}, c.mainMarkers),
            0);
        // What the decoder is given: the read bytes, mended.
        std::vector<uint8_t> given = bytes;
        for (const auto& [position, count] : c.reads) {
            guard.mend(&stream, 0, position, given.data() + position, count);
        }
        std::vector<uint8_t> expected = bytes;
        for (std::size_t at : c.mended) {
            expected[at] = 0;
        }
        EXPECT_EQ(given, expected) << c.what;
        const std::optional<J2KPacketDataFault> fault =
            guard.faultIn([](uint32_t) { return true; });
        ASSERT_EQ(fault.has_value(), c.fault.has_value()) << c.what;
        if (fault) {
            EXPECT_EQ(fault->tile, c.fault->tile) << c.what;
            EXPECT_EQ(fault->code, c.fault->code) << c.what;
            EXPECT_EQ(fault->offset, c.fault->offset) << c.what;
        }
    }
    // A tile's faults apart from another's; none without tile-parts.
    std::vector<uint8_t> bytes(64, 0);
    bytes[26] = 0xFF;
    bytes[27] = 0x90;
    J2KPacketDataGuard guard;
    ASSERT_EQ(guard.reset({{0, 8, 24}, {1, 24, 32}}, 0), 0);
    guard.mend(nullptr, 0, 0, bytes.data(), bytes.size());
    EXPECT_FALSE(guard.faultIn([](uint32_t tile) { return tile == 0; }).has_value());
    EXPECT_TRUE(guard.faultIn([](uint32_t tile) { return tile == 1; }).has_value());
    guard.clear();
    bytes[27] = 0x90;
    guard.mend(nullptr, 0, 0, bytes.data(), bytes.size());
    EXPECT_EQ(bytes[27], 0x90);
    EXPECT_FALSE(guard.faultIn([](uint32_t) { return true; }).has_value());
    EXPECT_EQ(J2KPacketDataGuard::describe({3, 0xFFF1, 164}),
              "damaged packet data: tile 3 holds the marker code 0xFFF1 at byte 164 of the "
              "codestream");
}

} // namespace
} // namespace Zenvarlabs
