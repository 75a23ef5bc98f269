// Faulting pages in ahead of use.
#include "support/ZVMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

using namespace Zenvarlabs;

// Faulting in leaves the contents as they are, on page-aligned and unaligned
// ranges, partly written blocks and ranges shorter than a page.
TEST(ZVMemory, PrefaultKeepsTheContents) {
    const std::size_t count = std::size_t{1} << 20; // 4 MB: mapped fresh
    std::unique_ptr<int32_t[]> block(new int32_t[count]);
    for (std::size_t i = 0; i < count; i += 3000) {
        block[i] = static_cast<int32_t>(i);
    }
    const struct {
        std::size_t first, values;
    } ranges[] = {{0, count}, {1, 10}, {777, 5000}, {count / 2, count / 2}, {count - 1, 1}};
    for (const auto& range : ranges) {
        zvPrefaultForWriting(block.get() + range.first, range.values * sizeof(int32_t));
    }
    zvPrefaultForWriting(nullptr, 4096);
    zvPrefaultForWriting(block.get(), 0);
    for (std::size_t i = 0; i < count; i += 3000) {
        ASSERT_EQ(block[i], static_cast<int32_t>(i)) << i;
    }
}
