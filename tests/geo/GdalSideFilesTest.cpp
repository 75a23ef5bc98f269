// What GDAL is given to open a file without some of its side files: the
// georeferencing sources on the thread, and the list of the file's siblings,
// which is made no larger than GDAL's own and is left to GDAL past its
// listing limit unless a world file is there to be kept away.
#include "geo/ZVGdalEnvironment.h"

#include "common/ZVTestGdalConfigScope.h"
#include "common/ZVTestTempFolder.h"

#include <gtest/gtest.h>

#include <cpl_conv.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// The list as sorted names but "." and ".." (which GDAL lists too);
// nullopt for no list.
std::optional<std::vector<std::string>> names(char** list) {
    if (list == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> sorted;
    for (char** name = list; *name != nullptr; ++name) {
        if (std::string(*name) != "." && std::string(*name) != "..") {
            sorted.emplace_back(*name);
        }
    }
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

class GdalSideFiles : public testing::Test {
protected:
    // The image and `others` more files beside it.
    std::string makeFolder(int others) {
        ZVTestTempFolder::writeFile(folder.file("image.png"), "");
        ZVTestTempFolder::writeFile(folder.file("image.png.aux.xml"), "");
        for (int i = 0; i < others; ++i) {
            ZVTestTempFolder::writeFile(folder.file("other" + std::to_string(i) + ".txt"), "");
        }
        return folder.file("image.png");
    }
    ZVTestTempFolder folder;
};

TEST_F(GdalSideFiles, ListWithinTheLimitLeavesOutTheWorldFilesOnly) {
    const ZVTestGdalConfigScope limit("GDAL_READDIR_LIMIT_ON_OPEN", "20");
    const std::string image = makeFolder(3);
    for (const char* world : {"image.pgw", "image.PNGW", "image.Wld"}) {
        ZVTestTempFolder::writeFile(folder.file(world), "");
    }
    ZVGdalSideFiles sideFiles(false, true);
    ASSERT_EQ(sideFiles.listSiblings(image.c_str()), 0);
    EXPECT_EQ(names(sideFiles.siblingFiles()),
              (std::vector<std::string>{"image.png", "image.png.aux.xml", "other0.txt",
                                        "other1.txt", "other2.txt"}));
}

// Past the limit GDAL gives its drivers no list, and they find a world file
// only under the names they try: without one there, no folder is listed.
TEST_F(GdalSideFiles, PastTheLimitNoListWithoutAWorldFileByName) {
    const ZVTestGdalConfigScope limit("GDAL_READDIR_LIMIT_ON_OPEN", "4");
    const std::string image = makeFolder(10);
    // Not a name GDAL tries without a list.
    ZVTestTempFolder::writeFile(folder.file("image.Pgw"), "");
    ZVGdalSideFiles sideFiles(false, true);
    ASSERT_EQ(sideFiles.listSiblings(image.c_str()), 0);
    EXPECT_EQ(names(sideFiles.siblingFiles()), std::nullopt);
}

TEST_F(GdalSideFiles, PastTheLimitAWorldFileByNameIsKeptAwayByTheWholeList) {
    const ZVTestGdalConfigScope limit("GDAL_READDIR_LIMIT_ON_OPEN", "4");
    for (const char* world : {"image.pgw", "image.PGW", "image.pngw", "image.WLD"}) {
        SCOPED_TRACE(world);
        const std::string image = makeFolder(10);
        ZVTestTempFolder::writeFile(folder.file(world), "");
        ZVGdalSideFiles sideFiles(false, true);
        ASSERT_EQ(sideFiles.listSiblings(image.c_str()), 0);
        const std::optional<std::vector<std::string>> listed = names(sideFiles.siblingFiles());
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->size(), 12u);
        EXPECT_EQ(std::count(listed->begin(), listed->end(), world), 0);
        EXPECT_EQ(std::count(listed->begin(), listed->end(), "image.png.aux.xml"), 1);
        std::remove(folder.file(world).c_str());
    }
}

TEST(GdalSideFilesSources, GeorefSourcesOnTheThreadWhileTheObjectLives) {
    struct Case {
        bool worldFile;
        bool auxXml;
        const char* sources; // null: left alone
    };
    for (const Case& c : {Case{true, true, nullptr}, Case{false, true, "PAM,INTERNAL,TABFILE"},
                          Case{true, false, "INTERNAL,TABFILE,WORLDFILE"},
                          Case{false, false, "INTERNAL,TABFILE"}}) {
        CPLSetThreadLocalConfigOption("GDAL_GEOREF_SOURCES", "BEFORE");
        {
            const ZVGdalSideFiles sideFiles(c.worldFile, c.auxXml);
            EXPECT_STREQ(CPLGetThreadLocalConfigOption("GDAL_GEOREF_SOURCES", nullptr),
                         c.sources != nullptr ? c.sources : "BEFORE");
        }
        EXPECT_STREQ(CPLGetThreadLocalConfigOption("GDAL_GEOREF_SOURCES", nullptr), "BEFORE");
        CPLSetThreadLocalConfigOption("GDAL_GEOREF_SOURCES", nullptr);
    }
}

} // namespace
