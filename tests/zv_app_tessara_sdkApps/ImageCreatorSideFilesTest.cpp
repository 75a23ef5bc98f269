// The side-file switches of the reader factory over every GDAL-backed input
// kind of this build (ECW has no driver here; a NITF frame stands for CADRG,
// which GDAL cannot write): each input is given a world file and an .aux.xml
// holding a grid, a coordinate system and a no-data value, then opened as
// the programs open it, ignoring the world file, the .aux.xml or both. An
// input whose side file is ignored is placed as the same input with that
// side file taken away: a file's own grid stays, also where it equals its
// world file's; the .aux.xml's no-data value stays too. The same again in a
// folder past GDAL's listing limit, where GDAL looks side files up by name.
#include "opening/ZVIImageCreator.h"

#include "common/ZVTestGdalConfigScope.h"
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestShell.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "mosaics/ZVMosaicOpeners.h"
#include "opening/ImageFormatKind.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace Zenvarlabs;

namespace {

// The grid of the inputs that have one of their own: 2 m from (1000, 2000).
const double kOwnGrid[6] = {1000, 2, 0, 2000, 0, -2};

struct SideFileCase {
    const char* name;
    int32_t kind;
    // The input's name in the test folder.
    const char* image;
    // gdal_translate options that make the image from a TIFF; null for a
    // DIMAP document naming that TIFF.
    const char* translate;
    // The TIFF has the own grid (else no georeferencing at all).
    bool ownGrid;
    // The world file GDAL's driver or the reader takes for the input.
    const char* worldFile;
    // The world file holds the own grid (else a 3 m grid elsewhere).
    bool worldFileIsOwnGrid;
    // The .aux.xml beside this file (the input's own, or the TIFF beneath a
    // DIMAP document).
    const char* auxXmlOf;
    // The input is opened as the one image of a list file.
    bool listMember;
};

const SideFileCase kCases[] = {
    {"Bmp", ZVI_FORMAT_BMP, "image.bmp", "-of BMP", false, "image.bpw", false, "image.bmp", false},
    {"Png", ZVI_FORMAT_PNG, "image.png", "-of PNG", false, "image.pgw", false, "image.png", false},
    {"PngListMember", ZVI_FORMAT_PNG, "image.png", "-of PNG", false, "image.pgw", false,
     "image.png", true},
    {"Imagine", ZVI_FORMAT_IMG, "image.img", "-of HFA", true, "image.igw", false, "image.img",
     false},
    {"ImagineWithoutGrid", ZVI_FORMAT_IMG, "image.img", "-of HFA", false, "image.igw", false,
     "image.img", false},
    {"Dted", ZVI_FORMAT_DTED, "image.dt0", nullptr, true, "image.d0w", false, "image.dt0", false},
    {"NitfFrameAsCadrg", ZVI_FORMAT_CADRG, "image.ntf", "-of NITF", true, "image.nfw", false,
     "image.ntf", false},
    {"NitfFrameWithoutGridAsCadrg", ZVI_FORMAT_CADRG, "image.ntf", "-of NITF", false, "image.nfw",
     false, "image.ntf", false},
    // The world file holds the grid the file holds itself.
    {"Pcidsk", ZVI_FORMAT_PCIDSK, "image.pix", "-of PCIDSK", true, "image.pxw", true, "image.pix",
     false},
    {"PcidskWithoutGrid", ZVI_FORMAT_PCIDSK, "image.pix", "-of PCIDSK", false, "image.pxw", false,
     "image.pix", false},
    {"Dimap", ZVI_FORMAT_DIMAP, "scene.dim", nullptr, false, "plain.tfw", false, "scene.dim",
     false},
    {"DimapImageAuxXml", ZVI_FORMAT_DIMAP, "scene.dim", nullptr, false, "plain.tfw", false,
     "plain.tif", false},
    {"DimapListMember", ZVI_FORMAT_DIMAP, "scene.dim", nullptr, false, "plain.tfw", false,
     "scene.dim", true},
};

// What an opened input says of its place and no-data value.
struct Placement {
    bool generated = false;
    ZVIGeoCoord geo;
    std::optional<double> noData;
};

class ImageCreatorSideFiles : public testing::TestWithParam<std::tuple<SideFileCase, bool>> {
protected:
    void SetUp() override {
        if (!zvTestHasProgram("gdal_translate")) {
            GTEST_SKIP() << "gdal_translate is not installed";
        }
        zvRegisterMosaicOpeners();
    }

    void run(const std::string& command) {
        std::string output;
        ASSERT_EQ(zvTestRun(command, &output), 0) << command << "\n" << output;
    }

