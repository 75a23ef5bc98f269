// The image index file: a hand-written index read field by field, indexes
// written by the index writer read back and written again byte for byte, and
// hand-made corrupt indexes that must fail cleanly (counts and lengths beyond
// their chunk or the file, wrong magic, version and tags).
#include "common/ZVTestMosaicTiles.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRStarTree.h"
#include "core/ZVIRef.h"
#include "mosaics/PersistentImageStageManager.h"
#include "mosaics/PersistentImageStageWriter.h"
#include "mosaics/ZVImageIndexFormat.h"
#include "mosaics/ZVTileReprojection.h"
#include "opening/ZVIImageCreator.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVStatus.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Big-endian emitter of its own, so that a misreading in the library's
// reader is not made the same way here.
class Bytes {
public:
    // The byte every wider method ends in. Each emitter returns the object, so a whole record can
    // be written as one chain in file order.
    Bytes& u8(uint8_t v) {
        data.push_back(v);
        return *this;
    }
    // High byte first: 0x0102 goes out as 01 02. u32 and u64 split their value the same way and
    // end up here, so the byte order is decided in this one line.
    Bytes& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    Bytes& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
    Bytes& u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
    // Writes the bit pattern of the double, so NaN, infinities and negative zero reach the file
    // unchanged; 1.0 becomes 3F F0 followed by six zero bytes.
    Bytes& f64(double v) { return u64(std::bit_cast<uint64_t>(v)); }
    // Raw characters with neither length nor terminator, as the magic and the chunk tags need
    // them; strings inside a chunk go through str().
    Bytes& text(const std::string& s) {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    // A 16-bit byte count, then the characters: "sub" becomes 00 03 73 75 62. The count would wrap
    // for a string above 65535 bytes, so keep test strings below that.
    Bytes& str(const std::string& s) { return u16(uint16_t(s.size())).text(s); }
    // Tag, 32-bit length, body. The length counts the body alone, not the eight bytes of tag and
    // length before it.
    Bytes& chunk(const char* tag, const Bytes& body) {
        text(tag).u32(uint32_t(body.data.size()));
        data.insert(data.end(), body.data.begin(), body.data.end());
        return *this;
    }
    // One file entry takes 26 bytes plus its name, so "a.tg3" makes 31. The signed time and WKT
    // number are written as two's complement: a WKT number of -1 becomes FF FF FF FF.
    Bytes& entry(uint32_t dir, const std::string& name, double area, int64_t time, int32_t wkt) {
        return u32(dir).str(name).f64(area).u64(uint64_t(time)).u32(uint32_t(wkt));
    }
    std::vector<uint8_t> data;
};

// The parts of a small valid index: a grey 8-bit combined image of 20 x 10
// pixels at (100.5, 209.5) with resolution 1, one directory, one WKT, two
// entries and a tree of two leaves.
struct IndexParts {
    // Chunk bodies without tag or length. A test changes or replaces them before calling bytes(),
    // which measures them afresh, so the chunk lengths always agree with the changed bodies.
    Bytes info;
    Bytes dirr;
    Bytes wkts;
    Bytes path;
    Bytes tree;
    // The overview's entry, without a count before it. When empty, the whole chunk is left out of
    // the file.
    std::optional<Bytes> over;
    uint32_t version = 4;
    const char* magic = "rrtr";

    IndexParts() {
        // The first eight bytes are flags that decide which later fields are present: 4 for the
        // geographic block, 2 for the no-data value, 1 for the background. With 4 | 2 there is no
        // background double, so no-data directly follows the maximum. A flag changed without its
        // field shifts everything after it.
        info.u64(4 | 2).u32(20).u32(10).u16(1).u8(1).u32(0x00101);
        info.u8(1).u8(8).f64(3).f64(250).f64(0); // type, colour, min, max, no-data
        // The geographic block: six doubles and a WKT string, here empty. The index's own
        // definition is a separate string that follows even when this block is absent.
        info.f64(100.5).f64(209.5).f64(1).f64(-1).f64(0).f64(0).str("");
        info.str("EPSG:32631");
        dirr.u32(1).str("sub");
        wkts.u32(1).str("LOCAL_CS[\"x\"]");
        // The entries differ on purpose: the first has directory 0 and WKT 0, the second directory
        // 1, a negative time and WKT -1. The body is 4 + 31 + 31 = 66 bytes, which the cuts in the
        // corrupt cases count on.
        path.u32(2).entry(0, "a.tg3", 1.0, 1700000000, 0).entry(1, "b.tg3", 4.0, -5, -1);
        // Seven bytes of header, with the leaf count in bytes 2 to 5, then 36 bytes per leaf: four
        // doubles for the box and the number of its entry. That makes 79 bytes in all.
        tree.u8(10).u8(0).u32(2).u8(2);
        tree.f64(100).f64(200).f64(110).f64(210).u32(0);
        tree.f64(110).f64(200).f64(120).f64(210).u32(1);
    }

