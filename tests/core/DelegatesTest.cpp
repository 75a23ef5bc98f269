// Progress and interrupt delegates as a read sees them: the interrupt is
// polled before every progress report, and a refusal stops the read at the
// strip where it happens.
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestPixels.h"
#include "common/ZVTestStageTools.h"
#include "core/ZVIDelegates.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"

#include <gtest/gtest.h>

#include <string>

using namespace Zenvarlabs;

namespace {

// Logs the order of the calls it receives.
class CallLog : public ZVIProgressDelegate, public ZVIInterruptDelegate {
public:
    ZVStatus reportProgress(float) override {
        log += 'P';
        return 0;
    }
    ZVStatus checkInterrupt() override {
        log += 'I';
        return 0;
    }
    std::string log;
};

TEST(DelegatesTest, InterruptIsPolledBeforeEveryProgressReport) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(10, 20));
    CallLog log;
    reader->setProgressDelegate(&log);
    reader->setInterruptDelegate(&log);
    ZVISceneBuffer buffer(zvTestRgb8(), 10, 20, nullptr);
    ASSERT_EQ(reader->read(ZVIScene(0, 0, 10, 20, 1.0), buffer), 0);
    EXPECT_EQ(log.log, "IPIPIP"); // begin, the one strip, end
}

TEST(DelegatesTest, ProgressRefusalStopsAtTheFirstStripPastHalf) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(10, 100));
    ZVTestProgressRecorder progress(0.5f, 9);
    reader->setProgressDelegate(&progress);
    ASSERT_EQ(reader->setStripHeight(16), 0);
    ASSERT_EQ(reader->beginRead(zvTestRgb8(), ZVIScene(0, 0, 10, 100, 1.0)), 0);
    int32_t failedStrip = -1;
    for (int32_t i = 0; i < reader->getNumStrips(); ++i) {
        ZVIScene strip;
        ASSERT_EQ(reader->getStripScene(&strip, i), 0);
        ZVISceneBuffer buffer(zvTestRgb8(), strip.getNumCols(), strip.getNumRows(), nullptr);
        if (reader->readStrip(buffer, strip) != 0) {
            failedStrip = i;
            // The strip itself was decoded before the report.
            EXPECT_EQ(*static_cast<uint8_t*>(buffer.getSampleAddress(0, 0, 0)),
                      ZVTestMemoryReader::patternByte(0, 0, 64));
            break;
        }
    }
    EXPECT_EQ(failedStrip, 4); // top edge 64 is the first at or below half of 100
    EXPECT_EQ(reader->endRead(), 9);
    EXPECT_EQ(reader->getCalls().endDecode, 1);
    EXPECT_FALSE(reader->isReading());
}

} // namespace
