// The file stream: identifiers, its failure codes, the mapping of C errors to
// stream statuses, and the reopen-and-retry loop under a test clock.
#include "common/ZVTestFileSizeLimit.h"
#include "common/ZVTestSignals.h"
#include "common/ZVTestStreamBytes.h"
#include "common/ZVTestTempFolder.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOFileStream.h"
#include "support/ZVIOReopenPolicy.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVIOSubStream.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <numeric>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

using namespace Zenvarlabs;

namespace {

TEST(FileStreamTest, IdentifierMarksAbsolutePathsOnly) {
    struct Case {
        const char* path;
        const char* id;
    };
    const Case cases[] = {
        {"/a/b", "file:///a/b"},
        {"/data/a.tsr", "file:///data/a.tsr"},
        {"data/a.tsr", "data/a.tsr"},
        // A backslash is an ordinary character here.
        {"data\\a.tsr", "data\\a.tsr"},
        {"/x\\y", "file:///x\\y"},
    };
    for (const Case& test : cases) {
        ZVIOFileStream stream;
        ASSERT_EQ(stream.initializeFromPath(test.path, "rb"), 0);
        EXPECT_STREQ(stream.getID(), test.id);
        // The stream was never opened: a duplicate needs only the set-up, and it belongs to the
        // caller.
        std::unique_ptr<ZVIOStreamInf> copy(stream.duplicate());
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->getID(), test.id);
    }
}

TEST(FileStreamTest, RefusesMissingSetUpAndWrongStates) {
    ZVIOFileStream stream;
    EXPECT_EQ(stream.open(), ZVI_STS_IO_NotInitialized);
    EXPECT_EQ(stream.initialize(ZVFileSpec(), "rb"), ZVI_STS_IO_InvalidArgs);
    EXPECT_EQ(stream.initializeFromPath("/tmp/x", nullptr), ZVI_STS_IO_InvalidArgs);
    EXPECT_EQ(stream.initializeFromPath(nullptr, "rb"), ZVI_STS_IO_InvalidArgs);
    EXPECT_EQ(stream.initializeFromPath("/tmp/x", ""), ZVI_STS_IO_InvalidArgs);
    // The origin is checked before the state: on the same unopened stream a bad origin gives
    // InvalidArgs and a good one InvalidState.
    EXPECT_EQ(stream.seek(0, static_cast<ZVIOSeekOrigin>(5)), ZVI_STS_IO_InvalidArgs);
    EXPECT_EQ(stream.seek(0, ZVIO_SEEK_START), ZVI_STS_IO_InvalidState);
    EXPECT_EQ(stream.tell(), -1);
    // A position of -1 cannot say what went wrong, so the failed tell also leaves its status here.
    EXPECT_EQ(stream.getLastError(), ZVI_STS_IO_InvalidState);
    // A stream that is not open counts as ended, so a loop that reads until the end also stops on
    // it.
    EXPECT_TRUE(stream.isEOF());
    EXPECT_TRUE(stream.hasError());
    // Buffering may be chosen before the file is open.
    EXPECT_EQ(stream.setVBuf(nullptr, _IOFBF, 4096), 0);

    ZVTestTempFolder folder;
    std::string path = folder.file("a.bin");
    ZVTestTempFolder::writeFile(path, "abcdef");
    ASSERT_EQ(stream.initializeFromPath(path.c_str(), "rb"), 0);
    ASSERT_EQ(stream.open(), 0);
    // The refused second open must leave the open file as it was, which the read of "abc"
    // confirms.
    EXPECT_EQ(stream.open(), ZVI_STS_IO_InvalidState);
    EXPECT_EQ(zvTestReadBytes(stream, 3), "abc");
    EXPECT_EQ(stream.getLastError(), 0);
    EXPECT_FALSE(stream.hasError());
    // Initialising again closes the open file.
    ASSERT_EQ(stream.initializeFromPath(path.c_str(), "rb"), 0);
    EXPECT_FALSE(stream.isOpen());
}

