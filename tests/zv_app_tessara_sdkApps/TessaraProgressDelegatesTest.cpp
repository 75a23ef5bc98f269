/*
 * Checks the exact text that four progress meters (percent, dots, bar and timer) write to stdout,
 * and the values two interrupt delegates return. Meter output goes through one helper that
 * captures stdout around a single reportProgress call, so each expectation covers just what that
 * call added. The meters keep state between calls, so the order of calls within a test matters and
 * restart begins a new run. The timer tests replace real time with a settable clock, which makes
 * the remaining times exact.
 */
#include "zv_app_tessara_sdkApps/TessaraProgressDelegates.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// What one call prints on stdout.
template <typename Meter>
std::string printed(Meter& meter, float fraction) {
    testing::internal::CaptureStdout();
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function returning
    // void.
    EXPECT_EQ(meter.reportProgress(fraction), 0);
    return testing::internal::GetCapturedStdout();
}

TEST(TessaraPercentProgressDelegate, PrintsOncePerTenthAndStopsAtHundred) {
    TessaraPercentProgressDelegate meter;
    EXPECT_EQ(printed(meter, 0.0f), "\r  0.0%");
    // 0.00005 is 0.005 percent, less than a tenth of a percent past the last output.
    EXPECT_EQ(printed(meter, 0.00005f), "");
    EXPECT_EQ(printed(meter, 0.5f), "\r 50.0%");
    EXPECT_EQ(printed(meter, 1.0f), "\r100.0%\n");
    EXPECT_EQ(printed(meter, 1.0f), "");
    meter.restart();
    EXPECT_EQ(printed(meter, 0.5f), "\r 50.0%");
    // The fraction repeats the one just printed, so the line appears again only because restart
    // clears what the meter remembers.
    meter.restart();
    EXPECT_EQ(printed(meter, 0.5f), "\r 50.0%");
}

TEST(TessaraDotsProgressDelegate, SixtyDotsPerRunAndNothingBackwards) {
    TessaraDotsProgressDelegate meter;
    // Half of sixty dots; later calls add only the dots still missing, so 1.0 brings another 30
    // and a step back to 0.25 brings none.
    EXPECT_EQ(printed(meter, 0.5f), std::string(30, '.'));
    EXPECT_EQ(printed(meter, 0.25f), "");
    EXPECT_EQ(printed(meter, 1.0f), std::string(30, '.'));
    testing::internal::CaptureStdout();
    meter.restart();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n");
    EXPECT_EQ(printed(meter, 0.05f), std::string(3, '.'));
}

TEST(TessaraFormalProgressDelegate, BarLengthAndSpinnerSequence) {
    TessaraFormalProgressDelegate meter;
    std::string half = printed(meter, 0.5f);
    EXPECT_EQ(half, "\rProcessing:       ||" + std::string(20, '=') + std::string(20, ' ') +
                        "||  |   50.0%");
    // The first call above showed '|', so the sequence goes on from '/'. Nine entries take it
    // through two full turns and into a third.
    const char expectedSpinner[] = {'/', '-', '\\', '|', '/', '-', '\\', '|', '/'};
    for (char spinner : expectedSpinner) {
        std::string line = printed(meter, 0.5f);
        ASSERT_GE(line.size(), 6u);
        // Eight characters, "   50.0%", follow the spinner, which puts it ninth from the end.
        EXPECT_EQ(line[line.size() - 9], spinner) << line;
    }
    std::string full = printed(meter, 1.0f);
    EXPECT_EQ(full.substr(full.size() - 7), "100.0%\n");
    EXPECT_NE(full.find("||" + std::string(40, '=') + "||"), std::string::npos);
}

