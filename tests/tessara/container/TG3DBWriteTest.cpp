/*
 * Checks that a packet database writes files that read back the same, byte for byte where the
 * source is in the library's own form. Databases come from a stream, from packets added by hand,
 * or from providers that deliver content on demand; each is written to a growing memory stream and
 * the bytes are compared. Packets not yet loaded are copied from their source stream, while loaded
 * ones write themselves. A contents packet with a table is written in two passes, as its table
 * describes the packets after it, and several tests fix the rules of that second pass.
 */
#include "tessara/container/TG3PacketDB.h"

#include "common/tessara/ZVTestHexFixture.h"
#include "common/tessara/ZVTestTG3Writer.h"
#include "tessara/common/TG3ByteIO.h"
#include "tessara/container/TG3MetadataPacket.h"
#include "tessara/container/TG3Packets.h"
#include "tessara/container/TG3PlanesetPacket.h"
#include "tessara/container/TG3TestStreams.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

std::string fixture(const char* name) {
    return std::string(ZV_TEST_DATA_DIR) + "/tessara/" + name;
}

ZVTestTG3Image image(int32_t width, int32_t height) {
    ZVTestTG3Image result;
    result.width = width;
    result.height = height;
    return result;
}

// A canonical file: what the library writes itself.
ZVTestTG3Writer canonicalFile(ZVTestTG3Writer::Toc toc) {
    // Eight packets in all, a count that the progress test relies on. Corners again sit on pixel
    // centres: 64 columns at 1.0 run from 100 to 163, and 48 rows from 200 down to 153.
    ZVTestTG3Writer writer;
    writer.contents(1, toc);
    writer.header(1, image(64, 48));
    ZVTestTG3Properties properties;
    properties.corners = std::array<double, 6>{100.0, 200.0, 163.0, 153.0, 1.0, -1.0};
    properties.noData = ZVTestTG3Pixel{5, {0}};
    writer.properties(1, properties);
    writer.metadata(1, 4, {'<', 'x', '/', '>'});
    ZVTestTG3Image placed = image(32, 32);
    // Image 2 starts at column 64, directly to the right of image 1, and its inclusive edges 64 to
    // 95 give 32 columns.
    placed.placement = ZVTestTG3Placement{64, 0, 95, 31, 0};
    placed.extraFlags = 0x80 | 0x10000; // kept as they are
    placed.dataTypeByte = 8;            // the legacy byte of uint8
    writer.header(2, placed, false);
    // A raw body of three bytes, which has to come through both the copying and the parsing route
    // unchanged.
    writer.packet(ZVTestTG3Key{0, 7, 1, 0, 2, 0, 0}, {9, 8, 7});
    writer.planeset(1, 1, 2, zvTestTG3TaggedPlane(0, 0, 0, 31, 40));
    writer.planeset(2, 1, 2, zvTestTG3TaggedPlane(0, 0, 0, 31, 24));
    return writer;
}

// The status is checked without stopping the test, and whatever reached the stream is returned,
// even when a failure was expected.
std::vector<uint8_t> writeDatabase(TG3PacketDB& db, int32_t expectedStatus = 0) {
    auto out = zvTestGrowableStream();
    EXPECT_EQ(db.write(*out), expectedStatus);
    return zvTestBytesOf(*out);
}

TEST(TG3DBWrite, RoundTripIsByteIdentical) {
    for (auto toc : {ZVTestTG3Writer::Toc::Full, ZVTestTG3Writer::Toc::None}) {
        const std::vector<uint8_t> file = canonicalFile(toc).build();

        // Untouched proxies copy their bytes.
        auto stream = zvTestStreamOver(file);
        TG3PacketDB lazy;
        ASSERT_EQ(lazy.read(*stream), 0);
        EXPECT_EQ(writeDatabase(lazy), file);

        // Parsed packets write themselves; the table is built afresh.
        TG3PacketDB parsed;
        // The same stream serves both databases, and read starts at the current position, so it
        // has to be rewound.
        ASSERT_EQ(stream->seek(0, ZVIO_SEEK_START), 0);
        ASSERT_EQ(parsed.read(*stream), 0);
        for (size_t i = 0; i < parsed.getNumObjects(); ++i) {
            // Planesets stay unloaded, because a loaded one cannot be written and would fail the
            // whole write with 2014.
            if (static_cast<const TG3PacketType&>(parsed.getProxy(i)->getType()).getType() !=
                kTG3PacketPlaneset) {
                DBObject* object = nullptr;
                ASSERT_EQ(parsed.getProxy(i)->getObject(&object), 0) << i;
            }
        }
        EXPECT_EQ(writeDatabase(parsed), file);
        // A second write of the same database builds the same table again.
        EXPECT_EQ(writeDatabase(parsed), file);

        // So does a copy of it.
        TG3PacketDB copy;
        ASSERT_EQ(copy.copyFrom(parsed), 0);
        EXPECT_EQ(writeDatabase(copy), file);
    }
}

