// What the legacy-format fuzz targets share: the input as an opened memory
// stream, and a whole-image read when the image is small.
#pragma once

#include "formats/legacy/Image.h"
#include "support/ZVIOStreamUtils.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

inline std::unique_ptr<ZVIOStreamInf> fuzzInputStream(const uint8_t* data, size_t size) {
    ZVIOStreamInf* stream = nullptr;
    static const uint8_t kEmpty = 0;
    if (zvCreateMemStreamFromBytes(&stream, size > 0 ? data : &kEmpty, size) != 0) {
        return nullptr;
    }
    return std::unique_ptr<ZVIOStreamInf>(stream);
}

// Reads the whole image and a one-pixel corner through the 8- and 16-bit
// region reads, when it holds at most a few megabytes.
inline void fuzzReadRegions(Image& image) {
    const int64_t pixels = int64_t(image.getWidth()) * image.getHeight();
    if (pixels <= 0 || pixels * image.getNumBands() > (int64_t{4} << 20)) {
        return;
    }
    std::vector<uint8_t> planes(size_t(pixels) * size_t(image.getNumBands()) * 2);
    const ImageRect whole{0, image.getWidth() - 1, 0, image.getHeight() - 1};
    const ImageRect corner{image.getWidth() - 1, image.getWidth() - 1, image.getHeight() - 1,
                           image.getHeight() - 1};
    for (const ImageRect& rect : {whole, corner}) {
        (void)image.read8BitRegion(rect, planes.data());
        (void)image.read16BitRegion(rect, planes.data());
    }
}

} // namespace Zenvarlabs
