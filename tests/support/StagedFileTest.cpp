// Staged files and their replacement of targets: symbolic links kept, FIFOs,
// sockets and folders, leftovers of killed writers, a set of files put in
// place (and files removed with it) whole or not at all, and backups that
// cannot be put back.
#include "support/ZVFileReplacement.h"
#include "support/ZVStagedFile.h"

#include "common/ZVTestFileFaults.h"
#include "common/ZVTestFileModes.h"
#include "common/ZVTestRenameFaults.h"
#include "common/ZVTestSignals.h"
#include "common/ZVTestSpecialFiles.h"
#include "common/ZVTestTempFolder.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Zenvarlabs;
namespace fs = std::filesystem;

namespace {

// A staged file for the target holding the text; fails the test when it
// cannot be made.
std::unique_ptr<ZVStagedFile> staged(const std::string& target, const std::string& text,
                                     bool unnamedAllowed = true) {
    auto file = std::make_unique<ZVStagedFile>();
    EXPECT_EQ(file->create(zvTestSpec(target), false, unnamedAllowed), 0)
        << file->getFailureReason();
    EXPECT_EQ(file->writeAll(text.data(), text.size()), 0);
    return file;
}

int32_t replace(const std::string& target, const std::string& text, bool unnamedAllowed = true) {
    ZVFileReplacement replacement;
    EXPECT_EQ(replacement.add(staged(target, text, unnamedAllowed)), 0);
    return replacement.commit();
}

// A staged file replaces the file its target's links lead to, whether it
// exists or not; every link stays a link, and no temporary is left.
TEST(StagedFileTest, LinksStayAndWhatTheyLeadToIsReplaced) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // name -> destination
        std::string target;
        std::string replaced;
    };
    const Case cases[] = {
        {"a plain file", {}, "plain.tif", "plain.tif"},
        {"a link to a file", {{"link.tif", "real.tif"}}, "link.tif", "real.tif"},
        {"a chain of links", {{"a.tif", "b.tif"}, {"b.tif", "real.tif"}}, "a.tif", "real.tif"},
        {"a link to a missing file", {{"dangling.tif", "new.tif"}}, "dangling.tif", "new.tif"},
        {"a link into a folder", {{"in.tif", "sub/real.tif"}}, "in.tif", "sub/real.tif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestTempFolder folder;
        fs::create_directory(folder.file("sub"));
        for (const auto& [name, destination] : c.links) {
            fs::create_symlink(destination, folder.file(name));
        }
        if (c.replaced != "new.tif") {
            ZVTestTempFolder::writeFile(folder.file(c.replaced), "old");
        }
        const std::set<std::string> before = folder.names();
        ASSERT_EQ(replace(folder.file(c.target), "new"), 0);
        EXPECT_EQ(ZVTestTempFolder::readFile(folder.file(c.target)), "new");
        EXPECT_EQ(ZVTestTempFolder::readFile(folder.file(c.replaced)), "new");
        for (const auto& link : c.links) {
            EXPECT_EQ(zvTestFileType(folder.file(link.first)), S_IFLNK) << link.first;
        }
        std::set<std::string> expected = before;
        expected.insert(fs::path(c.replaced).begin()->string());
        EXPECT_EQ(folder.names(), expected);
    }
}

