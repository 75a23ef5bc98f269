/*
 * Checks the image properties record: optional corner coordinates, an extra word and the no-data
 * and background pixels. The first tests parse records built in memory, compare the fields and the
 * bytes written back, and feed in damaged ones that must fail with a status. The later tests need
 * no stream: they set the corners directly and check the georeference derived from them. Corners
 * are kept as the first and last pixel position, so the distance between them spans one pixel less
 * than the image size.
 */
#include "tessara/container/TG3ImagePropertiesRecord.h"

#include "common/tessara/ZVTestTG3Writer.h"
#include "tessara/container/TG3TestStreams.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace Zenvarlabs;

namespace {

// The color space is passed in because the pixels in the record carry only a sample code and
// samples. The default 5 is the one-band gray code. The stream ends with this call, so the record
// has to hold everything it needs by then.
int32_t readRecord(const std::vector<uint8_t>& bytes, TG3ImageProperties* record,
                   int32_t colorSpaceCode = 5) {
    auto stream = zvTestStreamOver(bytes);
    return record->read(*stream, colorSpaceCode);
}

TEST(TG3ImageProperties, ReadsEveryPart) {
    ZVTestTG3Properties source;
    source.corners = std::array<double, 6>{500000.5, 4200000.25, 500099.5, 4199901.25, 1.0, -1.0};
    source.extraWord = -7;
    source.noData = ZVTestTG3Pixel{8, {-2, 300, -32768}};
    source.background = ZVTestTG3Pixel{5, {1, 2, 255}};
    const std::vector<uint8_t> bytes = zvTestTG3PropertiesRecord(source);

    TG3ImageProperties record;
    // Code 10 is RGB, which matches the three samples of each pixel.
    ASSERT_EQ(readRecord(bytes, &record, 10), 0);
    EXPECT_TRUE(record.hasGeoreference());
    EXPECT_EQ(record.getFirstX(), 500000.5);
    EXPECT_EQ(record.getLastY(), 4199901.25);
    EXPECT_EQ(record.getYResolution(), -1.0);
    EXPECT_TRUE(record.hasExtraWord());
    EXPECT_EQ(record.getExtraWord(), -7);
    const ZVIPixel* noData = record.getNoDataPixel();
    ASSERT_NE(noData, nullptr);
    EXPECT_EQ(noData->getNumBands(), 3);
    EXPECT_EQ(noData->getDataType(), ZVI_DATATYPE_SINT16);
    EXPECT_EQ(noData->getColorSpace(), ZVI_COLORSPACE_RGB);
    EXPECT_EQ(noData->getSampleSInt16(0), -2);
    EXPECT_EQ(noData->getSampleSInt16(1), 300);
    EXPECT_EQ(noData->getSampleSInt16(2), -32768);
    const ZVIPixel* background = record.getBackgroundPixel();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->getDataType(), ZVI_DATATYPE_UINT8);
    EXPECT_EQ(background->getSampleUInt8(2), 255);

    // Written back: the same bytes; a copy holds its own pixels.
    auto out = zvTestGrowableStream();
    ASSERT_EQ(record.write(*out), 0);
    EXPECT_EQ(zvTestBytesOf(*out), bytes);
    TG3ImageProperties copy(record);
    ASSERT_EQ(record.setBackgroundPixel(nullptr), 0);
    ASSERT_NE(copy.getBackgroundPixel(), nullptr);
    EXPECT_EQ(copy.getBackgroundPixel()->getSampleUInt8(0), 1);
}

TEST(TG3ImageProperties, EmptyRecord) {
    TG3ImageProperties record;
    // A lone zero flags byte is a complete record in which every part is absent.
    ASSERT_EQ(readRecord({0x00}, &record), 0);
    EXPECT_FALSE(record.hasGeoreference());
    EXPECT_EQ(record.getNoDataPixel(), nullptr);
    EXPECT_EQ(record.getBackgroundPixel(), nullptr);
}

TEST(TG3ImageProperties, MalformedRecords) {
    ZVTestTG3Properties unknownCode;
    // Code 9 is a 32-bit type in the general code table, but a pixel in this record may not use
    // it. The background is valid, so the failure has to come from the no-data pixel.
    unknownCode.noData = ZVTestTG3Pixel{9, {}};
    unknownCode.background = ZVTestTG3Pixel{5, {7}};

    ZVTestTG3Bytes manySamples; // 65535 samples in a few bytes
    // Flags, sample count, sample code, then one sample. 65535 samples of 2 bytes would take
    // 131070 bytes, so the count has to be held against what is left in the record.
    manySamples.u8(0x04).u16(0xFFFF).u8(7).u16(1);

    ZVTestTG3Properties full;
    full.corners = std::array<double, 6>{1, 2, 3, 4, 5, 6};
    full.background = ZVTestTG3Pixel{7, {1000}};
    const std::vector<uint8_t> fullBytes = zvTestTG3PropertiesRecord(full);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t status;
    };
    const Case cases[] = {
        {"flags 16", {0x10}, 2005},
        {"flags 255", {0xFF}, 2005},
        {"unknown sample code", zvTestTG3PropertiesRecord(unknownCode), 2005},
        {"sample count beyond the record", manySamples.bytes(), 2005},
        {"no flags byte", {}, 2005},
    };
    for (const Case& c : cases) {
        TG3ImageProperties record;
        EXPECT_EQ(readRecord(c.bytes, &record), c.status) << c.what;
    }
    // Starts at 1 because the table above already covers the record without any bytes.
    for (size_t cut = 1; cut < fullBytes.size(); ++cut) {
        TG3ImageProperties record;
        EXPECT_EQ(
            readRecord(std::vector<uint8_t>(fullBytes.begin(), fullBytes.begin() + cut), &record),
            2005)
            << "cut at " << cut;
    }

    // A pixel whose data type has no code cannot be written.
    TG3ImageProperties record;
    const ZVIPixel floatPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT32);
    // Setting the pixel succeeds; the missing code only matters when the record is written.
    ASSERT_EQ(record.setNoDataPixel(&floatPixel), 0);
    auto out = zvTestGrowableStream();
    EXPECT_EQ(record.write(*out), 2002);
}

