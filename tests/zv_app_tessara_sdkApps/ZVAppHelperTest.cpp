/*
 * Drives small applications through runMain and checks what they print, how they exit and which
 * delegates and thread limits they leave behind. TestApp performs one chosen RunAction; runApp
 * hands it an argument vector and captures stdout, which suits successful runs because runMain
 * then returns 0. Failing runs end the process with status 1, so they happen in a death-test child
 * and are judged by their stderr. The thread tests run an application first and only then look at
 * TBB's process-wide limit or read through a warp filter.
 */
#include "zv_app_tessara_sdkApps/ZVAppHelper.h"

#include <csignal>
#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ZVTestTempFolder.h"
#include "common/ZVTestWarp.h"
#include "core/ZVIDelegates.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatusData.h"
#include "zv_app_tessara_sdkApps/TessaraAppHelper.h"
#include "zv_app_tessara_sdkApps/ZVCmdLine.h"

using namespace Zenvarlabs;

namespace {

// What a test application's run does.
// FailAfterSignal: SIGTERM cuts a write short, which fails naming its file
// and cause.
enum class RunAction {
    Succeed,
    FailWithStatus,
    FailAfterSignal,
    ThrowStatus,
    ThrowStandard,
    ThrowOther
};

class TestApp : public TessaraAppHelper {
public:
    // The fifth base argument is true only for FailAfterSignal, the one action that raises
    // SIGTERM.
    explicit TestApp(RunAction action, bool threadsOption = false)
        : TessaraAppHelper("testapp", "test app", "a test application", true,
                           action == RunAction::FailAfterSignal, threadsOption),
          action_(action) {}

    ZVStatus run() override {
        ++runs;
        message("running %d\n", 7);
        switch (action_) {
        case RunAction::Succeed:
            return 0;
        case RunAction::FailWithStatus:
            return zvReportStatus(50806);
        case RunAction::FailAfterSignal:
            // raise returns only after a handler has run in this thread, so the signal has already
            // been seen when the failure is reported below. Under the default action for SIGTERM
            // the process would die here.
            std::raise(SIGTERM);
            return zvReportFileFailure(50806, "out.png", "Interrupted system call");
        case RunAction::ThrowStatus:
            throw ZVUtilException(8);
        case RunAction::ThrowStandard:
            throw std::runtime_error("boom");
        case RunAction::ThrowOther:
            // An int does not derive from std::exception, so only a catch-all handler can take it;
            // the expected text is therefore "type unknown".
            throw 42;
        }
        return 0;
    }
    ZVStatus finalize() override {
        ++finalizes;
        return TessaraAppHelper::finalize();
    }

