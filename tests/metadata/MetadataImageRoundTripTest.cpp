/*
 * Writes the properties of an in-memory image description into a metadata database through a write
 * accessor, then reads them back and compares. The description is a stub whose public fields a
 * test fills in before handing it over, and a small holder releases it when the test ends. One
 * test gives the properties distinctive values and checks that removal empties the database. The
 * other checks which properties are left out without an error and which lookup table is refused.
 */
#include "core/ZVIGeoCoord.h"
#include "core/ZVIImage.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIMetadataImageProps.h"
#include "core/ZVIPixel.h"
#include "core/ZVIPixelLookupTable.h"
#include "metadata/ZVIMetadataStatus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

namespace Zenvarlabs {
namespace {

// An image description holding every property the metadata can carry.
class PropertiesImage : public ZVIImage {
public:
    // The range pixels copy the parameter rather than props_, because props_ is declared last and
    // is not yet constructed when they are initialized.
    PropertiesImage(uint32_t width, uint32_t height, const ZVIPixel& props)
        : minimum_(props), maximum_(props), width_(width), height_(height), props_(props) {
        minimum_.setToMin();
        maximum_.setToMax();
    }

    uint32_t getWidth() const override { return width_; }
    uint32_t getHeight() const override { return height_; }
    ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                          int32_t* height) const override {
        return zvDimsAtMag(width_, height_, magnification, width, height);
    }
    const ZVIPixel& getPixelProps() const override { return props_; }
    const ZVIPixel* getBackgroundPixel() const override { return opt(background_); }
    const ZVIPixel* getNoDataPixel() const override { return opt(noData_); }
    const ZVIPixelLookupTable* getPixelLookupTable() const override { return table_.get(); }
    const ZVIPixel* getMinDynamicRange() const override { return &minimum_; }
    const ZVIPixel* getMaxDynamicRange() const override { return &maximum_; }
    const ZVIGeoCoord* getGeoCoord() const override { return &geoCoord_; }
    bool isGeoCoordGenerated() const override { return generated_; }
    const ZVIMetadataDatabase* getMetadata() const override { return nullptr; }
    double getMinMagnification() const override { return 1; }
    double getMaxMagnification() const override { return 1; }
    bool isSelective() const override { return true; }
    ZVIModificationFlags getModifications(const ZVIScene&) const override { return 0; }

    // Public so that a test can change them after construction; the getters above hand out
    // pointers into these fields, so a change shows at the next call.
    ZVIPixel minimum_;
    ZVIPixel maximum_;
    std::optional<ZVIPixel> background_;
    std::optional<ZVIPixel> noData_;
    std::unique_ptr<ZVIPixelLookupTable> table_;
    ZVIGeoCoord geoCoord_;
    bool generated_ = false;

private:
    // Takes a reference because the result points into the optional's own storage; a by-value
    // parameter would leave the pointer dangling.
    static const ZVIPixel* opt(const std::optional<ZVIPixel>& pixel) {
        return pixel ? &*pixel : nullptr;
    }