TEST(FileStreamTest, CErrorsBecomeStreamStatuses) {
    ZVTestTempFolder folder;
    std::string path = folder.file("read-only.bin");
    ZVTestTempFolder::writeFile(path, "abc");
    ZVIOFileStream stream;
    ASSERT_EQ(stream.initializeFromPath(path.c_str(), "rb"), 0);
    ASSERT_EQ(stream.open(), 0);
    // Writing to a file opened for reading fails with EBADF (9), which must
    // not come out as a status of its own.
    EXPECT_EQ(stream.write("x", 1), 0u);
    EXPECT_TRUE(stream.hasError());
    EXPECT_EQ(stream.getLastError(), ZVI_STS_Failure);
    // Not transient means that trying again would not help.
    EXPECT_FALSE(stream.isLastErrorTransient());
    stream.clearError();
    EXPECT_EQ(stream.getLastError(), 0);
    // The C library refuses a position before the start of the file, and that error too comes out
    // as the general failure.
    EXPECT_EQ(stream.seek(-1, ZVIO_SEEK_START), ZVI_STS_Failure);
}

TEST(FileStreamTest, WritesAfterReadsAndReadsAfterWritesKeepThePosition) {
    ZVTestTempFolder folder;
    std::string path = folder.file("mixed.bin");
    ZVTestTempFolder::writeFile(path, "0123456789");
    ZVIOFileStream stream;
    ASSERT_EQ(stream.initializeFromPath(path.c_str(), "rb+"), 0);
    ASSERT_EQ(stream.open(), 0);
    EXPECT_EQ(zvTestReadBytes(stream, 3), "012");
    // C does not allow a write straight after a read on the same file, or the reverse, without
    // repositioning. No seek is made here, so the stream has to see to it: "AB" replaces "34" and
    // "C" replaces "7".
    EXPECT_EQ(stream.write("AB", 2), 2u);
    EXPECT_EQ(zvTestReadBytes(stream, 2), "56");
    EXPECT_EQ(stream.write("C", 1), 1u);
    // The file is read back by its path, so buffered writes must have reached it first.
    ASSERT_EQ(stream.close(), 0);
    EXPECT_EQ(ZVTestTempFolder::readFile(path), "012AB56C89");
}

// --- Reopening ---

// A clock that only moves when the stream sleeps, and an open call that fails
// with chosen error numbers before it lets the real one through.
struct ScriptedReopen {
    // Time passes only by the amounts slept, so three minutes of retries take no real time.
    int64_t now = 1000000;
    std::vector<int64_t> sleeps;
    std::vector<int> failures; // errno of each failing open, in order
    int opens = 0;
    // Interrupts once this many sleeps have been made; a negative value means never.
    int interruptAfterSleeps = -1;

    // The functions keep a pointer to this object, so it must stay in place and outlive any stream
    // that was given the policy.
    ZVIOReopenPolicy policy() {
        ZVIOReopenPolicy policy;
        policy.clockMs = [this] { return now; };
        policy.sleepMs = [this](int64_t ms) {
            sleeps.push_back(ms);
            now += ms;
        };
        policy.isInterrupted = [this] {
            return interruptAfterSleeps >= 0 &&
                   static_cast<int>(sleeps.size()) >= interruptAfterSleeps;
        };
        policy.openFile = [this](const ZVFileSpec& spec, const char* mode) -> std::FILE* {
            // Failed attempts are counted too, so this is the number of tries and not of opened
            // files.
            ++opens;
            if (!failures.empty()) {
                // The stream tells lasting from transient failures by errno, so it is set as a
                // failing fopen would leave it.
                errno = failures.front();
                failures.erase(failures.begin());
                return nullptr;
            }
            return spec.fopen(mode);
        };
        // The slice is longer than any wait, so each wait arrives as one sleep and the recorded
        // list shows the plain sequence of waits.
        policy.pollSliceMs = 1 << 30;
        return policy;
    }

    // The 64-bit start value makes the whole sum run in 64 bits.
    int64_t totalSleep() const { return std::accumulate(sleeps.begin(), sleeps.end(), int64_t{0}); }
};

class FileStreamReopenTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = folder.file("data.bin");
        ZVTestTempFolder::writeFile(path, "0123456789");
        ASSERT_EQ(stream.initializeFromPath(path.c_str(), "rb"), 0);
        ASSERT_EQ(stream.setReopenPolicy(script.policy()), 0);
    }

    // Opens once for real, closes, and queues the failures of the reopen.
    void openThenClose(std::vector<int> failures) {
        // Retries are made only for a stream that was opened successfully before. The failures are
        // queued after this open, which would otherwise use up the first of them, and the counter
        // is reset so that it covers the reopen alone.
        ASSERT_EQ(stream.open(), 0);
        ASSERT_EQ(stream.close(), 0);
        script.failures = std::move(failures);
        script.opens = 0;
    }

    ZVTestTempFolder folder;
    std::string path;
    // Declared before the stream and therefore destroyed after it, since the policy in the stream
    // points back here.
    ScriptedReopen script;
    ZVIOFileStream stream;
};

