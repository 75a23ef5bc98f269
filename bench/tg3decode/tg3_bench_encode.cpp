// Builds the decode benchmark's input: the source GeoTIFF tiled to the
// requested size, written as a PPM (the baselines' input) and coded
// losslessly as TG4 by the test-only whole-image encoder.
//
//     tg3_bench_encode SOURCE.tif SIZE OUT.ppm OUT.tg4
#include "common/tessara/ZVTestTG3ImageEncoder.h"

#include <gdal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

using namespace Zenvarlabs;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s SOURCE.tif SIZE OUT.ppm OUT.tg4\n", argv[0]);
        return 2;
    }
    const int32_t size = std::atoi(argv[2]);
    GDALAllRegister();
    GDALDatasetH source = GDALOpen(argv[1], GA_ReadOnly);
    if (source == nullptr || GDALGetRasterCount(source) < 3 || size <= 0) {
        std::fprintf(stderr, "cannot read %s as a 3-band image\n", argv[1]);
        return 1;
    }
    const int width = GDALGetRasterXSize(source);
    const int height = GDALGetRasterYSize(source);
    std::vector<uint8_t> tile(size_t(width) * height * 3);
    int bands[] = {1, 2, 3};
    if (GDALDatasetRasterIO(source, GF_Read, 0, 0, width, height, tile.data(), width, height,
                            GDT_Byte, 3, bands, 3, width * 3, 1) != CE_None) {
        std::fprintf(stderr, "cannot read the pixels of %s\n", argv[1]);
        return 1;
    }
    GDALClose(source);

    // Plain repetition of the tile.
    std::vector<uint8_t> interleaved(size_t(size) * size * 3);
    std::vector<std::vector<int32_t>> planes(3, std::vector<int32_t>(size_t(size) * size));
    for (int32_t y = 0; y < size; ++y) {
        const uint8_t* row = &tile[size_t(y % height) * width * 3];
        for (int32_t x = 0; x < size; ++x) {
            for (int b = 0; b < 3; ++b) {
                const uint8_t v = row[size_t(x % width) * 3 + b];
                interleaved[(size_t(y) * size + x) * 3 + b] = v;
                planes[b][size_t(y) * size + x] = v;
            }
        }
    }
    {
        std::ofstream ppm(argv[3], std::ios::binary);
        ppm << "P6\n" << size << " " << size << "\n255\n";
        ppm.write(reinterpret_cast<const char*>(interleaved.data()),
                  std::streamsize(interleaved.size()));
        if (!ppm) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 1;
        }
    }
    interleaved.clear();
    interleaved.shrink_to_fit();

    ZVTestImageEncoding encoding;
    encoding.width = size;
    encoding.height = size;
    encoding.bands = 3;
    encoding.bitsPerSample = 8;
    encoding.levels = 6;
    encoding.subblockSize = 64;
    encoding.yiq = true;
    encoding.tg4 = true;
    encoding.threads = int(std::max(1u, std::thread::hardware_concurrency()));
    const ZVTestEncodedImage encoded = zvTestEncodeTG3Image(encoding, std::move(planes));
    if (encoded.file.empty()) {
        std::fprintf(stderr, "the encoder refused the image\n");
        return 1;
    }
    std::ofstream tg4(argv[4], std::ios::binary);
    tg4.write(reinterpret_cast<const char*>(encoded.file.data()),
              std::streamsize(encoded.file.size()));
    return tg4 ? 0 : 1;
}
