/*
 * Tests an image reader that computes its pixels from a constant, a ramp along one axis or a
 * diagonal ramp. A typical test builds a reader with makeReader, chooses a pattern, reads a scene
 * into a buffer and compares samples with values worked out by hand or by expectedRamp. Choosing
 * and reading are separate steps: the setters accept a pattern that does not fit the image, and
 * the read then reports the error. Tables of cases cover the ramp arithmetic, strip-by-strip
 * writing, data types and magnifications, and the last test counts the references held on a mask
 * source.
 */
#include "formats/pattern/ZVIPatternImageReader.h"

#include "core/ZVIGeoCoord.h"
#include "core/ZVIMaskSource.h"
#include "core/ZVINullImageWriter.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "metadata/ZVIMetadataDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

ZVIPixel rgb8(uint8_t r, uint8_t g, uint8_t b) {
    ZVIPixel pixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    pixel.setSampleUInt8(0, r);
    pixel.setSampleUInt8(1, g);
    pixel.setSampleUInt8(2, b);
    return pixel;
}

// The value goes in as a double and is stored in the pixel's own type, so one helper serves the
// integer and the float cases.
ZVIPixel grayOf(ZVIDataType type, double value) {
    ZVIPixel pixel(ZVI_COLORSPACE_GRAY, 1, type);
    pixel.setAllFromDouble(value);
    return pixel;
}

// The checks are EXPECT rather than ASSERT because GoogleTest's fatal assertions need a function
// returning void. The wide flag decides which magnifications the reader accepts: without it only
// scenes at 1.0 pass in these tests, so cases at other scales must ask for it.
ZVIRef<ZVIPatternImageReader> makeReader(const ZVIPixel& props, uint32_t width, uint32_t height,
                                         bool wide) {
    ZVIRef<ZVIPatternImageReader> reader(ZVIPatternImageReader::create());
    EXPECT_TRUE(reader);
    EXPECT_EQ(reader->initialize(props, width, height, wide), 0);
    return reader;
}

// The band counts positions in the buffer, not bands of the image; the two differ when the buffer
// holds a subset. The sample is a local copy that supplies the data type, and the raw bytes at the
// address are then loaded into it, so any type comes back as a double.
double sampleAt(const ZVISceneBuffer& buffer, uint32_t col, uint32_t row, uint16_t band) {
    ZVISample sample = buffer.getPixelProps().getSample(band);
    sample.setValueRaw(buffer.getSampleAddress(col, row, band));
    return sample.getValueAsDouble();
}

// The ramp as written out: v x position / divisor in 64 bits, held to the
// integer type's range; float32 in float.
double expectedRamp(ZVIDataType type, double v, int64_t position, int64_t divisor) {
    if (type == ZVI_DATATYPE_FLOAT32) {
        // The operations and their order matter here, since the strip test compares with exact
        // equality: multiplying first and dividing last, all in float, rounds differently from the
        // same formula in double.
        return static_cast<float>(position) * static_cast<float>(v) / static_cast<float>(divisor);
    }
    // Multiplying before dividing keeps the precision, and the division drops the fraction: 255 x
    // 10 / 100 gives 25. The product needs 64 bits, as 65535 x 39999 is 2621334465, above the
    // int32 maximum of 2147483647.
    const int64_t value = static_cast<int64_t>(v) * position / divisor;
    // Positions past the full-resolution size give values above the type's range: for uint8, 200 x
    // 128 / 100 is 256 and is held at 255.
    return static_cast<double>(std::clamp<int64_t>(value, 0, int64_t(zvDataTypeMaxValue(type))));
}

TEST(PatternImageReaderTest, ANewReaderHasNoPatternAndCannotBeRead) {
    ZVIRef<ZVIPatternImageReader> reader(ZVIPatternImageReader::create());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->getPatternMode(), ZVI_PATTERN_NONE);
    EXPECT_EQ(reader->getPatternPixel(), nullptr);
    EXPECT_EQ(reader->getInputName(), nullptr);
    EXPECT_EQ(reader->getMaskSource(), nullptr);
    EXPECT_TRUE(reader->decodesBandSubsets());
    EXPECT_TRUE(reader->supportsFeature(ZVI_FEATURE_ANY_MAGNIFICATION));
    EXPECT_FALSE(reader->supportsFeature(2));

    // With no pattern set, beginRead and endRead still succeed and only readStrip fails, so a
    // caller that checks beginRead alone does not learn that there is nothing to read.
    const ZVIScene empty(0, 0, 0, 0, 1.0);
    ASSERT_EQ(reader->beginRead(reader->getPixelProps(), empty), 0);
    ZVISceneBuffer buffer;
    EXPECT_EQ(reader->readStrip(buffer, empty), 50004);
    EXPECT_EQ(reader->endRead(), 0);
}

