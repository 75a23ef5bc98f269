// The file header and the segment walk over files of the test-only writer:
// versions, lengths, segment placement, NITF 2.0 labels and security, and
// malformed or truncated headers refused cleanly.
#include "common/nitf/ZVTestNitfOpen.h"
#include "common/nitf/ZVTestNitfWriter.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "nitf/NITFReaderManager.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace Zenvarlabs;
using namespace Zenvarlabs::Nitf;

namespace {

// The block is as large as the image, so a single block covers it. With one byte for each pixel,
// size 8 gives 64 data bytes and size 16 gives 256, the lengths that the segment walk is checked
// against.
ZVTestNitfImage grayImage(uint32_t size = 8) {
    ZVTestNitfImage image;
    image.rows = size;
    image.cols = size;
    image.nppbh = size;
    image.nppbv = size;
    image.data = std::string(size * size, '\x11');
    return image;
}

} // namespace

// The file type and the version string are judged as a pair: "02.00" is good after NITF but not
// after NSIF. NITF 02.10 and NSIF 01.00 both become version 3, and 01.10 has a status of its own,
// apart from that of an invalid file.
TEST(NitfFileHeaderTest, VersionsFromFhdrAndFver) {
    struct Case {
        const char* fhdr;
        const char* fver;
        int32_t status;
        int32_t version;
    };
    const Case cases[] = {
        {"NITF", "02.10", 0, 3},
        {"NITF", "02.00", 0, 2},
        {"NSIF", "01.00", 0, 3},
        {"NSIF", "02.00", ZVI_STS_NITF_InvalidFile, 0},
        {"NITF", "01.10", ZVI_STS_NITF_Version11, 0},
        {"NITX", "02.10", ZVI_STS_NITF_InvalidFile, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fhdr) + c.fver);
        // The 2.0 layout for "02.00", the 2.1 layout otherwise.
        ZVTestNitfWriter writer(std::string(c.fver) == "02.00" ? 2 : 3);
        writer.images.push_back(grayImage());
        // The overrides put the given text into the named header fields, so a case can declare
        // something that the writer would not.
        writer.overrides = {{"FHDR", c.fhdr}, {"FVER", c.fver}};
        auto file = zvTestNitfOpen(writer.build());
        EXPECT_EQ(c.status, file->status);
        // The manager is asked for its contents only after a successful open.
        if (c.status == 0) {
            EXPECT_EQ(c.version, file->manager->getVersion());
            EXPECT_EQ(1, file->manager->getNumImageSegments());
        }
    }
}

TEST(NitfFileHeaderTest, FileLengthMustMatchUnlessAllNines) {
    ZVTestNitfWriter writer;
    writer.images.push_back(grayImage());
    // The first build, without overrides, is there to learn the true length. FL has a fixed width
    // of 12 digits, so replacing its value later does not change the size of the file.
    const std::string good = writer.build();
    const std::string size = std::to_string(good.size());
    struct Case {
        std::string fl;
        int32_t status;
    };
    // The first row pads the true length with zeros to 12 digits, so a three-digit length gets
    // nine of them. The nines mean that the length is unknown, and the comparison with the real
    // size is then dropped.
    const Case cases[] = {
        {std::string(12 - size.size(), '0') + size, 0},
        {"999999999999", 0},
        // A file shorter than its FL is truncated; a longer one is not NITF.
        {std::string(12 - size.size(), '0') + std::to_string(good.size() + 1),
         ZVI_STS_NITF_ReadFailed},
        {std::string(12 - size.size(), '0') + std::to_string(good.size() - 1),
         ZVI_STS_NITF_InvalidFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fl);
        writer.overrides = {{"FL", c.fl}};
        EXPECT_EQ(c.status, zvTestNitfOpen(writer.build())->status);
    }
}

