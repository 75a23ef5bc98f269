// Pixels of uncompressed and JPEG segments written by GDAL's NITF driver
// (grey, RGB and multi-band; uint8, uint16, int16, float32; one block and
// blocks that do not divide the image; 8- and 12-bit JPEG, masked JPEG)
// equal GDAL's own decoding of the same file; YCbCr segments are converted
// whatever their JPEG component ids; fill bytes before a JPEG stream are
// passed over; and JPEG blocks that do not decode to the block size are
// refused.
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "common/nitf/ZVTestNitfOpen.h"
#include "common/nitf/ZVTestNitfWriter.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "formats/jpeg/ZVJpegCodec.h"
#include "nitf/NITFReaderManager.h"
#include "nitf/NitfBlockReader.h"
#include "nitf/NitfImageReader.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Zenvarlabs;
using namespace Zenvarlabs::Nitf;

namespace {

// Case of the pixel comparison with GDAL: the NITF file gdal_translate makes
// from a pattern, and what the reader must be.
struct GdalCase {
    const char* name;
    int bands;
    const char* type;
    // gdal_translate options making the NITF file from the pattern.
    std::string options;
    bool blockReader;
    ZVIColorSpace colorSpace;
};

ZVStatus readWhole(Nitf::ImageReader& reader, uint32_t stripRows,
                   std::unique_ptr<ZVISceneBuffer>* out) {
    *out = std::make_unique<ZVISceneBuffer>(reader.getPixelProps(), reader.getWidth(),
                                            reader.getHeight(), nullptr);
    EXPECT_EQ(0, reader.setStripHeight(stripRows));
    return zvTestReadStrips(reader, reader.getPixelProps(),
                            ZVIScene(0, 0, reader.getWidth(), reader.getHeight(), 1.0), out->get());
}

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

    // A file of the folder holding the bytes; its path.
    std::string fileOf(const std::string& name, const std::string& bytes) {
        const std::string path = folder_.file(name);
        ZVTestTempFolder::writeFile(path, bytes);
        return path;
    }

    // The reader of the first image segment of the NITF file.
    static ZVIRef<Nitf::ImageReader> openSegment(const std::string& nitf) {
        ZVIRef<NITFReaderManager> manager(NITFReaderManager::create());
        EXPECT_EQ(0, manager->initialize(ZVFileSpec(nitf.c_str(), ZVFileSpec::kNative),
                                         ZVISideFileUse{.worldFile = false}));
        Nitf::ImageReader* made = nullptr;
        const ZVStatus status = manager->createImageReader(&made, 1);
        EXPECT_EQ(0, status) << zvStatusMessage(status);
        return ZVIRef<Nitf::ImageReader>(made);
    }

    // The reader's pixels of the case's file equal GDAL's decoding of it.
    void expectPixelsOfGdal(const GdalCase& c);

    ZVTestTempFolder folder_;
};

const std::string kBlocks = " -co BLOCKXSIZE=32 -co BLOCKYSIZE=16";

} // namespace

TEST_F(NitfSegmentReadersGdalTest, PixelsEqualGdalsDecoding) {
    const std::string& blocks = kBlocks;
    const GdalCase cases[] = {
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
    };
    for (const GdalCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectPixelsOfGdal(c);
    }
}