TEST(PatternImageReaderTest, InitializeDescribesABlackImage) {
    ZVIRef<ZVIPatternImageReader> reader = makeReader(rgb8(0, 0, 0), 100, 80, false);
    EXPECT_EQ(reader->getWidth(), 100u);
    EXPECT_EQ(reader->getHeight(), 80u);
    EXPECT_EQ(reader->getPixelProps(), rgb8(0, 0, 0));
    EXPECT_EQ(reader->getMinMagnification(), 1.0);
    EXPECT_EQ(reader->getMaxMagnification(), 1.0);
    EXPECT_EQ(reader->getPatternMode(), ZVI_PATTERN_CONSTANT);
    ASSERT_NE(reader->getMetadata(), nullptr);
    EXPECT_EQ(reader->getMetadata()->getRecordCount(), 0u);

    ASSERT_NE(reader->getGeoCoord(), nullptr);
    EXPECT_TRUE(reader->isGeoCoordGenerated());
    // The generated coordinates step down by one per row: 79 is the height of 80 minus 1, so the
    // top row lies at 79 and the bottom row at 0.
    EXPECT_EQ(*reader->getGeoCoord(), ZVIGeoCoord(0, 79, 1, -1, 0, 0, nullptr));

    // Whatever the buffer held, a read leaves black.
    ZVISceneBuffer buffer(reader->getPixelProps(), 100, 80, nullptr);
    // Nonzero junk in each band makes sure that the zeros found later come from the read and not
    // from freshly allocated memory.
    ZVIPixel junk = rgb8(0xAB, 0xCD, 0xEF);
    ASSERT_EQ(buffer.fill(junk), 0);
    ASSERT_EQ(reader->read(ZVIScene(0, 0, 100, 80, 1.0), buffer), 0);
    for (uint16_t band = 0; band < 3; ++band) {
        const auto* plane = static_cast<const uint8_t*>(buffer.getBandData(band));
        // The plane is walked as 8000 consecutive bytes, which relies on one byte per sample and
        // no padding at the end of the 100-byte rows.
        EXPECT_TRUE(std::all_of(plane, plane + 100 * 80, [](uint8_t v) { return v == 0; }));
    }
}

TEST(PatternImageReaderTest, ConstantFillsEveryRequestedBandByItsBandIndex) {
    ZVIRef<ZVIPatternImageReader> reader = makeReader(rgb8(0, 0, 0), 40, 30, false);
    ASSERT_EQ(reader->setConstant(rgb8(10, 20, 30)), 0);

    // Bands 2 and 0 of the image, in that order.
    const uint16_t positions[] = {2, 0};
    const ZVIPixel subset(reader->getPixelProps(), positions, 2);
    const ZVIScene scene(5, 6, 20, 10, 1.0);
    ZVISceneBuffer buffer(subset, 20, 10, nullptr);
    ASSERT_EQ(reader->read(scene, buffer), 0);
    for (uint32_t row = 0; row < 10; ++row) {
        for (uint32_t col = 0; col < 20; ++col) {
            // Buffer band 0 is image band 2 and so holds 30, and buffer band 1 is image band 0 and
            // holds 10. A reader that filled by position in the buffer would leave 10 and 20
            // instead.
            ASSERT_EQ(sampleAt(buffer, col, row, 0), 30);
            ASSERT_EQ(sampleAt(buffer, col, row, 1), 10);
        }
    }
}

