#include "tessara/tg2decoder/TG2Decoder.h"
#include "common/ZVTestHeap.h"
#include "common/tessara/ZVTestTG2Forward97.h"
#include "common/tessara/ZVTestTG2Writer.h"
#include "core/ZVIDelegates.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVIOMemStream.h"
#include "tessara/tg2decoder/TG2DBInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Source planes of an image: random noise, or smooth ramps and waves.
std::vector<std::vector<float>> makeSource(int32_t width, int32_t height, uint32_t bands,
                                           bool smooth, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(0.0f, 255.0f);
    std::vector<std::vector<float>> planes(bands);
    for (uint32_t b = 0; b < bands; ++b) {
        planes[b].resize(static_cast<size_t>(width) * height);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                float v = smooth ? 120.0f + 60.0f * std::sin(0.07f * x + 0.5f * b) +
                                       40.0f * std::cos(0.05f * y) + 0.3f * (x - y)
                                 : noise(random);
                if (b > 0) {
                    v = (v - 128.0f) * 0.3f; // chroma-like bands stay small
                }
                planes[b][static_cast<size_t>(y) * width + x] = v;
            }
        }
    }
    return planes;
}

// A TG2 file of the source: 9/7 analysis, quantisation with `step`, small
// blocks and subblocks so strips cut through many of them.
ZVTestTG2File encodeFile(const std::vector<std::vector<float>>& source, int32_t width,
                         int32_t height, uint32_t levels, float step) {
    const auto bands = static_cast<uint32_t>(source.size());
    std::vector<std::vector<std::vector<int32_t>>> coefficients(levels * 3 + 1);
    for (uint32_t b = 0; b < bands; ++b) {
        auto subbands = zvTestTG2Analyse(source[b], width, height, static_cast<int32_t>(levels));
        zvTestTG2Quantise(subbands, step);
        for (size_t k = 0; k < subbands.size(); ++k) {
            coefficients[k].push_back(subbands[k].quantised);
        }
    }
    ZVTestTG2Image image =
        zvTestTG2FromSubbands(width, height, levels, bands, coefficients, step, 12, 5);
    image.subbands[0].ditherColumnOffset = 3;
    image.subbands[0].ditherRowOffset = 5;
    return zvTestWriteTG2(image);
}

std::vector<uint8_t> encode(const std::vector<std::vector<float>>& source, int32_t width,
                            int32_t height, uint32_t levels, float step) {
    return encodeFile(source, width, height, levels, step).bytes;
}

ZVIColorSpace spaceOf(uint32_t bands) {
    return bands == 1 ? ZVI_COLORSPACE_GRAY : bands == 3 ? ZVI_COLORSPACE_RGB : ZVI_COLORSPACE_CMYK;
}

// Answers 8040 to one poll, the given count in, and 0 to every other.
class OneShotInterrupt : public ZVIInterruptDelegate {
public:
    explicit OneShotInterrupt(int polls) : polls_(polls) {}
    ZVStatus checkInterrupt() override { return polls_-- == 0 ? 8040 : 0; }

private:
    int polls_;
};

// Counts the access the decoder holds on the description.
class AccessCountingDBInfo : public TG2FileDBInfo {
public:
    using TG2FileDBInfo::TG2FileDBInfo;
    int32_t beginAccess() override {
        ++begins;
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        return TG2FileDBInfo::beginAccess();
    }
    int32_t endAccess() override {
        ++ends;
        --depth;
        minDepth = std::min(minDepth, depth);
        return TG2FileDBInfo::endAccess();
    }
    int begins = 0, ends = 0, depth = 0, maxDepth = 0, minDepth = 0;
};

struct Scene {
    ZVStatus status = 0;
    uint32_t strips = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<std::vector<float>> planes; // float32 output, one per band
};

