// Whole images through the decoder tool: random images coded by the test
// encoder decode bit for bit at every level, over any rectangle, strip height
// and thread count; failures of the plane reads and interrupts come back as
// statuses.
#include "TG3PipelineTestClient.h"
#include "common/ZVTestStageTools.h"
#include "common/tessara/ZVTestTG3ImageEncoder.h"
#include "common/tessara/ZVTestTG3Writer.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "tessara/planestore/PlaneStoreFixture.h"
#include "tessara/tg3decoder/DecodeBase.h"
#include "tessara/tg3decoder/TG3DecoderTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace Zenvarlabs;

namespace {

using Planes = std::vector<std::vector<int32_t>>;

int32_t roundHalfEvenHalf(int32_t v) {
    return (v >> 1) + (v & (v >> 1) & 1);
}

// One synthesis level with zero detail bands: what a decode above full
// resolution does to each level. Vertical step first, then horizontal; odd
// samples are the rounded mean of their neighbours, the last one mirrored.
ZVTestCoefficientPlanes magnifyOnce(const ZVTestCoefficientPlanes& in) {
    ZVTestCoefficientPlanes out;
    out.width = in.width * 2;
    out.height = in.height * 2;
    for (const std::vector<int32_t>& plane : in.planes) {
        std::vector<int32_t> tall(size_t(in.width) * out.height);
        for (int32_t x = 0; x < in.width; ++x) {
            for (int32_t y = 0; y < out.height; ++y) {
                const int32_t i = y / 2;
                int32_t v = plane[size_t(i) * in.width + x];
                if (y % 2 == 1) {
                    const int32_t next =
                        i + 1 < in.height ? plane[size_t(i + 1) * in.width + x] : v;
                    v = roundHalfEvenHalf(v + next);
                }
                tall[size_t(y) * in.width + x] = v;
            }
        }
        std::vector<int32_t> wide(size_t(out.width) * out.height);
        for (int32_t y = 0; y < out.height; ++y) {
            const int32_t* row = &tall[size_t(y) * in.width];
            for (int32_t x = 0; x < out.width; ++x) {
                const int32_t i = x / 2;
                int32_t v = row[i];
                if (x % 2 == 1) {
                    v = roundHalfEvenHalf(v + (i + 1 < in.width ? row[i + 1] : v));
                }
                wide[size_t(y) * out.width + x] = v;
            }
        }
        out.planes.push_back(std::move(wide));
    }
    return out;
}

// The decoder tool over a file, with its container and sources.
struct OpenedTool {
    OpenedPlanes planes;
    ZVIRef<TG3FileSimpleDecoderTool> tool;
};

std::unique_ptr<OpenedTool>
openTool(const std::vector<uint8_t>& file, int32_t threads, bool keepStreamOpen = true,
         uint64_t scanStepPlanes = TG3FilePlaneStore::kDefaultScanStepPlanes,
         int32_t model = kTG3MemoryModelDefault) {
    auto opened = std::make_unique<OpenedTool>();
    opened->planes = openPlanes(file, model, keepStreamOpen, scanStepPlanes);
    EXPECT_EQ(opened->planes.status, 0);
    if (opened->planes.status != 0) {
        return nullptr;
    }
    opened->tool.reset(TG3FileSimpleDecoderTool::create());
    EXPECT_EQ(opened->tool->initialize(*opened->planes.planeSource, threads), 0);
    return opened;
}

struct ReadResult {
    ZVStatus status = 0;
    Planes planes;
};

// Reads the rectangle (at the level) strip by strip into band planes of int32.
ReadResult readScene(ZVIImageStage& stage, const ZVIPixel& props, const ZVIPixelRect& rect,
                     int level, uint32_t stripHeight) {
    ReadResult result;
    const int32_t width = rect.lastCol - rect.firstCol + 1;
    const int32_t height = rect.lastRow - rect.firstRow + 1;
    result.planes.assign(props.getNumBands(), std::vector<int32_t>(size_t(width) * height));
    EXPECT_EQ(stage.setStripHeight(stripHeight), 0);
    int32_t row = 0;
    const ZVIScene scene(rect, std::ldexp(1.0, -level));
    result.status = zvTestReadStrips(
        stage, props, scene, nullptr, [&](int32_t, const ZVIScene& strip, ZVISceneBuffer& buffer) {
            for (uint16_t b = 0; b < props.getNumBands(); ++b) {
                for (int32_t r = 0; r < strip.getNumRows(); ++r) {
                    for (int32_t c = 0; c < width; ++c) {
                        const void* at = buffer.getSampleAddress(uint32_t(c), uint32_t(r), b);
                        int32_t v = 0;
                        switch (props.getSample(b).getDataType()) {
                        case ZVI_DATATYPE_UINT8:
                            v = *static_cast<const uint8_t*>(at);
                            break;
                        case ZVI_DATATYPE_UINT16:
                            v = *static_cast<const uint16_t*>(at);
                            break;
                        default:
                            ADD_FAILURE() << "unexpected type";
                        }
                        result.planes[b][size_t(row + r) * width + c] = v;
                    }
                }
            }
            row += strip.getNumRows();
        });
    if (result.status == 0) {
        EXPECT_EQ(row, height);
    }
    return result;
}

// The samples of the rectangle of a level image, clamped to the sample range.
Planes expectedWindow(const ZVTestCoefficientPlanes& level, const ZVIPixelRect& rect,
                      int32_t maximum, const std::vector<uint16_t>& bands) {
    Planes out;
    for (uint16_t band : bands) {
        std::vector<int32_t> plane;
        for (int32_t r = rect.firstRow; r <= rect.lastRow; ++r) {
            for (int32_t c = rect.firstCol; c <= rect.lastCol; ++c) {
                plane.push_back(
                    std::clamp(level.planes[band][size_t(r) * level.width + c], 0, maximum));
            }
        }
        out.push_back(std::move(plane));
    }
    return out;
}

ZVIPixelRect randomRect(std::mt19937& random, int32_t width, int32_t height) {
    ZVIPixelRect rect;
    rect.firstCol = int32_t(random() % uint32_t(width));
    rect.lastCol = rect.firstCol + int32_t(random() % uint32_t(width - rect.firstCol));
    rect.firstRow = int32_t(random() % uint32_t(height));
    rect.lastRow = rect.firstRow + int32_t(random() % uint32_t(height - rect.firstRow));
    return rect;
}

} // namespace

