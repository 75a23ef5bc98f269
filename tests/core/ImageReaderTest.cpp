// The reader base: stored properties, magnification answers, band remapping
// for decoders that deliver all bands, and the input name on failures.
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestPixels.h"
#include "core/ZVIImageReader.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataRecord.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

using namespace Zenvarlabs;

namespace {

// A reader that was only constructed.
class BareReader : public ZVIImageReader {
public:
    static BareReader* create() { return new (std::nothrow) BareReader(); }
    const char* getInputName() const override { return "bare"; }

protected:
    BareReader() : ZVIImageReader(false) {}
    ZVStatus beginDecode(const ZVIPixel&, const ZVIScene&) override { return 0; }
    ZVStatus decodeStrip(ZVISceneBuffer&, const ZVIScene&) override { return 0; }
    ZVStatus endDecode() override { return 0; }
};

TEST(ImageReaderTest, FreshReaderHasTheInitialProperties) {
    // Asked before anything is set: size and bands are 0, the magnification range is 1.0 to 1.0,
    // and the properties returned by pointer are null, so callers must test those before use.
    ZVIRef<BareReader> reader(BareReader::create());
    EXPECT_EQ(reader->getWidth(), 0u);
    EXPECT_EQ(reader->getHeight(), 0u);
    EXPECT_EQ(reader->getStripHeight(), 16u);
    EXPECT_TRUE(reader->isSelective());
    EXPECT_EQ(reader->getMinMagnification(), 1.0);
    EXPECT_EQ(reader->getMaxMagnification(), 1.0);
    EXPECT_EQ(reader->getGeoCoord(), nullptr);
    EXPECT_FALSE(reader->isGeoCoordGenerated());
    EXPECT_EQ(reader->getMetadata(), nullptr);
    EXPECT_EQ(reader->getPixelLookupTable(), nullptr);
    EXPECT_EQ(reader->getMaskSource(), nullptr);
    EXPECT_FALSE(reader->supportsFeature(ZVI_FEATURE_ANY_MAGNIFICATION));
    EXPECT_EQ(reader->getPixelProps().getNumBands(), 0);
    EXPECT_EQ(reader->getBackgroundPixel(), nullptr);
    EXPECT_EQ(reader->getMinDynamicRange(), nullptr);
    EXPECT_FALSE(reader->decodesBandSubsets());
}

TEST(ImageReaderTest, ModificationsAndDimensionsFollowTheMagnificationRange) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(1000, 600));
    reader->setMagnificationRange(0.25, 1.0, false);
    struct Case {
        ZVIScene scene;
        ZVIModificationFlags expected;
    };
    // Bit 0x4 marks a scene smaller than the image and 0x10 a reduced magnification; both together
    // give 0x14. 250 x 150 at 0.25 is the whole image at that scale, so only 0x10 is set.
    // Magnifications outside 0.25 to 1.0, here 2.0 and 0.125, give 0.
    const Case cases[] = {
        {ZVIScene(0, 0, 1000, 600, 1.0), 0},  {ZVIScene(0, 0, 500, 300, 0.5), 0x10},
        {ZVIScene(0, 0, 100, 100, 1.0), 0x4}, {ZVIScene(0, 0, 100, 100, 0.5), 0x14},
        {ZVIScene(0, 0, 100, 100, 2.0), 0},   {ZVIScene(0, 0, 250, 150, 0.25), 0x10},
        {ZVIScene(0, 0, 100, 100, 0.125), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reader->getModifications(c.scene), c.expected) << c.scene.getMagnification();
    }
    int32_t width = 0;
    int32_t height = 0;
    // 0.125 is below the minimum of 0.25 and is refused; the minimum itself is still allowed,
    // giving 1000 / 4 by 600 / 4.
    EXPECT_EQ(reader->getDimensionsAtMagnification(0.125, &width, &height), 50015);
    EXPECT_EQ(reader->getDimensionsAtMagnification(0.25, &width, &height), 0);
    EXPECT_EQ(width, 250);
    EXPECT_EQ(height, 150);
}

