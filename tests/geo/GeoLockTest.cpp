/*
 * Tests the one lock that geo code shares across the process, the section object that holds it,
 * and the helpers that tell GDAL and PROJ where their data lies. A section takes the lock when
 * constructed, then lets the thread format numbers with a point and keeps GDAL's errors from the
 * caller's handler until it is destroyed. Locale, error handler and environment outlive a single
 * test, so the tests put back what they change.
 */
#include "geo/ZVGeoLock.h"

#include "common/ZVTestCommaLocale.h"
#include "common/ZVTestGdalDataScope.h"
#include "common/ZVTestTempFolder.h"

#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <cpl_error.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace Zenvarlabs;

namespace {

// A plain int is enough because GDAL calls the handler on the thread that raised the error, and
// one thread does all the counting.
int gCounted = 0;
void CPL_STDCALL countingHandler(CPLErr, CPLErrorNum, const char*) {
    ++gCounted;
}

} // namespace

TEST(GeoLockTest, OneRecursiveLockForTheProcess) {
    ZVUtilMutex* mutex = zvGetGeoMutex();
    ASSERT_NE(nullptr, mutex);
    EXPECT_EQ(mutex, zvGetGeoMutex());
    ZVGeoSection outer;
    {
        ZVGeoSection inner; // the same thread enters again without waiting
    }
    // Another thread cannot take it while this one holds it.
    bool taken = true;
    // The attempt needs a thread of its own, since the lock is recursive and the holder would get
    // it again. taken starts as true, so only a refused tryLock can make the test pass, and join
    // finishes the write before the read.
    std::thread([&] { taken = mutex->tryLock() == 0; }).join();
    EXPECT_FALSE(taken);
}

// Threads that enter sections at the same time never overlap inside them.
TEST(GeoLockTest, SectionsOfTwoThreadsNeverOverlap) {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    auto work = [&] {
        for (int i = 0; i < 50; ++i) {
            ZVGeoSection section;
            // fetch_add returns the count before the addition, so anything but 0 means that
            // another thread is inside.
            if (inside.fetch_add(1) != 0) {
                ++overlaps;
            }
            // The pause keeps a section open long enough for the other threads to run into it;
            // without it a broken lock might go unnoticed.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            inside.fetch_sub(1);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back(work);
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, overlaps.load());
}

// Inside a section numbers use a point and GDAL says nothing; afterwards the
// thread's comma locale and the caller's handler are back.
TEST(GeoLockTest, SectionSwitchesLocaleAndSilencesGdalThenRestores) {
    ZVTestCommaLocale comma;
    if (!comma.active()) {
        GTEST_SKIP() << "no comma locale on this system";
    }
    char text[32];
    gCounted = 0;
    // Pushed before the section opens, so this is the handler that the section must silence and
    // then bring back.
    CPLPushErrorHandler(countingHandler);
    {
        ZVGeoSection section;
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        EXPECT_STREQ("1.5", text);
        CPLError(CE_Failure, CPLE_AppDefined, "inside");
        EXPECT_EQ(0, gCounted);
    }
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ("1,5", text);
    CPLError(CE_Failure, CPLE_AppDefined, "outside");
    EXPECT_EQ(1, gCounted);
    // Balances the push above; otherwise later tests would go on counting here.
    CPLPopErrorHandler();
}

TEST(GeoLockTest, CheckGdalDataNeedsAFolder) {
    ZVTestTempFolder folder;
    const std::string file = folder.file("not-a-folder");
    ZVTestTempFolder::writeFile(file, "x");
    struct Case {
        const char* value;
        int32_t status;
    } cases[] = {
        {folder.path().c_str(), 0},
        {file.c_str(), ZVI_STS_GeoMetadata_GdalDataNotSet},
        {"/no/such/folder/anywhere", ZVI_STS_GeoMetadata_GdalDataNotSet},
    };
    for (const Case& c : cases) {
        ZVTestGdalDataScope scope(c.value);
        EXPECT_EQ(c.status, zvCheckGdalData()) << c.value;
    }
    // Unset: GDAL's own installed data folder counts when there is one.
    ZVTestGdalDataScope unset(nullptr);
    // The right answer depends on the machine, so the test looks for one of GDAL's own data files,
    // after the scope has cleared the setting.
    const bool installed = CPLFindFile("gdal", "header.dxf") != nullptr;
    EXPECT_EQ(installed ? 0 : ZVI_STS_GeoMetadata_GdalDataNotSet, zvCheckGdalData());
}

TEST(GeoLockTest, PutEnvCopiesAndRefusesWhatItCannotHold) {
    {
        char value[16] = "first";
        ASSERT_EQ(0, zvPutEnv("ZV_TEST_GEO_ENV", value));
        value[0] = 'X'; // the environment holds its own copy
        EXPECT_STREQ("first", std::getenv("ZV_TEST_GEO_ENV"));
    }
    const std::string name = "ZV_TEST_GEO_ENV";
    // Name, '=' and value together make 511 characters: 15 + 1 + 495.
    const std::string fits(511 - name.size() - 1, 'a');
    EXPECT_EQ(0, zvPutEnv(name.c_str(), fits.c_str()));
    EXPECT_EQ(fits, std::getenv(name.c_str()));
    const std::string tooLong(600, 'b');
    EXPECT_NE(0, zvPutEnv(name.c_str(), tooLong.c_str()));
    EXPECT_EQ(fits, std::getenv(name.c_str())); // unchanged, not truncated
    // An '=' inside the name would end it early and set A instead.
    EXPECT_NE(0, zvPutEnv("A=B", "c"));
    EXPECT_NE(0, zvPutEnv("", "c"));
    EXPECT_NE(0, zvPutEnv(nullptr, "c"));
    unsetenv(name.c_str());
}

TEST(GeoLockTest, FolderSettersReachGdalAndTheEnvironment) {
    ZVTestTempFolder folder;
    ZVTestGdalDataScope scope(nullptr);
    ZVFileSpec spec(folder.path().c_str(), ZVFileSpec::kUTF8);
    ASSERT_EQ(0, zvSetGdalDataFolder(spec));
    EXPECT_STREQ(folder.path().c_str(), CPLGetConfigOption("GDAL_DATA", nullptr));
    EXPECT_STREQ(folder.path().c_str(), std::getenv("GDAL_DATA"));

    const char* projLib = std::getenv("PROJ_LIB");
    // Copied because changing the variable may invalidate the pointer that getenv returned; later
    // the pointer only tells whether the variable was set.
    const std::string savedProjLib = projLib != nullptr ? projLib : "";
    ASSERT_EQ(0, zvSetProjLibFolder(spec));
    EXPECT_STREQ(folder.path().c_str(), std::getenv("PROJ_LIB"));
    if (projLib != nullptr) {
        setenv("PROJ_LIB", savedProjLib.c_str(), 1);
    } else {
        unsetenv("PROJ_LIB");
    }
}
