/*
 * Checks how a pixel description keeps its colour space, band colours, band indices and sample
 * values consistent. Most tests are tables of rows: a row builds a pixel, applies one operation
 * and compares the resulting colour space and bands. The first half covers construction, by
 * default colours, from samples, or as a subset of another pixel. The second half covers queries,
 * setting and converting values, the compatibility checks, changing the colour space in place,
 * assignment and equality. Colour spaces are written as numbers in the rows, where 0x10000 marks
 * an alpha band and 0x30000 a premultiplied one.
 */
#include "core/ZVIPixel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Short names let a row be read as a band order, for example {R, G, B, PA}.
constexpr ZVISampleColor R = ZVI_SAMPLECOLOR_RED;
constexpr ZVISampleColor G = ZVI_SAMPLECOLOR_GREEN;
constexpr ZVISampleColor B = ZVI_SAMPLECOLOR_BLUE;
constexpr ZVISampleColor C = ZVI_SAMPLECOLOR_CYAN;
constexpr ZVISampleColor M = ZVI_SAMPLECOLOR_MAGENTA;
constexpr ZVISampleColor Y = ZVI_SAMPLECOLOR_YELLOW;
constexpr ZVISampleColor K = ZVI_SAMPLECOLOR_BLACK;
constexpr ZVISampleColor GY = ZVI_SAMPLECOLOR_GRAY;
constexpr ZVISampleColor U = ZVI_SAMPLECOLOR_UNDEFINED;
constexpr ZVISampleColor A = ZVI_SAMPLECOLOR_ALPHA;
constexpr ZVISampleColor PA = ZVI_SAMPLECOLOR_PREMULTIPLIED_ALPHA;

// Converts the plain numbers in the rows, which also allows values without a named constant, such
// as 0x12345.
ZVIColorSpace cs(int32_t value) {
    return static_cast<ZVIColorSpace>(value);
}

// Lists the colours by position, so comparing the result checks the number of bands and their
// order at once.
std::vector<ZVISampleColor> colorsOf(const ZVIPixel& p) {
    std::vector<ZVISampleColor> colors;
    for (uint16_t i = 0; i < p.getNumBands(); ++i) {
        colors.push_back(p.getSample(i).getColor());
    }
    return colors;
}

// Reads the index each band carries, which after taking a subset may differ from its position.
std::vector<uint16_t> bandIndicesOf(const ZVIPixel& p) {
    std::vector<uint16_t> indices;
    for (uint16_t i = 0; i < p.getNumBands(); ++i) {
        indices.push_back(p.getSample(i).getBandIndex());
    }
    return indices;
}

// Numbers the samples from 0 in list order, so band index and position agree at first. Tests that
// need mixed types replace single samples afterwards.
std::vector<ZVISample> samplesColored(std::initializer_list<ZVISampleColor> colors,
                                      ZVIDataType type = ZVI_DATATYPE_UINT8) {
    std::vector<ZVISample> samples;
    uint16_t index = 0;
    for (const ZVISampleColor color : colors) {
        samples.emplace_back(index++, color, type);
    }
    return samples;
}

TEST(PixelTest, DefaultSamplesFollowTheColorSpace) {
    struct Row {
        int32_t colorSpace;
        uint16_t bands;
        std::vector<ZVISampleColor> colors;
    };
    // The band count comes from the argument and not from the model: 0x00301 with one band gives
    // just {R}, while 0x00402 with five gives the four inks and an undefined extra band. When
    // alpha bits are set, the last band becomes the alpha band.
    const Row rows[] = {
        {0x00301, 3, {R, G, B}},    {0x30301, 4, {R, G, B, PA}},
        {0x10301, 4, {R, G, B, A}}, {0x00101, 3, {GY, U, U}},
        {0x00102, 1, {GY}},         {0x00301, 1, {R}},
        {0x00302, 3, {C, M, Y}},    {0x00402, 5, {C, M, Y, K, U}},
        {0x00401, 4, {R, G, B, K}}, {0x00303, 3, {U, U, U}},
        {0x00403, 4, {U, U, U, K}}, {0x0FF01, 2, {U, U}},
        {0x1FF01, 3, {U, U, A}},    {0x00000, 2, {U, U}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.colorSpace);
        const ZVIPixel p(cs(row.colorSpace), row.bands, ZVI_DATATYPE_UINT16);
        EXPECT_EQ(p.getColorSpace(), row.colorSpace);
        EXPECT_EQ(colorsOf(p), row.colors);
        for (uint16_t i = 0; i < p.getNumBands(); ++i) {
            EXPECT_EQ(p.getSample(i).getBandIndex(), i);
            EXPECT_EQ(p.getSample(i).getDataType(), ZVI_DATATYPE_UINT16);
            // Newly built bands start with the value 0.
            EXPECT_EQ(p.getSampleUInt16(i), 0);
        }
    }
}

