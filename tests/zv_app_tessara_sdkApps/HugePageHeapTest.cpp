// The decoder's heap in huge pages: the grown top is asked for huge pages and
// later allocations are served from it. The allocator's settings are the
// process's own, so the test program's are changed for good. Built twice: into the tool-layer test
// program (under a sanitizer, whose allocator takes no memory from the heap,
// nothing may be asked for) and alone without a sanitizer
// (test_huge_page_heap), where glibc's allocator is the one in use.
#include "zv_app_tessara_sdkApps/ZVHugePageHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using namespace Zenvarlabs;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kForeignAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
constexpr bool kForeignAllocator = true;
#else
constexpr bool kForeignAllocator = false;
#endif
#else
constexpr bool kForeignAllocator = false;
#endif

bool kernelGrantsHugePagesOnRequest() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string text((std::istreambuf_iterator<char>(setting)),
                           std::istreambuf_iterator<char>());
    return text.find("[madvise]") != std::string::npos;
}

// The VmFlags line of the mapping of /proc/self/smaps holding `address`.
std::string mappingFlags(std::uintptr_t address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= address && address < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return "";
}

TEST(HugePageHeap, TheGrownTopIsAskedForHugePagesAndServesLaterAllocations) {
    constexpr std::size_t kBytes = kHugePageHeapBytes;
    const std::size_t given = zvPrepareDecodeHeap();
    if (kForeignAllocator || !kernelGrantsHugePagesOnRequest()) {
        EXPECT_EQ(given, 0u);
        GTEST_SKIP() << "glibc's allocator with huge pages on request only";
    }
    // Whole 2 MB pages of a top grown by the pad and one small request.
    ASSERT_GE(given, kBytes - (std::size_t(4) << 20));
    ASSERT_LE(given, kBytes + (std::size_t(2) << 20));
    // A block the decoder would allocate comes from the grown top, which is
    // marked for huge pages ("hg") from its first 2 MB boundary on.
    constexpr std::size_t kBlock = std::size_t(8) << 20;
    void* block = std::malloc(kBlock);
    ASSERT_NE(block, nullptr);
    const std::string flags = mappingFlags(reinterpret_cast<std::uintptr_t>(block) + kBlock - 1);
    std::free(block);
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}

} // namespace
