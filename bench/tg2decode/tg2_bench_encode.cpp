// Builds the TG2 decode benchmark's input: the source GeoTIFF tiled to the
// requested size, written as a PPM (the baseline's input) and coded as TG2 by
// the test-only 9/7 analysis, quantiser and writer: RGB to YIQ, `LEVELS`
// levels, one quantiser step for every subband.
//
//     tg2_bench_encode SOURCE.tif SIZE LEVELS STEP OUT.ppm OUT.tg2
//
// With --psnr it compares two 3-band 8-bit images instead (the source PPM and
// a decoded copy, anything GDAL reads) and prints their PSNR in dB:
//
//     tg2_bench_encode --psnr SOURCE.ppm DECODED
#include "common/tessara/ZVTestTG2Forward97.h"
#include "common/tessara/ZVTestTG2Writer.h"

#include <gdal.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

using namespace Zenvarlabs;

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// The decoder's YIQ to RGB factors; the forward transform is their inverse.
Matrix rgbToYiq() {
    const Matrix yiqToRgb = {{{1.0, 0.9452160596847534, 0.6327160596847534},
                              {1.0, -0.28935185074806213, -0.6018518805503845},
                              {1.0, -1.0995370149612427, 1.7129629850387573}}};
    const auto& m = yiqToRgb;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix inverse{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Cofactor of (c, r), divided by the determinant.
            const int r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
            inverse[r][c] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
    }
    return inverse;
}

// The three bands of an image GDAL reads, pixel-interleaved 8-bit.
bool readRgb(const char* path, int* width, int* height, std::vector<uint8_t>* pixels) {
    GDALDatasetH dataset = GDALOpen(path, GA_ReadOnly);
    if (dataset == nullptr || GDALGetRasterCount(dataset) < 3) {
        if (dataset != nullptr) {
            GDALClose(dataset);
        }
        return false;
    }
    *width = GDALGetRasterXSize(dataset);
    *height = GDALGetRasterYSize(dataset);
    pixels->resize(size_t(*width) * *height * 3);
    int bands[] = {1, 2, 3};
    const bool read =
        GDALDatasetRasterIO(dataset, GF_Read, 0, 0, *width, *height, pixels->data(), *width,
                            *height, GDT_Byte, 3, bands, 3, *width * 3, 1) == CE_None;
    GDALClose(dataset);
    return read;
}

int comparePsnr(const char* sourcePath, const char* decodedPath) {
    int w0 = 0, h0 = 0, w1 = 0, h1 = 0;
    std::vector<uint8_t> source, decoded;
    if (!readRgb(sourcePath, &w0, &h0, &source) || !readRgb(decodedPath, &w1, &h1, &decoded) ||
        w0 != w1 || h0 != h1) {
        std::fprintf(stderr, "cannot compare %s with %s\n", sourcePath, decodedPath);
        return 1;
    }
    double squared = 0;
    for (size_t i = 0; i < source.size(); ++i) {
        const double d = double(source[i]) - double(decoded[i]);
        squared += d * d;
    }
    const double mse = squared / double(source.size());
    std::printf("%.2f\n", 10.0 * std::log10(255.0 * 255.0 / std::max(mse, 1e-12)));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    GDALAllRegister();
    if (argc == 4 && std::string_view(argv[1]) == "--psnr") {
        return comparePsnr(argv[2], argv[3]);
    }
    if (argc != 7) {
        std::fprintf(stderr,
                     "usage: %s SOURCE.tif SIZE LEVELS STEP OUT.ppm OUT.tg2\n"
                     "       %s --psnr SOURCE.ppm DECODED\n",
                     argv[0], argv[0]);
        return 2;
    }
    const int32_t size = std::atoi(argv[2]);
    const int32_t levels = std::atoi(argv[3]);
    const float step = float(std::atof(argv[4]));
    int width = 0, height = 0;
    std::vector<uint8_t> tile;
    if (size <= 0 || levels <= 0 || !(step > 0.0f) || !readRgb(argv[1], &width, &height, &tile)) {
        std::fprintf(stderr, "cannot read %s as a 3-band image (or bad size, levels, step)\n",
                     argv[1]);
        return 1;
    }

    // Plain repetition of the tile, written as the baseline's PPM and turned
    // into Y, I, Q planes for the analysis.
    const Matrix forward = rgbToYiq();
    std::vector<std::vector<float>> planes(3, std::vector<float>(size_t(size) * size));
    {
        std::ofstream ppm(argv[5], std::ios::binary);
        ppm << "P6\n" << size << " " << size << "\n255\n";
        std::vector<uint8_t> row(size_t(size) * 3);
        for (int32_t y = 0; y < size; ++y) {
            const uint8_t* source = &tile[size_t(y % height) * width * 3];
            for (int32_t x = 0; x < size; ++x) {
                const uint8_t* rgb = &source[size_t(x % width) * 3];
                for (int b = 0; b < 3; ++b) {
                    row[size_t(x) * 3 + b] = rgb[b];
                    planes[b][size_t(y) * size + x] = float(
                        forward[b][0] * rgb[0] + forward[b][1] * rgb[1] + forward[b][2] * rgb[2]);
                }
            }
            ppm.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
        }
        if (!ppm) {
            std::fprintf(stderr, "cannot write %s\n", argv[5]);
            return 1;
        }
    }
    tile.clear();
    tile.shrink_to_fit();

    // Each band analysed and quantised in turn, its plane freed once done.
    std::vector<std::vector<std::vector<int32_t>>> coefficients(size_t(levels) * 3 + 1);
    for (auto& plane : planes) {
        auto subbands = zvTestTG2Analyse(plane, size, size, levels);
        plane.clear();
        plane.shrink_to_fit();
        zvTestTG2Quantise(subbands, step);
        for (size_t k = 0; k < subbands.size(); ++k) {
            coefficients[k].push_back(std::move(subbands[k].quantised));
        }
    }
    constexpr int32_t kBlockSize = 128;
    constexpr int32_t kSubblockSize = 16;
    ZVTestTG2Image image = zvTestTG2FromSubbands(size, size, uint32_t(levels), 3, coefficients,
                                                 step, kBlockSize, kSubblockSize);
    coefficients.clear();
    const ZVTestTG2File file = zvTestWriteTG2(image);
    std::ofstream out(argv[6], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
    out.close();
    if (!out || file.bytes.empty()) {
        std::fprintf(stderr, "cannot write %s\n", argv[6]);
        return 1;
    }
    return 0;
}
