// The decode context: subband rows from coded subblocks, serially and through
// the pipeline, with the cache, the failure paths and the interrupt.
#include "TG3PipelineTestClient.h"
#include "common/ZVTestWorkerThreads.h"
#include "common/tessara/ZVTestSubblockEncoder.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/tg3decoder/DecodeBase.h"
#include "tessara/tg3decoder/TG3ColorTransform.h"
#include "tessara/tg3decoder/TG3SubblockWindow.h"

#include <gtest/gtest.h>

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace Zenvarlabs;

namespace {

// An image whose subbands hold random coefficients, coded subblock by
// subblock into an in-memory client.
class CodedSubbands {
public:
    CodedSubbands(int32_t width, int32_t height, uint16_t subblockSize, uint8_t levels,
                  uint16_t bands, bool yiq, unsigned seed) {
        info_.width = width;
        info_.height = height;
        info_.subblockSize = subblockSize;
        info_.numLevels = levels;
        info_.numBands = bands;
        info_.planesPerBand = 32;
        info_.colorTransform = yiq ? kTG3ColorTransformYIQToRGB : kTG3ColorTransformIdentity;
        EXPECT_EQ(info_.buildSubbandTable(), 0);
        store_ = std::make_unique<TG3PlaneStore>(info_);
        client_ = std::make_unique<TG3PipelineTestClient>(*store_, info_);

        std::mt19937 random(seed);
        std::uniform_int_distribution<int32_t> value(-5000, 5000);
        for (int s = 0; s < info_.getSubbandCount(); ++s) {
            const TG3Subband& subband = info_.getSubband(s);
            std::vector<std::vector<int32_t>> planes(bands);
            for (auto& plane : planes) {
                plane.resize(size_t(subband.width) * subband.height);
                for (int32_t& v : plane) {
                    v = random() % 3 == 0 ? 0 : value(random);
                }
            }
            const int64_t count = int64_t{subband.subblockRows} * subband.subblockColumns;
            for (int64_t index = 0; index < count; ++index) {
                codeSubblock(s, index, &planes);
            }
            if (yiq && bands >= 3) {
                int32_t* three[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
                TG3ColorTransformSupport::YIQ2RGB().transform(three, subband.width, 0,
                                                              subband.width, subband.height);
            }
            expected_.push_back(std::move(planes));
        }
    }

    const TG3ImageInfo& info() const { return info_; }
    TG3PipelineTestClient& client() { return *client_; }
    // The decoded value of band b at (row, column) of subband s.
    int32_t expected(int s, int band, int32_t row, int32_t column) const {
        return expected_[s][band][size_t(row) * info_.getSubband(s).width + column];
    }

private:
    // Codes one subblock; coefficients outside its window read back as zero.
    void codeSubblock(int s, int64_t index, std::vector<std::vector<int32_t>>* planes) {
        int32_t row = 0;
        int32_t column = 0;
        int32_t width = 0;
        int32_t height = 0;
        info_.getSubblockPosition(s, index, &row, &column, &width, &height);
        row *= info_.subblockSize;
        column *= info_.subblockSize;
        TG3SubblockWindow window;
        ASSERT_EQ(zvComputeSubblockWindow(info_, s, index, &window), 0);
        ZVTestSubblockOptions options;
        options.subband = s;
        options.width = static_cast<uint16_t>(width);
        options.height = static_cast<uint16_t>(height);
        options.window = window;
        options.automaticRaw = true;
        const int32_t stride = info_.getSubband(s).width;
        std::vector<ZVTestBandPlanes> coded;
        for (auto& plane : *planes) {
            std::vector<int32_t> block(size_t(width) * height);
            for (int32_t r = 0; r < height; ++r) {
                for (int32_t c = 0; c < width; ++c) {
                    int32_t& v = plane[size_t(row + r) * stride + column + c];
                    const bool inside = r >= window.firstRow && r <= window.lastRow &&
                                        c >= window.firstCol && c <= window.lastCol;
                    if (!inside) {
                        v = 0;
                    }
                    block[size_t(r) * width + c] = v;
                }
            }
            coded.push_back(zvTestEncodeSubblockBand(block.data(), options));
        }
        client_->subblocks[{s, static_cast<uint32_t>(index)}] = std::move(coded);
    }

    TG3ImageInfo info_;
    std::unique_ptr<TG3PlaneStore> store_;
    std::unique_ptr<TG3PipelineTestClient> client_;
    std::vector<std::vector<std::vector<int32_t>>> expected_;
};

std::unique_ptr<DecodeBase> makeContext(CodedSubbands& image, int32_t threads,
                                        ZVIInterruptDelegate* interrupt = nullptr) {
    int32_t status = -1;
    std::unique_ptr<DecodeBase> base =
        DecodeBase::create(image.info(), image.client(), interrupt, threads, &status);
    EXPECT_EQ(status, 0);
    return base;
}

// Requests rows as the inverse transform does, level by level and row by
// row, over a fixed column range per subband, and compares every value.
void expectAllRows(CodedSubbands& image, DecodeBase& base, unsigned seed) {
    const TG3ImageInfo& info = image.info();
    std::mt19937 random(seed);
    const int count = info.getSubbandCount();
    std::vector<uint32_t> first(count);
    std::vector<uint32_t> last(count);
    int32_t tallest = 0;
    for (int s = 0; s < count; ++s) {
        const uint32_t width = static_cast<uint32_t>(info.getSubband(s).width);
        first[s] = random() % width;
        last[s] = first[s] + random() % (width - first[s]);
        tallest = std::max(tallest, info.getSubband(s).height);
    }
    std::vector<const int32_t*> rows(base.getBandCount());
    for (int32_t r = 0; r < tallest; ++r) {
        for (int s = 0; s < count; ++s) {
            if (r >= info.getSubband(s).height) {
                continue;
            }
            ASSERT_EQ(base.getSubbandRow(rows.data(), s, r, first[s], last[s]), 0);
            for (uint16_t b = 0; b < base.getBandCount(); ++b) {
                for (uint32_t c = first[s]; c <= last[s]; ++c) {
                    ASSERT_EQ(rows[b][c - first[s]], image.expected(s, b, r, int32_t(c)))
                        << "subband " << s << " band " << b << " row " << r << " col " << c;
                }
            }
        }
    }
}

} // namespace

TEST(TG3PipelineDecodeBase, RowsEqualTheCodedCoefficients) {
    struct Case {
        int32_t width, height;
        uint16_t subblockSize;
        uint8_t levels;
        uint16_t bands;
        bool yiq;
        int32_t threads;
    };
    const Case cases[] = {
        {37, 29, 4, 2, 1, false, 1}, {37, 29, 4, 2, 1, false, 8}, {64, 48, 16, 2, 3, true, 1},
        {64, 48, 16, 2, 3, true, 8}, {75, 40, 8, 3, 4, true, 8},  {33, 65, 8, 1, 3, false, 3},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " S" << c.subblockSize
                                        << " bands " << c.bands << " threads " << c.threads);
        CodedSubbands image(c.width, c.height, c.subblockSize, c.levels, c.bands, c.yiq, ++seed);
        std::unique_ptr<DecodeBase> base = makeContext(image, c.threads);
        ASSERT_TRUE(base);
        EXPECT_EQ(base->transformsColour(), c.yiq && c.bands >= 3);
        expectAllRows(image, *base, seed);
        EXPECT_FALSE(image.client().overlapped) << "plane reads must not overlap";
    }
}

