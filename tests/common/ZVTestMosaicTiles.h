// Tiles for mosaic tests: 8-bit images placed on a map grid, written as TG3
// files by the test encoder (position in the image properties, or a world
// file) and as GeoTIFF files through gdal_translate; the GDAL mosaic of such
// tiles (gdalbuildvrt + gdal_translate) and rasters read back with GDAL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {

struct ZVTestMosaicTile {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bands = 1;
    // Map position of the centre of the upper-left pixel, and the pixel size
    // (square pixels, north up).
    double x = 0.0;
    double y = 0.0;
    double resolution = 1.0;
    // Band-planar, row-major samples 0..255.
    std::vector<std::vector<int32_t>> planes;
};

// A tile of pseudo-random samples (each seed its own image).
ZVTestMosaicTile zvTestMakeTile(int32_t width, int32_t height, uint16_t bands, double x, double y,
                                double resolution, uint32_t seed);

// A TG3 file of the tile, lossless, 2 levels: with the position in the image
// properties, or (withWorldFile) none in the file and a world file beside it
// (".t3w" beside a ".tg3"). False when encoding fails.
bool zvTestWriteTessaraTile(const ZVTestMosaicTile& tile, const std::string& path,
                            bool withWorldFile = false);
// The TG3 file's bytes (position in the image properties).
std::vector<uint8_t> zvTestTessaraTileBytes(const ZVTestMosaicTile& tile);

// A GeoTIFF of the tile (made from a PNM file by gdal_translate).
bool zvTestWriteGeoTiffTile(const ZVTestMosaicTile& tile, const std::string& path);

// gdalbuildvrt (-resolution highest, later tiles over earlier ones) and
// gdal_translate to a TIFF, optionally reduced by a power of two (1 = none)
// with nearest-neighbour sampling.
bool zvTestGdalMosaic(const std::vector<std::string>& tiffs, const std::string& output,
                      int reduction = 1);

struct ZVTestRaster {
    int width = 0;
    int height = 0;
    // Band-planar, row-major.
    std::vector<std::vector<int32_t>> planes;

    bool operator==(const ZVTestRaster&) const = default;
};

// Empty (width 0) when GDAL cannot open the file.
ZVTestRaster zvTestReadRaster(const std::string& path);

} // namespace Zenvarlabs
