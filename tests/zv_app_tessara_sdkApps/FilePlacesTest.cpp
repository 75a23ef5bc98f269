// Where file names lead: every spelling of one place is the same place,
// whether the file exists or not, and names that lead elsewhere are not.
#include "zv_app_tessara_sdkApps/ZVSameFile.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ZVTestTempFolder.h"

using namespace Zenvarlabs;

namespace {

TEST(FilePlaces, EverySpellingOfOnePlaceAndNoOther) {
    ZVTestTempFolder folder;
    auto at = [&folder](const std::string& name) { return folder.file(name); };
    ZVTestTempFolder::writeFile(at("in.tif"), "image");
    ASSERT_EQ(::mkdir(at("sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(at("sub/inner").c_str(), 0755), 0);
    ASSERT_EQ(::link(at("in.tif").c_str(), at("hard.tif").c_str()), 0);
    const std::pair<const char*, std::string> links[] = {
        {"link.tif", "in.tfw"},            // dangling, relative
        {"far.tif", at("in.tif.aux.xml")}, // dangling, absolute
        {"chain.tif", "link.tif"},         // a link to a dangling link
        {"here", "."},                     // a folder
        {"deep", "sub/inner"},             // a folder further down
        {"loop1", "loop2"},
        {"loop2", "loop1"},
    };
    for (const auto& [name, target] : links) {
        ASSERT_EQ(::symlink(target.c_str(), at(name).c_str()), 0) << name;
    }
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    const Case cases[] = {
        {at("in.tfw"), at("./in.tfw"), true},
        {at("in.tfw"), at("sub/../in.tfw"), true},
        {at("in.tfw"), at("gone/../in.tfw"), true},
        {at("in.tfw"), at("sub//./../in.tfw"), true},
        {at("in.tfw"), at("link.tif"), true},
        {at("in.tfw"), at("chain.tif"), true},
        {at("in.tif.aux.xml"), at("far.tif"), true},
        {at("in.tfw"), at("here/in.tfw"), true},
        {at("in.tfw"), at("here/here/sub/../in.tfw"), true},
        {at("sub/in.tfw"), at("deep/../in.tfw"), true},
        {at("in.tif"), at("here/in.tif"), true},
        {at("in.tif"), at("hard.tif"), true},
        // ".." after a link to a folder leaves the folder it leads to.
        {at("in.tfw"), at("deep/../in.tfw"), false},
        {at("in.tif"), at("in.tfw"), false},
        {at("in.tfw"), at("in.TFW"), false},
        {at("in.tfw"), at("sub/in.tfw"), false},
        // A loop of links ends (where is left open: it can be neither read
        // nor written).
        {at("loop1"), at("in.tfw"), false},
        {at("in.tfw"), at("link.tif/x"), false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " | " + c.b);
        ZVFilePlaces places;
        const ZVFilePlace a = places.place(ZVFileSpec(c.a.c_str(), ZVFileSpec::kUTF8));
        const ZVFilePlace b = places.place(ZVFileSpec(c.b.c_str(), ZVFileSpec::kUTF8));
        EXPECT_EQ(zvSamePlace(a, b), c.same) << a.path << " | " << b.path;
        // Remembered folders change nothing.
        EXPECT_EQ(zvSamePlace(places.place(ZVFileSpec(c.b.c_str(), ZVFileSpec::kUTF8)), a), c.same);
    }
}

// A relative name is taken against the working folder, whose own links are
// resolved by the system.
TEST(FilePlaces, RelativeNamesStartAtTheWorkingFolder) {
    ZVTestTempFolder folder;
    ZVTestTempFolder::writeFile(folder.file("in.tif"), "image");
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    ZVFilePlaces places;
    const ZVFilePlace relative = places.place(ZVFileSpec("in.tfw", ZVFileSpec::kUTF8));
    const ZVFilePlace absolute =
        places.place(ZVFileSpec(folder.file("in.tfw").c_str(), ZVFileSpec::kUTF8));
    const ZVFilePlace existing = places.place(ZVFileSpec("./in.tif", ZVFileSpec::kUTF8));
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_TRUE(zvSamePlace(relative, absolute)) << relative.path << " | " << absolute.path;
    EXPECT_EQ(relative.path.front(), '/');
    EXPECT_FALSE(relative.exists);
    EXPECT_TRUE(existing.exists);
}

} // namespace
