// Reads a JPEG file through the library's JPEG reader in SIZE x SIZE
// blocks, each block a read of its own, in one of the orders a caller may
// ask for them, and prints the reads made and what the decoder did (starts,
// progressive passes begun again, rows decoded and passed over) as one line
// of key=value pairs. bench/block_reads_bench.sh times it beside GDAL's
// ReadRaster loop over the same blocks in the same order
// (bench/lib/gdal_reads.py).
//
//   jpeg_block_orders_bench FILE ORDER SIZE [LIMIT_MB]
//
// ORDER: "whole", full-width strips of SIZE rows from the top; "rows",
// blocks row by row from the upper left corner; "columns", column by
// column; "up", rows of blocks from the bottom, each left to right;
// "shuffled", every block once (tests/common/ZVTestBlockOrder.h, whose
// shuffle gdal_reads.py repeats). LIMIT_MB bounds the bands of decoded rows the reader keeps (the
// strip memory limit unless given). The heap is set up as tessaradecode
// sets it up (zvPrepareDecodeHeap: huge pages where the kernel grants them
// on request), so that the reads cost what they cost in the program.
#include "common/ZVTestBlockOrder.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "formats/jpeg/JpegImageReader.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"
#include "zv_app_tessara_sdkApps/ZVHugePageHeap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Zenvarlabs;

int main(int argc, char** argv) {
    // Without huge pages the heap works as before, only with more faults.
    (void)zvPrepareDecodeHeap();
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: jpeg_block_orders_bench FILE ORDER SIZE [LIMIT_MB]\n");
        return 2;
    }
    const std::string order = argv[2];
    const long size = std::strtol(argv[3], nullptr, 10);
    if (size <= 0) {
        std::fprintf(stderr, "bad block size %s\n", argv[3]);
        return 2;
    }
    ZVIRef<JpegImageReader> reader(JpegImageReader::create());
    if (const ZVStatus status = reader->initialize(ZVFileSpec(argv[1], ZVFileSpec::kNative), false);
        status != 0) {
        std::fprintf(stderr, "open: %s\n", zvStatusMessage(status));
        return 1;
    }
    if (argc == 5) {
        reader->setDecodedBandLimit(std::strtoull(argv[4], nullptr, 10) << 20);
    }
    const auto width = static_cast<int64_t>(reader->getWidth());
    const auto height = static_cast<int64_t>(reader->getHeight());
    std::vector<ZVTestBlock> blocks;
    ZVTestBlockOrder blockOrder = ZVTestBlockOrder::kRows;
    if (order == "whole") {
        for (int64_t row = 0; row < height; row += size) {
            blocks.push_back({0, row, width, std::min<int64_t>(size, height - row)});
        }
    } else if (zvTestBlockOrderNamed(order, &blockOrder)) {
        blocks = zvTestBlocksInOrder(width, height, size, blockOrder);
    } else {
        std::fprintf(stderr, "unknown order %s\n", order.c_str());
        return 2;
    }
    ZVISceneBuffer buffer(reader->getPixelProps(),
                          static_cast<uint32_t>(order == "whole" ? width : size),
                          static_cast<uint32_t>(size), nullptr);
    for (const ZVTestBlock& b : blocks) {
        const ZVIScene scene(static_cast<double>(b.col), static_cast<double>(b.row),
                             static_cast<double>(b.cols), static_cast<double>(b.rows), 1.0);
        if (const ZVStatus status = reader->read(scene, buffer); status != 0) {
            std::fprintf(stderr, "block %lld,%lld: %s\n", static_cast<long long>(b.col),
                         static_cast<long long>(b.row), zvStatusMessage(status));
            return 1;
        }
    }
    const JpegImageReader::DecodeCounts& counts = reader->getDecodeCounts();
    std::printf("reads=%zu starts=%llu passes=%llu rows_decoded=%llu rows_skipped=%llu "
                "images_decoded=%.2f images_skipped=%.2f\n",
                blocks.size(), static_cast<unsigned long long>(counts.starts),
                static_cast<unsigned long long>(counts.passes),
                static_cast<unsigned long long>(counts.rowsDecoded),
                static_cast<unsigned long long>(counts.rowsSkipped),
                static_cast<double>(counts.rowsDecoded) / static_cast<double>(height),
                static_cast<double>(counts.rowsSkipped) / static_cast<double>(height));
    return 0;
}
