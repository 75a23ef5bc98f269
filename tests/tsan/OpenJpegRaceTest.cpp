// A race inside OpenJPEG on purpose: two threads set the length of one
// stream, a field the library writes in its own code. The JPEG 2000
// ThreadSanitizer program runs it on its own (ctest's
// tsan_test_j2k_threads_sees_openjpeg_race), which passes only when the race
// is reported in the library's frame: an OpenJPEG built without
// ThreadSanitizer, whose own threads would then go unchecked, fails it.
// Disabled, so that the program's other runs never meet it.
#include "j2k/J2KDecompressor.h"

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <atomic>
#include <thread>

namespace Zenvarlabs {
namespace {

TEST(OpenJpegThreadSanitizerCanary, DISABLED_RaceInsideOpenJpegIsReported) {
    OpjStreamPtr stream(opj_stream_default_create(OPJ_TRUE));
    ASSERT_TRUE(stream);
    std::atomic<bool> wrote{false};
    // The second write follows the first only in relaxed order, which
    // states none: the two threads' writes are unordered.
    std::thread first([&] {
        opj_stream_set_user_data_length(stream.get(), 1); // the race
        wrote.store(true, std::memory_order_relaxed);
    });
    std::thread second([&] {
        while (!wrote.load(std::memory_order_relaxed)) {
            std::this_thread::yield();
        }
        opj_stream_set_user_data_length(stream.get(), 2); // the race
    });
    first.join();
    second.join();
}

} // namespace
} // namespace Zenvarlabs
