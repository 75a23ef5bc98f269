/*
 * Checks that quantised coefficients written into an in-memory TG2 file come back from
 * tg2ReadCoefficients as the expected floats. A test draws seeded coefficients, encodes them with
 * the test writer, opens the bytes and compares the decoded planes with reconstruct, the tests'
 * own statement of the dequantisation formula. The resume list carries subblocks cut by a strip's
 * last row into the next call, so strips of a subband are read top to bottom with one list.
 * Failures arrive as exceptions, whose codes are checked for an interrupted decode and for damaged
 * bytes.
 */
#include "common/tessara/ZVTestTG2Writer.h"
#include "core/ZVIDelegates.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVStatusData.h"
#include "tessara/tg2decoder/TG2CoefficientReader.h"
#include "tessara/tg2decoder/TG2DBInfo.h"
#include "tessara/tg2decoder/TG2DitherTable.h"
#include "tessara/tg2decoder/TG2FileHeader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace Zenvarlabs;

namespace {

using Coefficients = std::vector<std::vector<std::vector<int32_t>>>; // [subband][band][i]

// Mostly zeros with long runs, small values, and a few large ones of both
// signs, so every symbol kind is used.
Coefficients randomCoefficients(int32_t width, int32_t height, uint32_t levels, uint32_t bands,
                                uint32_t seed) {
    std::mt19937 random(seed);
    // One low band plus three detail bands per level: two levels give 7 subbands, no levels just
    // one.
    Coefficients all(levels * 3 + 1);
    for (uint32_t k = 0; k < all.size(); ++k) {
        int32_t columns = 0, rows = 0;
        zvTestTG2SubbandSize(k, levels, width, height, &columns, &rows);
        all[k].resize(bands);
        for (auto& band : all[k]) {
            band.resize(static_cast<std::size_t>(columns) * rows);
            for (std::size_t i = 0; i < band.size(); ++i) {
                const int kind = static_cast<int>(random() % 20);
                // The run is 299 zeros when the band is long enough: with 4096 samples, indices
                // 1366 to 1664. A small band is simply zero from just past its first third to its
                // end.
                if (i > band.size() / 3 && i < band.size() / 3 + 300) {
                    band[i] = 0; // a run longer than 255
                } else if (kind < 12) {
                    band[i] = 0;
                } else if (kind < 17) {
                    band[i] = static_cast<int32_t>(random() % 149) - 73;
                } else if (kind < 19) {
                    band[i] = static_cast<int32_t>(random() % 511) - 255;
                } else {
                    band[i] = static_cast<int32_t>(random() % 60001) - 30000;
                }
            }
        }
    }
    return all;
}

// Equals (|q| + 0.06) * s with the sign of q, so q = 1 at step 0.75 gives 0.795. It is left
// unsimplified because some tests compare floats exactly, and another order of operations could
// round differently.
float reconstruct(int32_t q, float s) {
    if (q == 0) {
        return 0.0f;
    }
    return q > 0 ? (static_cast<float>(q) - 0.44f) * s + s / 2
                 : (static_cast<float>(q) + 0.44f) * s - s / 2;
}

struct Decoded {
    int32_t columns = 0;
    std::vector<std::vector<float>> planes;
};

// Decodes rows [firstRow, lastRow] x all columns of subband k.
void decodeRows(TG2DBInfo* info, uint32_t k, int32_t columns, int32_t firstRow, int32_t lastRow,
                TG2ResumeList* resume, Decoded* out, ZVIInterruptDelegate* interrupt = nullptr) {
    const uint32_t bands = info->getBands();
    // The rectangle's bounds are inclusive, hence the + 1. Each call decodes into a fresh strip,
    // so the target's rows start at 0 whatever firstRow is.
    std::vector<std::vector<float>> strip(bands,
                                          std::vector<float>(columns * (lastRow - firstRow + 1)));
    std::vector<float*> planes;
    for (auto& plane : strip) {
        planes.push_back(plane.data());
    }
    TG2CoefficientTarget target;
    target.subbandIndex = k;
    target.rect = ZVIPixelRect{0, firstRow, columns - 1, lastRow};
    target.planes = planes.data();
    target.stride = columns;
    tg2ReadCoefficients(info, target, resume, interrupt);
    out->columns = columns;
    out->planes.resize(bands);
    for (uint32_t b = 0; b < bands; ++b) {
        // Appending keeps a plane in row order only if the caller passes its strips from top to
        // bottom. If the read throws, nothing of the strip is appended.
        out->planes[b].insert(out->planes[b].end(), strip[b].begin(), strip[b].end());
    }
}

// The members depend on each other in declaration order: the stream is set over bytes_ and info_
// is given the stream's address. Destruction runs in reverse, so nothing outlives what it points
// to.
class TG2CoefficientRoundTripTest : public ::testing::Test {
protected:
    void open(const ZVTestTG2Image& image, bool dithered = false) {
        bytes_ = zvTestWriteTG2(image).bytes;
        ASSERT_EQ(stream_.initialize(bytes_.data(), bytes_.size()), 0);
        info_ = std::make_unique<TG2FileDBInfo>(&stream_, nullptr, dithered, false, false);
        ASSERT_EQ(info_->initialize(), 0);
        ASSERT_EQ(info_->openSource(), 0);
    }

