/*
 * Builds small TG2 files in memory, opens them through the file description and checks the
 * geometry, block lookup, band headers and subblock bytes that come back. Opening reads the header
 * and subband records and closes the stream again; band headers are read later, block by block, so
 * tests that need them call openSource after initialize. Damaged copies of a good file pin the
 * status each fault gives and at which of these two stages it appears. The remaining tests cover
 * sizes at the int32 limit, caching and ownership of block bands, duplication and enciphered band
 * headers.
 */
#include "common/tessara/ZVTestTG2Writer.h"
#include "support/ZVIOMemStream.h"
#include "tessara/tg2decoder/TG2BandHeaderCipher.h"
#include "tessara/tg2decoder/TG2DBInfo.h"
#include "tessara/tg2decoder/TG2FileHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Overwrites four bytes in big-endian order, highest byte first: 0x7FFFFF00 becomes 7F FF FF 00.
// The position is not checked, so all four bytes must already exist.
void putU32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

// A description over a copy of the bytes.
struct OpenedFile {
    // Member order matters: the stream is set up over these bytes and info is given the stream's
    // address, and destruction runs in reverse, so info goes first and the bytes last.
    std::vector<uint8_t> bytes;
    ZVIOMemStream stream;
    std::unique_ptr<TG2FileDBInfo> info;

    explicit OpenedFile(std::vector<uint8_t> data, bool cache = false,
                        TG2BandHeaderCipher* cipher = nullptr)
        : bytes(std::move(data)) {
        EXPECT_EQ(stream.initialize(bytes.data(), bytes.size()), 0);
        info = std::make_unique<TG2FileDBInfo>(&stream, cipher, false, false, cache);
    }
};

// One band, one level, 20 x 14: subband 0 is 10 x 7 and holds four blocks
// stored out of grid order.
ZVTestTG2Image gridImage() {
    ZVTestTG2Image image;
    image.width = 20;
    image.height = 14;
    image.levels = 1;
    // One level gives 3 * 1 + 1 = 4 subbands; only subband 0 is marked present here.
    image.subbands.resize(4);
    ZVTestTG2Subband& subband = image.subbands[0];
    subband.present = true;
    // The rectangles tile the 10 x 7 subband exactly: 24 + 18 + 12 + 16 = 70 samples. Their order
    // sets the block indices, so block 0 is bottom right, 1 top right, 2 top left and 3 bottom
    // left.
    const ZVIPixelRect rects[] = {{4, 3, 9, 6}, {4, 0, 9, 2}, {0, 0, 3, 2}, {0, 3, 3, 6}};
    int32_t value = 1;
    for (const ZVIPixelRect& rect : rects) {
        ZVTestTG2Block block;
        block.rect = rect;
        ZVTestTG2Band band;
        band.subblockWidth = 3;
        band.subblockHeight = 2;
        for (int32_t n = 0;
             n < (rect.lastCol - rect.firstCol + 1) * (rect.lastRow - rect.firstRow + 1); ++n) {
            // Coefficients cycle through -3 to 3, starting at 1 % 7 - 3 = -2, and the count runs
            // on from block to block.
            band.coefficients.push_back(value++ % 7 - 3);
        }
        block.bands.push_back(band);
        subband.blocks.push_back(block);
    }
    return image;
}

// Collects block indices in the order the iterator yields them. The end of the walk is a success
// status with a null pointer. The pointer is reset before each call, so a failing call that leaves
// it alone also ends the loop rather than repeating the last block.
std::vector<uint32_t> visitedBlocks(TG2SubbandInfo* subband, const ZVIPixelRect& rect) {
    TG2BlockIterator walk(subband, rect);
    std::vector<uint32_t> blocks;
    for (;;) {
        TG2BlockBands* bands = nullptr;
        EXPECT_EQ(walk.next(&bands), 0);
        if (bands == nullptr) {
            return blocks;
        }
        blocks.push_back(bands->getBlockIndex());
    }
}

} // namespace

