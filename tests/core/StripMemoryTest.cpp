// The strip memory of a read: allocated at the first strip, reused by equal
// and smaller strips, and never handing out stale or uninitialised samples
// unless the previous strip is to be kept.
#include "common/ZVTestPixels.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "core/ZVIStripMemory.h"
#include "core/ZVIStripMemoryLimit.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <string>

using namespace Zenvarlabs;

namespace {

// The prepared buffer or strip; null when prepare refused.
ZVISceneBuffer* prepared(ZVIStripMemory& memory, uint32_t cols, uint32_t rows, bool keep) {
    ZVISceneBuffer* buffer = nullptr;
    const ZVStatus status = memory.prepare(cols, rows, keep, &buffer);
    EXPECT_EQ(status == ZVI_STS_Success, buffer != nullptr);
    return buffer;
}

ZVIInterleavedStrip* prepared(ZVIInterleavedStripMemory& memory, uint32_t cols, uint32_t rows) {
    ZVIInterleavedStrip* strip = nullptr;
    const ZVStatus status = memory.prepare(cols, rows, &strip);
    EXPECT_EQ(status == ZVI_STS_Success, strip != nullptr);
    return strip;
}

uint8_t sampleAt(const ZVISceneBuffer& buffer, uint32_t col, uint32_t row, uint16_t band) {
    return *static_cast<const uint8_t*>(buffer.getSampleAddress(col, row, band));
}

TEST(StripMemoryTest, EqualStripsReuseTheFirstAllocationAndTheBuffer) {
    ZVIStripMemory memory(zvTestRgb8());
    ZVISceneBuffer* first = prepared(memory, 200, 16, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getNumCols(), 200u);
    EXPECT_EQ(first->getNumRows(), 16u);
    EXPECT_EQ(first->getPixelProps(), zvTestRgb8());
    for (int strip = 0; strip < 20; ++strip) {
        EXPECT_EQ(prepared(memory, 200, 16, false), first);
    }
    // The short last strip gets a buffer of its own size in the same memory.
    ZVISceneBuffer* last = prepared(memory, 200, 5, false);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->getNumRows(), 5u);
    EXPECT_EQ(memory.getGrowthCount(), 1u);
}

TEST(StripMemoryTest, ContentsAreClearedUnlessKeptAndNewMemoryAlwaysIs) {
    ZVIStripMemory memory(zvTestRgb8());
    ZVISceneBuffer* buffer = prepared(memory, 10, 4, true);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(sampleAt(*buffer, 9, 3, 2), 0); // new memory, kept or not
    ZVIPixel marker = zvTestRgb8();
    marker.setAllUInt8(0xAB);
    ASSERT_EQ(buffer->fill(marker), 0);

    buffer = prepared(memory, 10, 4, true);
    EXPECT_EQ(sampleAt(*buffer, 9, 3, 2), 0xAB);
    buffer = prepared(memory, 10, 4, false);
    EXPECT_EQ(sampleAt(*buffer, 9, 3, 2), 0);

    ASSERT_EQ(buffer->fill(marker), 0);
    buffer = prepared(memory, 10, 40, true); // grows: cleared despite keeping
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(sampleAt(*buffer, 0, 0, 0), 0);
    EXPECT_EQ(sampleAt(*buffer, 9, 39, 2), 0);
    EXPECT_EQ(memory.getGrowthCount(), 2u);
}

// One block for all bands, packed rows, grown only by a larger strip; new
// memory reads zero and memory handed out before keeps the last strip's
// samples (a stage that fills interleaved strips writes every one).
TEST(StripMemoryTest, InterleavedStripsShareOneBlockThatOnlyGrows) {
    const ZVIPixel props(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16);
    ZVIInterleavedStripMemory memory(props);
    ZVIInterleavedStrip* strip = prepared(memory, 10, 4);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->getBytesPerPixel(), 6u);
    EXPECT_EQ(strip->getRowBytes(), 60u);
    EXPECT_EQ(strip->getRow(3), strip->getData() + 180);
    EXPECT_EQ(strip->getPixelProps(), props);
    EXPECT_EQ(strip->getRow(3)[59], 0);
    uint8_t* const first = strip->getData();
    strip->getRow(3)[59] = 0xAB;

    strip = prepared(memory, 10, 2); // the short last strip
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->getData(), first);
    EXPECT_EQ(strip->getNumRows(), 2u);
    strip = prepared(memory, 10, 4);
    EXPECT_EQ(strip->getRow(3)[59], 0xAB);
    EXPECT_EQ(memory.getGrowthCount(), 1u);

    strip = prepared(memory, 20, 40);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(memory.getGrowthCount(), 2u);
    EXPECT_EQ(strip->getRow(39)[119], 0);
    EXPECT_EQ(strip->getRow(3)[59], 0);
}

// Both forms refuse a strip larger than one strip may take before anything
// is allocated, with the size asked for as the cause; a size that overflows
// counts as the largest there is. Memory handed out before stays for the
// next strip.
TEST(StripMemoryTest, StripsBeyondTheLimitAreRefusedWithTheirSize) {
    const ZVIPixel props(ZVI_COLORSPACE_MULTISPECTRAL, 4, ZVI_DATATYPE_FLOAT64);
    // 32-byte pixels: just past the limit, and far past any machine.
    const auto pastLimitRows = static_cast<uint32_t>(zvStripMemoryLimit() / (65536 * 32) + 1);
    const struct {
        uint32_t cols;
        uint32_t rows;
    } sizes[] = {{65536, pastLimitRows}, {0xFFFFFFFF, 0xFFFFFFFF}};
    ZVIStripMemory planar(props);
    ASSERT_NE(prepared(planar, 8, 2, false), nullptr);
    ZVIInterleavedStripMemory interleaved(props);
    ASSERT_NE(prepared(interleaved, 8, 2), nullptr);
    auto expectRefusal = [](ZVStatus status) {
        EXPECT_EQ(status, ZVI_STS_OutOfMemory);
        const char* source = nullptr;
        ASSERT_EQ(zvStatusDataGetSource(&source), 0);
        ASSERT_NE(source, nullptr);
        EXPECT_NE(std::string(source).find("bytes one strip may take"), std::string::npos);
    };
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.rows);
        ZVISceneBuffer* buffer = nullptr;
        expectRefusal(planar.prepare(size.cols, size.rows, false, &buffer));
        EXPECT_EQ(buffer, nullptr);
        ZVIInterleavedStrip* strip = nullptr;
        expectRefusal(interleaved.prepare(size.cols, size.rows, &strip));
        EXPECT_EQ(strip, nullptr);
    }
    EXPECT_EQ(planar.getGrowthCount(), 1u);
    EXPECT_EQ(interleaved.getGrowthCount(), 1u);
    EXPECT_NE(prepared(planar, 8, 2, false), nullptr);
    EXPECT_NE(prepared(interleaved, 8, 2), nullptr);
    EXPECT_EQ(planar.getGrowthCount(), 1u);
    EXPECT_EQ(interleaved.getGrowthCount(), 1u);
}

} // namespace