// 12-bit JPEG segments need the 12-bit libjpeg, which scripts/setup.sh
// builds. A build configured without it says so when the segment's reader
// is made, and this comparison cannot run there.
//
// GDAL 3.6's NITF driver writes out of bounds when it makes blocked 12-bit
// JPEG segments, so the blocked segment is assembled here from the 12-bit
// JPEG files GDAL writes of its blocks; GDAL reads both files.
TEST_F(NitfSegmentReadersGdalTest, TwelveBitJpegPixelsEqualGdalsDecoding) {
    const GdalCase single{"c3-12-bit",        1, "UInt16", "-scale 0 250 0 4095 -co IC=C3", false,
                          ZVI_COLORSPACE_GRAY};
    if (!zvJpegHas12BitBuild()) {
        const std::string source = folder_.file("source.tif");
        ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 70, 50, 1, "Byte"));
        const std::string nitf =
            translate(source, "c3-12-bit.ntf", "-of NITF -ot UInt16 " + single.options);
        ZVIRef<NITFReaderManager> manager(NITFReaderManager::create());
        ASSERT_EQ(0, manager->initialize(ZVFileSpec(nitf.c_str(), ZVFileSpec::kNative),
                                         ZVISideFileUse{.worldFile = false}));
        Nitf::ImageReader* made = nullptr;
        const ZVStatus status = manager->createImageReader(&made, 1);
        ASSERT_EQ(ZVI_STS_JPEG_NoTwelveBitBuild, status) << zvStatusMessage(status);
        GTEST_SKIP() << "12-bit JPEG is not supported by this build: run scripts/setup.sh (or "
                        "scripts/build-libjpeg12.sh), then configure the build again";
    }
    {
        SCOPED_TRACE(single.name);
        expectPixelsOfGdal(single);
    }

    SCOPED_TRACE("c3-12-bit-blocked");
    constexpr int kWidth = 64;
    constexpr int kHeight = 32;
    constexpr int kBlockWidth = 32;
    constexpr int kBlockHeight = 16;
    const std::string source = folder_.file("blocked-source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, kWidth, kHeight, 1, "Byte"));
    ZVTestNitfImage image;
    image.ic = "C3";
    image.comrat = "00.0";
    image.cols = kWidth;
    image.rows = kHeight;
    image.nppbh = kBlockWidth;
    image.nppbv = kBlockHeight;
    image.nbpr = kWidth / kBlockWidth;
    image.nbpc = kHeight / kBlockHeight;
    image.nbpp = 12;
    image.abpp = 12;
    for (int y = 0; y < kHeight; y += kBlockHeight) {
        for (int x = 0; x < kWidth; x += kBlockWidth) {
            image.data += bytesOf(translate(source, "block.jpg",
                                            "-of JPEG -ot UInt16 -scale 0 250 0 4000 -srcwin " +
                                                std::to_string(x) + " " + std::to_string(y) + " " +
                                                std::to_string(kBlockWidth) + " " +
                                                std::to_string(kBlockHeight)));
        }
    }
    ZVTestNitfWriter writer;
    writer.images.push_back(image);
    const std::string nitf = folder_.file("c3-12-bit-blocked.ntf");
    ASSERT_TRUE(writer.writeFile(nitf));
    const std::string decoded = translate(nitf, "c3-12-bit-blocked.tif", "-of GTiff");
    std::vector<double> theirs;
    ASSERT_TRUE(zvTestGdalReadBand(decoded, 1, kWidth, kHeight, &theirs));
    ZVIRef<Nitf::ImageReader> reader = openSegment(nitf);
    ASSERT_TRUE(reader);
    EXPECT_NE(nullptr, dynamic_cast<BlockReader*>(reader.get()));
    std::unique_ptr<ZVISceneBuffer> ours;
    ASSERT_EQ(0, readWhole(*reader, 7, &ours));
    EXPECT_EQ(theirs, zvTestBufferBand(*ours, 0));
}

