// The library's side of bench/warp_bench.sh: reprojects a GeoTIFF into
// another coordinate system through ZVIGDALWarpFilter and writes a GeoTIFF.
//
//     warp_bench grid <input.tif> <definition>
//         prints the output grid as gdalwarp arguments: -te ... -ts ...
//     warp_bench warp <input.tif> <definition> <output.tif> [kind] [strip rows] [threads]
//         kind 1 nearest, 2 bilinear (default), 3 cubic; threads: the
//         oneTBB pool's limit, as the programs' -j sets it (0 = one per core,
//         default 1); prints the transformer sets made for the read
//     warp_bench compare <a.tif> <b.tif>
//         the largest sample difference of two 8-bit images (read by GDAL)
#include "core/ZVIRef.h"
#include "filters/warp/ZVIGDALWarpFilter.h"
#include "filters/warp/ZVIWarpOutputGeometry.h"
#include "formats/tiff/TIFFImageWriter.h"
#include "formats/tiff/TIFFXImageReader.h"
#include "geo/ZVCoordSys.h"
#include "support/ZVStatus.h"

#include <gdal.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Returns 1, so a caller can report the failure and leave main with that exit code in one
// statement. The message goes to stderr because stdout carries the results, which in grid mode are
// meant to be used as gdalwarp arguments.
int fail(const char* what, ZVStatus status) {
    std::fprintf(stderr, "warp_bench: %s: %s\n", what, zvStatusMessage(status));
    return 1;
}

// Reads both images one row of one band at a time, so memory stays at two rows whatever the image
// size. Width, height and band count must match, since one set of loop bounds serves both
// datasets; georeferencing is not compared.
int compare(const char* first, const char* second) {
    GDALAllRegister();
    GDALDatasetH a = GDALOpen(first, GA_ReadOnly);
    GDALDatasetH b = GDALOpen(second, GA_ReadOnly);
    if (a == nullptr || b == nullptr || GDALGetRasterXSize(a) != GDALGetRasterXSize(b) ||
        GDALGetRasterYSize(a) != GDALGetRasterYSize(b) ||
        GDALGetRasterCount(a) != GDALGetRasterCount(b)) {
        std::fprintf(stderr, "warp_bench: the images cannot be compared\n");
        return 1;
    }
    const int width = GDALGetRasterXSize(a);
    const int height = GDALGetRasterYSize(a);
    std::vector<uint8_t> x(static_cast<size_t>(width));
    std::vector<uint8_t> y(static_cast<size_t>(width));
    int worst = 0;
    uint64_t differing = 0, total = 0;
    // GDAL numbers bands from 1 but rows from 0.
    for (int band = 1; band <= GDALGetRasterCount(a); ++band) {
        for (int row = 0; row < height; ++row) {
            if (GDALRasterIO(GDALGetRasterBand(a, band), GF_Read, 0, row, width, 1, x.data(), width,
                             1, GDT_Byte, 0, 0) != CE_None ||
                GDALRasterIO(GDALGetRasterBand(b, band), GF_Read, 0, row, width, 1, y.data(), width,
                             1, GDT_Byte, 0, 0) != CE_None) {
                return 1;
            }
            for (int i = 0; i < width; ++i) {
                // The subtraction is done in int, so 3 against 250 gives 247 instead of wrapping
                // round in a byte.
                const int d = std::abs(int(x[size_t(i)]) - int(y[size_t(i)]));
                worst = std::max(worst, d);
                // Adds 1 for a difference of any size; the size itself only shows in worst.
                differing += d != 0;
            }
            // Counts samples, not pixels: a 100 x 50 image with 3 bands gives 15000, and 3
            // differing samples then print as 0.0200 %.
            total += uint64_t(width);
        }
    }
    GDALClose(a);
    GDALClose(b);
    std::printf("pixels: largest difference %d, %.4f %% of samples differ\n", worst,
                100.0 * double(differing) / double(total));
    return 0;
}

} // namespace

