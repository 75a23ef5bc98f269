// The strip read protocol: scene checks, strip geometry, progress and
// interrupt polling, the one-shot read and the clean-up on every failure.
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestPixels.h"
#include "common/ZVTestStageTools.h"
#include "core/ZVIInterleavedStrip.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Reads the whole scene strip by strip into fresh buffers; the first failure.
ZVStatus readAllStrips(ZVIImageStage* stage) {
    // Meant for use between beginRead and endRead. It does not end the read, so callers do that
    // themselves, also after a failure. On an idle stage there are no strips and the result is 0.
    for (int32_t i = 0; i < stage->getNumStrips(); ++i) {
        ZVIScene strip;
        if (ZVStatus status = stage->getStripScene(&strip, i); status != 0) {
            return status;
        }
        ZVISceneBuffer buffer(stage->getPixelProps(), strip.getNumCols(), strip.getNumRows(),
                              nullptr);
        if (ZVStatus status = stage->readStrip(buffer, strip); status != 0) {
            return status;
        }
    }
    return 0;
}

TEST(ImageStageTest, StripsCoverTheSceneAndProgressFollowsTheirTopEdges) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(1000, 600));
    ZVTestProgressRecorder progress;
    reader->setProgressDelegate(&progress);
    ASSERT_EQ(reader->setStripHeight(16), 0);

    ASSERT_EQ(reader->beginRead(zvTestRgb8(), ZVIScene(0, 0, 1000, 600, 1.0)), 0);
    // 600 / 16 = 37.5, so there are 38 strips. The last starts at row 37 x 16 = 592 and has the 8
    // rows that remain.
    ASSERT_EQ(reader->getNumStrips(), 38);
    ZVIScene last;
    ASSERT_EQ(reader->getStripScene(&last, 37), 0);
    EXPECT_EQ(last.getUpperLeftRow(), 592);
    EXPECT_EQ(last.getNumRows(), 8);
    EXPECT_EQ(last.getNumCols(), 1000);
    ZVIScene outside;
    EXPECT_EQ(reader->getStripScene(&outside, 38), ZVI_STS_BadParameter);
    EXPECT_EQ(reader->getStripScene(&outside, -1), ZVI_STS_BadParameter);

    ASSERT_EQ(readAllStrips(reader.get()), 0);
    ASSERT_EQ(reader->endRead(), 0);

    std::vector<float> expected = {0.0f};
    for (int i = 0; i < 38; ++i) {
        // A strip reports its top edge, so strip 37 gives 592 / 600 and not 1.0, which is left to
        // endRead. The division is done in double and then narrowed to float, because the values
        // are compared exactly.
        expected.push_back(static_cast<float>(i * 16 / 600.0));
    }
    expected.push_back(1.0f);
    EXPECT_EQ(progress.fractions, expected);
    EXPECT_FALSE(reader->isReading());
    // Index 0 was valid during the read; after endRead the status is about the missing read, not
    // about the index.
    EXPECT_EQ(reader->getStripScene(&outside, 0), ZVI_STS_BadContext);
}

TEST(ImageStageTest, FractionalScenesGiveAbuttingStripsThatEndAtTheSceneEdge) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(50, 50));
    ASSERT_EQ(reader->setStripHeight(4), 0);
    // The top edge at 2.3 and the height of 9.5 both fall between whole rows, so rounding each
    // strip on its own could open a gap or cover a row twice.
    const ZVIScene scene(0.25, 2.3, 10, 9.5, 1.0);
    ASSERT_EQ(reader->beginRead(zvTestRgb8(), scene), 0);
    int32_t rows = 0;
    int32_t nextRow = scene.getUpperLeftRow();
    for (int32_t i = 0; i < reader->getNumStrips(); ++i) {
        ZVIScene strip;
        ASSERT_EQ(reader->getStripScene(&strip, i), 0);
        EXPECT_EQ(strip.getUpperLeftRow(), nextRow) << i;
        nextRow += strip.getNumRows();
        rows += strip.getNumRows();
    }
    EXPECT_EQ(rows, scene.getNumRows());
    ZVIScene last;
    ASSERT_EQ(reader->getStripScene(&last, reader->getNumStrips() - 1), 0);
    // The fractional lower edge must survive in the last strip rather than be moved to a whole
    // strip height.
    EXPECT_DOUBLE_EQ(last.getLowerLeftY(), scene.getLowerLeftY());
    ASSERT_EQ(reader->endRead(), 0);
}

