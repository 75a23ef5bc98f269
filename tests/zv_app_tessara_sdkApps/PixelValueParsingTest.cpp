/*
 * Table-driven checks that feed short texts to the parsers for colours, pixel value lists, band
 * groups, band ratios and band selections, and compare the results with hand-worked values.
 * Results use band indices counted from zero, while the group texts count bands from one. A status
 * of 0 means the text was accepted, and refused texts must give the exact code listed beside them.
 * Each case builds its own pixel, groups or list, so nothing carries over from one text to the
 * next.
 */
#include "zv_app_tessara_sdkApps/ZVPixelValueParsing.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <vector>

#include "common/ZVTestCommaLocale.h"

using namespace Zenvarlabs;

namespace {

// Reads the samples in band order as doubles, so one exact comparison serves the integer and float
// types alike. A double holds any 32-bit integer exactly, which the 4294967295 case relies on.
std::vector<double> values(const ZVIPixel& pixel) {
    std::vector<double> out;
    for (uint16_t band = 0; band < pixel.getNumBands(); ++band) {
        out.push_back(pixel.getSample(band).getValueAsDouble());
    }
    return out;
}

struct ColorCase {
    const char* text;
    ZVIColorSpace colorSpace;
    uint16_t bands;
    ZVIDataType type;
    ZVStatus status;
    // Compared only when status is 0, so refused texts leave it empty.
    std::vector<double> expected;
};

class ParseColorTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ParseColorTest, GivesTheBandValues) {
    const ColorCase& c = GetParam();
    ZVIPixel pixel(c.colorSpace, c.bands, c.type);
    // Stops the case on a wrong status, so the samples of a pixel that was not parsed as planned
    // are not compared.
    ASSERT_EQ(parseColor(c.text, &pixel), c.status) << c.text;
    if (c.status == 0) {
        EXPECT_EQ(values(pixel), c.expected) << c.text;
    }
}

constexpr auto RGB = ZVI_COLORSPACE_RGB;
constexpr auto U8 = ZVI_DATATYPE_UINT8;

// Named shades are fractions of the type's range with the remainder dropped: darkgrey is a quarter
// of 255, 63.75, stored as 63, and the middle of a signed 16-bit range is -0.5, stored as 0.
// Numbers outside the range are clamped, so 300_0_-5 gives 255, 0, 0. A fault in the band part, as
// in 1,1@5, gives 50815, while a bad value after good bands, as in 1@x, gives 50804.
INSTANTIATE_TEST_SUITE_P(
    Colors, ParseColorTest,
    ::testing::Values(
        ColorCase{"red", RGB, 3, U8, 0, {255, 0, 0}}, ColorCase{"RED", RGB, 3, U8, 0, {255, 0, 0}},
        ColorCase{"darkgrey", RGB, 3, U8, 0, {63, 63, 63}},
        ColorCase{"PeachPuff", RGB, 3, U8, 0, {255, 218, 185}},
        ColorCase{"electricgrape", RGB, 3, U8, 0, {180, 25, 255}},
        ColorCase{"128_64_32", RGB, 3, U8, 0, {128, 64, 32}},
        ColorCase{"300_0_-5", RGB, 3, U8, 0, {255, 0, 0}},
        ColorCase{"12.9_0_0", RGB, 3, U8, 0, {12, 0, 0}},
        ColorCase{"white", RGB, 3, U8, 0, {255, 255, 255}},
        ColorCase{"Min", RGB, 3, U8, 0, {0, 0, 0}},
        ColorCase{"red", ZVI_COLORSPACE_RGB_ALPHA, 4, U8, 0, {255, 0, 0, 0}},
        ColorCase{"red", ZVI_COLORSPACE_CMYK, 4, U8, 0, {0, 255, 255, 0}},
        ColorCase{"darkred", ZVI_COLORSPACE_CMY, 3, U8, 0, {127, 255, 255}},
        ColorCase{"grey", ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16, 0, {32767}},
        ColorCase{"black", ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16, 0, {0}},
        ColorCase{"white", ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16, 0, {65535}},
        ColorCase{"gray", ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_SINT16, 0, {0}},
        ColorCase{"lightgray", ZVI_COLORSPACE_GRAY, 1, U8, 0, {191}},
        ColorCase{"grey", ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT32, 0, {0.5}},
        ColorCase{"1@5", ZVI_COLORSPACE_RGB, 3, U8, 0, {5, 0, 0}},
        ColorCase{"1,2@100,REMAINDER@0", ZVI_COLORSPACE_MULTISPECTRAL, 4, U8, 0, {100, 100, 0, 0}},
        ColorCase{"7000000000", ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT32, 0, {4294967295.0}},
        ColorCase{"-7000000000", ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_SINT32, 0, {-2147483648.0}},
        // Refused texts.
        ColorCase{"red", ZVI_COLORSPACE_GRAY, 1, U8, 50804, {}},
        ColorCase{"red", ZVI_COLORSPACE_MULTISPECTRAL, 3, U8, 50804, {}},
        ColorCase{"128", RGB, 3, U8, 50804, {}}, ColorCase{"1_2_3_4", RGB, 3, U8, 50804, {}},
        ColorCase{"1_2_3_", RGB, 3, U8, 50804, {}}, ColorCase{"1_2_3x", RGB, 3, U8, 50804, {}},
        ColorCase{"1__2_3", RGB, 3, U8, 50804, {}},
        ColorCase{"12abc", ZVI_COLORSPACE_GRAY, 1, U8, 50804, {}},
        ColorCase{"", RGB, 3, U8, 50804, {}}, ColorCase{"reddish", RGB, 3, U8, 50804, {}},
        ColorCase{"1,1@5", RGB, 3, U8, 50815, {}}, ColorCase{"7@5", RGB, 3, U8, 50815, {}},
        ColorCase{"1@x", RGB, 3, U8, 50804, {}}));