TEST_F(FileStreamReopenTest, NeverOpenedStreamTriesOnce) {
    // Two failures are queued although one attempt is expected, so that a wrong retry would fail
    // as well and be counted.
    script.failures = {EIO, EIO};
    EXPECT_EQ(stream.open(), ZVI_STS_Failure);
    EXPECT_EQ(script.opens, 1);
    EXPECT_TRUE(script.sleeps.empty());
    // A missing file, never opened: one attempt, no wait.
    ZVIOFileStream missing;
    ASSERT_EQ(missing.initializeFromPath(folder.file("none").c_str(), "rb"), 0);
    ASSERT_EQ(missing.setReopenPolicy(script.policy()), 0);
    EXPECT_EQ(missing.open(), ZVI_STS_Failure);
    EXPECT_TRUE(script.sleeps.empty());
}

TEST_F(FileStreamReopenTest, TransientFailuresAreRetriedWithDoublingWaits) {
    struct Case {
        // Each failed attempt is followed by one wait, the first of 1000 ms and each later one
        // twice as long. Three failures give waits of 1000, 2000 and 4000 and a fourth attempt
        // that succeeds.
        std::vector<int> failures;
        std::vector<int64_t> sleeps;
    };
    const Case cases[] = {
        {{EIO}, {1000}},
        {{EINTR, EAGAIN, ENETDOWN}, {1000, 2000, 4000}},
        {{ESTALE, ETIMEDOUT, EIO, EIO, EIO}, {1000, 2000, 4000, 8000, 16000}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.failures.size());
        // The script is shared by the cases, so the sleeps of the one before must not be counted
        // again.
        script.sleeps.clear();
        openThenClose(test.failures);
        EXPECT_EQ(stream.open(), 0);
        EXPECT_EQ(script.sleeps, test.sleeps);
        EXPECT_EQ(script.opens, static_cast<int>(test.failures.size()) + 1);
        EXPECT_EQ(zvTestReadBytes(stream, 4), "0123");
        // An open stream refuses to be opened, so the next case depends on this close.
        ASSERT_EQ(stream.close(), 0);
    }
}

TEST_F(FileStreamReopenTest, LastingFailuresGiveUp) {
    struct Case {
        // Each error number is judged afresh: after EIO there is one wait and a second attempt,
        // and the ENOENT it meets ends the retries at once.
        std::vector<int> failures;
        int opens;
    };
    const Case cases[] = {
        // Not transient: no wait at all.
        {{ENOENT}, 1},
        {{EACCES}, 1},
        // Transient at first, then a lasting failure.
        {{EIO, ENOENT}, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.failures.front());
        script.sleeps.clear();
        openThenClose(test.failures);
        EXPECT_EQ(stream.open(), ZVI_STS_Failure);
        EXPECT_EQ(script.opens, test.opens);
        EXPECT_EQ(script.sleeps.size(), static_cast<std::size_t>(test.opens - 1));
        EXPECT_FALSE(stream.isOpen());
    }
}

TEST_F(FileStreamReopenTest, WaitsStayWithinTheBudget) {
    // Many more failures than the budget can use, so only the time limit can end the retries.
    openThenClose(std::vector<int>(100, EIO));
    EXPECT_EQ(stream.open(), ZVI_STS_Failure);
    // Doubling from 1000 to 64000 uses 127000 of the 180000 ms. The next wait would be 128000 and
    // is cut to the 53000 that remain.
    const std::vector<int64_t> expected = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 53000};
    EXPECT_EQ(script.sleeps, expected);
    EXPECT_EQ(script.totalSleep(), 180000);
}

TEST_F(FileStreamReopenTest, InterruptionStopsTheRetries) {
    openThenClose(std::vector<int>(100, EIO));
    script.interruptAfterSleeps = 2;
    EXPECT_EQ(stream.open(), ZVI_STS_Failure);
    EXPECT_EQ(script.sleeps.size(), 2u);
    // The attempts come before the first wait, after it and after the second; the interruption is
    // then noticed before a third wait begins.
    EXPECT_EQ(script.opens, 3);
}

