#include "filters/mosaic/ZVIMosaicTileLayer.h"

#include "core/ZVIDataTypes.h"
#include "core/ZVISceneBuffer.h"
#include "filters/resample/ZVIResampler.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace Zenvarlabs {

namespace {

// Products such as 40 x 0.3 land a hair above the whole number they stand
// for; this keeps them from counting one pixel more.
constexpr double kSizeSlack = 1e-9;

ZVStatus fail(ZVStatus code) {
    zvStatusDataReset(code);
    zvStatusDataEnd();
    return code;
}

int32_t nearest(double value) {
    return static_cast<int32_t>(std::floor(value + 0.5));
}

bool isEmpty(const ZVIPixelRect& rect) {
    return rect.lastCol < rect.firstCol || rect.lastRow < rect.firstRow;
}

ZVIPixelRect intersect(const ZVIPixelRect& a, const ZVIPixelRect& b) {
    return {std::max(a.firstCol, b.firstCol), std::max(a.firstRow, b.firstRow),
            std::min(a.lastCol, b.lastCol), std::min(a.lastRow, b.lastRow)};
}

} // namespace

void zvCopyPixelValues(ZVIPixel& dest, const ZVIPixel& source) {
    const uint16_t shared = std::min(dest.getNumBands(), source.getNumBands());
    for (uint16_t band = 0; band < dest.getNumBands(); ++band) {
        if (band < shared) {
            dest.getSample(band) = source.getSample(band);
        } else {
            dest.getSample(band).setToTypeMinimum();
        }
    }
}

ZVIMosaicTileLayer* ZVIMosaicTileLayer::create() {
    return new (std::nothrow) ZVIMosaicTileLayer();
}

ZVIMosaicTileLayer::~ZVIMosaicTileLayer() = default;

ZVStatus ZVIMosaicTileLayer::initialize(ZVIImageStage* tile, const ZVIPixel& canvasProps,
                                        uint32_t width, uint32_t height,
                                        const ZVIMosaicTileGeometry& geometry,
                                        const ZVIPixel* background) {
    if (tile == nullptr) {
        return fail(ZVI_STS_NullPointer);
    }
    if (!(geometry.xScale > 0.0) || !(geometry.yScale > 0.0)) {
        return fail(ZVI_STS_BadParameter);
    }
    const ZVIPixel& tileProps = tile->getPixelProps();
    if (const ZVStatus status = canvasProps.checkImpedanceIgnoringAlpha(tileProps)) {
        return fail(status);
    }
    tile_ = ZVIRef<ZVIImageStage>::retainedFrom(tile);
    geometry_ = geometry;
    addsAlpha_ = canvasProps.hasAlphaBand() && !tileProps.hasAlphaBand();
    ZVStatus status = setDimensions(width, height);
    if (status == ZVI_STS_Success) {
        status = setPixelProps(canvasProps);
    }
    if (status == ZVI_STS_Success) {
        status = setMagnification(geometry.minMagnification, geometry.maxMagnification);
    }
    if (status == ZVI_STS_Success) {
        status = ZVIOverridePixelPropsData::setBackgroundPixel(background);
    }
    if (status != ZVI_STS_Success) {
        return status;
    }
    tileNoData_.reset();
    if (const ZVIPixel* noData = tile->getNoDataPixel()) {
        try {
            tileNoData_ = std::make_unique<ZVIPixel>(canvasProps);
        } catch (...) {
            return fail(ZVI_STS_OutOfMemory);
        }
        zvCopyPixelValues(*tileNoData_, *noData);
        if (addsAlpha_) {
            tileNoData_->getSample(uint16_t(canvasProps.getNumBands() - 1)).setToTypeMaximum();
        }
    }
    return ZVI_STS_Success;
}

void ZVIMosaicTileLayer::setNoDataMergeMode(int32_t mode, double tolerance) {
    mergeMode_ = mode;
    tolerance_ = tolerance;
}

int32_t ZVIMosaicTileLayer::getColOffsetAtMag(double magnification) const {
    return nearest(magnification * geometry_.xOffset);
}

int32_t ZVIMosaicTileLayer::getRowOffsetAtMag(double magnification) const {
    return nearest(magnification * geometry_.yOffset);
}

