/*
 * Checks how world files are named, found, read and written, with one sample geotransform as the
 * common reference. Text written from it must match the expected text byte for byte, and files and
 * streams that hold it must give back exactly equal numbers. The flag passed to readWorldFile and
 * writeWorldFile tells whether the path is the image, whose world-file name is then derived, or
 * the world file itself. The failure cases look at the status and also at what must stay as it
 * was: the coordinate after a failed read, the file on disk after a failed write.
 */
#include "core/ZVIGeoCoord.h"
#include "core/ZVIWorldFile.h"

#include "common/ZVTestCommaLocale.h"
#include "common/ZVTestFaultStream.h"
#include "common/ZVTestFileSizeLimit.h"
#include "common/ZVTestTempFolder.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>

using namespace Zenvarlabs;

namespace {

const std::string kSamplePath = std::string(ZV_TEST_DATA_DIR) + "/world/sample.tfw";

// The geotransform behind sample.tfw: corner (1000.5, 5000.75), pixel
// 2.25 x -2.5, row rotation 0.125, column rotation -0.0625. A world file
// holds the centre of the upper-left pixel.
ZVIGeoCoord sampleCoord() {
    // Half a pixel along both axes leads from the corner to the centre: x = 1000.5 + 1.125 +
    // 0.0625 = 1001.6875 and y = 5000.75 - 0.03125 - 1.25 = 4999.46875. All these are sums of
    // powers of two, so no rounding enters.
    return ZVIGeoCoord(1000.5 + 2.25 / 2 + 0.125 / 2, 5000.75 - 0.0625 / 2 - 2.5 / 2, 2.25, -2.5,
                       0.125, -0.0625, nullptr);
}

// The order differs from the constructor's: x resolution, the two rotations with the constructor's
// last one first, y resolution, then the centre's x and y.
const char* const kSampleText = "2.250000000000000\n"
                                "-0.062500000000000\n"
                                "0.125000000000000\n"
                                "-2.500000000000000\n"
                                "1001.687500000000000\n"
                                "4999.468750000000000\n";

// Compares exactly, without a tolerance, which the sample allows because its values have exact
// binary and decimal forms. The WKT is left out, as the six numbers do not carry it.
void expectSameValues(const ZVIGeoCoord& a, const ZVIGeoCoord& b) {
    EXPECT_EQ(a.getX(), b.getX());
    EXPECT_EQ(a.getY(), b.getY());
    EXPECT_EQ(a.getXRes(), b.getXRes());
    EXPECT_EQ(a.getYRes(), b.getYRes());
    EXPECT_EQ(a.getXRot(), b.getXRot());
    EXPECT_EQ(a.getYRot(), b.getYRot());
}

// The extension is the first and last character of the image's own plus a w that follows the case
// of the last: "jpeg" gives "jgw", "PnG" gives "PGW", and "J2" gives "J2w" because a digit is not
// upper case. With one character or none it is "xxx", and a dot in a folder name does not count.
TEST(WorldFileTest, ExtensionFollowsTheNamingRule) {
    const struct {
        const char* image;
        const char* extension;
    } cases[] = {
        {"scene.tif", "tfw"}, {"scene.TIF", "TFW"}, {"scene.Tif", "Tfw"}, {"scene.tIf", "tfw"},
        {"a/b.jpeg", "jgw"},  {"scene.x", "xxx"},   {"scene", "xxx"},     {"dir.v2/scene", "xxx"},
        {"scene.J2", "J2w"},  {"scene.PnG", "PGW"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        // Room for three characters and the terminating zero.
        char extension[4] = {};
        ASSERT_EQ(ZVIGeoCoord::getWorldFileExtension(zvTestSpec(c.image), extension), 0);
        EXPECT_STREQ(extension, c.extension);
    }
    EXPECT_EQ(ZVIGeoCoord::getWorldFileExtension(zvTestSpec("scene.tif"), nullptr),
              ZVI_STS_Core_WorldFileName);
}

TEST(WorldFileTest, DerivedNamesAndCaseVariants) {
    ZVFileSpec name;
    ASSERT_EQ(ZVIWorldFile::deriveName(zvTestSpec("/d/scene.TIF"), &name), 0);
    EXPECT_STREQ(name.getPath(), "/d/scene.TFW");
    ASSERT_EQ(ZVIWorldFile::deriveName(zvTestSpec("/d/scene"), &name), 0);
    EXPECT_STREQ(name.getPath(), "/d/scene.xxx");
    // A world-file name that is the image's own name is refused.
    EXPECT_EQ(ZVIWorldFile::deriveName(zvTestSpec("/d/scene.tww"), &name),
              ZVI_STS_Core_WorldFileName);

    // The derived name comes first, then its lower-case and upper-case forms, for file systems
    // that tell case apart.
    std::vector<ZVFileSpec> names;
    ASSERT_EQ(ZVIWorldFile::candidateNames(zvTestSpec("s.Tif"), &names), 0);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_STREQ(names[0].getPath(), "s.Tfw");
    EXPECT_STREQ(names[1].getPath(), "s.tfw");
    EXPECT_STREQ(names[2].getPath(), "s.TFW");
    // The derived and the upper-case name are both the image itself and drop out, which leaves the
    // lower-case one.
    ASSERT_EQ(ZVIWorldFile::candidateNames(zvTestSpec("s.TWW"), &names), 0);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_STREQ(names[0].getPath(), "s.tww");
}

TEST(WorldFileTest, ReadsTheSampleFile) {
    ZVIGeoCoord coord;
    // Set beforehand to show that reading replaces the six numbers and leaves the WKT alone.
    coord.setWKT("kept");
    bool found = false;
    ASSERT_EQ(coord.readWorldFile(zvTestSpec(kSamplePath), false, &found), 0);
    EXPECT_TRUE(found);
    expectSameValues(coord, sampleCoord());
    EXPECT_STREQ(coord.getWKT(), "kept");
}

TEST(WorldFileTest, WritesFifteenDecimalsInEveryLocale) {
    ZVTestTempFolder folder;
    // The C locale goes first, so that its checks have already run when the comma locale turns out
    // to be missing and the test is skipped.
    for (const bool comma : {false, true}) {
        SCOPED_TRACE(comma ? "comma locale" : "C locale");
        std::unique_ptr<ZVTestCommaLocale> locale;
        if (comma) {
            locale = std::make_unique<ZVTestCommaLocale>();
            if (!locale->active()) {
                GTEST_SKIP() << ZVTestCommaLocale::kName << " is not installed";
            }
        }
        ASSERT_EQ(ZVIGeoCoord().writeWorldFile(zvTestSpec(folder.file("default.tif")), true), 0);
        EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("default.tfw")),
                  "1.000000000000000\n0.000000000000000\n0.000000000000000\n"
                  "-1.000000000000000\n0.000000000000000\n0.000000000000000\n");

        ASSERT_EQ(sampleCoord().writeWorldFile(zvTestSpec(folder.file("sample.wld")), false), 0);
        EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("sample.wld")), kSampleText);

        // Reads the text back while the comma locale is still in force, so a parser that expected
        // decimal commas would fail here.
        ZVIGeoCoord back;
        bool found = false;
        ASSERT_EQ(back.readWorldFile(zvTestSpec(folder.file("sample.wld")), false, &found), 0);
        EXPECT_TRUE(found);
        expectSameValues(back, sampleCoord());
        ASSERT_EQ(back.readWorldFile(zvTestSpec(kSamplePath), false, &found), 0);
        expectSameValues(back, sampleCoord());
    }
}

