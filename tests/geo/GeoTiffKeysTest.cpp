/*
 * Tests the conversions between GeoTIFF tags in a ZVIIFD, records in a ZVIMetadataDatabase and
 * WKT, in both directions. Directories are built from raw shorts, doubles and text, converted, and
 * compared with expected coordinates, keys or tag arrays; several tests then convert the result
 * back to prove that nothing is lost. Much of the arithmetic turns on one rule: ZVIGeoCoord names
 * the centre of the first pixel, while the model tags name its outer corner unless the raster type
 * key says point. The later tests exchange real files with the GDAL tools and listgeo, and check
 * the one-pixel GeoTIFF byte by byte.
 */
#include "geo/ZVGeoTiffKeys.h"

#include "core/ZVIMetadataAccessor.h"
#include "geo/ZVCoordSys.h"
#include "geo/ZVGeoTiffHandle.h"
#include "support/ZVIODynamicMemStream.h"
#include "support/ZVIOMemStream.h"

#include "common/ZVTestGdalDataScope.h"
#include "common/ZVTestGeoText.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestTempFolder.h"

#include <gtest/gtest.h>

#include <geo_normalize.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// The count comes from the vector, so an empty one makes an entry of count 0, which the
// EmptyDirectory case relies on. A failure here is reported but does not stop the calling test.
void setShorts(ZVIIFD& directory, uint16_t tag, const std::vector<uint16_t>& values) {
    EXPECT_EQ(0, directory.setEntry(std::make_unique<ZVIIFDEntry>(tag, ZVI_TIFF_SHORT,
                                                                  values.size(), values.data())));
}

void setDoubles(ZVIIFD& directory, uint16_t tag, const std::vector<double>& values) {
    EXPECT_EQ(0, directory.setEntry(std::make_unique<ZVIIFDEntry>(tag, ZVI_TIFF_DOUBLE,
                                                                  values.size(), values.data())));
}

// The text with its NUL, as the params tag holds it.
void setText(ZVIIFD& directory, const std::string& text) {
    EXPECT_EQ(0, directory.setEntry(std::make_unique<ZVIIFDEntry>(
                     ZVI_TIFFTAG_GEO_ASCII_PARAMS, ZVI_TIFF_ASCII, text.size() + 1, text.c_str())));
}

// An absent tag gives an empty vector, so comparing two directories that both lack the tag
// succeeds. Tests that need the tag must compare with literal values or look the entry up
// themselves.
std::vector<double> doublesOf(const ZVIIFD& directory, uint16_t tag) {
    const ZVIIFDEntry* entry = directory.findEntry(tag);
    std::vector<double> values;
    for (uint64_t i = 0; entry != nullptr && i < entry->getCount(); ++i) {
        values.push_back(entry->getValueAsDouble(i));
    }
    return values;
}

// Reads the raw value bytes as 16-bit numbers without looking at the entry's type, so ask only for
// tags that hold shorts. An absent tag gives an empty vector, as in doublesOf.
std::vector<uint16_t> shortsOf(const ZVIIFD& directory, uint16_t tag) {
    const ZVIIFDEntry* entry = directory.findEntry(tag);
    if (entry == nullptr) {
        return {};
    }
    const auto* values = reinterpret_cast<const uint16_t*>(entry->getValues());
    return std::vector<uint16_t>(values, values + entry->getCount());
}

// A projected directory: UTM 33N keys, pixel scale 30 and a tiepoint from
// pixel (0, 0) to (500000, 4000300), with the given raster type.
void makeUtmDirectory(ZVIIFD& directory, uint16_t rasterType) {
    // The first four shorts are the header: version 1, revision 1.0 and the number of keys, here
    // 3. Then come groups of four: key id, location, count and value. Location 0 means that the
    // value itself stands in the fourth short, so 3072, 0, 1, 32633 sets the projected system to
    // EPSG 32633.
    setShorts(directory, ZVI_TIFFTAG_GEO_KEY_DIRECTORY,
              {1, 1, 0, 3, 1024, 0, 1, 1, 1025, 0, 1, rasterType, 3072, 0, 1, 32633});
    // The tag holds both scales as positive numbers even though rows run south; reading it back
    // gives a y resolution of -30.
    setDoubles(directory, ZVI_TIFFTAG_MODEL_PIXEL_SCALE, {30, 30, 0});
    setDoubles(directory, ZVI_TIFFTAG_MODEL_TIEPOINT, {0, 0, 0, 500000, 4000300, 0});
}

} // namespace

// --- Key directories ---

struct MalformedCase {
    // Also becomes the test's name suffix, so it may hold only letters, digits and underscores and
    // must not repeat within the suite.
    const char* name;
    std::vector<uint16_t> directory;
    std::vector<double> doubles; // empty: no GeoDoubleParams
    const char* text;            // null: no GeoAsciiParams
    // Status expected from ZVIGeoKeyList::readFromIfd: 0 when the keys could be read, 1 when the
    // directory is malformed.
    int32_t listStatus;
    // Compared only when listStatus is 0; the failing cases leave it at 0.
    uint16_t listKeys;
    // Whether zvGtifNewForIfd gives a handle. It is kept apart from listStatus because the two
    // readers differ: the key list takes a directory with an overstated key count or a newer
    // version, the handle refuses both.
    bool handle;
};

class GeoKeyDirectoryCheckTest : public ::testing::TestWithParam<MalformedCase> {};

// Feeds one directory to both readers, the library's own key list and the handle made for
// libgeotiff. Neither may follow a count or offset beyond the values the directory really holds.
TEST_P(GeoKeyDirectoryCheckTest, ListAndHandleStayInsideTheDirectory) {
    const MalformedCase& c = GetParam();
    ZVIIFD directory;
    setShorts(directory, ZVI_TIFFTAG_GEO_KEY_DIRECTORY, c.directory);
    if (!c.doubles.empty()) {
        setDoubles(directory, ZVI_TIFFTAG_GEO_DOUBLE_PARAMS, c.doubles);
    }
    if (c.text != nullptr) {
        setText(directory, c.text);
    }
    ZVIGeoKeyList keys;
    EXPECT_EQ(c.listStatus, keys.readFromIfd(directory));
    if (c.listStatus == 0) {
        EXPECT_EQ(c.listKeys, keys.getCount());
    }
    ZVGtifPtr gtif(zvGtifNewForIfd(&directory));
    EXPECT_EQ(c.handle, gtif != nullptr);
    // Without a handle, the conversion to WKT must report 1 and leave the text null. Keys that are
    // sound but name no coordinate system are another matter: they give status 0 with a null text.
    if (!c.handle) {
        ZVTestNewText wkt;
        EXPECT_EQ(1, zvIfdToWkt(directory, &wkt.text));
        EXPECT_EQ(nullptr, wkt.text);
    }
}