class TG2DecoderTest : public ::testing::Test {
protected:
    void open(std::vector<uint8_t> bytes, bool dithered) {
        info_.reset();
        stream_ = std::make_unique<ZVIOMemStream>();
        bytes_ = std::move(bytes);
        ASSERT_EQ(stream_->initialize(bytes_.data(), bytes_.size()), 0);
        auto file = std::make_unique<TG2FileDBInfo>(stream_.get(), nullptr, dithered, false, false);
        ASSERT_EQ(file->initialize(), 0);
        info_ = std::move(file);
    }

    // Decodes `rect` at `level` strip by strip into windows of one float32
    // buffer the size of the clipped rectangle.
    Scene decode(TG2Decoder& decoder, const ZVIPixelRect& rect, int32_t level, uint32_t height) {
        Scene scene;
        scene.status = decoder.beginDecode(rect, level, height);
        if (scene.status != 0) {
            return scene;
        }
        const ZVIPixelRect& clipped = decoder.getDecodeRect();
        scene.strips = decoder.getStripCount();
        scene.columns = clipped.lastCol - clipped.firstCol + 1;
        scene.rows = clipped.lastRow - clipped.firstRow + 1;
        const auto bands = static_cast<uint16_t>(info_->getBands());
        if (scene.strips == 0) {
            scene.status = decoder.endDecode();
            return scene;
        }
        ZVISceneBuffer whole(ZVIPixel(spaceOf(bands), bands, ZVI_DATATYPE_FLOAT32),
                             static_cast<uint32_t>(scene.columns),
                             static_cast<uint32_t>(scene.rows), nullptr);
        for (uint32_t s = 0; s < scene.strips; ++s) {
            const uint32_t first = s * height;
            const uint32_t count = std::min<uint32_t>(height, scene.rows - first);
            ZVISceneBuffer window(whole, 0, first, static_cast<uint32_t>(scene.columns), count);
            scene.status = decoder.decodeStrip(window);
            if (scene.status != 0) {
                return scene;
            }
        }
        for (uint16_t b = 0; b < bands; ++b) {
            const auto* data = static_cast<const float*>(whole.getBandData(b));
            std::vector<float> plane;
            for (int32_t y = 0; y < scene.rows; ++y) {
                const float* row = data + static_cast<size_t>(y) * whole.getRowStride();
                plane.insert(plane.end(), row, row + scene.columns);
            }
            scene.planes.push_back(std::move(plane));
        }
        scene.status = decoder.endDecode();
        return scene;
    }

    Scene decode(const ZVIPixelRect& rect, int32_t level, uint32_t height) {
        TG2Decoder decoder(info_, nullptr);
        return decode(decoder, rect, level, height);
    }

    ZVIPixelRect levelRect(int32_t level) const {
        int32_t columns = 0, rows = 0;
        if (level >= 0) {
            columns = ((info_->getWidth() - 1) >> level) + 1;
            rows = ((info_->getHeight() - 1) >> level) + 1;
        } else {
            columns = info_->getWidth() << -level;
            rows = info_->getHeight() << -level;
        }
        return ZVIPixelRect{0, 0, columns - 1, rows - 1};
    }

    std::vector<uint8_t> bytes_;
    std::unique_ptr<ZVIOMemStream> stream_;
    std::unique_ptr<TG2DBInfo> info_;
};

void expectBitIdentical(const Scene& actual, const Scene& reference, const char* what) {
    ASSERT_EQ(actual.planes.size(), reference.planes.size()) << what;
    for (size_t b = 0; b < actual.planes.size(); ++b) {
        ASSERT_EQ(actual.planes[b].size(), reference.planes[b].size()) << what;
        for (size_t i = 0; i < actual.planes[b].size(); ++i) {
            ASSERT_EQ(std::memcmp(&actual.planes[b][i], &reference.planes[b][i], sizeof(float)), 0)
                << what << ": band " << b << " sample " << i << " (" << actual.planes[b][i]
                << " vs " << reference.planes[b][i] << ")";
        }
    }
}

struct ImageCase {
    uint32_t bands;
    uint32_t levels;
    bool smooth;
    bool dithered;
};

} // namespace