// By default a run asked to stop (a signal the catcher took) is an
// interruption: a reopen that the signal ended with EINTR is not tried again.
TEST_F(FileStreamReopenTest, ACaughtSignalStopsTheRetries) {
    ASSERT_EQ(stream.open(), 0);
    ASSERT_EQ(stream.close(), 0);
    ZVIOReopenPolicy policy = script.policy();
    // Puts back the default check, which the scripted policy had replaced with its own counter.
    policy.isInterrupted = ZVIOReopenPolicy().isInterrupted;
    policy.openFile = [&](const ZVFileSpec&, const char*) -> std::FILE* {
        // Once only: a second signal would end the process.
        if (++script.opens == 1) {
            // The handler has run by the time raise returns, so the interruption is already known
            // when this attempt fails.
            std::raise(SIGINT);
        }
        // Set last, because the signal handling above might change errno.
        errno = EINTR;
        return nullptr;
    };
    ASSERT_EQ(stream.setReopenPolicy(policy), 0);
    script.opens = 0;
    // The catcher must be installed before the open below raises SIGINT, which would otherwise end
    // the process.
    ZVTestCatcherScope catcher(nullptr, ZVUtilSignalCatcher::kInterruptEvents);
    ASSERT_EQ(catcher.status, 0);
    // The catcher announces the signal on standard output, so the output is captured and its text
    // checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(stream.open(), ZVI_STS_Failure);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(abort requested)\n");
    // EINTR alone is transient and would be retried, so a single attempt shows that the caught
    // signal made the difference.
    EXPECT_EQ(script.opens, 1);
    EXPECT_TRUE(script.sleeps.empty());
}

TEST(RetryWithBackoffTest, LongWaitsAreSlicedSoInterruptionIsNoticed) {
    ScriptedReopen script;
    ZVIOReopenPolicy policy = script.policy();
    // The first wait of 1000 ms is now slept in four slices of 250, with the interruption checked
    // between them.
    policy.pollSliceMs = 250;
    script.interruptAfterSleeps = 3;
    int attempts = 0;
    EXPECT_FALSE(zvRetryWithBackoff(policy, [&] {
        ++attempts;
        return ZVIORetryVerdict::TryAgain;
    }));
    // The wait comes before the attempt. Interrupted after the third slice, the loop neither
    // finishes the wait nor calls the function.
    EXPECT_EQ(attempts, 0);
    EXPECT_EQ(script.sleeps, (std::vector<int64_t>{250, 250, 250}));
}

// A C file over memory whose reads fail once with a chosen errno after a
// number of bytes, as a dropped network file does.
struct FailingCookie {
    std::string data;
    off_t position = 0;
    // Bytes before this position are delivered; the first read that starts at or after it fails.
    std::size_t failAt;
    int error;
    // Set by the one failure, after which reads go on to the end of the data.
    bool failed = false;
};

// Follows the rules for a cookie's read function: -1 with errno set is an error, 0 is the end of
// the data, and a positive result is the number of bytes delivered.
ssize_t cookieRead(void* cookie, char* buffer, std::size_t size) {
    auto* state = static_cast<FailingCookie*>(cookie);
    if (!state->failed && static_cast<std::size_t>(state->position) >= state->failAt) {
        state->failed = true;
        errno = state->error;
        return -1;
    }
    // Until the failure, data stops at failAt, so the good bytes arrive in one call and the error
    // in the next. With failAt 4 the caller first gets "0123" and then the chosen errno.
    std::size_t limit = state->failed ? state->data.size() : state->failAt;
    // Taking the smaller value first keeps the unsigned subtraction from wrapping when the
    // position lies beyond the limit.
    std::size_t available = limit - std::min<std::size_t>(limit, state->position);
    std::size_t count = std::min(size, available);
    std::memcpy(buffer, state->data.data() + state->position, count);
    state->position += static_cast<off_t>(count);
    return static_cast<ssize_t>(count);
}

// The offset goes both ways: it brings the wanted distance and must carry back the new absolute
// position, which the C library relies on.
int cookieSeek(void* cookie, off64_t* offset, int whence) {
    auto* state = static_cast<FailingCookie*>(cookie);
    off_t base = whence == SEEK_SET   ? 0
                 : whence == SEEK_CUR ? state->position
                                      : static_cast<off_t>(state->data.size());
    state->position = base + *offset;
    *offset = state->position;
    return 0;
}

