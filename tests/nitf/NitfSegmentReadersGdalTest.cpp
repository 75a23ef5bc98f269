// Pixels of uncompressed and JPEG segments written by GDAL's NITF driver
// (grey, RGB and multi-band; uint8, uint16, int16, float32; one block and
// blocks that do not divide the image; 8- and 12-bit JPEG, masked JPEG)
// equal GDAL's own decoding of the same file; and JPEG blocks that do not
// decode to the block size are refused.
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "common/nitf/ZVTestNitfOpen.h"
#include "common/nitf/ZVTestNitfWriter.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "nitf/NITFReaderManager.h"
#include "nitf/NitfBlockReader.h"
#include "nitf/NitfImageReader.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Zenvarlabs;
using namespace Zenvarlabs::Nitf;

namespace {

class NitfSegmentReadersGdalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvTestHasProgram("gdal_translate")) {
            GTEST_SKIP() << "gdal_translate is not installed";
        }
    }

    // gdal_translate of the source with the options; the output's path.
    std::string translate(const std::string& source, const std::string& name,
                          const std::string& options) {
        const std::string path = folder_.file(name);
        std::string output;
        EXPECT_EQ(0, zvTestRun("gdal_translate -q " + options + " " + zvTestQuote(source) + " " +
                                   zvTestQuote(path),
                               &output))
            << output;
        return path;
    }

    std::string bytesOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    ZVTestTempFolder folder_;
};

ZVStatus readWhole(Nitf::ImageReader& reader, uint32_t stripRows,
                   std::unique_ptr<ZVISceneBuffer>* out) {
    *out = std::make_unique<ZVISceneBuffer>(reader.getPixelProps(), reader.getWidth(),
                                            reader.getHeight(), nullptr);
    EXPECT_EQ(0, reader.setStripHeight(stripRows));
    return zvTestReadStrips(reader, reader.getPixelProps(),
                            ZVIScene(0, 0, reader.getWidth(), reader.getHeight(), 1.0), out->get());
}

} // namespace

TEST_F(NitfSegmentReadersGdalTest, PixelsEqualGdalsDecoding) {
    struct Case {
        const char* name;
        int bands;
        const char* type;
        // gdal_translate options making the NITF file from the pattern.
        std::string options;
        bool blockReader;
        ZVIColorSpace colorSpace;
    };
    const std::string blocks = " -co BLOCKXSIZE=32 -co BLOCKYSIZE=16";
    const Case cases[] = {
        {"nc-grey", 1, "Byte", "-co IC=NC", false, ZVI_COLORSPACE_GRAY},
        {"nc-rgb-blocked", 3, "Byte", "-co IC=NC" + blocks, true, ZVI_COLORSPACE_RGB},
        {"nc-uint16", 3, "UInt16", "-scale 0 250 0 64000 -co IC=NC", false,
         ZVI_COLORSPACE_MULTISPECTRAL},
        {"nc-int16-blocked", 2, "Int16", "-scale 0 250 -30000 30000 -co IC=NC" + blocks, true,
         ZVI_COLORSPACE_MULTISPECTRAL},
        {"nc-float32-blocked", 1, "Float32", "-scale 0 250 -1.5 7e5 -co IC=NC" + blocks, true,
         ZVI_COLORSPACE_GRAY},
        {"c3-grey", 1, "Byte", "-co IC=C3", false, ZVI_COLORSPACE_GRAY},
        {"c3-rgb", 3, "Byte", "-co IC=C3", false, ZVI_COLORSPACE_RGB},
        {"c3-rgb-blocked", 3, "Byte", "-co IC=C3 -co QUALITY=90" + blocks, true,
         ZVI_COLORSPACE_RGB},
        {"m3-rgb-blocked", 3, "Byte", "-co IC=M3" + blocks, true, ZVI_COLORSPACE_RGB},
        {"c3-12-bit-blocked", 1, "UInt16", "-scale 0 250 0 4000 -co IC=C3" + blocks, true,
         ZVI_COLORSPACE_GRAY},
        {"c3-12-bit", 1, "UInt16", "-scale 0 250 0 4095 -co IC=C3", false, ZVI_COLORSPACE_GRAY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = folder_.file(std::string(c.name) + "-source.tif");
        ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 70, 50, c.bands, "Byte"));
        const std::string nitf = translate(source, std::string(c.name) + ".ntf",
                                           std::string("-of NITF -ot ") + c.type + " " + c.options);
        // GDAL's decoding, through a TIFF.
        const std::string decoded = translate(nitf, std::string(c.name) + ".tif", "-of GTiff");

        ZVIRef<NITFReaderManager> manager(NITFReaderManager::create());
        ASSERT_EQ(0, manager->initialize(ZVFileSpec(nitf.c_str(), ZVFileSpec::kNative), false));
        Nitf::ImageReader* made = nullptr;
        ASSERT_EQ(0, manager->createImageReader(&made, 1));
        ZVIRef<Nitf::ImageReader> reader(made);
        EXPECT_EQ(c.blockReader, dynamic_cast<BlockReader*>(made) != nullptr);
        EXPECT_EQ(c.colorSpace, reader->getPixelProps().getColorSpace());
        ASSERT_EQ(70u, reader->getWidth());
        ASSERT_EQ(50u, reader->getHeight());
        std::unique_ptr<ZVISceneBuffer> ours;
        ASSERT_EQ(0, readWhole(*reader, 7, &ours));
        for (int band = 1; band <= c.bands; ++band) {
            std::vector<double> theirs;
            ASSERT_TRUE(zvTestGdalReadBand(decoded, band, 70, 50, &theirs));
            const std::vector<double> values =
                zvTestBufferBand(*ours, static_cast<uint16_t>(band - 1));
            ASSERT_EQ(theirs.size(), values.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                ASSERT_EQ(theirs[i], values[i])
                    << "band " << band << " at " << i % 70 << "," << i / 70;
            }
        }
    }
}