TEST(ImageStageTest, SceneValidationTable) {
    struct Case {
        const char* what;
        ZVIScene scene;
        double minMag;
        bool anyMagnification;
        ZVStatus expected;
    };
    // 50013 stands for numbers that make no scene: NaN, infinity, negative sizes. 50014 means
    // outside the image at that magnification, 50015 a magnification the stage does not offer.
    // Number checks come first, so a NaN magnification gives 50013 while 0 and -1 give 50015.
    // Edges are rounded before they are compared: -0.4 becomes column 0, -0.6 column -1. From
    // column 990, 11 columns end at 1001, one more than 1000. At 0.5 the image is only 500 x 300,
    // so the full size is refused.
    const Case cases[] = {
        {"whole image", ZVIScene(0, 0, 1000, 600, 1.0), 1.0, false, 0},
        {"full size at half", ZVIScene(0, 0, 1000, 600, 0.5), 0.25, false, 50014},
        {"half size at half", ZVIScene(0, 0, 500, 300, 0.5), 0.25, false, 0},
        {"half outside the range", ZVIScene(0, 0, 500, 300, 0.5), 1.0, false, 50015},
        {"not a power of two", ZVIScene(0, 0, 100, 100, 0.3), 0.125, false, 50015},
        {"any magnification", ZVIScene(0, 0, 100, 100, 0.3), 0.125, true, 0},
        {"above the maximum", ZVIScene(0, 0, 100, 100, 2.0), 0.125, true, 50015},
        {"zero magnification", ZVIScene(0, 0, 1, 1, 0.0), 0.125, true, 50015},
        {"negative magnification", ZVIScene(0, 0, 1, 1, -1.0), 0.125, true, 50015},
        {"rounds to column 0", ZVIScene(-0.4, 0, 10, 10, 1.0), 1.0, false, 0},
        {"column -1", ZVIScene(-0.6, 0, 10, 10, 1.0), 1.0, false, 50014},
        {"row -1", ZVIScene(0, -1, 10, 10, 1.0), 1.0, false, 50014},
        {"last column at the edge", ZVIScene(990, 0, 11, 10, 1.0), 1.0, false, 50014},
        {"last row at the edge", ZVIScene(0, 595, 10, 6, 1.0), 1.0, false, 50014},
        {"empty scene", ZVIScene(10, 10, 0, 0, 1.0), 1.0, false, 0},
        {"negative width", ZVIScene(10, 10, -5, 10, 1.0), 1.0, false, 50013},
        {"negative height", ZVIScene(10, 10, 5, -10, 1.0), 1.0, false, 50013},
        {"NaN x", ZVIScene(kNaN, 0, 10, 10, 1.0), 1.0, false, 50013},
        {"infinite y", ZVIScene(0, kInf, 10, 10, 1.0), 1.0, false, 50013},
        {"NaN width", ZVIScene(0, 0, kNaN, 10, 1.0), 1.0, false, 50013},
        {"NaN magnification", ZVIScene(0, 0, 10, 10, kNaN), 0.125, true, 50013},
        {"infinite magnification", ZVIScene(0, 0, 10, 10, kInf), 0.125, true, 50013},
    };
    for (const Case& c : cases) {
        ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(1000, 600));
        // The maximum stays 1.0 in all cases, which is why 2.0 is refused even where any
        // magnification is allowed.
        reader->setMagnificationRange(c.minMag, 1.0, c.anyMagnification);
        EXPECT_EQ(reader->validateScene(zvTestRgb8(), c.scene), c.expected) << c.what;
        EXPECT_EQ(reader->beginRead(zvTestRgb8(), c.scene), c.expected) << c.what;
        // A refused scene never reaches the decoder.
        EXPECT_EQ(reader->getCalls().beginDecode, c.expected == 0 ? 1 : 0) << c.what;
        EXPECT_EQ(reader->isReading(), c.expected == 0) << c.what;
        if (reader->isReading()) {
            EXPECT_EQ(reader->endRead(), 0) << c.what;
        }
    }
}

