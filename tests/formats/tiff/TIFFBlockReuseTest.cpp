// Strips lower than the file's blocks: each block (tile or strip) the read
// touches is decoded once, whatever the strip height, the window's place in
// the blocks, the strip form (band-planar or pixel-interleaved) or the order
// in which the strips come, and the pixels stay GDAL's.
#include "formats/tiff/TIFFXImageReader.h"

#include "TIFFReaderFixtures.h"
#include "core/ZVIInterleavedStrip.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "filters/multires/ZVIMultiResFilter.h"
#include "filters/orientation/ZVIApplyOrientationFilter.h"
#include "filters/resample/ZVIResampler.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using tifftest::expectSamePixels;
using tifftest::kHeight;
using tifftest::kWidth;
using tifftest::Raster;
using tifftest::TIFFReaderTest;

struct ReuseCase {
    const char* name;
    GDALDataType type;
    int bands;
    double maxValue;
    // gdal_translate options of the file, and the blocks they make.
    const char* options;
    uint32_t blockWidth, blockHeight, planes;
    // The scene; a width of 0 for the whole image.
    int col, row, width, height;
    uint32_t stripHeight;
    // Read through readStripInterleaved rather than readStrip.
    bool interleaved;
    // The reader's value for a value GDAL decodes as 1.
    double scale;
};

std::ostream& operator<<(std::ostream& out, const ReuseCase& c) {
    return out << c.name;
}

// The blocks of the planes that the scene's pixels lie in.
uint64_t blocksTouched(const ReuseCase& c, const ZVIScene& scene) {
    const auto first = [](int at, uint32_t size) { return uint64_t(at) / size; };
    const uint64_t across = first(scene.getLowerRightCol(), c.blockWidth) -
                            first(scene.getUpperLeftCol(), c.blockWidth) + 1;
    const uint64_t down = first(scene.getLowerRightRow(), c.blockHeight) -
                          first(scene.getUpperLeftRow(), c.blockHeight) + 1;
    return across * down * c.planes;
}

// The scene read strip by strip with the stage's strip height through
// readStripInterleaved; *status gets the first failure.
Raster readInterleaved(ZVIImageStage& stage, const ZVIScene& scene, ZVStatus* status) {
    const ZVIPixel& props = stage.getPixelProps();
    Raster raster;
    raster.width = scene.getNumCols();
    raster.height = scene.getNumRows();
    raster.bands = props.getNumBands();
    raster.values.assign(std::size_t(raster.width) * raster.height * raster.bands, 0.0);
    const uint32_t sampleBytes = props.getSample(0).getNumBytes();
    *status = stage.beginRead(props, scene);
    for (int32_t i = 0; *status == 0 && i < stage.getNumStrips(); ++i) {
        ZVIScene strip;
        *status = stage.getStripScene(&strip, i);
        if (*status != 0) {
            break;
        }
        const auto cols = uint32_t(strip.getNumCols());
        const auto rows = uint32_t(strip.getNumRows());
        std::vector<uint8_t> bytes(std::size_t{cols} * rows * props.getNumBytes());
        ZVIInterleavedStrip interleaved(props, cols, rows, bytes.data());
        *status = stage.readStripInterleaved(interleaved, strip);
        for (uint32_t r = 0; *status == 0 && r < rows; ++r) {
            for (uint32_t c = 0; c < cols; ++c) {
                for (int b = 0; b < raster.bands; ++b) {
                    const uint8_t* at =
                        interleaved.getRow(r) + (std::size_t{c} * raster.bands + b) * sampleBytes;
                    uint16_t wide = 0;
                    if (sampleBytes == 1) {
                        wide = *at;
                    } else {
                        std::memcpy(&wide, at, sizeof wide);
                    }
                    raster.at(b, int(c),
                              strip.getUpperLeftRow() - scene.getUpperLeftRow() + int(r)) = wide;
                }
            }
        }
    }
    if (stage.isReading()) {
        const ZVStatus ended = stage.endRead();
        *status = *status != 0 ? *status : ended;
    }
    return raster;
}

class TIFFBlockReuseTest : public TIFFReaderTest,
                           public ::testing::WithParamInterface<ReuseCase> {};

TEST_P(TIFFBlockReuseTest, DecodesEachBlockOnce) {
    const ReuseCase& c = GetParam();
    const std::string path = caseFile(c);
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    const ZVIScene scene = c.width != 0 ? ZVIScene(c.col, c.row, c.width, c.height, 1.0)
                                        : tifftest::wholeScene(*reader);
    ASSERT_EQ(reader->setStripHeight(c.stripHeight), 0);
    ASSERT_TRUE(!c.interleaved || reader->canReadInterleaved(reader->getPixelProps(), scene));
    ZVStatus status = 0;
    const Raster pixels = c.interleaved ? readInterleaved(*reader, scene, &status)
                                        : tifftest::readScene(*reader, scene, &status);
    ASSERT_EQ(status, 0) << zvStatusMessage(status);
    const int width = c.width != 0 ? c.width : kWidth;
    const int height = c.width != 0 ? c.height : kHeight;
    expectSamePixels(pixels, tifftest::decodeWithGdal(path, c.col, c.row, width, height), c.scale);
    EXPECT_EQ(reader->getBlocksDecoded(), blocksTouched(c, scene));
}