// A JPEG stream that decodes to another size, or to other bands, than the
// segment's block is refused: by the single-block reader when it is made,
// by the block reader when the block is read (never written past the
// block's place in the cache).
TEST_F(NitfSegmentReadersGdalTest, JpegBlocksOfTheWrongSizeAreRefused) {
    const std::string grey = folder_.file("grey.tif");
    const std::string rgb = folder_.file("rgb.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(grey, 16, 16, 1, "Byte"));
    ASSERT_TRUE(zvTestMakePatternGeoTiff(rgb, 8, 8, 3, "Byte"));
    const std::string jpeg8 = bytesOf(translate(grey, "8.jpg", "-of JPEG -srcwin 0 0 8 8"));
    const std::string jpeg16x8 = bytesOf(translate(grey, "16x8.jpg", "-of JPEG -srcwin 0 0 16 8"));
    const std::string jpeg8x16 = bytesOf(translate(grey, "8x16.jpg", "-of JPEG -srcwin 0 0 8 16"));
    const std::string jpegRgb = bytesOf(translate(rgb, "rgb.jpg", "-of JPEG"));
    ASSERT_FALSE(jpeg8.empty());
    struct Case {
        const char* name;
        uint32_t nbpr;
        std::string data;
        int32_t openStatus;
        int32_t readStatus;
    };
    const Case cases[] = {
        {"blocks of the size", 2, jpeg8 + jpeg8, 0, 0},
        {"second block wider", 2, jpeg8 + jpeg16x8, 0, ZVI_STS_NITF_JpegParse},
        {"first block taller", 2, jpeg8x16 + jpeg8, 0, ZVI_STS_NITF_JpegParse},
        {"block of three bands", 2, jpeg8 + jpegRgb, 0, ZVI_STS_NITF_JpegParse},
        {"one block, wider", 1, jpeg16x8, ZVI_STS_NITF_JpegParse, 0},
        {"one block, three bands", 1, jpegRgb, ZVI_STS_NITF_JpegParse, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestNitfImage image;
        image.ic = "C3";
        image.comrat = "00.0";
        image.nbpr = c.nbpr;
        image.cols = 8 * c.nbpr;
        image.data = c.data;
        ZVTestNitfWriter writer;
        writer.images.push_back(image);
        auto file = zvTestNitfOpen(writer.build());
        ASSERT_EQ(0, file->status);
        Nitf::ImageReader* made = nullptr;
        ASSERT_EQ(c.openStatus, file->manager->createImageReader(&made, 1));
        if (c.openStatus != 0) {
            EXPECT_EQ(nullptr, made);
            continue;
        }
        ZVIRef<Nitf::ImageReader> reader(made);
        std::unique_ptr<ZVISceneBuffer> whole;
        EXPECT_EQ(c.readStatus, readWhole(*reader, 8, &whole));
    }
}