TEST(ImageStageTest, RequestedBandsMustMapOntoTheStage) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(20, 20));
    const ZVIScene scene(0, 0, 20, 20, 1.0);
    // Bands are matched by their index in the image, here 0 to 2. Band 2 exists but band 3 does
    // not, and one unknown band is enough to refuse the request.
    ZVISample samples[] = {ZVISample(2, ZVI_SAMPLECOLOR_BLUE, ZVI_DATATYPE_UINT8),
                           ZVISample(3, ZVI_SAMPLECOLOR_UNDEFINED, ZVI_DATATYPE_UINT8)};
    EXPECT_EQ(reader->validateScene(ZVIPixel(samples, 2, ZVI_COLORSPACE_MULTISPECTRAL), scene),
              50018);
    ZVISample wide[] = {ZVISample(0, ZVI_SAMPLECOLOR_RED, ZVI_DATATYPE_UINT16)};
    EXPECT_EQ(reader->validateScene(ZVIPixel(wide, 1, ZVI_COLORSPACE_GRAY), scene), 50016);

    // The same check guards every strip: a buffer that does not fit the
    // stage's bands or the strip is refused before the decoder writes.
    ASSERT_EQ(reader->beginRead(zvTestRgb8(), scene), 0);
    ZVIScene strip;
    ASSERT_EQ(reader->getStripScene(&strip, 0), 0);
    ZVISceneBuffer badBands(ZVIPixel(samples, 2, ZVI_COLORSPACE_MULTISPECTRAL), 20, 16, nullptr);
    EXPECT_EQ(reader->readStrip(badBands, strip), 50018);
    // The strip has 16 rows and the buffer 15, which a decoder would overrun.
    ZVISceneBuffer shortBuffer(zvTestRgb8(), 20, 15, nullptr);
    EXPECT_EQ(reader->readStrip(shortBuffer, strip), 50027);
    EXPECT_EQ(reader->getCalls().decodeStrip, 0);
    EXPECT_EQ(reader->endRead(), 0);
}

TEST(ImageStageTest, OneShotReadUsesAnEvenStripHeightAndRestoresTheOldOne) {
    struct Case {
        int32_t rows;
        ZVStatus decodeFault;
    };
    for (const Case c : {Case{5, 0}, Case{6, 0}, Case{5, 77}}) {
        ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(40, 40));
        ASSERT_EQ(reader->setStripHeight(16), 0);
        ZVTestMemoryReader::Faults faults;
        faults.failAtStrip = 0;
        faults.atStrip = c.decodeFault;
        if (c.decodeFault != 0) {
            reader->setFaults(faults);
        }
        ZVISceneBuffer buffer(zvTestRgb8(), 12, c.rows, nullptr);
        const ZVIScene scene(3, 4, 12, c.rows, 1.0);
        EXPECT_EQ(reader->read(scene, buffer), c.decodeFault) << c.rows;
        // The scene is read as one strip into the caller's buffer. Decoding is ended once and the
        // strip height put back to 16, whether or not the strip failed.
        ASSERT_EQ(reader->getCalls().strips.size(), 1u);
        EXPECT_EQ(reader->getCalls().endDecode, 1);
        EXPECT_EQ(reader->getStripHeight(), 16u);
        EXPECT_FALSE(reader->isReading());
        if (c.decodeFault == 0) {
            // Buffer position (2, 1) plus the scene offset (3, 4) is image column 5, row 5.
            EXPECT_EQ(*static_cast<uint8_t*>(buffer.getSampleAddress(2, 1, 1)),
                      ZVTestMemoryReader::patternByte(1, 5, 5));
        }
    }
}