// Makes the same pixel by copy construction, by assignment and from its samples, and expects all
// three to equal the original.
TEST(PixelTest, CopiesOfConsistentPixelsAreEqual) {
    const int32_t models[] = {0x101, 0x102, 0x301, 0x302, 0x303, 0x401, 0x402, 0x403, 0xFF01};
    for (const int32_t model : models) {
        for (const int32_t alpha : {0, 0x10000, 0x30000}) {
            if (model == 0x102 && alpha != 0) {
                continue; // palette has no alpha form
            }
            const ZVIColorSpace space = cs(model | alpha);
            // The 0xFF01 model is given five colour bands here, plus one when alpha is set, while
            // the other models take their count from the helper function.
            const uint16_t bands =
                model == 0xFF01 ? 5 + (alpha ? 1 : 0) : zvColorSpaceBandCount(space);
            SCOPED_TRACE(space);
            const ZVIPixel original(space, bands, ZVI_DATATYPE_UINT8);
            const ZVIPixel copy(original);
            EXPECT_EQ(copy, original);
            EXPECT_EQ(copy.getColorSpace(), space);
            ZVIPixel assigned;
            assigned = original;
            EXPECT_EQ(assigned, original);
            // This path starts from the sample colours, so equality shows that the default colours
            // lead back to the colour space that produced them.
            const ZVIPixel rebuilt(original.getSamples(), original.getNumBands(), space);
            EXPECT_EQ(rebuilt, original);
        }
    }
}

