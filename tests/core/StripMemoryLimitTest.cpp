#include "core/ZVIStripMemoryLimit.h"

#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

using namespace Zenvarlabs;

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

// Half of what the machine has; a fixed figure when it does not tell.
TEST(StripMemoryLimitTest, HalfOfThePhysicalMemory) {
    const struct {
        uint64_t physical;
        uint64_t limit;
    } cases[] = {
        {0, 4 * kGiB}, {1 * kGiB, kGiB / 2}, {23 * kGiB, 23 * kGiB / 2}, {1024 * kGiB, 512 * kGiB}};
    for (const auto& c : cases) {
        EXPECT_EQ(zvStripMemoryLimitFor(c.physical), c.limit) << c.physical;
    }
    const uint64_t physical = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                              static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(zvStripMemoryLimit(), zvStripMemoryLimitFor(physical));
}

// The limit itself passes; a byte more is refused with 8 and the size asked
// for in the status record's source.
TEST(StripMemoryLimitTest, SizesAboveTheLimitAreRefusedWithTheSize) {
    const uint64_t limit = zvStripMemoryLimit();
    EXPECT_EQ(zvCheckStripMemory(0), 0);
    EXPECT_EQ(zvCheckStripMemory(limit), 0);
    for (uint64_t bytes : {limit + 1, UINT64_MAX}) {
        ASSERT_EQ(zvCheckStripMemory(bytes), ZVI_STS_OutOfMemory);
        int32_t code = 0;
        ASSERT_EQ(zvStatusDataGetCode(&code), 0);
        EXPECT_EQ(code, ZVI_STS_OutOfMemory);
        const char* source = nullptr;
        ASSERT_EQ(zvStatusDataGetSource(&source), 0);
        ASSERT_NE(source, nullptr);
        EXPECT_NE(std::string(source).find(std::to_string(bytes) + " bytes"), std::string::npos)
            << source;
    }
}

} // namespace