TEST(WorldFileTest, ReadingFindsTheFileNextToTheImage) {
    ZVTestTempFolder folder;
    const std::string text = ZVTestTempFolder::readFile(kSamplePath);
    const struct {
        const char* image;
        const char* worldFile;
        bool found;
    } cases[] = {
        {"a.tif", "a.tfw", true},   {"b.TIF", "b.TFW", true},  {"c.TIF", "c.tfw", true},
        {"d.tif", "d.TFW", true},   {"e.tIf", "e.TFW", true},  {"f", "f.xxx", true},
        {"g.tif", "g.tifw", false}, {"h.tif", "h.jgw", false},
    };
    // Each case has a base name of its own, since the files of earlier cases stay in the folder
    // and could otherwise be found by a later one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        ZVTestTempFolder::writeFile(folder.file(c.worldFile), text);
        ZVIGeoCoord coord;
        // Starts as the opposite of what is expected, so the call has to set it in both cases. A
        // world file that is not there is no error: the status is 0 and the coordinate keeps its
        // defaults.
        bool found = !c.found;
        ASSERT_EQ(coord.readWorldFile(zvTestSpec(folder.file(c.image)), true, &found), 0);
        EXPECT_EQ(found, c.found);
        expectSameValues(coord, c.found ? sampleCoord() : ZVIGeoCoord());
    }

    // An image whose world-file name is its own name is never read as one.
    ZVTestTempFolder::writeFile(folder.file("i.tww"), text);
    // The file holds valid world-file text, so nothing but its name keeps it from being read.
    // Unlike deriveName, which refuses such a name, reading treats it as no world file found.
    ZVIGeoCoord coord;
    bool found = true;
    EXPECT_EQ(coord.readWorldFile(zvTestSpec(folder.file("i.tww")), true, &found), 0);
    EXPECT_FALSE(found);
    expectSameValues(coord, ZVIGeoCoord());
}

