/*
 * Checks how the first eight bytes of a file become a generation number and a raster flag, and
 * which status each refusal gives. A table of version pairs runs through both the static query on
 * raw bytes and the query on a stored header, so the two must agree. Further tests reach the rule
 * through a stream and through a file on disk, where the source may be too short or absent. The
 * last test reads the version fields back one by one.
 */
#include "tessara/container/TessaraFileHeader.h"

#include "common/ZVTestClassicalBlockWriter.h"
#include "common/ZVTestTempFolder.h"
#include "support/ZVFileSpec.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// The expected generation and isRaster are compared only in rows whose status is 0.
struct GenerationCase {
    uint8_t major;
    uint8_t minor;
    int32_t status;
    uint8_t generation;
    bool isRaster;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name a failing row. The int
// casts matter, since a uint8_t would be printed as a character.
void PrintTo(const GenerationCase& c, std::ostream* out) {
    *out << "major " << int(c.major) << " minor " << int(c.minor);
}

class GenerationRule : public testing::TestWithParam<GenerationCase> {};

TEST_P(GenerationRule, FromHeaderBytes) {
    const GenerationCase& c = GetParam();
    // Bytes 6 and 7 must never matter.
    for (uint8_t tail : {0x00, 0x7A, 0xFF}) {
        const uint8_t bytes[8] = {'t', 's', 'r', 'a', c.major, c.minor, tail, tail};
        // No row expects 99, so an output that was never written can be told from one that was.
        uint8_t generation = 99;
        bool isRaster = false;
        EXPECT_EQ(TessaraFileHeader::getGenerationFromHeader(bytes, &generation, &isRaster),
                  c.status);
        if (c.status == 0) {
            EXPECT_EQ(generation, c.generation);
            EXPECT_EQ(isRaster, c.isRaster);
        } else {
            EXPECT_EQ(generation, 99) << "outputs are written only on success";
        }
        // The stored-header query applies the same rule.
        TessaraFileHeader header(bytes);
        // Without this reset, the value left by the static query could satisfy the check below.
        generation = 99;
        EXPECT_EQ(header.getGeneration(&generation, &isRaster), c.status);
        if (c.status == 0) {
            EXPECT_EQ(generation, c.generation);
        }
    }
}

// The rows sit on the edges of the rule: major 3 changes from generation 3 to 4 between minor 3
// and minor 4, major 4 is generation 4 but not raster, and majors 0 and 5 lie just outside the
// accepted range.
INSTANTIATE_TEST_SUITE_P(
    Table, GenerationRule,
    testing::Values(GenerationCase{1, 0, 0, 2, true}, GenerationCase{2, 9, 0, 2, true},
                    GenerationCase{3, 0, 0, 3, true}, GenerationCase{3, 3, 0, 3, true},
                    GenerationCase{3, 4, 0, 4, true}, GenerationCase{3, 255, 0, 4, true},
                    GenerationCase{4, 0, 0, 4, false}, GenerationCase{0, 0, 50614, 0, false},
                    GenerationCase{5, 0, 50614, 0, false},
                    GenerationCase{255, 4, 50614, 0, false}));

TEST(TessaraFileHeader, WrongMagicIsNotATessaraFile) {
    // Only the fourth byte is wrong. Version 3.4 would be accepted, so the status must come from
    // the magic.
    const uint8_t bytes[8] = {'t', 's', 'r', 'b', 3, 4, 0, 'a'};
    uint8_t generation = 0;
    bool isRaster = false;
    EXPECT_EQ(TessaraFileHeader::getGenerationFromHeader(bytes, &generation, &isRaster), 50607);
}

TEST(TessaraFileHeader, StreamSniffingLeavesTheStreamAtTheStart) {
    const std::vector<uint8_t> file = {'t', 's', 'r', 'a', 3, 4, 0, 'a', 1, 2, 3};
    auto stream = ZVTestClassicalBlockWriter::streamOver(file);
    // From position 5 only six bytes are left, too few for a header, so success shows that the
    // query goes back to the start before it reads.
    ASSERT_EQ(stream->seek(5, ZVIO_SEEK_START), 0);
    uint8_t generation = 0;
    bool isRaster = false;
    EXPECT_EQ(TessaraFileHeader::getGenerationFromStream(*stream, &generation, &isRaster), 0);
    EXPECT_EQ(generation, 4);
    EXPECT_EQ(stream->tell(), 0);
}

TEST(TessaraFileHeader, ShortStreamIsAnInvalidFormatNotAnIOError) {
    // Seven bytes with a good magic and version: the length alone causes the refusal.
    const std::vector<uint8_t> file = {'t', 's', 'r', 'a', 3, 4, 0};
    auto stream = ZVTestClassicalBlockWriter::streamOver(file);
    uint8_t generation = 0;
    bool isRaster = false;
    EXPECT_EQ(TessaraFileHeader::getGenerationFromStream(*stream, &generation, &isRaster), 50607);
}

TEST(TessaraFileHeader, FileSniffing) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("image.tg3");
    // The explicit length keeps the zero byte and the letter after it; a plain C string would end
    // after six bytes.
    ZVTestTempFolder::writeFile(path, std::string("tsra\x03\x02\x00q", 8));
    uint8_t generation = 0;
    bool isRaster = false;
    EXPECT_EQ(TessaraFileHeader::getGenerationFromFile(ZVFileSpec(path.c_str(), 1), &generation,
                                                       &isRaster),
              0);
    EXPECT_EQ(generation, 3);
    EXPECT_TRUE(isRaster);
}

TEST(TessaraFileHeader, FileThatCannotBeOpenedIsReportedAsSuch) {
    ZVTestTempFolder folder;
    uint8_t generation = 0;
    bool isRaster = false;
    EXPECT_EQ(TessaraFileHeader::getGenerationFromFile(
                  ZVFileSpec(folder.file("missing.tg4").c_str(), 1), &generation, &isRaster),
              ZVI_STS_TessaraReaders_CannotOpenFile);
}

TEST(TessaraFileHeader, FileVersionBytes) {
    // The last two bytes, which the generation rule ignores, come back here as micro and letter.
    const uint8_t bytes[8] = {'t', 's', 'r', 'a', 3, 0, 26, 'u'};
    TessaraFileHeader header(bytes);
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t micro = 0;
    char letter = 0;
    EXPECT_EQ(header.getFileVersion(&major, &minor, &micro, &letter), 0);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(micro, 26);
    EXPECT_EQ(letter, 'u');
}

} // namespace