    // Puts the chunks in the same order the writer's files are checked for further down. Tests
    // that patch or cut the finished bytes depend on this order, with "tree" last.
    std::vector<uint8_t> bytes() const {
        Bytes file;
        file.text(magic).u32(version);
        file.chunk("info", info).chunk("dirr", dirr);
        if (over) {
            file.chunk("over", *over);
        }
        file.chunk("wkts", wkts).chunk("path", path).chunk("tree", tree);
        return file.data;
    }
};

// The manager over a copy of the bytes (memory stream owned by it).
struct Loaded {
    // Stays -1 when the memory stream cannot be set up. The manager is then null, so a test has to
    // check the status before it uses the manager.
    ZVStatus status = -1;
    ZVIRef<PersistentImageStageManager> manager;
    // The stream works directly on this buffer, so it is kept beside the manager that owns the
    // stream.
    std::vector<uint8_t> bytes;
};

// The directory is the folder that entry names are resolved against; it need not exist as long as
// no tile is opened. The opener matters for the tests that create stages and may stay null for
// those that just read fields.
std::unique_ptr<Loaded> load(const std::vector<uint8_t>& bytes,
                             const std::string& directory = "/data/idx",
                             PersistentImageStageManager::FileOpener* opener = nullptr) {
    auto loaded = std::make_unique<Loaded>();
    loaded->bytes = bytes;
    auto stream = std::make_unique<ZVIOMemStream>();
    if (stream->initialize(loaded->bytes.data(), loaded->bytes.size()) != 0 ||
        stream->open() != 0) {
        return loaded;
    }
    loaded->manager.reset(PersistentImageStageManager::create());
    loaded->status =
        loaded->manager->load(std::move(stream), ZVFileSpec(directory.c_str(), 1), opener);
    return loaded;
}

TEST(ImageIndexFormatTest, HandWrittenIndexReadsFieldByField) {
    IndexParts parts;
    parts.over = Bytes();
    // The overview chunk is a single bare entry, unlike "path", which starts with a count.
    parts.over->entry(0, "overview.tg3", 64.0, 7, 0);
    const auto loaded = load(parts.bytes());
    ASSERT_EQ(loaded->status, 0);
    const PersistentImageStageManager& m = *loaded->manager;
    EXPECT_EQ(m.getNumImages(), 2u);
    const auto* info = m.getImageInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getWidth(), 20u);
    EXPECT_EQ(info->getHeight(), 10u);
    EXPECT_EQ(info->getPixelProps().getColorSpace(), ZVI_COLORSPACE_GRAY);
    EXPECT_EQ(info->getMinDynamicRange()->getSample(0).getValueAsDouble(), 3.0);
    EXPECT_EQ(info->getMaxDynamicRange()->getSample(0).getValueAsDouble(), 250.0);
    // Flag 2 is set and flag 1 is not, so a no-data pixel has to be there although its value is 0,
    // and the background has to be null instead of a zero pixel.
    ASSERT_NE(info->getNoDataPixel(), nullptr);
    EXPECT_EQ(info->getBackgroundPixel(), nullptr);
    EXPECT_FALSE(info->isGeoCoordGenerated());
    EXPECT_EQ(info->getGeoCoord()->getX(), 100.5);
    EXPECT_EQ(info->getGeoCoord()->getWKT(), nullptr);
    // The larger side at about 64 pixels, never above 1.
    EXPECT_EQ(info->getMinMagnification(), 1.0);
    EXPECT_EQ(m.getDefinition(), "EPSG:32631");
    // Directories count from 1, because 0 in an entry stands for the index's own folder. Both 0
    // and the first number past the end give null. WKT numbers count from 0, and -1 means that
    // there is none.
    ASSERT_NE(m.getDirectory(1), nullptr);
    EXPECT_EQ(*m.getDirectory(1), "sub");
    EXPECT_EQ(m.getDirectory(0), nullptr);
    EXPECT_EQ(m.getDirectory(2), nullptr);
    EXPECT_EQ(*m.getWkt(0), "LOCAL_CS[\"x\"]");
    EXPECT_EQ(m.getWkt(-1), nullptr);
    EXPECT_EQ(*m.getEntry(0), (ZVIndexEntry{0, "a.tg3", 1.0, 1700000000, 0}));
    EXPECT_EQ(*m.getEntry(1), (ZVIndexEntry{1, "b.tg3", 4.0, -5, -1}));
    ASSERT_NE(m.getOverviewEntry(), nullptr);
    EXPECT_EQ(m.getOverviewEntry()->name, "overview.tg3");
    // Directory 0 puts the name straight below the folder given to load(); directory 1 puts "sub"
    // in between.
    EXPECT_STREQ(m.getEntryFileSpec(*m.getEntry(0)).getPath(), "/data/idx/a.tg3");
    EXPECT_STREQ(m.getEntryFileSpec(*m.getEntry(1)).getPath(), "/data/idx/sub/b.tg3");
    EXPECT_EQ(m.getTree()->getNumEntries(), 2u);
}

