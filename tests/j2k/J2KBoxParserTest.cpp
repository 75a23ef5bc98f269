// The JP2/JPX box parser on files built here box by box: lengths of every
// form, super-boxes, the signature and file-type rules, and UUID boxes.
#include "j2k/J2KBoxParser.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

// Writes the low 32 bits, most significant byte first: 4000 becomes 00 00 0F A0. Higher bits are
// masked off, so a 64-bit value takes two calls, one for each half.
std::string be32(uint64_t v) {
    return {char((v >> 24) & 0xFF), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

// A box with a 32-bit length.
std::string box(const std::string& type, const std::string& contents) {
    // The length counts the 8 header bytes too: the 14 bytes of ihdr contents below give 22.
    return be32(8 + contents.size()) + type + contents;
}

// A box with the extended 64-bit length.
std::string xlBox(const std::string& type, const std::string& contents) {
    // The header is 16 bytes here: a length field of 1, the type, then the real length in 8 bytes,
    // high half first.
    const uint64_t length = 16 + contents.size();
    return be32(1) + type + be32(length >> 32) + be32(length & 0xFFFFFFFF) + contents;
}

// These four boxes take 12, 24, 30 and 16 bytes. Most expected offsets are computed from their
// sizes, but the file-type cases below spell out offset 12, the size of the signature box.
const std::string kSignature = box("jP  ", std::string("\x0D\x0A\x87\x0A", 4));
const std::string kFtyp = box("ftyp", "jp2 " + be32(0) + "jp2 " + "jpx ");
const std::string kHeader = box("jp2h", box("ihdr", std::string(14, '\0')));
const std::string kCodestream = box("jp2c", std::string("\xFF\x4F\xFF\x51", 4) + "rest");

// The stream lives only during this call, so callers can inspect the structure but not read box
// contents; the UUID test keeps its own stream for that. The cast is there because initialize()
// takes a pointer to non-const bytes.
ZVStatus parse(const std::string& bytes, J2KFileStructure* structure) {
    ZVIOMemStream stream;
    EXPECT_EQ(stream.initialize(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())),
                                bytes.size()),
              0);
    EXPECT_EQ(stream.open(), 0);
    return zvParseJ2KBoxes(&stream, structure);
}

// The kind from the first bytes, read from the stream's position, which it
// keeps: reserved markers (0xFF30 - 0xFF3F) may stand between SOC and SIZ.
TEST(J2KBoxParserTest, FormatFromTheFirstBytes) {
    const std::string soc("\xFF\x4F", 2);
    const std::string siz("\xFF\x51", 2);
    const std::string reserved("\xFF\x30", 2);
    std::string manyReserved;
    // Makes 33 markers, which detection must give up on, while the case with two of them before
    // SIZ is still a codestream.
    for (int i = 0; i <= 32; ++i) {
        manyReserved += reserved;
    }
    struct Case {
        const char* what;
        std::string bytes;
        J2KFormatKind kind;
    };
    const std::vector<Case> cases = {
        {"JP2 signature", kSignature + kFtyp, ZV_J2K_FORMAT_FAMILY},
        {"codestream", soc + siz + "rest", ZV_J2K_FORMAT_CODESTREAM},
        {"SOC and SIZ only", soc + siz, ZV_J2K_FORMAT_CODESTREAM},
        {"reserved markers before SIZ", soc + reserved + std::string("\xFF\x3F", 2) + siz + "rest",
         ZV_J2K_FORMAT_CODESTREAM},
        {"too many of them", soc + manyReserved + siz + "rest", ZV_J2K_FORMAT_NONE},
        {"another marker before SIZ", soc + std::string("\xFF\x52", 2) + siz, ZV_J2K_FORMAT_NONE},
        {"SOC alone", soc, ZV_J2K_FORMAT_NONE},
        {"text", "not JPEG 2000", ZV_J2K_FORMAT_NONE},
    };
    for (const Case& c : cases) {
        // The two extra bytes put the data at position 2, so a detection that went back to the
        // start of the stream would see "ab" and fail.
        const std::string bytes = "ab" + c.bytes;
        ZVIOMemStream stream;
        ASSERT_EQ(stream.initialize(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())),
                                    bytes.size()),
                  0);
        ASSERT_EQ(stream.open(), 0);
        ASSERT_EQ(stream.seek(2, ZVIO_SEEK_START), 0);
        // Only the signature case expects this starting value; in the others a call that left the
        // kind unset would fail.
        J2KFormatKind kind = ZV_J2K_FORMAT_FAMILY;
        // Data of no known kind is not an error: the status stays 0, even for a stream that ends
        // after SOC, and the kind alone says so.
        EXPECT_EQ(zvDetectJpeg2000Format(&stream, &kind), 0) << c.what;
        EXPECT_EQ(kind, c.kind) << c.what;
        EXPECT_EQ(stream.tell(), 2) << c.what;
    }
}

