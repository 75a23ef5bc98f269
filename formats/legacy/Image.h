// The legacy image layer: an Image opens its file, parses the header into a
// few fields and reads any rectangle of the full-resolution raster into
// band-sequential planes. Region reads return statuses; a format implements
// the sample sizes it has (the base answers 7006, 7007, 7008).
#pragma once

#include "core/ZVIDataTypes.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIPixel.h"
#include "core/ZVIPixelLookupTable.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Zenvarlabs {

class ZVIMetadataDatabase;

// A rectangle of full-resolution pixels, bounds inclusive.
struct ImageRect {
    int32_t firstCol;
    int32_t lastCol;
    int32_t firstRow;
    int32_t lastRow;

    int64_t width() const { return int64_t(lastCol) - firstCol + 1; }
    int64_t height() const { return int64_t(lastRow) - firstRow + 1; }
};

// How readInterleavedRegion places the samples of a pixel into bands.
enum InterleaveOrder : int32_t {
    kInterleaveRGB = 0,       // three samples in band order
    kInterleaveBGR = 1,       // three samples, reversed
    kInterleaveXRGB = 2,      // four samples, the first skipped
    kInterleaveXBGR = 3,      // four samples, the first skipped, reversed
    kInterleaveSingle = 4,    // one band, read straight into its plane
    kInterleaveBandOrder = 5, // any band count, band order
};

class Image {
public:
    Image() = default;
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Planes: one block, band after band, each width x height samples of the
    // rectangle, rows without gaps.
    [[nodiscard]] virtual ZVStatus readFloatRegion(const ImageRect& rect, void* planes);
    [[nodiscard]] virtual ZVStatus read16BitRegion(const ImageRect& rect, void* planes);
    [[nodiscard]] virtual ZVStatus read8BitRegion(const ImageRect& rect, void* planes);
    // The format's own metadata records; nothing by default.
    [[nodiscard]] virtual ZVStatus writeMetadata(ZVIMetadataDatabase& database);
    // Ends the owner's hold on the image: deletes it, or releases the owner's
    // reference of an image that others may share.
    virtual void destroy() { delete this; }

    [[nodiscard]] int32_t getNumBands() const { return numBands_; }
    [[nodiscard]] int32_t getWidth() const { return width_; }
    [[nodiscard]] int32_t getHeight() const { return height_; }
    ZVIDataType getDataType() const { return dataType_; }
    int64_t getFileSize() const { return fileSize_; }
    bool hasGeo() const { return hasGeo_; }
    bool hasDynamicRange() const { return dynamicMin_.has_value() && dynamicMax_.has_value(); }
    ZVIColorSpace getColorSpace() const { return colorSpace_; }
    const ZVIPixel* getBackgroundPixel() const { return background_.get(); }
    const ZVIPixelLookupTable* getLookupTable() const { return lookupTable_.get(); }
    const ZVIGeoCoord* getGeoCoord() const { return geoCoord_.get(); }
    void getDynamicRange(double* minimum, double* maximum) const {
        *minimum = dynamicMin_.value_or(0);
        *maximum = dynamicMax_.value_or(0);
    }

    // 7004 when the pixel's colour space differs from the image's, 7005 when
    // its band count does.
    [[nodiscard]] ZVStatus setBackgroundPixel(const ZVIPixel& pixel);
    void setDynamicRange(double minimum, double maximum) {
        dynamicMin_ = minimum;
        dynamicMax_ = maximum;
    }

protected:
    int32_t numBands_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    ZVIDataType dataType_ = ZVI_DATATYPE_UINT8;
    int64_t fileSize_ = 0;
    bool hasGeo_ = false;
    ZVIColorSpace colorSpace_ = ZVI_COLORSPACE_NONE;
    std::unique_ptr<ZVIPixel> background_;
    std::unique_ptr<ZVIPixelLookupTable> lookupTable_;
    std::unique_ptr<ZVIGeoCoord> geoCoord_;
    std::optional<double> dynamicMin_;
    std::optional<double> dynamicMax_;
};

struct ImageDestroyer {
    void operator()(Image* image) const { image->destroy(); }
};
using ImagePtr = std::unique_ptr<Image, ImageDestroyer>;

// Reads a rectangle of a band-interleaved-by-pixel raster of 1-byte (8) or
// 2-byte little-endian (16) samples from an open stream: rows of rowLength
// bytes (0: width x bands x sample size) from dataOffset on. The rectangle
// must lie inside the image; a short read gives 7014, a failed seek its
// status, orders 2 and 3 without four bands 7110.
[[nodiscard]] ZVStatus readInterleavedRegion8(ZVIOStreamInf& stream, const ImageRect& rect,
                                              int32_t imageWidth, int32_t bands, int64_t dataOffset,
                                              void* planes, InterleaveOrder order,
                                              int64_t rowLength);
[[nodiscard]] ZVStatus readInterleavedRegion16(ZVIOStreamInf& stream, const ImageRect& rect,
                                               int32_t imageWidth, int32_t bands,
                                               int64_t dataOffset, void* planes,
                                               InterleaveOrder order, int64_t rowLength);

// Reads exactly count bytes at offset (7014 when short, the seek's status
// when it fails).
[[nodiscard]] ZVStatus zvLegacyReadAt(ZVIOStreamInf& stream, int64_t offset, void* bytes,
                                      uint32_t count);

} // namespace Zenvarlabs
