/*
 * Compares the text listings of metadata records, byte for byte in most cases, with the expected
 * output. The full form is produced by a dumper over a whole database or by a free function for
 * one record; the brief form prints one labelled line per described image tag. Output goes to a
 * test stream that keeps its contents in memory and can be told to fail after a given amount.
 * Switches such as the display of the input name are set on the dumper before it writes.
 */
#include "metadata/ZVIMetadataDumper.h"

#include "common/ZVTestCommaLocale.h"
#include "common/ZVTestFaultStream.h"
#include "metadata/ZVIMetadataStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

// The full listing of the database into memory; the write's status in *status.
std::string dump(const ZVIMetadataDatabase& database, bool abbreviate = true,
                 ZVStatus* status = nullptr, bool showInputName = true) {
    // Used here without a write limit, as a plain memory sink whose contents are returned.
    ZVTestFaultStream stream;
    ZVIMetadataDumper dumper(&database, &stream, abbreviate);
    dumper.setShowInputName(showInputName);
    const ZVStatus result = dumper.write();
    // A caller that passes status takes over the check; for the others a failed write is reported
    // here, so that a cut listing is not mistaken for a wrong one.
    if (status != nullptr) {
        *status = result;
    } else {
        EXPECT_EQ(result, ZVI_STS_Success);
    }
    return stream.contents();
}

// The text of one record as it stands inside a database listing, without the "Record n:" line
// before it and the blank line after it.
std::string dumpRecord(const ZVIMetadataRecord& record, bool abbreviate = true) {
    ZVTestFaultStream stream;
    EXPECT_EQ(dumpMetadataRecord(record, &stream, abbreviate), ZVI_STS_Success);
    return stream.contents();
}

// One record of every value type, each printed in its own form: unsigned
// types never come out negative (a UINT32 above 2^31 included), floats with
// six decimals, texts as they are, arrays indexed row-major.
TEST(MetadataDumperTest, PrintsEveryValueType) {
    // The integer values are the limits of their types, or close to them, because that is where a
    // wrong signedness or width shows: 255 read as a signed byte would print as -1.
    const uint8_t u8[] = {0, 255};
    const int8_t s8 = -128;
    const uint16_t u16 = 65535;
    const int16_t s16[] = {-32768, 32767};
    const uint32_t u32 = 4000000000u;
    // Written as a subtraction because 2147483648 does not fit a 32-bit int and the minus sign is
    // applied only after the literal has its type.
    const int32_t s32 = -2147483647 - 1;
    const float f32 = 1.5f;
    // 1/3 is cut to 0.333333 and 1e-7 rounds to 0.000000, so six decimals are a fixed form that
    // can lose small values.
    const double f64[] = {0.0, -1.25, 3.0e9, 1.0 / 3.0, 1e-7, 42.0};
    // Two rows of three: the flat element 3, which is 1/3, is printed as [1][0].
    const uint32_t shape[] = {2, 3};
    const char* texts[] = {"first value", ""};
    struct Case {
        ZVIMetadataRecord record;
        std::string expected;
    };
    const Case cases[] = {
        {ZVIMetadataRecord("TEST::U8", ZVI_MD_UINT8, u8, 2),
         "  Tag: TEST::U8\n  Type: UINT8[2]\n  Data: \n    [0]: 0\n    [1]: 255\n"},
        {ZVIMetadataRecord("TEST::S8", ZVI_MD_SINT8, &s8),
         "  Tag: TEST::S8\n  Type: SINT8[1]\n  Data: \n    [0]: -128\n"},
        {ZVIMetadataRecord("TEST::U16", ZVI_MD_UINT16, &u16),
         "  Tag: TEST::U16\n  Type: UINT16[1]\n  Data: \n    [0]: 65535\n"},
        {ZVIMetadataRecord("TEST::S16", ZVI_MD_SINT16, s16, 2),
         "  Tag: TEST::S16\n  Type: SINT16[2]\n  Data: \n    [0]: -32768\n    [1]: 32767\n"},
        {ZVIMetadataRecord(ZVI_TAG_IMAGE_WIDTH, ZVI_MD_UINT32, &u32),
         "  Tag: IMAGE::WIDTH\n  Type: UINT32[1]\n  Data: \n    [0]: 4000000000\n"},
        {ZVIMetadataRecord("TEST::S32", ZVI_MD_SINT32, &s32),
         "  Tag: TEST::S32\n  Type: SINT32[1]\n  Data: \n    [0]: -2147483648\n"},
        {ZVIMetadataRecord("TEST::F32", ZVI_MD_FLOAT32, &f32),
         "  Tag: TEST::F32\n  Type: FLOAT32[1]\n  Data: \n    [0]: 1.500000\n"},
        {ZVIMetadataRecord("TEST::F64", ZVI_MD_FLOAT64, f64, 2, shape),
         "  Tag: TEST::F64\n  Type: FLOAT64[2][3]\n  Data: \n"
         "    [0][0]: 0.000000\n    [0][1]: -1.250000\n    [0][2]: 3000000000.000000\n"
         "    [1][0]: 0.333333\n    [1][1]: 0.000000\n    [1][2]: 42.000000\n"},
        {ZVIMetadataRecord("TEST::TEXT", ZVI_MD_ASCII, texts, 2),
         "  Tag: TEST::TEXT\n  Type: ASCII[2]\n  Data: \n    [0]: first value\n    [1]: \n"},
    };
    // Each record is checked alone and also added here, so the full listing can be compared with
    // the same expected texts joined together.
    ZVIMetadataDatabase database;
    std::string expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].record.getTagName());
        EXPECT_EQ(dumpRecord(cases[i].record), cases[i].expected);
        ASSERT_EQ(database.add(cases[i].record), ZVI_STS_Success);
        // The number is the position in the database, starting at 0, and a blank line closes each
        // record.
        expected += "Record " + std::to_string(i) + ":\n" + cases[i].expected + "\n";
    }
    EXPECT_EQ(dump(database), expected);

    // A record without elements stops after its data line.
    const uint32_t none = 0;
    // The data pointer is valid and the dimension is 0, so it is the dimension alone that ends the
    // listing after "Data:".
    EXPECT_EQ(dumpRecord(ZVIMetadataRecord("TEST::EMPTY", ZVI_MD_UINT8, u8, 1, &none)),
              "  Tag: TEST::EMPTY\n  Type: UINT8[0]\n  Data: \n");
    // An empty database is a successful listing of no bytes, without any heading.
    EXPECT_EQ(dump(ZVIMetadataDatabase()), "");
}

