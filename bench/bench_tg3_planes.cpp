// The plane store on a synthetic 20000 x 20000, 3-band image with 64 x 64
// subblocks: entries per second for the scan at open, and subblocks per
// second for readSubblockPlanes. The file is built here in memory: per band
// of every subblock 4 absent planes, 12 present planes of 6 bytes, 16 absent
// planes (absent runs join across bands and subblocks).
#include "support/ZVIOMemStream.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/common/TG3SubblockIter.h"
#include "tessara/container/TG3FileSimpleContainer.h"
#include "tessara/container/TG3ImageSource.h"
#include "tessara/planestore/TG3PlaneSource.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Writes a complete file image into memory, in an interleaved or a data-first layout, and times
// the plane store on it. build lists the subblocks in iterator order and emits one run of plane
// entries per band; open stacks container, image source and plane source on a memory stream over
// those bytes. One benchmark repeats open and full scan, the other opens once and reads every
// subblock. The entry and subblock counts kept by build turn times into rates.
constexpr int32_t kSize = 20000;
constexpr uint16_t kBands = 3;
constexpr uint16_t kSubblock = 64;
constexpr int kLeadingAbsent = 4;
constexpr int kPresent = 12;
constexpr uint32_t kBytes = 6;

// Appends the low width bytes of value, most significant first: put(out, 258, 4) appends 0, 0, 1,
// 2.
void put(std::vector<uint8_t>& out, uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// The first byte holds the present flag in bit 7, a continuation flag in bit 5 and the low five
// bits of value. The rest follows in groups of seven bits, lowest first, with bit 7 set while more
// follow. A present plane of 6 bytes is the single byte 0x86; an absent run of 100 is 0x24, 0x03,
// since 100 = 3 * 32 + 4.
void entryHeader(std::vector<uint8_t>& out, bool present, uint64_t value) {
    uint8_t first = static_cast<uint8_t>((present ? 0x80 : 0) | (value & 0x1F));
    uint64_t rest = value >> 5;
    out.push_back(static_cast<uint8_t>(first | (rest != 0 ? 0x20 : 0)));
    while (rest != 0) {
        const uint8_t byte = static_cast<uint8_t>(rest & 0x7F);
        rest >>= 7;
        out.push_back(static_cast<uint8_t>(byte | (rest != 0 ? 0x80 : 0)));
    }
}

// Appends 16 bytes. The length counts only what follows them.
void packetHeader(std::vector<uint8_t>& out, uint8_t type, uint8_t minor, uint64_t length) {
    out.push_back(static_cast<uint8_t>(type | 0x40));
    out.push_back(0x07);
    put(out, 1, 4);
    out.push_back(0);
    out.push_back(minor);
    put(out, length, 8);
}

struct Synthetic {
    std::vector<uint8_t> file;
    uint64_t entries = 0;
    std::vector<std::pair<uint8_t, uint32_t>> subblocks;
};

// layout 0 interleaved, 2 data-first.
Synthetic build(uint8_t layout) {
    TG3ImageInfo info;
    info.width = kSize;
    info.height = kSize;
    info.numLevels = static_cast<uint8_t>(TG3ImageInfo::getDefaultLevelCount(kSize, kSize));
    info.numBands = kBands;
    info.subblockSize = kSubblock;
    if (info.buildSubbandTable() != 0) {
        throw std::runtime_error("geometry");
    }
    Synthetic out;
    std::unique_ptr<TG3SubblockIter> iter(TG3SubblockIter::create(1));
    if (!iter || !iter->init(info)) {
        throw std::runtime_error("order");
    }
    for (iter->reset(); !iter->isDone(); iter->advance(1)) {
        out.subblocks.emplace_back(iter->getDesc().subband, iter->getDesc().subblock);
    }
    std::vector<uint8_t> headers;
    std::vector<uint8_t> bodies;
    // Absent planes not yet written. A run is held back until the next present plane, so the 16
    // trailing planes of one band join the 4 leading ones of the next: the first entry skips 4,
    // later ones 20.
    uint64_t pendingSkip = 0;
    uint64_t dataSize = 0;
    for (size_t s = 0; s < out.subblocks.size(); ++s) {
        for (uint16_t band = 0; band < kBands; ++band) {
            pendingSkip += kLeadingAbsent;
            entryHeader(headers, false, pendingSkip);
            ++out.entries;
            pendingSkip = 0;
            for (int p = 0; p < kPresent; ++p) {
                entryHeader(headers, true, kBytes);
                ++out.entries;
                // Interleaved data goes straight behind its own entry header; data-first collects
                // all plane bytes apart, in the same order as their entries.
                std::vector<uint8_t>& body = layout == 2 ? bodies : headers;
                for (uint32_t i = 0; i < kBytes; ++i) {
                    body.push_back(static_cast<uint8_t>(s + band + p + i));
                }
                dataSize += kBytes;
            }
            // 32 - 4 - 12 = 16 planes are still owed, so that each band accounts for exactly 32.
            pendingSkip = 32 - kLeadingAbsent - kPresent;
        }
    }
    // No present plane follows the last band, so its 16 absent planes need an entry of their own.
    // The total is 39 entries per subblock plus this one.
    entryHeader(headers, false, pendingSkip);
    ++out.entries;

    std::vector<uint8_t> area;
    if (layout == 2) {
        // The distance from the start of the packet's content to the entry headers: 10 bytes
        // written before the area, 8 for this number, then all plane bytes.
        put(area, 10 + 8 + bodies.size(), 8);
        area.insert(area.end(), bodies.begin(), bodies.end());
    }
    area.insert(area.end(), headers.begin(), headers.end());

    // The image description, 40 bytes. Size, levels, bands and subblock side must be the values
    // given to info above, or a reader would derive a different list of subblocks from the one the
    // entries follow.
    std::vector<uint8_t> body;
    put(body, 0x2, 8);
    put(body, kSize, 4);
    put(body, kSize, 4);
    body.push_back(info.numLevels);
    put(body, kBands, 2);
    body.push_back(32);
    put(body, kSubblock, 2);
    body.push_back(5);
    put(body, 0, 4);
    put(body, 255, 4);
    body.push_back(3);
    body.push_back(0);
    body.push_back(0);
    put(body, 0, 4);
    body.push_back(0);
    body.push_back(0);

    out.file = {'t', 's', 'r', 'a', 3, 4, 0, 'a'};
    packetHeader(out.file, 1, 1, body.size());
    out.file.insert(out.file.end(), body.begin(), body.end());
    // The 10 covers the two single bytes and the 8-byte data size written next, ahead of the area.
    // This header starts at byte 8 + 16 + 40 = 64, so the area starts at byte 90.
    packetHeader(out.file, 4, 1, 10 + area.size());
    out.file.push_back(1);
    out.file.push_back(layout);
    put(out.file, dataSize, 8);
    out.file.insert(out.file.end(), area.begin(), area.end());
    return out;
}

// The first call builds both layouts, whichever is asked for, and keeps them until the process
// ends. Callers fetch the reference before their timed loop, so building is not measured.
const Synthetic& synthetic(uint8_t layout) {
    static const Synthetic interleaved = build(0);
    static const Synthetic dataFirst = build(2);
    return layout == 2 ? dataFirst : interleaved;
}

// Each member is built on the one before it, and members are destroyed in reverse, so the plane
// source goes first and the stream last. Keep this order.
struct Opened {
    ZVIOMemStream stream;
    std::unique_ptr<TG3FileSimpleContainer> container;
    std::unique_ptr<TG3FileSimpleImageSource> imageSource;
    std::unique_ptr<TG3FileSimplePlaneSource> planeSource;
};

std::unique_ptr<Opened> open(const Synthetic& data, int32_t model) {
    auto opened = std::make_unique<Opened>();
    // The cast only satisfies the parameter type. The bytes are shared by all runs and must not be
    // changed through the stream.
    if (opened->stream.initialize(const_cast<uint8_t*>(data.file.data()), data.file.size()) != 0 ||
        opened->stream.open() != 0) {
        throw std::runtime_error("stream");
    }
    opened->container = std::make_unique<TG3FileSimpleContainer>(opened->stream, true);
    opened->imageSource = std::make_unique<TG3FileSimpleImageSource>(*opened->container, 1);
    opened->planeSource = std::make_unique<TG3FileSimplePlaneSource>(*opened->imageSource, model);
    // Opened from the bottom up, as each layer reads through the one below; the first failure
    // stops the chain.
    if (opened->container->open() != 0 || opened->imageSource->open() != 0 ||
        opened->planeSource->open() != 0) {
        throw std::runtime_error("open");
    }
    return opened;
}

// Arguments: layout (0 interleaved, 2 data-first), memory model (2 full, 3
// partial). Open and the scan of every entry.
void BM_PlaneScanAtOpen(benchmark::State& state) {
    // Keeps a setting inherited from the shell out of the run, so the model argument decides.
    unsetenv("ZV_TG3_MEMORY_MODEL");
    const Synthetic& data = synthetic(static_cast<uint8_t>(state.range(0)));
    for (auto _ : state) {
        // The object dies at the end of each pass, so tearing down the whole stack is timed along
        // with opening and scanning.
        std::unique_ptr<Opened> opened = open(data, static_cast<int32_t>(state.range(1)));
        // Opening scans only a first step; the rest of the table as a whole
        // decode would fill it.
        if (opened->planeSource->getFilePlaneStore()->scanAll() != 0) {
            throw std::runtime_error("scan");
        }
        benchmark::DoNotOptimize(opened.get());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(data.entries));
    state.counters["entries"] = static_cast<double>(data.entries);
    state.counters["subblocks"] = static_cast<double>(data.subblocks.size());
}
BENCHMARK(BM_PlaneScanAtOpen)
    ->Args({0, 2})
    ->Args({2, 2})
    ->Args({2, 3})
    ->Unit(benchmark::kMillisecond);

// Arguments: layout, memory model, stream buffers (0 or 1). Every subblock in
// stored order, all bands.
void BM_ReadSubblockPlanes(benchmark::State& state) {
    unsetenv("ZV_TG3_MEMORY_MODEL");
    // The environment belongs to the whole process, so each run sets or clears the variable
    // itself, before anything is opened, and does not depend on the run before.
    if (state.range(2) != 0) {
        setenv("TG3_USE_STREAM_BUFFERS", "", 1);
    } else {
        unsetenv("TG3_USE_STREAM_BUFFERS");
    }
    const Synthetic& data = synthetic(static_cast<uint8_t>(state.range(0)));
    std::unique_ptr<Opened> opened = open(data, static_cast<int32_t>(state.range(1)));
    // Declared after opened, so the client is destroyed before the plane source that made it.
    std::unique_ptr<TG3PlaneStoreClient> client = opened->planeSource->createClient();
    if (!client || client->openStream() != 0) {
        state.SkipWithError("client");
        return;
    }
    // Room for 3 * 32 = 96 records, one per plane of every band; each subblock reuses them.
    std::vector<TG3SubblockPlane> records(kBands * 32);
    for (auto _ : state) {
        for (const auto& [subband, subblock] : data.subblocks) {
            if (client->readSubblockPlanes(subband, subblock, records.data(), true) != 0) {
                state.SkipWithError("read");
                return;
            }
        }
    }
    unsetenv("TG3_USE_STREAM_BUFFERS");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(data.subblocks.size()));
}
BENCHMARK(BM_ReadSubblockPlanes)
    ->Args({0, 2, 0})
    ->Args({0, 2, 1})
    ->Args({2, 2, 0})
    ->Args({2, 2, 1})
    ->Args({2, 3, 0})
    ->Args({2, 3, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
