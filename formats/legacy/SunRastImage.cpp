/*
 * Reads Sun raster files of 1, 8, 24 and 32 bits per pixel and delivers them as 8-bit planes.
 * Opening takes over a stream, and parse checks the header against the file size and records
 * depth, type, data offset and colour map. The region read depends on those fields: it reopens the
 * stream, unpacks bits, looks up colours or hands the rows to the shared interleaved reader, and
 * closes the stream again. Row padding is worked out in one place, rowLength, for both the size
 * check and the reads.
 */
#include "formats/legacy/SunRastImage.h"

#include "support/ZVBigEndian.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

namespace {

// Rounds up to the next even number, as rows are padded to 2 bytes: 13 becomes 14, and 14 stays.
int64_t even(int64_t value) {
    return value + (value & 1);
}

} // namespace

SunRastImage::~SunRastImage() = default;

ZVStatus SunRastImage::open(const ZVFileSpec& file) {
    stream_.reset(zvOpenFileStream(file, "rb"));
    if (!stream_) {
        zvStatusDataReset(ZVI_STS_Image_CannotOpenFile);
        zvStatusDataAddFileSpec(file);
        zvStatusDataEnd();
        return ZVI_STS_Image_CannotOpenFile;
    }
    // The move empties the member and the overload fills it again, so the stream has one owner
    // throughout.
    return open(std::move(stream_));
}

ZVStatus SunRastImage::open(std::unique_ptr<ZVIOStreamInf> stream) {
    stream_ = std::move(stream);
    if (!stream_) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (!stream_->isOpen() && stream_->open() != ZVI_STS_Success) {
        return zvReportStatus(ZVI_STS_Image_CannotOpenFile);
    }
    // Parsing reads from the stream, so the close has to wait for it; closing here covers all of
    // its error returns.
    const ZVStatus status = parse(zvStreamGetSize(stream_.get()));
    // Read-only: closing loses nothing, and the header's status stands.
    (void)stream_->close();
    return status;
}

// Needs width_ and depth_ to be set. One-bit rows of 17 pixels take 3 bytes, padded to 4; 24-bit
// rows of 5 pixels take 15, padded to 16.
int64_t SunRastImage::rowLength() const {
    if (depth_ == 1) {
        return even((int64_t(width_) + 7) / 8);
    }
    return even(int64_t(width_) * (depth_ / 8));
}

