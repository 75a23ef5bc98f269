// The decoder's own threads: OpenJPEG's thread pool, given 2, 4 and 8
// threads whatever the machine's cores (the codec's decoders are given at
// most the machine's). Areas of one-tile 5-3 and 9-7 codestreams, decoded
// one after another on one decoder as the reader's windows are (bands of
// full rows, regions, at full and reduced resolution, and the whole image),
// give the samples of the decode on the calling thread, and a code-block
// that fails on a thread of the pool ends the decode with the message it
// gives on one. The project's patches put an area's inverse wavelet, colour
// transform and level shift on these threads: built into the
// ThreadSanitizer run, over an OpenJPEG built under ThreadSanitizer.
#include "common/ZVTestJ2KPattern.h"
#include "common/ZVTestOpjCodec.h"
#include "common/ZVTestTempFolder.h"

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace Zenvarlabs {
namespace {

// An area on the full-resolution grid.
struct Area {
    uint32_t x0, y0, x1, y1;
};

// One OpenJPEG decoder of a codestream file, kept for several areas as the
// reader keeps its decompressor: `threads` of the decoder's pool (0: the
// calling thread alone) and `reduce` levels discarded.
class Decoder {
public:
    Decoder(const std::string& file, int threads, uint32_t reduce)
        : codec_(ZVTestTempFolder::readFile(file), {.threads = threads, .reduce = reduce}),
          reduce_(reduce) {}

    // The area's samples; nothing when the decode fails (its messages in
    // errors()).
    std::optional<ZVTestOpjImage> decode(const Area& area) {
        return codec_.read(
            {.reduce = reduce_, .x0 = area.x0, .y0 = area.y0, .x1 = area.x1, .y1 = area.y1});
    }

    bool ready() const { return codec_.ready(); }
    const std::string& errors() const { return codec_.errors(); }

private:
    ZVTestOpjCodec codec_;
    uint32_t reduce_;
};

class J2KDecoderThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kZVTestOpjCompress, X_OK) != 0) {
            GTEST_SKIP() << kZVTestOpjCompress << " is not installed";
        }
        ASSERT_TRUE(opj_has_thread_support());
    }

    ZVTestTempFolder folder_;
};

// 512 x 320: the first band (147456 samples a component) has its colour
// transform and level shift in parts, and every pass of the wavelet more
// than one job a component.
TEST_F(J2KDecoderThreadsTest, AreasOnThePoolsThreadsDecodeAsOnTheCallingThread) {
    const uint32_t cols = 512, rows = 320;
    const std::vector<std::string> files = {
        zvTestCompressPattern(folder_, "pool53.j2k", cols, rows, {"-n", "5"}),
        zvTestCompressPattern(folder_, "pool97.j2k", cols, rows, {"-I", "-n", "5", "-r", "20"}),
    };
    struct Case {
        uint32_t reduce;
        std::vector<Area> areas; // in order, on one decoder
    };
    const std::vector<Case> cases = {
        {0, {{0, 0, cols, 288}, {37, 21, 450, 300}}},
        {1, {{100, 90, 400, 310}}},
        {2, {{0, 0, cols, rows}}},
    };
    for (const std::string& file : files) {
        for (const Case& c : cases) {
            Decoder one(file, 0, c.reduce);
            ASSERT_TRUE(one.ready()) << file << one.errors();
            std::vector<std::optional<ZVTestOpjImage>> expected;
            for (const Area& area : c.areas) {
                expected.push_back(one.decode(area));
                ASSERT_TRUE(expected.back().has_value()) << file << one.errors();
            }
            for (int threads : {2, 4, 8}) {
                Decoder several(file, threads, c.reduce);
                for (std::size_t k = 0; k < c.areas.size(); ++k) {
                    EXPECT_TRUE(several.decode(c.areas[k]) == expected[k])
                        << file << ", " << threads << " threads, reduce " << c.reduce << ", area "
                        << k << several.errors();
                }
            }
        }
    }
}

// Every code-block of the first component fails on its thread (a region of
// interest shifted past what the block decoder takes): the decode fails on
// the pool's threads, over an area and the whole image, with the message of
// the calling thread's.
TEST_F(J2KDecoderThreadsTest, CodeBlockFailingOnThePoolEndsTheDecodeAsOnOneThread) {
    const std::string file = zvTestCompressPattern(folder_, "roi.j2k", 256, 192,
                                                   {"-n", "4", "-b", "32,32", "-ROI", "c=0,U=25"});
    for (const Area& area : {Area{0, 0, 256, 160}, Area{0, 0, 256, 192}}) {
        Decoder one(file, 0, 0);
        ASSERT_TRUE(one.ready()) << one.errors();
        EXPECT_FALSE(one.decode(area).has_value());
        const std::string message = "unsupported bpno_plus_one";
        EXPECT_NE(one.errors().find(message), std::string::npos) << one.errors();
        for (int threads : {2, 4, 8}) {
            Decoder several(file, threads, 0);
            EXPECT_FALSE(several.decode(area).has_value()) << threads << " threads";
            EXPECT_NE(several.errors().find(message), std::string::npos)
                << threads << " threads: " << several.errors();
            EXPECT_NE(several.errors().find("Failed to decode"), std::string::npos)
                << threads << " threads: " << several.errors();
        }
    }
}

} // namespace
} // namespace Zenvarlabs
