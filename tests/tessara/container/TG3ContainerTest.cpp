/*
 * Builds small container files in memory, opens them and checks what can be asked of them: images,
 * metadata, the composite, geographic bounds and the statuses for damaged input. A test writer
 * lays down packets in call order, openContainer puts a container over the resulting stream, and
 * the tests then query the container, its metadata directory, or an image source made for one
 * image id. An image source is built on a container that has already been opened. Statuses are
 * plain numbers with 0 for success, and many tests pin the exact number. The last test covers band
 * selections, which need no container.
 */
#include "tessara/container/TG3FileSimpleContainer.h"

#include "common/ZVTestClassicalBlockWriter.h"
#include "common/tessara/ZVTestTG3Writer.h"
#include "core/ZVIMetadataAccessor.h"
#include "metadata/ZVIMetadataClassicalReader.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataTags.h"
#include "tessara/container/TG3BandSelection.h"
#include "tessara/container/TG3HeaderPacket.h"
#include "tessara/container/TG3ImageSource.h"
#include "tessara/container/TG3TestStreams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Both tiles are 100 by 50 pixels with three levels and differ only in where they start. Placement
// edges are inclusive, so the tile at column 100 covers columns 100 to 199 and rows 0 to 49.
ZVTestTG3Image tile(int32_t firstCol) {
    ZVTestTG3Image image;
    image.width = 100;
    image.height = 50;
    image.levels = 3;
    image.bands = 3;
    image.colorSpace = 10;
    // A placement that is the whole image is not written (the library would
    // drop it).
    if (firstCol != 0) {
        image.placement = ZVTestTG3Placement{firstCol, 0, firstCol + 99, 49, 0};
    }
    return image;
}

ZVTestTG3Properties tileRecord(double firstX) {
    ZVTestTG3Properties record;
    // The corners lie on pixel centres: 100 columns at 2.0 units span 99 * 2 = 198, and 50 rows
    // span 49 * 2 = 98, which takes 1049 down to 951. The negative last value makes y fall as rows
    // go down.
    record.corners = std::array<double, 6>{firstX, 1049.0, firstX + 198.0, 951.0, 2.0, -2.0};
    record.background = ZVTestTG3Pixel{5, {10, 20, 30}};
    return record;
}

std::vector<uint8_t> classicalBlock() {
    ZVTestClassicalBlockWriter block;
    // The single entry holds the tile width, so reading the block back must give 100.
    block.startOfMetadata().numbers<uint32_t>("IMAGE::WIDTH", ZVTestClassicalBlockWriter::kUint32,
                                              {100});
    block.endOfMetadata();
    return block.bytes();
}

// Two tiles side by side and the composite overview (image 3) one level
// down; the file names image 3 as its composite.
ZVTestTG3Writer compositeFile(std::array<uint8_t, 4> version = {3, 4, 0, 'a'}) {
    ZVTestTG3Writer writer(version);
    // Packets land in the file in the order of these calls. The metadata list expected further
    // down follows that order, so moving a call here changes it.
    writer.contents(3, ZVTestTG3Writer::Toc::Full);
    writer.header(1, tile(0)).properties(1, tileRecord(0.0)).metadata(1, 1, classicalBlock());
    writer.metadata(1, 4, {'<', 'x', '/', '>'});
    writer.header(2, tile(100)).properties(2, tileRecord(200.0));
    ZVTestTG3Image overview = tile(0);
    overview.placement.reset();
    overview.width = 100;
    // The two tiles together make 200 by 50 pixels, so one level down the overview is 100 by 25.
    overview.height = 25;
    writer.header(3, overview).properties(3, ZVTestTG3Properties{});
    // The pixel data of the three images comes last, after every header and record.
    for (uint32_t id = 1; id <= 3; ++id) {
        writer.planeset(id, 1, 2, zvTestTG3TaggedPlane(0, 0, 0, 31, 12));
    }
    return writer;
}

// The container works on the stream by reference. Members are destroyed in reverse order of
// declaration, so the container goes first and never outlives its stream; keep the stream declared
// above it.
struct OpenedContainer {
    std::unique_ptr<ZVIOMemStream> stream;
    std::unique_ptr<TG3FileSimpleContainer> container;
    int32_t status = 0;
};