TEST(ParseColorTest, NumbersIgnoreTheProcessLocale) {
    // Must be in place before the parse. A conversion that followed a decimal-comma locale would
    // stop at the point in 0.25 and miss the fraction.
    ZVTestCommaLocale comma;
    ZVIPixel pixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT64);
    ASSERT_EQ(parseColor("0.25", &pixel), 0);
    EXPECT_DOUBLE_EQ(pixel.getSampleFloat64(0), 0.25);
}

// Passing true as the last argument lets a lone number stand for all bands, so 17 fills three of
// them, whereas parseColor refuses 128 for RGB. Two numbers for three bands are still refused.
TEST(ParsePixelValueListTest, OneValueForAllFillsEveryBand) {
    const struct {
        const char* text;
        ZVStatus status;
        std::vector<double> expected;
    } cases[] = {
        {"0", 0, {0, 0, 0}},   {"17", 0, {17, 17, 17}}, {"1_2_3", 0, {1, 2, 3}},
        {"10_20", 50804, {}},  {"17 junk", 50804, {}},  {"2@9", 0, {0, 9, 0}},
        {" 5 ", 0, {5, 5, 5}},
    };
    for (const auto& c : cases) {
        ZVIPixel pixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
        // Starts each band at 255, so a band the parser failed to write would show. This is how
        // 2@9 proves that unnamed bands become 0 instead of keeping their old value.
        pixel.setToMax();
        ASSERT_EQ(parsePixelValueList(c.text, &pixel, true), c.status) << c.text;
        if (c.status == 0) {
            EXPECT_EQ(values(pixel), c.expected) << c.text;
        }
    }
}

TEST(SetPixelSampleClampedTest, ClampsAndTruncatesPerType) {
    const struct {
        ZVIDataType type;
        double in;
        double out;
    } cases[] = {
        {ZVI_DATATYPE_UINT8, -1, 0},
        {ZVI_DATATYPE_UINT8, 255.9, 255},
        {ZVI_DATATYPE_UINT8, 254.9, 254},
        {ZVI_DATATYPE_SINT8, -300, -128},
        {ZVI_DATATYPE_SINT8, -1.7, -1},
        {ZVI_DATATYPE_UINT16, 70000, 65535},
        {ZVI_DATATYPE_SINT16, -40000, -32768},
        {ZVI_DATATYPE_UINT32, 5e9, 4294967295.0},
        {ZVI_DATATYPE_SINT32, 3e9, 2147483647.0},
        {ZVI_DATATYPE_UINT8, std::nan(""), 255},
        {ZVI_DATATYPE_SINT16, std::nan(""), 32767},
        {ZVI_DATATYPE_FLOAT32, 0.1, static_cast<double>(0.1f)},
        {ZVI_DATATYPE_FLOAT64, -1e300, -1e300},
    };
    for (const auto& c : cases) {
        ZVIPixel pixel(ZVI_COLORSPACE_GRAY, 1, c.type);
        setPixelSampleClamped(pixel, 0, c.in);
        EXPECT_EQ(pixel.getSample(0).getValueAsDouble(), c.out) << c.type << " " << c.in;
    }
}

