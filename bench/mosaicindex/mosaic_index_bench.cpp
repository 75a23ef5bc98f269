// Reads a list file or an image index whole at one scale, strip by strip, and
// reports what the mosaic did: tiles opened at set-up and during the read,
// tiles opened per strip, the most tiles open at once, the time, the rate
// and the peak resident memory.
//
//     mosaic_index_bench <file.txt | file.index> <scale (0 = full, 4 = 1/16)>
#include "common/ZVTestStageTools.h"
#include "core/ZVIImageFilter.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "filters/mosaic/ZVIMosaicFilter.h"
#include "mosaics/AUXImageReader.h"
#include "mosaics/PersistentImageStageManager.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

using namespace Zenvarlabs;

namespace {

// Shared by both ways of opening tiles: the openers raise gOpens, while LiveTile's constructor and
// destructor keep gLive and gPeakLive. main reads the counters before, during and after the strips
// to tell set-up from reading.
int gOpens = 0;
int gLive = 0;
int gPeakLive = 0;
ZVIReaderOpener gTessaraOpener = nullptr;

// A transparent filter over every tile stage handed out, alive exactly as
// long as the mosaic holds the tile: it counts the tiles open at once.
class LiveTile : public ZVIImageFilter {
public:
    // Replaces the stage just opened with a LiveTile around it. A failed open or a null stage
    // passes through unchanged and is not counted as live.
    static ZVStatus wrap(ZVStatus status, ZVIImageStage** stage) {
        if (status != 0 || *stage == nullptr) {
            return status;
        }
        LiveTile* tile = new LiveTile();
        // init comes before the release so that the tile has hold of the stage when the opener's
        // reference is given up. That reference goes whether or not init succeeds, and on failure
        // the caller gets a null stage.
        const ZVStatus wrapped = tile->init(*stage);
        (*stage)->release();
        if (wrapped != 0) {
            tile->release();
            *stage = nullptr;
            return wrapped;
        }
        *stage = tile;
        return 0;
    }

private:
    LiveTile() { gPeakLive = std::max(gPeakLive, ++gLive); }
    ~LiveTile() override { --gLive; }
};

// Stands in for the TG3 opener when a list file is read. The count goes up before the open, so
// failed attempts count too.
ZVStatus countingTessaraOpener(const ZVFileSpec& file, int32_t kind, ZVISideFileUse sideFiles,
                               ZVIImageStage** stage, ZVIImageStageManager** manager) {
    ++gOpens;
    return LiveTile::wrap(gTessaraOpener(file, kind, sideFiles, stage, manager), stage);
}

// The index's counterpart of countingTessaraOpener: the manager is given this object, which passes
// each open on to a SimpleFileOpener and wraps the stage it returns.
class CountingOpener : public PersistentImageStageManager::FileOpener {
public:
    static CountingOpener* create() { return new (std::nothrow) CountingOpener(); }
    ZVStatus open(const ZVFileSpec& file, int32_t kind, ZVIImageStage** stage) override {
        ++gOpens;
        return LiveTile::wrap(simple->open(file, kind, stage), stage);
    }
    ZVIRef<PersistentImageStageManager::SimpleFileOpener> simple{
        PersistentImageStageManager::SimpleFileOpener::create()};
};

// Finds the line of the form "VmHWM:   123456 kB"; atol skips the blanks after the six characters
// of the key and stops at the unit, giving 123456. Without such a line the result is -1, which
// main's division by 1024 prints as 0.
long peakResidentKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <list or index> <scale>\n", argv[0]);
        return 2;
    }
    const std::string input = argv[1];
    const int scale = std::atoi(argv[2]);
    // The length test comes first because size() - 6 would wrap around for a shorter name. A name
    // that does not end in .index is read as a list file.
    const bool isIndex = input.size() > 6 && input.compare(input.size() - 6, 6, ".index") == 0;
    // The clock starts before anything is opened, so the time and the rate printed include set-up.
    const auto start = std::chrono::steady_clock::now();

    ZVIRef<ZVIImageStage> top;
    ZVIRef<PersistentImageStageManager> manager;
    if (isIndex) {
        ZVIRef<CountingOpener> opener(CountingOpener::create());
        manager.reset(PersistentImageStageManager::create());
        if (manager->open(ZVFileSpec(input.c_str(), 1), opener.get()) != 0) {
            std::fprintf(stderr, "cannot open %s\n", input.c_str());
            return 1;
        }
        ZVIRef<ZVIMosaicFilter> made(ZVIMosaicFilter::create());
        if (made->initializeFromIndex(manager.get(), *manager->getImageInfo(), manager->getTree(),
                                      0) != 0) {
            return 1;
        }
        top.reset(made.detach());
    } else {
        // The present opener must be fetched before it is replaced, or countingTessaraOpener would
        // end up calling itself. Both steps come before the reader is initialized, so that tiles
        // opened at set-up are counted.
        gTessaraOpener = ZVIImageCreator::getReaderOpener(ZVI_FORMAT_TESSARA);
        ZVIImageCreator::setReaderOpener(ZVI_FORMAT_TESSARA, countingTessaraOpener);
        ZVIRef<AUXImageReader> reader(AUXImageReader::create());
        if (reader->initialize(ZVFileSpec(input.c_str(), 1), ZVI_FORMAT_TESSARA, nullptr, nullptr,
                               true, ZVISideFileUse{}) != 0) {
            std::fprintf(stderr, "cannot open %s\n", input.c_str());
            return 1;
        }
        top.reset(reader.detach());
    }
    const int setupOpens = gOpens;
    // The peak starts again from the tiles still open, so tiles opened and closed during set-up do
    // not raise it. If set-up opens 100 in turn and keeps 1, the read starts from a peak of 1.
    gPeakLive = gLive;
    // Each step of scale halves the size: 0 gives 1.0 and 4 gives 1 / 16 = 0.0625.
    const double magnification = 1.0 / (1 << scale);
    int32_t width = 0;
    int32_t height = 0;
    if (top->getDimensionsAtMagnification(magnification, &width, &height) != 0) {
        return 1;
    }
    int strips = 0;
    int maxPerStrip = 0;
    // Holds gOpens as of the previous strip, so the difference in the callback is what one strip
    // cost: counts of 10, 14 and 15 give 4 and then 1, and a maximum of 4.
    int before = gOpens;
    const ZVStatus status =
        zvTestReadStrips(*top, top->getPixelProps(), ZVIScene(0, 0, width, height, magnification),
                         nullptr, [&](int32_t, const ZVIScene&, ZVISceneBuffer&) {
                             ++strips;
                             maxPerStrip = std::max(maxPerStrip, gOpens - before);
                             before = gOpens;
                         });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
        std::fprintf(stderr, "read failed: %d\n", status);
        return 1;
    }
    const int readOpens = gOpens - setupOpens;
    // The rate counts pixels at the scale read, not at full size, and the average per strip falls
    // back to 0 when no strip was delivered.
    std::printf("%s scale 1/%d: %d x %d, %d strips, opens at set-up %d, opens in read %d "
                "(%.2f per strip, at most %d), peak open tiles %d, %.2f s, %.1f MPix/s, "
                "peak RSS %ld MB\n",
                isIndex ? "index" : "list", 1 << scale, width, height, strips, setupOpens,
                readOpens, strips > 0 ? double(readOpens) / strips : 0.0, maxPerStrip, gPeakLive,
                seconds, double(width) * height / seconds / 1e6, peakResidentKB() / 1024);
    return 0;
}
