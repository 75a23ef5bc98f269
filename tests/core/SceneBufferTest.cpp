/*
 * Checks the raster buffer's storage and addressing: owned and borrowed planes, windows into them,
 * packed imports and exports, fills, masked copies, byte swapping and growth. The reference is
 * Raster, which keeps its own planes and finds a sample by the simplest formula, and naivePacked,
 * which builds expected byte layouts from it one sample at a time. A raster of random bytes gives
 * values to compare, and one full of sentinels shows where a write went, inside the window and
 * around it. Stream transfers go through a stream that can stop short or report a chosen error.
 */
#include "core/ZVISceneBuffer.h"

#include "common/ZVTestFaultStream.h"
#include "core/ZVIDataTypes.h"
#include "core/ZVIMask.h"
#include "core/ZVIPixel.h"
#include "core/ZVIStripMemoryLimit.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Not zero, so that a stray zero written outside a window shows up as well as a stray value.
constexpr uint8_t kSentinel = 0xAB;

// Pixel properties with one band per data type; band i carries band index
// indexes[i] (i when none are given).
ZVIPixel makeProps(const std::vector<ZVIDataType>& types,
                   const std::vector<uint16_t>& indexes = {}) {
    // When indexes are given there must be one for each type, as the vector is read without a
    // check. With {2, 0}, the buffer's first band stands for band 2 of the image and its second
    // for band 0.
    std::vector<ZVISample> samples;
    for (std::size_t i = 0; i < types.size(); ++i) {
        samples.emplace_back(indexes.empty() ? static_cast<uint16_t>(i) : indexes[i],
                             ZVI_SAMPLECOLOR_UNDEFINED, types[i], nullptr);
    }
    return ZVIPixel(samples.data(), static_cast<uint16_t>(samples.size()),
                    ZVI_COLORSPACE_MULTISPECTRAL);
}

// A raster of totalCols x totalRows samples per band, kept by the test, with
// the naive addressing the buffer is checked against.
struct Raster {
    // A null generator fills the planes with the sentinel, the state outsideUntouched relies on;
    // with a generator they get random bytes.
    Raster(const std::vector<ZVIDataType>& types, uint32_t totalCols, uint32_t totalRows,
           std::mt19937* rng)
        : props(makeProps(types)), stride(totalCols), height(totalRows) {
        std::uniform_int_distribution<int> byte(0, 255);
        for (const ZVIDataType type : types) {
            sizes.push_back(zvDataTypeSize(type));
            // The braces make the first factor a size_t, so the product is not computed in 32
            // bits.
            std::vector<uint8_t> plane(std::size_t{totalCols} * totalRows * sizes.back());
            for (uint8_t& b : plane) {
                b = rng != nullptr ? static_cast<uint8_t>(byte(*rng)) : kSentinel;
            }
            planes.push_back(std::move(plane));
        }
        for (auto& plane : planes) {
            pointers.push_back(plane.data());
        }
    }

    // Counts row * stride + col samples in units of the band's own size: with 7 columns, column 2
    // of row 1 is sample 9, which starts at byte 72 in an 8-byte band.
    const uint8_t* sample(uint32_t col, uint32_t row, uint16_t band) const {
        return planes[band].data() + (std::size_t{row} * stride + col) * sizes[band];
    }

    ZVIPixel props;
    uint32_t stride;
    uint32_t height;
    std::vector<uint32_t> sizes;
    std::vector<std::vector<uint8_t>> planes;
    // These point into this object's planes. A copied Raster gets planes of its own but keeps the
    // pointers to the first one's, so a buffer should be built on the original.
    std::vector<void*> pointers;
};

// A rectangle in samples; col + cols and row + rows are one past its last column and row.
struct Window {
    uint32_t col, row, cols, rows;
};

enum class Order { BIP, BIL, BSQ };

// The window's samples packed in one of the three layouts, each sample in its
// band's own size.
std::vector<uint8_t> naivePacked(const Raster& raster, const Window& w, Order order) {
    std::vector<uint8_t> out;
    // Takes window coordinates and adds the window's corner itself. It appends as many bytes as
    // the band's samples have, so bands of different sizes pack without padding.
    auto put = [&](uint32_t c, uint32_t r, uint16_t b) {
        const uint8_t* s = raster.sample(w.col + c, w.row + r, b);
        out.insert(out.end(), s, s + raster.sizes[b]);
    };
    const auto bands = static_cast<uint16_t>(raster.sizes.size());
    // Only the nesting of the loops sets the layouts apart, the innermost index varying fastest.
    // Two pixels A and B with bands 0 and 1 give A0 A1 B0 B1 in BIP and A0 B0 A1 B1 in the other
    // two, which part ways from the second row on: BIL goes on with the next band's row, BSQ with
    // the same band's next row.
    switch (order) {
    case Order::BIP:
        for (uint32_t r = 0; r < w.rows; ++r)
            for (uint32_t c = 0; c < w.cols; ++c)
                for (uint16_t b = 0; b < bands; ++b)
                    put(c, r, b);
        break;
    case Order::BIL:
        for (uint32_t r = 0; r < w.rows; ++r)
            for (uint16_t b = 0; b < bands; ++b)
                for (uint32_t c = 0; c < w.cols; ++c)
                    put(c, r, b);
        break;
    case Order::BSQ:
        for (uint16_t b = 0; b < bands; ++b)
            for (uint32_t r = 0; r < w.rows; ++r)
                for (uint32_t c = 0; c < w.cols; ++c)
                    put(c, r, b);
        break;
    }
    return out;
}