TEST(ImageStageTest, OneShotReadRefusesASmallBufferBeforeDecoding) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(40, 40));
    // The buffer has 9 rows for a scene of 10. The size is checked before beginDecode, so there is
    // no decoding to undo after the refusal.
    ZVISceneBuffer buffer(zvTestRgb8(), 12, 9, nullptr);
    EXPECT_EQ(reader->read(ZVIScene(0, 0, 12, 10, 1.0), buffer), 50027);
    EXPECT_EQ(reader->getCalls().beginDecode, 0);
    // A scene without rows would need strips of 0 rows.
    EXPECT_EQ(reader->read(ZVIScene(0, 0, 12, 0, 1.0), buffer), ZVI_STS_BadParameter);
    EXPECT_EQ(reader->getCalls().beginDecode, 0);
}

TEST(ImageStageTest, StripHeightZeroIsRefused) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(10, 10));
    ASSERT_EQ(reader->setStripHeight(32), 0);
    EXPECT_EQ(reader->setStripHeight(0), ZVI_STS_BadParameter);
    // 0x80000000 is 2^31, one more than a signed 32-bit number can hold. A refused height leaves
    // the old 32 in place.
    EXPECT_EQ(reader->setStripHeight(0x80000000u), ZVI_STS_BadParameter);
    EXPECT_EQ(reader->getStripHeight(), 32u);
}

TEST(ImageStageTest, BeginReadOverAnUnfinishedReadEndsItsDecodingFirst) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(64, 64));
    ASSERT_EQ(reader->beginRead(zvTestRgb8(), ZVIScene(0, 0, 64, 64, 1.0)), 0);
    // Starting again without endRead is allowed: the stage ends the first decoding itself before
    // it starts the second, hence one endDecode and no overlap.
    ASSERT_EQ(reader->beginRead(zvTestRgb8(), ZVIScene(0, 0, 32, 32, 1.0)), 0);
    EXPECT_EQ(reader->getCalls().overlappingDecodes, 0);
    EXPECT_EQ(reader->getCalls().endDecode, 1);
    EXPECT_EQ(reader->getCurrentScene(), ZVIScene(0, 0, 32, 32, 1.0));
    EXPECT_EQ(reader->getNumStrips(), 2);

    // A refused scene leaves the read in progress alone.
    EXPECT_EQ(reader->beginRead(zvTestRgb8(), ZVIScene(0, 0, 65, 64, 1.0)), 50014);
    // The scene is checked before the old read is touched; otherwise a bad request would cost the
    // caller the read already running.
    EXPECT_TRUE(reader->isReading());
    EXPECT_EQ(reader->getCalls().endDecode, 1);
    EXPECT_EQ(reader->endRead(), 0);
    EXPECT_EQ(reader->getCalls().endDecode, 2);
}

TEST(ImageStageTest, FailuresOfTheDecodeStepsLeaveTheStageIdle) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(30, 30));
    ZVTestProgressRecorder progress;
    reader->setProgressDelegate(&progress);
    ZVTestMemoryReader::Faults faults;
    faults.atBeginDecode = 41;
    reader->setFaults(faults);
    // A failed beginDecode puts the stage back to idle: magnification -1.0 marks the absence of a
    // scene, there are no strips, and no progress was reported. The caller must not pair it with
    // endRead, which answers that no read is open, and endDecode is not run.
    EXPECT_EQ(reader->beginRead(zvTestRgb8(), ZVIScene(0, 0, 30, 30, 1.0)), 41);
    EXPECT_FALSE(reader->isReading());
    EXPECT_EQ(reader->getCurrentScene().getMagnification(), -1.0);
    EXPECT_EQ(reader->getNumStrips(), 0);
    EXPECT_TRUE(progress.fractions.empty());
    EXPECT_EQ(reader->endRead(), ZVI_STS_BadContext);
    EXPECT_EQ(reader->getCalls().endDecode, 0);

    faults = {};
    faults.atEndDecode = 43;
    reader->setFaults(faults);
    ASSERT_EQ(reader->beginRead(zvTestRgb8(), ZVIScene(0, 0, 30, 30, 1.0)), 0);
    // 30 rows make strips at rows 0 and 16, so the last fraction reported is 16 / 30, and only a
    // successful end would add 1.0.
    ASSERT_EQ(readAllStrips(reader.get()), 0);
    EXPECT_EQ(reader->endRead(), 43);
    EXPECT_FALSE(reader->isReading());
    // The failed end reports no completion.
    EXPECT_NE(progress.fractions.back(), 1.0f);
}