TEST(PatternImageReaderTest, APatternPixelThatDoesNotCoverTheBandsIsRefused) {
    ZVIRef<ZVIPatternImageReader> reader = makeReader(rgb8(0, 0, 0), 10, 10, false);
    ZVISceneBuffer buffer(reader->getPixelProps(), 10, 10, nullptr);
    const ZVIScene scene(0, 0, 10, 10, 1.0);

    // The setter returns 0 for a one-band pixel on a three-band image; the mismatch only shows in
    // the read. The constant and the ramp report it with the same status.
    ASSERT_EQ(reader->setConstant(grayOf(ZVI_DATATYPE_UINT8, 9)), 0);
    EXPECT_EQ(reader->read(scene, buffer), 50018);
    ASSERT_EQ(reader->setRamp(false, grayOf(ZVI_DATATYPE_UINT8, 9)), 0);
    EXPECT_EQ(reader->read(scene, buffer), 50018);

    // This pixel has the right number of bands but the wrong sample type, which gives a status of
    // its own, distinct from that for missing bands.
    ZVIPixel wide(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16);
    ASSERT_EQ(reader->setDiagonalRamp(wide), 0);
    EXPECT_EQ(reader->read(scene, buffer), 50016);
}

// One ramp to compute and the samples to look at. The value is what the ramp would reach at a
// position equal to its divisor, which lies just past the last row or column, so at full
// resolution the last sample stays below it. alongColumns matters only in the single-axis mode,
// since the diagonal setter takes no direction.
struct RampCase {
    const char* name;
    ZVIPatternMode mode;
    bool alongColumns;
    ZVIDataType type;
    double value;
    uint32_t width, height;
    ZVIScene scene;
    // Samples at (column, row) of the scene and the value each must hold.
    std::vector<std::array<double, 3>> expected;
};

// GoogleTest prints a failing parameter through this operator; without it the output would be a
// dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const RampCase& c) {
    return out << c.name;
}

class PatternRampTest : public ::testing::TestWithParam<RampCase> {};

TEST_P(PatternRampTest, ComputesTheRampAtFullResolutionPositions) {
    const RampCase& c = GetParam();
    // The wide flag is set for every case because some scenes are at 0.5, 2.0 or 0.3.
    ZVIRef<ZVIPatternImageReader> reader = makeReader(grayOf(c.type, 0), c.width, c.height, true);
    const ZVIPixel pixel = grayOf(c.type, c.value);
    ASSERT_EQ(c.mode == ZVI_PATTERN_RAMP ? reader->setRamp(c.alongColumns, pixel)
                                         : reader->setDiagonalRamp(pixel),
              0);
    ZVISceneBuffer buffer(reader->getPixelProps(), c.scene.getNumCols(), c.scene.getNumRows(),
                          nullptr);
    ASSERT_EQ(reader->read(c.scene, buffer), 0);
    // Column and row share an array of doubles with the expected value, so they are cast back to
    // integers before use. They count from the scene's corner, not the image's.
    for (const auto& [col, row, value] : c.expected) {
        // Float comparison allows a few units in the last place, which absorbs rounding in the
        // float32 cases. Neighbouring integers up to 65535 are much further apart than that, so
        // the integer cases are in effect exact.
        EXPECT_FLOAT_EQ(sampleAt(buffer, uint32_t(col), uint32_t(row), 0), value)
            << "column " << col << " row " << row;
    }
}

