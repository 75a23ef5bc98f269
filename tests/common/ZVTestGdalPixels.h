// Pixels through GDAL's own API, as the independent side of reader and
// writer tests: a pattern image GDAL writes as a striped TIFF, and what GDAL
// decodes from a file, as doubles.
#pragma once

#include <gdal.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace Zenvarlabs::gdalpixels {

// Pixels as doubles, band-sequential.
struct Raster {
    int width = 0;
    int height = 0;
    int bands = 0;
    std::vector<double> values;

    double at(int band, int col, int row) const {
        return values[(static_cast<std::size_t>(band) * height + row) * width + col];
    }
    double& at(int band, int col, int row) {
        return values[(static_cast<std::size_t>(band) * height + row) * width + col];
    }
};

// The pattern value of a pixel: varied over the whole range 0..maxValue
// (integers) or over about -1400..1400 (floats; signed types go negative).
double patternValue(GDALDataType type, double maxValue, int band, int col, int row);

// An uncompressed, striped TIFF of the pattern written by GDAL.
void writePatternSource(const std::string& path, int width, int height, int bands,
                        GDALDataType type, double maxValue);

// What GDAL decodes from the file (a window of it when width is not 0).
Raster decodeWithGdal(const std::string& path, int col = 0, int row = 0, int width = 0,
                      int height = 0);

// The colour table of the file's first band, as {red, green, blue} entries.
std::vector<std::array<int, 3>> gdalColorTable(const std::string& path);

} // namespace Zenvarlabs::gdalpixels
