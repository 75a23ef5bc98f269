/*
 * Tests how coordinates, no-data values and value ranges pass between an image held in memory and
 * the .aux.xml and .aux files next to it. Each test works in a folder of its own: it plants a side
 * file or has one written, then looks at the image's coordinates, the returned status or the text
 * on disk. Up to the last group image.tif itself does not exist, because the functions under test
 * get the image from memory and use the path to find the side file. The last group runs GDAL's
 * command line programs, so that each side reads what the other wrote.
 */
#include "geo/ZVAuxFiles.h"

#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "geo/ZVCoordSys.h"
#include "support/ZVStatus.h"

#include "common/ZVTestGeoText.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestTempFolder.h"

#include <gtest/gtest.h>

#include <cpl_conv.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace Zenvarlabs;

namespace {

// The search resumes one character after each hit, so overlapping matches would count separately:
// "aa" is found twice in "aaa".
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The colour space follows from the band count: one band is gray, three are RGB, any other number
// is multispectral. The default size of 10 by 8 matches the full-size scene that most writing
// tests pass.
ZVIRef<ZVTestMemoryReader> makeImage(uint16_t bands, ZVIDataType type, uint32_t width = 10,
                                     uint32_t height = 8) {
    const ZVIColorSpace space = bands == 1   ? ZVI_COLORSPACE_GRAY
                                : bands == 3 ? ZVI_COLORSPACE_RGB
                                             : ZVI_COLORSPACE_MULTISPECTRAL;
    ZVIRef<ZVTestMemoryReader> image(
        ZVTestMemoryReader::create(ZVIPixel(space, bands, type), width, height));
    // ASSERT_NE cannot stand here, since it returns without a value; after a failure the null
    // reference still goes back to the caller.
    EXPECT_NE(nullptr, image.get());
    return image;
}

// The position is the centre of the first pixel. With pixels of 30 units its outer corner is
// 500000, 4000300, which is the origin gdalinfo has to report further down. There is no WKT, so a
// test that needs a system supplies one.
const ZVIGeoCoord kUtmGeo(500015, 4000285, 30, -30, 0, 0, nullptr);

// GoogleTest builds a new fixture for each test, so the entry counts start from an empty folder.
class AuxFilesTest : public ::testing::Test {
protected:
    std::string imagePath() const { return folder_.file("image.tif"); }
    ZVFileSpec imageSpec() const { return ZVFileSpec(imagePath().c_str(), 0); }
    // The suffix is added to the whole file name, giving image.tif.aux.xml, whereas the ESRI file
    // in these tests replaces the extension and is called image.aux.
    std::string sideFile() const { return imagePath() + ".aux.xml"; }
    // Nothing but the named files is left in the folder (no staging folder).
    std::size_t folderEntries() const {
        // The iterator does not descend, so a leftover subfolder counts as one entry, whatever it
        // holds.
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(folder_.path())) {
            ++count;
        }
        return count;
    }

    ZVTestTempFolder folder_;
};

} // namespace

// --- Reading ---

TEST_F(AuxFilesTest, AGeoTransformReplacesTheTransformOnly) {
    ZVTestTempFolder::writeFile(sideFile(),
                                "<PAMDataset>\n"
                                "  <GeoTransform>1000, 2, 0, 5000, 0, -2</GeoTransform>\n"
                                "</PAMDataset>\n");
    auto image = makeImage(1, ZVI_DATATYPE_UINT8);
    // The image starts with both a transform and a system, so the final comparison shows that the
    // numbers were replaced and the WKT was kept.
    ASSERT_EQ(0, image->setGeoCoord(ZVIGeoCoord(1, 2, 3, -3, 0, 0, kZVWgs84Wkt)));
    bool found = false;
    ASSERT_EQ(0, zvReadAuxXmlGeoCoord(image.get(), imageSpec(), &found));
    EXPECT_TRUE(found);
    // GDAL lists x origin, x per column, x per row, y origin, y per column, y per row. Half a
    // pixel in from the corner is 1000 + 1 = 1001 and 5000 - 1 = 4999.
    EXPECT_EQ(ZVIGeoCoord(1001, 4999, 2, -2, 0, 0, kZVWgs84Wkt), *image->getGeoCoord());
}

