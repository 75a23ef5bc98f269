// The pixel layout a TIFF image is delivered in, derived from the tags of its
// directory: data type, bands, colour space with alpha, precision, the colour
// map of palette images and how samples must be turned into pixels
// (MinIsWhite inversion, palette expansion, JPEG colour conversion).
#pragma once

#include "core/ZVIPixel.h"
#include "core/ZVIPixelLookupTable.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <memory>
#include <vector>

typedef struct tiff TIFF;

namespace Zenvarlabs {

// The directory values the pixel layout depends on, with the defaults of
// absent tags.
struct ZVTIFFPixelTags {
    uint32_t bitsPerSample = 1;
    uint32_t sampleFormat = 1;
    uint32_t samplesPerPixel = 1;
    // Min-is-black when the tag is missing, as libtiff and GDAL read it.
    uint32_t photometric = 1;
    uint32_t compression = 1;
    uint32_t inkSet = 1;
    std::vector<uint16_t> extraSamples;
    // Red, green and blue entries of the colour map (2^bits each), empty
    // when the file has none.
    std::vector<uint16_t> colorMap[3];

    // The values of an open handle's current directory.
    static ZVTIFFPixelTags fromHandle(TIFF* tiff);
};

struct ZVTIFFPixelFormat {
    // Bands, data type, colour space (with alpha bits) and precision.
    ZVIPixel props;
    // Photometric 0: samples are inverted when decoded.
    bool minIsWhite = false;
    // Colour map of a palette image (RGB uint8 entries), else null.
    std::unique_ptr<ZVIPixelLookupTable> lookupTable;
    // A palette whose colours differ: sample 0 is looked up into bands 0-2,
    // and band i >= 3 takes sample i - 2.
    bool expandedPalette = false;
    // YCbCr JPEG data that libtiff must convert to RGB.
    bool needsJpegRgbConversion = false;
};

// The data type of a sample format and width; 7341 for widths the reader
// cannot deliver whole (integers of 17-24 or more than 32 bits, floats other
// than 32 and 64 bits), 7346 for an unknown sample format.
[[nodiscard]] ZVStatus tiffDataTypeOf(uint32_t sampleFormat, uint32_t bits, ZVIDataType* dataType);

// The layout of an image with these tags: 7341 and 7346 as above, 7339 for an
// unsupported photometric interpretation, 7014 for a palette without colour
// map, 7333 for a palette of more than 8 bits, 7344 for fewer samples than
// the colour space needs, 8 when memory runs out. The status record is set.
[[nodiscard]] ZVStatus tiffDerivePixelFormat(const ZVTIFFPixelTags& tags,
                                             ZVTIFFPixelFormat* format);

} // namespace Zenvarlabs