// A subset keeps each chosen band's index and colour, and its colour space is worked out again
// from what remains.
TEST(PixelTest, Subsets) {
    struct Row {
        int32_t colorSpace;
        uint16_t bands;
        std::vector<uint16_t> positions;
        int32_t expectedColorSpace;
        std::vector<uint16_t> expectedIndices;
        std::vector<ZVISampleColor> expectedColors;
    };
    // Dropping the alpha band also drops the alpha bits, and leaving out K turns 0x00402 into
    // 0x00302. A position beyond the source is skipped, so {0, 7} yields one band. The 0x00303
    // model has no colours to recognise it by and is kept while three bands are chosen; with two
    // it becomes 0x0FF01.
    const Row rows[] = {
        {0x00301, 3, {2, 1, 0}, 0x00301, {2, 1, 0}, {B, G, R}},
        {0x10301, 4, {0, 1, 2}, 0x00301, {0, 1, 2}, {R, G, B}},
        {0x10301, 4, {2, 1, 0, 3}, 0x10301, {2, 1, 0, 3}, {B, G, R, A}},
        {0x00301, 3, {0}, 0x0FF01, {0}, {R}},
        {0x00301, 3, {0, 7}, 0x0FF01, {0}, {R}},
        {0x00303, 3, {0, 1, 2}, 0x00303, {0, 1, 2}, {U, U, U}},
        {0x00303, 3, {0, 1}, 0x0FF01, {0, 1}, {U, U}},
        {0x00303, 3, {0, 0, 1}, 0x00303, {0, 0, 1}, {U, U, U}}, // a repeat counts twice
        {0x00402, 4, {3, 2, 1, 0}, 0x00402, {3, 2, 1, 0}, {K, Y, M, C}},
        {0x00402, 4, {0, 1, 2}, 0x00302, {0, 1, 2}, {C, M, Y}},
        {0x00401, 4, {0, 1, 2}, 0x00301, {0, 1, 2}, {R, G, B}},
        {0x00101, 3, {1, 2}, 0x0FF01, {1, 2}, {U, U}},
        {0x30301, 4, {3}, 0x3FF01, {3}, {PA}},
        // An alpha band that is no longer last is not announced by alpha bits.
        {0x10301, 4, {3, 0, 1, 2}, 0x00301, {3, 0, 1, 2}, {A, R, G, B}},
        {0x30301, 4, {0, 3, 1}, 0x0FF01, {0, 3, 1}, {R, PA, G}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << row.colorSpace << " subset of " << row.positions.size());
        const ZVIPixel source(cs(row.colorSpace), row.bands, ZVI_DATATYPE_UINT8);
        // The source's band count limits which positions are valid; the length passed here is only
        // the number requested.
        const ZVIPixel subset(source, row.positions.data(),
                              static_cast<uint16_t>(row.positions.size()));
        EXPECT_EQ(subset.getColorSpace(), row.expectedColorSpace);
        EXPECT_EQ(bandIndicesOf(subset), row.expectedIndices);
        EXPECT_EQ(colorsOf(subset), row.expectedColors);
    }
    // A null list takes the leading bands.
    const ZVIPixel rgb(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    const ZVIPixel leading(rgb, nullptr, 2);
    EXPECT_EQ(colorsOf(leading), (std::vector<ZVISampleColor>{R, G}));
    EXPECT_EQ(leading.getColorSpace(), ZVI_COLORSPACE_MULTISPECTRAL);
    // Asking for no bands gives a pixel without a sample array, so getSamples() returns null and
    // must not be dereferenced.
    const ZVIPixel none(rgb, nullptr, 0);
    EXPECT_EQ(none.getNumBands(), 0);
    EXPECT_EQ(none.getSamples(), nullptr);
}

// When samples are supplied, their colours decide the colour space and the given value matters
// only in the cases noted in the rows.
TEST(PixelTest, ColorSpaceDerivedFromSampleColors) {
    struct Row {
        std::vector<ZVISampleColor> colors;
        int32_t given;
        int32_t expected;
    };
    // Order does not matter, so {Y, M, C} is still 0x00302. Alpha bits come from the given value
    // and not from the colours alone: {GY, A} with 0 stays 0x00101. In the last row 0x12345 loses
    // its 0x10000 bit because there is no alpha band, which leaves 0x02345.
    const Row rows[] = {
        {{R, G, B, K}, 0, 0x00401},
        {{GY, A}, 0, 0x00101},
        {{R, G, B}, 0, 0x00301},
        {{C, M, Y, K}, 0, 0x00402},
        {{Y, M, C}, 0, 0x00302},
        {{R, G}, 0, 0x0FF01},
        {{R, G, B, A}, 0x10301, 0x10301},
        // The given model is not carried: derived from the colours.
        {{C, M, Y}, 0x00301, 0x00302},
        // Palette is always kept, and so are unknown models; alpha bits only
        // with an alpha band.
        {{U, U}, 0x00102, 0x00102},
        {{U}, 0x12345, 0x02345},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.given);
        std::vector<ZVISample> input;
        uint16_t i = 0;
        for (const auto color : row.colors) {
            input.emplace_back(i++, color, ZVI_DATATYPE_UINT8);
        }
        const ZVIPixel p(input.data(), static_cast<uint16_t>(input.size()), cs(row.given));
        EXPECT_EQ(p.getColorSpace(), row.expected);
        EXPECT_EQ(colorsOf(p), row.colors);
        // The colour-space constructor given samples does the same.
        const ZVIPixel q(cs(row.given), static_cast<uint16_t>(input.size()), ZVI_DATATYPE_SINT8,
                         input.data());
        EXPECT_EQ(q, p);
    }
}