TEST(TG3DBWrite, TableIsRebuiltForHeadersWrittenAnew) {
    // Headers with short lengths are written back with 8-byte lengths, so a
    // table copied as it was would point into the wrong bytes.
    ZVTestTG3Writer writer;
    // The composite id -1 stands for a file without a composite.
    writer.contents(-1, ZVTestTG3Writer::Toc::Full);
    writer.packet(ZVTestTG3Key{1, 0, 0, 0, 1, 0, 1}, zvTestTG3HeaderBody(image(16, 16)), 1);
    writer.packet(ZVTestTG3Key{2, 4, 0, 0, 1, 0, 0}, zvTestTG3MetadataBody({'x', 'm', 'p'}), 2);
    auto stream = zvTestStreamOver(writer.build());
    TG3PacketDB db;
    ASSERT_EQ(db.read(*stream), 0);
    const std::vector<uint8_t> written = writeDatabase(db);

    auto back = zvTestStreamOver(written);
    TG3PacketDB reread;
    ASSERT_EQ(reread.read(*back), 0);
    ASSERT_EQ(reread.getNumObjects(), 3u);
    ASSERT_EQ(reread.loadAll(), 0);
    // Loading comes after the write on purpose: the table has to be rebuilt even though no packet
    // had been touched when the file was written.
    ASSERT_EQ(db.loadAll(), 0);
    // Index 0 is the contents packet, whose table rightly differs between the files. The others
    // are compared as parsed packets, since their headers changed length.
    for (size_t i = 1; i < 3; ++i) {
        DBObject* original = nullptr;
        DBObject* copy = nullptr;
        ASSERT_EQ(db.getProxy(i)->getObject(&original), 0);
        ASSERT_EQ(reread.getProxy(i)->getObject(&copy), 0);
        EXPECT_TRUE(static_cast<TG3Packet*>(copy)->equals(*static_cast<TG3Packet*>(original))) << i;
    }
}

TEST(TG3DBWrite, HandWrittenTableRoundTrips) {
    const std::vector<uint8_t> file = zvTestLoadHexFile(fixture("tg3_full_toc.hex"));
    auto stream = zvTestStreamOver(file);
    TG3PacketDB db;
    ASSERT_EQ(db.read(*stream), 0);
    // Once loaded, the packets produce their own bytes, so a match shows that writing agrees with
    // a table made by hand and not just that bytes were copied.
    ASSERT_EQ(db.loadAll(), 0);
    EXPECT_EQ(writeDatabase(db), file);
}

TEST(TG3DBWrite, TableIsAsLongAsItsContentsPacket) {
    TG3PacketDB db;
    auto contents = std::make_unique<TG3ContentsPacket>(TG3PacketType(6, 0, 0, 0, 1, 0), nullptr);
    contents->setCompositeImageId(4);
    // The database takes over the packet in the next step. This pointer stays usable for as long
    // as db lives and gives access to the table that the write builds.
    const TG3ContentsPacket* table = contents.get();
    ASSERT_NE(db.addObject(std::move(contents)), nullptr);
    auto metadata = std::make_unique<TG3MetadataPacket>(TG3PacketType(2, 1, 0, 4, 0, 0));
    metadata->setBytes(new uint8_t[3]{1, 2, 3}, 3);
    ASSERT_NE(db.addObject(std::move(metadata)), nullptr);

    const std::vector<uint8_t> written = writeDatabase(db);
    // Reading it back gives the same packets, found through the table.
    auto stream = zvTestStreamOver(written);
    TG3PacketDB back;
    ASSERT_EQ(back.read(*stream), 0);
    ASSERT_EQ(back.getNumObjects(), 2u);
    // A packet that was read but not loaded is backed by the stream, and that backing knows the
    // length stored in the file. This has to be asked before loadAll.
    const auto* stored =
        dynamic_cast<const DBObjectProxyImpStream*>(&back.getProxy(0)->getImplementation());
    ASSERT_NE(stored, nullptr);
    // The body is the four-byte composite id followed by the table, with nothing left over.
    EXPECT_EQ(stored->getDataLength(), 4u + table->getTableStream().getSize());
    // The table holds copies of the packet headers, and the first describes the contents packet
    // itself. It must match the 12 bytes that follow the 8-byte file header.
    const std::vector<uint8_t> firstCopy(table->getTableStream().getData(),
                                         table->getTableStream().getData() + 12);
    EXPECT_EQ(firstCopy, std::vector<uint8_t>(written.begin() + 8, written.begin() + 20))
        << "its own header first";
    ASSERT_EQ(back.loadAll(), 0);
    EXPECT_EQ(writeDatabase(back), written);
}

