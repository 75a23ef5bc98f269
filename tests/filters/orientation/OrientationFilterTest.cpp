// The orientation filter against the eight orientations worked out here
// independently, read whole, in strips and in windows.
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestStageTools.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "filters/orientation/ZVIApplyOrientationFilter.h"
#include "metadata/ZVIModificationFlags.h"
#include <cstring>

#include <gtest/gtest.h>

namespace Zenvarlabs {
namespace {

// Source (row, col) that output (r, c) shows, for a W x H source.
void sourceOf(int orientation, int r, int c, int W, int H, int* row, int* col) {
    // Each case inverts the orientation, going from an output position back to the source sample
    // it must show. Cases 2 to 4 keep the axes; in cases 5 to 8 the output row selects a source
    // column, so r runs to W - 1 and c to H - 1.
    switch (orientation) {
    case 2:
        *row = r;
        *col = W - 1 - c;
        break;
    case 3:
        *row = H - 1 - r;
        *col = W - 1 - c;
        break;
    case 4:
        *row = H - 1 - r;
        *col = c;
        break;
    case 5:
        *row = c;
        *col = r;
        break;
    // With W = 7 and H = 5, output (0, 0) shows source (4, 0), the bottom left sample, and output
    // (0, 4) shows (0, 0).
    case 6:
        *row = H - 1 - c;
        *col = r;
        break;
    case 7:
        *row = H - 1 - c;
        *col = W - 1 - r;
        break;
    // With W = 7, output (0, 0) shows source (0, 6), the top right sample.
    case 8:
        *row = c;
        *col = W - 1 - r;
        break;
    default:
        *row = r;
        *col = c;
        break;
    }
}

template <typename T>
T sampleAt(const ZVISceneBuffer& buffer, uint16_t band, int col, int row) {
    // The row stride is applied to a typed pointer, so it counts samples, not bytes. T must match
    // the buffer's data type.
    return static_cast<const T*>(buffer.getBandData(band))[row * buffer.getRowStride() + col];
}

struct Layout {
    ZVIColorSpace colorSpace;
    uint16_t bands;
    ZVIDataType type;
};

TEST(OrientationFilterTest, EveryOrientationWholeAndInStrips) {
    // The sides differ, so an output that forgets to swap width and height for orientations 5 to 8
    // fails the size checks.
    const int W = 7;
    const int H = 5;
    const Layout layouts[] = {{ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8},
                              {ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16},
                              {ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT64}};
    for (const Layout& layout : layouts) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(::testing::Message()
                         << "orientation " << orientation << " type " << layout.type);
            const ZVIPixel props(layout.colorSpace, layout.bands, layout.type);
            ZVIImageStage* stage = ZVTestMemoryReader::create(props, W, H);
            ASSERT_EQ(zvApplyOrientation(&stage, orientation), 0);
            // The reference is made only after the call, because the call takes the pointer's
            // address and may put a different stage there.
            ZVIRef<ZVIImageStage> held(stage);
            const bool turned = orientation >= 5;
            const int outW = turned ? H : W;
            const int outH = turned ? W : H;
            ASSERT_EQ(stage->getWidth(), static_cast<uint32_t>(outW));
            ASSERT_EQ(stage->getHeight(), static_cast<uint32_t>(outH));
            // Orientation 1 must not report reprojection, while the other seven must.
            EXPECT_EQ((stage->getModifications(ZVIScene(0, 0, outW, outH, 1.0)) &
                       ZVI_MODIFICATION_REPROJECTED) != 0,
                      orientation != 1);
            // Strips of 2 rows (the filter's own height for a transpose).
            if (!turned) {
                // Five rows do not divide by 2, so the last strip has a single row.
                ASSERT_EQ(stage->setStripHeight(2), 0);
            }
            ZVISceneBuffer whole(props, outW, outH, nullptr);
            ASSERT_EQ(zvTestReadStrips(*stage, props, ZVIScene(0, 0, outW, outH, 1.0), &whole), 0);
            for (int r = 0; r < outH; ++r) {
                for (int c = 0; c < outW; ++c) {
                    int row = 0;
                    int col = 0;
                    sourceOf(orientation, r, c, W, H, &row, &col);
                    for (uint16_t b = 0; b < layout.bands; ++b) {
                        // The pattern is taken at the source position, then narrowed by a cast to
                        // the layout's type; for 8-bit data only the low byte counts.
                        const uint64_t v = ZVTestMemoryReader::patternValue(b, col, row);
                        if (layout.type == ZVI_DATATYPE_UINT8) {
                            ASSERT_EQ(sampleAt<uint8_t>(whole, b, c, r), static_cast<uint8_t>(v));
                        } else if (layout.type == ZVI_DATATYPE_UINT16) {
                            ASSERT_EQ(sampleAt<uint16_t>(whole, b, c, r), static_cast<uint16_t>(v));
                        } else {
                            // The 64 pattern bits are reinterpreted as a double, not converted.
                            // The comparison is bytewise because such bits may form a NaN, which
                            // is unequal even to itself.
                            double expected = 0;
                            std::memcpy(&expected, &v, sizeof expected);
                            const double got = sampleAt<double>(whole, b, c, r);
                            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
                        }
                    }
                }
            }
            // A window: columns 1-2, rows 1-3.
            ZVISceneBuffer window(props, 2, 3, nullptr);
            // The smallest output side is 5, so this window fits for each orientation. It is
            // compared, in band 0, with the whole read already checked above.
            ASSERT_EQ(stage->read(ZVIScene(1, 1, 2, 3, 1.0), window), 0);
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 2; ++c) {
                    EXPECT_EQ(std::memcmp(window.getSampleAddress(c, r, 0),
                                          whole.getSampleAddress(c + 1, r + 1, 0),
                                          props.getSample(0).getNumBytes()),
                              0);
                }
            }
        }
    }
}

