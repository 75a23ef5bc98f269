/*
 * Exercises the file-system calls on ZVFileSpec and the free functions beside it against real
 * files, checking both the status returned and what is left on disk. The fixture turns short names
 * into specs inside a temporary folder, prepares files there, and mostly inspects results through
 * std::filesystem or the folder's own reader rather than the calls under test. Many tests run in
 * sequence on one tree, so a later step often relies on what an earlier one created, moved or
 * removed. Where the system has to refuse something, a fault object that makes mode changes fail
 * is put in place after the files are prepared and acts until its scope ends.
 */
#include "support/ZVFileSystem.h"

#include "common/ZVTestEnvironmentScope.h"
#include "common/ZVTestFileFaults.h"
#include "common/ZVTestFileModes.h"
#include "common/ZVTestTempFolder.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Zenvarlabs;
namespace fs = std::filesystem;

namespace {

// A set makes the comparison independent of order, since a directory listing comes in no fixed
// order. Equal paths merge, so the result tells which paths occur, not how often.
std::set<std::string> namesOf(const std::vector<ZVFileSpec>& specs) {
    std::set<std::string> names;
    for (const ZVFileSpec& s : specs) {
        names.insert(s.getPath());
    }
    return names;
}

// GoogleTest builds a new fixture object for each test, so root_ is made anew each time and no
// test may count on files written by another. Names given to the helpers are relative to root_ and
// may contain slashes.
class FileSystemTest : public ::testing::Test {
protected:
    ZVFileSpec at(const std::string& name) const { return zvTestSpec(root_.file(name)); }
    // Parent folders are made first, so a test can write "t/s/deeper/c.txt" in one call. An
    // existing file is replaced, which the copy tests use to prepare old contents.
    void write(const std::string& name, const std::string& bytes) const {
        fs::create_directories(fs::path(root_.file(name)).parent_path());
        ZVTestTempFolder::writeFile(root_.file(name), bytes);
    }
    std::string read(const std::string& name) const {
        return ZVTestTempFolder::readFile(root_.file(name));
    }
    // Looks at the entry itself and does not follow a link, so a link whose target is gone still
    // counts as present. Following it would report such a leftover as absent.
    bool present(const std::string& name) const {
        return fs::exists(fs::symlink_status(root_.file(name)));
    }

    ZVTestTempFolder root_;
};

TEST_F(FileSystemTest, StatReportsSizeTimesAndKind) {
    write("five.bin", "12345");
    // utimensat takes the access time first and the modification time second. The two values
    // differ, so a stat that swapped them would fail the checks below.
    const timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, root_.file("five.bin").c_str(), times, 0), 0);

    ZVFileStat info;
    ASSERT_EQ(at("five.bin").stat(info), 0);
    EXPECT_EQ(info.size, 5);
    EXPECT_EQ(info.lastAccess, 1000000000);
    EXPECT_EQ(info.lastWrite, 1200000000);
    // utimensat cannot set this value, so it is only required to be positive.
    EXPECT_GT(info.creation, 0);
    EXPECT_FALSE(info.isDirectory);
    EXPECT_EQ(at("five.bin").getFileSize(), 5);
    EXPECT_EQ(at("five.bin").getAccessTime(), 1000000000);
    EXPECT_TRUE(at("five.bin").exists());
    EXPECT_FALSE(at("five.bin").isDirectory());
    EXPECT_TRUE(zvTestSpec(root_.path()).isDirectory());
}

TEST_F(FileSystemTest, AMissingFileIsReportedAsMissingEverywhere) {
    // A spec without a path must behave just like one naming a file that is not there. The size is
    // -1 rather than 0, which keeps a missing file apart from an empty one, while the access time
    // falls back to 0.
    for (const ZVFileSpec& missing : {at("missing.tif"), ZVFileSpec()}) {
        ZVFileStat info;
        EXPECT_EQ(missing.stat(info), ZVI_STS_Utils_FileNotFound);
        EXPECT_EQ(missing.getFileSize(), -1);
        EXPECT_EQ(missing.getAccessTime(), 0);
        EXPECT_FALSE(missing.isDirectory());
        EXPECT_FALSE(missing.exists());
    }
    EXPECT_FALSE(zvFileExistsByPath(nullptr));
    EXPECT_FALSE(zvFileExistsByPath(root_.file("missing.tif").c_str()));
    write("there", "x");
    EXPECT_TRUE(zvFileExistsByPath(root_.file("there").c_str()));
}

