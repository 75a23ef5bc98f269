// Opening TIFF inputs through the reader factory, with fixtures made by the
// GDAL command-line tools. Skipped while the build has no TIFF reader.
#include "opening/ZVIImageCreator.h"

#include "common/ZVTestTempFolder.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "opening/ImageFormatKind.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace Zenvarlabs;

namespace {

// gtest builds a new fixture for each test, so each one gets its own folder and its own scene.tif,
// and may retag or overwrite that file without touching the others.
class ImageCreatorTiffTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Asked first, so that a build without the reader needs no gdal_create either. A skip in
        // SetUp also keeps the test body from running, which is why the bodies do not ask again.
        if (ZVIImageCreator::getReaderOpener(ZVI_FORMAT_TIFF) == nullptr) {
            GTEST_SKIP() << "no TIFF reader in this build";
        }
        image_ = folder_.file("scene.tif");
        // Each band holds one value throughout: 10, 20 and 30 in band order. The single quotes
        // keep a path with spaces one shell argument.
        const std::string command = "gdal_create -q -of GTiff -outsize 8 6 -bands 3 -ot Byte "
                                    "-burn 10 -burn 20 -burn 30 '" +
                                    image_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // A fatal assertion cannot be used in a function that returns a value, so a wrong status is
    // only recorded here; callers must check the stage before using it.
    ZVIRef<ZVIImageStage> open(bool useWorldFile, ZVStatus expected) {
        ZVIRef<ZVIImageStage> stage;
        ZVIRef<ZVIImageStageManager> manager;
        EXPECT_EQ(openImageWithGeoreferencing(stage.outParam(), manager.outParam(),
                                              ZVFileSpec(image_.c_str(), 1), ZVI_FORMAT_TIFF, 0,
                                              nullptr, nullptr,
                                              useWorldFile ? ZVI_OPEN_WORLD_FILE : 0, true),
                  expected);
        EXPECT_FALSE(manager);
        return stage;
    }

    ZVTestTempFolder folder_;
    std::string image_;
};

TEST_F(ImageCreatorTiffTest, OpensAndReadsThePixels) {
    ZVIRef<ZVIImageStage> stage = open(true, 0);
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->getWidth(), 8u);
    EXPECT_EQ(stage->getHeight(), 6u);
    const ZVIPixel props(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    ZVISceneBuffer buffer(props, 8, 6, nullptr);
    ASSERT_EQ(stage->read(ZVIScene(0, 0, 8, 6, 1.0), buffer), 0);
    EXPECT_EQ(*static_cast<const uint8_t*>(buffer.getSampleAddress(7, 5, 2)), 30);
    EXPECT_EQ(*static_cast<const uint8_t*>(buffer.getSampleAddress(0, 0, 0)), 10);
}

TEST_F(ImageCreatorTiffTest, WorldFileIsReadOnlyWhenAllowed) {
    // Lines five and six place the centre of the upper-left pixel. getX() must return that 300
    // unshifted, not the pixel's left edge at 299.75.
    ZVTestTempFolder::writeFile(folder_.file("scene.tfw"), "0.5\n0\n0\n-0.5\n300\n400\n");
    for (bool useWorldFile : {true, false}) {
        ZVIRef<ZVIImageStage> stage = open(useWorldFile, 0);
        ASSERT_TRUE(stage);
        const ZVIGeoCoord* geo = stage->getGeoCoord();
        if (useWorldFile) {
            ASSERT_NE(geo, nullptr);
            EXPECT_DOUBLE_EQ(geo->getX(), 300);
            EXPECT_DOUBLE_EQ(geo->getXRes(), 0.5);
        } else {
            // Without the world file the stage may have no coordinates or others than the file's,
            // so only the 300 is ruled out.
            EXPECT_TRUE(geo == nullptr || geo->getX() != 300);
        }
    }
}

// A file stored turned a quarter opens upright: width and height swapped.
TEST_F(ImageCreatorTiffTest, TurnedImagesOpenUpright) {
    const std::string command = "tiffset -s 274 6 '" + image_ + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ZVIRef<ZVIImageStage> stage = open(false, 0);
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->getWidth(), 6u);
    EXPECT_EQ(stage->getHeight(), 8u);
}

TEST_F(ImageCreatorTiffTest, FileThatIsNotATiffFailsWithTheReadersStatus) {
    // The name and the kind passed in still say TIFF, so the failure has to come from the content.
    ZVTestTempFolder::writeFile(image_, "not a tiff at all");
    ZVIImageStage* stage = nullptr;
    ZVIImageStageManager* manager = nullptr;
    EXPECT_NE(openImageWithGeoreferencing(&stage, &manager, ZVFileSpec(image_.c_str(), 1),
                                          ZVI_FORMAT_TIFF, 0, nullptr, nullptr, 0, true),
              0);
    EXPECT_EQ(stage, nullptr);
    EXPECT_EQ(manager, nullptr);
}

} // namespace
