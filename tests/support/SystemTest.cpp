/*
 * Checks that a sleep of 20 lasts at least 20 ticks and that later tick readings do not go back.
 */
#include "support/ZVSystem.h"

#include <gtest/gtest.h>

namespace Zenvarlabs {
namespace {

TEST(SystemTest, TickCountIsMonotonicAndSleepWaitsAtLeastTheTime) {
    const uint64_t before = zvGetTickCount();
    zvSleep(20);
    const uint64_t after = zvGetTickCount();
    EXPECT_GE(after - before, 20u);
    EXPECT_LT(after - before, 5000u);
    EXPECT_GE(zvGetTickCount(), after);
}

} // namespace
} // namespace Zenvarlabs
