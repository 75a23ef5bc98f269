/*
 * Exercises reading a packet file into a database and the later loading of its packets. Streams
 * come from hex fixtures or are assembled in memory by the test writer. read() checks the 8-byte
 * file header, then registers one proxy per packet, holding its key and the range of its data,
 * from the table of contents, by scanning headers, or both. Packet bodies are parsed later, when
 * getObject() is called on a proxy, so a status from read() concerns the file's structure and one
 * from getObject() concerns a single packet. Queries, copying and comparison work on the
 * registered proxies.
 */
#include "tessara/container/TG3PacketDB.h"

#include "common/tessara/ZVTestHexFixture.h"
#include "common/tessara/ZVTestTG3Writer.h"
#include "tessara/container/TG3HeaderPacket.h"
#include "tessara/container/TG3ImageDesc.h"
#include "tessara/container/TG3MetadataPacket.h"
#include "tessara/container/TG3Packets.h"
#include "tessara/container/TG3PlanesetPacket.h"
#include "tessara/container/TG3TestStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

using namespace Zenvarlabs;

namespace {

// What a database registered: per proxy its key fields and data range.
using Entry = std::tuple<int32_t, uint32_t, uint32_t, int64_t, uint64_t>;

// Entries follow the proxy index, so comparing two of these vectors checks the registration order
// as well as the contents. The cast of the type holds because proxies in this database are keyed
// by TG3PacketType.
std::vector<Entry> entriesOf(const TG3PacketDB& db) {
    std::vector<Entry> entries;
    for (size_t i = 0; i < db.getNumObjects(); ++i) {
        const DBObjectProxy* proxy = db.getProxy(i);
        const auto& type = static_cast<const TG3PacketType&>(proxy->getType());
        // A proxy need not be backed by a stream. For one that is not, the cast gives null and the
        // entry gets offset -1 and length 0, which no packet behind the 8-byte file header can
        // have as its offset.
        const auto* stored =
            dynamic_cast<const DBObjectProxyImpStream*>(&proxy->getImplementation());
        // Subindex, auxiliary key and versions are left out, so a difference in those goes
        // unnoticed by the tests that compare entries.
        entries.emplace_back(type.getType(), type.getSubtype(), type.getImageId(),
                             stored != nullptr ? stored->getDataOffset() : -1,
                             stored != nullptr ? stored->getDataLength() : 0);
    }
    return entries;
}

std::string fixture(const char* name) {
    return std::string(ZV_TEST_DATA_DIR) + "/tessara/" + name;
}

ZVTestTG3Image smallImage() {
    ZVTestTG3Image image;
    image.width = 5;
    image.height = 3;
    image.levels = 1;
    image.subblockSize = 64;
    return image;
}

// A file of six packets behind a contents packet with the given table.
ZVTestTG3Writer sixPackets(ZVTestTG3Writer::Toc toc, size_t listed = 0) {
    // Tests address these packets by index, so the order matters: 0 contents, 1 header of image 1,
    // 2 properties, 3 metadata, 4 header of image 2, 5 and 6 the planesets of images 1 and 2.
    ZVTestTG3Writer writer;
    writer.contents(2, toc, listed);
    writer.header(1, smallImage());
    writer.properties(1, ZVTestTG3Properties{});
    writer.metadata(1, 1, {'a', 'b', 'c'});
    writer.header(2, smallImage());
    // The two planes differ in data size, 24 against 16 bytes, which lets Queries tell the
    // planeset of image 2 from that of image 1.
    writer.planeset(1, 1, 2, zvTestTG3TaggedPlane(0, 0, 0, 31, 24));
    writer.planeset(2, 1, 2, zvTestTG3TaggedPlane(0, 0, 0, 31, 16));
    return writer;
}

TEST(TG3PacketDB, HandWrittenFileWithEveryLengthWidth) {
    const std::vector<uint8_t> file = zvTestLoadHexFile(fixture("tg4_three_packets.hex"));
    ASSERT_EQ(file.size(), 86u);
    auto stream = zvTestStreamOver(file);
    TG3PacketDB db;
    ASSERT_EQ(db.read(*stream), 0);
    // The ranges account for the whole file. Data at 17 with 40 bytes ends at 57, a 9-byte header
    // leads to 66, 9 bytes of data end at 75, an 8-byte header leads to 83, and the last 3 bytes
    // end at 86, the file size.
    EXPECT_EQ(entriesOf(db),
              (std::vector<Entry>{{1, 0, 1, 17, 40}, {2, 3, 1, 66, 9}, {0, 300, 0, 83, 3}}));
    EXPECT_EQ(db.getImageKind(), kTG3ImageKindTG4);
    EXPECT_EQ(db.getVersionText(), "3.4.0.a");

    DBObject* object = nullptr;
    ASSERT_EQ(db.getProxy(0)->getObject(&object), 0);
    // The static casts in this test rely on the type keys checked above, since getObject() hands
    // out only the base class.
    const TG3ImageInfo* info = static_cast<TG3HeaderPacket*>(object)->getImageInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->imageId, 1);
    EXPECT_EQ(info->width, 5);
    EXPECT_EQ(info->height, 3);
    EXPECT_EQ(info->dataType, 5);
    EXPECT_EQ(info->maxSampleValue, 255);

