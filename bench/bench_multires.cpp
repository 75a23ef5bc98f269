// Resampling speed: the row kernels alone (a 2048-column source band-planar
// buffer resampled at a fixed step) and the multi-resolution filter end to
// end over a single-resolution pattern reader, per kernel, data type and
// magnification. Rates are output pixels (all bands of one pixel count once)
// per CPU second, in Mpixel/s.
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "filters/multires/ZVIMultiResFilter.h"
#include "filters/resample/ZVIResampler.h"
#include "formats/pattern/ZVIPatternImageReader.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace Zenvarlabs;

namespace {

constexpr double kMagnifications[] = {0.7, 0.3, 2.0};
// The pattern reader ramps these types only; the kernels take all eight.
constexpr ZVIDataType kTypes[] = {ZVI_DATATYPE_UINT8, ZVI_DATATYPE_UINT16, ZVI_DATATYPE_FLOAT32,
                                  ZVI_DATATYPE_FLOAT64};
constexpr const char* kKindNames[] = {"", "nearest", "bilinear", "bicubic"};
constexpr const char* kTypeNames[] = {"",       "uint8",  "sint8",   "uint16", "sint16",
                                      "uint32", "sint32", "float32", "float64"};

void setLabel(benchmark::State& state, int32_t kind, ZVIDataType type, double m) {
    char label[64];
    std::snprintf(label, sizeof label, "%s %s m=%.1f", kKindNames[kind], kTypeNames[type], m);
    state.SetLabel(label);
}

void countPixels(benchmark::State& state, double pixelsPerIteration) {
    state.counters["Mpixel/s"] = benchmark::Counter(
        pixelsPerIteration * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// Pseudo-random samples over the type's range (0 .. 1 for the float types).
void fillSource(ZVISceneBuffer* buffer, ZVIDataType type) {
    const std::size_t count = std::size_t(buffer->getNumCols()) * buffer->getNumRows();
    void* plane = buffer->getBandData(0);
    uint32_t state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const uint32_t r = state >> 8;
        switch (type) {
        case ZVI_DATATYPE_UINT8:
            static_cast<uint8_t*>(plane)[i] = uint8_t(r);
            break;
        case ZVI_DATATYPE_UINT16:
            static_cast<uint16_t*>(plane)[i] = uint16_t(r);
            break;
        case ZVI_DATATYPE_FLOAT32:
            static_cast<float*>(plane)[i] = float(r) / float(1u << 24);
            break;
        default:
            static_cast<double*>(plane)[i] = double(r) / double(1u << 24);
            break;
        }
    }
}

// One band of 2048 x 256 source samples into a destination of the
// magnification's size, as the filter's one-strip mode drives the kernel.
void BM_ResampleRows(benchmark::State& state) {
    const auto kind = int32_t(state.range(0));
    const ZVIDataType type = kTypes[state.range(1)];
    const double m = kMagnifications[state.range(2)];
    const uint32_t sourceCols = 2048;
    const uint32_t sourceRows = 256;
    const auto destCols = uint32_t(std::ceil(sourceCols * m));
    const auto destRows = uint32_t(std::ceil(sourceRows * m));
    const ZVIPixel props(ZVI_COLORSPACE_GRAY, 1, type);
    ZVISceneBuffer source(props, sourceCols, sourceRows, nullptr);
    fillSource(&source, type);
    ZVISceneBuffer dest(props, destCols, destRows, nullptr);
    std::unique_ptr<ZVIResampler> resampler(zvCreateResampler(type, kind, true));
    const ZVIPixelRect destRect{0, 0, int32_t(destCols) - 1, int32_t(destRows) - 1};
    const ZVIPixelRect sourceRect{0, 0, int32_t(sourceCols) - 1, int32_t(sourceRows) - 1};
    for (auto _ : state) {
        resampler->resample(dest, destRect, source, sourceRect, 0.0, 0.0, 1.0 / m, 1.0 / m);
        benchmark::DoNotOptimize(dest.getBandData(0));
        benchmark::ClobberMemory();
    }
    setLabel(state, kind, type, m);
    countPixels(state, double(destCols) * destRows);
}

// A 2048 x 2048 RGB ramp read at the magnification through the filter, strip
// by strip (16 rows) into one strip buffer.
void BM_MultiResFilter(benchmark::State& state) {
    const auto kind = int32_t(state.range(0));
    const ZVIDataType type = kTypes[state.range(1)];
    const double m = kMagnifications[state.range(2)];
    const ZVIPixel props(ZVI_COLORSPACE_RGB, 3, type);
    ZVIRef<ZVIPatternImageReader> reader(ZVIPatternImageReader::create());
    ZVIPixel top(props);
    top.setToMax();
    if (reader->initialize(props, 2048, 2048, false) != 0 || reader->setDiagonalRamp(top) != 0) {
        state.SkipWithError("pattern reader");
        return;
    }
    ZVIRef<ZVIMultiResFilter> filter(ZVIMultiResFilter::create());
    if (filter->initialize(reader.get()) != 0 || filter->setResamplerKind(kind) != 0) {
        state.SkipWithError("filter");
        return;
    }
    int32_t width = 0;
    int32_t height = 0;
    if (filter->getDimensionsAtMagnification(m, &width, &height) != 0) {
        state.SkipWithError("dimensions");
        return;
    }
    const ZVIScene scene(0, 0, width, height, m);
    ZVISceneBuffer strip(props, uint32_t(width), filter->getStripHeight(), nullptr);
    for (auto _ : state) {
        if (filter->beginRead(props, scene) != 0) {
            state.SkipWithError("beginRead");
            return;
        }
        for (int32_t i = 0; i < filter->getNumStrips(); ++i) {
            ZVIScene stripScene;
            if (filter->getStripScene(&stripScene, i) != 0 ||
                filter->readStrip(strip, stripScene) != 0) {
                state.SkipWithError("readStrip");
                return;
            }
        }
        if (filter->endRead() != 0) {
            state.SkipWithError("endRead");
            return;
        }
        benchmark::DoNotOptimize(strip.getBandData(0));
    }
    setLabel(state, kind, type, m);
    countPixels(state, double(width) * height);
}

// Kinds 1-3 x the four types x the three magnifications; the pattern reader
// has no float64 ramp, so the filter runs on the first three types.
BENCHMARK(BM_ResampleRows)->ArgsProduct({{1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2}});
BENCHMARK(BM_MultiResFilter)
    ->ArgsProduct({{1, 2, 3}, {0, 1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

} // namespace