// The failing groups break one bound at a time. In DoublesPastTheParams, 2 values from offset 1
// need index 2, but only indexes 0 and 1 exist. In AsciiPastTheText, 9 characters from offset 2
// exceed the 5 that "abc|" and its NUL take up. Location 33550 is a tag, but not one that holds
// key values. MoreKeysStatedThanHeld claims 10 keys and holds three groups, so the list ends at 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeoKeyDirectoryCheckTest,
    ::testing::Values(
        MalformedCase{"Sound",
                      {1, 1, 0, 3, 1024, 0, 1, 2, 2049, 34737, 7, 0, 2057, 34736, 1, 0},
                      {6378137},
                      "WGS 84|",
                      0,
                      3,
                      true},
        MalformedCase{"EmptyDirectory", {}, {}, nullptr, 1, 0, false},
        MalformedCase{"ThreeValueHeader", {1, 1, 0}, {}, nullptr, 1, 0, false},
        MalformedCase{"MoreKeysStatedThanHeld",
                      {1, 1, 0, 10, 1024, 0, 1, 2, 1025, 0, 1, 1, 3072, 0, 1, 32633},
                      {},
                      nullptr,
                      0,
                      3,
                      false},
        MalformedCase{
            "DoublesPastTheParams", {1, 1, 0, 1, 2057, 34736, 2, 1}, {1, 2}, nullptr, 1, 0, false},
        MalformedCase{
            "DoublesWithoutParams", {1, 1, 0, 1, 2057, 34736, 1, 0}, {}, nullptr, 1, 0, false},
        MalformedCase{"AsciiOfCountZero", {1, 1, 0, 1, 2049, 34737, 0, 0}, {}, "abc|", 1, 0, false},
        MalformedCase{"AsciiPastTheText", {1, 1, 0, 1, 2049, 34737, 9, 2}, {}, "abc|", 1, 0, false},
        MalformedCase{
            "AsciiOffsetFarOut", {1, 1, 0, 1, 2049, 34737, 1, 65535}, {}, "abc|", 1, 0, false},
        MalformedCase{"UnknownLocation", {1, 1, 0, 1, 1024, 33550, 1, 0}, {}, nullptr, 1, 0, false},
        MalformedCase{"NewerVersion", {2, 1, 0, 1, 1024, 0, 1, 2}, {}, nullptr, 0, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// One key for each of the three locations, with offsets that are not 0. Key 2057 takes 2 doubles
// from offset 1 and so skips the 9; key 2049 takes 7 characters from offset 4 and so skips "xyz|".
TEST(GeoKeyListTest, ReadsEveryKindOfKey) {
    ZVIIFD directory;
    setShorts(directory, ZVI_TIFFTAG_GEO_KEY_DIRECTORY,
              {1, 1, 0, 3, 2057, 34736, 2, 1, 1024, 0, 1, 2, 2049, 34737, 7, 4});
    setDoubles(directory, ZVI_TIFFTAG_GEO_DOUBLE_PARAMS, {9, 6378137, 298.25});
    setText(directory, "xyz|WGS 84|");
    ZVIGeoKeyList keys;
    ASSERT_EQ(0, keys.readFromIfd(directory));
    ASSERT_EQ(3, keys.getCount());
    // Ascending ids whatever the directory's order.
    EXPECT_EQ(1024, keys.getAt(0)->getId());
    EXPECT_EQ(2049, keys.getAt(1)->getId());
    EXPECT_EQ(2057, keys.getAt(2)->getId());
    EXPECT_EQ(2, keys.find(1024)->getShorts()[0]);
    EXPECT_STREQ("WGS 84", keys.find(2049)->getText());
    // The count stays the 7 of the group: six characters plus the closing bar, which getText
    // leaves out and whose place the terminating NUL takes.
    EXPECT_EQ(7, keys.find(2049)->getCount());
    ASSERT_EQ(2, keys.find(2057)->getCount());
    EXPECT_EQ(6378137, keys.find(2057)->getDoubles()[0]);
    EXPECT_EQ(298.25, keys.find(2057)->getDoubles()[1]);
    // An id that is not in the list and an index past its end both give null, so callers can probe
    // without checking getCount first.
    EXPECT_EQ(nullptr, keys.find(3072));
    EXPECT_EQ(nullptr, keys.getAt(3));
}

TEST(GeoKeyListTest, AValueHeldInTheGroupIsOneShort) {
    // A group stating 3 values for an inline key holds only one.
    ZVIIFD directory;
    setShorts(directory, ZVI_TIFFTAG_GEO_KEY_DIRECTORY, {1, 1, 0, 1, 1024, 0, 3, 2});
    ZVIGeoKeyList keys;
    ASSERT_EQ(0, keys.readFromIfd(directory));
    ASSERT_EQ(1, keys.getCount());
    EXPECT_EQ(1, keys.getAt(0)->getCount());
    EXPECT_EQ(2, keys.getAt(0)->getShorts()[0]);
}

// The keys go in out of order, to show that the written groups are sorted by id and that the
// offsets are handed out in that sorted order, not in the order of insertion.
TEST(GeoKeyListTest, WritesTextsAndDoublesAtTheirOffsets) {
    ZVIGeoKeyList keys;
    std::unique_ptr<ZVIGeoKey> key;
    // The count of an ASCII key includes its NUL: 3 for "de", 4 for "abc".
    ASSERT_EQ(0, ZVIGeoKey::create(3073, ZVI_TIFF_ASCII, 3, "de", &key));
    // The list takes the key over, which leaves the pointer empty for the next create call.
    keys.insert(std::move(key));
    ASSERT_EQ(0, ZVIGeoKey::create(1026, ZVI_TIFF_ASCII, 4, "abc", &key));
    keys.insert(std::move(key));
    const double first[] = {1.5, 2.5};
    ASSERT_EQ(0, ZVIGeoKey::create(2057, ZVI_TIFF_DOUBLE, 2, first, &key));
    keys.insert(std::move(key));
    const double second = 7.0;
    ASSERT_EQ(0, ZVIGeoKey::create(3080, ZVI_TIFF_DOUBLE, 1, &second, &key));
    keys.insert(std::move(key));
    const uint16_t one = 1;
    ASSERT_EQ(0, ZVIGeoKey::create(1024, ZVI_TIFF_SHORT, 1, &one, &key));
    keys.insert(std::move(key));

    ZVIIFD directory;
    ASSERT_EQ(0, keys.writeToIfd(directory));
    // Texts and doubles are packed separately, so their offsets count separately. "abc|" starts at
    // 0 with count 4, so "de|" starts at 4 with count 3. The two doubles of key 2057 start at 0,
    // so the one of key 3080 stands at 2. The single short of key 1024 needs no offset and sits in
    // its own group.
    EXPECT_EQ((std::vector<uint16_t>{1,    1,     0, 5, 1024, 0,     1, 1, 1026, 34737, 4, 0,
                                     2057, 34736, 2, 0, 3073, 34737, 3, 4, 3080, 34736, 1, 2}),
              shortsOf(directory, ZVI_TIFFTAG_GEO_KEY_DIRECTORY));
    const ZVIIFDEntry* text = directory.findEntry(ZVI_TIFFTAG_GEO_ASCII_PARAMS);
    ASSERT_NE(nullptr, text);
    // 4 + 3 characters, with a bar in place of each key's own NUL, plus one NUL that ends the
    // whole tag.
    ASSERT_EQ(8u, text->getCount());
    EXPECT_EQ(0, std::memcmp("abc|de|\0", text->getValues(), 8));
    EXPECT_EQ((std::vector<double>{1.5, 2.5, 7.0}),
              doublesOf(directory, ZVI_TIFFTAG_GEO_DOUBLE_PARAMS));

    // And back.
    ZVIGeoKeyList again;
    ASSERT_EQ(0, again.readFromIfd(directory));
    ASSERT_EQ(5, again.getCount());
    EXPECT_STREQ("abc", again.find(1026)->getText());
    EXPECT_STREQ("de", again.find(3073)->getText());
    EXPECT_EQ(7.0, again.find(3080)->getDoubles()[0]);
}

TEST(GeoKeyListTest, ALaterKeyReplacesOneWithTheSameId) {
    ZVIGeoKeyList keys;
    for (uint16_t value : {1, 2}) {
        std::unique_ptr<ZVIGeoKey> key;
        ASSERT_EQ(0, ZVIGeoKey::create(1024, ZVI_TIFF_SHORT, 1, &value, &key));
        keys.insert(std::move(key));
    }
    ASSERT_EQ(1, keys.getCount());
    EXPECT_EQ(2, keys.getAt(0)->getShorts()[0]);

    ZVIIFD directory;
    // An empty list succeeds but adds no entry, not even a key directory with a header and zero
    // keys.
    EXPECT_EQ(0, ZVIGeoKeyList().writeToIfd(directory));
    EXPECT_EQ(0u, directory.getEntryCount());
    std::unique_ptr<ZVIGeoKey> bad;
    // Keys hold shorts, doubles or text, so a LONG is refused because of its type. The value
    // pointer only has to be something other than null here.
    EXPECT_EQ(1, ZVIGeoKey::create(1024, ZVI_TIFF_LONG, 1, &keys, &bad));
}

// --- Directory to metadata ---

struct RasterTypeCase {
    // 1 means that a pixel is an area, 2 that it is a point.
    uint16_t rasterType;
    double x;
    double y;
    const char* typeName;
};

class GeoTiffHalfPixelTest : public ::testing::TestWithParam<RasterTypeCase> {};

// Goes from directory to metadata and back. The half-pixel shift made while reading has to be
// undone while writing, and both steps must agree on the raster type, or the tags written would
// differ from those read.
TEST_P(GeoTiffHalfPixelTest, ModelTagsBecomeTheCentreOfTheFirstPixel) {
    const RasterTypeCase& c = GetParam();
    ZVIIFD directory;
    makeUtmDirectory(directory, c.rasterType);
    ZVIMetadataDatabase database;
    ZVIGeoCoord geo;
    bool hasTransform = false;
    ASSERT_EQ(0, zvIfdToMetadata(directory, database, geo, &hasTransform));
    EXPECT_TRUE(hasTransform);
    EXPECT_DOUBLE_EQ(c.x, geo.getX());
    EXPECT_DOUBLE_EQ(c.y, geo.getY());
    EXPECT_EQ(30, geo.getXRes());
    EXPECT_EQ(-30, geo.getYRes());
    ASSERT_NE(nullptr, geo.getWKT());
    EXPECT_EQ(32633, zvTestEpsgOf(geo.getWKT()));

    // The same coordinates are stored in the database, with the key records.
    ZVIGeoCoord stored;
    const ZVIMetadataAccessor reader(&database);
    ASSERT_EQ(0, reader.getGeoCoord(stored));
    EXPECT_EQ(geo, stored);
    uint16_t value = 0;
    // Numeric key records are named by prefix, key id and key name. The GEOTIFF_CHAR record read
    // next carries the name of a value instead, and has no id in its own name.
    EXPECT_EQ(0, reader.getUint16Named("GEOTIFF_NUM::3072::ProjectedCSTypeGeoKey", &value));
    EXPECT_EQ(32633, value);
    const char* name = nullptr;
    EXPECT_EQ(0, reader.getStringNamed("GEOTIFF_CHAR::GTRasterTypeGeoKey", &name));
    EXPECT_STREQ(c.typeName, name);

    // Written back, the model tags are those read.
    ZVIIFD written;
    // Only the database is passed on, so the raster type that decides the shift has to come from
    // the key records stored above.
    ASSERT_EQ(0, zvMetadataToIfd(database, written));
    EXPECT_EQ(doublesOf(directory, ZVI_TIFFTAG_MODEL_TIEPOINT),
              doublesOf(written, ZVI_TIFFTAG_MODEL_TIEPOINT));
    EXPECT_EQ(doublesOf(directory, ZVI_TIFFTAG_MODEL_PIXEL_SCALE),
              doublesOf(written, ZVI_TIFFTAG_MODEL_PIXEL_SCALE));
    EXPECT_EQ(shortsOf(directory, ZVI_TIFFTAG_GEO_KEY_DIRECTORY),
              shortsOf(written, ZVI_TIFFTAG_GEO_KEY_DIRECTORY));
}

// With area, the tiepoint is the corner: 500000 + 30 / 2 = 500015 and 4000300 - 30 / 2 = 4000285.
// With point, it is already the centre, so both numbers pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    RasterTypes, GeoTiffHalfPixelTest,
    ::testing::Values(RasterTypeCase{1, 500015, 4000285, "RasterPixelIsArea"},
                      RasterTypeCase{2, 500000, 4000300, "RasterPixelIsPoint"}),
    [](const auto& info) { return std::string(info.param.rasterType == 1 ? "Area" : "Point"); });

// Pixel is point: the matrix names the centre of the first pixel. Pixel is
// area (GDAL's rotated files): the centre lies half a pixel along the row and
// half along the column from the matrix's corner.
TEST(GeoTiffToMetadataTest, TransformationMatrixCarriesRotation) {
    struct Case {
        uint16_t rasterType;
        std::vector<double> matrix;
        ZVIGeoCoord expected;
    };
    // The matrix is row by row: items 0, 1 and 3 are x resolution, x rotation and x origin; items
    // 4, 5 and 7 are y rotation, y resolution and y origin. ZVIGeoCoord takes both resolutions
    // before both rotations. In the area case x is 101985 + (300 + 20) / 2 = 102145 and y is
    // 2826915 + (15 - 300) / 2 = 2826772.5.
    const Case cases[] = {
        {2,
         {2, 0.5, 0, 100, 0.25, -3, 0, 900, 0, 0, 0, 0, 0, 0, 0, 1},
         ZVIGeoCoord(100, 900, 2, -3, 0.5, 0.25, nullptr)},
        {1,
         {300, 20, 0, 101985, 15, -300, 0, 2826915, 0, 0, 0, 0, 0, 0, 0, 1},
         ZVIGeoCoord(102145, 2826772.5, 300, -300, 20, 15, nullptr)},
    };
    for (const Case& c : cases) {
        ZVIIFD directory;
        // The raster type is the only key, so no coordinate system is found and the expected
        // coordinates carry a null WKT.
        setShorts(directory, ZVI_TIFFTAG_GEO_KEY_DIRECTORY, {1, 1, 0, 1, 1025, 0, 1, c.rasterType});
        setDoubles(directory, ZVI_TIFFTAG_MODEL_TRANSFORMATION, c.matrix);
        ZVIMetadataDatabase database;
        ZVIGeoCoord geo;
        bool hasTransform = false;
        ASSERT_EQ(0, zvIfdToMetadata(directory, database, geo, &hasTransform));
        EXPECT_TRUE(hasTransform);
        EXPECT_EQ(c.expected, geo) << c.rasterType;
    }
}

TEST(GeoTiffToMetadataTest, ScaleWithoutTiepointGivesKeysOnly) {
    ZVIIFD directory;
    setShorts(directory, ZVI_TIFFTAG_GEO_KEY_DIRECTORY, {1, 1, 0, 1, 1024, 0, 1, 1});
    setDoubles(directory, ZVI_TIFFTAG_MODEL_PIXEL_SCALE, {30, 30, 0});
    ZVIMetadataDatabase database;
    // Both outputs start with values the call could not produce by chance: hasTransform must be
    // set to false, while the coordinates must be left exactly as they were.
    ZVIGeoCoord geo(1, 2, 3, -4, 0, 0, nullptr);
    bool hasTransform = true;
    ASSERT_EQ(0, zvIfdToMetadata(directory, database, geo, &hasTransform));
    EXPECT_FALSE(hasTransform);
    EXPECT_EQ(ZVIGeoCoord(1, 2, 3, -4, 0, 0, nullptr), geo);
    // A missing transform is not an error: the key records are still stored, only the image origin
    // is left out.
    EXPECT_TRUE(database.hasRecord("GEOTIFF_NUM::1024::GTModelTypeGeoKey"));
    EXPECT_FALSE(database.hasRecordByTag(ZVI_TAG_IMAGE_XY_ORIGIN));

    // A tiepoint that holds no numbers is no tiepoint.
    ASSERT_EQ(0, directory.setEntry(std::make_unique<ZVIIFDEntry>(ZVI_TIFFTAG_MODEL_TIEPOINT,
                                                                  ZVI_TIFF_ASCII, 6, "12345")));
    // The text entry has six values, five digits and a NUL, just as a real tiepoint has six
    // doubles. The count alone therefore cannot rule it out; its type has to.
    ASSERT_EQ(0, zvIfdToMetadata(directory, database, geo, &hasTransform));
    EXPECT_FALSE(hasTransform);
    EXPECT_FALSE(database.hasRecordByTag(ZVI_TAG_IMAGE_XY_ORIGIN));

    // A malformed key directory is reported and writes nothing.
    setShorts(directory, ZVI_TIFFTAG_GEO_KEY_DIRECTORY, {1, 1, 0, 1, 1024, 34737, 4, 0});
    // The key now claims 4 characters of an ASCII params tag that the directory lacks. A new
    // database is needed because the calls above have already put key records into the other one.
    ZVIMetadataDatabase untouched;
    EXPECT_EQ(1, zvIfdToMetadata(directory, untouched, geo, &hasTransform));
    EXPECT_EQ(0u, untouched.getRecordCount());
}

// --- Metadata to directory ---

TEST(MetadataToGeoTiffTest, RotationIsWrittenAsATransformationMatrix) {
    ZVIMetadataDatabase database;
    ZVIMetadataWriteAccessor writer(&database);
    // The centre goes back to the corner by half a pixel on both axes: x is 515 - (30 + 0.5) / 2 =
    // 499.75 and y is 3985 - (0 - 30) / 2 = 4000.
    ASSERT_EQ(0, writer.setGeoCoord(ZVIGeoCoord(515, 3985, 30, -30, 0.5, 0, nullptr)));
    ZVIIFD directory;
    ASSERT_EQ(0, zvMetadataToIfd(database, directory));
    // Pixel is area by default: the corner lies half a pixel back along the
    // row and the column, so the x rotation moves it too.
    EXPECT_EQ((std::vector<double>{30, 0.5, 0, 499.75, 0, -30, 0, 4000, 0, 0, 0, 0, 0, 0, 0, 1}),
              doublesOf(directory, ZVI_TIFFTAG_MODEL_TRANSFORMATION));
    EXPECT_EQ(nullptr, directory.findEntry(ZVI_TIFFTAG_MODEL_PIXEL_SCALE));
    EXPECT_EQ(nullptr, directory.findEntry(ZVI_TIFFTAG_MODEL_TIEPOINT));
    // The database holds neither key records nor WKT, so the transform is written without a key
    // directory.
    EXPECT_EQ(nullptr, directory.findEntry(ZVI_TIFFTAG_GEO_KEY_DIRECTORY));
}

// Grids a scale and a tie point cannot say are written as a transformation
// and nothing else; north-up grids keep the scale and the tie point. Each is
// read back as written, for both raster types.
struct ModelTagCase {
    const char* name;
    double gdal[6]; // GDAL's order, origin at the outer corner
    // True when a transformation matrix is expected, false when pixel scale and tiepoint are. The
    // test also checks that the other form is absent, since a directory must not carry both.
    bool matrix;
};

// GoogleTest finds this overload through the type's namespace and prints the case name on failure
// instead of the struct's raw bytes.
void PrintTo(const ModelTagCase& c, std::ostream* os) {
    *os << c.name;
}

class ModelTagsTest : public ::testing::TestWithParam<ModelTagCase> {};

TEST_P(ModelTagsTest, WrittenAndReadBackAsTheGrid) {
    const ModelTagCase& c = GetParam();
    const double* g = c.gdal;
    // Moves GDAL's corner half a pixel along the row and the column. The arguments are not in
    // GDAL's order: g[5], the y resolution, comes before the rotations g[2] and g[4]. For the
    // Rotated grid this gives the centre (102145, 2826772.5).
    const ZVIGeoCoord centred(g[0] + (g[1] + g[2]) / 2, g[3] + (g[4] + g[5]) / 2, g[1], g[5], g[2],
                              g[4], nullptr);
    for (const uint16_t rasterType : {1, 2}) {
        ZVIMetadataDatabase database;
        ZVIMetadataWriteAccessor writer(&database);
        // The raster type must be in the database before zvMetadataToIfd runs, since it decides
        // whether the corner or the centre is written. Without it, area is assumed.
        ASSERT_EQ(0, writer.setUint16Named("GEOTIFF_NUM::1025::GTRasterTypeGeoKey", rasterType));
        ASSERT_EQ(0, writer.setGeoCoord(centred));
        ZVIIFD directory;
        ASSERT_EQ(0, zvMetadataToIfd(database, directory));
        // Pixel is point: the tags name the centre.
        const double x = rasterType == 1 ? g[0] : centred.getX();
        const double y = rasterType == 1 ? g[3] : centred.getY();
        if (c.matrix) {
            EXPECT_EQ(
                (std::vector<double>{g[1], g[2], 0, x, g[4], g[5], 0, y, 0, 0, 0, 0, 0, 0, 0, 1}),
                doublesOf(directory, ZVI_TIFFTAG_MODEL_TRANSFORMATION))
                << rasterType;
            EXPECT_EQ(nullptr, directory.findEntry(ZVI_TIFFTAG_MODEL_PIXEL_SCALE));
            EXPECT_EQ(nullptr, directory.findEntry(ZVI_TIFFTAG_MODEL_TIEPOINT));
        } else {
            // The y scale is written with its sign turned, so a y resolution of -30 is stored as
            // 30.
            EXPECT_EQ((std::vector<double>{g[1], -g[5], 0}),
                      doublesOf(directory, ZVI_TIFFTAG_MODEL_PIXEL_SCALE));
            EXPECT_EQ((std::vector<double>{0, 0, 0, x, y, 0}),
                      doublesOf(directory, ZVI_TIFFTAG_MODEL_TIEPOINT));
            EXPECT_EQ(nullptr, directory.findEntry(ZVI_TIFFTAG_MODEL_TRANSFORMATION));
        }

        ZVIMetadataDatabase readBack;
        ZVIGeoCoord geo;
        bool hasTransform = false;
        ASSERT_EQ(0, zvIfdToMetadata(directory, readBack, geo, &hasTransform));
        EXPECT_TRUE(hasTransform);
        // The centre is the same for both raster types although the tags differ, because the key
        // directory written beside them tells the reader which point they name.
        EXPECT_EQ(centred, geo) << rasterType;
    }
}

// A pixel scale is stored without direction: columns run east and rows run south. SouthUp has a
// positive y resolution and EastLeft a negative x resolution, so both need the matrix even though
// neither is rotated.
INSTANTIATE_TEST_SUITE_P(
    Grids, ModelTagsTest,
    ::testing::Values(ModelTagCase{"NorthUp", {500000, 30, 0, 4000300, 0, -30}, false},
                      ModelTagCase{"SouthUp", {100000, 100, 0, 2800000, 0, 100}, true},
                      ModelTagCase{"EastLeft", {100000, -100, 0, 2800000, 0, -100}, true},
                      ModelTagCase{"Rotated", {101985, 300, 20, 2826915, 15, -300}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MetadataToGeoTiffTest, TheLaterRecordOfAKeyWins) {
    // The classical name and the numbered one both stand for key 1024.
    for (bool classicalFirst : {true, false}) {
        ZVIMetadataDatabase database;
        ZVIMetadataWriteAccessor writer(&database);
        const uint16_t earlier = 1;
        const uint16_t later = 2;
        // Both orders are tried, because with only one of them a fixed preference for either name
        // would pass as well.
        if (classicalFirst) {
            ASSERT_EQ(0, writer.setUint16Named("GEO::ModelTypeGeoKey", earlier));
            ASSERT_EQ(0, writer.setUint16ArrayNamed("GEOTIFF_NUM::1024", &later, 1));
        } else {
            ASSERT_EQ(0, writer.setUint16ArrayNamed("GEOTIFF_NUM::1024", &earlier, 1));
            ASSERT_EQ(0, writer.setUint16Named("GEO::ModelTypeGeoKey", later));
        }
        // Value names are never read back.
        ASSERT_EQ(0,
                  writer.setStringNamed("GEOTIFF_CHAR::GTModelTypeGeoKey", "ModelTypeGeocentric"));
        ZVIIFD directory;
        ASSERT_EQ(0, zvMetadataToIfd(database, directory));
        // The text record was written last and names the geocentric type, whose code is 3. Getting
        // 2 in both rounds shows that it takes no part in the choice.
        EXPECT_EQ((std::vector<uint16_t>{1, 1, 0, 1, 1024, 0, 1, later}),
                  shortsOf(directory, ZVI_TIFFTAG_GEO_KEY_DIRECTORY))
            << classicalFirst;
    }
}

TEST(MetadataToGeoTiffTest, AShortKeyOfSeveralValuesKeepsItsFirst) {
    ZVIMetadataDatabase database;
    const uint16_t values[] = {2, 5, 9};
    ASSERT_EQ(0, ZVIMetadataWriteAccessor(&database).setUint16ArrayNamed(
                     "GEOTIFF_NUM::1024::GTModelTypeGeoKey", values, 3));
    ZVIIFD directory;
    ASSERT_EQ(0, zvMetadataToIfd(database, directory));
    // A short key is written into its own group, which has room for one value. Of 2, 5 and 9 the
    // first stays and the count becomes 1, which is also what lets the handle below accept the
    // directory.
    EXPECT_EQ((std::vector<uint16_t>{1, 1, 0, 1, 1024, 0, 1, 2}),
              shortsOf(directory, ZVI_TIFFTAG_GEO_KEY_DIRECTORY));
    ZVGtifPtr gtif(zvGtifNewForIfd(&directory));
    EXPECT_NE(nullptr, gtif);
}

TEST(MetadataToGeoTiffTest, ARecordOfAnotherTypeWritesNoKeys) {
    ZVIMetadataDatabase database;
    ZVIMetadataWriteAccessor writer(&database);
    ASSERT_EQ(0, writer.setGeoCoord(ZVIGeoCoord(15, 85, 30, -30, 0, 0, nullptr)));
    const uint16_t model = 1;
    ASSERT_EQ(0, writer.setUint16ArrayNamed("GEOTIFF_NUM::1024::GTModelTypeGeoKey", &model, 1));
    const float scale = 2.0f;
    // Key 3092 holds a double, so a 32-bit float record does not fit it. That one record fails the
    // whole key directory: the sound key 1024 is not written either.
    ASSERT_EQ(0,
              writer.setFloat32ArrayNamed("GEOTIFF_NUM::3092::ScaleAtNatOriginGeoKey", &scale, 1));
    ZVIIFD directory;
    EXPECT_EQ(1, zvMetadataToIfd(database, directory));
    // Status 1 does not mean an untouched directory, as the model tags are still written. The
    // corner is 15 - 15 = 0 and 85 + 15 = 100.
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0, 100, 0}),
              doublesOf(directory, ZVI_TIFFTAG_MODEL_TIEPOINT));
    EXPECT_EQ(nullptr, directory.findEntry(ZVI_TIFFTAG_GEO_KEY_DIRECTORY));
}