    std::vector<uint8_t> bytes_;
    ZVIOMemStream stream_;
    std::unique_ptr<TG2FileDBInfo> info_;
};

} // namespace

// Every subband of a three-band, two-level image, written and read back whole
// and in resumed strips of several heights.
TEST_F(TG2CoefficientRoundTripTest, SubbandsSurviveWholeAndInStrips) {
    const int32_t width = 75, height = 58;
    const uint32_t levels = 2, bands = 3;
    const float step = 0.75f;
    const Coefficients coefficients = randomCoefficients(width, height, levels, bands, 11);
    // Blocks of 13 and subblocks of 5 leave a remainder of 3 at block edges, and strips of 1, 4 or
    // 7 rows end inside subblocks, which exercises resuming.
    ZVTestTG2Image image =
        zvTestTG2FromSubbands(width, height, levels, bands, coefficients, step, 13, 5);
    image.metadata = "IMAGE::SOURCE=test";
    open(image);

    for (uint32_t k = 0; k < levels * 3 + 1; ++k) {
        int32_t columns = 0, rows = 0;
        tg2SubbandSize(k, levels, width, height, &columns, &rows);
        for (int32_t stripRows : {rows, 1, 4, 7}) {
            // A new list for each strip height, since its entries belong to one top-to-bottom
            // pass.
            TG2ResumeList resume;
            Decoded decoded;
            for (int32_t r = 0; r < rows; r += stripRows) {
                // The minimum shortens the last strip: a subband of 29 rows read in strips of 4
                // ends with row 28 alone.
                decodeRows(info_.get(), k, columns, r, std::min(r + stripRows, rows) - 1, &resume,
                           &decoded);
            }
            EXPECT_EQ(resume.size(), 0u) << "every partly read subblock finished";
            for (uint32_t b = 0; b < bands; ++b) {
                for (std::size_t i = 0; i < coefficients[k][b].size(); ++i) {
                    ASSERT_EQ(decoded.planes[b][i], reconstruct(coefficients[k][b][i], step))
                        << "subband " << k << " band " << b << " sample " << i << " strip "
                        << stripRows;
                }
            }
        }
    }
}

// Band 0 loses the dither the encoder added; the other bands do not change,
// and the level gain and leaf gain divide the step.
TEST_F(TG2CoefficientRoundTripTest, DitherAndGains) {
    const int32_t width = 40, height = 30;
    const Coefficients coefficients = randomCoefficients(width, height, 1, 2, 5);
    ZVTestTG2Image image = zvTestTG2FromSubbands(width, height, 1, 2, coefficients, 2.0f, 64, 64);
    open(image, true);
    const uint32_t k = 2;
    const ZVTestTG2Subband& written = image.subbands[k];
    int32_t columns = 0, rows = 0;
    tg2SubbandSize(k, 1, width, height, &columns, &rows);

    const int32_t level = 1;
    const float gain = 0.5f;
    std::vector<std::vector<float>> planes(2, std::vector<float>(columns * rows, 0.0f));
    float* pointers[2] = {planes[0].data(), planes[1].data()};
    TG2CoefficientTarget target;
    target.subbandIndex = k;
    target.level = level;
    target.gain = gain;
    target.rect = ZVIPixelRect{0, 0, columns - 1, rows - 1};
    target.planes = pointers;
    target.stride = columns;
    tg2ReadCoefficients(info_.get(), target, nullptr, nullptr);

    // With step 2, level 1 and gain 0.5 this is 2 / 1.5133 / 0.5, about 2.643.
    const float scale =
        2.0f * ((1.0f / static_cast<float>(std::pow(1.5133281569763917, level))) / gain);
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * columns + x;
            // The dither table is addressed by row first, then column, each shifted by the offset
            // stored for this subband.
            const float dither =
                tg2DitherValue(y + written.ditherRowOffset, x + written.ditherColumnOffset);
            // The dither is in units of the scaled step and comes off after reconstruction, so
            // even a zero coefficient is expected as -scale * dither.
            EXPECT_FLOAT_EQ(planes[0][i],
                            reconstruct(coefficients[k][0][i], scale) - scale * dither)
                << x << "," << y;
            EXPECT_FLOAT_EQ(planes[1][i], reconstruct(coefficients[k][1][i], scale));
        }
    }
}

