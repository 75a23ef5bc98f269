// Feeds arbitrary bytes to the TG2 file reader: the header, the subband and
// block tables, the band headers and, for small subbands, the coefficient
// decoding of every subband whole.
#include "support/ZVIOMemStream.h"
#include "support/ZVStatusData.h"
#include "tessara/tg2decoder/TG2CoefficientReader.h"
#include "tessara/tg2decoder/TG2DBInfo.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Zenvarlabs;

namespace {

// A 256 by 256 subband, 65536 samples, is still decoded and a 257 by 256 one is skipped; with four
// bands of floats the planes take at most 1 MiB.
constexpr int64_t kMaxSamples = 1 << 16;
constexpr uint32_t kMaxBands = 4;

void decodeSubbands(TG2DBInfo* info) {
    if (info->getBands() > kMaxBands) {
        return;
    }
    TG2ResumeList resume;
    for (uint32_t k = 0; k < info->getSubbandCount(); ++k) {
        TG2SubbandInfo* subband = info->getSubband(k);
        if (subband == nullptr ||
            int64_t{subband->getColumns()} * subband->getRows() > kMaxSamples) {
            continue;
        }
        const int32_t columns = subband->getColumns();
        const int32_t rows = subband->getRows();
        std::vector<std::vector<float>> planes(info->getBands(),
                                               std::vector<float>(columns * rows, 0.0f));
        std::vector<float*> pointers;
        for (auto& plane : planes) {
            pointers.push_back(plane.data());
        }
        TG2CoefficientTarget target;
        target.subbandIndex = k;
        // The rectangle includes its last column and row: a subband of 8 by 4 gives {0, 0, 7, 3},
        // with a stride of 8 floats.
        target.rect = ZVIPixelRect{0, 0, columns - 1, rows - 1};
        target.planes = pointers.data();
        target.stride = columns;
        // A ZVUtilException ends this subband and the loop goes on; another exception type would
        // leave the function and stop the fuzzer.
        try {
            tg2ReadCoefficients(info, target, &resume, nullptr);
        } catch (const ZVUtilException&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    ZVIOMemStream stream;
    if (bytes.empty() || stream.initialize(bytes.data(), bytes.size()) != 0) {
        return 0;
    }
    // The low bit of the input's size picks the last flag, so both settings are reached without
    // using up a byte of the file.
    TG2FileDBInfo info(&stream, nullptr, true, false, (size & 1) != 0);
    if (info.initialize() != 0) {
        return 0;
    }
    // The cast keeps the comparison signed; against an unsigned bound -2 would convert to a huge
    // value and the loop would not run.
    for (int32_t level = -2; level <= static_cast<int32_t>(info.getLevels()); ++level) {
        int32_t columns = 0, rows = 0;
        (void)info.getLevelDimensions(level, &columns, &rows);
    }
    if (info.openSource() == 0) {
        decodeSubbands(&info);
        // Nothing was written through the source.
        (void)info.closeSource();
    }
    return 0;
}