TEST(TG3ImageProperties, GeoCoordinatesFromTheCorners) {
    struct Case {
        std::array<double, 6> corners;
        int32_t width;
        int32_t height;
        double xRotation;
        double yRotation;
    };
    // Rotation is what the corners show beyond the plain resolution. In the second case the last x
    // is 148.5 instead of 99, and 49.5 over 99 row steps is 0.5; the last y is -74.25 instead of
    // -99, and 24.75 over 99 column steps is 0.25. With one row there are no row steps to divide
    // by, so x rotation stays 0.
    const Case cases[] = {
        {{0, 100, 99, 1, 1, -1}, 100, 100, 0, 0},
        {{0, 0, 148.5, -74.25, 1, -1}, 100, 100, 0.5, 0.25},
        {{10, 20, 10.5, 20, 1, -1}, 100, 1, 0, 0},    // one row: no rotation of its own
        {{10, 20, 10, 19, 2, -1}, 1, 2, 0, 0},        // one column
        {{0, 0, 99.001, -99, 1, -1}, 100, 100, 0, 0}, // within a sixteenth of a pixel
    };
    for (const Case& c : cases) {
        TG3ImageProperties record;
        record.setCorners(c.corners[0], c.corners[1], c.corners[2], c.corners[3], c.corners[4],
                          c.corners[5]);
        ZVIGeoCoord geo;
        record.getGeoCoord(c.width, c.height, &geo);
        EXPECT_EQ(geo.getX(), c.corners[0]);
        EXPECT_EQ(geo.getY(), c.corners[1]);
        EXPECT_EQ(geo.getXRes(), c.corners[4]);
        EXPECT_EQ(geo.getYRes(), c.corners[5]);
        EXPECT_DOUBLE_EQ(geo.getXRot(), c.xRotation) << c.corners[2];
        EXPECT_DOUBLE_EQ(geo.getYRot(), c.yRotation) << c.corners[2];
    }
}

TEST(TG3ImageProperties, MovingAndRescaling) {
    TG3ImageProperties record;
    const ZVIGeoCoord geo(1000.0, 2000.0, 2.0, -2.0, 0.0, 0.0, nullptr);
    record.setFromGeoCoord(geo, 100, 50);
    // 1000 + 99 * 2 = 1198 and 2000 - 49 * 2 = 1902: 100 columns have 99 steps between the first
    // and last.
    EXPECT_EQ(record.getLastX(), 1198.0);
    EXPECT_EQ(record.getLastY(), 1902.0);

    // The record of columns 10..109, rows 20..69 at level 0 rewritten for the
    // half-resolution rectangle 5..54 x 10..34.
    ASSERT_EQ(record.rescale(ZVIPixelRect{10, 20, 109, 69}, 0, ZVIPixelRect{5, 10, 54, 34}, 1), 0);
    EXPECT_EQ(record.getXResolution(), 4.0);
    EXPECT_EQ(record.getYResolution(), -4.0);
    EXPECT_EQ(record.getFirstX(), 1000.0);
    EXPECT_EQ(record.getFirstY(), 2000.0);
    EXPECT_EQ(record.getLastX(), 1196.0);
    EXPECT_EQ(record.getLastY(), 1904.0);
    // Going from level 2 back to the finer level 1 is refused. The record must be left as it was,
    // since the checks below continue from the earlier values.
    EXPECT_EQ(record.rescale(ZVIPixelRect{0, 0, 9, 9}, 2, ZVIPixelRect{0, 0, 9, 9}, 1), 2009);

    record.translate(-1000.0, 5.0);
    EXPECT_EQ(record.getFirstX(), 0.0);
    EXPECT_EQ(record.getFirstY(), 2005.0);
    // Three factors for each axis, the offset last: x = 0.5 * 0 + 10 = 10 and y = 2 * 2005 - 1 =
    // 4009. Resolutions take the scale but not the offset, so 4 becomes 2 and -4 becomes -8.
    const double swapAxes[6] = {0.5, 0.0, 10.0, 0.0, 2.0, -1.0};
    record.transform(swapAxes);
    EXPECT_EQ(record.getFirstX(), 10.0);
    EXPECT_EQ(record.getFirstY(), 4009.0);
    EXPECT_EQ(record.getXResolution(), 2.0);
    EXPECT_EQ(record.getYResolution(), -8.0);

    TG3ImageProperties other;
    other.copyGeoreference(record);
    EXPECT_TRUE(other.hasGeoreference());
    EXPECT_EQ(other.getLastX(), record.getLastX());
}

} // namespace
