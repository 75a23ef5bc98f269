/*
 * Writes 8-bit gray, RGB and RGB-with-alpha images as uncompressed BMP files whose rows are stored
 * bottom up. initialize settles the bytes per pixel, on which the sizes and offsets depend;
 * beginWrite checks the size, then writes the headers and fills the pixel area with zeros.
 * writeStrip turns each strip into flipped, padded rows and seeks to their place in that area. The
 * place is worked out from the count of rows written so far, so strips must arrive from the top of
 * the scene down.
 */
#include "formats/bmp/BMPImageWriter.h"

#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

// 14 bytes of file header and 40 of info header.
constexpr uint32_t kHeadersSize = 54;
// 256 entries of four bytes, present in gray files only.
constexpr uint32_t kPaletteSize = 1024;
// The zero blocks that lay out the file.
constexpr std::size_t kFillBlock = 1 << 20;

// Stores the low byte first whatever the host's byte order, as BMP requires; bits above the 16th
// are dropped.
void put16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

// The count is narrowed to 32 bits, so it must stay below 4 GiB; here the file size limit ensures
// that. A short write is a failure.
[[nodiscard]] ZVStatus writeAll(ZVIOStreamInf* stream, const void* data, std::size_t count) {
    if (stream->write(data, static_cast<uint32_t>(count)) != count) {
        return zvReportStreamFailure(*stream, ZVI_STS_Failure);
    }
    return ZVI_STS_Success;
}

} // namespace

BMPImageWriter::BMPImageWriter() : ZVIGeoFileImageWriter(true) {}

BMPImageWriter::~BMPImageWriter() = default;

ZVStatus BMPImageWriter::initialize(ZVIImageStage* source) {
    if (ZVStatus status = init(source); status != ZVI_STS_Success) {
        return status;
    }
    if (source->getDataType() != ZVI_DATATYPE_UINT8) {
        return zvReportStatus(ZVI_STS_Writer_UnsupportedDataType);
    }
    switch (source->getColorSpace()) {
    case ZVI_COLORSPACE_GRAY:
        bytesPerPixel_ = 1;
        break;
    case ZVI_COLORSPACE_RGB:
        bytesPerPixel_ = 3;
        break;
    case ZVI_COLORSPACE_RGB_ALPHA:
        bytesPerPixel_ = 4;
        break;
    default:
        return zvReportStatus(ZVI_STS_Writer_UnsupportedColorSpace);
    }
    // writeStrip reads one band per output byte, so a band count that differs from the colour
    // space's would make it miss a band or ask for one that is not there.
    if (source->getPixelProps().getNumBands() != bytesPerPixel_) {
        return zvReportStatus(ZVI_STS_Writer_UnsupportedColorSpace);
    }
    return ZVI_STS_Success;
}

// Returns 0 for a size that BMP cannot hold: an empty image, a side beyond the signed 32-bit
// header fields, or a file beyond the unsigned 32-bit size field.
uint64_t BMPImageWriter::fileSize(uint64_t width, uint64_t height, uint32_t bytesPerPixel) {
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) {
        return 0;
    }
    // Rows are padded to a multiple of four bytes: 5 RGB pixels take 15 bytes, stored as 16, so
    // two such rows make a file of 2 * 16 + 54 = 86 bytes. With sides up to INT32_MAX and at most
    // four bytes per pixel the 64-bit product cannot wrap, so the limit is tested on the true
    // size.
    const uint64_t padded = (width * bytesPerPixel + 3) / 4 * 4;
    const uint64_t size = padded * height + kHeadersSize + (bytesPerPixel == 1 ? kPaletteSize : 0);
    return size > UINT32_MAX ? 0 : size;
}

uint64_t BMPImageWriter::getKnownOutputSize(const ZVIScene& scene) const {
    // A negative count cast to unsigned would look enormous; clamped to 0 it gives the size 0.
    return fileSize(static_cast<uint64_t>(std::max(scene.getNumCols(), 0)),
                    static_cast<uint64_t>(std::max(scene.getNumRows(), 0)), bytesPerPixel_);
}

ZVStatus BMPImageWriter::beginWrite(const ZVIScene& scene) {
    // Zero means that initialize has not settled a pixel format.
    if (bytesPerPixel_ == 0) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // Tested before the base class begins the write. It also keeps the 32-bit arithmetic on row
    // and file sizes below from overflowing.
    if (getKnownOutputSize(scene) == 0) {
        return zvReportStatus(ZVI_STS_BMPW_TooLarge);
    }
    if (ZVStatus status = ZVIGeoFileImageWriter::beginWrite(scene); status != ZVI_STS_Success) {
        return status;
    }
    const auto width = static_cast<uint32_t>(scene.getNumCols());
    height_ = static_cast<uint32_t>(scene.getNumRows());
    paddedRow_ = (width * bytesPerPixel_ + 3) / 4 * 4;
    rowsWritten_ = 0;
    if (ZVStatus status = writeHeaders(width, height_); status != ZVI_STS_Success) {
        // The base class has already begun the write, so a failure from here on goes through
        // abortWrite.
        return abortWrite(status);
    }
    return ZVI_STS_Success;
}