// Random images of odd and even sizes, levels, subblock sizes, band counts,
// depths and colour transforms decode any rectangle at levels -2 .. L-1, any
// strip height, on 1 and 8 threads, equal to the source at level 0 and to the
// encoder's low band above it.
TEST(TG3PipelineDecode, RandomImagesDecodeExactly) {
    std::mt19937 random(20261214);
    const uint16_t bandChoices[] = {1, 3, 4};
    const uint16_t sizeChoices[] = {4, 8, 16, 32, 64};
    for (int image = 0; image < 14; ++image) {
        ZVTestImageEncoding e;
        e.tg4 = random() % 2 == 0;
        e.width = 9 + int32_t(random() % 120);
        e.height = 9 + int32_t(random() % 100);
        e.levels = uint8_t(random() % 7);
        e.subblockSize = sizeChoices[random() % 5];
        e.bands = bandChoices[random() % 3];
        e.bitsPerSample = random() % 2 == 0 ? 8 : 16;
        e.yiq = e.bands >= 3 && random() % 2 == 0;
        e.refinement = random() % 3 == 0;
        // Small images cannot be split as often.
        while (e.levels > 0 && ((e.width >> e.levels) < 3 || (e.height >> e.levels) < 3)) {
            --e.levels;
        }
        SCOPED_TRACE(testing::Message()
                     << "image " << image << ": " << e.width << "x" << e.height << " L"
                     << int(e.levels) << " S" << e.subblockSize << " bands " << e.bands << " bits "
                     << e.bitsPerSample << " yiq " << e.yiq << " refinement " << e.refinement
                     << " tg4 " << e.tg4);
        const ZVTestEncodedImage encoded =
            zvTestEncodeTG3Image(e, zvTestRandomImage(e, random()), true);
        ASSERT_FALSE(encoded.file.empty());
        const int32_t maximum = (1 << e.bitsPerSample) - 1;
        std::vector<uint16_t> allBands(e.bands);
        for (uint16_t b = 0; b < e.bands; ++b) {
            allBands[b] = b;
        }
        // Levels above full resolution, magnified from the image.
        std::vector<ZVTestCoefficientPlanes> magnified{encoded.lowBands[0]};
        magnified.push_back(magnifyOnce(magnified.back()));
        magnified.push_back(magnifyOnce(magnified.back()));

        // Eight threads decode these small scenes in one parallel run, and
        // with no memory for that subblock row by subblock row.
        const struct {
            int32_t threads;
            uint64_t sceneFillBytes;
        } decoders[] = {{1, 0}, {8, DecodeBase::kDefaultSceneFillBytes}, {8, 0}};
        for (const auto& decoder : decoders) {
            const int32_t threads = decoder.threads;
            std::unique_ptr<OpenedTool> opened = openTool(encoded.file, threads);
            ASSERT_TRUE(opened);
            opened->tool->setSceneFillBytes(decoder.sceneFillBytes);
            ZVIImageStage& stage = *opened->tool;
            const ZVIPixel props = stage.getPixelProps();
            for (int trial = 0; trial < 6; ++trial) {
                const int level = int(random() % uint32_t(e.levels + 2)) - 2;
                const ZVTestCoefficientPlanes& source =
                    level >= 0 ? encoded.lowBands[size_t(level)] : magnified[size_t(-level)];
                // The whole level now and then, else any rectangle.
                const ZVIPixelRect rect =
                    trial == 0 ? ZVIPixelRect{0, 0, source.width - 1, source.height - 1}
                               : randomRect(random, source.width, source.height);
                const uint32_t strip = 1 + random() % 17;
                SCOPED_TRACE(testing::Message()
                             << "threads " << threads << " scene fill " << decoder.sceneFillBytes
                             << " level " << level << " rect " << rect.firstCol << ","
                             << rect.firstRow << ".." << rect.lastCol << "," << rect.lastRow
                             << " strip " << strip);
                const ReadResult read = readScene(stage, props, rect, level, strip);
                ASSERT_EQ(read.status, 0);
                ASSERT_EQ(read.planes, expectedWindow(source, rect, maximum, allBands));
            }
        }
    }
}

