/*
 * Checks the status texts, the messages built from them and the per-thread record that supplies
 * their parameters. A message test starts a record with zvStatusDataReset for one code, adds
 * parameters in the order of the placeholders and asks zvStatusMessage for the text; the record is
 * used only when the two codes match. The table tests need no record and look at the lookup and at
 * the row order it depends on. Because a record lasts from one test to the next on the same
 * thread, the fixture empties it before and after a test.
 */
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace Zenvarlabs;

namespace {

class StatusTest : public ::testing::Test {
protected:
    void SetUp() override { zvStatusDataClear(); }
    void TearDown() override { zvStatusDataClear(); }
};

} // namespace

// Every row of the published list, read from a plain-text copy, so a slip in
// the C++ escaping of the built-in table shows up here.
TEST_F(StatusTest, EveryCodeHasItsExactText) {
    // ZV_TEST_DATA_DIR must be a string literal set by the build, since the file name is joined to
    // it by literal concatenation.
    std::ifstream list(ZV_TEST_DATA_DIR "/status_table.tsv");
    ASSERT_TRUE(list.is_open());
    std::string line;
    std::size_t rows = 0;
    while (std::getline(list, line)) {
        // Only the first tab separates code from text, so a tab inside a text would be compared as
        // part of it.
        auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        int32_t code = std::stoi(line.substr(0, tab));
        EXPECT_EQ(std::string(zvStatusText(code)), line.substr(tab + 1)) << code;
        ++rows;
    }
    // The list holds every row of the table, none more.
    EXPECT_EQ(rows, zvStatusTableRows().size());
}

// The build refuses a list of codes that these checks reject (a code twice,
// or one beyond 32 bits), and the lookup relies on the order they confirm.
TEST(StatusTableTest, RowsMustAscendStrictlyWithin32Bits) {
    // Codes are held in 64 bits here so that values outside 32 bits can be written at all.
    // Narrowed to 32 bits, 1 << 32 would become 0 and look like a repeat of the first row instead
    // of a code out of range.
    struct Case {
        const char* what;
        std::vector<ZVStatusTableRow> rows;
        bool accepted;
    } cases[] = {
        {"empty", {}, true},
        {"ascending", {{0, "a"}, {3, "b"}, {504131, "c"}}, true},
        {"negative first", {{-7, "a"}, {0, "b"}}, true},
        {"a code twice", {{3, "a"}, {50018, "b"}, {50018, "c"}}, false},
        {"out of order", {{50018, "a"}, {3, "b"}}, false},
        {"beyond 32 bits", {{0, "a"}, {int64_t{1} << 32, "b"}}, false},
        {"below 32 bits", {{-(int64_t{1} << 32), "a"}, {0, "b"}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zvStatusRowsStrictlyAscending(c.rows), c.accepted) << c.what;
    }
}

TEST(StatusTableTest, ListedRowsAreSortedByCode) {
    constexpr ZVStatusTableRow listed[] = {{504131, "outside"}, {50401, "w"}, {0, "s"}, {9, "n"}};
    constexpr auto sorted = zvSortStatusRows(listed);
    // Sorting and checking both have to work in constant expressions; if either stopped doing so,
    // this test would no longer compile.
    static_assert(zvStatusRowsStrictlyAscending(sorted));
    const int64_t expected[] = {0, 9, 50401, 504131};
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(sorted[i].code, expected[i]);
    }
    EXPECT_STREQ(sorted[3].message, "outside");
}

// Every row is found by the lookup, the first and the last included.
TEST(StatusTableTest, EveryRowIsFoundByItsCode) {
    const std::span<const ZVStatusTableRow> rows = zvStatusTableRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(zvStatusRowsStrictlyAscending(rows));
    for (const ZVStatusTableRow& row : rows) {
        // Both sides are C strings, so EXPECT_EQ compares addresses: the lookup must hand out the
        // row's own text, not a copy of it.
        EXPECT_EQ(zvStatusText(static_cast<int32_t>(row.code)), row.message) << row.code;
    }
    // The rows ascend strictly, so the code after the last and the code before the first cannot be
    // listed, and the lookup must miss at both edges.
    EXPECT_STREQ(zvStatusText(static_cast<int32_t>(rows.back().code) + 1), "unknown status");
    EXPECT_STREQ(zvStatusText(static_cast<int32_t>(rows.front().code) - 1), "unknown status");
}