TEST_F(FileSystemTest, PathValidity) {
    struct Case {
        const char* name;
        bool valid;
    };
    // Control characters below 0x20 and the characters ? * | < > and " make a path invalid; a
    // colon, a backslash, a space and 0x7F do not. Linux itself would accept all of these in a
    // name.
    const Case cases[] = {
        {"plain", true},     {"a:b", true},       {"back\\slash", true}, {"sp ace", true},
        {"\x7F", true},      {"q?", false},       {"star*", false},      {"pipe|", false},
        {"lt<", false},      {"gt>", false},      {"quote\"", false},    {"tab\t", false},
        {"unit\x1F", false}, {"bell\x01", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZVFileSpec dir = at(c.name);
        EXPECT_EQ(dir.isValidPath(), c.valid);
        // Because mkdir would take the invalid names too, the error has to come from the path
        // check, and the next expectation shows that it comes before anything is made.
        EXPECT_EQ(dir.createDirectory(false), c.valid ? 0 : ZVI_STS_Utils_CreateDirError);
        EXPECT_EQ(present(c.name), c.valid);
    }
    // An empty path is invalid whether the spec was never set or was set to an empty string.
    EXPECT_FALSE(ZVFileSpec().isValidPath());
    EXPECT_FALSE(zvTestSpec("").isValidPath());
}

TEST_F(FileSystemTest, CreateDirectoryMakesParentsOnlyWhenAsked) {
    // The parents p and p/q do not exist, so the plain form fails and must not leave p behind.
    EXPECT_EQ(at("p/q/r").createDirectory(false), ZVI_STS_Utils_CreateDirError);
    EXPECT_FALSE(present("p"));
    // The trailing slash must not matter: the folder made is p/q/r itself.
    EXPECT_EQ(at("p/q/r/").createDirectory(true), 0);
    EXPECT_TRUE(fs::is_directory(root_.file("p/q/r")));
    EXPECT_EQ(at("p/q/r").createDirectory(false), 0); // already there
    EXPECT_EQ(at("p/q/r").createDirectory(true), 0);

    write("file", "x");
    // A regular file in the way is an error even when parents may be created, both as the last
    // part of the path and as a parent. Only an existing folder counts as success.
    EXPECT_EQ(at("file").createDirectory(true), ZVI_STS_Utils_CreateDirError);
    EXPECT_EQ(at("file/sub").createDirectory(true), ZVI_STS_Utils_CreateDirError);
    // The invalid character sits in the parent, so the whole path has to be checked before the
    // first folder is made; otherwise "bad?" would be left on disk.
    EXPECT_EQ(at("bad?/sub").createDirectory(true), ZVI_STS_Utils_CreateDirError);
    EXPECT_FALSE(present("bad?"));
}

TEST_F(FileSystemTest, ListDirectorySortsFilesFromFolders) {
    write("d/one.txt", "1");
    write("d/two.txt", "2");
    write("d/sub/three.txt", "3");
    fs::create_directories(root_.file("d/empty"));
    // A link to a folder is listed among the files. The recursive listing therefore does not enter
    // it, and three.txt turns up only under d/sub, not a second time under d/link.
    fs::create_symlink(root_.file("d/sub"), root_.file("d/link"));

    // The entry already in the vector must survive: listDirectory appends to what the caller
    // passes and does not clear it.
    std::vector<ZVFileSpec> files = {zvTestSpec("kept")};
    std::vector<ZVFileSpec> folders;
    ASSERT_EQ(at("d").listDirectory(files, folders), 0);
    EXPECT_EQ(namesOf(files),
              (std::set<std::string>{"kept", root_.file("d/one.txt"), root_.file("d/two.txt"),
                                     root_.file("d/link")}));
    EXPECT_EQ(namesOf(folders),
              (std::set<std::string>{root_.file("d/sub"), root_.file("d/empty")}));

    EXPECT_EQ(at("d/one.txt").listDirectory(files, folders), ZVI_STS_Utils_InvalidFileSpec);
    EXPECT_EQ(at("missing").listDirectory(files, folders), ZVI_STS_Utils_InvalidFileSpec);

    std::vector<ZVFileSpec> all;
    // Only files are collected here, so d/empty leaves no trace in the result, while the file
    // inside d/sub is reported with its full path.
    ASSERT_EQ(at("d").listFilesRecursive(all), 0);
    EXPECT_EQ(namesOf(all),
              (std::set<std::string>{root_.file("d/one.txt"), root_.file("d/two.txt"),
                                     root_.file("d/link"), root_.file("d/sub/three.txt")}));
}

TEST_F(FileSystemTest, RemoveDirectoryRemovesTreesOnlyWhenRecursive) {
    write("t/a.txt", "a");
    write("t/s/b.txt", "b");
    write("t/s/deeper/c.txt", "c");

    // Without the recursive flag a folder that holds something is refused, and its contents must
    // be untouched afterwards.
    EXPECT_EQ(at("t").removeDirectory(false), ZVI_STS_Utils_DeleteError);
    EXPECT_EQ(read("t/a.txt"), "a");
    EXPECT_EQ(at("t").removeDirectory(true), 0);
    EXPECT_FALSE(present("t"));

    fs::create_directories(root_.file("e"));
    EXPECT_EQ(at("e").removeDirectory(false), 0);
    EXPECT_FALSE(present("e"));
    // The folder was removed two steps earlier. A folder that is not there gives InvalidFileSpec,
    // whereas one that cannot be removed gives DeleteError.
    EXPECT_EQ(at("e").removeDirectory(true), ZVI_STS_Utils_InvalidFileSpec);
}

TEST_F(FileSystemTest, RecursiveRemovalNeverFollowsLinks) {
    write("outside/keep.txt", "keep");
    write("t/a.txt", "a");
    fs::create_symlink(root_.file("outside"), root_.file("t/link"));
    fs::create_symlink(root_.file("outside"), root_.file("toplink"));

    // Asked to remove a link that leads to a folder, the call refuses. A link met inside the tree,
    // as in the next step, is removed as a link, and the folder it points to keeps its contents.
    EXPECT_EQ(at("toplink").removeDirectory(true), ZVI_STS_Utils_DeleteError);
    EXPECT_EQ(at("t").removeDirectory(true), 0);
    EXPECT_FALSE(present("t"));
    EXPECT_EQ(read("outside/keep.txt"), "keep");
}

TEST_F(FileSystemTest, CopyDirectoryCopiesTheTree) {
    write("src/a.txt", "alpha");
    // The length is given because the data starts with a zero byte; without it the string would be
    // built as a C string and come out empty.
    write("src/s/b.bin", std::string("\0\x01\x02", 3));
    fs::create_directories(root_.file("src/empty"));
    // The target is relative, so the copied link can be compared as text: it must still say
    // "a.txt", which then means the copy in dst and not the source.
    fs::create_symlink("a.txt", root_.file("src/link"));
    // The old file is longer than the 5 bytes of "alpha", so a copy that overwrote without
    // truncating would leave a tail and fail the read below.
    write("dst/a.txt", "old contents, longer than the new");

    ASSERT_EQ(at("src").copyDirectory(at("dst")), 0);
    EXPECT_EQ(read("dst/a.txt"), "alpha");
    EXPECT_EQ(read("dst/s/b.bin"), std::string("\0\x01\x02", 3));
    EXPECT_TRUE(fs::is_directory(root_.file("dst/empty")));
    EXPECT_TRUE(fs::is_symlink(root_.file("dst/link")));
    EXPECT_EQ(fs::read_symlink(root_.file("dst/link")), "a.txt");
    EXPECT_EQ(read("src/a.txt"), "alpha");

    EXPECT_EQ(at("src/a.txt").copyDirectory(at("dst2")), ZVI_STS_Utils_InvalidFileSpec);
    EXPECT_FALSE(present("dst2"));
}

TEST_F(FileSystemTest, AFailedCopyLeavesNoDestinationItCreated) {
    write("src/a.txt", "a");
    write("src/s/b.txt", "b");
    // A FIFO cannot be copied as a file: the copy fails part of the way in.
    ASSERT_EQ(::mkfifo(root_.file("src/s/pipe").c_str(), 0600), 0);

    // Neither new nor new/dst exists beforehand, so the copy has to create the destination and
    // then take it away again when the FIFO stops it.
    EXPECT_EQ(at("src").copyDirectory(at("new/dst")), ZVI_STS_Failure);
    EXPECT_FALSE(present("new/dst"));

    // A destination that was there before keeps what it held.
    write("old/mine.txt", "mine");
    EXPECT_EQ(at("src").copyDirectory(at("old")), ZVI_STS_Failure);
    EXPECT_EQ(read("old/mine.txt"), "mine");
}

TEST_F(FileSystemTest, CopyingAFolderIntoItselfIsRefused) {
    write("src/a.txt", "a");
    // A destination inside the source would have the copy walk into its own output. It has to be
    // refused before src/inner is created.
    EXPECT_EQ(at("src").copyDirectory(at("src/inner")), ZVI_STS_Utils_InvalidFileSpec);
    EXPECT_FALSE(present("src/inner"));
    EXPECT_EQ(at("src").copyDirectory(at("src")), ZVI_STS_Utils_InvalidFileSpec);
    EXPECT_EQ(read("src/a.txt"), "a");
}

TEST_F(FileSystemTest, FilesAreCopiedMovedAndDeleted) {
    write("a.txt", "alpha");
    write("b.txt", "something longer");
    EXPECT_EQ(zvCopyFile(at("a.txt"), at("b.txt")), 0);
    EXPECT_EQ(read("b.txt"), "alpha");
    // The missing source must be noticed before the target is created, or an empty c.txt would
    // remain.
    EXPECT_EQ(zvCopyFile(at("missing"), at("c.txt")), ZVI_STS_Failure);
    EXPECT_FALSE(present("c.txt"));
    // Onto itself, or through another name for it, must not truncate it.
    EXPECT_EQ(zvCopyFile(at("a.txt"), at("a.txt")), ZVI_STS_Failure);
    // The two paths differ as text but name the same file, so comparing the strings as given would
    // not catch this. Opening the target for writing would then empty the source.
    EXPECT_EQ(zvCopyFile(at("a.txt"), zvTestSpec(root_.path() + "/./a.txt")), ZVI_STS_Failure);
    EXPECT_EQ(read("a.txt"), "alpha");
    EXPECT_EQ(zvCopyFile(at("a.txt"), at("nofolder/a.txt")), ZVI_STS_Failure);

    // Moving onto an existing file replaces it. The source is gone afterwards, which is why the
    // second move of a.txt fails.
    EXPECT_EQ(zvMoveFile(at("a.txt"), at("b.txt")), 0);
    EXPECT_FALSE(present("a.txt"));
    EXPECT_EQ(read("b.txt"), "alpha");
    EXPECT_EQ(zvMoveFile(at("a.txt"), at("c.txt")), ZVI_STS_Utils_MoveError);

    EXPECT_EQ(at("b.txt").deleteFile(), 0);
    EXPECT_FALSE(present("b.txt"));
    EXPECT_EQ(at("b.txt").deleteFile(), ZVI_STS_Utils_DeleteError);
    fs::create_directories(root_.file("folder"));
    // deleteFile is for files only; a folder is refused even when it is empty.
    EXPECT_EQ(at("folder").deleteFile(), ZVI_STS_Utils_DeleteError);
    EXPECT_EQ(zvDeleteFileByPath(nullptr), ZVI_STS_Utils_DeleteError);
    write("c.txt", "c");
    EXPECT_EQ(zvDeleteFileByPath(root_.file("c.txt").c_str()), 0);
    EXPECT_FALSE(present("c.txt"));
}

TEST_F(FileSystemTest, MoveDirectoryMovesTheTree) {
    write("src/s/b.txt", "b");
    ASSERT_EQ(zvMoveDirectory(at("src"), at("moved")), 0);
    EXPECT_FALSE(present("src"));
    EXPECT_EQ(read("moved/s/b.txt"), "b");
    // The first move took src away, so the source is now missing. A missing source and one that is
    // a regular file, as below, give the same status.
    EXPECT_EQ(zvMoveDirectory(at("src"), at("again")), ZVI_STS_Utils_InvalidFileSpec);
    write("file", "f");
    EXPECT_EQ(zvMoveDirectory(at("file"), at("again")), ZVI_STS_Utils_InvalidFileSpec);
}

TEST_F(FileSystemTest, OpenTouchAndReopen) {
    std::FILE* file = at("new.bin").fopen("wb");
    ASSERT_NE(file, nullptr);
    std::fputs("data", file);
    std::fclose(file);
    EXPECT_EQ(read("new.bin"), "data");

    // A null mode yields no stream. The mode may have at most nine characters, and the next two
    // calls test both sides of that limit.
    EXPECT_EQ(at("new.bin").fopen(nullptr), nullptr);
    EXPECT_EQ(at("new.bin").fopen("rbbbbbbbbb"), nullptr); // ten characters
    file = at("new.bin").fopen("rbbbbbbbb");               // nine
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // On Linux the C library can open a folder for reading and fails only on the first read, so
    // the refusal has to come from a check of its own.
    EXPECT_EQ(zvTestSpec(root_.path()).fopen("rb"), nullptr); // a folder is not a file
    EXPECT_EQ(at("missing").fopen("rb"), nullptr);
    EXPECT_EQ(ZVFileSpec().fopen("rb"), nullptr);

    EXPECT_EQ(at("touched").touch(), 0);
    EXPECT_EQ(at("touched").getFileSize(), 0);
    // Touching an existing file must not truncate it; only a missing one is created, with size 0.
    // A missing parent folder is not made.
    EXPECT_EQ(at("new.bin").touch(), 0);
    EXPECT_EQ(read("new.bin"), "data");
    EXPECT_EQ(at("nofolder/touched").touch(), ZVI_STS_Failure);

    write("other.bin", "other");
    file = at("new.bin").fopen("rb");
    ASSERT_NE(file, nullptr);
    // Only the first three characters of the mode count.
    std::FILE* reopened = at("other.bin").freopen("rb+junk", file);
    // The old stream has been handed over to freopen, so only the returned one is closed at the
    // end.
    ASSERT_NE(reopened, nullptr);
    // The 8 bytes start as zeros. Reading the 5 bytes of "other" leaves a terminator behind them,
    // so the buffer can be used as a C string.
    char buffer[8] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, reopened), 5u);
    EXPECT_EQ(std::string(buffer), "other");
    std::fclose(reopened);
    EXPECT_EQ(at("x").freopen(nullptr, stdin), nullptr);
}