// Strips of any height give exactly the samples of one strip over the whole
// scene, at full resolution, reduced levels and a magnified level, for whole
// scenes and for a scene off the origin.
TEST_F(TG2DecoderTest, StripsMatchAWholeSceneDecodeBitForBit) {
    const int32_t width = 83, height = 71;
    const ImageCase cases[] = {
        {1, 2, false, false}, {1, 3, true, true},  {3, 2, true, false},
        {3, 1, false, true},  {1, 0, false, true},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bands " << c.bands << " levels " << c.levels
                                          << " smooth " << c.smooth << " dither " << c.dithered);
        open(encode(makeSource(width, height, c.bands, c.smooth, 5 + c.levels), width, height,
                    c.levels, 2.0f),
             c.dithered);
        std::vector<int32_t> levels{0, -1};
        for (int32_t level = 1; level <= static_cast<int32_t>(c.levels); ++level) {
            levels.push_back(level);
        }
        for (int32_t level : levels) {
            const ZVIPixelRect whole = levelRect(level);
            const ZVIPixelRect part{whole.lastCol / 5, whole.lastRow / 4, whole.lastCol - 3,
                                    whole.lastRow - whole.lastRow / 6};
            for (const ZVIPixelRect& rect : {whole, part}) {
                const uint32_t rows = static_cast<uint32_t>(rect.lastRow - rect.firstRow + 1);
                const Scene reference = decode(rect, level, rows);
                ASSERT_EQ(reference.status, 0) << "level " << level;
                ASSERT_EQ(reference.strips, 1u);
                for (uint32_t stripHeight : {1u, 7u, 64u, 100u}) {
                    SCOPED_TRACE(::testing::Message() << "level " << level << " strip height "
                                                      << stripHeight << " rows " << rows);
                    const Scene strips = decode(rect, level, stripHeight);
                    ASSERT_EQ(strips.status, 0);
                    EXPECT_EQ(strips.strips, (rows + stripHeight - 1) / stripHeight);
                    expectBitIdentical(strips, reference, "strips");
                }
            }
        }
    }
}

// A fine quantiser gives the source back closely; the bound is well under
// what the quantiser gives (65 to 74 dB for these images) and far above what
// a wrong gain, a misplaced row or a missing subband gives.
TEST_F(TG2DecoderTest, FineQuantiserReconstructsTheSource) {
    const int32_t width = 77, height = 64;
    for (bool smooth : {false, true}) {
        for (uint32_t levels : {1u, 3u}) {
            SCOPED_TRACE(::testing::Message() << "smooth " << smooth << " levels " << levels);
            const auto source = makeSource(width, height, 1, smooth, 9);
            open(encode(source, width, height, levels, 0.5f), false);
            const Scene scene = decode(levelRect(0), 0, 16);
            ASSERT_EQ(scene.status, 0);
            double squared = 0;
            for (size_t i = 0; i < source[0].size(); ++i) {
                const double d = double{scene.planes[0][i]} - source[0][i];
                squared += d * d;
            }
            const double mse = squared / static_cast<double>(source[0].size());
            const double psnr = 10.0 * std::log10(255.0 * 255.0 / std::max(mse, 1e-12));
            EXPECT_GT(psnr, 58.0);
        }
    }
}

// A reduced level keeps the image's brightness: the mean of a level-2 decode
// of a smooth image is the source's mean.
TEST_F(TG2DecoderTest, ReducedLevelKeepsTheMean) {
    const int32_t width = 96, height = 80;
    const auto source = makeSource(width, height, 1, true, 3);
    open(encode(source, width, height, 3, 0.5f), false);
    double sourceMean = 0;
    for (float v : source[0]) {
        sourceMean += v;
    }
    sourceMean /= static_cast<double>(source[0].size());
    for (int32_t level : {1, 2}) {
        const Scene scene = decode(levelRect(level), level, 5);
        ASSERT_EQ(scene.status, 0);
        EXPECT_EQ(scene.columns, width >> level);
        EXPECT_EQ(scene.rows, height >> level);
        double mean = 0;
        for (float v : scene.planes[0]) {
            mean += v;
        }
        mean /= static_cast<double>(scene.planes[0].size());
        EXPECT_NEAR(mean, sourceMean, 2.0) << "level " << level;
    }
}

