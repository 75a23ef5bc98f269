/*
 * Feeds hand-built byte blocks to the classical metadata reader and checks the status it returns
 * and the records it leaves in the database. A test appends records to a Block, a readBlock helper
 * runs the reader over a stream of those bytes, and the test then queries the database directly or
 * through an accessor. Three codes recur: 50508 when the stream ends too early, 50510 when a
 * record is malformed and 50511 when the version is refused. Records completed before a failure
 * stay in the database, so the record count matters on errors too.
 */
#include "core/ZVIMetadataAccessor.h"
#include "metadata/ZVIMetadataClassicalReader.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataStatus.h"

#include "common/ZVTestClassicalBlockWriter.h"
#include "common/ZVTestFaultStream.h"
#include "common/ZVTestTempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using Block = ZVTestClassicalBlockWriter;

// The stream is declared before the reader that gets its raw pointer, so it is destroyed after it.
// On failure db keeps what was added up to that point, which the truncation test relies on.
int32_t readBlock(const std::vector<uint8_t>& bytes, ZVIMetadataDatabase* db) {
    auto stream = Block::streamOver(bytes);
    ZVIMetadataClassicalReader reader(db, stream.get());
    return reader.read();
}

int32_t readBlock(const Block& block, ZVIMetadataDatabase* db) {
    return readBlock(block.bytes(), db);
}

// The start and end records act as markers and are not stored, so the count is 1 and not 3.
TEST(MetadataClassicalReaderTest, ReadsAScalarAndStopsAtTheEndRecord) {
    Block block;
    block.startOfMetadata().numbers<uint32_t>("IMAGE::WIDTH", Block::kUint32, {512});
    block.endOfMetadata();
    // Taken before the trailing bytes go in; the reader must leave the stream exactly here, right
    // behind the end record.
    const std::size_t endOfBlock = block.bytes().size();
    block.raw("trailing bytes that are never read");

    ZVIMetadataDatabase db;
    auto stream = block.stream();
    ZVIMetadataClassicalReader reader(&db, stream.get());
    ASSERT_EQ(reader.read(), 0);
    EXPECT_EQ(stream->tell(), static_cast<int64_t>(endOfBlock));
    ASSERT_EQ(db.getRecordCount(), 1u);
    uint32_t width = 0;
    EXPECT_EQ(ZVIMetadataAccessor(&db).getUint32(ZVI_TAG_IMAGE_WIDTH, &width), 0);
    EXPECT_EQ(width, 512u);
}

