// The index writer over images of known properties (memory readers handed
// out by file name): directories and WKT indices, merging of the combined
// image, failed adds and refreshes rolled back, removal with renumbering,
// gaps, clearing, and an overview file that the writer did not create.
#include "mosaics/PersistentImageStageWriter.h"
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIDelegates.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRStarTree.h"
#include "core/ZVIRef.h"
#include "filters/mosaic/ZVIMosaicFilter.h"
#include "mosaics/ZVTileReprojection.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <sys/stat.h>

using namespace Zenvarlabs;

namespace {

// Images exist here only as specs: the fixture registers one under a path and puts a dummy file
// there, the opener turns the spec into a memory reader at each open, and the writer under test
// builds its entries, tree and combined image from those readers. Tests change or erase a spec to
// play a file that changed or became unreadable, then check that the three still agree. The rule
// behind most checks is that a tree id is the position of its entry. Most images are 10 by 10 at a
// resolution of 1, so footprints are easy to add up.
struct ImageSpec {
    ZVIColorSpace colorSpace = ZVI_COLORSPACE_GRAY;
    uint16_t bands = 1;
    uint32_t width = 10;
    uint32_t height = 10;
    double x = 0.5;
    double y = 9.5;
    double xRes = 1.0;
    double yRes = -1.0;
    const char* wkt = nullptr;
    ZVIDataType dataType = ZVI_DATATYPE_UINT8;
};

// Hands out a new memory reader for every open of a known file name.
class MapOpener : public PersistentImageStageManager::FileOpener {
public:
    static MapOpener* create() { return new (std::nothrow) MapOpener(); }

    ZVStatus open(const ZVFileSpec& file, int32_t, ZVIImageStage** stage) override {
        ++opens;
        // The lookup needs the very path the image was registered under; any other gives status 1,
        // which the tests expect back from the writer unchanged.
        const auto found = images.find(file.getPath());
        if (found == images.end()) {
            return 1;
        }
        const ImageSpec& s = found->second;
        ZVTestMemoryReader* reader = ZVTestMemoryReader::create(
            ZVIPixel(s.colorSpace, s.bands, s.dataType), s.width, s.height);
        const ZVStatus status =
            reader->setGeoCoord(ZVIGeoCoord(s.x, s.y, s.xRes, s.yRes, 0, 0, s.wkt));
        // The reader is held by a plain pointer, so a failure has to release it here; on success
        // the caller takes over the reference.
        if (status != 0) {
            reader->release();
            return status;
        }
        *stage = reader;
        return 0;
    }

    std::map<std::string, ImageSpec> images;
    int opens = 0;
};

class IndexWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        opener_.reset(MapOpener::create());
        writer_.reset(PersistentImageStageWriter::create());
        // Without a definition the writer reprojects nothing; the test of coordinate systems
        // initializes the writer again with one. The temporary folder is the base that directories
        // are listed against.
        ASSERT_EQ(writer_->initialize(nullptr, spec(folder_.path()), opener_.get()), 0);
    }

    static ZVFileSpec spec(const std::string& path) { return ZVFileSpec(path.c_str(), 1); }

    // Registers an image under the name (a file of that name is made too).
    ZVFileSpec image(const std::string& name, const ImageSpec& s) {
        const std::string path = folder_.file(name);
        // Only one level of subfolder is made. The result is ignored because a second image in the
        // same subfolder finds it already there.
        if (name.find('/') != std::string::npos) {
            ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
        }
        // The content does not matter: size, type and position come from the spec, and the file
        // only has to exist.
        ZVTestTempFolder::writeFile(path, "x");
        opener_->images[path] = s;
        return spec(path);
    }

    std::vector<int32_t> treeIds() const {
        std::vector<int32_t> ids;
        std::unique_ptr<ZVIRStarTree::Iterator> it(writer_->getTree()->createIterator());
        int32_t id = 0;
        ZVIGeoRect rect;
        while (it->next(&id, &rect)) {
            ids.push_back(id);
        }
        // The order in which the tree yields its entries is not what the tests are about, so the
        // ids are sorted before they are compared with 0, 1, 2.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Members are destroyed in reverse order, so the writer and the opener are gone before the
    // folder is.
    ZVTestTempFolder folder_;
    ZVIRef<MapOpener> opener_;
    ZVIRef<PersistentImageStageWriter> writer_;
};

