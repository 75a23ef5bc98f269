/*
 * Checks the ways from a file and a format kind to a stage or a stage manager: which kinds and
 * names are accepted, which side files and overrides count, and what is handed out on failure.
 * Most tests install a stub opener through OpenerScope, so the image file's content does not
 * matter and the stub decides whether the open succeeds, fails or leaves something half-made. The
 * openers and the live counts are shared by the whole process. A scope therefore puts the former
 * opener back, and TearDown expects the counts of memory readers and counting managers to be zero
 * again.
 */
#include "opening/ZVIImageCreator.h"

#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "opening/ImageFormatKind.h"
#include "tessara/readers/TessaraImageStageManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace Zenvarlabs;

namespace {

// A manager that only counts its instances, handed out with a stage.
class CountingManager : public ZVIImageStageManager {
public:
    // One count for the whole process, so a manager leaked by one test would also upset the counts
    // of those after it.
    static inline std::atomic<int> live{0};
    CountingManager() { ++live; }

protected:
    // Protected, so a test can neither delete a manager nor put one on the stack; it has to go
    // through its references.
    ~CountingManager() override { --live; }
};

// Opens any file as an 8 x 6 RGB test image that reads the world file beside
// it when asked to, as the file readers do.
ZVStatus openWithWorldFile(const ZVFileSpec& file, int32_t, ZVISideFileUse sideFiles,
                           ZVIImageStage** stage, ZVIImageStageManager**) {
    ZVTestMemoryReader* reader = ZVTestMemoryReader::createRGB8(8, 6);
    if (reader == nullptr) {
        return ZVI_STS_OutOfMemory;
    }
    *stage = reader;
    // The stage is already in the caller's hands when init fails, so the caller has to release it.
    // The world file switch goes to init, while readWorldFile is called either way.
    if (ZVStatus status = reader->init(sideFiles.worldFile); status != ZVI_STS_Success) {
        return status;
    }
    // Whether a world file was found is not passed on; only the status counts.
    bool found = false;
    return reader->readWorldFile(file, &found, true);
}

// Hands out a stage with a manager the stage depends on.
ZVStatus openWithManager(const ZVFileSpec&, int32_t, ZVISideFileUse, ZVIImageStage** stage,
                         ZVIImageStageManager** manager) {
    *stage = ZVTestMemoryReader::createRGB8(4, 4);
    *manager = new CountingManager();
    return ZVI_STS_Success;
}

ZVStatus openFailing(const ZVFileSpec&, int32_t, ZVISideFileUse, ZVIImageStage** stage,
                     ZVIImageStageManager**) {
    *stage = ZVTestMemoryReader::createRGB8(4, 4); // half-made
    // A status of the test's own, so seeing it at the far end proves that the opener's status came
    // through unchanged.
    return 7123;
}

// Makes a stage and the manager it depends on, then fails.
ZVStatus openFailingWithManager(const ZVFileSpec&, int32_t, ZVISideFileUse, ZVIImageStage** stage,
                                ZVIImageStageManager** manager) {
    *stage = ZVTestMemoryReader::createRGB8(4, 4);
    *manager = new CountingManager();
    // Differs from openFailing's 7123, so a test can tell which stub failed.
    return 7124;
}

// Succeeds with a stage that refuses every pixel override (a filter with
// nothing before it) and a manager.
ZVStatus openRefusingOverrides(const ZVFileSpec&, int32_t, ZVISideFileUse, ZVIImageStage** stage,
                               ZVIImageStageManager** manager) {
    *stage = ZVTestPassFilter::create(nullptr);
    *manager = new CountingManager();
    // The open itself succeeds, so the failure comes later, when an override is set on a stage and
    // manager that already exist.
    return ZVI_STS_Success;
}

// Installs an opener for one kind for the life of the object.
class OpenerScope {
public:
    // setReaderOpener installs the new opener and returns the one it replaces, which may be null.
    // A null opener can be installed as well, to take a kind's reader away.
    OpenerScope(int32_t kind, ZVIReaderOpener opener)
        : kind_(kind), previous_(ZVIImageCreator::setReaderOpener(kind, opener)) {}
    // Runs also when an ASSERT leaves the test early, so no stub stays behind for other tests.
    // Nested scopes for one kind unwind in the right order.
    ~OpenerScope() { ZVIImageCreator::setReaderOpener(kind_, previous_); }

private:
    int32_t kind_;
    ZVIReaderOpener previous_;
};

class ImageCreatorTest : public ::testing::Test {
protected:
    // Runs after the test body's own references are gone, so a count above zero means that
    // something was never released.
    void TearDown() override {
        EXPECT_EQ(ZVTestMemoryReader::liveCount(), 0);
        EXPECT_EQ(CountingManager::live.load(), 0);
    }