// A rectangle in the middle of the subband, across block and subblock edges.
TEST_F(TG2CoefficientRoundTripTest, InnerRectangle) {
    const int32_t width = 64, height = 64;
    const Coefficients coefficients = randomCoefficients(width, height, 0, 1, 3);
    open(zvTestTG2FromSubbands(width, height, 0, 1, coefficients, 1.0f, 16, 6));
    const ZVIPixelRect rect{9, 13, 40, 50};
    const int32_t columns = rect.lastCol - rect.firstCol + 1;
    std::vector<float> plane(columns * (rect.lastRow - rect.firstRow + 1), 0.0f);
    float* pointer = plane.data();
    TG2CoefficientTarget target;
    target.rect = rect;
    target.planes = &pointer;
    target.stride = columns;
    TG2ResumeList resume;
    tg2ReadCoefficients(info_.get(), target, &resume, nullptr);
    for (int32_t y = rect.firstRow; y <= rect.lastRow; ++y) {
        for (int32_t x = rect.firstCol; x <= rect.lastCol; ++x) {
            // The plane is indexed from the rectangle's corner, the source from the subband's:
            // sample (9, 13) is plane index 0 and source index 841.
            ASSERT_EQ(plane[(y - rect.firstRow) * columns + x - rect.firstCol],
                      reconstruct(coefficients[0][0][y * width + x], 1.0f))
                << x << "," << y;
        }
    }
    // Row 50 is the third row of the subblocks that span rows 48 to 53, so they are left
    // unfinished.
    EXPECT_GT(resume.size(), 0u) << "subblocks cut by the rectangle's last row wait for more";
}

namespace {

// Opens the bytes and decodes subband 0 whole (32 x 32, one band); the
// status thrown, or 0.
int32_t decodeStatus(std::vector<uint8_t> bytes) {
    ZVIOMemStream stream;
    EXPECT_EQ(stream.initialize(bytes.data(), bytes.size()), 0);
    TG2FileDBInfo info(&stream, nullptr, false, false, false);
    if (int32_t status = info.initialize(); status != 0) {
        return status;
    }
    EXPECT_EQ(info.openSource(), 0);
    Decoded decoded;
    try {
        decodeRows(&info, 0, 32, 0, 31, nullptr, &decoded);
    } catch (const ZVUtilException& e) {
        return e.getCode();
    }
    return 0;
}

// Lets the given number of polls pass and answers 1 to every later one: with 3, the fourth poll
// stops the decode. The test expects the reader to throw 8040, not this 1.
class StopAfter : public ZVIInterruptDelegate {
public:
    explicit StopAfter(int polls) : left_(polls) {}
    ZVStatus checkInterrupt() override { return --left_ < 0 ? 1 : 0; }

private:
    int left_;
};

} // namespace

TEST_F(TG2CoefficientRoundTripTest, FailuresAreThrownWithTheirStatus) {
    const Coefficients coefficients = randomCoefficients(32, 32, 0, 1, 9);
    open(zvTestTG2FromSubbands(32, 32, 0, 1, coefficients, 1.0f, 32, 8));
    StopAfter stop(3);
    Decoded decoded;
    try {
        decodeRows(info_.get(), 0, 32, 0, 31, nullptr, &decoded, &stop);
        FAIL() << "not interrupted";
    } catch (const ZVUtilException& e) {
        EXPECT_EQ(e.getCode(), 8040);
    }

    // Damaged subblock marker: 8021.
    const ZVTestTG2File file =
        zvTestWriteTG2(zvTestTG2FromSubbands(32, 32, 0, 1, coefficients, 1.0f, 32, 8));
    std::vector<uint8_t> damaged = file.bytes;
    const uint32_t band = file.bandOffsets[0][0][0];
    uint32_t valueCount = 0;
    for (int i = 0; i < 16; ++i) {
        // The 16 count bytes after the header's first two add up to the number of code values,
        // which vary in length and must be skipped to reach the subblock offsets.
        valueCount += damaged[band + 2 + i];
    }
    const uint32_t firstSubblockAt = band + 30 + valueCount;
    // A big-endian offset, used below as a position from the start of the file.
    const uint32_t firstSubblock = (uint32_t{damaged[firstSubblockAt]} << 24) |
                                   (uint32_t{damaged[firstSubblockAt + 1]} << 16) |
                                   (uint32_t{damaged[firstSubblockAt + 2]} << 8) |
                                   damaged[firstSubblockAt + 3];
    damaged[firstSubblock + 1] = 0xA4;
    EXPECT_EQ(decodeStatus(damaged), 8021);

    // A subband end far beyond the file makes the last subblock's length
    // absurd: a read error, not an allocation of that size.
    ZVTestTG2Image withMetadata = zvTestTG2FromSubbands(32, 32, 0, 1, coefficients, 1.0f, 32, 8);
    withMetadata.metadata = "IMAGE::X=1";
    std::vector<uint8_t> farEnd = zvTestWriteTG2(withMetadata).bytes;
    // These pin the layout the patch relies on. If the writer placed other bytes here, changing
    // byte 29 would damage something else and the status would prove nothing.
    ASSERT_EQ(farEnd[27], 0xFF);
    ASSERT_EQ(farEnd[28], 0xD0);
    farEnd[29] = 0x7F;
    EXPECT_EQ(decodeStatus(farEnd), 8101);
}
