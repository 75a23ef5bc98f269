// The packet data guard and the tile-part scan that feeds it: where each
// tile-part's packet data lies, and how the bytes the decoder reads are
// mended and their faults noted.
#include "j2k/J2KPacketDataGuard.h"
#include "common/ZVTestJ2KCodestream.h"
#include "j2k/J2KMainHeader.h"
#include "j2k/J2KTileParts.h"
#include "support/ZVIOMemStream.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The packet data of every tile-part of a codestream, with how its tile is
// coded, from the main header read by the project's reader.
std::vector<J2KTilePartData> scan(const std::string& codestream) {
    std::vector<uint8_t> bytes(codestream.begin(), codestream.end());
    ZVIOMemStream stream;
    EXPECT_EQ(stream.initialize(bytes.data(), bytes.size()), 0);
    EXPECT_EQ(stream.open(), 0);
    J2KMainHeader header;
    EXPECT_EQ(zvReadJ2KMainHeader(&stream, 0, bytes.size(), &header), 0);
    std::vector<uint64_t> tileBytes;
    std::vector<J2KTilePartData> data;
    EXPECT_EQ(zvScanJ2KTileParts(&stream, 0, bytes.size(), header, &tileBytes, nullptr, &data), 0);
    return data;
}

// Each tile-part's packet data: after SOD, past the tile-part header's
// markers, to the tile-part's end; for a tile-part that runs to the end
// (length 0), to the two bytes of EOC; for one whose length runs past the
// codestream, to its end. A tile-part COD gives its tile its SOP and EPH
// bits (Scod 0x06 here).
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
        uint8_t packetMarkers;
    };
    const std::vector<Case> cases = {
        {"a COD before SOD",
         first + tilePart(1, "xyz") + eoc(),
         {{first.size() - 10, first.size()}, {first.size() + 14, first.size() + 17}},
         0x06},
        {"the last tile-part to the end",
         tilePart(0, "x") + toTheEnd + eoc(),
         {{14, 15}, {15 + 14, 15 + 21}},
         0},
        {"a tile-part past the end", tilePart(0, "x") + pastTheEnd, {{14, 15}, {29, 34}}, 0},
    };
    for (const Case& c : cases) {
        const std::vector<J2KTilePartData> data = scan(header + c.parts);
        ASSERT_EQ(data.size(), c.data.size()) << c.what;
        for (std::size_t i = 0; i < data.size(); ++i) {
            EXPECT_EQ(data[i].tile, i) << c.what;
            EXPECT_EQ(data[i].begin, header.size() + c.data[i].first) << c.what << ", part " << i;
            EXPECT_EQ(data[i].end, header.size() + c.data[i].second) << c.what << ", part " << i;
            EXPECT_FALSE(data[i].highThroughput) << c.what << ", part " << i;
        }
        EXPECT_EQ(data[0].packetMarkers, c.packetMarkers) << c.what;
        EXPECT_EQ(data[1].packetMarkers, 0) << c.what;
    }
}