// A value type without a name prints "UNKNOWN", and its elements, which have
// no form, leave their lines empty without stopping the listing.
TEST(MetadataDumperTest, UnknownValueTypeIsNamedAndSkipped) {
    const uint32_t dims[] = {2};
    // The data pointer is null. The two element lines come from the dimension, not from any data.
    const ZVIMetadataRecord odd("TEST::ODD", static_cast<ZVIMetadataValueType>(7), nullptr, 1,
                                dims);
    EXPECT_EQ(dumpRecord(odd), "  Tag: TEST::ODD\n  Type: UNKNOWN[2]\n  Data: \n    [0]: \n"
                               "    [1]: \n");
    ZVTestFaultStream stream;
    // The single-element function reports the unsupported type as an error, while the listing
    // above it succeeded with empty element lines. Code that needs to know must call this one.
    EXPECT_EQ(printMetadataElement(odd, &stream, 0), ZVI_STS_Metadata_UnsupportedDataType);
    EXPECT_EQ(stream.contents(), "");
    const uint8_t byte = 7;
    // The record has one element, so index 1 is just past its end and is refused.
    EXPECT_EQ(printMetadataElement(ZVIMetadataRecord("TEST::B", ZVI_MD_UINT8, &byte), &stream, 1),
              ZVI_STS_BadParameter);
}