TEST(ImageStageTest, InterruptAfterTheFirstPollStopsTheFirstStripAndTheEnd) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(30, 30));
    // The first argument is how many polls pass, the second the status returned after that.
    // beginRead uses up the one good poll, so the strip and the end each get 1 back.
    ZVTestInterruptAfter interrupt(1, 1);
    ZVTestProgressRecorder progress;
    reader->setInterruptDelegate(&interrupt);
    reader->setProgressDelegate(&progress);
    ASSERT_EQ(reader->beginRead(zvTestRgb8(), ZVIScene(0, 0, 30, 30, 1.0)), 0);
    ZVIScene strip;
    ASSERT_EQ(reader->getStripScene(&strip, 0), 0);
    ZVISceneBuffer buffer(zvTestRgb8(), 30, 16, nullptr);
    EXPECT_EQ(reader->readStrip(buffer, strip), 1);
    EXPECT_EQ(reader->getCalls().decodeStrip, 1); // decoded, then interrupted
    EXPECT_EQ(reader->endRead(), 1);
    // The interrupt does not skip the clean-up: endDecode has run although endRead returns the
    // interrupt's status.
    EXPECT_EQ(reader->getCalls().endDecode, 1);
    // One poll each for beginRead, readStrip and endRead. Progress is reported only after a poll
    // that passes, which leaves just the 0.0 of the begin.
    EXPECT_EQ(interrupt.polls, 3);
    EXPECT_EQ(progress.fractions, std::vector<float>{0.0f});
    EXPECT_FALSE(reader->isReading());
}

TEST(ImageStageTest, DelegateRefusalAtBeginEndsTheDecodingItStarted) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(30, 30));
    // No poll passes, so beginRead itself is refused, but only after beginDecode has run. It
    // therefore has to end that decoding on its own, and the caller gets 5 with nothing left to
    // end.
    ZVTestInterruptAfter interrupt(0, 5);
    reader->setInterruptDelegate(&interrupt);
    EXPECT_EQ(reader->beginRead(zvTestRgb8(), ZVIScene(0, 0, 30, 30, 1.0)), 5);
    EXPECT_FALSE(reader->isReading());
    EXPECT_EQ(reader->getCalls().beginDecode, 1);
    EXPECT_EQ(reader->getCalls().endDecode, 1);
}