TEST_F(TG2DecoderTest, StripCountsFollowTheClippedScene) {
    open(encode(makeSource(40, 30, 1, true, 1), 40, 30, 2, 2.0f), false);
    struct CountCase {
        ZVIPixelRect rect;
        int32_t level;
        uint32_t height;
        uint32_t strips;
        ZVIPixelRect clipped;
    };
    const CountCase cases[] = {
        {{0, 0, 39, 99}, -2, 16, 7, {0, 0, 39, 99}},   // 100 rows: the last strip has 4
        {{-5, -3, 100, 100}, 0, 7, 5, {0, 0, 39, 29}}, // clipped to the image
        {{50, 0, 60, 10}, 0, 4, 0, {0, 1, -1, 0}},     // wholly outside
        {{0, 0, 9, 7}, 2, 1, 8, {0, 0, 9, 7}},         // the whole of level 2
        {{0, 0, 9, 7}, 1, 3, 3, {0, 0, 9, 7}},         // a corner of level 1
    };
    for (const CountCase& c : cases) {
        TG2Decoder decoder(info_, nullptr);
        ASSERT_EQ(decoder.beginDecode(c.rect, c.level, c.height), 0);
        EXPECT_EQ(decoder.getStripCount(), c.strips);
        EXPECT_EQ(decoder.getDecodeRect(), c.clipped);
        EXPECT_EQ(decoder.endDecode(), 0);
    }

    // Nothing to decode: the strip writes nothing and succeeds.
    TG2Decoder decoder(info_, nullptr);
    ASSERT_EQ(decoder.beginDecode({50, 0, 60, 10}, 0, 4), 0);
    std::vector<float> samples(4, -7.0f);
    void* planes[] = {samples.data()};
    ZVISceneBuffer buffer(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT32), 2, 2, planes);
    EXPECT_EQ(decoder.decodeStrip(buffer), 0);
    EXPECT_EQ(samples, std::vector<float>(4, -7.0f));
    EXPECT_EQ(decoder.endDecode(), 0);
}

TEST_F(TG2DecoderTest, BadRequestsAreRefused) {
    open(encode(makeSource(40, 30, 1, true, 1), 40, 30, 2, 2.0f), false);
    struct BadCase {
        int32_t level;
        uint32_t height;
        ZVStatus status;
    };
    const BadCase cases[] = {
        {0, 0, 3},      // strip height 0
        {-26, 8, 8009}, // 40 << 26 does not fit in 32 bits
        {-31, 8, 8009}, {-200, 8, 8009},
        {3, 8, 8009}, // deeper than the file's levels: the tree refuses it
    };
    for (const BadCase& c : cases) {
        TG2Decoder decoder(info_, nullptr);
        ZVStatus status = decoder.beginDecode({0, 0, 0, 0}, c.level, c.height);
        if (status == 0) {
            std::vector<float> sample(1);
            void* planes[] = {sample.data()};
            ZVISceneBuffer buffer(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT32), 1, 1,
                                  planes);
            status = decoder.decodeStrip(buffer);
            // Cleanup after the refused strip: its status is what is checked.
            (void)decoder.endDecode();
        }
        EXPECT_EQ(status, c.status) << "level " << c.level << " height " << c.height;
    }

    // A refused request after a good one leaves nothing of the good one to
    // decode.
    TG2Decoder decoder(info_, nullptr);
    ASSERT_EQ(decoder.beginDecode({0, 0, 39, 29}, 0, 8), 0);
    ASSERT_EQ(decoder.beginDecode({0, 0, 39, 29}, 0, 0), 3);
    EXPECT_EQ(decoder.getStripCount(), 0u);
    std::vector<float> samples(40 * 8, -7.0f);
    void* planes[] = {samples.data()};
    ZVISceneBuffer buffer(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT32), 40, 8, planes);
    EXPECT_EQ(decoder.decodeStrip(buffer), 0);
    EXPECT_EQ(samples, std::vector<float>(40 * 8, -7.0f));
    EXPECT_EQ(decoder.endDecode(), 0);
}