TEST(MetadataClassicalReaderTest, Versions) {
    // The version is compared as a signed number: 2 and 0x7FFF are refused, while -1 passes,
    // although as unsigned it would be 65535 and far above 1.
    const struct {
        int16_t version;
        int32_t status;
    } cases[] = {{0, 0}, {1, 0}, {2, 50511}, {0x7FFF, 50511}, {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Block block(c.version);
        block.numbers<uint8_t>("A", Block::kUint8, {1}).emptyName();
        ZVIMetadataDatabase db;
        EXPECT_EQ(readBlock(block, &db), c.status);
        EXPECT_EQ(db.getRecordCount(), c.status == 0 ? 1u : 0u);
    }
}

// Every type code with values that show the byte order and the sign.
TEST(MetadataClassicalReaderTest, TypeCodesGiveTheirValueTypesAndBigEndianValues) {
    // The values make a swapped byte order or a lost sign visible: 0xABCD read the wrong way round
    // would be 0xCDAB. U8 and S8 both start with the byte 0xFE, which must come out as 254 in one
    // and as -2 in the other.
    Block block;
    block.numbers<uint8_t>("U8", Block::kUint8, {0xFE, 0x01}, {2});
    block.numbers<int8_t>("S8", Block::kSint8, {-2, 3}, {2});
    block.numbers<uint16_t>("U16", Block::kUint16, {0xABCD, 2}, {2});
    block.numbers<int16_t>("S16", Block::kSint16, {-300, 4}, {2});
    block.numbers<uint32_t>("U32", Block::kUint32, {0xDEADBEEF, 5}, {2});
    block.numbers<int32_t>("S32", Block::kSint32, {-70000, 6}, {2});
    block.numbers<float>("F32", Block::kFloat32, {-1.25f, 7.0f}, {2});
    block.numbers<double>("F64", Block::kFloat64, {3.0e300, -8.5}, {2});
    block.texts("TXT", {"alpha", ""}, {2});
    block.endOfMetadata();
    ZVIMetadataDatabase db;
    ASSERT_EQ(readBlock(block, &db), 0);
    ASSERT_EQ(db.getRecordCount(), 9u);

    const ZVIMetadataAccessor md(&db);
    uint32_t count = 0;
    const uint8_t* u8 = nullptr;
    const int8_t* s8 = nullptr;
    const uint16_t* u16 = nullptr;
    const int16_t* s16 = nullptr;
    const uint32_t* u32 = nullptr;
    const int32_t* s32 = nullptr;
    const float* f32 = nullptr;
    const double* f64 = nullptr;
    ASSERT_EQ(md.getUint8ArrayNamed("U8", &u8, &count), 0);
    EXPECT_EQ(u8[0], 0xFE);
    ASSERT_EQ(md.getSint8ArrayNamed("S8", &s8, &count), 0);
    EXPECT_EQ(s8[0], -2);
    ASSERT_EQ(md.getUint16ArrayNamed("U16", &u16, &count), 0);
    EXPECT_EQ(u16[0], 0xABCD);
    ASSERT_EQ(md.getSint16ArrayNamed("S16", &s16, &count), 0);
    EXPECT_EQ(s16[0], -300);
    ASSERT_EQ(md.getUint32ArrayNamed("U32", &u32, &count), 0);
    EXPECT_EQ(u32[0], 0xDEADBEEFu);
    ASSERT_EQ(md.getSint32ArrayNamed("S32", &s32, &count), 0);
    EXPECT_EQ(s32[0], -70000);
    ASSERT_EQ(md.getFloat32ArrayNamed("F32", &f32, &count), 0);
    EXPECT_EQ(f32[0], -1.25f);
    ASSERT_EQ(md.getFloat64ArrayNamed("F64", &f64, &count), 0);
    EXPECT_EQ(f64[0], 3.0e300);
    EXPECT_EQ(f64[1], -8.5);
    // Each array getter overwrites count, so here it holds the length of F64.
    EXPECT_EQ(count, 2u);

    const ZVIMetadataRecord* text = nullptr;
    ASSERT_EQ(db.getRecord("TXT", &text), 0);
    ASSERT_EQ(text->getValueType(), ZVI_MD_ASCII);
    // Text values are read as an array of C string pointers. The empty second text must survive as
    // a value of its own, so the count is 2.
    const auto* texts = static_cast<const char* const*>(text->getVectorData(&count));
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(texts[0], "alpha");
    EXPECT_STREQ(texts[1], "");
}

// A shape must not ask for more values than count supplies: 2 x 3 uses all 6, while 4 x 2 needs 8
// and gives 50510. Without dimensions the shape becomes {1}, so count 3 keeps just its first
// value. Dimensions of zero or less, more than ten dimensions and unknown type codes are refused
// with the same code.
TEST(MetadataClassicalReaderTest, ShapesFromDimensionsAndCount) {
    const struct {
        const char* label;
        uint32_t typeCode;
        int32_t count;
        std::vector<int32_t> dims;
        int32_t status;
        std::vector<uint32_t> shape;
    } cases[] = {
        {"count 6 as 2 x 3", Block::kUint16, 6, {2, 3}, 0, {2, 3}},
        {"count 6 as 4 x 2", Block::kUint16, 6, {4, 2}, 50510, {}},
        {"count 6 as 6", Block::kUint16, 6, {6}, 0, {6}},
        {"count 6 as 1 x 1 x 6", Block::kUint16, 6, {1, 1, 6}, 0, {1, 1, 6}},
        {"count 6 as 7", Block::kUint16, 6, {7}, 50510, {}},
        {"dimension 0", Block::kUint16, 6, {0}, 50510, {}},
        {"negative dimension", Block::kUint16, 6, {-2}, 50510, {}},
        {"ten dimensions",
         Block::kUint8,
         1,
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         0,
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"eleven dimensions", Block::kUint8, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 50510, {}},
        {"count 3 no dimensions", Block::kUint16, 3, {}, 0, {1}},
        {"type code 4", Block::kUnusedCode, 2, {2}, 50510, {}},
        {"type code 0", 0, 2, {2}, 50510, {}},
        {"type code 11", 11, 2, {2}, 50510, {}},
        {"type code 0xFFFFFFFF", 0xFFFFFFFFu, 2, {2}, 50510, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Block block;
        // The header is written by hand here so any dimension list can go in.
        block.be32(0).text("TEST::TestArray").be32(c.typeCode);
        // Negative dimensions go in as their 32-bit pattern, -2 as 0xFFFFFFFE, and the reader has
        // to see them as negative again.
        block.be32(static_cast<uint32_t>(c.count)).be32(static_cast<uint32_t>(c.dims.size()));
        for (int32_t dim : c.dims) {
            block.be32(static_cast<uint32_t>(dim));
        }
        for (int32_t i = 0; i < c.count; ++i) {
            block.be16(static_cast<uint16_t>(0x0100 + i));
        }
        block.endOfMetadata();
        ZVIMetadataDatabase db;
        ASSERT_EQ(readBlock(block, &db), c.status);
        if (c.status != 0) {
            EXPECT_EQ(db.getRecordCount(), 0u);
            continue;
        }
        const ZVIMetadataRecord* record = nullptr;
        ASSERT_EQ(db.getRecord("TEST::TestArray", &record), 0);
        // The lengths must match before std::equal runs, because it takes its end from c.shape
        // alone and would read past a shorter list of dimensions.
        ASSERT_EQ(record->getNumDims(), c.shape.size());
        EXPECT_TRUE(std::equal(c.shape.begin(), c.shape.end(), record->getDims()));
        if (c.typeCode == Block::kUint16) {
            // The first values in order; values beyond the shape are dropped.
            const auto* values =
                static_cast<const uint16_t*>(record->getArrayData(nullptr, nullptr));
            EXPECT_EQ(values[0], 0x0100);
            // A uint16 takes 2 bytes, so 2 x 3 gives 6 elements in 12 bytes, and count 3 without
            // dimensions gives 1 element in 2 bytes.
            EXPECT_EQ(record->getElementCount() * 2, record->getDataSize());
        }
    }
}

// A name that is already present is no error for the reader. The order CREDIT, COMMENTS becomes
// COMMENTS, CREDIT: the count stays 2 and the new value sits at index 1.
TEST(MetadataClassicalReaderTest, BlockValueReplacesAndMovesAnExistingRecord) {
    ZVIMetadataDatabase db;
    ZVIMetadataWriteAccessor md(&db);
    ASSERT_EQ(md.setStringNamed("USER::CREDIT", "old"), 0);
    ASSERT_EQ(md.setStringNamed("USER::COMMENTS", "kept"), 0);
    Block block;
    block.startOfMetadata().texts("USER::CREDIT", {"new"}).emptyName();
    ASSERT_EQ(readBlock(block, &db), 0);
    ASSERT_EQ(db.getRecordCount(), 2u);
    const ZVIMetadataRecord* last = nullptr;
    ASSERT_EQ(db.getRecordByIndex(1, &last), 0);
    EXPECT_STREQ(last->getTagName(), "USER::CREDIT");
    const char* credit = nullptr;
    ASSERT_EQ(md.getStringNamed("USER::CREDIT", &credit), 0);
    EXPECT_STREQ(credit, "new");
}

// An empty name ends the block with success even without an end record. B is well formed, so its
// absence shows that reading stopped before it.
TEST(MetadataClassicalReaderTest, EmptyNameEndsTheBlock) {
    Block block;
    block.numbers<double>("A", Block::kFloat64, {1.0}).emptyName();
    block.numbers<double>("B", Block::kFloat64, {2.0}); // after the end: not read
    ZVIMetadataDatabase db;
    ASSERT_EQ(readBlock(block, &db), 0);
    EXPECT_TRUE(db.hasRecord("A"));
    EXPECT_FALSE(db.hasRecord("B"));
}

// A count of 0 leaves no value to build a record from.
TEST(MetadataClassicalReaderTest, CountsThatHoldNoValueAreCorrupt) {
    const struct {
        const char* label;
        uint32_t typeCode;
        int32_t count;
        int32_t status;
    } cases[] = {
        {"numeric count 0", Block::kUint32, 0, 50510},
        {"text count 0", Block::kAscii, 0, 50510},
        {"text count negative", Block::kAscii, -1, 50510},
        {"numeric count negative", Block::kUint32, -5, 50510},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Block block;
        // The end record follows the header directly, so 50510 has to come from the count itself.
        // Taking 0 as an empty record would let the block end with status 0.
        block.header("IMAGE::WIDTH", c.typeCode, c.count).endOfMetadata();
        ZVIMetadataDatabase db;
        EXPECT_EQ(readBlock(block, &db), c.status);
        EXPECT_EQ(db.getRecordCount(), 0u);
    }
}

// A negative count is a damaged record, not a request for memory: every
// numeric type, with and without dimensions; the records before it stay.
TEST(MetadataClassicalReaderTest, NegativeCountsAreCorrupt) {
    const uint32_t numericCodes[] = {Block::kUint8,   Block::kUint16,  Block::kUint32,
                                     Block::kFloat32, Block::kFloat64, Block::kSint8,
                                     Block::kSint16,  Block::kSint32};
    // INT32_MIN has no positive counterpart in int32_t, so negating it would overflow. In the last
    // case -1 taken as unsigned would be 4294967295, more than enough for the one value that
    // dimension 1 asks for.
    const struct {
        const char* label;
        int32_t count;
        std::vector<int32_t> dims;
    } cases[] = {
        {"count -1", -1, {}},
        {"count -5", -5, {}},
        {"count INT32_MIN", std::numeric_limits<int32_t>::min(), {}},
        {"count -1 with a dimension", -1, {1}},
    };
    for (uint32_t typeCode : numericCodes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + " type " + std::to_string(typeCode));
            Block block;
            // A sound record goes first, so a count of 1 shows both that it stays and that the
            // damaged one is not added.
            block.numbers<uint32_t>("IMAGE::WIDTH", Block::kUint32, {640});
            block.be32(0).text("IMAGE::HEIGHT").be32(typeCode);
            block.be32(static_cast<uint32_t>(c.count)).be32(static_cast<uint32_t>(c.dims.size()));
            for (int32_t dim : c.dims) {
                block.be32(static_cast<uint32_t>(dim));
            }
            // Sixteen bytes hold at least one value of each numeric type, as a double takes 8. The
            // damaged count must give 50510 here and not the short read 50508.
            block.raw(std::string(16, '\0')).endOfMetadata();
            ZVIMetadataDatabase db;
            EXPECT_EQ(readBlock(block, &db), 50510);
            EXPECT_EQ(db.getRecordCount(), 1u);
            EXPECT_TRUE(db.hasRecord("IMAGE::WIDTH"));
        }
    }
}

