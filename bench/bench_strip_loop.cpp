// The strip loop end to end: a pattern reader of 20000 x 20000 RGB uint8
// pulled into the null writer at several strip heights, against a memcpy of
// the same bytes in strips of the same size. Before timing, one observed
// write checks that the strip buffers stay where they are from strip to
// strip (allocated once per read) and counts the operator-new calls per strip.
#include "core/ZVINullImageWriter.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "formats/pattern/ZVIPatternImageReader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

std::atomic<uint64_t> gNewCalls{0};

} // namespace

// Every operator new of the process is counted; the array and nothrow forms
// come through this one. Kept out of line: once inlined, GCC pairs the
// malloc with the delete at the call site and warns of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
    gNewCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using namespace Zenvarlabs;

constexpr uint32_t kSide = 20000;
constexpr uint16_t kBands = 3;
constexpr uint64_t kSceneBytes = uint64_t{kSide} * kSide * kBands;

enum Pattern { kConstant, kDiagonalRamp };

ZVIRef<ZVIPatternImageReader> makeSource(Pattern pattern) {
    ZVIRef<ZVIPatternImageReader> reader(ZVIPatternImageReader::create());
    const ZVIPixel props(ZVI_COLORSPACE_RGB, kBands, ZVI_DATATYPE_UINT8);
    if (!reader || reader->initialize(props, kSide, kSide, false) != 0) {
        return {};
    }
    ZVIPixel value(props);
    value.setSampleUInt8(0, 10);
    value.setSampleUInt8(1, 20);
    value.setSampleUInt8(2, 30);
    const ZVStatus status =
        pattern == kConstant ? reader->setConstant(value) : reader->setDiagonalRamp(value);
    return status == 0 ? std::move(reader) : ZVIRef<ZVIPatternImageReader>();
}

// A null writer that watches where each strip's planes lie and how many
// operator-new calls happen between strips.
class ObservingWriter : public ZVINullImageWriter {
public:
    ZVStatus writeStrip(ZVISceneBuffer& buffer, const ZVIScene&) override {
        const uint64_t calls = gNewCalls.load(std::memory_order_relaxed);
        if (strips_ > 0) {
            newCallsBetweenStrips_ += calls - lastNewCalls_;
            for (uint16_t band = 0; band < buffer.getNumBands() && band < kBands; ++band) {
                if (buffer.getBandData(band) != planes_[band]) {
                    ++planeMoves_;
                }
            }
        }
        for (uint16_t band = 0; band < buffer.getNumBands() && band < kBands; ++band) {
            planes_[band] = buffer.getBandData(band);
        }
        lastNewCalls_ = calls;
        ++strips_;
        return 0;
    }

    int64_t strips_ = 0;
    int64_t planeMoves_ = 0;
    uint64_t newCallsBetweenStrips_ = 0;

private:
    void* planes_[kBands] = {};
    uint64_t lastNewCalls_ = 0;
};

void setThroughput(benchmark::State& state) {
    const double bytes = double(kSceneBytes) * double(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["GB/s"] = benchmark::Counter(bytes / 1e9, benchmark::Counter::kIsRate);
}

void stripLoop(benchmark::State& state, Pattern pattern) {
    const auto stripHeight = static_cast<int32_t>(state.range(0));
    ZVIRef<ZVIPatternImageReader> source = makeSource(pattern);
    const ZVIScene scene(0, 0, kSide, kSide, 1.0);
    if (!source) {
        state.SkipWithError("pattern reader could not be set up");
        return;
    }

    ObservingWriter observer;
    if (observer.init(source.get()) != 0 || observer.setStripHeight(stripHeight) != 0 ||
        observer.write(scene) != 0) {
        state.SkipWithError("observed write failed");
        return;
    }
    state.counters["strips"] = double(observer.strips_);
    state.counters["plane_moves"] = double(observer.planeMoves_);
    state.counters["new_per_strip"] = double(observer.newCallsBetweenStrips_) /
                                      double(std::max<int64_t>(1, observer.strips_ - 1));
    if (observer.planeMoves_ != 0) {
        state.SkipWithError("strip buffers were reallocated within a read");
        return;
    }

    ZVINullImageWriter writer;
    if (writer.init(source.get()) != 0 || writer.setStripHeight(stripHeight) != 0) {
        state.SkipWithError("null writer could not be set up");
        return;
    }
    for (auto _ : state) {
        if (writer.write(scene) != 0) {
            state.SkipWithError("write failed");
            return;
        }
    }
    setThroughput(state);
}

void BM_StripLoopConstant(benchmark::State& state) {
    stripLoop(state, kConstant);
}
void BM_StripLoopDiagonalRamp(benchmark::State& state) {
    stripLoop(state, kDiagonalRamp);
}

// The same bytes copied strip by strip between two strip-sized blocks.
void BM_MemcpyStrips(benchmark::State& state) {
    const auto stripHeight = static_cast<uint32_t>(state.range(0));
    const uint64_t rowBytes = uint64_t{kSide} * kBands;
    std::vector<uint8_t> from(rowBytes * stripHeight, 7);
    std::vector<uint8_t> to(rowBytes * stripHeight);
    for (auto _ : state) {
        for (uint32_t top = 0; top < kSide; top += stripHeight) {
            const uint32_t rows = std::min(stripHeight, kSide - top);
            std::memcpy(to.data(), from.data(), rowBytes * rows);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }
    }
    setThroughput(state);
}

BENCHMARK(BM_StripLoopConstant)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_StripLoopDiagonalRamp)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MemcpyStrips)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