TEST(MetadataToGeoTiffTest, KeyRecordsGoBeforeTheWkt) {
    const std::string utm = zvTestWktOf("EPSG:32633");
    ZVIMetadataDatabase database;
    ZVIMetadataWriteAccessor writer(&database);
    // With the WKT as the only record, the keys are derived from it.
    ASSERT_EQ(0, writer.setString(ZVI_TAG_IMAGE_WKT, utm.c_str()));
    ZVIIFD fromWkt;
    ASSERT_EQ(0, zvMetadataToIfd(database, fromWkt));
    ZVIGeoKeyList keys;
    ASSERT_EQ(0, keys.readFromIfd(fromWkt));
    ASSERT_NE(nullptr, keys.find(ZVI_GEOKEY_PROJECTED_CS_TYPE));
    EXPECT_EQ(32633, keys.find(ZVI_GEOKEY_PROJECTED_CS_TYPE)->getShorts()[0]);

    const uint16_t geographic = 2;
    ASSERT_EQ(0,
              writer.setUint16ArrayNamed("GEOTIFF_NUM::1024::GTModelTypeGeoKey", &geographic, 1));
    ZVIIFD fromKeys;
    ASSERT_EQ(0, zvMetadataToIfd(database, fromKeys));
    // One key record is enough to put the WKT aside completely. The two are not merged, otherwise
    // the projected system 32633 would show up here next to the geographic model type.
    EXPECT_EQ((std::vector<uint16_t>{1, 1, 0, 1, 1024, 0, 1, 2}),
              shortsOf(fromKeys, ZVI_TIFFTAG_GEO_KEY_DIRECTORY));
}

