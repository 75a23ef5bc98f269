/*
 * Gives Image its refusing default region reads and holds the routine that turns pixel-interleaved
 * rows into band planes. The 8-bit and 16-bit entry points share one template, which fetches a row
 * at a time through zvLegacyReadAt and spreads its samples over the planes by the requested order.
 * The stream must already be open, and it is left open. A failure part way leaves the rows read so
 * far in the caller's planes.
 */
#include "formats/legacy/Image.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cstring>
#include <new>
#include <vector>

namespace Zenvarlabs {

Image::~Image() = default;

ZVStatus Image::readFloatRegion(const ImageRect&, void*) {
    return zvReportStatus(ZVI_STS_Legacy_NoFloatRegion);
}

ZVStatus Image::read16BitRegion(const ImageRect&, void*) {
    return zvReportStatus(ZVI_STS_Legacy_No16BitRegion);
}

ZVStatus Image::read8BitRegion(const ImageRect&, void*) {
    return zvReportStatus(ZVI_STS_Legacy_No8BitRegion);
}

ZVStatus Image::writeMetadata(ZVIMetadataDatabase&) {
    return ZVI_STS_Success;
}

// The image keeps its own copy of the pixel. The copy is made before the old background is
// replaced, so the old one survives every failure here.
ZVStatus Image::setBackgroundPixel(const ZVIPixel& pixel) {
    if (pixel.getColorSpace() != colorSpace_) {
        return zvReportStatus(7004);
    }
    if (pixel.getNumBands() != numBands_) {
        return zvReportStatus(7005);
    }
    try {
        background_ = std::make_unique<ZVIPixel>(pixel);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

// The seek is absolute, so the result does not depend on where an earlier read left the stream.
// After a short read the buffer may be partly filled.
ZVStatus zvLegacyReadAt(ZVIOStreamInf& stream, int64_t offset, void* bytes, uint32_t count) {
    if (ZVStatus status = stream.seek(offset, ZVIO_SEEK_START); status != ZVI_STS_Success) {
        return zvReportStatus(status);
    }
    if (stream.read(bytes, count) != count) {
        return zvReportStatus(ZVI_STS_Image_CannotReadFile);
    }
    return ZVI_STS_Success;
}

namespace {

template <typename T>
[[nodiscard]] ZVStatus readInterleaved(ZVIOStreamInf& stream, const ImageRect& rect,
                                       int32_t imageWidth, int32_t bands, int64_t dataOffset,
                                       void* planes, InterleaveOrder order, int64_t rowLength) {
    constexpr int64_t s = sizeof(T);
    // The last row is not compared with anything, since no image height is passed; LANImage and
    // SunRastImage check it before they call.
    if (bands < 1 || rect.firstCol < 0 || rect.firstRow < 0 || rect.width() < 1 ||
        rect.height() < 1 || rect.lastCol >= imageWidth) {
        return zvReportStatus(ZVI_STS_Image_CannotReadFile);
    }
    // These orders take sample 3 of each pixel, which exists only with four bands.
    if ((order == kInterleaveXRGB || order == kInterleaveXBGR) && bands != 4) {
        return zvReportStatus(ZVI_STS_Legacy_IncorrectLayout);
    }
    const int64_t w = rect.width();
    const int64_t h = rect.height();
    if (rowLength == 0) {
        rowLength = int64_t(imageWidth) * bands * s;
    }
    // The limit is tested before the size is narrowed to the 32-bit count of the read.
    const int64_t rowBytes = w * bands * s;
    if (rowBytes > INT32_MAX) {
        return zvReportStatus(ZVI_STS_Image_CannotReadFile);
    }
    auto* out = static_cast<T*>(planes);
    std::vector<T> row;
    try {
        if (order != kInterleaveSingle) {
            row.resize(std::size_t(w) * bands);
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // Counted in samples, not bytes, because out is a T pointer.
    const std::size_t plane = std::size_t(w) * std::size_t(h);
    for (int64_t r = 0; r < h; ++r) {
        // With 1-byte samples, 3 bands, rows of 30 bytes and data from 32 on, row 2 and column 4
        // give 32 + 60 + 12 = 104.
        const int64_t at = dataOffset + (rect.firstRow + r) * rowLength + rect.firstCol * bands * s;
        // The direct path advances w samples per row, so kInterleaveSingle presumes bands is 1.
        T* target = order == kInterleaveSingle ? out + r * w : row.data();
        if (ZVStatus status = zvLegacyReadAt(stream, at, target, uint32_t(rowBytes));
            status != ZVI_STS_Success) {
            return status;
        }
        if (order == kInterleaveSingle) {
            continue;
        }
        // Band k of the output takes sample map[k] of each pixel.
        int32_t map[3] = {0, 1, 2};
        int32_t outBands = 3;
        switch (order) {
        case kInterleaveBGR:
            map[0] = 2;
            map[2] = 0;
            break;
        case kInterleaveXRGB:
            // A pixel stored as 9, 1, 2, 3 gives 1, 2 and 3 to planes 0, 1 and 2; the 9 is
            // dropped.
            map[0] = 1;
            map[1] = 2;
            map[2] = 3;
            break;
        case kInterleaveXBGR:
            map[0] = 3;
            map[1] = 2;
            map[2] = 1;
            break;
        case kInterleaveRGB:
            break;
        default:
            // Zero marks band order, where every band is copied and map is not used.
            outBands = 0;
            break;
        }
        // The map reaches sample 2, so fewer than three bands would take samples of the next
        // pixel. More than three are accepted, and the extra ones are left out.
        if ((order == kInterleaveRGB || order == kInterleaveBGR) && bands < 3) {
            return zvReportStatus(ZVI_STS_Legacy_IncorrectLayout);
        }
        if (outBands == 0) {
            for (int32_t k = 0; k < bands; ++k) {
                T* dest = out + k * plane + r * w;
                for (int64_t c = 0; c < w; ++c) {
                    dest[c] = row[std::size_t(c * bands + k)];
                }
            }
            continue;
        }
        for (int32_t k = 0; k < outBands; ++k) {
            T* dest = out + k * plane + r * w;
            for (int64_t c = 0; c < w; ++c) {
                dest[c] = row[std::size_t(c * bands + map[k])];
            }
        }
    }
    return ZVI_STS_Success;
}

} // namespace

ZVStatus readInterleavedRegion8(ZVIOStreamInf& stream, const ImageRect& rect, int32_t imageWidth,
                                int32_t bands, int64_t dataOffset, void* planes,
                                InterleaveOrder order, int64_t rowLength) {
    return readInterleaved<uint8_t>(stream, rect, imageWidth, bands, dataOffset, planes, order,
                                    rowLength);
}

// Samples are stored as read, without a byte swap, so the file's byte order must be that of the
// host.
ZVStatus readInterleavedRegion16(ZVIOStreamInf& stream, const ImageRect& rect, int32_t imageWidth,
                                 int32_t bands, int64_t dataOffset, void* planes,
                                 InterleaveOrder order, int64_t rowLength) {
    return readInterleaved<uint16_t>(stream, rect, imageWidth, bands, dataOffset, planes, order,
                                     rowLength);
}

} // namespace Zenvarlabs