TEST_F(IndexWriterTest, DirectoriesAreListedOnceRelativeToTheIndex) {
    ASSERT_EQ(writer_->addImage(image("a.tif", {})), 0);
    ASSERT_EQ(writer_->addImage(image("b.tif", {.x = 10.5})), 0);
    ASSERT_EQ(writer_->addImage(image("sub/c.tif", {.x = 20.5})), 0);
    ASSERT_EQ(writer_->addImage(image("sub/d.tif", {.x = 30.5})), 0);
    const auto& entries = writer_->getEntries();
    ASSERT_EQ(entries.size(), 4u);
    // Index 0 means the index's own folder, which the directory list leaves out; index 1 is
    // therefore its first element, "sub".
    EXPECT_EQ(entries[0].directoryIndex, 0u);
    EXPECT_EQ(entries[1].directoryIndex, 0u);
    EXPECT_EQ(entries[2].directoryIndex, 1u);
    EXPECT_EQ(entries[3].directoryIndex, 1u);
    EXPECT_EQ(entries[3].name, "d.tif");
    EXPECT_EQ(writer_->getDirectories(), std::vector<std::string>{"sub"});
    // Without a definition nothing is reprojected and WKT indices are -1.
    EXPECT_EQ(entries[2].wktIndex, -1);
    EXPECT_EQ(entries[2].pixelArea, 1.0);
    EXPECT_STREQ(writer_->getEntryFileSpec(entries[3]).getPath(),
                 folder_.file("sub/d.tif").c_str());
    // The combined image covers the four footprints.
    EXPECT_EQ(writer_->getImageInfo()->getWidth(), 40u);
    EXPECT_EQ(writer_->getImageInfo()->getHeight(), 10u);
}

TEST_F(IndexWriterTest, GreyThenRgbMakesTheRecordRgbAndAlphaIsAdded) {
    ASSERT_EQ(writer_->addImage(image("g.tif", {})), 0);
    ASSERT_EQ(writer_->addImage(
                  image("c.tif", {.colorSpace = ZVI_COLORSPACE_RGB, .bands = 3, .x = 10.5})),
              0);
    EXPECT_EQ(writer_->getImageInfo()->getPixelProps().getColorSpace(), ZVI_COLORSPACE_RGB);
    ASSERT_EQ(writer_->addImage(
                  image("ca.tif", {.colorSpace = ZVI_COLORSPACE_RGB_ALPHA, .bands = 4, .x = 20.5})),
              0);
    const ZVIPixel& props = writer_->getImageInfo()->getPixelProps();
    EXPECT_EQ(props.getColorSpace(), ZVI_COLORSPACE_RGB_ALPHA);
    // Sample 3 is the added alpha band: the dynamic range has to grow along with the pixel layout,
    // or it would have no value for the new band.
    EXPECT_EQ(writer_->getImageInfo()->getMaxDynamicRange()->getSample(3).getValueAsDouble(),
              255.0);
}

