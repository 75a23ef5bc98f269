// The field scanner (exact-width conversions, bounded reads), the
// identification records, the security group and the tag writer.
#include "common/ZVTestCommaLocale.h"
#include "common/nitf/ZVTestNitfOpen.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "nitf/NitfFieldScanner.h"
#include "nitf/NitfIdentFields.h"
#include "nitf/NitfSecurity.h"
#include "nitf/NitfTagWriter.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Zenvarlabs;
using namespace Zenvarlabs::Nitf;

namespace {

// The window is the whole text, so the cursor counts from its first character and a read overruns
// once it asks for more than the text holds. The load is checked with EXPECT because gtest's
// ASSERT macros return without a value and cannot be used in a function that returns one.
FieldScanner scannerOver(const std::string& text) {
    FieldScanner scanner(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(0, scanner.load(0, text.size()));
    return scanner;
}

} // namespace

// Each field converts from exactly its own characters: blanks inside the
// field count towards its width and the next field is never consumed.
TEST(NitfFieldScannerTest, IntegerFieldsConvertExactlyTheirCharacters) {
    // When converts is false the value column is not compared: the test then expects the output
    // variable to be untouched.
    struct Case {
        const char* text;
        uint32_t width;
        bool converts;
        int64_t value;
    };
    const Case cases[] = {
        {"  145", 3, true, 1},   // "  1" then "45": not 145
        {"00042", 5, true, 42},  // leading zeros
        {"  123", 5, true, 123}, // leading blanks
        {"999999999999", 12, true, 999999999999},
        {"-0012", 5, true, -12},
        {"12a45", 5, true, 12}, // stops at the first non-digit
        {"     ", 5, false, 0},
        {"abc", 3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FieldScanner scanner = scannerOver(c.text);
        // The wider field goes through the 64-bit read: 999999999999 does not fit an int32_t,
        // whose largest value is 2147483647. The narrow rows use the overload that reports whether
        // anything was converted.
        if (c.width <= 8) {
            // No row of the table expects -7, so finding it afterwards shows that a failed
            // conversion did not write its output.
            int32_t value = -7;
            EXPECT_EQ(c.converts, scanner.readInt(c.width, &value));
            EXPECT_EQ(c.converts ? c.value : -7, value);
        } else {
            EXPECT_EQ(c.value, scanner.readInt64(c.width));
        }
        // The cursor moves by the full width even if the conversion stops early or fails: "12a45"
        // gives 12 and "abc" gives nothing, yet they end at 5 and 3. Without this, one bad field
        // would shift the fields behind it.
        EXPECT_EQ(c.width, scanner.cursor());
        EXPECT_FALSE(scanner.overran());
    }
    FieldScanner pair = scannerOver("  145");
    EXPECT_EQ(1, pair.readInt(3));
    EXPECT_EQ(45, pair.readInt(2));
}

// Under a locale with a decimal comma, a conversion that follows the locale would stop at the
// point and read "+1.5E+03" as 1. Where that locale cannot be had the test proves nothing, so it
// is skipped rather than passed.
TEST(NitfFieldScannerTest, RealFieldsIgnoreTheProcessLocale) {
    ZVTestCommaLocale comma;
    if (!comma.active()) {
        GTEST_SKIP() << ZVTestCommaLocale::kName << " is not installed";
    }
    // The 21 characters split into widths 8, 6, 5 and 2: "+1.5E+03", "-0.250", " 12.5" and " 7".
    // Nothing separates the first two numbers except the width.
    FieldScanner scanner = scannerOver("+1.5E+03-0.250 12.5 7");
    EXPECT_DOUBLE_EQ(1500.0, scanner.readReal(8));
    EXPECT_DOUBLE_EQ(-0.25, scanner.readReal(6));
    // "12.5 7" in 5 characters: the 7 of the next field is not read.
    EXPECT_DOUBLE_EQ(12.5, scanner.readReal(5));
    EXPECT_DOUBLE_EQ(7.0, scanner.readReal(2));
}

// A match consumes the characters it compared and a mismatch consumes none, so a caller may try
// another literal at the same place.
TEST(NitfFieldScannerTest, ExpectLeavesTheCursorOnAMismatch) {
    FieldScanner scanner = scannerOver("1AB");
    EXPECT_FALSE(scanner.expect("0"));
    EXPECT_EQ(0u, scanner.cursor());
    EXPECT_TRUE(scanner.expect("1A"));
    EXPECT_EQ(2u, scanner.cursor());
    EXPECT_FALSE(scanner.expect("BC")); // runs past the window
    EXPECT_EQ(2u, scanner.cursor());
}

// Reads past the window touch no memory beyond it (the sanitizers watch
// this) and mark the scanner overrun.
TEST(NitfFieldScannerTest, ReadsPastTheWindowAreBoundedAndNoted) {
    // The buffer holds five bytes but the window covers three. A read that ignored the window
    // would return the 4 and the 5 here instead of failing.
    const std::string bytes = "12345";
    FieldScanner scanner(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(0, scanner.load(0, 3));
    // A text field that runs out is filled with blanks to the width asked for: three characters
    // and two blanks for a width of 5.
    EXPECT_EQ("123  ", scanner.readText(5));
    EXPECT_TRUE(scanner.overran());
    // With the cursor at the end of the window, a number reads as 0 and bytes as null, and the
    // cursor stays at 3. As 0 can also be a real value, overran() is what tells the two apart.
    EXPECT_EQ(0, scanner.readInt(4));
    EXPECT_EQ(nullptr, scanner.readBytes(1));
    EXPECT_EQ(3u, scanner.cursor());
    // Bytes 3 to 5 are asked for, but the source ends after byte 4. Loading is refused as a whole
    // rather than cut to the two bytes available.
    EXPECT_EQ(ZVI_STS_NITF_ReadFailed, scanner.load(3, 3));
}

TEST(NitfFieldScannerTest, LoadBeyondTheEndOfAStreamFails) {
    std::string bytes(100, 'x');
    ZVIOMemStream stream;
    ASSERT_EQ(0, stream.initialize(bytes.data(), bytes.size()));
    FieldScanner scanner(&stream);
    // 90 + 10 ends exactly at the stream's 100 bytes and is allowed. 95 + 10 crosses the end, and
    // 200 starts behind it.
    EXPECT_EQ(0, scanner.load(90, 10));
    EXPECT_EQ(ZVI_STS_NITF_ReadFailed, scanner.load(95, 10));
    EXPECT_EQ(ZVI_STS_NITF_ReadFailed, scanner.load(200, 1));
}

TEST(NitfIdentFieldsTest, SettersTakeOnlyTheFieldWidth) {
    FileIdentFields file;
    EXPECT_STREQ("Zenvarlabs", file.getStationId());
    // A string of nine characters is refused, not padded to the ten of the default, and the old
    // value stays in place.
    EXPECT_EQ(ZVI_STS_NITF_BadString, file.setStationId("123456789"));
    EXPECT_STREQ("Zenvarlabs", file.getStationId());
    // The originator has two legal widths, 24 characters in NITF 2.1 and 27 in NITF 2.0. A length
    // between them is refused, and the last accepted name remains.
    EXPECT_EQ(0, file.setOriginatorName(std::string(24, 'a').c_str()));
    EXPECT_EQ(0, file.setOriginatorName(std::string(27, 'b').c_str()));
    EXPECT_EQ(ZVI_STS_NITF_BadString, file.setOriginatorName(std::string(25, 'c').c_str()));
    EXPECT_EQ(std::string(27, 'b'), file.getOriginatorName());

    ImageIdentFields image;
    EXPECT_STREQ("0000000000", image.getImageId());
    EXPECT_EQ(std::string(17, ' '), image.getTargetId());
    // Both calls pass a string of the same 80 characters, so the index alone decides: 8 is taken
    // and 9 is out of range.
    EXPECT_EQ(ZVI_STS_BadParameter, image.setComment(9, std::string(80, 'x').c_str()));
    EXPECT_EQ(0, image.setComment(8, std::string(80, 'x').c_str()));

    TextIdentFields text;
    EXPECT_STREQ("20040930121019", text.getDateTime());
    EXPECT_EQ(std::string(7, ' '), text.getTextId());
}

TEST(NitfSecurityTest, Version20GroupLengthFollowsTheDowngradeField) {
    for (const bool longGroup : {false, true}) {
        SCOPED_TRACE(longGroup);
        // The downgrade field sits after the first 161 characters and is 6 long, which makes 167.
        // The value "999998" announces 40 more, which makes 207.
        std::string group(161, 'A');
        group += longGroup ? "999998" : "000000";
        group += std::string(longGroup ? 40 : 0, 'E');
        // The trailing "NEXT" stands for the following field: a group read with the wrong length
        // would leave the cursor off its start.
        const std::string text = group + "NEXT";
        FieldScanner scanner = scannerOver(text);
        SecurityGroup security(scanner, 2, "NITF::FH000::");
        EXPECT_EQ(longGroup ? 207u : 167u, scanner.cursor());
        ASSERT_NE(nullptr, security.getFields().getWholeGroup());
        EXPECT_EQ(group, security.getFields().getWholeGroup());
        ZVIMetadataDatabase database;
        ASSERT_EQ(0, security.writeMetadata(database));
        EXPECT_EQ(group, zvTestNitfText(&database, "NITF::FH000::SECURITY"));
        // A 2.0 group is written as one record holding its whole text, not as a record for each
        // field.
        EXPECT_EQ(1u, database.getRecordCount());
    }
}

TEST(NitfSecurityTest, Version21WritesSclasAndOnlyTheSetFields) {
    // The 2.1 group has a fixed 167 characters. With nothing but blanks in it, SCLAS is still
    // written, as a blank, while the other fields leave no record.
    std::string blank(167, ' ');
    FieldScanner scanner = scannerOver(blank);
    SecurityGroup security(scanner, 3, "NITF::IM001::");
    EXPECT_EQ(167u, scanner.cursor());
    ZVIMetadataDatabase database;
    ASSERT_EQ(0, security.writeMetadata(database));
    EXPECT_EQ(1u, database.getRecordCount());
    EXPECT_EQ(" ", zvTestNitfText(&database, "NITF::IM001::SCLAS"));

    // The widths are 1 for SCLAS, 2 for SCLSY, 11 for SCODE and 153 for the rest: 167 together.
    // SCODE keeps its trailing blanks, and the blank SCLSY is left out.
    const std::string set = std::string("S").append(2, ' ').append("CODEWORDS  ").append(153, ' ');
    FieldScanner second = scannerOver(set);
    SecurityGroup parsed(second, 3, "NITF::IM001::");
    ZVIMetadataDatabase more;
    ASSERT_EQ(0, parsed.writeMetadata(more));
    EXPECT_EQ("S", zvTestNitfText(&more, "NITF::IM001::SCLAS"));
    EXPECT_EQ("CODEWORDS  ", zvTestNitfText(&more, "NITF::IM001::SCODE"));
    EXPECT_EQ("<absent>", zvTestNitfText(&more, "NITF::IM001::SCLSY"));

    // Fields that were never read start out as "U", unlike a group read from blanks, which keeps
    // its blank SCLAS.
    EXPECT_STREQ("U", SecurityFields().get(SCLAS));
    EXPECT_EQ(nullptr, SecurityFields().getWholeGroup());
}

TEST(NitfTagWriterTest, RecordsReplaceTheirNamesakes) {
    ZVIMetadataDatabase database;
    TagWriter writer("NITF::FH000::", false);
    ASSERT_EQ(0, writer.writeText(database, "FTITLE", "first"));
    // Writing a name again succeeds and replaces the record. The trailing blank survives, so text
    // is stored as given.
    ASSERT_EQ(0, writer.writeText(database, "FTITLE", "second "));
    EXPECT_EQ("second ", zvTestNitfText(&database, "NITF::FH000::FTITLE"));
    // Blank text counts as not set: the call reports success although it adds no record, so its
    // status does not tell whether one exists.
    ASSERT_EQ(0, writer.writeTextIfSet(database, "OPHONE", "     "));
    EXPECT_FALSE(database.hasRecord("NITF::FH000::OPHONE"));
    // The flag puts "TRE_" between the prefix and the tag, so BLOCKA is stored as
    // NITF::IM001::TRE_BLOCKA.
    TagWriter tres("NITF::IM001::", true);
    const uint8_t bytes[] = {1, 2, 3};
    ASSERT_EQ(0, tres.writeBytes(database, "BLOCKA", bytes, 3));
    const ZVIMetadataRecord* record = nullptr;
    ASSERT_EQ(0, database.getRecord("NITF::IM001::TRE_BLOCKA", &record));
    EXPECT_EQ(ZVI_MD_UINT8, record->getValueType());
    EXPECT_EQ(3u, record->getElementCount());
}