TEST(NitfFileHeaderTest, AllNinesLengthsAreTheUnsupportedStreamingForm) {
    struct Case {
        const char* field;
        std::string value;
    };
    // Each value has as many nines as its field has digits, such as 6 for LISH001 and 10 for
    // LI001. In contrast to FL, where nines are accepted, a segment of unknown length cannot be
    // stepped over to reach the next one.
    const Case cases[] = {
        {"LISH001", "999999"}, {"LI001", "9999999999"}, {"LTSH001", "9999"},
        {"LT001", "99999"},    {"LDSH001", "9999"},     {"LD001", "999999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        ZVTestNitfWriter writer;
        // An image, a text and a DES are all present so that each of the six length fields exists
        // in the header. One is overridden at a time, which shows that each is checked by itself.
        writer.images.push_back(grayImage());
        writer.texts.push_back(ZVTestNitfText{"TXT0001", "t", "STA", "hello"});
        writer.dess.push_back(ZVTestNitfDes{"TEST_DES", "", 0, "data"});
        writer.overrides = {{c.field, c.value}};
        EXPECT_EQ(ZVI_STS_NITF_Streaming, zvTestNitfOpen(writer.build())->status);
    }
}

// Segments follow each other from HL on, each subheader followed by its data,
// kind after kind.
TEST(NitfFileHeaderTest, SegmentsAreWalkedFromTheHeaderLength) {
    ZVTestNitfWriter writer;
    // The two images differ in size, so using one image's length for the other would show up in
    // the offsets below.
    writer.images.push_back(grayImage(8));
    writer.images.push_back(grayImage(16));
    writer.texts.push_back(ZVTestNitfText{"TXT0001", "title", "STA", "some text"});
    writer.dess.push_back(ZVTestNitfDes{"PLAIN_DES", "", 0, "0123456789"});
    writer.reserved = 2;
    auto file = zvTestNitfOpen(writer.build());
    ASSERT_EQ(0, file->status);
    NITFReaderManager& m = *file->manager;
    ASSERT_EQ(2, m.getNumImageSegments());
    ASSERT_EQ(1, m.getNumTextSegments());
    ASSERT_EQ(1, m.getNumDataSegments());
    ASSERT_EQ(2, m.getNumReservedSegments());
    // The header length is where the first subheader starts. From there each offset is the
    // previous one plus a length, so a single wrong length moves what comes after it.
    const uint64_t hl = static_cast<uint64_t>(m.getFileHeader()->getHeaderLength());
    const ImageSegment* first = m.getImageSegment(1);
    const ImageSegment* second = m.getImageSegment(2);
    EXPECT_EQ(hl, first->getSubheaderOffset());
    EXPECT_EQ(first->getSubheaderOffset() + first->getSubheaderLength(), first->getDataOffset());
    EXPECT_EQ(64u, first->getDataLength());
    EXPECT_EQ(first->getDataOffset() + 64, second->getSubheaderOffset());
    // The 16 by 16 image has 256 data bytes. The text subheader begins right behind them, since
    // there are no graphics between the images and the texts.
    EXPECT_EQ(second->getDataOffset() + 256, m.getTextSegment(1)->getSubheaderOffset());
    EXPECT_EQ("some text", std::string(m.getTextSegment(1)->getText().begin(),
                                       m.getTextSegment(1)->getText().end()));
    // A DES that is not an overflow DES has no DESOFLW: DESSHL follows the
    // security group at once.
    EXPECT_EQ("", m.getDataSegment(1)->getOverflowedHeader());
    EXPECT_EQ(10u, m.getDataSegment(1)->getData().size());
    // The id comes back with the blanks that fill its field, so a comparison has to include them.
    EXPECT_EQ("TEST                     ", m.getReservedSegment(2)->getId());
    EXPECT_EQ(16u, second->getNumRows());
    // Numbers outside the tables are answered with none.
    EXPECT_EQ(nullptr, m.getImageSegment(0));
    // Segment numbers start at 1 and end at the count: with two images, 0 and 3 give null, and so
    // does graphic 1 when there are none. Callers must check the pointer before using it.
    EXPECT_EQ(nullptr, m.getImageSegment(3));
    EXPECT_EQ(nullptr, m.getGraphicSegment(1));
    EXPECT_EQ(nullptr, m.getImageId(3));
    EXPECT_STREQ("IMAGE0001 ", m.getImageId(2));
    // The comparison is limited to nine characters, the 4 of the file type and the 5 of the
    // version, because the prefix may go on behind them.
    EXPECT_EQ(std::string("NITF02.10"), std::string(m.getHeaderPrefix(), 9));
}

TEST(NitfFileHeaderTest, Nitf20LabelsLongSecurityAndOriginator) {
    ZVTestNitfWriter writer(2);
    writer.longSecurity = true;
    // This name has 26 characters, so it is read back with one blank to fill the 27 of the 2.0
    // field.
    writer.oname = "An originator of 27 chars.";
    writer.images.push_back(grayImage());
    writer.labels.push_back(ZVTestNitfLabel{"LABEL1", "label text"});
    auto file = zvTestNitfOpen(writer.build());
    ASSERT_EQ(0, file->status);
    NITFReaderManager& m = *file->manager;
    EXPECT_EQ(2, m.getVersion());
    EXPECT_EQ(1, m.getNumLabelSegments());
    EXPECT_EQ("label text", std::string(m.getLabelSegment(1)->getText().begin(),
                                        m.getLabelSegment(1)->getText().end()));
    // A NITF 2.0 header has no background colour field, and black is reported in its place.
    const std::array<uint8_t, 3> black{0, 0, 0};
    EXPECT_EQ(black, m.getFileHeader()->getBackgroundColor());
    EXPECT_STREQ("An originator of 27 chars. ", m.getFileIdentFields()->getOriginatorName());
    ASSERT_NE(nullptr, m.getFileSecurityFields()->getWholeGroup());
    // The long form of the security group is 167 + 40 = 207 characters. It must have the same
    // length in the parsed fields and in the metadata record.
    EXPECT_EQ(207u, std::string(m.getFileSecurityFields()->getWholeGroup()).size());
    ZVIMetadataDatabase database;
    ASSERT_EQ(0, m.getFileHeader()->writeMetadata(database));
    EXPECT_EQ(207u, zvTestNitfText(&database, "NITF::FH000::SECURITY").size());
    EXPECT_EQ(0, m.getLabelSegment(1)->writeMetadata(database));
}

TEST(NitfFileHeaderTest, Nitf21OriginatorIsWidenedAndBackgroundKept) {
    ZVTestNitfWriter writer;
    // The name has 10 characters and the 2.1 field 24, but it is handed out with 17 blanks, 27 in
    // all. Callers thus see the same length for either version.
    writer.oname = "Originator";
    writer.security = {{"SCLAS", "S"}, {"SCODE", "CODE"}};
    writer.images.push_back(grayImage());
    auto file = zvTestNitfOpen(writer.build());
    ASSERT_EQ(0, file->status);
    const std::array<uint8_t, 3> background{0x00, 0x7F, 0xFF};
    EXPECT_EQ(background, file->manager->getFileHeader()->getBackgroundColor());
    EXPECT_EQ("Originator" + std::string(17, ' '),
              file->manager->getFileIdentFields()->getOriginatorName());
    ZVIMetadataDatabase database;
    ASSERT_EQ(0, file->manager->getFileHeader()->writeMetadata(database));
    EXPECT_EQ("S", zvTestNitfText(&database, "NITF::FH000::SCLAS"));
    // SCODE is 11 characters wide, so the four of "CODE" are followed by seven blanks. The blank
    // OPHONE below gets no record at all.
    EXPECT_EQ("CODE       ", zvTestNitfText(&database, "NITF::FH000::SCODE"));
    EXPECT_EQ("NITF", zvTestNitfText(&database, "NITF::FH000::FHDR"));
    EXPECT_EQ("<absent>", zvTestNitfText(&database, "NITF::FH000::OPHONE"));
}

// A legal header far longer than any fixed window: user-defined header data
// of 99,996 bytes whose last TRE is still found.
TEST(NitfFileHeaderTest, LongUserDefinedHeaderDataIsReadWhole) {
    ZVTestNitfWriter writer;
    // A TRE starts with 11 bytes, a tag of 6 and a length of 5. The filler has 99,996 - 11 - 11 -
    // 4 = 99,970 bytes of data and so takes 99,981, and the last TRE takes 15. With the 3 overflow
    // digits that UDHDL also counts, the total is 99,999, the most its five digits can hold.
    const std::string filler = zvTestNitfTre("FILLER", std::string(99996 - 11 - 11 - 4, 'f'));
    writer.udhd = filler + zvTestNitfTre("LASTTR", "tail");
    ASSERT_EQ(99996u, writer.udhd.size());
    writer.images.push_back(grayImage());
    auto file = zvTestNitfOpen(writer.build());
    ASSERT_EQ(0, file->status);
    ZVIMetadataDatabase database;
    ASSERT_EQ(0, file->manager->getFileHeader()->writeMetadata(database));
    const ZVIMetadataRecord* record = nullptr;
    ASSERT_EQ(0, database.getRecord("NITF::FH000::TRE_LASTTR", &record));
    EXPECT_EQ(4u, record->getElementCount());
    uint32_t count = 0;
    // The record's bytes carry no terminator to rely on, so the string is built with the count
    // that the call returns.
    const auto* bytes = static_cast<const char*>(record->getVectorData(&count));
    ASSERT_NE(nullptr, bytes);
    EXPECT_EQ("tail", std::string(bytes, count));
}

TEST(NitfFileHeaderTest, MalformedHeadersAreRefused) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> overrides;
        int32_t status;
    };
    // The status tells a contradiction from a shortage. A user data length of 2 cannot even hold
    // the 3 overflow digits, so the file is invalid. 999 texts need 999 × 9 = 8,991 bytes of
    // length fields, which the header does not have, so reading fails.
    const Case cases[] = {
        {"encrypted", {{"ENCRYP", "1"}}, ZVI_STS_NITF_Encrypted},
        {"HL beyond the file", {{"HL", "999998"}}, ZVI_STS_NITF_InvalidFile},
        {"HL inside the fixed fields", {{"HL", "000100"}}, ZVI_STS_NITF_InvalidFile},
        {"image beyond the file", {{"LI001", "0000100000"}}, ZVI_STS_NITF_ReadFailed},
        {"user data length 2", {{"UDHDL", "00002"}}, ZVI_STS_NITF_InvalidFile},
        {"negative count", {{"NUMI", "-01"}}, ZVI_STS_NITF_InvalidFile},
        {"counts beyond the header", {{"NUMT", "999"}}, ZVI_STS_NITF_ReadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new writer for each case keeps one override from reaching the next, so the status
        // belongs to the one field that was changed.
        ZVTestNitfWriter writer;
        writer.images.push_back(grayImage());
        writer.overrides = c.overrides;
        EXPECT_EQ(c.status, zvTestNitfOpen(writer.build())->status);
    }
    // Nine bytes hold a valid file type and version and nothing else, so recognising the prefix is
    // not enough to open a file.
    auto shortFile = zvTestNitfOpen("NITF02.10");
    EXPECT_NE(0, shortFile->status);
}

