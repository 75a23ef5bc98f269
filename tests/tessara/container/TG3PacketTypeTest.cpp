/*
 * Checks how a packet's key is turned into its binary header and back, and how keys are matched
 * and ordered. The test writer's header encoder supplies the bytes on both sides: they are the
 * input when reading and the expected result when writing. Header fields have variable widths,
 * announced by codes in the second byte, so many cases turn on which width a value needs. Two
 * separate orders are covered, less() for keys and writesBefore() for the sequence of packets in a
 * file.
 */
#include "tessara/container/TG3PacketType.h"

#include "common/tessara/ZVTestTG3Writer.h"
#include "tessara/container/TG3TestStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

using namespace Zenvarlabs;

namespace {

struct HeaderCase {
    ZVTestTG3Key key;
    // Width of the length field in bytes: 1, 2, 4 or 8. It is chosen per case, independently of
    // how large the length is.
    int lengthWidth;
    uint64_t length;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of HeaderCase. The type is cast because a uint8_t would print as a character.
void PrintTo(const HeaderCase& c, std::ostream* out) {
    *out << "type " << int(c.key.type) << " subtype " << c.key.subtype << " length width "
         << c.lengthWidth;
}

class PacketHeaderRead : public testing::TestWithParam<HeaderCase> {};

TEST_P(PacketHeaderRead, EveryFieldAndWidth) {
    const HeaderCase& c = GetParam();
    std::vector<uint8_t> bytes = zvTestTG3PacketHeader(c.key, c.length, c.lengthWidth);
    const size_t headerSize = bytes.size();
    bytes.push_back(0xEE); // the first data byte must stay unread
    auto stream = zvTestStreamOver(bytes);

    // The key starts out with values unlike those in the first case. A zero field can take no
    // bytes in the header, and readHeader() must still reset it to 0 and not leave the old value.
    TG3PacketType type(0, kTG3KeyAny, kTG3KeyAny, kTG3KeyAny, 255, 255);
    uint64_t length = 0;
    ASSERT_EQ(type.readHeader(*stream, &length), 0);
    EXPECT_EQ(type.getType(), c.key.type);
    EXPECT_EQ(type.getSubtype(), c.key.subtype);
    EXPECT_EQ(type.getSubindex(), c.key.subindex);
    EXPECT_EQ(type.getAuxiliaryKey(), c.key.auxiliary);
    EXPECT_EQ(type.getImageId(), c.key.imageId);
    EXPECT_EQ(type.getMajorVersion(), c.key.major);
    EXPECT_EQ(type.getMinorVersion(), c.key.minor);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(type.getReadHeaderSize(), static_cast<int64_t>(headerSize));
    EXPECT_EQ(stream->tell(), static_cast<int64_t>(headerSize));
    EXPECT_TRUE(type.wasHeaderRead());

    // Every truncation of the header is a read error.
    for (size_t cut = 0; cut < headerSize; ++cut) {
        // The cuts run from an empty stream to a header that lacks only its last byte.
        auto shortStream =
            zvTestStreamOver(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
        TG3PacketType shortType;
        EXPECT_EQ(shortType.readHeader(*shortStream, &length), 2001) << "cut at " << cut;
    }
}

ZVTestTG3Key key(uint8_t type, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint8_t major,
                 uint8_t minor) {
    return ZVTestTG3Key{type, a, b, c, d, major, minor};
}

// The values lie around the width limits: 255 fits in one byte, 256 needs two, 65535 is the last
// to fit in two, 65536 needs four. Numbers such as 0x01020304 have a different value in each byte,
// so a wrong byte order would show.
INSTANTIATE_TEST_SUITE_P(
    Table, PacketHeaderRead,
    testing::Values(HeaderCase{key(1, 0, 0, 0, 0, 0, 0), 1, 0xFF},
                    HeaderCase{key(2, 1, 0, 0, 3, 0, 0), 2, 0xFFFF},
                    HeaderCase{key(2, 255, 256, 0, 3, 0, 0), 4, 0xFFFFFFFF},
                    HeaderCase{key(4, 300, 65535, 0, 0x01020304, 0, 1), 8, 0x0102030405060708},
                    HeaderCase{key(5, 65536, 0xFFFFFFFE, 9, 2, 1, 0), 8, 12},
                    HeaderCase{key(6, 0, 0, 0, 0, 1, 0), 8, kZVTestTG3ToEnd},
                    HeaderCase{key(15, 70000, 1, 0xABCDEF01, 0, 255, 255), 1, 0}));

TEST(TG3PacketType, ReservedBitsAreReadToTheEndThenRefused) {
    for (uint8_t bit : {0x10, 0x20, 0x80}) {
        std::vector<uint8_t> bytes = zvTestTG3PacketHeader(key(2, 3, 0, 0, 7, 0, 0), 9, 8, bit);
        const auto headerSize = static_cast<int64_t>(bytes.size());
        auto stream = zvTestStreamOver(bytes);
        TG3PacketType type;
        uint64_t length = 0;
        // The refusal comes only after the last field. The length is therefore delivered and the
        // stream stands at the first data byte despite the status.
        EXPECT_EQ(type.readHeader(*stream, &length), 2006) << int(bit);
        EXPECT_EQ(stream->tell(), headerSize);
        EXPECT_EQ(length, 9u);
    }
}

TEST(TG3PacketType, WritesTheCanonicalHeader) {
    const ZVTestTG3Key keys[] = {key(1, 0, 0, 0, 5, 0, 1), key(2, 300, 0, 0, 0, 0, 0),
                                 key(4, 70000, 256, 0, 1, 0, 0), key(0, 1, 2, 3, 4, 5, 6),
                                 key(6, 0, 0, 0, 0, 1, 0)};
    for (const ZVTestTG3Key& k : keys) {
        const TG3PacketType type(k.type, k.subtype, k.subindex, k.imageId, k.major, k.minor);
        TG3PacketType withAuxiliary = type;
        // The constructor has no parameter for the auxiliary key, so it is set separately on a
        // copy.
        withAuxiliary.setAuxiliaryKey(k.auxiliary);
        auto out = zvTestGrowableStream();
        int64_t lengthPosition = 0;
        ASSERT_EQ(withAuxiliary.writeHeader(*out, &lengthPosition), 0);
        // The placeholder length until it is patched.
        EXPECT_EQ(zvTestBytesOf(*out), zvTestTG3PacketHeader(k, 4294967295u));
        EXPECT_EQ(withAuxiliary.getHeaderSize(), static_cast<int64_t>(out->getSize()));
        // The written length is the last field and takes 8 bytes whatever the value, so it can be
        // overwritten later without moving the data behind it.
        EXPECT_EQ(lengthPosition, static_cast<int64_t>(out->getSize()) - 8);

        // Patching goes back to the length field and must then restore the stream position, or the
        // next write would land inside data already written.
        ASSERT_EQ(withAuxiliary.patchLength(*out, lengthPosition, 0x1122334455667788), 0);
        EXPECT_EQ(zvTestBytesOf(*out), zvTestTG3PacketHeader(k, 0x1122334455667788));
        EXPECT_EQ(out->tell(), static_cast<int64_t>(out->getSize())) << "the position is kept";
    }
    // A subtype of 300 takes two bytes: width code 10 in bits 7-6.
    int a = 0;
    // Widths the caller does not need can be passed as null.
    const uint8_t second =
        TG3PacketType(2, 300, 0, 0, 0, 0).getWidthCodes(&a, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(second >> 6, 2);
    EXPECT_EQ(a, 2);
}

TEST(TG3PacketType, WidthCodes) {
    int a = 0, b = 0, d = 0, c = 0, length = 0;
    // From the top, 01 gives a 1 byte, 11 gives b 4 bytes, the two single bits give c and d 4
    // bytes each, and 00 gives the length 1 byte.
    TG3PacketType::decodeWidthCodes(0b01'11'1'1'00, &a, &b, &d, &c, &length);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(c, 4);
    EXPECT_EQ(d, 4);
    EXPECT_EQ(length, 1);
    // The same code means different widths: 10 is 2 bytes for a but 4 for the length, and 00 is no
    // bytes for b but 1 for the length. The length field is thus present even at code 0.
    TG3PacketType::decodeWidthCodes(0b10'00'0'0'10, &a, &b, &d, &c, &length);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(length, 4);
}

TEST(TG3PacketType, MatchesWithAny) {
    const TG3PacketType header0(1, 0, 0, 0, 0, 0);
    const TG3PacketType header3(1, 0, 0, 3, 0, 1);
    const TG3PacketType anyImage(1, kTG3KeyAny, kTG3KeyAny, kTG3KeyAny, 0, 0);
    const TG3PacketType image0(1, kTG3KeyAny, kTG3KeyAny, 0, 0, 0);
    const TG3PacketType anything(-1, kTG3KeyAny, kTG3KeyAny, kTG3KeyAny, 0, 0);
    const TG3PacketType metadata3(2, 3, 0, 3, 0, 0);

    EXPECT_TRUE(anyImage.matches(header0));
    EXPECT_TRUE(anyImage.matches(header3));
    // Image 0 is an ordinary id and not a wildcard, so it matches image 0 but not image 3.
    EXPECT_TRUE(image0.matches(header0));
    EXPECT_FALSE(image0.matches(header3));
    EXPECT_TRUE(header3.matches(anyImage)) << "any on either side";
    EXPECT_TRUE(anything.matches(metadata3));
    EXPECT_FALSE(anyImage.matches(metadata3));
    // Versions and the auxiliary key are not compared.
    TG3PacketType otherVersion(1, 0, 0, 3, 7, 7);
    otherVersion.setAuxiliaryKey(9);
    EXPECT_TRUE(header3.matches(otherVersion));
}

TEST(TG3PacketType, Less) {
    // The type is compared as a signed number, which puts the wildcard -1 before type 0.
    EXPECT_TRUE(TG3PacketType(-1, 0, 0, 0, 0, 0).less(TG3PacketType(0, 0, 0, 0, 0, 0)));
    // Subtypes are compared unsigned. As a signed value 0xFFFFFFF0 would be -16 and sort before 1.
    EXPECT_TRUE(TG3PacketType(2, 1, 0, 0, 0, 0).less(TG3PacketType(2, 0xFFFFFFF0, 0, 0, 0, 0)));
    EXPECT_TRUE(TG3PacketType(2, 1, 1, 5, 0, 0).less(TG3PacketType(2, 1, 1, 6, 0, 0)));
    // A key is not less than its equal, as sorting and ordered containers require of a comparison.
    EXPECT_FALSE(TG3PacketType(2, 1, 1, 6, 0, 0).less(TG3PacketType(2, 1, 1, 6, 0, 0)));
}

TEST(TG3PacketType, WriteOrder) {
    // Expected file order: contents; per image header, properties, other
    // metadata, security and embedded images; all planesets by image.
    const std::vector<TG3PacketType> expected = {
        TG3PacketType(6, 0, 0, 0, 1, 0), TG3PacketType(1, 0, 0, 1, 0, 1),
        TG3PacketType(2, 3, 0, 1, 0, 0), TG3PacketType(2, 1, 0, 1, 0, 0),
        TG3PacketType(5, 0, 0, 1, 0, 0), TG3PacketType(1, 0, 0, 2, 0, 1),
        TG3PacketType(2, 3, 0, 2, 0, 0), TG3PacketType(2, 4, 0, 2, 0, 0),
        TG3PacketType(4, 0, 0, 1, 0, 1), TG3PacketType(4, 0, 0, 2, 0, 1),
    };
    // A permutation of all ten expected entries. Sorting by key would not restore them, since
    // subtype 3 has to come before subtype 1 and type 4 after type 5.
    std::vector<TG3PacketType> shuffled = {expected[9], expected[3], expected[6], expected[0],
                                           expected[4], expected[8], expected[2], expected[7],
                                           expected[5], expected[1]};
    // A stable sort leaves packets that compare as equal in their shuffled order, so a missing
    // rule in writesBefore() can show up as a misplaced entry.
    std::stable_sort(shuffled.begin(), shuffled.end(), TG3PacketType::writesBefore);
    ASSERT_EQ(shuffled.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Type, subtype and image together are unique among the ten entries, so these three checks
        // identify each one.
        EXPECT_EQ(shuffled[i].getType(), expected[i].getType()) << i;
        EXPECT_EQ(shuffled[i].getSubtype(), expected[i].getSubtype()) << i;
        EXPECT_EQ(shuffled[i].getImageId(), expected[i].getImageId()) << i;
    }
}

} // namespace