// Here the caller names the new model, and the colour bands are renamed to suit it.
TEST(PixelTest, SubsetWithChosenColorSpace) {
    struct Row {
        int32_t source;
        uint16_t bands;
        std::vector<uint16_t> positions;
        int32_t chosen;
        int32_t expected;
        std::vector<ZVISampleColor> colors;
    };
    // The model comes from the chosen value, but the alpha bits come from the bands taken:
    // choosing 0x10302 for a premultiplied source gives 0x30302. Choosing 0 keeps the source's
    // model without alpha bits, although the band itself is still coloured A. In the last row
    // position 9 is skipped, yet 0x00401 is kept with a single band.
    const Row rows[] = {
        {0x00301, 3, {2, 1, 0}, 0x00101, 0x00101, {GY, U, U}},
        {0x10301, 4, {0, 1, 2, 3}, 0x00302, 0x10302, {C, M, Y, A}},
        {0x30301, 4, {0, 1, 2, 3}, 0x10302, 0x30302, {C, M, Y, PA}},
        {0x10301, 4, {0, 1, 2}, 0x00302, 0x00302, {C, M, Y}},
        {0x10301, 4, {0, 1, 2, 3}, 0, 0x00301, {R, G, B, A}},
        {0x00301, 3, {0, 9}, 0x00401, 0x00401, {R}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.source << " as " << row.chosen);
        const ZVIPixel source(cs(row.source), row.bands, ZVI_DATATYPE_UINT8);
        const ZVIPixel p(source, row.positions.data(), static_cast<uint16_t>(row.positions.size()),
                         cs(row.chosen));
        EXPECT_EQ(p.getColorSpace(), row.expected);
        EXPECT_EQ(colorsOf(p), row.colors);
    }
    const ZVIPixel rgb(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    const uint16_t reversed[] = {2, 1, 0};
    // Recolouring must not renumber: the bands still carry indices 2, 1 and 0.
    const ZVIPixel grey(rgb, reversed, 3, ZVI_COLORSPACE_GRAY);
    EXPECT_EQ(bandIndicesOf(grey), (std::vector<uint16_t>{2, 1, 0}));
}

TEST(PixelTest, Queries) {
    // Four bands of 2 bytes make 8 bytes, or 6 without the alpha band.
    const ZVIPixel rgba16(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT16);
    EXPECT_EQ(rgba16.getNumBandsWithoutAlpha(), 3);
    EXPECT_EQ(rgba16.getNumBytes(), 8u);
    EXPECT_EQ(rgba16.getNumBytesWithoutAlpha(), 6u);
    EXPECT_TRUE(rgba16.hasAlphaBand());
    EXPECT_FALSE(rgba16.hasPremultipliedAlpha());
    EXPECT_FALSE(rgba16.hasExtraBands());
    EXPECT_EQ(rgba16.getColorSpaceWithoutAlpha(), ZVI_COLORSPACE_RGB);
    EXPECT_EQ(rgba16.getDataType(), ZVI_DATATYPE_UINT16);
    EXPECT_FALSE(rgba16.isSigned());
    EXPECT_EQ(rgba16.getMaxSampleSize(), 2u);

    const ZVIPixel premultiplied(ZVI_COLORSPACE_GRAY_PREMULTIPLIED_ALPHA, 2, ZVI_DATATYPE_FLOAT32);
    EXPECT_TRUE(premultiplied.hasPremultipliedAlpha());
    EXPECT_TRUE(premultiplied.isSigned());

    // Bands of 1, 2 and 8 bytes add up to 11. With no common type the pixel reports NONE and
    // counts as unsigned, even though one band is floating point.
    auto mixedSamples = samplesColored({R, G, B});
    mixedSamples[1] = ZVISample(1, G, ZVI_DATATYPE_UINT16);
    mixedSamples[2] = ZVISample(2, B, ZVI_DATATYPE_FLOAT64);
    const ZVIPixel mixed(mixedSamples.data(), 3, ZVI_COLORSPACE_RGB);
    EXPECT_EQ(mixed.getDataType(), ZVI_DATATYPE_NONE);
    EXPECT_FALSE(mixed.isSigned());
    EXPECT_EQ(mixed.getMaxSampleSize(), 8u);
    EXPECT_EQ(mixed.getNumBytes(), 11u);

    EXPECT_TRUE(ZVIPixel(ZVI_COLORSPACE_RGB, 4, ZVI_DATATYPE_UINT8).hasExtraBands());
    // A multispectral pixel reports extra bands even with a single band, whereas RGB does so only
    // beyond its third.
    EXPECT_TRUE(ZVIPixel(ZVI_COLORSPACE_MULTISPECTRAL, 1, ZVI_DATATYPE_UINT8).hasExtraBands());
    EXPECT_FALSE(ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8).hasExtraBands());

    // With no bands, the maximum and minimum checks both hold, as nothing contradicts them.
    // Callers cannot take a true result as proof that values exist.
    const ZVIPixel empty;
    EXPECT_EQ(empty.getNumBands(), 0);
    EXPECT_EQ(empty.getDataType(), ZVI_DATATYPE_NONE);
    EXPECT_EQ(empty.getMaxSampleSize(), 0u);
    EXPECT_TRUE(empty.isTypeMaximum());
    EXPECT_TRUE(empty.isTypeMinimum());

    // An alpha bit without bands leaves nothing to subtract.
    const ZVIPixel alphaOnly(ZVI_COLORSPACE_RGB_ALPHA, 0, ZVI_DATATYPE_UINT8);
    // Subtracting 1 from 0 bands and storing the result in 16 bits would give 65535, so the count
    // has to stop at 0.
    EXPECT_EQ(alphaOnly.getNumBandsWithoutAlpha(), 0);
    EXPECT_EQ(alphaOnly.getNumBytesWithoutAlpha(), 0u);

    const uint16_t order[] = {2, 0};
    const ZVIPixel subset(rgba16, order, 2);
    uint16_t* list = nullptr;
    ASSERT_EQ(subset.getBandIndexList(&list), 0);
    // The list is handed over to the caller as an array, so it is held by the array form of
    // unique_ptr, which releases it with delete[].
    std::unique_ptr<uint16_t[]> owned(list);
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(list[1], 0);
}