// Groups are numbered in the order the text gives them, not by band: in 2:3 @ 7 , 1@8 bands 2 and
// 3 form group 0 and band 1 forms group 1. Bands that no group names share one further group at
// the end.
TEST(ParseBandGroupSpecTest, AssignsBandsToGroups) {
    const struct {
        const char* text;
        uint16_t bands;
        uint16_t groupCount;
        std::vector<uint16_t> groupOfBand;
        // False stands for a null value text, as for the group of unnamed bands: 1@5 over three
        // bands gives a second group without a value.
        std::vector<bool> hasValue; // per group
    } cases[] = {
        {"1,2@100,REMAINDER@0", 4, 2, {0, 0, 1, 1}, {true, true}},
        {"1@5", 3, 2, {0, 1, 1}, {true, false}},
        {" 2:3 @ 7 , 1@8", 3, 2, {1, 0, 0}, {true, true}},
        {"remainder@1,2@3", 3, 2, {0, 1, 0}, {true, true}},
        {"1:3@5", 3, 1, {0, 0, 0}, {true}},
        {"REMAINDER@4", 2, 1, {0, 0}, {true}},
    };
    for (const auto& c : cases) {
        ZVBandGroups groups;
        ASSERT_EQ(parseBandGroupSpec(c.text, c.bands, &groups), 0) << c.text;
        EXPECT_EQ(groups.groupCount, c.groupCount) << c.text;
        for (uint16_t band = 0; band < c.bands; ++band) {
            EXPECT_EQ(groups.groupOfBand[band], c.groupOfBand[band]) << c.text << " " << band;
        }
        for (uint16_t group = 0; group < c.groupCount; ++group) {
            EXPECT_EQ(groups.valueTexts[group] != nullptr, c.hasValue[group]) << c.text;
        }
    }
    ZVBandGroups groups;
    ASSERT_EQ(parseBandGroupSpec("1@5,2@ 6", 2, &groups), 0);
    // A value text starts right after its @ and runs to the end of the whole text, later groups
    // and leading blanks included. Whoever reads the value has to stop at the separator.
    EXPECT_STREQ(groups.valueTexts[0], "5,2@ 6");
    EXPECT_STREQ(groups.valueTexts[1], " 6");
}

// With three bands, these cover numbers outside 1 to 3, descending or triple ranges, repeated
// bands, a second REMAINDER, missing parts, trailing text and a number too large for 32 bits.
TEST(ParseBandGroupSpecTest, RefusesMalformedTexts) {
    for (const char* text : {"", "5", "1,1@5", "7@5", "0@5", "2:1@5", "1:2:3@5", "1;2@5", "1@5,",
                             "1@5,junk", "@5", "x@5", "REMAINDER 5@1", "REMAINDER@1,REMAINDER@2",
                             "1@5@6", "1,@5", "-1@5", "99999999999@1"}) {
        ZVBandGroups groups;
        EXPECT_EQ(parseBandGroupSpec(text, 3, &groups), 50815) << text;
    }
}

TEST(SkipListSeparatorTest, AcceptsCommaColonAndTheExtra) {
    char found = 'x';
    const char text[] = "  , next";
    // Blanks on both sides of the separator are skipped, so the result points at the n, four
    // characters in.
    EXPECT_EQ(skipListSeparator(text, '@', &found), text + 4);
    EXPECT_EQ(found, ',');
    const char at[] = " @ a";
    EXPECT_EQ(skipListSeparator(at, '@', &found), at + 3);
    EXPECT_EQ(found, '@');
    const char end[] = "  ";
    // With a zero character as the extra separator, the end of the text is accepted and the result
    // points at the terminator, not past it. With @ as the extra, the same text gives null.
    EXPECT_EQ(skipListSeparator(end, '\0', &found), end + 2);
    EXPECT_EQ(found, '\0');
    EXPECT_EQ(skipListSeparator(end, '@', &found), nullptr);
    EXPECT_EQ(skipListSeparator("x", '@', &found), nullptr);
    // On refusal the character that stood in the separator's place is still reported. The
    // end-of-text check above had left a zero here, so this x is newly written.
    EXPECT_EQ(found, 'x');
}

