// 12-bit JPEG through the 12-bit libjpeg build, interchanged with GDAL both
// ways: GDAL's 12-bit file read within one code value of GDAL's own decode,
// and the writer's 12-bit file read back by GDAL.
#include "common/ZVTestBlockOrder.h"
#include "common/ZVTestBufferCompare.h"
#include "common/ZVTestGdalPixels.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestJpegMarkers.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "formats/jpeg/JpegImageReader.h"
#include "formats/jpeg/JpegImageWriter.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Zenvarlabs {
namespace {

class Jpeg12BitTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvJpegHas12BitBuild()) {
            GTEST_SKIP() << "the 12-bit libjpeg is not built (bash scripts/build-libjpeg12.sh)";
        }
        if (!zvTestHasProgram("gdal_translate")) {
            GTEST_SKIP() << "gdal_translate is not installed";
        }
    }

    // A 12-bit JPEG written by GDAL from a smooth UInt16 pattern in 0..4095,
    // with GDAL's creation options besides.
    std::string gdalTwelveBit(int bands, int width = kW, int height = kH,
                              const std::string& options = "") {
        const std::string name = std::to_string(bands) + "-" + std::to_string(width) + "x" +
                                 std::to_string(height) + (options.empty() ? "" : "-options");
        const std::string tif = folder_.file("pattern" + name + ".tif");
        gdalpixels::writePatternSource(tif, width, height, bands, GDT_UInt16, 4095);
        const std::string jpg = folder_.file("gdal" + name + ".jpg");
        std::string output;
        EXPECT_EQ(zvTestRun("gdal_translate -q -of JPEG -co NBITS=12 -co QUALITY=95 " + options +
                                " " + zvTestQuote(tif) + " " + zvTestQuote(jpg),
                            &output),
                  0)
            << output;
        return jpg;
    }

    static ZVIRef<JpegImageReader> open(const std::string& path) {
        ZVIRef<JpegImageReader> reader(JpegImageReader::create());
        const ZVStatus status = reader->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8),
                                                   ZVISideFileUse{.worldFile = false});
        EXPECT_EQ(status, 0) << zvStatusMessage(status);
        return reader;
    }

    static constexpr int kW = 61;
    static constexpr int kH = 45;
    ZVTestTempFolder folder_;
};

TEST_F(Jpeg12BitTest, ReadsGdalFilesWithinOneCodeValue) {
    for (int bands : {1, 3}) {
        SCOPED_TRACE(bands);
        const std::string jpg = gdalTwelveBit(bands);
        ZVIRef<JpegImageReader> reader = open(jpg);
        ASSERT_EQ(reader->getBitsPerSample(), 12);
        EXPECT_EQ(reader->getDataType(), ZVI_DATATYPE_UINT16);
        ASSERT_NE(reader->getMaxDynamicRange(), nullptr);
        EXPECT_EQ(reader->getMaxDynamicRange()->getSampleUInt16(0), 4095);
        const ZVIPixel& props = reader->getPixelProps();
        ZVISceneBuffer mine(props, kW, kH, nullptr);
        ASSERT_EQ(zvTestReadStrips(*reader, props, ZVIScene(0, 0, kW, kH, 1.0), &mine), 0);
        const gdalpixels::Raster theirs = gdalpixels::decodeWithGdal(jpg);
        ASSERT_EQ(theirs.bands, bands);
        for (int b = 0; b < bands; ++b) {
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    const auto v = *static_cast<uint16_t*>(mine.getSampleAddress(x, y, b));
                    ASSERT_LE(std::abs(v - theirs.at(b, x, y)), 1.0) << b << " " << x << "," << y;
                }
            }
        }
    }
}

// Blocks of a 12-bit file, read in rows, in columns, up the image and
// shuffled, equal the whole image read in strips, and each row is decoded
// once (the file read again at most once, from its start, in the orders that
// go back up). Baseline and progressive; two bands of rows.
TEST_F(Jpeg12BitTest, BlockReadsEqualTheWholeImage) {
    constexpr int kWidth = 2048;
    constexpr int kHeight = 700;
    for (const char* options : {"", "-co PROGRESSIVE=ON"}) {
        SCOPED_TRACE(options);
        const std::string jpg = gdalTwelveBit(3, kWidth, kHeight, options);
        ZVIRef<JpegImageReader> whole = open(jpg);
        const ZVIPixel& props = whole->getPixelProps();
        const ZVIScene scene(0, 0, kWidth, kHeight, 1.0);
        ZVISceneBuffer expected(props, kWidth, kHeight, nullptr);
        ASSERT_EQ(zvTestReadStrips(*whole, props, scene, &expected), 0);
        for (const ZVTestBlockOrder order : {ZVTestBlockOrder::kRows, ZVTestBlockOrder::kColumns,
                                             ZVTestBlockOrder::kUp, ZVTestBlockOrder::kShuffled}) {
            SCOPED_TRACE(zvTestBlockOrderName(order));
            ZVIRef<JpegImageReader> reader = open(jpg);
            // The 8-bit build's refusal of the file is a start too.
            const uint64_t opened = reader->getDecodeCounts().starts;
            for (const ZVTestBlock& block : zvTestBlocksInOrder(kWidth, kHeight, 64, order)) {
                const auto col = static_cast<int>(block.col);
                const auto row = static_cast<int>(block.row);
                const auto cols = static_cast<int>(block.cols);
                const auto rows = static_cast<int>(block.rows);
                ZVISceneBuffer mine(props, cols, rows, nullptr);
                ASSERT_EQ(reader->read(ZVIScene(col, row, cols, rows, 1.0), mine), 0);
                const std::optional<ZVTestSampleAt> at = zvTestFirstDifference(
                    mine, expected, static_cast<uint32_t>(col), static_cast<uint32_t>(row));
                ASSERT_FALSE(at) << at->band << " " << col + int(at->col) << ","
                                 << row + int(at->row);
            }
            EXPECT_EQ(reader->getDecodeCounts().rowsDecoded, uint64_t{kHeight});
            const bool inOrder =
                order == ZVTestBlockOrder::kRows || order == ZVTestBlockOrder::kColumns;
            EXPECT_LE(reader->getDecodeCounts().starts, opened + (inOrder ? 0 : 1));
        }
    }
}