// Counts from the file are checked against the bytes left before anything
// is allocated for them.
TEST(MetadataClassicalReaderTest, HugeCountsFailAsShortReadsWithoutAllocating) {
    // The dimension equals the count, so the shape is consistent and the failure is a short read.
    // For doubles the record claims 2147483647 * 8 = 17179869176 bytes, which no longer fits in 32
    // bits, while 64 follow.
    for (uint32_t typeCode : {Block::kUint8, Block::kFloat64, Block::kAscii}) {
        SCOPED_TRACE(typeCode);
        Block block;
        block.header("TEST::TestVector", typeCode, 0x7FFFFFFF, {0x7FFFFFFF});
        block.raw(std::string(64, 'x'));
        ZVIMetadataDatabase db;
        EXPECT_EQ(readBlock(block, &db), 50508);
        EXPECT_EQ(db.getRecordCount(), 0u);
    }
}

// A secret tag whose values never arrive leaves nothing to wipe: the reader
// fails cleanly instead of wiping storage that does not exist.
TEST(MetadataClassicalReaderTest, SecretTagWithoutValuesFailsCleanly) {
    for (const char* name : {"IMAGE::KEY", "IMAGE::SIGNATURE"}) {
        for (uint32_t typeCode : {Block::kUint8, Block::kAscii}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(typeCode));
            Block block;
            block.header(name, typeCode, 0x7FFFFFFF, {0x7FFFFFFF});
            ZVIMetadataDatabase db;
            EXPECT_EQ(readBlock(block, &db), 50508);
            EXPECT_EQ(db.getRecordCount(), 0u);
        }
    }
}

