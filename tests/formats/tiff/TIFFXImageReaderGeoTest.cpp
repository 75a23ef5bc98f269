/*
 * Checks where a TIFF reader takes its coordinates from: GeoTIFF tags, a world file, or made-up
 * values when neither gives a position. Files are translated with a UTM reference and extent or
 * made with a chosen geotransform, then opened through openAs, whose template argument selects the
 * reader class and whose flag allows the world file. The tests compare pixel-centre coordinates,
 * the generated flag and the reported input format, which have to agree on the source used.
 */
#include "formats/tiff/TIFFXImageReader.h"

#include "TIFFReaderFixtures.h"
#include "common/ZVTestGdalRaster.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIMetadataAccessor.h"
#include "geo/ZVGeoTiffKeys.h"
#include "metadata/ZVIMetadataTags.h"

#include <gtest/gtest.h>

#include <string>

namespace Zenvarlabs {
namespace {

using tifftest::TIFFReaderTest;

// 37 x 23 pixels of 10 m in UTM zone 33N.
constexpr const char* kUtmOptions = "-a_srs EPSG:32633 -a_ullr 500000 4000230 500370 4000000";

template <typename Reader>
ZVIRef<TIFFXImageReader> openAs(const std::string& path, bool useWorldFile = false) {
    // The class given as Reader decides which create runs, while the result is held as the common
    // base. EXPECT is used since ASSERT cannot return from a function with a result, so callers
    // get the reader even when initialize failed.
    ZVIRef<TIFFXImageReader> reader(Reader::create());
    EXPECT_TRUE(reader);
    const ZVStatus status = reader->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8),
                                               ZVISideFileUse{.worldFile = useWorldFile});
    EXPECT_EQ(status, 0) << zvStatusMessage(status);
    return reader;
}

const char* inputFormat(const TIFFXImageReader& reader) {
    // Stays null if the lookup fails, which EXPECT_STREQ then reports as a mismatch.
    const char* text = nullptr;
    EXPECT_EQ(ZVIMetadataAccessor(reader.getMetadata()).getInputFormat(&text), 0);
    return text;
}

void expectUtmOrigin(const ZVIGeoCoord& geo) {
    // The centre of the upper-left pixel.
    EXPECT_DOUBLE_EQ(geo.getX(), 500005.0);
    // The extent's corner is (500000, 4000230). Half a 10 m pixel inwards gives 500000 + 5 and
    // 4000230 - 5; y falls with each row, hence the resolution of -10 below.
    EXPECT_DOUBLE_EQ(geo.getY(), 4000225.0);
    EXPECT_DOUBLE_EQ(geo.getXRes(), 10.0);
    EXPECT_DOUBLE_EQ(geo.getYRes(), -10.0);
    EXPECT_DOUBLE_EQ(geo.getXRot(), 0.0);
    EXPECT_DOUBLE_EQ(geo.getYRot(), 0.0);
}

class TIFFReaderGeoTest : public TIFFReaderTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(TIFFReaderGeoTest, ReadsKeysAndModelTags) {
    const std::string path =
        translate(source(GDT_Byte, 1, 255), std::string(kUtmOptions) + " " + GetParam(), "utm.tif");
    // The general reader and the GeoTIFF reader have to give the same result for the same file.
    for (ZVIRef<TIFFXImageReader> reader :
         {openAs<TIFFXImageReader>(path), openAs<GeoTIFFImageReader>(path)}) {
        ASSERT_TRUE(reader);
        EXPECT_FALSE(reader->isGeoCoordGenerated());
        ASSERT_NE(reader->getGeoCoord(), nullptr);
        expectUtmOrigin(*reader->getGeoCoord());
        ASSERT_NE(reader->getGeoCoord()->getWKT(), nullptr);
        EXPECT_NE(std::string(reader->getGeoCoord()->getWKT()).find("33N"), std::string::npos)
            << reader->getGeoCoord()->getWKT();
        EXPECT_STREQ(inputFormat(*reader), "GeoTIFF");
        // The keys stay as records; the coordinates live in the reader, not
        // in its metadata.
        const ZVIMetadataDatabase& metadata = *reader->getMetadata();
        EXPECT_TRUE(zvMetadataHasGeoTIFFKeys(metadata));
        uint16_t code = 0;
        EXPECT_EQ(ZVIMetadataAccessor(&metadata).getUint16Named(
                      "GEOTIFF_NUM::3072::ProjectedCSTypeGeoKey", &code),
                  0);
        EXPECT_EQ(code, 32633);
        EXPECT_FALSE(metadata.hasRecordByTag(ZVI_TAG_IMAGE_XY_ORIGIN));
    }
}

// Pixel-is-point files tie the pixel centre: the same coordinates result.
INSTANTIATE_TEST_SUITE_P(RasterTypes, TIFFReaderGeoTest,
                         ::testing::Values("", "-mo AREA_OR_POINT=Point"));

