// The filters that read their source other than in step with their own
// strips report one progress run, 0 to 1 and never back, to the delegate
// their source holds; their source gets its delegate back after every call.
#include "filters/ZVIQuietSourceRead.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestWarp.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "filters/alpha/ZVIAddAlphaFilter.h"
#include "filters/embed/ZVIEmbeddedImage.h"
#include "filters/multires/ZVIMultiResFilter.h"
#include "filters/orientation/ZVIApplyOrientationFilter.h"

using namespace Zenvarlabs;

namespace {

// Low enough to cut every scene here into several strips: the lowest, 45 rows, takes six.
constexpr uint32_t kStripHeight = 8;

// A filter chain over an 80 x 64 memory reader and the scene read from it.
struct Chain {
    ZVIRef<ZVIImageStage> top;
    ZVIScene scene;
};

// The maker gets the reader as a plain pointer; the test keeps its own reference, as it questions
// the reader again after the read.
struct ChainCase {
    const char* name;
    std::function<Chain(ZVTestMemoryReader*)> make;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChainCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

// The 80 x 64 image sits at (13, 11) on a 110 x 90 canvas and so covers rows 11 to 74. The first
// strip, rows 0 to 7, and those from row 80 on have no source rows at all, yet progress must still
// run on evenly.
Chain embeddedPastTheImage(ZVTestMemoryReader* reader) {
    ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
    EXPECT_EQ(canvas->initialize(reader, 110, 90, 13.0, 11.0, nullptr, nullptr, 0), 0);
    return {ZVIRef<ZVIImageStage>(canvas.detach()), ZVIScene(0, 0, 110, 90, 1.0)};
}

// Orientation 6 swaps width and height, hence the 64 x 80 scene. A strip of output rows then needs
// a band of source columns, which runs across many source strips.
Chain turned(ZVTestMemoryReader* reader) {
    ZVIRef<ZVIApplyOrientationFilter> filter(ZVIApplyOrientationFilter::create());
    EXPECT_EQ(filter->initialize(reader, 6), 0);
    return {ZVIRef<ZVIImageStage>(filter.detach()), ZVIScene(0, 0, 64, 80, 1.0)};
}

// At 0.7 the 80 x 64 image gives 56 columns and 44.8 rows, rounded up to 45, so output and source
// strips do not line up.
Chain reduced(ZVTestMemoryReader* reader) {
    ZVIRef<ZVIMultiResFilter> filter(ZVIMultiResFilter::create());
    EXPECT_EQ(filter->initialize(reader), 0);
    EXPECT_EQ(filter->setResamplerKind(ZVI_RESAMPLER_BILINEAR), 0);
    return {ZVIRef<ZVIImageStage>(filter.detach()), ZVIScene(0, 0, 56, 45, 0.7)};
}

Chain alphaFromEdges(ZVTestMemoryReader* reader) {
    ZVIPixel background(reader->getPixelProps());
    background.setAllUInt8(uint8_t{0});
    EXPECT_EQ(reader->setBackgroundPixel(&background), 0);
    ZVIRef<ZVIAddAlphaFilter> filter(ZVIAddAlphaFilter::create());
    EXPECT_EQ(filter->initialize(reader), 0);
    EXPECT_EQ(filter->setAlphaMode(ZVI_ADDALPHA_BACKGROUND_EDGES), 0);
    // Makes sure the edge test is really in use; without it this case would not cover the reading
    // it is here for.
    EXPECT_TRUE(filter->isEdgeTestOn());
    return {ZVIRef<ZVIImageStage>(filter.detach()), ZVIScene(0, 0, 80, 64, 1.0)};
}

// Every fraction at most the next; 0 first, 1 last.
void expectOneRun(const std::vector<float>& fractions) {
    // Three reports mean at least one between start and end. Stopping here also keeps front() and
    // back() off an empty list.
    ASSERT_GE(fractions.size(), 3u);
    EXPECT_EQ(fractions.front(), 0.0f);
    EXPECT_EQ(fractions.back(), 1.0f);
    // Equal neighbours are allowed; a step back is not.
    for (size_t i = 1; i < fractions.size(); ++i) {
        EXPECT_LE(fractions[i - 1], fractions[i]) << "report " << i << " falls";
    }
}

class QuietSourceRead : public testing::TestWithParam<ChainCase> {};

TEST_P(QuietSourceRead, OneProgressRunWhateverTheSourceReads) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(80, 64));
    Chain chain = GetParam().make(reader.get());
    ASSERT_TRUE(chain.top);
    ZVTestProgressRecorder progress;
    // Set on the top stage alone; the check on the reader below relies on the chain handing it
    // down to the source.
    chain.top->setProgressDelegate(&progress);
    ASSERT_EQ(chain.top->setStripHeight(kStripHeight), 0);

    ASSERT_EQ(zvTestReadStrips(*chain.top, chain.top->getPixelProps(), chain.scene, nullptr), 0);
    expectOneRun(progress.fractions);
    // Held back only while the filter called its source.
    EXPECT_EQ(reader->getProgressDelegate(), &progress);
    // Guards against a pass without meaning: the run counts only if the source really decoded
    // strips.
    EXPECT_GT(reader->getCalls().decodeStrip, 0);
}

INSTANTIATE_TEST_SUITE_P(Filters, QuietSourceRead,
                         testing::Values(ChainCase{"EmbeddedPastTheImage", embeddedPastTheImage},
                                         ChainCase{"Orientation", turned},
                                         ChainCase{"MultiResolution", reduced},
                                         ChainCase{"AlphaFromEdges", alphaFromEdges}),
                         [](const testing::TestParamInfo<ChainCase>& info) {
                             // GoogleTest takes letters, digits and underscores here, and each
                             // name must be unique within the suite.
                             return std::string(info.param.name);
                         });

// The warp stands apart from the parameterised cases because its source and scene come from the
// reprojection helper and not from the 80 x 64 reader.
TEST(QuietSourceReadWarp, OneProgressRunWhileEveryStripReadsAWindow) {
    ZVTestReprojection reprojection;
    ASSERT_TRUE(reprojection.ready());
    ZVIRef<ZVIGDALWarpFilter> warp = reprojection.makeWarp();
    ASSERT_TRUE(warp);
    ZVTestProgressRecorder progress;
    warp->setProgressDelegate(&progress);
    ASSERT_TRUE(reprojection.read(*warp, kStripHeight));
    expectOneRun(progress.fractions);
}

TEST(QuietSourceReadScope, SourceKeepsItsInterruptDelegateAndGetsItsProgressBack) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(10, 10));
    ZVTestProgressRecorder progress;
    ZVTestInterruptAfter interrupt(100);
    reader->setProgressDelegate(&progress);
    reader->setInterruptDelegate(&interrupt);
    {
        // Takes the progress delegate away for as long as it lives and puts it back when the block
        // ends. It needs a name: an unnamed temporary would be gone before the read.
        const ZVIQuietSourceRead quiet(reader.get());
        EXPECT_EQ(reader->getProgressDelegate(), nullptr);
        EXPECT_EQ(reader->getInterruptDelegate(), &interrupt);
        ZVISceneBuffer buffer(reader->getPixelProps(), 10, 10, nullptr);
        ASSERT_EQ(reader->read(ZVIScene(0, 0, 10, 10, 1.0), buffer), 0);
    }
    // The read went through without a single report, while the polls show that it could still have
    // been interrupted.
    EXPECT_TRUE(progress.fractions.empty());
    EXPECT_GT(interrupt.polls, 0);
    EXPECT_EQ(reader->getProgressDelegate(), &progress);
}

} // namespace
