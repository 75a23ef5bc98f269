// Filters: transparent forwarding to the previous stage, the read protocol
// running at both stages, and the ownership of the previous stage.
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestPixels.h"
#include "common/ZVTestStageTools.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIPixel.h"
#include "core/ZVIPropertyMixins.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"

#include <gtest/gtest.h>

#include <new>

using namespace Zenvarlabs;

namespace {

TEST(ImageFilterTest, TransparentFilterAnswersWithThePreviousStage) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(1000, 600));
    reader->setMagnificationRange(0.25, 1.0, false);
    ZVIRef<ZVTestPassFilter> filter(ZVTestPassFilter::create(reader.get()));
    ASSERT_TRUE(filter);

    EXPECT_EQ(filter->getWidth(), 1000u);
    EXPECT_EQ(filter->getHeight(), 600u);
    // Addresses are compared, not contents: the filter hands out the reader's own pixel object, so
    // a copy with equal values would fail here.
    EXPECT_EQ(&filter->getPixelProps(), &reader->getPixelProps());
    EXPECT_EQ(filter->getGeoCoord(), reader->getGeoCoord());
    EXPECT_TRUE(filter->isGeoCoordGenerated());
    EXPECT_EQ(filter->getMinMagnification(), 0.25);
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_EQ(filter->getDimensionsAtMagnification(0.5, &width, &height), 0);
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 300);
    for (const ZVIScene& scene : {ZVIScene(0, 0, 1000, 600, 1.0), ZVIScene(0, 0, 10, 10, 0.5)}) {
        // The filter adds bit 0x1 to the flags of the stage below. The reader's value is asked for
        // at run time, so the check holds both for the whole image and for a small, reduced scene.
        EXPECT_EQ(filter->getModifications(scene), reader->getModifications(scene) | 0x1u);
    }

    // Property setters reach the reader.
    ZVIPixel background = zvTestRgb8();
    background.setAllUInt8(7);
    ASSERT_EQ(filter->setBackgroundPixel(&background), 0);
    ASSERT_NE(reader->getBackgroundPixel(), nullptr);
    EXPECT_EQ(*reader->getBackgroundPixel(), background);
}

TEST(ImageFilterTest, StripHeightAndDelegatesLiveInTheReader) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(100, 200));
    ZVIRef<ZVTestPassFilter> filter(ZVTestPassFilter::create(reader.get()));
    ZVTestProgressRecorder progress;
    filter->setProgressDelegate(&progress);
    EXPECT_EQ(reader->getProgressDelegate(), &progress);
    // 200 rows in strips of 64 make four strips of 64, 64, 64 and 8 rows. The height is set
    // through the filter, yet both stages must count the same strips.
    ASSERT_EQ(filter->setStripHeight(64), 0);
    EXPECT_EQ(reader->getStripHeight(), 64u);

    ASSERT_EQ(filter->beginRead(zvTestRgb8(), ZVIScene(0, 0, 100, 200, 1.0)), 0);
    EXPECT_EQ(filter->getNumStrips(), 4);
    EXPECT_EQ(reader->getNumStrips(), 4);
    for (int32_t i = 0; i < filter->getNumStrips(); ++i) {
        ZVIScene strip;
        ASSERT_EQ(filter->getStripScene(&strip, i), 0);
        ZVISceneBuffer buffer(zvTestRgb8(), strip.getNumCols(), strip.getNumRows(), nullptr);
        // Sample addresses take column, row, band, while patternByte takes band, column, row. Row
        // 1 of strip i is image row 1 + 64 * i, so the last strip is checked at row 193.
        ASSERT_EQ(filter->readStrip(buffer, strip), 0);
        // The data passes through unchanged.
        EXPECT_EQ(*static_cast<uint8_t*>(buffer.getSampleAddress(5, 1, 2)),
                  ZVTestMemoryReader::patternByte(2, 5, 1 + 64 * i));
    }
    ASSERT_EQ(filter->endRead(), 0);
    EXPECT_FALSE(reader->isReading());

    // Each stage reports at begin, after every strip and at the end.
    const std::vector<float> onePass = {0.0f, 0.0f, 0.32f, 0.64f, 0.96f, 1.0f};
    std::vector<float> expected;
    // Every fraction is expected twice in a row, once for each of the two stages that share the
    // delegate. A strip reports its top edge: 64 / 200 = 0.32, 128 / 200 = 0.64, 192 / 200 = 0.96.
    for (float f : onePass) {
        expected.push_back(f);
        expected.push_back(f);
    }
    EXPECT_EQ(progress.fractions, expected);
}

TEST(ImageFilterTest, OutOfRangeSceneFailsInTheFilterItself) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(100, 100));
    ZVIRef<ZVTestPassFilter> filter(ZVTestPassFilter::create(reader.get()));
    // Columns 50 to 100 are asked for, one past the last column 99, hence the code for a scene
    // outside the image. The decoder count of 0 shows that the refusal comes before any decoding.
    EXPECT_EQ(filter->beginRead(zvTestRgb8(), ZVIScene(50, 50, 51, 10, 1.0)), 50014);
    EXPECT_EQ(reader->getCalls().beginDecode, 0);
    EXPECT_FALSE(reader->isReading());
}

