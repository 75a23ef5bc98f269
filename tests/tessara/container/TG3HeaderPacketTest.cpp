/*
 * Checks how the header packet of a TG3 file is parsed, validated and written, and the geometry
 * that the resulting image description computes. The packet tests build a small file in memory,
 * load its first packet through the packet database and compare the fields or the status code. The
 * image info tests skip the file: they fill in the public fields, call buildSubbandTable and only
 * then ask for subbands, subblocks or rectangles. Rectangles are inclusive at both ends
 * throughout, so a width is last minus first plus 1.
 */
#include "tessara/container/TG3HeaderPacket.h"

#include "common/tessara/ZVTestHexFixture.h"
#include "common/tessara/ZVTestTG3Writer.h"
#include "tessara/container/TG3PacketDB.h"
#include "tessara/container/TG3TestStreams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Header packet data with every optional part, in the legacy data-type
// coding (both version bytes of the key 0).
const char* const kFullHeaderHex = R"(
    00 00 00 00 00 04 80 3E   # flags: 2, optimizable, locked with 4-byte key index, placement, quantisation
    00 00 01 00  00 00 00 C8  # 256 x 200
    03  00 02  20  00 40      # 3 levels, 2 bands, 32 planes, subblock 64
    18                        # legacy byte 24: float32 (code 13)
    FF FF FF 9C  00 00 03 E8  # samples -100..1000
    05 07 0A                  # multispectral, parameter byte 1 = 7, YIQ transform code 10
    00 00 00 00  00 09        # parameter word 0, parameter bytes 2 and 3
    00 00 01 00  00 00 00 00  00 00 01 FF  00 00 00 C7  01   # placed at 256..511 x 0..199, one level above
    3F 80 00 00  C2 C8 00 00  # band 0: step 1.0, minimum -100.0
    3F 00 00 00  00 00 00 00  # band 1: step 0.5, minimum 0.0
)";

// The first packet of a file made of a key and data, followed by a neighbour
// packet that an unbounded parser would run into.
struct LoadedHeader {
    // Declared before the database that reads from it, so it is destroyed after the database.
    std::unique_ptr<ZVIOMemStream> stream;
    TG3PacketDB db;
    // Not deleted by the tests, and used only while the LoadedHeader is alive. Check status before
    // following it.
    TG3HeaderPacket* packet = nullptr;
    int32_t status = 0;
};

// Copies the image id and both version bytes of the key into the test file, since the version
// decides how the data-type byte is read. Malformed data does not stop the function: the caller
// gets the status to compare.
std::unique_ptr<LoadedHeader> loadHeader(const TG3PacketType& key,
                                         const std::vector<uint8_t>& data) {
    const ZVTestTG3Key testKey{static_cast<uint8_t>(key.getType()),
                               0,
                               0,
                               0,
                               key.getImageId(),
                               key.getMajorVersion(),
                               key.getMinorVersion()};
    auto loaded = std::make_unique<LoadedHeader>();
    loaded->stream = zvTestStreamOver(ZVTestTG3Writer()
                                          .packet(testKey, data)
                                          .metadata(3, 1, std::vector<uint8_t>(64, 0x11))
                                          .build());
    // Expected to succeed even when the header data is malformed. Errors in the data only show up
    // when the object is fetched below.
    EXPECT_EQ(loaded->db.read(*loaded->stream), 0);
    DBObject* object = nullptr;
    // Stored without an assertion because the malformed cases expect a particular nonzero value
    // here.
    loaded->status = loaded->db.getProxy(0)->getObject(&object);
    loaded->packet = static_cast<TG3HeaderPacket*>(object);
    return loaded;
}