// True when every byte outside the window still holds the sentinel.
bool outsideUntouched(const Raster& raster, const Window& w) {
    // Needs a raster that was made without a generator. All bands are scanned over the full
    // stride, and each byte of a sample is looked at, so a write that spills by a single byte is
    // found.
    for (uint16_t b = 0; b < raster.sizes.size(); ++b) {
        for (uint32_t r = 0; r < raster.height; ++r) {
            for (uint32_t c = 0; c < raster.stride; ++c) {
                const bool inside =
                    c >= w.col && c < w.col + w.cols && r >= w.row && r < w.row + w.rows;
                if (inside) {
                    continue;
                }
                const uint8_t* s = raster.sample(c, r, b);
                for (uint32_t k = 0; k < raster.sizes[b]; ++k) {
                    if (s[k] != kSentinel) {
                        return false;
                    }
                }
            }
        }
    }
    return true;
}

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Four different sample sizes, 1, 8, 2 and 4 bytes, so an offset computed with another band's size
// lands in the wrong place.
const std::vector<ZVIDataType> kMixed = {ZVI_DATATYPE_UINT8, ZVI_DATATYPE_FLOAT64,
                                         ZVI_DATATYPE_UINT16, ZVI_DATATYPE_SINT32};
// One sample size but two data types. This lets interleaved exports work and still tells a check
// on type from a check on size.
const std::vector<ZVIDataType> kUniform = {ZVI_DATATYPE_UINT16, ZVI_DATATYPE_SINT16,
                                           ZVI_DATATYPE_UINT16};
// Windows for a 7 x 5 raster: all of it, an inner part, the very last sample, and full-width rows
// at the bottom edge.
const Window kWindows[] = {{0, 0, 7, 5}, {2, 1, 4, 3}, {6, 4, 1, 1}, {0, 3, 7, 2}};

TEST(SceneBufferTest, ConstructionForms) {
    ZVISceneBuffer empty;
    EXPECT_EQ(empty.getNumBands(), 0);
    EXPECT_EQ(empty.getNumCols(), 0u);
    EXPECT_EQ(empty.getRowStride(), 0u);
    EXPECT_EQ(empty.getBandBuffers(), nullptr);
    EXPECT_FALSE(empty.isOwning());

    // Null planes make the buffer own its memory, and without a stride argument rows are as wide
    // as the buffer.
    ZVISceneBuffer owned(makeProps(kMixed), 5, 3, nullptr);
    EXPECT_EQ(owned.getNumBands(), 4);
    EXPECT_EQ(owned.getRowStride(), 5u);
    EXPECT_TRUE(owned.isOwning());
    for (uint16_t b = 0; b < 4; ++b) {
        const auto* plane = static_cast<const uint8_t*>(owned.getBandData(b));
        // Zeroed, the spare sample included.
        for (std::size_t i = 0; i < (5 * 3 + 1) * zvDataTypeSize(kMixed[b]); ++i) {
            ASSERT_EQ(plane[i], 0) << "band " << b << " byte " << i;
        }
    }

    Raster raster(kMixed, 9, 6, nullptr);
    // The stride of 9 goes with planes wider than the buffer's 4 columns; the pointers are kept as
    // given.
    ZVISceneBuffer borrowed(raster.props, 4, 2, raster.pointers.data(), 9);
    EXPECT_FALSE(borrowed.isOwning());
    EXPECT_EQ(borrowed.getBandData(1), raster.pointers[1]);
    // The window starts at column 3, row 2 of the raster, so its sample (1, 2) is the raster's (4,
    // 4).
    ZVISceneBuffer inRaster(raster.props, 9, 6, 3, 2, 4, 3, raster.pointers.data());
    EXPECT_EQ(inRaster.getSampleAddress(1, 2, 2), raster.sample(4, 4, 2));
    // With null planes the same form allocates, and it keeps the raster's stride of 9 although the
    // window is 4 columns wide.
    ZVISceneBuffer ownedRaster(raster.props, 9, 6, 3, 2, 4, 3, nullptr);
    EXPECT_TRUE(ownedRaster.isOwning());
    EXPECT_EQ(ownedRaster.getRowStride(), 9u);
    EXPECT_EQ(ownedRaster.getNumCols(), 4u);

    ZVISceneBuffer late;
    // A stride of 2 cannot hold rows of 3 samples. The refusal leaves the object usable, as the
    // next init on it succeeds.
    EXPECT_EQ(late.init(raster.props, 3, 3, nullptr, 2), ZVI_STS_Core_InvalidArgument);
    ASSERT_EQ(late.init(raster.props, 3, 3, nullptr), 0);
    EXPECT_EQ(late.getRowStride(), 3u);
    // Releasing brings back the empty state, pixel properties included.
    late.release();
    EXPECT_EQ(late.getNumBands(), 0);
    EXPECT_EQ(late.getPixelProps().getNumBands(), 0);
}

TEST(SceneBufferTest, WindowsThatLeaveTheirRasterAreRefused) {
    Raster raster(kMixed, 9, 6, nullptr);
    ZVISceneBuffer whole(raster.props, 9, 6, raster.pointers.data());
    // The first two run past the right and bottom edges (5 + 5 > 9, 4 + 3 > 6) and the third
    // starts just after the last column. In the fourth, column plus width wraps to 1 in 32 bits,
    // so a bounds check on that sum would let it through.
    const Window bad[] = {{5, 0, 5, 1}, {0, 4, 1, 3}, {9, 0, 1, 1}, {0xFFFFFFFFu, 0, 2, 1}};
    for (const Window& w : bad) {
        // A try block instead of EXPECT_THROW, because the exception's code is checked too.
        try {
            ZVISceneBuffer window(whole, w.col, w.row, w.cols, w.rows);
            ADD_FAILURE() << "window at " << w.col << "," << w.row << " accepted";
        } catch (const ZVUtilException& e) {
            EXPECT_EQ(e.getCode(), ZVI_STS_Core_InvalidArgument);
        }
        EXPECT_THROW(ZVISceneBuffer(raster.props, 9, 6, w.col, w.row, w.cols, w.rows,
                                    raster.pointers.data()),
                     ZVUtilException);
    }
    // The raster's last sample is still a valid window, so the check must not be off by one.
    EXPECT_NO_THROW(ZVISceneBuffer(whole, 8, 5, 1, 1));
}