// A FIFO is written where it is when the writer need not seek, and refused
// when it must; sockets, folders and loops of links are refused. The special
// file stays what it was, and nothing else is made.
TEST(StagedFileTest, SpecialTargetsAreWrittenInPlaceOrRefused) {
    struct Case {
        const char* what;
        std::string name;
        bool needsSeeking;
        std::string reason; // empty: written in place
    };
    const Case cases[] = {
        {"a FIFO for a streaming writer", "pipe", false, ""},
        {"a FIFO for a seeking writer", "pipe", true,
         "this format must seek in its output, which a FIFO cannot do"},
        {"a socket", "socket", false, "it is a socket"},
        {"a folder", "folder", false, "Is a directory"},
        {"a loop of links", "loop", false, "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestTempFolder folder;
        ASSERT_EQ(::mkfifo(folder.file("pipe").c_str(), 0600), 0);
        ASSERT_TRUE(zvTestMakeSocket(folder.file("socket")));
        fs::create_directory(folder.file("folder"));
        fs::create_symlink("loop2", folder.file("loop"));
        fs::create_symlink("loop", folder.file("loop2"));
        const std::set<std::string> before = folder.names();
        const std::string target = folder.file(c.name);

        // The reader a FIFO waits for; it reads whatever arrives.
        std::future<std::string> received;
        if (c.name == "pipe" && c.reason.empty()) {
            received = std::async(std::launch::async,
                                  [target] { return ZVTestTempFolder::readFile(target); });
        }
        auto file = std::make_unique<ZVStagedFile>();
        const int32_t status = file->create(zvTestSpec(target), c.needsSeeking);
        if (c.reason.empty()) {
            ASSERT_EQ(status, 0) << file->getFailureReason();
            EXPECT_TRUE(file->writesInPlace());
            EXPECT_EQ(file->writeAll("bytes", 5), 0);
            ZVFileReplacement replacement;
            ASSERT_EQ(replacement.add(std::move(file)), 0);
            EXPECT_EQ(replacement.commit(), 0);
            EXPECT_EQ(received.get(), "bytes");
        } else {
            EXPECT_EQ(status, ZVI_STS_Utils_MkTempError);
            EXPECT_EQ(file->getFailureReason(), c.reason);
            EXPECT_EQ(std::string(zvStatusMessage(status)),
                      "mktemp error [3037] (" + target + ": " + c.reason + ")");
        }
        EXPECT_EQ(folder.names(), before);
        EXPECT_EQ(zvTestFileType(folder.file("pipe")), S_IFIFO);
        EXPECT_EQ(zvTestFileType(folder.file("socket")), S_IFSOCK);
    }
}

// A target named through /proc/self/fd (as /dev/stdout and a shell's ">(...)"
// name one) is what the system opens under that name: a pipe is written in
// place, an open file is replaced whole under its own name, and a socket or
// a file deleted since it was opened is refused. Nothing is made beside any
// of them.
TEST(StagedFileTest, TargetsNamedThroughDescriptorsAreWhatTheSystemOpens) {
    ZVTestTempFolder folder;
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    ZVTestTempFolder::writeFile(folder.file("open.xml"), "old");
    const int openFile = ::open(folder.file("open.xml").c_str(), O_RDONLY | O_CLOEXEC);
    ZVTestTempFolder::writeFile(folder.file("gone.xml"), "old");
    const int deletedFile = ::open(folder.file("gone.xml").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(openFile, 0);
    ASSERT_GE(deletedFile, 0);
    ASSERT_EQ(::unlink(folder.file("gone.xml").c_str()), 0);
    struct Case {
        const char* what;
        int descriptor;
        std::string reason; // empty: written
    };
    const Case cases[] = {
        {"a pipe", pipeEnds[1], ""},
        {"an open file", openFile, ""},
        {"a socket", sockets[0], "it is a socket"},
        {"a deleted file", deletedFile,
         "its links lead to no name the file could be replaced under"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = "/proc/self/fd/" + std::to_string(c.descriptor);
        std::string reason;
        const int32_t status = zvReplaceFileContent(zvTestSpec(target), "bytes", 5, &reason);
        if (c.reason.empty()) {
            EXPECT_EQ(status, 0) << reason;
        } else {
            EXPECT_EQ(status, ZVI_STS_Utils_MkTempError);
            EXPECT_EQ(reason, c.reason);
        }
        EXPECT_EQ(folder.names(), (std::set<std::string>{"open.xml"}));
    }
    char received[8] = {};
    EXPECT_EQ(::read(pipeEnds[0], received, sizeof received), 5);
    EXPECT_EQ(std::string(received), "bytes");
    EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("open.xml")), "bytes");
    for (const int descriptor :
         {pipeEnds[0], pipeEnds[1], sockets[0], sockets[1], openFile, deletedFile}) {
        ::close(descriptor);
    }
}

// A writer killed half way leaves nothing when the file was unnamed, and a
// temporary with a free lock when it was named, which the next staging of
// the same target removes; a temporary whose writer still lives stays.
TEST(StagedFileTest, KilledWritersLeaveNothingALaterWriteCannotRemove) {
    for (const bool unnamedAllowed : {true, false}) {
        SCOPED_TRACE(unnamedAllowed ? "unnamed where possible" : "named temporary");
        ZVTestTempFolder folder;
        const std::string target = folder.file("out.tif");
        ZVTestTempFolder::writeFile(target, "old");
        // A live writer of the same target in this process.
        ZVStagedFile live;
        ASSERT_EQ(live.create(zvTestSpec(target), false, false), 0);
        const std::set<std::string> withLiveWriter = folder.names();

        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ZVStagedFile file;
            const std::string bytes(1 << 20, 'x');
            const bool made = file.create(zvTestSpec(target), false, unnamedAllowed) == 0 &&
                              file.writeAll(bytes.data(), bytes.size()) == 0;
            (void)!::write(ready[1], made ? "y" : "n", 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char made = 0;
        ASSERT_EQ(::read(ready[0], &made, 1), 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(made, 'y');

        const std::set<std::string> afterKill = folder.names();
        if (unnamedAllowed) {
            EXPECT_EQ(afterKill, withLiveWriter);
        } else {
            EXPECT_EQ(afterKill.size(), withLiveWriter.size() + 1);
        }
        EXPECT_EQ(ZVStagedFile::removeStaleTemporaries(target), unnamedAllowed ? 0 : 1);
        EXPECT_EQ(folder.names(), withLiveWriter);
        EXPECT_EQ(ZVTestTempFolder::readFile(target), "old");
        live.discard();
        EXPECT_EQ(folder.names(), (std::set<std::string>{"out.tif"}));
    }
}

// Three files put in place together: when the rename of any one fails (its
// target turned into a folder after it was staged), every target is as it
// was, nothing staged is left and the failure names the target and cause.
TEST(StagedFileTest, AFailedRenamePutsEveryTargetBack) {
    const std::vector<std::string> names = {"out.tif", "out.tfw", "out.hdr"};
    for (const bool unnamedAllowed : {true, false}) {
        for (std::size_t failing = 0; failing <= names.size(); ++failing) {
            SCOPED_TRACE(failing == names.size() ? "none fails" : "fails: " + names[failing]);
            SCOPED_TRACE(unnamedAllowed ? "unnamed where possible" : "named temporaries");
            ZVTestTempFolder folder;
            // The image and its header are there before; the world file is new.
            ZVTestTempFolder::writeFile(folder.file("out.tif"), "old image");
            ZVTestTempFolder::writeFile(folder.file("out.hdr"), "old header");
            ZVFileReplacement replacement;
            for (const std::string& name : names) {
                ASSERT_EQ(replacement.add(staged(folder.file(name), "new " + name, unnamedAllowed)),
                          0);
            }
            if (failing < names.size()) {
                const std::string blocked = folder.file(names[failing]);
                fs::remove(blocked);
                fs::create_directory(blocked);
                fs::create_directory(blocked + "/inside");
            }
            std::set<std::string> before = {"out.hdr", "out.tif"};
            if (failing < names.size()) {
                before.insert(names[failing]);
            }
            const int32_t status = replacement.commit();
            if (failing == names.size()) {
                EXPECT_EQ(status, 0);
                for (const std::string& name : names) {
                    EXPECT_EQ(ZVTestTempFolder::readFile(folder.file(name)), "new " + name);
                }
                EXPECT_EQ(folder.names(), (std::set<std::string>{"out.hdr", "out.tfw", "out.tif"}));
                continue;
            }
            EXPECT_EQ(status, ZVI_STS_Utils_MoveError);
            EXPECT_EQ(std::string(replacement.getFailedTarget().getPath()),
                      folder.file(names[failing]));
            EXPECT_EQ(replacement.getFailureReason(), "Is a directory");
            EXPECT_EQ(folder.names(), before);
            if (failing != 0) {
                EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.tif")), "old image");
            }
            if (failing != 2) {
                EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.hdr")), "old header");
            }
        }
    }
}

// An image as an earlier write left it: with its header, world file and
// .aux.xml.
void writeEarlierSet(const ZVTestTempFolder& folder) {
    ZVTestTempFolder::writeFile(folder.file("out.tif"), "old image");
    ZVTestTempFolder::writeFile(folder.file("out.hdr"), "old header");
    ZVTestTempFolder::writeFile(folder.file("out.tfw"), "old world file");
    ZVTestTempFolder::writeFile(folder.file("out.tif.aux.xml"), "old aux");
}

// An image replaced together with the removal of its old side files: when
// every step succeeds the files to remove are gone; when any rename fails
// (the image's own, or the move aside of a file to remove), every file is as
// it was. Names that are not there, a folder, and a file that a staged file
// of the set has just become are left alone.
TEST(StagedFileTest, FilesRemovedWithTheSetGoOnlyWhenAllOfItIsInPlace) {
    struct Case {
        const char* what;
        std::string failing; // the rename onto or of this name fails; empty: none
    };
    const Case cases[] = {
        {"every step succeeds", ""},
        {"the image cannot be put in place", "out.tif"},
        {"the first file cannot be removed", "out.tfw"},
        {"the last file cannot be removed", "out.tif.aux.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestTempFolder folder;
        writeEarlierSet(folder);
        fs::create_directory(folder.file("out.TFW"));
        const std::set<std::string> before = folder.names();

        ZVFileReplacement replacement;
        ASSERT_EQ(replacement.add(staged(folder.file("out.tif"), "new image")), 0);
        ASSERT_EQ(replacement.add(staged(folder.file("out.hdr"), "new header")), 0);
        for (const char* name :
             {"out.tfw", "out.TFW", "out.tif.aux.xml", "out.tif.AUX.XML", "out.hdr"}) {
            ASSERT_EQ(replacement.addRemoval(zvTestSpec(folder.file(name))), 0);
        }
        const std::string failing = c.failing.empty() ? "" : folder.file(c.failing);
        ZVTestRenameFaults faults(
            ZVTestRenameFaults::either(ZVTestRenameFaults::renamesOnto(failing),
                                       ZVTestRenameFaults::renamesOf(failing)),
            EIO);
        const int32_t status = replacement.commit();
        if (c.failing.empty()) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.tif")), "new image");
            EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.hdr")), "new header");
            EXPECT_EQ(folder.names(), (std::set<std::string>{"out.TFW", "out.hdr", "out.tif"}));
            continue;
        }
        EXPECT_EQ(status, ZVI_STS_Utils_MoveError);
        EXPECT_EQ(faults.getFailures(), 1);
        EXPECT_EQ(std::string(replacement.getFailedTarget().getPath()), failing);
        EXPECT_EQ(replacement.getFailureReason(), "Input/output error");
        EXPECT_EQ(folder.names(), before);
        EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.tif")), "old image");
        EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.tfw")), "old world file");
        EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.tif.aux.xml")), "old aux");
        EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.hdr")), "old header");
    }
}

// When a backup cannot be put back after a failed commit, what was at its
// target survives under a name of its own that the failure reason gives:
// neither the clean-up of temporaries nor a later write of the same target
// removes it. The other targets are put back as usual.
TEST(StagedFileTest, ABackupThatCannotBePutBackIsKeptAndNamed) {
    struct Case {
        const char* what;
        std::string unrestored; // the restore of this name fails
        std::string failing;    // the rename of the commit that fails
        std::string keptText;
    };
    const Case cases[] = {
        {"a replaced image", "out.tif", "out.hdr", "old image"},
        {"a removed side file", "out.tfw", "out.tif.aux.xml", "old world file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestTempFolder folder;
        writeEarlierSet(folder);

        ZVFileReplacement replacement;
        ASSERT_EQ(replacement.add(staged(folder.file("out.tif"), "new image")), 0);
        ASSERT_EQ(replacement.add(staged(folder.file("out.hdr"), "new header")), 0);
        ASSERT_EQ(replacement.addRemoval(zvTestSpec(folder.file("out.tfw"))), 0);
        ASSERT_EQ(replacement.addRemoval(zvTestSpec(folder.file("out.tif.aux.xml"))), 0);
        const std::string unrestored = folder.file(c.unrestored);
        const std::string failing = folder.file(c.failing);
        int32_t status = 0;
        {
            // The image's rename onto its target is the first; the restore
            // is the next. A removed file is moved aside, then put back.
            ZVTestRenameFaults::Rule rule = ZVTestRenameFaults::either(
                ZVTestRenameFaults::renamesOnto(unrestored, c.unrestored == "out.tif" ? 1 : 0),
                ZVTestRenameFaults::either(ZVTestRenameFaults::renamesOnto(failing),
                                           ZVTestRenameFaults::renamesOf(failing)));
            ZVTestRenameFaults faults(rule, EIO);
            status = replacement.commit();
            EXPECT_EQ(faults.getFailures(), 2);
        }
        EXPECT_EQ(status, ZVI_STS_Utils_MoveError);
        const std::string reason = replacement.getFailureReason();
        const std::string expected = "Input/output error; " + unrestored +
                                     " could not be put back (Input/output error), what was "
                                     "there is kept as ";
        ASSERT_EQ(reason.rfind(expected, 0), 0u) << reason;
        const std::string kept = reason.substr(expected.size());
        EXPECT_EQ(fs::path(kept).parent_path(), fs::path(folder.path()));
        EXPECT_EQ(ZVTestTempFolder::readFile(kept), c.keptText);
        EXPECT_NE(std::string(zvStatusMessage(status)).find(kept), std::string::npos);
        // Every other target is as it was.
        EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.hdr")), "old header");
        EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.tif.aux.xml")), "old aux");
        if (c.unrestored != "out.tif") {
            EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.tif")), "old image");
        }

        // No clean-up takes it, whether asked for directly or by the next
        // write of the same target.
        EXPECT_EQ(ZVStagedFile::removeStaleTemporaries(unrestored), 0);
        ASSERT_EQ(replace(unrestored, "later"), 0);
        EXPECT_EQ(ZVTestTempFolder::readFile(kept), c.keptText);
        EXPECT_EQ(folder.names().count(fs::path(kept).filename().string()), 1u);
    }
}

// A backup that a killed run left: the sweep before the next write takes it
// only when it is free and only another name of its target (a second link
// that was never needed); one that holds what the target does not stays,
// like any file of a live writer. Ordinary temporaries go as before.
TEST(StagedFileTest, ADeadRunsBackupGoesOnlyWhenItHoldsNothingElse) {
    enum class Leftover { SecondLink, OnlyCopy, LockedSecondLink, Temporary };
    struct Case {
        const char* what;
        Leftover leftover;
        bool removed;
    };
    const Case cases[] = {
        {"a backup that is another name of the target", Leftover::SecondLink, true},
        {"a backup that holds an older file", Leftover::OnlyCopy, false},
        {"a backup a live writer holds", Leftover::LockedSecondLink, false},
        {"a temporary", Leftover::Temporary, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestTempFolder folder;
        const std::string target = folder.file("out.tif");
        ZVTestTempFolder::writeFile(target, "old");
        const std::string leftover = c.leftover == Leftover::Temporary
                                         ? ZVStagedFile::temporaryNameFor(target)
                                         : ZVStagedFile::backupNameFor(target);
        if (c.leftover == Leftover::OnlyCopy || c.leftover == Leftover::Temporary) {
            ZVTestTempFolder::writeFile(leftover, "older");
        } else {
            ASSERT_EQ(::link(target.c_str(), leftover.c_str()), 0);
        }
        const int lock = ::open(leftover.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        if (c.leftover == Leftover::LockedSecondLink) {
            ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        }
        EXPECT_EQ(ZVStagedFile::removeStaleTemporaries(target), c.removed ? 1 : 0);
        ::close(lock);
        EXPECT_EQ(fs::exists(leftover), !c.removed);
        EXPECT_EQ(ZVTestTempFolder::readFile(target), "old");
    }
}

// Another live writer of the same files: it holds a file's lock and has a
// backup of its own, which it puts back when it ends. A third run sweeps
// the leftovers of every target meanwhile. No sweep takes a backup of this
// run while it lives, so a failure puts every file back; a file the other
// writer holds gets no backup from this run, so the commit fails there first.
TEST(StagedFileTest, NoSweepTakesTheBackupOfALiveRun) {
    struct Case {
        const char* what;
        std::string held; // what the other writer holds; empty: there is none
    };
    const Case cases[] = {
        {"no other writer", ""},
        {"another writer of the image", "out.tif"},
        {"another writer of the world file, which this run removes", "out.tfw"},
    };
    const std::vector<std::string> names = {"out.tif", "out.hdr", "out.tfw", "out.tif.aux.xml"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestTempFolder folder;
        writeEarlierSet(folder);
        const std::set<std::string> before = folder.names();
        const std::string held = c.held.empty() ? "" : folder.file(c.held);
        std::string otherBackup;
        int otherLock = -1;
        if (!held.empty()) {
            otherBackup = ZVStagedFile::backupNameFor(held);
            ASSERT_EQ(::link(held.c_str(), otherBackup.c_str()), 0);
            otherLock = ::open(otherBackup.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(otherLock, 0);
            ASSERT_EQ(::flock(otherLock, LOCK_EX), 0);
        }
        ZVFileReplacement replacement;
        ASSERT_EQ(replacement.add(staged(folder.file("out.tif"), "new image")), 0);
        ASSERT_EQ(replacement.add(staged(folder.file("out.hdr"), "new header")), 0);
        ASSERT_EQ(replacement.addRemoval(zvTestSpec(folder.file("out.tfw"))), 0);
        ASSERT_EQ(replacement.addRemoval(zvTestSpec(folder.file("out.tif.aux.xml"))), 0);
        const std::string last = folder.file("out.tif.aux.xml");
        int swept = 0;
        int32_t status = 0;
        {
            // The last step fails, after the other writer ended and the sweeps.
            ZVTestRenameFaults faults(
                [&](const std::string& from, const std::string&) {
                    if (from != last) {
                        return false;
                    }
                    if (otherLock >= 0) {
                        // Its backup goes back; where the file is there still,
                        // only that second name goes.
                        (void)::rename(otherBackup.c_str(), held.c_str());
                        (void)::unlink(otherBackup.c_str());
                        ::close(otherLock);
                        otherLock = -1;
                    }
                    for (const std::string& name : names) {
                        swept += ZVStagedFile::removeStaleTemporaries(folder.file(name));
                    }
                    return true;
                },
                EIO);
            status = replacement.commit();
        }
        EXPECT_EQ(status, ZVI_STS_Utils_MoveError);
        EXPECT_EQ(swept, 0);
        EXPECT_EQ(std::string(replacement.getFailedTarget().getPath()), held.empty() ? last : held);
        EXPECT_EQ(replacement.getFailureReason(),
                  held.empty() ? "Input/output error" : "Resource temporarily unavailable");
        if (otherLock >= 0) {
            // The other writer ends after the commit.
            ::close(otherLock);
            ASSERT_EQ(::unlink(otherBackup.c_str()), 0);
        }
        EXPECT_EQ(folder.names(), before);
        EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.tif")), "old image");
        EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.hdr")), "old header");
        EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.tfw")), "old world file");
        EXPECT_EQ(ZVTestTempFolder::readFile(last), "old aux");
    }
}

// A set of a world file that is new and a header that replaces an earlier
// one ("old header").
void stageNewWorldFileAndHeader(const ZVTestTempFolder& folder, ZVFileReplacement& replacement) {
    ZVTestTempFolder::writeFile(folder.file("out.hdr"), "old header");
    EXPECT_EQ(replacement.add(staged(folder.file("out.tfw"), "new world file")), 0);
    EXPECT_EQ(replacement.add(staged(folder.file("out.hdr"), "new header")), 0);
}

// A target that was new when the commit began is removed by the roll-back
// only while it is this run's file: one that another run put in place since
// stays.
TEST(StagedFileTest, TheRollBackOfANewTargetRemovesOnlyItsOwnFile) {
    for (const bool anotherRunCommits : {false, true}) {
        SCOPED_TRACE(anotherRunCommits ? "another run puts it in place meanwhile" : "alone");
        ZVTestTempFolder folder;
        const std::string world = folder.file("out.tfw");
        const std::string header = folder.file("out.hdr");
        ZVFileReplacement replacement;
        stageNewWorldFileAndHeader(folder, replacement);
        int32_t status = 0;
        {
            ZVTestRenameFaults faults(
                [&](const std::string&, const std::string& to) {
                    if (to != header) {
                        return false;
                    }
                    if (anotherRunCommits) {
                        const std::string other = ZVStagedFile::temporaryNameFor(world);
                        ZVTestTempFolder::writeFile(other, "another run's world file");
                        EXPECT_EQ(::rename(other.c_str(), world.c_str()), 0);
                    }
                    return true;
                },
                EIO);
            status = replacement.commit();
        }
        EXPECT_EQ(status, ZVI_STS_Utils_MoveError);
        EXPECT_EQ(replacement.getFailureReason(), "Input/output error");
        EXPECT_EQ(ZVTestTempFolder::readFile(header), "old header");
        if (anotherRunCommits) {
            EXPECT_EQ(ZVTestTempFolder::readFile(world), "another run's world file");
            EXPECT_EQ(folder.names(), (std::set<std::string>{"out.hdr", "out.tfw"}));
        } else {
            EXPECT_EQ(folder.names(), (std::set<std::string>{"out.hdr"}));
        }
    }
}

// A target that was new and that the roll-back cannot remove again stays:
// the failure says so rather than that every target is as it was.
TEST(StagedFileTest, ANewTargetThatCannotBeRemovedAgainIsNamed) {
    ZVTestTempFolder folder;
    const std::string world = folder.file("out.tfw");
    const std::string header = folder.file("out.hdr");
    ZVFileReplacement replacement;
    stageNewWorldFileAndHeader(folder, replacement);
    ZVTestRenameFaults renames(ZVTestRenameFaults::renamesOnto(header), EIO);
    ZVTestUnlinkFaults unlinks([&](const std::string& path) { return path == world; }, EBUSY);
    EXPECT_EQ(replacement.commit(), ZVI_STS_Utils_MoveError);
    EXPECT_EQ(unlinks.getFailures(), 1);
    EXPECT_EQ(replacement.getFailureReason(),
              "Input/output error; " + world +
                  " was new and could not be removed (Device or resource busy), the new file "
                  "stays");
    EXPECT_EQ(ZVTestTempFolder::readFile(world), "new world file");
    EXPECT_EQ(ZVTestTempFolder::readFile(header), "old header");
    EXPECT_EQ(folder.names(), (std::set<std::string>{"out.hdr", "out.tfw"}));
}

// A staged file that replaces a file takes its permissions; where they
// cannot be set (a file system that refuses every chmod), it is refused with
// the cause and nothing is left, unless it has them already. A new target
// needs none.
TEST(StagedFileTest, PermissionsThatCannotBeSetRefuseTheStagedFile) {
    struct Case {
        const char* what;
        mode_t mode; // the target's
        bool refused;
    };
    const Case cases[] = {
        {"other permissions than a new file's", zvTestOtherFileMode(), true},
        {"the permissions a new file has", zvTestNewFileMode(), false},
    };
    for (const Case& c : cases) {
        for (const bool unnamedAllowed : {true, false}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(unnamedAllowed ? "unnamed where possible" : "named temporaries");
            ZVTestTempFolder folder;
            const std::string target = folder.file("out.tif");
            ZVTestTempFolder::writeFile(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
            ZVTestChangeModeFaults faults(EPERM);
            if (!c.refused) {
                EXPECT_EQ(replace(target, "new", unnamedAllowed), 0);
                EXPECT_EQ(faults.getFailures(), 0);
                EXPECT_EQ(ZVTestTempFolder::readFile(target), "new");
                struct stat info {};
                ASSERT_EQ(::stat(target.c_str(), &info), 0);
                EXPECT_EQ(info.st_mode & 07777, c.mode);
                EXPECT_EQ(folder.names(), (std::set<std::string>{"out.tif"}));
                continue;
            }
            ZVStagedFile file;
            EXPECT_EQ(file.create(zvTestSpec(target), false, unnamedAllowed),
                      ZVI_STS_Utils_MkTempError);
            EXPECT_EQ(file.getFailureReason(),
                      "the permissions of the file it replaces cannot be set (Operation not "
                      "permitted)");
            EXPECT_EQ(file.getDescriptor(), -1);
            EXPECT_EQ(folder.names(), (std::set<std::string>{"out.tif"}));

            EXPECT_EQ(file.create(zvTestSpec(folder.file("new.tif")), false, unnamedAllowed), 0);
            EXPECT_EQ(faults.getFailures(), 1);
        }
    }
}

// Opens as the system does, after a signal that lands between the check
// for an abort and the open.
int signalThenOpen(const char* path, int flags) {
    std::raise(SIGTERM);
    return ::open(path, flags);
}

// Puts the open function back on every exit of a test.
struct OpenFunctionScope {
    explicit OpenFunctionScope(ZVStagedFile::OpenFunction function)
        : previous(ZVStagedFile::setOpenFunction(function)) {}
    ~OpenFunctionScope() { ZVStagedFile::setOpenFunction(previous); }
    ZVStagedFile::OpenFunction previous;
};

// An output FIFO that nobody reads ends the run on a signal whenever it
// comes: just before the open, or while the run waits for a reader. A reader
// that comes meanwhile gets the output, written with blocking writes.
TEST(StagedFileTest, ASignalAtAnyInstantEndsTheWaitForAFifoReader) {
    enum class Event { SignalBeforeTheOpen, SignalWhileWaiting, ReaderComes };
    const Event events[] = {Event::SignalBeforeTheOpen, Event::SignalWhileWaiting,
                            Event::ReaderComes};
    for (const Event event : events) {
        SCOPED_TRACE(static_cast<int>(event));
        ZVTestTempFolder folder;
        const std::string pipe = folder.file("out.bip");
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        ZVTestCatcherScope catcher(nullptr, ZVUtilSignalCatcher::kCloseEvents);
        ASSERT_EQ(catcher.status, 0);
        OpenFunctionScope open(event == Event::SignalBeforeTheOpen ? &signalThenOpen : nullptr);
        testing::internal::CaptureStdout();
        std::atomic<pid_t> thread{0};
        std::atomic<bool> done{false};
        int32_t status = -1;
        std::string reason;
        int flags = -1;
        std::thread writer([&] {
            thread = ::gettid();
            ZVStagedFile file;
            status = file.create(zvTestSpec(pipe), false);
            reason = file.getFailureReason();
            flags = file.getDescriptor() >= 0 ? ::fcntl(file.getDescriptor(), F_GETFL) : -1;
            done = true;
        });
        while (thread.load() == 0) {
            std::this_thread::yield();
        }
        int reader = -1;
        if (event != Event::SignalBeforeTheOpen) {
            // Waiting for a reader: in a sleep between tries (or in a
            // blocking open).
            EXPECT_TRUE(zvTestWaitUntilAsleepIn(
                ::getpid(), thread, {SYS_clock_nanosleep, SYS_nanosleep, SYS_openat}, 10000));
            if (event == Event::SignalWhileWaiting) {
                EXPECT_EQ(::tgkill(::getpid(), thread, SIGTERM), 0);
            } else {
                reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const bool ended = done.load();
        if (!ended && reader < 0) {
            // Let the open end, so that the test fails instead of hanging.
            reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        writer.join();
        const std::string printed = testing::internal::GetCapturedStdout();
        if (reader >= 0) {
            ::close(reader);
        }
        EXPECT_TRUE(ended) << "still waiting for a reader after the signal";
        if (event == Event::ReaderComes) {
            EXPECT_EQ(status, 0) << reason;
            EXPECT_EQ(flags & O_NONBLOCK, 0);
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_EQ(status, ZVI_STS_Utils_MkTempError);
            EXPECT_EQ(reason, "Interrupted system call");
            EXPECT_EQ(printed, "(abort requested)\n");
        }
        EXPECT_EQ(folder.names(), (std::set<std::string>{"out.bip"}));
    }
}

// A signal that comes before a write to a FIFO whose reader never reads has
// started blocking ends that write all the same: it fails at once instead
// of waiting for room that never comes.
TEST(StagedFileTest, ASignalBeforeAWriteToAnUnreadFifoEndsIt) {
    ZVTestTempFolder folder;
    const std::string pipe = folder.file("out.bip");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ZVTestCatcherScope catcher(nullptr, ZVUtilSignalCatcher::kCloseEvents);
    ASSERT_EQ(catcher.status, 0);
    ZVStagedFile file;
    ASSERT_EQ(file.create(zvTestSpec(pipe), false), 0) << file.getFailureReason();
    testing::internal::CaptureStdout();
    // Handled on this thread before the write begins.
    ASSERT_EQ(::raise(SIGTERM), 0);
    // More than the FIFO holds; should the write block, draining the FIFO
    // after a while lets it end, so that the test fails instead of hanging.
    const std::vector<char> bytes(4 << 20, 'x');
    std::atomic<bool> written{false};
    std::thread drain([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!written.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        char sink[65536];
        while (!written.load()) {
            // Empty or not, the loop goes on until the write has ended.
            (void)!::read(reader, sink, sizeof sink);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const int32_t status = file.writeAll(bytes.data(), bytes.size());
    const auto took = std::chrono::steady_clock::now() - start;
    written = true;
    drain.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(abort requested)\n");
    ::close(reader);
    EXPECT_NE(status, 0);
    EXPECT_LT(took, std::chrono::seconds(5)) << "the write waited for the reader";
}

} // namespace