// Returns the status of the open instead of asserting it, so that the tests on damaged files can
// use it too. Moving the result is harmless to the container, because the stream itself stays at
// its place on the heap.
OpenedContainer openContainer(const std::vector<uint8_t>& file, bool keepStreamOpen = false) {
    OpenedContainer opened;
    opened.stream = zvTestStreamOver(file);
    // The container opens the stream itself.
    EXPECT_EQ(opened.stream->close(), 0);
    opened.container = std::make_unique<TG3FileSimpleContainer>(*opened.stream, keepStreamOpen);
    opened.status = opened.container->open();
    return opened;
}

TEST(TG3Container, ListsImagesMetadataAndTheComposite) {
    OpenedContainer opened = openContainer(compositeFile().build());
    ASSERT_EQ(opened.status, 0);
    TG3FileSimpleContainer& container = *opened.container;
    // Image 3 is listed like the tiles. Only the composite id sets it apart.
    EXPECT_EQ(container.getImageList(),
              (TG3List<TG3ImageDesc>{
                  {1, kTG3ImageKindTG4}, {2, kTG3ImageKindTG4}, {3, kTG3ImageKindTG4}}));
    EXPECT_EQ(container.getCompositeImageId(), 3);
    EXPECT_FALSE(container.hasEmbeddedTG2());
    EXPECT_EQ(container.getVersion().asNumber(), TG3FileVersion{}.asNumber());
    EXPECT_STREQ(container.getID(), "zv_memstream:");
    EXPECT_FALSE(opened.stream->isOpen()) << "closed again after the open";
    EXPECT_FALSE(container.keepsStreamOpen());

    TG3MetadataDirectory& directory = *container.getMetadataDirectory();
    // The list runs in file order, with the kind first and the image id last. Kind 3 entries come
    // from the properties records, so image 3 has one although its record is empty.
    EXPECT_EQ(directory.getList(),
              (TG3List<TG3MetadataDesc>{{3, 0, 1}, {1, 0, 1}, {4, 0, 1}, {3, 0, 2}, {3, 0, 3}}));

    // The classical block travels as it is.
    auto classical = zvTestGrowableStream();
    // The stream is left at its end by the copy, so it is rewound before the reader starts.
    ASSERT_EQ(directory.copyMetadataToStream(TG3MetadataDesc{1, 0, 1}, *classical), 0);
    ASSERT_EQ(classical->seek(0, ZVIO_SEEK_START), 0);
    ZVIMetadataDatabase metadata;
    ZVIMetadataClassicalReader reader(&metadata, classical.get());
    ASSERT_EQ(reader.read(), 0);
    uint32_t width = 0;
    EXPECT_EQ(ZVIMetadataAccessor(&metadata).getUint32(ZVI_TAG_IMAGE_WIDTH, &width), 0);
    EXPECT_EQ(width, 100u);

    TG3MetadataPacket* packet = nullptr;
    // Kind 4 exists for image 1 only. Status 1 with a null packet means that nothing was found,
    // which is distinct from the four-digit error numbers.
    EXPECT_EQ(directory.getMetadataPacket(TG3MetadataDesc{4, 0, 2}, &packet), 1);
    EXPECT_EQ(packet, nullptr);
    // This is a status and not a truth value: 0 says the data is there, 1 says it is not.
    EXPECT_EQ(directory.hasMetadataData(TG3MetadataDesc{4, 0, 1}), 0);
    EXPECT_EQ(directory.hasMetadataData(TG3MetadataDesc{5, 0, 1}), 1);

    TG3ImageDesc desc;
    EXPECT_EQ(container.getImageDesc(2, &desc), 0);
    EXPECT_EQ(desc.imageId, 2);
    EXPECT_EQ(container.getImageDesc(9, &desc), 2009);
    EXPECT_EQ(container.open(), 2010) << "opened once only";
}