TEST_F(IndexWriterTest, FailedAddLeavesTreeEntriesAndRecordAsTheyWere) {
    ASSERT_EQ(writer_->addImage(image("c.tif", {.colorSpace = ZVI_COLORSPACE_RGB, .bands = 3})), 0);
    // The width is kept because the refused image lies at 50.5: had its footprint been merged
    // before the failure, the record would be wider.
    const uint32_t width = writer_->getImageInfo()->getWidth();
    struct Case {
        const char* name;
        ImageSpec spec;
        ZVStatus status;
    };
    const Case cases[] = {
        {"k.tif",
         {.colorSpace = ZVI_COLORSPACE_CMYK, .bands = 4, .x = 50.5},
         ZVI_STS_Core_ImpedanceBandCount},
        // A file the opener cannot open.
        {"unknown.tif", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZVFileSpec file = image(c.name, c.spec);
        if (std::string(c.name) == "unknown.tif") {
            // The file stays on the disk but the opener no longer knows it, so the add fails at
            // opening, earlier than the CMYK case, which fails when merged with RGB.
            opener_->images.erase(file.getPath());
        }
        EXPECT_EQ(writer_->addImage(file), c.status);
        EXPECT_EQ(writer_->getEntries().size(), 1u);
        EXPECT_EQ(writer_->getNumImages(), 1u);
        // A leftover id from the failed add would show up here as a second element.
        EXPECT_EQ(treeIds(), std::vector<int32_t>{0});
        EXPECT_EQ(writer_->getImageInfo()->getWidth(), width);
        EXPECT_EQ(writer_->getImageInfo()->getPixelProps().getColorSpace(), ZVI_COLORSPACE_RGB);
    }
    // The next image takes the next id, matching its entry; a flipped image
    // is unrotated through the warp on its way in.
    ASSERT_EQ(writer_->addImage(image("g.tif", {.x = 10.5})), 0);
    // The id must be 1 although two adds have failed in between; a counter that kept running would
    // point past the entries.
    EXPECT_EQ(treeIds(), (std::vector<int32_t>{0, 1}));
    ASSERT_EQ(writer_->addImage(image("x.tif", {.x = 50.5, .xRes = -1.0})), 0);
    EXPECT_EQ(treeIds(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(writer_->getEntries().size(), 3u);
}

TEST_F(IndexWriterTest, FailedRefreshKeepsTheFootprint) {
    const ZVFileSpec a = image("a.tif", {});
    ASSERT_EQ(writer_->addImage(a), 0);
    ASSERT_EQ(writer_->addImage(image("b.tif", {.x = 10.5})), 0);
    // The file changed into one that no longer fits.
    opener_->images[a.getPath()] = ImageSpec{.colorSpace = ZVI_COLORSPACE_CMYK, .bands = 4};
    // Four CMYK bands do not fit the grey record. The old footprint must be back afterwards under
    // its old id, and the width stays at 20 columns.
    EXPECT_EQ(writer_->refreshImage(a), ZVI_STS_Core_ImpedanceBandCount);
    EXPECT_EQ(writer_->getEntries()[0].name, "a.tif");
    EXPECT_EQ(treeIds(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(writer_->getImageInfo()->getWidth(), 20u);
    // A refresh that works moves the footprint.
    opener_->images[a.getPath()] = ImageSpec{.x = -9.5};
    ASSERT_EQ(writer_->refreshImage(a), 0);
    EXPECT_EQ(treeIds(), (std::vector<int32_t>{0, 1}));
    // The image moved from 0..10 to -10..0 while the other still covers 10..20, so the combined
    // image spans 30 columns, the empty ten in the middle included.
    EXPECT_EQ(writer_->getImageInfo()->getWidth(), 30u);
    EXPECT_EQ(writer_->refreshImage(spec(folder_.file("none.tif"))), 1);
}

TEST_F(IndexWriterTest, RemovingRenumbersAndShrinks) {
    const ZVFileSpec first = image("a.tif", {.x = -9.5});
    ASSERT_EQ(writer_->addImage(first), 0);
    ASSERT_EQ(writer_->addImage(image("b.tif", {})), 0);
    ASSERT_EQ(writer_->addImage(image("c.tif", {.x = 10.5})), 0);
    EXPECT_EQ(writer_->getImageInfo()->getWidth(), 30u);
    // Removing entry 0 shifts the others down, so tree ids 1 and 2 have to become 0 and 1; an id
    // left at 2 would point past the two remaining entries. The combined image loses its first ten
    // columns and its x goes from -9.5 to 0.5.
    ASSERT_EQ(writer_->removeImage(first), 0);
    EXPECT_EQ(treeIds(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(writer_->getEntries()[0].name, "b.tif");
    EXPECT_EQ(writer_->getImageInfo()->getWidth(), 20u);
    EXPECT_DOUBLE_EQ(writer_->getImageInfo()->getGeoCoord()->getX(), 0.5);
    // The file is still there but no longer in the index, so a second removal answers 1.
    EXPECT_EQ(writer_->removeImage(first), 1);
}

TEST_F(IndexWriterTest, GapsBecomeNoDataOnlyWhenThereAreGaps) {
    ASSERT_EQ(writer_->addImage(image("a.tif", {})), 0);
    ASSERT_EQ(writer_->addImage(image("b.tif", {.x = 10.5})), 0);
    // The two images cover 0..10 and 10..20 side by side and fill the combined image, so no
    // no-data pixel may appear.
    ASSERT_EQ(writer_->markGapsAsNoData(), 0);
    EXPECT_EQ(writer_->getImageInfo()->getNoDataPixel(), nullptr);
    // The third image sits twenty rows higher, above the second: rows between them and the area
    // above the first are now covered by nothing.
    ASSERT_EQ(writer_->addImage(image("c.tif", {.x = 10.5, .y = 29.5})), 0);
    ASSERT_EQ(writer_->markGapsAsNoData(), 0);
    ASSERT_NE(writer_->getImageInfo()->getNoDataPixel(), nullptr);
    EXPECT_TRUE(writer_->getImageInfo()->getNoDataPixel()->isTypeMinimum());
}

// Float images mark their gaps with the lowest float: 0.0, the type's
// minimum in its natural range, is a value their data holds.
TEST_F(IndexWriterTest, FloatGapsBecomeTheLowestFloat) {
    ASSERT_EQ(writer_->addImage(image("a.tif", {.dataType = ZVI_DATATYPE_FLOAT32})), 0);
    ASSERT_EQ(
        writer_->addImage(image("c.tif", {.x = 10.5, .y = 29.5, .dataType = ZVI_DATATYPE_FLOAT32})),
        0);
    ASSERT_EQ(writer_->markGapsAsNoData(), 0);
    const ZVIPixel* noData = writer_->getImageInfo()->getNoDataPixel();
    ASSERT_NE(noData, nullptr);
    // The expected value is lowest(), the most negative float; min() would be the smallest
    // positive normal one.
    EXPECT_EQ(noData->getSample(0).getValueAsDouble(), std::numeric_limits<float>::lowest());
}

TEST_F(IndexWriterTest, ClearEmptiesTheIndex) {
    ASSERT_EQ(writer_->addImage(image("a.tif", {})), 0);
    ASSERT_EQ(writer_->clear(), 0);
    EXPECT_EQ(writer_->getNumImages(), 0u);
    EXPECT_EQ(writer_->getTree()->getNumEntries(), 0u);
    ZVIRef<ZVIImageStage> stage;
    // Id 0 was valid before the clear, so this shows that the entry is gone and that a failed call
    // leaves the reference empty.
    EXPECT_NE(writer_->createImageStage(0, stage.outParam()), 0);
    EXPECT_FALSE(stage);
}

TEST_F(IndexWriterTest, RemovingAnOverviewNeverDeletesAFileTheWriterDidNotCreate) {
    ASSERT_EQ(writer_->addImage(image("a.tif", {})), 0);
    const ZVFileSpec overview = image("overview.tif", {.width = 2, .height = 2, .xRes = 5});
    ASSERT_EQ(writer_->setOverview(overview), 0);
    ASSERT_NE(writer_->getOverviewEntry(), nullptr);
    // The overview was an existing file handed to the writer, so it has to outlive this call even
    // with true passed; only the entry goes away.
    EXPECT_EQ(writer_->removeOverview(true), 0);
    EXPECT_EQ(writer_->getOverviewEntry(), nullptr);
    EXPECT_TRUE(overview.exists());
}

TEST_F(IndexWriterTest, DefinitionIsTheFirstWktAndOtherSystemsAreReprojected) {
    // This replaces the initialization done in the fixture, now with a definition, which takes
    // place 0 among the WKTs before any image is added.
    ASSERT_EQ(writer_->initialize("EPSG:32631", spec(folder_.path()), opener_.get()), 0);
    ASSERT_EQ(writer_->getWkts().size(), 1u);
    EXPECT_NE(writer_->getWkts()[0].find("UTM zone 31N"), std::string::npos);
    ASSERT_EQ(writer_->addImage(image("a.tif", {})), 0);
    // The image states no system of its own and is filed under the definition; the one in degrees
    // below brings a second WKT and gets index 1.
    EXPECT_EQ(writer_->getEntries()[0].wktIndex, 0);
    EXPECT_EQ(writer_->addImage(
                  image("w.tif", {.x = 10.5,
                                  .wkt = "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS "
                                         "84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
                                         "UNIT[\"degree\",0.0174532925199433]]"})),
              0);
    ASSERT_EQ(writer_->getEntries().size(), 2u);
    EXPECT_EQ(writer_->getEntries()[1].wktIndex, 1);
    EXPECT_EQ(treeIds(), (std::vector<int32_t>{0, 1}));
    // The footprint is the tile's area in UTM metres, far larger than its
    // size in degrees.
    EXPECT_GT(writer_->getEntries()[1].pixelArea, 1000.0);
}

// Stops the walk at the given poll.
class StopAfter : public ZVIInterruptDelegate {
public:
    explicit StopAfter(int polls) : polls_(polls) {}
    // The count drops before it is compared: with 2, the first poll answers 0 and the second 7.
    // Later polls answer 0 again, so a walk that ignored the 7 would run to its end.
    ZVStatus checkInterrupt() override { return --polls_ == 0 ? 7 : 0; }

private:
    int polls_;
};

TEST_F(IndexWriterTest, CollectingWalksFilesFirstSkipsFailuresAndStopsWhenInterrupted) {
    // The files are made out of order, so the sorted names below cannot come from the order of
    // creation.
    image("b.tif", {});
    image("a.tif", {});
    image("sub/c.tif", {});
    // This file bypasses the registration, so the opener refuses it and the walk has to go on
    // without it.
    ZVTestTempFolder::writeFile(folder_.file("notes.txt"), "not an image");
    std::vector<ZVIndexEntry> entries;
    ASSERT_EQ(writer_->collectEntries(spec(folder_.path()), &entries, nullptr), 0);
    std::vector<std::string> names;
    for (const ZVIndexEntry& entry : entries) {
        names.push_back(entry.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.tif", "b.tif", "c.tif"}));
    EXPECT_EQ(entries[2].directoryIndex, 1u);
    // Collecting touches neither the tree nor the combined image.
    EXPECT_EQ(writer_->getTree()->getNumEntries(), 0u);
    EXPECT_EQ(writer_->getImageInfo(), nullptr);
    StopAfter stop(2);
    // Emptied so that the count below belongs to the interrupted walk alone.
    entries.clear();
    EXPECT_EQ(writer_->collectEntries(spec(folder_.path()), &entries, &stop), 7);
    // An interrupted walk passes on the delegate's status and keeps what it had collected so far.
    EXPECT_EQ(entries.size(), 2u);
}

TEST_F(IndexWriterTest, WritingNeedsAnImage) {
    // The refusal has to come before the file is created, or an empty index would be left behind.
    EXPECT_EQ(writer_->write(spec(folder_.file("empty.index"))), ZVI_STS_BadContext);
    EXPECT_FALSE(spec(folder_.file("empty.index")).exists());
}

TEST(IndexTileGridTest, StepIsTheSquareRootOfTheAreaRatio) {
    struct Case {
        double tileArea;
        double combinedArea;
        double step;
    };
    // For a tile area of 64 and a combined area of 4 the ratio is 16 and the step 4. The last
    // case, 0.25 to 1, gives 0.5: finer tiles are not raised to a step of 1.
    const Case cases[] = {{1, 1, 1}, {4, 1, 2}, {16, 1, 4}, {64, 4, 4}, {0.25, 1, 0.5}};
    for (const Case& c : cases) {
        EXPECT_EQ(zvIndexTileStep(c.tileArea, c.combinedArea), c.step)
            << c.tileArea << " / " << c.combinedArea;
    }
    const ZVIGeoCoord combined(0, 0, 2, -2, 0, 0, nullptr);
    // The combined pixel is 2 by 2, area 4, so a tile area of 16 gives a step of 2 and a
    // resolution of 4 and -4. The sign of each axis is kept, and the WKT is the one passed in, as
    // the combined coordinates have none.
    const ZVIGeoCoord target = zvIndexTileTarget(combined, "LOCAL_CS[\"x\"]", 16.0);
    EXPECT_EQ(target.getXRes(), 4.0);
    EXPECT_EQ(target.getYRes(), -4.0);
    EXPECT_STREQ(target.getWKT(), "LOCAL_CS[\"x\"]");
}

} // namespace