// With flags 0 the record goes from the maximum straight to the definition string: no background,
// no no-data and no geographic block.
TEST(ImageIndexFormatTest, WithoutGeoreferencingTheCoordinatesAreGenerated) {
    IndexParts parts;
    parts.info = Bytes();
    parts.info.u64(0).u32(20).u32(10).u16(1).u8(1).u32(0x00101);
    parts.info.u8(1).u8(8).f64(0).f64(255).str("");
    const auto loaded = load(parts.bytes());
    ASSERT_EQ(loaded->status, 0);
    EXPECT_TRUE(loaded->manager->getImageInfo()->isGeoCoordGenerated());
    EXPECT_EQ(loaded->manager->getImageInfo()->getNoDataPixel(), nullptr);
    EXPECT_EQ(loaded->manager->getDefinition(), "");
}

// The added bytes are counted in the chunk lengths, five in "dirr" and four in "path". The reader
// must therefore move on by the length and not from where its last field ended, or it would take
// the next tag from the middle of the tail.
TEST(ImageIndexFormatTest, ExtraBytesInAChunkAreSkipped) {
    IndexParts parts;
    parts.dirr.u32(0xDEADBEEF).u8(7);
    parts.path.text("tail");
    const auto loaded = load(parts.bytes());
    ASSERT_EQ(loaded->status, 0);
    EXPECT_EQ(loaded->manager->getEntries().size(), 2u);
    EXPECT_EQ(loaded->manager->getWkts().size(), 1u);
}

// One way to damage an index and the status it must give. Either function may be null, which
// leaves that step out.
struct CorruptCase {
    const char* name;
    // Runs before the file is put together, so the chunk lengths still fit and just the contents
    // are wrong.
    std::function<void(IndexParts&)> change;
    // Runs on the finished bytes, for damage to the file header, to a chunk's length or to the end
    // of the file.
    std::function<void(std::vector<uint8_t>&)> cut;
    ZVStatus status;
};