TEST(TG3Container, ImageKindsAndDuplicates) {
    OpenedContainer tg3 = openContainer(compositeFile({3, 0, 26, 's'}).build());
    ASSERT_EQ(tg3.status, 0);
    // The kind follows from the version in the file header: 3.0.26 gives the older kind, while the
    // writer's default 3.4.0 gives the newer one for the same packets.
    EXPECT_EQ(tg3.container->getImageList()[0].kind, kTG3ImageKindTG3);

    // No contents packet; an embedded image; the same image id twice.
    ZVTestTG3Writer writer;
    // The second header for image 5 differs in its placement. The image list must still name 5
    // only once, at its first position.
    writer.header(5, tile(0)).embeddedTG2(6, {'t', 's', 'r', 'a', 2, 0, 0, 0}).header(5, tile(100));
    OpenedContainer other = openContainer(writer.build(), true);
    ASSERT_EQ(other.status, 0);
    EXPECT_TRUE(other.stream->isOpen()) << "kept open";
    EXPECT_TRUE(other.container->keepsStreamOpen());
    EXPECT_EQ(other.container->getImageList(),
              (TG3List<TG3ImageDesc>{{5, kTG3ImageKindTG4}, {6, kTG3ImageKindEmbeddedTG2}}));
    EXPECT_EQ(other.container->getCompositeImageId(), -1);
    EXPECT_TRUE(other.container->hasEmbeddedTG2());

    DBObject* object = nullptr;
    // A lookup for a single object succeeds with a null result when the key is ambiguous, so
    // callers must check the pointer as well as the status. loadObjects is the call that hands out
    // both packets.
    EXPECT_EQ(other.container->findObject(TG3HeaderPacket::makeKey(5, true), &object), 0);
    EXPECT_EQ(object, nullptr) << "two header packets answer the key";
    TG3List<DBObject*> objects;
    ASSERT_EQ(other.container->loadObjects(TG3HeaderPacket::makeKey(5, true), &objects), 0);
    EXPECT_EQ(objects.size(), 2u);

    ZVIOStreamInf* raw = nullptr;
    ASSERT_EQ(other.container->openEmbeddedTG2Stream(6, &raw), 0);
    // The caller owns the returned stream and has to open it before reading.
    std::unique_ptr<ZVIOStreamInf> embedded(raw);
    ASSERT_EQ(embedded->open(), 0);
    uint8_t bytes[16] = {};
    // Sixteen bytes are asked for and the embedded file has eight, so a longer read would have run
    // past the packet.
    EXPECT_EQ(embedded->read(bytes, sizeof(bytes)), 8u) << "the window ends with the packet";
    EXPECT_EQ(bytes[0], 't');
    EXPECT_EQ(bytes[4], 2);
    // Image 5 exists but is not an embedded one. The failed call resets raw to null; the stream
    // from the first call is still held by embedded.
    EXPECT_EQ(other.container->openEmbeddedTG2Stream(5, &raw), 2009);
    EXPECT_EQ(raw, nullptr);
}

TEST(TG3Container, ImageSourcesOfTilesAndOverview) {
    OpenedContainer opened = openContainer(compositeFile().build());
    ASSERT_EQ(opened.status, 0);

    TG3FileSimpleImageSource right(*opened.container, 2);
    ASSERT_EQ(right.open(), 0);
    EXPECT_EQ(right.getWidth(), 100);
    EXPECT_EQ(right.getHeight(), 50);
    EXPECT_TRUE(right.isPlaced());
    EXPECT_FALSE(right.hasLevelOffset());
    EXPECT_EQ(right.getNumBands(), 3);
    EXPECT_EQ(right.getBytesPerSample(), 1);
    // 100 columns * 50 rows * 3 bands * 1 byte per sample = 15000, for the full-resolution level
    // alone.
    EXPECT_EQ(right.getRawSize(), 15000u);
    EXPECT_EQ(right.getNumLevels(), 3);
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_EQ(right.getDimensionsAtLevel(1, &width, &height), 0);
    EXPECT_EQ(width, 50);
    EXPECT_EQ(height, 25);
    ZVIPixelRect mapped;
    // A rectangle of the tile's own pixels, at half resolution, relative to
    // the tile's rectangle at that level.
    ASSERT_EQ(right.mapRectToImageLevel(ZVIPixelRect{20, 10, 39, 19}, 1, &mapped), 0);
    // Each edge is halved and rounded down: 20 to 10, 10 to 5, 39 to 19 and 19 to 9. The tile
    // starts at column 100, yet no 50 is added, because the result counts from the tile's own
    // corner.
    EXPECT_EQ(mapped, (ZVIPixelRect{10, 5, 19, 9}));
    ASSERT_TRUE(right.hasGeoCoord());
    ZVIGeoCoord geo;
    right.getGeoCoord(&geo);
    EXPECT_EQ(geo.getX(), 200.0);
    EXPECT_EQ(geo.getXRes(), 2.0);
    EXPECT_EQ(geo.getXRot(), 0.0);
    ASSERT_NE(right.getBackgroundPixel(), nullptr);
    EXPECT_EQ(right.getBackgroundPixel()->getColorSpace(), ZVI_COLORSPACE_RGB);
    // Sample 2 is the third value of the record's background, 10, 20, 30.
    EXPECT_EQ(right.getBackgroundPixel()->getSampleUInt8(2), 30);
    EXPECT_EQ(right.getNoDataPixel(), nullptr);
    EXPECT_EQ(right.open(), 2010);

    // The overview has no placement and an empty record, so the position and the background must
    // be reported as missing and not as zeros.
    TG3FileSimpleImageSource overview(*opened.container, 3);
    ASSERT_EQ(overview.open(), 0);
    EXPECT_FALSE(overview.isPlaced());
    EXPECT_EQ(overview.getWidth(), 100);
    EXPECT_EQ(overview.getHeight(), 25);
    EXPECT_FALSE(overview.hasGeoCoord());
    EXPECT_EQ(overview.getBackgroundPixel(), nullptr);

    TG3FileSimpleImageSource missing(*opened.container, 8);
    // An unknown image shows only when the source is opened, since the constructor returns no
    // status. The number differs from the 2009 that getImageDesc gives for an unknown id.
    EXPECT_EQ(missing.open(), 2010);
    EXPECT_FALSE(opened.stream->isOpen());
}