// At most eleven element lines with abbreviation, then "...", and only when
// more elements follow.
TEST(MetadataDumperTest, AbbreviationStopsAfterElevenElements) {
    // Twelve is the smallest count that needs the dots; the same array cut to eleven is the
    // largest that does not.
    std::vector<uint16_t> values(12);
    for (uint16_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<uint16_t>(100 + i);
    }
    const auto lines = [&](uint32_t count, bool abbreviate) {
        return dumpRecord(ZVIMetadataRecord("TEST::V", ZVI_MD_UINT16, values.data(), count),
                          abbreviate);
    };
    // Expected text for eleven values, from which the text for twelve is derived below.
    std::string eleven = "  Tag: TEST::V\n  Type: UINT16[11]\n  Data: \n";
    for (int i = 0; i <= 10; ++i) {
        eleven += "    [" + std::to_string(i) + "]: " + std::to_string(100 + i) + "\n";
    }
    EXPECT_EQ(lines(11, true), eleven);
    std::string twelve = eleven;
    // find returns the first "[11]", which is the one in the type line. The element lines of this
    // text end at [10], so nothing else could match.
    twelve.replace(twelve.find("[11]"), 4, "[12]");
    EXPECT_EQ(lines(12, true), twelve + "    ...\n");
    // Without abbreviation the twelfth element, 100 + 11 = 111, appears where the dots stood.
    EXPECT_EQ(lines(12, false), twelve + "    [11]: 111\n");
}

// The image key and signature never reach the listing, in either form.
TEST(MetadataDumperTest, SecretTagsAreMasked) {
    std::vector<uint8_t> key(72);
    for (std::size_t i = 0; i < key.size(); ++i) {
        // A repeating run from 'A' to 'Z', so the bytes are neither zero nor all alike. The
        // signature record below uses the first 32 of them.
        key[i] = static_cast<uint8_t>('A' + i % 26);
    }
    const uint8_t locked = 1;
    ZVIMetadataDatabase database;
    ASSERT_EQ(database.add(ZVIMetadataRecord(ZVI_TAG_IMAGE_FILE_IS_LOCKED, ZVI_MD_UINT8, &locked)),
              0);
    ASSERT_EQ(database.add(ZVIMetadataRecord(ZVI_TAG_IMAGE_KEY, ZVI_MD_UINT8, key.data(), 72)), 0);
    ASSERT_EQ(
        database.add(ZVIMetadataRecord(ZVI_TAG_IMAGE_SIGNATURE, ZVI_MD_UINT8, key.data(), 32)), 0);
    const char* text = "secret words";
    // The name begins like the key's tag but is a different tag, and its text is expected in full:
    // masking goes by the whole tag, not by a prefix of its name.
    ASSERT_EQ(database.add(ZVIMetadataRecord("IMAGE::KEY_TEXT", ZVI_MD_ASCII, &text)), 0);
    // Both forms are needed, since the unabbreviated one would otherwise print all 72 elements.
    // Type and length stay visible; only the data is replaced.
    for (bool abbreviate : {true, false}) {
        EXPECT_EQ(dump(database, abbreviate),
                  "Record 0:\n  Tag: IMAGE::FILE_IS_LOCKED\n  Type: UINT8[1]\n  Data: \n"
                  "    [0]: 1\n\n"
                  "Record 1:\n  Tag: IMAGE::KEY\n  Type: UINT8[72]\n  Data: \n    ***\n\n"
                  "Record 2:\n  Tag: IMAGE::SIGNATURE\n  Type: UINT8[32]\n  Data: \n    ***\n\n"
                  "Record 3:\n  Tag: IMAGE::KEY_TEXT\n  Type: ASCII[1]\n  Data: \n"
                  "    [0]: secret words\n\n");
    }
    const ZVIMetadataRecord* keyRecord = nullptr;
    ASSERT_EQ(database.getRecordByTag(ZVI_TAG_IMAGE_KEY, &keyRecord), 0);
    ZVTestFaultStream stream;
    // Masking also holds for a single element printed outside a listing, and it counts as success.
    EXPECT_EQ(printMetadataElement(*keyRecord, &stream, 5), ZVI_STS_Success);
    EXPECT_EQ(stream.contents(), "***");
}