// Bands can be asked for in any subset and order; the colour transform still
// applies while the selection holds the three colour bands.
TEST(TG3PipelineDecode, BandSubsetsInAnyOrder) {
    ZVTestImageEncoding e;
    e.tg4 = true;
    e.width = 70;
    e.height = 45;
    e.levels = 3;
    e.subblockSize = 16;
    e.bands = 4;
    e.yiq = true;
    const ZVTestEncodedImage encoded = zvTestEncodeTG3Image(e, zvTestRandomImage(e, 3), true);
    std::unique_ptr<OpenedTool> opened = openTool(encoded.file, 8);
    ASSERT_TRUE(opened);
    const ZVIPixel all = opened->tool->getPixelProps();
    const ZVIPixelRect rect{5, 3, 60, 40};
    for (const std::vector<uint16_t>& bands :
         std::vector<std::vector<uint16_t>>{{3}, {2, 1, 0}, {3, 0, 1, 2}, {0, 1, 2}}) {
        const ZVIPixel props(all, bands.data(), uint16_t(bands.size()));
        const ReadResult read = readScene(*opened->tool, props, rect, 0, 7);
        ASSERT_EQ(read.status, 0);
        EXPECT_EQ(read.planes, expectedWindow(encoded.lowBands[0], rect, 255, bands))
            << bands.size() << " bands from " << bands[0];
    }
    // A band asked for twice is refused.
    const uint16_t twice[] = {1, 1};
    const ZVIPixel doubled(all, twice, 2);
    EXPECT_EQ(readScene(*opened->tool, doubled, rect, 0, 7).status, 2026);
}

// The image stage rejects levels beyond the image and scenes that leave it;
// within the range the last strip ends on the scene's last row.
TEST(TG3PipelineDecode, SceneChecks) {
    ZVTestImageEncoding e;
    e.tg4 = true;
    e.width = 40;
    e.height = 40;
    e.levels = 2;
    e.subblockSize = 8;
    const ZVTestEncodedImage encoded = zvTestEncodeTG3Image(e, zvTestRandomImage(e, 4), true);
    std::unique_ptr<OpenedTool> opened = openTool(encoded.file, 2);
    ASSERT_TRUE(opened);
    TG3FileSimpleDecoderTool& tool = *opened->tool;
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_EQ(tool.getDimensionsAtMagnification(0.25, &width, &height), 0);
    EXPECT_EQ(width, 10);
    EXPECT_EQ(height, 10);
    EXPECT_EQ(tool.getDimensionsAtMagnification(0.125, &width, &height), 50015);
    const ZVIPixel props = tool.getPixelProps();
    EXPECT_NE(readScene(tool, props, ZVIPixelRect{0, 0, 40, 10}, 0, 16).status, 0);
    // 16-row strips over 40 rows: the third strip has rows 32-39.
    const ReadResult read = readScene(tool, props, ZVIPixelRect{0, 0, 39, 39}, 0, 16);
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(read.planes, expectedWindow(encoded.lowBands[0], {0, 0, 39, 39}, 255, {0}));
    // The same with the file's stream opened only around each operation.
    std::unique_ptr<OpenedTool> closed = openTool(encoded.file, 2, false);
    ASSERT_TRUE(closed);
    const ReadResult reopened = readScene(*closed->tool, props, ZVIPixelRect{3, 5, 30, 37}, 0, 6);
    ASSERT_EQ(reopened.status, 0);
    EXPECT_EQ(reopened.planes, expectedWindow(encoded.lowBands[0], {3, 5, 30, 37}, 255, {0}));
    // Thread counts of 0 or less take the process default.
    ZVIRef<TG3FileSimpleDecoderTool> other(TG3FileSimpleDecoderTool::create());
    ASSERT_EQ(other->initialize(*opened->planes.planeSource, 0), 0);
    EXPECT_EQ(other->getThreadCount(), zvTG3DefaultThreadCount());
    EXPECT_GE(zvTG3DefaultThreadCount(), 1);
    // A count no machine has is held to the cap, and decodes as any other.
    ZVIRef<TG3FileSimpleDecoderTool> most(TG3FileSimpleDecoderTool::create());
    ASSERT_EQ(most->initialize(*opened->planes.planeSource, INT32_MAX), 0);
    ASSERT_EQ(most->getThreadCount(), zvTG3MaxThreadCount());
    EXPECT_GE(zvTG3MaxThreadCount(), kTG3ThreadCountCap);
    const ReadResult held = readScene(*most, props, ZVIPixelRect{3, 5, 30, 37}, 0, 6);
    ASSERT_EQ(held.status, 0);
    EXPECT_EQ(held.planes, expectedWindow(encoded.lowBands[0], {3, 5, 30, 37}, 255, {0}));
}