void NitfSegmentReadersGdalTest::expectPixelsOfGdal(const GdalCase& c) {
    const std::string source = folder_.file(std::string(c.name) + "-source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 70, 50, c.bands, "Byte"));
    const std::string nitf = translate(source, std::string(c.name) + ".ntf",
                                       std::string("-of NITF -ot ") + c.type + " " + c.options);
    // GDAL's decoding, through a TIFF.
    const std::string decoded = translate(nitf, std::string(c.name) + ".tif", "-of GTiff");

    ZVIRef<Nitf::ImageReader> reader = openSegment(nitf);
    ASSERT_TRUE(reader);
    EXPECT_EQ(c.blockReader, dynamic_cast<BlockReader*>(reader.get()) != nullptr);
    EXPECT_EQ(c.colorSpace, reader->getPixelProps().getColorSpace());
    ASSERT_EQ(70u, reader->getWidth());
    ASSERT_EQ(50u, reader->getHeight());
    std::unique_ptr<ZVISceneBuffer> ours;
    ASSERT_EQ(0, readWhole(*reader, 7, &ours));
    for (int band = 1; band <= c.bands; ++band) {
        std::vector<double> theirs;
        ASSERT_TRUE(zvTestGdalReadBand(decoded, band, 70, 50, &theirs));
        const std::vector<double> values = zvTestBufferBand(*ours, static_cast<uint16_t>(band - 1));
        ASSERT_EQ(theirs.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(theirs[i], values[i]) << "band " << band << " at " << i % 70 << "," << i / 70;
        }
    }
}

namespace {

// The NITF bytes with the ids of the three components of every JPEG frame
// header (SOF0-SOF2) and scan header replaced. (No entropy-coded byte pair
// looks like these markers: a 0xFF there is followed by 0x00.)
std::string withComponentIds(std::string bytes, const std::array<uint8_t, 3>& ids) {
    int frames = 0;
    for (std::size_t i = bytes.find('\xFF'); i != std::string::npos && i + 12 < bytes.size();
         i = bytes.find('\xFF', i + 1)) {
        const auto marker = static_cast<uint8_t>(bytes[i + 1]);
        if (marker >= 0xC0 && marker <= 0xC2 && bytes[i + 9] == 3) {
            for (std::size_t k = 0; k < 3; ++k) {
                bytes[i + 10 + 3 * k] = static_cast<char>(ids[k]);
            }
            ++frames;
        } else if (marker == 0xDA && bytes[i + 4] == 3) {
            for (std::size_t k = 0; k < 3; ++k) {
                bytes[i + 5 + 2 * k] = static_cast<char>(ids[k]);
            }
        }
    }
    EXPECT_GT(frames, 0);
    return bytes;
}

// The bytes with the first `from` replaced by `to` (of the same length).
std::string replaced(std::string bytes, const std::string& from, const std::string& to) {
    const std::size_t at = bytes.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos) {
        bytes.replace(at, from.size(), to);
    }
    return bytes;
}

} // namespace