void ZVIMosaicTileLayer::getTileSizeAtMag(double magnification, int32_t* cols,
                                          int32_t* rows) const {
    const auto scaled = [&](uint32_t size, double scale) {
        const double value = std::ceil(size * scale * magnification - kSizeSlack);
        return static_cast<int32_t>(std::clamp(value, 1.0, 2147483647.0));
    };
    *cols = scaled(tile_->getWidth(), geometry_.xScale);
    *rows = scaled(tile_->getHeight(), geometry_.yScale);
}

ZVIPixelRect ZVIMosaicTileLayer::tileRectAtMag(double magnification) const {
    int32_t cols = 0;
    int32_t rows = 0;
    getTileSizeAtMag(magnification, &cols, &rows);
    const int32_t col = getColOffsetAtMag(magnification);
    const int32_t row = getRowOffsetAtMag(magnification);
    return {col, row, col + cols - 1, row + rows - 1};
}

bool ZVIMosaicTileLayer::mapToSourceScene(const ZVIScene& canvasScene,
                                          ZVIScene* sourceScene) const {
    const double m = canvasScene.getMagnification();
    const ZVIPixelRect part = intersect(canvasScene.toPixelRect(), tileRectAtMag(m));
    if (isEmpty(part)) {
        *sourceScene = ZVIScene(0, 0, 0, 0, m);
        return false;
    }
    const int32_t col = getColOffsetAtMag(m);
    const int32_t row = getRowOffsetAtMag(m);
    *sourceScene = ZVIScene(part.firstCol - col, part.firstRow - row,
                            part.lastCol - part.firstCol + 1, part.lastRow - part.firstRow + 1, m);
    return true;
}

ZVStatus ZVIMosaicTileLayer::getDimensionsAtMagnification(double magnification, int32_t* width,
                                                          int32_t* height) const {
    if (magnification < getMinMagnification() || magnification > getMaxMagnification()) {
        return fail(ZVI_STS_Stage_MagnificationOutOfRange);
    }
    return zvDimsAtMag(getWidth(), getHeight(), magnification, width, height);
}

ZVIModificationFlags ZVIMosaicTileLayer::getModifications(const ZVIScene& scene) const {
    ZVIScene part;
    if (!mapToSourceScene(scene, &part)) {
        return 0;
    }
    const ZVIScene whole(0, 0, tile_->getWidth(), tile_->getHeight(), 1.0);
    ZVIModificationFlags flags = tile_->getModifications(whole) | ZVI_MODIFICATION_EMBEDDED;
    if (geometry_.xScale != 1.0 || geometry_.yScale != 1.0 || scene.getMagnification() != 1.0) {
        flags |= ZVI_MODIFICATION_SCALED;
    }
    return flags;
}

int64_t ZVIMosaicTileLayer::getSceneSizeKB(const ZVIScene& scene) const {
    ZVIScene part;
    if (!mapToSourceScene(scene, &part)) {
        return 0;
    }
    return int64_t{getPixelProps().getNumBytes()} * part.getNumCols() * part.getNumRows() / 1024;
}

bool ZVIMosaicTileLayer::mapSceneToSource(const ZVIScene& scene, ZVIScene* out) const {
    return mapToSourceScene(scene, out);
}

ZVStatus ZVIMosaicTileLayer::beginDecode(const ZVIPixel&, const ZVIScene&) {
    return ZVI_STS_Success;
}

ZVStatus ZVIMosaicTileLayer::endDecode() {
    return ZVI_STS_Success;
}

