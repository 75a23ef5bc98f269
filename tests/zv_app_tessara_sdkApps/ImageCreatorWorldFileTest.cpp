// The world-file switch of the reader factory over every input kind a world
// file can place, with the readers of this build: each input made from a
// TIFF without georeferencing, then given a world file of a 2 m grid at
// (1000, 2000). Opened as the programs open it, the input takes that grid
// unless the world file is to be ignored; then it keeps the grid it had
// without the world file, also where GDAL beneath the reader looks for world
// files itself (PNG under every name, PCIDSK, the GeoTIFF of a DIMAP
// document).
#include "opening/ZVIImageCreator.h"

#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestShell.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIRef.h"
#include "opening/ImageFormatKind.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace Zenvarlabs;

namespace {

struct WorldFileCase {
    const char* name;
    int32_t kind;
    // The input's name in the test folder.
    const char* image;
    // The world file's name, beside the file it places.
    const char* worldFile;
    // gdal_translate options that make the input from the plain TIFF; null
    // for the inputs made otherwise (below).
    const char* translate;
};

const WorldFileCase kCases[] = {
    {"Tiff", ZVI_FORMAT_TIFF, "image.tif", "image.tfw", "-of GTiff -co PROFILE=BASELINE"},
    {"Jpeg", ZVI_FORMAT_JPEG, "image.jpg", "image.jgw", "-of JPEG"},
    {"Bmp", ZVI_FORMAT_BMP, "image.bmp", "image.bpw", "-of BMP"},
    // PNG under each name GDAL's PNG driver looks for.
    {"Png", ZVI_FORMAT_PNG, "image.png", "image.pgw", "-of PNG"},
    {"PngWholeExtension", ZVI_FORMAT_PNG, "image.png", "image.pngw", "-of PNG"},
    {"PngWld", ZVI_FORMAT_PNG, "image.png", "image.wld", "-of PNG"},
    {"Pcidsk", ZVI_FORMAT_PCIDSK, "image.pix", "image.pxw", "-of PCIDSK"},
    {"Imagine", ZVI_FORMAT_IMG, "image.img", "image.igw", "-of HFA"},
    {"Nitf", ZVI_FORMAT_NITF, "image.ntf", "image.nfw", "-of NITF"},
    {"NitfFrameAsCadrg", ZVI_FORMAT_CADRG, "image.ntf", "image.nfw", "-of NITF"},
    {"Jpeg2000", ZVI_FORMAT_JP2, "image.jp2", "image.j2w", "-of JP2OpenJPEG"},
    // The sample Tessara file, copied.
    {"Tessara", ZVI_FORMAT_TESSARA, "image.tg4", "image.t4w", nullptr},
    // A DIMAP document naming the plain TIFF: GDAL's DIMAP driver takes that
    // TIFF's grid, which GDAL's GeoTIFF driver takes from its world file.
    {"DimapImage", ZVI_FORMAT_DIMAP, "scene.dim", "plain.tfw", nullptr},
};

// What an opened input says of its place.
struct Placement {
    bool generated = false;
    ZVIGeoCoord geo;
};

class ImageCreatorWorldFile : public testing::TestWithParam<WorldFileCase> {
protected:
    void SetUp() override {
        if (!zvTestHasProgram("gdal_translate")) {
            GTEST_SKIP() << "gdal_translate is not installed";
        }
        if (ZVIImageCreator::getReaderOpener(GetParam().kind) == nullptr) {
            GTEST_SKIP() << "no reader of the kind in this build";
        }
    }

    // Makes the case's input; its path.
    std::string makeInput(const WorldFileCase& c) {
        const std::string plain = folder.file("plain.tif");
        EXPECT_TRUE(zvTestMakePatternTiff(plain, 40, 30, 1, "Byte", nullptr, 0));
        const std::string image = folder.file(c.image);
        std::string output;
        if (c.translate != nullptr) {
            EXPECT_EQ(zvTestRun("gdal_translate -q " + std::string(c.translate) + " " +
                                    zvTestQuote(plain) + " " + zvTestQuote(image),
                                &output),
                      0)
                << output;
        } else if (c.kind == ZVI_FORMAT_TESSARA) {
            EXPECT_EQ(
                zvTestRun("cp " +
                              zvTestQuote(std::string(ZV_TEST_DATA_DIR) + "/samples/rgb-256.tg4") +
                              " " + zvTestQuote(image),
                          &output),
                0)
                << output;
        } else {
            zvTestWriteDimapDocument(image, "plain.tif", 40, 30);
        }
        return image;
    }

    // Opens the input as the programs do: .aux.xml allowed, the world file
    // unless ignored.
    std::optional<Placement> open(const std::string& image, int32_t kind, bool ignoreWorldFile) {
        ZVIRef<ZVIImageStage> stage;
        ZVIRef<ZVIImageStageManager> manager;
        const int32_t flags = ZVI_OPEN_AUX_XML | (ignoreWorldFile ? 0 : ZVI_OPEN_WORLD_FILE);
        const ZVStatus status = openImageWithGeoreferencing(
            stage.outParam(), manager.outParam(), ZVFileSpec(image.c_str(), ZVFileSpec::kUTF8),
            kind, 0, nullptr, nullptr, flags, true);
        EXPECT_EQ(status, 0) << zvStatusMessage(status);
        if (status != 0 || stage->getGeoCoord() == nullptr) {
            return std::nullopt;
        }
        return Placement{stage->isGeoCoordGenerated(), *stage->getGeoCoord()};
    }

    ZVTestTempFolder folder;
};

TEST_P(ImageCreatorWorldFile, IgnoredWorldFileLeavesTheGridOfTheInputWithoutIt) {
    const WorldFileCase& c = GetParam();
    const std::string image = makeInput(c);
    const std::optional<Placement> alone = open(image, c.kind, false);
    ASSERT_TRUE(alone);

    ZVTestTempFolder::writeFile(folder.file(c.worldFile), "2\n0\n0\n-2\n1000\n2000\n");
    const std::optional<Placement> placed = open(image, c.kind, false);
    ASSERT_TRUE(placed);
    EXPECT_FALSE(placed->generated);
    EXPECT_EQ(placed->geo, ZVIGeoCoord(1000, 2000, 2, -2, 0, 0, placed->geo.getWKT()))
        << placed->geo.getX() << ", " << placed->geo.getY();

    const std::optional<Placement> ignored = open(image, c.kind, true);
    ASSERT_TRUE(ignored);
    EXPECT_EQ(ignored->generated, alone->generated);
    EXPECT_EQ(ignored->geo, alone->geo) << ignored->geo.getX() << ", " << ignored->geo.getY();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageCreatorWorldFile, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<WorldFileCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
