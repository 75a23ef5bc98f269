// The ZVMD chunk block: blocks built by the test box writer's own emitter are
// parsed, blocks written by the library read back, and every length that could
// carry the parse past its bytes is refused. Each parse gets a buffer of
// exactly the block's size, so a read past it shows under the sanitizers.
#include "j2k/MDChunkBlock.h"
#include "common/ZVTestCommaLocale.h"
#include "common/ZVTestJp2BoxWriter.h"
#include "common/ZVTestTempFolder.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using namespace ZVTestJp2;

int parse(MDChunkBlock* block, const std::string& bytes) {
    // An exact-size heap copy: nothing after the last byte may be read.
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    return block->parse(exact.empty() ? nullptr : exact.data(), exact.size());
}

const std::array<double, 6> kGeo = {30.0, 0.25, -0.5, 30.0, 500015.0, 4199985.0};

// The georeferencing chunk's six values in the order getGeo gives them.
std::array<double, 6> geoOf(const MDChunkBlock& block) {
    std::array<double, 6> v{};
    EXPECT_TRUE(block.getGeo(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]));
    return v;
}

TEST(MDChunkBlockTest, ParsesTheWritersBlocks) {
    MDChunkBlock block;
    const std::string bytes = zvmdBlock({zvmdGeoChunk(kGeo),
                                         {1, 0, std::string("u\0ser", 5)},
                                         {2, 0, std::string("tool -o x\0", 10)}},
                                        0x1407, 0x42);
    ASSERT_EQ(parse(&block, bytes), 0);
    EXPECT_EQ(block.getVersion(), 0x1407);
    EXPECT_EQ(block.getBlockFlag(), 0x42);
    EXPECT_EQ(block.getFlags()[0], 0x01);
    ASSERT_EQ(block.getNumChunks(), 3u);
    ASSERT_TRUE(block.hasGeo());
    // getGeo: x res, y res, rotations, x, y = values 1, 4, 2, 3, 5, 6.
    EXPECT_EQ(geoOf(block), (std::array<double, 6>{30.0, 30.0, 0.25, -0.5, 500015.0, 4199985.0}));
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    ASSERT_TRUE(block.getUserData(&length, &data));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), std::string("u\0ser", 5));
    ASSERT_TRUE(block.getCmdLineData(&length, &data));
    EXPECT_EQ(length, 10u);
    EXPECT_STREQ(reinterpret_cast<const char*>(data), "tool -o x");

    // The long-header version keeps its count at byte 30; the same bytes
    // under another version put it at byte 14 (0x5A there: 90 chunks that
    // are not present).
    const std::string longForm = zvmdBlock({zvmdGeoChunk(kGeo)}, 0x1032);
    ASSERT_EQ(parse(&block, longForm), 0);
    EXPECT_EQ(geoOf(block)[4], 500015.0);
    std::string relabelled = longForm;
    relabelled[4] = 0x07;
    relabelled[5] = 0x14;
    EXPECT_EQ(parse(&block, relabelled), 2);
}

// Every length or count that does not match the bytes is refused without a
// read past them; unknown chunk types stop chunk creation.
TEST(MDChunkBlockTest, MalformedBlocks) {
    const std::string geoBlock = zvmdGeoBlock(kGeo);
    ASSERT_EQ(geoBlock.size(), 76u);
    const std::string header = "ZVMD" + le16(0x1407) + std::string(8, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        int result;
        std::size_t chunks;
    };
    const std::vector<Case> cases = {
        {"empty", "", -1, 0},
        {"three bytes", "ZVM", -1, 0},
        {"wrong tag", "ZVMX" + geoBlock.substr(4), -1, 0},
        {"cut in the flags", geoBlock.substr(0, 10), 2, 0},
        {"no count byte", header, 2, 0},
        {"long header cut", zvmdBlock({}, 0x1032).substr(0, 25), 2, 0},
        {"one byte short", geoBlock.substr(0, 75), 2, 1},
        {"one byte long", geoBlock + "x", 2, 1},
        {"no end marker", geoBlock.substr(0, 70), 2, 1},
        {"georeferencing of 40 bytes", zvmdBlock({{0, 1, std::string(40, '\0')}}), 2, 1},
        {"count beyond the chunks", header + char(3) + char(0) + geoBlock.substr(16), 2, 1},
        {"chunk header cut", header + char(1) + char(0) + std::string("\x01\x00\x10", 3), 2, 0},
        {"data length past the end",
         header + char(1) + char(0) + char(1) + char(0) + le32(0xFFFFFFFFu) + "abc", 2, 0},
        {"data length one past the end",
         header + char(1) + char(0) + char(1) + char(0) + le32(4) + "abc", 2, 0},
        {"unknown type first", zvmdBlock({{5, 0, "xyz"}, zvmdGeoChunk(kGeo)}), 1, 0},
        {"unknown type second", zvmdBlock({zvmdGeoChunk(kGeo), {7, 0, "xyz"}, {1, 0, "u"}}), 1, 1},
        {"unknown type, then a short block",
         zvmdBlock({{9, 0, "xyz"}, zvmdGeoChunk(kGeo)}).substr(0, 40), 2, 0},
        {"no chunks", zvmdBlock({}), 0, 0},
    };
    for (const Case& c : cases) {
        MDChunkBlock block;
        EXPECT_EQ(parse(&block, c.bytes), c.result) << c.what;
        EXPECT_EQ(block.getNumChunks(), c.chunks) << c.what;
    }
    MDChunkBlock block;
    ASSERT_EQ(parse(&block, zvmdBlock({{5, 0, "xyz"}, zvmdGeoChunk(kGeo)})), 1);
    EXPECT_FALSE(block.hasGeo());
    EXPECT_EQ(block.parse(nullptr, 10), -1);
}