TEST(OrientationFilterTest, ValuesThatLeaveTheStage) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(4, 2));
    // Values outside 1 to 8 count as success here and leave the caller's pointer alone, just as
    // the identity does.
    for (int orientation : {-1, 0, 1, 9}) {
        ZVIImageStage* stage = reader.get();
        EXPECT_EQ(zvApplyOrientation(&stage, orientation), 0);
        EXPECT_EQ(stage, reader.get());
    }
    ZVIRef<ZVIApplyOrientationFilter> filter(ZVIApplyOrientationFilter::create());
    // The filter itself is stricter than the helper: the identity gives 1 and an orientation out
    // of range gives 3, so callers can tell them apart.
    EXPECT_EQ(filter->initialize(reader.get(), 1), 1);
    ZVIRef<ZVIApplyOrientationFilter> other(ZVIApplyOrientationFilter::create());
    EXPECT_EQ(other->initialize(reader.get(), 9), 3);
    // No Exif blob: the stage stays.
    ZVIImageStage* stage = reader.get();
    EXPECT_EQ(zvApplyExifOrientation(&stage), 0);
    EXPECT_EQ(stage, reader.get());
}

TEST(OrientationFilterTest, MirroredColumnsMapToTheFarSide) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(100, 10));
    ZVIRef<ZVIApplyOrientationFilter> filter(ZVIApplyOrientationFilter::create());
    ASSERT_EQ(filter->initialize(reader.get(), 2), 0);
    ZVIScene mapped;
    // Output columns 0 to 9 show source columns 99 down to 90. The mapped scene still runs left to
    // right, so its left edge is 90 and its right edge 99.
    ASSERT_EQ(filter->mapToSource(ZVIScene(0, 0, 10, 10, 1.0), &mapped), 0);
    EXPECT_EQ(mapped.getUpperLeftCol(), 90);
    EXPECT_EQ(mapped.getUpperRightCol(), 99);
}

} // namespace
} // namespace Zenvarlabs
