#include "formats/tiff/ZVTIFFClientHandle.h"

#include "common/ZVTestFaultStream.h"
#include "support/ZVIODynamicMemStream.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

ZVIODynamicMemStream* openMemory() {
    auto* stream = new ZVIODynamicMemStream();
    EXPECT_EQ(stream->initialize(4096, 2.0F), 0);
    EXPECT_EQ(stream->open(), 0);
    return stream;
}

// A 3 x 2 grey image written through a handle, then read back through
// another one over the same bytes.
TEST(TIFFClientHandleTest, WritesAndReadsThroughTheLibraryStreams) {
    std::unique_ptr<ZVIODynamicMemStream> memory(openMemory());
    {
        ZVTIFFClientHandle writer;
        ASSERT_TRUE(writer.open(memory.get(), "memory", "w", ZVTIFF_STREAM_READ_WRITE));
        TIFF* tiff = writer.get();
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 3U);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2U);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2U);
        uint8_t rows[2][3] = {{1, 2, 3}, {4, 5, 6}};
        ASSERT_EQ(TIFFWriteScanline(tiff, rows[0], 0, 0), 1);
        ASSERT_EQ(TIFFWriteScanline(tiff, rows[1], 1, 0), 1);
        writer.close();
        EXPECT_FALSE(writer.hasError());
        // The caller's stream stays open after the handle is gone.
        EXPECT_TRUE(memory->isOpen());
    }
    ZVTIFFClientHandle reader;
    ASSERT_TRUE(reader.open(memory.get(), "memory", "rm", ZVTIFF_STREAM_READ_ONLY));
    uint32_t width = 0;
    ASSERT_TRUE(TIFFGetField(reader.get(), TIFFTAG_IMAGEWIDTH, &width));
    EXPECT_EQ(width, 3U);
    std::vector<uint8_t> row(3);
    ASSERT_EQ(TIFFReadScanline(reader.get(), row.data(), 1, 0), 1);
    EXPECT_EQ(row, (std::vector<uint8_t>{4, 5, 6}));
    // A read-only handle closes its stream when it goes.
    reader.close();
    EXPECT_FALSE(memory->isOpen());
}

TEST(TIFFClientHandleTest, EachHandleKeepsItsOwnErrors) {
    // Not a TIFF: the open fails and says why, on that handle only.
    ZVTestFaultStream garbage(std::string(64, 'x'));
    std::unique_ptr<ZVIODynamicMemStream> memory(openMemory());
    ZVTIFFClientHandle writer;
    ASSERT_TRUE(writer.open(memory.get(), "out", "w", ZVTIFF_STREAM_READ_WRITE));
    ZVTIFFClientHandle reader;
    EXPECT_FALSE(reader.open(&garbage, "garbage", "rm", ZVTIFF_STREAM_READ_ONLY));
    EXPECT_TRUE(reader.hasError());
    EXPECT_FALSE(writer.hasError());

    std::string message;
    ASSERT_TRUE(reader.takeError(&message));
    EXPECT_NE(message.find("garbage"), std::string::npos) << message;
    // Taking clears the log.
    EXPECT_FALSE(reader.takeError(&message));

    // A field libtiff refuses is recorded on the writer alone.
    EXPECT_FALSE(TIFFSetField(writer.get(), 65000, 1));
    EXPECT_TRUE(writer.hasError());
    EXPECT_FALSE(reader.hasError());
}

TEST(TIFFClientHandleTest, AReadOnlyHandleNeverWrites) {
    std::unique_ptr<ZVIODynamicMemStream> memory(openMemory());
    ZVTIFFClientHandle handle;
    // A write mode on a read-only handle fails at the header.
    EXPECT_FALSE(handle.open(memory.get(), "memory", "w", ZVTIFF_STREAM_READ_ONLY));
    EXPECT_EQ(memory->getSize(), 0U);
    EXPECT_TRUE(handle.hasError());
}

TEST(TIFFClientHandleTest, AStreamThatRefusesWritesFailsTheOpen) {
    ZVTestFaultStream stream;
    stream.limitWrites(0);
    ZVTIFFClientHandle handle;
    EXPECT_FALSE(handle.open(&stream, "full", "w", ZVTIFF_STREAM_READ_WRITE));
    EXPECT_FALSE(handle.isOpen());
    EXPECT_TRUE(handle.hasError());
}

// A memory stream that counts the seeks to its end.
class EndSeekCounter : public ZVIODynamicMemStream {
public:
    int32_t seek(int64_t offset, ZVIOSeekOrigin origin) override {
        endSeeks += origin == ZVIO_SEEK_END ? 1 : 0;
        return ZVIODynamicMemStream::seek(offset, origin);
    }
    int endSeeks = 0;
};

// libtiff appends every strip at the end of the stream. The writer finds the
// end once and follows it through its own writes: strips land after bytes the
// stream held before, one after the other, and read back.
TEST(TIFFClientHandleTest, AppendsStripsAtTheEndItFoundOnce) {
    EndSeekCounter memory;
    ASSERT_EQ(memory.initialize(4096, 2.0F), 0);
    ASSERT_EQ(memory.open(), 0);
    const std::string before(100, 'x');
    ASSERT_EQ(memory.write(before.data(), 100), 100u);
    constexpr uint32_t kRows = 20;
    {
        ZVTIFFClientHandle writer;
        ASSERT_TRUE(writer.open(&memory, "memory", "w", ZVTIFF_STREAM_READ_WRITE));
        TIFF* tiff = writer.get();
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 5U);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kRows);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1U);
        for (uint32_t row = 0; row < kRows; ++row) {
            std::vector<uint8_t> samples(5, static_cast<uint8_t>(row * 3 + 1));
            ASSERT_EQ(TIFFWriteScanline(tiff, samples.data(), row, 0), 1);
        }
        writer.close();
        EXPECT_FALSE(writer.hasError());
    }
    EXPECT_LT(memory.endSeeks, 3);

    ZVTIFFClientHandle reader;
    ASSERT_TRUE(reader.open(&memory, "memory", "rm", ZVTIFF_STREAM_READ_ONLY));
    EXPECT_EQ(TIFFGetStrileOffset(reader.get(), 0), 100u);
    for (uint32_t row = 0; row < kRows; ++row) {
        EXPECT_EQ(TIFFGetStrileOffset(reader.get(), row), 100u + 5 * row);
        std::vector<uint8_t> samples(5);
        ASSERT_EQ(TIFFReadScanline(reader.get(), samples.data(), row, 0), 1);
        EXPECT_EQ(samples, std::vector<uint8_t>(5, static_cast<uint8_t>(row * 3 + 1)));
    }
}

} // namespace
} // namespace Zenvarlabs
