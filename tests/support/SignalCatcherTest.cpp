#include "support/ZVSignalCatcher.h"

#include "common/ZVTestSignals.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace Zenvarlabs {
namespace {

class CountingHandler : public ZVUtilSignalCatcher::Handler {
public:
    void handle() override { calls.fetch_add(1); }
    std::atomic<int> calls{0};
};

// Raises the signal on this thread and returns what reached standard output.
std::string raiseAndCapture(int signal) {
    testing::internal::CaptureStdout();
    std::raise(signal);
    return testing::internal::GetCapturedStdout();
}

TEST(SignalCatcherTest, CaughtEventsPrintSetTheFlagAndCallTheHandler) {
    struct Case {
        int signal;
        int32_t mask;
        bool handled;
    };
    const Case cases[] = {
        {SIGINT, ZVUtilSignalCatcher::kInterruptEvents, true},
        {SIGINT, 3, true},
        {SIGTERM, ZVUtilSignalCatcher::kCloseEvents, true},
        {SIGHUP, 3, true},
        // Events outside the mask are swallowed without any effect.
        {SIGHUP, ZVUtilSignalCatcher::kInterruptEvents, false},
        {SIGTERM, ZVUtilSignalCatcher::kInterruptEvents, false},
        {SIGINT, ZVUtilSignalCatcher::kCloseEvents, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.signal << " mask " << c.mask);
        CountingHandler handler;
        {
            ZVTestCatcherScope install(&handler, c.mask);
            ASSERT_EQ(install.status, ZVI_STS_Success);
            EXPECT_FALSE(ZVUtilSignalCatcher::isAbortRequested());
            EXPECT_EQ(raiseAndCapture(c.signal), c.handled ? "(abort requested)\n" : "");
            EXPECT_EQ(ZVUtilSignalCatcher::isAbortRequested(), c.handled);
        }
        // Uninstalling waits until every queued event has been handled.
        EXPECT_EQ(handler.calls.load(), c.handled ? 1 : 0);
    }
}

// A signal of the mask ends a blocking call of the thread it lands on with
// EINTR, so that a run waiting for a FIFO stops; one outside the mask is
// ignored and the call goes on.
TEST(SignalCatcherTest, OnlySignalsOfTheMaskInterruptABlockingCall) {
    CountingHandler handler;
    ZVTestCatcherScope install(&handler, ZVUtilSignalCatcher::kInterruptEvents);
    ASSERT_EQ(install.status, ZVI_STS_Success);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::atomic<bool> finished{false};
    std::atomic<pid_t> thread{0};
    ssize_t result = 0;
    int error = 0;
    std::thread reader([&] {
        thread = ::gettid();
        char byte = 0;
        result = ::read(fds[0], &byte, 1);
        error = errno;
        finished = true;
    });
    while (thread.load() == 0) {
        std::this_thread::yield();
    }
    // Blocked in the read; after the ignored signal, blocked in it again with
    // the signal taken.
    const auto blocked = [&] {
        return zvTestWaitUntilAsleepIn(::getpid(), thread, {SYS_read}, 10000);
    };
    EXPECT_TRUE(blocked());
    ASSERT_EQ(::pthread_kill(reader.native_handle(), SIGTERM), 0);
    EXPECT_TRUE(blocked());
    EXPECT_FALSE(finished.load());

    testing::internal::CaptureStdout();
    ASSERT_EQ(::pthread_kill(reader.native_handle(), SIGINT), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!finished.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool interrupted = finished.load();
    if (!interrupted) {
        // Let the read end, so that the test fails instead of hanging.
        EXPECT_EQ(::write(fds[1], "x", 1), 1);
    }
    reader.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(abort requested)\n");
    EXPECT_TRUE(interrupted);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, EINTR);
    EXPECT_TRUE(ZVUtilSignalCatcher::stopsBlockingCalls());
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(SignalCatcherTest, OnlyOneCatcherAtATime) {
    CountingHandler first;
    CountingHandler second;
    ZVTestCatcherScope install(&first, 3);
    ASSERT_EQ(install.status, ZVI_STS_Success);
    EXPECT_EQ(ZVUtilSignalCatcher::install(&second, 3), ZVI_STS_Failure);
    raiseAndCapture(SIGINT);
    ZVUtilSignalCatcher::uninstall();
    EXPECT_EQ(first.calls.load(), 1);
    EXPECT_EQ(second.calls.load(), 0);
    // After uninstalling, a new catcher may be installed, with a fresh flag.
    ASSERT_EQ(ZVUtilSignalCatcher::install(&second, 3), ZVI_STS_Success);
    EXPECT_FALSE(ZVUtilSignalCatcher::isAbortRequested());
}

std::atomic<int> g_previousHandlerCalls{0};
void previousHandler(int) {
    g_previousHandlerCalls.fetch_add(1);
}

TEST(SignalCatcherTest, UninstallRestoresThePreviousHandler) {
    g_previousHandlerCalls.store(0);
    struct sigaction mine = {};
    mine.sa_handler = previousHandler;
    sigemptyset(&mine.sa_mask);
    struct sigaction original = {};
    ASSERT_EQ(sigaction(SIGINT, &mine, &original), 0);

    {
        ZVTestCatcherScope install(nullptr, 3);
        ASSERT_EQ(install.status, ZVI_STS_Success);
        EXPECT_EQ(raiseAndCapture(SIGINT), "(abort requested)\n");
        EXPECT_EQ(g_previousHandlerCalls.load(), 0);
    }
    struct sigaction now = {};
    ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &previousHandler);
    EXPECT_EQ(raiseAndCapture(SIGINT), "");
    EXPECT_EQ(g_previousHandlerCalls.load(), 1);

    sigaction(SIGINT, &original, nullptr);
}

TEST(SignalCatcherTest, ClearedFlagMakesTheNextSignalAFirstRequestAgain) {
    CountingHandler handler;
    {
        ZVTestCatcherScope install(&handler, 3);
        ASSERT_EQ(install.status, ZVI_STS_Success);
        raiseAndCapture(SIGINT);
        ZVUtilSignalCatcher::clearAbortRequest();
        EXPECT_FALSE(ZVUtilSignalCatcher::isAbortRequested());
        EXPECT_EQ(raiseAndCapture(SIGINT), "(abort requested)\n");
        EXPECT_TRUE(ZVUtilSignalCatcher::isAbortRequested());
    }
    EXPECT_EQ(handler.calls.load(), 2);
}

// What the slow handler below and the test tell each other; atomics only,
// as one side is a signal handler.
std::atomic<bool> g_handlerHasTheOutput{false};
std::atomic<bool> g_outputNumberReused{false};

// Makes the output non-blocking as the handler does, but only once the test
// gave the output's number to another pipe, or after half a second, should
// the test be kept from doing so while the handler has the number.
int makeNonBlockingLate(int descriptor) {
    g_handlerHasTheOutput.store(true);
    for (int wait = 0; wait < 500 && !g_outputNumberReused.load(); ++wait) {
        const timespec pause{0, 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    const int flags = fcntl(descriptor, F_GETFL);
    return flags < 0 ? -1 : fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
}

// Puts the handler's own function back on every exit of a test.
struct NonBlockingFunctionScope {
    explicit NonBlockingFunctionScope(ZVUtilSignalCatcher::NonBlockingFunction function)
        : previous(ZVUtilSignalCatcher::setNonBlockingFunction(function)) {}
    ~NonBlockingFunctionScope() { ZVUtilSignalCatcher::setNonBlockingFunction(previous); }
    NonBlockingFunctionScope(const NonBlockingFunctionScope&) = delete;
    NonBlockingFunctionScope& operator=(const NonBlockingFunctionScope&) = delete;
    ZVUtilSignalCatcher::NonBlockingFunction previous;
};

// A signal whose handler has read the watched output's number while another
// thread stops watching it and closes it: the number, given to an unrelated
// pipe, is not made non-blocking.
TEST(SignalCatcherTest, AnUnwatchedOutputsNumberIsNotTouchedOnceReused) {
    ZVTestCatcherScope install(nullptr, ZVUtilSignalCatcher::kCloseEvents);
    ASSERT_EQ(install.status, ZVI_STS_Success);
    int output[2];
    int unrelated[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(unrelated, O_CLOEXEC), 0);
    ZVUtilSignalCatcher::watchBlockingOutput(output[1]);
    g_handlerHasTheOutput.store(false);
    g_outputNumberReused.store(false);
    const NonBlockingFunctionScope slow(&makeNonBlockingLate);
    testing::internal::CaptureStdout();
    std::thread signalled([] { std::raise(SIGTERM); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_handlerHasTheOutput.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(g_handlerHasTheOutput.load());
    ZVUtilSignalCatcher::unwatchBlockingOutput(output[1]);
    // Closed, and the number given to another pipe, as the next open would.
    EXPECT_EQ(::dup2(unrelated[1], output[1]), output[1]);
    g_outputNumberReused.store(true);
    signalled.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(abort requested)\n");
    EXPECT_EQ(::fcntl(output[1], F_GETFL) & O_NONBLOCK, 0);
    for (const int descriptor : {output[0], output[1], unrelated[0], unrelated[1]}) {
        ::close(descriptor);
    }
}

TEST(SignalCatcherTest, SecondInterruptDuringAnAbortEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Without the catcher the first interrupt alone would end the
            // process, which would pass for the behaviour under test.
            if (ZVUtilSignalCatcher::install(nullptr, 3) != ZVI_STS_Success) {
                std::_Exit(1);
            }
            std::raise(SIGINT);
            std::raise(SIGINT);
            std::_Exit(0); // reached only if the second interrupt was swallowed
        },
        testing::KilledBySignal(SIGINT), "");
}

} // namespace
} // namespace Zenvarlabs