TEST_F(FileStreamReopenTest, ReadFailingWithEinvalReopensAndContinues) {
    struct Case {
        const char* mode;
        int readError;
        std::vector<int> reopenFailures;
        std::string expected;
        // The first attempt to open again is made without a wait. Two EIO failures therefore mean
        // three attempts with two waits between them, and no failure means no wait.
        std::size_t sleeps;
    };
    const Case cases[] = {
        // EINVAL: the file is opened again and the read goes on where it stopped.
        {"rb", EINVAL, {}, "0123456789", 0},
        {"rb", EINVAL, {EIO, EIO}, "0123456789", 2},
        // Opening again must not truncate a file opened for update.
        {"wb+", EINVAL, {}, "0123456789", 0},
        // The file is gone for good: the read keeps what it had.
        {"rb", EINVAL, {ENOENT}, "0123", 0},
        // Other read errors are not retried.
        {"rb", EIO, {}, "0123", 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.readError);
        // The first four bytes come from the cookie, and after a successful reopen the rest comes
        // from the real file, which holds the same ten digits.
        FailingCookie cookie{"0123456789", 0, 4, test.readError};
        ZVIOReopenPolicy policy = script.policy();
        bool first = true;
        // The scripted function is copied before it is replaced; calling it through the policy
        // would make the new function call itself.
        auto scripted = policy.openFile;
        policy.openFile = [&](const ZVFileSpec& spec, const char* mode) -> std::FILE* {
            // Only the first open yields the failing file; later ones go through the script. Were
            // "wb+" passed on to such a reopen, the real file would be emptied and the result
            // would stop at "0123".
            if (first) {
                first = false;
                // The cookie is a local of the test, so there is nothing to release and no close
                // function is given.
                return fopencookie(&cookie, mode,
                                   cookie_io_functions_t{cookieRead, nullptr, cookieSeek, nullptr});
            }
            return scripted(spec, mode);
        };
        ZVIOFileStream reader;
        ASSERT_EQ(reader.initializeFromPath(path.c_str(), test.mode), 0);
        ASSERT_EQ(reader.setReopenPolicy(policy), 0);
        ASSERT_EQ(reader.open(), 0);
        script.failures = test.reopenFailures;
        script.sleeps.clear();
        // Asking for 20 bytes of a 10-byte file makes a full read run into the end, which raises
        // the end flag checked below.
        EXPECT_EQ(zvTestReadBytes(reader, 20), test.expected);
        EXPECT_EQ(script.sleeps.size(), test.sleeps);
        if (test.expected.size() == 10) {
            EXPECT_TRUE(reader.isEOF());
        } else {
            // A read that gave up is a failure, not the end of the file.
            EXPECT_TRUE(reader.isOpen());
            EXPECT_FALSE(reader.isEOF());
            EXPECT_EQ(reader.getLastError(), ZVI_STS_Failure);
        }
    }
}

TEST(FileStreamTest, RecoveryIsRefusedOutsideAnEinvalReadFailure) {
    ZVIOFileStream stream;
    EXPECT_FALSE(stream.recoverAfterError());
    ZVTestTempFolder folder;
    std::string path = folder.file("a.bin");
    ZVTestTempFolder::writeFile(path, "abc");
    ASSERT_EQ(stream.initializeFromPath(path.c_str(), "rb"), 0);
    ASSERT_EQ(stream.open(), 0);
    EXPECT_EQ(zvTestReadBytes(stream, 10), "abc");
    // This read was cut short by the end of the file and not by EINVAL, so recovery is refused and
    // must leave the file open.
    EXPECT_FALSE(stream.recoverAfterError());
    EXPECT_TRUE(stream.isOpen());
}

