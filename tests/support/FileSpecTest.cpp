/*
 * Checks how a file path is built, split, compared, copied and related to another path. The stored
 * path is UTF-8 with '/' as the one separator, while backslashes and drive letters are ordinary
 * characters; wide and native forms are derived from it on request and kept. Most tests are tables
 * of texts and expected texts and need no files. Relative paths are the exception: there the
 * current folder, or whether the base is an existing file, can decide the result.
 */
#include "support/ZVFileSpec.h"

#include "common/ZVTestTempFolder.h"
#include "support/ZVFileSystem.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace Zenvarlabs;

namespace {

ZVFileSpec spec(const char* path) {
    return ZVFileSpec(path, ZVFileSpec::kUTF8);
}

// A spec without a path returns a null pointer, which std::string cannot take. The marker also
// keeps it apart from an empty path.
std::string pathOf(const ZVFileSpec& s) {
    return s.getPath() != nullptr ? s.getPath() : "<null>";
}

std::vector<std::string> pathsOf(const std::vector<ZVFileSpec>& specs) {
    std::vector<std::string> paths;
    for (const ZVFileSpec& s : specs) {
        paths.push_back(pathOf(s));
    }
    return paths;
}

TEST(FileSpecJoin, PartsAreJoinedWithOneSlash) {
    struct Case {
        const char* part1;
        const char* part2;
        const char* part3;
        const char* joined;
    };
    // Repeated slashes at a joint shrink to one, and a trailing slash of the middle part is
    // dropped: "a//", "b/" and "c" give "a/b/c". A null or empty first part adds no slash, as that
    // would turn a relative name into an absolute one.
    const Case cases[] = {
        {"/data/", "a.tsr", nullptr, "/data/a.tsr"},
        {"/data", "a.tsr", nullptr, "/data/a.tsr"},
        {"/", "b", nullptr, "/b"},
        {"a//", "b/", "c", "a/b/c"},
        {"a", nullptr, "c", "a"}, // a third part without a second is ignored
        {"", "b", nullptr, "b"},  // an empty folder keeps the name relative
        {nullptr, "b", nullptr, "b"},
        {"a\\", "b", nullptr, "a\\/b"}, // a backslash is an ordinary character
        {"C:", "x", nullptr, "C:/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joined);
        // The same parts go through the text constructor and the one that starts from a file spec,
        // and both must agree.
        EXPECT_EQ(pathOf(ZVFileSpec(c.part1, c.part2, c.part3, ZVFileSpec::kUTF8)), c.joined);
        EXPECT_EQ(pathOf(ZVFileSpec(spec(c.part1), c.part2, c.part3, ZVFileSpec::kUTF8)), c.joined);
        // The two-part constructors can be compared just where there is no third part. The row
        // with a null second part stays out as well.
        if (c.part3 == nullptr && c.part2 != nullptr) {
            EXPECT_EQ(pathOf(ZVFileSpec(c.part1, c.part2, ZVFileSpec::kUTF8)), c.joined);
            EXPECT_EQ(pathOf(ZVFileSpec(spec(c.part1), spec(c.part2))), c.joined);
        }
    }
    // A null text gives a null path, not an empty one.
    EXPECT_EQ(ZVFileSpec(nullptr, ZVFileSpec::kUTF8).getPath(), nullptr);
    EXPECT_EQ(pathOf(ZVFileSpec(spec("/a"), spec("b"), spec("c"))), "/a/b/c");
    EXPECT_EQ(pathOf(ZVFileSpec(spec("/a"), spec("b"), "c.tif", ZVFileSpec::kUTF8)), "/a/b/c.tif");
}

TEST(FileSpecJoin, WideAndNativeTextsAreConvertedToUtf8) {
    EXPECT_EQ(pathOf(ZVFileSpec(u"/d\u00E9j\u00E0/x")), "/d\xC3\xA9j\xC3\xA0/x");
    // The character lies outside the 16-bit range, so the wide text holds a surrogate pair that
    // has to be joined into one four-byte sequence.
    EXPECT_EQ(pathOf(ZVFileSpec(u"/data/", u"\U0001F600.tif")), "/data/\xF0\x9F\x98\x80.tif");
    EXPECT_EQ(pathOf(ZVFileSpec(u"a", u"b", u"c")), "a/b/c");
    EXPECT_EQ(pathOf(ZVFileSpec(spec("/a"), u"\u00E9")), "/a/\xC3\xA9");
    EXPECT_EQ(pathOf(ZVFileSpec(spec("/a"), u"b", u"c")), "/a/b/c");
    EXPECT_EQ(pathOf(ZVFileSpec(spec("/a"), spec("b"), u"c")), "/a/b/c");
    // An unpaired surrogate ends the converted text.
    const char16_t unpaired[] = {u'a', u'b', 0xDC00, u'c', 0};
    // 0xDC00 is the second half of a surrogate pair with no first half before it. The conversion
    // stops there, so 'c' is lost although it is valid.
    EXPECT_EQ(pathOf(ZVFileSpec(unpaired)), "ab");

    // System code-page texts are converted; UTF-8 texts are taken as they are.
    EXPECT_EQ(pathOf(ZVFileSpec("/caf\xC3\xA9", ZVFileSpec::kNative)), "/caf\xC3\xA9");
    // A lone E9 is not valid UTF-8, so the native conversion puts the replacement character
    // U+FFFD, bytes EF BF BD, in its place. The same byte declared as UTF-8 on the next line
    // passes through unchecked.
    EXPECT_EQ(pathOf(ZVFileSpec("/caf\xE9", ZVFileSpec::kNative)), "/caf\xEF\xBF\xBD");
    EXPECT_EQ(pathOf(ZVFileSpec("/caf\xE9", ZVFileSpec::kUTF8)), "/caf\xE9");
}

TEST(FileSpecForms, NativeAndWideFormsFollowThePath) {
    ZVFileSpec s = spec("/tmp/\xC3\xA9t\xC3\xA9.tif");
    EXPECT_STREQ(s.getNativePath(), "/tmp/\xC3\xA9t\xC3\xA9.tif");
    EXPECT_EQ(std::u16string(s.getWidePath()), u"/tmp/\u00E9t\u00E9.tif");
    // Compares the two pointers, not the characters, so the second call has to return the same
    // buffer.
    EXPECT_EQ(s.getWidePath(), s.getWidePath()); // kept, not rebuilt

    // The spec already holds the native and wide forms of the old path. Assignment has to drop
    // them, or the next two checks would see the old text.
    s = spec("/other");
    EXPECT_STREQ(s.getNativePath(), "/other");
    EXPECT_EQ(std::u16string(s.getWidePath()), u"/other");

    // The wide form was already built before the move, and asking the new spec for it must still
    // give the right text.
    ZVFileSpec moved = std::move(s);
    EXPECT_EQ(std::u16string(moved.getWidePath()), u"/other");

    const ZVFileSpec empty;
    // The derived forms of an empty spec are null like the path itself, so callers have to check
    // before using them as strings.
    EXPECT_EQ(empty.getNativePath(), nullptr);
    EXPECT_EQ(empty.getWidePath(), nullptr);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(spec("").isEmpty());
}

TEST(FileSpecForms, ConcurrentRequestsShareOneCachedForm) {
    for (int round = 0; round < 20; ++round) {
        // A new spec in each round, because the race exists just for the first request; once the
        // forms are kept, the threads merely read them.
        const ZVFileSpec s = spec("/a/shared/path.tif");
        const char16_t* wide[4] = {};
        const char* native[4] = {};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            // i is captured by value because the loop changes it while the thread may still be
            // starting. Each thread writes to its own array slots, so the arrays need no lock.
            threads.emplace_back([&, i] {
                wide[i] = s.getWidePath();
                native[i] = s.getNativePath();
            });
        }
        // All threads must be done before the slots are compared; join also makes their writes
        // visible here.
        for (std::thread& t : threads) {
            t.join();
        }
        for (int i = 1; i < 4; ++i) {
            // Equal addresses, not just equal texts: had two threads each built a form, one caller
            // could be left with a pointer to a discarded copy.
            EXPECT_EQ(wide[i], wide[0]);
            EXPECT_EQ(native[i], native[0]);
        }
    }
}

TEST(FileSpecNames, LastComponentAndFolderPart) {
    struct Case {
        const char* path;
        const char* fileName;
        const char* parent;
    };
    // A trailing slash belongs to the last component, so "a/b/" splits into "b/" and "a". A path
    // made of slashes alone is its own name and has the root as its folder. A name without a slash
    // lies in ".".
    const Case cases[] = {
        {"a/b/c", "c", "a/b"},     {"a/b/", "b/", "a"},
        {"/a", "a", "/"},          {"/", "/", "/"},
        {"///", "///", "/"},       {"//a", "a", "/"},
        {"name", "name", "."},     {"a\\b\\c", "a\\b\\c", "."},
        {"C:name", "C:name", "."}, {"/data/img.tsr", "img.tsr", "/data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ZVFileSpec s = spec(c.path);
        EXPECT_STREQ(s.getFileName(), c.fileName);
        EXPECT_EQ(pathOf(s.getParent()), c.parent);
    }
    // The file name of an empty spec is an empty string, not null, unlike getPath().
    EXPECT_STREQ(ZVFileSpec().getFileName(), "");
}

TEST(FileSpecNames, IsAbsoluteMeansALeadingSlash) {
    EXPECT_TRUE(spec("/a").isAbsolute());
    EXPECT_TRUE(spec("/").isAbsolute());
    EXPECT_FALSE(spec("a/b").isAbsolute());
    EXPECT_FALSE(spec("./a").isAbsolute());
    EXPECT_FALSE(spec("C:/a").isAbsolute());
    EXPECT_FALSE(spec("\\\\host\\share").isAbsolute());
    EXPECT_FALSE(ZVFileSpec().isAbsolute());
}

TEST(FileSpecExtension, OnlyTheLastComponentIsSearched) {
    struct Case {
        const char* path;
        const char* extension;
        const char* replaced; // with "tif"
        const char* removed;
    };
    // The extension starts behind the last dot of the last component, so the dot in "/a.b/file"
    // does not count. With '/' as the one separator, "C:\a.b\file" is a single component and its
    // extension is "b\file". Removing the extension of ".hidden" leaves no characters, which gives
    // a null path.
    const Case cases[] = {
        {"img.tsr", "tsr", "img.tif", "img"},
        {"/a.b/file", "", "/a.b/file.tif", "/a.b/file"},
        {"/a/b.c.d", "d", "/a/b.c.tif", "/a/b.c"},
        {"dir.x/", "", "dir.x/.tif", "dir.x/"},
        {"C:\\a.b\\file", "b\\file", "C:\\a.tif", "C:\\a"},
        {"/x/.hidden", "hidden", "/x/.tif", "/x/"},
        {".hidden", "hidden", ".tif", "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ZVFileSpec s = spec(c.path);
        EXPECT_STREQ(s.getExtension(), c.extension);
        EXPECT_EQ(pathOf(s.replaceExtension("tif")), c.replaced);
        EXPECT_EQ(pathOf(s.removeExtension()), c.removed);
    }
    EXPECT_EQ(pathOf(spec("img.tsr").replaceExtension("tfw")), "img.tfw");
    // A null extension drops the old one but keeps the dot; removeExtension() is the call that
    // takes the dot away too.
    EXPECT_EQ(pathOf(spec("img.tsr").replaceExtension(nullptr)), "img.");
    EXPECT_STREQ(ZVFileSpec().getExtension(), "");
    EXPECT_TRUE(ZVFileSpec().replaceExtension("tif").isEmpty());
}

TEST(FileSpecCompare, BytewiseAndCaseSensitive) {
    const ZVFileSpec empty;
    EXPECT_TRUE(empty == ZVFileSpec());
    EXPECT_FALSE(empty != ZVFileSpec());
    EXPECT_FALSE(empty == spec("a"));
    // An empty spec has no place in the order: all four relations are false, even <= between two
    // empty specs that compare equal. This resembles NaN, so sorting by < makes sense just among
    // specs that have a path.
    for (const ZVFileSpec& other : {ZVFileSpec(), spec("a")}) {
        EXPECT_FALSE(empty < other);
        EXPECT_FALSE(empty <= other);
        EXPECT_FALSE(empty > other);
        EXPECT_FALSE(empty >= other);
        EXPECT_FALSE(other < empty);
        EXPECT_FALSE(other >= empty);
    }
    EXPECT_TRUE(spec("/a/b") == spec("/a/b"));
    EXPECT_TRUE(spec("/A/b") != spec("/a/b"));
    EXPECT_TRUE(spec("a/") != spec("a"));
    EXPECT_TRUE(spec("a") < spec("b"));
    EXPECT_TRUE(spec("a") <= spec("a"));
    EXPECT_TRUE(spec("a") >= spec("a"));
    // 'B' is 0x42 and 'a' is 0x61, so upper case sorts first; ignoring case would turn the order
    // around.
    EXPECT_TRUE(spec("B") < spec("a"));
    // Bytes compare unsigned: a UTF-8 lead byte sorts after ASCII.
    EXPECT_TRUE(spec("\xC3\xA9") > spec("z"));
}

TEST(FileSpecCopy, CopiesArePathsOnly) {
    ZVFileSpec original = spec("/a/b");
    // Builds the wide form before copying, so the copy is taken from a spec that already holds a
    // cached form.
    ASSERT_NE(original.getWidePath(), nullptr);
    ZVFileSpec copy(original);
    EXPECT_EQ(pathOf(copy), "/a/b");
    // The copy has its own buffer, so changing or destroying one spec leaves the other's path
    // pointer valid.
    EXPECT_NE(copy.getPath(), original.getPath());
    copy = spec("/c");
    EXPECT_EQ(pathOf(original), "/a/b");
    copy = original;
    EXPECT_TRUE(copy == original);
    copy = ZVFileSpec();
    EXPECT_EQ(copy.getPath(), nullptr);
    // Assigns the spec to itself through a reference, here while it is empty; it must stay empty.
    const ZVFileSpec& self = copy;
    copy = self;
    EXPECT_EQ(copy.getPath(), nullptr);
}

TEST(FileSpecSplit, ComponentsFromTheRoot) {
    struct Case {
        const char* path;
        int32_t status;
        std::vector<std::string> parts;
    };
    // "." parts vanish, and ".." removes the part before it if there is one to remove. In
    // "a/../../b" the first ".." cancels "a" and the second stays, giving "..", "b". A path that
    // cancels out completely becomes "." or, from the root, "/". Going above the root is an error.
    const std::vector<Case> cases = {
        {"/a/./b/../c", 0, {"/", "a", "c"}},
        {"a/../../b", 0, {"..", "b"}},
        {"../..", 0, {"..", ".."}},
        {"../a/..", 0, {".."}},
        {"a/..", 0, {"."}},
        {"./", 0, {"."}},
        {"/", 0, {"/"}},
        {"/a/..", 0, {"/"}},
        {"a/b/../", 0, {"a"}},
        {"\\a\\..", 0, {"\\a\\.."}},
        {"/..", ZVI_STS_Utils_InvalidFileSpec, {}},
        {"/a/../..", ZVI_STS_Utils_InvalidFileSpec, {}},
        {"", ZVI_STS_Utils_InvalidFileSpec, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts with an old entry, so the test also shows that the result replaces the content
        // and that a failure leaves the list empty.
        std::vector<ZVFileSpec> parts = {spec("stale")};
        EXPECT_EQ(spec(c.path).splitComponents(parts), c.status);
        EXPECT_EQ(pathsOf(parts), c.parts);
    }
    std::vector<ZVFileSpec> parts;
    EXPECT_EQ(ZVFileSpec().splitComponents(parts), ZVI_STS_Utils_InvalidFileSpec);
}

TEST(FileSpecRelative, PathsThatDoNotExistAreRelatedByText) {
    struct Case {
        const char* base;
        const char* target;
        const char* relative;
    };
    // The common leading components are dropped, one ".." is written per component left in the
    // base, and the rest of the target follows. In the first row "/nonexistent-zv/a" is common,
    // "b" gives "..", and "c/t.tsr" is appended. A base that does not exist counts as a folder.
    // "Data" and "data" are different components.
    const Case cases[] = {
        {"/nonexistent-zv/a/b", "/nonexistent-zv/a/c/t.tsr", "../c/t.tsr"},
        {"/nonexistent-zv/a/b/", "/nonexistent-zv/a/b", "."},
        {"/nonexistent-zv/a", "/nonexistent-zv/a/sub/f/", "sub/f"},
        {"/nonexistent-zv/x", "/other-zv/y", "../../other-zv/y"},
        {"/nonexistent-zv/Data", "/nonexistent-zv/data/f", "../data/f"},
        {"nonexistent-zv/a/b", "nonexistent-zv/c", "../../c"},
        {"nonexistent-zv/./a/../b", "nonexistent-zv/b/c/./d", "c/d"},
        // A relative base cannot reach an absolute target: it stays absolute.
        {"nonexistent-zv/rel", "/abs-zv/./t.tsr", "/abs-zv/t.tsr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " -> " + c.target);
        ZVFileSpec result;
        ASSERT_EQ(result.setRelativePath(spec(c.base), spec(c.target)), 0);
        EXPECT_EQ(pathOf(result), c.relative);
    }
}

TEST(FileSpecRelative, RelativeTextsAreResolvedFromTheCurrentFolderWhenNeeded) {
    const std::filesystem::path cwd = std::filesystem::current_path();
    ZVFileSpec result;
    // A base climbing above the common part: only the current folder tells.
    ASSERT_EQ(result.setRelativePath(spec("../nonexistent-zv"), spec("t.tsr")), 0);
    // With the current folder /x/w the base is /x/nonexistent-zv and the target /x/w/t.tsr, so the
    // way leads up once and back down through "w". The name of the current folder is in neither
    // input text.
    EXPECT_EQ(pathOf(result), "../" + cwd.filename().string() + "/t.tsr");
    // A relative target of an absolute base lies in the current folder.
    ASSERT_EQ(result.setRelativePath(spec(cwd.c_str()), spec("nonexistent-zv/t")), 0);
    EXPECT_EQ(pathOf(result), "nonexistent-zv/t");
}

TEST(FileSpecRelative, AnExistingBaseFileStandsForItsFolder) {
    const ZVTestTempFolder root;
    std::filesystem::create_directories(root.file("a/b"));
    std::filesystem::create_directories(root.file("a/c"));
    // The base has to exist as a file for this rule to apply. Taken as text, index.idx would count
    // as a folder and the result would need one more "..".
    ZVTestTempFolder::writeFile(root.file("a/b/index.idx"), "");
    ZVTestTempFolder::writeFile(root.file("a/c/t.tsr"), "");

    ZVFileSpec result;
    ASSERT_EQ(result.setRelativePath(spec(root.file("a/b/index.idx").c_str()),
                                     spec(root.file("a/c/t.tsr").c_str())),
              0);
    // The base file is replaced by its folder a/b, from which a/c is one step up and one down.
    EXPECT_EQ(pathOf(result), "../c/t.tsr");
    // The same folder gives ".".
    ASSERT_EQ(result.setRelativePath(spec(root.file("a/b/index.idx").c_str()),
                                     spec(root.file("a/b/").c_str())),
              0);
    EXPECT_EQ(pathOf(result), ".");
}

TEST(FileSpecRelative, FailuresLeaveTheSpecAsItWas) {
    // Text that no call below could produce, so a partly written result would be noticed.
    ZVFileSpec result = spec("unchanged");
    EXPECT_EQ(result.setRelativePath(ZVFileSpec(), spec("/a")), ZVI_STS_Utils_InvalidFileSpec);
    EXPECT_EQ(result.setRelativePath(spec("/a"), ZVFileSpec()), ZVI_STS_Utils_InvalidFileSpec);
    // Both specs have a path here; the target fails because "/b/../.." climbs above the root.
    EXPECT_EQ(result.setRelativePath(spec("/a"), spec("/b/../..")), ZVI_STS_Utils_InvalidFileSpec);
    EXPECT_EQ(pathOf(result), "unchanged");
}

TEST(FileSpecStatus, AFileSpecFillsAFilePlaceholder) {
    // The order of calls matters: reset names the status, the values follow in the order of the
    // placeholders, here %F and then %d, and end closes the set before the message is read.
    zvStatusDataReset(7601); // "aux file error, %F - line %d"
    zvStatusDataAddFileSpec(spec("/data/x.aux.xml"));
    zvStatusDataAddInt(3);
    zvStatusDataEnd();
    EXPECT_STREQ(zvStatusMessage(7601), "aux file error, /data/x.aux.xml - line 3 [7601]");

    zvStatusDataReset(7601);
    // An empty spec still uses up its placeholder, with no text. That leaves two blanks in the
    // message and keeps the line number in its own place.
    zvStatusDataAddFileSpec(ZVFileSpec());
    zvStatusDataAddInt(1);
    zvStatusDataEnd();
    EXPECT_STREQ(zvStatusMessage(7601), "aux file error,  - line 1 [7601]");
}

} // namespace