TEST(ImageIndexFormatTest, CorruptIndexesFailCleanly) {
    const ZVStatus read = ZVI_STS_SdkApps_ErrorReadingIndex;
    // Covers a wrong magic as well as the versions on both sides of 4. A file too short to hold
    // these fields is a read error instead.
    const ZVStatus version = ZVI_STS_SdkApps_BadIndexVersion;
    // The offsets follow from IndexParts. In "info", the flags, width and height take 16 bytes, so
    // the band count is at 16 and the band's data type at 23. In "path", the first name's length
    // is at 8, after the count and the directory, and becomes 0xFF05. In the file, byte 12 is the
    // top byte of the first chunk's length. The last chunk takes 8 + 79 = 87 bytes, so cutting 90
    // removes it and three bytes of "path", while cutting 10 stays inside the last leaf. A change
    // to IndexParts has to be carried over here.
    const CorruptCase cases[] = {
        {"three bytes", nullptr, [](auto& b) { b.resize(3); }, read},
        {"magic", [](IndexParts& p) { p.magic = "rrtx"; }, nullptr, version},
        {"version 3", [](IndexParts& p) { p.version = 3; }, nullptr, version},
        {"version 5", [](IndexParts& p) { p.version = 5; }, nullptr, version},
        {"no version", nullptr, [](auto& b) { b.resize(6); }, read},
        {"info longer than the file", nullptr, [](auto& b) { b[12] = 0x7F; }, read},
        {"band count beyond the chunk", [](IndexParts& p) { p.info.data[8 + 8 + 0] = 0xFF; },
         nullptr, read},
        {"band data type 9", [](IndexParts& p) { p.info.data[8 + 4 + 4 + 2 + 1 + 4] = 9; }, nullptr,
         read},
        {"directory count beyond the chunk", [](IndexParts& p) { p.dirr.data[0] = 0xFF; }, nullptr,
         read},
        {"directory string beyond the chunk", [](IndexParts& p) { p.dirr.data[4] = 0xFF; }, nullptr,
         read},
        {"entry count beyond the chunk", [](IndexParts& p) { p.path.data[0] = 0x7F; }, nullptr,
         read},
        {"entry name beyond the chunk", [](IndexParts& p) { p.path.data[8] = 0xFF; }, nullptr,
         read},
        {"WKT count beyond the chunk", [](IndexParts& p) { p.wkts.data[1] = 0x10; }, nullptr, read},
        {"WKT chunk without its count", [](IndexParts& p) { p.wkts = Bytes(); }, nullptr, read},
        {"path chunk cut off", nullptr, [](auto& b) { b.resize(b.size() - 90); }, read},
        {"tree records cut off", nullptr, [](auto& b) { b.resize(b.size() - 10); }, read},
        {"tree naming more leaves than stored", [](IndexParts& p) { p.tree.data[5] = 3; }, nullptr,
         ZVI_STS_RStarTree_ReadError},
    };
    for (const CorruptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh parts for each case, so that one case's damage does not reach the next.
        IndexParts parts;
        if (c.change) {
            c.change(parts);
        }
        std::vector<uint8_t> bytes = parts.bytes();
        if (c.cut) {
            c.cut(bytes);
        }
        const auto loaded = load(bytes);
        EXPECT_EQ(loaded->status, c.status);
    }
}

TEST(ImageIndexFormatTest, StringsAndEntriesRoundTrip) {
    ZVIOMemStream stream;
    // Room for the two strings and the entry: 2 bytes for the empty string and 26 + 22 for the
    // entry, 50 in all.
    std::vector<uint8_t> buffer(256);
    ASSERT_EQ(stream.initialize(buffer.data(), buffer.size()), 0);
    ASSERT_EQ(stream.open(), 0);
    const ZVIndexEntry entry{3, "tile with spaces\\x.tg3", 0.25, -1, 7};
    ASSERT_EQ(zvWriteIndexString(&stream, ""), 0);
    ASSERT_EQ(zvWriteIndexEntry(&stream, entry), 0);
    // One byte more than a 16-bit length can count. Without the refusal the length would wrap to 0
    // and the reader would take the characters for the next fields.
    EXPECT_EQ(zvWriteIndexString(&stream, std::string(65536, 'x')),
              ZVI_STS_SdkApps_ErrorWritingIndex);
    ASSERT_EQ(stream.seek(0, ZVIO_SEEK_START), 0);
    // Starts with text in it, to show that reading an empty string clears the target and does not
    // just append nothing.
    std::string text = "stale";
    ZVIndexEntry back;
    ASSERT_EQ(zvReadIndexString(&stream, &text), 0);
    EXPECT_EQ(text, "");
    ASSERT_EQ(zvReadIndexEntry(&stream, &back), 0);
    EXPECT_EQ(back, entry);
    // An empty string is its two zero length bytes, so the entry starts at offset 2.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(buffer[2 + 3], 3); // directory index, big-endian
}