    ASSERT_EQ(db.getProxy(1)->getObject(&object), 0);
    const auto* metadata = static_cast<TG3MetadataPacket*>(object);
    // The 9 bytes of data are a 4-byte count and the 5 bytes it counts. getByteCount() leaves the
    // count out, while getDataRange() below includes it.
    ASSERT_EQ(metadata->getByteCount(), 5u);
    EXPECT_EQ(metadata->getBytes()[0], 0x08);
    int64_t position = 0;
    int64_t length = 0;
    ASSERT_TRUE(metadata->getDataRange(&position, &length));
    EXPECT_EQ(position, 66) << "the position of the count, not of the bytes";
    EXPECT_EQ(length, 9);

    ASSERT_EQ(db.getProxy(2)->getObject(&object), 0);
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
    // Type 0 is loaded as an unknown packet, which exposes its data as raw bytes without
    // interpreting them.
    static_cast<TG3UnknownPacket*>(object)->getData(&bytes, &count);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(bytes[2], 0x42);
}

TEST(TG3PacketDB, FullPartialAndAbsentTablesRegisterTheSameObjects) {
    const ZVTestTG3Writer full = sixPackets(ZVTestTG3Writer::Toc::Full);
    // One offset per written packet, the contents packet included, so the indices line up with
    // those of the entries.
    const std::vector<int64_t> offsets = full.dataOffsets();
    TG3PacketDB reference;
    auto referenceStream = zvTestStreamOver(full.build());
    ASSERT_EQ(reference.read(*referenceStream), 0);
    const std::vector<Entry> expected = entriesOf(reference);
    // Six packets plus the contents packet, which is registered as an object too.
    ASSERT_EQ(expected.size(), 7u);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(std::get<3>(expected[i]), offsets[i]);
    }

    struct Case {
        ZVTestTG3Writer::Toc toc;
        size_t listed;
    };
    // The partial tables stop after 1, 3 or 6 packets. What a table leaves out has to be found by
    // scanning on from the listed packets, without registering one twice or skipping one.
    for (const Case& c :
         {Case{ZVTestTG3Writer::Toc::Partial, 1}, Case{ZVTestTG3Writer::Toc::Partial, 3},
          Case{ZVTestTG3Writer::Toc::Partial, 6}, Case{ZVTestTG3Writer::Toc::None, 0}}) {
        auto stream = zvTestStreamOver(sixPackets(c.toc, c.listed).build());
        TG3PacketDB db;
        ASSERT_EQ(db.read(*stream), 0) << c.listed;
        std::vector<Entry> entries = entriesOf(db);
        ASSERT_EQ(entries.size(), expected.size()) << c.listed;
        // Without a table the contents packet is 4 bytes, so data offsets
        // differ; the keys and the order must not.
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(std::get<0>(entries[i]), std::get<0>(expected[i]));
            EXPECT_EQ(std::get<1>(entries[i]), std::get<1>(expected[i]));
            EXPECT_EQ(std::get<2>(entries[i]), std::get<2>(expected[i]));
        }
        if (c.toc != ZVTestTG3Writer::Toc::None) {
            // The offsets are taken from a writer with the same arguments, not from the reference
            // file, because a table of another size shifts the packets behind it.
            const std::vector<int64_t> caseOffsets = sixPackets(c.toc, c.listed).dataOffsets();
            for (size_t i = 0; i < entries.size(); ++i) {
                EXPECT_EQ(std::get<3>(entries[i]), caseOffsets[i]) << c.listed << " " << i;
            }
        }
    }
}