TEST(ImageReaderTest, SceneSizeLeavesTheAlphaBandOut) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::create(
        ZVIPixel(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT8), 1000, 1000));
    // 1000 x 1000 pixels x 3 color bytes / 1024 = 2929.69, cut to 2929. Counting the alpha byte as
    // well would give 3906.
    EXPECT_EQ(reader->getSceneSizeKB(ZVIScene(0, 0, 1000, 1000, 1.0)), 2929);
}

TEST(ImageReaderTest, MapSceneToSourceClipsToTheImage) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(100, 80));
    ZVIScene mapped;
    // The scene would reach column 110 and row 90 of a 100 x 80 image, so 10 columns and 10 rows
    // remain. The second scene starts at column 200 and has nothing left, which is reported as
    // false.
    EXPECT_TRUE(reader->mapSceneToSource(ZVIScene(90, 70, 20, 20, 1.0), &mapped));
    EXPECT_EQ(mapped, ZVIScene(90, 70, 10, 10, 1.0));
    EXPECT_FALSE(reader->mapSceneToSource(ZVIScene(200, 0, 20, 20, 1.0), &mapped));
}

// Band subsets through readers that decode all bands and readers that
// decode the subset themselves: both fill the buffer the same way.
TEST(ImageReaderTest, BandSubsetsReachTheBufferInTheRequestedOrder) {
    for (bool decodesSubsets : {false, true}) {
        ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(37, 21, decodesSubsets));
        // Strips of 8 rows split the 20-row scene into 8, 8 and 4, so the mapping is also checked
        // on strips after the first.
        ASSERT_EQ(reader->setStripHeight(8), 0);
        // Buffer band 0 is to hold image band 2, and buffer band 1 image band 0. Image band 1 is
        // not asked for.
        const uint16_t order[] = {2, 0};
        const ZVIPixel requested(zvTestRgb8(), order, 2);
        ASSERT_TRUE(reader->needsBandRemap(requested));
        const ZVIScene scene(3, 1, 30, 20, 1.0);
        ASSERT_EQ(reader->beginRead(requested, scene), 0);
        // A reader that cannot decode subsets is given all 3 bands, and the requested ones are
        // picked out afterwards; the other kind is given the 2 requested bands directly.
        EXPECT_EQ(reader->getCalls().lastDecodeBands, decodesSubsets ? 2 : 3);
        for (int32_t i = 0; i < reader->getNumStrips(); ++i) {
            ZVIScene strip;
            ASSERT_EQ(reader->getStripScene(&strip, i), 0);
            ZVISceneBuffer buffer(requested, strip.getNumCols(), strip.getNumRows(), nullptr);
            ASSERT_EQ(reader->readStrip(buffer, strip), 0);
            for (uint32_t row = 0; row < buffer.getNumRows(); ++row) {
                // Strip rows are image rows and already include the scene's offset of 1, while
                // columns need the offset 3 added. Columns 0 and 29 are the first and last of the
                // 30.
                const uint32_t sourceRow = strip.getUpperLeftRow() + row;
                for (uint32_t col : {0u, 29u}) {
                    EXPECT_EQ(*static_cast<uint8_t*>(buffer.getSampleAddress(col, row, 0)),
                              ZVTestMemoryReader::patternByte(2, 3 + col, sourceRow));
                    EXPECT_EQ(*static_cast<uint8_t*>(buffer.getSampleAddress(col, row, 1)),
                              ZVTestMemoryReader::patternByte(0, 3 + col, sourceRow));
                }
            }
        }
        ASSERT_EQ(reader->endRead(), 0);
    }
}