// The block found by fuzzing: a key record whose value vector stays empty.
TEST(MetadataClassicalReaderTest, FuzzedSecretRecordWithEmptyValues) {
    const std::string file = ZVTestTempFolder::readFile(
        ZV_TEST_DATA_DIR "/../fuzz/corpus/metadata_classical/secret_empty_values.bin");
    // An empty block fails as well, so without this check an empty or cut file would still pass
    // the final comparison.
    ASSERT_EQ(file.size(), 82u);
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    ZVIMetadataDatabase db;
    EXPECT_NE(readBlock(bytes, &db), 0);
}

// Records completed before the cut stay; every cut fails as a short read.
TEST(MetadataClassicalReaderTest, EveryTruncationFailsCleanlyKeepingEarlierRecords) {
    Block block;
    // Offsets just behind each data record, noted while the block grows. The start record is left
    // out because it adds nothing to the count.
    std::vector<std::size_t> recordEnds;
    block.startOfMetadata();
    block.numbers<uint32_t>("IMAGE::WIDTH", Block::kUint32, {640});
    recordEnds.push_back(block.bytes().size());
    block.texts("USER::KEYWORDS", {"river", "delta"}, {2});
    recordEnds.push_back(block.bytes().size());
    block.numbers<double>("IMAGE::XY_ORIGIN", Block::kFloat64, {10.5, 20.25});
    recordEnds.push_back(block.bytes().size());
    block.endOfMetadata();
    const std::vector<uint8_t>& full = block.bytes();

    // The number of bytes kept runs from 0 to one less than the full size. The full block is read
    // after the loop, since it is the one length that succeeds.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> truncated(full.begin(), full.begin() + cut);
        ZVIMetadataDatabase db;
        EXPECT_EQ(readBlock(truncated, &db), 50508);
        uint32_t complete = 0;
        for (std::size_t end : recordEnds) {
            // A record is complete once its last byte is kept, so end == cut counts. The status is
            // still 50508 at such a cut, because the reader goes on to look for another record.
            complete += end <= cut ? 1 : 0;
        }
        EXPECT_EQ(db.getRecordCount(), complete);
    }
    ZVIMetadataDatabase db;
    EXPECT_EQ(readBlock(full, &db), 0);
    EXPECT_EQ(db.getRecordCount(), 3u);
}

