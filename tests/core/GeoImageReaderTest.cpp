// The geo reader's set-up steps: from metadata, from another image and from a
// world file beside the input.
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestPixels.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataRecord.h"
#include "support/ZVFileSpec.h"

#include <gtest/gtest.h>

#include <string>

using namespace Zenvarlabs;

namespace {

// A world file lists the x step, the y rotation, the x rotation, the y step, and then the x and y
// of the centre of the upper-left pixel.
const char* const kWorldFile = "2.0\n0.0\n0.0\n-2.0\n500.0\n900.0\n";

// Tags that describe the image model and must not stay in a reader's metadata.
const int32_t kImagePropertyTags[] = {
    ZVI_TAG_IMAGE_DEFAULT_DATA_VALUE,
    ZVI_TAG_IMAGE_NO_DATA_VALUE,
    ZVI_TAG_IMAGE_TRANSPARENT_DATA_VALUE,
    ZVI_TAG_IMAGE_INPUT_LUT,
    ZVI_TAG_IMAGE_XY_ORIGIN,
    ZVI_TAG_IMAGE_X_RESOLUTION,
    ZVI_TAG_IMAGE_Y_RESOLUTION,
    ZVI_TAG_IMAGE_WKT,
};

// Reads the same world file twice with the same reader, changing only the last argument. The first
// call must leave the coordinates and their generated state alone; the second must replace both.
TEST(GeoImageReaderTest, WorldFileFlagIsHonouredOnlyWhenAsked) {
    ZVTestTempFolder folder;
    ZVTestTempFolder::writeFile(folder.file("scene.tif"), "not read");
    ZVTestTempFolder::writeFile(folder.file("scene.tfw"), kWorldFile);
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(10, 10));
    ASSERT_EQ(reader->init(false), 0);
    ASSERT_EQ(reader->setGeneratedGeoCoord(*reader), 0);
    // This is a copy, not a pointer into the reader, so it keeps the old values for comparison
    // after the calls below.
    const ZVIGeoCoord before = *reader->getGeoCoord();

    // Starting from true proves that the call itself writes false when it takes nothing from a
    // world file.
    bool found = true;
    EXPECT_EQ(reader->readWorldFile(zvTestSpec(folder.file("scene.tif")), &found, true), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(*reader->getGeoCoord(), before);
    EXPECT_TRUE(reader->isGeoCoordGenerated());

    EXPECT_EQ(reader->readWorldFile(zvTestSpec(folder.file("scene.tif")), &found, false), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(*reader->getGeoCoord(), ZVIGeoCoord(500, 900, 2, -2, 0, 0, nullptr));
    EXPECT_FALSE(reader->isGeoCoordGenerated());

    // No world file: found stays false and nothing changes.
    EXPECT_EQ(reader->readWorldFile(zvTestSpec(folder.file("other.tif")), &found, false), 0);
    // The previous read left found true, so this call has cleared it. A missing world file is not
    // an error: the status is still 0.
    EXPECT_FALSE(found);
}

// A world file holds only six numbers and no coordinate system. The WKT the reader already had
// must therefore survive while all six numbers are replaced.
TEST(GeoImageReaderTest, WorldFileKeepsTheKnownWKT) {
    ZVTestTempFolder folder;
    ZVTestTempFolder::writeFile(folder.file("scene.png"), "x");
    // The world file's extension is built from the first and last letters of the image's extension
    // plus w: png gives pgw, as tif gives tfw above.
    ZVTestTempFolder::writeFile(folder.file("scene.pgw"), kWorldFile);
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(10, 10));
    ASSERT_EQ(reader->setGeoCoord(ZVIGeoCoord(0, 0, 1, -1, 0, 0, "LOCAL_CS[\"test\"]")), 0);
    bool found = false;
    ASSERT_EQ(reader->readWorldFile(zvTestSpec(folder.file("scene.png")), &found, true), 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(*reader->getGeoCoord(), ZVIGeoCoord(500, 900, 2, -2, 0, 0, "LOCAL_CS[\"test\"]"));
}

TEST(GeoImageReaderTest, InitFromMetadataFillsTheModelAndDropsTheTags) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(40, 30));
    ZVIMetadataDatabase database;
    ZVIMetadataWriteAccessor writer(&database);
    ZVIPixel background = zvTestRgb8();
    ASSERT_EQ(writer.setBackgroundPixel(background), 0); // (0, 0, 0)
    ZVIPixel noData = zvTestRgb8();
    noData.setAllUInt8(9);
    ASSERT_EQ(writer.setNoDataPixel(noData), 0);
    // A record that has nothing to do with the image model shows that only the listed tags are
    // removed, not the whole metadata.
    const uint32_t keep = 5;
    ASSERT_EQ(database.add(ZVIMetadataRecord("TEST::KEEP", ZVI_MD_UINT32, &keep)), 0);
    // The reader needs its metadata before the set-up step, because the checks at the end look at
    // what that step leaves in it.
    ASSERT_EQ(reader->setMetadata(&database), 0);

    ZVIPixel props = zvTestRgb8();
    ASSERT_EQ(reader->initFromMetadata(database, props, true, true), 0);
    ASSERT_NE(reader->getBackgroundPixel(), nullptr);
    EXPECT_EQ(*reader->getBackgroundPixel(), background);
    ASSERT_NE(reader->getNoDataPixel(), nullptr);
    EXPECT_EQ(*reader->getNoDataPixel(), noData);
    // No geographic tags: made-up coordinates.
    EXPECT_TRUE(reader->isGeoCoordGenerated());
    // Made-up coordinates put the last row at y = 0, so the first row of a 30-row image lies at 30
    // - 1 = 29, with steps of 1 and -1.
    EXPECT_EQ(*reader->getGeoCoord(), ZVIGeoCoord(0, 29, 1, -1, 0, 0, nullptr));
    EXPECT_TRUE(reader->isDynamicRangeFull());

