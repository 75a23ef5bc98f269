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
#include "common/ZVTestTempFolder.h"
#include "j2k/J2KDecompressor.h"

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <cstdint>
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
// reader keeps its decompressor.
class Decoder {
public:
    // `threads` of the decoder's pool (0: the calling thread alone) and
    // `reduce` levels discarded.
    Decoder(const std::string& file, int threads, uint32_t reduce)
        : stream_(opj_stream_create_default_file_stream(file.c_str(), OPJ_TRUE)),
          codec_(opj_create_decompress(OPJ_CODEC_J2K)) {
        if (!stream_ || !codec_) {
            return;
        }
        opj_set_error_handler(codec_.get(), onError, &errors_);
        opj_set_warning_handler(codec_.get(), onError, &errors_);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        parameters.cp_reduce = reduce;
        opj_image_t* image = nullptr;
        ready_ = opj_setup_decoder(codec_.get(), &parameters) &&
                 opj_codec_set_threads(codec_.get(), threads) &&
                 opj_read_header(stream_.get(), codec_.get(), &image);
        image_.reset(image);
    }

    // The area's samples, component after component; empty when the decode
    // fails (its messages in errors()).
    std::vector<int32_t> decode(const Area& area) {
        std::vector<int32_t> samples;
        if (!ready_ ||
            !opj_set_decode_area(codec_.get(), image_.get(), int32_t(area.x0), int32_t(area.y0),
                                 int32_t(area.x1), int32_t(area.y1)) ||
            !opj_decode(codec_.get(), stream_.get(), image_.get())) {
            return samples;
        }
        for (uint32_t c = 0; c < image_->numcomps; ++c) {
            const opj_image_comp_t& comp = image_->comps[c];
            samples.insert(samples.end(), comp.data, comp.data + std::size_t(comp.w) * comp.h);
        }
        return samples;
    }

    bool ready() const { return ready_; }
    const std::string& errors() const { return errors_; }

private:
    static void onError(const char* text, void* user) { *static_cast<std::string*>(user) += text; }

    OpjStreamPtr stream_;
    CodecPtr codec_;
    ImagePtr image_;
    std::string errors_;
    bool ready_ = false;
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
            std::vector<std::vector<int32_t>> expected;
            for (const Area& area : c.areas) {
                expected.push_back(one.decode(area));
                ASSERT_FALSE(expected.back().empty()) << file << one.errors();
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
        EXPECT_TRUE(one.decode(area).empty());
        const std::string message = "unsupported bpno_plus_one";
        EXPECT_NE(one.errors().find(message), std::string::npos) << one.errors();
        for (int threads : {2, 4, 8}) {
            Decoder several(file, threads, 0);
            EXPECT_TRUE(several.decode(area).empty()) << threads << " threads";
            EXPECT_NE(several.errors().find(message), std::string::npos)
                << threads << " threads: " << several.errors();
            EXPECT_NE(several.errors().find("Failed to decode"), std::string::npos)
                << threads << " threads: " << several.errors();
        }
    }
}

} // namespace
} // namespace Zenvarlabs
