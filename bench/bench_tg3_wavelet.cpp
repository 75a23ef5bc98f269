// The streaming inverse 5/3 transform alone: an RGB image of 8192 x 8192 at
// several decode levels, rows pulled in strips of 64 as the decoder does.
// Subband rows come from a small pool of random rows per subband, so the
// source costs a pointer computation and the timing is the transform's.
#include "tessara/tg3decoder/TG3Pipe.h"
#include "tessara/tg3decoder/TG3SubbandRowSource.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

using namespace Zenvarlabs;

namespace {

constexpr int32_t kSide = 8192;
constexpr int kLevels = 6;
constexpr uint16_t kBands = 3;
constexpr int kPoolRows = 16;

// Each subband row r of band b is pool row (r + b) mod kPoolRows from the
// first column asked for: random values of detail-band size.
class PoolSource final : public TG3SubbandRowSource {
public:
    PoolSource() : pool_(static_cast<size_t>(kPoolRows) * kSide) {
        std::mt19937 random(3);
        for (int32_t& v : pool_) {
            v = static_cast<int32_t>(random() % 61) - 30;
        }
    }
    int32_t getSubbandRow(const int32_t** bandRows, uint32_t subband, uint32_t row,
                          uint32_t firstColumn, uint32_t) override {
        for (uint16_t b = 0; b < kBands; ++b) {
            const size_t poolRow = (row + b + subband) % kPoolRows;
            bandRows[b] = pool_.data() + poolRow * kSide + firstColumn;
        }
        return 0;
    }

private:
    std::vector<int32_t> pool_;
};

void BM_InverseRGB8192(benchmark::State& state) {
    const int decodeLevel = static_cast<int>(state.range(0));
    const int32_t side = ((kSide - 1) >> decodeLevel) + 1;
    const int32_t strip = 64;
    PoolSource source;
    std::vector<std::vector<int32_t>> buffers(kBands, std::vector<int32_t>(size_t{strip} * side));
    std::vector<int32_t*> rows(kBands);
    for (uint16_t b = 0; b < kBands; ++b) {
        rows[b] = buffers[b].data();
    }
    for (auto _ : state) {
        std::unique_ptr<Pipe> pipe;
        if (Pipe::create(static_cast<uint8_t>(kLevels - decodeLevel), side, side, kBands,
                         {0, 0, side - 1, side - 1}, static_cast<int8_t>(decodeLevel),
                         &pipe) != 0) {
            state.SkipWithError("create failed");
            return;
        }
        for (int32_t y = 0; y < side; y += strip) {
            const int32_t last = std::min(side - 1, y + strip - 1);
            if (pipe->getRows(y, last, 0, side - 1, rows.data(), side, source) != 0) {
                state.SkipWithError("getRows failed");
                return;
            }
        }
        benchmark::DoNotOptimize(buffers[0].data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{side} * side);
    state.counters["pixels"] = static_cast<double>(side) * side;
}

} // namespace

BENCHMARK(BM_InverseRGB8192)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
