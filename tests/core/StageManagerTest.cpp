// Stage managers: the default pairs defined through each other, whichever
// side a subclass implements, and the refusal when it implements neither.
#include "common/ZVTestMemoryReader.h"
#include "core/ZVIImageStageManager.h"
#include "core/ZVIRef.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

using namespace Zenvarlabs;

namespace {

// Makes one memory reader per image; image `failing` cannot be made.
class ByStatusManager : public ZVIImageStageManager {
public:
    // The nothrow form yields null when memory runs out; the caller owns the object and hands it
    // straight to a ZVIRef.
    static ByStatusManager* create() { return new (std::nothrow) ByStatusManager(); }
    // Clears the output before anything can fail, so a refused image leaves no stale stage behind.
    // Image i comes out i + 1 pixels wide, which lets the tests tell from the width which index
    // was asked for: image 2 is 3 wide.
    ZVStatus createImageStage(uint32_t index, ZVIImageStage** stage) override {
        *stage = nullptr;
        if (index >= getNumImages() || index == failing) {
            return 1;
        }
        *stage = ZVTestMemoryReader::createRGB8(index + 1, 1);
        return 0;
    }
    // Lies beyond the three images the test sets up, so no image fails until a test picks one.
    uint32_t failing = 99;
};

// Implements the pointer side alone and refuses image 1. The index is not held against the image
// count, so images can be had without setNumImages.
class ByPointerManager : public ZVIImageStageManager {
public:
    static ByPointerManager* create() { return new (std::nothrow) ByPointerManager(); }
    ZVIImageStage* createImageStageOrNull(uint32_t index) override {
        return index == 1 ? nullptr : ZVTestMemoryReader::createRGB8(index + 1, 1);
    }
};

// Overrides nothing, so for each pair a default that asks its counterpart would meet another
// default.
class NeitherManager : public ZVIImageStageManager2 {
public:
    static NeitherManager* create() { return new (std::nothrow) NeitherManager(); }
};

// Implements one side of each file spec pair, crosswise: the copy side for the image's own file,
// the get side for the secondary one. Each test call can then go through the opposite default.
class CopyingManager : public ZVIImageStageManager2 {
public:
    static CopyingManager* create() { return new (std::nothrow) CopyingManager(); }
    // Image 0 fails with status 3 and leaves the spec as it was; image 2 gives "/tiles/2.tg3".
    ZVStatus copyImageFileSpec(uint32_t index, ZVFileSpec* spec) override {
        if (index == 0) {
            return 3;
        }
        *spec = ZVFileSpec(("/tiles/" + std::to_string(index) + ".tg3").c_str(), ZVFileSpec::kUTF8);
        return 0;
    }
    ZVFileSpec getImageSecondaryFileSpec(uint32_t index) override {
        return ZVFileSpec(("/aux/" + std::to_string(index)).c_str(), ZVFileSpec::kUTF8);
    }
};

TEST(StageManagerTest, CreateStageSideServesEveryEntryPoint) {
    // Taken before any reader exists, so that a reference left over from the block below shows as
    // a higher count.
    const int before = ZVTestMemoryReader::liveCount();
    {
        ZVIRef<ByStatusManager> manager(ByStatusManager::create());
        EXPECT_EQ(manager->getNumImages(), 0u);
        // The count has to be set first: at the initial 0 createImageStage refuses every index.
        manager->setNumImages(3);
        manager->failing = 1;

        ZVIRef<ZVIImageStage> opened;
        ASSERT_EQ(manager->openImageStage(2, opened.outParam()), 0);
        EXPECT_EQ(opened->getWidth(), 3u);
        ZVIRef<ZVIImageStage> created(manager->createImageStageOrNull(2));
        ASSERT_TRUE(created);
        EXPECT_EQ(created->getWidth(), 3u);
        // The pointer side has no status to return, so the failure arrives as null.
        EXPECT_EQ(manager->createImageStageOrNull(1), nullptr);

        // The reference starts out holding a reader, so finding it empty proves that the old stage
        // does not survive the call. Having no overview is a success with a null stage, not an
        // error.
        ZVIRef<ZVIImageStage> overview(ZVTestMemoryReader::createRGB8(1, 1));
        EXPECT_EQ(manager->createOverviewImageStage(overview.outParam()), 0);
        EXPECT_FALSE(overview);
    }
    EXPECT_EQ(ZVTestMemoryReader::liveCount(), before);
}

TEST(StageManagerTest, PointerSideServesCreateStage) {
    ZVIRef<ByPointerManager> manager(ByPointerManager::create());
    ZVIRef<ZVIImageStage> stage;
    ASSERT_EQ(manager->createImageStage(4, stage.outParam()), 0);
    EXPECT_EQ(stage->getWidth(), 5u);
    // A null from the pointer side becomes status 1, and the stage of image 4 still held from
    // above must be gone.
    EXPECT_EQ(manager->createImageStage(1, stage.outParam()), 1);
    EXPECT_FALSE(stage);
    ASSERT_EQ(manager->openImageStage(0, stage.outParam()), 0);
    EXPECT_EQ(stage->getWidth(), 1u);
}

TEST(StageManagerTest, NeitherSideImplementedIsRefusedNotRecursed) {
    ZVIRef<NeitherManager> manager(NeitherManager::create());
    manager->setNumImages(2);
    ZVIRef<ZVIImageStage> stage;
    EXPECT_EQ(manager->createImageStage(0, stage.outParam()), ZVI_STS_NotImplemented);
    EXPECT_FALSE(stage);
    EXPECT_EQ(manager->openImageStage(0, stage.outParam()), ZVI_STS_NotImplemented);
    EXPECT_EQ(manager->createImageStageOrNull(0), nullptr);

    // Starts with a path of its own, so that a refused copy that wrote to it would be noticed.
    ZVFileSpec spec("/untouched", ZVFileSpec::kUTF8);
    EXPECT_EQ(manager->copyImageFileSpec(0, &spec), ZVI_STS_NotImplemented);
    EXPECT_STREQ(spec.getPath(), "/untouched");
    // The get side reports the same refusal as an empty spec.
    EXPECT_TRUE(manager->getImageFileSpec(0).isEmpty());
    EXPECT_EQ(manager->copyImageSecondaryFileSpec(0, &spec), ZVI_STS_NotImplemented);
    EXPECT_TRUE(manager->getImageSecondaryFileSpec(1).isEmpty());
}

TEST(StageManagerTest, FileSpecPairsWorkFromEitherSide) {
    ZVIRef<CopyingManager> manager(CopyingManager::create());
    EXPECT_STREQ(manager->getImageFileSpec(2).getPath(), "/tiles/2.tg3");
    EXPECT_TRUE(manager->getImageFileSpec(0).isEmpty()); // the copy failed

    ZVFileSpec secondary;
    ASSERT_EQ(manager->copyImageSecondaryFileSpec(7, &secondary), 0);
    EXPECT_STREQ(secondary.getPath(), "/aux/7");
}

// A manager whose file specs cannot be had for lack of memory: image 0 by
// the copy side, image 1 by the get side.
class OutOfMemoryManager : public ZVIImageStageManager2 {
public:
    static OutOfMemoryManager* create() { return new (std::nothrow) OutOfMemoryManager(); }
    ZVStatus copyImageFileSpec(uint32_t /*index*/, ZVFileSpec* /*spec*/) override {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    ZVFileSpec getImageSecondaryFileSpec(uint32_t /*index*/) override {
        zvStatusDataReset(ZVI_STS_OutOfMemory);
        zvStatusDataEnd();
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
};

// Running out of memory is no "no file": the value side throws it as a value
// operation does, the status side returns it.
TEST(StageManagerTest, FileSpecOutOfMemoryIsNotTakenForNoFile) {
    ZVIRef<OutOfMemoryManager> manager(OutOfMemoryManager::create());
    try {
        const ZVFileSpec spec = manager->getImageFileSpec(0);
        // Reached when nothing was thrown, that is, when the failure was passed off as an image
        // without a file.
        ADD_FAILURE() << "an empty spec came back: " << spec.isEmpty();
    } catch (const ZVUtilException& e) {
        EXPECT_EQ(e.getCode(), ZVI_STS_OutOfMemory);
    }
    ZVFileSpec secondary("/untouched", ZVFileSpec::kUTF8);
    // Here the override throws, so the default has to catch the exception and turn it back into
    // its code without touching the caller's spec.
    EXPECT_EQ(manager->copyImageSecondaryFileSpec(1, &secondary), ZVI_STS_OutOfMemory);
    EXPECT_STREQ(secondary.getPath(), "/untouched");
}

} // namespace