// --- WKT ---

TEST(GeoTiffWktTest, WktSurvivesKeysAndRecords) {
    // Three projected systems and a geographic one go from WKT to key records and back to WKT.
    for (const char* definition : {"EPSG:32633", "EPSG:4326", "EPSG:3857", "EPSG:27700"}) {
        SCOPED_TRACE(definition);
        const std::string wkt = zvTestWktOf(definition);
        ZVIMetadataDatabase database;
        ASSERT_EQ(0, zvWktToMetadata(wkt.c_str(), database));
        EXPECT_TRUE(zvMetadataHasGeoTIFFKeys(database));
        // A WKT says nothing about where the image lies, so no origin may appear in the database.
        EXPECT_FALSE(database.hasRecordByTag(ZVI_TAG_IMAGE_XY_ORIGIN));
        ZVTestNewText back;
        ASSERT_EQ(0, zvMetadataGeoTIFFToWkt(database, &back.text));
        ASSERT_NE(nullptr, back.text);
        EXPECT_TRUE(zvWktEqual(wkt.c_str(), back.text, true)) << back.text;
        // Skips the five characters of "EPSG:" to get the number alone.
        EXPECT_EQ(std::atoi(definition + 5), zvTestEpsgOf(back.text));
    }
}

TEST(GeoTiffWktTest, KeysWithoutACoordinateSystemGiveNoWkt) {
    ZVIIFD directory;
    setShorts(directory, ZVI_TIFFTAG_GEO_KEY_DIRECTORY, {1, 1, 0, 1, 1025, 0, 1, 1});
    ZVTestNewText wkt;
    // Status 0 with a null text means that the keys are sound but name no coordinate system.
    // Callers have to check the text as well as the status.
    EXPECT_EQ(0, zvIfdToWkt(directory, &wkt.text));
    EXPECT_EQ(nullptr, wkt.text);
    EXPECT_EQ(1, zvWktToIfd("not a coordinate system", directory));
}