TEST(TG2FileStructureTest, HeaderGeometryAndOptionalRecords) {
    ZVTestTG2Image image = gridImage();
    image.version[0] = 1;
    image.version[1] = 1;
    image.version[2] = 0;
    image.metadata = "IMAGE::X=1";
    image.support = ZVIPixelRect{3, 5, 17, 12};
    image.levelOffset = 1;
    const ZVTestTG2File file = zvTestWriteTG2(image);
    // OpenedFile works on its own copy, so file.bytes stays available for the second stream below.
    OpenedFile opened(file.bytes);
    ASSERT_EQ(opened.info->initialize(), 0);
    EXPECT_EQ(opened.info->getWidth(), 20);
    EXPECT_EQ(opened.info->getHeight(), 14);
    EXPECT_EQ(opened.info->getLevels(), 1u);
    EXPECT_EQ(opened.info->getBands(), 1u);
    EXPECT_EQ(opened.info->getSupport(), (ZVIPixelRect{3, 5, 17, 12}));
    EXPECT_EQ(opened.info->getLevelOffset(), 1);
    EXPECT_EQ(opened.info->getMetadataOffset(), file.metadataOffset);
    EXPECT_NE(opened.info->getSubband(0), nullptr);
    EXPECT_EQ(opened.info->getSubband(1), nullptr) << "absent subband";
    EXPECT_FALSE(opened.stream.isOpen()) << "closed again after reading";

    // Level 1: (3 >> 1, 5 >> 1) to that + (14 >> 1, 7 >> 1).
    EXPECT_EQ(opened.info->getLevelRect(1), (ZVIPixelRect{1, 2, 8, 5}));
    // Magnified once: t = 0 cuts the last column/row at the image's edge.
    EXPECT_EQ(opened.info->getLevelRect(-1), (ZVIPixelRect{6, 10, 19, 13}));

    // The metadata offset can also be read without a file description, but then the caller has to
    // open the stream first.
    ZVIOMemStream stream;
    std::vector<uint8_t> copy = file.bytes;
    ASSERT_EQ(stream.initialize(copy.data(), copy.size()), 0);
    ASSERT_EQ(stream.open(), 0);
    uint32_t metadataOffset = 0;
    EXPECT_EQ(zvTG2ReadMetadataOffset(&stream, &metadataOffset), 0);
    EXPECT_EQ(metadataOffset, file.metadataOffset);
}

TEST(TG2FileStructureTest, LevelGeometryWithoutSupport) {
    ZVTestTG2Image image = gridImage();
    image.width = 21;
    image.height = 14;
    // The blocks were laid out for a 10-column subband, while width 21 halves to 11. Leaving the
    // subband out keeps the test to header geometry.
    image.subbands[0].present = false;
    OpenedFile opened(zvTestWriteTG2(image).bytes);
    ASSERT_EQ(opened.info->initialize(), 0);
    struct Case {
        int32_t level, columns, rows;
    };
    // Reduced levels round up: 21 / 2 gives 11, and at level 3 21 / 8 gives 3 and 14 / 8 gives 2.
    // Negative levels magnify, doubling at each step.
    for (const Case& c :
         {Case{0, 21, 14}, Case{1, 11, 7}, Case{3, 3, 2}, Case{-1, 42, 28}, Case{-2, 84, 56}}) {
        int32_t columns = 0, rows = 0;
        EXPECT_EQ(opened.info->getLevelDimensions(c.level, &columns, &rows), 0);
        EXPECT_EQ(columns, c.columns) << c.level;
        EXPECT_EQ(rows, c.rows) << c.level;
    }
    ZVIPixelRect mapped;
    int32_t level = 0;
    // Level 1 is 11 x 7, so column 10 and row 6 are the last ones that fit. Going one column
    // further gives status 8117, yet the rectangle and level are still filled in.
    EXPECT_EQ(opened.info->mapSceneToLevel(ZVIPixelRect{0, 0, 10, 6}, 1, &mapped, &level), 0);
    EXPECT_EQ(opened.info->mapSceneToLevel(ZVIPixelRect{0, 0, 11, 6}, 1, &mapped, &level), 8117);
    EXPECT_EQ(mapped, (ZVIPixelRect{0, 0, 11, 6}));
    EXPECT_EQ(level, 1);
}

