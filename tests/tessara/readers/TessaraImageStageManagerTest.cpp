// The stage manager's header checks, tile table and memory vote, and the
// file-level reader over tiled files (a mosaic of the tiles, with the
// composite image as its overview).
#include "tessara/readers/TessaraImageStageManager.h"
#include "TessaraReadersFixture.h"
#include "common/ZVTestTempFolder.h"
#include "common/tessara/ZVTestTG3Compose.h"
#include "common/tessara/ZVTestTG3ImageEncoder.h"
#include "common/tessara/ZVTestTG3Writer.h"
#include "core/ZVIRef.h"
#include "filters/mosaic/ZVIMosaicFilter.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"
#include "tessara/readers/TG4SingleImageReader.h"
#include "tessara/readers/TessaraImageReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

using namespace Zenvarlabs;

namespace {

// Small files, some of them broken on purpose, are opened by the stage manager alone or through
// the file-level reader. Opening settles the status, the tile table, the composite and the memory
// usage. Stages and tile readers are made afterwards, from an index into that table, so bad
// content in a TG2 tile appears then and not on opening. The file from tiledFile serves three
// tests: a broken contents packet, the table, and the pixels of the mosaic. In OpenedManager the
// file comes first, so it outlives the manager that reads its stream.
struct OpenedManager {
    std::unique_ptr<ZVTestMemoryFile> file;
    ZVIRef<TessaraImageStageManager> manager;
    ZVStatus status = 0;
};

OpenedManager openManager(std::vector<uint8_t> bytes, int32_t memoryUsage = 1) {
    OpenedManager opened;
    opened.file = std::make_unique<ZVTestMemoryFile>(std::move(bytes));
    opened.manager.reset(TessaraImageStageManager::create());
    // The status is kept for the caller to check. The manager stays usable after a failure, and
    // the header tests then ask it for its image count.
    opened.status = opened.manager->initializeFromStream(opened.file->stream.get(), memoryUsage, 3);
    return opened;
}

// The length is given because the headers contain zero bytes, at which a length taken from the
// string itself would stop.
std::vector<uint8_t> bytesOf(const char* text, size_t size) {
    return std::vector<uint8_t>(text, text + size);
}

struct HeaderCase {
    const char* name;
    std::vector<uint8_t> bytes;
    ZVStatus status;
};

class ManagerHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ManagerHeaderTest, RefusesWhatIsNoRasterTessaraFile) {
    OpenedManager opened = openManager(GetParam().bytes);
    EXPECT_EQ(opened.status, GetParam().status);
    // A refused file must leave no entry behind in the tile table.
    EXPECT_EQ(opened.manager->getNumImages(), 0u);
}

// A header is the four letters of the magic, then the major, minor and micro number and a letter,
// 8 bytes in all. SevenBytes lacks the letter. Major numbers 0 and 5 are outside the known range,
// while 4 is known but refused with a status of its own.
INSTANTIATE_TEST_SUITE_P(
    Readers, ManagerHeaderTest,
    ::testing::Values(HeaderCase{"WrongMagic", bytesOf("tsrb\3\4\0a", 8), 50607},
                      HeaderCase{"SevenBytes", bytesOf("tsra\3\4\0", 7), 50607},
                      HeaderCase{"MajorZero", bytesOf("tsra\0\4\0a", 8), 50614},
                      HeaderCase{"MajorFive", bytesOf("tsra\5\0\0a", 8), 50614},
                      HeaderCase{"LiDAR", bytesOf("tsra\4\0\0a", 8), 50617}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(TessaraImageStageManagerTest, MissingFileNamesTheFile) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("absent.tsr");
    ZVIRef<TessaraImageStageManager> manager(TessaraImageStageManager::create());
    EXPECT_EQ(manager->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8), 1, 3), 50613);
    // The status text contains the file's name, so it is read right after the call that failed and
    // before the next open.
    EXPECT_NE(std::string(zvStatusMessage(50613)).find("absent.tsr"), std::string::npos);

    ZVIRef<TessaraImageReader> reader(TessaraImageReader::create());
    // The file-level reader passes the manager's status on unchanged.
    EXPECT_EQ(reader->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}, 2, 3),
              50613);
}