TEST(SceneBufferTest, SizesAndOffsetsUse64BitArithmetic) {
    // Never touched: the buffers only address it.
    static uint8_t base[16];
    void* planes[] = {base};
    const ZVIPixel props = makeProps({ZVI_DATATYPE_UINT16});
    // 70000 * 70000 is 4.9e9, more than 32 bits can count, so a pixel count or offset computed in
    // 32 bits would come out wrong.
    ZVISceneBuffer big(props, 70000, 70000, planes);
    EXPECT_EQ(big.getNumPixels(), 4900000000ull);
    ZVISceneBuffer window(big, 10, 69999, 5, 1);
    // Addresses are compared as integers and not read through, since base has 16 bytes and the
    // offsets lie gigabytes beyond it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(window.getBandData(0)),
              reinterpret_cast<uintptr_t>(base) + (69999ull * 70000 + 10) * 2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big.getSampleAddress(3, 69999, 0)),
              reinterpret_cast<uintptr_t>(base) + (69999ull * 70000 + 3) * 2);

    // Planes whose byte size does not fit are refused before any allocation.
    ZVISceneBuffer huge;
    // Eight bytes times nearly 2^64 samples exceeds even a 64-bit size. The status must be out of
    // memory and not a wrapped, small allocation.
    EXPECT_EQ(huge.init(makeProps({ZVI_DATATYPE_FLOAT64}), 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr),
              ZVI_STS_OutOfMemory);
    EXPECT_EQ(huge.getNumBands(), 0);
    // A constructor has no status to return, so the same refusal arrives as an exception.
    EXPECT_THROW(
        ZVISceneBuffer(makeProps({ZVI_DATATYPE_FLOAT64}), 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr),
        ZVUtilException);
}

TEST(SceneBufferTest, ExportsMatchTheNaiveLayouts) {
    std::mt19937 rng(42);
    for (const bool mixed : {false, true}) {
        const std::vector<ZVIDataType>& types = mixed ? kMixed : kUniform;
        Raster raster(types, 7, 5, &rng);
        for (const Window& w : kWindows) {
            SCOPED_TRACE(testing::Message() << types.size() << " bands, window " << w.col << ","
                                            << w.row << " " << w.cols << "x" << w.rows);
            ZVISceneBuffer whole(raster.props, 7, 5, raster.pointers.data());
            // A window of a borrowed buffer keeps the raster's stride of 7, so an export has to
            // skip the samples between its rows.
            ZVISceneBuffer buffer(whole, w.col, w.row, w.cols, w.rows);

            uint8_t* bsq = nullptr;
            ASSERT_EQ(buffer.exportBandSequential(&bsq), 0);
            const std::vector<uint8_t> expectedBsq = naivePacked(raster, w, Order::BSQ);
            EXPECT_EQ(std::vector<uint8_t>(bsq, bsq + expectedBsq.size()), expectedBsq);
            // The exports hand their block over to the caller, who frees it with delete[].
            delete[] bsq;

            uint8_t** blocks = nullptr;
            ASSERT_EQ(buffer.exportBandBuffers(&blocks), 0);
            // One block per band, joined in band order, is the band-sequential layout, so the same
            // expectation serves both exports.
            std::vector<uint8_t> joined;
            for (uint16_t b = 0; b < types.size(); ++b) {
                joined.insert(joined.end(), blocks[b],
                              blocks[b] + std::size_t{w.cols} * w.rows * raster.sizes[b]);
            }
            EXPECT_EQ(joined, expectedBsq);
            // The band count has to be passed along, as the array of blocks does not carry it.
            zvFreeBandBlocks(blocks, static_cast<uint16_t>(types.size()));

            ZVTestFaultStream bsqStream;
            ASSERT_EQ(buffer.writeBandSequential(&bsqStream), 0);
            EXPECT_EQ(bytesOf(bsqStream.contents()), expectedBsq);

            if (mixed) {
                // Sparse steps place every sample of any size and touch
                // nothing else.
                const uint32_t pixelStep = 9, rowStep = 9 * w.cols + 3, bandStep = rowStep * w.rows;
                std::vector<uint8_t> out(bandStep * types.size(), kSentinel);
                ASSERT_EQ(buffer.exportStrided(out.data(), pixelStep, rowStep, bandStep), 0);
                // Starts from sentinels as well, so the comparison covers the gaps and not just
                // the samples.
                std::vector<uint8_t> expected(out.size(), kSentinel);
                for (uint16_t b = 0; b < types.size(); ++b)
                    for (uint32_t r = 0; r < w.rows; ++r)
                        for (uint32_t c = 0; c < w.cols; ++c)
                            std::memcpy(&expected[bandStep * b + rowStep * r + pixelStep * c],
                                        raster.sample(w.col + c, w.row + r, b), raster.sizes[b]);
                EXPECT_EQ(out, expected);
                // Bands of mixed sizes have no interleaved export, so the checks below are for the
                // uniform bands.
                continue;
            }

            const uint32_t size = 2;
            const auto bands = static_cast<uint32_t>(types.size());
            // The steps alone choose the layout. For the 4 x 3 window with three 2-byte bands,
            // pixel, row and band steps are 6, 24, 2 for BIP, then 2, 24, 8 for BIL and 2, 8, 24
            // for BSQ.
            const struct {
                Order order;
                uint32_t pixelStep, rowStep, bandStep;
            } steps[] = {
                {Order::BIP, size * bands, size * bands * w.cols, size},
                {Order::BIL, size, size * bands * w.cols, size * w.cols},
                {Order::BSQ, size, size * w.cols, size * w.cols * w.rows},
            };
            for (const auto& s : steps) {
                // Exactly as large as the packed samples, so these layouts have no gaps.
                std::vector<uint8_t> out(std::size_t{size} * bands * w.cols * w.rows);
                ASSERT_EQ(buffer.exportStrided(out.data(), s.pixelStep, s.rowStep, s.bandStep), 0);
                EXPECT_EQ(out, naivePacked(raster, w, s.order));
            }

            uint8_t* bip = nullptr;
            ASSERT_EQ(buffer.exportInterleaved(&bip), 0);
            const std::vector<uint8_t> expectedBip = naivePacked(raster, w, Order::BIP);
            EXPECT_EQ(std::vector<uint8_t>(bip, bip + expectedBip.size()), expectedBip);
            delete[] bip;

            ZVTestFaultStream bipStream;
            ASSERT_EQ(buffer.writeInterleaved(&bipStream), 0);
            EXPECT_EQ(bytesOf(bipStream.contents()), expectedBip);
        }
    }
}