    uint32_t width_;
    uint32_t height_;
    ZVIPixel props_;
};

// Gives up the image through release() instead of delete, also when a failed ASSERT leaves the
// test early. Copying is disabled because two holders would release the same image twice.
struct ImageHolder {
    explicit ImageHolder(PropertiesImage* created) : image(created) {}
    ~ImageHolder() { image->release(); }
    ImageHolder(const ImageHolder&) = delete;
    ImageHolder& operator=(const ImageHolder&) = delete;
    PropertiesImage* image;
};

TEST(MetadataImageRoundTripTest, EveryPropertyComesBackFromTheDatabase) {
    ZVIPixel props(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16);
    // Precision is set before the image is built, so the range, background and no-data pixels
    // copied from props carry it too.
    for (uint16_t b = 0; b < 3; ++b) {
        props.getSample(b).setPrecision(12);
    }
    ImageHolder holder(new PropertiesImage(640, 480, props));
    PropertiesImage& image = *holder.image;
    // Twelve bits reach 4095 (2^12 - 1). Bands 1 and 2 end lower and band 2 also starts at 100, so
    // the range is not the full one and mixed-up bands would show.
    image.maximum_.setSampleUInt16(0, 4095);
    image.maximum_.setSampleUInt16(1, 4000);
    image.maximum_.setSampleUInt16(2, 3000);
    image.minimum_.setSampleUInt16(2, 100);
    image.background_ = props;
    image.background_->setAllUInt16(7);
    image.noData_ = props;
    // 65535 fits the 16-bit sample but exceeds the 12-bit maximum of 4095, so the value has to
    // survive without being cut to the precision.
    image.noData_->setSampleUInt16(1, 65535);
    image.geoCoord_ = ZVIGeoCoord(500000, 4649776, 30, -30, 0, 0, "PROJCS[\"UTM\"]");

    ZVIMetadataDatabase db;
    ZVIMetadataWriteAccessor md(&db);
    ASSERT_EQ(md.setImageProperties(image), 0);

    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_EQ(md.getDimensions(&width, &height), 0);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    ZVIPixel readProps;
    ASSERT_EQ(md.getPixelProps(readProps), 0); // an empty pixel keeps its 0 bands
    // Only the band count matches props; the color space and data type start out different, so
    // equality depends on what the read fills in.
    ZVIPixel threeBands(ZVI_COLORSPACE_GRAY, 3, ZVI_DATATYPE_UINT8);
    ASSERT_EQ(md.getPixelProps(threeBands), 0);
    EXPECT_EQ(threeBands, props);

    ZVIPixel minimum(props);
    ZVIPixel maximum(props);
    ASSERT_EQ(md.getDynamicRange(minimum, maximum), 0);
    EXPECT_EQ(minimum, image.minimum_);
    EXPECT_EQ(maximum, image.maximum_);

    ZVIPixel background(props);
    ZVIPixel noData(props);
    ASSERT_EQ(md.getBackgroundPixel(background), 0);
    ASSERT_EQ(md.getNoDataPixel(noData), 0);
    EXPECT_EQ(background, *image.background_);
    EXPECT_EQ(noData, *image.noData_);

    ZVIGeoCoord geoCoord;
    ASSERT_EQ(md.getGeoCoord(geoCoord), 0);
    EXPECT_EQ(geoCoord, image.geoCoord_);

    // A count of zero means removal covers each record that setImageProperties wrote, so a newly
    // written property needs its removal as well.
    ASSERT_EQ(md.removeImageProperties(), 0);
    EXPECT_EQ(db.getRecordCount(), 0u);
}

TEST(MetadataImageRoundTripTest, FullRangesAndMadeUpCoordinatesAreNotWritten) {
    ImageHolder holder(
        new PropertiesImage(10, 20, ZVIPixel(ZVI_COLORSPACE_PALETTE, 1, ZVI_DATATYPE_UINT8)));
    PropertiesImage& image = *holder.image;
    image.generated_ = true;
    // Two entries of three 8-bit samples give six values, so index 5 is the last and a copy that
    // stops short would lose the 99.
    image.table_ = std::make_unique<ZVIPixelLookupTable>(
        ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8), 2);
    image.table_->getTableData()[5] = 99;

    ZVIMetadataDatabase db;
    ZVIMetadataWriteAccessor md(&db);
    ASSERT_EQ(md.setImageProperties(image), 0);
    EXPECT_FALSE(db.hasRecordByTag(ZVI_TAG_IMAGE_DYNAMIC_RANGE_WINDOW));
    EXPECT_FALSE(db.hasRecordByTag(ZVI_TAG_IMAGE_XY_ORIGIN));
    EXPECT_FALSE(db.hasRecordByTag(ZVI_TAG_IMAGE_COLOR_SCHEME)); // palette has no code
    std::unique_ptr<ZVIPixelLookupTable> table;
    ASSERT_EQ(md.getPixelLookupTable(image.getPixelProps(), &table), 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getTableData()[5], 99);

    // A table that the metadata cannot hold is refused.
    image.table_ = std::make_unique<ZVIPixelLookupTable>(
        ZVIPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8), 2);
    // Only the table differs from the accepted call above: its entries have one gray band instead
    // of three RGB bands.
    EXPECT_EQ(md.setImageProperties(image), ZVI_STS_Core_InvalidArgument);
}

} // namespace
} // namespace Zenvarlabs