TEST_F(TG2DecoderTest, UnsupportedOutputsFail) {
    struct OutputCase {
        uint32_t bands;
        ZVIDataType type;
        ZVStatus status;
    };
    const OutputCase cases[] = {
        {3, ZVI_DATATYPE_SINT16, 50001},
        {4, ZVI_DATATYPE_FLOAT32, 8118},
        {4, ZVI_DATATYPE_UINT8, 0},
    };
    for (const OutputCase& c : cases) {
        open(encode(makeSource(20, 12, c.bands, true, 2), 20, 12, 1, 2.0f), false);
        TG2Decoder decoder(info_, nullptr);
        ASSERT_EQ(decoder.beginDecode({0, 0, 19, 11}, 0, 12), 0);
        ZVISceneBuffer buffer(ZVIPixel(spaceOf(c.bands), static_cast<uint16_t>(c.bands), c.type),
                              20, 12, nullptr);
        EXPECT_EQ(decoder.decodeStrip(buffer), c.status) << c.bands << " bands";
        EXPECT_EQ(decoder.getStripIndex(), c.status == 0 ? 1 : 0);
        EXPECT_EQ(decoder.endDecode(), 0);
    }
}

// An interrupt stops the strip with its status and leaves it to do again; a
// retry decodes it afresh, whatever the interrupted strip had carried over,
// and the scene comes out whole.
TEST_F(TG2DecoderTest, InterruptStopsTheStripAndARetryRecovers) {
    const int32_t width = 50, height = 40;
    open(encode(makeSource(width, height, 3, false, 4), width, height, 2, 2.0f), false);
    const Scene reference = decode(levelRect(0), 0, height);
    ASSERT_EQ(reference.status, 0);

    const uint32_t stripHeight = 6;
    for (int polls : {0, 3, 60, 400}) {
        OneShotInterrupt interrupt(polls);
        TG2Decoder decoder(info_, &interrupt);
        ASSERT_EQ(decoder.beginDecode(levelRect(0), 0, stripHeight), 0);
        ZVISceneBuffer whole(ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_FLOAT32), width, height,
                             nullptr);
        int interrupts = 0;
        while (decoder.getStripIndex() < static_cast<int32_t>(decoder.getStripCount())) {
            const uint32_t first = static_cast<uint32_t>(decoder.getStripIndex()) * stripHeight;
            const uint32_t rows = std::min<uint32_t>(stripHeight, height - first);
            ZVISceneBuffer window(whole, 0, first, width, rows);
            const int32_t before = decoder.getStripIndex();
            const ZVStatus status = decoder.decodeStrip(window);
            if (status != 0) {
                EXPECT_EQ(status, 8040);
                EXPECT_EQ(decoder.getStripIndex(), before) << "a failed strip does not advance";
                ASSERT_LT(++interrupts, 2);
            }
        }
        EXPECT_EQ(interrupts, 1) << polls << " polls";
        EXPECT_EQ(decoder.endDecode(), 0);
        for (uint16_t b = 0; b < 3; ++b) {
            const auto* data = static_cast<const float*>(whole.getBandData(b));
            for (size_t i = 0; i < reference.planes[b].size(); ++i) {
                ASSERT_EQ(data[i], reference.planes[b][i])
                    << polls << " polls, band " << b << " sample " << i;
            }
        }
    }
}