// Each expected value is value x position / divisor with the fraction dropped for integer types.
// The divisor is the full-resolution height, the width, or their sum for a diagonal. In
// DiagonalUInt8 the sample (2, 2) of a scene at column 8, row 18 is column 10, row 20 of the
// image: 255 x 30 / 200 is 38.25, stored as 38. At magnification 0.5 the divisor stays 100, so row
// 49 gives 98 and the ramp ends about halfway.
INSTANTIATE_TEST_SUITE_P(
    Table, PatternRampTest,
    ::testing::Values(RampCase{"VerticalUInt8",
                               ZVI_PATTERN_RAMP,
                               false,
                               ZVI_DATATYPE_UINT8,
                               200,
                               3,
                               100,
                               {0, 0, 3, 100, 1.0},
                               {{0, 0, 0}, {2, 50, 100}, {1, 99, 198}}},
                      RampCase{"HorizontalUInt8",
                               ZVI_PATTERN_RAMP,
                               true,
                               ZVI_DATATYPE_UINT8,
                               255,
                               100,
                               2,
                               {0, 0, 100, 2, 1.0},
                               {{10, 0, 25}, {10, 1, 25}, {99, 1, 252}}},
                      RampCase{"DiagonalUInt8",
                               ZVI_PATTERN_DIAGONAL_RAMP,
                               false,
                               ZVI_DATATYPE_UINT8,
                               255,
                               100,
                               100,
                               {8, 18, 4, 4, 1.0},
                               {{2, 2, 38}, {0, 0, 33}, {3, 3, 40}}},
                      // 65535 x 39999 leaves the int32 range.
                      RampCase{"VerticalUInt16PastInt32",
                               ZVI_PATTERN_RAMP,
                               false,
                               ZVI_DATATYPE_UINT16,
                               65535,
                               1,
                               40000,
                               {0, 39990, 1, 10, 1.0},
                               {{0, 9, 65533}, {0, 0, 65518}}},
                      RampCase{"HorizontalUInt16PastInt32",
                               ZVI_PATTERN_RAMP,
                               true,
                               ZVI_DATATYPE_UINT16,
                               65535,
                               70000,
                               1,
                               {69990, 0, 10, 1, 1.0},
                               {{9, 0, 65534}}},
                      RampCase{"DiagonalUInt16PastInt32",
                               ZVI_PATTERN_DIAGONAL_RAMP,
                               false,
                               ZVI_DATATYPE_UINT16,
                               65535,
                               40000,
                               40000,
                               {39998, 39998, 2, 2, 1.0},
                               {{1, 1, 65533}}},
                      RampCase{"VerticalFloat32",
                               ZVI_PATTERN_RAMP,
                               false,
                               ZVI_DATATYPE_FLOAT32,
                               1.0,
                               1,
                               4,
                               {0, 0, 1, 4, 1.0},
                               {{0, 1, 0.25}, {0, 3, 0.75}}},
                      RampCase{"DiagonalFloat32",
                               ZVI_PATTERN_DIAGONAL_RAMP,
                               false,
                               ZVI_DATATYPE_FLOAT32,
                               0.5,
                               2,
                               2,
                               {0, 0, 2, 2, 1.0},
                               {{1, 1, 0.25}, {1, 0, 0.125}}},
                      // Positions are those of the scene's own grid, divided by the
                      // full-resolution size.
                      RampCase{"VerticalAtHalf",
                               ZVI_PATTERN_RAMP,
                               false,
                               ZVI_DATATYPE_UINT8,
                               200,
                               4,
                               100,
                               {0, 0, 2, 50, 0.5},
                               {{0, 25, 50}, {1, 49, 98}}},
                      // Beyond the full-resolution edge the value is held at the type's
                      // maximum instead of wrapping.
                      RampCase{"VerticalAtTwiceHeldAtMaximum",
                               ZVI_PATTERN_RAMP,
                               false,
                               ZVI_DATATYPE_UINT8,
                               200,
                               1,
                               100,
                               {0, 100, 2, 100, 2.0},
                               {{0, 0, 200}, {0, 27, 254}, {0, 28, 255}, {1, 99, 255}}},
                      RampCase{"HorizontalAtNonPowerOfTwo",
                               ZVI_PATTERN_RAMP,
                               true,
                               ZVI_DATATYPE_UINT8,
                               100,
                               100,
                               10,
                               {0, 0, 30, 3, 0.3},
                               {{29, 2, 29}}}),
    [](const ::testing::TestParamInfo<RampCase>& info) { return info.param.name; });

// A null writer that checks every strip against the ramp as it passes.
class RampCheckingWriter : public ZVINullImageWriter {
public:
    // The two weights pick the ramp: (1, 0) follows rows, (0, 1) columns and (1, 1) the diagonal.
    // One formula, rowWeight x row + colWeight x column over the divisor, then covers them all.
    RampCheckingWriter(ZVIDataType type, const ZVIPixel& value, int64_t rowWeight,
                       int64_t colWeight, int64_t divisor)
        : type_(type), value_(value), rowWeight_(rowWeight), colWeight_(colWeight),
          divisor_(divisor) {}

    ZVStatus writeStrip(ZVISceneBuffer& buffer, const ZVIScene& strip) override {
        ++strips_;
        for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
            // The band index translates the buffer's position into the image's band, so the right
            // band's end value is used even if the buffer carries a subset.
            const double v = value_.getSample(buffer.getBandIndex(band)).getValueAsDouble();
            for (int32_t row = 0; row < strip.getNumRows(); ++row) {
                for (int32_t col = 0; col < strip.getNumCols(); ++col) {
                    // Row and column start at 0 in every strip, so the strip's own corner is added
                    // back. In a 7-row strip starting at row 14, local row 3 is position 17 of a
                    // vertical ramp; a reader that restarted the ramp per strip would fail here.
                    const int64_t position = rowWeight_ * (strip.getUpperLeftRow() + row) +
                                             colWeight_ * (strip.getUpperLeftCol() + col);
                    const double expected = expectedRamp(type_, v, position, divisor_);
                    // Differences are counted instead of asserted, since one wrong strip could
                    // otherwise print thousands of failures. The comparison is exact for float32
                    // too, so expectedRamp has to round just as the reader does.
                    if (sampleAt(buffer, col, row, band) != expected) {
                        ++mismatches_;
                    }
                }
            }
        }
        return 0;
    }

    int strips_ = 0;
    int mismatches_ = 0;