TEST(GeoTiffWktTest, KeyRecordsAreFoundAndRemoved) {
    ZVIMetadataDatabase database;
    ZVIMetadataWriteAccessor writer(&database);
    // A key under its classical GEO name does not count as a GeoTIFF key record, so it neither
    // makes the check true nor falls to the removal.
    ASSERT_EQ(0, writer.setStringNamed("GEO::PCSCitationGeoKey", "kept"));
    EXPECT_FALSE(zvMetadataHasGeoTIFFKeys(database));
    ASSERT_EQ(0, zvWktToMetadata(zvTestWktOf("EPSG:32633").c_str(), database));
    ASSERT_TRUE(zvMetadataHasGeoTIFFKeys(database));
    ASSERT_EQ(0, zvMetadataRemoveGeoTIFFKeys(database));
    EXPECT_FALSE(zvMetadataHasGeoTIFFKeys(database));
    // Exactly one record is left, so the removal took out everything that zvWktToMetadata had
    // added and nothing else.
    EXPECT_EQ(1u, database.getRecordCount());
    EXPECT_TRUE(database.hasRecord("GEO::PCSCitationGeoKey"));
}

// --- Resolution rationals ---

struct RationalCase {
    double value;
    uint32_t numerator;
    uint32_t denominator;
};