// Every subblock of the requested columns is read once per decode, whether
// siblings are decoded ahead or not.
TEST(TG3PipelineDecodeBase, EachSubblockIsReadOnce) {
    for (int32_t threads : {1, 8}) {
        CodedSubbands image(64, 64, 8, 2, 3, false, 5);
        std::unique_ptr<DecodeBase> base = makeContext(image, threads);
        const TG3ImageInfo& info = image.info();
        std::vector<const int32_t*> rows(3);
        for (int32_t r = 0; r < 32; ++r) {
            for (int s = 0; s < info.getSubbandCount(); ++s) {
                if (r < info.getSubband(s).height) {
                    ASSERT_EQ(base->getSubbandRow(rows.data(), s, r, 0,
                                                  uint32_t(info.getSubband(s).width - 1)),
                              0);
                }
            }
        }
        EXPECT_EQ(image.client().reads, info.getTotalSubblockCount()) << threads << " threads";
    }
}

// A request inside subblocks already held answers from the cache at the
// right place, even when it starts right of the first held subblock.
TEST(TG3PipelineDecodeBase, HitsAddressTheHeldRange) {
    CodedSubbands image(64, 64, 8, 1, 1, false, 9);
    std::unique_ptr<DecodeBase> base = makeContext(image, 1);
    const int s = 2; // 32 x 32: four subblocks per row
    const int32_t* row = nullptr;
    ASSERT_EQ(base->getSubbandRow(&row, s, 3, 0, 31), 0);
    const int readsAfterFill = image.client().reads;
    ASSERT_EQ(base->getSubbandRow(&row, s, 5, 17, 30), 0);
    EXPECT_EQ(image.client().reads, readsAfterFill);
    for (uint32_t c = 17; c <= 30; ++c) {
        EXPECT_EQ(row[c - 17], image.expected(s, 0, 5, int32_t(c))) << c;
    }
    // The next subblock row misses.
    ASSERT_EQ(base->getSubbandRow(&row, s, 8, 17, 30), 0);
    EXPECT_GT(image.client().reads, readsAfterFill);
    EXPECT_EQ(row[0], image.expected(s, 0, 8, 17));
}

