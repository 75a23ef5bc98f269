/*
 * Checks how option texts become values: band lists, watermark positions and byte orders. The
 * first two parsers return success and fill an output, while the byte order parser returns its
 * code directly, with 0 for an unknown word.
 */
#include "zv_app_tessara_sdkApps/tessaradecode/DecodeOptions.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

TEST(DecodeOptions, BandListTexts) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<uint16_t> bands;
    };
    // A comma or a space separates numbers, and one trailing comma is allowed but no other empty
    // entry. 65535 is the largest uint16_t; larger numbers must be refused, not wrapped, even one
    // too long for 64 bits.
    const Case cases[] = {
        {"2,0", true, {2, 0}},
        {"1", true, {1}},
        {"1 2", true, {1, 2}},
        {"3,", true, {3}},
        {"65535", true, {65535}},
        {"1,,2", false, {}},
        {",1", false, {}},
        {"", false, {}},
        {"a", false, {}},
        {"1;2", false, {}},
        {"-1", false, {}},
        {"65536", false, {}},
        {"99999999999999999999", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint16_t> bands;
        EXPECT_EQ(zvParseBandList(c.text, &bands), c.ok);
        if (c.ok) {
            EXPECT_EQ(bands, c.bands);
        }
    }
}

TEST(DecodeOptions, WatermarkPositionsAndByteOrders) {
    const char* positions[] = {"UPPER_LEFT",  "upper_center", "Upper_Right",
                               "LOWER_LEFT",  "LOWER_CENTER", "LOWER_RIGHT",
                               "CENTER_LEFT", "center",       "CENTER_RIGHT"};
    // The array's order is the numbering, from 1. Letter case must not matter.
    for (int32_t i = 0; i < 9; ++i) {
        int32_t position = 0;
        EXPECT_TRUE(zvParseWatermarkPosition(positions[i], &position)) << positions[i];
        EXPECT_EQ(position, i + 1) << positions[i];
    }
    // Shows that a refused text leaves the output alone.
    int32_t untouched = 42;
    EXPECT_FALSE(zvParseWatermarkPosition("TOP", &untouched));
    EXPECT_FALSE(zvParseWatermarkPosition("", &untouched));
    EXPECT_EQ(untouched, 42);

    EXPECT_EQ(zvParseByteOrder("HOST"), 1);
    EXPECT_EQ(zvParseByteOrder("little"), 2);
    EXPECT_EQ(zvParseByteOrder("Big"), 3);
    EXPECT_EQ(zvParseByteOrder("middle"), 0);
}

} // namespace