private:
    ZVIDataType type_;
    ZVIPixel value_;
    int64_t rowWeight_;
    int64_t colWeight_;
    int64_t divisor_;
};

struct StripLoopCase {
    const char* name;
    ZVIDataType type;
    ZVIPatternMode mode;
    bool alongColumns;
    ZVIScene scene;
    int strips;
};

std::ostream& operator<<(std::ostream& out, const StripLoopCase& c) {
    return out << c.name;
}

class PatternStripLoopTest : public ::testing::TestWithParam<StripLoopCase> {};

// Strips of 7 rows of a 61 x 47 RGB image whose bands ramp to different
// values: each strip continues where the one before ended.
TEST_P(PatternStripLoopTest, EveryStripOfAWriteHoldsItsPartOfTheRamp) {
    const StripLoopCase& c = GetParam();
    const uint32_t width = 61;
    const uint32_t height = 47;
    ZVIRef<ZVIPatternImageReader> reader =
        makeReader(ZVIPixel(ZVI_COLORSPACE_RGB, 3, c.type), width, height, true);
    ZVIPixel value(ZVI_COLORSPACE_RGB, 3, c.type);
    const bool isFloat = c.type == ZVI_DATATYPE_FLOAT32;
    const double top = isFloat ? 1.0 : zvDataTypeMaxValue(c.type);
    // The three bands get different end values, so a mix-up between bands shows as a mismatch. For
    // uint8 they are 255, 127 (127.5 rounded down) and 85; for float32 they are 1, 1/2 and 1/3.
    for (uint16_t band = 0; band < 3; ++band) {
        ASSERT_EQ(value.getSample(band).setValueFromDouble(isFloat ? top / (band + 1)
                                                                   : std::floor(top / (band + 1))),
                  0);
    }
    ASSERT_EQ(c.mode == ZVI_PATTERN_RAMP ? reader->setRamp(c.alongColumns, value)
                                         : reader->setDiagonalRamp(value),
              0);
    const bool diagonal = c.mode == ZVI_PATTERN_DIAGONAL_RAMP;
    const int64_t rowWeight = (diagonal || !c.alongColumns) ? 1 : 0;
    const int64_t colWeight = (diagonal || c.alongColumns) ? 1 : 0;

    // The divisor follows from the weights and uses the full-resolution size whatever the scene's
    // magnification: 47 for the vertical ramp, 61 for the horizontal one and 108 for the diagonal.
    RampCheckingWriter writer(c.type, value, rowWeight, colWeight,
                              rowWeight * height + colWeight * width);
    ASSERT_EQ(writer.init(reader.get()), 0);
    ASSERT_EQ(writer.setStripHeight(7), 0);
    ASSERT_EQ(writer.write(c.scene), 0);
    // The count guards the mismatch check below, which would also pass if no strip had arrived.
    EXPECT_EQ(writer.strips_, c.strips);
    EXPECT_EQ(writer.mismatches_, 0);
}

// The last number is the scene's height divided by 7 and rounded up: 47 rows make 7 strips with 5
// rows in the last, 30 make 5, 21 make 3 and 80 make 12.
INSTANTIATE_TEST_SUITE_P(
    Table, PatternStripLoopTest,
    ::testing::Values(
        StripLoopCase{"VerticalUInt8", ZVI_DATATYPE_UINT8, ZVI_PATTERN_RAMP, false,
                      ZVIScene(0, 0, 61, 47, 1.0), 7},
        StripLoopCase{"HorizontalUInt16Window", ZVI_DATATYPE_UINT16, ZVI_PATTERN_RAMP, true,
                      ZVIScene(13, 5, 40, 30, 1.0), 5},
        StripLoopCase{"DiagonalUInt16", ZVI_DATATYPE_UINT16, ZVI_PATTERN_DIAGONAL_RAMP, false,
                      ZVIScene(0, 0, 61, 47, 1.0), 7},
        StripLoopCase{"DiagonalFloat32AtHalf", ZVI_DATATYPE_FLOAT32, ZVI_PATTERN_DIAGONAL_RAMP,
                      false, ZVIScene(3, 2, 27, 21, 0.5), 3},
        StripLoopCase{"DiagonalUInt8AtTwice", ZVI_DATATYPE_UINT8, ZVI_PATTERN_DIAGONAL_RAMP, false,
                      ZVIScene(20, 10, 100, 80, 2.0), 12}),
    [](const ::testing::TestParamInfo<StripLoopCase>& info) { return info.param.name; });