ZVStatus SunRastImage::parse(int64_t fileSize) {
    fileSize_ = fileSize;
    uint8_t h[32];
    // Only the magic is read at first, so a tiny file of another kind is refused for its magic and
    // not as a short read.
    if (ZVStatus status = zvLegacyReadAt(*stream_, 0, h, 4); status != ZVI_STS_Success) {
        return status;
    }
    const uint32_t magic = zvReadBE32(h);
    // The second value is the first with its bytes reversed. Both are accepted, and the other
    // fields are read as big-endian either way.
    if (magic != 0x59A66A95u && magic != 0x956AA659u) {
        return zvReportStatus(ZVI_STS_RAS_Magic);
    }
    if (ZVStatus status = zvLegacyReadAt(*stream_, 4, h + 4, 28); status != ZVI_STS_Success) {
        return status;
    }
    const uint32_t width = zvReadBE32(h + 4);
    const uint32_t height = zvReadBE32(h + 8);
    depth_ = int32_t(zvReadBE32(h + 12));
    if (depth_ != 1 && depth_ != 8 && depth_ != 24 && depth_ != 32) {
        zvStatusDataReset(ZVI_STS_RAS_Depth);
        zvStatusDataAddInt(depth_);
        zvStatusDataEnd();
        return ZVI_STS_RAS_Depth;
    }
    length_ = int32_t(zvReadBE32(h + 16));
    const uint32_t type = zvReadBE32(h + 20);
    // The accepted types share one uncompressed layout; type 3 differs only in the sample order
    // that read8BitRegion picks.
    switch (type) {
    case 0:
    case 1:
    case 3:
        break;
    case 2:
        return zvReportStatus(ZVI_STS_RAS_ByteEncoding);
    case 4:
        return zvReportStatus(ZVI_STS_RAS_Tiff);
    case 5:
        return zvReportStatus(ZVI_STS_RAS_Iff);
    case 0xFFFF:
        return zvReportStatus(ZVI_STS_RAS_Experimental);
    default:
        return zvReportStatus(ZVI_STS_RAS_Type);
    }
    type_ = int32_t(type);
    dataType_ = ZVI_DATATYPE_UINT8;
    const uint32_t mapType = zvReadBE32(h + 24);
    if (mapType == 2) {
        return zvReportStatus(ZVI_STS_RAS_RawColorMap);
    }
    if (mapType > 2) {
        return zvReportStatus(ZVI_STS_RAS_ColorMap);
    }
    // Map entries are looked up by whole-byte pixels, so a map is taken only at depth 8.
    if (mapType == 1 && depth_ != 8) {
        return zvReportStatus(ZVI_STS_RAS_ColorDepth);
    }
    const uint32_t mapLength = zvReadBE32(h + 28);
    // The map is three tables of equal length, one after the other. The length is tested even when
    // no map is declared.
    if (mapLength % 3 != 0) {
        return zvReportStatus(ZVI_STS_RAS_MapLength);
    }
    // Sizes against the file: the map and every padded row must be there.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) {
        return zvReportStatus(ZVI_STS_RAS_Magic);
    }
    width_ = int32_t(width);
    height_ = int32_t(height);
    // A map of 768 bytes moves the pixels to offset 800. Without a map the length field is
    // ignored.
    dataOffset_ = 32 + (mapType == 1 ? int64_t(mapLength) : 0);
    // Dividing avoids a product of row length and height that could exceed 64 bits. With 16-byte
    // rows, 100 bytes of data hold 6 whole rows, so a height of 7 is refused. The width is at
    // least 1 by now, so a row is at least 2 bytes and the divisor is not zero.
    if (fileSize < dataOffset_ || (fileSize - dataOffset_) / rowLength() < height_) {
        return zvReportStatus(ZVI_STS_Image_CannotReadFile);
    }
    if (mapType == 1) {
        try {
            // The size check above has already shown that the file holds this many bytes, which
            // bounds the allocation.
            map_.resize(mapLength);
        } catch (const std::bad_alloc&) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        if (mapLength > 0) {
            if (ZVStatus status = zvLegacyReadAt(*stream_, 32, map_.data(), mapLength);
                status != ZVI_STS_Success) {
                return status;
            }
        }
        const uint32_t entries = mapLength / 3;
        bool grey = true;
        for (uint32_t i = 0; i < entries && grey; ++i) {
            // With 256 entries, colour 5 has its parts at 5, 261 and 517. The map is grey only if
            // the three agree for every entry; an empty map counts as grey.
            grey = map_[i] == map_[entries + i] && map_[i] == map_[2 * entries + i];
        }
        numBands_ = grey ? 1 : 3;
        colorSpace_ = grey ? ZVI_COLORSPACE_GRAY : ZVI_COLORSPACE_RGB;
        // The table is there for callers to query; region reads do their own lookup through map_.
        if (entries > 0) {
            try {
                lookupTable_ = std::make_unique<ZVIPixelLookupTable>(
                    ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8), entries);
                lookupTable_->setTableData(map_.data());
            } catch (const ZVUtilException& e) {
                return zvReportStatus(e.getCode());
            } catch (const std::bad_alloc&) {
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
        }
    } else {
        numBands_ = depth_ == 24 ? 3 : depth_ == 32 ? 4 : 1;
        colorSpace_ = depth_ == 24   ? ZVI_COLORSPACE_RGB
                      : depth_ == 32 ? ZVI_COLORSPACE_MULTISPECTRAL
                                     : ZVI_COLORSPACE_GRAY;
    }
    return ZVI_STS_Success;
}

