// The BMP writer: header fields and row layout byte by byte, and whole
// images as GDAL and ImageMagick read them back.
#include "formats/bmp/BMPImageWriter.h"
#include "common/ZVTestGdalPixels.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

namespace Zenvarlabs {
namespace {

// Generates BMP files from an in-memory pattern source and checks them against values computed
// independently of the writer. The fixture's write helper drives the writer through initialize, an
// optional strip height, the output file and the write itself, then returns the path for a test to
// read back. One test decodes the bytes by hand with the little-endian helpers, another compares
// decoded pixels with the source pattern. The remaining two cover refusals, at initialize for
// unsupported pixel layouts and at write for oversized images.
uint32_t le32(const std::string& bytes, std::size_t at) {
    // Going through uint8_t stops a byte of 0x80 or more from sign-extending over the others. The
    // top byte is widened to uint32_t first, because shifting it by 24 as an int could reach the
    // sign bit.
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
           static_cast<uint8_t>(bytes[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

uint32_t le16(const std::string& bytes, std::size_t at) {
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
}

class BMPWriterTest : public ::testing::Test {
protected:
    // Checks here are EXPECT because ASSERT needs a void function, so a path comes back even after
    // a failure. A stripHeight of 0 leaves the writer's own setting in place.
    std::string write(ZVIColorSpace colorSpace, uint16_t bands, int width, int height,
                      int stripHeight = 0) {
        ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::create(
            ZVIPixel(colorSpace, bands, ZVI_DATATYPE_UINT8), width, height));
        BMPImageWriter writer;
        EXPECT_EQ(writer.initialize(source.get()), 0);
        if (stripHeight > 0) {
            EXPECT_EQ(writer.setStripHeight(stripHeight), 0);
        }
        const std::string path = folder_.file("out-" + std::to_string(count_++) + ".bmp");
        EXPECT_EQ(writer.setOutputFile(path.c_str()), 0);
        const ZVStatus status = writer.write(ZVIScene(0, 0, width, height, 1.0));
        EXPECT_EQ(status, 0) << zvStatusMessage(status);
        return path;
    }

    ZVTestTempFolder folder_;
    // Gives each file written within one test its own name: out-0.bmp, out-1.bmp and so on.
    int count_ = 0;
};

struct Layout {
    const char* name;
    ZVIColorSpace colorSpace;
    uint16_t bands;
    int width;
    int height;
    uint32_t bitsPerPixel;
    // 54 is the 14-byte file header plus the 40-byte info header; grey adds a palette of 256
    // four-byte entries, giving 1078.
    uint32_t dataOffset;
    // Row bytes rounded up to a multiple of 4: 3 RGB pixels take 9 bytes and become 12, 5 grey
    // pixels become 8.
    uint32_t paddedRow;
};

// Header fields, row padding and the blue-first pixel order.
TEST_F(BMPWriterTest, HeadersAndRows) {
    const Layout cases[] = {
        {"rgb 3 wide", ZVI_COLORSPACE_RGB, 3, 3, 4, 24, 54, 12},
        {"grey 5x2", ZVI_COLORSPACE_GRAY, 1, 5, 2, 8, 1078, 8},
        {"rgba", ZVI_COLORSPACE_RGB_ALPHA, 4, 3, 2, 32, 54, 12},
    };
    for (const Layout& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes =
            ZVTestTempFolder::readFile(write(c.colorSpace, c.bands, c.width, c.height));
        const uint32_t imageBytes = c.paddedRow * c.height;
        // Fatal, since the reads below index the string by these sizes.
        ASSERT_EQ(bytes.size(), c.dataOffset + imageBytes);
        EXPECT_EQ(bytes.substr(0, 2), "BM");
        EXPECT_EQ(le32(bytes, 2), bytes.size());
        EXPECT_EQ(le32(bytes, 10), c.dataOffset);
        EXPECT_EQ(le32(bytes, 14), 40u);
        EXPECT_EQ(le32(bytes, 18), static_cast<uint32_t>(c.width));
        EXPECT_EQ(le32(bytes, 22), static_cast<uint32_t>(c.height));
        EXPECT_EQ(le16(bytes, 26), 1u);
        EXPECT_EQ(le16(bytes, 28), c.bitsPerPixel);
        EXPECT_EQ(le32(bytes, 30), 0u);
        EXPECT_EQ(le32(bytes, 34), imageBytes);
        if (c.bands == 1) {
            // Palette entry 200 must be the grey 200, or C8 in blue, green and red, with a zero
            // fourth byte.
            EXPECT_EQ(le32(bytes, 54 + 4 * 200), 0x00C8C8C8u);
        }
        const uint32_t pixelBytes = c.bitsPerPixel / 8;
        for (int fileRow = 0; fileRow < c.height; ++fileRow) {
            // A positive height means rows are stored bottom-up, so with height 4 file row 0 holds
            // image row 3.
            const int imageRow = c.height - 1 - fileRow;
            const std::size_t start = c.dataOffset + std::size_t(fileRow) * c.paddedRow;
            for (int x = 0; x < c.width; ++x) {
                for (uint32_t b = 0; b < pixelBytes; ++b) {
                    // File bytes 0, 1, 2 map to bands 2, 1, 0; alpha stays fourth.
                    const uint16_t band =
                        c.bands == 1 ? 0 : (b < 3 ? static_cast<uint16_t>(2 - b) : 3);
                    EXPECT_EQ(static_cast<uint8_t>(bytes[start + x * pixelBytes + b]),
                              ZVTestMemoryReader::patternByte(band, x, imageRow));
                }
            }
            for (uint32_t pad = c.width * pixelBytes; pad < c.paddedRow; ++pad) {
                EXPECT_EQ(bytes[start + pad], 0);
            }
        }
    }
}

// Strips of 16 rows placed from the end backwards, as GDAL reads the file.
TEST_F(BMPWriterTest, StripsReadBackByGdalAndImageMagick) {
    // 53 rows in strips of 16 leave a last strip of 5, and 41 pixels take 123 bytes, so each row
    // also needs one padding byte.
    const std::string path = write(ZVI_COLORSPACE_RGB, 3, 41, 53, 16);
    const gdalpixels::Raster raster = gdalpixels::decodeWithGdal(path);
    ASSERT_EQ(raster.bands, 3);
    for (int b = 0; b < 3; ++b) {
        for (int y = 0; y < 53; ++y) {
            for (int x = 0; x < 41; ++x) {
                ASSERT_EQ(raster.at(b, x, y), ZVTestMemoryReader::patternByte(b, x, y))
                    << x << "," << y;
            }
        }
    }
    // Without the identify program this part is skipped and the test can still pass.
    if (zvTestHasProgram("identify")) {
        std::string output;
        ASSERT_EQ(zvTestRun("identify -format '%w %h %[channels]' " + zvTestQuote(path), &output),
                  0);
        EXPECT_EQ(output.substr(0, 5), "41 53");
    }
}

TEST_F(BMPWriterTest, RefusedSources) {
    struct Case {
        ZVIColorSpace colorSpace;
        uint16_t bands;
        ZVIDataType type;
        ZVStatus expected;
    };
    // Plain alpha with four bands is accepted above, so the premultiplied and CMYK rows show that
    // the colour space decides, not the band count alone.
    const Case cases[] = {
        {ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16, 50403},
        {ZVI_COLORSPACE_GRAY_ALPHA, 2, ZVI_DATATYPE_UINT8, 50402},
        {ZVI_COLORSPACE_RGB_PREMULTIPLIED_ALPHA, 4, ZVI_DATATYPE_UINT8, 50402},
        {ZVI_COLORSPACE_CMYK, 4, ZVI_DATATYPE_UINT8, 50402},
    };
    for (const Case& c : cases) {
        ZVIRef<ZVTestMemoryReader> source(
            ZVTestMemoryReader::create(ZVIPixel(c.colorSpace, c.bands, c.type), 4, 4));
        BMPImageWriter writer;
        EXPECT_EQ(writer.initialize(source.get()), c.expected);
    }
}

// The format's 32-bit sizes: a file past 4 GiB is refused before anything
// is written.
TEST_F(BMPWriterTest, SizesTheFormatCannotHold) {
    // 1078 bytes before the pixels plus two rows of 8.
    EXPECT_EQ(BMPImageWriter::fileSize(5, 2, 1), 1094u);
    // 120000 bytes a row times 40000 rows is 4.8 billion, above the 32-bit limit of 4294967295; 0
    // reports that no valid size exists.
    EXPECT_EQ(BMPImageWriter::fileSize(40000, 40000, 3), 0u);
    // The total would fit in 32 bits here, but the width exceeds the header's signed 32-bit field.
    EXPECT_EQ(BMPImageWriter::fileSize(1u << 31, 1, 1), 0u);
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(40000, 40000));
    BMPImageWriter writer;
    // Initialize accepts these dimensions; the refusal comes from write.
    ASSERT_EQ(writer.initialize(source.get()), 0);
    const std::string path = folder_.file("huge.bmp");
    ASSERT_EQ(writer.setOutputFile(path.c_str()), 0);
    EXPECT_EQ(writer.write(ZVIScene(0, 0, 40000, 40000, 1.0)), 50466);
    // Not even an empty output file may remain.
    EXPECT_TRUE(folder_.names().empty());
}

} // namespace
} // namespace Zenvarlabs
