// Fixtures of the TIFF reader tests: pattern images written through GDAL,
// variants made from them with the GDAL and libtiff command-line tools, and
// the pixels GDAL itself decodes from a file, to compare with the reader's.
#pragma once

#include "core/ZVIImageStage.h"
#include "core/ZVIScene.h"

#include <gdal.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs::tifftest {

// True when gdal_translate, tiffset and tiffcp can be run.
bool toolsAvailable();

// Runs a shell command; its exit status, with stdout and stderr in *output.
int run(const std::string& command, std::string* output = nullptr);
// The text in single quotes for the shell.
std::string quote(const std::string& text);

// The pattern value of a pixel: varied over the whole range 0..maxValue
// (integers) or over about -1400..1400 (floats; signed types go negative).
double patternValue(GDALDataType type, double maxValue, int band, int col, int row);

// An uncompressed, striped TIFF of the pattern written by GDAL.
void writePatternSource(const std::string& path, int width, int height, int bands,
                        GDALDataType type, double maxValue);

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

// What GDAL decodes from the file (a window of it when width is not 0).
Raster decodeWithGdal(const std::string& path, int col = 0, int row = 0, int width = 0,
                      int height = 0);
// The colour table of the file's first band, as {red, green, blue} entries.
std::vector<std::array<int, 3>> gdalColorTable(const std::string& path);

// The scene read through the stage protocol strip by strip with the stage's
// own strip height, into a buffer of the stage's properties (or of the listed
// image bands, in that order). *status gets the first failure.
Raster readScene(ZVIImageStage& stage, const ZVIScene& scene, ZVStatus* status,
                 const std::vector<uint16_t>& bands = {});

} // namespace Zenvarlabs::tifftest
