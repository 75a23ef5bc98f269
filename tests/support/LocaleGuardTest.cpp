/*
 * Checks that a guard object makes the C library print and read numbers with a decimal point while
 * it lives, and that its end brings back the locale in force before. Two helpers probe this
 * through snprintf and strtod, so the tests judge by real output. They cover a process-wide comma
 * locale, a second thread, a locale set for one thread alone, and numbers that need no switch.
 * Tests that need the comma locale skip themselves where the system lacks it.
 */
#include "support/ZVCLocaleGuard.h"

#include "common/ZVTestCommaLocale.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace Zenvarlabs {
namespace {

// What the C library makes of 1.5 in the calling thread's locale.
std::string printedOneAndAHalf() {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 1.5);
    return text;
}

double parsedOneAndAHalf() {
    return std::strtod("1.5", nullptr);
}

TEST(LocaleGuardTest, SwitchesToPointDecimalAndRestoresTheCommaLocale) {
    ZVTestCommaLocale comma;
    if (!comma.active()) {
        GTEST_SKIP() << ZVTestCommaLocale::kName << " is not available";
    }
    ASSERT_EQ(printedOneAndAHalf(), "1,50");
    {
        ZVCLocaleGuard guard;
        EXPECT_TRUE(guard.switched());
        EXPECT_EQ(printedOneAndAHalf(), "1.50");
        EXPECT_EQ(parsedOneAndAHalf(), 1.5);
        {
            ZVCLocaleGuard nested; // already "C": nothing to do
            EXPECT_FALSE(nested.switched());
            EXPECT_EQ(printedOneAndAHalf(), "1.50");
        }
        EXPECT_EQ(printedOneAndAHalf(), "1.50");
    }
    EXPECT_EQ(printedOneAndAHalf(), "1,50");
    EXPECT_EQ(parsedOneAndAHalf(), 1.0); // stops at the "."
    // A null argument only queries. LC_GLOBAL_LOCALE means the thread has no locale of its own, so
    // the guard left none behind.
    EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), LC_GLOBAL_LOCALE);
}

TEST(LocaleGuardTest, OtherThreadsKeepTheirLocale) {
    ZVTestCommaLocale comma;
    if (!comma.active()) {
        GTEST_SKIP() << ZVTestCommaLocale::kName << " is not available";
    }
    std::promise<void> guardTaken;
    std::promise<void> checked;
    std::string insideGuard;
    std::thread worker([&] {
        ZVCLocaleGuard guard;
        insideGuard = printedOneAndAHalf();
        guardTaken.set_value();
        checked.get_future().wait();
    });
    // From here the worker sits inside its guard until `checked` is set, so the comma below is
    // printed while the other thread is switched.
    guardTaken.get_future().wait();
    EXPECT_EQ(printedOneAndAHalf(), "1,50");
    checked.set_value();
    worker.join();
    EXPECT_EQ(insideGuard, "1.50");
}

TEST(LocaleGuardTest, RestoresAThreadsOwnLocale) {
    const locale_t comma =
        newlocale(LC_ALL_MASK, ZVTestCommaLocale::kName, static_cast<locale_t>(nullptr));
    if (comma == static_cast<locale_t>(nullptr)) {
        GTEST_SKIP() << ZVTestCommaLocale::kName << " is not available";
    }
    const locale_t before = uselocale(comma);
    ASSERT_EQ(printedOneAndAHalf(), "1,50");
    {
        ZVCLocaleGuard guard;
        EXPECT_TRUE(guard.switched());
        EXPECT_EQ(printedOneAndAHalf(), "1.50");
    }
    // Compares handles, not just behaviour: the thread must get back the very locale object it had
    // set.
    EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), comma);
    EXPECT_EQ(printedOneAndAHalf(), "1,50");
    // The thread must leave the locale before it is freed, as freeing one still in use is
    // undefined.
    uselocale(before);
    freelocale(comma);
}

TEST(LocaleGuardTest, ChangesNothingWhenNumbersAreAlreadyC) {
    const locale_t before = uselocale(static_cast<locale_t>(nullptr));
    {
        ZVCLocaleGuard guard;
        EXPECT_FALSE(guard.switched());
        EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), before);
        EXPECT_EQ(printedOneAndAHalf(), "1.50");
    }
    EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), before);
}

} // namespace
} // namespace Zenvarlabs