// A reader that decodes all bands must still refuse a band it does not have
// before decoding anything.
TEST(ImageReaderTest, RemappedRequestsAreCheckedBeforeTheyAreReplaced) {
    // Band 3 is beyond the image's bands 0 to 2, which gives 50018; band 2 exists, but 16-bit
    // samples do not match its 8-bit ones, which gives 50016.
    ZVISample beyond[] = {ZVISample(3, ZVI_SAMPLECOLOR_GRAY, ZVI_DATATYPE_UINT8)};
    ZVISample wide[] = {ZVISample(2, ZVI_SAMPLECOLOR_GRAY, ZVI_DATATYPE_UINT16)};
    struct Case {
        ZVIPixel requested;
        ZVStatus expected;
    };
    const Case cases[] = {
        {ZVIPixel(beyond, 1, ZVI_COLORSPACE_GRAY), 50018},
        {ZVIPixel(wide, 1, ZVI_COLORSPACE_GRAY), 50016},
    };
    for (const Case& c : cases) {
        ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(10, 10, false));
        // If the request were first swapped for the full band layout, these layouts would pass the
        // check unnoticed, so the order of the two steps matters.
        EXPECT_EQ(reader->beginRead(c.requested, ZVIScene(0, 0, 10, 10, 1.0)), c.expected);
        EXPECT_EQ(reader->getCalls().beginDecode, 0);

        // A buffer of that layout is refused strip by strip too.
        ASSERT_EQ(reader->beginRead(zvTestRgb8(), ZVIScene(0, 0, 10, 10, 1.0)), 0);
        ZVIScene strip;
        ASSERT_EQ(reader->getStripScene(&strip, 0), 0);
        // The read was begun with a valid layout, so this time the buffer alone carries the bad
        // one. The read stays open after the refusal and still has to be ended.
        ZVISceneBuffer buffer(c.requested, 10, 10, nullptr);
        EXPECT_EQ(reader->readStrip(buffer, strip), c.expected);
        EXPECT_EQ(reader->getCalls().decodeStrip, 0);
        EXPECT_EQ(reader->endRead(), 0);
    }
}

TEST(ImageReaderTest, FailuresNameTheInput) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(20, 20));
    reader->setInputName("/data/in/scene.tif");
    ZVTestMemoryReader::Faults faults;
    faults.failAtStrip = 0;
    faults.atStrip = 50006;
    reader->setFaults(faults);
    // Any earlier record is cleared, so the source read back below must come from this failure.
    zvStatusDataClear();
    ASSERT_EQ(reader->beginRead(zvTestRgb8(), ZVIScene(0, 0, 20, 20, 1.0)), 0);
    ZVIScene strip;
    ASSERT_EQ(reader->getStripScene(&strip, 0), 0);
    ZVISceneBuffer buffer(zvTestRgb8(), 20, 16, nullptr);
    EXPECT_EQ(reader->readStrip(buffer, strip), 50006);
    const char* source = nullptr;
    ASSERT_EQ(zvStatusDataGetSource(&source), 0);
    EXPECT_STREQ(source, "/data/in/scene.tif");
    const std::string message = zvStatusMessage(50006);
    EXPECT_NE(message.find("(/data/in/scene.tif)"), std::string::npos) << message;
    EXPECT_EQ(reader->endRead(), 0);

    // 21 columns do not fit an image of 20; the refusal comes before decoding, yet it is reported
    // with the input name as well.
    EXPECT_EQ(reader->beginRead(zvTestRgb8(), ZVIScene(0, 0, 21, 20, 1.0)), 50014);
    ASSERT_EQ(zvStatusDataGetSource(&source), 0);
    EXPECT_STREQ(source, "/data/in/scene.tif");
}

TEST(ImageReaderTest, BackgroundTakesTheAlphaLayoutOfTheImage) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::create(
        ZVIPixel(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT8), 4, 4));
    ZVIPixel background = zvTestRgb8();
    const uint8_t values[] = {10, 20, 30};
    background.setAllUInt8(values);
    ASSERT_EQ(reader->setBackgroundPixel(&background), 0);
    const ZVIPixel* stored = reader->getBackgroundPixel();
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->getNumBands(), 4);
    EXPECT_EQ(stored->getColorSpace(), ZVI_COLORSPACE_RGB_ALPHA);
    EXPECT_EQ(stored->getSampleUInt8(0), 10);
    EXPECT_EQ(stored->getSampleUInt8(1), 20);
    EXPECT_EQ(stored->getSampleUInt8(2), 30);
    EXPECT_EQ(stored->getSampleUInt8(3), 0); // the properties' own value

    // Null is the way to unset the background; after that the getter returns null again.
    ASSERT_EQ(reader->setBackgroundPixel(nullptr), 0);
    EXPECT_EQ(reader->getBackgroundPixel(), nullptr);
}