TEST(TG3PipelineDecodeBase, ArgumentsOutsideTheSubband) {
    CodedSubbands image(40, 30, 8, 1, 1, false, 3);
    std::unique_ptr<DecodeBase> base = makeContext(image, 1);
    const int32_t* row = reinterpret_cast<const int32_t*>(&image);
    // Beyond the subband count: success, the pointer untouched.
    EXPECT_EQ(base->getSubbandRow(&row, 5, 0, 0, 0), 0);
    EXPECT_EQ(row, reinterpret_cast<const int32_t*>(&image));
    EXPECT_EQ(base->getSubbandRow(&row, 1, 15, 0, 19), 2009); // subband 1 is 20 x 15
    EXPECT_EQ(base->getSubbandRow(&row, 1, 0, 0, 20), 2009);
    EXPECT_EQ(base->getSubbandRow(&row, 1, 0, 5, 4), 2009);
    EXPECT_EQ(image.client().reads, 0);
}

// A range without any stored subblock is zero and costs no read.
TEST(TG3PipelineDecodeBase, AbsentSubblocksReadAsZero) {
    for (int32_t threads : {1, 8}) {
        CodedSubbands image(64, 64, 8, 1, 2, false, 4);
        auto& stored = image.client().subblocks;
        for (auto it = stored.begin(); it != stored.end();) {
            it = it->first.first == 4 || it->first.second % 2 == 1 ? stored.erase(it) : ++it;
        }
        std::unique_ptr<DecodeBase> base = makeContext(image, threads);
        std::vector<const int32_t*> rows(2);
        ASSERT_EQ(base->getSubbandRow(rows.data(), 4, 9, 0, 31), 0);
        EXPECT_EQ(image.client().reads, 0);
        for (int b = 0; b < 2; ++b) {
            for (int c = 0; c < 32; ++c) {
                EXPECT_EQ(rows[b][c], 0);
            }
        }
        // Odd subblocks are missing in subband 3: their columns are zero, the
        // others decoded.
        ASSERT_EQ(base->getSubbandRow(rows.data(), 3, 0, 0, 31), 0);
        for (int c = 0; c < 32; ++c) {
            const bool stored = (c / 8) % 2 == 0;
            EXPECT_EQ(rows[1][c], stored ? image.expected(3, 1, 0, c) : 0) << c;
        }
    }
}