class ResolutionRationalTest : public ::testing::TestWithParam<RationalCase> {};

// A denominator that is a power of eight scales the value exactly in binary, so the quotient loses
// nothing as long as the numerator is a whole number.
TEST_P(ResolutionRationalTest, PowerOfEightDenominatorAndClampedNumerator) {
    const RationalCase& c = GetParam();
    ZVIIFD directory;
    ASSERT_EQ(0, zvIfdSetResolutionRational(directory, 282, c.value));
    const ZVIIFDEntry* entry = directory.findEntry(282);
    ASSERT_NE(nullptr, entry);
    ASSERT_EQ(ZVI_TIFF_RATIONAL, entry->getType());
    // A rational is two 32-bit numbers, numerator first. They are copied out because the entry's
    // values come as raw bytes.
    uint32_t pair[2];
    std::memcpy(pair, entry->getValues(), sizeof pair);
    EXPECT_EQ(c.numerator, pair[0]);
    EXPECT_EQ(c.denominator, pair[1]);
}

// 72 is scaled by 8 to the 8th: 72 * 16777216 = 1207959552; one more step would not fit in 32
// bits. 0.5 is scaled by 8 to the 10th. 3e8 keeps the denominator 1 although 8 * 3e8 would still
// fit an unsigned number, so scaling on to the last step that fits would break this case. Too
// large values and infinity are clamped to 4294967295 / 1; zero, negative values and NaN give 0 /
// 1.
INSTANTIATE_TEST_SUITE_P(
    Values, ResolutionRationalTest,
    ::testing::Values(RationalCase{72, 1207959552u, 16777216u},
                      RationalCase{0.5, 536870912u, 1073741824u}, RationalCase{3e8, 300000000u, 1u},
                      RationalCase{4294967295.4, 4294967295u, 1u},
                      RationalCase{5e12, 4294967295u, 1u},
                      RationalCase{std::numeric_limits<double>::infinity(), 4294967295u, 1u},
                      RationalCase{0, 0u, 1u}, RationalCase{-7, 0u, 1u},
                      RationalCase{std::numeric_limits<double>::quiet_NaN(), 0u, 1u}));

// --- Files of other programs ---

class GeoTiffToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One missing program skips the test, so the bodies below can call all four tools without
        // checking. A skip in SetUp keeps the body from running.
        for (const char* tool : {"gdal_create", "gdal_translate", "gdalinfo", "listgeo"}) {
            if (!zvTestHasProgram(tool)) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
    }

    // A 10 x 10 GeoTIFF made by GDAL: UTM 33N, upper-left corner
    // (500000, 4000300), 30 m pixels.
    std::string makeGdalGeoTiff(const std::string& name, const char* extra) {
        // Done in two steps: first a blank raster without georeferencing, then a translated copy
        // that gets the coordinate system and bounds. 300 m over 10 pixels gives the 30 m pixel.
        const std::string blank = folder_.file(name + "-blank.tif");
        const std::string path = folder_.file(name + ".tif");
        std::string output;
        // The checks are not fatal because GoogleTest's ASSERT macros cannot be used in a function
        // that returns a value. After a failure the path is still returned, and the caller's own
        // read then fails.
        EXPECT_EQ(0, zvTestRun("gdal_create -of GTiff -outsize 10 10 -bands 1 -ot Byte " +
                                   zvTestQuote(blank),
                               &output))
            << output;
        EXPECT_EQ(0, zvTestRun("gdal_translate -q -a_srs EPSG:32633 -a_ullr 500000 4000300 "
                               "500300 4000000 " +
                                   std::string(extra) + " " + zvTestQuote(blank) + " " +
                                   zvTestQuote(path),
                               &output))
            << output;
        return path;
    }

    ZVTestTempFolder folder_;
};

TEST_F(GeoTiffToolsTest, GdalGeoTiffsOfBothRasterTypesGiveTheSamePixelCentre) {
    struct Made {
        const char* option;
        int32_t rasterType;
    };
    // For the point option GDAL stores the tiepoint at the pixel centre, for the default at the
    // corner. Both files describe the same grid, so the centre read from them has to be the same.
    for (const Made& made : {Made{"", 1}, Made{"-mo AREA_OR_POINT=Point", 2}}) {
        SCOPED_TRACE(made.option);
        ZVIIFD directory;
        ASSERT_TRUE(zvTestReadGeoTiffTags(makeGdalGeoTiff("made", made.option), directory));
        ZVIMetadataDatabase database;
        ZVIGeoCoord geo;
        bool hasTransform = false;
        ASSERT_EQ(0, zvIfdToMetadata(directory, database, geo, &hasTransform));
        EXPECT_TRUE(hasTransform);
        EXPECT_EQ(made.rasterType, zvMetadataGeoTiffRasterType(database));
        EXPECT_DOUBLE_EQ(500015, geo.getX());
        EXPECT_DOUBLE_EQ(4000285, geo.getY());
        EXPECT_DOUBLE_EQ(30, geo.getXRes());
        EXPECT_DOUBLE_EQ(-30, geo.getYRes());
        ASSERT_NE(nullptr, geo.getWKT());
        EXPECT_EQ(32633, zvTestEpsgOf(geo.getWKT()));
        uint16_t code = 0;
        EXPECT_EQ(0, ZVIMetadataAccessor(&database).getUint16Named(
                         "GEOTIFF_NUM::3072::ProjectedCSTypeGeoKey", &code));
        EXPECT_EQ(32633, code);
    }
}

TEST_F(GeoTiffToolsTest, ListgeoReadsTheKeysWritten) {
    ZVIMetadataDatabase database;
    ZVIMetadataWriteAccessor writer(&database);
    ASSERT_EQ(0, writer.setGeoCoord(ZVIGeoCoord(500015, 4000285, 30, -30, 0, 0, nullptr)));
    // Adds the key records beside the coordinates set above; zvMetadataToIfd then needs both to
    // write model tags and keys into one directory.
    ASSERT_EQ(0, zvWktToMetadata(zvTestWktOf("EPSG:32633").c_str(), database));
    ZVIIFD directory;
    ASSERT_EQ(0, zvMetadataToIfd(database, directory));
    const std::string path = folder_.file("keys.tif");
    ASSERT_TRUE(zvTestWriteTinyGeoTiff(path, directory));

    std::string report;
    ASSERT_EQ(0, zvTestRun("listgeo " + zvTestQuote(path), &report)) << report;
    EXPECT_NE(std::string::npos,
              report.find("ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_33N"))
        << report;
    EXPECT_NE(std::string::npos, report.find("PCS = 32633")) << report;
    EXPECT_NE(std::string::npos, report.find("GTModelTypeGeoKey (Short,1): ModelTypeProjected"))
        << report;
    // listgeo works out the corner from the tags alone: 500015 - 15 = 500000 and 4000285 + 15 =
    // 4000300. A shift applied twice or not at all would show up here.
    EXPECT_NE(std::string::npos, report.find("Upper Left    (  500000.000, 4000300.000)"))
        << report;

    // GDAL agrees on the corner.
    ASSERT_EQ(0, zvTestRun("gdalinfo " + zvTestQuote(path), &report)) << report;
    EXPECT_NE(std::string::npos,
              report.find("Origin = (500000.000000000000000,4000300.000000000000000)"))
        << report;
    EXPECT_NE(std::string::npos, report.find("UTM zone 33N")) << report;
}

TEST_F(GeoTiffToolsTest, GdalReadsTheDegenerateGeoTiff) {
    ZVIMetadataDatabase database;
    ZVIMetadataWriteAccessor writer(&database);
    ASSERT_EQ(0, writer.setGeoCoord(ZVIGeoCoord(500015, 4000285, 30, -30, 0, 0, nullptr)));
    ASSERT_EQ(0, zvWktToMetadata(zvTestWktOf("EPSG:32633").c_str(), database));
    ZVIODynamicMemStream stream;
    ASSERT_EQ(0, stream.initialize(256, 2.0f));
    ASSERT_EQ(0, stream.open());
    ASSERT_EQ(0, zvWriteDegenerateGeoTiff(database, &stream));
    // The writer must leave the stream positioned at the end of its data, even if it went back to
    // fill in offsets.
    EXPECT_EQ(stream.getSize(), static_cast<uint32_t>(stream.tell()));
    const std::string path = folder_.file("degenerate.tif");
    ZVTestTempFolder::writeFile(
        path, std::string(reinterpret_cast<const char*>(stream.getData()), stream.getSize()));

    std::string report;
    ASSERT_EQ(0, zvTestRun("gdalinfo " + zvTestQuote(path), &report)) << report;
    EXPECT_NE(std::string::npos, report.find("Size is 1, 1")) << report;
    EXPECT_NE(std::string::npos,
              report.find("Origin = (500000.000000000000000,4000300.000000000000000)"))
        << report;
    EXPECT_NE(std::string::npos,
              report.find("Pixel Size = (30.000000000000000,-30.000000000000000)"))
        << report;
    EXPECT_NE(std::string::npos, report.find("UTM zone 33N")) << report;

    // And the library reads back what it wrote.
    ZVIIFD directory;
    ASSERT_TRUE(zvTestReadGeoTiffTags(path, directory));
    ZVIMetadataDatabase again;
    ZVIGeoCoord geo;
    bool hasTransform = false;
    ASSERT_EQ(0, zvIfdToMetadata(directory, again, geo, &hasTransform));
    // Passing the WKT just read to the expected value limits the comparison to the numbers; the
    // coordinate system was already checked through the gdalinfo report.
    EXPECT_EQ(ZVIGeoCoord(500015, 4000285, 30, -30, 0, 0, geo.getWKT()), geo);
}

