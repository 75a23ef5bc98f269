// Reading an index as a mosaic: tiles are opened only when a strip needs
// them and closed after their last strip, so open tiles stay bounded by what
// one strip meets; a read at or below the overview's magnification opens no
// tile at all.
#include "common/ZVTestMosaicTiles.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "filters/mosaic/ZVIMosaicFilter.h"
#include "mosaics/PersistentImageStageWriter.h"
#include "mosaics/ZVMosaicOpeners.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"

#include <gtest/gtest.h>
#include <new>
#include <set>
#include <string>

using namespace Zenvarlabs;

namespace {

// The simple opener, counting what it opens.
class CountingOpener : public PersistentImageStageManager::FileOpener {
public:
    // Gives null when memory runs out. The callers put the pointer into a ZVIRef, which then holds
    // the object.
    static CountingOpener* create() { return new (std::nothrow) CountingOpener(); }
    ZVStatus open(const ZVFileSpec& file, int32_t kind, ZVIImageStage** stage) override {
        // Recorded before the call is passed on, so an open that fails is counted too.
        opened.insert(file.getFileName());
        ++opens;
        return simple->open(file, kind, stage);
    }
    ZVIRef<PersistentImageStageManager::SimpleFileOpener> simple{
        PersistentImageStageManager::SimpleFileOpener::create()};
    // A multiset, so that a file opened twice stands in it twice and an exact comparison also
    // proves the number of opens.
    std::multiset<std::string> opened;
    int opens = 0;
};

// Four by four tiles of 32 pixels give a mosaic of 128 x 128.
constexpr int kGrid = 4;
constexpr int kTile = 32;

class IndexMosaicReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZVIRef<PersistentImageStageWriter> writer(PersistentImageStageWriter::create());
        // An opener just for building, so that files opened while the index is made do not show in
        // the counts of the tests.
        ZVIRef<CountingOpener> building(CountingOpener::create());
        ASSERT_EQ(
            writer->initialize(nullptr, ZVFileSpec(folder_.path().c_str(), 1), building.get()), 0);
        for (int row = 0; row < kGrid; ++row) {
            for (int col = 0; col < kGrid; ++col) {
                std::string name = "t";
                name += std::to_string(row) + std::to_string(col) + ".tg3";
                // Row 0 is the northernmost. Row 1, column 2 has its first pixel's centre at x =
                // 64.5 and y = 95.5, and the fill number 6; the numbers 0 to 15 differ from tile
                // to tile.
                ASSERT_TRUE(zvTestWriteTessaraTile(
                    zvTestMakeTile(kTile, kTile, 1, col * kTile + 0.5, (kGrid - row) * kTile - 0.5,
                                   1.0, row * kGrid + col),
                    folder_.file(name)));
                ASSERT_EQ(writer->addImage(ZVFileSpec(folder_.file(name).c_str(), 1)), 0);
            }
        }
        // 32 x 32 pixels of size 4 cover the same 128 x 128 units as the tiles. The first pixel's
        // centre is therefore 2 units in from each edge, not 0.5.
        ASSERT_TRUE(zvTestWriteTessaraTile(zvTestMakeTile(kGrid * kTile / 4, kGrid * kTile / 4, 1,
                                                          2.0, kGrid * kTile - 2.0, 4.0, 99),
                                           folder_.file("overview.tg3")));
        // Has to be written before setOverview(), as the same writer then produces the second
        // index with the overview in it.
        ASSERT_EQ(writer->write(ZVFileSpec(folder_.file("plain.index").c_str(), 1)), 0);
        ASSERT_EQ(writer->setOverview(ZVFileSpec(folder_.file("overview.tg3").c_str(), 1)), 0);
        ASSERT_EQ(writer->write(ZVFileSpec(folder_.file("overview.index").c_str(), 1)), 0);
    }

    // The index's mosaic over a counting opener.
    ZVIRef<ZVIMosaicFilter> open(const std::string& name, ZVIRef<CountingOpener>* opener) {
        opener->reset(CountingOpener::create());
        manager_.reset(PersistentImageStageManager::create());
        EXPECT_EQ(manager_->open(ZVFileSpec(folder_.file(name).c_str(), 1), opener->get()), 0);
        ZVIRef<ZVIMosaicFilter> mosaic(ZVIMosaicFilter::create());
        EXPECT_EQ(mosaic->initializeFromIndex(manager_.get(), *manager_->getImageInfo(),
                                              manager_->getTree(), 0),
                  0);
        return mosaic;
    }

    ZVTestTempFolder folder_;
    ZVIRef<PersistentImageStageManager> manager_;
};