TEST(SceneBufferTest, ImportsMatchTheNaiveLayoutsAndStayInTheirWindow) {
    std::mt19937 rng(7);
    enum Source { Interleaved, Sequential, BandBlocks, ReadInterleaved, ReadSequential };
    for (const Source source :
         {Interleaved, Sequential, BandBlocks, ReadInterleaved, ReadSequential}) {
        for (const Window& w : kWindows) {
            SCOPED_TRACE(testing::Message()
                         << "source " << source << ", window " << w.col << "," << w.row);
            // The values come from the top left corner of one raster and go to the window's place
            // in another. For windows that start elsewhere, mixing up the two offsets would show.
            const Raster values(kMixed, 7, 5, &rng);
            Raster target(kMixed, 7, 5, nullptr);
            ZVISceneBuffer buffer(target.props, 7, 5, w.col, w.row, w.cols, w.rows,
                                  target.pointers.data());
            // The values of the window-sized corner of `values`.
            const Window corner{0, 0, w.cols, w.rows};
            const bool sequential = source == Sequential || source == ReadSequential;
            const std::vector<uint8_t> packed =
                naivePacked(values, corner, sequential ? Order::BSQ : Order::BIP);
            // The stream gets the packed bytes for all five sources, though only the two reading
            // ones use it.
            ZVTestFaultStream stream(std::string(packed.begin(), packed.end()));
            std::vector<std::vector<uint8_t>> blocks(kMixed.size());
            std::vector<const void*> blockPointers;
            for (uint16_t b = 0; b < kMixed.size(); ++b) {
                for (uint32_t r = 0; r < w.rows; ++r) {
                    const uint8_t* row = values.sample(0, r, b);
                    // The blocks are packed, w.cols samples to a row, while the rows they come
                    // from are 7 samples apart.
                    blocks[b].insert(blocks[b].end(), row, row + w.cols * values.sizes[b]);
                }
                // Taken after the block is complete, since inserting may move its memory.
                blockPointers.push_back(blocks[b].data());
            }
            switch (source) {
            case Interleaved:
                // Unlike the interleaved exports, importing interleaved data works with bands of
                // mixed sizes.
                ASSERT_EQ(buffer.importInterleaved(packed.data()), 0);
                break;
            case Sequential:
                ASSERT_EQ(buffer.importBandSequential(packed.data()), 0);
                break;
            case BandBlocks:
                ASSERT_EQ(buffer.importFromBandBuffers(blockPointers.data()), 0);
                break;
            case ReadInterleaved:
                ASSERT_EQ(buffer.readInterleaved(&stream), 0);
                break;
            case ReadSequential:
                ASSERT_EQ(buffer.readBandSequential(&stream), 0);
                break;
            }
            for (uint16_t b = 0; b < kMixed.size(); ++b)
                for (uint32_t r = 0; r < w.rows; ++r)
                    for (uint32_t c = 0; c < w.cols; ++c)
                        ASSERT_EQ(std::memcmp(target.sample(w.col + c, w.row + r, b),
                                              values.sample(c, r, b), values.sizes[b]),
                                  0);
            // The samples being right is half of the contract; a write beyond the window's rows or
            // columns would damage a neighbour in the shared raster.
            EXPECT_TRUE(outsideUntouched(target, w));
        }
    }
}

TEST(SceneBufferTest, WindowsReadAndWriteExactlyTheirSamples) {
    std::mt19937 rng(3);
    for (const Window& w : kWindows) {
        Raster raster(kMixed, 7, 5, &rng);
        ZVISceneBuffer whole(raster.props, 7, 5, raster.pointers.data());
        ZVISceneBuffer window(whole, w.col, w.row, w.cols, w.rows);
        // A window of a window: its offset adds to the outer one. Where there is more than one
        // column the first is dropped; a single column is kept, as dropping it would leave a width
        // of 0.
        ZVISceneBuffer nested(window, w.cols > 1 ? 1 : 0, 0, w.cols > 1 ? w.cols - 1 : 1, w.rows);
        for (uint16_t b = 0; b < kMixed.size(); ++b) {
            EXPECT_EQ(window.getSampleAddress(0, 0, b), raster.sample(w.col, w.row, b));
            // The far corner depends on the stride and on the row offset, which the first sample
            // alone does not test.
            EXPECT_EQ(window.getSampleAddress(w.cols - 1, w.rows - 1, b),
                      raster.sample(w.col + w.cols - 1, w.row + w.rows - 1, b));
            EXPECT_EQ(nested.getSampleAddress(0, 0, b),
                      raster.sample(w.col + (w.cols > 1 ? 1 : 0), w.row, b));
        }
        // zeroFill on the window: the window is zero, the rest unchanged.
        Raster sentinel(kMixed, 7, 5, nullptr);
        // The zero fill gets a raster of sentinels of its own, because random bytes could not tell
        // a stray write from an original zero.
        ZVISceneBuffer sentinelWhole(sentinel.props, 7, 5, sentinel.pointers.data());
        ZVISceneBuffer sentinelWindow(sentinelWhole, w.col, w.row, w.cols, w.rows);
        sentinelWindow.zeroFill();
        EXPECT_TRUE(outsideUntouched(sentinel, w));
        for (uint16_t b = 0; b < kMixed.size(); ++b)
            for (uint32_t r = 0; r < w.rows; ++r)
                for (uint32_t c = 0; c < w.cols; ++c)
                    for (uint32_t k = 0; k < sentinel.sizes[b]; ++k)
                        ASSERT_EQ(sentinel.sample(w.col + c, w.row + r, b)[k], 0);
    }
}