// Every failure of a file stream can be told to the user with the file and
// its cause: opening, reading past the end (also through a window of the
// file), writing into a full file system, and the flush at close.
TEST(FileStreamTest, FailuresNameTheFileAndTheCause) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("data.bin");
    const std::string missing = folder.file("missing.bin");
    ZVTestTempFolder::writeFile(path, "0123456789");
    const std::string big(8192, 'x');
    struct Case {
        const char* what;
        // Each function makes one failure happen and returns its status; cause and file name
        // travel through the thread's status record.
        std::function<int32_t()> fail;
        std::string message;
    };
    const Case cases[] = {
        {"opening a missing file",
         [&] {
             ZVIOFileStream stream;
             EXPECT_EQ(stream.initializeFromPath(missing.c_str(), "rb"), 0);
             // The failed open has already recorded the name and the cause, so its status is
             // returned as it is.
             return stream.open();
         },
         "Failure [1] (" + missing + ": No such file or directory)"},
        {"reading past the end",
         [&] {
             ZVIOFileStream stream;
             EXPECT_EQ(stream.initializeFromPath(path.c_str(), "rb"), 0);
             EXPECT_EQ(stream.open(), 0);
             char bytes[20];
             EXPECT_EQ(stream.read(bytes, sizeof bytes), 10u);
             // Reaching the end leaves the caller's code 50006 in use, with the file and the cause
             // added as the source.
             return zvReportStreamFailure(stream, 50006);
         },
         "error reading file [50006] (" + path + ": unexpected end of file)"},
        {"reading past the end through a window",
         [&] {
             ZVIOFileStream file;
             EXPECT_EQ(file.initializeFromPath(path.c_str(), "rb"), 0);
             ZVIOSubStream window;
             // The window runs from 4 to 100 but the file ends at 10, so a read gets 6 bytes
             // although the window has room for more. The shortfall is then the file's, and status
             // 1 is reported in place of the 50006 passed in.
             EXPECT_EQ(window.initialize(&file, 4, 100, false), 0);
             EXPECT_EQ(window.open(), 0);
             char bytes[20];
             EXPECT_EQ(window.read(bytes, sizeof bytes), 6u);
             return zvReportStreamFailure(window, 50006);
         },
         "Failure [1] (" + path + ": unexpected end of file)"},
        {"writing into a full file system",
         [&] {
             // Declared before the stream, the limit is still in force when the stream is
             // destroyed, and it ends with this case.
             const ZVTestFileSizeLimit full(1000);
             ZVIOFileStream stream;
             EXPECT_EQ(stream.initializeFromPath(folder.file("full.bin").c_str(), "wb"), 0);
             EXPECT_EQ(stream.open(), 0);
             // Without a buffer the write itself meets the limit; with one, the failure could wait
             // until a later flush.
             EXPECT_EQ(stream.setVBuf(nullptr, _IONBF, 0), 0);
             EXPECT_LT(stream.write(big.data(), uint32_t(big.size())), big.size());
             return zvReportStreamFailure(stream, 50005);
         },
         "Failure [1] (" + folder.file("full.bin") + ": File too large)"},
        {"the flush at close",
         [&] {
             const ZVTestFileSizeLimit full(1000);
             ZVIOFileStream stream;
             EXPECT_EQ(stream.initializeFromPath(folder.file("flush.bin").c_str(), "wb"), 0);
             EXPECT_EQ(stream.open(), 0);
             // The 2000 bytes are over the limit of 1000, yet they are accepted because they are
             // still in the buffer.
             EXPECT_EQ(stream.write(big.data(), 2000), 2000u);
             // Nothing reports the failure on behalf of the stream here, so close must record the
             // file and the cause itself.
             return stream.close();
         },
         "Failure [1] (" + folder.file("flush.bin") + ": File too large)"},
        {"a descriptor's file, named by its user",
         [&] {
             const ZVTestFileSizeLimit full(1000);
             const int descriptor =
                 ::open(folder.file("unnamed.bin").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             EXPECT_GE(descriptor, 0);
             ZVIOFileStream stream;
             // The name serves messages only; no file called shown.tif is opened.
             EXPECT_EQ(stream.initializeFromDescriptor(descriptor, "wb+",
                                                       ZVFileSpec("shown.tif", ZVFileSpec::kUTF8)),
                       0);
             ::close(descriptor);
             // The caller's descriptor is closed by now, so the stream must hold one of its own.
             EXPECT_EQ(stream.open(), 0);
             EXPECT_EQ(stream.setVBuf(nullptr, _IONBF, 0), 0);
             EXPECT_LT(stream.write(big.data(), uint32_t(big.size())), big.size());
             return zvReportStreamFailure(stream, 50005);
         },
         "Failure [1] (shown.tif: File too large)"},
    };
    for (const Case& c : cases) {
        const int32_t status = c.fail();
        // The streams are gone by the time the message is built, so the record must not depend on
        // them.
        EXPECT_EQ(std::string(zvStatusMessage(status)), c.message) << c.what;
    }
}

} // namespace
