/*
 * Presents a legacy Image as an image reader. Set-up copies the image's properties into the reader
 * base, and each strip is then read as planes into a reused buffer and imported into the scene
 * buffer. Set-up must have succeeded before strips are decoded. The begin and end hooks do
 * nothing, as LANImage and SunRastImage open and close their stream within each region read.
 */
#include "formats/legacy/OldImageReader.h"

#include "core/ZVIDeclaredNoData.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Zenvarlabs {

OldImageReader::OldImageReader() : ZVIGeoImageReader(false) {}

OldImageReader::~OldImageReader() = default;

ZVStatus OldImageReader::beginDecode(const ZVIPixel&, const ZVIScene&) {
    return ZVI_STS_Success;
}

ZVStatus OldImageReader::endDecode() {
    return ZVI_STS_Success;
}

// Ownership passes at once: if a later step fails, the reader keeps the image until it is
// destroyed or set up again. Steps stop at the first failure, and earlier ones are not undone.
ZVStatus OldImageReader::initialize(ImagePtr image, const ZVFileSpec& file, bool useWorldFile) {
    if (!image) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    image_ = std::move(image);
    if (ZVStatus status = init(useWorldFile); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status =
            setDimensions(uint32_t(image_->getWidth()), uint32_t(image_->getHeight()));
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setGeneratedGeoCoord(*this); status != ZVI_STS_Success) {
        return status;
    }
    // A ZVUtilException or bad_alloc raised in this block is turned into a status, the form in
    // which callers expect failures.
    try {
        const ZVIPixel props(image_->getColorSpace(), uint16_t(image_->getNumBands()),
                             image_->getDataType());
        if (ZVStatus status = setPixelProps(props); status != ZVI_STS_Success) {
            return status;
        }
        // True only when both ends are set. This matters because getDynamicRange reports a missing
        // end as 0, which would look like a real limit.
        if (image_->hasDynamicRange()) {
            double minimum = 0;
            double maximum = 0;
            image_->getDynamicRange(&minimum, &maximum);
            ZVIPixel low;
            ZVIPixel high;
            zvDeclaredDynamicRange(props, minimum, maximum, &low, &high);
            if (ZVStatus status = setDynamicRange(low, high); status != ZVI_STS_Success) {
                return status;
            }
        }
        // The background and lookup table pointers are null for an image that has none, and are
        // handed on as they are.
        if (ZVStatus status = setBackgroundPixel(image_->getBackgroundPixel());
            status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status = setPixelLookupTable(image_->getLookupTable());
            status != ZVI_STS_Success) {
            return status;
        }
        // getInputName answers null until this copy exists.
        fileSpec_ = std::make_unique<ZVFileSpec>(file);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    ZVIMetadataWriteAccessor metadata(ZVIOverrideMetadataData::getMetadata());
    if (ZVStatus status = metadata.setInputName(file.getPath()); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = metadata.setInputFileSize(double(image_->getFileSize()));
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = image_->writeMetadata(*ZVIOverrideMetadataData::getMetadata());
        status != ZVI_STS_Success) {
        return status;
    }
    // Both tests are needed: LANImage sets the flag for every file but makes coordinates only from
    // usable header values.
    if (image_->hasGeo() && image_->getGeoCoord() != nullptr) {
        if (ZVStatus status = setGeoCoord(*image_->getGeoCoord()); status != ZVI_STS_Success) {
            return status;
        }
    }
    bool found = false;
    // The world file comes after the image's own coordinates. The found flag only serves the call;
    // the status alone is passed on.
    return readWorldFile(file, &found, true);
}

ZVStatus OldImageReader::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (!image_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    stripScene.getPixelBounds(&x0, &y0, &x1, &y1);
    // The bounds are inclusive and are clipped to the buffer: a scene of columns 0 to 1023 with a
    // 512-column buffer ends at 511. Against the image they are not clipped but refused.
    x1 = std::min(x1, x0 + int32_t(buffer.getNumCols()) - 1);
    y1 = std::min(y1, y0 + int32_t(buffer.getNumRows()) - 1);
    if (x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0 || x1 >= image_->getWidth() ||
        y1 >= image_->getHeight()) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    const ZVIPixel& props = buffer.getPixelProps();
    const uint64_t w = uint64_t(x1 - x0 + 1);
    const uint64_t h = uint64_t(y1 - y0 + 1);
    const uint64_t sample = props.getMaxSampleSize();
    const uint64_t bands = uint64_t(image_->getNumBands());
    // One plane pointer is made per image band below, so the buffer has to agree on the count.
    if (bands != props.getNumBands()) {
        return zvReportStatus(ZVI_STS_Core_ImpedanceBandCount);
    }
    try {
        // Three bands of 512 x 64 two-byte samples take 196608 bytes. Filling with zeros keeps the
        // previous strip's data out of any sample that the read leaves unwritten.
        strip_.assign(sample * bands * w * h, 0);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_Legacy_Allocation);
    }
    // The order is both columns, then both rows, not two corner points.
    const ImageRect rect{x0, x1, y0, y1};
    ZVStatus status = ZVI_STS_Success;
    // Signed and unsigned types share a read, since only the sample size counts and the bytes are
    // not converted.
    switch (props.getDataType()) {
    case ZVI_DATATYPE_UINT8:
    case ZVI_DATATYPE_SINT8:
        status = image_->read8BitRegion(rect, strip_.data());
        break;
    case ZVI_DATATYPE_UINT16:
    case ZVI_DATATYPE_SINT16:
        status = image_->read16BitRegion(rect, strip_.data());
        break;
    case ZVI_DATATYPE_FLOAT32:
        status = image_->readFloatRegion(rect, strip_.data());
        break;
    default:
        return zvReportStatus(ZVI_STS_Legacy_DataType);
    }
    if (status != ZVI_STS_Success) {
        return status;
    }
    std::vector<const void*> blocks(bands);
    for (uint64_t b = 0; b < bands; ++b) {
        // With 1-byte samples and a 10 x 4 strip, band 2 starts at byte 80. The pointers hold only
        // until strip_ is next refilled.
        blocks[b] = strip_.data() + b * sample * w * h;
    }
    if (w == buffer.getNumCols() && h == buffer.getNumRows()) {
        return buffer.importFromBandBuffers(blocks.data());
    }
    // The planes have rows of exactly w samples, so a larger buffer is filled through a window on
    // its top left corner.
    ZVISceneBuffer window(buffer, 0, 0, uint32_t(w), uint32_t(h));
    return window.importFromBandBuffers(blocks.data());
}

} // namespace Zenvarlabs