TEST_F(StatusTest, TextOfKnownAndUnknownCodes) {
    // The codes between listed rows and the negative one must miss. The text of 7184 keeps its %s,
    // because zvStatusText returns the bare template; filling in is left to zvStatusMessage.
    struct Case {
        int32_t code;
        const char* text;
    } cases[] = {
        {0, "Success"},
        {2, "unknown status"},
        {16000, "unknown status"},
        {2008, "unknown status"},
        {50023, "unknown status"},
        {504131, "GeoTIFF: unable to set key"},
        {-5, "unknown status"},
        {7184, "Error loading libimg shared object %s, %s  Verify that the IMAGINE_HOME "
               "environment variable is set to the absolute path of the libimg directory."},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(zvStatusText(c.code), c.text) << c.code;
    }
}

TEST_F(StatusTest, MessageFillsPlaceholdersFromTheRecord) {
    // The template is "aux file error, %F - line %d", so the string goes to %F and the integer to
    // %d, in the order they were added.
    zvStatusDataReset(7601);
    zvStatusDataAddString("C:\\maps\\a.aux");
    zvStatusDataAddInt(12);
    zvStatusDataEnd();
    EXPECT_STREQ(zvStatusMessage(7601), "aux file error, C:\\maps\\a.aux - line 12 [7601]");
    // Formatting does not consume the parameters.
    EXPECT_STREQ(zvStatusMessage(7601), "aux file error, C:\\maps\\a.aux - line 12 [7601]");
    // A different code ignores the record.
    EXPECT_STREQ(zvStatusMessage(50401), "Cannot write to file %F [50401]");
}

TEST_F(StatusTest, WorkedExamples) {
    zvStatusDataReset(7601);
    zvStatusDataAddString("C:\\maps\\a.aux");
    // The record can be read before zvStatusDataEnd, and the integer that was never added leaves
    // %d standing.
    EXPECT_STREQ(zvStatusMessage(7601), "aux file error, C:\\maps\\a.aux - line %d [7601]");

    zvStatusDataReset(7601);
    // A source is not a parameter: it does not fill %F but is put in parentheses after the code.
    zvStatusDataSetSource(7601, "input.tif");
    EXPECT_STREQ(zvStatusMessage(7601), "aux file error, %F - line %d [7601] (input.tif)");

    zvStatusDataReset(50401);
    EXPECT_STREQ(zvStatusMessage(7601), "aux file error, %F - line %d [7601]");
}

TEST_F(StatusTest, MessageWithoutRecordOrPlaceholders) {
    EXPECT_STREQ(zvStatusMessage(50801), "bad image format [50801]");
    zvStatusDataReset(50801);
    // The text of 50801 has no placeholder, so the recorded string has nowhere to go and is
    // dropped without harm to the message.
    zvStatusDataAddString("ignored");
    EXPECT_STREQ(zvStatusMessage(50801), "bad image format [50801]");
}

TEST_F(StatusTest, MissingParametersKeepTheirPlaceholders) {
    zvStatusDataReset(914);
    zvStatusDataAddUint(1);
    // This is the largest 32-bit unsigned value; printed as a signed number it would read -1.
    zvStatusDataAddUint(4294967295u);
    zvStatusDataAddDouble(0.5);
    EXPECT_STREQ(zvStatusMessage(914),
                 "status test uint=1 uint=4294967295 double=0.5 string=%s string=%s string=%s foo "
                 "[914]");
}

TEST_F(StatusTest, NegativeCodeKeepsItsSign) {
    EXPECT_STREQ(zvStatusMessage(-12), "unknown status [-12]");
}

