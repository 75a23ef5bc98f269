// List files: the line grammar (numbers from the end, quotes, comments), the
// path rules (relative entries against the list's folder; virtual file
// systems, URLs, directories and devices refused naming the line) and the
// list's stage manager (crops, offsets, lists of lists, DOQ pairs).
#include "common/ZVTestMosaicTiles.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIRef.h"
#include "mosaics/AUXImageStageManager.h"
#include "mosaics/ZVListFile.h"
#include "opening/ImageFormatKind.h"
#include "support/ZVStatus.h"
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Zenvarlabs;

namespace {

// The tests go from single lines to whole lists. A table of lines goes straight through the
// parser; the fixture then writes a list file beside a small real tile and gives it to a new stage
// manager, whose entries, stages and statuses are compared. Lists are judged in two steps: bad
// lines and entries that are not plain files fail at initialization, while empty crops and lists
// within lists fail only when the stage is created.
struct LineCase {
    const char* line;
    ZVStatus status;
    bool isEntry;
    const char* path;
    std::vector<double> numbers;
};

TEST(ListFileTest, ParsesLines) {
    // Accepted lines end with zero, two, four or six numbers: two are an offset, four are crop
    // margins, six are both. One or three are malformed, yet such a line still counts as an entry.
    // A line's only word is its path, even when it is a number such as 42.
    const LineCase cases[] = {
        {"a.tif 10 20", 0, true, "a.tif", {10, 20}},
        {"a.tif 1 2 3 4", 0, true, "a.tif", {1, 2, 3, 4}},
        {"a.tif 5 6 1 2 3 4", 0, true, "a.tif", {5, 6, 1, 2, 3, 4}},
        {"a.tif 1 2 3", ZVI_STS_SdkApps_MalformedAUX, true, "", {}},
        // Seven numbers: the first stays in the path.
        {"a.tif 9 5 6 1 2 3 4", 0, true, "a.tif 9", {5, 6, 1, 2, 3, 4}},
        {"my file.tif", 0, true, "my file.tif", {}},
        {"\"my file.tif\" 3 4", 0, true, "my file.tif", {3, 4}},
        {"'my file.tif' -3 4", 0, true, "my file.tif", {-3, 4}},
        {"\"tile 12\"", 0, true, "tile 12", {}},
        {"'a\" 1 2", 0, true, "a", {1, 2}},
        // The scan stops at x: one number is malformed.
        {"a.tif x 3", ZVI_STS_SdkApps_MalformedAUX, true, "", {}},
        // 0x reads zero without being consumed whole: a word.
        {"a.tif 0x", 0, true, "a.tif 0x", {}},
        // A non-zero reading counts even when the token goes on.
        {"a.tif 2px 3", 0, true, "a.tif", {2, 3}},
        {"a.tif nan inf", 0, true, "a.tif nan inf", {}},
        {"42", 0, true, "42", {}},
        {"   a.tif\t1\t2  ", 0, true, "a.tif", {1, 2}},
        {"  # comment 1 2", 0, false, "", {}},
        {"", 0, false, "", {}},
        {" \t ", 0, false, "", {}},
        {"a#b.tif", 0, true, "a#b.tif", {}},
        {"\"\" 1 2", ZVI_STS_SdkApps_MalformedAUX, true, "", {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        ZVListEntry entry;
        bool isEntry = false;
        EXPECT_EQ(zvParseListLine(c.line, &entry, &isEntry), c.status);
        EXPECT_EQ(isEntry, c.isEntry);
        // Rows that fail or hold no entry stop here; the empty path and numbers in their table
        // rows are never compared.
        if (c.status != 0 || !c.isEntry) {
            continue;
        }
        EXPECT_STREQ(entry.path.getPath(), c.path);
        // This has to stop the test on a mismatch, because the loop below indexes the parsed
        // numbers by the expected count.
        ASSERT_EQ(entry.numberCount, static_cast<int32_t>(c.numbers.size()));
        for (size_t i = 0; i < c.numbers.size(); ++i) {
            EXPECT_EQ(entry.numbers[i], c.numbers[i]);
        }
    }
}

TEST(ListFileTest, EntryAnswersOffsetAndMargins) {
    // The six numbers are read as dx, dy, top, left, bottom, right: 5 and 6 shift the image, 1 to
    // 4 trim it.
    ZVListEntry entry;
    bool isEntry = false;
    ASSERT_EQ(zvParseListLine("a.tif 5 6 1 2 3 4", &entry, &isEntry), 0);
    EXPECT_TRUE(entry.hasOffset());
    EXPECT_TRUE(entry.hasCrop());
    double dx = 0, dy = 0, top = 0, left = 0, bottom = 0, right = 0;
    entry.getOffset(&dx, &dy);
    entry.getCropMargins(&top, &left, &bottom, &right);
    EXPECT_EQ(std::vector<double>({dx, dy, top, left, bottom, right}),
              std::vector<double>({5, 6, 1, 2, 3, 4}));
    // The same entry is parsed into again, so the offset of the six-number line must not survive a
    // line with four.
    ASSERT_EQ(zvParseListLine("a.tif 1 2 3 4", &entry, &isEntry), 0);
    EXPECT_FALSE(entry.hasOffset());
    EXPECT_TRUE(entry.hasCrop());
}

class ListManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tile is 32 by 24 pixels at x 100, y 200; the crop and offset test works out its
        // expected values from these.
        ASSERT_TRUE(zvTestWriteTessaraTile(zvTestMakeTile(32, 24, 1, 100, 200, 1, 1),
                                           folder_.file("a.tg3")));
    }

    // The list lies in the same folder as the tile, so a bare "a.tg3" finds it. Each call
    // overwrites the list and replaces the manager, which lets one test try several lists without
    // carrying state over.
    ZVStatus initialize(const std::string& text, int32_t defaultKind = ZVI_FORMAT_TESSARA) {
        ZVTestTempFolder::writeFile(folder_.file("list.txt"), text);
        manager_.reset(AUXImageStageManager::create());
        return manager_->initialize(ZVFileSpec(folder_.file("list.txt").c_str(), 1), defaultKind,
                                    nullptr, ZVISideFileUse{});
    }

    ZVTestTempFolder folder_;
    ZVIRef<AUXImageStageManager> manager_;
};

TEST_F(ListManagerTest, CommentsBlankLinesAndCrLfAreSkipped) {
    ASSERT_EQ(initialize("# tiles\r\n\r\n   # more\r\na.tg3 1 2\r\n\r\n\ta.tg3\r\n"), 0);
    EXPECT_EQ(manager_->getNumImages(), 2u);
    double dx = 0, dy = 0;
    EXPECT_TRUE(manager_->getOffset(0, &dx, &dy));
    EXPECT_EQ(dx, 1.0);
    // An entry without numbers answers false, which tells it apart from an offset of zero.
    EXPECT_FALSE(manager_->getOffset(1, &dx, &dy));
    // A list without a single entry is an error, not an empty mosaic.
    EXPECT_EQ(initialize("# only comments\n\n  # and spaces\n"), ZVI_STS_SdkApps_ErrorOpeningAUX);
}

TEST_F(ListManagerTest, MalformedLineFailsTheWholeList) {
    // The first line is good, but one bad line is enough to refuse the list.
    EXPECT_EQ(initialize("a.tg3\na.tg3 1 2 3\n"), ZVI_STS_SdkApps_MalformedAUX);
}

TEST_F(ListManagerTest, RelativeEntriesResolveAgainstTheListFolder) {
    ASSERT_EQ(::mkdir(folder_.file("sub").c_str(), 0755), 0);
    ASSERT_TRUE(
        zvTestWriteTessaraTile(zvTestMakeTile(8, 8, 1, 0, 7, 1, 2), folder_.file("sub/b.tg3")));
    // The current folder holds a file of the same relative name that must
    // not be taken.
    char previous[4096];
    // The current folder belongs to the whole process, so it is saved here and restored before
    // anything is checked.
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ZVTestTempFolder elsewhere;
    ASSERT_EQ(::mkdir(elsewhere.file("sub").c_str(), 0755), 0);
    ZVTestTempFolder::writeFile(elsewhere.file("sub/b.tg3"), "not an image");
    ASSERT_EQ(::chdir(elsewhere.path().c_str()), 0);
    // Results are only stored while the folder is changed: a failing assertion would leave the
    // test at once and the tests after it would run in the wrong folder.
    const ZVStatus status = initialize("sub/b.tg3\n" + folder_.file("a.tg3") + "\n");
    ZVIRef<ZVIImageStage> stage;
    // The -1 stands for a stage that was never asked for because the list itself failed.
    const ZVStatus opened = status == 0 ? manager_->createImageStage(0, stage.outParam()) : -1;
    ASSERT_EQ(::chdir(previous), 0);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(manager_->getEntry(0)->path.getPath(), folder_.file("sub/b.tg3"));
    EXPECT_EQ(manager_->getEntry(1)->path.getPath(), folder_.file("a.tg3"));
    ASSERT_EQ(opened, 0);
    // Eight columns prove which file was opened: the decoy is not an image and the other tile is
    // 32 wide.
    EXPECT_EQ(stage->getWidth(), 8u);
}

TEST_F(ListManagerTest, EntriesThatAreNotPlainFilesAreRefusedNamingTheLine) {
    ASSERT_EQ(::mkdir(folder_.file("folder.tg3").c_str(), 0755), 0);
    const std::string cases[] = {"/vsimem/a.tg3",     "/vsicurl/http://host/a.tg3",
                                 "http://host/a.tg3", "folder.tg3",
                                 "/dev/null",         "/dev/zero 1 2"};
    for (const std::string& line : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(initialize("# first\na.tg3\n" + line + "\n"),
                  ZVI_STS_SdkApps_ListEntryNotPlainFile);
        const std::string message = zvStatusMessage(ZVI_STS_SdkApps_ListEntryNotPlainFile);
        EXPECT_NE(message.find("line 3"), std::string::npos) << message;
        // Only the part before the first space is looked for, since the numbers after "/dev/zero"
        // are not part of the path.
        EXPECT_NE(message.find(line.substr(0, line.find(' '))), std::string::npos) << message;
    }
}

TEST_F(ListManagerTest, CropAndOffsetShapeTheStage) {
    ASSERT_EQ(initialize("a.tg3 2 3\na.tg3 1 2 3 4\na.tg3 32 0 0 0\na.tg3 0 30 0 2\n"), 0);
    ZVIRef<ZVIImageStage> shifted;
    ASSERT_EQ(manager_->createImageStage(0, shifted.outParam()), 0);
    ASSERT_NE(shifted->getGeoCoord(), nullptr);
    // The offset 2 3 moves x from 100 to 102 and y from 200 to 197: a positive second number
    // lowers y.
    EXPECT_DOUBLE_EQ(shifted->getGeoCoord()->getX(), 102.0);
    EXPECT_DOUBLE_EQ(shifted->getGeoCoord()->getY(), 197.0);
    ZVIRef<ZVIImageStage> cropped;
    ASSERT_EQ(manager_->createImageStage(1, cropped.outParam()), 0);
    // The margins 1 2 3 4 are top, left, bottom and right, which leaves 32 - 2 - 4 = 26 columns
    // and 24 - 1 - 3 = 20 rows.
    EXPECT_EQ(cropped->getWidth(), 32u - 2 - 4);
    EXPECT_EQ(cropped->getHeight(), 24u - 1 - 3);
    // Margins that take every row or column leave no pixel.
    for (uint32_t index : {2u, 3u}) {
        // Entry 2 takes 32 rows off the top of 24; entry 3 takes 30 columns on the left and 2 on
        // the right, exactly the 32 there are.
        ZVIRef<ZVIImageStage> none;
        EXPECT_EQ(manager_->createImageStage(index, none.outParam()),
                  ZVI_STS_SdkApps_BadCroppingRegion);
        EXPECT_FALSE(none);
    }
}

TEST_F(ListManagerTest, AListCannotNameAList) {
    ZVTestTempFolder::writeFile(folder_.file("inner.txt"), "a.tg3\n");
    // Opening the outer list succeeds; the inner one is refused only when its stage is asked for.
    ASSERT_EQ(initialize("inner.txt\n"), 0);
    ZVIRef<ZVIImageStage> stage;
    EXPECT_EQ(manager_->createImageStage(0, stage.outParam()), ZVI_STS_SdkApps_CannotMosaicAUX);
}

TEST_F(ListManagerTest, DoqEntriesCountTwiceWithDoqncDefault) {
    ZVTestTempFolder::writeFile(folder_.file("q.doq"), "x");
    ZVTestTempFolder::writeFile(folder_.file("t.tif"), "x");
    ASSERT_EQ(initialize("q.doq\nt.tif\n", ZVI_FORMAT_DOQNC), 0);
    // Two lines give three images, q, t, q: the second half of the pair comes after the other
    // entries, not next to its first half. Both files hold just "x", so the count cannot come from
    // image data.
    ASSERT_EQ(manager_->getNumImages(), 3u);
    EXPECT_STREQ(manager_->getEntry(0)->path.getFileName(), "q.doq");
    EXPECT_TRUE(manager_->getEntry(0)->firstOfPair);
    EXPECT_STREQ(manager_->getEntry(1)->path.getFileName(), "t.tif");
    EXPECT_STREQ(manager_->getEntry(2)->path.getFileName(), "q.doq");
    EXPECT_FALSE(manager_->getEntry(2)->firstOfPair);
}

TEST_F(ListManagerTest, FirstEntryNamesTheListKind) {
    // Neither image exists on the disk, so the kind has to come from the first entry's name; the
    // second entry has no say.
    ZVTestTempFolder::writeFile(folder_.file("k.txt"), "# c\n\nx.tif 1 2\ny.tg3\n");
    int32_t kind = 0;
    EXPECT_EQ(zvReadListFileImageKind(ZVFileSpec(folder_.file("k.txt").c_str(), 1), &kind), 0);
    EXPECT_EQ(kind, ZVI_FORMAT_TIFF);
    // A list without entries is a reading error here and a missing list an opening error, whereas
    // the manager reports a list of comments as an opening error.
    ZVTestTempFolder::writeFile(folder_.file("e.txt"), "# c\n");
    EXPECT_EQ(zvReadListFileImageKind(ZVFileSpec(folder_.file("e.txt").c_str(), 1), &kind),
              ZVI_STS_SdkApps_ErrorReadingAUX);
    EXPECT_EQ(zvReadListFileImageKind(ZVFileSpec(folder_.file("none.txt").c_str(), 1), &kind),
              ZVI_STS_SdkApps_ErrorOpeningAUX);
}

} // namespace