TEST(SceneBufferTest, FillsTakeEachBandFromItsBandIndex) {
    // Bands 2 and 0 of a three-band image.
    ZVIPixel image = makeProps({ZVI_DATATYPE_UINT16, ZVI_DATATYPE_UINT8, ZVI_DATATYPE_UINT16});
    image.setSampleUInt16(0, 1111);
    image.setSampleUInt8(1, 22);
    image.setSampleUInt16(2, 3333);
    // Band indexes 2 and 0 in that order, width 3 and stride 4, so position, index and stride
    // cannot be mistaken for one another.
    ZVISceneBuffer buffer(makeProps({ZVI_DATATYPE_UINT16, ZVI_DATATYPE_UINT16}, {2, 0}), 3, 2,
                          nullptr, 4);
    // Maps a band index of the image to the band's position in this buffer, and gives -1 when the
    // buffer does not hold that band.
    EXPECT_EQ(buffer.findBand(0), 1);
    EXPECT_EQ(buffer.findBand(2), 0);
    EXPECT_EQ(buffer.findBand(1), -1);
    EXPECT_EQ(buffer.getBandIndex(0), 2);

    // The pixel is read by band index: position 0 takes band 2's 3333 and position 1 takes band
    // 0's 1111. Band 1 is not asked for, so its uint8 type is no obstacle.
    ASSERT_EQ(buffer.fill(image), 0);
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            uint16_t v0 = 0, v1 = 0;
            std::memcpy(&v0, buffer.getSampleAddress(c, r, 0), 2);
            std::memcpy(&v1, buffer.getSampleAddress(c, r, 1), 2);
            // Column 3 lies between the width and the stride: untouched.
            EXPECT_EQ(v0, c < 3 ? 3333 : 0);
            EXPECT_EQ(v1, c < 3 ? 1111 : 0);
        }
    }

    // The target needs bands 2 and 0 as uint16. The first pixel has no band 2, the second has it
    // as sint16.
    const struct {
        const char* name;
        ZVIPixel pixel;
        ZVStatus status;
    } bad[] = {
        {"too few bands", makeProps({ZVI_DATATYPE_UINT16, ZVI_DATATYPE_UINT8}),
         ZVI_STS_Core_ImpedanceBandCount},
        {"other data type",
         makeProps({ZVI_DATATYPE_UINT16, ZVI_DATATYPE_UINT8, ZVI_DATATYPE_SINT16}),
         ZVI_STS_Core_ImpedanceDataType},
    };
    ZVIMask mask;
    // The mask has rows but no runs, so nothing would be filled anyway. The error status below
    // shows that the pixel is checked all the same.
    ASSERT_EQ(mask.reset(2), 0);
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        ZVIPixel pixel = c.pixel;
        pixel.setAllFromDouble(77);
        ZVISceneBuffer target(makeProps({ZVI_DATATYPE_UINT16, ZVI_DATATYPE_UINT16}, {2, 0}), 3, 2,
                              nullptr);
        EXPECT_EQ(target.fill(pixel), c.status);
        EXPECT_EQ(target.fillUnderMask(mask, pixel), c.status);
        // The unchecked single-band form skips a band the pixel lacks.
        target.fillBand(pixel, 0);
        for (uint16_t b = 0; b < 2; ++b) {
            // Position 0 wants band 2. The short pixel lacks it and leaves 0; the other has it as
            // sint16, and 77 has the same 16 bits in both types. Position 1 stays 0 because just
            // one band was filled.
            const bool filled = b == 0 && c.status == ZVI_STS_Core_ImpedanceDataType;
            uint16_t v = 0;
            std::memcpy(&v, target.getSampleAddress(2, 1, b), 2);
            EXPECT_EQ(v, filled ? 77 : 0) << "band " << b;
        }
    }
}

TEST(SceneBufferTest, FillsEverySampleSize) {
    for (const ZVIDataType type :
         {ZVI_DATATYPE_SINT8, ZVI_DATATYPE_SINT16, ZVI_DATATYPE_SINT32, ZVI_DATATYPE_FLOAT64}) {
        SCOPED_TRACE(type);
        ZVIPixel pixel = makeProps({type});
        // In the wider types -5 has bytes that differ from each other, so filling with one
        // repeated byte would not pass. 0.625 is exact in binary.
        pixel.setAllFromDouble(type == ZVI_DATATYPE_FLOAT64 ? 0.625 : -5);
        // The pixel serves twice, as the buffer's properties here and as the fill value below.
        ZVISceneBuffer buffer(pixel, 37, 3, nullptr);
        ASSERT_EQ(buffer.fill(pixel), 0);
        const uint32_t size = zvDataTypeSize(type);
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t c = 0; c < 37; ++c)
                ASSERT_EQ(
                    std::memcmp(buffer.getSampleAddress(c, r, 0), pixel.getSampleValuePtr(0), size),
                    0);
        buffer.zeroBand(0);
        EXPECT_EQ(*static_cast<const uint8_t*>(buffer.getSampleAddress(36, 2, 0)), 0);
    }
}