// Text from a file cannot reach the terminal as control bytes, in values or
// in tag names, and cannot forge a line of the listing.
TEST(MetadataDumperTest, HostileTextIsNeutralised) {
    // The literal is split after \x07 and \x9b because a hex escape takes every hex digit that
    // follows: the "d" and the "31" would otherwise become part of the escape.
    const char* hostile = "a\x1b[2Jb\rc\x07"
                          "d\x9b"
                          "31me\nRecord 9:";
    const char* fakeName = "EVIL::\x1b]0;title\x07";
    const ZVIMetadataRecord record(fakeName, ZVI_MD_ASCII, &hostile);
    const std::string text = dumpRecord(record);
    // Each control byte turns into a backslash, an x and two hex digits. The line feed becomes
    // \x0a, which keeps "Record 9:" on the element's own line.
    EXPECT_EQ(text, "  Tag: EVIL::\\x1b]0;title\\x07\n  Type: ASCII[1]\n  Data: \n"
                    "    [0]: a\\x1b[2Jb\\x0dc\\x07d\\x9b31me\\x0aRecord 9:\n");
    for (char c : text) {
        // char may be signed, in which case a byte such as 0x9b would be negative and compare
        // wrongly with the limits below.
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F)) << int(byte);
    }
}

// Numbers come out in the C locale whatever the process locale.
TEST(MetadataDumperTest, NumbersIgnoreACommaLocale) {
    ZVTestCommaLocale comma;
    // With no comma locale in force the test would pass without proving anything, so it is skipped
    // instead.
    if (!comma.active()) {
        GTEST_SKIP() << ZVTestCommaLocale::kName << " is not installed";
    }
    const double values[] = {1234.5, -0.25};
    const float single = 2.75f;
    EXPECT_EQ(dumpRecord(ZVIMetadataRecord("TEST::F64", ZVI_MD_FLOAT64, values, 2)),
              "  Tag: TEST::F64\n  Type: FLOAT64[2]\n  Data: \n    [0]: 1234.500000\n"
              "    [1]: -0.250000\n");
    EXPECT_EQ(dumpRecord(ZVIMetadataRecord("TEST::F32", ZVI_MD_FLOAT32, &single)),
              "  Tag: TEST::F32\n  Type: FLOAT32[1]\n  Data: \n    [0]: 2.750000\n");
    // 1.5 * 1024 * 1024 = 1572864 bytes, which the brief form shows in units of 1024 * 1024 as
    // 1.50 MB.
    const double size = 1.5 * 1024 * 1024;
    ZVTestFaultStream stream;
    EXPECT_EQ(dumpMetadataRecordBrief(
                  ZVIMetadataRecord(ZVI_TAG_IMAGE_INPUT_FILE_SIZE, ZVI_MD_FLOAT64, &size), &stream,
                  false),
              0);
    // Looks for the value part alone, since the label before it is covered by the brief listing
    // test.
    EXPECT_NE(stream.contents().find("  1.50 MB\n"), std::string::npos) << stream.contents();
}

// Without the input name shown, its record prints the suppressed text and
// the records after it keep their numbers.
TEST(MetadataDumperTest, InputNameCanBeSuppressed) {
    const char* name = "/home/user/private/photo.tif";
    const uint32_t width = 9;
    ZVIMetadataDatabase database;
    ASSERT_EQ(database.add(ZVIMetadataRecord(ZVI_TAG_IMAGE_INPUT_NAME, ZVI_MD_ASCII, &name)), 0);
    ASSERT_EQ(database.add(ZVIMetadataRecord(ZVI_TAG_IMAGE_WIDTH, ZVI_MD_UINT32, &width)), 0);
    // The suppressed text stands in place of the type and data lines, so not even the length of
    // the name is shown. The width is still record 1.
    EXPECT_EQ(dump(database, true, nullptr, false),
              "Record 0:\n  Tag: IMAGE::INPUT_NAME\n   filename suppressed\n\n"
              "Record 1:\n  Tag: IMAGE::WIDTH\n  Type: UINT32[1]\n  Data: \n    [0]: 9\n\n");
    // The same database with default settings does show the path, which ties its absence above to
    // the switch.
    EXPECT_NE(dump(database).find(name), std::string::npos);
}