namespace {

// A memory stream whose duplicates share a count of how many of them and
// the original are open.
class CountingMemStream final : public ZVIOMemStream {
public:
    CountingMemStream(const std::vector<uint8_t>& file, std::shared_ptr<std::atomic<int>> open)
        : file_(file), open_(std::move(open)) {
        EXPECT_EQ(initialize(const_cast<uint8_t*>(file_.data()), file_.size()), 0);
    }
    int32_t open() override {
        const bool was = isOpen();
        const int32_t status = ZVIOMemStream::open();
        if (status == 0 && !was) {
            ++*open_;
        }
        return status;
    }
    int32_t close() override {
        const bool was = isOpen();
        const int32_t status = ZVIOMemStream::close();
        if (was && !isOpen()) {
            --*open_;
        }
        return status;
    }
    std::unique_ptr<ZVIOStreamInf> duplicate() override {
        return std::make_unique<CountingMemStream>(file_, open_);
    }

private:
    const std::vector<uint8_t>& file_;
    std::shared_ptr<std::atomic<int>> open_;
};

} // namespace

// With the file's stream opened only around each operation, the plane
// reader's stream stays open from strip to strip while subblock rows are
// decoded in the background, and every stream is closed once the read ends.
TEST(TG3PipelineDecode, StreamOpenedPerOperationClosesAfterTheRead) {
    ZVTestImageEncoding e;
    e.tg4 = true;
    e.width = 160;
    e.height = 150;
    e.levels = 3;
    e.subblockSize = 8;
    e.bands = 3;
    e.yiq = true;
    const ZVTestEncodedImage encoded = zvTestEncodeTG3Image(e, zvTestRandomImage(e, 21), true);
    auto open = std::make_shared<std::atomic<int>>(0);
    CountingMemStream stream(encoded.file, open);
    TG3FileSimpleContainer container(stream, false);
    ASSERT_EQ(container.open(), 0);
    TG3FileSimpleImageSource imageSource(container, 1);
    ASSERT_EQ(imageSource.open(), 0);
    TG3FileSimplePlaneSource planeSource(imageSource, kTG3MemoryModelDefault);
    ASSERT_EQ(planeSource.open(), 0);
    ZVIRef<TG3FileSimpleDecoderTool> tool(TG3FileSimpleDecoderTool::create());
    ASSERT_EQ(tool->initialize(planeSource, 8), 0);
    // Subblock row by subblock row, with decoding ahead.
    tool->setSceneFillBytes(0);
    ASSERT_EQ(open->load(), 0);

    const ZVIPixelRect whole{0, 0, 159, 149};
    const ZVIPixel props = tool->getPixelProps();
    ASSERT_EQ(tool->setStripHeight(4), 0);
    const Planes expected = expectedWindow(encoded.lowBands[0], whole, 255, {0, 1, 2});
    int32_t rows = 0;
    int openBetweenStrips = 0;
    const ZVStatus status =
        zvTestReadStrips(*tool, props, ZVIScene(whole, 1.0), nullptr,
                         [&](int32_t, const ZVIScene& strip, ZVISceneBuffer& buffer) {
                             openBetweenStrips = std::max(openBetweenStrips, open->load());
                             for (uint16_t b = 0; b < 3; ++b) {
                                 for (int32_t r = 0; r < strip.getNumRows(); ++r) {
                                     for (int32_t c = 0; c < 160; ++c) {
                                         const auto v = *static_cast<const uint8_t*>(
                                             buffer.getSampleAddress(uint32_t(c), uint32_t(r), b));
                                         ASSERT_EQ(v, expected[b][size_t(rows + r) * 160 + c])
                                             << rows + r;
                                     }
                                 }
                             }
                             rows += strip.getNumRows();
                         });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(rows, 150);
    EXPECT_GT(openBetweenStrips, 0);
    EXPECT_EQ(open->load(), 0);
}

namespace {

// A client over the file's own client that fails one read, to see a plane
// read failure come back through the stage.
class FailingClient final : public TG3PlaneStoreClient {
public:
    FailingClient(TG3PlaneSource& source, int failingRead)
        : TG3PlaneStoreClient(*source.getPlaneStore(), source.getImageInfo()),
          inner_(source.createClient()), failingRead_(failingRead) {}

