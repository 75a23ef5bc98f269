/*
 * Lays one image over another strip by strip. initialize works out the watermark's place once and
 * wraps it in an embedded image of the input's size, so that both can be read with the same strip
 * scenes. A read then runs in pairs: beginDecode starts the input and then the layer, decodeStrip
 * lets both write to one buffer in that order, and endDecode ends both. Decoding is refused until
 * initialize has succeeded, because layer_ is set as its last step.
 */
#include "filters/watermark/ZVIWatermarkFilter.h"

#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVStatusData.h"

#include <new>

namespace Zenvarlabs {

ZVIWatermarkFilter::~ZVIWatermarkFilter() = default;

ZVIWatermarkFilter* ZVIWatermarkFilter::create() {
    return new (std::nothrow) ZVIWatermarkFilter();
}

bool ZVIWatermarkFilter::placeWatermark(int32_t position, uint32_t width, uint32_t height,
                                        uint32_t wmWidth, uint32_t wmHeight, uint32_t margin,
                                        uint32_t* x, uint32_t* y) {
    // Per axis: aligned to the near edge, centred, or aligned to the far edge.
    const uint32_t left = margin;
    // The margin plays no part on a centred axis. Both halves are rounded down: width 100 and
    // wmWidth 51 give 50 - 25 = 25, which leaves 25 columns before the watermark and 24 after it.
    const uint32_t centreX = width / 2 - wmWidth / 2;
    // The subtraction is unsigned and wraps when watermark and margin exceed the width, so the fit
    // is checked first, as initialize does. Width 1000, wmWidth 200 and margin 10 give 790.
    const uint32_t right = width - wmWidth - margin;
    const uint32_t top = margin;
    const uint32_t centreY = height / 2 - wmHeight / 2;
    const uint32_t bottom = height - wmHeight - margin;
    switch (position) {
    case ZVI_POSITION_UPPER_LEFT:
        *x = left, *y = top;
        return true;
    case ZVI_POSITION_UPPER_CENTER:
        *x = centreX, *y = top;
        return true;
    case ZVI_POSITION_UPPER_RIGHT:
        *x = right, *y = top;
        return true;
    case ZVI_POSITION_LOWER_LEFT:
        *x = left, *y = bottom;
        return true;
    case ZVI_POSITION_LOWER_CENTER:
        *x = centreX, *y = bottom;
        return true;
    case ZVI_POSITION_LOWER_RIGHT:
        *x = right, *y = bottom;
        return true;
    case ZVI_POSITION_CENTER_LEFT:
        *x = left, *y = centreY;
        return true;
    case ZVI_POSITION_CENTER:
        *x = centreX, *y = centreY;
        return true;
    case ZVI_POSITION_CENTER_RIGHT:
        *x = right, *y = centreY;
        return true;
    default:
        // x and y stay unwritten here, so the result must be tested before they are used.
        return false;
    }
}

ZVStatus ZVIWatermarkFilter::initialize(ZVIImageStage* input, ZVIImageStage* watermark,
                                        int32_t position, uint32_t margin) {
    if (input == nullptr || watermark == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (getPreviousStage() != nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (ZVStatus status = init(input); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = input->getPixelProps().checkImpedance(watermark->getPixelProps(), true);
        status != ZVI_STS_Success) {
        return zvReportStatus(status);
    }
    const uint32_t width = input->getWidth();
    const uint32_t height = input->getHeight();
    const uint32_t wmWidth = watermark->getWidth();
    const uint32_t wmHeight = watermark->getHeight();
    // In 64 bits, so that a huge margin cannot wrap round and pass the test.
    if (uint64_t{wmWidth} + margin > width || uint64_t{wmHeight} + margin > height) {
        return zvReportStatus(ZVI_STS_Watermark_TooBig);
    }
    uint32_t x = 0;
    uint32_t y = 0;
    if (!placeWatermark(position, width, height, wmWidth, wmHeight, margin, &x, &y)) {
        return zvReportStatus(ZVI_STS_ImageFilters_InvalidArgument);
    }
    // The layer is built in a local reference, so a failure below leaves layer_ empty and
    // beginDecode refuses the filter.
    ZVIRef<ZVIEmbeddedImage> layer(ZVIEmbeddedImage::create());
    if (!layer) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = layer->initialize(watermark, width, height, x, y, nullptr, nullptr,
                                            ZVI_EMBED_ALPHA_NONE);
        status != ZVI_STS_Success) {
        return status;
    }
    // The watermark is laid over what the input delivered.
    if (ZVStatus status = layer->setFillBackground(false); status != ZVI_STS_Success) {
        return status;
    }
    layer_ = std::move(layer);
    return ZVI_STS_Success;
}

ZVIModificationFlags ZVIWatermarkFilter::getModifications(const ZVIScene& scene) const {
    const ZVIImageStage* input = getPreviousStage();
    const ZVIModificationFlags flags =
        input != nullptr ? input->getModifications(scene) : ZVI_MODIFICATION_LOSSLESS;
    return flags | ZVI_MODIFICATION_WATERMARKED;
}

ZVStatus ZVIWatermarkFilter::beginDecode(const ZVIPixel& props, const ZVIScene& scene) {
    if (!layer_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (ZVStatus status = ZVIImageFilter::beginDecode(props, scene); status != ZVI_STS_Success) {
        return status;
    }
    // Watermark strips line up with input strips.
    ZVStatus status = layer_->setStripHeight(getStripHeight());
    if (status == ZVI_STS_Success) {
        status = layer_->beginRead(props, scene);
    }
    // The base class's endDecode is called rather than this class's, because only the input's read
    // has begun at this point.
    if (status != ZVI_STS_Success) {
        // The read counts as not begun, so nobody else ends the input's.
        (void)ZVIImageFilter::endDecode();
    }
    return status;
}

ZVStatus ZVIWatermarkFilter::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (ZVStatus status = ZVIImageFilter::decodeStrip(buffer, stripScene);
        status != ZVI_STS_Success) {
        return status;
    }
    // The layer goes second because it overwrites pixels in the same buffer; the other way round
    // the input would cover the watermark.
    return layer_->readStrip(buffer, stripScene);
}

ZVStatus ZVIWatermarkFilter::endDecode() {
    // A failure here does not keep the layer from being ended. When both fail, the input's status
    // is the one returned.
    const ZVStatus inputStatus = ZVIImageFilter::endDecode();
    const ZVStatus layerStatus = layer_->isReading() ? layer_->endRead() : ZVI_STS_Success;
    return inputStatus != ZVI_STS_Success ? inputStatus : layerStatus;
}

} // namespace Zenvarlabs
