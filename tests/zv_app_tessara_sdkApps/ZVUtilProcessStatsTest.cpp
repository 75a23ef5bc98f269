/*
 * Checks the report text and the states of process statistics, mostly with invented clock and
 * memory figures. Fake readers are passed to the constructor as function pointers, start and stop
 * take the readings, and report prints the object into a string for comparison. fakeClocks draws
 * on shared globals, so a test that compares times must set gReadings and reset gReadingIndex
 * before start.
 */
#include "zv_app_tessara_sdkApps/ZVUtilProcessStats.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

using namespace Zenvarlabs;

namespace {

using Reading = ZVUtilProcessStats::PSTimeData::Reading;
using Figures = ZVUtilProcessStats::PSMemoryData::Figures;

Reading gReadings[2];
int gReadingIndex = 0;
bool fakeClocks(Reading* reading) {
    *reading = gReadings[gReadingIndex++ % 2];
    return true;
}
bool failingClocks(Reading*) {
    return false;
}
bool fakeMemory(Figures* figures) {
    // The report shows bytes divided by 1048576: 1572864 becomes 1.50 and 11534336 becomes 11.00.
    figures->workingSet = 1572864;
    figures->peakWorkingSet = 2097152;
    figures->pageFileBytes = 0;
    figures->peakPageFileBytes = 0;
    figures->virtualBytes = 10485760;
    figures->peakVirtualBytes = 11534336;
    return true;
}
bool failingMemory(Figures*) {
    return false;
}

std::string report(const ZVUtilProcessStats& stats) {
    char* text = nullptr;
    size_t size = 0;
    // The buffer and size are dependable only after a flush or close, so fclose comes before the
    // string is built. The buffer is then the caller's to free.
    FILE* file = open_memstream(&text, &size);
    stats.print(file);
    std::fclose(file);
    std::string result(text, size);
    free(text);
    return result;
}

TEST(ZVUtilProcessStats, ReportOfAFinishedRun) {
    struct Case {
        uint32_t user;
        uint32_t system;
        const char* otherLine;
    };
    const Case cases[] = {
        {100, 20, ":ps: other_secs              0.30  \n"},
        {120, 50, ":ps: other_secs              -0.20  \n"},
    };
    for (const Case& c : cases) {
        // Readings are in hundredths of a second, in the order elapsed, system, user. Elapsed is
        // 1150 - 1000 = 150, or 1.50. The rest is 1.50 - 1.00 - 0.20 = 0.30 in the first case and
        // 1.50 - 1.20 - 0.50 = -0.20 in the second; a negative rest is printed as it is.
        gReadings[0] = Reading{1000, 0, 0};
        gReadings[1] = Reading{1150, c.system, c.user};
        gReadingIndex = 0;
        ZVUtilProcessStats stats({"/bin/tool", "-i", "a.tif"}, nullptr, &fakeClocks, &fakeMemory);
        EXPECT_EQ(stats.getName(), "_unnamed_");
        stats.start();
        stats.stop();
        std::string expected = "\n:ps: begin\n"
                               ":ps: binary                  /bin/tool\n"
                               ":ps: args                    -i a.tif\n"
                               ":ps: elapsed_secs            1.50  \n"
                               ":ps: user_secs               ";
        expected += c.user == 100 ? "1.00  \n" : "1.20  \n";
        expected += ":ps: system_secs             ";
        expected += c.system == 20 ? "0.20  \n" : "0.50  \n";
        expected += c.otherLine;
        expected += ":ps: working_set_MB          1.50\n"
                    ":ps: working_set_peak_MB     2.00\n"
                    ":ps: pagefile_bytes_MB       0.00\n"
                    ":ps: pagefile_bytes_peak_MB  0.00\n"
                    ":ps: virtual_bytes_MB        10.00\n"
                    ":ps: virtual_bytes_peak_MB   11.00\n"
                    ":ps: end\n";
        EXPECT_EQ(report(stats), expected);
    }
}

TEST(ZVUtilProcessStats, StatusLinesBeforeStopAndOnFailure) {
    ZVUtilProcessStats empty({"tool"}, "", &fakeClocks, &fakeMemory);
    EXPECT_EQ(report(empty), "\n:ps: begin\n:ps: binary                  tool\n"
                             ":ps: args                   \n:ps: timer_status empty\n"
                             ":ps: memory_status empty\n:ps: end\n");
    empty.start();
    std::string running = report(empty);
    EXPECT_NE(running.find(":ps: timer_status running\n:ps: memory_status running\n"),
              std::string::npos);

    ZVUtilProcessStats failing({"tool"}, "x", &failingClocks, &failingMemory);
    failing.start();
    // A stop after a failed start leaves the status at error, and status lines take the place of
    // figures.
    failing.stop();
    EXPECT_NE(report(failing).find(":ps: timer_status error\n:ps: memory_status error\n"),
              std::string::npos);
}

TEST(ZVUtilProcessStats, HundredthsTextForm) {
    // The sum is one day, one hour, one minute, one second and one hundredth. Fields are not
    // padded, so the final ".1" means one hundredth, not one tenth.
    EXPECT_EQ(ZVUtilProcessStats::formatHundredths(8640000 + 360000 + 6000 + 100 + 1), "1 1:1:1.1");
    EXPECT_EQ(ZVUtilProcessStats::formatHundredths(0), "0 0:0:0.0");
}

TEST(ZVUtilProcessStats, ProcStatusParsingAndLiveReading) {
    Figures figures;
    // Values in kB are multiplied by 1024, so a VmSwap of 4 gives 4096 bytes. A text with VmRSS
    // alone is refused below.
    const char* status = "Name:\ttool\nVmPeak:\t  2048 kB\nVmSize:\t  1024 kB\n"
                         "VmHWM:\t   512 kB\nVmRSS:\t   256 kB\nVmSwap:\t     4 kB\n";
    ASSERT_TRUE(ZVUtilProcessStats::PSMemoryData::parseProcStatus(status, &figures));
    EXPECT_EQ(figures.peakVirtualBytes, 2048u * 1024);
    EXPECT_EQ(figures.virtualBytes, 1024u * 1024);
    EXPECT_EQ(figures.peakWorkingSet, 512u * 1024);
    EXPECT_EQ(figures.workingSet, 256u * 1024);
    EXPECT_EQ(figures.pageFileBytes, 4096u);
    EXPECT_FALSE(ZVUtilProcessStats::PSMemoryData::parseProcStatus("VmRSS: 1 kB\n", &figures));

    // Without reader arguments the object takes real readings, so only the status and a non-zero
    // working set can be expected.
    ZVUtilProcessStats live({"tool"}, "live");
    live.start();
    live.stop();
    EXPECT_EQ(live.getTimeData().getStatus(), PSData::Done);
    EXPECT_EQ(live.getMemoryData().getStatus(), PSData::Done);
    EXPECT_GT(live.getMemoryData().getFigures().workingSet, 0u);
}

} // namespace