ZVStatus BMPImageWriter::writeHeaders(uint32_t width, uint32_t height) {
    ZVIOStreamInf* stream = getOutputStream();
    const auto size = static_cast<uint32_t>(fileSize(width, height, bytesPerPixel_));
    const uint32_t dataOffset = kHeadersSize + (bytesPerPixel_ == 1 ? kPaletteSize : 0);
    // Fields not set below stay zero, among them the compression field, which marks the pixels as
    // uncompressed.
    uint8_t headers[kHeadersSize + kPaletteSize] = {};
    headers[0] = 'B';
    headers[1] = 'M';
    put32(headers + 2, size);
    put32(headers + 10, dataOffset);
    put32(headers + 14, 40);
    put32(headers + 18, width);
    // A positive height tells readers that the bottom row comes first, the order writeStrip
    // stores.
    put32(headers + 22, height);
    put16(headers + 26, 1);
    put16(headers + 28, 8 * bytesPerPixel_);
    // The pixel rows' size as stored, padding included.
    put32(headers + 34, paddedRow_ * height);
    // Entry i is the gray level i, so samples can be stored unchanged as palette indexes. The
    // fourth byte of an entry stays zero.
    for (uint32_t i = 0; i < 256 && bytesPerPixel_ == 1; ++i) {
        uint8_t* entry = headers + kHeadersSize + 4 * i;
        entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
    }
    // Only dataOffset bytes go out: 1078 with the palette, 54 without it.
    if (ZVStatus status = writeAll(stream, headers, dataOffset); status != ZVI_STS_Success) {
        return status;
    }
    // The pixel rows at their final size, so that each strip is placed by
    // one seek; zero blocks of bounded size.
    std::vector<uint8_t> zeros;
    try {
        // beginWrite has refused empty images, so there is at least one byte to fill. An empty
        // block would keep the loop below from ever ending.
        zeros.resize(std::min<std::size_t>(kFillBlock, size - dataOffset));
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    for (uint64_t left = size - dataOffset; left > 0;) {
        const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(left, zeros.size()));
        if (ZVStatus status = writeAll(stream, zeros.data(), count); status != ZVI_STS_Success) {
            return status;
        }
        left -= count;
    }
    return ZVI_STS_Success;
}

ZVStatus BMPImageWriter::writeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    const auto rows = static_cast<uint32_t>(stripScene.getNumRows());
    const uint32_t cols = buffer.getNumCols();
    // More rows than the scene has would also take the file position below the start of the pixel
    // data.
    if (rowsWritten_ + rows > height_) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    try {
        // Zeroing the whole strip gives the padding bytes their value, since the loops below write
        // only pixels.
        strip_.assign(std::size_t{paddedRow_} * rows, 0);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_Writer_MemoryAllocation);
    }
    // Blue, green, red (and alpha) per pixel; the strip's last row first.
    static constexpr uint16_t kOrder[] = {2, 1, 0, 3};
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t* out = strip_.data() + std::size_t{rows - 1 - r} * paddedRow_;
        for (uint32_t b = 0; b < bytesPerPixel_; ++b) {
            // Gray has band 0 alone, so the colour order must not be applied to it.
            const uint16_t band = bytesPerPixel_ == 1 ? 0 : kOrder[b];
            const uint8_t* in = static_cast<const uint8_t*>(buffer.getBandData(band)) +
                                std::size_t{r} * buffer.getRowStride();
            for (uint32_t x = 0; x < cols; ++x) {
                // Bands become interleaved bytes: for RGB, x = 2 and b = 1 give byte 7, the green
                // of the third pixel.
                out[std::size_t{x} * bytesPerPixel_ + b] = in[x];
            }
        }
    }
    ZVIOStreamInf* stream = getOutputStream();
    const uint32_t dataOffset = kHeadersSize + (bytesPerPixel_ == 1 ? kPaletteSize : 0);
    // Row k of the image is stored at row height - 1 - k of the file.
    const uint64_t at = dataOffset + uint64_t{paddedRow_} * (height_ - rowsWritten_ - rows);
    // A file stream records the file and the cause of a failed seek.
    if (ZVStatus status = stream->seek(static_cast<int64_t>(at), ZVIO_SEEK_START);
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = writeAll(stream, strip_.data(), strip_.size());
        status != ZVI_STS_Success) {
        return status;
    }
    // Advanced only after the whole strip is written, since the next strip's position depends on
    // it.
    rowsWritten_ += rows;
    return ZVI_STS_Success;
}

ZVStatus BMPImageWriter::endWrite() {
    // clear alone keeps the capacity; shrink_to_fit asks for the strip's memory back before the
    // base class finishes the file.
    strip_.clear();
    strip_.shrink_to_fit();
    return ZVIGeoFileImageWriter::endWrite();
}

} // namespace Zenvarlabs
