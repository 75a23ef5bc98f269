/*
 * Lays one tile image, scaled and offset, on a larger canvas and merges it strip by strip into the
 * caller's buffer. After initialize, a read starts in beginDecode, which picks the tile level to
 * read and opens the tile's own read. Each decodeStrip cuts the strip to the tile's rectangle, has
 * renderTilePart resample that part from a sliding window of level rows, and merges the result.
 * endDecode closes the tile's read. Strips must come from top to bottom, because the window
 * discards rows above the current strip and cannot fetch them again.
 */
#include "filters/mosaic/ZVIMosaicTileLayer.h"

#include "core/ZVIDataTypes.h"
#include "core/ZVISceneBuffer.h"
#include "filters/resample/ZVIResampler.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace Zenvarlabs {

namespace {

// Products such as 40 x 0.3 land a hair above the whole number they stand
// for; this keeps them from counting one pixel more.
constexpr double kSizeSlack = 1e-9;

// Sets the status data to the code and closes it, so a failure is recorded and returned in one
// expression. Statuses that come from calls on the tile are passed up as they are, without this
// step.
ZVStatus fail(ZVStatus code) {
    zvStatusDataReset(code);
    zvStatusDataEnd();
    return code;
}

// Halves go up for both signs: 2.5 gives 3 and -2.5 gives -2. std::round would give -3 for the
// latter, so rounding would change direction at the canvas origin.
int32_t nearest(double value) {
    return static_cast<int32_t>(std::floor(value + 0.5));
}

// Both corners are inclusive, so a one-pixel rectangle has equal first and last values and is not
// empty.
bool isEmpty(const ZVIPixelRect& rect) {
    return rect.lastCol < rect.firstCol || rect.lastRow < rect.firstRow;
}

// Rectangles that don't meet give a last value below the first, which isEmpty detects. Test the
// result before computing sizes from it.
ZVIPixelRect intersect(const ZVIPixelRect& a, const ZVIPixelRect& b) {
    return {std::max(a.firstCol, b.firstCol), std::max(a.firstRow, b.firstRow),
            std::min(a.lastCol, b.lastCol), std::min(a.lastRow, b.lastRow)};
}

} // namespace

