// Tiles for mosaic tests: 8-bit images placed on a map grid, written as TG3
// files by the test encoder (position in the image properties, or a world
// file) and as GeoTIFF files through gdal_translate; float members with holes
// of their declared no-data value as Imagine files; the GDAL mosaic of such
// tiles (gdalbuildvrt + gdal_translate) and rasters read back with GDAL.
#pragma once

#include <cstdint>
#include <functional>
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

// A float member of a mosaic: one float32 band on the UTM 18N grid of
// 10-metre pixels whose upper-left corner lies `column` pixels right of
// (500000, 4500000). It declares its no-data value (NaN too), which its holes
// hold; every other pixel holds base + x + y / 2.
struct ZVTestFloatMember {
    int column = 0;
    int width = 0;
    int height = 0;
    double noData = 0.0;
    double base = 0.0;
    // Whether the member's pixel (x, y) is a hole.
    std::function<bool(int, int)> hole;

    double value(int x, int y) const { return hole(x, y) ? noData : base + x + y / 2.0; }
};

// The member as an Imagine (HFA) file, its no-data value as gdal_translate
// -a_nodata writes it ("nan" for NaN). False on failure.
bool zvTestWriteFloatMember(const ZVTestFloatMember& member, const std::string& path);

// The two members of the mosaics of a float member declaring NaN, each
// width x height: the first declares -9999 and has holes scattered, the
// second declares NaN, lies `overlap` columns over the first's right edge
// and has holes scattered and in blocks.
std::vector<ZVTestFloatMember> zvTestNumberAndNaNMembers(int width, int height, int overlap);

// What the mosaic of the members (each over those before it where it holds
// data, all from row 0) holds at pixel (col, row) of the grid from column 0:
// the last member's there that holds data, else `fill`.
double zvTestFloatMosaicValue(const std::vector<ZVTestFloatMember>& members, int col, int row,
                              double fill);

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