TEST(TessaraImageStageManagerTest, SingleImageFileFromDisk) {
    ZVTestImageEncoding e;
    e.tg4 = true;
    ZVTestEncodedImage encoded = zvTestEncodeTG3Image(e, zvTestRandomImage(e, 2), true);
    ZVTestTempFolder folder;
    const std::string path = folder.file("one.tsr");
    // Building the string from iterators keeps the zero bytes of the file.
    ZVTestTempFolder::writeFile(path, std::string(encoded.file.begin(), encoded.file.end()));

    ZVIRef<TessaraImageReader> reader(TessaraImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}, 2, 3),
              0);
    TessaraImageStageManager* manager = reader->getStageManager();
    EXPECT_EQ(manager->getNumImages(), 1u);
    EXPECT_TRUE(manager->hasTG4Data());
    EXPECT_FALSE(manager->hasComposite());
    uint8_t major = 0, minor = 0, micro = 0;
    char letter = 0;
    ASSERT_EQ(manager->getFileVersion(&major, &minor, &micro, &letter), 0);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 4);
    EXPECT_EQ(letter, 'a');
    const ZVTestReadResult read = zvTestReadLevel(*reader, reader->getPixelProps(), 0);
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(read.planes, zvTestExpectedLevel(encoded.lowBands[0], 255, {0}));

    // The table holds one tile, so index 1 is just past its end. The pointer starts as not null to
    // show that the method clears it on failure.
    ZVIImageStage* stage = reinterpret_cast<ZVIImageStage*>(1);
    EXPECT_EQ(manager->createImageStage(1, &stage), 3);
    EXPECT_EQ(stage, nullptr);
}

// The embedded image is handed to the TG2 reader, which refuses a window
// holding only a file header with a status of its own.
TEST(TessaraImageStageManagerTest, EmbeddedTG2ImageGoesToTheTG2Reader) {
    ZVTestTG3Writer writer;
    // The embedded data is no more than a TG2 header. Opening still succeeds, because the manager
    // records the tile without decoding it.
    writer.embeddedTG2(1, bytesOf("tsra\2\0\0\0", 8));
    OpenedManager opened = openManager(writer.build());
    ASSERT_EQ(opened.status, 0);
    EXPECT_TRUE(opened.manager->hasTG2Data());
    ASSERT_NE(opened.manager->getTileRecord(0), nullptr);
    EXPECT_EQ(opened.manager->getTileRecord(0)->kind, kTessaraTileTG2);
    ZVIImageStage* stage = nullptr;
    const int32_t status = opened.manager->createImageStage(0, &stage);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, 9);
    EXPECT_EQ(stage, nullptr);
}

TEST(TessaraImageStageManagerTest, PlainTG2FileIsOneTG2Tile) {
    OpenedManager opened = openManager(bytesOf("tsra\2\0\0\0\0\0\0\0", 12));
    ASSERT_EQ(opened.status, 0);
    EXPECT_EQ(opened.manager->getNumImages(), 1u);
    EXPECT_TRUE(opened.manager->hasTG2Data());
    // A bare TG2 file has no packets, so there is no container, and its single tile gets the image
    // id 0.
    EXPECT_EQ(opened.manager->getContainer(), nullptr);
    EXPECT_EQ(opened.manager->getTileRecord(0)->imageId, 0);
    ZVIImageStage* stage = nullptr;
    const int32_t status = opened.manager->createImageStage(0, &stage);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, 9);
    EXPECT_EQ(stage, nullptr);
}

// A header and an empty planeset for an image of the given size.
std::vector<uint8_t> geometryOnlyFile(int32_t size) {
    // No pixel data is written, so even the image of 40000 x 40000 is a tiny file: the estimate
    // has to come from the header.
    ZVTestTG3Image image;
    image.width = size;
    image.height = size;
    image.levels = 4;
    ZVTestTG3Writer writer;
    writer.header(1, image).planeset(1, 1, 0, {});
    return writer.build();
}

TEST(TessaraImageStageManagerTest, LargeFileVotesForThePartialStore) {
    struct Case {
        int32_t size;
        int32_t usage;
        int32_t expected;
    };
    // 40000 x 40000 in 32-pixel subblocks is estimated far above 256 MiB.
    for (const Case& c : {Case{40000, 1, 2}, Case{64, 1, 1}, Case{40000, 3, 3}}) {
        SCOPED_TRACE(c.size);
        OpenedManager opened = openManager(geometryOnlyFile(c.size), c.usage);
        ASSERT_EQ(opened.status, 0);
        EXPECT_EQ(opened.manager->getMemoryUsage(), c.expected);
    }
}