// Whether a tile's code-blocks use the high-throughput coder comes from the
// code-block styles in force for it, and its packet markers from the main
// header's COD and its own: a COD or COC segment in a tile-part header
// that repeats the main header's ordinary code-blocks leaves the tile
// ordinary; one that switches the tile to high-throughput code-blocks, or
// back, decides for that tile alone, in any tile-part of it; a component's
// COC holds for it over the main header's COD, a tile's COD over the main
// header's COC and a tile's COC over both; the capabilities marker chooses
// nothing. Two tiles of three components (and of 300, whose COC segments
// name their component in two bytes), each in two tile-parts.
TEST(J2KPacketDataGuardTest, HowEachTileIsCodedComesFromItsCodingStyles) {
    const Style plain{.levels = 1};
    const Style fast{.levels = 1, .codeblockStyle = 0x40};
    auto withMarkers = [](std::string segment, uint8_t markers) {
        segment[4] = char(segment[4] | markers);
        return segment;
    };
    // The capabilities marker naming high-throughput code-blocks.
    const std::string cap = marker(0xFF50, std::string("\x00\x02\x00\x00\x00\x00", 6));
    struct Case {
        const char* what;
        std::string main;     // after SIZ: COD, QCD and others
        std::string tile[2];  // in the header of each tile's first tile-part
        std::string later[2]; // in that of its second
        bool highThroughput[2];
        uint8_t packetMarkers[2] = {0, 0};
        uint32_t components = 3;
    };
    const std::string qcdOf = qcd(1);
    const std::vector<Case> cases = {
        {"ordinary", cod(plain) + qcdOf, {}, {}, {false, false}},
        {"high-throughput", cod(fast) + qcdOf, {}, {}, {true, true}},
        {"a capabilities marker alone", cap + cod(plain) + qcdOf, {}, {}, {false, false}},
        {"tile-part COD repeating the main header's",
         withMarkers(cod(plain), 0x02) + qcdOf,
         {withMarkers(cod(plain), 0x02), withMarkers(cod(plain), 0x02)},
         {},
         {false, false},
         {0x02, 0x02}},
        {"tile-part COC repeating the main header's",
         withMarkers(cod(plain), 0x06) + qcdOf,
         {coc(0, 3, plain) + coc(1, 3, plain) + coc(2, 3, plain), coc(1, 3, plain)},
         {},
         {false, false},
         {0x06, 0x06}},
        {"tile-part COD switching to high-throughput",
         cap + cod(plain) + qcdOf,
         {"", withMarkers(cod(fast), 0x04)},
         {},
         {false, true},
         {0, 0x04}},
        {"tile-part COD switching back",
         withMarkers(cod(fast), 0x02) + qcdOf,
         {cod(plain), ""},
         {},
         {false, true},
         {0x02, 0x02}},
        {"a second tile-part's COD", cod(plain) + qcdOf, {}, {cod(fast), ""}, {true, false}},
        {"tile-part COC switching one component",
         cod(plain) + qcdOf,
         {"", coc(2, 3, fast)},
         {},
         {false, true}},
        {"a second tile-part's COC", cod(plain) + qcdOf, {}, {"", coc(0, 3, fast)}, {false, true}},
        {"main COC", cod(plain) + coc(1, 3, fast) + qcdOf, {}, {}, {true, true}},
        {"main COC replaced by the tile's COC",
         cod(plain) + coc(1, 3, fast) + qcdOf,
         {coc(1, 3, plain), coc(0, 3, plain)},
         {},
         {false, true}},
        {"main COC replaced by the tile's COD",
         cod(plain) + coc(1, 3, fast) + qcdOf,
         {cod(plain), coc(1, 3, plain) + coc(2, 3, fast)},
         {},
         {false, true}},
        {"tile COD and COC",
         cod(fast) + qcdOf,
         {cod(plain) + coc(0, 3, fast), cod(plain) + coc(0, 3, plain)},
         {},
         {true, false}},
        {"two-byte COC components",
         cod(plain) + coc(299, 300, fast) + qcdOf,
         {coc(299, 300, plain), coc(298, 300, plain)},
         {},
         {false, true},
         {0, 0},
         300},
        {"two-byte COC components switching",
         cod(plain) + qcdOf,
         {coc(256, 300, fast), coc(1, 300, plain)},
         {},
         {true, false},
         {0, 0},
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
                const std::string& markers = part == 0 ? c.tile[tile] : c.later[tile];
                const std::string data = "data";
                const auto length = static_cast<uint32_t>(12 + markers.size() + 2 + data.size());
                codestream += sot(tile, length, part, 2) + markers + "\xFF\x93" + data;
            }
        }
        codestream += eoc();
        const std::vector<J2KTilePartData> data = scan(codestream);
        ASSERT_EQ(data.size(), 4u) << c.what;
        for (const J2KTilePartData& part : data) {
            EXPECT_EQ(part.highThroughput, c.highThroughput[part.tile])
                << c.what << ", tile " << part.tile << " at " << part.begin;
            EXPECT_EQ(part.packetMarkers, c.packetMarkers[part.tile])
                << c.what << ", tile " << part.tile << " at " << part.begin;
        }
    }
}