TEST(DegenerateGeoTiffTest, NothingToCarryWritesNothing) {
    ZVIMetadataDatabase database;
    ZVIODynamicMemStream stream;
    ASSERT_EQ(0, stream.initialize(256, 2.0f));
    ASSERT_EQ(0, stream.open());
    // Nothing to write is a success, so callers have to look at the stream's size to learn whether
    // a GeoTIFF was made.
    EXPECT_EQ(0, zvWriteDegenerateGeoTiff(database, &stream));
    EXPECT_EQ(0u, stream.getSize());
}

TEST(DegenerateGeoTiffTest, OnePixelAfterTheDirectoryAndValuesPacked) {
    ZVIMetadataDatabase database;
    ZVIMetadataWriteAccessor writer(&database);
    ASSERT_EQ(0, writer.setGeoCoord(ZVIGeoCoord(15, 85, 30, -30, 0, 0, nullptr)));
    ZVIODynamicMemStream stream;
    ASSERT_EQ(0, stream.initialize(256, 2.0f));
    ASSERT_EQ(0, stream.open());
    ASSERT_EQ(0, zvWriteDegenerateGeoTiff(database, &stream));
    const uint8_t* bytes = stream.getData();
    ASSERT_GE(stream.getSize(), 10u);
    // Little-endian mark, the TIFF number 42, and the offset 8 of the first directory, which
    // follows the header directly.
    EXPECT_EQ(0, std::memcmp("II*\0\x08\0\0\0", bytes, 8));
    const uint16_t entries = static_cast<uint16_t>(bytes[8] | bytes[9] << 8);
    // 10 pixel and resolution tags, pixel scale and tiepoint.
    ASSERT_EQ(12, entries);
    // The single pixel comes right after the directory: 8 bytes of header, 2 for the entry count,
    // 12 for each of the 12 entries and 4 for the next directory's offset, 158 in all. With 1
    // pixel byte, 16 bytes of rationals and 72 of doubles, the file ends at 247.
    const uint32_t pixel = 8 + 2 + 12u * entries + 4;
    ASSERT_GT(stream.getSize(), pixel);
    EXPECT_EQ(0, bytes[pixel]);
    // Two rationals, then the 3 + 6 doubles, with no padding.
    EXPECT_EQ(pixel + 1 + 2 * 8 + 9 * 8, stream.getSize());

    ZVIOMemStream input;
    ASSERT_EQ(0, input.initialize(const_cast<uint8_t*>(bytes), stream.getSize()));
    ASSERT_EQ(0, input.open());
    ZVIIFD directory;
    ASSERT_EQ(0, directory.readFromStream(&input));
    // Tag 273 is StripOffsets, which has to point at the pixel byte found above.
    const ZVIIFDEntry* offsets = directory.findEntry(273);
    ASSERT_NE(nullptr, offsets);
    EXPECT_EQ(pixel, offsets->getValueAsDouble(0));
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0, 100, 0}),
              doublesOf(directory, ZVI_TIFFTAG_MODEL_TIEPOINT));
    // The resolution tags hold the map resolutions as rationals.
    const ZVIIFDEntry* xResolution = directory.findEntry(282);
    ASSERT_NE(nullptr, xResolution);
    ASSERT_EQ(ZVI_TIFF_RATIONAL, xResolution->getType());
    uint32_t pair[2];
    std::memcpy(pair, xResolution->getValues(), sizeof pair);
    // Exact equality is sound here: the denominator is a power of eight, so 30 is scaled and
    // divided back without rounding.
    EXPECT_EQ(30.0, static_cast<double>(pair[0]) / pair[1]);
}

TEST(GeoTiffHandleTest, TagTypesAndStoredTags) {
    struct TypeCase {
        uint16_t tag;
        tagtype_t type;
    };
    // The types of the six GeoTIFF tags are fixed, and a tag outside them is unknown. No handle is
    // needed to answer, so null is passed.
    for (const TypeCase& c :
         {TypeCase{33550, TYPE_DOUBLE}, TypeCase{33922, TYPE_DOUBLE}, TypeCase{34264, TYPE_DOUBLE},
          TypeCase{34736, TYPE_DOUBLE}, TypeCase{34735, TYPE_SHORT}, TypeCase{34737, TYPE_ASCII},
          TypeCase{256, TYPE_UNKNOWN}}) {
        EXPECT_EQ(c.type, zvGtifIfdFieldType(nullptr, c.tag)) << c.tag;
    }
    ZVIIFD directory;
    // The callbacks take a TIFF pointer because libgeotiff expects that signature, but what they
    // are given is a ZVIIFD. Such a pointer must never reach libtiff itself.
    TIFF* handle = reinterpret_cast<TIFF*>(&directory);
    char text[] = "abc|";
    // The text's own length counts, not the count given.
    EXPECT_EQ(1, zvGtifIfdSetField(handle, 34737, 99, text));
    ASSERT_NE(nullptr, directory.findEntry(34737));
    EXPECT_EQ(5u, directory.findEntry(34737)->getCount());
    uint16_t value = 1;
    // Tag 256 is not one of the GeoTIFF tags, so it is refused and nothing is stored. These
    // callbacks return 1 for success and 0 for failure, the reverse of the status codes used
    // elsewhere in these tests.
    EXPECT_EQ(0, zvGtifIfdSetField(handle, 256, 1, &value));
    EXPECT_EQ(nullptr, directory.findEntry(256));
    int count = 0;
    void* copy = nullptr;
    EXPECT_EQ(0, zvGtifIfdGetField(handle, 34735, &count, &copy));
    EXPECT_EQ(1, zvGtifIfdGetField(handle, 34737, &count, &copy));
    EXPECT_EQ(5, count);
    EXPECT_STREQ("abc|", static_cast<char*>(copy));
    // The getter hands out a copy that the caller owns and has to release with libgeotiff's own
    // function.
    GTIFFreeMemory(static_cast<char*>(copy));
}

TEST(GeoTiffWktTest, WithoutGdalDataNothingIsConverted) {
    // Has to stay alive until both conversions have run, as they look for GDAL's data folder while
    // it points to a path that does not exist.
    ZVTestGdalDataScope noData("/nonexistent/gdal-data");
    ZVIIFD directory;
    makeUtmDirectory(directory, 1);
    ZVTestNewText wkt;
    // The same directory yields EPSG 32633 in GeoTiffHalfPixelTest, so only the missing data can
    // be the cause. It has a status of its own, 51306, which callers can tell from the 1 given for
    // malformed keys or an unreadable WKT.
    EXPECT_EQ(51306, zvIfdToWkt(directory, &wkt.text));
    EXPECT_EQ(51306, zvWktToIfd(kZVWgs84Wkt, directory));
}