TEST(TG3DBWrite, ProgressAndInterruption) {
    TG3PacketDB empty;
    std::vector<float> fractions;
    empty.setProgressDelegate([&fractions](float fraction) {
        fractions.push_back(fraction);
        return 7; // ignored
    });
    EXPECT_EQ(writeDatabase(empty).size(), 8u) << "the file header only";
    // Without packets there are no steps to report, only the final 1.0.
    EXPECT_EQ(fractions, std::vector<float>{1.0f});

    auto stream = zvTestStreamOver(canonicalFile(ZVTestTG3Writer::Toc::Full).build());
    TG3PacketDB db;
    ASSERT_EQ(db.read(*stream), 0);
    DBObject* contents = nullptr;
    // The contents packet is loaded so that it writes itself, and with that needs its second pass.
    // Copied as raw bytes it would be done in the first.
    ASSERT_EQ(db.getProxy(0)->getObject(&contents), 0);
    fractions.clear();
    db.setProgressDelegate([&fractions](float fraction) {
        fractions.push_back(fraction);
        return 0;
    });
    writeDatabase(db);
    // Eight packets: the table is deferred in the first pass and counted when
    // it is written in the second; then the end.
    EXPECT_EQ(fractions, (std::vector<float>{0.0f, 0.0f, 1.0f / 8, 2.0f / 8, 3.0f / 8, 4.0f / 8,
                                             5.0f / 8, 6.0f / 8, 7.0f / 8, 1.0f}));

    int polls = 0;
    // The third poll returns a status other than 0. The write must hand back that very number and
    // not poll again.
    db.setInterruptDelegate([&polls] { return ++polls == 3 ? 2007 : 0; });
    writeDatabase(db, 2007);
    EXPECT_EQ(polls, 3);
}

// Writes n bytes in the first pass and asks for a second, in which it writes
// m bytes (or asks again).
class TwoPassObject : public DBObject {
public:
    // Takes the lengths of both passes. The status 2025 from write means that the object wants to
    // be written once more after the other packets. The flag is never set back, so an object
    // serves a single write of its database.
    TwoPassObject(size_t first, size_t second, bool askAgain)
        : DBObject(TG3PacketType(0, 1, 0, 0, 0, 0)), first_(first), second_(second),
          askAgain_(askAgain) {}
    std::unique_ptr<DBObject> clone() const override { return nullptr; }
    int32_t read(ZVIOStreamInf&, uint64_t) override { return 0; }
    int32_t write(ZVIOStreamInf& stream, int64_t) override {
        const std::vector<uint8_t> bytes(firstPass_ ? first_ : second_, 0xAB);
        const bool wasFirst = firstPass_;
        // Cleared before the write, so the next call counts as the second pass even if this one
        // fails.
        firstPass_ = false;
        const int32_t status = zvTG3WriteFully(stream, bytes.data(), bytes.size());
        if (status != 0) {
            return status;
        }
        return wasFirst || askAgain_ ? 2025 : 0;
    }

private:
    size_t first_;
    size_t second_;
    bool askAgain_;
    bool firstPass_ = true;
};

TEST(TG3DBWrite, SecondPassMustMatchTheFirst) {
    struct Case {
        size_t first;
        size_t second;
        bool askAgain;
        int32_t status;
    };
    // The second pass goes over the space of the first, so it must fill it exactly: 7 bytes would
    // run beyond the 6 reserved and 5 would leave an old byte behind. Asking for a third pass is
    // refused as well.
    for (const Case& c : {Case{6, 6, false, 0}, Case{6, 7, false, 2002}, Case{6, 5, false, 2002},
                          Case{6, 6, true, 2002}}) {
        TG3PacketDB db;
        ASSERT_NE(db.addObject(std::make_unique<TwoPassObject>(c.first, c.second, c.askAgain)),
                  nullptr);
        const std::vector<uint8_t> written = writeDatabase(db, c.status);
        if (c.status == 0) {
            // 8 bytes of file header, 11 of packet header and 6 of body make 25. Had the second
            // pass been appended, there would be 31.
            EXPECT_EQ(written.size(), 8u + 11u + 6u) << "rewritten in place";
        }
    }
}