ZVStatus ZVIMosaicTileLayer::renderTilePart(const ZVIPixelRect& part, double magnification,
                                            ZVISceneBuffer& dest) const {
    ZVIImageStage& tile = *tile_;
    const double scale = std::sqrt(geometry_.xScale * geometry_.yScale);
    const double tileMag =
        zvSnapMagnificationToRange(magnification * scale, tile.getMinMagnification(),
                                   tile.getMaxMagnification(), geometry_.levelBias);
    int32_t tileCols = 0;
    int32_t tileRows = 0;
    if (const ZVStatus status = tile.getDimensionsAtMagnification(tileMag, &tileCols, &tileRows)) {
        return status;
    }
    // Tile pixels per canvas pixel at the two magnifications.
    const double xStep = tileMag / (magnification * geometry_.xScale);
    const double yStep = tileMag / (magnification * geometry_.yScale);
    const int32_t firstCol = part.firstCol - getColOffsetAtMag(magnification);
    const int32_t firstRow = part.firstRow - getRowOffsetAtMag(magnification);
    const int32_t cols = part.lastCol - part.firstCol + 1;
    const int32_t rows = part.lastRow - part.firstRow + 1;
    // The tile region the kernels reach, with room for bicubic support.
    const auto reach = [](int32_t first, int32_t count, double step, int32_t limit, int32_t* lo,
                          int32_t* hi) {
        const double start = first * step;
        const double end = (first + count) * step;
        *lo = static_cast<int32_t>(std::clamp(std::floor(start) - 2.0, 0.0, limit - 1.0));
        *hi = static_cast<int32_t>(std::clamp(std::ceil(end) + 2.0, 0.0, limit - 1.0));
    };
    int32_t colLo = 0, colHi = 0, rowLo = 0, rowHi = 0;
    reach(firstCol, cols, xStep, tileCols, &colLo, &colHi);
    reach(firstRow, rows, yStep, tileRows, &rowLo, &rowHi);

    const ZVIPixel& tileProps = tile.getPixelProps();
    std::unique_ptr<ZVIResampler> resampler(
        zvCreateResampler(tileProps.getDataType(), geometry_.resamplerKind, geometry_.centred));
    if (resampler == nullptr) {
        return fail(tileProps.getDataType() == ZVI_DATATYPE_NONE ? 50201 : ZVI_STS_BadParameter);
    }
    try {
        ZVISceneBuffer source(tileProps, uint32_t(colHi - colLo + 1), uint32_t(rowHi - rowLo + 1),
                              nullptr);
        const ZVIScene sourceScene(colLo, rowLo, colHi - colLo + 1, rowHi - rowLo + 1, tileMag);
        if (const ZVStatus status = tile.read(sourceScene, source)) {
            return status;
        }
        const ZVIPixelRect destRect{0, 0, cols - 1, rows - 1};
        const ZVIPixelRect sourceRect{0, 0, colHi - colLo, rowHi - rowLo};
        resampler->resample(dest, destRect, source, sourceRect, firstCol * xStep - colLo,
                            firstRow * yStep - rowLo, xStep, yStep);
    } catch (const ZVUtilException& e) {
        return fail(e.getCode());
    } catch (const std::bad_alloc&) {
        return fail(ZVI_STS_OutOfMemory);
    }
    if (addsAlpha_) {
        // Where the tile lies it is opaque.
        ZVIPixel opaque(getPixelProps());
        opaque.setToMax();
        dest.fillBand(opaque, uint16_t(dest.getNumBands() - 1));
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIMosaicTileLayer::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (fillBackground_) {
        if (const ZVStatus status = fillWithBackground(stripScene, buffer)) {
            return status;
        }
    }
    const double m = stripScene.getMagnification();
    const ZVIPixelRect strip = stripScene.toPixelRect();
    const ZVIPixelRect part = intersect(strip, tileRectAtMag(m));
    if (isEmpty(part)) {
        return ZVI_STS_Success;
    }
    const uint32_t cols = uint32_t(part.lastCol - part.firstCol + 1);
    const uint32_t rows = uint32_t(part.lastRow - part.firstRow + 1);
    try {
        ZVISceneBuffer rendered(getPixelProps(), cols, rows, nullptr);
        if (const ZVStatus status = renderTilePart(part, m, rendered)) {
            return status;
        }
        // The caller may have asked for some of the bands only: merge through
        // a view of the rendered planes in the caller's band order.
        const ZVIPixel& wanted = buffer.getPixelProps();
        std::vector<void*> planes(wanted.getNumBands());
        for (uint16_t band = 0; band < wanted.getNumBands(); ++band) {
            const int32_t position = rendered.findBand(wanted.getSample(band).getBandIndex());
            if (position < 0) {
                return fail(50018);
            }
            planes[band] = rendered.getBandData(uint16_t(position));
        }
        ZVISceneBuffer view(wanted, cols, rows, planes.data());
        ZVISceneBuffer window(buffer, uint32_t(part.firstCol - strip.firstCol),
                              uint32_t(part.firstRow - strip.firstRow), cols, rows);
        return window.merge(mergeMode_, view, tileNoData_.get(), nullptr, m, tolerance_,
                            wanted.hasAlphaBand());
    } catch (const ZVUtilException& e) {
        return fail(e.getCode());
    } catch (const std::bad_alloc&) {
        return fail(ZVI_STS_OutOfMemory);
    }
}

} // namespace Zenvarlabs