TEST_F(FileSystemTest, TempFilesAreNewEmptyAndNamedFromThePrefix) {
    struct Case {
        const char* prefix;
        std::string namePrefix; // then upper-case hexadecimal digits and ".tmp"
    };
    // A null prefix becomes "zvi", but an empty one stays empty. Longer prefixes are cut to three
    // characters, counted in UTF-8 and not in bytes: the last case keeps 5 of its 6 bytes, as two
    // of its characters take two bytes each.
    const Case cases[] = {
        {nullptr, "zvi"},
        {"abcdef", "abc"},
        {"ab", "ab"},
        {"", ""},
        {"\xC3\xA9t\xC3\xA9s", "\xC3\xA9t\xC3\xA9"},
    };
    std::set<std::string> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.namePrefix);
        // The first file still exists when the second is created, so the same prefix has to give a
        // different name.
        for (int i = 0; i < 2; ++i) {
            ZVFileSpec file;
            ASSERT_EQ(zvCreateTempFile(zvTestSpec(root_.path()), c.prefix, file), 0);
            const std::string name = file.getFileName();
            // The 4 is the length of ".tmp". Requiring more than prefix and ending together
            // guarantees at least one digit, and keeps the lengths passed to substr below from
            // wrapping round.
            ASSERT_GT(name.size(), c.namePrefix.size() + 4);
            EXPECT_EQ(name.substr(0, c.namePrefix.size()), c.namePrefix);
            EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
            const std::string digits =
                name.substr(c.namePrefix.size(), name.size() - 4 - c.namePrefix.size());
            EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
            EXPECT_EQ(std::string(file.getParent().getPath()), root_.path());
            EXPECT_EQ(file.getFileSize(), 0);
            EXPECT_TRUE(seen.insert(file.getPath()).second) << "name given twice";
        }
    }
    ZVFileSpec file = zvTestSpec("unchanged");
    // A slash would move the file into another folder, so the prefix is refused, and the caller's
    // spec keeps its old value on failure.
    EXPECT_EQ(zvCreateTempFile(zvTestSpec(root_.path()), "a/b", file), ZVI_STS_Utils_MkTempError);
    EXPECT_EQ(std::string(file.getPath()), "unchanged");
}