TEST_F(IndexMosaicReadTest, TilesOpenPerStripAndCloseAfterTheirLastStrip) {
    ZVIRef<CountingOpener> opener;
    ZVIRef<ZVIMosaicFilter> mosaic = open("plain.index", &opener);
    ASSERT_EQ(mosaic->getWidth(), uint32_t(kGrid * kTile));
    EXPECT_EQ(opener->opens, 0) << "no tile is opened before a read";
    // 16 strips for the whole mosaic, four to each row of tiles, so a tile has to stay open across
    // strips to be opened just once.
    ASSERT_EQ(mosaic->setStripHeight(8), 0);
    int peak = 0;
    const ZVStatus status = zvTestReadStrips(
        *mosaic, mosaic->getPixelProps(), ZVIScene(0, 0, kGrid * kTile, kGrid * kTile, 1.0),
        nullptr, [&](int32_t, const ZVIScene&, ZVISceneBuffer&) {
            // Counted from inside the strip callback, while the read is going on; after the read
            // the tiles are closed and the peak could not be seen.
            int open = 0;
            for (uint32_t i = 0; i < mosaic->getStageManager()->getNumImages(); ++i) {
                open += mosaic->isTileOpen(i) ? 1 : 0;
            }
            peak = std::max(peak, open);
        });
    ASSERT_EQ(status, 0);
    // Strips of 8 rows never meet more than one row of tiles.
    EXPECT_LE(peak, kGrid);
    // Guards the upper bound: if no tile were ever reported open, that check would pass without
    // showing anything.
    EXPECT_GE(peak, 1);
    // Every tile opened once, none left open.
    EXPECT_EQ(opener->opens, kGrid * kGrid);
    for (uint32_t i = 0; i < mosaic->getStageManager()->getNumImages(); ++i) {
        EXPECT_FALSE(mosaic->isTileOpen(i)) << i;
    }
}

TEST_F(IndexMosaicReadTest, OverviewReadOpensNoTile) {
    ZVIRef<CountingOpener> opener;
    ZVIRef<ZVIMosaicFilter> mosaic = open("overview.index", &opener);
    ASSERT_TRUE(mosaic->hasOverview());
    // An 8 x 8 scene at 1/16, well below the overview's own 1/4, so the overview has enough detail
    // for the entire read.
    const ZVStatus status = zvTestReadStrips(
        *mosaic, mosaic->getPixelProps(),
        ZVIScene(0, 0, kGrid * kTile / 16.0, kGrid * kTile / 16.0, 1.0 / 16), nullptr);
    ASSERT_EQ(status, 0);
    // Compares the full set of names: the overview opened once and no tile beside it.
    EXPECT_EQ(opener->opened, std::multiset<std::string>{"overview.tg3"});
}

TEST_F(IndexMosaicReadTest, FactoryOpensIndexesOnceRegistered) {
    // Must come before createImageReader(), which finds the index format through what is
    // registered here.
    zvRegisterMosaicOpeners();
    ZVIRef<ZVIImageStage> stage;
    ZVIRef<ZVIImageStageManager> manager;
    ASSERT_EQ(createImageReader(ZVFileSpec(folder_.file("plain.index").c_str(), 1),
                                ZVI_FORMAT_INDEX, ZVISideFileUse{.worldFile = false},
                                stage.outParam(), manager.outParam()),
              0);
    // The width comes from the index; the read after it shows that the stage also delivers the
    // tiles' pixels while the test holds both the stage and its manager.
    EXPECT_EQ(stage->getWidth(), uint32_t(kGrid * kTile));
    EXPECT_EQ(zvTestReadStrips(*stage, stage->getPixelProps(),
                               ZVIScene(0, 0, kGrid * kTile, kGrid * kTile, 1.0), nullptr),
              0);
}

} // namespace