    // Makes the case's input and its side files; the path it is opened by.
    std::string makeInput(const SideFileCase& c) {
        const std::string plain = folder.file("plain.tif");
        EXPECT_TRUE(zvTestMakePatternTiff(plain, 40, 30, 1, "Byte", c.ownGrid ? kOwnGrid : nullptr,
                                          c.ownGrid ? 32618 : 0));
        const std::string image = folder.file(c.image);
        if (c.kind == ZVI_FORMAT_DTED) {
            // DTED holds a geographic grid of its own.
            const std::string dem = folder.file("dem.tif");
            run("gdal_create -q -of GTiff -outsize 121 121 -bands 1 -ot Int16 -burn 3 -a_srs "
                "EPSG:4326 -a_ullr 9.995833 46.004167 11.004167 44.995833 " +
                zvTestQuote(dem));
            run("gdal_translate -q -of DTED " + zvTestQuote(dem) + " " + zvTestQuote(image));
        } else if (c.translate != nullptr) {
            run("gdal_translate -q " + std::string(c.translate) + " " + zvTestQuote(plain) + " " +
                zvTestQuote(image));
        } else {
            zvTestWriteDimapDocument(image, "plain.tif", 40, 30);
        }
        // What GDAL wrote beside the files makes way for the case's own.
        std::remove((image + ".aux.xml").c_str());
        std::remove((plain + ".aux.xml").c_str());
        ZVTestTempFolder::writeFile(folder.file(c.worldFile),
                                    c.worldFileIsOwnGrid ? "2\n0\n0\n-2\n1001\n1999\n"
                                                         : "3\n0\n0\n-3\n7001.5\n8998.5\n");
        ZVTestTempFolder::writeFile(folder.file(std::string(c.auxXmlOf) + ".aux.xml"),
                                    "<PAMDataset>\n  <SRS>EPSG:32633</SRS>\n"
                                    "  <GeoTransform>5000, 5, 0, 9000, 0, -5</GeoTransform>\n"
                                    "  <PAMRasterBand band=\"1\">\n"
                                    "    <NoDataValue>7</NoDataValue>\n"
                                    "  </PAMRasterBand>\n</PAMDataset>\n");
        if (!c.listMember) {
            return image;
        }
        const std::string list = folder.file("list.txt");
        ZVTestTempFolder::writeFile(list, std::string(c.image) + "\n");
        return list;
    }

    // Opens the input as the programs do, with the side files the flags
    // allow.
    std::optional<Placement> open(const SideFileCase& c, const std::string& input, int32_t flags) {
        ZVIRef<ZVIImageStage> stage;
        ZVIRef<ZVIImageStageManager> manager;
        const ZVStatus status = openImageWithGeoreferencing(
            stage.outParam(), manager.outParam(), ZVFileSpec(input.c_str(), ZVFileSpec::kUTF8),
            c.listMember ? ZVI_FORMAT_TXT : c.kind, c.listMember ? c.kind : 0, nullptr, nullptr,
            flags, true);
        EXPECT_EQ(status, 0) << zvStatusMessage(status);
        if (status != 0 || stage->getGeoCoord() == nullptr) {
            return std::nullopt;
        }
        Placement placement{stage->isGeoCoordGenerated(), *stage->getGeoCoord(), std::nullopt};
        if (const ZVIPixel* noData = stage->getNoDataPixel(); noData != nullptr) {
            placement.noData = noData->getSample(0).getValueAsDouble();
        }
        return placement;
    }

    // Opens with every side file allowed while those named are away.
    std::optional<Placement> openWithout(const SideFileCase& c, const std::string& input,
                                         const std::vector<std::string>& away) {
        for (const std::string& name : away) {
            EXPECT_EQ(std::rename(folder.file(name).c_str(), folder.file(name + ".away").c_str()),
                      0);
        }
        std::optional<Placement> placement = open(c, input, ZVI_OPEN_WORLD_FILE | ZVI_OPEN_AUX_XML);
        for (const std::string& name : away) {
            EXPECT_EQ(std::rename(folder.file(name + ".away").c_str(), folder.file(name).c_str()),
                      0);
        }
        return placement;
    }

    ZVTestTempFolder folder;
};

std::string describe(const Placement& placement) {
    const ZVIGeoCoord& g = placement.geo;
    return (placement.generated ? "generated " : "") + std::to_string(g.getX()) + ", " +
           std::to_string(g.getY()) + " by " + std::to_string(g.getXRes()) + ", " +
           std::to_string(g.getYRes()) + " " + (g.getWKT() != nullptr ? g.getWKT() : "(no WKT)");
}

TEST_P(ImageCreatorSideFiles, IgnoredSideFilePlacesTheInputAsWithoutIt) {
    const auto& [c, pastListingLimit] = GetParam();
    if (ZVIImageCreator::getReaderOpener(c.kind) == nullptr) {
        GTEST_SKIP() << "no reader of the kind in this build";
    }
    const std::string input = makeInput(c);
    const std::string worldFile = c.worldFile;
    const std::string auxXml = std::string(c.auxXmlOf) + ".aux.xml";
    // A limit of 1 puts every test folder past it.
    const ZVTestGdalConfigScope limit("GDAL_READDIR_LIMIT_ON_OPEN",
                                      pastListingLimit ? "1" : nullptr);

    const std::optional<Placement> all = open(c, input, ZVI_OPEN_WORLD_FILE | ZVI_OPEN_AUX_XML);
    ASSERT_TRUE(all);
    struct Switches {
        const char* name;
        int32_t flags;
        std::vector<std::string> away;
    };
    for (const Switches& s : {Switches{"-ignorewf", ZVI_OPEN_AUX_XML, {worldFile}},
                              Switches{"-ignoreaux", ZVI_OPEN_WORLD_FILE, {auxXml}},
                              Switches{"both", 0, {worldFile, auxXml}}}) {
        const std::optional<Placement> ignored = open(c, input, s.flags);
        const std::optional<Placement> without = openWithout(c, input, s.away);
        ASSERT_TRUE(ignored && without) << s.name;
        EXPECT_EQ(ignored->generated, without->generated)
            << s.name << ": " << describe(*ignored) << "\nwithout: " << describe(*without);
        EXPECT_EQ(ignored->geo, without->geo)
            << s.name << ": " << describe(*ignored) << "\nwithout: " << describe(*without);
        // Only the georeferencing is ignored.
        EXPECT_EQ(ignored->noData, all->noData) << s.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageCreatorSideFiles,
                         testing::Combine(testing::ValuesIn(kCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<SideFileCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "PastListingLimit" : "");
                         });

} // namespace