// Every truncation of a file with segments of each kind fails cleanly; the
// sanitizers watch every read.
TEST(NitfFileHeaderTest, EveryTruncationFailsCleanly) {
    ZVTestNitfWriter writer;
    // User header data, an image TRE, a text, an overflow DES and a reserved segment are put into
    // one file so that the cuts fall into the parsing code of each.
    writer.udhd = zvTestNitfTre("ABCDEF", "12345");
    ZVTestNitfImage image = grayImage(4);
    image.ixshd = zvTestNitfTre("USE00A", std::string(107, '0'));
    writer.images.push_back(image);
    writer.texts.push_back(ZVTestNitfText{"TXT0001", "t", "STA", "hello"});
    writer.dess.push_back(ZVTestNitfDes{"TRE_OVERFLOW", "UDHD", 1, zvTestNitfTre("X", "yy")});
    writer.reserved = 1;
    // The file length field does not give a truncation away.
    writer.overrides = {{"FL", "999999999999"}};
    const std::string bytes = writer.build();
    // The whole file must open first. Otherwise the loop would pass for a reason that has nothing
    // to do with the cuts.
    ASSERT_EQ(0, zvTestNitfOpen(bytes)->status);
    // The lengths run from 0, the empty file, to one byte short of the whole. The ASSERT stops at
    // the first cut that opens and names its length.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        auto file = zvTestNitfOpen(bytes.substr(0, length));
        ASSERT_NE(0, file->status) << "length " << length;
    }
}