// A scene decoded at once lies in one block of the context: absent subblocks
// read as zero, every stored one is read once, and a second scene on the same
// context, whose block replaces the first's, reads right as well.
TEST(TG3PipelineDecodeBase, SceneDecodedAtOnceReadsAbsentSubblocksAsZero) {
    CodedSubbands image(64, 64, 8, 1, 2, false, 16);
    auto& stored = image.client().subblocks;
    for (auto it = stored.begin(); it != stored.end();) {
        it = it->first.first == 4 || it->first.second % 2 == 1 ? stored.erase(it) : ++it;
    }
    const auto storedCount = static_cast<int64_t>(stored.size());
    std::unique_ptr<DecodeBase> base = makeContext(image, 8);
    std::vector<const int32_t*> rows(2);
    const auto expectRows = [&](int32_t firstRow, int32_t lastRow) {
        for (int s = 0; s <= 4; ++s) {
            for (int32_t r = firstRow; r <= lastRow; ++r) {
                ASSERT_EQ(base->getSubbandRow(rows.data(), s, uint32_t(r), 0, 31), 0);
                for (int b = 0; b < 2; ++b) {
                    for (int32_t c = 0; c < 32; ++c) {
                        const bool present = s != 4 && ((r / 8) * 4 + c / 8) % 2 == 0;
                        ASSERT_EQ(rows[b][c], present ? image.expected(s, b, r, c) : 0)
                            << "subband " << s << " band " << b << " row " << r << " col " << c;
                    }
                }
            }
        }
    };
    ASSERT_EQ(base->setScene({0, 0, 63, 63}, 1, 64, 64, 0), 0);
    expectRows(0, 31);
    EXPECT_EQ(image.client().reads, storedCount);
    // The lower half only (with the rows above it the synthesis reads).
    ASSERT_EQ(base->setScene({0, 32, 63, 63}, 1, 64, 64, 0), 0);
    expectRows(16, 31);
    EXPECT_GT(image.client().reads, storedCount);
    base->releaseSubblockCache();
}

// A failed read reaches the caller from the serial loop and from the
// pipeline, and the half-filled row is not served afterwards.
TEST(TG3PipelineDecodeBase, FailedReadIsReportedAndNotCached) {
    for (int32_t threads : {1, 8}) {
        CodedSubbands image(64, 64, 4, 1, 3, true, 6);
        image.client().failAt = TG3PipelineTestClient::Key{2, 5}; // row 0, column 5
        image.client().failStatus = 2011;
        std::unique_ptr<DecodeBase> base = makeContext(image, threads);
        std::vector<const int32_t*> rows(3);
        EXPECT_EQ(base->getSubbandRow(rows.data(), 2, 1, 0, 31), 2011) << threads;
        image.client().failAt.reset();
        ASSERT_EQ(base->getSubbandRow(rows.data(), 2, 1, 0, 31), 0);
        for (int b = 0; b < 3; ++b) {
            for (int c = 0; c < 32; ++c) {
                ASSERT_EQ(rows[b][c], image.expected(2, b, 1, c)) << threads << " " << c;
            }
        }
    }
}

TEST(TG3PipelineDecodeBase, InterruptIsReported) {
    for (int32_t threads : {1, 8}) {
        CodedSubbands image(64, 64, 4, 1, 1, false, 8);
        TG3PipelineTestInterrupt interrupt(3, 2007);
        std::unique_ptr<DecodeBase> base = makeContext(image, threads, &interrupt);
        const int32_t* row = nullptr;
        EXPECT_EQ(base->getSubbandRow(&row, 4, 0, 0, 31), 2007) << threads;
        EXPECT_GE(interrupt.polls, 3);
    }
}

// A row span whose size leaves size_t is refused, not wrapped into a small
// allocation.
TEST(TG3PipelineDecodeBase, HugeRowSpanIsOutOfMemory) {
    TG3ImageInfo info;
    info.width = 0x7FFFFFFF;
    info.height = 1;
    info.subblockSize = 0xFFFF;
    info.numLevels = 0;
    info.numBands = 0xFFFF;
    ASSERT_EQ(info.buildSubbandTable(), 0);
    TG3PlaneStore store(info);
    TG3PipelineTestClient client(store, info);
    client.subblocks[{0, 0}] = {};
    int32_t status = -1;
    std::unique_ptr<DecodeBase> base = DecodeBase::create(info, client, nullptr, 1, &status);
    ASSERT_TRUE(base);
    std::vector<const int32_t*> rows(0xFFFF);
    EXPECT_EQ(base->getSubbandRow(rows.data(), 0, 0, 0, 0x7FFFFFFE), 2012);
}