TEST(TG3HeaderPacket, HandWrittenDataWithEveryOptionalPart) {
    const std::vector<uint8_t> data = zvTestParseHex(kFullHeaderHex);
    // The parts add up to 8 flags + 8 size + 6 layout + 1 type + 8 sample range + 3 color + 6
    // parameters + 17 placement + 16 quantisation = 73. An edit of the hex text that drops a byte
    // is caught here, not as a puzzling parse error.
    ASSERT_EQ(data.size(), 73u);
    auto loaded = loadHeader(TG3HeaderPacket::makeKey(7, false), data);
    ASSERT_EQ(loaded->status, 0);
    TG3HeaderPacket* packet = loaded->packet;
    const TG3ImageInfo& info = *packet->getImageInfo();
    EXPECT_EQ(info.imageId, 7);
    EXPECT_EQ(info.width, 256);
    EXPECT_EQ(info.height, 200);
    EXPECT_EQ(info.numLevels, 3);
    EXPECT_EQ(info.numBands, 2);
    EXPECT_EQ(info.subblockSize, 64);
    // The byte on file is 24, which becomes code 13 because the key asks for the legacy coding.
    EXPECT_EQ(info.dataType, 13);
    EXPECT_EQ(info.minSampleValue, -100);
    EXPECT_EQ(info.maxSampleValue, 1000);
    EXPECT_EQ(info.colorSpace, 5);
    EXPECT_EQ(info.parameterByte1, 7);
    EXPECT_EQ(info.colorTransform, 10);
    EXPECT_EQ(info.parameterWord, 0);
    EXPECT_EQ(info.parameterByte2, 0);
    EXPECT_EQ(info.parameterByte3, 9);
    // The file holds first column, first row, last column, last row. 256..511 is 256 columns and
    // 0..199 is 200 rows, the same size as the image.
    EXPECT_EQ(info.placement, (ZVIPixelRect{256, 0, 511, 199}));
    EXPECT_EQ(info.levelOffset, 1);
    EXPECT_TRUE(info.placed);
    EXPECT_TRUE(info.locked);
    EXPECT_EQ(info.keyIndexWidth, 4);
    EXPECT_TRUE(info.optimizable);
    // Four subbands for each of the 3 levels plus one: 4 * 3 + 1.
    EXPECT_EQ(info.getSubbandCount(), 13);
    ASSERT_EQ(info.getQuantisation().size(), 2u);
    EXPECT_EQ(info.getQuantisation()[0].step, 1.0f);
    EXPECT_EQ(info.getQuantisation()[0].minimum, -100.0f);
    // The file stores only step and minimum for a band, 8 bytes in all, so the maximum is left as
    // NaN to mean unknown.
    EXPECT_TRUE(std::isnan(info.getQuantisation()[0].maximum));
    EXPECT_EQ(info.getQuantisation()[1].step, 0.5f);
    EXPECT_EQ(packet->getFlags(), 0x4803Eu);

    // Written back, the same bytes (legacy coding included).
    auto out = zvTestGrowableStream();
    ASSERT_EQ(packet->write(*out, 0), 0);
    EXPECT_EQ(zvTestBytesOf(*out), data);
}

// The same data type is reached from two different bytes. The version in the key has to select the
// coding, because a byte can be valid in both: 7 is uint16 as a code, but as a legacy value it
// stands for code 6, an 8-bit signed type.
TEST(TG3HeaderPacket, DataTypeCoding) {
    ZVTestTG3Image image;
    image.dataTypeByte = 16; // legacy uint16
    auto legacy = loadHeader(TG3HeaderPacket::makeKey(1, false), zvTestTG3HeaderBody(image));
    ASSERT_EQ(legacy->status, 0);
    EXPECT_EQ(legacy->packet->getImageInfo()->dataType, 7);

    image.dataTypeByte = 7; // the code itself
    auto direct = loadHeader(TG3HeaderPacket::makeKey(1, true), zvTestTG3HeaderBody(image));
    ASSERT_EQ(direct->status, 0);
    EXPECT_EQ(direct->packet->getImageInfo()->dataType, 7);
}