// Sizes at the int32 limit: a magnified level whose width passes INT32_MAX
// is refused instead of overflowing, and one that just fits is exact.
TEST(TG2FileStructureTest, LevelSizesBeyondInt32AreRefused) {
    struct Case {
        int32_t width, level;
        int32_t status, columns;
    };
    // Doubling 0x3FFFFFFF gives 0x7FFFFFFE, which fits, while 0x40000000 gives 0x80000000, one
    // more than INT32_MAX. At level -2 the same width becomes 2^32, which would wrap to 0 in 32
    // bits, so checking only the sign of the result would miss it.
    const Case cases[] = {
        {0x40000008, 0, 0, 0x40000008}, {0x40000008, -1, 50115, 0}, {0x3FFFFFFF, -1, 0, 0x7FFFFFFE},
        {0x40000000, -1, 50115, 0},     {0x40000000, -2, 50115, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.level));
        ZVTestTG2Image image = gridImage();
        image.width = c.width;
        image.height = 8;
        image.subbands[0].present = false;
        OpenedFile opened(zvTestWriteTG2(image).bytes);
        ASSERT_EQ(opened.info->initialize(), 0);
        // Starting at -1 shows that a refused call still writes both outputs, as 0.
        int32_t columns = -1, rows = -1;
        EXPECT_EQ(opened.info->getLevelDimensions(c.level, &columns, &rows), c.status);
        EXPECT_EQ(columns, c.columns);
        // The height doubles per magnified level, 8 at level 0 and 16 at level -1. The min keeps
        // the shift count from going negative for a positive level.
        EXPECT_EQ(rows, c.status == 0 ? 8 << -std::min(c.level, 0) : 0);
    }
}

