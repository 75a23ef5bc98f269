/*
 * Exercises a set of per-band memory blocks that is resized to each strip's sample count and then
 * written through raw band pointers. A resize that fits the room already held keeps the blocks, a
 * larger one reallocates, and a refused one hands out null pointers until a later resize succeeds.
 * Each result depends on the sizes asked before, so several tests run a sequence of resizes on one
 * object.
 */
#include "core/ZVIBandBuffers.h"

#include "core/ZVIDataTypes.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "core/ZVIStripMemoryLimit.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Zenvarlabs;

namespace {

// One band takes one byte per sample and the other four, so a size or offset worked out with the
// wrong band's sample size shows up.
ZVIPixel mixedPixel() {
    const ZVISample samples[] = {
        {0, ZVI_SAMPLECOLOR_UNDEFINED, ZVI_DATATYPE_UINT8, nullptr},
        {1, ZVI_SAMPLECOLOR_UNDEFINED, ZVI_DATATYPE_FLOAT32, nullptr},
    };
    return ZVIPixel(samples, 2, ZVI_COLORSPACE_MULTISPECTRAL);
}

TEST(BandBuffersTest, ResizeKeepsAllocationsAcrossStrips) {
    ZVIBandBuffers buffers(ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16));
    ASSERT_EQ(buffers.getNumBands(), 3);
    // Each grown flag depends on the largest size so far: 500 and the second 1000 fit the room
    // made by the first step, 2000 does not, and 0 keeps the blocks.
    const struct {
        uint64_t samples;
        bool grown;
    } steps[] = {{1000, true}, {500, false}, {1000, false}, {2000, true}, {0, false}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.samples);
        ASSERT_EQ(buffers.resize(s.samples), 0);
        EXPECT_EQ(buffers.wasReallocated(), s.grown);
        for (uint16_t b = 0; b < 3; ++b) {
            // One spare sample past the strip, as owned scene-buffer planes have.
            EXPECT_EQ(buffers.getBandSize(b), (s.samples + 1) * 2);
            EXPECT_EQ(buffers.getBandPointers()[b], buffers.getBandData(b));
            ASSERT_NE(buffers.getBandData(b), nullptr);
            // Writing the full reported size lets a memory checker catch a block shorter than
            // claimed; at 0 samples that is the 2 bytes of the spare.
            std::memset(buffers.getBandData(b), 0x5A, (s.samples + 1) * 2);
        }
    }
}

TEST(BandBuffersTest, MixedBandsGetTheirOwnSampleSizes) {
    ZVIBandBuffers buffers(mixedPixel());
    ASSERT_EQ(buffers.resize(100), 0);
    EXPECT_EQ(buffers.getBandSize(0), 101u);
    EXPECT_EQ(buffers.getBandSize(1), 404u);

    buffers.fill(0xC3);
    for (uint16_t b = 0; b < 2; ++b) {
        for (uint64_t i = 0; i < buffers.getBandSize(b); ++i) {
            ASSERT_EQ(buffers.getBandData(b)[i], 0xC3);
        }
    }
}

TEST(BandBuffersTest, ScanLinesOfAStripLandInTheBandBlocks) {
    ZVIBandBuffers buffers(mixedPixel());
    constexpr uint32_t kCols = 13;
    constexpr uint32_t kRows = 4;
    ASSERT_EQ(buffers.resize(uint64_t{kCols} * kRows), 0);
    buffers.fill(0);
    // The scene buffer writes through the band pointers, so it is built only after resize has set
    // them.
    ZVISceneBuffer strip(buffers.getPixel(), kCols, kRows, buffers.getBandPointers());
    ZVIPixel value = buffers.getPixel();
    value.setSampleUInt8(0, 9);
    value.setSampleFloat32(1, 0.25f);
    ASSERT_EQ(strip.fill(value), 0);
    EXPECT_EQ(buffers.getBandData(0)[kCols * kRows - 1], 9);
    float last = 0;
    // The last pixel is sample 51, at byte 204 of the float band.
    std::memcpy(&last, buffers.getBandData(1) + (kCols * kRows - 1) * 4, 4);
    EXPECT_EQ(last, 0.25f);
    EXPECT_EQ(buffers.getBandData(0)[kCols * kRows], 0); // the spare stays
}

TEST(BandBuffersTest, SizesThatOverflowAreRefused) {
    ZVIBandBuffers buffers(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT64));
    ASSERT_EQ(buffers.resize(10), 0);
    // With the spare this is 2^62 samples of 8 bytes, or 2^65, which would wrap to 0 in 64 bits;
    // for UINT64_MAX, adding the spare already wraps.
    EXPECT_EQ(buffers.resize(UINT64_MAX / 4), ZVI_STS_OutOfMemory);
    EXPECT_EQ(buffers.getBandPointers()[0], nullptr);
    EXPECT_EQ(buffers.resize(UINT64_MAX), ZVI_STS_OutOfMemory);
    ASSERT_EQ(buffers.resize(10), 0);
    EXPECT_NE(buffers.getBandData(0), nullptr);
}

// A strip whose bands together exceed what one strip may take is refused
// before any band grows, whether it is just past the limit or far beyond any
// machine; the blocks of earlier strips stay for the next strip.
TEST(BandBuffersTest, StripsBeyondTheLimitAllocateNothing) {
    ZVIBandBuffers buffers(ZVIPixel(ZVI_COLORSPACE_RGBK, 4, ZVI_DATATYPE_UINT16));
    ASSERT_EQ(buffers.resize(1000), 0);
    // Four bands of n + 1 two-byte samples: 8 (n + 1) bytes in all.
    for (uint64_t samples : {zvStripMemoryLimit() / 8, uint64_t{1} << 40}) {
        SCOPED_TRACE(samples);
        // With a limit of 8000 bytes, for example, 1000 samples need 8 x 1001 = 8008, so the spare
        // samples alone push the strip past it.
        EXPECT_EQ(buffers.resize(samples), ZVI_STS_OutOfMemory);
        EXPECT_FALSE(buffers.wasReallocated());
        int32_t code = 0;
        ASSERT_EQ(zvStatusDataGetCode(&code), 0);
        EXPECT_EQ(code, ZVI_STS_OutOfMemory);
        for (uint16_t b = 0; b < 4; ++b) {
            EXPECT_EQ(buffers.getBandPointers()[b], nullptr);
            EXPECT_EQ(buffers.getBandSize(b), 1001u * 2);
        }
    }
    ASSERT_EQ(buffers.resize(1000), 0);
    EXPECT_FALSE(buffers.wasReallocated());
    EXPECT_NE(buffers.getBandData(3), nullptr);
}

} // namespace