// The checks run on one pixel in sequence, so each expected value depends on the calls before it.
TEST(PixelTest, ValueSetters) {
    ZVIPixel rgba(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT8);
    rgba.setAllUInt8(7);
    for (uint16_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rgba.getSampleUInt8(i), 7);
    }
    const uint8_t each[] = {1, 2, 3, 4};
    rgba.setAllUInt8(each);
    for (uint16_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rgba.getSampleUInt8(i), each[i]);
    }
    // The fraction is cut off, so 200.7 becomes 200 in the three colour bands.
    rgba.setColorValuesFromDouble(200.7);
    EXPECT_EQ(rgba.getSampleUInt8(0), 200);
    EXPECT_EQ(rgba.getSampleUInt8(2), 200);
    EXPECT_EQ(rgba.getSampleUInt8(3), 4); // alpha untouched
    rgba.setAllFromDouble(300);           // rejected by every band
    EXPECT_EQ(rgba.getSampleUInt8(0), 200);
    EXPECT_EQ(rgba.getSampleUInt8(3), 4);
    rgba.setAllFromDouble(9);
    EXPECT_EQ(rgba.getSampleUInt8(3), 9);
    // The maximum and minimum checks look at the whole pixel, including its alpha band.
    rgba.setToMax();
    EXPECT_TRUE(rgba.isTypeMaximum());
    rgba.setToMin();
    EXPECT_TRUE(rgba.isTypeMinimum());
    EXPECT_FALSE(rgba.isTypeMaximum());

    ZVIPixel f(ZVI_COLORSPACE_GRAY, 2, ZVI_DATATYPE_FLOAT64);
    const double values[] = {0.25, 0.75};
    f.setAllFloat64(values);
    EXPECT_EQ(f.getSampleFloat64(1), 0.75);
    // For floating-point bands the type maximum is 1.0, not the largest value the type can
    // represent.
    f.setSampleFloat64(0, 1.0);
    f.setSampleFloat64(1, 1.0);
    EXPECT_TRUE(f.isTypeMaximum());

    ZVIPixel s16(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_SINT16);
    const int16_t raw = -1234;
    // The pointer is untyped and its target is read as the band's own type, so it must point to an
    // int16_t here. The neighbouring band must stay 0.
    s16.setSampleValue(1, &raw);
    EXPECT_EQ(s16.getSampleSInt16(1), -1234);
    EXPECT_EQ(s16.getSampleSInt16(0), 0);
}

