/*
 * Implements the parts of an image that can be derived from its virtual accessors: band and size
 * queries, the fill pixel, reference-point positions and metadata streams. Nothing is cached, so
 * each call reflects the properties the concrete image reports at that moment. Blob requests by
 * name are mapped to a tag and passed to the shared stream helper, which treats an absent blob as
 * success with a null stream.
 */
#include "core/ZVIImage.h"

#include "core/ZVIGeoCoord.h"
#include "core/ZVIPixel.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataRecord.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Zenvarlabs {

namespace {

// Even width times height can exceed the signed 64-bit range when both are near the 32-bit limit,
// so both multiplications are checked and an overflow gives the largest int64_t. An ordinary case:
// 100000 x 100000 x 3 gives 30000000000, already too big for 32 bits.
int64_t saturatingProduct(uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
    int64_t pixels = 0;
    int64_t bytes = 0;
    if (__builtin_mul_overflow(int64_t{width}, int64_t{height}, &pixels) ||
        __builtin_mul_overflow(pixels, int64_t{bytesPerPixel}, &bytes)) {
        return std::numeric_limits<int64_t>::max();
    }
    return bytes;
}

} // namespace

// The function-local static is built on first use and lives until program exit, so the returned
// reference does not depend on an image's lifetime.
const ZVIPixel& zvEmptyPixelProps() {
    static const ZVIPixel empty;
    return empty;
}

ZVStatus zvImageMetadataStream(int32_t tag, const ZVIMetadataDatabase* database,
                               ZVIOStreamInf** stream) {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    *stream = nullptr;
    const ZVIMetadataRecord* record = nullptr;
    // Any lookup failure counts as "no such blob", so callers must test the stream as well as the
    // status.
    if (database == nullptr || database->getRecordByTag(tag, &record) != ZVI_STS_Success) {
        return ZVI_STS_Success;
    }
    uint32_t numDims = 0;
    const uint32_t* dims = nullptr;
    const void* data = record->getArrayData(&numDims, &dims);
    // The blob tags hold bytes, so the element count is the byte count; the
    // data size bounds it for any other type.
    const std::size_t count =
        data == nullptr ? 0 : std::min(record->getElementCount(), record->getDataSize());
    return zvCreateMemStreamFromBytes(stream, data, count);
}

ZVStatus ZVIImage::getMetadataStream(const char* name, ZVIOStreamInf** stream) const {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    *stream = nullptr;
    if (name == nullptr) {
        return ZVI_STS_Success;
    }
    // Names are matched exactly, including case. The metadata may be null here; the helper handles
    // that.
    if (std::strcmp(name, "photoshop") == 0) {
        return zvImageMetadataStream(ZVI_TAG_PShop_ImageResources, getMetadata(), stream);
    }
    if (std::strcmp(name, "iccprofile") == 0) {
        return zvImageMetadataStream(ZVI_TAG_ICC_Profile, getMetadata(), stream);
    }
    return ZVI_STS_Success;
}

uint16_t ZVIImage::getNumBands() const {
    return getPixelProps().getNumBands();
}

uint16_t ZVIImage::getNumColorBands() const {
    return getPixelProps().getNumBandsWithoutAlpha();
}

ZVIColorSpace ZVIImage::getColorSpace() const {
    return getPixelProps().getColorSpace();
}

ZVIDataType ZVIImage::getDataType() const {
    return getPixelProps().getDataType();
}

int64_t ZVIImage::getNominalImageSize() const {
    return saturatingProduct(getWidth(), getHeight(), getPixelProps().getNumBytes());
}

int64_t ZVIImage::getNominalImageSizeWithoutAlpha() const {
    return saturatingProduct(getWidth(), getHeight(), getPixelProps().getNumBytesWithoutAlpha());
}

bool ZVIImage::isDynamicRangeFull() const {
    const ZVIPixel* minimum = getMinDynamicRange();
    const ZVIPixel* maximum = getMaxDynamicRange();
    // Without a stored range the image has no narrower one.
    return (minimum == nullptr || minimum->isTypeMinimum()) &&
           (maximum == nullptr || maximum->isTypeMaximum());
}

// A copied background pixel also has its alpha forced to the maximum. For 8-bit RGBA without a
// background the result is (0, 0, 0, 255). Exceptions become null, so callers must check the
// result.
std::unique_ptr<ZVIPixel> ZVIImage::createFillPixel() const {
    try {
        std::unique_ptr<ZVIPixel> fill;
        if (const ZVIPixel* background = getBackgroundPixel()) {
            fill = std::make_unique<ZVIPixel>(*background);
        } else {
            fill = std::make_unique<ZVIPixel>(getPixelProps());
            // Black: no ink in the subtractive models, no light in the others.
            const ZVIColorSpace model = fill->getColorSpaceWithoutAlpha();
            if (model == ZVI_COLORSPACE_CMY || model == ZVI_COLORSPACE_CMYK) {
                fill->setToMax();
            } else {
                fill->setToMin();
            }
        }
        // Alpha is taken to be the last band; the count test keeps the index from becoming -1.
        if (fill->hasAlphaBand() && fill->getNumBands() > 0) {
            fill->getSample(fill->getNumBands() - 1).setToTypeMaximum();
        }
        return fill;
    } catch (const ZVUtilException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ZVStatus ZVIImage::getGeoPointAt(ZVIImagePosition position, double* x, double* y) const {
    const ZVIGeoCoord* geoCoord = getGeoCoord();
    if (geoCoord == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // Converting before subtracting matters: a width of 0 gives -1.0, where unsigned arithmetic
    // would wrap to 4294967295.
    const double lastCol = static_cast<double>(getWidth()) - 1.0;
    const double lastRow = static_cast<double>(getHeight()) - 1.0;
    const double centerCol = lastCol / 2.0;
    const double centerRow = lastRow / 2.0;
    double col = 0.0;
    double row = 0.0;
    // Each case sets just the coordinates that differ from 0, so upper-left and unknown values
    // share the default. For a 1000 x 500 image the centre is (499.5, 249.5), between pixels, and
    // lower-right is (999, 499).
    switch (position) {
    case ZVI_POSITION_UPPER_CENTER:
        col = centerCol;
        break;
    case ZVI_POSITION_UPPER_RIGHT:
        col = lastCol;
        break;
    case ZVI_POSITION_LOWER_LEFT:
        row = lastRow;
        break;
    case ZVI_POSITION_LOWER_CENTER:
        col = centerCol;
        row = lastRow;
        break;
    case ZVI_POSITION_LOWER_RIGHT:
        col = lastCol;
        row = lastRow;
        break;
    case ZVI_POSITION_CENTER_LEFT:
        row = centerRow;
        break;
    case ZVI_POSITION_CENTER:
        col = centerCol;
        row = centerRow;
        break;
    case ZVI_POSITION_CENTER_RIGHT:
        col = lastCol;
        row = centerRow;
        break;
    default:
        break;
    }
    // The 1.0 is the magnification, matching the full-size width and height used above.
    return geoCoord->pixelToGeo(col, row, 1.0, x, y);
}

} // namespace Zenvarlabs