TEST(SceneBufferTest, MaskedFillsAndCopiesClipEachRun) {
    ZVIMask mask;
    ASSERT_EQ(mask.reset(3), 0);
    // Stores runs as they are, negative or too long ones included, since clipping is the job of
    // the code under test. The list passes to the mask.
    auto setRow = [&](uint32_t row, std::vector<ZVIRun> runs) {
        ZVIRunList* list = zvAllocRunList(static_cast<uint32_t>(runs.size()));
        std::memcpy(list->getRuns(), runs.data(), runs.size() * sizeof(ZVIRun));
        mask.setRow(row, list);
    };
    // At width 7, -3..1 becomes columns 0 and 1, and 6..40 becomes column 6. In the other row 7..9
    // lies wholly outside and must write nothing.
    setRow(0, {{-3, 1}, {4, 4}, {6, 40}});
    setRow(2, {{2, 3}, {7, 9}});
    // Row 1 has no runs; the buffer has a fourth row the mask does not reach.
    const char* const expected[] = {"XX..X.X", ".......", "..XX...", "......."};

    ZVIPixel pixel = makeProps({ZVI_DATATYPE_UINT8});
    pixel.setSampleUInt8(0, 'X');
    ZVISceneBuffer filled(pixel, 7, 4, nullptr);
    ZVIPixel dot = pixel;
    dot.setSampleUInt8(0, '.');
    ASSERT_EQ(filled.fill(dot), 0);
    // The dots come first, so that what the runs leave alone can be told from what they fill.
    ASSERT_EQ(filled.fillUnderMask(mask, pixel), 0);

    // The same runs copied from a wider source: only the overlap's columns.
    ZVISceneBuffer source(pixel, 12, 4, nullptr);
    ASSERT_EQ(source.fill(pixel), 0);
    // One row more than the source and two more than the mask, so the copy has to stop at the
    // shortest of the three.
    ZVISceneBuffer copied(pixel, 7, 5, nullptr);
    ASSERT_EQ(copied.fill(dot), 0);
    ASSERT_EQ(copied.importBandMasked(0, source, 0, &mask), 0);

    for (uint32_t r = 0; r < 4; ++r) {
        std::string rowFilled, rowCopied;
        for (uint32_t c = 0; c < 7; ++c) {
            rowFilled += *static_cast<const char*>(filled.getSampleAddress(c, r, 0));
            rowCopied += *static_cast<const char*>(copied.getSampleAddress(c, r, 0));
        }
        EXPECT_EQ(rowFilled, expected[r]) << "row " << r;
        EXPECT_EQ(rowCopied, expected[r]) << "row " << r;
    }
}

TEST(SceneBufferTest, ImportDataCopiesTheOverlap) {
    std::mt19937 rng(11);
    const Raster values(kUniform, 6, 4, &rng);
    ZVISceneBuffer source(values.props, 6, 4, values.pointers.data());
    // Smaller than the 6 x 4 source, equal to it, larger, and narrower but taller. The last one
    // overlaps in 3 x 4, so each direction needs its own minimum.
    const struct { uint32_t cols, rows; } sizes[] = {{4, 2}, {6, 4}, {8, 6}, {3, 5}};
    for (const auto& s : sizes) {
        Raster target(kUniform, s.cols, s.rows, nullptr);
        ZVISceneBuffer buffer(target.props, s.cols, s.rows, target.pointers.data());
        ASSERT_EQ(buffer.importData(source), 0);
        const Window overlap{0, 0, std::min(s.cols, 6u), std::min(s.rows, 4u)};
        // Samples beyond the overlap must keep their old content instead of being cleared.
        EXPECT_TRUE(outsideUntouched(target, overlap));
        for (uint16_t b = 0; b < 3; ++b)
            for (uint32_t r = 0; r < overlap.rows; ++r)
                for (uint32_t c = 0; c < overlap.cols; ++c)
                    ASSERT_EQ(std::memcmp(target.sample(c, r, b), values.sample(c, r, b), 2), 0);
    }

    // Layout checks come first: a band count or data type that does not
    // match copies nothing.
    ZVISceneBuffer twoBands(makeProps({ZVI_DATATYPE_UINT16, ZVI_DATATYPE_SINT16}), 6, 4, nullptr);
    EXPECT_EQ(twoBands.importData(source), ZVI_STS_Core_ImpedanceBandCount);
    ZVISceneBuffer otherType(
        makeProps({ZVI_DATATYPE_UINT16, ZVI_DATATYPE_UINT16, ZVI_DATATYPE_UINT16}), 6, 4, nullptr);
    // uint16 and sint16 have the same size, so it is the type and not the size that is compared
    // here.
    EXPECT_EQ(otherType.importData(source), ZVI_STS_Core_ImpedanceDataType);
    EXPECT_EQ(*static_cast<const uint16_t*>(otherType.getSampleAddress(0, 0, 0)), 0);
}

TEST(SceneBufferTest, BandsOfOtherSampleSizesAreNeverCopied) {
    // The alpha bands are not compared by the layout check; their sizes
    // differ, and a copy would read past the source's plane.
    std::vector<ZVISample> rgba16 = {
        {0, ZVI_SAMPLECOLOR_RED, ZVI_DATATYPE_UINT8, nullptr},
        {1, ZVI_SAMPLECOLOR_GREEN, ZVI_DATATYPE_UINT8, nullptr},
        {2, ZVI_SAMPLECOLOR_BLUE, ZVI_DATATYPE_UINT8, nullptr},
        {3, ZVI_SAMPLECOLOR_ALPHA, ZVI_DATATYPE_UINT8, nullptr},
    };
    const ZVIPixel narrowAlpha(rgba16.data(), 4, ZVI_COLORSPACE_RGB_ALPHA);
    rgba16[3] = ZVISample(3, ZVI_SAMPLECOLOR_ALPHA, ZVI_DATATYPE_UINT16, nullptr);
    const ZVIPixel wideAlpha(rgba16.data(), 4, ZVI_COLORSPACE_RGB_ALPHA);
    // Establishes the premise: with alpha left out, the two layouts pass as equal. The refusals
    // below therefore have to come from a comparison of the alpha bands themselves.
    ASSERT_EQ(wideAlpha.checkImpedanceIgnoringAlpha(narrowAlpha), 0);

    ZVISceneBuffer source(narrowAlpha, 64, 4, nullptr);
    ZVISceneBuffer target(wideAlpha, 64, 4, nullptr);
    EXPECT_EQ(target.importData(source), ZVI_STS_Core_ImpedanceDataType);
    EXPECT_EQ(target.importBand(3, source, 3), ZVI_STS_Core_ImpedanceDataType);
    // Copying alpha into red is fine, as both are uint8; the colour a band stands for does not
    // matter. Band 4 on the next line does not exist in the target.
    EXPECT_EQ(target.importBand(0, source, 3), 0);
    EXPECT_EQ(target.importBand(4, source, 0), ZVI_STS_Core_InvalidArgument);
}