// The reader of a 12-bit file is a uint16 source of range 0..4095: the
// writer takes the 12-bit path, GDAL reads the result as 12-bit data close
// to the source (grey, so that no chroma subsampling adds its own loss), and
// the reader agrees with GDAL on it within one code value.
TEST_F(Jpeg12BitTest, WritesFilesGdalReads) {
    const std::string source = gdalTwelveBit(1);
    ZVIRef<JpegImageReader> reader = open(source);
    JpegImageWriter writer;
    ASSERT_EQ(writer.initialize(reader.get(), 100, 0), 0);
    EXPECT_EQ(writer.getBitsPerSample(), 12);
    const std::string out = folder_.file("mine.jpg");
    ASSERT_EQ(writer.setOutputFile(out.c_str()), 0);
    const ZVStatus status = writer.write(ZVIScene(0, 0, kW, kH, 1.0));
    ASSERT_EQ(status, 0) << zvStatusMessage(status);
    std::string output;
    ASSERT_EQ(zvTestRun("gdalinfo " + zvTestQuote(out), &output), 0);
    EXPECT_NE(output.find("Type=UInt16"), std::string::npos) << output;
    const gdalpixels::Raster original = gdalpixels::decodeWithGdal(source);
    const gdalpixels::Raster written = gdalpixels::decodeWithGdal(out);
    ASSERT_EQ(written.bands, 1);
    double worst = 0;
    for (std::size_t i = 0; i < original.values.size(); ++i) {
        worst = std::max(worst, std::abs(original.values[i] - written.values[i]));
    }
    EXPECT_LE(worst, 8.0);
    ZVIRef<JpegImageReader> back = open(out);
    ZVISceneBuffer mine(back->getPixelProps(), kW, kH, nullptr);
    ASSERT_EQ(back->read(ZVIScene(0, 0, kW, kH, 1.0), mine), 0);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const auto v = *static_cast<uint16_t*>(mine.getSampleAddress(x, y, 0));
            ASSERT_LE(std::abs(v - written.at(0, x, y)), 1.0) << x << "," << y;
        }
    }
}

// Stray bytes in front of a 12-bit file's quantisation table are passed over
// by the 8-bit build that tries the file first and by the 12-bit build that
// reads it: the pixels are those of the file without them.
TEST_F(Jpeg12BitTest, JunkBetweenHeaderMarkersIsPassedOver) {
    const std::string clean = gdalTwelveBit(1);
    const std::string junk = folder_.file("junk.jpg");
    ZVTestTempFolder::writeFile(junk, zvTestJpegInsertBefore(ZVTestTempFolder::readFile(clean),
                                                             0xDB, std::string(4, '\0')));
    ZVIRef<JpegImageReader> expected = open(clean);
    ZVIRef<JpegImageReader> reader = open(junk);
    ASSERT_EQ(reader->getBitsPerSample(), 12);
    const ZVIPixel& props = reader->getPixelProps();
    ZVISceneBuffer mine(props, kW, kH, nullptr);
    ZVISceneBuffer theirs(props, kW, kH, nullptr);
    const ZVIScene scene(0, 0, kW, kH, 1.0);
    ASSERT_EQ(zvTestReadStrips(*reader, props, scene, &mine), 0);
    ASSERT_EQ(zvTestReadStrips(*expected, props, scene, &theirs), 0);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            ASSERT_EQ(*static_cast<uint16_t*>(mine.getSampleAddress(x, y, 0)),
                      *static_cast<uint16_t*>(theirs.getSampleAddress(x, y, 0)))
                << x << "," << y;
        }
    }
}

// The 12-bit build keeps the same rule: a file whose stray bytes are the
// rest of its first Huffman table segment (a segment in front of it runs
// over its marker) is refused with libjpeg's warning about them.
TEST_F(Jpeg12BitTest, ATableLostToStrayBytesIsRefused) {
    const std::string lost = folder_.file("lost.jpg");
    ZVTestTempFolder::writeFile(
        lost, zvTestJpegSwallowSegment(ZVTestTempFolder::readFile(gdalTwelveBit(1)), 0xC4));
    ZVIRef<JpegImageReader> reader(JpegImageReader::create());
    const ZVStatus status = reader->initialize(ZVFileSpec(lost.c_str(), ZVFileSpec::kUTF8),
                                               ZVISideFileUse{.worldFile = false});
    EXPECT_EQ(status, ZVI_STS_JPEG_LibraryError);
    const std::string message = zvStatusMessage(status);
    EXPECT_NE(message.find("extraneous bytes before marker 0xc4"), std::string::npos) << message;
}

} // namespace
} // namespace Zenvarlabs