// Two tiles side by side and a composite at half resolution over both,
// listed first.
struct TiledFile {
    std::vector<uint8_t> bytes;
    // The encoded tiles are kept beside the file because their low bands give the expected samples
    // of the mosaic.
    ZVTestEncodedImage left;
    ZVTestEncodedImage right;
};

ZVTestTG3Properties placedAt(double x, double resolution, int32_t width, int32_t height) {
    ZVTestTG3Properties properties;
    const double top = 1000.0;
    // The second corner is the last pixel, so the distance is one step less than the size. The
    // composite with resolution 2 and 64 x 24 pixels ends at x = 126 and y = 1000 - 46 = 954.
    properties.corners = std::array<double, 6>{
        x,          top,        x + (width - 1) * resolution, top - (height - 1) * resolution,
        resolution, -resolution};
    return properties;
}

// With damagedContents the contents packet has a byte more than the
// composite id it holds.
TiledFile tiledFile(bool damagedContents = false) {
    TiledFile tiled;
    // The tiles differ in level count, 2 and 3, and in their random seed, so swapped tiles or a
    // level count from the wrong one would be noticed.
    ZVTestImageEncoding e;
    e.width = 64;
    e.height = 48;
    e.tg4 = true;
    e.levels = 2;
    tiled.left = zvTestEncodeTG3Image(e, zvTestRandomImage(e, 21), true);
    e.levels = 3;
    tiled.right = zvTestEncodeTG3Image(e, zvTestRandomImage(e, 22), true);
    // At resolution 2 the 64 x 24 pixels cover 128 x 48 units, the area of the two tiles together.
    ZVTestImageEncoding half = e;
    half.width = 64;
    half.height = 24;
    half.levels = 1;
    const ZVTestEncodedImage composite = zvTestEncodeTG3Image(half, zvTestRandomImage(half, 23));

    ZVTestTG3ImagePackets left, right, overview;
    EXPECT_TRUE(zvTestSplitEncodedImage(tiled.left.file, &left));
    EXPECT_TRUE(zvTestSplitEncodedImage(tiled.right.file, &right));
    EXPECT_TRUE(zvTestSplitEncodedImage(composite.file, &overview));
    ZVTestTG3Writer writer;
    if (damagedContents) {
        // The id 9 is stored in four bytes with the highest first; the fifth byte is the surplus
        // one.
        writer.packet(ZVTestTG3Key{6, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 9, 0});
    } else {
        writer.contents(9, ZVTestTG3Writer::Toc::None);
    }
    // The composite goes in before the tiles and with a higher id, so neither its place nor its
    // number marks it. The contents packet names it.
    zvTestAddImagePackets(writer, 9, overview).properties(9, placedAt(0.0, 2.0, 64, 24));
    zvTestAddImagePackets(writer, 1, left).properties(1, placedAt(0.0, 1.0, 64, 48));
    zvTestAddImagePackets(writer, 2, right).properties(2, placedAt(64.0, 1.0, 64, 48));
    tiled.bytes = writer.build();
    return tiled;
}

// Taken as absent, the contents packet would make the composite a third tile
// and the file a different mosaic.
TEST(TessaraImageStageManagerTest, UnreadableContentsPacketFailsTheOpen) {
    OpenedManager opened = openManager(tiledFile(true).bytes);
    EXPECT_EQ(opened.status, ZVI_STS_TessaraKernel_ReadError);
    EXPECT_EQ(opened.manager->getNumImages(), 0u);
}

