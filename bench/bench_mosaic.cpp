// A mosaic of 1,000 tiles (40 x 25 tiles of 256 x 256 RGB uint8, each with
// levels down to 1/16) read whole into one strip buffer at magnification 1
// and 1/16. Reported per run: Mpixel/s of mosaic pixels, tiles opened per
// strip, the peak number of tiles open at once, and the most times any one
// tile was opened during a whole-mosaic read (must stay 1).
#include "core/ZVIGeoImageReader.h"
#include "core/ZVIImageStageManager.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "filters/mosaic/ZVIMosaicFilter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

using namespace Zenvarlabs;

// Times ZVIMosaicFilter on tiles computed in memory, so no file reading or decompression enters
// the result. The filter asks BenchManager for a tile by index, the manager builds a BenchTile,
// and the tile fills strips by plain arithmetic. Manager and tiles share one Counts, which the
// benchmark loop clears before each read and gathers after endRead.
constexpr uint32_t kTileSide = 256;
constexpr uint32_t kTilesAcross = 40;
constexpr uint32_t kTilesDown = 25;

// Tiles write here through a bare pointer, in their destructor too, so the owner must outlive the
// last tile. The fields are plain ints without locking.
struct Counts {
    std::vector<int> opens;
    int live = 0;
    int peakLive = 0;
};

// A tile whose pixels are a cheap function of position, any level a power of
// two down to 1/16.
class BenchTile : public ZVIGeoImageReader {
public:
    // The live count rises here and falls in the destructor, so a tile whose setUp fails is still
    // balanced.
    BenchTile(uint32_t index, Counts* counts) : ZVIGeoImageReader(true), counts_(counts) {
        ++counts_->live;
        counts_->peakLive = std::max(counts_->peakLive, counts_->live);
        seed_ = uint8_t(index * 37);
    }
    // Each step runs only if the one before returned 0, so the first failure is the status the
    // caller sees.
    [[nodiscard]] ZVStatus setUp(uint32_t index) {
        const double left = double(index % kTilesAcross) * kTileSide;
        // Tile rows run downwards while y grows upwards: tile 0 has left 0 and top 25 * 256 =
        // 6400, tile 41 has left 256 and top 24 * 256 = 6144.
        const double top = double(kTilesDown - index / kTilesAcross) * kTileSide;
        ZVStatus status = init(false);
        if (status == 0) {
            status = setDimensions(kTileSide, kTileSide);
        }
        if (status == 0) {
            status = setPixelProps(ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8));
        }
        if (status == 0) {
            status = setMagnification(1.0 / 16, 1.0);
        }
        if (status == 0) {
            // The half pixel moves the origin from the tile's corner to the centre of its upper
            // left pixel. With a step of 1, tile 0 ends at x = 255.5 and tile 1 starts at 256.5,
            // so neighbours meet without gap or overlap.
            status = setGeoCoord(ZVIGeoCoord(left + 0.5, top - 0.5, 1.0, -1.0, 0.0, 0.0, nullptr));
        }
        return status;
    }
    const char* getInputName() const override { return "bench:tile"; }

protected:
    ~BenchTile() override { --counts_->live; }
    ZVStatus beginDecode(const ZVIPixel&, const ZVIScene&) override { return 0; }
    ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& strip) override {
        for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
            for (int32_t row = 0; row < strip.getNumRows(); ++row) {
                auto* out = static_cast<uint8_t*>(buffer.getSampleAddress(0, uint32_t(row), band));
                // The row is counted from the top of the scene, not of the strip, so a row's
                // values don't depend on how the tile is cut into strips. The sum wraps at 256.
                const uint8_t base = uint8_t(seed_ + band * 50 + strip.getUpperLeftRow() + row);
                for (int32_t col = 0; col < strip.getNumCols(); ++col) {
                    out[col] = uint8_t(base + col);
                }
            }
        }
        return 0;
    }
    ZVStatus endDecode() override { return 0; }

private:
    Counts* counts_;
    uint8_t seed_ = 0;
};