    bool hasSubblock(int s, uint32_t i) const override { return inner_->hasSubblock(s, i); }
    bool hasAnySubblock(int s, uint32_t f, uint32_t l) const override {
        return inner_->hasAnySubblock(s, f, l);
    }
    uint32_t countSubblocks(int s, uint32_t f, uint32_t l) const override {
        return inner_->countSubblocks(s, f, l);
    }
    int32_t readSubblock(int s, uint32_t i, TG3SubblockPlane* records) override {
        if (++reads_ == failingRead_) {
            return zvTG3Fail(2001);
        }
        inner_->getBandSelection() = selection_;
        return inner_->readSubblock(s, i, records);
    }
    int32_t openStream() override { return inner_->openStream(); }
    int32_t closeStream() override { return inner_->closeStream(); }

private:
    std::unique_ptr<TG3PlaneStoreClient> inner_;
    int failingRead_;
    int reads_ = 0;
};

// The 96 x 80 three-band image the failure tests read.
ZVTestEncodedImage failureTestImage() {
    ZVTestImageEncoding e;
    e.tg4 = true;
    e.width = 96;
    e.height = 80;
    e.levels = 3;
    e.subblockSize = 8;
    e.bands = 3;
    e.yiq = true;
    return zvTestEncodeTG3Image(e, zvTestRandomImage(e, 5), true);
}

class FailingReadTool final : public TG3DecoderTool {
public:
    static FailingReadTool* create() { return new FailingReadTool(); }
    int32_t initialize(TG3PlaneSource& source, int failingRead, int32_t threads) {
        return init(source, std::make_unique<FailingClient>(source, failingRead), threads);
    }

private:
    FailingReadTool() = default;
    ~FailingReadTool() override = default;
};

} // namespace

TEST(TG3PipelineDecode, PlaneReadFailureAndInterruptReachTheCaller) {
    const ZVTestEncodedImage encoded = failureTestImage();
    OpenedPlanes planes = openPlanes(encoded.file, kTG3MemoryModelDefault);
    ASSERT_EQ(planes.status, 0);
    const ZVIPixelRect whole{0, 0, 95, 79};
    for (int32_t threads : {1, 8}) {
        for (int failingRead : {1, 40, 90}) {
            ZVIRef<FailingReadTool> tool(FailingReadTool::create());
            ASSERT_EQ(tool->initialize(*planes.planeSource, failingRead, threads), 0);
            const ZVIPixel props = tool->getPixelProps();
            EXPECT_EQ(readScene(*tool, props, whole, 0, 5).status, 2001)
                << threads << " threads, read " << failingRead;
            // A new read after the failure decodes cleanly (the failing read
            // is behind us).
            const ReadResult again = readScene(*tool, props, whole, 0, 5);
            ASSERT_EQ(again.status, 0);
            EXPECT_EQ(again.planes, expectedWindow(encoded.lowBands[0], whole, 255, {0, 1, 2}));
        }
        std::unique_ptr<OpenedTool> opened = openTool(encoded.file, threads);
        ASSERT_TRUE(opened);
        TG3PipelineTestInterrupt interrupt(30, 2007);
        opened->tool->setInterruptDelegate(&interrupt);
        const ZVIPixel props = opened->tool->getPixelProps();
        EXPECT_EQ(readScene(*opened->tool, props, whole, 0, 5).status, 2007) << threads;
        // A strip after a failed one is refused without touching the ended
        // decoder.
        ZVIRef<FailingReadTool> tool(FailingReadTool::create());
        ASSERT_EQ(tool->initialize(*planes.planeSource, 60, threads), 0);
        ASSERT_EQ(tool->setStripHeight(5), 0);
        ASSERT_EQ(tool->beginRead(props, ZVIScene(whole, 1.0)), 0);
        ZVISceneBuffer buffer(props, 96, 5, nullptr);
        int32_t failed = -1;
        for (int32_t i = 0; i < tool->getNumStrips() && failed < 0; ++i) {
            ZVIScene strip;
            ASSERT_EQ(tool->getStripScene(&strip, i), 0);
            if (tool->readStrip(buffer, strip) != 0) {
                failed = i;
                EXPECT_NE(tool->readStrip(buffer, strip), 0);
            }
        }
        EXPECT_GE(failed, 0);
        EXPECT_EQ(tool->endRead(), 0);
    }
}