// Tiles of a hand-written index opened through the simple opener.
class IndexTileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With a pixel size of 1 and the first pixel's centre at (100.5, 209.5), the tile covers x
        // 100 to 110 and y 200 to 210, the same box as the first leaf of the hand-written tree.
        ASSERT_TRUE(zvTestWriteTessaraTile(zvTestMakeTile(10, 10, 1, 100.5, 209.5, 1, 1),
                                           folder_.file("a.tg3")));
        opener_.reset(PersistentImageStageManager::SimpleFileOpener::create());
    }

    // Replaces the path chunk by a count of 1 and the given entry. The other parts, with the
    // tree's two leaves, stay as they are; the tests ask for entry 0 by its number and do not
    // search the tree.
    std::unique_ptr<Loaded> loadWithEntry(const Bytes& entry) {
        IndexParts parts;
        parts.path = Bytes();
        parts.path.u32(1);
        parts.path.data.insert(parts.path.data.end(), entry.data.begin(), entry.data.end());
        return load(parts.bytes(), folder_.path(), opener_.get());
    }

    ZVTestTempFolder folder_;
    ZVIRef<PersistentImageStageManager::SimpleFileOpener> opener_;
};

TEST_F(IndexTileTest, NorthUpTileInTheIndexSystemOpensAsItIs) {
    // WKT 0 and "none" must behave alike: the stage keeps the tile's own size and origin, with no
    // warp in between.
    for (int32_t wkt : {0, -1}) {
        const auto loaded = loadWithEntry(Bytes().entry(0, "a.tg3", 1.0, 0, wkt));
        ASSERT_EQ(loaded->status, 0);
        ZVIRef<ZVIImageStage> stage;
        ASSERT_EQ(loaded->manager->createImageStage(0, stage.outParam()), 0);
        EXPECT_EQ(stage->getWidth(), 10u);
        EXPECT_EQ(stage->getGeoCoord()->getX(), 100.5);
        ZVIRef<ZVIImageStage> none;
        EXPECT_EQ(loaded->manager->openImageStage(0, none.outParam()), ZVI_STS_BadContext);
        // An index without an "over" chunk is no error: the call succeeds and leaves the stage
        // empty, so a caller has to test the stage as well as the status.
        EXPECT_EQ(loaded->manager->createOverviewImageStage(none.outParam()), 0);
        EXPECT_FALSE(none);
    }
}

TEST_F(IndexTileTest, TileInAnotherSystemGoesThroughTheWarp) {
    // The entry puts the tile in another system, but the tile carries no WKT
    // to warp from: the warp refuses it and no stage comes back.
    const auto loaded = loadWithEntry(Bytes().entry(0, "a.tg3", 4.0, 0, 2));
    ASSERT_EQ(loaded->status, 0);
    ZVIRef<ZVIImageStage> stage;
    EXPECT_EQ(loaded->manager->createImageStage(0, stage.outParam()), ZVI_STS_Warp_SourceWktNotSet);
    EXPECT_FALSE(stage);
}

TEST_F(IndexTileTest, EntriesNamingNoPlainFileAreRefused) {
    // A folder with a tile's extension, to show that a fitting name is not enough and that the
    // kind of file on disk is looked at.
    ASSERT_EQ(::mkdir(folder_.file("d.tg3").c_str(), 0755), 0);
    // A virtual file system path, a URL, a folder and a device. Each index loads without error;
    // the refusal comes when a stage is asked for, before any opener result could be returned.
    const std::string names[] = {"/vsimem/a.tg3", "http://host/a.tg3", "d.tg3", "/dev/null"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto loaded = loadWithEntry(Bytes().entry(0, name, 1.0, 0, 0));
        ASSERT_EQ(loaded->status, 0);
        ZVIRef<ZVIImageStage> stage;
        EXPECT_EQ(loaded->manager->createImageStage(0, stage.outParam()),
                  ZVI_STS_SdkApps_IndexEntryNotPlainFile);
    }
    // A directory entry of the index chooses the folder the same way.
    IndexParts parts;
    parts.dirr = Bytes();
    // Here the entry's name is a harmless "null", and just the joined path leads to the device. A
    // check on the name alone would let it through.
    parts.dirr.u32(1).str("/dev");
    parts.path = Bytes();
    parts.path.u32(1).entry(1, "null", 1.0, 0, 0);
    const auto loaded = load(parts.bytes(), folder_.path(), opener_.get());
    ASSERT_EQ(loaded->status, 0);
    ZVIRef<ZVIImageStage> stage;
    EXPECT_EQ(loaded->manager->createImageStage(0, stage.outParam()),
              ZVI_STS_SdkApps_IndexEntryNotPlainFile);
}