TEST(J2KBoxParserTest, WellFormedFiles) {
    J2KFileStructure s;
    ASSERT_EQ(parse(kSignature + kFtyp + kHeader + kCodestream, &s), 0);
    EXPECT_EQ(s.brand, zvBoxType("jp2 "));
    EXPECT_EQ(s.compatibility, (std::vector<uint32_t>{zvBoxType("jp2 "), zvBoxType("jpx ")}));
    ASSERT_EQ(s.boxes.size(), 5u); // jP, ftyp, jp2h, ihdr inside it, jp2c
    EXPECT_EQ(s.boxes[3].type, zvBoxType("ihdr"));
    // Boxes are listed in file order, a parent before its children. Depth counts from 0 at the top
    // level, and parent is an index into the same list, here jp2h at 2.
    EXPECT_EQ(s.boxes[3].depth, 1);
    EXPECT_EQ(s.boxes[3].parent, 2);
    ASSERT_EQ(s.codestreams.size(), 1u);
    // The offset is that of the contents, not of the box: 12 + 24 + 30 + 8 = 74. The length of 8
    // leaves out the header as well.
    const std::size_t at = kSignature.size() + kFtyp.size() + kHeader.size() + 8;
    EXPECT_EQ(s.codestreams[0].offset, at);
    EXPECT_EQ(s.codestreams[0].length, 8u);

    // An extended length, and a last box running to the end of the file
    // (length 0); two codestreams are both counted.
    const std::string toEnd = be32(0) + "jp2c" + std::string("\xFF\x4F\xFF\x51xyz", 7);
    ASSERT_EQ(parse(kSignature + kFtyp + xlBox("jp2h", box("ihdr", std::string(14, '\0'))) +
                        kCodestream + toEnd,
                    &s),
              0);
    // The same structure is filled again, so 2 rather than 3 also shows that the first parse's
    // results were dropped.
    ASSERT_EQ(s.codestreams.size(), 2u);
    EXPECT_EQ(s.codestreams[1].length, 7u);
    // The inner ihdr box is 8 + 14 = 22 bytes; the 16-byte extended header of jp2h is not counted.
    EXPECT_EQ(s.boxes[2].contentLength, 22u);
}