// 37 x 23 pixels: tiles of 16 leave a partial tile column and row.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TIFFBlockReuseTest,
    ::testing::Values(
        ReuseCase{"RgbTilesOneRowStrips", GDT_Byte, 3, 255,
                  "-co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 -co COMPRESS=DEFLATE", 16, 16,
                  1, 0, 0, 0, 0, 1, false, 1},
        ReuseCase{"RgbTilesInterleavedMidTile", GDT_Byte, 3, 255,
                  "-co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 -co COMPRESS=DEFLATE", 16, 16,
                  1, 5, 3, 29, 17, 1, true, 1},
        ReuseCase{"UInt16PlanarTiles", GDT_UInt16, 2, 65535,
                  "-co INTERLEAVE=BAND -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16", 16, 16,
                  2, 0, 0, 0, 0, 3, false, 1},
        // Strips of one and a half tile rows: the lower tile row of a strip
        // is the upper one of the next.
        ReuseCase{"GreyTilesStripsOfSeveralTileRows", GDT_Byte, 1, 255,
                  "-co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 -co COMPRESS=LZW", 16, 16, 1,
                  2, 1, 33, 22, 12, true, 1},
        ReuseCase{"GreyStripsOfFiveRows", GDT_Byte, 1, 255, "-co BLOCKYSIZE=5 -co COMPRESS=DEFLATE",
                  kWidth, 5, 1, 0, 0, 0, 0, 2, true, 1},
        ReuseCase{"OneBitTilesMidTile", GDT_Byte, 1, 1,
                  "-co NBITS=1 -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16", 16, 16, 1, 7, 2,
                  25, 20, 1, false, 255}),
    [](const ::testing::TestParamInfo<ReuseCase>& info) { return std::string(info.param.name); });

class TIFFBlockReuseOrderTest : public TIFFReaderTest {
protected:
    std::string tiledRgb() {
        return translate(source(GDT_Byte, 3, 255),
                         "-co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 -co COMPRESS=DEFLATE",
                         "tiled.tif");
    }
};

// A picture turned over reads its strips from the bottom up, each a read of
// its own: the row of tiles above a strip is the one kept.
TEST_F(TIFFBlockReuseOrderTest, StripsReadUpwardsDecodeEachTileOnce) {
    const std::string path = tiledRgb();
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    ZVIImageStage* stage = reader.get();
    stage->retain();
    ASSERT_EQ(zvApplyOrientation(&stage, 3), 0);
    ZVIRef<ZVIImageStage> turned(stage);
    ASSERT_NE(turned.get(), static_cast<ZVIImageStage*>(reader.get()));
    ASSERT_EQ(turned->setStripHeight(1), 0);
    ZVStatus status = 0;
    const Raster pixels = tifftest::readScene(*turned, tifftest::wholeScene(*turned), &status);
    ASSERT_EQ(status, 0) << zvStatusMessage(status);
    Raster expected = tifftest::decodeWithGdal(path);
    Raster rotated = expected;
    for (int b = 0; b < expected.bands; ++b) {
        for (int r = 0; r < kHeight; ++r) {
            for (int c = 0; c < kWidth; ++c) {
                rotated.at(b, c, r) = expected.at(b, kWidth - 1 - c, kHeight - 1 - r);
            }
        }
    }
    expectSamePixels(pixels, rotated, 1);
    EXPECT_EQ(reader->getBlocksDecoded(), 6u);
}

// A large reduction reads the source's rows output row by output row, each
// a read of its own: the tiles stay decoded from one read to the next.
TEST_F(TIFFBlockReuseOrderTest, ReducedReadsDecodeEachTileOnce) {
    ZVIRef<TIFFXImageReader> reader = open(tiledRgb());
    ASSERT_TRUE(reader);
    ZVIImageStage* stage = reader.get();
    stage->retain();
    ASSERT_EQ(zvWrapInMultiResFilter(&stage, 0.2, ZVI_RESAMPLER_NEAREST_NEIGHBOR), 0);
    ZVIRef<ZVIImageStage> reduced(stage);
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_EQ(reduced->getDimensionsAtMagnification(0.2, &width, &height), 0);
    ZVStatus status = 0;
    const Raster pixels =
        tifftest::readScene(*reduced, ZVIScene(0, 0, width, height, 0.2), &status);
    ASSERT_EQ(status, 0) << zvStatusMessage(status);
    EXPECT_EQ(reader->getBlocksDecoded(), 6u);
}

} // namespace
} // namespace Zenvarlabs