    // One byte is enough for the stub openers, which do not look into the image file.
    std::string makeFile(const std::string& name, const std::string& bytes = "x") {
        const std::string path = folder_.file(name);
        ZVTestTempFolder::writeFile(path, bytes);
        return path;
    }

    ZVTestTempFolder folder_;
};

TEST_F(ImageCreatorTest, KindsWithoutReaderAreBadFormats) {
    const ZVFileSpec file(makeFile("a.dat").c_str(), 1);
    // Together with the kinds of the next test these cover -1 to 29 without a gap or an overlap.
    for (int32_t kind : {-1, 0, 12, 19, 20, 21, 22, 23, 28, 29}) {
        // The outs start as invalid addresses, so finding null shows that the factory cleared them
        // even though it refused the kind. They are raw pointers because a ZVIRef would take such
        // an address for an object to release.
        ZVIImageStage* stage = reinterpret_cast<ZVIImageStage*>(0x1);
        ZVIImageStageManager* manager = reinterpret_cast<ZVIImageStageManager*>(0x1);
        EXPECT_EQ(createImageReader(file, kind, ZVISideFileUse{}, &stage, &manager), 50801) << kind;
        EXPECT_EQ(stage, nullptr);
        EXPECT_EQ(manager, nullptr);
    }
}

TEST_F(ImageCreatorTest, KindsWhoseReaderIsMissingSayFormatNotSupported) {
    const ZVFileSpec file(makeFile("a.dat").c_str(), 1);
    for (int32_t kind :
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 24, 25, 26, 27}) {
        // Only kinds without an opener are checked, so the more readers a build has, the fewer
        // statuses are compared here.
        if (ZVIImageCreator::getReaderOpener(kind) != nullptr) {
            continue; // wired in this build
        }
        ZVIRef<ZVIImageStage> stage;
        ZVIRef<ZVIImageStageManager> manager;
        EXPECT_EQ(
            createImageReader(file, kind, ZVISideFileUse{}, stage.outParam(), manager.outParam()),
            50814)
            << kind;
        EXPECT_FALSE(stage);
    }
}

TEST_F(ImageCreatorTest, GdalKindsTakeOnlyExistingPlainFiles) {
    const std::string plain = makeFile("a.png");
    // The file exists, but below only its bare name "PNG:b.png" is passed, which reads like a
    // driver prefix followed by a name.
    const std::string colonName = makeFile("PNG:b.png");
    const struct {
        std::string path;
        ZVStatus status;
    } cases[] = {
        {plain, 50814}, // accepted; this build has no reader for it yet
        {"/vsimem/a.png", 50311},
        {"/vsicurl/http://example.com/a.png", 50311},
        {"http://example.com/a.png", 50311},
        {"PNG_DRIVER:" + plain, 50311},
        {colonName.substr(colonName.rfind('/') + 1), 50311},
        {folder_.file("missing.png"), 50311},
        {folder_.path(), 50311},
        {"", 50311},
    };
    // With the PNG reader taken away, an accepted name ends in 50814 and a refused one in 50311.
    // The two statuses thus tell whether the name check was passed, without a real PNG file.
    OpenerScope none(ZVI_FORMAT_PNG, nullptr);
    for (const auto& c : cases) {
        ZVIRef<ZVIImageStage> stage;
        ZVIRef<ZVIImageStageManager> manager;
        EXPECT_EQ(createImageReader(ZVFileSpec(c.path.c_str(), 1), ZVI_FORMAT_PNG,
                                    ZVISideFileUse{.worldFile = false}, stage.outParam(),
                                    manager.outParam()),
                  c.status)
            << c.path;
        // The check called on its own has to agree with the factory: 0 for the plain file and a
        // failure for every other name.
        EXPECT_EQ(zvCheckPlainInputFile(ZVFileSpec(c.path.c_str(), 1)) == 0, c.status != 50311)
            << c.path;
    }
}