// An integer image's header range that its type cannot hold keeps the
// type's limit at that end, not 0.
TEST(TG3PipelineDecode, SampleRangeAsTheTypeHoldsIt) {
    ZVTestTG3Image image = planeTestImage(20, 12, 1, 1, 8);
    image.minSample = 10;
    image.maxSample = 300;
    const size_t planeCount = storedSubblocks(image, 1).size() * 32;
    ZVTestTG3Writer writer;
    writer.header(1, image).planesetEntries(1, 1, zvTestTG3EntriesFromPlanes(PlaneList(planeCount)),
                                            ZVTestTG3EntryCoding());
    std::unique_ptr<OpenedTool> opened = openTool(writer.build(), 4);
    ASSERT_TRUE(opened);
    const TG3FileSimpleDecoderTool& tool = *opened->tool;
    ASSERT_EQ(tool.getPixelProps().getDataType(), ZVI_DATATYPE_UINT8);
    EXPECT_EQ(tool.getMinDynamicRange()->getSample(0).getValueAsDouble(), 10.0);
    EXPECT_EQ(tool.getMaxDynamicRange()->getSample(0).getValueAsDouble(), 255.0);
}

// A float image scales its coefficients by the band's step and minimum; one
// whose header carries no quantisation is refused rather than read unscaled.
TEST(TG3PipelineDecode, FloatOutputNeedsQuantisation) {
    for (bool quantised : {true, false}) {
        ZVTestTG3Image image = planeTestImage(20, 12, 1, 1, 8);
        image.dataTypeByte = 13;
        image.minSample = 0;
        image.maxSample = 200;
        if (quantised) {
            image.quantisation = {{0.5F, 100.0F}};
        }
        // No plane stored: every coefficient is 0.
        const size_t planeCount = storedSubblocks(image, 1).size() * 32;
        const ZVTestTG3EntryCoding coding;
        ZVTestTG3Writer writer;
        writer.header(1, image).planesetEntries(
            1, 1, zvTestTG3EntriesFromPlanes(PlaneList(planeCount)), coding);
        std::unique_ptr<OpenedTool> opened = openTool(writer.build(), 4);
        ASSERT_TRUE(opened);
        TG3FileSimpleDecoderTool& tool = *opened->tool;
        const ZVIPixel props = tool.getPixelProps();
        ASSERT_EQ(props.getDataType(), ZVI_DATATYPE_FLOAT32);
        ASSERT_EQ(tool.setStripHeight(5), 0);
        const ZVIPixelRect rect{0, 0, 19, 11};
        ZVISceneBuffer buffer(props, 20, 12, nullptr);
        const ZVStatus status = tool.read(ZVIScene(rect, 1.0), buffer);
        if (!quantised) {
            EXPECT_EQ(status, 2028);
            continue;
        }
        ASSERT_EQ(status, 0);
        EXPECT_EQ(*static_cast<const float*>(buffer.getSampleAddress(7, 11, 0)), 100.0F);
        const float low =
            *static_cast<const float*>(tool.getMinDynamicRange()->getSample(0).getValuePtr());
        const float high =
            *static_cast<const float*>(tool.getMaxDynamicRange()->getSample(0).getValuePtr());
        EXPECT_EQ(low, 100.0F);
        EXPECT_EQ(high, 200.0F);
    }
}

// A read failing while a small scene is decoded in one parallel run is
// reported with the first strip that needs the failed subblock, as when the
// scene is decoded row by row: beginRead succeeds and every strip before the
// failed one is exact.
TEST(TG3PipelineDecode, FailureInAOneRunFillReachesItsStrip) {
    const ZVTestEncodedImage encoded = failureTestImage();
    OpenedPlanes planes = openPlanes(encoded.file, kTG3MemoryModelDefault);
    ASSERT_EQ(planes.status, 0);
    const ZVIPixelRect whole{0, 0, 95, 79};
    const Planes expected = expectedWindow(encoded.lowBands[0], whole, 255, {0, 1, 2});
    for (int failingRead : {60, 100}) {
        SCOPED_TRACE(testing::Message() << "read " << failingRead);
        ZVIRef<FailingReadTool> tool(FailingReadTool::create());
        ASSERT_EQ(tool->initialize(*planes.planeSource, failingRead, 8), 0);
        const ZVIPixel props = tool->getPixelProps();
        ASSERT_EQ(tool->setStripHeight(4), 0);
        int32_t rows = 0;
        const ZVStatus status = zvTestReadStrips(
            *tool, props, ZVIScene(whole, 1.0), nullptr,
            [&](int32_t, const ZVIScene& strip, ZVISceneBuffer& buffer) {
                for (uint16_t b = 0; b < 3; ++b) {
                    for (int32_t r = 0; r < strip.getNumRows(); ++r) {
                        for (int32_t c = 0; c < 96; ++c) {
                            const auto v = *static_cast<const uint8_t*>(
                                buffer.getSampleAddress(uint32_t(c), uint32_t(r), b));
                            ASSERT_EQ(v, expected[b][size_t(rows + r) * 96 + c]);
                        }
                    }
                }
                rows += strip.getNumRows();
            });
        EXPECT_EQ(status, 2001);
        EXPECT_GT(rows, 0);
        EXPECT_LT(rows, 80);
    }
}