// 64 bytes: the packet data of tile 0 at [8, 24) and [40, 56), of tile 1 at
// [24, 32); the rest headers. Each case sets bytes, reads them in pieces and
// expects the bytes the decoder is given (those listed made 0x00) and the
// first fault. SOP and EPH markers pass where the tile allows them.
TEST(J2KPacketDataGuardTest, MarkerCodesInPacketDataAreMended) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, uint8_t>> bytes;
        std::vector<std::pair<uint64_t, uint64_t>> reads; // position, count
        std::vector<std::size_t> mended;
        std::optional<J2KPacketDataFault> fault;
        uint8_t markers[2] = {0, 0}; // of tile 0 and tile 1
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
        {"SOP allowed", {{26, 0xFF}, {27, 0x91}}, {{0, 64}}, {}, std::nullopt, {0, 0x02}},
        {"SOP allowed in another tile",
         {{26, 0xFF}, {27, 0x91}},
         {{0, 64}},
         {27},
         {{1, 0xFF91, 26}},
         {0x02, 0}},
        {"EPH not allowed",
         {{44, 0xFF}, {45, 0x92}},
         {{0, 64}},
         {45},
         {{0, 0xFF92, 44}},
         {0x02, 0}},
        {"EPH allowed", {{44, 0xFF}, {45, 0x92}}, {{0, 64}}, {}, std::nullopt, {0x04, 0}},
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
        ASSERT_EQ(guard.reset({{0, 8, 24, true, c.markers[0]},
                               {1, 24, 32, true, c.markers[1]},
                               {0, 40, 56, true, c.markers[0]}}),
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
    // A tile's faults apart from another's; none without tile-parts, nor in
    // the tiles of ordinary code-blocks.
    std::vector<uint8_t> bytes(64, 0);
    bytes[26] = 0xFF;
    bytes[27] = 0x90;
    J2KPacketDataGuard guard;
    ASSERT_EQ(guard.reset({{0, 8, 24, true}, {1, 24, 32, true}}), 0);
    guard.mend(nullptr, 0, 0, bytes.data(), bytes.size());
    EXPECT_FALSE(guard.faultIn([](uint32_t tile) { return tile == 0; }).has_value());
    EXPECT_TRUE(guard.faultIn([](uint32_t tile) { return tile == 1; }).has_value());
    guard.clear();
    bytes[27] = 0x90;
    guard.mend(nullptr, 0, 0, bytes.data(), bytes.size());
    EXPECT_EQ(bytes[27], 0x90);
    EXPECT_FALSE(guard.faultIn([](uint32_t) { return true; }).has_value());
    ASSERT_EQ(guard.reset({{0, 8, 24, true}, {1, 24, 32, false}}), 0);
    guard.mend(nullptr, 0, 0, bytes.data(), bytes.size());
    EXPECT_EQ(bytes[27], 0x90);
    EXPECT_FALSE(guard.faultIn([](uint32_t) { return true; }).has_value());
    EXPECT_EQ(J2KPacketDataGuard::describe({3, 0xFFF1, 164}),
              "damaged packet data: tile 3 holds the marker code 0xFFF1 at byte 164 of the "
              "codestream");
}