// Converts between pixels that differ in type and band count. A value that does not fit leaves the
// target band as it was.
TEST(PixelTest, ValueConversionBetweenLayouts) {
    ZVIPixel grey16(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16);
    ZVIPixel rgb8(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    rgb8.setAllUInt8(5);
    grey16.setSampleUInt16(0, 300);
    // One grey value feeds all three colour bands. 300 does not fit in 8 bits, so each band keeps
    // its 5; the later 200 fits and replaces them.
    rgb8.convertColorValuesFrom(grey16);
    for (uint16_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rgb8.getSampleUInt8(i), 5) << "out of range: kept";
    }
    grey16.setSampleUInt16(0, 200);
    rgb8.convertColorValuesFrom(grey16);
    for (uint16_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rgb8.getSampleUInt8(i), 200);
    }

    ZVIPixel source(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_FLOAT64);
    const double values[] = {10.9, 20.2, 30.5, 40.0};
    source.setAllFloat64(values);
    ZVIPixel target(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT8);
    // Only colour bands are converted here, with fractions cut off: 10.9 becomes 10 and alpha
    // stays 0. The call to convertValuesFrom further down also moves alpha, giving 40.
    target.convertColorValuesFrom(source);
    EXPECT_EQ(target.getSampleUInt8(0), 10);
    EXPECT_EQ(target.getSampleUInt8(1), 20);
    EXPECT_EQ(target.getSampleUInt8(2), 30);
    EXPECT_EQ(target.getSampleUInt8(3), 0);
    target.convertValuesFrom(source);
    EXPECT_EQ(target.getSampleUInt8(3), 40);

    // Without an alpha band on one side the alpha value is not moved.
    ZVIPixel opaque(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    // The new RGB pixel holds zeros, so the target's colours are overwritten with 0 while its
    // alpha keeps 40.
    target.convertValuesFrom(opaque);
    EXPECT_EQ(target.getSampleUInt8(3), 40);
    EXPECT_EQ(target.getSampleUInt8(0), 0);

    // A source with no colour bands changes nothing.
    const ZVIPixel empty;
    target.convertColorValuesFrom(empty);
    EXPECT_EQ(target.getSampleUInt8(3), 40);
}

// When two pixels differ in several ways, the code returned is that of the first failed test, so
// the order of the tests is part of the contract.
TEST(PixelTest, CompatibilityIsTestedBandsThenColorSpaceThenType) {
    struct Row {
        int32_t spaceA;
        uint16_t bandsA;
        ZVIDataType typeA;
        int32_t spaceB;
        uint16_t bandsB;
        ZVIDataType typeB;
        bool compareColorSpaces;
        int32_t expected;
    };
    const ZVIDataType u8 = ZVI_DATATYPE_UINT8;
    const ZVIDataType u16 = ZVI_DATATYPE_UINT16;
    // 50018 stands for a band count mismatch, 50017 for the colour space and 50016 for the type. A
    // multispectral 0x0FF01 accepts RGB and grey but not CMYK, palette or 0x00303. The fifth row
    // repeats the fourth with colour comparison switched off, so its type difference comes
    // through.
    const Row rows[] = {
        {0x0FF01, 3, u8, 0x00301, 3, u8, true, 0},
        {0x00402, 4, u8, 0x0FF01, 4, u8, true, 50017},
        {0x00301, 3, u8, 0x00301, 4, u16, true, 50018},  // bands first
        {0x00402, 4, u8, 0x0FF01, 4, u16, true, 50017},  // colour before type
        {0x00402, 4, u8, 0x0FF01, 4, u16, false, 50016}, // colour not compared
        {0x00301, 3, u8, 0x00301, 3, u16, true, 50016},
        {0x00101, 1, u8, 0x0FF01, 1, u8, true, 0},
        {0x00102, 1, u8, 0x0FF01, 1, u8, true, 50017},
        {0x00303, 3, u8, 0x0FF01, 3, u8, true, 50017},
        {0x1FF01, 4, u8, 0x0FF01, 4, u8, true, 0},
        {0x10301, 4, u8, 0x00401, 4, u8, true, 50017},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.spaceA << " vs " << row.spaceB);
        const ZVIPixel a(cs(row.spaceA), row.bandsA, row.typeA);
        const ZVIPixel b(cs(row.spaceB), row.bandsB, row.typeB);
        EXPECT_EQ(a.checkImpedance(b, row.compareColorSpaces), row.expected);
    }
}