// A file cut short says so, wherever the cut: inside the header's fields
// (right before the encryption flag too, which a cut file does not set) or
// after them, when the header declares more bytes than the file holds.
TEST(NitfFileHeaderTest, TruncatedFilesSayTheyAreTruncated) {
    ZVTestNitfWriter writer;
    writer.images.push_back(grayImage());
    const std::string bytes = writer.build();
    // Cuts inside the header share one text without any sizes, because the declared length may not
    // have been read yet when the data ends.
    const std::string insideTheHeader =
        "error reading file [51204] (the file is truncated: it ends inside its header)";
    struct Case {
        const char* name;
        std::size_t length;
        // FL of the file, or "" for the writer's.
        std::string fl;
        std::string message;
    };
    // In the 2.1 layout the security group covers bytes 119 to 285 and the encryption flag is byte
    // 296, so a cut to 296 bytes ends just before it. FL takes bytes 342 to 353, and a cut at 350
    // leaves it incomplete. Only the last row keeps the whole header, so its message can give both
    // the size found and the size declared.
    const Case cases[] = {
        {"in the file type", 9, "", insideTheHeader},
        {"in the security group", 200, "", insideTheHeader},
        {"before the encryption flag", 296, "", insideTheHeader},
        {"before the encryption flag, FL unknown", 296, "999999999999", insideTheHeader},
        {"in FL", 350, "", insideTheHeader},
        {"in the image data", bytes.size() - 5, "",
         "error reading file [51204] (the file is truncated: " + std::to_string(bytes.size() - 5) +
             " of the " + std::to_string(bytes.size()) + " bytes its header declares)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes a copy, so an FL set for one row does not stay for the rows after it.
        ZVTestNitfWriter cut = writer;
        if (!c.fl.empty()) {
            cut.overrides["FL"] = c.fl;
        }
        const int32_t status = zvTestNitfOpen(cut.build().substr(0, c.length))->status;
        EXPECT_EQ(ZVI_STS_NITF_ReadFailed, status);
        // The same status code yields different texts here, one of them with the sizes of this
        // very file. The details are therefore kept outside the code, and the message should be
        // fetched before another file is opened.
        EXPECT_EQ(c.message, zvStatusMessage(status));
    }
}

TEST(NitfFileHeaderTest, GraphicAndSymbolSegments) {
    struct Case {
        int32_t version;
        const char* sfmt;
        const char* scolor;
        int32_t nelut;
        int32_t status;
    };
    // The formats depend on the version: "D" is refused in a 2.1 file with a status of its own,
    // while "B" and "O" are accepted in 2.0. The 2.0 rows also vary the colour code and the number
    // of table entries, 2 with "C" and 3 with "G".
    const Case cases[] = {
        {3, "C", " ", 0, 0},
        {3, "D", " ", 0, ZVI_STS_NITF_GraphicVersion},
        // A NITF 2.0 bitmap symbol with a colour table of two entries.
        {2, "B", "C", 2, 0},
        {2, "B", "G", 3, 0},
        {2, "O", "C", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + c.sfmt + c.scolor);
        ZVTestNitfWriter writer(c.version);
        writer.images.push_back(grayImage());
        writer.graphics.push_back(ZVTestNitfGraphic{c.sfmt, c.scolor, c.nelut, "CGM"});
        // The text behind the graphic makes the walk go on past it: the open succeeds only if the
        // next segment is found too.
        writer.texts.push_back(ZVTestNitfText{"TXT0001", "t", "STA", "after"});
        auto file = zvTestNitfOpen(writer.build());
        EXPECT_EQ(c.status, file->status);
        if (c.status == 0) {
            EXPECT_EQ(1, file->manager->getNumGraphicSegments());
            // The format is handed out as the letter stored in the file, not translated into a
            // common name for both versions.
            EXPECT_EQ(c.sfmt, file->manager->getGraphicSegment(1)->getFormat());
            EXPECT_EQ(1, file->manager->getNumTextSegments());
        }
    }
}
