// The test-only forward transform and image encoder that the decoder's tests
// rely on: hand-computed lifting results, and files the container opens with
// the image described as asked.
#include "common/tessara/ZVTestTG3ImageEncoder.h"
#include "common/tessara/ZVTestWavelet53.h"
#include "tessara/planestore/PlaneStoreFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Zenvarlabs;

// Each line is split into lows and highs, (n + 1) / 2 and n / 2 of them: five samples give three
// lows and two highs. A high is an odd sample less the rounded mean of its even neighbours, and a
// low is an even sample plus a quarter of the highs beside it, so a wrong high also spoils the
// lows.
TEST(TestImageEncoderTest, ForwardLinesFollowTheLiftingRules) {
    struct Case {
        std::vector<int32_t> line;
        std::vector<int32_t> low;
        std::vector<int32_t> high;
    };
    const Case cases[] = {
        {{7}, {7}, {}}, // a single sample passes unchanged
        // high 9 - (4 + 4) / 2 = 5 (right edge mirrored); low 4 + rhe(10 / 4) = 6 (tie to even)
        {{4, 9}, {6}, {5}},
        // highs 13 - rhe(8.5) = 5, 4 - 8 = -4; lows 10 + rhe(2.5) = 12, 7 + rhe(0.25) = 7,
        // 9 + (-8 / 4) = 7
        {{10, 13, 7, 4, 9}, {12, 7, 7}, {5, -4}},
        // negative ties go to the even neighbour: rhe(-2.5) = -2
        {{0, -5, 0}, {-2, -2}, {-5}},
        // highs 3 - rhe(1.5) = 1, -4 - 3 = -7; lows 0 + rhe(0.5) = 0, 3 + rhe(-1.5) = 1
        {{0, 3, 3, -4}, {0, 1}, {1, -7}},
    };
    for (const Case& c : cases) {
        // The expected sizes set the room for the results, since the transform gets bare pointers.
        // The filler 99 is in no expected result, so a value left unwritten fails the comparison.
        std::vector<int32_t> low(c.low.size(), 99), high(c.high.size(), 99);
        zvTestForward53Line(c.line.data(), 1, static_cast<int32_t>(c.line.size()), low.data(),
                            high.data());
        EXPECT_EQ(low, c.low) << c.line.size();
        EXPECT_EQ(high, c.high) << c.line.size();
    }
    // Integer division would cut these towards zero, giving -1 and -3, and rounding halves up
    // would turn the last into 3.
    EXPECT_EQ(zvTestRoundHalfEven(-6, 4), -2); // -1.5
    EXPECT_EQ(zvTestRoundHalfEven(-7, 2), -4); // -3.5
    EXPECT_EQ(zvTestRoundHalfEven(5, 2), 2);   // 2.5
}

TEST(TestImageEncoderTest, FilesDescribeTheImage) {
    struct Case {
        uint16_t bands;
        int bits;
        bool yiq;
        bool tg4;
        uint8_t levels;
        uint8_t colorSpace;
    };
    // The cases cover one to four bands, both sample sizes, both container versions and depths
    // from no level to six, where 45 by 30 has shrunk to 1 by 1.
    const Case cases[] = {
        {1, 8, false, false, 0, 1},
        {3, 16, true, true, 3, 10},
        {4, 8, true, false, 6, 74},
        {2, 16, false, true, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bands << " bands, " << c.bits << " bits, L"
                                        << int{c.levels} << (c.tg4 ? " TG4" : " TG3"));
        ZVTestImageEncoding encoding;
        encoding.width = 45;
        encoding.height = 30;
        encoding.bands = c.bands;
        encoding.bitsPerSample = c.bits;
        encoding.yiq = c.yiq;
        encoding.tg4 = c.tg4;
        encoding.levels = c.levels;
        encoding.subblockSize = 8;
        encoding.threads = 2;
        const ZVTestEncodedImage encoded =
            zvTestEncodeTG3Image(encoding, zvTestRandomImage(encoding, 9), true);
        // The encoder reports a refusal as an empty file, so there would be nothing to open.
        ASSERT_FALSE(encoded.file.empty());
        OpenedPlanes opened = openPlanes(encoded.file, 2);
        // Fatal, because the image source is dereferenced next.
        ASSERT_EQ(opened.status, 0);
        const TG3ImageInfo& info = opened.imageSource->getImageInfo();
        EXPECT_EQ(info.width, 45);
        EXPECT_EQ(info.height, 30);
        EXPECT_EQ(info.numLevels, c.levels);
        EXPECT_EQ(info.numBands, c.bands);
        EXPECT_EQ(info.subblockSize, 8);
        EXPECT_EQ(info.dataType, c.bits == 8 ? 5 : 7);
        EXPECT_EQ(info.maxSampleValue, (1 << c.bits) - 1);
        EXPECT_EQ(info.colorSpace, c.colorSpace);
        EXPECT_EQ(info.colorTransform, c.yiq ? 10 : 1);
        EXPECT_EQ(opened.imageSource->getVersion().minor, c.tg4 ? 4 : 0);
        // Level 0 is the full-size image, hence one entry more than there are levels. Fatal, as
        // the loop indexes by level.
        ASSERT_EQ(encoded.lowBands.size(), c.levels + 1u);
        for (int level = 0; level <= c.levels; ++level) {
            // Each level halves the size, rounding up: widths run 45, 23, 12, 6, 3, 2, 1 and
            // heights 30, 15, 8, 4, 2, 1, 1.
            EXPECT_EQ(encoded.lowBands[level].width, ((45 - 1) >> level) + 1);
            EXPECT_EQ(encoded.lowBands[level].height, ((30 - 1) >> level) + 1);
            EXPECT_EQ(encoded.lowBands[level].planes.size(), c.bands);
        }
    }
}

TEST(TestImageEncoderTest, BadEncodingsGiveNoFile) {
    ZVTestImageEncoding good;
    good.width = 9;
    good.height = 7;
    good.bands = 3;
    const std::vector<std::vector<int32_t>> image = zvTestRandomImage(good, 1);
    // The unchanged encoding and image must be accepted first, or the empty files below would
    // prove nothing.
    ASSERT_FALSE(zvTestEncodeTG3Image(good, image).file.empty());

    ZVTestImageEncoding oneBandYIQ = good;
    oneBandYIQ.bands = 1;
    oneBandYIQ.yiq = true;
    ZVTestImageEncoding twelveBits = good;
    twelveBits.bitsPerSample = 12;
    ZVTestImageEncoding tooManyLevels = good;
    tooManyLevels.levels = 63;
    for (const ZVTestImageEncoding& bad : {oneBandYIQ, twelveBits, tooManyLevels}) {
        EXPECT_TRUE(zvTestEncodeTG3Image(bad, image).file.empty());
    }
    std::vector<std::vector<int32_t>> outOfRange = image;
    // One past 255, the largest 8-bit sample.
    outOfRange[1][5] = 256;
    EXPECT_TRUE(zvTestEncodeTG3Image(good, outOfRange).file.empty());
    std::vector<std::vector<int32_t>> short1 = image;
    // A single missing sample in the last band is enough for refusal, so checking the first band's
    // size alone would not do.
    short1[2].pop_back();
    EXPECT_TRUE(zvTestEncodeTG3Image(good, short1).file.empty());
}