// The alpha band is left out on both sides, so 3-band RGB matches 4-band RGB with alpha whichever
// of the two is asked.
TEST(PixelTest, CompatibilityIgnoringAlpha) {
    const ZVIPixel rgb(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    const ZVIPixel rgba(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT8);
    EXPECT_EQ(rgb.checkImpedanceIgnoringAlpha(rgba), 0);
    EXPECT_EQ(rgba.checkImpedanceIgnoringAlpha(rgb), 0);

    auto samples = samplesColored({R, G, B, A});
    // The alpha band is wider than the colour bands. The pixel then has no single type, so the
    // check must compare colour bands only.
    samples[3] = ZVISample(3, A, ZVI_DATATYPE_UINT16);
    const ZVIPixel wideAlpha(samples.data(), 4, ZVI_COLORSPACE_RGB_ALPHA);
    ASSERT_EQ(wideAlpha.getColorSpace(), ZVI_COLORSPACE_RGB_ALPHA);
    EXPECT_EQ(rgb.checkImpedanceIgnoringAlpha(wideAlpha), 0);

    EXPECT_EQ(rgb.checkImpedanceIgnoringAlpha(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8)),
              50018);
    // Both colour space and type differ here, and the colour space is reported, as in the full
    // check.
    EXPECT_EQ(rgb.checkImpedanceIgnoringAlpha(ZVIPixel(ZVI_COLORSPACE_CMY, 3, ZVI_DATATYPE_UINT16)),
              50017);
    // Without its alpha band this leaves three multispectral bands, which RGB accepts.
    EXPECT_EQ(rgb.checkImpedanceIgnoringAlpha(
                  ZVIPixel(ZVI_COLORSPACE_MULTISPECTRAL_ALPHA, 4, ZVI_DATATYPE_UINT8)),
              0);
    EXPECT_EQ(rgba.checkImpedanceIgnoringAlpha(ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_SINT8)),
              50016);
}