// What the library writes is the layout the test emitter writes, and reads
// back the same.
TEST(MDChunkBlockTest, WritesAndReadsBack) {
    MDChunkBlock block = MDChunkBlock::createWithGeo(
        std::make_unique<GeoMDChunk>(ZV_MDCHUNK_GEO, 500015.0, 4199985.0, 30.0, 30.0, 0.25, -0.5));
    auto user = std::make_unique<UserMDChunk>(ZV_MDCHUNK_USER);
    ASSERT_EQ(user->setData(reinterpret_cast<const uint8_t*>("u\0ser"), 5), 0);
    ASSERT_EQ(block.addChunk(std::move(user)), 0);
    ASSERT_EQ(block.addChunk(std::make_unique<CmdLineMDChunk>(ZV_MDCHUNK_CMDLINE, "tool -o x")), 0);
    EXPECT_EQ(block.getSerializedSize(), 22u + 54 + 11 + 16);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(block.write(&bytes));
    const std::string expected = zvmdBlock({zvmdGeoChunk(kGeo),
                                            {1, 0, std::string("u\0ser", 5)},
                                            {2, 0, std::string("tool -o x\0", 10)}},
                                           0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

    // A buffer one byte short is refused, not overrun.
    std::vector<uint8_t> small(bytes.size() - 1);
    uint32_t size = 0;
    EXPECT_FALSE(block.write(small.data(), small.size(), &size));

    MDChunkBlock back;
    ASSERT_EQ(back.parse(bytes.data(), bytes.size()), 0);
    EXPECT_EQ(geoOf(back), geoOf(block));
    ASSERT_EQ(back.getNumChunks(), 3u);
    EXPECT_EQ(back.getChunk(0)->getChunkVersion(), 1);

    // removeChunk hands the chunk back; the block no longer has it.
    std::unique_ptr<MDChunk> removed = back.removeChunk(ZV_MDCHUNK_GEO);
    ASSERT_NE(removed, nullptr);
    EXPECT_FALSE(back.hasGeo());
    EXPECT_EQ(back.removeChunk(ZV_MDCHUNK_GEO), nullptr);

    // The long-header version is written with its 16 extra bytes, so it
    // reads back.
    MDChunkBlock longForm = MDChunkBlock::createWithGeo(
        std::make_unique<GeoMDChunk>(ZV_MDCHUNK_GEO, 1.0, 2.0, 3.0, 4.0, 0.0, 0.0));
    longForm.setVersion(kMDChunkBlockLongHeaderVersion);
    ASSERT_TRUE(longForm.write(&bytes));
    EXPECT_EQ(bytes.size(), 92u);
    ASSERT_EQ(back.parse(bytes.data(), bytes.size()), 0);
    EXPECT_EQ(geoOf(back), (std::array<double, 6>{3.0, 4.0, 0.0, 0.0, 1.0, 2.0}));

    // The default block with an empty georeferencing chunk.
    ASSERT_EQ(MDChunkBlock::createDefault(&bytes), 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              zvmdBlock({zvmdGeoChunk({0, 0, 0, 0, 0, 0})}, 0));
    double v[6];
    MDChunkBlock::getDefaultGeo(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    EXPECT_EQ(std::vector<double>(v, v + 6), (std::vector<double>{1.0, -1.0, 0.0, 0.0, 0.5, 0.5}));
}

TEST(MDChunkBlockTest, FlagsAndVersions) {
    MDChunkBlock block = MDChunkBlock::createDefault();
    EXPECT_FALSE(block.clearFlag(8));
    EXPECT_FALSE(block.clearFlag(0));
    EXPECT_FALSE(block.clearFlag(65));
    EXPECT_TRUE(block.clearFlag(1));
    EXPECT_FALSE(block.clearFlag(1));
    EXPECT_EQ(std::vector<uint8_t>(block.getFlags(), block.getFlags() + 8),
              std::vector<uint8_t>(8, 0));
    block.resetFlags();
    EXPECT_EQ(block.getFlags()[0], 1);

    int major = 0;
    int minor = 0;
    int micro = 0;
    MDChunkBlock::getCurrentVersion(&major, &minor, &micro);
    EXPECT_EQ(major * 100 + minor * 10 + micro, 147);
    uint16_t value = 0;
    MDChunkBlock::encodeVersion(&value, 1, 0, 50);
    EXPECT_EQ(value, kMDChunkBlockLongHeaderVersion);
    MDChunkBlock::decodeVersion(0x1407, &major, &minor, &micro);
    EXPECT_EQ(major * 100 + minor * 10 + micro, 147);
}

class GeoMDChunkWorldFileTest : public ::testing::Test {
protected:
    ZVTestTempFolder folder_;
};

TEST_F(GeoMDChunkWorldFileTest, DerivedNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"photo.tif", "photo.tfw"},
        {"photo.jp2", "photo.j2w"},
        {"photo.tiff", "photo.tfw"},
        {"photo.tf", "photo.tw"},
        {"a.b/photo.t", "a.b/photo.tw"},
        {"noextension", ""},
        {".hidden", ""},
    };
    for (const auto& [image, world] : cases) {
        EXPECT_EQ(GeoMDChunk::deriveWorldFileName(image), world) << image;
    }
}