// The file found by fuzzing: 1,073,741,832 x 8 pixels, magnified once.
TEST(TG2FileStructureTest, FuzzedLevelRectangleAtTheInt32Limit) {
    std::ifstream in(ZV_TEST_DATA_DIR "/../fuzz/corpus/tg2_file/level_dimensions_overflow",
                     std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // A file that cannot be opened yields no bytes, so the size check catches a missing corpus
    // file before anything is parsed.
    ASSERT_EQ(bytes.size(), 207u);
    OpenedFile opened(std::move(bytes));
    ASSERT_EQ(opened.info->initialize(), 0);
    int32_t columns = 0, rows = 0;
    // The header itself is accepted, as the width fits at level 0. Doubled, it is 2,147,483,664,
    // beyond the limit of 2,147,483,647.
    EXPECT_EQ(opened.info->getLevelDimensions(0, &columns, &rows), 0);
    EXPECT_EQ(opened.info->getLevelDimensions(-1, &columns, &rows), 50115);
}

TEST(TG2FileStructureTest, SubbandSizesMatchAnIndependentCount) {
    for (int32_t width : {1, 2, 7, 64, 65, 1001}) {
        for (int32_t height : {1, 3, 8, 333}) {
            for (uint32_t levels : {0u, 1u, 3u, 5u}) {
                // Subbands are numbered 0 to 3 * levels, so with no levels only subband 0 is
                // compared.
                for (uint32_t k = 0; k < levels * 3 + 1; ++k) {
                    int32_t c1, r1, c2, r2;
                    tg2SubbandSize(k, levels, width, height, &c1, &r1);
                    zvTestTG2SubbandSize(k, levels, width, height, &c2, &r2);
                    ASSERT_EQ(c1, c2) << width << "x" << height << " L" << levels << " k" << k;
                    ASSERT_EQ(r1, r2) << width << "x" << height << " L" << levels << " k" << k;
                }
            }
        }
    }
}

TEST(TG2FileStructureTest, BlockGridAndWalk) {
    OpenedFile opened(zvTestWriteTG2(gridImage()).bytes);
    ASSERT_EQ(opened.info->initialize(), 0);
    ASSERT_EQ(opened.info->openSource(), 0);
    TG2SubbandInfo* subband = opened.info->getSubband(0);
    ASSERT_NE(subband, nullptr);
    // Bounds hold each column's start plus one closing end: 0 and 4 start the two columns and 10
    // is one past the last sample. Rows work the same way.
    EXPECT_EQ(subband->getColumnBounds(), (std::vector<int32_t>{0, 4, 10}));
    EXPECT_EQ(subband->getRowBounds(), (std::vector<int32_t>{0, 3, 7}));
    EXPECT_EQ(subband->getBoundingBox(), (ZVIPixelRect{0, 0, 9, 6}));
    struct Cell {
        uint32_t row, column, block;
    };
    // The lookup must hold both ways: getBlock maps a grid cell to the stored index, and findBlock
    // maps that index back to its cell.
    for (const Cell& cell : {Cell{0, 0, 2}, Cell{0, 1, 1}, Cell{1, 0, 3}, Cell{1, 1, 0}}) {
        uint32_t block = 99;
        EXPECT_TRUE(subband->getBlock(cell.row, cell.column, &block));
        EXPECT_EQ(block, cell.block);
        uint32_t row = 99, column = 99;
        subband->findBlock(cell.block, &row, &column);
        EXPECT_EQ(row, cell.row);
        EXPECT_EQ(column, cell.column);
    }
    // With two rows, row 2 is outside the grid. The call returns false and must leave the output
    // as it was.
    uint32_t untouched = 77;
    EXPECT_FALSE(subband->getBlock(2, 0, &untouched));
    EXPECT_EQ(untouched, 77u);

    struct Walk {
        ZVIPixelRect rect;
        std::vector<uint32_t> blocks;
    };
    // Blocks come row by row in grid order, not in stored order, hence 2, 1, 3, 0 for the whole
    // subband. The 2 x 2 rectangle from (3, 2) to (4, 3) crosses both inner bounds and so touches
    // all four blocks. Parts outside the subband are ignored, and a rectangle wholly outside, or
    // with its last column before its first, yields none.
    const Walk walks[] = {
        {{0, 0, 9, 6}, {2, 1, 3, 0}}, {{5, 1, 6, 4}, {1, 0}},
        {{0, 3, 3, 3}, {3}},          {{3, 2, 4, 3}, {2, 1, 3, 0}},
        {{-5, -5, 0, 0}, {2}},        {{12, 0, 15, 6}, {}}, // right of every block
        {{0, 9, 9, 9}, {}},           {{4, 4, 3, 4}, {}},   // empty
    };
    for (const Walk& walk : walks) {
        EXPECT_EQ(visitedBlocks(subband, walk.rect), walk.blocks)
            << walk.rect.firstCol << "," << walk.rect.firstRow << "," << walk.rect.lastCol << ","
            << walk.rect.lastRow;
    }
}

// Each case damages one field of a well-formed file and names the status
// that opening (or reading the block's bands) must give.
TEST(TG2FileStructureTest, MalformedFilesAreRefused) {
    const ZVTestTG2File good = zvTestWriteTG2(gridImage());
    const uint32_t subband = good.subbandOffsets[0];
    const uint32_t block0 = subband + 8; // block header 0: 1 band offset, rectangle
    const uint32_t band0 = good.bandOffsets[0][0][0];
    // The band header of block 0 (6 x 4 block, 3 x 2 subblocks: 2 x 2 of them).
    uint32_t valueCount = 0;
    // The 16 counts start after the two marker bytes, and their sum is the number of value bytes
    // that follow. Later fields therefore have no fixed position and are found from this sum.
    for (int i = 0; i < 16; ++i) {
        valueCount += good.bytes[band0 + 2 + i];
    }
    // The values end at band0 + 18 + valueCount. Four more bytes lie before the subblock width,
    // the height follows it, and the offsets start eight bytes after the width.
    const uint32_t subblockWidthAt = band0 + 22 + valueCount;
    const uint32_t offsetsAt = band0 + 30 + valueCount;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        int32_t openStatus;
        int32_t bandsStatus; // of block 0, when opening succeeds
    };
    // Header positions used below: version bytes at 4 to 6, then big-endian fields for bands at 7,
    // levels at 11, width at 15, height at 19 and the first subband offset at 23.
    const Case cases[] = {
        {"well formed", [](auto&) {}, 0, 0},
        {"magic", [](auto& b) { b[3] = 'b'; }, 8104, 0},
        {"version 1.2", [](auto& b) { b[5] = 2; }, 8105, 0},
        {"version 2.0",
         [](auto& b) {
             b[4] = 2;
             b[5] = 0;
         },
         8105, 0},
        {"version 0.9.9 accepted",
         [](auto& b) {
             b[4] = 0;
             b[5] = 9;
             b[6] = 9;
         },
         0, 0},
        {"version 1.1.7 accepted",
         [](auto& b) {
             b[5] = 1;
             b[6] = 7;
         },
         0, 0},
        {"cut inside the header", [](auto& b) { b.resize(20); }, 8101, 0},
        {"cut inside the offsets", [](auto& b) { b.resize(30); }, 8101, 0},
        {"width 0", [](auto& b) { putU32(b, 15, 0); }, 8101, 0},
        {"negative height", [](auto& b) { putU32(b, 19, 0xFFFFFFF0u); }, 8101, 0},
        {"31 levels", [](auto& b) { putU32(b, 11, 31); }, 8101, 0},
        {"huge level count", [](auto& b) { putU32(b, 11, 0x40000000u); }, 8101, 0},
        {"subband marker", [subband](auto& b) { b[subband + 1] = 0xAD; }, 8106, 0},
        {"block count beyond the file", [subband](auto& b) { putU32(b, subband + 4, 0x10000000u); },
         8101, 0},
        {"band and block counts whose product overflows",
         [subband](auto& b) {
             // The product is 2^62 + 2^34 - 9 band offsets. At four bytes each that passes 2^64,
             // so even a 64-bit byte count would wrap to a much smaller number.
             putU32(b, 7, 0x80000009u);
             putU32(b, subband + 4, 0x7FFFFFFFu);
         },
         8101, 0},
        {"subband offset beyond the file", [](auto& b) { putU32(b, 23, 0x7FFFFF00u); }, 8101, 0},
        {"block last column outside", [block0](auto& b) { putU32(b, block0 + 4 + 8, 10); }, 8119,
         0},
        {"block first row negative", [block0](auto& b) { putU32(b, block0 + 4 + 4, 0xFFFFFFFFu); },
         8119, 0},
        {"block first column after last",
         [block0](auto& b) {
             // Columns 9 and 8 both lie inside the subband, so only their order is wrong.
             putU32(b, block0 + 4, 9);
             putU32(b, block0 + 4 + 8, 8);
         },
         8119, 0},
        {"band marker", [band0](auto& b) { b[band0 + 1] = 0xAB; }, 0, 8106},
        {"subblock width 0", [subblockWidthAt](auto& b) { putU32(b, subblockWidthAt, 0); }, 0,
         8101},
        {"subblock height negative",
         [subblockWidthAt](auto& b) { putU32(b, subblockWidthAt + 4, 0xFFFFFFFEu); }, 0, 8101},
        {"subblock offsets not increasing",
         [offsetsAt](auto& b) {
             // Copies the second offset over the first, making them equal: offsets must strictly
             // increase, and a repeated one is refused too.
             const uint32_t second = (uint32_t{b[offsetsAt + 4]} << 24) |
                                     (uint32_t{b[offsetsAt + 5]} << 16) |
                                     (uint32_t{b[offsetsAt + 6]} << 8) | b[offsetsAt + 7];
             putU32(b, offsetsAt, second);
         },
         0, 8101},
        {"band offset beyond the file", [block0](auto& b) { putU32(b, block0, 0x7FFFFF00u); }, 0,
         8101},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good.bytes;
        c.damage(bytes);
        OpenedFile opened(bytes);
        EXPECT_EQ(opened.info->initialize(), c.openStatus) << c.what;
        // A file that failed to open has no usable subbands, so the band stage is skipped.
        if (c.openStatus != 0) {
            continue;
        }
        TG2BlockBands* bands = nullptr;
        bool owns = false;
        ASSERT_EQ(opened.info->openSource(), 0);
        // Band headers are first read here, which is why a bad band offset passes opening and
        // fails now, while a bad subband offset already fails in initialize.
        EXPECT_EQ(opened.info->getSubband(0)->getBlockBands(0, &bands, &owns), c.bandsStatus)
            << c.what;
        if (c.bandsStatus == 0) {
            ASSERT_NE(bands, nullptr);
            ASSERT_TRUE(owns);
            // Without the cache the caller owns the bands and must delete them.
            delete bands;
        }
    }
}