// Each band's index is looked up in the source image, so a mapping may have fewer bands than the
// image and in another order.
TEST(PixelTest, BandMappingAgainstASource) {
    const ZVIPixel image(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    const uint16_t inOrder[] = {2, 0};
    EXPECT_EQ(ZVIPixel(image, inOrder, 2).checkBandMapping(image), 0);

    // Index 3 is one past the last band of a three-band image, the smallest index that has to be
    // refused.
    std::vector<ZVISample> beyond = {ZVISample(3, U, ZVI_DATATYPE_UINT8)};
    EXPECT_EQ(ZVIPixel(beyond.data(), 1, ZVI_COLORSPACE_NONE).checkBandMapping(image), 50018);

    // Band 1 exists in the image, but the mapping expects it as UINT16 while the image holds
    // UINT8.
    std::vector<ZVISample> wrongType = {ZVISample(1, G, ZVI_DATATYPE_UINT16)};
    EXPECT_EQ(ZVIPixel(wrongType.data(), 1, ZVI_COLORSPACE_NONE).checkBandMapping(image), 50016);
}

// Changes the model in place and recolours the bands to suit, or returns a status and leaves the
// pixel unchanged.
TEST(PixelTest, SetColorSpace) {
    struct Row {
        int32_t from;
        uint16_t bands;
        int32_t to;
        int32_t status;
        int32_t after;
        std::vector<ZVISampleColor> colors;
    };
    // 50018 means too few bands and 50019 a target that is not accepted. Adding alpha bits needs
    // one band more than the model: RGB with four bands turns the last into A, while with three it
    // is refused. Removing them turns A into U. Changing to 0x0FF01 keeps the existing colours,
    // and surplus bands become U.
    const Row rows[] = {
        {0x00301, 3, 0x00101, 0, 0x00101, {GY, U, U}},
        {0x00101, 1, 0x00301, 50018, 0x00101, {GY}},
        {0x00301, 3, 0x00203, 50019, 0x00301, {R, G, B}},
        {0x00301, 4, 0x10301, 0, 0x10301, {R, G, B, A}},
        {0x10301, 4, 0x00301, 0, 0x00301, {R, G, B, U}},
        {0x10301, 4, 0x30301, 0, 0x30301, {R, G, B, PA}},
        {0x00301, 3, 0x00302, 0, 0x00302, {C, M, Y}},
        {0x00401, 4, 0x00303, 0, 0x00303, {U, U, U, U}},
        {0x00401, 5, 0x00102, 0, 0x00102, {GY, U, U, U, U}},
        {0x00301, 3, 0x0FF01, 0, 0x0FF01, {R, G, B}},
        {0x0FF01, 5, 0x00301, 0, 0x00301, {R, G, B, U, U}},
        {0x00301, 3, 0x00000, 50019, 0x00301, {R, G, B}},
        // Validation comes first: a refused change leaves every band as it was.
        {0x00301, 3, 0x10301, 50018, 0x00301, {R, G, B}},
        {0x10301, 4, 0x10203, 50019, 0x10301, {R, G, B, A}},
        {0x00301, 3, 0x30402, 50018, 0x00301, {R, G, B}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << row.from << " (" << row.bands << ") to " << row.to);
        ZVIPixel p(cs(row.from), row.bands, ZVI_DATATYPE_UINT8);
        EXPECT_EQ(p.setColorSpace(cs(row.to)), row.status);
        EXPECT_EQ(p.getColorSpace(), row.after);
        EXPECT_EQ(colorsOf(p), row.colors);
    }
    ZVIPixel noBands;
    // The multispectral model sets no fixed colour count, but alpha still needs a band to sit in,
    // so zero bands are refused.
    EXPECT_EQ(noBands.setColorSpace(ZVI_COLORSPACE_MULTISPECTRAL_ALPHA), 50018);
    EXPECT_EQ(noBands.getColorSpace(), ZVI_COLORSPACE_NONE);
}

TEST(PixelTest, AssignmentReplacesAndSurvivesSelfAssignment) {
    ZVIPixel target(ZVI_COLORSPACE_CMYK, 4, ZVI_DATATYPE_FLOAT32);
    ZVIPixel source(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT8);
    source.setAllUInt8(77);
    // The target held FLOAT32 CMYK samples, so the assignment must replace type, colours and
    // values together.
    target = source;
    EXPECT_EQ(target, source);
    ZVIPixel& alias = target;
    // Through the reference, source and destination are the same object. An assignment that
    // released its old samples before copying would read freed memory here.
    target = alias;
    EXPECT_EQ(target, source);
    // Assigning an empty pixel has to drop the existing bands and reset the colour space.
    target = ZVIPixel();
    EXPECT_EQ(target.getNumBands(), 0);
    EXPECT_EQ(target.getColorSpace(), ZVI_COLORSPACE_NONE);
}

TEST(PixelTest, EqualityLooksAtColorSpaceBandsAndValues) {
    ZVIPixel a(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    ZVIPixel b(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    EXPECT_EQ(a, b);
    // A difference in the value of one band is enough to make the pixels unequal.
    b.setSampleUInt8(2, 1);
    EXPECT_NE(a, b);
    // Band count, type and values match here, so the colour space must cause the difference. The
    // next line adds a fourth band instead.
    EXPECT_NE(a, ZVIPixel(ZVI_COLORSPACE_MULTISPECTRAL, 3, ZVI_DATATYPE_UINT8));
    EXPECT_NE(a, ZVIPixel(ZVI_COLORSPACE_RGB, 4, ZVI_DATATYPE_UINT8));
}

} // namespace