TEST(TG3Container, GeoBoundsOfTheTiles) {
    ZVTestTG3Writer writer;
    writer.header(1, tile(0)).properties(1, tileRecord(0.0));
    // The second tile gets a finer x resolution and a lower bottom edge, so that the two tiles
    // supply different parts of the result.
    ZVTestTG3Properties fine = tileRecord(200.0);
    (*fine.corners)[4] = 0.5;
    (*fine.corners)[3] = 900.0;
    writer.header(2, tile(100)).properties(2, fine);
    OpenedContainer opened = openContainer(writer.build());
    ASSERT_EQ(opened.status, 0);
    double minX = 0, maxY = 0, maxX = 0, minY = 0, resX = 0, resY = 0;
    ASSERT_EQ(opened.container->getMetadataDirectory()->getGeoBounds(&minX, &maxY, &maxX, &minY,
                                                                     &resX, &resY),
              0);
    EXPECT_EQ(minX, 0.0);
    EXPECT_EQ(maxX, 398.0);
    EXPECT_EQ(minY, 900.0);
    EXPECT_EQ(maxY, 1049.0);
    // The finest resolution wins on each axis separately: 0.5 from the second tile for x, and 2.0
    // for y, where both tiles agree and the sign is dropped. The bounds are the union of the
    // corners, 0 to 398 and 900 to 1049.
    EXPECT_EQ(resX, 0.5);
    EXPECT_EQ(resY, 2.0);

    // An image without a record fails the bounds.
    OpenedContainer partial = openContainer(ZVTestTG3Writer().header(1, tile(0)).build());
    ASSERT_EQ(partial.status, 0);
    EXPECT_EQ(partial.container->getMetadataDirectory()->getGeoBounds(&minX, &maxY, &maxX, &minY,
                                                                      &resX, &resY),
              1);
}

TEST(TG3Container, CopiedDatabaseWritesTheFileAgain) {
    const std::vector<uint8_t> file = compositeFile().build();
    // The stream stays open because packets that were never loaded still have to be read from it
    // when the copy is written.
    OpenedContainer opened = openContainer(file, true);
    ASSERT_EQ(opened.status, 0);
    TG3FileSimpleImageSource source(*opened.container, 1);
    // After this the database holds a mix of loaded and untouched packets, and both sorts must
    // come out with their old bytes.
    ASSERT_EQ(source.open(), 0); // loads some packets
    std::unique_ptr<TG3PacketDB> copy;
    ASSERT_EQ(opened.container->copyDatabase(&copy), 0);
    auto out = zvTestGrowableStream();
    ASSERT_EQ(copy->write(*out), 0);
    const std::vector<uint8_t> written = zvTestBytesOf(*out);
    // The sizes must agree before the loop, which indexes both buffers. Comparing byte by byte
    // names the first offset that differs.
    ASSERT_EQ(written.size(), file.size());
    for (size_t i = 0; i < file.size(); ++i) {
        ASSERT_EQ(written[i], file[i]) << "at " << i;
    }
}