// Every malformed structure is refused with 50952, none read past the data.
TEST(J2KBoxParserTest, MalformedFilesAreRefused) {
    // One super-box wrapped kJ2KMaxBoxDepth times makes one more level than the limit. Each
    // wrapper adds 8 bytes in front, so the refused innermost asoc starts 8 * kJ2KMaxBoxDepth
    // bytes after the outermost.
    std::string deep = box("asoc", box("lbl ", "x"));
    for (int i = 0; i < kJ2KMaxBoxDepth; ++i) {
        deep = box("asoc", deep);
    }
    // Wrapped one time fewer, this has exactly as many super-boxes as the limit permits, with a
    // plain box inside the last, and must parse. Together the two pin the limit from both sides.
    std::string allowed = box("asoc", box("lbl ", "x"));
    for (int i = 0; i < kJ2KMaxBoxDepth - 1; ++i) {
        allowed = box("asoc", allowed);
    }
    J2KFileStructure s;
    ASSERT_EQ(parse(kSignature + kFtyp + allowed + kCodestream, &s), 0);

    // Header at 0, 12, 32, ...: the message names the box, its offset and
    // what is wrong with it.
    const std::size_t after = kSignature.size() + kFtyp.size();
    const std::string at = std::to_string(after);
    // The excess is the declared length less the bytes there are. A jp2c box of 4000 with 8 header
    // bytes and "abcd" is 4000 - 12 = 3988 too long; an ihdr of 100 in the 22 bytes its jp2h holds
    // is 78 too long. With the extended length, 17 bytes are present: the 16-byte header and "x".
    const struct {
        const char* what;
        std::string bytes;
        std::string detail;
    } cases[] = {
        {"no signature", kFtyp + kHeader + kCodestream, "no signature box at the start"},
        {"no file-type box", kSignature + kHeader + kCodestream,
         "no file-type box after the signature"},
        {"file-type box too short", kSignature + box("ftyp", "jp2 ") + kCodestream,
         "\"ftyp\" box at offset 12: 4 bytes, not a brand"},
        {"file-type box of a partial brand",
         kSignature + box("ftyp", "jp2 " + be32(0) + "jp") + kCodestream,
         "\"ftyp\" box at offset 12: 10 bytes"},
        {"no codestream", kSignature + kFtyp + kHeader, "no contiguous codestream box"},
        {"length past the file", kSignature + kFtyp + be32(4000) + "jp2c" + "abcd",
         "\"jp2c\" box at offset " + at + ": 3988 bytes longer than the file"},
        {"length below the header", kSignature + kFtyp + be32(5) + "jp2c" + kCodestream,
         "\"jp2c\" box at offset " + at + ": length 5, shorter than its 8-byte header"},
        {"extended length below its header",
         kSignature + kFtyp + be32(1) + "jp2c" + be32(0) + be32(12) + kCodestream,
         "\"jp2c\" box at offset " + at + ": length 12, shorter than its 16-byte header"},
        {"extended length past the file",
         kSignature + kFtyp + be32(1) + "jp2c" + be32(0x7FFFFFFF) + be32(0) + "x",
         "\"jp2c\" box at offset " + at + ": " + std::to_string((0x7FFFFFFFull << 32) - 17) +
             " bytes longer than the file"},
        {"sub-box longer than its parent",
         kSignature + kFtyp + box("jp2h", be32(100) + "ihdr" + std::string(14, '\0')) + kCodestream,
         "\"ihdr\" box at offset " + std::to_string(after + 8) + ": 78 bytes longer than its " +
             "\"jp2h\" box at offset " + at},
        {"truncated box header", kSignature + kFtyp + kCodestream + std::string(3, '\0'),
         "box header at offset " + std::to_string(after + kCodestream.size()) +
             " cut short by the end of the file (3 bytes left)"},
        {"super-boxes nested too deep", kSignature + kFtyp + deep + kCodestream,
         "\"asoc\" box at offset " + std::to_string(after + 8 * kJ2KMaxBoxDepth) +
             ": super-boxes nested more than 16 deep"},
        {"type of control bytes past the file", kSignature + kFtyp + be32(4000) + "j\x01\n\x7F",
         "\"j\\x01\\x0A\\x7F\" box at offset " + at + ": 3992 bytes longer than the file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.bytes, &s), 50952) << c.what;
        // The lookup takes only the code yet returns the detail of the parse just made, so it must
        // come before the next case is parsed.
        const std::string message = zvStatusMessage(50952);
        // The search text has no closing parenthesis, so a detail may be only the beginning of
        // what the message says, as in the 10-byte file-type case.
        EXPECT_NE(message.find("JP2: not valid JPEG 2000 file [50952] (" + c.detail),
                  std::string::npos)
            << c.what << ": " << message;
    }
}

TEST(J2KBoxParserTest, UUIDBoxes) {
    const uint8_t wanted[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Differs from the wanted identifier in the last byte only, so a comparison that stopped short
    // of 16 bytes would return "first".
    const uint8_t other[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 99};
    const std::string id(reinterpret_cast<const char*>(wanted), 16);
    const std::string otherId(reinterpret_cast<const char*>(other), 16);
    const std::string bytes = kSignature + kFtyp + box("uuid", otherId + "first") +
                              box("uuid", id + "payload") + kCodestream;
    ZVIOMemStream stream;
    ASSERT_EQ(stream.initialize(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())),
                                bytes.size()),
              0);
    ASSERT_EQ(stream.open(), 0);
    J2KFileStructure s;
    ASSERT_EQ(zvParseJ2KBoxes(&stream, &s), 0);
    std::vector<uint8_t> data;
    ASSERT_EQ(zvFindUUIDBox(&stream, s, wanted, &data), 0);
    // The payload starts after the identifier; its 16 bytes are not returned.
    EXPECT_EQ(std::string(data.begin(), data.end()), "payload");
    const uint8_t missing[16] = {};
    EXPECT_EQ(zvFindUUIDBox(&stream, s, missing, &data), 50911);

    // Boxes too short for an identifier (empty, 5 bytes, 15 bytes) match no
    // identifier and are passed over, before or after the wanted box; an
    // identifier with nothing after it is an empty payload.
    struct Case {
        const char* what;
        std::string boxes;
        ZVStatus status;
        std::string payload;
    };
    const Case cases[] = {
        {"short box before", box("uuid", "short") + box("uuid", id + "p"), 0, "p"},
        {"empty box before", box("uuid", "") + box("uuid", id + "p"), 0, "p"},
        {"15 bytes before", box("uuid", id.substr(0, 15)) + box("uuid", id + "p"), 0, "p"},
        {"short box alone", box("uuid", "short"), 50911, ""},
        {"empty box after", box("uuid", id) + box("uuid", ""), 0, ""},
    };
    for (const Case& c : cases) {
        const std::string file = kSignature + kFtyp + c.boxes + kCodestream;
        ZVIOMemStream in;
        ASSERT_EQ(
            in.initialize(reinterpret_cast<uint8_t*>(const_cast<char*>(file.data())), file.size()),
            0);
        ASSERT_EQ(in.open(), 0);
        ASSERT_EQ(zvParseJ2KBoxes(&in, &s), 0) << c.what;
        // Old bytes in the output show that the call replaces them: the cases expecting an empty
        // payload, found or not, would otherwise keep three zeros.
        data.assign(3, 0);
        EXPECT_EQ(zvFindUUIDBox(&in, s, wanted, &data), c.status) << c.what;
        EXPECT_EQ(std::string(data.begin(), data.end()), c.payload) << c.what;
    }

    // A box that cannot be read (the stream ends inside its identifier)
    // stops the search with 50910.
    ASSERT_EQ(zvParseJ2KBoxes(&stream, &s), 0);
    // The first UUID box begins at 36 and its identifier at 44, so the stream ends at 52 with 8 of
    // the 16 bytes present. The structure comes from the whole file and still lists the full box.
    const std::size_t cut = bytes.find(otherId) + 8;
    ZVIOMemStream cutStream;
    ASSERT_EQ(
        cutStream.initialize(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), cut), 0);
    ASSERT_EQ(cutStream.open(), 0);
    // The wanted box comes later in the list, but the search must not skip the unreadable one, nor
    // report 50911 as if it had looked through all of them.
    EXPECT_EQ(zvFindUUIDBox(&cutStream, s, wanted, &data), 50910);
}

} // namespace
} // namespace Zenvarlabs