// A failure while a subband's next subblock row is decoded ahead is reported
// when that row is asked for, not before; the other subbands' next rows,
// decoded ahead on their own, are served.
TEST(TG3PipelineDecodeBase, FailureAheadIsReportedWithItsRow) {
    CodedSubbands image(64, 64, 8, 1, 1, false, 12);
    // Subband 3 is 32 x 32 (4 x 4 subblocks): fail one of subblock row 2,
    // which is decoded ahead while rows 8-15 are read.
    image.client().failAt = TG3PipelineTestClient::Key{3, 9};
    std::unique_ptr<DecodeBase> base = makeContext(image, 8);
    const int32_t* row = nullptr;
    for (int32_t r = 0; r < 16; ++r) {
        for (int s = 0; s < 5; ++s) {
            ASSERT_EQ(base->getSubbandRow(&row, s, r, 0, 31), 0) << s << " " << r;
            EXPECT_EQ(row[9], image.expected(s, 0, r, 9));
        }
    }
    EXPECT_EQ(base->getSubbandRow(&row, 3, 16, 0, 31), 2001);
    for (int s : {0, 1, 2, 4}) {
        ASSERT_EQ(base->getSubbandRow(&row, s, 16, 0, 31), 0) << s;
        EXPECT_EQ(row[9], image.expected(s, 0, 16, 9)) << s;
    }
}

// A failure on a worker thread reaches the thread that asks for the row with
// its whole status: the code, the values of its message and its source. The
// faults below strike on worker threads only; which thread takes up which
// work is the scheduler's choice, so each case runs until a worker met its
// fault.
TEST(TG3PipelineDecodeBase, WorkerFailureReachesTheCallerWithItsParameters) {
    struct Case {
        const char* name;
        // Drives the context to the failure and returns its status.
        std::function<int32_t(DecodeBase&)> fail;
        const char* message;
    };
    const auto readRows = [](DecodeBase& base, int firstSubband, int lastSubband, int32_t rows) {
        const int32_t* row = nullptr;
        for (int32_t r = 0; r < rows; ++r) {
            for (int s = firstSubband; s <= lastSubband; ++s) {
                if (int32_t status = base.getSubbandRow(&row, s, r, 0, 31); status != 0) {
                    return status;
                }
            }
        }
        return 0;
    };
    const Case cases[] = {
        {"subblock row read in the background",
         [&](DecodeBase& base) {
             // Subband 3's subblock row 2 is decoded ahead while rows 8-15
             // are read; row 16 asks for it.
             if (int32_t status = readRows(base, 0, 4, 16); status != 0) {
                 return status;
             }
             const int32_t* row = nullptr;
             return base.getSubbandRow(&row, 3, 16, 0, 31);
         },
         "status test string=subblock 9 [913] (planes.tg3)"},
        {"subblock row read in the pipeline",
         [](DecodeBase& base) {
             const int32_t* row = nullptr;
             return base.getSubbandRow(&row, 3, 16, 0, 31);
         },
         "status test string=subblock 9 [913] (planes.tg3)"},
        {"subblock decoded for a scene",
         [&](DecodeBase& base) {
             if (int32_t status = base.setScene({0, 0, 63, 63}, 1, 64, 64, 0); status != 0) {
                 return status;
             }
             return readRows(base, 0, 4, 32);
         },
         "status test string=stopped on a worker [913]"},
    };
    zvTestWithWorkerThreads(4, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            bool metOnAWorker = false;
            // Which thread takes the pipeline's stage is the scheduler's
            // choice: on a busy machine the asking thread may take it many
            // times in a row, so the run tries until a worker has.
            for (int attempt = 0; attempt < 400 && !metOnAWorker; ++attempt) {
                CodedSubbands image(64, 64, 8, 1, 1, false, 12);
                TG3PipelineTestClient& client = image.client();
                client.failAt = TG3PipelineTestClient::Key{3, 9};
                client.failStatus = 913;
                client.failParameter = "subblock 9";
                client.failSource = "planes.tg3";
                client.failOffThread = std::this_thread::get_id();
                TG3PipelineTestWorkerInterrupt interrupt(913, "stopped on a worker");
                const bool scene = std::string(c.name).find("scene") != std::string::npos;
                std::unique_ptr<DecodeBase> base =
                    makeContext(image, 8, scene ? &interrupt : nullptr);
                // The asking thread's record holds something else meanwhile.
                zvStatusDataReset(50006);
                zvStatusDataEnd();
                const int32_t status = c.fail(*base);
                metOnAWorker =
                    scene ? interrupt.failedOffThread.load() : client.failedOffThread.load();
                if (metOnAWorker) {
                    EXPECT_EQ(status, 913);
                    EXPECT_STREQ(zvStatusMessage(status), c.message);
                }
            }
            EXPECT_TRUE(metOnAWorker) << "no worker thread met the fault";
        }
    });
}

