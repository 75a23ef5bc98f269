// Reads a JPEG file through the library's JPEG reader in SIZE x SIZE
// blocks, each block a read of its own, in one of the orders a caller may
// ask for them, and prints the reads made and what the decoder did (starts,
// progressive passes begun again, rows decoded and passed over, for one
// pass) as one line of key=value pairs. bench/block_reads_bench.sh times it
// beside GDAL's ReadRaster loop over the same blocks in the same order
// (bench/lib/gdal_reads.py).
//
//   jpeg_block_orders_bench FILE ORDER SIZE [--limit MB] [--passes N]
//
// ORDER: "whole", full-width strips of SIZE rows from the top; "rows",
// blocks row by row from the upper left corner; "columns", column by
// column; "up", rows of blocks from the bottom, each left to right;
// "shuffled", every block once (tests/common/ZVTestBlockOrder.h, whose
// shuffle gdal_reads.py repeats). --limit bounds the bands of decoded rows
// the reader keeps (the strip memory limit unless given); --passes reads
// the image N times over (default 1), each pass with a reader of its own,
// as a server reading one file after another would. The heap is set up as
// tessaradecode sets it up (zvPrepareDecodeHeap: huge pages where the
// kernel grants them on request), so that the reads cost what they cost in
// the program.
#include "common/ZVTestBlockOrder.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "core/ZVISideFiles.h"
#include "formats/jpeg/JpegImageReader.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"
#include "zv_app_tessara_sdkApps/ZVHugePageHeap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

struct Options {
    const char* file = nullptr;
    std::string order;
    long size = 0;
    // 0: the strip memory limit.
    unsigned long long limitMB = 0;
    long passes = 1;
};

bool parse(int argc, char** argv, Options* options) {
    if (argc < 4) {
        return false;
    }
    options->file = argv[1];
    options->order = argv[2];
    options->size = std::strtol(argv[3], nullptr, 10);
    for (int i = 4; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--limit") == 0) {
            options->limitMB = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--passes") == 0) {
            options->passes = std::strtol(argv[i + 1], nullptr, 10);
        } else {
            return false;
        }
    }
    return argc % 2 == 0 && options->size > 0 && options->passes > 0;
}

// One pass over the image: what the decoder did, the reads made and the
// image's height; false (and a message) on a failure.
bool readPass(const Options& options, JpegImageReader::DecodeCounts* counts, std::size_t* reads,
              uint64_t* imageHeight) {
    ZVIRef<JpegImageReader> reader(JpegImageReader::create());
    if (const ZVStatus status = reader->initialize(ZVFileSpec(options.file, ZVFileSpec::kNative),
                                                   ZVISideFileUse{.worldFile = false});
        status != 0) {
        std::fprintf(stderr, "open: %s\n", zvStatusMessage(status));
        return false;
    }
    if (options.limitMB != 0) {
        reader->setDecodedBandLimit(options.limitMB << 20);
    }
    const auto width = static_cast<int64_t>(reader->getWidth());
    const auto height = static_cast<int64_t>(reader->getHeight());
    const int64_t size = options.size;
    std::vector<ZVTestBlock> blocks;
    ZVTestBlockOrder order = ZVTestBlockOrder::kRows;
    if (options.order == "whole") {
        for (int64_t row = 0; row < height; row += size) {
            blocks.push_back({0, row, width, std::min<int64_t>(size, height - row)});
        }
    } else if (zvTestBlockOrderNamed(options.order, &order)) {
        blocks = zvTestBlocksInOrder(width, height, size, order);
    } else {
        std::fprintf(stderr, "unknown order %s\n", options.order.c_str());
        return false;
    }
    ZVISceneBuffer buffer(reader->getPixelProps(),
                          static_cast<uint32_t>(options.order == "whole" ? width : size),
                          static_cast<uint32_t>(size), nullptr);
    for (const ZVTestBlock& b : blocks) {
        const ZVIScene scene(static_cast<double>(b.col), static_cast<double>(b.row),
                             static_cast<double>(b.cols), static_cast<double>(b.rows), 1.0);
        if (const ZVStatus status = reader->read(scene, buffer); status != 0) {
            std::fprintf(stderr, "block %lld,%lld: %s\n", static_cast<long long>(b.col),
                         static_cast<long long>(b.row), zvStatusMessage(status));
            return false;
        }
    }
    *counts = reader->getDecodeCounts();
    *reads = blocks.size();
    *imageHeight = static_cast<uint64_t>(height);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Without huge pages the heap works as before, only with more faults.
    (void)zvPrepareDecodeHeap();
    Options options;
    if (!parse(argc, argv, &options)) {
        std::fprintf(stderr, "usage: jpeg_block_orders_bench FILE ORDER SIZE [--limit MB] "
                             "[--passes N]\n");
        return 2;
    }
    JpegImageReader::DecodeCounts counts;
    std::size_t reads = 0;
    uint64_t height = 0;
    for (long pass = 0; pass < options.passes; ++pass) {
        if (!readPass(options, &counts, &reads, &height)) {
            return 1;
        }
    }
    const double rows = static_cast<double>(std::max<uint64_t>(height, 1));
    std::printf("reads=%zu starts=%llu passes=%llu rows_decoded=%llu rows_skipped=%llu "
                "images_decoded=%.2f images_skipped=%.2f\n",
                reads, static_cast<unsigned long long>(counts.starts),
                static_cast<unsigned long long>(counts.passes),
                static_cast<unsigned long long>(counts.rowsDecoded),
                static_cast<unsigned long long>(counts.rowsSkipped),
                static_cast<double>(counts.rowsDecoded) / rows,
                static_cast<double>(counts.rowsSkipped) / rows);
    return 0;
}