TEST(TG3DBWrite, LoadedPacketsThatCannotBeWritten) {
    auto stream = zvTestStreamOver(ZVTestTG3Writer()
                                       .planeset(1, 1, 2, zvTestTG3TaggedPlane(0, 0, 0, 31, 8))
                                       .embeddedTG2(1, {1, 2, 3})
                                       .build());
    // A fresh database for each round, so that just one of the two packets is loaded and the
    // failure can be put down to it.
    for (size_t index : {0u, 1u}) {
        TG3PacketDB db;
        ASSERT_EQ(stream->seek(0, ZVIO_SEEK_START), 0);
        ASSERT_EQ(db.read(*stream), 0);
        DBObject* object = nullptr;
        ASSERT_EQ(db.getProxy(index)->getObject(&object), 0);
        writeDatabase(db, 2014);
    }
}

// Delivers a finished packet body. The bytes are kept after a call, because one provider may be
// asked more than once: the test below writes from it first and then loads an object from it.
class BytesProvider : public DBStreamProvider {
public:
    explicit BytesProvider(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int32_t writeTo(ZVIOStreamInf& stream) override {
        return zvTG3WriteFully(stream, bytes_.data(), bytes_.size());
    }

private:
    std::vector<uint8_t> bytes_;
};

class MetadataProvider : public DBObjectProvider {
public:
    int32_t createObject(const DBObjectType& type, std::unique_ptr<DBObject>* object) override {
        // The cast holds because the type passed in is the one the provider was registered with,
        // and here that is a TG3PacketType.
        auto packet = std::make_unique<TG3MetadataPacket>(static_cast<const TG3PacketType&>(type));
        packet->setBytes(new uint8_t[2]{'o', 'k'}, 2);
        *object = std::move(packet);
        return 0;
    }
};

TEST(TG3DBWrite, IndirectObjectsAreSharedByCopies) {
    std::vector<uint8_t> written;
    {
        auto db = std::make_unique<TG3PacketDB>();
        ASSERT_NE(db->addIndirectStream(
                      TG3PacketType(2, 1, 0, 1, 0, 0),
                      std::make_shared<BytesProvider>(std::vector<uint8_t>{0, 0, 0, 1, 'z'})),
                  nullptr);
        ASSERT_NE(db->addIndirectObject(TG3PacketType(2, 4, 0, 1, 0, 0),
                                        std::make_shared<MetadataProvider>()),
                  nullptr);
        auto copy = std::make_unique<TG3PacketDB>();
        ASSERT_EQ(copy->copyFrom(*db), 0);
        // Copies share the providers through shared pointers, so destroying the first database
        // must not take them away.
        db.reset(); // the providers live on in the copy
        written = writeDatabase(*copy);

        DBObject* object = nullptr;
        // Loading after the write parses the provider's bytes: the count is consumed and one byte
        // of data remains.
        ASSERT_EQ(copy->getProxy(0)->getObject(&object), 0);
        const auto* metadata = static_cast<const TG3MetadataPacket*>(object);
        ASSERT_EQ(metadata->getByteCount(), 1u);
        EXPECT_EQ(metadata->getBytes()[0], 'z');
    }
    // Both providers must give the same packets as the test writer, so nothing in the file tells
    // how the content was supplied.
    const std::vector<uint8_t> expected =
        ZVTestTG3Writer().metadata(1, 1, {'z'}).metadata(1, 4, {'o', 'k'}).build();
    EXPECT_EQ(written, expected);
}

// A provider that throws: the load fails with what was thrown, not as a
// failed allocation whatever it was.
TEST(TG3DBWrite, ThrowingProviderFailsAsWhatItThrew) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        const char* message;
    };
    // std::bad_alloc is itself a std::exception, so it has to be told apart before the general
    // case, or it would be reported as 2013.
    const Case cases[] = {
        {"standard exception", [] { throw std::runtime_error("catalogue offline"); },
         "tessara unhandled exception [2013] (catalogue offline)"},
        {"allocation", [] { throw std::bad_alloc(); }, "tessara out of memory [2012]"},
        {"status exception", [] { throw ZVUtilException(2005); }, "tessara format error [2005]"},
    };
    class ThrowingProvider : public DBObjectProvider {
    public:
        explicit ThrowingProvider(std::function<void()> thrower) : thrower_(std::move(thrower)) {}
        int32_t createObject(const DBObjectType&, std::unique_ptr<DBObject>*) override {
            thrower_();
            // Satisfies the return type only, as each thrower in the table throws.
            return 0;
        }

    private:
        std::function<void()> thrower_;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TG3PacketDB db;
        ASSERT_NE(db.addIndirectObject(TG3PacketType(2, 4, 0, 1, 0, 0),
                                       std::make_shared<ThrowingProvider>(c.thrower)),
                  nullptr);
        DBObject* object = nullptr;
        const int32_t status = db.getProxy(0)->getObject(&object);
        // The message is compared and not the number, because the text of the exception has to
        // travel with the status: the first case must still name its cause in brackets.
        EXPECT_STREQ(zvStatusMessage(status), c.message);
    }
}

} // namespace