TEST(ImageReaderTest, SetMetadataReplacesTheRecordsByCopies) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(4, 4));
    ZVIMetadataDatabase first;
    const uint32_t one = 1;
    ASSERT_EQ(first.add(ZVIMetadataRecord("TEST::ONE", ZVI_MD_UINT32, &one)), 0);
    ASSERT_EQ(reader->setMetadata(&first), 0);
    // The pointer is kept to show that later calls refill this database instead of making a new
    // one.
    const ZVIMetadataDatabase* stored = reader->getMetadata();
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, &first);
    EXPECT_EQ(stored->getRecordCount(), 1u);

    // The stored database itself: nothing changes.
    ASSERT_EQ(reader->setMetadata(stored), 0);
    // Emptying the database before copying would lose the record here, since source and target are
    // the same object.
    EXPECT_EQ(reader->getMetadata()->getRecordCount(), 1u);

    ZVIMetadataDatabase second;
    const uint32_t two = 2;
    ASSERT_EQ(second.add(ZVIMetadataRecord("TEST::TWO", ZVI_MD_UINT32, &two)), 0);
    ASSERT_EQ(second.add(ZVIMetadataRecord("TEST::THREE", ZVI_MD_UINT32, &two)), 0);
    ASSERT_EQ(reader->setMetadata(&second), 0);
    EXPECT_EQ(reader->getMetadata(), stored); // the same database, new records
    EXPECT_EQ(stored->getRecordCount(), 2u);
    EXPECT_FALSE(stored->hasRecord("TEST::ONE"));
    EXPECT_TRUE(stored->hasRecord("TEST::THREE"));

    // Null empties the database but does not remove it, so a pointer obtained earlier stays
    // usable. The background pixel behaves differently and becomes null.
    ASSERT_EQ(reader->setMetadata(nullptr), 0);
    EXPECT_EQ(stored->getRecordCount(), 0u);
}

TEST(ImageReaderTest, ColorSpaceAndPrecisionReachEveryStoredPixel) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(4, 4));
    ZVIPixel background = zvTestRgb8();
    ASSERT_EQ(reader->setBackgroundPixel(&background), 0);
    // One call must change the image properties, the minimum of the dynamic range and the
    // background together, or they would disagree about the color space.
    ASSERT_EQ(reader->setColorSpace(ZVI_COLORSPACE_YIQ), 0);
    EXPECT_EQ(reader->getPixelProps().getColorSpace(), ZVI_COLORSPACE_YIQ);
    EXPECT_EQ(reader->getMinDynamicRange()->getColorSpace(), ZVI_COLORSPACE_YIQ);
    EXPECT_EQ(reader->getBackgroundPixel()->getColorSpace(), ZVI_COLORSPACE_YIQ);
    // CMYK needs four bands and the image has three, so the call is refused.
    EXPECT_EQ(reader->setColorSpace(ZVI_COLORSPACE_CMYK), 50018);

    // 0 is accepted and leaves the precision at 8, the full width of the samples; 5 is then
    // applied to each of the three bands.
    ASSERT_EQ(reader->setPrecision(0), 0);
    EXPECT_EQ(reader->getPixelProps().getSample(0).getPrecision(), 8u);
    ASSERT_EQ(reader->setPrecision(5), 0);
    for (uint16_t band = 0; band < 3; ++band) {
        EXPECT_EQ(reader->getPixelProps().getSample(band).getPrecision(), 5u);
    }
}

} // namespace