// rampStatus is what reading a ramp returns. Setting the ramp is expected to succeed for every
// type in the table.
struct DataTypeCase {
    const char* name;
    ZVIDataType type;
    ZVStatus rampStatus;
};

class PatternDataTypeTest : public ::testing::TestWithParam<DataTypeCase> {};

// Constant images come in every type; ramps only in uint8, uint16 and float32.
TEST_P(PatternDataTypeTest, RampsOnlyInTheirTypes) {
    const DataTypeCase& c = GetParam();
    ZVIRef<ZVIPatternImageReader> reader = makeReader(grayOf(c.type, 0), 8, 8, false);
    const ZVIScene scene(0, 0, 8, 8, 1.0);
    ZVISceneBuffer buffer(reader->getPixelProps(), 8, 8, nullptr);
    const ZVIPixel pixel = grayOf(c.type, 1);

    ASSERT_EQ(reader->setRamp(false, pixel), 0);
    EXPECT_EQ(reader->read(scene, buffer), c.rampStatus);

    // The same reader and buffer are used again, so for the types without ramps this also shows
    // that a refused read leaves the reader able to take a new pattern.
    ASSERT_EQ(reader->setConstant(pixel), 0);
    ASSERT_EQ(reader->read(scene, buffer), 0);
    EXPECT_EQ(sampleAt(buffer, 7, 7, 0), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, PatternDataTypeTest,
                         ::testing::Values(DataTypeCase{"UInt8", ZVI_DATATYPE_UINT8, 0},
                                           DataTypeCase{"UInt16", ZVI_DATATYPE_UINT16, 0},
                                           DataTypeCase{"Float32", ZVI_DATATYPE_FLOAT32, 0},
                                           DataTypeCase{"SInt8", ZVI_DATATYPE_SINT8, 50001},
                                           DataTypeCase{"SInt16", ZVI_DATATYPE_SINT16, 50001},
                                           DataTypeCase{"UInt32", ZVI_DATATYPE_UINT32, 50001},
                                           DataTypeCase{"SInt32", ZVI_DATATYPE_SINT32, 50001},
                                           DataTypeCase{"Float64", ZVI_DATATYPE_FLOAT64, 50001}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PatternImageReaderTest, RampOfMixedBandTypesIsUnsupported) {
    // Either type could carry a ramp alone. The pattern pixel equals the image's own layout, so
    // the refusal comes from the mix of types and not from a mismatch between pattern and image.
    const ZVISample samples[] = {ZVISample(0, ZVI_SAMPLECOLOR_UNDEFINED, ZVI_DATATYPE_UINT8),
                                 ZVISample(1, ZVI_SAMPLECOLOR_UNDEFINED, ZVI_DATATYPE_UINT16)};
    const ZVIPixel mixed(samples, 2, ZVI_COLORSPACE_MULTISPECTRAL);
    ZVIRef<ZVIPatternImageReader> reader = makeReader(mixed, 4, 4, false);
    ASSERT_EQ(reader->setRamp(true, mixed), 0);
    ZVISceneBuffer buffer(mixed, 4, 4, nullptr);
    EXPECT_EQ(reader->read(ZVIScene(0, 0, 4, 4, 1.0), buffer), 50001);
}

struct MagnificationCase {
    const char* name;
    bool wide;
    double magnification;
    ZVStatus status;
};

class PatternMagnificationTest : public ::testing::TestWithParam<MagnificationCase> {};

TEST_P(PatternMagnificationTest, WideFlagOpensMagnificationsFrom128thTo128) {
    const MagnificationCase& c = GetParam();
    // At the smallest accepted magnification, 1/128, an image of 256 x 256 shrinks to 2 x 2, just
    // enough for the scene below. With a smaller image the minimum case could no longer hold its
    // scene.
    ZVIRef<ZVIPatternImageReader> reader = makeReader(rgb8(0, 0, 0), 256, 256, c.wide);
    const ZVIScene scene(0, 0, 2, 2, c.magnification);
    EXPECT_EQ(reader->validateScene(reader->getPixelProps(), scene), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatternMagnificationTest,
    ::testing::Values(MagnificationCase{"WideQuarter", true, 0.25, 0},
                      MagnificationCase{"Wide100", true, 100.0, 0},
                      MagnificationCase{"WideMinimum", true, 0.0078125, 0},
                      MagnificationCase{"WideMaximum", true, 128.0, 0},
                      MagnificationCase{"WideBelowMinimum", true, 0.0039, 50015},
                      MagnificationCase{"WideAboveMaximum", true, 129.0, 50015},
                      MagnificationCase{"NarrowOne", false, 1.0, 0},
                      MagnificationCase{"NarrowHalf", false, 0.5, 50015},
                      MagnificationCase{"NarrowTwice", false, 2.0, 50015}),
    [](const auto& info) { return std::string(info.param.name); });

// A mask source that only counts its references.
class CountedMaskSource : public ZVIMaskSource {
public:
    // The counter belongs to the test and has to outlive this object, because the destructor
    // writes through the pointer.
    explicit CountedMaskSource(int* alive) : alive_(alive) { ++*alive_; }
    ~CountedMaskSource() override { --*alive_; }
    int32_t retain() override {
        ++count_;
        return ZVIMaskSource::retain();
    }
    int32_t release() override {
        // The count changes before the base class is called, since that call may drop the last
        // reference and destroy the object; touching the member afterwards would use freed memory.
        --count_;
        return ZVIMaskSource::release();
    }
    // These report success without writing to their output arguments, so this class suits only
    // tests that do not look at a mask or an area.
    ZVStatus getMask(const ZVIScene&, ZVIMask*) override { return 0; }
    ZVStatus getArea(const ZVIScene&, double*) override { return 0; }
    ZVStatus getBoundingScene(const ZVIScene&, ZVIScene*) override { return 0; }
    const char* getSourceName() override { return nullptr; }
    int32_t getLayerIndex() override { return 0; }

    // References beyond the creator's.
    int count_ = 0;

private:
    int* alive_;
};

TEST(PatternImageReaderTest, HoldsOneReferenceToItsMaskSource) {
    int alive = 0;
    // Plain pointers are used on purpose: the test owns the creator's reference to each object and
    // gives it up by hand with release, which makes the moment of destruction visible in the alive
    // counter.
    auto* first = new CountedMaskSource(&alive);
    auto* second = new CountedMaskSource(&alive);
    {
        ZVIRef<ZVIPatternImageReader> reader = makeReader(rgb8(0, 0, 0), 4, 4, false);
        EXPECT_EQ(reader->setMaskSource(first), 0);
        EXPECT_EQ(reader->getMaskSource(), first);
        EXPECT_EQ(first->count_, 1);
        // Setting the same source twice must not leave a second reference behind, or the object
        // would outlive its last release.
        EXPECT_EQ(reader->setMaskSource(first), 0);
        EXPECT_EQ(first->count_, 1);

        EXPECT_EQ(reader->setMaskSource(second), 0);
        EXPECT_EQ(first->count_, 0);
        EXPECT_EQ(second->count_, 1);
        // The reader already let go of this one when the second source replaced it, so this
        // release is the last and destroys it, leaving one object alive.
        first->release();
        EXPECT_EQ(alive, 1);
    }
    // The reader's release dropped its reference.
    EXPECT_EQ(second->count_, 0);
    second->release();
    EXPECT_EQ(alive, 0);

    ZVIRef<ZVIPatternImageReader> reader = makeReader(rgb8(0, 0, 0), 4, 4, false);
    int none = 0;
    auto* third = new CountedMaskSource(&none);
    ASSERT_EQ(reader->setMaskSource(third), 0);
    // Null is a valid argument that clears the source and drops the reference, so the release
    // below destroys the object although the reader still exists.
    EXPECT_EQ(reader->setMaskSource(nullptr), 0);
    EXPECT_EQ(reader->getMaskSource(), nullptr);
    EXPECT_EQ(third->count_, 0);
    third->release();
    EXPECT_EQ(none, 0);
}

} // namespace
} // namespace Zenvarlabs