TEST_F(StatusTest, LongParametersAreCutSafely) {
    zvStatusDataReset(913);
    std::string huge(10000, 'x');
    huge[4080] = '\xC3'; // a two-byte UTF-8 sequence straddling the cut
    huge[4081] = '\xA9';
    zvStatusDataAddString(huge.c_str());
    const char* text = zvStatusMessage(913);
    std::string result(text);
    // Strictly less than the buffer size leaves room for the terminating null. The rfind from
    // position 0 below is a test for the beginning only, so the cut must fall at the end of the
    // parameter and not in the template.
    EXPECT_LT(result.size(), static_cast<std::size_t>(kZVStatusMessageBufferSize));
    EXPECT_EQ(result.rfind("status test string=xxx", 0), 0u);
}

TEST_F(StatusTest, ParameterRendering) {
    // Doubles print as with %g, to six significant digits: 1234567.0 is rounded to 1.23457e+06,
    // while 100000.0 still fits. The exponent form also starts below 0.0001, which is why 0.0001
    // stays plain and 0.0000001 becomes 1e-07.
    struct Case {
        double value;
        const char* text;
    } cases[] = {{0.5, "0.5"},         {1234567.0, "1.23457e+06"}, {0.0000001, "1e-07"},
                 {100000.0, "100000"}, {-2.25, "-2.25"},           {0.0001, "0.0001"}};
    for (const Case& c : cases) {
        zvStatusDataReset(912);
        zvStatusDataAddDouble(c.value);
        EXPECT_EQ(std::string(zvStatusMessage(912)),
                  std::string("status test double=") + c.text + " [912]");
    }
    zvStatusDataReset(911);
    zvStatusDataAddInt(-1);
    EXPECT_STREQ(zvStatusMessage(911), "status test int32=-1 [911]");
    zvStatusDataReset(913);
    zvStatusDataAddString("");
    EXPECT_STREQ(zvStatusMessage(913), "status test string= [913]");
    zvStatusDataReset(913);
    // A null string still counts as a parameter, an empty one, so the placeholder disappears
    // instead of staying as %s.
    zvStatusDataAddString(nullptr);
    EXPECT_STREQ(zvStatusMessage(913), "status test string= [913]");
}

TEST_F(StatusTest, UnsignedParameter) {
    zvStatusDataReset(910);
    zvStatusDataAddUint(7);
    EXPECT_STREQ(zvStatusMessage(910), "status test uint32=7 [910]");
}

TEST_F(StatusTest, RecordReadBack) {
    int32_t code = 0;
    EXPECT_EQ(zvStatusDataGetCode(&code), ZVI_STS_Utils_StatusDataInit);

    zvStatusDataReset(50401);
    ASSERT_EQ(zvStatusDataGetCode(&code), 0);
    EXPECT_EQ(code, 50401);
    char* text = nullptr;
    // A return of 1 means that no string is left, here because none was added.
    EXPECT_EQ(zvStatusDataNextString(&text), 1);

    zvStatusDataReset(7601);
    zvStatusDataAddString("a");
    zvStatusDataAddString("b");
    ASSERT_EQ(zvStatusDataGetCode(&code), 0);
    for (const char* expected : {"a", "b"}) {
        ASSERT_EQ(zvStatusDataNextString(&text), 0);
        EXPECT_STREQ(text, expected);
        // The caller owns each string it is given and must release it with delete[].
        delete[] text;
    }
    EXPECT_EQ(zvStatusDataNextString(&text), 1);
    // Reading the code also rewinds the strings: after "a", "b" and the end, the next one is "a"
    // again.
    ASSERT_EQ(zvStatusDataGetCode(&code), 0);
    ASSERT_EQ(zvStatusDataNextString(&text), 0);
    EXPECT_STREQ(text, "a");
    delete[] text;

    zvStatusDataClear();
    EXPECT_EQ(zvStatusDataGetCode(&code), ZVI_STS_Utils_StatusDataInit);
    EXPECT_EQ(zvStatusDataCheck(), ZVI_STS_Utils_StatusDataInit);
}