TEST(TG2FileStructureTest, BandHeadersAndSubblockReads) {
    const ZVTestTG2File file = zvTestWriteTG2(gridImage());
    for (bool cache : {false, true}) {
        OpenedFile opened(file.bytes, cache);
        ASSERT_EQ(opened.info->initialize(), 0);
        ASSERT_EQ(opened.info->openSource(), 0);
        TG2SubbandInfo* subband = opened.info->getSubband(0);
        TG2BlockBands* bands = nullptr;
        bool owns = true;
        ASSERT_EQ(subband->getBlockBands(3, &bands, &owns), 0);
        // Takes the bands only when the call hands them over. Cached ones stay with the subband,
        // and deleting them here would leave the cache pointing at freed memory.
        std::unique_ptr<TG2BlockBands> owned(owns ? bands : nullptr);
        EXPECT_EQ(owns, !cache);
        EXPECT_EQ(bands->getRect(), (ZVIPixelRect{0, 3, 3, 6}));
        TG2Band* band = bands->getBand(0);
        ASSERT_NE(band, nullptr);
        EXPECT_FALSE(band->isEmpty());
        EXPECT_EQ(band->getStep(), 1.0f);
        EXPECT_EQ(band->getHeader().subblockWidth, 3);
        // Block 3 is 4 x 4 and subblocks are 3 x 2, so the columns round up to two, the second
        // only one sample wide.
        EXPECT_EQ(band->getNumSubblocks(), 4u); // 2 columns x 2 rows of subblocks
        for (uint32_t j = 0; j < band->getNumSubblocks(); ++j) {
            const uint8_t* bytes = nullptr;
            uint32_t length = 0;
            ASSERT_EQ(band->readSubblock(j, &bytes, &length), 0);
            // The bytes read include the two-byte marker FF A3, which getSubblockSize does not
            // count.
            EXPECT_EQ(length, band->getSubblockSize(j) + 2);
            EXPECT_EQ(bytes[0], 0xFF);
            EXPECT_EQ(bytes[1], 0xA3);
        }
        if (cache) {
            TG2BlockBands* again = nullptr;
            // A second request must return the same object, not an equal copy.
            ASSERT_EQ(subband->getBlockBands(3, &again, &owns), 0);
            EXPECT_EQ(again, bands) << "served from the cache";
        }
    }
}