class BenchManager : public ZVIImageStageManager {
public:
    BenchManager() {
        setNumImages(kTilesAcross * kTilesDown);
        counts.opens.assign(getNumImages(), 0);
    }
    // The attempt is counted before the allocation, so failed ones show up in opens as well. The
    // stage pointer is written only on success; on a setUp failure the tile is given up through
    // release, because its destructor is protected.
    ZVStatus createImageStage(uint32_t index, ZVIImageStage** stage) override {
        ++counts.opens[index];
        BenchTile* tile = new (std::nothrow) BenchTile(index, &counts);
        if (tile == nullptr) {
            return 8;
        }
        if (const ZVStatus status = tile->setUp(index); status != 0) {
            tile->release();
            return status;
        }
        *stage = tile;
        return 0;
    }
    Counts counts;
};

void BM_MosaicWholeRead(benchmark::State& state) {
    const double magnification = 1.0 / double(state.range(0));
    // Declared before the mosaic, so the mosaic is destroyed first and the tiles it lets go can
    // still reach the counts.
    ZVIRef<BenchManager> manager(new BenchManager());
    ZVIRef<ZVIMosaicFilter> mosaic(ZVIMosaicFilter::create());
    if (mosaic->initialize(manager.get(), nullptr, false, false, 0) != 0 ||
        mosaic->setStripHeight(64) != 0) {
        state.SkipWithError("initialize failed");
        return;
    }
    int32_t cols = 0;
    int32_t rows = 0;
    if (mosaic->getDimensionsAtMagnification(magnification, &cols, &rows) != 0) {
        state.SkipWithError("getDimensionsAtMagnification failed");
        return;
    }
    const ZVIPixel& props = mosaic->getPixelProps();
    // The 64 rows must match the strip height set above; one buffer serves every strip.
    ZVISceneBuffer buffer(props, uint32_t(cols), 64, nullptr);
    int64_t strips = 0;
    int64_t opens = 0;
    int maxOpensPerTile = 0;
    int peak = 0;
    for (auto _ : state) {
        std::fill(manager->counts.opens.begin(), manager->counts.opens.end(), 0);
        // The live count is not reset, so tiles still held from an earlier iteration enter the new
        // peak as soon as another tile is built.
        manager->counts.peakLive = 0;
        if (mosaic->beginRead(props, ZVIScene(0, 0, cols, rows, magnification)) != 0) {
            state.SkipWithError("beginRead failed");
            return;
        }
        const int32_t stripCount = mosaic->getNumStrips();
        for (int32_t i = 0; i < stripCount; ++i) {
            ZVIScene strip;
            if (mosaic->getStripScene(&strip, i) != 0 || mosaic->readStrip(buffer, strip) != 0) {
                state.SkipWithError("readStrip failed");
                // Leaves only the strip loop, so endRead still closes the read that was begun.
                break;
            }
        }
        if (mosaic->endRead() != 0) {
            state.SkipWithError("endRead failed");
            return;
        }
        strips += stripCount;
        for (const int n : manager->counts.opens) {
            opens += n;
            maxOpensPerTile = std::max(maxOpensPerTile, n);
        }
        peak = std::max(peak, manager->counts.peakLive);
        benchmark::DoNotOptimize(buffer.getBandData(0));
    }
    state.counters["Mpixel/s"] = benchmark::Counter(double(cols) * rows * state.iterations() / 1e6,
                                                    benchmark::Counter::kIsRate);
    // With 1,000 tiles each opened once and 100 strips, this gives 10. The lower bound of 1 avoids
    // a division by zero when no strip was read.
    state.counters["tiles_per_strip"] = double(opens) / double(std::max<int64_t>(strips, 1));
    state.counters["peak_open_tiles"] = peak;
    state.counters["max_opens_per_tile"] = maxOpensPerTile;
}

} // namespace

// The argument is the reciprocal of the magnification. Rates use wall-clock time.
BENCHMARK(BM_MosaicWholeRead)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
