#include "TG3DecoderTestImages.h"
#include "common/tessara/ZVTestSubblockEncoder.h"
#include "tessara/common/TG3SubblockPlane.h"
#include "tessara/tg3decoder/TG3CodedSubblock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <random>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Random coefficients of every band of a prepared item, coded and put into its
// plane records the way the plane store does (the records point into coded).
struct FilledItem {
    std::vector<std::vector<int32_t>> sources;
    std::vector<ZVTestBandPlanes> coded;
};

FilledItem fillPlanes(TG3CodedSubblock& item, std::mt19937& random) {
    FilledItem filled;
    const int w = item.getWidth();
    const int h = item.getHeight();
    ZVTestSubblockOptions options;
    options.subband = item.getSubband();
    options.width = item.getWidth();
    options.height = item.getHeight();
    options.window = item.getWindow();
    options.firstRawPlane = 27;
    for (int b = 0; b < item.getBandCount(); ++b) {
        std::vector<int32_t> values(w * h);
        for (int32_t& v : values) {
            v = static_cast<int32_t>(random() % 2001) - 1000;
        }
        filled.sources.push_back(values);
        filled.coded.push_back(zvTestEncodeSubblockBand(values.data(), options));
        for (int p = 0; p < 32; ++p) {
            ZVTestCodedPlane& plane = filled.coded.back()[p];
            if (plane.present) {
                item.getPlanes()[b * 32 + p].set(plane.bytes.data(), false,
                                                 static_cast<uint32_t>(plane.bytes.size()), 0,
                                                 plane.raw);
            }
        }
    }
    return filled;
}

// Every band of the item decoded into planes of its size (prefilled with 7).
std::vector<std::vector<int32_t>> decodeAll(TG3CodedSubblock& item) {
    const int w = item.getWidth();
    std::vector<std::vector<int32_t>> bands(item.getBandCount(),
                                            std::vector<int32_t>(w * item.getHeight(), 7));
    std::vector<int32_t*> targets;
    for (std::vector<int32_t>& band : bands) {
        targets.push_back(band.data());
    }
    EXPECT_EQ(item.decode(targets.data(), w, 0, false), 0);
    return bands;
}

} // namespace

// Planes filled the way the plane store does, for full and partial
// subblocks of a two-band image, decode to the source.
TEST(CodedSubblockTest, PreparedSubblocksDecodeTheirPlanes) {
    const TG3ImageInfo info = zvTestImageInfo(100, 70, 16, 2);
    std::mt19937 random(11);
    TG3CodedSubblock item;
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
        const FilledItem filled = fillPlanes(item, random);
        EXPECT_EQ(decodeAll(item), filled.sources) << c.subband << "/" << c.subblock;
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

// A deep copy owns copies of the coded bytes and decodes alone; a shallow
// copy takes the subblock's description with every record absent; clearing
// leaves nothing to decode.
TEST(CodedSubblockTest, CopiesAndClearedPlanes) {
    const TG3ImageInfo info = zvTestImageInfo(100, 70, 16, 2);
    std::mt19937 random(5);
    auto original = std::make_unique<TG3CodedSubblock>();
    ASSERT_EQ(original->prepare(info, 8, 11, 2), 0); // 2 x 3
    FilledItem filled = fillPlanes(*original, random);

    TG3CodedSubblock deep;
    ASSERT_EQ(deep.copyFrom(*original, true), 0);
    // A shallow copy into an item of another band count and subblock.
    TG3CodedSubblock shallow;
    ASSERT_EQ(shallow.prepare(info, 0, 0, 3), 0);
    ASSERT_EQ(shallow.copyFrom(*original, false), 0);

    for (const TG3CodedSubblock* copy : {&deep, &shallow}) {
        EXPECT_EQ(copy->getSubband(), 8);
        EXPECT_EQ(copy->getSubblockIndex(), 11);
        EXPECT_EQ(copy->getBandCount(), 2);
        EXPECT_EQ(copy->getWidth(), 2);
        EXPECT_EQ(copy->getHeight(), 3);
        EXPECT_EQ(copy->getWindow(), original->getWindow());
    }

    // The original and the bytes it pointed at are gone.
    original.reset();
    for (ZVTestBandPlanes& band : filled.coded) {
        for (ZVTestCodedPlane& plane : band) {
            std::fill(plane.bytes.begin(), plane.bytes.end(), uint8_t{0x5A});
        }
    }
    EXPECT_EQ(decodeAll(deep), filled.sources);

    const std::vector<std::vector<int32_t>> zeros(2, std::vector<int32_t>(6, 0));
    for (int i = 0; i < 64; ++i) {
        const TG3SubblockPlane& record = shallow.getPlanes()[i];
        EXPECT_FALSE(record.isPresent()) << i;
        EXPECT_EQ(record.data, nullptr) << i;
    }
    EXPECT_EQ(decodeAll(shallow), zeros);

    deep.clearPlanes();
    for (int i = 0; i < 64; ++i) {
        const TG3SubblockPlane& record = deep.getPlanes()[i];
        EXPECT_FALSE(record.isPresent()) << i;
        EXPECT_EQ(record.data, nullptr) << i;
        EXPECT_EQ(record.length, 0u) << i;
    }
    EXPECT_EQ(decodeAll(deep), zeros);
    EXPECT_EQ(deep.getSubblockIndex(), 11);
}

TEST(CodedSubblockTest, SubbandLevelAndOrientation) {
    struct Case {
        int subband;
        int32_t level;
        bool horizontalHigh;
        bool verticalHigh;
    };
    // Three levels: subband 0 and 1 .. 4 on level 3, 5 .. 8 on 2, 9 .. 12 on 1.
    const Case cases[] = {
        {0, 3, false, false}, {1, 3, false, false}, {2, 3, true, false},  {3, 3, false, true},
        {4, 3, true, true},   {5, 2, false, false}, {6, 2, true, false},  {7, 2, false, true},
        {8, 2, true, true},   {9, 1, false, false}, {11, 1, false, true}, {12, 1, true, true},
    };
    for (const Case& c : cases) {
        bool horizontal = !c.horizontalHigh;
        bool vertical = !c.verticalHigh;
        EXPECT_EQ(zvSubbandLevelAndKind(c.subband, 3, &horizontal, &vertical), c.level)
            << c.subband;
        EXPECT_EQ(horizontal, c.horizontalHigh) << c.subband;
        EXPECT_EQ(vertical, c.verticalHigh) << c.subband;
    }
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
