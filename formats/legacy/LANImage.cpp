/*
 * Reads LAN headers and their line-interleaved samples. Opening takes over a stream, loads the
 * header, closes the stream and lets parseHeader fill the fields that Image hands out. Region
 * reads then reopen the kept stream, work from those fields and close it again. One-band files go
 * through the shared interleaved readers, while three and four bands are read line by line
 * straight into the planes. The reader class at the end connects this image to OldImageReader.
 */
#include "formats/legacy/LANImage.h"

#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace Zenvarlabs {

namespace {

constexpr int64_t kDataOffset = 128;

// Built from single bytes, so neither host byte order nor alignment matters. The shifts are
// unsigned because a high byte of 0x80 or more would not fit an int after 24 places. Bytes 00 02
// 00 00 give 512.
[[nodiscard]] int32_t le32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

// The result is signed: FF FF becomes -1, so a band count above 32767 turns negative and fails the
// size check in parseHeader.
int16_t le16(const uint8_t* p) {
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

// The bits are copied with memcpy because reading an integer through a float pointer is undefined
// behaviour.
float leFloat(const uint8_t* p) {
    const uint32_t bits = uint32_t(le32(p));
    float value = 0;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Records the file in the status data as well, so that the message can name it.
[[nodiscard]] ZVStatus cannotOpen(const ZVFileSpec& file) {
    zvStatusDataReset(ZVI_STS_Image_CannotOpenFile);
    zvStatusDataAddFileSpec(file);
    zvStatusDataEnd();
    return ZVI_STS_Image_CannotOpenFile;
}

} // namespace

LANImage::~LANImage() = default;

ZVStatus LANImage::open(const ZVFileSpec& file) {
    std::unique_ptr<ZVIOStreamInf> stream(zvOpenFileStream(file, "rb"));
    if (!stream) {
        return cannotOpen(file);
    }
    return open(std::move(stream));
}

ZVStatus LANImage::open(std::unique_ptr<ZVIOStreamInf> stream) {
    stream_ = std::move(stream);
    if (!stream_) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (!stream_->isOpen() && stream_->open() != ZVI_STS_Success) {
        return zvReportStatus(ZVI_STS_Image_CannotOpenFile);
    }
    // The size is taken while the stream is still open; parseHeader needs it to check the header's
    // sizes.
    const int64_t size = zvStreamGetSize(stream_.get());
    uint8_t header[128];
    if (ZVStatus status = zvLegacyReadAt(*stream_, 0, header, sizeof header);
        status != ZVI_STS_Success) {
        // Read-only, and the read's failure is the one returned.
        (void)stream_->close();
        return status;
    }
    // The header is in memory; closing a read-only stream loses nothing.
    (void)stream_->close();
    return parseHeader(header, size);
}

// Fields are set as the checks go on, so after an error the image is only partly filled.
ZVStatus LANImage::parseHeader(const uint8_t* header, int64_t fileSize) {
    fileSize_ = fileSize;
    // Set even when the header yields no usable coordinates; geoCoord_ is then null, and users
    // have to test both.
    hasGeo_ = true;
    if (std::memcmp(header, "HEADER", 6) != 0 && std::memcmp(header, "HEAD74", 6) != 0) {
        return zvReportStatus(ZVI_STS_LAN_Internal);
    }
    const int16_t packType = le16(header + 6);
    if (packType != 0 && packType != 2) {
        return zvReportStatus(ZVI_STS_LAN_DataType);
    }
    fileBands_ = le16(header + 8);
    // numBands_ is what callers see, while fileBands_ keeps the stored count that offsets and the
    // size check need.
    numBands_ = fileBands_ == 4 ? 3 : fileBands_;
    width_ = le32(header + 16);
    height_ = le32(header + 20);
    mapX_ = leFloat(header + 112);
    mapY_ = leFloat(header + 116);
    cellWidth_ = leFloat(header + 120);
    cellHeight_ = leFloat(header + 124);
    const int64_t sampleSize = packType == 0 ? 1 : 2;
    dataType_ = packType == 0 ? ZVI_DATATYPE_UINT8 : ZVI_DATATYPE_UINT16;
    if (fileBands_ == 1) {
        colorSpace_ = ZVI_COLORSPACE_GRAY;
    } else if (fileBands_ == 2) {
        return zvReportStatus(ZVI_STS_LAN_TwoBands);
    } else {
        colorSpace_ = ZVI_COLORSPACE_RGB;
    }
    // 64-bit sizes (the product of the header's fields overflows 32 bits),
    // and a product beyond 64 bits is no file either.
    int64_t samples = 0;
    // The product is in bytes. Three bands of 1000 x 500 two-byte samples need 3000 x 1000 =
    // 3000000 bytes after the header. A longer file is accepted. The sign tests come first, so
    // only positive factors are multiplied.
    if (fileBands_ < 1 || width_ <= 0 || height_ <= 0 ||
        __builtin_mul_overflow(int64_t(fileBands_) * width_, int64_t(height_) * sampleSize,
                               &samples) ||
        fileSize - kDataOffset < samples) {
        return zvReportStatus(ZVI_STS_LAN_Internal);
    }
    if (fileBands_ != 1 && fileBands_ != 3 && fileBands_ != 4) {
        // Opens (as RGB with that many bands); region reads answer 7273.
        numBands_ = fileBands_;
    }
    if (cellWidth_ != 0 && cellHeight_ != 0 && std::isfinite(mapX_) && std::isfinite(mapY_)) {
        try {
            geoCoord_ = std::make_unique<ZVIGeoCoord>();
        } catch (const std::bad_alloc&) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        // The cell height changes sign: 30 in the header is passed on as -30, the usual form for a
        // north-up image, whose y falls from row to row.
        geoCoord_->set(mapX_, mapY_, cellWidth_, -cellHeight_, 0, 0);
    } else {
        // Drops coordinates that an earlier parse may have left.
        geoCoord_.reset();
    }
    return ZVI_STS_Success;
}

// UINT8 is also the type of an image that was never opened; that case passes here and is stopped
// by the stream test in readRegion.
ZVStatus LANImage::read8BitRegion(const ImageRect& rect, void* planes) {
    if (dataType_ != ZVI_DATATYPE_UINT8) {
        return zvReportStatus(ZVI_STS_Legacy_No8BitRegion);
    }
    return readRegion(rect, planes, 1);
}

ZVStatus LANImage::read16BitRegion(const ImageRect& rect, void* planes) {
    if (dataType_ != ZVI_DATATYPE_UINT16) {
        return zvReportStatus(ZVI_STS_Legacy_No16BitRegion);
    }
    return readRegion(rect, planes, 2);
}

ZVStatus LANImage::readRegion(const ImageRect& rect, void* planes, uint32_t s) {
    if (!stream_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (fileBands_ != 1 && fileBands_ != 3 && fileBands_ != 4) {
        return zvReportStatus(ZVI_STS_LAN_BandCount);
    }
    // The rows must be checked here, because the readers below would take a row past the end as
    // just another file offset.
    if (rect.firstCol < 0 || rect.firstRow < 0 || rect.width() < 1 || rect.height() < 1 ||
        rect.lastCol >= width_ || rect.lastRow >= height_) {
        return zvReportStatus(ZVI_STS_Image_CannotReadFile);
    }
    // All refusals come before this point, so the single close at the end covers every path on
    // which the stream was opened.
    if (ZVStatus status = stream_->open(); status != ZVI_STS_Success) {
        return zvReportStatus(ZVI_STS_Image_CannotOpenFile);
    }
    ZVStatus status = ZVI_STS_Success;
    // With one band a file line is already a plane row; row length 0 stands for lines without
    // padding.
    if (fileBands_ == 1) {
        status = s == 1 ? readInterleavedRegion8(*stream_, rect, width_, 1, kDataOffset, planes,
                                                 kInterleaveSingle, 0)
                        : readInterleavedRegion16(*stream_, rect, width_, 1, kDataOffset, planes,
                                                  kInterleaveSingle, 0);
    } else {
        // Band lines of the file: bands 1-3 in order, or 3, 2, 1 of four.
        const int64_t w = rect.width();
        const int64_t h = rect.height();
        const bool reversed = fileBands_ == 4;
        auto* out = static_cast<uint8_t*>(planes);
        for (int64_t r = 0; r < h && status == ZVI_STS_Success; ++r) {
            const int64_t y = rect.firstRow + r;
            for (int32_t j = 0; j < 3 && status == ZVI_STS_Success; ++j) {
                const int64_t at = kDataOffset + s * (y * width_ * fileBands_ +
                                                      int64_t(j) * width_ + rect.firstCol);
                const int32_t plane = reversed ? 2 - j : j;
                // Output positions are scaled by s because out points to bytes. A line is at most
                // 2 x INT32_MAX bytes, which still fits the 32-bit count.
                status = zvLegacyReadAt(*stream_, at, out + s * (plane * w * h + r * w),
                                        uint32_t(s * w));
            }
        }
    }
    // Read-only: closing loses nothing, and the read's status stands.
    (void)stream_->close();
    return status;
}

// Gives null instead of throwing when memory runs out, so the result must be tested.
LANImageReader* LANImageReader::create() {
    return new (std::nothrow) LANImageReader();
}

ZVStatus LANImageReader::initialize(const ZVFileSpec& file, ZVISideFileUse sideFiles) {
    return openImage<LANImage>(file, sideFiles.worldFile);
}

} // namespace Zenvarlabs