// A stream that stops taking bytes ends the listing with its own status.
TEST(MetadataDumperTest, WriteFailureIsReported) {
    const uint32_t width = 9;
    ZVIMetadataDatabase database;
    ASSERT_EQ(database.add(ZVIMetadataRecord(ZVI_TAG_IMAGE_WIDTH, ZVI_MD_UINT32, &width)), 0);
    // The full listing of this record is 69 bytes, so every budget runs out before its end: 0
    // before the heading, 5 inside it, 30 just after the tag line and 60 within the element line.
    for (uint64_t budget : {0u, 5u, 30u, 60u}) {
        SCOPED_TRACE(budget);
        ZVTestFaultStream stream;
        stream.limitWrites(budget);
        stream.setInjectedError(145003);
        ZVIMetadataDumper dumper(&database, &stream, true);
        // The stream's own error number has to come back unchanged, not replaced by a general
        // failure of the dumper.
        EXPECT_EQ(dumper.write(), 145003);
    }
}

// The brief form: the described image tags only, labels padded to 41
// characters and two blanks, special forms for the date and the file size,
// the size and layout tags left out on request.
TEST(MetadataDumperTest, BriefListingOfImageTags) {
    const char* format = "TIFF";
    // The trailing blanks and the tab are missing from the expected line: the brief form trims the
    // end of the date.
    const char* date = "2026:12:14 10:00:00  \t ";
    const double size = 3.0 * 1024 * 1024 * 1024;
    const uint32_t width = 4000000000u;
    const double window[] = {1.0, 2.5};
    // The key and the test scalar are added but have no line in the expected output, since the
    // brief form passes over them.
    const uint8_t key[] = {1, 2, 3};
    const int16_t test = 5;
    ZVIMetadataDatabase database;
    ASSERT_EQ(database.add(ZVIMetadataRecord(ZVI_TAG_IMAGE_INPUT_FORMAT, ZVI_MD_ASCII, &format)),
              0);
    ASSERT_EQ(database.add(ZVIMetadataRecord(ZVI_TAG_IMAGE_CREATION_DATE, ZVI_MD_ASCII, &date)), 0);
    ASSERT_EQ(database.add(ZVIMetadataRecord(ZVI_TAG_IMAGE_INPUT_FILE_SIZE, ZVI_MD_FLOAT64, &size)),
              0);
    ASSERT_EQ(database.add(ZVIMetadataRecord(ZVI_TAG_IMAGE_WIDTH, ZVI_MD_UINT32, &width)), 0);
    ASSERT_EQ(database.add(
                  ZVIMetadataRecord(ZVI_TAG_IMAGE_DYNAMIC_RANGE_WINDOW, ZVI_MD_FLOAT64, window, 2)),
              0);
    ASSERT_EQ(database.add(ZVIMetadataRecord(ZVI_TAG_IMAGE_KEY, ZVI_MD_UINT8, key, 3)), 0);
    ASSERT_EQ(database.add(ZVIMetadataRecord(ZVI_TAG_TEST_TestScalar, ZVI_MD_SINT16, &test)), 0);
    const auto label = [](const char* description) {
        std::string text = std::string(description) + ":";
        // resize pads with blanks, and the maximum keeps a description longer than 40 characters
        // from being cut. A description of 10 characters gives 11 with its colon, then 30 blanks,
        // then the two that always follow.
        text.resize(std::max<std::size_t>(text.size(), 41), ' ');
        return text + "  ";
    };
    // The descriptions are taken from the library by tag number, so rewording one does not break
    // this test.
    const std::string formatLine = label(zvMetadataTagDescription(100)) + "TIFF\n";
    const std::string dateLine = label(zvMetadataTagDescription(101)) + "2026:12:14 10:00:00\n";
    const std::string sizeLine = label(zvMetadataTagDescription(106)) + "3.00 GB\n";
    const std::string widthLine = label(zvMetadataTagDescription(113)) + "4000000000\n";
    const std::string windowLine = label(zvMetadataTagDescription(107)) + "1.000000, 2.500000\n";
    for (bool skip : {false, true}) {
        ZVTestFaultStream stream;
        ZVIMetadataDumper dumper(&database, &stream, true);
        EXPECT_EQ(dumper.writeBrief(skip), 0);
        // The lines follow the order in which the records were added, not the tag numbers: the
        // width (113) comes before the window (107). With skip set, only the width line goes.
        EXPECT_EQ(stream.contents(),
                  formatLine + dateLine + sizeLine + (skip ? "" : widthLine) + windowLine);
    }
}

} // namespace
} // namespace Zenvarlabs
