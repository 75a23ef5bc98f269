// The numbers of the GeoTIFF tags, apart from the key conversions so that
// readers of the key directory need not include them.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

// The GeoTIFF tags.
constexpr uint16_t ZVI_TIFFTAG_MODEL_PIXEL_SCALE = 33550;
constexpr uint16_t ZVI_TIFFTAG_INTERGRAPH_MATRIX = 33920;
constexpr uint16_t ZVI_TIFFTAG_MODEL_TIEPOINT = 33922;
constexpr uint16_t ZVI_TIFFTAG_MODEL_TRANSFORMATION = 34264;
constexpr uint16_t ZVI_TIFFTAG_GEO_KEY_DIRECTORY = 34735;
constexpr uint16_t ZVI_TIFFTAG_GEO_DOUBLE_PARAMS = 34736;
constexpr uint16_t ZVI_TIFFTAG_GEO_ASCII_PARAMS = 34737;

} // namespace Zenvarlabs