TEST(IndexBandListTest, TileBandsFollowTheCombinedImage) {
    struct Case {
        const char* name;
        ZVIColorSpace tile;
        uint16_t tileBands;
        ZVIColorSpace index;
        uint16_t indexBands;
        // For each band to deliver, the tile band it is taken from, with the tile's alpha kept as
        // an extra band at the end. Grey with alpha in RGB gives {0, 0, 0, 1}: grey three times,
        // then band 1 as alpha. An empty list is expected where the tile's colour bands already
        // stand in the index's order.
        std::vector<uint16_t> list;
    };
    const Case cases[] = {
        {"RGB with alpha in grey", ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_COLORSPACE_GRAY, 1, {0, 3}},
        {"RGBK in RGB", ZVI_COLORSPACE_RGBK, 4, ZVI_COLORSPACE_RGB, 3, {0, 1, 2}},
        {"grey in RGB", ZVI_COLORSPACE_GRAY, 1, ZVI_COLORSPACE_RGB, 3, {0, 0, 0}},
        {"grey with alpha in RGB",
         ZVI_COLORSPACE_GRAY_ALPHA,
         2,
         ZVI_COLORSPACE_RGB,
         3,
         {0, 0, 0, 1}},
        {"RGB in RGB", ZVI_COLORSPACE_RGB, 3, ZVI_COLORSPACE_RGB, 3, {}},
        {"RGB with alpha in RGB", ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_COLORSPACE_RGB, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zvIndexBandList(ZVIPixel(c.tile, c.tileBands, ZVI_DATATYPE_UINT8),
                                  ZVIPixel(c.index, c.indexBands, ZVI_DATATYPE_UINT8)),
                  c.list);
    }
}

TEST(SimpleFileOpenerTest, TakesOnlyTessaraFiles) {
    ZVIRef<PersistentImageStageManager::SimpleFileOpener> opener(
        PersistentImageStageManager::SimpleFileOpener::create());
    ZVIRef<ZVIImageStage> stage;
    // The test never creates this file, so the status must come from the unsupported format and
    // not from a failed attempt to open it.
    EXPECT_EQ(opener->open(ZVFileSpec("/tmp/x.tif", 1), 1, stage.outParam()),
              ZVI_STS_SdkApps_UnsupportedInputFormat);
    EXPECT_FALSE(stage);
}

// Indexes written by the writer: read back and written again, the bytes are
// the same; the chunks stand in order, "over" only with an overview.
class IndexRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The second tile goes into a subfolder, so that the written index has a directory to
        // store and not just tiles of its own folder.
        ASSERT_EQ(::mkdir(folder_.file("sub").c_str(), 0755), 0);
        ASSERT_TRUE(zvTestWriteTessaraTile(zvTestMakeTile(16, 12, 1, 0.5, 11.5, 1, 1),
                                           folder_.file("a.tg3")));
        ASSERT_TRUE(zvTestWriteTessaraTile(zvTestMakeTile(8, 6, 3, 16.5, 11.5, 2, 2),
                                           folder_.file("sub/b.tg3")));
        ASSERT_TRUE(zvTestWriteTessaraTile(zvTestMakeTile(8, 6, 1, 0.5, 11.5, 4, 3),
                                           folder_.file("overview.tg3")));
        opener_.reset(PersistentImageStageManager::SimpleFileOpener::create());
    }

    // Builds an index through the writer and returns the file's bytes. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value; a failed step is reported
    // and the test goes on.
    std::vector<uint8_t> writeIndex(bool withOverview, const std::string& name) {
        ZVIRef<PersistentImageStageWriter> writer(PersistentImageStageWriter::create());
        EXPECT_EQ(writer->initialize(nullptr, ZVFileSpec(folder_.path().c_str(), 1), opener_.get()),
                  0);
        EXPECT_EQ(writer->addImage(ZVFileSpec(folder_.file("a.tg3").c_str(), 1)), 0);
        EXPECT_EQ(writer->addImage(ZVFileSpec(folder_.file("sub/b.tg3").c_str(), 1)), 0);
        if (withOverview) {
            EXPECT_EQ(writer->setOverview(ZVFileSpec(folder_.file("overview.tg3").c_str(), 1)), 0);
        }
        EXPECT_EQ(writer->write(ZVFileSpec(folder_.file(name).c_str(), 1)), 0);
        const std::string text = ZVTestTempFolder::readFile(folder_.file(name));
        return std::vector<uint8_t>(text.begin(), text.end());
    }

    ZVTestTempFolder folder_;
    ZVIRef<PersistentImageStageManager::SimpleFileOpener> opener_;
};

