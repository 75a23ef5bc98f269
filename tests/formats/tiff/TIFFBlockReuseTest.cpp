// Strips lower than the file's blocks, and reads smaller than them: each
// block (tile or strip) the reads touch is decoded once, whatever the strip
// height, the window's place in the blocks, the strip form (band-planar or
// pixel-interleaved), the size of the reads or the order in which they come,
// and the pixels stay GDAL's. Reads in order give up the blocks they passed.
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

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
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

// Reads of their own (each a read of the stage, as a viewer or a warp asks
// for them), in several orders.
enum class ReadOrder { kRows, kRowsUpwards, kColumns, kShuffled };

// A file of the pattern source and the blocks gdal_translate's options make.
struct BlockFile {
    GDALDataType type;
    int bands;
    double maxValue;
    const char* options;
    uint32_t blockWidth, blockHeight, planes;
    // The reader's value for a value GDAL decodes as 1.
    double scale;
};

// 37 x 23 pixels: tiles of 16 are 3 across (the last 5 columns wide) and 2
// down; strips of 3 rows are 8.
constexpr const char* kTiles16 =
    "-co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 -co COMPRESS=DEFLATE";
constexpr const char* kPlanarTiles16 =
    "-co INTERLEAVE=BAND -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16";
constexpr const char* kOneBitTiles16 =
    "-co NBITS=1 -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16";
constexpr const char* kStrips3 = "-co BLOCKYSIZE=3 -co COMPRESS=DEFLATE";
constexpr BlockFile kRgbTiles{GDT_Byte, 3, 255, kTiles16, 16, 16, 1, 1};
constexpr BlockFile kGreyTiles{GDT_Byte, 1, 255, kTiles16, 16, 16, 1, 1};
constexpr BlockFile kPlanarTiles{GDT_UInt16, 2, 65535, kPlanarTiles16, 16, 16, 2, 1};
constexpr BlockFile kOneBitTiles{GDT_Byte, 1, 1, kOneBitTiles16, 16, 16, 1, 255};
constexpr BlockFile kGreyStrips{GDT_Byte, 1, 255, kStrips3, uint32_t(kWidth), 3, 1, 1};

// Where the reads lie: a scene (a width of 0 for the whole image), each
// read's columns (0: the scene's) and rows, and the rows from one read's
// top to the next (more: rows skipped, fewer: reads overlap).
struct ReadGrid {
    int col, row, width, height;
    int readWidth, readHeight, rowStep;
};

// Reads of width x height over the whole image, `rowStep` rows apart.
constexpr ReadGrid cells(int width, int height, int rowStep) {
    return {0, 0, 0, 0, width, height, rowStep};
}
// Rows of the scene, each as wide as it, `rowStep` rows apart.
constexpr ReadGrid sceneRows(int col, int row, int width, int height, int rowStep) {
    return {col, row, width, height, 0, 1, rowStep};
}

struct ReadOrderCase {
    const char* name;
    BlockFile file;
    ReadGrid grid;
    ReadOrder order;
    // Shuffled orders tried, each on a reader of its own.
    int shuffles;
    // Read through readStripInterleaved rather than readStrip.
    bool interleaved;
    // Blocks still kept once the reads are done.
    std::size_t keptAfter;
};

std::ostream& operator<<(std::ostream& out, const ReadOrderCase& c) {
    return out << c.name;
}

// The case's reads in its order; `seed` shuffles them.
std::vector<ZVIScene> readsOf(const ReadOrderCase& c, const ZVIScene& scene, uint32_t seed) {
    const int left = scene.getUpperLeftCol();
    const int top = scene.getUpperLeftRow();
    const int right = scene.getLowerRightCol() + 1;
    const int bottom = scene.getLowerRightRow() + 1;
    const ReadGrid& grid = c.grid;
    const int width = grid.readWidth != 0 ? grid.readWidth : right - left;
    std::vector<std::vector<ZVIScene>> rows;
    for (int y = top; y < bottom; y += grid.rowStep) {
        rows.emplace_back();
        for (int x = left; x < right; x += width) {
            rows.back().emplace_back(x, y, std::min(width, right - x),
                                     std::min(grid.readHeight, bottom - y), 1.0);
        }
    }
    std::vector<ZVIScene> reads;
    switch (c.order) {
    case ReadOrder::kRowsUpwards:
        std::reverse(rows.begin(), rows.end());
        [[fallthrough]];
    case ReadOrder::kRows:
    case ReadOrder::kShuffled:
        for (const auto& row : rows) {
            reads.insert(reads.end(), row.begin(), row.end());
        }
        break;
    case ReadOrder::kColumns:
        for (std::size_t x = 0; x < rows.front().size(); ++x) {
            for (const auto& row : rows) {
                reads.push_back(row[x]);
            }
        }
        break;
    }
    if (c.order == ReadOrder::kShuffled) {
        // Fisher-Yates over the standard engine, the same on every library.
        std::mt19937 random(seed);
        for (std::size_t i = reads.size() - 1; i > 0; --i) {
            std::swap(reads[i], reads[random() % (i + 1)]);
        }
    }
    return reads;
}

