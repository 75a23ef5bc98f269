// Pixel files for the JPEG, PNG and BMP tests: binary PNM written from a
// pattern and read back, and a whole image read through a stage.
#pragma once

#include "core/ZVIImageStage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs::jpegtest {

// Band-sequential uint8 pixels.
struct Image {
    int width = 0;
    int height = 0;
    int bands = 0;
    std::vector<uint8_t> samples;
    uint8_t at(int band, int col, int row) const {
        return samples[(static_cast<std::size_t>(band) * height + row) * width + col];
    }
};

// A plain function: called for every sample of images of millions.
using SampleFunction = uint8_t (*)(int band, int col, int row);

// A smooth pattern that JPEG keeps close.
uint8_t smoothSample(int band, int col, int row);

// P5 (1 band) or P6 (3 bands).
void writePnm(const std::string& path, int width, int height, int bands, SampleFunction sample);
Image readPnm(const std::string& path);
// The stage's whole image at full size, strip by strip; *status gets the
// first failure.
Image readStage(ZVIImageStage& stage, ZVStatus* status);
// djpeg's decoding of the file; with `warns`, djpeg must have warned about
// the data (its exit status 2) and decoded it all the same.
Image djpeg(const std::string& path, bool warns = false);

} // namespace Zenvarlabs::jpegtest