TEST(TG3Container, MalformedContainers) {
    using Edit = std::function<void(ZVTestTG3Writer&)>;
    // The source status belongs to opening image 1 and is looked at only when the container itself
    // opened, so it is 0 as a filler in rows with an open error.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int32_t openStatus;
        int32_t sourceStatus;
    };
    auto fileWith = [](const Edit& edit) {
        ZVTestTG3Writer writer;
        edit(writer);
        return writer.build();
    };
    ZVTestTG3Image zeroWidth = tile(0);
    zeroWidth.width = 0;
    ZVTestTG3Image pending = tile(0);
    pending.extraFlags = 0x20000;
    ZVTestTG3Properties badFlags;
    badFlags.extraFlags = 0x10;
    ZVTestTG3Properties badCode;
    badCode.noData = ZVTestTG3Pixel{11, {}};

    std::vector<uint8_t> wrongMagic = compositeFile().build();
    wrongMagic[3] = 'b';
    std::vector<uint8_t> reservedBit = fileWith([](ZVTestTG3Writer& w) { w.header(1, tile(0)); });
    // The file header takes 8 bytes, so offset 8 is the first byte of the first packet header.
    reservedBit[8] |= 0x20;
    std::vector<uint8_t> cutHeader = fileWith([](ZVTestTG3Writer& w) { w.header(1, tile(0)); });
    // The ten bytes come off the body of the only packet. The container still opens, since it does
    // not parse image headers at that point, and the damage shows when the image source does.
    cutHeader.erase(cutHeader.end() - 10, cutHeader.end());
    ZVTestTG3Bytes hugeCount;
    // The count claims 4294967295 bytes and a single one follows.
    hugeCount.u32(0xFFFFFFFF).u8(0);

    const Case cases[] = {
        {"wrong magic", wrongMagic, 2006, 0},
        {"refused version", compositeFile({3, 0, 26, 'p'}).build(), 2006, 0},
        {"reserved bit in a packet header", reservedBit, 2006, 0},
        {"table of contents without copies", fileWith([](ZVTestTG3Writer& w) {
             // This form of the contents packet needs a table behind the four-byte composite id,
             // and the body ends after the id.
             w.packet(ZVTestTG3Key{6, 0, 0, 0, 0, 1, 0}, {0, 0, 0, 1}).header(1, tile(0));
         }),
         2001, 0},
        // A contents packet that is there but cannot be read is no missing
        // one: the file would open with its composite as one more tile.
        {"contents packet one byte longer than a composite id", fileWith([](ZVTestTG3Writer& w) {
             w.packet(ZVTestTG3Key{6, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 0}).header(1, tile(0));
         }),
         2001, 0},
        {"contents packet cut short", fileWith([](ZVTestTG3Writer& w) {
             w.packet(ZVTestTG3Key{6, 0, 0, 0, 0, 0, 0}, {0, 0}).header(1, tile(0));
         }),
         2005, 0},
        {"contents packet of an unknown version", fileWith([](ZVTestTG3Writer& w) {
             w.packet(ZVTestTG3Key{6, 0, 0, 0, 0, 2, 0}, {0, 0, 0, 1}).header(1, tile(0));
         }),
         2006, 0},
        // Two contents packets name no single composite: the lookup of one
        // finds none, and the file would open without its composite.
        {"two contents packets", fileWith([](ZVTestTG3Writer& w) {
             w.contents(2, ZVTestTG3Writer::Toc::None)
                 .contents(2, ZVTestTG3Writer::Toc::None)
                 .header(1, tile(0))
                 .header(2, tile(0));
         }),
         2005, 0},
        {"width 0", fileWith([&](ZVTestTG3Writer& w) { w.header(1, zeroWidth); }), 0, 2028},
        {"pending header on file", fileWith([&](ZVTestTG3Writer& w) { w.header(1, pending); }), 0,
         2006},
        {"header cut short by the end of the file", cutHeader, 0, 2001},
        {"record flags 16",
         fileWith([&](ZVTestTG3Writer& w) { w.header(1, tile(0)).properties(1, badFlags); }), 0,
         2005},
        {"record pixel of an unknown code",
         fileWith([&](ZVTestTG3Writer& w) { w.header(1, tile(0)).properties(1, badCode); }), 0,
         2005},
        {"metadata count of 4 GiB", fileWith([&](ZVTestTG3Writer& w) {
             // Kind 3 is the record that an image source reads for its image, so the false count
             // is met when image 1 is opened.
             w.header(1, tile(0)).packet(ZVTestTG3Key{2, 3, 0, 0, 1, 0, 0}, hugeCount.bytes());
         }),
         0, 2005},
    };
    for (const Case& c : cases) {
        OpenedContainer opened = openContainer(c.file);
        EXPECT_EQ(opened.status, c.openStatus) << c.what;
        if (opened.status == 0) {
            TG3FileSimpleImageSource source(*opened.container, 1);
            EXPECT_EQ(source.open(), c.sourceStatus) << c.what;
        }
    }
}

