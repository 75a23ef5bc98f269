/*
 * Checks reading and writing of unsigned integers with the most significant byte first, for
 * run-time widths of 0 to 8 bytes and for the fixed widths 2, 4 and 8. Input passes through
 * exactCopy(), which puts it in a heap block of exactly its own size, so the address sanitizer
 * reports a read past the width. Writes are checked with guard bytes and then read back through
 * the readers. A compile-time check at the end requires the 32-bit reader to stay constexpr.
 */
#include "support/ZVBigEndian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {
namespace {

// The bytes on the heap with nothing after them, so that a read or write
// past the width ends the test under the address sanitizer.
std::unique_ptr<uint8_t[]> exactCopy(const std::vector<uint8_t>& bytes) {
    // For an empty vector this is a valid pointer to zero bytes, so even a single-byte read at
    // width 0 is an error the sanitizer can report.
    auto copy = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return copy;
}

TEST(BigEndianTest, ReadsTheMostSignificantByteFirstWithoutSignExtension) {
    struct Row {
        std::vector<uint8_t> bytes;
        uint64_t expected;
    };
    // Rows with the top bit set catch sign extension: FF FE has to give 0xFFFE, not a 64-bit value
    // filled with ones. Widths 3 and 5 have no fixed-width reader and go through zvReadBE alone.
    const Row rows[] = {
        {{}, 0},
        {{0x80}, 0x80},
        {{0x12, 0x34}, 0x1234},
        {{0xFF, 0xFE}, 0xFFFE},
        {{0x01, 0x02, 0x03}, 0x010203},
        {{0x80, 0x00, 0x00, 0x01}, 0x80000001},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF},
        {{0x01, 0x02, 0x03, 0x04, 0x05}, 0x0102030405},
        {{0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, 0x8001020304050607},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, UINT64_MAX},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes.size());
        const auto bytes = exactCopy(row.bytes);
        EXPECT_EQ(zvReadBE(bytes.get(), row.bytes.size()), row.expected);
        switch (row.bytes.size()) {
        case 2:
            EXPECT_EQ(zvReadBE16(bytes.get()), row.expected);
            break;
        case 4:
            EXPECT_EQ(zvReadBE32(bytes.get()), row.expected);
            break;
        case 8:
            EXPECT_EQ(zvReadBE64(bytes.get()), row.expected);
            break;
        default:
            break;
        }
    }
}

TEST(BigEndianTest, ReadsAtTheEndOfABuffer) {
    // Every read below ends on the last byte: 8 + 2, 6 + 4, 2 + 8 and 9 + 1 are all 10. A reader
    // that loads a wider word and shifts it would run past the block. The last read has width 0 at
    // the end pointer and must not touch memory.
    const auto bytes = exactCopy({0xAA, 0xBB, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    EXPECT_EQ(zvReadBE16(bytes.get() + 8), 0x0708u);
    EXPECT_EQ(zvReadBE32(bytes.get() + 6), 0x05060708u);
    EXPECT_EQ(zvReadBE64(bytes.get() + 2), 0x0102030405060708u);
    EXPECT_EQ(zvReadBE(bytes.get() + 9, 1), 0x08u);
    EXPECT_EQ(zvReadBE(bytes.get() + 10, 0), 0u);
}

TEST(BigEndianTest, WritesOnlyTheWidthAndReadsBackTheLowBytes) {
    // Eight different bytes, so a swapped or repeated byte changes the result.
    constexpr uint64_t kValue = 0xF1E2D3C4B5A69788;
    for (std::size_t width = 0; width <= 8; ++width) {
        SCOPED_TRACE(width);
        // A guard byte on each side shows a write outside the width.
        std::vector<uint8_t> area(width + 2, 0x5A);
        zvWriteBE(area.data() + 1, kValue, width);
        EXPECT_EQ(area.front(), 0x5A);
        EXPECT_EQ(area.back(), 0x5A);
        // The value cut to its lowest bytes: width 3 gives 0xA69788. Width 8 is handled apart
        // because shifting a 64-bit value by 64 is undefined in C++.
        const uint64_t low = width == 8 ? kValue : kValue & ((uint64_t{1} << (8 * width)) - 1);
        const auto written = exactCopy({area.begin() + 1, area.end() - 1});
        EXPECT_EQ(zvReadBE(written.get(), width), low);
    }
    uint8_t bytes[8] = {};
    zvWriteBE16(bytes, 0xFEDC);
    EXPECT_EQ(bytes[0], 0xFE);
    EXPECT_EQ(bytes[1], 0xDC);
    zvWriteBE32(bytes, 0x89ABCDEF);
    EXPECT_EQ(zvReadBE32(bytes), 0x89ABCDEFu);
    EXPECT_EQ(bytes[0], 0x89);
    zvWriteBE64(bytes, kValue);
    EXPECT_EQ(zvReadBE64(bytes), kValue);
    EXPECT_EQ(bytes[7], 0x88);
}

// The readers serve constant tables as well.
static_assert(zvReadBE32(std::array<uint8_t, 4>{0x6A, 0x50, 0x20, 0x20}.data()) == 0x6A502020);

} // namespace
} // namespace Zenvarlabs