// Grid and warp share the steps up to the output geometry, so the grid printed for gdalwarp is the
// one the filter is given for the same input and definition. Bad usage exits with 2, a failed step
// with 1.
int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "compare") == 0) {
        return compare(argv[2], argv[3]);
    }
    if (argc < 4 || (std::strcmp(argv[1], "grid") != 0 && std::strcmp(argv[1], "warp") != 0) ||
        (std::strcmp(argv[1], "warp") == 0 && argc < 5)) {
        std::fprintf(stderr, "usage: warp_bench grid <input.tif> <definition>\n"
                             "       warp_bench warp <input.tif> <definition> <output.tif> "
                             "[kind] [strip rows] [threads]\n");
        return 2;
    }
    const bool warp = std::strcmp(argv[1], "warp") == 0;
    ZVIRef<TIFFXImageReader> reader(TIFFXImageReader::create());
    if (!reader) {
        return fail("reader", ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = reader->initialize(ZVFileSpec(argv[2], ZVFileSpec::kNative))) {
        return fail(argv[2], status);
    }
    // The geographic position is dereferenced below to make source, so an image without one has to
    // stop here.
    if (reader->getGeoCoord() == nullptr) {
        return fail(argv[2], ZVI_STS_BadContext);
    }
    char* wkt = nullptr;
    if (ZVStatus status = zvWktFromUserInput(argv[3], &wkt, ZVSrsTextOrigin::Typed)) {
        return fail(argv[3], status);
    }
    // Takes over the text for the rest of main and frees it with delete[]. Being declared before
    // grid, the filter and the writer, it is destroyed after them.
    std::unique_ptr<char[]> owned(wkt);
    const ZVIGeoCoord source(*reader->getGeoCoord());
    // Only the target coordinate system is filled in beforehand; the geometry call receives grid,
    // width and height by pointer to complete them.
    ZVIGeoCoord grid;
    grid.setWKT(wkt);
    int32_t width = 0, height = 0;
    if (ZVStatus status = zvComputeWarpOutputGeometry(int32_t(reader->getWidth()),
                                                      int32_t(reader->getHeight()), source, nullptr,
                                                      &grid, false, 1.0, false, &width, &height)) {
        return fail("output geometry", status);
    }
    if (!warp) {
        // The grid's X and Y are the centre of the upper left pixel, while -te wants the outer
        // edges as xmin ymin xmax ymax, hence the half pixel. With X 100.5, Y 199.5, resolutions 1
        // and -1 and 10 x 20 pixels, left is 100 and top 200, and the line reads -te 100 180 110
        // 200 -ts 10 20. The 17 digits let each double be read back exactly.
        const double left = grid.getX() - grid.getXRes() / 2;
        const double top = grid.getY() - grid.getYRes() / 2;
        std::printf("-te %.17g %.17g %.17g %.17g -ts %d %d\n", left, top + height * grid.getYRes(),
                    left + width * grid.getXRes(), top, width, height);
        return 0;
    }
    const int32_t kind = argc > 5 ? std::atoi(argv[5]) : ZVI_WARP_BILINEAR;
    const uint32_t stripRows = argc > 6 ? uint32_t(std::atoi(argv[6])) : 256;
    const int32_t threads = argc > 7 ? std::atoi(argv[7]) : 1;
    ZVIRef<ZVIGDALWarpFilter> filter(ZVIGDALWarpFilter::create());
    if (!filter) {
        return fail("warp filter", ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = filter->initialize(reader.get(), source, grid, width, height, kind,
                                             ZVIGDALWarpFilter::kDefaultErrorThreshold, nullptr,
                                             true, ZVIBaseWarpFilter::kDefaultLevelBias)) {
        return fail("warp filter", status);
    }
    // What the programs' -j does: limit the pool the filter's bands run in.
    std::unique_ptr<tbb::global_control> limit;
    // The limit applies only while the global_control object lives, so its pointer is declared
    // outside this block and lasts through the write. With 0 no object is made and oneTBB keeps
    // its own default.
    if (threads > 0) {
        limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                      static_cast<std::size_t>(threads));
    }
    if (ZVStatus status = filter->setStripHeight(stripRows)) {
        return fail("strip height", status);
    }
    TIFFImageWriter writer(true);
    if (ZVStatus status = writer.initialize(filter.get())) {
        return fail("writer", status);
    }
    // Classic TIFF has 32-bit offsets and ends at 4 GB, which a large output grid can exceed.
    writer.setAllowBigTIFF(true);
    if (ZVStatus status = writer.setOutputFile(argv[4])) {
        return fail(argv[4], status);
    }
    // Covers the whole output grid at magnification 1. The writer's source is the filter, whose
    // source is the reader, so the time of this call includes reading, warping and writing.
    if (ZVStatus status = writer.write(ZVIScene(0, 0, width, height, 1.0))) {
        return fail("write", status);
    }
    // The counters are read after the write so that they include its work. The thread figure is
    // the limit in force, so a request for 0 prints the actual default.
    std::printf("output %d x %d, strips of %u rows, %zu threads, transformer sets made: "
                "%lld (one read), copies for bands at once: %zu\n",
                width, height, stripRows,
                tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism),
                static_cast<long long>(filter->getTransformerCreations()),
                filter->getTransformerCopies());
    return 0;
}