// GDAL writes grids that are not north-up as a ModelTransformation; the
// reader's origin is the centre of the first pixel, half a pixel along its
// row and its column from the matrix's corner.
TEST_F(TIFFReaderTest, ModelTransformationGivesTheFirstPixelCentre) {
    struct Case {
        const char* name;
        double gt[6];
        ZVIGeoCoord expected;
    };
    // The expected values list the resolutions before the rotation terms. For the rotated grid x
    // is 101985 + 300/2 + 20/2 = 102145 and y is 2826915 + 15/2 - 300/2 = 2826772.5.
    const Case cases[] = {
        {"south-up",
         {100000, 100, 0, 2800000, 0, 100},
         ZVIGeoCoord(100050, 2800050, 100, 100, 0, 0, nullptr)},
        {"rotated",
         {101985, 300, 20, 2826915, 15, -300},
         ZVIGeoCoord(102145, 2826772.5, 300, -300, 20, 15, nullptr)},
    };
    for (const Case& c : cases) {
        const std::string path = folder_.file(std::string(c.name) + ".tif");
        ASSERT_TRUE(zvTestMakePatternTiff(path, 40, 30, 1, "Byte", c.gt, 32618));
        // The shell returns grep's result, so 0 proves that the tag is in the file; otherwise the
        // case could pass without testing the matrix.
        ASSERT_EQ(zvTestShell("listgeo " + zvTestQuote(path) + " | grep -q ModelTransformationTag"),
                  0)
            << c.name;
        ZVIRef<TIFFXImageReader> reader = openAs<GeoTIFFImageReader>(path);
        ASSERT_TRUE(reader);
        const ZVIGeoCoord* geo = reader->getGeoCoord();
        ASSERT_NE(geo, nullptr);
        EXPECT_FALSE(reader->isGeoCoordGenerated());
        // The expected object borrows the reader's own WKT, so that only the numbers can make the
        // comparison fail.
        EXPECT_EQ(ZVIGeoCoord(c.expected.getX(), c.expected.getY(), c.expected.getXRes(),
                              c.expected.getYRes(), c.expected.getXRot(), c.expected.getYRot(),
                              geo->getWKT()),
                  *geo)
            << c.name << ": " << geo->getX() << ", " << geo->getY();
    }
}

TEST_F(TIFFReaderTest, PlainTiffReaderIgnoresGeoTiffTags) {
    const std::string path = translate(source(GDT_Byte, 1, 255), kUtmOptions, "utm.tif");
    ZVIRef<TIFFXImageReader> reader = openAs<TIFFImageReader>(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->getMode(), TIFFXImageReader::kModeTIFF);
    EXPECT_TRUE(reader->isGeoCoordGenerated());
    // Made-up coordinates put the first row at the height less one: 23 rows give 22, not the
    // 4000225 of the tags.
    EXPECT_DOUBLE_EQ(reader->getGeoCoord()->getY(), 22.0);
    EXPECT_STREQ(inputFormat(*reader), "TIFF");
    EXPECT_FALSE(zvMetadataHasGeoTIFFKeys(*reader->getMetadata()));
}

TEST_F(TIFFReaderTest, KeysWithoutModelTagsKeepMadeUpCoordinates) {
    const std::string path =
        translate(source(GDT_Byte, 1, 255), "-a_srs EPSG:32633", "keys-only.tif");
    ZVIRef<TIFFXImageReader> reader = openAs<TIFFXImageReader>(path);
    ASSERT_TRUE(reader);
    // A reference system alone gives no position, so neither the coordinates nor the format name
    // may claim GeoTIFF.
    EXPECT_TRUE(reader->isGeoCoordGenerated());
    EXPECT_STREQ(inputFormat(*reader), "TIFF");
}

TEST_F(TIFFReaderTest, WorldFileWinsOverGeoTiffAndKeepsItsWkt) {
    const std::string path = translate(source(GDT_Byte, 1, 255), kUtmOptions, "utm.tif");
    // The lines are x size, two rotation terms, y size, then the centre of the upper-left pixel.
    // The origin therefore comes back as 600001 and 4100001 with no half-pixel shift, while the
    // WKT can only come from the GeoTIFF keys.
    ZVTestTempFolder::writeFile(folder_.file("utm.tfw"), "2\n0\n0\n-2\n600001\n4100001\n");
    ZVIRef<TIFFXImageReader> reader = openAs<TIFFXImageReader>(path, true);
    ASSERT_TRUE(reader);
    const ZVIGeoCoord* geo = reader->getGeoCoord();
    ASSERT_NE(geo, nullptr);
    EXPECT_DOUBLE_EQ(geo->getX(), 600001.0);
    EXPECT_DOUBLE_EQ(geo->getY(), 4100001.0);
    EXPECT_DOUBLE_EQ(geo->getXRes(), 2.0);
    ASSERT_NE(geo->getWKT(), nullptr);
    EXPECT_NE(std::string(geo->getWKT()).find("33N"), std::string::npos);
    EXPECT_STREQ(inputFormat(*reader), "TIFF w/ World File");

    // Without the flag the GeoTIFF tags stand.
    reader = openAs<TIFFXImageReader>(path, false);
    ASSERT_TRUE(reader);
    expectUtmOrigin(*reader->getGeoCoord());
}

} // namespace
} // namespace Zenvarlabs