TEST(ImageFilterTest, FailuresInTheReaderEndBothReads) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(40, 40));
    ZVIRef<ZVTestPassFilter> filter(ZVTestPassFilter::create(reader.get()));
    ZVTestMemoryReader::Faults faults;
    // 61 is just a marker: the status of the failing step must come back through the filter
    // unchanged, with neither stage left reading.
    faults.atBeginDecode = 61;
    reader->setFaults(faults);
    EXPECT_EQ(filter->beginRead(zvTestRgb8(), ZVIScene(0, 0, 40, 40, 1.0)), 61);
    EXPECT_FALSE(filter->isReading());
    EXPECT_FALSE(reader->isReading());

    faults = {};
    faults.failAtStrip = 1;
    faults.atStrip = 62;
    reader->setFaults(faults);
    ASSERT_EQ(filter->beginRead(zvTestRgb8(), ZVIScene(0, 0, 40, 40, 1.0)), 0);
    ZVIScene strip;
    ZVISceneBuffer buffer(zvTestRgb8(), 40, 16, nullptr);
    ASSERT_EQ(filter->getStripScene(&strip, 0), 0);
    ASSERT_EQ(filter->readStrip(buffer, strip), 0);
    ASSERT_EQ(filter->getStripScene(&strip, 1), 0);
    EXPECT_EQ(filter->readStrip(buffer, strip), 62);
    // A failed strip does not end the read: endRead must still be called, and returns 0 here
    // because ending itself works.
    EXPECT_EQ(filter->endRead(), 0);
    EXPECT_FALSE(reader->isReading());
    EXPECT_EQ(reader->getCalls().endDecode, 1);
}

TEST(ImageFilterTest, FilterOwnsItsPreviousStage) {
    const int readers = ZVTestMemoryReader::liveCount();
    const int filters = ZVTestPassFilter::liveCount();
    {
        ZVTestMemoryReader* reader = ZVTestMemoryReader::createRGB8(8, 8);
        ZVTestPassFilter* filter = ZVTestPassFilter::create(reader);
        reader->release(); // the filter holds the only reference now
        EXPECT_EQ(ZVTestMemoryReader::liveCount(), readers + 1);

        // Replacing with the stage already held changes no count.
        filter->replacePreviousStage(reader);
        // retain and release return the new count, which makes them a probe: 2 and then 1 mean the
        // filter held exactly one reference. A replacement that released before it retained would
        // have destroyed the reader, since that reference was the last.
        EXPECT_EQ(reader->retain(), 2);
        EXPECT_EQ(reader->release(), 1);

        ZVTestPassFilter* outer = ZVTestPassFilter::create(filter);
        // From here on outer keeps filter alive; dropping the local reference leaves a chain in
        // which each stage is held only by the one above it.
        filter->release();
        outer->release(); // releases the whole chain back to the reader
    }
    EXPECT_EQ(ZVTestMemoryReader::liveCount(), readers);
    EXPECT_EQ(ZVTestPassFilter::liveCount(), filters);

    ZVIRef<ZVTestMemoryReader> first(ZVTestMemoryReader::createRGB8(8, 8));
    ZVIRef<ZVTestMemoryReader> second(ZVTestMemoryReader::createRGB8(4, 4));
    ZVIRef<ZVTestPassFilter> filter(ZVTestPassFilter::create(first.get()));
    filter->replacePreviousStage(second.get());
    EXPECT_EQ(filter->getWidth(), 4u);
    // One reference remains with the ZVIRef, which takes over the one from create without adding
    // its own. The probe makes it 2, and the release below takes that back.
    EXPECT_EQ(first->retain(), 2); // the filter let go of it
    first->release();
    filter->releasePreviousStage();
    EXPECT_EQ(filter->getPreviousStage(), nullptr);
    EXPECT_EQ(second->retain(), 2);
    second->release();
}

// A filter that shows a smaller image than its source: the mix-in answers,
// and the scene checks run against it.
class CroppedView : public ZVIOverrideDimensions<ZVIImageFilter> {
public:
    static CroppedView* create(ZVIImageStage* previous, uint32_t width, uint32_t height) {
        auto* view = new (std::nothrow) CroppedView();
        EXPECT_EQ(view->init(previous), 0);
        EXPECT_EQ(view->setDimensions(width, height), 0);
        return view;
    }
    ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                          int32_t* height) const override {
        // The size comes from getWidth and getHeight of the view itself, so a scene is measured
        // against 20 x 10 and not against the 100 x 100 image below.
        return zvDimsAtMag(getWidth(), getHeight(), magnification, width, height);
    }
};

TEST(ImageFilterTest, MixInsOverAFilterOverrideItsAnswers) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(100, 100));
    ZVIRef<CroppedView> view(CroppedView::create(reader.get(), 20, 10));
    EXPECT_EQ(view->getWidth(), 20u);
    EXPECT_EQ(view->getHeight(), 10u);
    // 21 columns fit the reader's 100 but not the view's 20, so 50014 can only come from the
    // view's own size.
    EXPECT_EQ(view->validateScene(zvTestRgb8(), ZVIScene(0, 0, 21, 10, 1.0)), 50014);
    EXPECT_EQ(view->validateScene(zvTestRgb8(), ZVIScene(0, 0, 20, 10, 1.0)), 0);
}

} // namespace