// GDAL's transform names the outer corner of the first pixel: a rotated grid
// puts its centre half a pixel along the row and the column from there, on
// the way in and back on the way out.
TEST_F(AuxFilesTest, ARotatedTransformKeepsItsCorner) {
    ZVTestTempFolder::writeFile(
        sideFile(), "<PAMDataset>\n"
                    "  <GeoTransform>101985, 300, 20, 2826915, 15, -300</GeoTransform>\n"
                    "</PAMDataset>\n");
    auto image = makeImage(1, ZVI_DATATYPE_UINT8);
    bool found = false;
    ASSERT_EQ(0, zvReadAuxXmlGeoCoord(image.get(), imageSpec(), &found));
    EXPECT_TRUE(found);
    // Half a step along the row and half a step along the column give x = 101985 + 150 + 10 =
    // 102145 and y = 2826915 + 7.5 - 150 = 2826772.5. The last two numbers are x per row, 20, and
    // y per column, 15.
    EXPECT_EQ(ZVIGeoCoord(102145, 2826772.5, 300, -300, 20, 15, nullptr), *image->getGeoCoord());

    // A write merges into a side file that is already there, so the old one has to go first;
    // otherwise the transform found below could be the one planted above.
    std::filesystem::remove(sideFile());
    ASSERT_EQ(0, zvWriteAuxXmlFile(image.get(), ZVIScene(0, 0, 10, 8, 1.0), imageSpec(), nullptr));
    const std::string xml = ZVTestTempFolder::readFile(sideFile());
    const std::size_t start = xml.find("<GeoTransform>");
    ASSERT_NE(std::string::npos, start) << xml;
    double gt[6] = {};
    // %lf skips blanks before a number, so padded values are accepted, but each comma must follow
    // its number directly. A result below 6 means the element has another shape.
    ASSERT_EQ(6, std::sscanf(xml.c_str() + start, "<GeoTransform>%lf,%lf,%lf,%lf,%lf,%lf", &gt[0],
                             &gt[1], &gt[2], &gt[3], &gt[4], &gt[5]))
        << xml;
    const double expected[6] = {101985, 300, 20, 2826915, 15, -300};
    for (int i = 0; i < 6; ++i) {
        // The corner is computed back from the stored centre, so rounding is allowed for.
        EXPECT_NEAR(expected[i], gt[i], 1e-6) << i;
    }
}

TEST_F(AuxFilesTest, ACoordinateSystemReplacesTheWktOnly) {
    const std::string utm = zvTestWktOf("EPSG:32633");
    // The suffix is in capitals here while the spec still names image.tif: the reader has to find
    // the file whatever the case of its suffix.
    ZVTestTempFolder::writeFile(imagePath() + ".AUX.XML",
                                "<PAMDataset><SRS>" + utm + "</SRS></PAMDataset>\n");
    auto image = makeImage(1, ZVI_DATATYPE_UINT8);
    ASSERT_EQ(0, image->setGeoCoord(ZVIGeoCoord(1, 2, 3, -3, 0, 0, kZVWgs84Wkt)));
    bool found = false;
    ASSERT_EQ(0, zvReadAuxXmlGeoCoord(image.get(), imageSpec(), &found));
    EXPECT_TRUE(found);
    const ZVIGeoCoord& geo = *image->getGeoCoord();
    // The expected value borrows the WKT just read, which leaves the six numbers to decide the
    // comparison. The system is compared by EPSG code below, because its text may differ from the
    // text written.
    EXPECT_EQ(ZVIGeoCoord(1, 2, 3, -3, 0, 0, geo.getWKT()), geo);
    ASSERT_NE(nullptr, geo.getWKT());
    EXPECT_EQ(32633, zvTestEpsgOf(geo.getWKT()));
}