// The interleaved form keeps the protocol of readStrip: a read in progress,
// a strip that holds the strip scene, bands the stage has, the same polling;
// a stage that does not offer the form refuses it.
TEST(ImageStageTest, InterleavedStripsKeepTheReadProtocol) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(40, 20));
    const ZVIPixel props = zvTestRgb8();
    const ZVIScene scene(0, 0, 40, 20, 1.0);
    std::vector<uint8_t> memory(40 * 20 * 3);
    ZVIInterleavedStrip strip(props, 40, 20, memory.data());
    EXPECT_FALSE(reader->canReadInterleaved(props, scene));

    EXPECT_EQ(reader->readStripInterleaved(strip, scene), ZVI_STS_BadContext); // idle
    ASSERT_EQ(reader->beginRead(props, scene), 0);
    // The check for an open read comes first: idle gives the context status above, and only during
    // a read does the lacking support show.
    EXPECT_EQ(reader->readStripInterleaved(strip, scene), ZVI_STS_NotImplemented);
    ASSERT_EQ(reader->endRead(), 0);

    reader->setDeliversInterleaved(true);
    EXPECT_TRUE(reader->canReadInterleaved(props, scene));
    // The same three bands in reversed order are not offered, so callers must ask again for each
    // layout and be ready to fall back to readStrip.
    const uint16_t reversed[] = {2, 1, 0};
    EXPECT_FALSE(reader->canReadInterleaved(ZVIPixel(props, reversed, 3), scene));
    ZVTestProgressRecorder progress;
    ZVTestInterruptAfter interrupt(1, 66);
    reader->setProgressDelegate(&progress);
    reader->setInterruptDelegate(&interrupt);
    ASSERT_EQ(reader->setStripHeight(20), 0);
    ASSERT_EQ(reader->beginRead(props, scene), 0);
    ZVIInterleavedStrip shortStrip(props, 40, 19, memory.data());
    EXPECT_EQ(reader->readStripInterleaved(shortStrip, scene), ZVI_STS_Stage_BufferSize);
    ZVIPixel fourBands(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT8);
    ZVIInterleavedStrip tooManyBands(fourBands, 10, 20, memory.data());
    EXPECT_EQ(reader->readStripInterleaved(tooManyBands, ZVIScene(0, 0, 10, 20, 1.0)),
              ZVI_STS_Core_ImpedanceBandCount);
    EXPECT_EQ(reader->getCalls().decodeStripInterleaved, 0);

    // Decoded, then polled: the poll after beginRead's refuses.
    EXPECT_EQ(reader->readStripInterleaved(strip, scene), 66);
    EXPECT_EQ(reader->getCalls().decodeStripInterleaved, 1);
    EXPECT_EQ(progress.fractions, (std::vector<float>{0.0f}));
    // (19 x 40 + 39) x 3 + 2 = 2399 is the last of the 2400 bytes: column 39, row 19, band 2. The
    // strip was written to its end before the poll refused it.
    EXPECT_EQ(memory[(19 * 40 + 39) * 3 + 2], ZVTestMemoryReader::patternByte(2, 39, 19));
    EXPECT_EQ(reader->endRead(), 66);
    EXPECT_FALSE(reader->isReading());
}

TEST(ImageStageTest, BackgroundFillPrefersBackgroundThenNoDataThenMinimum) {
    ZVISample samples[] = {ZVISample(0, ZVI_SAMPLECOLOR_CYAN, ZVI_DATATYPE_UINT8),
                           ZVISample(1, ZVI_SAMPLECOLOR_MAGENTA, ZVI_DATATYPE_UINT8),
                           ZVISample(2, ZVI_SAMPLECOLOR_YELLOW, ZVI_DATATYPE_UINT8)};
    const ZVIPixel cmy(samples, 3, ZVI_COLORSPACE_CMY);
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::create(cmy, 10, 10));
    // The buffer holds bands 2 and 0: values are looked up by band index.
    const uint16_t positions[] = {2, 0};
    ZVISceneBuffer buffer(ZVIPixel(cmy, positions, 2), 6, 4, nullptr);
    // 99 occurs in none of the fill pixels, so any sample still at 99 was not written.
    const uint8_t sentinel[] = {99, 99, 99};
    ZVIPixel marker(cmy);
    marker.setAllUInt8(sentinel);
    ASSERT_EQ(buffer.fill(marker), 0);

    // The scene covers columns 0 to 3 and rows 0 to 2 of the 6 x 4 buffer; column 4 and row 3 lie
    // just outside and must keep 99.
    const ZVIScene scene(0, 0, 4, 3, 1.0);
    ASSERT_EQ(reader->fillWithBackground(scene, buffer), 0);
    // Plain minimum, even for CMY; only the scene's window is touched.
    EXPECT_EQ(*static_cast<uint8_t*>(buffer.getSampleAddress(3, 2, 0)), 0);
    EXPECT_EQ(*static_cast<uint8_t*>(buffer.getSampleAddress(4, 2, 0)), 99);
    EXPECT_EQ(*static_cast<uint8_t*>(buffer.getSampleAddress(0, 3, 1)), 99);

    ZVIPixel noData(cmy);
    const uint8_t noDataValues[] = {1, 2, 3};
    noData.setAllUInt8(noDataValues);
    ASSERT_EQ(reader->setNoDataPixel(&noData), 0);
    ASSERT_EQ(reader->fillWithBackground(scene, buffer), 0);
    // Buffer band 0 takes the value of image band 2, which is 3, and buffer band 1 that of image
    // band 0, which is 1. Going by position would give 1 and 2.
    EXPECT_EQ(*static_cast<uint8_t*>(buffer.getSampleAddress(0, 0, 0)), 3);
    EXPECT_EQ(*static_cast<uint8_t*>(buffer.getSampleAddress(0, 0, 1)), 1);

    ZVIPixel background(cmy);
    const uint8_t backgroundValues[] = {10, 20, 30};
    background.setAllUInt8(backgroundValues);
    // The no-data pixel is still set, so 30 and 10 below show that the background wins over it.
    ASSERT_EQ(reader->setBackgroundPixel(&background), 0);
    ASSERT_EQ(reader->fillWithBackground(scene, buffer), 0);
    EXPECT_EQ(*static_cast<uint8_t*>(buffer.getSampleAddress(1, 1, 0)), 30);
    EXPECT_EQ(*static_cast<uint8_t*>(buffer.getSampleAddress(1, 1, 1)), 10);

    // A pixel that cannot fill the buffer's bands is refused.
    ZVIPixel gray(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
    EXPECT_EQ(reader->fillWithPixel(scene, buffer, gray), 50018);
}

} // namespace