namespace {

// Subblocks in stored order before the first subblock of the subband, in the
// subband-by-subband order.
uint64_t subblocksBefore(const TG3ImageInfo& info, int subband) {
    uint64_t count = 0;
    for (int s = 0; s < subband; ++s) {
        count += uint64_t{info.getSubband(s).subblockRows} * info.getSubband(s).subblockColumns;
    }
    return count;
}

ZVTestImageEncoding lazyScanImage(uint8_t order) {
    ZVTestImageEncoding e;
    e.tg4 = true;
    e.width = 200;
    e.height = 184;
    e.levels = 3;
    e.subblockSize = 8;
    e.bands = 3;
    e.yiq = true;
    e.subblockOrder = order;
    return e;
}

} // namespace

// With a scan step of one subblock, a thumbnail and a window read the
// positions of what they touch (and what precedes it in the file), not the
// whole planeset; a whole decode afterwards gives the image exactly, and the
// table is then complete.
TEST(TG3PipelineDecode, WindowsAndThumbnailsScanOnlyWhatTheyNeed) {
    for (int32_t model : {kTG3MemoryModelFull, kTG3MemoryModelPartial}) {
        for (uint8_t order : {uint8_t{5}, uint8_t{1}}) {
            const ZVTestImageEncoding e = lazyScanImage(order);
            SCOPED_TRACE(testing::Message() << "order " << int(order) << " model " << model);
            const ZVTestEncodedImage encoded =
                zvTestEncodeTG3Image(e, zvTestRandomImage(e, 32u + order), true);
            ASSERT_FALSE(encoded.file.empty());
            // The thumbnail needs the coarsest level only; a window in the
            // upper rows at full resolution the finer levels' upper rows.
            const ZVTestCoefficientPlanes& coarse = encoded.lowBands[3];
            struct Scene {
                int level;
                ZVIPixelRect rect;
            };
            const Scene scenes[] = {{3, {0, 0, coarse.width - 1, coarse.height - 1}},
                                    {0, {60, 4, 131, 27}}};
            for (const Scene& scene : scenes) {
                SCOPED_TRACE(testing::Message() << "level " << scene.level);
                // One thread: no decoding ahead into the next subblock rows,
                // so what is read is what the scene needs.
                std::unique_ptr<OpenedTool> opened = openTool(encoded.file, 1, true, 1, model);
                ASSERT_TRUE(opened);
                const TG3FilePlaneStore& store = *opened->planes.planeSource->getFilePlaneStore();
                const TG3ImageInfo& info = opened->planes.planeSource->getImageInfo();
                const uint64_t total = store.getTotalSubblocks();
                // Opening reads a step (and the skip run it ends in).
                EXPECT_LT(store.getScannedSubblocks(), total / 8);
                ZVIImageStage& stage = *opened->tool;
                const ZVIPixel props = stage.getPixelProps();

                ReadResult read = readScene(stage, props, scene.rect, scene.level, 16);
                ASSERT_EQ(read.status, 0);
                EXPECT_EQ(read.planes, expectedWindow(encoded.lowBands[size_t(scene.level)],
                                                      scene.rect, 255, {0, 1, 2}));
                const uint64_t scanned = store.getScannedSubblocks();
                if (scene.level == 3 && order == 5) {
                    // Stored first: subband 0 and the coarsest level's details.
                    EXPECT_LE(scanned, subblocksBefore(info, 5) + 1);
                } else if (scene.level == 3) {
                    // Spread over the file with the rows of the finer levels,
                    // up to the partial last rows, which come last.
                    EXPECT_LT(scanned, total);
                } else if (order == 1) {
                    // The pipe order keeps the upper rows of every level
                    // together at the file's start.
                    EXPECT_LT(scanned, total / 2);
                } else {
                    // The finest level's subbands come last, each from its
                    // top.
                    EXPECT_LT(scanned, total - 100);
                }

                const ZVIPixelRect whole{0, 0, e.width - 1, e.height - 1};
                read = readScene(stage, props, whole, 0, 16);
                ASSERT_EQ(read.status, 0);
                EXPECT_EQ(read.planes, expectedWindow(encoded.lowBands[0], whole, 255, {0, 1, 2}));
                EXPECT_EQ(total, store.getScannedSubblocks());
            }
        }
    }
}