TEST(SceneBufferTest, ShortStreamReadsFailAndLeaveTheBufferAlone) {
    // With 0 the stream merely comes up short and the buffer supplies the general reading error; a
    // non-zero error of the stream has to come through unchanged.
    for (const int32_t injected : {0, 145012}) {
        for (const bool sequential : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "injected " << injected << " sequential " << sequential);
            // The buffer needs 5 * 4 * 3 * 2 = 120 bytes, and 200 are there, so it is the limit of
            // 50 that makes the read fail.
            ZVTestFaultStream stream(std::string(200, '\x7F'));
            stream.limitReads(50);
            stream.setInjectedError(injected);
            ZVISceneBuffer buffer(makeProps(kUniform), 5, 4, nullptr);
            const ZVStatus status =
                sequential ? buffer.readBandSequential(&stream) : buffer.readInterleaved(&stream);
            EXPECT_EQ(status, injected == 0 ? ZVI_STS_Core_ErrorReadingFile : injected);
            // 50 bytes would cover the whole first band of 40 in sequential order, yet no sample
            // may change: a failed read must not leave a half-filled buffer.
            for (uint16_t b = 0; b < 3; ++b)
                for (uint32_t i = 0; i < 20; ++i)
                    ASSERT_EQ(static_cast<const uint16_t*>(buffer.getBandData(b))[i], 0);
        }
    }

    // A stream that simply holds too little fails the same way.
    ZVTestFaultStream tooShort(std::string(10, 'a'));
    ZVISceneBuffer buffer(makeProps(kUniform), 5, 4, nullptr);
    // Any error will do here, as the stream has no limit or injected error and just runs out after
    // 10 bytes.
    EXPECT_NE(buffer.readInterleaved(&tooShort), 0);
}

TEST(SceneBufferTest, ShortStreamWritesFail) {
    for (const int32_t injected : {0, 145012}) {
        for (const bool sequential : {false, true}) {
            ZVTestFaultStream stream;
            // 17 of 120 bytes, an odd number, so the write stops in the middle of a 2-byte sample.
            stream.limitWrites(17);
            stream.setInjectedError(injected);
            ZVISceneBuffer buffer(makeProps(kUniform), 5, 4, nullptr);
            const ZVStatus status =
                sequential ? buffer.writeBandSequential(&stream) : buffer.writeInterleaved(&stream);
            EXPECT_EQ(status, injected == 0 ? ZVI_STS_Core_ErrorWritingFile : injected);
        }
    }
}