// Corrupted bytes anywhere end in one of the reader's format codes, never in
// "out of memory", a crash or an oversized allocation (run under the
// sanitizers).
TEST(MetadataClassicalReaderTest, MutatedBlocksFailWithTheReadersCodes) {
    Block block;
    block.startOfMetadata();
    block.numbers<uint16_t>("TEST::TestArray", Block::kUint16, {1, 2, 3, 4, 5, 6}, {2, 3});
    block.texts("USER::KEYWORDS", {"a", "bc"});
    block.numbers<float>("IMAGE::COMPRESSION_GAMMA", Block::kFloat32, {0.5f});
    block.endOfMetadata();
    const std::vector<uint8_t>& original = block.bytes();
    std::mt19937 random(4242);
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<uint8_t> mutated = original;
        const int flips = 1 + static_cast<int>(random() % 3);
        for (int f = 0; f < flips; ++f) {
            // A byte can be given the value it already had, so a trial may leave the block
            // unchanged; status 0 is therefore among the accepted results.
            mutated[random() % mutated.size()] = static_cast<uint8_t>(random());
        }
        ZVIMetadataDatabase db;
        const int32_t status = readBlock(mutated, &db);
        EXPECT_TRUE(status == 0 || status == 50508 || status == 50510 || status == 50511)
            << "trial " << trial << " status " << status;
        // Five is the three data records plus the start and end records, which a changed name can
        // turn into ordinary ones.
        EXPECT_LE(db.getRecordCount(), 5u); // SOM and EOM may lose their meaning
    }
}

TEST(MetadataClassicalReaderTest, StreamErrorsWhileReadingTexts) {
    Block block;
    block.texts("USER::KEYWORDS", {"a long keyword text"}).emptyName();
    const std::string bytes(block.bytes().begin(), block.bytes().end());
    // Counted back from the end: 1 + 4 bytes for the empty-name record and 20 for the 19
    // characters of the text with its terminator. The limit below lets 5 characters of the text
    // through.
    const std::size_t textStart = bytes.size() - 1 - 4 - 20; // inside the value text
    // Stream errors such as 145012 and 2 are passed on unchanged. Codes 0 and 1 become 50508, so a
    // read that fell short cannot be reported as success when the stream itself gives 0.
    const struct {
        int32_t injected;
        int32_t status;
    } cases[] = {{145012, 145012}, {2, 2}, {1, 50508}, {0, 50508}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.injected);
        ZVTestFaultStream stream(bytes);
        stream.limitReads(textStart + 5);
        stream.setInjectedError(c.injected);
        ZVIMetadataDatabase db;
        ZVIMetadataClassicalReader reader(&db, &stream);
        EXPECT_EQ(reader.read(), c.status);
        EXPECT_EQ(db.getRecordCount(), 0u);
    }
}

// A name runs up to its zero byte, so running out of bytes first must be an error and not a record
// called IMAGE::WID.
TEST(MetadataClassicalReaderTest, NameWithoutTerminatorIsAShortRead) {
    Block block;
    block.be32(0).raw("IMAGE::WID"); // the stream ends inside the name
    ZVIMetadataDatabase db;
    EXPECT_EQ(readBlock(block, &db), 50508);
}

} // namespace
} // namespace Zenvarlabs