// Decoding again, after an end or over a decode not ended, gives the same
// samples, and the access on the description stays balanced.
TEST_F(TG2DecoderTest, DecodesAgainWithBalancedAccess) {
    const int32_t width = 50, height = 40;
    open(encode(makeSource(width, height, 1, false, 8), width, height, 2, 2.0f), false);
    const Scene reference = decode(levelRect(0), 0, height);
    ASSERT_EQ(reference.status, 0);

    auto counting =
        std::make_unique<AccessCountingDBInfo>(stream_.get(), nullptr, false, false, false);
    ASSERT_EQ(counting->initialize(), 0);
    AccessCountingDBInfo* access = counting.get();
    info_ = std::move(counting);

    TG2Decoder decoder(info_, nullptr);
    EXPECT_EQ(decoder.endDecode(), 0) << "nothing begun";
    ASSERT_EQ(decoder.beginDecode(levelRect(0), 0, 4), 0);
    ASSERT_EQ(decoder.beginDecode(levelRect(0), 0, 4), 0) << "begun twice, no strip run";
    ZVISceneBuffer strip(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT32), width, 4, nullptr);
    ASSERT_EQ(decoder.decodeStrip(strip), 0);
    for (uint32_t stripHeight : {9u, 40u}) {
        const Scene again = decode(decoder, levelRect(0), 0, stripHeight);
        ASSERT_EQ(again.status, 0);
        expectBitIdentical(again, reference, "again");
    }
    EXPECT_EQ(decoder.endDecode(), 0);
    EXPECT_EQ(access->begins, 4);
    EXPECT_EQ(access->ends, 4);
    EXPECT_EQ(access->maxDepth, 1);
    EXPECT_EQ(access->minDepth, 0);
}

namespace {

// Big-endian, as the file stores it.
void patchU32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

// A file of blocks that hold nothing: any size, a few hundred bytes.
std::vector<uint8_t> emptyFile(int32_t width, int32_t height, uint32_t bands) {
    ZVTestTG2Image image;
    image.bands = bands;
    image.levels = 1;
    image.width = width;
    image.height = height;
    image.subbands.resize(4);
    return zvTestWriteTG2(image).bytes;
}

} // namespace

// Every band header a level reads is checked against the file when a decode
// begins: a code table that runs past the file or a subblock offset past its
// band is refused then, not by a strip after memory was sized for the scene.
// A level that never reads the broken subband decodes.
TEST_F(TG2DecoderTest, BandHeadersTheFileCannotHoldAreRefusedWhenADecodeBegins) {
    const int32_t width = 40, height = 30;
    const ZVTestTG2File file =
        encodeFile(makeSource(width, height, 1, true, 5), width, height, 2, 2.0f);
    enum class Patch { kCodeCounts, kSubblockOffset };
    struct PatchCase {
        Patch patch;
        uint32_t subband; // 0 the low-low band, 6 a detail band of the finest level
        int32_t level;
        ZVStatus status;
    };
    const PatchCase cases[] = {
        {Patch::kCodeCounts, 0, 0, 8101},     // 4,080 code values: past the file's end
        {Patch::kSubblockOffset, 0, 0, 8101}, // a subblock starting past the file
        {Patch::kCodeCounts, 6, 0, 8101},
        {Patch::kCodeCounts, 6, 1, 0}, // level 1 reads subbands 0 to 3 only
    };
    for (const PatchCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.patch) * 100 + c.subband * 10 + c.level);
        std::vector<uint8_t> bytes = file.bytes;
        const uint32_t band = file.bandOffsets[c.subband][0][0];
        ASSERT_NE(band, 0u);
        if (c.patch == Patch::kCodeCounts) {
            ASSERT_LT(bytes.size(), band + 18 + 16 * 255u);
            std::fill(bytes.begin() + band + 2, bytes.begin() + band + 18, uint8_t{255});
        } else {
            uint32_t values = 0;
            for (uint32_t i = 0; i < 16; ++i) {
                values += bytes[band + 2 + i];
            }
            patchU32(bytes, band + 18 + values + 12, 0xFFFFFF00u);
        }
        open(bytes, false);
        TG2Decoder decoder(info_, nullptr);
        ASSERT_EQ(decoder.beginDecode(levelRect(c.level), c.level, 8), c.status);
        if (c.status != 0) {
            EXPECT_EQ(decoder.getStripCount(), 0u);
            EXPECT_EQ(decoder.endDecode(), 0);
            // Refused again: a failed check is not remembered as passed.
            EXPECT_EQ(decoder.beginDecode(levelRect(c.level), c.level, 8), c.status);
        } else {
            EXPECT_EQ(decoder.endDecode(), 0);
            EXPECT_EQ(decode(levelRect(c.level), c.level, 8).status, 0);
        }
    }
}