TEST_F(AuxFilesTest, OnlyTheAuxXmlFileCounts) {
    // An .aux file with coordinates, and no .aux.xml: nothing is found.
    auto image = makeImage(1, ZVI_DATATYPE_UINT8);
    // A copy takes the WKT, since the constant is shared by the other tests.
    ZVIGeoCoord withWkt = kUtmGeo;
    const std::string utm = zvTestWktOf("EPSG:32633");
    withWkt.setWKT(utm.c_str());
    ASSERT_EQ(0, image->setGeoCoord(withWkt));
    ASSERT_EQ(0, zvWriteEsriAuxFile(image.get(), ZVFileSpec(folder_.file("image.aux").c_str(), 0)));

    auto other = makeImage(1, ZVI_DATATYPE_UINT8);
    const ZVIGeoCoord before = *other->getGeoCoord();
    // Starting from true shows that the call itself clears the flag. A missing side file is no
    // error: the status is 0 and the coordinates stay as they were.
    bool found = true;
    ASSERT_EQ(0, zvReadAuxXmlGeoCoord(other.get(), imageSpec(), &found));
    EXPECT_FALSE(found);
    EXPECT_EQ(before, *other->getGeoCoord());
    EXPECT_EQ(7, zvReadAuxXmlGeoCoord(nullptr, imageSpec(), &found));
}

TEST_F(AuxFilesTest, ThePamSettingIsPutBack) {
    // The caller's own setting turns GDAL's side files off for this thread. The read must find the
    // file in spite of it and leave "NO" in place afterwards.
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "NO");
    ZVTestTempFolder::writeFile(sideFile(), "<PAMDataset><GeoTransform>0,1,0,0,0,-1</GeoTransform>"
                                            "</PAMDataset>");
    auto image = makeImage(1, ZVI_DATATYPE_UINT8);
    bool found = false;
    // EXPECT rather than ASSERT from here on: a failure must not return before the last line, or
    // the setting would stay on the thread for the tests that follow.
    EXPECT_EQ(0, zvReadAuxXmlGeoCoord(image.get(), imageSpec(), &found));
    EXPECT_TRUE(found);
    EXPECT_STREQ("NO", CPLGetConfigOption("GDAL_PAM_ENABLED", nullptr));
    // A null value removes the thread's override instead of storing an empty one.
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
}

// --- Writing ---

struct NoDataCase {
    // Becomes the suffix of the test's name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    uint16_t bands;
    ZVIDataType type;
    // The number of NoDataValue elements expected in the whole file, counted over all bands.
    std::size_t noDataValues;
};

class AuxXmlNoDataTest : public AuxFilesTest, public ::testing::WithParamInterface<NoDataCase> {};

// A no-data value is written for a single band of bytes and for each of three float bands, but not
// for three bands of bytes, where the count must be 0 although the write succeeds.
TEST_P(AuxXmlNoDataTest, NoDataGoesToSingleOrFloatBands) {
    const NoDataCase& c = GetParam();
    auto image = makeImage(c.bands, c.type);
    ZVIPixel noData = image->getPixelProps();
    for (uint16_t b = 0; b < c.bands; ++b) {
        ASSERT_EQ(0, noData.getSample(b).setValueFromDouble(7));
    }
    ASSERT_EQ(0, image->setNoDataPixel(&noData));
    ASSERT_EQ(0, zvWriteAuxXmlFile(image.get(), ZVIScene(0, 0, 10, 8, 1.0), imageSpec(), nullptr));
    const std::string xml = ZVTestTempFolder::readFile(sideFile());
    // The closing tag is left out of the search text, so 7 and 7.0 would both count.
    EXPECT_EQ(c.noDataValues, countOf(xml, "<NoDataValue>7")) << xml;
    // No range was set on this image, so there is nothing to state as statistics.
    EXPECT_EQ(0u, countOf(xml, "STATISTICS_")) << xml;
    EXPECT_EQ(1u, folderEntries());
}

