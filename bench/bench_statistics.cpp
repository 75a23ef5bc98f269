// The statistics filter's fold per sample type: one band of 8192 x 64
// samples of random values over the type's range (a strip of the 8192 x 8192
// bench image), folded by accumulateStatistics without a mask and with a
// mask that keeps about nine pixels in ten. The peer is the plain fold every
// sample type could share: each sample converted to double, minimum and
// maximum, sum and sum of squares in doubles. The ratio shows what the exact
// integer sums and the shifted floating-point sums cost.
#include "filters/statistics/ZVIStatisticsFilter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace {

using namespace Zenvarlabs;

constexpr uint32_t kCols = 8192;
constexpr uint32_t kRows = 64;
constexpr std::size_t kSamples = std::size_t{kCols} * kRows;

template <typename T>
std::vector<T> randomSamples() {
    std::mt19937_64 random(42);
    std::vector<T> samples(kSamples);
    for (T& sample : samples) {
        if constexpr (std::is_floating_point_v<T>) {
            sample = static_cast<T>(std::uniform_real_distribution<double>(-1e4, 1e4)(random));
        } else {
            sample = static_cast<T>(std::uniform_int_distribution<int64_t>(
                std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max())(random));
        }
    }
    return samples;
}

std::vector<uint8_t> randomMask() {
    std::mt19937 random(7);
    std::vector<uint8_t> mask(kSamples);
    for (uint8_t& keep : mask) {
        keep = random() % 10 == 0 ? 0 : 255;
    }
    return mask;
}

void reportRate(benchmark::State& state, std::size_t sampleSize) {
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(kSamples * sampleSize),
                                                 benchmark::Counter::kIsIterationInvariantRate,
                                                 benchmark::Counter::OneK::kIs1000);
}

template <typename T>
void BM_StatisticsFold(benchmark::State& state) {
    const std::vector<T> samples = randomSamples<T>();
    const std::vector<uint8_t> mask = randomMask();
    const uint8_t* keep = state.range(0) != 0 ? mask.data() : nullptr;
    for (auto _ : state) {
        ZVIStatisticsAccumulator accumulator;
        accumulateStatistics(samples.data(), kRows, kCols, kCols, keep, &accumulator);
        benchmark::DoNotOptimize(accumulator);
    }
    reportRate(state, sizeof(T));
}

template <typename T>
void BM_PlainDoubleFold(benchmark::State& state) {
    const std::vector<T> samples = randomSamples<T>();
    for (auto _ : state) {
        double minimum = std::numeric_limits<double>::max();
        double maximum = -minimum;
        double sum = 0.0;
        double squares = 0.0;
        for (std::size_t i = 0; i < kSamples; ++i) {
            const auto x = static_cast<double>(samples[i]);
            minimum = x < minimum ? x : minimum;
            maximum = x > maximum ? x : maximum;
            sum += x;
            squares += x * x;
        }
        benchmark::DoNotOptimize(minimum);
        benchmark::DoNotOptimize(maximum);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(squares);
    }
    reportRate(state, sizeof(T));
}

#define ZV_STATISTICS_BENCH(T)                                                                     \
    BENCHMARK_TEMPLATE(BM_StatisticsFold, T)->ArgName("masked")->Arg(0)->Arg(1);                   \
    BENCHMARK_TEMPLATE(BM_PlainDoubleFold, T)

ZV_STATISTICS_BENCH(uint8_t);
ZV_STATISTICS_BENCH(int8_t);
ZV_STATISTICS_BENCH(uint16_t);
ZV_STATISTICS_BENCH(int16_t);
ZV_STATISTICS_BENCH(uint32_t);
ZV_STATISTICS_BENCH(int32_t);
ZV_STATISTICS_BENCH(float);
ZV_STATISTICS_BENCH(double);

} // namespace