ZVStatus SunRastImage::read8BitRegion(const ImageRect& rect, void* planes) {
    if (!stream_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (rect.firstCol < 0 || rect.firstRow < 0 || rect.width() < 1 || rect.height() < 1 ||
        rect.lastCol >= width_ || rect.lastRow >= height_) {
        return zvReportStatus(ZVI_STS_Image_CannotReadFile);
    }
    if (stream_->open() != ZVI_STS_Success) {
        return zvReportStatus(ZVI_STS_Image_CannotOpenFile);
    }
    const int64_t w = rect.width();
    const int64_t h = rect.height();
    // The step from row to row includes the padding, unlike w.
    const int64_t R = rowLength();
    auto* out = static_cast<uint8_t*>(planes);
    ZVStatus status = ZVI_STS_Success;
    std::vector<uint8_t> row;
    try {
        // One-bit rows need each byte the columns touch: columns 5 to 17 lie in bytes 0 to 2, so 3
        // bytes.
        row.resize(std::size_t(depth_ == 1 ? (rect.lastCol / 8 - rect.firstCol / 8 + 1) : w));
    } catch (const std::bad_alloc&) {
        // Read-only, and the allocation failure is the one returned.
        (void)stream_->close();
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (depth_ == 1) {
        for (int64_t r = 0; r < h && status == ZVI_STS_Success; ++r) {
            const int64_t at = dataOffset_ + (rect.firstRow + r) * R + rect.firstCol / 8;
            status = zvLegacyReadAt(*stream_, at, row.data(), uint32_t(row.size()));
            for (int64_t c = 0; c < w && status == ZVI_STS_Success; ++c) {
                const int64_t x = rect.firstCol + c;
                // The buffer starts at the byte of firstCol, so that byte's index is subtracted.
                const uint8_t byte = row[std::size_t(x / 8 - rect.firstCol / 8)];
                // The leftmost pixel is the highest bit: column 10 is bit 5 of byte 1. A set bit
                // gives 0 and a clear one 255.
                out[r * w + c] = (byte >> (7 - x % 8)) & 1 ? 0 : 255;
            }
        }
    } else if (depth_ == 8 && !map_.empty()) {
        const std::size_t entries = map_.size() / 3;
        for (int64_t r = 0; r < h && status == ZVI_STS_Success; ++r) {
            const int64_t at = dataOffset_ + (rect.firstRow + r) * R + rect.firstCol;
            status = zvLegacyReadAt(*stream_, at, row.data(), uint32_t(w));
            for (int64_t c = 0; c < w && status == ZVI_STS_Success; ++c) {
                const std::size_t index = row[std::size_t(c)];
                // A pixel can be up to 255 while the map may be shorter. With 16 entries, index 16
                // would pick the first value of the second table.
                if (index >= entries) {
                    // The map has no such entry: the file is damaged.
                    status = zvReportStatus(ZVI_STS_RAS_Magic);
                    break;
                }
                // A grey map has one output band, so only its first table is used.
                for (int32_t b = 0; b < numBands_; ++b) {
                    out[b * w * h + r * w + c] = map_[b * entries + index];
                }
            }
        }
    } else {
        // The single order is kept for depth 8 without map entries, where numBands_ is 1.
        InterleaveOrder order = kInterleaveSingle;
        if (depth_ == 24) {
            order = type_ == 3 ? kInterleaveRGB : kInterleaveBGR;
        } else if (depth_ == 32) {
            order = type_ == 3 ? kInterleaveXRGB : kInterleaveXBGR;
        }
        // The padded length must be passed: 0 would mean packed rows, and each odd-sized row would
        // shift the following ones by a byte.
        status = readInterleavedRegion8(*stream_, rect, width_, numBands_, dataOffset_, planes,
                                        order, R);
    }
    // Read-only: closing loses nothing, and the read's status stands.
    (void)stream_->close();
    return status;
}

// Returns null when the allocation fails.
SunRastImageReader* SunRastImageReader::create() {
    return new (std::nothrow) SunRastImageReader();
}

ZVStatus SunRastImageReader::initialize(const ZVFileSpec& file, ZVISideFileUse sideFiles) {
    return openImage<SunRastImage>(file, sideFiles.worldFile);
}

} // namespace Zenvarlabs