TEST(TG3PacketDB, ListedObjectsAreNotReadFromTheFile) {
    std::vector<uint8_t> file = zvTestLoadHexFile(fixture("tg3_full_toc.hex"));
    // The contents data starts at 20 and has 31 bytes, so byte 51 is the first byte of the
    // metadata header. That header ends at 66, and 6 bytes of data complete the 72.
    ASSERT_EQ(file.size(), 72u);
    // Reserved bits in the metadata packet's own header: a scan that read it
    // would refuse the file.
    file[51] |= 0x80;
    auto stream = zvTestStreamOver(file);
    TG3PacketDB db;
    ASSERT_EQ(db.read(*stream), 0);
    EXPECT_EQ(entriesOf(db), (std::vector<Entry>{{6, 0, 0, 20, 31}, {2, 1, 2, 66, 6}}));
    EXPECT_EQ(db.getImageKind(), kTG3ImageKindTG3);

    // Without the table the same damage is found.
    std::vector<uint8_t> plain =
        ZVTestTG3Writer({3, 0, 26, 'o'}).metadata(2, 1, {'h', 'i'}).build();
    // The file header takes 8 bytes, so byte 8 opens the first packet header and gets the same bit
    // as above. With no table, read() has to parse this header and returns 2006.
    plain[8] |= 0x80;
    auto plainStream = zvTestStreamOver(plain);
    TG3PacketDB plainDb;
    EXPECT_EQ(plainDb.read(*plainStream), 2006);
}