void zvCopyPixelValues(ZVIPixel& dest, const ZVIPixel& source) {
    // With four bands in dest and three in source, bands 0 to 2 are copied and band 3 gets its
    // type's minimum.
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

// Must succeed before any read. The canvas dictates size and pixel layout; the tile only has to
// match it in everything but alpha. A null background is passed on as it is.
ZVStatus ZVIMosaicTileLayer::initialize(ZVIImageStage* tile, const ZVIPixel& canvasProps,
                                        uint32_t width, uint32_t height,
                                        const ZVIMosaicTileGeometry& geometry,
                                        const ZVIPixel* background) {
    if (tile == nullptr) {
        return fail(ZVI_STS_NullPointer);
    }
    // Written as a negated comparison so that NaN is rejected along with zero and negative scales.
    // beginDecode divides by both.
    if (!(geometry.xScale > 0.0) || !(geometry.yScale > 0.0)) {
        return fail(ZVI_STS_BadParameter);
    }
    const ZVIPixel& tileProps = tile->getPixelProps();
    if (const ZVStatus status = canvasProps.checkImpedanceIgnoringAlpha(tileProps)) {
        return fail(status);
    }
    tile_ = ZVIRef<ZVIImageStage>::retainedFrom(tile);
    geometry_ = geometry;
    // The canvas has an alpha band that the tile cannot supply, so renderTilePart has to fill it.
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
    // Clears the value of an earlier call, so a tile without a no-data pixel merges with none.
    tileNoData_.reset();
    if (const ZVIPixel* noData = tile->getNoDataPixel()) {
        try {
            // Built in the canvas layout because rendered pixels are compared in that layout, not
            // in the tile's.
            tileNoData_ = std::make_unique<ZVIPixel>(canvasProps);
        } catch (...) {
            return fail(ZVI_STS_OutOfMemory);
        }
        zvCopyPixelValues(*tileNoData_, *noData);
        if (addsAlpha_) {
            // The copy left the band that the tile lacks at its minimum. Rendered tile pixels are
            // opaque, so the no-data pixel gets the opaque end too.
            tileNoData_->getSample(uint16_t(canvasProps.getNumBands() - 1)).setToTypeMaximum();
        }
    }
    return ZVI_STS_Success;
}

// Both values are read at each strip's merge, so a change takes effect from the next strip on.
void ZVIMosaicTileLayer::setNoDataMergeMode(int32_t mode, double tolerance) {
    mergeMode_ = mode;
    tolerance_ = tolerance;
}

// Offsets are held in canvas pixels at magnification 1 and rounded only here and in the row
// counterpart. Placement and the mapping back to tile pixels both use these methods, so they agree
// to the pixel.
int32_t ZVIMosaicTileLayer::getColOffsetAtMag(double magnification) const {
    return nearest(magnification * geometry_.xOffset);
}

int32_t ZVIMosaicTileLayer::getRowOffsetAtMag(double magnification) const {
    return nearest(magnification * geometry_.yOffset);
}

void ZVIMosaicTileLayer::getTileSizeAtMag(double magnification, int32_t* cols,
                                          int32_t* rows) const {
    const auto scaled = [&](uint32_t size, double scale) {
        // A partly covered last pixel counts as whole: 101 pixels at scale 1 and magnification 0.5
        // give 50.5, hence 51.
        const double value = std::ceil(size * scale * magnification - kSizeSlack);
        // A tile keeps at least one pixel however small the magnification, and the cast cannot
        // overflow.
        return static_cast<int32_t>(std::clamp(value, 1.0, 2147483647.0));
    };
    *cols = scaled(tile_->getWidth(), geometry_.xScale);
    *rows = scaled(tile_->getHeight(), geometry_.yScale);
}

// Inclusive rectangle in canvas pixels at this magnification. An xOffset of 100 and a width of 41
// at scale 1 and magnification 0.5 give offset 50 and 21 columns, so columns 50 to 70.
ZVIPixelRect ZVIMosaicTileLayer::tileRectAtMag(double magnification) const {
    int32_t cols = 0;
    int32_t rows = 0;
    getTileSizeAtMag(magnification, &cols, &rows);
    const int32_t col = getColOffsetAtMag(magnification);
    const int32_t row = getRowOffsetAtMag(magnification);
    return {col, row, col + cols - 1, row + rows - 1};
}

// The result counts from the tile's upper left corner, in pixels of the scaled tile at the scene's
// magnification, not of the level that beginDecode reads. For scene columns 40 to 59 and a tile
// starting at 50, it starts at column 0 and has 10 columns.
bool ZVIMosaicTileLayer::mapToSourceScene(const ZVIScene& canvasScene,
                                          ZVIScene* sourceScene) const {
    const double m = canvasScene.getMagnification();
    const ZVIPixelRect part = intersect(canvasScene.toPixelRect(), tileRectAtMag(m));
    // Without overlap the output is still set, to an empty scene, and callers report zero or
    // false.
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
    // Derived from the canvas size, not from the tile's, since the layer presents itself as the
    // whole canvas.
    return zvDimsAtMag(getWidth(), getHeight(), magnification, width, height);
}

ZVIModificationFlags ZVIMosaicTileLayer::getModifications(const ZVIScene& scene) const {
    ZVIScene part;
    if (!mapToSourceScene(scene, &part)) {
        return 0;
    }
    // Asks about the whole tile at magnification 1, whatever part the scene covers, then adds the
    // flags for what this layer does itself.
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
    // Starting with a 64-bit factor keeps the product from overflowing 32 bits. The division
    // truncates: 100 x 100 pixels of 3 bytes are 30000 bytes, reported as 29, and less than 1024
    // bytes gives 0.
    return int64_t{getPixelProps().getNumBytes()} * part.getNumCols() * part.getNumRows() / 1024;
}

bool ZVIMosaicTileLayer::mapSceneToSource(const ZVIScene& scene, ZVIScene* out) const {
    return mapToSourceScene(scene, out);
}

// The tile's read during a read of the layer: the level it is read at, the
// steps from canvas pixels to level pixels, and a window of level rows that
// moves down with the strips.
class ZVIMosaicTileLayer::TileRead {
public:
    // One level serves both axes; the two steps carry whatever scaling remains between it and the
    // canvas.
    double level = 1.0;
    double xStep = 1.0;
    double yStep = 1.0;
    int32_t levelCols = 0;
    int32_t levelRows = 0;
    // Level columns and rows the whole read reaches.
    int32_t colLo = 0;
    // A last index of -1 with a first of 0 marks an empty range until beginDecode fills it in.
    int32_t colHi = -1;
    int32_t rowLo = 0;
    int32_t rowHi = -1;
    // True from a successful beginRead on the tile until the read is ended, so that endRead is
    // called only for a read that was opened.
    bool reading = false;
    int32_t nextStrip = 0;
    // Level rows firstRow .. firstRow + rowCount - 1 are held in rows.
    std::unique_ptr<ZVISceneBuffer> rows;
    int32_t firstRow = 0;
    int32_t rowCount = 0;

    // Makes rows [lo, hi] of the level available, dropping those above lo
    // and pulling tile strips until hi is in.
    ZVStatus holdRows(ZVIImageStage& tile, int32_t lo, int32_t hi) {
        // Example: rows 18 to 33 are held and 30 to 40 are wanted. Twelve rows go, 30 to 33 move
        // to the top, and a 16-row strip adds 34 to 49.
        dropRowsBelow(lo);
        while (firstRow + rowCount - 1 < hi) {
            // The tile has run out of strips before reaching hi, so the wanted rows cannot be
            // supplied.
            if (nextStrip >= tile.getNumStrips()) {
                return fail(ZVI_STS_Unreachable);
            }
            ZVIScene strip;
            if (const ZVStatus status = tile.getStripScene(&strip, nextStrip)) {
                return status;
            }
            const auto stripRows = uint32_t(strip.getNumRows());
            // Must come before the target is made: growing replaces the buffer, and a window onto
            // the old one would be left dangling.
            reserve(uint32_t(rowCount) + stripRows);
            // A window just below the held rows, so the tile decodes straight into place without
            // an extra copy.
            ZVISceneBuffer target(*rows, 0, uint32_t(rowCount), rows->getNumCols(), stripRows);
            if (const ZVStatus status = tile.readStrip(target, strip)) {
                return status;
            }
            // With nothing held, the strip itself states where the window now begins.
            if (rowCount == 0) {
                firstRow = strip.getUpperLeftRow();
            }
            rowCount += int32_t(stripRows);
            ++nextStrip;
            // Sheds rows of the new strip that lie above lo at once, so skipping far down does not
            // make the buffer grow.
            dropRowsBelow(lo);
        }
        return ZVI_STS_Success;
    }

private:
    void dropRowsBelow(int32_t lo) {
        // Limited to what is held: with rows 18 to 33 and lo 40, all 16 go, leaving firstRow 34
        // and no rows.
        const int32_t drop = std::min(rowCount, lo - firstRow);
        if (drop <= 0) {
            return;
        }
        const uint32_t stride = rows->getRowStride();
        for (uint16_t band = 0; band < rows->getNumBands(); ++band) {
            // The stride counts samples, so each band's own sample size turns it into bytes.
            const std::size_t rowBytes =
                std::size_t(stride) * rows->getPixelProps().getSample(band).getNumBytes();
            auto* plane = static_cast<uint8_t*>(rows->getBandData(band));
            // Source and destination overlap when fewer rows are dropped than kept, which memcpy
            // would not allow.
            std::memmove(plane, plane + rowBytes * drop, rowBytes * std::size_t(rowCount - drop));
        }
        firstRow += drop;
        rowCount -= drop;
    }

    // Room for count rows; the held rows stay. Throws ZVUtilException (8).
    void reserve(uint32_t count) {
        if (count <= rows->getNumRows()) {
            return;
        }
        // At least doubles the height, so repeated small increases don't copy the rows each time:
        // 24 rows asked to hold 30 become 48.
        auto grown =
            std::make_unique<ZVISceneBuffer>(rows->getPixelProps(), rows->getNumCols(),
                                             std::max(count, rows->getNumRows() * 2), nullptr);
        if (const ZVStatus status = grown->importData(*rows)) {
            throw ZVUtilException(status);
        }
        rows = std::move(grown);
    }
};

ZVIMosaicTileLayer::~ZVIMosaicTileLayer() {
    // A read dropped without its end still ends the tile's read.
    if (read_ && read_->reading) {
        tile_->endRead();
    }
}

namespace {

// Level indices that the kernels reach for canvas pixels first .. first +
// count - 1 at step, with room for bicubic support, limited to the level.
void levelReach(int32_t first, int32_t count, double step, int32_t limit, int32_t* lo,
                int32_t* hi) {
    // For first 10, count 5 and step 2 the pixels span 20 to 30, so the reach is 18 to 32. With a
    // limit of 25 the upper end stops at 24.
    const double start = first * step;
    const double end = (first + count) * step;
    *lo = static_cast<int32_t>(std::clamp(std::floor(start) - 2.0, 0.0, limit - 1.0));
    *hi = static_cast<int32_t>(std::clamp(std::ceil(end) + 2.0, 0.0, limit - 1.0));
}

} // namespace

// A scene that misses the tile succeeds without opening a read; its strips miss the tile as well
// and never need one. On failure read_ stays null.
ZVStatus ZVIMosaicTileLayer::beginDecode(const ZVIPixel&, const ZVIScene& scene) {
    const double m = scene.getMagnification();
    const ZVIPixelRect part = intersect(scene.toPixelRect(), tileRectAtMag(m));
    read_.reset();
    if (isEmpty(part)) {
        return ZVI_STS_Success;
    }
    ZVIImageStage& tile = *tile_;
    try {
        auto read = std::make_unique<TileRead>();
        // The geometric mean balances unequal axes. Scales 0.25 and 1 give 0.5; if level 0.5 is
        // then chosen at magnification 1, the steps are 2 across and 0.5 down.
        const double scale = std::sqrt(geometry_.xScale * geometry_.yScale);
        read->level = zvSnapMagnificationToRange(m * scale, tile.getMinMagnification(),
                                                 tile.getMaxMagnification(), geometry_.levelBias);
        // Level sizes come from the tile itself, as levelReach must limit its indices to pixels
        // that exist.
        if (const ZVStatus status = tile.getDimensionsAtMagnification(read->level, &read->levelCols,
                                                                      &read->levelRows)) {
            return status;
        }
        // Level pixels per canvas pixel.
        read->xStep = read->level / (m * geometry_.xScale);
        read->yStep = read->level / (m * geometry_.yScale);
        levelReach(part.firstCol - getColOffsetAtMag(m), part.lastCol - part.firstCol + 1,
                   read->xStep, read->levelCols, &read->colLo, &read->colHi);
        levelReach(part.firstRow - getRowOffsetAtMag(m), part.lastRow - part.firstRow + 1,
                   read->yStep, read->levelRows, &read->rowLo, &read->rowHi);
        const auto cols = uint32_t(read->colHi - read->colLo + 1);
        // Only columns colLo to colHi are held, so buffer column 0 stands for level column colLo.
        // The height is just a start; holdRows enlarges it when a strip needs more.
        read->rows = std::make_unique<ZVISceneBuffer>(tile.getPixelProps(), cols,
                                                      tile.getStripHeight() + 8, nullptr);
        read->firstRow = read->rowLo;
        const ZVIScene tileScene(read->colLo, read->rowLo, cols, read->rowHi - read->rowLo + 1,
                                 read->level);
        if (const ZVStatus status = tile.beginRead(tile.getPixelProps(), tileScene)) {
            return status;
        }
        read->reading = true;
        // Handed over only once the tile's read is open, so the other methods never meet a
        // half-prepared state.
        read_ = std::move(read);
    } catch (const ZVUtilException& e) {
        return fail(e.getCode());
    } catch (const std::bad_alloc&) {
        return fail(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

// The state is dropped even if the tile's endRead fails, and that status is returned. Without an
// open read this does nothing and succeeds.
ZVStatus ZVIMosaicTileLayer::endDecode() {
    ZVStatus status = ZVI_STS_Success;
    if (read_ && read_->reading) {
        status = tile_->endRead();
    }
    read_.reset();
    return status;
}

// Expects dest to be exactly as large as part and in the canvas layout. The part must lie within
// the scene given to beginDecode.
ZVStatus ZVIMosaicTileLayer::renderTilePart(const ZVIPixelRect& part, double magnification,
                                            ZVISceneBuffer& dest) {
    if (!read_) {
        return fail(ZVI_STS_BadContext);
    }
    TileRead& read = *read_;
    // From here on positions count from the tile's corner, the origin that beginDecode used for
    // the level range.
    const int32_t firstCol = part.firstCol - getColOffsetAtMag(magnification);
    const int32_t firstRow = part.firstRow - getRowOffsetAtMag(magnification);
    const int32_t cols = part.lastCol - part.firstCol + 1;
    const int32_t rows = part.lastRow - part.firstRow + 1;
    int32_t rowLo = 0;
    int32_t rowHi = 0;
    levelReach(firstRow, rows, read.yStep, read.levelRows, &rowLo, &rowHi);
    // The tile was opened for rows rowLo to rowHi of the read only, so the kernel's margin must
    // not ask for rows beyond them.
    rowLo = std::max(rowLo, read.rowLo);
    rowHi = std::min(rowHi, read.rowHi);
    const ZVIPixel& tileProps = tile_->getPixelProps();
    std::unique_ptr<ZVIResampler> resampler(
        zvCreateResampler(tileProps.getDataType(), geometry_.resamplerKind, geometry_.centred));
    if (resampler == nullptr) {
        return fail(tileProps.getDataType() == ZVI_DATATYPE_NONE ? 50201 : ZVI_STS_BadParameter);
    }
    try {
        if (const ZVStatus status = read.holdRows(*tile_, rowLo, rowHi)) {
            return status;
        }
        const ZVIPixelRect destRect{0, 0, cols - 1, rows - 1};
        // Translates level indices into buffer indices. It must follow holdRows, which moves
        // firstRow.
        const ZVIPixelRect sourceRect{0, rowLo - read.firstRow, read.colHi - read.colLo,
                                      rowHi - read.firstRow};
        // The start positions are relative to the first level column and row of the source
        // rectangle. With firstCol 10, step 2 and colLo 18, sampling starts 2 columns in.
        resampler->resample(dest, destRect, *read.rows, sourceRect,
                            firstCol * read.xStep - read.colLo, firstRow * read.yStep - rowLo,
                            read.xStep, read.yStep);
    } catch (const ZVUtilException& e) {
        return fail(e.getCode());
    } catch (const std::bad_alloc&) {
        return fail(ZVI_STS_OutOfMemory);
    }
    if (addsAlpha_) {
        // Where the tile lies it is opaque.
        ZVIPixel opaque(getPixelProps());
        opaque.setToMax();
        // Relies on alpha being the last band of the canvas layout, as initialize does for the
        // no-data pixel.
        dest.fillBand(opaque, uint16_t(dest.getNumBands() - 1));
    }
    return ZVI_STS_Success;
}

// The background has to go in first, since the merge lets it show through where the tile has no
// data. Without the fill, the tile is merged over what the buffer already holds.
ZVStatus ZVIMosaicTileLayer::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (fillBackground_) {
        if (const ZVStatus status = fillWithBackground(stripScene, buffer)) {
            return status;
        }
    }
    const double m = stripScene.getMagnification();
    const ZVIPixelRect strip = stripScene.toPixelRect();
    const ZVIPixelRect part = intersect(strip, tileRectAtMag(m));
    // Strips beside the tile keep the background or their earlier content.
    if (isEmpty(part)) {
        return ZVI_STS_Success;
    }
    const uint32_t cols = uint32_t(part.lastCol - part.firstCol + 1);
    const uint32_t rows = uint32_t(part.lastRow - part.firstRow + 1);
    try {
        // Rendered apart from the caller's buffer and with all canvas bands, because the merge
        // needs both the old and the new pixels.
        ZVISceneBuffer rendered(getPixelProps(), cols, rows, nullptr);
        if (const ZVStatus status = renderTilePart(part, m, rendered)) {
            return status;
        }
        // The caller may have asked for some of the bands only: merge through
        // a view of the rendered planes in the caller's band order.
        const ZVIPixel& wanted = buffer.getPixelProps();
        std::vector<void*> planes(wanted.getNumBands());
        for (uint16_t band = 0; band < wanted.getNumBands(); ++band) {
            // Looks bands up by band index, not position: a caller wanting only band index 2 gets
            // a single plane, wherever that band lies in the canvas layout.
            const int32_t position = rendered.findBand(wanted.getSample(band).getBandIndex());
            if (position < 0) {
                return fail(50018);
            }
            planes[band] = rendered.getBandData(uint16_t(position));
        }
        // Uses the planes of rendered, which must therefore outlive the merge.
        ZVISceneBuffer view(wanted, cols, rows, planes.data());
        // Places the part within the strip: a strip from column 40 and a part from column 50 give
        // a window starting at column 10. Pixels outside it stay untouched.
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