// GDAL writes an RGB image as C3 segments with IREP "YCbCr601" whose JPEG
// components have the ids 1, 2, 3 (Y sampled 2 x 2). Such a segment is
// YCbCr whatever ids its components carry (0, 1, 2 is a common form, which
// libjpeg takes for YCbCr as well, and 'R', 'G', 'B' for RGB) and is
// converted to RGB: its pixels equal GDAL's decoding of the file with the
// ids 0, 1, 2 or as written, within one code value. A segment whose IREP is
// "RGB" still takes the ids 0, 1, 2 as RGB samples, not converted: its pixels
// equal GDAL's decoding of the stream with the ids 'R', 'G', 'B'.
TEST_F(NitfSegmentReadersGdalTest, YCbCrSegmentsConvertWhateverTheirComponentIds) {
    const std::string source = folder_.file("rgb.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 70, 50, 3, "Byte"));
    const std::array<uint8_t, 3> kYCbCrIds{1, 2, 3};
    const std::array<uint8_t, 3> kZeroIds{0, 1, 2};
    const std::array<uint8_t, 3> kRgbIds{'R', 'G', 'B'};
    for (const std::string& layout : {std::string(), kBlocks}) {
        SCOPED_TRACE(layout.empty() ? "one block" : "blocks");
        const std::string ycbcr =
            bytesOf(translate(source, "ycbcr.ntf", "-of NITF -co IC=C3 -co QUALITY=90" + layout));
        ASSERT_NE(std::string::npos, ycbcr.find("YCbCr601"));
        const std::string rgb = replaced(replaced(ycbcr, "YCbCr601", "RGB     "),
                                         "Y       N   0Cb      N   0Cr      N   0",
                                         "R       N   0G       N   0B       N   0");
        struct Case {
            const char* name;
            const std::string& file;
            std::array<uint8_t, 3> ids;
            // The ids of the file whose decoding by GDAL is the answer.
            std::array<uint8_t, 3> oracleIds;
        };
        const Case cases[] = {
            {"YCbCr601, ids 1 2 3", ycbcr, kYCbCrIds, kYCbCrIds},
            {"YCbCr601, ids 0 1 2", ycbcr, kZeroIds, kZeroIds},
            {"YCbCr601, ids R G B", ycbcr, kRgbIds, kYCbCrIds},
            {"RGB, ids 0 1 2", rgb, kZeroIds, kRgbIds},
            {"RGB, ids 1 2 3", rgb, kYCbCrIds, kYCbCrIds},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string nitf = fileOf("case.ntf", withComponentIds(c.file, c.ids));
            const std::string oracle =
                translate(fileOf("oracle.ntf", withComponentIds(c.file, c.oracleIds)), "oracle.tif",
                          "-of GTiff");
            ZVIRef<Nitf::ImageReader> reader = openSegment(nitf);
            ASSERT_TRUE(reader);
            EXPECT_EQ(ZVI_COLORSPACE_RGB, reader->getPixelProps().getColorSpace());
            std::unique_ptr<ZVISceneBuffer> ours;
            ASSERT_EQ(0, readWhole(*reader, 9, &ours));
            for (int band = 1; band <= 3; ++band) {
                std::vector<double> theirs;
                ASSERT_TRUE(zvTestGdalReadBand(oracle, band, 70, 50, &theirs));
                const std::vector<double> values =
                    zvTestBufferBand(*ours, static_cast<uint16_t>(band - 1));
                ASSERT_EQ(theirs.size(), values.size());
                for (std::size_t i = 0; i < values.size(); ++i) {
                    ASSERT_LE(std::abs(theirs[i] - values[i]), 1.0)
                        << "band " << band << " at " << i % 70 << "," << i / 70;
                }
            }
        }
    }
}

// 0xFF fill bytes may come before any JPEG marker, a stream's start of image
// included: a single-block segment, blocks found by the marker scan and
// masked blocks whose table points at the fill bytes decode as GDAL decodes
// the streams themselves.
TEST_F(NitfSegmentReadersGdalTest, FillBytesBeforeTheStartOfImage) {
    const std::string grey = folder_.file("grey.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(grey, 16, 8, 1, "Byte"));
    std::string streams[2];
    std::vector<double> decoded[2];
    for (int i = 0; i < 2; ++i) {
        const std::string jpeg = translate(grey, "block" + std::to_string(i) + ".jpg",
                                           "-of JPEG -srcwin " + std::to_string(8 * i) + " 0 8 8");
        streams[i] = bytesOf(jpeg);
        ASSERT_TRUE(zvTestGdalReadBand(jpeg, 1, 8, 8, &decoded[i]));
    }
    const auto fill = [](std::size_t n) { return std::string(n, '\xFF'); };
    const std::string first = fill(2) + streams[0];
    const std::vector<uint32_t> offsets = {0, static_cast<uint32_t>(first.size())};
    const std::string table = zvTestNitfMaskTable(18, 0, "", offsets, {});
    struct Case {
        const char* name;
        const char* ic;
        uint32_t nbpr;
        std::string data;
    };
    const Case cases[] = {
        {"one block", "C3", 1, fill(3) + streams[0]},
        {"blocks found by the scan", "C3", 2, fill(1) + streams[0] + fill(4) + streams[1]},
        {"masked blocks", "M3", 2, table + first + fill(1) + streams[1]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestNitfImage image;
        image.ic = c.ic;
        image.comrat = "00.0";
        image.nbpr = c.nbpr;
        image.cols = 8 * c.nbpr;
        image.data = c.data;
        ZVTestNitfReader opened = zvTestNitfOpenReader(image);
        ASSERT_EQ(0, opened.status) << zvStatusMessage(opened.status);
        std::unique_ptr<ZVISceneBuffer> ours;
        ASSERT_EQ(0, readWhole(*opened.reader, 3, &ours));
        const std::vector<double> values = zvTestBufferBand(*ours, 0);
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < image.cols; ++x) {
                ASSERT_EQ(decoded[x / 8][y * 8 + x % 8], values[y * image.cols + x])
                    << x << "," << y;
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
