#include "formats/tiff/ZVTIFFBlockReader.h"

#include "formats/tiff/ZVTIFFBlockLayout.h"
#include "formats/tiff/ZVTIFFClientHandle.h"
#include "formats/tiff/ZVTIFFReaderStatus.h"
#include "support/ZVIODynamicMemStream.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

// An 8 x 4 grey TIFF of two 2-row strips, in memory: row r holds r*10 + c.
std::unique_ptr<ZVIODynamicMemStream> greyImage() {
    auto memory = std::make_unique<ZVIODynamicMemStream>();
    EXPECT_EQ(memory->initialize(4096, 2.0F), 0);
    EXPECT_EQ(memory->open(), 0);
    ZVTIFFClientHandle writer;
    EXPECT_TRUE(writer.open(memory.get(), "memory", "w", ZVTIFF_STREAM_READ_WRITE));
    TIFF* tiff = writer.get();
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8U);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4U);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2U);
    for (uint32_t row = 0; row < 4; ++row) {
        uint8_t line[8];
        for (int col = 0; col < 8; ++col) {
            line[col] = static_cast<uint8_t>(row * 10 + col);
        }
        EXPECT_EQ(TIFFWriteScanline(tiff, line, row, 0), 1);
    }
    writer.close();
    return memory;
}

class TIFFBlockReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory_ = greyImage();
        ASSERT_TRUE(tiff_.open(memory_.get(), "memory", "rm", ZVTIFF_STREAM_READ_WRITE));
        ASSERT_EQ(tiffComputeBlockLayout(ZVTIFFBlockTags::fromHandle(tiff_.get()), &layout_), 0);
    }

    std::unique_ptr<ZVIODynamicMemStream> memory_;
    ZVTIFFClientHandle tiff_;
    ZVTIFFBlockLayout layout_;
};

TEST_F(TIFFBlockReaderTest, ReadsAWholeStrip) {
    EXPECT_EQ(layout_.blockHeight, 2u);
    EXPECT_EQ(layout_.blocksDown, 2u);
    ZVTIFFBlockReader blocks;
    blocks.begin(layout_);
    ASSERT_EQ(blocks.read(tiff_, 1, 2), 0);
    const uint8_t expected[] = {20, 21, 22, 23, 24, 25, 26, 27, 30, 31, 32, 33, 34, 35, 36, 37};
    EXPECT_EQ(std::memcmp(blocks.data(), expected, sizeof expected), 0);
    // The same into the caller's memory.
    std::vector<uint8_t> own(layout_.blockBytes);
    ASSERT_EQ(blocks.readInto(tiff_, 1, 2, own.data()), 0);
    EXPECT_EQ(std::memcmp(own.data(), expected, sizeof expected), 0);
    EXPECT_EQ(blocks.getBlocksDecoded(), 2u);
    // No block is read outside begin and end.
    blocks.end();
    EXPECT_EQ(blocks.read(tiff_, 1, 2), ZVI_STS_BadContext);
    EXPECT_EQ(blocks.readInto(tiff_, 1, 2, own.data()), ZVI_STS_BadContext);
}

// libtiff hands back fewer bytes than asked without reporting anything when a
// strip is shorter than the reader expects; the block must not pass as read.
TEST_F(TIFFBlockReaderTest, ShortBlockWithoutLibraryMessageFails) {
    ZVTIFFBlockLayout longer = layout_;
    longer.packedRowBytes += 1;
    longer.unpackedRowBytes += 1;
    longer.blockBytes += longer.blockHeight;
    ZVTIFFBlockReader blocks;
    blocks.begin(longer);
    EXPECT_EQ(blocks.read(tiff_, 0, 2), ZVI_STS_Image_CannotReadFile);
    EXPECT_FALSE(tiff_.hasError());
}

// A block libtiff cannot deliver although it has the file's codec means a
// damaged file; a codec it lacks is no damage. Either way libtiff's message
// comes along.
TEST_F(TIFFBlockReaderTest, LibraryErrorsCarryTheirMessage) {
    struct Case {
        const char* what;
        uint16_t compression;
        uint32_t strip;
        ZVStatus expected;
        const char* prefix;
    };
    const Case cases[] = {
        // There is no strip 9: libtiff says so.
        {"strip beyond the file", COMPRESSION_NONE, 9, ZVI_STS_TIFFRead_DamagedFile,
         "TIFF: damaged or truncated file - "},
        // JPEG 2000 in TIFF: no codec of libtiff's.
        {"codec libtiff lacks", 34712, 0, ZVI_STS_TIFFRead_LibraryError, "TIFF: internal error - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(TIFFSetField(tiff_.get(), TIFFTAG_COMPRESSION, c.compression), 1);
        ZVTIFFBlockReader blocks;
        blocks.begin(layout_);
        EXPECT_EQ(blocks.read(tiff_, c.strip, 2), c.expected);
        const std::string message = zvStatusMessage(c.expected);
        EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << message;
        EXPECT_GT(message.size(), std::string(c.prefix).size() + 8) << message;
    }
}

TEST(TIFFBlockLayoutTest, RefusesImpossibleLayouts) {
    ZVTIFFBlockTags tags;
    tags.width = 100;
    tags.height = 50;
    tags.rowsPerStrip = 10;
    tags.bitsPerSample = 8;
    tags.blockCount = 5;
    ZVTIFFBlockLayout layout;
    ASSERT_EQ(tiffComputeBlockLayout(tags, &layout), 0);
    EXPECT_EQ(layout.blockHeight, 10u);
    EXPECT_EQ(layout.rowsInBlockRow(4, 50), 10u);

    ZVTIFFBlockTags planar = tags;
    planar.planarConfig = 3;
    EXPECT_EQ(tiffComputeBlockLayout(planar, &layout), ZVI_STS_TIFFRead_UnsupportedPlanarConfig);
    EXPECT_NE(std::string(zvStatusMessage(ZVI_STS_TIFFRead_UnsupportedPlanarConfig)).find("3"),
              std::string::npos);

    ZVTIFFBlockTags noRows = tags;
    noRows.rowsPerStrip = 0;
    EXPECT_EQ(tiffComputeBlockLayout(noRows, &layout), ZVI_STS_Image_CannotReadFile);

    // More strips than the file lists.
    ZVTIFFBlockTags fewBlocks = tags;
    fewBlocks.blockCount = 4;
    EXPECT_EQ(tiffComputeBlockLayout(fewBlocks, &layout), ZVI_STS_Image_CannotReadFile);

    // A tile whose unpacked size no memory holds.
    ZVTIFFBlockTags huge = tags;
    huge.tiled = true;
    huge.tileWidth = 1u << 20;
    huge.tileLength = 1u << 20;
    huge.bitsPerSample = 64;
    huge.samplesPerPixel = 4;
    huge.blockCount = 1;
    EXPECT_EQ(tiffComputeBlockLayout(huge, &layout), ZVI_STS_Image_CannotReadFile);
}

} // namespace
} // namespace Zenvarlabs