INSTANTIATE_TEST_SUITE_P(Bands, AuxXmlNoDataTest,
                         ::testing::Values(NoDataCase{"ThreeBytes", 3, ZVI_DATATYPE_UINT8, 0},
                                           NoDataCase{"OneByte", 1, ZVI_DATATYPE_UINT8, 1},
                                           NoDataCase{"ThreeFloats", 3, ZVI_DATATYPE_FLOAT32, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AuxFilesTest, ANarrowedRangeIsWrittenAsStatistics) {
    auto image = makeImage(1, ZVI_DATATYPE_FLOAT64);
    ZVIPixel minimum = image->getPixelProps();
    ZVIPixel maximum = image->getPixelProps();
    // Neither 0.1 nor 1/3 is exact in binary. The file must hold the shortest digits that read
    // back as the same double: 17 digits would turn 0.1 into 0.10000000000000001, and fewer than
    // sixteen threes would change 1/3. The brackets in the searches below pin the whole text of
    // the element.
    minimum.getSample(0).setFloat64(0.1);
    maximum.getSample(0).setFloat64(1.0 / 3.0);
    ASSERT_EQ(0, image->setDynamicRange(minimum, maximum));
    ASSERT_EQ(0, zvWriteAuxXmlFile(image.get(), ZVIScene(0, 0, 10, 8, 1.0), imageSpec(), nullptr));
    const std::string xml = ZVTestTempFolder::readFile(sideFile());
    EXPECT_NE(std::string::npos, xml.find(">0.1<")) << xml;
    EXPECT_NE(std::string::npos, xml.find(">0.3333333333333333<")) << xml;
}

TEST_F(AuxFilesTest, AHalfScaleSceneDoublesTheResolution) {
    auto image = makeImage(1, ZVI_DATATYPE_UINT8, 20, 16);
    ASSERT_EQ(0, image->setGeoCoord(kUtmGeo));
    // The image has no WKT of its own here, so the system in the file comes from the last
    // argument. The scene is counted in its own pixels: 20 by 16 at scale 0.5 is 10 by 8.
    ASSERT_EQ(0, zvWriteAuxXmlFile(image.get(), ZVIScene(0, 0, 10, 8, 0.5), imageSpec(),
                                   zvTestWktOf("EPSG:32633").c_str()));
    // Read back into an image of the scene's size.
    auto scene = makeImage(1, ZVI_DATATYPE_UINT8, 10, 8);
    bool found = false;
    ASSERT_EQ(0, zvReadAuxXmlGeoCoord(scene.get(), imageSpec(), &found));
    ASSERT_TRUE(found);
    const ZVIGeoCoord& geo = *scene->getGeoCoord();
    // The scene's first pixel covers two source pixels each way.
    EXPECT_EQ(ZVIGeoCoord(500030, 4000270, 60, -60, 0, 0, geo.getWKT()), geo);
    // Written in ESRI's dialect, which carries no EPSG code: same system.
    ASSERT_NE(nullptr, geo.getWKT());
    EXPECT_TRUE(zvWktEqual(zvTestWktOf("EPSG:32633").c_str(), geo.getWKT(), true)) << geo.getWKT();
}

// A system that does not parse, or parses and does not validate, is refused
// by name with the side file; nothing is written.
TEST_F(AuxFilesTest, AnInvalidWktLeavesNoFile) {
    auto image = makeImage(1, ZVI_DATATYPE_UINT8);
    ASSERT_EQ(0, image->setGeoCoord(kUtmGeo));
    const char* broken = "PROJCS[\"broken\",GEOGCS[\"x\"]]";
    EXPECT_EQ(51315,
              zvWriteAuxXmlFile(image.get(), ZVIScene(0, 0, 10, 8, 1.0), imageSpec(), broken));
    // Text that cannot be parsed is quoted whole in the message, since there is no parsed name to
    // use. The message is read before the next failing call, which sets another one under the same
    // number.
    EXPECT_EQ("coordinate system PROJCS[\"broken\",GEOGCS[\"x\"]] is not valid; side file " +
                  sideFile() + " is not written [51315]",
              zvStatusMessage(51315));
    // This one is complete except for an unknown projection method, so it parses and fails at
    // validation; the message can then use its name, "bogus".
    const std::string bogus = "PROJCS[\"bogus\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID["
                              "\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],UNIT["
                              "\"degree\",0.0174532925199433]],PROJECTION[\"Bogus\"],UNIT["
                              "\"metre\",1]]";
    ZVIGeoCoord withBogus = kUtmGeo;
    withBogus.setWKT(bogus.c_str());
    // The image accepts the system without complaint, which leaves the refusal to the writer.
    ASSERT_EQ(0, image->setGeoCoord(withBogus));
    const std::string aux = folder_.file("image.aux");
    EXPECT_EQ(51315, zvWriteEsriAuxFile(image.get(), ZVFileSpec(aux.c_str(), 0)));
    EXPECT_EQ("coordinate system bogus is not valid; side file " + aux + " is not written [51315]",
              zvStatusMessage(51315));
    EXPECT_EQ(0u, folderEntries());
    EXPECT_EQ(7, zvWriteAuxXmlFile(nullptr, ZVIScene(0, 0, 1, 1, 1.0), imageSpec(), nullptr));
    EXPECT_EQ(7, zvWriteEsriAuxFile(nullptr, ZVFileSpec(aux.c_str(), 0)));
}

// A side file GDAL cannot parse may hold someone's edits: a write refuses to
// replace it and names it; reading ignores it. A well-formed one is merged.
TEST_F(AuxFilesTest, ASideFileThatCannotBeParsedIsLeftAsItIs) {
    auto image = makeImage(1, ZVI_DATATYPE_UINT8);
    ASSERT_EQ(0, image->setGeoCoord(kUtmGeo));
    // The text stops inside the MDI element, with none of its three elements closed.
    const std::string broken = "<PAMDataset>\n  <Metadata><MDI key=\"NOTE\">edited";
    ZVTestTempFolder::writeFile(sideFile(), broken);
    EXPECT_EQ(51314,
              zvWriteAuxXmlFile(image.get(), ZVIScene(0, 0, 10, 8, 1.0), imageSpec(), nullptr));
    const std::string message = zvStatusMessage(51314);
    // Just the beginning is compared, up to the colon after the file name; the wording of the
    // detail that follows is left open.
    EXPECT_EQ(0u, message.find("side file cannot be read; it is left as it is [51314] (" +
                               sideFile() + ": "))
        << message;
    EXPECT_EQ(broken, ZVTestTempFolder::readFile(sideFile()));
    EXPECT_EQ(1u, folderEntries());
    bool found = true;
    // The same broken file is no error for a read: the status is 0 and the flag, set to true
    // above, is cleared.
    EXPECT_EQ(0, zvReadAuxXmlGeoCoord(image.get(), imageSpec(), &found));
    EXPECT_FALSE(found);

    ZVTestTempFolder::writeFile(
        sideFile(), "<PAMDataset><Metadata><MDI key=\"NOTE\">edited</MDI></Metadata></PAMDataset>");
    // The write that failed above now succeeds, and the note has to survive next to the new
    // transform.
    ASSERT_EQ(0, zvWriteAuxXmlFile(image.get(), ZVIScene(0, 0, 10, 8, 1.0), imageSpec(), nullptr));
    const std::string merged = ZVTestTempFolder::readFile(sideFile());
    EXPECT_NE(std::string::npos, merged.find("<MDI key=\"NOTE\">edited</MDI>")) << merged;
    EXPECT_NE(std::string::npos, merged.find("<GeoTransform>")) << merged;
}

TEST_F(AuxFilesTest, ASideFileNamedLikeTheInputIsRefused) {
    // A list mosaic named "tiles.aux": its .aux file would be itself.
    const std::string list = folder_.file("tiles.aux");
    ZVTestTempFolder::writeFile(list, "a.tif\nb.tif\n");
    const ZVFileSpec input(list.c_str(), 0);
    auto image = makeImage(1, ZVI_DATATYPE_UINT8);
    ASSERT_EQ(0, image->setGeoCoord(kUtmGeo));
    // The last argument names the input. Here it equals the file to be written, so the call
    // returns 3 and the list keeps its text.
    EXPECT_EQ(3, zvWriteEsriAuxFile(image.get(), input, &input));
    EXPECT_EQ("a.tif\nb.tif\n", ZVTestTempFolder::readFile(list));

    // The .aux.xml writer appends its suffix to tiles.aux, so an input of this name is the one it
    // would overwrite.
    const std::string xmlInput = folder_.file("tiles.aux.aux.xml");
    ZVTestTempFolder::writeFile(xmlInput, "kept");
    const ZVFileSpec xmlSpec(xmlInput.c_str(), 0);
    EXPECT_EQ(3,
              zvWriteAuxXmlFile(image.get(), ZVIScene(0, 0, 10, 8, 1.0), input, nullptr, &xmlSpec));
    EXPECT_EQ("kept", ZVTestTempFolder::readFile(xmlInput));
    // The two files the test itself created; neither refusal left anything behind.
    EXPECT_EQ(2u, folderEntries());
}

// --- With GDAL's own tools ---

class AuxFilesToolsTest : public AuxFilesTest {
protected:
    // GTEST_SKIP returns from SetUp at the first program that is missing, and GoogleTest then does
    // not run the test's body.
    void SetUp() override {
        for (const char* tool : {"gdal_create", "gdal_translate", "gdalinfo"}) {
            if (!zvTestHasProgram(tool)) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
    }
};

TEST_F(AuxFilesToolsTest, GdalinfoReadsTheSideFilesWritten) {
    std::string output;
    // This time image.tif has to exist, because gdalinfo opens it and picks up the side file by
    // its name. Size, band count and type agree with the image in memory.
    ASSERT_EQ(0, zvTestRun("gdal_create -of GTiff -outsize 10 8 -bands 1 -ot Float32 " +
                               zvTestQuote(imagePath()),
                           &output))
        << output;
    auto image = makeImage(1, ZVI_DATATYPE_FLOAT32);
    ZVIGeoCoord geo = kUtmGeo;
    const std::string utm = zvTestWktOf("EPSG:32633");
    geo.setWKT(utm.c_str());
    ASSERT_EQ(0, image->setGeoCoord(geo));
    ZVIPixel noData = image->getPixelProps();
    noData.getSample(0).setFloat32(-9999);
    ASSERT_EQ(0, image->setNoDataPixel(&noData));
    // With a null last argument the system comes from the image's own coordinates.
    ASSERT_EQ(0, zvWriteAuxXmlFile(image.get(), ZVIScene(0, 0, 10, 8, 1.0), imageSpec(), nullptr));
    ASSERT_EQ(0, zvTestRun("gdalinfo " + zvTestQuote(imagePath()), &output)) << output;
    EXPECT_NE(std::string::npos,
              output.find("Origin = (500000.000000000000000,4000300.000000000000000)"))
        << output;
    EXPECT_NE(std::string::npos, output.find("UTM zone 33N")) << output;
    EXPECT_NE(std::string::npos, output.find("NoData Value=-9999")) << output;

    const std::string aux = folder_.file("image.aux");
    ASSERT_EQ(0, zvWriteEsriAuxFile(image.get(), ZVFileSpec(aux.c_str(), 0)));
    // Here gdalinfo opens the .aux file itself, so even the image size has to come from what the
    // writer stored in it.
    ASSERT_EQ(0, zvTestRun("gdalinfo " + zvTestQuote(aux), &output)) << output;
    EXPECT_NE(std::string::npos, output.find("Size is 10, 8")) << output;
    EXPECT_NE(std::string::npos,
              output.find("Origin = (500000.000000000000000,4000300.000000000000000)"))
        << output;
    EXPECT_NE(std::string::npos, output.find("33N")) << output;
}

TEST_F(AuxFilesToolsTest, TheSideFileGdalWritesIsRead) {
    // PNG keeps no coordinates: GDAL puts them in the .aux.xml file.
    const std::string blank = folder_.file("blank.tif");
    const std::string png = folder_.file("picture.png");
    std::string output;
    ASSERT_EQ(
        0, zvTestRun("gdal_create -of GTiff -outsize 10 10 -bands 1 -ot Byte " + zvTestQuote(blank),
                     &output))
        << output;
    // The corners span 300 units over 10 pixels, so a pixel is 30 units and the first centre lies
    // at 500000 + 15, 4000300 - 15.
    ASSERT_EQ(0, zvTestRun("gdal_translate -q -of PNG -a_srs EPSG:32633 -a_ullr 500000 4000300 "
                           "500300 4000000 " +
                               zvTestQuote(blank) + " " + zvTestQuote(png),
                           &output))
        << output;
    auto image = makeImage(1, ZVI_DATATYPE_UINT8, 10, 10);
    bool found = false;
    ASSERT_EQ(0, zvReadAuxXmlGeoCoord(image.get(), ZVFileSpec(png.c_str(), 0), &found));
    ASSERT_TRUE(found);
    const ZVIGeoCoord& geo = *image->getGeoCoord();
    EXPECT_EQ(ZVIGeoCoord(500015, 4000285, 30, -30, 0, 0, geo.getWKT()), geo);
    ASSERT_NE(nullptr, geo.getWKT());
    EXPECT_EQ(32633, zvTestEpsgOf(geo.getWKT()));
}

// GDAL states a system in the side file in the WKT it has for it: WKT2 where
// WKT1 has no name for the projection method (Equal Earth, EPSG:8857;
// Colombia Urban, 6246) or no form at all (a 3D projected system, 9895),
// and either version for the others. Each reaches the image as that system.
TEST_F(AuxFilesToolsTest, EverySystemGdalStatesInTheSideFileIsRead) {
    // Needed by this test alone, so it is looked for here and not in SetUp.
    if (!zvTestHasProgram("gdalsrsinfo")) {
        GTEST_SKIP() << "gdalsrsinfo is not installed";
    }
    struct Case {
        int code;
        const char* form; // gdalsrsinfo's output form
    };
    for (const Case& c : {Case{8857, "wkt2"}, Case{32633, "wkt1"}, Case{32633, "wkt2"},
                          Case{6246, "wkt2"}, Case{9895, "wkt2"}}) {
        // Names the code and form in a failure message; without it the cases of the loop could not
        // be told apart.
        SCOPED_TRACE(std::to_string(c.code) + " " + c.form);
        std::string wkt;
        ASSERT_EQ(0, zvTestRun("gdalsrsinfo --single-line -o " + std::string(c.form) +
                                   " EPSG:" + std::to_string(c.code),
                               &wkt))
            << wkt;
        // The program ends its output with a line break, which would otherwise become part of the
        // SRS element.
        while (!wkt.empty() && (wkt.back() == '\n' || wkt.back() == '\r')) {
            wkt.pop_back();
        }
        // Each round overwrites the file of the one before. The WKT goes in unescaped, as double
        // quotes are allowed in element text.
        ZVTestTempFolder::writeFile(sideFile(),
                                    "<PAMDataset><SRS>" + wkt + "</SRS></PAMDataset>\n");
        auto image = makeImage(1, ZVI_DATATYPE_UINT8);
        // The image starts without a system, so a WKT found afterwards can only come from the side
        // file.
        ASSERT_EQ(0, image->setGeoCoord(ZVIGeoCoord(1, 2, 3, -3, 0, 0, nullptr)));
        bool found = false;
        ASSERT_EQ(0, zvReadAuxXmlGeoCoord(image.get(), imageSpec(), &found));
        EXPECT_TRUE(found);
        const char* read = image->getGeoCoord()->getWKT();
        ASSERT_NE(nullptr, read);
        EXPECT_TRUE(zvTestWktIsEpsg(read, c.code)) << read;
    }
}

// The Equal Earth file as GDAL writes it: GeoTIFF keys cannot hold the
// system, so GDAL keeps it, and the transform, in the side file.
TEST_F(AuxFilesToolsTest, AnEqualEarthGeoTiffsSideFileNamesItsSystem) {
    const std::string blank = folder_.file("blank.tif");
    std::string output;
    ASSERT_EQ(
        0, zvTestRun("gdal_create -of GTiff -outsize 64 48 -bands 1 -ot Byte " + zvTestQuote(blank),
                     &output))
        << output;
    // The extent of 640 by 480 over 64 by 48 pixels makes a pixel 10 units wide and high, so the
    // first centre is -320 + 5 = -315 and 240 - 5 = 235.
    ASSERT_EQ(0, zvTestRun("gdal_translate -q -a_srs EPSG:8857 -a_ullr -320 240 320 -240 " +
                               zvTestQuote(blank) + " " + zvTestQuote(imagePath()),
                           &output))
        << output;
    auto image = makeImage(1, ZVI_DATATYPE_UINT8, 64, 48);
    bool found = false;
    ASSERT_EQ(0, zvReadAuxXmlGeoCoord(image.get(), imageSpec(), &found));
    ASSERT_TRUE(found);
    const ZVIGeoCoord& geo = *image->getGeoCoord();
    EXPECT_EQ(ZVIGeoCoord(-315, 235, 10, -10, 0, 0, geo.getWKT()), geo);
    ASSERT_NE(nullptr, geo.getWKT());
    // The system is identified by its code, as its text depends on how GDAL writes it.
    EXPECT_TRUE(zvTestWktIsEpsg(geo.getWKT(), 8857)) << geo.getWKT();
}