TEST(WorldFileTest, TextLayouts) {
    const struct {
        const char* name;
        std::string text;
        ZVStatus status;
    } cases[] = {
        {"one line", "2.25 -0.0625 0.125 -2.5 1001.6875 4999.46875", 0},
        {"CRLF and tabs", "2.25\r\n-0.0625\r\n\t0.125\r\n-2.5\r\n+1001.6875\r\n4999.46875\r\n", 0},
        {"exponents", "225e-2 -6.25E-2 0.125 -2.5 1.0016875e3 4999.46875", 0},
        {"seventh number ignored", "2.25 -0.0625 0.125 -2.5 1001.6875 4999.46875 77 junk", 0},
        {"five numbers", "2.25 -0.0625 0.125 -2.5 1001.6875", ZVI_STS_Core_ErrorReadingFile},
        {"comma decimals", "2,25 -0,0625 0,125 -2,5 1001,6875 4999,46875",
         ZVI_STS_Core_ErrorReadingFile},
        {"empty", "", ZVI_STS_Core_ErrorReadingFile},
    };
    ZVTestCommaLocale locale; // reading ignores the process locale either way
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestFaultStream stream(c.text);
        ZVIGeoCoord coord;
        EXPECT_EQ(coord.readWorldFileFromStream(&stream), c.status);
        // A failed read must not leave part of the numbers behind: with five good numbers and the
        // sixth missing, the coordinate still has its defaults.
        expectSameValues(coord, c.status == 0 ? sampleCoord() : ZVIGeoCoord());
    }
}

TEST(WorldFileTest, ShortReadsFailEvenWhenTheStreamReportsNothing) {
    // With 0 the stream has no error to tell, and the reader must notice the missing bytes itself;
    // any other code of the stream is passed on unchanged.
    for (const int32_t injected : {0, 145012}) {
        SCOPED_TRACE(injected);
        ZVTestFaultStream stream("2.25 -0.0625 0.125 -2.5 1001.6875 4999.46875");
        // The text is 44 characters long, so a limit of 20 falls inside it.
        stream.limitReads(20);
        stream.setInjectedError(injected);
        ZVIGeoCoord coord;
        EXPECT_EQ(coord.readWorldFileFromStream(&stream),
                  injected == 0 ? ZVI_STS_Core_ErrorReadingFile : injected);
        expectSameValues(coord, ZVIGeoCoord());
    }
}