// A world file's six numbers become values 1-6, the fourth negated so the
// block's readers (which negate value 4) get the file's y resolution back.
TEST_F(GeoMDChunkWorldFileTest, ReadsWorldFiles) {
    ZVTestCommaLocale comma; // numbers are read in the C locale regardless
    const std::string image = folder_.file("photo.jp2");
    ZVTestTempFolder::writeFile(folder_.file("photo.j2w"),
                                "30.0\n0.25\r\n-0.5\n  -30.0\n+500015.5\n4199985e0\n");
    std::string messages;
    GeoMDChunk derived(ZV_MDCHUNK_GEO, image, "", &messages);
    EXPECT_EQ(messages, "");
    ASSERT_TRUE(derived.hasValues());
    const std::vector<double> expected{30.0, 0.25, -0.5, 30.0, 500015.5, 4199985.0};
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(derived.getValue(n), expected[n - 1]) << n;
    }

    struct Case {
        const char* what;
        std::string text;
        bool hasValues;
        double sixth;
    };
    const std::vector<Case> cases = {
        {"five numbers", "1 0 0 -1 10", false, 0.0},
        {"a word gives 0", "1 0 0 -1 ten 20", true, 20.0},
        {"an over-long token", "1 0 0 -1 10 " + std::string(100000, '7'), false, 0.0},
        {"a long but accepted token", "1 0 0 -1 10 " + std::string(60, '0') + "2", true, 2.0},
        {"empty", "", false, 0.0},
    };
    for (const Case& c : cases) {
        const std::string world = folder_.file("case.wld");
        ZVTestTempFolder::writeFile(world, c.text);
        messages.clear();
        GeoMDChunk chunk(ZV_MDCHUNK_GEO, "", world, &messages);
        EXPECT_EQ(chunk.hasValues(), c.hasValues) << c.what;
        EXPECT_EQ(chunk.getValue(6), c.sixth) << c.what;
        const std::string failure =
            "GeoMDChunk: error attempting to read georeferencing from " + world + ".\n\n";
        EXPECT_EQ(messages, c.hasValues ? "" : failure) << c.what;
    }

    messages.clear();
    GeoMDChunk missing(ZV_MDCHUNK_GEO, "", folder_.file("none.wld"), &messages);
    EXPECT_EQ(messages,
              "GeoMDChunk: unable to open world file " + folder_.file("none.wld") + ".\n\n");
    messages.clear();
    GeoMDChunk noWorld(ZV_MDCHUNK_GEO, folder_.file("other.tif"), "", &messages);
    EXPECT_EQ(messages, "GeoMDChunk: unable to find the constructed world file " +
                            folder_.file("other.tfw") + ".\n\n");
    messages.clear();
    GeoMDChunk noName(ZV_MDCHUNK_GEO, "", "", &messages);
    EXPECT_EQ(messages, "");
    EXPECT_FALSE(noName.hasValues());
}

TEST_F(GeoMDChunkWorldFileTest, UserChunkFromFile) {
    const std::string path = folder_.file("user.bin");
    ZVTestTempFolder::writeFile(path, std::string("\0\1\2user", 7));
    std::unique_ptr<UserMDChunk> chunk;
    ASSERT_EQ(
        UserMDChunk::fromFile(ZV_MDCHUNK_USER, ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8), &chunk),
        0);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk->getData()), chunk->getLength()),
              std::string("\0\1\2user", 7));
    const std::string missing = folder_.file("missing.bin");
    EXPECT_EQ(UserMDChunk::fromFile(ZV_MDCHUNK_USER, ZVFileSpec(missing.c_str(), ZVFileSpec::kUTF8),
                                    &chunk),
              ZVI_STS_J2K_InternalError1);
    EXPECT_EQ(chunk, nullptr);
}

} // namespace
} // namespace Zenvarlabs