    int runs = 0;
    int finalizes = 0;

private:
    RunAction action_;
};

// The returned pointers lead into the strings' own buffers. The caller must keep the strings alive
// and leave the vector unchanged while argv is in use, since growth can move short strings.
std::vector<char*> argvOf(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    return argv;
}

// Runs a test application in-process and returns what reached stdout.
std::string runApp(TestApp& app, std::vector<std::string> arguments) {
    // The program name goes in before argvOf takes its pointers, because inserting at the front
    // shifts the strings.
    arguments.insert(arguments.begin(), "testapp");
    std::vector<char*> argv = argvOf(arguments);
    testing::internal::CaptureStdout();
    EXPECT_EQ(app.runMain(static_cast<int>(argv.size()), argv.data()), 0);
    return testing::internal::GetCapturedStdout();
}

const std::string kBanner = "testapp: Zenvarlabs Tessara imaging toolkit\n";

TEST(ZVAppHelper, SuccessfulRunPrintsBannerAndMessagesInOrder) {
    TestApp app(RunAction::Succeed);
    EXPECT_EQ(runApp(app, {"-progress", "none"}), kBanner + "running 7\n");
    EXPECT_EQ(app.runs, 1);
    EXPECT_EQ(app.finalizes, 1);
}

TEST(ZVAppHelper, QuietWithLogWritesOnlyToTheLogAndEachRunTruncatesIt) {
    ZVTestTempFolder folder;
    const std::string log = folder.file("run.log");
    ZVTestTempFolder::writeFile(log, "old contents\n");
    TestApp app(RunAction::Succeed);
    EXPECT_EQ(runApp(app, {"-quiet", "-log", log}), "");
    EXPECT_EQ(ZVTestTempFolder::readFile(log), kBanner + "running 7\n");
}

TEST(ZVAppHelper, ProcessStatisticsFollowASuccessfulRunOnly) {
    TestApp app(RunAction::Succeed);
    std::string out = runApp(app, {"-ps", "-progress", "none"});
    EXPECT_EQ(out.rfind(kBanner + "running 7\n\n:ps: begin\n:ps: binary                  testapp\n"
                                  ":ps: args                    -ps -progress none\n",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find(":ps: elapsed_secs"), std::string::npos);
    // The end marker is 9 characters long. For shorter output size() - 9 would wrap round and
    // substr would throw.
    ASSERT_GE(out.size(), 9u);
    EXPECT_EQ(out.substr(out.size() - 9), ":ps: end\n");
}

TEST(ZVAppHelperDeathTest, FailuresAreReportedWithTheirStatusAndExitOne) {
    // The threadsafe style starts the test binary afresh for a child instead of only forking, so
    // the child does not inherit a process whose other threads have vanished.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        RunAction action;
        const char* stderrPattern;
    };
    const Case cases[] = {
        {RunAction::FailWithStatus, "^\\*\\*\\* error: error decoding image \\[50806\\]\n$"},
        // The interruption follows the failure's own file and cause.
        {RunAction::FailAfterSignal,
         "^\\*\\*\\* error: error decoding image \\[50806\\] \\(out\\.png: Interrupted system "
         "call\\) \\(interrupted\\)\n$"},
        // The status of an exception is shown, not only that one was caught.
        {RunAction::ThrowStatus,
         "^\\*\\*\\* error: \\*\\*\\* exception caught: out of memory \\[8\\]\n\n$"},
        {RunAction::ThrowStandard, "^\\*\\*\\* error: \\*\\*\\* exception caught: boom\n\n$"},
        {RunAction::ThrowOther,
         "^\\*\\*\\* error: \\*\\*\\* exception caught \\(type unknown\\)\n\n$"},
    };
    for (const Case& c : cases) {
        // The application is built inside the lambda, so both the signal and the exit take place
        // in the child. The patterns are anchored at both ends, so additional stderr output would
        // fail the case.
        auto runFailing = [&c] {
            TestApp app(c.action);
            std::vector<std::string> arguments = {"testapp", "-ps", "-quiet"};
            std::vector<char*> argv = argvOf(arguments);
            app.runMain(static_cast<int>(argv.size()), argv.data());
        };
        EXPECT_EXIT(runFailing(), testing::ExitedWithCode(1), c.stderrPattern);
    }
}

TEST(TessaraAppHelper, ProgressStylesAndThreadCount) {
    struct Case {
        std::vector<std::string> arguments;
        bool hasMeter;
    };
    const Case cases[] = {
        {{}, true},
        {{"-progress", "timer"}, true},
        {{"-progress", "none"}, false},
        {{"-quiet", "-progress", "timer"}, false},
    };
    for (const Case& c : cases) {
        TestApp app(RunAction::Succeed);
        runApp(app, c.arguments);
        // -quiet wins over -progress timer: the last case asks for a meter and gets none. The
        // interrupt delegate is expected in every case and reports 0, since no signal arrived.
        EXPECT_EQ(app.getProgressDelegate() != nullptr, c.hasMeter);
        ASSERT_NE(app.getInterruptDelegate(), nullptr);
        EXPECT_EQ(app.getInterruptDelegate()->checkInterrupt(), 0);
    }
}

// -j is the warp filter's thread count too: with one thread its bands run one
// after the other, with four some run at once.
TEST(TessaraAppHelper, NumThreadsReachesTheWarp) {
    const ZVTestReprojection reprojection;
    ASSERT_TRUE(reprojection.ready());
    {
        TestApp app(RunAction::Succeed, true);
        runApp(app, {"-j", "1", "-progress", "none"});
        ZVIRef<ZVIGDALWarpFilter> warp = reprojection.makeWarp();
        ASSERT_TRUE(warp);
        ASSERT_TRUE(reprojection.read(*warp, 64));
        EXPECT_EQ(warp->getTransformerCopies(), 0u);
    }
    if (tbb::info::default_concurrency() < 2) {
        return; // one core: no two bands can run at once
    }
    TestApp app(RunAction::Succeed, true);
    runApp(app, {"-j", "4", "-progress", "none"});
    ZVIRef<ZVIGDALWarpFilter> warp = reprojection.makeMeetingWarp();
    ASSERT_TRUE(warp);
    ASSERT_TRUE(reprojection.read(*warp, 64));
    EXPECT_GT(warp->getTransformerCopies(), 0u);
    // The upper bound is the thread count less one: 4 - 1 = 3, just as one thread gave 1 - 1 = 0
    // above.
    EXPECT_LE(warp->getTransformerCopies(), 3u);
}

TEST(TessaraAppHelper, NumThreadsLimitsTheSchedulerUntilTheNextRun) {
    using tbb::global_control;
    {
        TestApp app(RunAction::Succeed, true);
        runApp(app, {"-j", "2", "-progress", "none"});
        EXPECT_EQ(global_control::active_value(global_control::max_allowed_parallelism), 2u);
    }
    {
        // The option is declared but not given, so the limit of 2 from the block above must no
        // longer apply.
        TestApp app(RunAction::Succeed, true);
        runApp(app, {"-progress", "none"});
        EXPECT_EQ(global_control::active_value(global_control::max_allowed_parallelism),
                  static_cast<size_t>(tbb::info::default_concurrency()));
    }
    // More threads than processors: as many as there are processors.
    {
        TestApp app(RunAction::Succeed, true);
        runApp(app, {"-j", "4294967295", "-progress", "none"});
        EXPECT_EQ(global_control::active_value(global_control::max_allowed_parallelism),
                  static_cast<size_t>(tbb::info::default_concurrency()));
    }
}

// The result is the smaller of the two counts but at least 1: 9 on 8 gives 8, and 4 on 0 gives 1.
// 2147483647 is the largest signed 32-bit value and 4294967295 the largest unsigned one; neither
// may turn negative on the way.
TEST(TessaraAppHelper, ThreadCountIsHeldToTheProcessors) {
    struct Case {
        uint32_t requested, processors, expected;
    };
    const Case cases[] = {
        {1, 8, 1},    {8, 8, 8},          {9, 8, 8},
        {3000, 8, 8}, {2147483647, 8, 8}, {4294967295u, 8, 8},
        {4, 1, 1},    {4, 0, 1},          {4294967295u, 512, 512},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zvThreadCountForOption(c.requested, c.processors), c.expected)
            << c.requested << " on " << c.processors;
    }
}

} // namespace
