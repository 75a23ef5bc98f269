/*
 * Checks the unpacking of rows whose samples are narrower than their storage, 1, 4 and 12 bits,
 * against hand-worked bytes, along with the packed row size and the refusal of other widths.
 */
#include "formats/tiff/ZVTIFFSampleUnpack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Zenvarlabs {
namespace {

TEST(TIFFSampleUnpackTest, OneBitBecomesZeroOr255MostSignificantFirst) {
    const uint8_t packed[] = {0xA5, 0x80};
    // The fill of 7 is neither 0 nor 255, so a sample left unwritten would show.
    std::vector<uint8_t> out(9, 7);
    ASSERT_TRUE(tiffUnpackRow(1, packed, 9, out.data()));
    EXPECT_EQ(out, (std::vector<uint8_t>{255, 0, 255, 0, 0, 255, 0, 255, 255}));
}

TEST(TIFFSampleUnpackTest, FourBitsGiveHighNibbleFirst) {
    // Unlike single bits, nibbles keep their values unscaled; the last low nibble is padding.
    const uint8_t packed[] = {0x1F, 0xE0};
    std::vector<uint8_t> out(3, 99);
    ASSERT_TRUE(tiffUnpackRow(4, packed, 3, out.data()));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 15, 14}));
}

TEST(TIFFSampleUnpackTest, TwelveBitsGiveTwoSamplesPerThreeBytes) {
    const uint8_t packed[] = {0xAB, 0xCD, 0xEF, 0x12, 0x34};
    std::vector<uint16_t> out(3, 0);
    ASSERT_TRUE(tiffUnpackRow(12, packed, 3, out.data()));
    // An odd last sample takes its two bytes like the first of a pair.
    EXPECT_EQ(out, (std::vector<uint16_t>{0xABC, 0xDEF, 0x123}));
}

TEST(TIFFSampleUnpackTest, OtherWidthsAreRefusedUntouched) {
    const uint8_t packed[] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Whole-byte widths are refused too, and the 42s show that nothing was written.
    for (uint32_t bits : {2u, 3u, 8u, 10u, 16u, 24u}) {
        std::vector<uint8_t> out(8, 42);
        EXPECT_FALSE(tiffUnpackRow(bits, packed, 2, out.data())) << bits;
        EXPECT_EQ(out, std::vector<uint8_t>(8, 42)) << bits;
        EXPECT_FALSE(tiffIsPackedWidth(bits)) << bits;
    }
}

TEST(TIFFSampleUnpackTest, PackedRowBytesRoundUp) {
    EXPECT_EQ(tiffPackedRowBytes(1, 9), 2u);
    EXPECT_EQ(tiffPackedRowBytes(4, 3), 2u);
    EXPECT_EQ(tiffPackedRowBytes(12, 3), 5u);
    EXPECT_EQ(tiffPackedRowBytes(16, 3), 6u);
    // 12 * 2^40 bits / 8 = 3 * 2^39 bytes, which 32-bit arithmetic would lose.
    EXPECT_EQ(tiffPackedRowBytes(12, uint64_t{1} << 40), uint64_t{3} << 39);
}

} // namespace
} // namespace Zenvarlabs