// Walks the file from chunk to chunk by the stored lengths, starting after the four bytes of magic
// and four of version. A body of 100 bytes at offset 8 leads to the next tag at 116.
std::vector<std::string> chunkTags(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> tags;
    size_t at = 8;
    while (at + 8 <= bytes.size()) {
        tags.emplace_back(bytes.begin() + at, bytes.begin() + at + 4);
        // The bytes are widened before the shift: a byte of 0x80 or more shifted by 24 would not
        // fit a signed int.
        const uint32_t length = (uint32_t(bytes[at + 4]) << 24) | (uint32_t(bytes[at + 5]) << 16) |
                                (uint32_t(bytes[at + 6]) << 8) | bytes[at + 7];
        at += 8 + length;
    }
    // The walk must end exactly at the end of the file. A length that reaches too far or stray
    // bytes after the last chunk both fail here.
    EXPECT_EQ(at, bytes.size());
    return tags;
}

TEST_F(IndexRoundTripTest, WrittenIndexesReadBackAndWriteTheSameBytes) {
    for (bool withOverview : {false, true}) {
        SCOPED_TRACE(withOverview);
        const std::vector<uint8_t> first = writeIndex(withOverview, "first.index");
        // Has to stop the test when the file is too short, since the slices below read its first
        // eight bytes.
        ASSERT_GT(first.size(), 8u);
        EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "rrtr");
        EXPECT_EQ(std::vector<uint8_t>(first.begin() + 4, first.begin() + 8),
                  (std::vector<uint8_t>{0, 0, 0, 4}));
        const std::vector<std::string> expected =
            withOverview ? std::vector<std::string>{"info", "dirr", "over", "wkts", "path", "tree"}
                         : std::vector<std::string>{"info", "dirr", "wkts", "path", "tree"};
        EXPECT_EQ(chunkTags(first), expected);

        ZVIRef<PersistentImageStageWriter> again(PersistentImageStageWriter::create());
        ASSERT_EQ(
            again->openForUpdate(ZVFileSpec(folder_.file("first.index").c_str(), 1), opener_.get()),
            0);
        // The second file is written while the first is still untouched, so that the comparison is
        // between two separate files. Only then does the same writer replace the file it was
        // loaded from.
        ASSERT_EQ(again->write(ZVFileSpec(folder_.file("second.index").c_str(), 1)), 0);
        const std::string second = ZVTestTempFolder::readFile(folder_.file("second.index"));
        EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.end()), first);
        // And in place, over the file it was loaded from.
        ASSERT_EQ(again->write(ZVFileSpec(folder_.file("first.index").c_str(), 1)), 0);
        EXPECT_EQ(ZVTestTempFolder::readFile(folder_.file("first.index")), second);
    }
}

} // namespace