TEST(TG3Container, TruncatedFilesNeverCrash) {
    ZVTestTG3Writer writer = compositeFile();
    writer.embeddedTG2(4, std::vector<uint8_t>(20, 0x33));
    const std::vector<uint8_t> file = writer.build();
    // Each proper prefix of the file is tried, from no bytes at all to one byte short. A failing
    // open is an accepted outcome, so no particular status is expected.
    for (size_t size = 0; size < file.size(); ++size) {
        OpenedContainer opened =
            openContainer(std::vector<uint8_t>(file.begin(), file.begin() + size));
        if (opened.status != 0) {
            continue;
        }
        for (const TG3ImageDesc& image : opened.container->getImageList()) {
            TG3FileSimpleImageSource source(*opened.container, image.imageId);
            int32_t width = 0;
            int32_t height = 0;
            if (source.open() == 0) {
                // An image that opens must be usable to its last level: with three levels that is
                // level 2.
                EXPECT_EQ(source.getDimensionsAtLevel(2, &width, &height), 0);
            }
        }
    }
}

TEST(TG3Container, QueriesFromSeveralThreads) {
    ZVTestTG3Writer writer;
    constexpr uint32_t kPackets = 48;
    for (uint32_t kind = 1; kind <= kPackets; ++kind) {
        // Each packet is filled with its own number, so a thread that is handed the wrong packet
        // notices it. The file has neither images nor a contents packet and still opens.
        writer.metadata(1, kind + 10, std::vector<uint8_t>(200, static_cast<uint8_t>(kind)));
    }
    OpenedContainer opened = openContainer(writer.build(), true);
    ASSERT_EQ(opened.status, 0);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The loop variable t is captured by value, as it changes while the threads are already
        // running.
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < kPackets; ++i) {
                // 7 and 48 share no factor, so each thread visits all 48 packets once. The threads
                // start at 1, 14, 27 and 40 and keep meeting packets that others may be loading at
                // that moment.
                const uint32_t kind = (i * 7 + static_cast<uint32_t>(t) * 13) % kPackets + 1;
                TG3MetadataPacket* packet = nullptr;
                if (opened.container->getMetadataDirectory()->getMetadataPacket(
                        TG3MetadataDesc{static_cast<int32_t>(kind + 10), 0, 1}, &packet) != 0 ||
                    packet->getByteCount() != 200 || packet->getBytes()[199] != kind) {
                    // Threads only count failures, and the total is checked after they have all
                    // been joined. The packet is dereferenced only if the query returned 0.
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(TG3BandSelection, SelectingBands) {
    TG3BandSelection selection;
    selection.resize(10);
    EXPECT_EQ(selection.getBandCount(), 10);
    EXPECT_EQ(selection.getSelectedCount(), 10);
    // Sizing an empty selection selects every band. Bands fill each byte from the lowest bit up,
    // so ten bands give 0xFF and then 0x03, with the six unused bits left clear.
    EXPECT_EQ(selection.getBits()[0], 0xFF);
    EXPECT_EQ(selection.getBits()[1], 0x03);

    selection.deselect(9);
    // Repeating a call must not count twice, which would let the selected count drift away from
    // the bits.
    selection.deselect(9);
    EXPECT_EQ(selection.getSelectedCount(), 9);
    EXPECT_EQ(selection.getBits()[1], 0x01);
    selection.clearAll();
    selection.select(3);
    selection.select(3);
    // Band 12 would fit into the second byte, so the limit has to be the band count and not the
    // size of the buffer.
    selection.select(12); // outside the selection
    EXPECT_EQ(selection.getSelectedCount(), 1);
    EXPECT_TRUE(selection.isSelected(3));
    EXPECT_FALSE(selection.isSelected(4));
    EXPECT_FALSE(selection.isSelected(12));

    TG3BandSelection copy(selection);
    EXPECT_TRUE(copy == selection);
    copy.selectAll();
    EXPECT_EQ(copy.getSelectedCount(), 10);
    EXPECT_FALSE(copy == selection);
    // A selection without bands has no buffer, so getBits can return null, and it equals a default
    // one.
    copy.resize(0);
    EXPECT_EQ(copy.getBits(), nullptr);
    EXPECT_TRUE(copy == TG3BandSelection());
}

} // namespace