// The power of two at which the smaller side is about the given size, from
// the stage's own dimensions.
TEST(ImageStageTest, MagnificationForSizeFollowsTheSmallerSide) {
    struct Case {
        uint32_t width;
        uint32_t height;
        double size;
        double magnification;
    };
    // The size divided by the smaller side is rounded down to a power of two: 32 / 65 = 0.49 gives
    // 0.25, while 32 / 64 is exactly 0.5. The scaled side is therefore not larger than the size
    // asked for: 65 x 0.25 = 16.25. Size 0 gives 1.0.
    const Case cases[] = {
        {1000, 600, 32, 1.0 / 32}, // 600 / 32 = 18.75: 2^-5
        {600, 1000, 32, 1.0 / 32}, // either side may be the smaller
        {64, 4000, 32, 0.5},       // exactly a power of two
        {65, 100, 32, 0.25},       // just above one: rounds down
        {20, 30, 32, 1.0},         // smaller than the size: 32 / 20 gives 1
        {10, 10, 32, 2.0},         // 3.2: 2^1
        {1000, 600, 0, 1.0},       // no size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " / " << c.size);
        ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(c.width, c.height));
        EXPECT_DOUBLE_EQ(reader->getMagnificationForSize(c.size), c.magnification);
        EXPECT_DOUBLE_EQ(zvMagnificationForSize(c.width, c.height, c.size), c.magnification);
    }
}

// A whole-scene read whose strip fails returns that failure with its own
// status record, though ending the read fails as well.
TEST(ImageStageTest, AFailedReadKeepsItsStripFailuresRecord) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(10, 20));
    ZVTestMemoryReader::Faults faults;
    faults.failAtStrip = 0;
    faults.atStrip = ZVI_STS_PNGW_LibraryError;
    // Runs before the strip returns its failure and fills the status record in three steps: reset
    // with the code, add the text, then close.
    faults.beforeStripFailure = [] {
        zvStatusDataReset(ZVI_STS_PNGW_LibraryError);
        zvStatusDataAddString("the strip's own words");
        zvStatusDataEnd();
    };
    // The end fails too and could overwrite both the returned code and the record; the strip's
    // failure, being first, has to win.
    faults.atEndDecode = ZVI_STS_Failure;
    reader->setFaults(faults);
    ZVISceneBuffer buffer(zvTestRgb8(), 10, 20, nullptr);
    EXPECT_EQ(reader->read(ZVIScene(0, 0, 10, 20, 1.0), buffer), ZVI_STS_PNGW_LibraryError);
    EXPECT_EQ(std::string(zvStatusMessage(ZVI_STS_PNGW_LibraryError)),
              "PNG: libpng error 'the strip's own words' [50465] (memory:test)");
    EXPECT_EQ(reader->getCalls().endDecode, 1);
}