TEST(TG2FileStructureTest, DuplicateReadsItsOwnStream) {
    const ZVTestTG2File file = zvTestWriteTG2(gridImage());
    OpenedFile opened(file.bytes, true);
    ASSERT_EQ(opened.info->initialize(), 0);
    // The duplicate is queried without an initialize call of its own, so it must come back already
    // filled in.
    std::unique_ptr<TG2DBInfo> copy = opened.info->duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getWidth(), 20);
    ASSERT_NE(copy->getSubband(0), nullptr);
    EXPECT_EQ(copy->getSubband(0)->getBlockCount(), 4u);
}

namespace {

// Stands in for a real cipher. XOR with a constant undoes itself, so the test locks bytes with the
// same operation, and the recorded sizes show how the reader splits its calls.
class RecordingCipher final : public TG2BandHeaderCipher {
public:
    void decipher(uint8_t* bytes, uint32_t count) override {
        sizes.push_back(count);
        for (uint32_t i = 0; i < count; ++i) {
            bytes[i] ^= 0x5A;
        }
    }
    std::vector<uint32_t> sizes;
};

} // namespace

// The counts and values of a locked band header pass through the cipher as
// two messages; everything else is read plain.
TEST(TG2FileStructureTest, LockedBandHeadersAreDeciphered) {
    ZVTestTG2File file = zvTestWriteTG2(gridImage());
    const uint32_t band0 = file.bandOffsets[0][0][0];
    // The sum has to be taken before the counts are enciphered below, or it would be meaningless.
    uint32_t valueCount = 0;
    for (int i = 0; i < 16; ++i) {
        valueCount += file.bytes[band0 + 2 + i];
    }
    const std::vector<uint8_t> plain(file.bytes.begin() + band0 + 2,
                                     file.bytes.begin() + band0 + 18 + valueCount);
    // Only the counts and values are locked. The two marker bytes before them and the fields after
    // them stay plain.
    for (uint32_t i = 0; i < 16 + valueCount; ++i) {
        file.bytes[band0 + 2 + i] ^= 0x5A;
    }
    // Declared before the opened file, which receives its address, so that it is destroyed after
    // it.
    RecordingCipher cipher;
    OpenedFile opened(file.bytes, false, &cipher);
    ASSERT_EQ(opened.info->initialize(), 0);
    ASSERT_EQ(opened.info->openSource(), 0);
    TG2BlockBands* bands = nullptr;
    bool owns = false;
    ASSERT_EQ(opened.info->getSubband(0)->getBlockBands(0, &bands, &owns), 0);
    std::unique_ptr<TG2BlockBands> owned(bands);
    // The counts must be deciphered first, because their sum gives the length of the second
    // message.
    EXPECT_EQ(cipher.sizes, (std::vector<uint32_t>{16, valueCount}));
    const TG2Band* band = bands->getBand(0);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 16, band->getCodeCounts()));
    EXPECT_TRUE(std::equal(plain.begin() + 16, plain.end(), band->getCodeValues()));
}