// Each case changes one thing in a valid default image, so the status can be traced to that
// change. Flags give 2006, sizes and placement 2028, the level count 2027 and data that ends too
// early 2005. The last case, 62 levels, is the largest accepted count and has to load.
TEST(TG3HeaderPacket, MalformedData) {
    using Edit = std::function<void(ZVTestTG3Image&)>;
    struct Case {
        const char* what;
        Edit edit;
        int32_t status;
    };
    const Case cases[] = {
        {"reserved flag 0x1", [](ZVTestTG3Image& i) { i.extraFlags = 0x1; }, 2006},
        {"reserved flag 0x40", [](ZVTestTG3Image& i) { i.extraFlags = 0x40; }, 2006},
        {"reserved flag 0x100", [](ZVTestTG3Image& i) { i.extraFlags = 0x100; }, 2006},
        {"reserved flag 0x4000", [](ZVTestTG3Image& i) { i.extraFlags = 0x4000; }, 2006},
        {"reserved flag 0x80000", [](ZVTestTG3Image& i) { i.extraFlags = 0x80000; }, 2006},
        {"reserved flag 2^63", [](ZVTestTG3Image& i) { i.extraFlags = 1ull << 63; }, 2006},
        {"pending flag on file", [](ZVTestTG3Image& i) { i.extraFlags = 0x20000; }, 2006},
        {"width 0", [](ZVTestTG3Image& i) { i.width = 0; }, 2028},
        {"negative width", [](ZVTestTG3Image& i) { i.width = -5; }, 2028},
        {"height 0", [](ZVTestTG3Image& i) { i.height = 0; }, 2028},
        {"negative height", [](ZVTestTG3Image& i) { i.height = INT32_MIN; }, 2028},
        {"no bands", [](ZVTestTG3Image& i) { i.bands = 0; }, 2028},
        {"31 planes", [](ZVTestTG3Image& i) { i.planesPerBand = 31; }, 2028},
        {"subblock size 0", [](ZVTestTG3Image& i) { i.subblockSize = 0; }, 2028},
        {"63 levels", [](ZVTestTG3Image& i) { i.levels = 63; }, 2027},
        {"more than 65535 subblock columns",
         [](ZVTestTG3Image& i) {
             // One-sample subblocks make as many columns as samples, 2147483647. With 0 levels the
             // only subband has the full width, so nothing halves that number.
             i.width = INT32_MAX;
             i.subblockSize = 1;
             i.levels = 0;
         },
         2028},
        {"empty placement",
         [](ZVTestTG3Image& i) {
             // The last column 9 lies before the first column 10. As both ends are inclusive,
             // 10..10 would still be one column wide.
             i.placement = ZVTestTG3Placement{10, 0, 9, 5, 0};
         },
         2028},
        {"negative placement",
         [](ZVTestTG3Image& i) {
             i.placement = ZVTestTG3Placement{-1, 0, 9, 5, 0};
         },
         2028},
        {"quantisation of 65535 bands",
         [](ZVTestTG3Image& i) {
             // At 8 bytes a band the count calls for 524280 bytes, while the body carries a single
             // record.
             i.bands = 65535;
             i.quantisation = {{1.0f, 0.0f}};
         },
         2005},
        {"62 levels", [](ZVTestTG3Image& i) { i.levels = 62; }, 0},
    };
    for (const Case& c : cases) {
        // A fresh image for each case, so that no edit leaks into the next.
        ZVTestTG3Image image;
        c.edit(image);
        EXPECT_EQ(loadHeader(TG3HeaderPacket::makeKey(1, true), zvTestTG3HeaderBody(image))->status,
                  c.status)
            << c.what;
    }

    // Every truncation of the data stays inside the packet: a format error.
    const std::vector<uint8_t> data = zvTestParseHex(kFullHeaderHex);
    // Runs from no data at all to one byte short. The packet that follows is filled with 0x11, so
    // a parser that reads past the end would find plausible values there instead of failing.
    for (size_t cut = 0; cut < data.size(); ++cut) {
        const std::vector<uint8_t> part(data.begin(),
                                        data.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(loadHeader(TG3HeaderPacket::makeKey(7, false), part)->status, 2005)
            << "cut at " << cut;
    }
}

TEST(TG3HeaderPacket, WrittenAndReadBackIsEqual) {
    auto info = std::make_unique<TG3ImageInfo>();
    info->imageId = 4;
    info->width = 300;
    info->height = 70;
    info->numLevels = 4;
    info->numBands = 3;
    info->planesPerBand = 32;
    info->subblockSize = 32;
    info->dataType = 8;
    info->minSampleValue = -32768;
    info->maxSampleValue = 32767;
    info->colorSpace = 10;
    info->colorTransform = 7;
    info->parameterWord = 0;
    info->parameterByte2 = 0;
    info->locked = true;
    info->keyIndexWidth = 1;
    ASSERT_EQ(info->buildSubbandTable(), 0);
    info->placement = ZVIPixelRect{300, 70, 599, 139};
    info->levelOffset = 0;
    info->placed = true;
    // The values run minimum, maximum, a third value, step. The call below takes no record count,
    // so numBands has to be set to 3 beforehand.
    const TG3Quantisation records[3] = {
        {0.0f, NAN, NAN, 0.25f}, {1.0f, NAN, NAN, 0.5f}, {2.0f, NAN, NAN, 1.0f}};
    ASSERT_EQ(info->setQuantisation(records, false), 0);

    TG3HeaderPacket packet(TG3HeaderPacket::makeKey(4, true));
    // release() gives up the unique_ptr's ownership to the packet, so info is null from here on.
    packet.setImageInfo(info.release(), true);
    // The flags are derived from the info: it is locked, placed and quantised. The hand-written
    // header also has 0x4 and 0x10, being optimizable and having a 4-byte key index.
    EXPECT_EQ(packet.getFlags(), 0x2u | 0x8 | 0x20 | 0x8000 | 0x40000);
    // Unlike the pending state below, this flag may go to the file and has to survive the round
    // trip.
    packet.setFlag0x10000(true);
    auto out = zvTestGrowableStream();
    ASSERT_EQ(packet.write(*out, 0), 0);

    auto loaded = loadHeader(TG3HeaderPacket::makeKey(4, true), zvTestBytesOf(*out));
    ASSERT_EQ(loaded->status, 0);
    TG3HeaderPacket* back = loaded->packet;
    EXPECT_TRUE(back->equals(packet));
    EXPECT_TRUE(back->hasFlag0x10000());
    std::unique_ptr<DBObject> clone = back->clone();
    EXPECT_TRUE(static_cast<TG3HeaderPacket*>(clone.get())->equals(packet));

    // Pending is a state in memory only. It counts in the comparison, stops the packet from being
    // written, and its bit is refused with 2006 when found on file.
    packet.setPending(true);
    EXPECT_FALSE(back->equals(packet));
    EXPECT_EQ(packet.write(*out, 0), 2014);
}

TEST(TG3ImageInfo, SubbandTable) {
    TG3ImageInfo info;
    info.width = 5;
    info.height = 3;
    info.numLevels = 1;
    info.subblockSize = 64;
    ASSERT_EQ(info.buildSubbandTable(), 0);
    ASSERT_EQ(info.getSubbandCount(), 5);
    // Entries 1 to 4 divide the 5 x 3 samples between them: 6 + 4 + 3 + 2 = 15, with the odd
    // column and row going to the first half. Entry 0 repeats the 3 x 2 quarter, which is where
    // the "plus one" in the subband count comes from.
    const int32_t expected[5][2] = {{3, 2}, {3, 2}, {2, 2}, {3, 1}, {2, 1}};
    for (int s = 0; s < 5; ++s) {
        EXPECT_EQ(info.getSubband(s).width, expected[s][0]) << s;
        EXPECT_EQ(info.getSubband(s).height, expected[s][1]) << s;
        EXPECT_EQ(info.getSubband(s).subblockRows, 1);
        EXPECT_EQ(info.getSubband(s).subblockColumns, 1);
    }
    EXPECT_EQ(info.getTotalSubblockCount(), 5);
    EXPECT_EQ(info.placement, (ZVIPixelRect{0, 0, 4, 2})) << "not set becomes the whole image";
    EXPECT_FALSE(info.placementDiffersFromImage());

    // A rebuild replaces the old table instead of adding to it. Without levels a single subband of
    // the full image size is left.
    info.numLevels = 0;
    ASSERT_EQ(info.buildSubbandTable(), 0);
    ASSERT_EQ(info.getSubbandCount(), 1);
    EXPECT_EQ(info.getSubband(0).width, 5);

    info.numLevels = 62;
    ASSERT_EQ(info.buildSubbandTable(), 0);
    EXPECT_EQ(info.getSubbandCount(), 4 * 62 + 1);
    // The same limit and status as for a header read from a file.
    info.numLevels = 63;
    EXPECT_EQ(info.buildSubbandTable(), 2027);
}

TEST(TG3ImageInfo, SubblockGeometry) {
    TG3ImageInfo info;
    info.width = 100;
    info.height = 130;
    info.numLevels = 0;
    info.subblockSize = 64;
    ASSERT_EQ(info.buildSubbandTable(), 0);
    const TG3Subband& band = info.getSubband(0);
    // Counts round up: 100 / 64 gives 2 columns and 130 / 64 gives 3 rows.
    EXPECT_EQ(band.subblockColumns, 2);
    EXPECT_EQ(band.subblockRows, 3);
    EXPECT_EQ(info.getTotalSubblockCount(), 6);

    // The arguments are subband, row, column, and subblocks are numbered row by row: 2 * 2 + 1 =
    // 5.
    EXPECT_EQ(info.getSubblockIndex(0, 2, 1), 5);
    int32_t row = 0, column = 0, width = 0, height = 0;
    info.getSubblockRowColumn(0, 5, &row, &column);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 1);
    info.getSubblockPosition(0, 5, &row, &column, &width, &height);
    // Edge subblocks are cut to the image, not padded: 100 - 64 = 36 columns and 130 - 2 * 64 = 2
    // rows.
    EXPECT_EQ(width, 36) << "the last subblock column";
    EXPECT_EQ(height, 2) << "the last subblock row";
    info.getSubblockSize(0, 0, &width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 64);
    ZVIPixelRect rect;
    info.getSubblockRect(0, 5, &rect);
    EXPECT_EQ(rect, (ZVIPixelRect{64, 128, 99, 129}));
    info.getSubblockRect(0, 2, &rect);
    EXPECT_EQ(rect, (ZVIPixelRect{0, 64, 63, 127}));
}