// A failed read() keeps what it registered before the failure. In the table cases that is the
// contents packet itself, hence 1. Where the very first header is refused, the database stays
// empty.
TEST(TG3PacketDB, MalformedDatabases) {
    // Major version 1 marks a contents packet that carries a table. Its 4 bytes of data hold just
    // the id, so the header copies that should follow are absent.
    ZVTestTG3Bytes emptyTable;
    emptyTable.append(zvTestTG3PacketHeader(ZVTestTG3Key{6, 0, 0, 0, 0, 1, 0}, 4)).i32(-1);

    ZVTestTG3Bytes hugeLength;
    // 2^63 is one more than the largest int64_t, so this length has no valid value as a signed
    // file offset.
    hugeLength.append(
        zvTestTG3PacketHeader(ZVTestTG3Key{0, 0, 0, 0, 0, 0, 0}, 0x8000000000000000ull));

    ZVTestTG3Bytes shortTable; // a contents packet with a table but no room for its id
    shortTable.append(zvTestTG3PacketHeader(ZVTestTG3Key{6, 0, 0, 0, 0, 1, 0}, 2)).u8(0).u8(0);

    ZVTestTG3Bytes tablePastEnd; // the table lists an object beyond the file
    {
        // Built only for its size. The length field is 8 bytes wide by default whatever its value,
        // so the 0 used here does not change the result.
        const std::vector<uint8_t> own =
            zvTestTG3PacketHeader(ZVTestTG3Key{6, 0, 0, 0, 0, 1, 0}, 0);
        const std::vector<uint8_t> listed =
            zvTestTG3PacketHeader(ZVTestTG3Key{0, 0, 0, 0, 0, 0, 0}, 1000);
        // The packet's data is the 4-byte id, a copy of its own header and the header of the
        // listed object. The length has to be known first because it is written into both the real
        // header and the copy.
        const uint64_t length = 4 + own.size() + listed.size();
        tablePastEnd.append(zvTestTG3PacketHeader(ZVTestTG3Key{6, 0, 0, 0, 0, 1, 0}, length))
            .i32(-1);
        // The table starts with the copy of the contents header, then lists an object of 1000
        // bytes although the file ends right here.
        tablePastEnd.append(zvTestTG3PacketHeader(ZVTestTG3Key{6, 0, 0, 0, 0, 1, 0}, length))
            .append(listed);
    }

    ZVTestTG3Bytes truncatedHeader;
    truncatedHeader.append(zvTestTG3PacketHeader(ZVTestTG3Key{2, 3, 0, 0, 7, 0, 0}, 5));
    std::vector<uint8_t> cut = truncatedHeader.take();
    // The length is the last field of a header and 8 bytes wide, so removing 3 bytes cuts it off
    // in the middle.
    cut.erase(cut.end() - 3, cut.end());

    struct Case {
        const char* what;
        std::vector<uint8_t> packets;
        int32_t status;
        // Number of proxies still in the database after the failed read.
        size_t registered;
    };
    const Case cases[] = {
        {"table of contents without copies", emptyTable.bytes(), 2001, 1},
        {"length of 2^63", hugeLength.bytes(), 2001, 0},
        {"table shorter than its own 4 bytes", shortTable.bytes(), 2001, 1},
        {"table listing bytes beyond the file", tablePastEnd.bytes(), 2001, 1},
        {"truncated header", cut, 2001, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = {'t', 's', 'r', 'a', 3, 4, 0, 'a'};
        // Appended byte by byte: GCC 12 sees a false overflow in a range insert here.
        std::copy(c.packets.begin(), c.packets.end(), std::back_inserter(file));
        auto stream = zvTestStreamOver(file);
        TG3PacketDB db;
        EXPECT_EQ(db.read(*stream), c.status) << c.what;
        EXPECT_EQ(db.getNumObjects(), c.registered) << c.what;
    }
}

// The letter is not accepted as a range: 'p' lies between the accepted 'o' and 'q' and is refused.
// The third number has to fit as well, since 3.0.25 with 'o' is refused.
TEST(TG3PacketDB, FileVersions) {
    struct Case {
        std::array<uint8_t, 4> version;
        int32_t status;
        int32_t kind;
    };
    const Case cases[] = {
        {{3, 0, 26, 'o'}, 0, kTG3ImageKindTG3},
        {{3, 0, 26, 'q'}, 0, kTG3ImageKindTG3},
        {{3, 0, 26, 'u'}, 0, kTG3ImageKindTG3},
        {{3, 4, 0, 'a'}, 0, kTG3ImageKindTG4},
        {{3, 0, 26, 'p'}, 2006, 0},
        {{3, 0, 26, 'v'}, 2006, 0},
        {{3, 0, 25, 'o'}, 2006, 0},
        {{3, 4, 0, 'b'}, 2006, 0},
        {{2, 0, 26, 'o'}, 2006, 0},
        {{3, 1, 0, 'a'}, 2006, 0},
    };
    for (const Case& c : cases) {
        auto stream = zvTestStreamOver(ZVTestTG3Writer(c.version).header(1, smallImage()).build());
        TG3PacketDB db;
        // The cast makes the third byte print as a number. The last byte is left as it is because
        // it holds a letter.
        EXPECT_EQ(db.read(*stream), c.status) << int(c.version[2]) << c.version[3];
        // The kind column of the refused versions is only a filler and is not compared.
        if (c.status == 0) {
            EXPECT_EQ(db.getImageKind(), c.kind);
        }
    }
    TG3PacketDB db;
    db.setVersion(TG3FileVersion{3, 0, 26, 'u'});
    // The first three bytes appear as decimal numbers and the fourth as a character. No read() is
    // needed for this.
    EXPECT_EQ(db.getVersionText(), "3.0.26.u");

    std::vector<uint8_t> wrongMagic = ZVTestTG3Writer().build();
    // The magic is compared with regard to case, so an upper-case 'T' is enough for a refusal.
    wrongMagic[0] = 'T';
    auto stream = zvTestStreamOver(wrongMagic);
    EXPECT_EQ(TG3PacketDB().read(*stream), 2006);
    // The magic is complete but only one of the four version bytes follows. This counts as a
    // failed read, 2001, and not as an unsupported version, 2006.
    auto shortStream = zvTestStreamOver({'t', 's', 'r', 'a', 3});
    EXPECT_EQ(TG3PacketDB().read(*shortStream), 2001);
}

TEST(TG3PacketDB, EmptyRangeAndRunToEnd) {
    // A file header with no packets behind it is a valid, empty database.
    auto empty = zvTestStreamOver(ZVTestTG3Writer().build());
    TG3PacketDB emptyDb;
    EXPECT_EQ(emptyDb.read(*empty), 0);
    EXPECT_EQ(emptyDb.getNumObjects(), 0u);

    // The last packet runs to the end: its bytes are everything after its
    // header, and nothing after it is scanned.
    ZVTestTG3Writer writer;
    writer.header(1, smallImage())
        .packet(ZVTestTG3Key{0, 9, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5})
        .lastRunsToEnd();
    std::vector<uint8_t> file = writer.build();
    file.insert(file.end(), {0x46, 0x03}); // trailing bytes belong to the last packet
    auto stream = zvTestStreamOver(file);
    TG3PacketDB db;
    ASSERT_EQ(db.read(*stream), 0);
    ASSERT_EQ(db.getNumObjects(), 2u);
    DBObject* object = nullptr;
    ASSERT_EQ(db.getProxy(1)->getObject(&object), 0);
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
    static_cast<TG3UnknownPacket*>(object)->getData(&bytes, &count);
    // The body's 5 bytes and the 2 appended after build() give 7.
    EXPECT_EQ(count, 7u);
}

TEST(TG3PacketDB, LoadingPacketsOfEveryClass) {
    struct Case {
        const char* what;
        ZVTestTG3Key key;
        std::vector<uint8_t> body;
        int32_t status;
    };
    // The expected statuses fall into groups: 2010 for a type with no class, 2006 for a packet
    // version that is not supported, 2005 for a body too short for its fields. A contents packet
    // with no table must have exactly its 4 id bytes, and 8 bytes give 2001.
    const Case cases[] = {
        {"type without a class", ZVTestTG3Key{3, 0, 0, 0, 1, 0, 0}, {1, 2}, 2010},
        {"contents without a table, 8 bytes",
         ZVTestTG3Key{6, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 1, 0, 0, 0, 0},
         2001},
        {"contents of major version 2", ZVTestTG3Key{6, 0, 0, 0, 0, 2, 0}, {0, 0, 0, 1}, 2006},
        {"contents shorter than its id", ZVTestTG3Key{6, 0, 0, 0, 0, 0, 0}, {0, 0}, 2005},
        {"metadata count beyond the packet",
         ZVTestTG3Key{2, 1, 0, 0, 1, 0, 0},
         {0xFF, 0xFF, 0xFF, 0xF0, 1, 2},
         2005},
        {"metadata without its count", ZVTestTG3Key{2, 1, 0, 0, 1, 0, 0}, {0, 0}, 2005},
        {"planeset of minor version 2", ZVTestTG3Key{4, 0, 0, 0, 1, 0, 2}, std::vector<uint8_t>(10),
         2006},
        {"planeset of major version 1", ZVTestTG3Key{4, 0, 0, 0, 1, 1, 0}, std::vector<uint8_t>(10),
         2006},
        {"planeset header cut short", ZVTestTG3Key{4, 0, 0, 0, 1, 0, 1}, std::vector<uint8_t>(9),
         2005},
        {"planeset of an unknown layout", ZVTestTG3Key{4, 0, 0, 0, 1, 0, 0},
         zvTestTG3PlanesetBody(1, 5, {}), 0},
        {"empty metadata", ZVTestTG3Key{2, 1, 0, 0, 1, 0, 0}, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        // A following packet keeps the neighbour's bytes within reach of an
        // unbounded parser.
        std::vector<uint8_t> file = ZVTestTG3Writer()
                                        .packet(c.key, c.body)
                                        .metadata(9, 1, std::vector<uint8_t>(40, 0x7F))
                                        .build();
        auto stream = zvTestStreamOver(file);
        TG3PacketDB db;
        // read() does not look into these bodies or judge packet versions, so it succeeds in each
        // case and the problem shows only when the packet is loaded.
        ASSERT_EQ(db.read(*stream), 0) << c.what;
        DBObject* object = nullptr;
        EXPECT_EQ(db.getProxy(0)->getObject(&object), c.status) << c.what;
        // A failed load must leave the caller's pointer null, so that no half-parsed packet is
        // handed out.
        EXPECT_EQ(object != nullptr, c.status == 0) << c.what;
    }
}

TEST(TG3PacketDB, MetadataCountIsCheckedAgainstTheFileBeforeAllocating) {
    // The packet claims 4 GiB, and its count agrees, but the file is short.
    ZVTestTG3Bytes file;
    file.append({'t', 's', 'r', 'a', 3, 4, 0, 'a'});
    // The length is the 4-byte count field plus the counted bytes: 4 + 0xFFFFFFF0 = 0xFFFFFFF4.
    // Count and packet agree, so only a comparison with the stream's size can refuse them.
    file.append(zvTestTG3PacketHeader(ZVTestTG3Key{2, 1, 0, 0, 1, 0, 0}, 0xFFFFFFF4ull));
    file.u32(0xFFFFFFF0u).u8(1);
    auto stream = zvTestStreamOver(file.bytes());
    TG3PacketDB db;
    // Registration succeeds although the packet's range ends far behind the file. The shortage is
    // reported on loading, as 2001.
    ASSERT_EQ(db.read(*stream), 0);
    DBObject* object = nullptr;
    EXPECT_EQ(db.getProxy(0)->getObject(&object), 2001);
}

TEST(TG3PacketDB, PlanesetAndEmbeddedImageRanges) {
    ZVTestTG3Writer writer;
    writer.planeset(1, 1, 2, zvTestTG3TaggedPlane(3, 0, 1, 30, 20));
    writer.embeddedTG2(1, std::vector<uint8_t>(33, 0x5A));
    const std::vector<int64_t> offsets = writer.dataOffsets();
    auto stream = zvTestStreamOver(writer.build());
    TG3PacketDB db;
    ASSERT_EQ(db.read(*stream), 0);

    DBObject* object = nullptr;
    ASSERT_EQ(db.getProxy(0)->getObject(&object), 0);
    const auto* planeset = static_cast<const TG3PlanesetPacket*>(object);
    EXPECT_EQ(planeset->getSubblockOrder(), 1);
    EXPECT_EQ(planeset->getPlaneLayout(), 2);
    EXPECT_EQ(planeset->getDataSize(), 20u);
    // The planeset's own header fields take the first 10 bytes of the packet data, the size that
    // the 9-byte body in LoadingPacketsOfEveryClass misses by one.
    EXPECT_EQ(planeset->getDataPosition(), offsets[0] + 10);
    EXPECT_EQ(planeset->getEntryBytes(), 20u);

    ASSERT_EQ(db.getProxy(1)->getObject(&object), 0);
    const auto* tg2 = static_cast<const TG3TG2Packet*>(object);
    EXPECT_EQ(tg2->getDataStart(), offsets[1]);
    // Both positions are absolute in the file and the end is exclusive: start plus the 33 embedded
    // bytes.
    EXPECT_EQ(tg2->getDataEnd(), offsets[1] + 33);
}

TEST(TG3PacketDB, Queries) {
    auto stream = zvTestStreamOver(sixPackets(ZVTestTG3Writer::Toc::Full).build());
    TG3PacketDB db;
    ASSERT_EQ(db.read(*stream), 0);

    DBObjectProxy* proxy = nullptr;
    // An ambiguous query is not an error. The status is 0 and only the null proxy tells the caller
    // that there was no single match.
    EXPECT_EQ(db.findUnique(TG3PacketType(1, kTG3KeyAny, kTG3KeyAny, kTG3KeyAny, 0, 0), &proxy), 0);
    EXPECT_EQ(proxy, nullptr) << "two header packets";
    EXPECT_EQ(db.findUnique(TG3PacketType(1, kTG3KeyAny, kTG3KeyAny, 2, 0, 0), &proxy), 0);
    EXPECT_EQ(proxy, db.getProxy(4));

    TG3List<DBObjectProxy*> found;
    // Type -1 stands for any type. The contents packet is registered with image 0 and so does not
    // count among the packets of image 1.
    EXPECT_EQ(db.findAll(TG3PacketType(-1, kTG3KeyAny, kTG3KeyAny, 1, 0, 0), &found), 0);
    EXPECT_EQ(found.size(), 4u) << "header, two metadata packets and a planeset of image 1";

    TG3List<DBObject*> objects;
    ASSERT_EQ(db.getObjects(TG3PacketType(4, kTG3KeyAny, kTG3KeyAny, kTG3KeyAny, 0, 0), &objects),
              0);
    ASSERT_EQ(objects.size(), 2u);
    // Results come in database order, so the second planeset is the one of image 2 with its 16
    // bytes.
    EXPECT_EQ(static_cast<TG3PlanesetPacket*>(objects[1])->getDataSize(), 16u);

    DBObject* object = nullptr;
    // A query without a match also returns 0 with a null object, so callers have to test the
    // pointer too.
    EXPECT_EQ(db.getUniqueObject(TG3PacketType(7, 0, 0, 1, 0, 0), {}, &object), 0);
    EXPECT_EQ(object, nullptr);

    // A custom predicate: header packets of odd images.
    EXPECT_EQ(db.findUnique(TG3PacketType(1, 0, 0, 0, 0, 0), &proxy,
                            [](const DBObjectType&, const DBObjectType& candidate) {
                                // The predicate replaces the key comparison and ignores the query,
                                // so the image 0 given there has no effect. Of images 1 and 2 only
                                // the first is odd, which leaves one match at index 1.
                                const auto& key = static_cast<const TG3PacketType&>(candidate);
                                return key.getType() == 1 && key.getImageId() % 2 == 1;
                            }),
              0);
    EXPECT_EQ(proxy, db.getProxy(1));

    // Removal passes ownership to the caller. The proxy stays alive in this variable, so its
    // address can be used below to show that removing an unregistered proxy yields null.
    std::unique_ptr<DBObjectProxy> removed = db.removeProxy(db.getProxy(6));
    EXPECT_NE(removed, nullptr);
    EXPECT_EQ(db.getNumObjects(), 6u);
    EXPECT_EQ(db.removeProxy(removed.get()), nullptr);
}

TEST(TG3PacketDB, ProxiesParseOnceAndCopyDeeply) {
    auto stream = zvTestStreamOver(sixPackets(ZVTestTG3Writer::Toc::None).build());
    TG3PacketDB db;
    ASSERT_EQ(db.read(*stream), 0);
    TG3PacketDB copy;
    ASSERT_EQ(copy.copyFrom(db), 0);
    EXPECT_EQ(copy.getNumObjects(), db.getNumObjects());

    // Comparison needs loaded objects on both sides. Two unloaded proxies do not match even when
    // they describe the same bytes.
    EXPECT_FALSE(db.getProxy(1)->matches(*copy.getProxy(1))) << "nothing is loaded yet";
    EXPECT_FALSE(db.equals(copy));

    DBObject* first = nullptr;
    DBObject* again = nullptr;
    ASSERT_EQ(db.getProxy(1)->getObject(&first), 0);
    ASSERT_EQ(db.getProxy(1)->getObject(&again), 0);
    EXPECT_EQ(first, again) << "parsed once";

    // The copy of a stream proxy reads the same bytes again.
    DBObject* copied = nullptr;
    ASSERT_EQ(copy.getProxy(1)->getObject(&copied), 0);
    EXPECT_NE(copied, first);
    EXPECT_TRUE(static_cast<TG3Packet*>(copied)->equals(*static_cast<TG3Packet*>(first)));

    // A copy made after loading owns a deep copy.
    ASSERT_EQ(db.loadAll(), 0);
    TG3PacketDB loadedCopy;
    ASSERT_EQ(loadedCopy.copyFrom(db), 0);
    EXPECT_TRUE(db.equals(loadedCopy));
    for (size_t i = 0; i < db.getNumObjects(); ++i) {
        DBObject* mine = nullptr;
        DBObject* theirs = nullptr;
        ASSERT_EQ(db.getProxy(i)->getObject(&mine), 0);
        ASSERT_EQ(loadedCopy.getProxy(i)->getObject(&theirs), 0);
        // Different addresses with equal contents show that the copy shares no packet with its
        // source.
        EXPECT_NE(mine, theirs);
        EXPECT_TRUE(static_cast<TG3Packet*>(mine)->equals(*static_cast<TG3Packet*>(theirs))) << i;
    }
}

TEST(TG3PacketDB, PacketEquality) {
    const TG3PacketType unknownKey(0, 0, 0, 0, 0, 0);
    TG3UnknownPacket a(unknownKey);
    TG3UnknownPacket b(unknownKey);
    const uint8_t first[] = {0x41, 0x00, 0x42};
    const uint8_t second[] = {0x41, 0x00, 0x43};
    const uint8_t third[] = {0x41, 0x01, 0x43};
    ASSERT_TRUE(a.setData(first, 3));
    ASSERT_TRUE(b.setData(second, 3));
    // The comparison ends at index 1, where both have 0x00, so 0x42 against 0x43 is not seen. The
    // third array has 0x01 there, and the difference counts.
    EXPECT_TRUE(a.equals(b)) << "bytes after a shared zero are not compared";
    ASSERT_TRUE(b.setData(third, 3));
    EXPECT_FALSE(a.equals(b));
    // These two bytes are a prefix of the other packet up to its zero. Only a check of the
    // lengths, 3 against 2, tells them apart.
    ASSERT_TRUE(b.setData(first, 2));
    EXPECT_FALSE(a.equals(b)) << "lengths differ";

    TG3ContentsPacket contents(TG3PacketType(6, 0, 0, 0, 0, 0), nullptr);
    TG3ContentsPacket other(TG3PacketType(6, 0, 0, 0, 1, 0), nullptr);
    // The major versions 0 and 1 differ but are not part of the comparison, whereas the composite
    // image id set next is.
    EXPECT_TRUE(contents.equals(other));
    other.setCompositeImageId(3);
    EXPECT_FALSE(contents.equals(other));
    EXPECT_FALSE(contents.equals(a));

    TG3MetadataPacket emptyOne(TG3PacketType(2, 1, 0, 0, 0, 0));
    TG3MetadataPacket emptyTwo(TG3PacketType(2, 4, 0, 9, 0, 0));
    // Subtype and image differ, yet the packets are equal: metadata is compared by its bytes, and
    // both have none.
    EXPECT_TRUE(emptyOne.equals(emptyTwo));
}

} // namespace