TEST_F(ImageCreatorTest, WorldFileIsReadOnlyWhenTheFlagAllowsIt) {
    const std::string image = makeFile("scene.ras");
    // The lines are the x size, two rotation terms, the y size, and the x and y of the upper left
    // pixel's centre.
    makeFile("scene.rsw", "2\n0\n0\n-3\n100.5\n200.5\n");
    OpenerScope scope(ZVI_FORMAT_RAST, openWithWorldFile);
    // The third round allows the .aux.xml alone, which must not let the world file in as well.
    for (int32_t flags : {int32_t{ZVI_OPEN_WORLD_FILE}, 0, int32_t{ZVI_OPEN_AUX_XML}}) {
        ZVIRef<ZVIImageStage> stage;
        ZVIRef<ZVIImageStageManager> manager;
        ASSERT_EQ(openImageWithGeoreferencing(stage.outParam(), manager.outParam(),
                                              ZVFileSpec(image.c_str(), 1), ZVI_FORMAT_RAST, 0,
                                              nullptr, nullptr, flags, true),
                  0);
        const ZVIGeoCoord* geo = stage->getGeoCoord();
        ASSERT_NE(geo, nullptr);
        // A world file gives pixel centres, so its 100.5 comes back as it is, with no half pixel
        // added.
        if (flags & ZVI_OPEN_WORLD_FILE) {
            EXPECT_DOUBLE_EQ(geo->getX(), 100.5);
            EXPECT_DOUBLE_EQ(geo->getYRes(), -3);
            EXPECT_FALSE(stage->isGeoCoordGenerated());
        } else {
            // Without the world file the grid is generated: the image has 6 rows, and the top one
            // lies at y = 6 - 1 = 5.
            EXPECT_TRUE(stage->isGeoCoordGenerated());
            EXPECT_DOUBLE_EQ(geo->getY(), 5);
        }
    }
}

TEST_F(ImageCreatorTest, AuxXmlSideFileIsReadOnlyWhenAllowedAndWins) {
    const std::string image = makeFile("scene.ras");
    makeFile("scene.rsw", "2\n0\n0\n-3\n100.5\n200.5\n");
    makeFile("scene.ras.aux.xml",
             "<PAMDataset>\n  <GeoTransform>1000, 2, 0, 5000, 0, -2</GeoTransform>\n"
             "</PAMDataset>\n");
    OpenerScope scope(ZVI_FORMAT_RAST, openWithWorldFile);
    // The GeoTransform starts at the outer corner of the first pixel, so its centre is 1000 + 2 /
    // 2 = 1001. The world file's 100.5 is a centre already and shows only when the .aux.xml is not
    // allowed.
    const struct {
        int32_t flags;
        double x;
    } cases[] = {
        {ZVI_OPEN_WORLD_FILE | ZVI_OPEN_AUX_XML, 1001},
        {ZVI_OPEN_AUX_XML, 1001},
        {ZVI_OPEN_WORLD_FILE, 100.5},
    };
    for (const auto& c : cases) {
        ZVIRef<ZVIImageStage> stage;
        ZVIRef<ZVIImageStageManager> manager;
        ASSERT_EQ(openImageWithGeoreferencing(stage.outParam(), manager.outParam(),
                                              ZVFileSpec(image.c_str(), 1), ZVI_FORMAT_RAST, 0,
                                              nullptr, nullptr, c.flags, true),
                  0);
        ASSERT_NE(stage->getGeoCoord(), nullptr);
        EXPECT_DOUBLE_EQ(stage->getGeoCoord()->getX(), c.x) << c.flags;
    }
}