// The blocks of the planes that the reads' pixels lie in.
uint64_t blocksTouched(const ReadOrderCase& c, const std::vector<ZVIScene>& reads) {
    std::set<std::pair<int, int>> blocks;
    for (const ZVIScene& read : reads) {
        for (int y = read.getUpperLeftRow(); y <= read.getLowerRightRow(); ++y) {
            for (int x = read.getUpperLeftCol(); x <= read.getLowerRightCol(); ++x) {
                blocks.emplace(x / int(c.file.blockWidth), y / int(c.file.blockHeight));
            }
        }
    }
    return blocks.size() * c.file.planes;
}

Raster crop(const Raster& whole, const ZVIScene& scene) {
    Raster part;
    part.width = scene.getNumCols();
    part.height = scene.getNumRows();
    part.bands = whole.bands;
    part.values.resize(std::size_t(part.width) * part.height * part.bands);
    for (int b = 0; b < part.bands; ++b) {
        for (int r = 0; r < part.height; ++r) {
            for (int c = 0; c < part.width; ++c) {
                part.at(b, c, r) =
                    whole.at(b, scene.getUpperLeftCol() + c, scene.getUpperLeftRow() + r);
            }
        }
    }
    return part;
}

class TIFFBlockReadOrderTest : public TIFFReaderTest,
                               public ::testing::WithParamInterface<ReadOrderCase> {};

TEST_P(TIFFBlockReadOrderTest, DecodesEachBlockOnceAndKeepsOnlyWhatIsLeft) {
    const ReadOrderCase& c = GetParam();
    const std::string path = translate(source(c.file.type, c.file.bands, c.file.maxValue),
                                       c.file.options, std::string(c.name) + ".tif");
    const Raster expected = tifftest::decodeWithGdal(path);
    for (int shuffle = 0; shuffle < c.shuffles; ++shuffle) {
        SCOPED_TRACE("shuffle " + std::to_string(shuffle));
        ZVIRef<TIFFXImageReader> reader = open(path);
        ASSERT_TRUE(reader);
        const ReadGrid& g = c.grid;
        const ZVIScene scene = g.width != 0 ? ZVIScene(g.col, g.row, g.width, g.height, 1.0)
                                            : tifftest::wholeScene(*reader);
        const std::vector<ZVIScene> reads = readsOf(c, scene, uint32_t(shuffle + 1));
        for (const ZVIScene& read : reads) {
            ZVStatus status = 0;
            const Raster pixels = c.interleaved ? readInterleaved(*reader, read, &status)
                                                : tifftest::readScene(*reader, read, &status);
            ASSERT_EQ(status, 0) << zvStatusMessage(status);
            expectSamePixels(pixels, crop(expected, read), c.file.scale);
        }
        EXPECT_EQ(reader->getBlocksDecoded(), blocksTouched(c, reads));
        EXPECT_LE(reader->getKeptBlockCount(), c.keptAfter);
    }
}

// Once all is read, at most a row of blocks the reads are done with stays.
INSTANTIATE_TEST_SUITE_P(
    Orders, TIFFBlockReadOrderTest,
    ::testing::Values(
        // Small reads row by row: the reads across the last rows of a row of
        // tiles still need its tiles.
        ReadOrderCase{"RgbTilesSmallReadsInRows", kRgbTiles, cells(5, 5, 5), ReadOrder::kRows, 1,
                      false, 3},
        ReadOrderCase{"RgbTilesSmallReadsInRowsInterleaved", kRgbTiles, cells(6, 4, 4),
                      ReadOrder::kRows, 1, true, 3},
        ReadOrderCase{"RgbTilesSmallReadsUpwards", kRgbTiles, cells(5, 5, 5),
                      ReadOrder::kRowsUpwards, 1, false, 3},
        ReadOrderCase{"GreyTilesSmallReadsColumnByColumn", kGreyTiles, cells(5, 5, 5),
                      ReadOrder::kColumns, 1, false, 3},
        ReadOrderCase{"RgbTilesSmallReadsShuffled", kRgbTiles, cells(5, 5, 5), ReadOrder::kShuffled,
                      8, false, 3},
        ReadOrderCase{"OneBitTilesSmallReadsInRows", kOneBitTiles, cells(5, 5, 5), ReadOrder::kRows,
                      1, false, 3},
        // Reads that overlap the ones before them look at blocks again.
        ReadOrderCase{"UInt16PlanarTilesOverlappingReadsInRows", kPlanarTiles, cells(7, 7, 5),
                      ReadOrder::kRows, 1, false, 6},
        ReadOrderCase{"RgbTilesOverlappingRows", kRgbTiles, cells(0, 3, 2), ReadOrder::kRows, 1,
                      false, 3},
        // Rows of part of the image as reads of their own, as a reduction
        // asks for them: the blocks left and right of the scene are never
        // all read, and reads in order give them up once past (the last
        // passed stays).
        ReadOrderCase{"GreyStripsSceneRowsDownwards", kGreyStrips, sceneRows(4, 0, 27, 23, 1),
                      ReadOrder::kRows, 1, false, 2},
        ReadOrderCase{"GreyStripsSceneRowsUpwards", kGreyStrips, sceneRows(5, 2, 26, 19, 1),
                      ReadOrder::kRowsUpwards, 1, false, 2},
        // Every fourth row, as a large reduction reads them.
        ReadOrderCase{"GreyStripsEveryFourthRow", kGreyStrips, cells(0, 1, 4), ReadOrder::kRows, 1,
                      false, 2}),
    [](const ::testing::TestParamInfo<ReadOrderCase>& info) {
        return std::string(info.param.name);
    });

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