// endLine closes the line a meter left open (once), and prints nothing when
// the meter's last output ended its line.
TEST(TessaraProgressDelegate, EndLineClosesOnlyAnOpenLine) {
    TessaraPercentProgressDelegate percent;
    TessaraDotsProgressDelegate dots;
    TessaraFormalProgressDelegate bar;
    // A lambda without captures converts to the plain function pointer the timer takes.
    int64_t (*clock)() = [] { return int64_t{0}; };
    TessaraTimerProgressDelegate timer(clock);
    struct Case {
        const char* what;
        TessaraProgressDelegate* meter;
        float fraction;
        const char* ending;
    };
    const Case cases[] = {
        {"percent, half way", &percent, 0.5f, "\n"},
        {"percent, done", &percent, 1.0f, ""},
        {"dots, half way", &dots, 0.5f, "\n"},
        {"bar, half way", &bar, 0.5f, "\n"},
        {"bar, done", &bar, 1.0f, ""},
        {"timer, half way", &timer, 0.5f, ""},
    };
    for (const Case& c : cases) {
        (void)printed(*c.meter, c.fraction);
        testing::internal::CaptureStdout();
        c.meter->endLine();
        // The second call must add nothing, so an open line yields one newline in total.
        c.meter->endLine();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.ending) << c.what;
    }
}

// The clock is a plain function pointer and carries no state, so the time lives in a global. It
// outlasts a test, so each test using it sets it before building its meter.
int64_t gFakeNow = 0;
int64_t fakeClock() {
    return gFakeNow;
}

TEST(TessaraTimerProgressDelegate, OneLinePerPercentWithRemainingTime) {
    gFakeNow = 1000;
    TessaraTimerProgressDelegate meter(&fakeClock);
    EXPECT_EQ(printed(meter, 0.005f), "");
    gFakeNow = 1001;
    // One second for 1 percent leaves about 99 seconds for the rest, given as one whole minute.
    EXPECT_EQ(printed(meter, 0.01f), "  1.0% complete (1 minute remaining)\n");
    struct Case {
        int64_t elapsed;
        float fraction;
        const char* line;
    };
    const Case cases[] = {
        {10, 0.5f, " 50.0% complete (10 seconds remaining)\n"},
        {1, 0.5f, " 50.0% complete (1 second remaining)\n"},
        {7200, 0.5f, " 50.0% complete (2 hours remaining)\n"},
        {3600, 0.5f, " 50.0% complete (1 hour remaining)\n"},
        {120, 0.5f, " 50.0% complete (2 minutes remaining)\n"},
    };
    for (const Case& c : cases) {
        meter.restart();
        gFakeNow = 5000 + c.elapsed;
        // restart took the clock before the elapsed time was added
        meter.restart();
        // At one half, the time left equals the time elapsed since the second restart: 7200
        // seconds gives 2 hours.
        gFakeNow = 5000 + c.elapsed + c.elapsed;
        // the threshold catches up one percent per call: the first call prints
        EXPECT_EQ(printed(meter, c.fraction), c.line);
        gFakeNow = 5000;
    }
}

TEST(TessaraTimerProgressDelegate, ThresholdMovesOnePercentPerLine) {
    gFakeNow = 0;
    TessaraTimerProgressDelegate meter(&fakeClock);
    int lines = 0;
    for (int i = 0; i < 3; ++i) {
        lines += printed(meter, 0.5f).empty() ? 0 : 1;
    }
    EXPECT_EQ(lines, 3);
    for (int i = 0; i < 60; ++i) {
        lines += printed(meter, 0.5f).empty() ? 0 : 1;
    }
    // Lines come for 1 to 50 percent, one per call: 3 above and 47 here, then the last 13 calls
    // are silent.
    EXPECT_EQ(lines, 50);
}

TEST(TessaraInterruptDelegates, SignalDelegateFollowsTheFlag) {
    std::atomic<uint8_t> flag{0};
    TessaraSignalInterruptDelegate signal(&flag);
    TessaraNullInterruptDelegate never;
    EXPECT_EQ(signal.checkInterrupt(), 0);
    flag = 1;
    EXPECT_EQ(signal.checkInterrupt(), 1);
    // Reading the flag doesn't clear it, so the interrupt is still reported on the next check.
    EXPECT_EQ(signal.checkInterrupt(), 1);
    EXPECT_EQ(never.checkInterrupt(), 0);
}

} // namespace