// Decoding with worker threads (ahead into the next subblock rows, a level's
// subbands together) reads and decodes exactly the subblocks that the
// one-thread decode, which decodes only what the transform asks for, does:
// nothing below the scene's last rows, right of its columns or in subbands
// it does not read.
TEST(TG3PipelineDecode, WorkerThreadsDecodeOnlyTheSubblocksTheSceneNeeds) {
    ZVTestImageEncoding e = lazyScanImage(1);
    e.width = 301;
    e.height = 263;
    const ZVTestEncodedImage encoded = zvTestEncodeTG3Image(e, zvTestRandomImage(e, 77u), true);
    ASSERT_FALSE(encoded.file.empty());
    const ZVTestCoefficientPlanes& half = encoded.lowBands[1];
    const ZVTestCoefficientPlanes& coarse = encoded.lowBands[3];
    struct Scene {
        int level;
        ZVIPixelRect rect;
    };
    const Scene scenes[] = {
        {0, {118, 100, 181, 163}},                        // a window at the centre
        {0, {0, 0, 40, 30}},                              // the upper left corner
        {0, {250, 200, 300, 262}},                        // the lower right corner
        {1, {30, 40, 90, 70}},                            // a window at half size
        {3, {0, 0, coarse.width - 1, coarse.height - 1}}, // the thumbnail
        {2, {3, 5, 20, 12}},                              // the refinement band added
        {-1, {250, 200, 330, 260}},                       // magnified
        {1, {0, 0, half.width - 1, half.height - 1}},     // a whole level
    };
    // One thread, four decoding the scene at once, four decoding it row by
    // row with the next rows ahead.
    std::unique_ptr<OpenedTool> one = openTool(encoded.file, 1);
    std::unique_ptr<OpenedTool> atOnce = openTool(encoded.file, 4);
    std::unique_ptr<OpenedTool> rowByRow = openTool(encoded.file, 4);
    ASSERT_TRUE(one && atOnce && rowByRow);
    rowByRow->tool->setSceneFillBytes(0);
    const uint64_t total = one->planes.planeSource->getFilePlaneStore()->getTotalSubblocks();
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(testing::Message() << "level " << scene.level << " rect "
                                        << scene.rect.firstCol << "," << scene.rect.firstRow << ".."
                                        << scene.rect.lastCol << "," << scene.rect.lastRow);
        uint64_t counts[3] = {};
        int k = 0;
        for (OpenedTool* opened : {one.get(), atOnce.get(), rowByRow.get()}) {
            ZVIImageStage& stage = *opened->tool;
            const ReadResult read =
                readScene(stage, stage.getPixelProps(), scene.rect, scene.level, 7);
            ASSERT_EQ(read.status, 0);
            if (scene.level >= 0) {
                EXPECT_EQ(read.planes, expectedWindow(encoded.lowBands[size_t(scene.level)],
                                                      scene.rect, 255, {0, 1, 2}));
            }
            counts[k++] = opened->tool->getDecodedSubblockCount();
        }
        EXPECT_GT(counts[0], 0u);
        EXPECT_EQ(counts[0], counts[1]);
        EXPECT_EQ(counts[0], counts[2]);
        if (scene.level == 0 && scene.rect.lastCol < 200) {
            EXPECT_LT(counts[0], total / 4);
        }
    }
}

// Several decoders of one image, each on its own thread with its own worker
// threads, fill the shared position table as they go: every window decodes
// exactly (ThreadSanitizer watches the table's publication).
TEST(TG3PipelineDecode, ParallelDecodersFillPositionsLazily) {
    for (int32_t model : {kTG3MemoryModelFull, kTG3MemoryModelPartial}) {
        const ZVTestImageEncoding e = lazyScanImage(1);
        const ZVTestEncodedImage encoded = zvTestEncodeTG3Image(e, zvTestRandomImage(e, 9), true);
        ASSERT_FALSE(encoded.file.empty());
        std::unique_ptr<OpenedTool> opened = openTool(encoded.file, 2, true, 1, model);
        ASSERT_TRUE(opened);
        TG3FileSimplePlaneSource& source = *opened->planes.planeSource;
        constexpr int kDecoders = 4;
        std::vector<ZVIRef<TG3FileSimpleDecoderTool>> tools(kDecoders);
        for (ZVIRef<TG3FileSimpleDecoderTool>& tool : tools) {
            tool.reset(TG3FileSimpleDecoderTool::create());
            ASSERT_EQ(tool->initialize(source, 2), 0);
        }
        const ZVIPixel props = tools[0]->getPixelProps();
        // Horizontal bands of the image, bottom first, so that the decoders
        // race each other down the file.
        std::vector<ZVIPixelRect> rects;
        std::vector<ReadResult> results(kDecoders);
        for (int k = 0; k < kDecoders; ++k) {
            const int32_t top = (kDecoders - 1 - k) * e.height / kDecoders;
            const int32_t bottom = (kDecoders - k) * e.height / kDecoders - 1;
            rects.push_back({k * 7, top, e.width - 1 - k * 5, bottom});
        }
        std::vector<std::thread> threads;
        for (int k = 0; k < kDecoders; ++k) {
            threads.emplace_back(
                [&, k] { results[k] = readScene(*tools[k], props, rects[k], 0, 8 + k); });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (int k = 0; k < kDecoders; ++k) {
            ASSERT_EQ(results[k].status, 0) << k;
            EXPECT_EQ(results[k].planes,
                      expectedWindow(encoded.lowBands[0], rects[k], 255, {0, 1, 2}))
                << "decoder " << k << " model " << model;
        }
    }
}
