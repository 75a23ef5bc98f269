// Which members a list mosaic places: members in another coordinate system
// (another UTM zone, geographic degrees, another datum), rotated members and
// members without georeferencing of their own beside georeferenced ones are
// refused at opening, naming the member; lists it places as before still
// open. The members are GeoTIFF files GDAL's tools make at test time.
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestShell.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIRef.h"
#include "mosaics/AUXImageReader.h"
#include "mosaics/AUXImageStageManager.h"
#include "opening/ImageFormatKind.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>
#include <string>

using namespace Zenvarlabs;

namespace {

class ListPlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"gdal_create", "gdal_translate", "gdalwarp"}) {
            if (!zvTestHasProgram(tool)) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        // Two halves of one UTM 18N grid, 10 m pixels.
        makeTile("west.tif", "-a_srs EPSG:32618 -a_ullr 500000 4500200 500200 4500000");
        makeTile("east.tif", "-a_srs EPSG:32618 -a_ullr 500200 4500200 500400 4500000");
    }

    void makeTile(const std::string& name, const std::string& georeferencing) {
        zvTestCreateGeoTiffTile(folder_.file(name), georeferencing);
    }

    // Opens the list of the names, one a line, as the tools do.
    ZVStatus open(const std::string& lines) {
        ZVTestTempFolder::writeFile(folder_.file("list.txt"), lines);
        reader_.reset(AUXImageReader::create());
        return reader_->initialize(ZVFileSpec(folder_.file("list.txt").c_str(), ZVFileSpec::kUTF8),
                                   ZVI_FORMAT_TIFF, nullptr, nullptr, true,
                                   ZVISideFileUse{.worldFile = true, .auxXml = false});
    }

    ZVTestTempFolder folder_;
    ZVIRef<AUXImageReader> reader_;
};

TEST_F(ListPlacementTest, MembersTheMosaicCannotPlaceAreRefusedByName) {
    zvTestShellChecked("gdalwarp -q -t_srs EPSG:32617 " + zvTestQuote(folder_.file("east.tif")) +
                       " " + zvTestQuote(folder_.file("zone17.tif")));
    zvTestShellChecked("gdalwarp -q -t_srs EPSG:4326 " + zvTestQuote(folder_.file("east.tif")) +
                       " " + zvTestQuote(folder_.file("degrees.tif")));
    // The same numbers on the North American datum of 1927.
    makeTile("nad27.tif", "-a_srs EPSG:26718 -a_ullr 500200 4500200 500400 4500000");
    // A grid turned by a few degrees: GDAL writes its transform matrix.
    zvTestWriteRotatedGeoTiff(folder_.file("east.tif"), folder_.file("rotated.tif"));
    makeTile("plain.tif", "");
    // Georeferenced only by its .aux.xml, which a list member is opened
    // without.
    zvTestShellChecked("gdal_translate -q -of PNG -a_srs EPSG:32618 -a_ullr 500200 4500200 "
                       "500400 4500000 " +
                       zvTestQuote(folder_.file("east.tif")) + " " +
                       zvTestQuote(folder_.file("sidefile.png")));
    struct Case {
        const char* lines;
        ZVStatus status;
        const char* member; // the member the message names
        const char* why;    // a part of the message
    };
    const Case cases[] = {
        {"west.tif\nzone17.tif\n", ZVI_STS_SdkApps_ListMemberOtherSystem, "zone17.tif",
         "UTM zone 17N"},
        {"west.tif\ndegrees.tif\n", ZVI_STS_SdkApps_ListMemberOtherSystem, "degrees.tif", "WGS 84"},
        {"west.tif\nnad27.tif\n", ZVI_STS_SdkApps_ListMemberOtherSystem, "nad27.tif", "NAD27"},
        {"west.tif\nrotated.tif\n", ZVI_STS_SdkApps_ListMemberRotated, "rotated.tif",
         "rotated or skewed"},
        {"rotated.tif\n", ZVI_STS_SdkApps_ListMemberRotated, "rotated.tif", "rotated or skewed"},
        {"west.tif\nplain.tif\n", ZVI_STS_SdkApps_ListMemberPlacementMixed, "plain.tif",
         "pixel space"},
        {"plain.tif\nwest.tif\n", ZVI_STS_SdkApps_ListMemberPlacementMixed, "west.tif",
         "pixel space"},
        {"west.tif\nsidefile.png\n", ZVI_STS_SdkApps_ListMemberPlacementMixed, "sidefile.png",
         ".aux.xml"},
        // The first member that states a system sets it for the others.
        {"plain.tif\nplain.tif 20 0\n", 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(open(c.lines), c.status);
        if (c.member == nullptr) {
            continue;
        }
        const std::string message = zvStatusMessage(c.status);
        EXPECT_NE(message.find(folder_.file(c.member)), std::string::npos) << message;
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
    }
}

TEST_F(ListPlacementTest, ListsPlacedBeforeStillOpen) {
    // No stated system beside one (the world file's member), a coarser
    // member, offsets and crops.
    zvTestShellChecked("gdal_translate -q -co PROFILE=BASELINE -co TFW=YES " +
                       zvTestQuote(folder_.file("east.tif")) + " " +
                       zvTestQuote(folder_.file("nosrs.tif")));
    makeTile("coarse.tif", "-a_srs EPSG:32618 -a_ullr 500000 4500400 500400 4500200");
    for (const char* lines :
         {"west.tif\neast.tif\n", "west.tif\nnosrs.tif\n",
          "nosrs.tif\nwest.tif\neast.tif 0 2 1 1 1 1\n", "west.tif\ncoarse.tif\n"}) {
        SCOPED_TRACE(lines);
        ASSERT_EQ(open(lines), 0);
        EXPECT_EQ(reader_->getWidth(), 40u);
    }
}

TEST_F(ListPlacementTest, AMemberOpenedFirstIsCheckedAfterTheOnesBeforeIt) {
    zvTestShellChecked("gdalwarp -q -t_srs EPSG:32617 " + zvTestQuote(folder_.file("east.tif")) +
                       " " + zvTestQuote(folder_.file("zone17.tif")));
    ZVTestTempFolder::writeFile(folder_.file("list.txt"), "zone17.tif\nwest.tif\neast.tif\n");
    ZVIRef<AUXImageStageManager> manager(AUXImageStageManager::create());
    ASSERT_EQ(manager->refuseUnplaceableImages(), 0);
    ASSERT_EQ(manager->initialize(ZVFileSpec(folder_.file("list.txt").c_str(), ZVFileSpec::kUTF8),
                                  ZVI_FORMAT_TIFF, nullptr, ZVISideFileUse{}),
              0);
    // The first member sets the system even when the last is asked first.
    ZVIRef<ZVIImageStage> stage;
    EXPECT_EQ(manager->createImageStage(2, stage.outParam()),
              ZVI_STS_SdkApps_ListMemberOtherSystem);
    const std::string message = zvStatusMessage(ZVI_STS_SdkApps_ListMemberOtherSystem);
    EXPECT_NE(message.find(folder_.file("west.tif")), std::string::npos) << message;
}

} // namespace