TEST(SceneBufferTest, InterleavedExportsNeedOneSampleSize) {
    // The memory export refuses float64, which the stream write accepts. Both refuse bands of
    // different sizes, whichever is the wider one, so a check that looked at the first band alone
    // would not do. Types of equal size may differ, as float32 and sint32 do.
    const struct {
        const char* name;
        std::vector<ZVIDataType> types;
        ZVStatus exportStatus;
        ZVStatus writeStatus;
    } cases[] = {
        {"uint8", {ZVI_DATATYPE_UINT8, ZVI_DATATYPE_UINT8}, 0, 0},
        {"float32", {ZVI_DATATYPE_FLOAT32, ZVI_DATATYPE_SINT32}, 0, 0},
        {"float64", {ZVI_DATATYPE_FLOAT64}, ZVI_STS_Core_UnsupportedDataType, 0},
        {"mixed sizes",
         {ZVI_DATATYPE_UINT8, ZVI_DATATYPE_UINT16},
         ZVI_STS_Core_UnsupportedDataType,
         ZVI_STS_Core_UnsupportedDataType},
        {"wider first band",
         {ZVI_DATATYPE_UINT16, ZVI_DATATYPE_UINT8},
         ZVI_STS_Core_UnsupportedDataType,
         ZVI_STS_Core_UnsupportedDataType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZVISceneBuffer buffer(makeProps(c.types), 9, 3, nullptr);
        // Starts as null so that a refusal can be told by the pointer; delete[] on null does
        // nothing.
        uint8_t* memory = nullptr;
        EXPECT_EQ(buffer.exportInterleaved(&memory), c.exportStatus);
        // A refusal hands out no block.
        EXPECT_EQ(memory == nullptr, c.exportStatus != 0);
        delete[] memory;
        ZVTestFaultStream stream;
        EXPECT_EQ(buffer.writeInterleaved(&stream), c.writeStatus);
        // 9 * 3 = 27 pixels at the bytes of one pixel each. A refused write must leave the stream
        // empty, without a partial row.
        EXPECT_EQ(stream.contents().size(),
                  c.writeStatus == 0 ? 27u * buffer.getPixelProps().getNumBytes() : 0u);
    }
}

TEST(SceneBufferTest, ByteSwapReversesEachSample) {
    std::mt19937 rng(5);
    Raster raster(kMixed, 7, 5, &rng);
    // The copy has its own planes, which the swap below does not reach.
    const Raster original = raster;
    ZVISceneBuffer whole(raster.props, 7, 5, raster.pointers.data());
    // The window leaves a border of one sample on every side, where the bytes must stay in order.
    ZVISceneBuffer window(whole, 1, 1, 5, 3);
    window.byteSwap();
    for (uint16_t b = 0; b < kMixed.size(); ++b) {
        for (uint32_t r = 0; r < 5; ++r) {
            for (uint32_t c = 0; c < 7; ++c) {
                const bool inside = c >= 1 && c < 6 && r >= 1 && r < 4;
                const uint32_t size = raster.sizes[b];
                for (uint32_t k = 0; k < size; ++k) {
                    // Inside the window byte k comes from the mirrored place: in a 4-byte sample
                    // byte 0 was byte 3. One-byte samples stay as they are.
                    const uint32_t from = inside ? size - 1 - k : k;
                    ASSERT_EQ(raster.sample(c, r, b)[k], original.sample(c, r, b)[from]);
                }
            }
        }
    }
    // Reversing twice restores each sample, so the planes must equal the originals in full.
    window.byteSwap();
    EXPECT_EQ(raster.planes, original.planes);
}

TEST(SceneBufferTest, EnsureCapacity) {
    const ZVIPixel props = makeProps({ZVI_DATATYPE_UINT16, ZVI_DATATYPE_FLOAT64});
    Raster raster({ZVI_DATATYPE_UINT16, ZVI_DATATYPE_FLOAT64}, 6, 6, nullptr);
    ZVISceneBuffer borrowed(props, 4, 4, raster.pointers.data());
    // Growing needs planes that the buffer owns and that are packed. The borrowed buffer, the
    // window into another buffer and the owned one with stride 6 for 4 columns are all refused.
    EXPECT_EQ(borrowed.ensureCapacity(8, 8), ZVI_STS_Failure);
    ZVISceneBuffer owned(props, 4, 3, nullptr);
    ZVISceneBuffer window(owned, 0, 0, 2, 2);
    EXPECT_EQ(window.ensureCapacity(8, 8), ZVI_STS_Failure);
    ZVISceneBuffer strided(props, 4, 3, nullptr, 6);
    EXPECT_EQ(strided.ensureCapacity(8, 8), ZVI_STS_Failure);

    ZVIPixel value = props;
    value.setSampleUInt16(0, 513);
    value.setSampleFloat64(1, 0.5);
    ASSERT_EQ(owned.fill(value), 0);
    // A request that fits in both directions changes nothing: 2 x 2 leaves 4 x 3. Otherwise the
    // size becomes the request itself and not the larger of each side. 3 x 11 shows this: it has
    // fewer samples than 4 x 10 but more rows, and the width drops to 3.
    const struct {
        uint32_t cols, rows;
        uint32_t expectCols, expectRows;
    } steps[] = {{2, 2, 4, 3}, {4, 3, 4, 3}, {4, 10, 4, 10}, {3, 11, 3, 11}, {9, 9, 9, 9}};
    for (const auto& s : steps) {
        ASSERT_EQ(owned.ensureCapacity(s.cols, s.rows), 0);
        EXPECT_EQ(owned.getNumCols(), s.expectCols);
        EXPECT_EQ(owned.getNumRows(), s.expectRows);
        EXPECT_EQ(owned.getRowStride(), s.expectCols);
        // Every sample and the spare one after them can be written.
        for (uint16_t b = 0; b < 2; ++b) {
            auto* plane = static_cast<uint8_t*>(owned.getBandData(b));
            const std::size_t size = b == 0 ? 2 : 8;
            // Writes the sample just after the last pixel, which must exist after each step
            // whether or not the planes were replaced. The lowest place written is sample 12, so
            // the first twelve stay intact.
            std::memset(plane + std::size_t{s.expectCols} * s.expectRows * size, 0xEE, size);
        }
    }
    // The first twelve samples kept their place as a flat sequence.
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(static_cast<const uint16_t*>(owned.getBandData(0))[i], 513);
        EXPECT_EQ(static_cast<const double*>(owned.getBandData(1))[i], 0.5);
    }
}

// Owned planes beyond what one strip may take are refused before any is
// allocated, when the buffer is made and when it grows; the buffer stays as
// it was.
TEST(SceneBufferTest, OwnedPlanesBeyondTheStripLimitAreRefused) {
    const ZVIPixel props = makeProps({ZVI_DATATYPE_FLOAT64, ZVI_DATATYPE_UINT8});
    // Rows of 65,536 nine-byte pixels, just past the limit.
    const auto rows = static_cast<uint32_t>(zvStripMemoryLimit() / (65536 * 9) + 1);
    ZVISceneBuffer refused;
    EXPECT_EQ(refused.init(props, 65536, rows, nullptr), ZVI_STS_OutOfMemory);
    EXPECT_EQ(refused.getNumBands(), 0);
    EXPECT_THROW(ZVISceneBuffer(props, 65536, rows, nullptr), ZVUtilException);

    ZVISceneBuffer owned(props, 4, 3, nullptr);
    // The refusal comes before the old planes are given up, so the size is unchanged and a modest
    // request afterwards still succeeds.
    EXPECT_EQ(owned.ensureCapacity(65536, rows), ZVI_STS_OutOfMemory);
    EXPECT_EQ(owned.getNumCols(), 4u);
    EXPECT_EQ(owned.getNumRows(), 3u);
    EXPECT_EQ(owned.ensureCapacity(8, 8), 0);
}

TEST(SceneBufferTest, RoundUpToMultiple) {
    const struct {
        // Exact multiples stay put, 0 among them, and others go up: 5 becomes 8 for 4. A multiple
        // of 0 returns the value unchanged, so it needs handling before any division.
        uint32_t value, multiple, expected;
    } cases[] = {{5, 4, 8}, {8, 4, 8}, {7, 1, 7}, {7, 0, 7}, {0, 4, 0}, {1, 3, 3}, {13, 13, 13}};
    for (const auto& c : cases) {
        EXPECT_EQ(zvRoundUpToMultiple(c.value, c.multiple), c.expected)
            << c.value << " " << c.multiple;
    }
}

} // namespace