TEST(TessaraImageStageManagerTest, TiledFileTableKeepsTheCompositeApart) {
    TiledFile tiled = tiledFile();
    OpenedManager opened = openManager(tiled.bytes);
    ASSERT_EQ(opened.status, 0);
    TessaraImageStageManager& manager = *opened.manager;
    ASSERT_EQ(manager.getNumImages(), 2u);
    EXPECT_EQ(manager.getTileRecord(0)->imageId, 1);
    EXPECT_EQ(manager.getTileRecord(1)->imageId, 2);
    EXPECT_EQ(manager.getTileRecord(2), nullptr);
    ASSERT_TRUE(manager.hasComposite());
    EXPECT_EQ(manager.getCompositeRecord()->imageId, 9);
    // findTile turns an image id into a table index, here id 2 into index 1. The composite is not
    // in the table, so its id gives the not-found value.
    EXPECT_EQ(manager.findTile(2), 1u);
    EXPECT_EQ(manager.findTile(9), 0xFFFFFFFFu);

    // A thread count reaches readers made afterwards only.
    TessaraSingleImageReaderBase* before = nullptr;
    // The caller receives ownership of the new reader, so the pointer goes straight into a ZVIRef.
    ASSERT_EQ(manager.createTileReader(0, &before), 0);
    ZVIRef<TessaraSingleImageReaderBase> first(before);
    // The count is set between making the two readers on purpose: the first keeps -1 and the
    // second starts with 3.
    manager.setNumThreads(3);
    TessaraSingleImageReaderBase* after = nullptr;
    ASSERT_EQ(manager.createTileReader(1, &after), 0);
    ZVIRef<TessaraSingleImageReaderBase> second(after);
    EXPECT_EQ(first->getNumThreads(), -1);
    EXPECT_EQ(second->getNumThreads(), 3);
    EXPECT_EQ(manager.getTileRecord(1)->levels, 3);
    EXPECT_EQ(manager.getTileRecord(1)->subblockSize, 32);

    ZVIImageStage* overview = nullptr;
    ASSERT_EQ(manager.createOverviewImageStage(&overview), 0);
    ZVIRef<ZVIImageStage> overviewRef(overview);
    ASSERT_NE(overview, nullptr);
    EXPECT_NE(dynamic_cast<TG4SingleImageReader*>(overview), nullptr);
    // The overview keeps its own size of 64 columns, although it covers the 128 of both tiles.
    EXPECT_EQ(overview->getWidth(), 64u);
}

TEST(TessaraImageReaderTest, TiledFileReadsAsOneMosaic) {
    TiledFile tiled = tiledFile();
    // The bytes are copied, since tiled is still needed for the expected samples. The file is
    // declared before the reader so that it outlives it.
    auto file = std::make_unique<ZVTestMemoryFile>(tiled.bytes);
    ZVIRef<TessaraImageReader> reader(TessaraImageReader::create());
    ASSERT_EQ(reader->initializeFromStream(file->stream.get(), nullptr, 1, 3), 0);
    ASSERT_NE(reader->getMosaicFilter(), nullptr);
    EXPECT_TRUE(reader->getMosaicFilter()->hasOverview());
    // With several tiles the mosaic filter takes the place of the single-image readers.
    EXPECT_EQ(reader->getSingleTG4Reader(), nullptr);
    // The tiles have 2 and 3 levels, and the file reports the larger number.
    EXPECT_EQ(reader->getNumLevels(), 3);
    EXPECT_FALSE(reader->isLocked());
    EXPECT_EQ(reader->getStripHeight(), 64u);
    EXPECT_EQ(reader->getNumThreads(), -1);
    reader->setNumThreads(2);
    EXPECT_EQ(reader->getNumThreads(), 2);
    // Two tiles of 64 columns side by side make 128. The coarser composite changes neither the
    // size nor the resolution.
    ASSERT_EQ(reader->getWidth(), 128u);
    ASSERT_EQ(reader->getHeight(), 48u);

    const ZVIPixel& props = reader->getPixelProps();
    ASSERT_EQ(props.getNumBands(), 1);
    const ZVTestReadResult read = zvTestReadLevel(*reader, props, 0);
    ASSERT_EQ(read.status, 0);
    // The left tile fills columns 0 to 63 and the right one 64 to 127. Row 1, column 2 of the
    // right tile lands at 128 + 64 + 2 = 194.
    std::vector<int32_t> expected(128 * 48);
    const ZVTestCoefficientPlanes& left = tiled.left.lowBands[0];
    const ZVTestCoefficientPlanes& right = tiled.right.lowBands[0];
    for (int32_t r = 0; r < 48; ++r) {
        for (int32_t c = 0; c < 64; ++c) {
            // The encoder's low band can leave the range of a byte, so it is limited to 0 to 255
            // before the comparison. The composite has no part in the expected samples: at full
            // size they come from the tiles.
            expected[size_t(r) * 128 + c] = std::clamp(left.planes[0][size_t(r) * 64 + c], 0, 255);
            expected[size_t(r) * 128 + 64 + c] =
                std::clamp(right.planes[0][size_t(r) * 64 + c], 0, 255);
        }
    }
    EXPECT_EQ(read.planes[0], expected);
}

} // namespace