// A strip the machine cannot hold is refused when the decode begins, before
// any sample memory is taken; strips of a real wide image begin.
TEST(TG2DecoderStripMemoryTest, StripsBeyondTheMachineAreRefusedWhenADecodeBegins) {
    struct SizeCase {
        int32_t width;
        int32_t height;
        uint32_t bands;
        int32_t level;
        ZVStatus status;
    };
    const SizeCase cases[] = {
        {INT32_MAX, 64, 4, 0, ZVI_STS_OutOfMemory}, // 8.8 TB of floats per strip
        {1 << 24, 100, 1, -6, ZVI_STS_OutOfMemory}, // magnified to 2^30 columns: 1.1 TB
        {200000, 100, 4, 0, 0},                     // 820 MB
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<uint8_t> bytes = emptyFile(c.width, c.height, c.bands);
        ZVIOMemStream stream;
        ASSERT_EQ(stream.initialize(bytes.data(), bytes.size()), 0);
        auto file = std::make_unique<TG2FileDBInfo>(&stream, nullptr, false, false, false);
        ASSERT_EQ(file->initialize(), 0);
        const std::unique_ptr<TG2DBInfo> info = std::move(file);
        TG2Decoder decoder(info, nullptr);
        EXPECT_EQ(decoder.beginDecode(ZVIPixelRect{0, 0, INT32_MAX, INT32_MAX}, c.level, 64),
                  c.status);
        EXPECT_EQ(decoder.getStripCount(), c.status == 0 ? 2u : 0u);
        EXPECT_EQ(decoder.endDecode(), 0);
    }
}

namespace {

// The most heap in use after any strip of a whole decode of the file found
// by fuzzing (8 columns, two tiny blocks), its height set to `height`.
std::size_t peakLiveBytesOfTallDecode(int32_t height) {
    std::ifstream in(ZV_TEST_DATA_DIR "/../fuzz/corpus/tg2_file/tall_narrow", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), 207u);
    if (bytes.size() != 207u) {
        return 0;
    }
    for (int i = 0; i < 4; ++i) {
        bytes[0x13 + i] = static_cast<uint8_t>(uint32_t(height) >> (24 - 8 * i));
    }
    ZVIOMemStream stream;
    EXPECT_EQ(stream.initialize(bytes.data(), bytes.size()), 0);
    std::unique_ptr<TG2DBInfo> info =
        std::make_unique<TG2FileDBInfo>(&stream, nullptr, true, false, false);
    EXPECT_EQ(static_cast<TG2FileDBInfo&>(*info).initialize(), 0);
    EXPECT_EQ(info->getHeight(), height);
    const std::size_t before = zvTestLiveHeapBytes();
    std::size_t peak = 0;
    {
        constexpr uint32_t kStripHeight = 64;
        const ZVIPixel props(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
        ZVISceneBuffer buffer(props, 8, kStripHeight, nullptr);
        TG2Decoder decoder(info, nullptr);
        EXPECT_EQ(decoder.beginDecode(ZVIPixelRect{0, 0, 7, height - 1}, 0, kStripHeight), 0);
        for (int32_t top = 0; top < height; top += kStripHeight) {
            EXPECT_EQ(decoder.decodeStrip(buffer), 0);
            peak = std::max(peak, zvTestLiveHeapBytes());
        }
        EXPECT_EQ(decoder.endDecode(), 0);
    }
    return peak > before ? peak - before : 0;
}

} // namespace

// The decoder keeps what one strip and the blocks it touches need: the heap
// in use stays the same whether the image is 4,096 or 262,144 rows high.
TEST(TG2DecoderMemoryTest, DoesNotGrowWithTheImageHeight) {
    const std::size_t shortImage = peakLiveBytesOfTallDecode(4096);
    const std::size_t tallImage = peakLiveBytesOfTallDecode(262144);
    EXPECT_GT(shortImage, 0u);
    EXPECT_LE(tallImage, shortImage + 4096) << shortImage;
}