TEST(ParseBandGroupRatiosTest, BudgetsPerGroup) {
    const struct {
        const char* text;
        uint16_t bands;
        uint16_t groupCount;
        std::vector<uint16_t> groupOfBand;
        // A budget is the group's band count times the per-band size of 1000, divided by the ratio
        // and rounded down: 1:3@10 gives 3000 / 10 = 300 and 1@3 gives 333. Lossless groups,
        // written as L or 0, have budget 0. In 1:2@4,3:4@2 the last band leaves its group, so band
        // 3 alone gets 1000 / 2 = 500.
        std::vector<int64_t> budgets;
    } cases[] = {
        // Bands 1-3 at ratio 10, band 4 lossless; the last band joins the
        // lossless group.
        {"1:3@10,4@L", 4, 2, {0, 0, 0, 1}, {300, 0}},
        // No lossless group: the last band gets one of its own.
        {"1:2@4,3:4@2", 4, 3, {0, 0, 1, 2}, {500, 500, 0}},
        // Bands no group names form a valueless, lossless group.
        {"1@4", 3, 2, {0, 1, 1}, {250, 0}},
        {"REMAINDER@0,1@3", 3, 2, {1, 0, 0}, {0, 333}},
    };
    for (const auto& c : cases) {
        ZVBandGroups groups;
        std::unique_ptr<int64_t[]> budgets;
        ASSERT_EQ(parseBandGroupRatios(c.text, 1000, c.bands, &groups, &budgets), 0) << c.text;
        // Has to hold before the loops below, which index the budgets by group.
        ASSERT_EQ(groups.groupCount, c.groupCount) << c.text;
        for (uint16_t band = 0; band < c.bands; ++band) {
            EXPECT_EQ(groups.groupOfBand[band], c.groupOfBand[band]) << c.text << " " << band;
        }
        for (uint16_t group = 0; group < c.groupCount; ++group) {
            EXPECT_EQ(budgets[group], c.budgets[group]) << c.text << " " << group;
        }
    }
    for (const char* bad : {"1@-2", "1@inf", "1@x", "1@nan", "1,1@2"}) {
        ZVBandGroups groups;
        std::unique_ptr<int64_t[]> budgets;
        EXPECT_EQ(parseBandGroupRatios(bad, 1000, 3, &groups, &budgets), 50815) << bad;
        // After a refusal both outputs are null, even for 1@-2, whose band part is valid, so no
        // half-filled result is left behind.
        EXPECT_EQ(budgets, nullptr);
        EXPECT_EQ(groups.groupOfBand, nullptr);
    }
}

TEST(ParseBandSelectionTest, ListsBandsInTextOrder) {
    const struct {
        const char* text;
        uint16_t bands;
        // When true, the last band must stay last. REMAINDER,2 over four bands then gives 0, 2, 1,
        // 3 instead of 0, 2, 3, 1, and 4,1 is refused.
        bool keepLast;
        // The number the text uses for the first band. With 0, three bands are numbered 0 to 2, so
        // 3 is out of range; the resulting list counts from zero either way.
        int32_t first;
        // 50818 marks band numbers out of range and descending ranges; 50819 marks malformed
        // texts, repeated bands and a last band out of place.
        ZVStatus status;
        std::vector<uint16_t> expected;
    } cases[] = {
        {"3,1:2", 3, false, 1, 0, {2, 0, 1}},
        {"2:1", 3, false, 1, 50818, {}},
        {"0:1", 3, false, 1, 50818, {}},
        {"4", 3, false, 1, 50818, {}},
        {"1:4", 3, false, 1, 50818, {}},
        {"0,2", 3, false, 0, 0, {0, 2}},
        {"3", 3, false, 0, 50818, {}},
        {"2,REMAINDER", 4, false, 1, 0, {1, 0, 2, 3}},
        {"REMAINDER,2", 4, false, 1, 0, {0, 2, 3, 1}},
        {"2,remainder", 4, true, 1, 0, {1, 0, 2, 3}},
        {"REMAINDER,2", 4, true, 1, 0, {0, 2, 1, 3}},
        {"1,4", 4, true, 1, 0, {0, 3}},
        {"4,1", 4, true, 1, 50819, {}},
        {"1,1", 3, false, 1, 50819, {}},
        {"1:2,2", 3, false, 1, 50819, {}},
        {"1,,2", 3, false, 1, 50819, {}},
        {"1;2", 3, false, 1, 50819, {}},
        {"", 3, false, 1, 50819, {}},
        {"1,", 3, false, 1, 50819, {}},
        {"a", 3, false, 1, 50819, {}},
        {"-1", 3, false, 1, 50819, {}},
        {"REMAINDER,REMAINDER", 3, false, 1, 50819, {}},
        {" 2 : 3 , 1 ", 3, false, 1, 0, {1, 2, 0}},
    };
    for (const auto& c : cases) {
        // No case yields 99, so a count of 0 after a refusal shows that the parser reset it.
        uint16_t count = 99;
        std::unique_ptr<uint16_t[]> list;
        ASSERT_EQ(parseBandSelection(c.text, c.bands, c.keepLast, c.first, &count, &list), c.status)
            << c.text;
        if (c.status != 0) {
            EXPECT_EQ(count, 0) << c.text;
            EXPECT_EQ(list, nullptr) << c.text;
            continue;
        }
        // Checked first because the next line reads count entries from the list.
        ASSERT_EQ(count, c.expected.size()) << c.text;
        EXPECT_EQ(std::vector<uint16_t>(list.get(), list.get() + count), c.expected) << c.text;
    }
}

} // namespace