    const ZVIMetadataDatabase* kept = reader->getMetadata();
    for (int32_t tag : kImagePropertyTags) {
        EXPECT_FALSE(kept->hasRecordByTag(tag)) << tag;
    }
    EXPECT_TRUE(kept->hasRecord("TEST::KEEP"));
}

TEST(GeoImageReaderTest, InitFromMetadataTakesCoordinatesAndLeavesMissingPixelsUnset) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(40, 30));
    ZVIPixel old = zvTestRgb8();
    old.setAllUInt8(4);
    // A background is set beforehand so that the null checked later proves the set-up step clears
    // it when the metadata holds none, rather than leaving the old one.
    ASSERT_EQ(reader->setBackgroundPixel(&old), 0);
    ZVIMetadataDatabase database;
    const ZVIGeoCoord geo(100, 200, 0.5, -0.5, 0, 0, nullptr);
    ASSERT_EQ(ZVIMetadataWriteAccessor(&database).setGeoCoord(geo), 0);

    ZVIPixel props = zvTestRgb8();
    ASSERT_EQ(reader->initFromMetadata(database, props, false, true), 0);
    EXPECT_EQ(reader->getBackgroundPixel(), nullptr);
    EXPECT_EQ(reader->getNoDataPixel(), nullptr);
    EXPECT_EQ(reader->getPixelLookupTable(), nullptr);
    EXPECT_FALSE(reader->isGeoCoordGenerated());
    EXPECT_EQ(*reader->getGeoCoord(), geo);

    // Without taking coordinates they stay as they are.
    ZVIMetadataDatabase empty;
    // The last argument decides whether coordinates are taken. With false, even a database without
    // geographic tags does not lead to generated ones, and those from the previous call remain.
    ASSERT_EQ(reader->initFromMetadata(empty, props, false, false), 0);
    EXPECT_EQ(*reader->getGeoCoord(), geo);
}

TEST(GeoImageReaderTest, InitFromImageCopiesTheModel) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(64, 48));
    source->setMagnificationRange(0.25, 1.0, false);
    ZVIPixel background = zvTestRgb8();
    background.setAllUInt8(3);
    ASSERT_EQ(source->setBackgroundPixel(&background), 0);
    ZVIMetadataDatabase database;
    const uint32_t value = 7;
    ASSERT_EQ(database.add(ZVIMetadataRecord("TEST::VALUE", ZVI_MD_UINT32, &value)), 0);
    // The background is given twice, as the source's pixel and as a tag in its metadata. The copy
    // must end up with the pixel but without the tag.
    ASSERT_EQ(ZVIMetadataWriteAccessor(&database).setBackgroundPixel(background), 0);
    ASSERT_EQ(source->setMetadata(&database), 0);

    // The copy starts with another size, colour space and sample type, so each of the matching
    // values checked below must have come from the source.
    ZVIRef<ZVTestMemoryReader> copy(
        ZVTestMemoryReader::create(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16), 2, 2));
    ASSERT_EQ(copy->initFromImage(source.get()), 0);
    EXPECT_EQ(copy->getWidth(), 64u);
    EXPECT_EQ(copy->getHeight(), 48u);
    EXPECT_EQ(copy->getPixelProps(), source->getPixelProps());
    EXPECT_EQ(*copy->getBackgroundPixel(), background);
    EXPECT_EQ(copy->getMinMagnification(), 0.25);
    EXPECT_TRUE(copy->isGeoCoordGenerated());
    // The source was given no coordinates, so the copy gets generated ones for the copied height:
    // 48 - 1 = 47. The copy's original height of 2 would have given 1.
    EXPECT_EQ(*copy->getGeoCoord(), ZVIGeoCoord(0, 47, 1, -1, 0, 0, nullptr));
    // The background tag (103 for 8-bit data) went with the other properties;
    // the source keeps its own metadata.
    EXPECT_EQ(copy->getMetadata()->getRecordCount(), 1u);
    EXPECT_TRUE(copy->getMetadata()->hasRecord("TEST::VALUE"));
    // The source still has both its records, the value and the background tag, so removing
    // properties from the copy did not reach back into it.
    EXPECT_EQ(source->getMetadata()->getRecordCount(), 2u);
}

// A null source is accepted with status 0. The reader's metadata is emptied but still present, so
// callers can go on using the pointer, and the size and pixel layout stay as they were.
TEST(GeoImageReaderTest, InitFromNullOnlyEmptiesTheMetadata) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(12, 8));
    ZVIMetadataDatabase database;
    const uint32_t value = 7;
    ASSERT_EQ(database.add(ZVIMetadataRecord("TEST::VALUE", ZVI_MD_UINT32, &value)), 0);
    ASSERT_EQ(reader->setMetadata(&database), 0);
    ASSERT_EQ(reader->initFromImage(nullptr), 0);
    ASSERT_NE(reader->getMetadata(), nullptr);
    EXPECT_EQ(reader->getMetadata()->getRecordCount(), 0u);
    EXPECT_EQ(reader->getWidth(), 12u);
    EXPECT_EQ(reader->getPixelProps(), zvTestRgb8());
}

} // namespace
