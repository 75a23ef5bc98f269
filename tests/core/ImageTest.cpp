// The image description: metadata streams, fill pixels, reference points and
// the sizes and types derived from the pixel properties. The image under test
// is built from the property mix-ins stacked over ZVIImage itself.
#include "common/ZVTestPixels.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIImage.h"
#include "core/ZVIPixel.h"
#include "core/ZVIPropertyMixins.h"
#include "core/ZVIRef.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataRecord.h"
#include "support/ZVIOStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

using namespace Zenvarlabs;

namespace {

using DescribedImageBase =
    ZVIOverrideDimensions<ZVIOverridePixelProps<ZVIOverrideGeoCoord<ZVIOverrideMagnification<
        ZVIOverrideIsSelective<ZVIOverridePixelLookupTables<ZVIOverrideMetadata<ZVIImage>>>>>>>;

// An image that is only described, never read.
class DescribedImage : public DescribedImageBase {
public:
    // Builds the image the way a reader would describe it, dimensions first and then pixel
    // properties. The checks are EXPECT, not ASSERT, because ASSERT returns without a value and so
    // cannot be used in a function that returns one; a refused setting is recorded as a failure
    // and the image is still handed back.
    static ZVIRef<DescribedImage> create(uint32_t width, uint32_t height, const ZVIPixel& props) {
        ZVIRef<DescribedImage> image(new DescribedImage());
        EXPECT_EQ(image->setDimensions(width, height), 0);
        EXPECT_EQ(image->setPixelProps(props), 0);
        return image;
    }

    // Derives the reduced size from the current full width and height, so it follows a later
    // setDimensions.
    ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                          int32_t* height) const override {
        return zvDimsAtMag(getWidth(), getHeight(), magnification, width, height);
    }
    ZVIModificationFlags getModifications(const ZVIScene&) const override { return 0; }
};

// Turns the samples into doubles in band order, so that one expected list serves 8-bit, 16-bit and
// signed pixels alike. Doubles hold all these integers exactly, which is why the lists can be
// compared with plain equality.
std::vector<double> fillValues(const ZVIPixel& pixel) {
    std::vector<double> values;
    for (uint16_t band = 0; band < pixel.getNumBands(); ++band) {
        values.push_back(pixel.getSample(band).getValueAsDouble());
    }
    return values;
}

TEST(ImageTest, MetadataStreamCopiesTheNamedBlobOnly) {
    auto image = DescribedImage::create(10, 10, zvTestRgb8());
    std::vector<uint8_t> profile(3144);
    for (std::size_t i = 0; i < profile.size(); ++i) {
        // The cast keeps i * 31 modulo 256, so i = 9 gives 279 - 256 = 23. As 31 is odd, all 256
        // byte values pass before the pattern repeats, and a copy shifted by a few bytes would not
        // compare equal.
        profile[i] = static_cast<uint8_t>(i * 31);
    }
    ZVIMetadataDatabase database;
    ASSERT_EQ(database.add(ZVIMetadataRecord(ZVI_TAG_ICC_Profile, ZVI_MD_UINT8, profile.data(),
                                             static_cast<uint32_t>(profile.size()))),
              0);
    ASSERT_EQ(image->setMetadata(&database), 0);

    ZVIOStreamInf* stream = nullptr;
    ASSERT_EQ(image->getMetadataStream("iccprofile", &stream), 0);
    ASSERT_NE(stream, nullptr);
    // The caller owns the returned stream. Holding it here frees it when an assertion leaves the
    // test early, and lets the loop below reuse the raw pointer.
    std::unique_ptr<ZVIOStreamInf> owned(stream);
    EXPECT_EQ(stream->tell(), 0);
    // Ten bytes more than the blob: the read must stop at its end and report 3144, not 3154. The
    // spare bytes are cut off before the comparison.
    std::vector<uint8_t> read(profile.size() + 10);
    EXPECT_EQ(stream->read(read.data(), static_cast<uint32_t>(read.size())), profile.size());
    read.resize(profile.size());
    EXPECT_EQ(read, profile);
    EXPECT_EQ(stream->close(), 0);

    for (const char* name : {"xmp", "photoshop"}) {
        stream = reinterpret_cast<ZVIOStreamInf*>(&database); // must be overwritten
        // A known name without a blob in the database is not an error: the status is 0 and the
        // stream is null, so callers must test the pointer as well.
        EXPECT_EQ(image->getMetadataStream(name, &stream), 0) << name;
        EXPECT_EQ(stream, nullptr) << name;
    }
}