TEST_F(ImageCreatorTest, PixelOverridesReachTheStage) {
    const std::string image = makeFile("scene.ras");
    OpenerScope scope(ZVI_FORMAT_RAST, openWithWorldFile);
    ZVIPixel background(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    // The two pixels get different values, 9 and 3, so overrides passed on in the wrong order
    // would show.
    background.setAllUInt8(9);
    ZVIPixel noData(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    noData.setAllUInt8(3);
    ZVIRef<ZVIImageStage> stage;
    ZVIRef<ZVIImageStageManager> manager;
    // The world file is allowed but there is none beside the image; the open has to succeed all
    // the same.
    ASSERT_EQ(openImageWithGeoreferencing(stage.outParam(), manager.outParam(),
                                          ZVFileSpec(image.c_str(), 1), ZVI_FORMAT_RAST, 0,
                                          &background, &noData, ZVI_OPEN_WORLD_FILE, true),
              0);
    ASSERT_NE(stage->getBackgroundPixel(), nullptr);
    EXPECT_EQ(stage->getBackgroundPixel()->getSampleUInt8(1), 9);
    ASSERT_NE(stage->getNoDataPixel(), nullptr);
    EXPECT_EQ(stage->getNoDataPixel()->getSampleUInt8(2), 3);
}

// The stub returns 7123 with a stage already in the out parameter. The open has to release that
// stage and set the out to null; TearDown would notice a stage that was merely forgotten.
TEST_F(ImageCreatorTest, FailedOpenLeavesNothingBehind) {
    const std::string image = makeFile("scene.ras");
    OpenerScope scope(ZVI_FORMAT_RAST, openFailing);
    ZVIImageStage* stage = nullptr;
    ZVIImageStageManager* manager = nullptr;
    EXPECT_EQ(openImageWithGeoreferencing(&stage, &manager, ZVFileSpec(image.c_str(), 1),
                                          ZVI_FORMAT_RAST, 0, nullptr, nullptr, 0, true),
              7123);
    EXPECT_EQ(stage, nullptr);
    EXPECT_EQ(manager, nullptr);
}

// Whatever step fails, the caller gets two null outs and every stage and
// manager made on the way is released.
TEST_F(ImageCreatorTest, FailuresHandOutNothingHalfMade) {
    const std::string image = makeFile("scene.ras");
    const ZVFileSpec file(image.c_str(), 1);
    ZVIPixel pixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    // The first two cases fail inside the opener, once for each entry point. In the last two the
    // opener succeeds and the stage refuses an override, so a finished stage and manager have to
    // be taken back.
    const struct {
        const char* what;
        ZVIReaderOpener opener;
        bool withGeoreferencing;
        const ZVIPixel* background;
        const ZVIPixel* noData;
        ZVStatus status;
    } cases[] = {
        {"reader fails after making both", openFailingWithManager, false, nullptr, nullptr, 7124},
        {"open fails in the reader", openFailingWithManager, true, nullptr, nullptr, 7124},
        {"background refused", openRefusingOverrides, true, &pixel, nullptr, ZVI_STS_BadContext},
        {"no-data refused", openRefusingOverrides, true, nullptr, &pixel, ZVI_STS_BadContext},
    };
    for (const auto& c : cases) {
        OpenerScope scope(ZVI_FORMAT_RAST, c.opener);
        ZVIImageStage* stage = nullptr;
        ZVIImageStageManager* manager = nullptr;
        // createImageReader takes no overrides, so the background and no-data pixels matter only
        // on the other branch.
        const ZVStatus status =
            c.withGeoreferencing
                ? openImageWithGeoreferencing(&stage, &manager, file, ZVI_FORMAT_RAST, 0,
                                              c.background, c.noData, 0, true)
                : createImageReader(file, ZVI_FORMAT_RAST, ZVISideFileUse{.worldFile = false},
                                    &stage, &manager);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(stage, nullptr) << c.what;
        EXPECT_EQ(manager, nullptr) << c.what;
        zvReleaseAndClear(&stage); // keeps the counts below about this case only
        zvReleaseAndClear(&manager);
        EXPECT_EQ(ZVTestMemoryReader::liveCount(), 0) << c.what;
        // TearDown does not look at the pass filters, so a leaked one is caught only here.
        EXPECT_EQ(ZVTestPassFilter::liveCount(), 0) << c.what;
        EXPECT_EQ(CountingManager::live.load(), 0) << c.what;
    }
}

// No test here registers openers for the list kinds, so both end in 50814 although the kind of the
// list's members is given.
TEST_F(ImageCreatorTest, ListMosaicsWaitForTheirReader) {
    const std::string list = makeFile("tiles.txt", "a.tif\n");
    for (int32_t kind : {ZVI_FORMAT_AUX, ZVI_FORMAT_TXT}) {
        ZVIRef<ZVIImageStage> stage;
        ZVIRef<ZVIImageStageManager> manager;
        EXPECT_EQ(openImageWithGeoreferencing(stage.outParam(), manager.outParam(),
                                              ZVFileSpec(list.c_str(), 1), kind, ZVI_FORMAT_TIFF,
                                              nullptr, nullptr, 0, true),
                  50814);
    }
}

TEST_F(ImageCreatorTest, StageManagerWrapsSingleFiles) {
    const std::string image = makeFile("scene.ras");
    makeFile("scene.rsw", "2\n0\n0\n-3\n100.5\n200.5\n");
    OpenerScope scope(ZVI_FORMAT_RAST, openWithWorldFile);

    ZVIImageStageManager* missing = nullptr;
    // A file that does not exist is reported as 1 when the manager is asked for, not later when a
    // stage is made.
    EXPECT_EQ(createImageStageManager(&missing, ZVFileSpec(folder_.file("none.ras").c_str(), 1),
                                      ZVI_FORMAT_RAST, 0, 0),
              1);
    EXPECT_EQ(missing, nullptr);

    // The manager has to remember the flags, as the world file is read only when a stage is made.
    for (int32_t flags : {0, int32_t{ZVI_OPEN_WORLD_FILE}}) {
        ZVIRef<ZVIImageStageManager> manager;
        ASSERT_EQ(createImageStageManager(manager.outParam(), ZVFileSpec(image.c_str(), 1),
                                          ZVI_FORMAT_RAST, 0, flags),
                  0);
        ASSERT_EQ(manager->getNumImages(), 1u);
        auto* wrapper = dynamic_cast<ZVIImageCreator::WrapperImageStageManager*>(manager.get());
        ASSERT_NE(wrapper, nullptr);
        // A single file has no second file of its own, so both specs name the image.
        EXPECT_STREQ(wrapper->getImageFileSpec(0).getPath(), image.c_str());
        EXPECT_STREQ(wrapper->getImageSecondaryFileSpec(0).getPath(), image.c_str());
        ZVIRef<ZVIImageStage> stage;
        ASSERT_EQ(manager->createImageStage(0, stage.outParam()), 0);
        // Without flags the grid is generated; with the world file allowed it comes from
        // scene.rsw.
        EXPECT_EQ(stage->isGeoCoordGenerated(), flags == 0);
    }
}

TEST_F(ImageCreatorTest, ContainerKindsNeedTheirOwnManagers) {
    const std::string image = makeFile("a.ntf");
    // These kinds must not fall back to the wrapper, which would present the list as one image.
    for (int32_t kind : {ZVI_FORMAT_AUX, ZVI_FORMAT_TXT}) {
        ZVIRef<ZVIImageStageManager> manager;
        EXPECT_EQ(
            createImageStageManager(manager.outParam(), ZVFileSpec(image.c_str(), 1), kind, 0, 0),
            50814)
            << kind;
        EXPECT_FALSE(manager);
    }
    // JPEG 2000 has its manager: a file that is no JPEG 2000 file is refused
    // with the source's own status, and no manager is handed out.
    ZVIRef<ZVIImageStageManager> jp2;
    EXPECT_EQ(
        createImageStageManager(jp2.outParam(), ZVFileSpec(image.c_str(), 1), ZVI_FORMAT_JP2, 0, 0),
        50952);
    EXPECT_FALSE(jp2);
    // NITF has its manager: a file that is no NITF file is refused with the
    // manager's own status, and no manager is handed out.
    ZVIRef<ZVIImageStageManager> nitf;
    const ZVStatus status = createImageStageManager(nitf.outParam(), ZVFileSpec(image.c_str(), 1),
                                                    ZVI_FORMAT_NITF, 0, 0);
    // Both bounds are exclusive: a status from 51201 to 51299 passes, so the test does not depend
    // on which check refuses the file.
    EXPECT_GT(status, 51200);
    EXPECT_LT(status, 51300);
    EXPECT_FALSE(nitf);
}

// A Tessara file gets the Tessara stage manager (its tiles are its images),
// not a wrapper; a file that is no Tessara file makes none.
TEST_F(ImageCreatorTest, TessaraFilesGetTheTessaraManager) {
    // A real sample file, opened without a stub, so this test runs the Tessara reader itself.
    const std::string sample = std::string(ZV_TEST_DATA_DIR) + "/samples/rgb-256.tg4";
    ZVIRef<ZVIImageStageManager> manager;
    ASSERT_EQ(createImageStageManager(manager.outParam(), ZVFileSpec(sample.c_str(), 1),
                                      ZVI_FORMAT_TESSARA, 0, ZVI_OPEN_WORLD_FILE),
              0);
    auto* tessara = dynamic_cast<TessaraImageStageManager*>(manager.get());
    ASSERT_NE(tessara, nullptr);
    EXPECT_EQ(tessara->getStreamUsage(), 3);
    EXPECT_TRUE(tessara->hasTG4Data());
    ASSERT_EQ(manager->getNumImages(), 1u);
    ZVIRef<ZVIImageStage> stage;
    ASSERT_EQ(manager->createImageStage(0, stage.outParam()), 0);
    EXPECT_EQ(stage->getWidth(), 256u);
    EXPECT_EQ(stage->getHeight(), 256u);

    const std::string notTessara = makeFile("fake.tg4", "not a tessara file at all");
    ZVIImageStageManager* none = nullptr;
    // The exact status is left open; what counts is that the open fails and hands out no manager.
    EXPECT_NE(
        createImageStageManager(&none, ZVFileSpec(notTessara.c_str(), 1), ZVI_FORMAT_TESSARA, 0, 0),
        0);
    EXPECT_EQ(none, nullptr);
    // A missing file gives the same 1 as for the wrapped kinds, which sets it apart from a file
    // with the wrong content.
    EXPECT_EQ(createImageStageManager(&none, ZVFileSpec(folder_.file("none.tg4").c_str(), 1),
                                      ZVI_FORMAT_TESSARA, 0, 0),
              1);
    EXPECT_EQ(none, nullptr);
}

TEST_F(ImageCreatorTest, WrapperKeepsTheManagersOfItsStages) {
    const std::string image = makeFile("a.ntf");
    OpenerScope scope(ZVI_FORMAT_NITF, openWithManager);
    ZVIRef<ZVIImageCreator::WrapperImageStageManager> wrapper(
        ZVIImageCreator::WrapperImageStageManager::create());
    // The file and kind have to be set before a stage is asked for. The wrapper is made directly
    // here, as createImageStageManager would give this kind its own manager.
    wrapper->setFile(ZVFileSpec(image.c_str(), 1), ZVI_FORMAT_NITF,
                     ZVISideFileUse{.worldFile = false});
    {
        ZVIRef<ZVIImageStage> first;
        ZVIRef<ZVIImageStage> second;
        // Each call opens the file again, so two stages bring two managers.
        ASSERT_EQ(wrapper->createImageStage(0, first.outParam()), 0);
        ASSERT_EQ(wrapper->createImageStage(0, second.outParam()), 0);
        EXPECT_EQ(CountingManager::live.load(), 2);
    }
    // The stages are gone; their managers go with the wrapper.
    EXPECT_EQ(CountingManager::live.load(), 2);
    // The wrapper holds on to a manager even after its stage has gone, because the stage depends
    // on it for as long as it lives. Dropping the last reference to the wrapper releases both, and
    // the count falls from 2 to 0.
    wrapper.reset();
    EXPECT_EQ(CountingManager::live.load(), 0);
}

TEST_F(ImageCreatorTest, WrapperPassesReaderFailuresOn) {
    const std::string image = makeFile("a.dat");
    ZVIRef<ZVIImageCreator::WrapperImageStageManager> wrapper(
        ZVIImageCreator::WrapperImageStageManager::create());
    // The invalid kind is accepted here and refused only when a stage is made, with the same 50801
    // as from createImageReader.
    wrapper->setFile(ZVFileSpec(image.c_str(), 1), ZVI_FORMAT_INVALID,
                     ZVISideFileUse{.worldFile = false});
    ZVIImageStage* stage = nullptr;
    EXPECT_EQ(wrapper->createImageStage(0, &stage), 50801);
    EXPECT_EQ(stage, nullptr);

    OpenerScope scope(ZVI_FORMAT_RAST, openFailing);
    // Setting a file again points the same wrapper at another kind, so the earlier failure must
    // leave nothing that hinders the next call.
    wrapper->setFile(ZVFileSpec(image.c_str(), 1), ZVI_FORMAT_RAST,
                     ZVISideFileUse{.worldFile = false});
    // openFailing leaves a half-made stage in the out parameter, which the wrapper must not pass
    // on together with the 7123.
    EXPECT_EQ(wrapper->createImageStage(0, &stage), 7123);
    EXPECT_EQ(stage, nullptr);
}

} // namespace