TEST_F(FileSystemTest, TemporaryFileBesideATargetIsHiddenInItsFolder) {
    write("out.tif", "old");
    ASSERT_EQ(::chmod(root_.file("out.tif").c_str(), 0640), 0);
    std::set<std::string> seen;
    // The first target exists and the second does not; a name beside either must work.
    for (const char* target : {"out.tif", "new.tif"}) {
        SCOPED_TRACE(target);
        ZVFileSpec temp;
        ASSERT_EQ(zvCreateTempFileBeside(at(target), temp), 0);
        const std::string name = temp.getFileName();
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix, such as ".out.tif." for the first target.
        EXPECT_EQ(name.rfind(std::string(".") + target + ".", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        EXPECT_EQ(std::string(temp.getParent().getPath()), root_.path());
        EXPECT_EQ(temp.getFileSize(), 0);
        EXPECT_TRUE(seen.insert(name).second) << "name given twice";
        struct stat info {};
        ASSERT_EQ(::stat(temp.getPath(), &info), 0);
        if (std::string(target) == "out.tif") {
            // An existing target lends its permissions.
            EXPECT_EQ(info.st_mode & 07777, 0640u);
        }
    }
    // Making the temporary must leave the target as it was.
    EXPECT_EQ(read("out.tif"), "old");

    int error = 0;
    ZVFileSpec temp;
    EXPECT_EQ(zvCreateTempFileBeside(at("missing/out.tif"), temp, &error),
              ZVI_STS_Utils_MkTempError);
    // The optional last argument receives the system's error number, here for the folder that does
    // not exist.
    EXPECT_EQ(error, ENOENT);
}

// A temporary that cannot take the permissions of the file it is to replace
// is refused with the cause, and not left behind.
TEST_F(FileSystemTest, TemporaryFileBesideATargetWithoutItsPermissionsIsRefused) {
    write("out.tif", "old");
    // The mode has to differ from the one a new file gets. With equal modes no change would be
    // tried and the fault would not be met.
    ASSERT_EQ(::chmod(root_.file("out.tif").c_str(), zvTestOtherFileMode()), 0);
    // Put in place only after the target has its mode, so that the failure falls on the temporary.
    ZVTestChangeModeFaults faults(EPERM);
    int error = 0;
    ZVFileSpec temp = zvTestSpec("unchanged");
    EXPECT_EQ(zvCreateTempFileBeside(at("out.tif"), temp, &error), ZVI_STS_Utils_MkTempError);
    EXPECT_EQ(error, EPERM);
    EXPECT_EQ(faults.getFailures(), 1);
    EXPECT_EQ(std::string(temp.getPath()), "unchanged");
    // Listing the whole folder proves that the temporary was removed, whatever name it had been
    // given.
    EXPECT_EQ(root_.names(), (std::set<std::string>{"out.tif"}));
}

// On a file system that refuses every chmod, a file that has the
// permissions asked for already is taken: only a real change fails.
TEST_F(FileSystemTest, PermissionsAFileHasAlreadyNeedNoChange) {
    struct Case {
        const char* what;
        mode_t mode;
        int result;
        int failures;
    };
    const Case cases[] = {
        {"the same permissions", zvTestNewFileMode(), 0, 0},
        {"other permissions", zvTestOtherFileMode(), -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("file", "x");
        // Sets the starting mode explicitly, so neither the umask nor an earlier round decides
        // whether the requested mode is a change.
        ASSERT_EQ(::chmod(root_.file("file").c_str(), zvTestNewFileMode()), 0);
        const int descriptor = ::open(root_.file("file").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        // Made afresh in each round, so the failure count belongs to one case, and it is gone
        // again before the next round calls chmod.
        ZVTestChangeModeFaults faults(EPERM);
        // A successful call need not reset errno, so it is cleared here for the check that it is
        // still 0 when no change was needed.
        errno = 0;
        EXPECT_EQ(zvChangeMode(descriptor, c.mode), c.result);
        EXPECT_EQ(errno, c.result == 0 ? 0 : EPERM);
        EXPECT_EQ(faults.getFailures(), c.failures);
        ::close(descriptor);
    }

    // A temporary beside a target whose permissions it has from the start.
    write("out.tif", "old");
    ASSERT_EQ(::chmod(root_.file("out.tif").c_str(), zvTestNewFileMode()), 0);
    ZVTestChangeModeFaults faults(EPERM);
    ZVFileSpec temp;
    ASSERT_EQ(zvCreateTempFileBeside(at("out.tif"), temp), 0);
    struct stat info {};
    ASSERT_EQ(::stat(temp.getPath(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, zvTestNewFileMode());
    EXPECT_EQ(faults.getFailures(), 0);
}

// What a path names, links followed, and the words that say it.
TEST_F(FileSystemTest, FileKindsAndTheirWords) {
    write("plain.tif", "x");
    fs::create_directory(root_.file("folder"));
    ASSERT_EQ(::mkfifo(root_.file("pipe").c_str(), 0600), 0);
    // A relative link target is resolved from the folder that holds the link, so these work
    // wherever the temporary folder is.
    fs::create_symlink("plain.tif", root_.file("link"));
    // The two links point at each other, so following either one never ends at a file.
    fs::create_symlink("loop2", root_.file("loop"));
    fs::create_symlink("loop", root_.file("loop2"));
    struct Case {
        const char* name;
        ZVFileKind kind;
        const char* text;
    };
    // A path that goes on below a regular file counts as missing, not as an error of its own.
    // Regular and missing files have no words, so the text is null for them.
    const Case cases[] = {
        {"plain.tif", ZVFileKind::Regular, nullptr},
        {"link", ZVFileKind::Regular, nullptr},
        {"missing", ZVFileKind::Missing, nullptr},
        {"plain.tif/below", ZVFileKind::Missing, nullptr},
        {"folder", ZVFileKind::Folder, "a folder"},
        {"pipe", ZVFileKind::Fifo, "a FIFO"},
        {"loop", ZVFileKind::LinkLoop, "a symbolic-link loop"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zvFileKindOf(at(c.name)), c.kind) << c.name;
        EXPECT_STREQ(zvFileKindText(zvFileKindOf(at(c.name))), c.text) << c.name;
    }
    // No such files are made here, so for these kinds only the wording is checked.
    EXPECT_STREQ(zvFileKindText(ZVFileKind::Socket), "a socket");
    EXPECT_STREQ(zvFileKindText(ZVFileKind::CharacterDevice), "a character device");
    EXPECT_STREQ(zvFileKindText(ZVFileKind::BlockDevice), "a block device");
}

// Names beside which nothing can stand: a character device, reached however,
// and a descriptor's name, whatever is open there (a pipe, a regular file);
// a FIFO or a file in a folder, also reached through /proc/self/root, has
// room beside it.
TEST_F(FileSystemTest, DevicesAndDescriptorNamesHaveNoSideFiles) {
    write("plain.tif", "x");
    ASSERT_EQ(::mkfifo(root_.file("pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", root_.file("null"));
    fs::create_symlink("null", root_.file("null-again"));
    // Reaches the descriptor folder under an ordinary name, so a check of the path's leading text
    // alone would miss it.
    fs::create_symlink("/proc/self/fd", root_.file("fds"));
    int pipeEnds[2];
    // These descriptors have to stay open until the cases have run, because the names below refer
    // to them by number.
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const int file = ::open(root_.file("plain.tif").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    const std::string piped = std::to_string(pipeEnds[1]);
    const char* const descriptor = "a descriptor's name";
    const char* const device = "a character device";
    struct Case {
        std::string name;
        const char* reason;
    };
    // The answer for a descriptor's name does not depend on what is open there, so "/dev/stdout"
    // gives the same reason wherever the test's output goes. A null reason means that a side file
    // is possible, and an empty path gives null as well.
    const Case cases[] = {
        {"/dev/null", device},
        {root_.file("null"), device},
        {root_.file("null-again"), device},
        {"/dev/stdout", descriptor},
        {"/dev/fd/" + piped, descriptor},
        {"/proc/self/fd/" + piped, descriptor},
        {"/proc/" + std::to_string(::getpid()) + "/fd/" + piped, descriptor},
        {root_.file("fds/") + piped, descriptor},
        {"/dev/fd/" + std::to_string(file), descriptor},
        {root_.file("plain.tif"), nullptr},
        {root_.file("pipe"), nullptr},
        {root_.file("missing.tif"), nullptr},
        {"/proc/self/root" + root_.file("plain.tif"), nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(zvNoSideFilesReason(zvTestSpec(c.name)), c.reason) << c.name;
    }
    for (const int open : {pipeEnds[0], pipeEnds[1], file}) {
        ::close(open);
    }
}

TEST_F(FileSystemTest, TemporaryAndCurrentFolders) {
    ZVFileSpec folder;
    {
        const ZVTestEnvironmentScope tmp("TMPDIR", root_.path().c_str());
        zvGetTempDirectory(folder);
        EXPECT_EQ(std::string(folder.getPath()), root_.path());

        ZVFileSpec usable;
        // An empty spec is turned into the temporary folder, which TMPDIR sets here.
        usable.makeUsableFolder();
        EXPECT_EQ(std::string(usable.getPath()), root_.path());

        // An empty folder means the temporary folder for temporary files too.
        ZVFileSpec file;
        ASSERT_EQ(zvCreateTempFile(ZVFileSpec(), nullptr, file), 0);
        EXPECT_EQ(std::string(file.getParent().getPath()), root_.path());
    }
    {
        // A TMPDIR that names no existing folder must not be handed on. The test asks only for
        // some other folder that exists, not for a particular one.
        const ZVTestEnvironmentScope tmp("TMPDIR", root_.file("missing").c_str());
        zvGetTempDirectory(folder);
        EXPECT_TRUE(folder.isDirectory());
        EXPECT_NE(std::string(folder.getPath()), root_.file("missing"));
    }
    // A path that is set but is no folder becomes the current folder, unlike the empty spec above,
    // which becomes the temporary folder.
    ZVFileSpec notAFolder = at("missing");
    notAFolder.makeUsableFolder();
    EXPECT_EQ(std::string(notAFolder.getPath()), ".");

    zvGetCurrentDirectory(folder);
    EXPECT_EQ(std::string(folder.getPath()), fs::current_path().string());
}

TEST(FileSystemProgram, TheProgramPathNamesThisTestProgram) {
    ZVFileSpec program;
    ASSERT_EQ(zvGetProgramPath(program, nullptr), 0);
    EXPECT_TRUE(program.isAbsolute());
    EXPECT_TRUE(program.exists());
    // The kernel's own link to the running program serves as the independent answer.
    EXPECT_EQ(fs::path(program.getPath()), fs::read_symlink("/proc/self/exe"));
}

} // namespace
