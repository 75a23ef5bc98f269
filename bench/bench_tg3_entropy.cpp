// Throughput of the coefficient path's entropy decoding: MQ decisions per
// second, and coefficients per second for 64 x 64 subblocks coded with MQ
// planes, raw planes, and the writer's switch from MQ to raw.
#include "common/tessara/ZVTestSubblockEncoder.h"
#include "tessara/tg3decoder/TG3MQDecoder.h"
#include "tessara/tg3decoder/TG3SubblockDecoder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Builds coded data with the test encoders once, outside the timed loops, and then times the
// decoders on it again and again. The first benchmark drives TG3MQDecoder alone with a recorded
// list of contexts; the others go through decodeSubblocks, which runs TG3SubblockDecoder over one
// band and compares the result with the source. Fixed seeds make the input repeatable from run to
// run.
constexpr int kSize = 64;

// Decisions in a few contexts with the skew a bit-plane coder sees: mostly
// the probable symbol, with some contexts near even.
struct MQStream {
    // The code bytes don't tell which context a decision used, so contexts records one index per
    // decision, in coding order; the decoder has to replay the same order.
    std::vector<uint8_t> code;
    std::vector<uint8_t> contexts;
    std::size_t count = 0;
};

// The function-local static is built on the first call and reused, so benchmark reruns don't
// encode again.
const MQStream& mqStream() {
    static const MQStream stream = [] {
        MQStream s;
        std::mt19937 random(1);
        const int kDecisions = 1 << 20;
        // The chance of a 1 for each of the nine contexts: index 0 yields a 1 in about 2 of 100
        // decisions, index 6 in half of them. The length must match the 9 used for the draw and
        // for both context arrays.
        const double skew[] = {0.02, 0.05, 0.1, 0.2, 0.3, 0.45, 0.5, 0.08, 0.15};
        ZVTestMQEncoder encoder;
        std::vector<ZVTestMQEncoder::Context> contexts(9);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        for (int i = 0; i < kDecisions; ++i) {
            const int c = static_cast<int>(random() % 9);
            s.contexts.push_back(static_cast<uint8_t>(c));
            encoder.encode(uniform(random) < skew[c] ? 1 : 0, contexts[c]);
        }
        s.code = encoder.flush();
        s.count = kDecisions;
        return s;
    }();
    return stream;
}

void BM_MQDecisions(benchmark::State& state) {
    const MQStream& stream = mqStream();
    for (auto _ : state) {
        TG3MQDecoder decoder;
        decoder.start(stream.code.data(), static_cast<uint32_t>(stream.code.size()));
        // Contexts adapt while decoding, so each pass needs fresh ones, as the encoder had at its
        // start. States left from the previous pass would put the decoder out of step with the
        // code.
        TG3MQContext contexts[9] = {};
        int sum = 0;
        for (uint8_t c : stream.contexts) {
            sum += decoder.decode(contexts[c]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * stream.count);
}
BENCHMARK(BM_MQDecisions);

// Wavelet detail coefficients: two-sided geometric magnitudes around zero.
std::vector<int32_t> detailCoefficients(double meanMagnitude, uint32_t seed) {
    std::mt19937 random(seed);
    // A geometric distribution with probability p has mean (1 - p) / p, so p = 1 / (1 + mean)
    // gives the wanted one: mean 6 gives p = 1/7, and (6/7) / (1/7) = 6.
    std::geometric_distribution<int32_t> magnitude(1.0 / (1.0 + meanMagnitude));
    std::vector<int32_t> values(kSize * kSize);
    for (int32_t& v : values) {
        const int32_t m = magnitude(random);
        v = (random() & 1) ? m : -m;
    }
    return values;
}

// Encodes one 64 x 64 band, then decodes it repeatedly into the same target. The mean magnitude
// sets how many bit planes carry data: 6 needs about 3 bits, 1500 about 11.
void decodeSubblocks(benchmark::State& state, double meanMagnitude, int firstRawPlane,
                     bool automaticRaw) {
    ZVTestSubblockOptions options;
    options.subband = 4;
    options.width = kSize;
    options.height = kSize;
    // The bounds are inclusive, so this window covers the whole subblock, which the comparison
    // with the source relies on.
    options.window = {0, kSize - 1, 0, kSize - 1};
    options.firstRawPlane = firstRawPlane;
    options.automaticRaw = automaticRaw;
    const std::vector<int32_t> source = detailCoefficients(meanMagnitude, 3);
    const std::vector<ZVTestBandPlanes> bands = {zvTestEncodeSubblockBand(source.data(), options)};
    const std::vector<TG3CodedPlane> planes = zvTestPlaneViews(bands);
    std::size_t codedBytes = 0;
    for (const TG3CodedPlane& p : planes) {
        codedBytes += p.length;
    }

    std::vector<int32_t> target(kSize * kSize);
    int32_t* bandPlanes[] = {target.data()};
    // The coding gets a bare pointer to the plane list, so planes must stay alive and unchanged
    // through the loop.
    const TG3SubblockCoding coding{options.subband, kSize, kSize, options.window, 1, planes.data()};
    const TG3CoefficientTarget where{bandPlanes, kSize, 0};
    TG3SubblockDecoder decoder;
    for (auto _ : state) {
        if (decoder.decode(coding, where, false) != 0) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    // Checked once, after timing, on what the last iteration left in target. Every coefficient
    // must come back exactly.
    if (target != source) {
        state.SkipWithError("decoded coefficients differ from the source");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSize * kSize);
    // For example, 2048 coded bytes over 4096 coefficients are 4 bits each.
    state.counters["bits/coef"] = 8.0 * static_cast<double>(codedBytes) / (kSize * kSize);
}

void BM_SubblockMQ8Bit(benchmark::State& state) {
    decodeSubblocks(state, 6.0, 32, false);
}
void BM_SubblockMQ16Bit(benchmark::State& state) {
    decodeSubblocks(state, 1500.0, 32, false);
}
// Uses the same coefficients as BM_SubblockMQ8Bit, so the two rates differ only by the plane
// coding.
void BM_SubblockRaw(benchmark::State& state) {
    decodeSubblocks(state, 6.0, 0, false);
}
// Uses the same coefficients as BM_SubblockMQ16Bit, with the switch to raw left to the encoder.
void BM_SubblockMQThenRaw(benchmark::State& state) {
    decodeSubblocks(state, 1500.0, 32, true);
}
BENCHMARK(BM_SubblockMQ8Bit);
BENCHMARK(BM_SubblockMQ16Bit);
BENCHMARK(BM_SubblockRaw);
BENCHMARK(BM_SubblockMQThenRaw);

} // namespace
