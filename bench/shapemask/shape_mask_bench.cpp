// Renders the polygons of a vector file as a byte mask (255 inside, 0
// outside) on a grid of 1-unit pixels, strip by strip through the shape
// database's mask source, and writes it as raw bytes: the job gdal_rasterize
// does for bench/gdal_shape_bench.sh.
//
//   shape_mask_bench <vector file> <west> <north> <columns> <rows> <strip rows> <raw output>
#include "core/ZVIRef.h"
#include "formats/shape/ZVIShapeDB.h"
#include "support/ZVStatus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace Zenvarlabs;

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s file west north columns rows strip-rows raw-output\n",
                     argv[0]);
        return 2;
    }
    const double west = std::atof(argv[2]);
    const double north = std::atof(argv[3]);
    const int32_t cols = std::atoi(argv[4]);
    const int32_t rows = std::atoi(argv[5]);
    const int32_t strip = std::atoi(argv[6]);
    const auto start = std::chrono::steady_clock::now();

    ZVIRef<ZVIShapeDB> shapes(ZVIShapeDB::create());
    if (ZVStatus status = shapes->open(ZVFileSpec(argv[1], ZVFileSpec::kUTF8), false)) {
        std::fprintf(stderr, "%s\n", zvStatusMessage(status));
        return 1;
    }
    // Pixel centres half a unit inside the corner.
    if (ZVStatus status = shapes->setGeoCoord(
            ZVIGeoCoord(west + 0.5, north - 0.5, 1.0, -1.0, 0.0, 0.0, nullptr))) {
        std::fprintf(stderr, "%s\n", zvStatusMessage(status));
        return 1;
    }
    std::FILE* out = std::fopen(argv[7], "wb");
    if (out == nullptr) {
        std::perror(argv[7]);
        return 1;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(cols) * strip);
    double covered = 0.0;
    for (int32_t top = 0; top < rows; top += strip) {
        const int32_t height = std::min(strip, rows - top);
        ZVIMask mask;
        if (ZVStatus status = shapes->getMask(ZVIScene(0, top, cols, height, 1.0), &mask)) {
            std::fprintf(stderr, "%s\n", zvStatusMessage(status));
            return 1;
        }
        covered += mask.getArea();
        std::memset(bytes.data(), 0, bytes.size());
        for (int32_t r = 0; r < height; ++r) {
            const ZVIRunList* runs = mask.getRow(static_cast<uint32_t>(r));
            for (uint32_t i = 0; runs != nullptr && i < runs->getCount(); ++i) {
                const ZVIRun& run = runs->getRuns()[i];
                std::memset(bytes.data() + static_cast<std::size_t>(r) * cols + run.first, 255,
                            static_cast<std::size_t>(run.last - run.first + 1));
            }
        }
        if (std::fwrite(bytes.data(), 1, static_cast<std::size_t>(cols) * height, out) !=
            static_cast<std::size_t>(cols) * height) {
            std::perror(argv[7]);
            return 1;
        }
    }
    std::fclose(out);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("covered %.0f pixels in %.3f s\n", covered, seconds);
    return 0;
}
