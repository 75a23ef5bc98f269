#include "TG3DecoderTestImages.h"
#include "common/tessara/ZVTestSubblockEncoder.h"
#include "tessara/common/TG3SubblockPlane.h"
#include "tessara/tg3decoder/TG3CodedSubblock.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Zenvarlabs;

// Planes filled the way the plane store does, for full and partial
// subblocks of a two-band image, decode to the source.
TEST(CodedSubblockTest, PreparedSubblocksDecodeTheirPlanes) {
    const TG3ImageInfo info = zvTestImageInfo(100, 70, 16, 2);
    std::mt19937 random(11);
    TG3CodedSubblock item;
    TG3SubblockDecoder decoder;
    struct Case {
        int subband;
        int64_t subblock;
    };
    // Subband 8 is 50 x 35: subblock 1 is full, subblock 11 (row 2, column 3)
    // is 2 x 3; subband 0 is 25 x 18.
    for (const Case& c : {Case{8, 1}, Case{8, 11}, Case{0, 0}, Case{0, 3}}) {
        ASSERT_EQ(item.prepare(info, c.subband, c.subblock, 2), 0);
        const int w = item.getWidth();
        const int h = item.getHeight();
        EXPECT_EQ(item.getWindow(), (TG3SubblockWindow{0, w - 1, 0, h - 1}));

        ZVTestSubblockOptions options;
        options.subband = c.subband;
        options.width = item.getWidth();
        options.height = item.getHeight();
        options.window = item.getWindow();
        options.firstRawPlane = 27;
        std::vector<std::vector<int32_t>> sources;
        std::vector<ZVTestBandPlanes> coded;
        for (int b = 0; b < 2; ++b) {
            std::vector<int32_t> values(w * h);
            for (int32_t& v : values) {
                v = static_cast<int32_t>(random() % 2001) - 1000;
            }
            sources.push_back(values);
            coded.push_back(zvTestEncodeSubblockBand(values.data(), options));
            for (int p = 0; p < 32; ++p) {
                ZVTestCodedPlane& plane = coded.back()[p];
                if (plane.present) {
                    item.getPlanes()[b * 32 + p].set(plane.bytes.data(), false,
                                                     static_cast<uint32_t>(plane.bytes.size()), 0,
                                                     plane.raw);
                }
            }
        }
        std::vector<int32_t> band0(w * h, 7), band1(w * h, 7);
        int32_t* targets[] = {band0.data(), band1.data()};
        ASSERT_EQ(item.decode(targets, w, 0, false, decoder), 0);
        EXPECT_EQ(band0, sources[0]) << c.subband << "/" << c.subblock;
        EXPECT_EQ(band1, sources[1]) << c.subband << "/" << c.subblock;
    }
    EXPECT_EQ(item.getSubband(), 0);
    EXPECT_EQ(item.getSubblockIndex(), 3);

    // Preparing again clears the records: nothing present, all zero. This
    // subblock (row 1, column 1 of 25 x 18) is 9 x 2.
    ASSERT_EQ(item.prepare(info, 0, 3, 2), 0);
    ASSERT_EQ(item.getWidth(), 9);
    ASSERT_EQ(item.getHeight(), 2);
    std::vector<int32_t> band0(9 * 2, 7), band1(9 * 2, 7);
    int32_t* targets[] = {band0.data(), band1.data()};
    ASSERT_EQ(item.decode(targets, 9, 0, true), 0);
    EXPECT_EQ(band0, std::vector<int32_t>(9 * 2, 0));
    EXPECT_EQ(band1, std::vector<int32_t>(9 * 2, 0));
}

TEST(CodedSubblockTest, PrepareRefusesSubblocksTheImageLacks) {
    const TG3ImageInfo info = zvTestImageInfo(100, 70, 16, 2);
    TG3CodedSubblock item;
    EXPECT_EQ(item.prepare(info, 9, 0, 1), 2009); // 2 levels: subbands 0 .. 8
    EXPECT_EQ(item.prepare(info, -1, 0, 1), 2009);
    EXPECT_EQ(item.prepare(info, 8, 12, 1), 2009); // subband 8 has 4 x 3 subblocks
    EXPECT_EQ(item.prepare(info, 8, -1, 1), 2009);
    EXPECT_EQ(item.prepare(info, 8, 11, 3), 0);
    EXPECT_EQ(item.getBandCount(), 3);
}