namespace {

// A combined-image record's range, background and no-data values are stored
// as doubles. The range's ends and the no-data value are values the index
// declares for its bands, which the bands hold as every reader's do: an end a
// band cannot hold is its type's limit, a no-data value it cannot hold marks
// nothing, a fraction is cut off. A background the type cannot hold marks a
// damaged index, never a pixel value silently taken as something else.
TEST(ImageIndexFormatTest, BandValuesTheDataTypeCannotHold) {
    struct Case {
        const char* name;
        double minimum;
        double maximum;
        double background;
        double noData;
        ZVStatus status;
        // What the record holds.
        double heldMinimum;
        double heldMaximum;
        // Without a value, the loaded record must have no no-data pixel at all.
        std::optional<double> heldNoData;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const ZVStatus read = ZVI_STS_SdkApps_ErrorReadingIndex;
    // The band holds 0 to 255, so -1 becomes 0 and 256 becomes 255, while 9.5 becomes 9. A no-data
    // value of 300 is dropped and not wrapped to 44, which would mark real pixels. A background of
    // 1000 fails the load; the held values in that row are placeholders that are not compared.
    const Case cases[] = {
        {"all in range", 3, 250, 7, 0, 0, 3, 250, 0},
        {"minimum below the type", -1, 250, 7, 0, 0, 0, 250, 0},
        {"maximum above the type", 3, 256, 7, 0, 0, 3, 255, 0},
        {"ends not numbers", nan, inf, 7, 0, 0, 0, 255, 0},
        {"fractions cut off", 3.75, 250.5, 7, 9.5, 0, 3, 250, 9},
        {"no-data not a number", 3, 250, 7, nan, 0, 3, 250, std::nullopt},
        {"no-data above the type", 3, 250, 7, 300, 0, 3, 250, std::nullopt},
        {"background above the type", 3, 250, 1000, 0, read, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexParts parts;
        parts.info = Bytes();
        // Geographic, no-data and background; one grey 8-bit band.
        parts.info.u64(4 | 2 | 1).u32(20).u32(10).u16(1).u8(1).u32(0x00101);
        // With both flags set, the background stands before the no-data value.
        parts.info.u8(1).u8(8).f64(c.minimum).f64(c.maximum).f64(c.background).f64(c.noData);
        parts.info.f64(100.5).f64(209.5).f64(1).f64(-1).f64(0).f64(0).str("");
        parts.info.str("EPSG:32631");
        const auto loaded = load(parts.bytes());
        ASSERT_EQ(loaded->status, c.status);
        if (c.status == 0) {
            const auto* info = loaded->manager->getImageInfo();
            EXPECT_EQ(info->getMinDynamicRange()->getSample(0).getValueAsDouble(), c.heldMinimum);
            EXPECT_EQ(info->getMaxDynamicRange()->getSample(0).getValueAsDouble(), c.heldMaximum);
            EXPECT_EQ(info->getBackgroundPixel()->getSample(0).getValueAsDouble(), c.background);
            // Has to stop the test on a mismatch, because the value is read through the pointer
            // just below.
            ASSERT_EQ(info->getNoDataPixel() != nullptr, c.heldNoData.has_value());
            if (c.heldNoData) {
                EXPECT_EQ(info->getNoDataPixel()->getSample(0).getValueAsDouble(), *c.heldNoData);
            }
        }
    }
}

// A float record keeps a NaN no-data value as declared, and a range whose
// ends are not numbers as its type's whole range.
TEST(ImageIndexFormatTest, FloatRecordKeepsNaNNoData) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    IndexParts parts;
    parts.info = Bytes();
    // No-data only; one grey float32 band.
    parts.info.u64(2).u32(20).u32(10).u16(1).u8(7).u32(0x00101);
    // The minimum is not finite but the maximum of 40.5 is. The range is taken as a pair, so 40.5
    // is given up too and the result is 0 to 1.
    parts.info.u8(7).u8(8).f64(-std::numeric_limits<double>::infinity()).f64(40.5).f64(nan);
    parts.info.str("");
    const auto loaded = load(parts.bytes());
    ASSERT_EQ(loaded->status, 0);
    const auto* info = loaded->manager->getImageInfo();
    ASSERT_NE(info->getNoDataPixel(), nullptr);
    // NaN is unequal to itself, so a comparison with the declared value could not succeed.
    EXPECT_TRUE(std::isnan(info->getNoDataPixel()->getSample(0).getValueAsDouble()));
    EXPECT_EQ(info->getMinDynamicRange()->getSample(0).getValueAsDouble(), 0.0);
    EXPECT_EQ(info->getMaxDynamicRange()->getSample(0).getValueAsDouble(), 1.0);
}

} // namespace