// A SOP segment passes whole: its marker, its length and its packet number
// (Nsop), whose bytes may be 0xFF (packets 255, 511 ... and from 65280 on),
// with a packet header's first byte of 0x80 or above after it; so do EPH
// markers. The decoder passes over Nsop unread: its 0xFF bytes are given to
// it as 0x00, and nothing else changes. Tile 0's packet data in two
// tile-parts, tile 1's between them, four header bytes before each, read in
// three reads split at every pair of places, in order and last first (the
// bytes before a read read again from the stream). Damaged data next to
// such segments is mended and noted wherever the reads split: a SOP marker
// whose length is not 4, a marker code after Nsop, SOP markers where the
// tile allows none.
TEST(J2KPacketDataGuardTest, SopSegmentsPassWholeWhereverTheReadsSplit) {
    const std::string sop("\xFF\x91\x00\x04", 4);
    const std::string eph = "\xFF\x92";
    // Packets: a SOP segment, the packet header, EPH, the body. Nsop 0x00FF,
    // 0xFFC0, 0xFFFF, 0xFF91, 0x0000; then 0x01FF; then 0x0100, 0x01FF.
    const std::string first = sop + std::string("\x00\xFF", 2) + "\xC0\x12" + eph + "\x34" + sop +
                              "\xFF\xC0\x85" + eph + "\x56\x78" + sop + "\xFF\xFF\x90\x11" + eph +
                              sop + "\xFF\x91\x80" + eph + "\x22" + sop +
                              std::string("\x00\x00\x00", 3);
    const std::string other = sop + "\x01\xFF\xA0\x01" + eph + std::string("\x00\x00", 2);
    const std::string later = sop + std::string("\x01\x00", 2) + "\x9F" + eph + "\x01" + sop +
                              "\x01\xFF\xFF\x80" + eph + std::string("\x00", 1);
    // Where each tile-part's packet data starts, and its bytes of Nsop that
    // are 0xFF.
    const std::size_t firstAt = 4;
    const std::size_t otherAt = firstAt + first.size() + 4;
    const std::size_t laterAt = otherAt + other.size() + 4;
    const std::vector<std::size_t> tile0 = {firstAt + 5,  firstAt + 15, firstAt + 26,
                                            firstAt + 27, firstAt + 36, laterAt + 15};
    auto layout = [](const std::string& a, const std::string& b, const std::string& c) {
        const std::string header(4, '\0');
        const std::string bytes = header + a + header + b + header + c + header;
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    auto join = [](std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::string badLength = first;
    badLength.replace(11, 4, std::string("\xFF\x91\x00\x05", 4));
    std::string afterNsop = other;
    afterNsop.replace(6, 2, "\xFF\xE0");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint8_t markers[2]; // of tile 0 and tile 1
        // The bytes given as 0x00, and whether a fault is noted.
        std::vector<std::size_t> mended;
        bool fault;
    };
    const std::vector<Case> cases = {
        {"SOP and EPH",
         layout(first, other, later),
         {0x06, 0x06},
         join(tile0, {otherAt + 5}),
         false},
        {"a SOP length of 5",
         layout(badLength, other, later),
         {0x06, 0x06},
         {firstAt + 5, firstAt + 16, firstAt + 26, firstAt + 27, firstAt + 36, laterAt + 15,
          otherAt + 5},
         true},
        {"a marker code after Nsop",
         layout(first, afterNsop, later),
         {0x06, 0x06},
         join(tile0, {otherAt + 5, otherAt + 7}),
         true},
        {"SOP not allowed in tile 1",
         layout(first, other, later),
         {0x06, 0x04},
         join(tile0, {otherAt + 1, otherAt + 6}),
         true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> original = c.bytes;
        ZVIOMemStream stream;
        ASSERT_EQ(stream.initialize(original.data(), original.size()), 0);
        ASSERT_EQ(stream.open(), 0);
        std::vector<uint8_t> expected = c.bytes;
        for (std::size_t at : c.mended) {
            expected[at] = 0;
        }
        const std::size_t size = c.bytes.size();
        for (std::size_t a = 0; a <= size; ++a) {
            for (std::size_t b = a; b <= size; ++b) {
                for (bool lastFirst : {false, true}) {
                    J2KPacketDataGuard guard;
                    ASSERT_EQ(
                        guard.reset({{0, firstAt, firstAt + first.size(), true, c.markers[0]},
                                     {1, otherAt, otherAt + other.size(), true, c.markers[1]},
                                     {0, laterAt, laterAt + later.size(), true, c.markers[0]}}),
                        0);
                    std::vector<std::pair<std::size_t, std::size_t>> reads = {
                        {0, a}, {a, b}, {b, size}};
                    if (lastFirst) {
                        std::reverse(reads.begin(), reads.end());
                    }
                    std::vector<uint8_t> given = c.bytes;
                    for (const auto& [from, to] : reads) {
                        guard.mend(&stream, 0, from, given.data() + from, to - from);
                    }
                    ASSERT_EQ(given, expected) << c.what << ", reads split at " << a << " and " << b
                                               << (lastFirst ? ", last first" : "");
                    EXPECT_EQ(guard.faultIn([](uint32_t) { return true; }).has_value(), c.fault)
                        << c.what << ", reads split at " << a << " and " << b;
                }
            }
        }
    }
}

} // namespace
} // namespace Zenvarlabs