TEST(WorldFileTest, HugeFilesAreRefusedUnread) {
    ZVTestTempFolder folder;
    std::string text = ZVTestTempFolder::readFile(kSamplePath);
    // The six numbers still stand at the front and the blanks after them would do no harm, so the
    // size alone is the reason for the refusal.
    text.append(ZVIWorldFile::kMaxBytes, ' ');
    ZVTestTempFolder::writeFile(folder.file("big.tfw"), text);
    ZVIGeoCoord coord;
    bool found = false;
    EXPECT_EQ(coord.readWorldFile(zvTestSpec(folder.file("big.tif")), true, &found),
              ZVI_STS_Core_ErrorReadingFile);
    expectSameValues(coord, ZVIGeoCoord());
}

TEST(WorldFileTest, WriteFailuresAreReported) {
    ZVTestTempFolder folder;
    // The text fits the C buffer, so only the flush at close can fail.
    EXPECT_EQ(sampleCoord().writeWorldFile(zvTestSpec("/dev/full"), false),
              ZVI_STS_Core_ErrorWritingFile);
    // The folder does not exist, so this one fails before any text is written.
    EXPECT_EQ(sampleCoord().writeWorldFile(zvTestSpec(folder.file("missing/dir/a.tif")), true),
              ZVI_STS_Core_ErrorWritingFile);

    // The derived name is the image's own, so writing would replace the image with six numbers;
    // its bytes are checked afterwards.
    ZVTestTempFolder::writeFile(folder.file("image.tww"), "image bytes");
    EXPECT_EQ(sampleCoord().writeWorldFile(zvTestSpec(folder.file("image.tww")), true),
              ZVI_STS_Core_WorldFileName);
    EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("image.tww")), "image bytes");
}

// A world file that cannot be written names itself and the cause, and a
// world file that was there keeps its contents (it is replaced only once the
// new text is complete).
TEST(WorldFileTest, WriteFailuresNameTheFileAndKeepTheOldOne) {
    ZVTestTempFolder folder;
    // A folder that bears the world file's name cannot be replaced by a file.
    ASSERT_EQ(::mkdir(folder.file("folder.tfw").c_str(), 0755), 0);
    ZVTestTempFolder::writeFile(folder.file("kept.tfw"), "old world file");
    // Holds strings rather than pointers, because folder.file() returns temporaries that would be
    // gone by the time the loop runs.
    struct Case {
        std::string image;
        std::string worldFile;
        std::string cause;
        uint64_t sizeLimit; // 0: none
    };
    // The 16 bytes of the last case end within the first line, which takes 18 with its line break,
    // so the write breaks off partway.
    const Case cases[] = {
        {folder.file("folder.tif"), folder.file("folder.tfw"), "Is a directory", 0},
        {folder.file("missing/a.tif"), folder.file("missing/a.tfw"), "No such file or directory",
         0},
        {folder.file("kept.tif"), folder.file("kept.tfw"), "File too large", 16},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ZVTestFileSizeLimit> full;
        if (c.sizeLimit != 0) {
            full = std::make_unique<ZVTestFileSizeLimit>(c.sizeLimit);
        }
        EXPECT_EQ(sampleCoord().writeWorldFile(zvTestSpec(c.image), true),
                  ZVI_STS_Core_ErrorWritingFile);
        // Lifts the size limit as soon as the write is over, so that it covers nothing else.
        full.reset();
        // The call passes just the code; path and cause come from what the failure recorded, so
        // the message is fetched before the next write.
        EXPECT_EQ(std::string(zvStatusMessage(ZVI_STS_Core_ErrorWritingFile)),
                  "error writing file [50005] (" + c.worldFile + ": " + c.cause + ")");
    }
    EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("kept.tfw")), "old world file");
    // Nothing else may be in the folder: no half-written helper file, and no folder made for the
    // missing path.
    EXPECT_EQ(folder.names(), (std::set<std::string>{"folder.tfw", "kept.tfw"}));
}

} // namespace