// A request waits for the background fill of its own level only: while the
// next row of the finer level is still being read, the coarser level's next
// row, decoded ahead, is served at once.
void requestWaitsOnlyForItsOwnLevelsFill() {
    // Level 1: subbands 0-4, 16 x 16 (2 x 2 subblocks); level 2: subbands
    // 5-8, 32 x 32 (4 x 4 subblocks).
    CodedSubbands image(64, 64, 8, 2, 1, false, 14);
    TG3PipelineTestClient& client = image.client();
    client.holdSubband = 5;
    client.holdIndex = 4; // level 2 from its second subblock row on
    client.holding = true;
    std::unique_ptr<DecodeBase> base = makeContext(image, 8);
    const int32_t* row = nullptr;
    for (int s = 0; s <= 4; ++s) {
        ASSERT_EQ(base->getSubbandRow(&row, s, 0, 0, 15), 0);
    }
    // Level 1's first row (10 subblocks) and, decoded ahead, the next row of
    // each of its subbands (10 more) have been read.
    for (int waited = 0; client.reads < 20 && waited < 10000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(client.reads, 20);
    // Subband 5's next row is now decoded ahead, and held back: once a worker
    // runs its fill, so that the request below cannot take it up itself.
    ASSERT_EQ(base->getSubbandRow(&row, 5, 0, 0, 31), 0);
    for (int waited = 0; client.held == 0 && waited < 10000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(client.held, 0);

    std::atomic<bool> answered{false};
    std::atomic<bool> releasedByTimer{false};
    std::thread timer([&] {
        // Lets a context that waits for every fill go on, so that the test
        // fails instead of hanging.
        for (int waited = 0; waited < 5000 && !answered; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!answered) {
            releasedByTimer = true;
            client.holding = false;
        }
    });
    const int32_t status = base->getSubbandRow(&row, 0, 8, 0, 15);
    answered = true;
    EXPECT_FALSE(releasedByTimer) << "the request waited for the other level's fill";
    client.holding = false;
    timer.join();
    ASSERT_EQ(status, 0);
    for (int32_t c = 0; c < 16; ++c) {
        ASSERT_EQ(row[c], image.expected(0, 0, 8, c)) << c;
    }
    // Everything else still reads right, each subblock once (subband 0 has
    // moved on to its second subblock row).
    for (int32_t r = 0; r < 32; ++r) {
        for (int s = 0; s <= 8; ++s) {
            const int32_t width = image.info().getSubband(s).width;
            if (r >= image.info().getSubband(s).height || (s == 0 && r < 8)) {
                continue;
            }
            ASSERT_EQ(base->getSubbandRow(&row, s, r, 0, uint32_t(width - 1)), 0);
            for (int32_t c = 0; c < width; ++c) {
                ASSERT_EQ(row[c], image.expected(s, 0, r, c)) << s << " " << r << " " << c;
            }
        }
    }
    EXPECT_EQ(client.reads, image.info().getTotalSubblockCount());
}

TEST(TG3PipelineDecodeBase, RequestWaitsOnlyForItsOwnLevelsFill) {
    // A worker must run the held fill while the asking thread goes on.
    zvTestWithWorkerThreads(4, requestWaitsOnlyForItsOwnLevelsFill);
}