TEST(ImageTest, FillPixelIsBlackWithOpaqueAlphaOrTheBackground) {
    struct Case {
        ZVIColorSpace colorSpace;
        uint16_t bands;
        ZVIDataType type;
        std::vector<double> expected;
    };
    // Black depends on the colour space and the type. Additive colours use the type's minimum,
    // which for signed 16-bit gray is -32768 and not 0; CMY and CMYK use full ink, 255. Alpha is
    // opaque at the type's maximum, 65535 for 16 bits.
    const Case cases[] = {
        {ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8, {0, 0, 0}},
        {ZVI_COLORSPACE_CMYK, 4, ZVI_DATATYPE_UINT8, {255, 255, 255, 255}},
        {ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT16, {0, 0, 0, 65535}},
        {ZVI_COLORSPACE_CMY_ALPHA, 4, ZVI_DATATYPE_UINT8, {255, 255, 255, 255}},
        {ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_SINT16, {-32768}},
    };
    for (const Case& c : cases) {
        auto image = DescribedImage::create(4, 4, ZVIPixel(c.colorSpace, c.bands, c.type));
        std::unique_ptr<ZVIPixel> fill = image->createFillPixel();
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(fillValues(*fill), c.expected) << std::hex << c.colorSpace;
    }

    auto image = DescribedImage::create(4, 4, zvTestRgb8());
    ZVIPixel background = zvTestRgb8();
    // Three different values, so that swapped bands or the default black would show.
    const uint8_t values[] = {10, 20, 30};
    background.setAllUInt8(values);
    ASSERT_EQ(image->setBackgroundPixel(&background), 0);
    std::unique_ptr<ZVIPixel> fill = image->createFillPixel();
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(*fill, background);
}

TEST(ImageTest, GeoPointAtUsesTheReferencePixel) {
    auto image = DescribedImage::create(101, 51, zvTestRgb8());
    double x = 0;
    double y = 0;
    // Without a geo coordinate there is nothing to map with, and the call reports that as a
    // status.
    EXPECT_EQ(image->getGeoPointAt(ZVI_POSITION_CENTER, &x, &y), ZVI_STS_BadContext);

    // Map position = pixel position, so the answers show the pixel used.
    ASSERT_EQ(image->setGeoCoord(ZVIGeoCoord(0, 0, 1, 1, 0, 0, nullptr)), 0);
    struct Case {
        int32_t position;
        double col;
        double row;
    };
    // With 101 x 51 pixels the last pixel is 100, 50 and the middle one 50, 25. Positions 1 to 3
    // run along the top, 4 to 6 along the bottom, 7 to 9 through the middle; 0 and 10 lie outside
    // that range and fall back to the upper left pixel.
    const Case cases[] = {{1, 0, 0},    {2, 50, 0},   {3, 100, 0}, {4, 0, 50},
                          {5, 50, 50},  {6, 100, 50}, {7, 0, 25},  {8, 50, 25},
                          {9, 100, 25}, {0, 0, 0},    {10, 0, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(image->getGeoPointAt(static_cast<ZVIImagePosition>(c.position), &x, &y), 0);
        EXPECT_DOUBLE_EQ(x, c.col) << c.position;
        EXPECT_DOUBLE_EQ(y, c.row) << c.position;
    }
}

TEST(ImageTest, DerivedSizesAndTypesComeFromThePixelProperties) {
    auto rgb16 =
        DescribedImage::create(40000, 40000, ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16));
    // 40000 * 40000 * 3 bands * 2 bytes = 9,600,000,000, more than 32 bits hold, so the product
    // must be formed in 64 bits.
    EXPECT_EQ(rgb16->getNominalImageSize(), int64_t{9600000000});
    EXPECT_EQ(rgb16->getNominalImageSizeWithoutAlpha(), int64_t{9600000000});
    EXPECT_EQ(rgb16->getDataType(), ZVI_DATATYPE_UINT16);

    auto rgba16 = DescribedImage::create(
        40000, 40000, ZVIPixel(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT16));
    EXPECT_EQ(rgba16->getNominalImageSizeWithoutAlpha(), int64_t{9600000000});
    // Alpha adds 40000 * 40000 * 2 = 3,200,000,000 bytes to the colour bands' size.
    EXPECT_EQ(rgba16->getNominalImageSize(), int64_t{12800000000});
    EXPECT_EQ(rgba16->getNumBands(), 4);
    EXPECT_EQ(rgba16->getNumColorBands(), 3);
    EXPECT_EQ(rgba16->getColorSpace(), ZVI_COLORSPACE_RGB_ALPHA);

    // Bands of 8 and 16 bits have no type in common, so the image reports none instead of picking
    // one band's.
    ZVISample samples[] = {ZVISample(0, ZVI_SAMPLECOLOR_UNDEFINED, ZVI_DATATYPE_UINT8),
                           ZVISample(1, ZVI_SAMPLECOLOR_UNDEFINED, ZVI_DATATYPE_UINT16)};
    auto mixed = DescribedImage::create(5, 5, ZVIPixel(samples, 2, ZVI_COLORSPACE_MULTISPECTRAL));
    EXPECT_EQ(mixed->getDataType(), ZVI_DATATYPE_NONE);
}

TEST(ImageTest, DynamicRangeIsFullUntilNarrowed) {
    auto image = DescribedImage::create(8, 8, zvTestRgb8());
    EXPECT_TRUE(image->isDynamicRangeFull());
    ZVIPixel minimum = zvTestRgb8();
    ZVIPixel maximum = zvTestRgb8();
    minimum.setToMin();
    // The minimum stays at the type's lowest value and only the top comes down, from 255 to 200:
    // narrowing one end is enough to make the range no longer full.
    maximum.setAllUInt8(200);
    ASSERT_EQ(image->setDynamicRange(minimum, maximum), 0);
    EXPECT_FALSE(image->isDynamicRangeFull());
    // New pixel properties bring the full range back.
    ASSERT_EQ(image->setPixelProps(zvTestRgb8()), 0);
    EXPECT_TRUE(image->isDynamicRangeFull());
}

} // namespace
