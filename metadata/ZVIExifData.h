// The "exif" blob that images pass between stages: a complete TIFF structure
// (header, first directory and its Exif, GPS and Interoperability
// sub-directories) with the few operations the system performs on it.
#pragma once

#include "metadata/ZVIIFD.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace Zenvarlabs {

constexpr uint16_t ZVI_TIFFTAG_ORIENTATION = 274;
constexpr uint16_t ZVI_TIFFTAG_XRESOLUTION = 282;
constexpr uint16_t ZVI_TIFFTAG_YRESOLUTION = 283;
constexpr uint16_t ZVI_TIFFTAG_RESOLUTIONUNIT = 296;
constexpr uint16_t ZVI_EXIFTAG_PIXEL_X_DIMENSION = 40962;
constexpr uint16_t ZVI_EXIFTAG_PIXEL_Y_DIMENSION = 40963;

// A resolution (pixels per unit) is a finite number above 0 that a float
// holds; anything else (the NaN of a 0/0 rational or of text, an infinity,
// 0, a negative number) is no resolution: readers take none from it and
// writers write none.
inline bool zvIsResolution(double value) {
    return value > 0.0 && value <= static_cast<double>(std::numeric_limits<float>::max());
}

class ZVIExifData {
public:
    ZVIExifData() = default;
    ZVIExifData(const ZVIExifData&) = delete;
    ZVIExifData& operator=(const ZVIExifData&) = delete;

    // Null until a structure is read or built.
    ZVIIFD* getDirectory() const { return directory_.get(); }

    // Replaces the directory by the structure at the stream's position: 1 for
    // a stream without a TIFF structure, 50512 for a bad read (the directory
    // then holds what was read).
    [[nodiscard]] int32_t readFromStream(ZVIOStreamInf* stream);
    // Replaces the directory by the Exif-relevant entries of a TIFF file's
    // first directory; 3 when it has no Exif pointer.
    [[nodiscard]] int32_t initFromTiffDirectory(const ZVIIFD& source);
    // The structure in classic TIFF form from position 0; 4 without a directory.
    [[nodiscard]] int32_t writeToStream(ZVIOStreamInf* stream, bool bigEndian);

    // The Orientation value 1 to 8; -1 when absent or not a number.
    int getOrientation() const;
    // 3 outside 1 to 8; 1 is not stored when the block has no orientation.
    [[nodiscard]] int32_t setOrientation(uint32_t orientation);
    // Unit codes: 1 none, 2 inch, 3 centimetre, 0 anything else.
    [[nodiscard]] int32_t getResolution(float* x, float* y, int32_t* unit) const;
    [[nodiscard]] int32_t setResolution(float x, float y, uint32_t unit);
    // Exchanges PixelXDimension and PixelYDimension after a transposition.
    [[nodiscard]] int32_t swapPixelDimensions();

private:
    std::unique_ptr<ZVIIFD> directory_;
};

} // namespace Zenvarlabs
