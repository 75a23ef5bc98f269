// Status codes of the TIFF and GeoTIFF readers (image module range).
#pragma once

#include "core/ZVIImageReader.h"
#include "support/ZVStatus.h"

namespace Zenvarlabs {

class ZVTIFFClientHandle;

// "cannot open file - %F"
constexpr ZVStatus ZVI_STS_TIFFRead_CannotOpenFile = ZVI_STS_Image_CannotOpenFile;
// "cannot read file": a palette without colour map, an empty block, a block
// that reads short without a library message, sizes the file cannot hold.
constexpr ZVStatus ZVI_STS_TIFFRead_CannotReadFile = ZVI_STS_Image_CannotReadFile;
// "TIFF: unsupported CLUT - not 8-bit": palettes of more than 8 bits.
constexpr ZVStatus ZVI_STS_TIFFRead_UnsupportedPalette = 7333;
// "TIFF: unsupported format - colorspace"
constexpr ZVStatus ZVI_STS_TIFFRead_UnsupportedColorSpace = 7339;
// "TIFF: unsupported format - planar configuration %d"
constexpr ZVStatus ZVI_STS_TIFFRead_UnsupportedPlanarConfig = 7340;
// "TIFF: unsupported format - bits per sample"
constexpr ZVStatus ZVI_STS_TIFFRead_UnsupportedBitsPerSample = 7341;
// "TIFF: unsupported format - number of bands": fewer samples than the
// colour space needs.
constexpr ZVStatus ZVI_STS_TIFFRead_UnsupportedBandCount = 7344;
// "TIFF: internal error": sample formats, packed widths and MinIsWhite data
// the reader cannot handle.
constexpr ZVStatus ZVI_STS_TIFFRead_InternalError = 7346;
// "TIFF: internal error - %s": libtiff's own message.
constexpr ZVStatus ZVI_STS_TIFFRead_LibraryError = 7349;

// Takes libtiff's last error from the handle and records it: 7349 with the
// message, or `otherwise` when libtiff reported nothing.
ZVStatus tiffTakeLibraryError(ZVTIFFClientHandle& tiff, ZVStatus otherwise);

} // namespace Zenvarlabs