TEST_F(StatusTest, SetSourceKeepsOrDropsParameters) {
    zvStatusDataReset(7601);
    zvStatusDataAddString("x");
    zvStatusDataSetSource(7601, "");
    EXPECT_EQ(zvStatusDataParameterCount(), 1);
    // Starting from a non-null text proves that the call itself stores null for an empty source.
    const char* source = "unset";
    ASSERT_EQ(zvStatusDataGetSource(&source), 0);
    EXPECT_EQ(source, nullptr);

    zvStatusDataSetSource(7601, "in.tsr");
    EXPECT_EQ(zvStatusDataParameterCount(), 1);
    ASSERT_EQ(zvStatusDataGetSource(&source), 0);
    EXPECT_STREQ(source, "in.tsr");

    // Naming a source under another code starts a new record for that code, so the parameter added
    // for 7601 is lost.
    zvStatusDataSetSource(50401, "other");
    EXPECT_EQ(zvStatusDataParameterCount(), 0);
    int32_t code = 0;
    ASSERT_EQ(zvStatusDataGetCode(&code), 0);
    EXPECT_EQ(code, 50401);
}

// A source that names a file with its cause stays when a reader names the
// same file as the source of the failure; any other name replaces it.
TEST_F(StatusTest, SetSourceKeepsTheCauseOfTheSameFile) {
    // The first source stays only if it is the second name followed by a colon, a space and a
    // cause. "in.ntf.aux: Is a directory" also begins with "in.ntf", but a dot follows, so it is
    // another file; "in.ntf:" has no cause worth keeping.
    struct Case {
        const char* first;
        const char* second;
        const char* kept;
    };
    const Case cases[] = {
        {"in.ntf: unexpected end of file", "in.ntf", "in.ntf: unexpected end of file"},
        {"in.ntf: No such file or directory", "in.ntf", "in.ntf: No such file or directory"},
        {"in.ntf: unexpected end of file", "other.ntf", "other.ntf"},
        {"in.ntf.aux: Is a directory", "in.ntf", "in.ntf"},
        {"in.ntf", "in.ntf", "in.ntf"},
        {"in.ntf:", "in.ntf", "in.ntf"},
    };
    for (const Case& c : cases) {
        zvStatusDataReset(1);
        zvStatusDataSetSource(1, c.first);
        zvStatusDataSetSource(1, c.second);
        EXPECT_EQ(std::string(zvStatusMessage(1)), std::string("Failure [1] (") + c.kept + ")")
            << c.first << " then " << c.second;
    }
}

TEST_F(StatusTest, RecordsArePerThread) {
    zvStatusDataReset(7601);
    zvStatusDataAddString("main");
    std::string workerMessage;
    int32_t workerCode = 0;
    int32_t workerStatus = 0;
    std::thread worker([&] {
        // The main thread already holds a record, yet the worker must find none of its own.
        workerStatus = zvStatusDataGetCode(&workerCode);
        zvStatusDataReset(7601);
        zvStatusDataAddString("worker");
        zvStatusDataAddInt(3);
        workerMessage = zvStatusMessage(7601);
    });
    worker.join();
    EXPECT_EQ(workerStatus, ZVI_STS_Utils_StatusDataInit);
    EXPECT_EQ(workerMessage, "aux file error, worker - line 3 [7601]");
    // The worker added 3 as its line number; %d still unfilled here shows that nothing crossed
    // over.
    EXPECT_STREQ(zvStatusMessage(7601), "aux file error, main - line %d [7601]");
}

TEST(UtilExceptionTest, CarriesItsCode) {
    try {
        throw ZVUtilException(8);
    } catch (const ZVUtilException& e) {
        EXPECT_EQ(e.getCode(), 8);
    }
    int* array = new int[4];
    // Taking the pointer's address lets the call set it to null after freeing, so the second call
    // below cannot free the array twice.
    zvFreeAndClear(&array);
    EXPECT_EQ(array, nullptr);
    zvFreeAndClear(&array); // null is fine
}