TEST(TG3ImageInfo, RectanglesAtLevels) {
    TG3ImageInfo info;
    info.width = 500;
    info.height = 300;
    info.numLevels = 3;
    info.subblockSize = 64;
    ASSERT_EQ(info.buildSubbandTable(), 0);

    struct Case {
        int32_t level;
        ZVIPixelRect in;
        ZVIPixelRect out;
    };
    // A positive level shrinks: the origin rounds down and the size rounds up. At level 2, columns
    // 5..9 start at 5 / 4 = 1, their 5 columns become 2, and the result is 1..2. At level 1,
    // columns 1..4 become 0..1, since it is the size that is halved and not the last column. A
    // negative level enlarges, doubling origin and size at -1.
    const Case cases[] = {
        {0, {3, 4, 10, 20}, {3, 4, 10, 20}},      {1, {0, 0, 99, 99}, {0, 0, 49, 49}},
        {1, {1, 1, 4, 4}, {0, 0, 1, 1}},          {2, {5, 6, 9, 6}, {1, 1, 2, 1}},
        {-1, {0, 0, 9, 9}, {0, 0, 19, 19}},       {-1, {490, 290, 499, 299}, {980, 580, 999, 599}},
        {-1, {495, 0, 510, 0}, {990, 0, 999, 1}}, // clipped to the image at twice its size
        {40, {0, 0, 499, 299}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ZVIPixelRect out;
        ASSERT_EQ(info.getRectAtLevel(c.level, c.in, false, &out), 0) << c.level;
        EXPECT_EQ(out, c.out) << c.level << " " << c.in.firstCol;
    }
    ZVIPixelRect out;
    // Column 2^29 times 4 is 2^31, one more than an int32 can hold. This is an error and is not
    // clipped like the case above.
    EXPECT_EQ(info.getRectAtLevel(-2, ZVIPixelRect{0, 0, 1 << 29, 0}, false, &out), 2020);
    EXPECT_EQ(info.getRectAtLevel(-40, ZVIPixelRect{0, 0, 1, 1}, false, &out), 2020);
    // Fails even without scaling, because the width of 2^32 columns does not fit an int32.
    EXPECT_EQ(info.getRectAtLevel(0, ZVIPixelRect{INT32_MIN, 0, INT32_MAX, 0}, false, &out), 2020);
}

TEST(TG3ImageInfo, PlacementInTheComposite) {
    TG3ImageInfo info;
    info.width = 500;
    info.height = 300;
    info.numLevels = 3;
    info.subblockSize = 64;
    ASSERT_EQ(info.buildSubbandTable(), 0);
    info.placement = ZVIPixelRect{100, 0, 599, 299};
    info.placed = true;

    struct Case {
        int32_t level;
        bool inComposite;
        bool ofPlacement;
        ZVIPixelRect out;
    };
    // While the level offset has its default, inComposite changes nothing: both level 0 rows with
    // ofPlacement give 100..599. ofPlacement decides whether the result starts at the placement or
    // at 0. At level 2 the placement starts at 100 / 4 = 25 and is 500 / 4 = 125 columns wide,
    // hence 25..149.
    const Case cases[] = {
        {0, false, false, {0, 0, 499, 299}}, {1, false, false, {0, 0, 249, 149}},
        {0, true, true, {100, 0, 599, 299}}, {1, true, true, {50, 0, 299, 149}},
        {2, true, true, {25, 0, 149, 74}},   {0, false, true, {100, 0, 599, 299}},
        {0, true, false, {0, 0, 499, 299}},
    };
    for (const Case& c : cases) {
        ZVIPixelRect out;
        ASSERT_EQ(info.getLevelRect(c.level, c.inComposite, c.ofPlacement, &out), 0);
        EXPECT_EQ(out, c.out) << c.level << c.inComposite << c.ofPlacement;
    }

    // With a level offset the image's own levels lie below the composite's.
    info.levelOffset = 1;
    ZVIPixelRect out;
    ASSERT_EQ(info.getLevelRect(1, false, false, &out), 0);
    EXPECT_EQ(out, (ZVIPixelRect{0, 0, 249, 149}));
    // With inComposite the offset is added to the level, 0 + 1 = 1, so the result equals that of
    // the call above.
    ASSERT_EQ(info.getLevelRect(0, true, false, &out), 0);
    EXPECT_EQ(out, (ZVIPixelRect{0, 0, 249, 149})) << "composite level 0 is the image's level 1";
}

TEST(TG3ImageInfo, Equality) {
    TG3ImageInfo a;
    a.width = 8;
    a.height = 8;
    a.numBands = 1;
    a.subblockSize = 8;
    ASSERT_EQ(a.buildSubbandTable(), 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Maximum and third value may be unknown in a valid record, so NaN in both objects counts as
    // equal there. The step gets no such exception.
    const TG3Quantisation withNaNMaximum{0.0f, nan, nan, 1.0f};
    ASSERT_EQ(a.setQuantisation(&withNaNMaximum, false), 0);
    TG3ImageInfo b(a);
    EXPECT_TRUE(a.equals(b)) << "NaN maximum and third value in both";

    const TG3Quantisation nanStep{0.0f, nan, nan, nan};
    ASSERT_EQ(a.setQuantisation(&nanStep, false), 0);
    ASSERT_EQ(b.setQuantisation(&nanStep, false), 0);
    EXPECT_FALSE(a.equals(b)) << "a NaN step never compares equal";

    // A null pointer removes the records. The equality two checks below depends on it, as a NaN
    // step left in either object would make them differ.
    ASSERT_EQ(b.setQuantisation(nullptr, false), 0);
    EXPECT_FALSE(a.equals(b));
    ASSERT_EQ(a.setQuantisation(nullptr, false), 0);
    EXPECT_TRUE(a.equals(b));
    b.parameterByte3 = 1;
    EXPECT_FALSE(a.equals(b));
    // Undoes the parameterByte3 change, so that only levelOffset can cause the next mismatch.
    b = a;
    b.levelOffset = 2;
    EXPECT_FALSE(a.equals(b));

    // 1.0e9 / 0.001 is 10^12 steps, about 40 bits. The second argument asks for the range check;
    // with false the same record is stored as it is.
    const TG3Quantisation overflowing{0.0f, 1.0e9f, 0.0f, 0.001f};
    EXPECT_EQ(a.setQuantisation(&overflowing, true), 2024);
    EXPECT_EQ(a.setQuantisation(&overflowing, false), 0);
}

TEST(TG3ImageInfo, SmallHelpers) {
    struct LevelCase {
        int32_t width;
        int32_t height;
        int32_t levels;
    };
    // The smaller side decides, halved with rounding up until it is at most 4: 17, 9, 5, 3 takes 3
    // steps however wide the image is, and 8, 4 takes one.
    for (const LevelCase& c : {LevelCase{4, 100, 0}, LevelCase{5, 5, 1}, LevelCase{8, 8, 1},
                               LevelCase{9, 9, 2}, LevelCase{1000, 17, 3}, LevelCase{1, 1, 0}}) {
        EXPECT_EQ(TG3ImageInfo::getDefaultLevelCount(c.width, c.height), c.levels)
            << c.width << "x" << c.height;
    }

    struct BitsCase {
        int32_t minimum;
        int32_t maximum;
        int32_t bits;
    };
    // The result covers the values themselves, not their difference: 5..9 needs 4 bits because of
    // the 9, although a difference of 4 would fit in 3.
    for (const BitsCase& c :
         {BitsCase{0, 0, 0}, BitsCase{0, 255, 8}, BitsCase{0, 256, 9}, BitsCase{-128, 127, 8},
          BitsCase{5, 9, 4}, BitsCase{INT32_MIN, INT32_MAX, 32}}) {
        TG3ImageInfo info;
        info.minSampleValue = c.minimum;
        info.maxSampleValue = c.maximum;
        EXPECT_EQ(info.getSampleRangeBits(), c.bits) << c.minimum << ".." << c.maximum;
    }

    // Each coordinate is raised to 0 by itself and the ends are not put in order. Rows 4..-9
    // become 4..0, which is still empty, but columns -3..-1 become the single column 0, so test
    // for overlap before clamping.
    ZVIPixelRect rect{-3, 4, -1, -9};
    zvClampRectToOrigin(&rect);
    EXPECT_EQ(rect, (ZVIPixelRect{0, 4, 0, 0}));
}

} // namespace
