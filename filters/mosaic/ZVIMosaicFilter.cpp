/*
 * Presents many georeferenced tiles as one image on a common grid and reads it strip by strip.
 * Setup gathers the tiles' properties, derives the grid from a spatial index of their rectangles,
 * sizes the tile table and last prepares an optional overview; that order matters, because the
 * overview and the tile chains are built from the grid, pixel layout and magnification range set
 * before. A strip is filled with background, then the index names the tiles under it, and each is
 * opened on demand as stage, scaling filter, optional hook and embedded layer and drawn into the
 * same buffer. A per-tile count of strips still to come decides when a tile's read ends and its
 * chain may be released. At magnifications the overview can serve, reads go to its layer and no
 * tile is opened.
 */
#include "filters/mosaic/ZVIMosaicFilter.h"

#include "core/ZVIDataTypes.h"
#include "core/ZVIDeclaredNoData.h"
#include "core/ZVIGridSystem.h"
#include "core/ZVIImageStageManager.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVISceneBuffer.h"
#include "filters/multires/ZVIMultiResFilter.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>

namespace Zenvarlabs {

namespace {

// Records the code as the current status data and hands it back, so that an error found here is
// reported and returned in one statement.
[[nodiscard]] ZVStatus fail(ZVStatus code) {
    zvStatusDataReset(code);
    zvStatusDataEnd();
    return code;
}

// Zero counts as positive, so a resolution of 0.0 passes this test beside a positive one.
// buildTileIndex refuses a zero grid resolution separately, before it divides by it.
bool sameSign(double a, double b) {
    return (a < 0.0) == (b < 0.0);
}

// How far into a grid pixel a stage's far edge must reach before the pixel
// counts as the stage's: less is the decimal text of a georeferencing (a
// world file, a GML coverage, a header) that gives the grid's pixel size
// short of its last bits.
constexpr double kEdgeTolerance = 1e-3;

// The scale that brings `size` stage pixels, `ratio` grid pixels each, onto
// the grid pixels they cover. The multi-resolution filter makes
// ceil(size x scale) pixels, so an extent a hair above a whole number would
// take one more column or row, filled from the stage's last. Such a hair is
// trimmed; a stage that covers as many grid pixels as it has keeps scale 1
// and is read unscaled.
double scaleToCover(uint32_t size, double ratio) {
    // With 100 pixels at ratio 2.500002 the extent is 250.0002. Less the tolerance it rounds up to
    // 250 cells, while the plain ceiling would be 251, so the ratio is replaced by 250 / 100 =
    // 2.5.
    const double extent = size * ratio;
    // A ratio the filter cannot work with stays for it to refuse.
    if (!(extent > 0.0) || !std::isfinite(extent)) {
        return ratio;
    }
    const double cells = std::ceil(extent - kEdgeTolerance);
    // This catches ratios slightly off 1 on either side: 1000 pixels at 1.0000004 or at 0.9995
    // both cover 1000 cells and are left unscaled.
    if (cells == size) {
        return 1.0;
    }
    // The ratio is kept exact wherever trimming changes nothing, so that only stages with a hair
    // to lose get an altered scale. An extent below the tolerance, such as 0.0005, gives no cell
    // at all and keeps its ratio too, which avoids a scale of 0.
    if (cells < 1.0 || cells == std::ceil(extent)) {
        return ratio;
    }
    double scale = cells / size;
    // The division can round up, so that size x scale lands just above the whole number and its
    // ceiling is one cell too many again. Stepping to the next smaller double until the ceiling
    // fits guarantees the cell count.
    while (std::ceil(size * scale) > cells) {
        scale = std::nextafter(scale, 0.0);
    }
    return scale;
}

// The alpha band a mosaic adds to a layout without one: last, at the type's
// minimum.
ZVIPixel withAlphaBand(const ZVIPixel& props) {
    // All bands take the data type of band 0. The added band gets its value from
    // zvCopyPixelValues, which sets bands the source lacks to the type minimum: an unsigned 8-bit
    // (10, 20, 30) becomes (10, 20, 30, 0).
    ZVIPixel extended(ZVIColorSpace(props.getColorSpace() | 0x10000),
                      uint16_t(props.getNumBands() + 1), props.getSample(0).getDataType());
    zvCopyPixelValues(extended, props);
    return extended;
}

// A pixel of layout props whose bands take the source's values.
ZVIPixel pixelInLayout(const ZVIPixel& props, const ZVIPixel& source, bool alphaToMinimum) {
    ZVIPixel pixel(props);
    zvCopyPixelValues(pixel, source);
    // This has to follow the copy, which would bring along an alpha value of the source's own. A
    // background of (10, 20, 30, 255) in a four-band layout becomes (10, 20, 30, 0), so empty
    // areas stay transparent in a mosaic with alpha.
    if (alphaToMinimum && props.hasAlphaBand()) {
        pixel.getSample(uint16_t(props.getNumBands() - 1)).setToTypeMinimum();
    }
    return pixel;
}

} // namespace

namespace {

// The part of a mosaic scene that a layer's stage covers, in mosaic pixels,
// and the stage's own scene under it.
bool mapThroughLayer(const ZVIEmbeddedImage& layer, const ZVIScene& scene, ZVIScene* part,
                     ZVIScene* source) {
    ZVIScene onGrid;
    // Two mappings are needed: one reaches through the scaling down to the stage's own pixels, the
    // other stops at the scaled stage, whose pixels have the size of the mosaic's. The outputs may
    // be used only when the result is true, since the first mapping may have written its scene
    // before the second one fails.
    if (!layer.mapSceneToSource(scene, source) || !layer.mapToSourceScene(scene, &onGrid)) {
        return false;
    }
    // The scaled stage counts its pixels from its own corner. Adding the layer's offset at the
    // same magnification gives mosaic pixels: column 5 of a stage laid at column 100 is mosaic
    // column 105.
    const double m = scene.getMagnification();
    *part = ZVIScene(onGrid.getUpperLeftX() + layer.getColOffsetAtMag(m),
                     onGrid.getUpperLeftY() + layer.getRowOffsetAtMag(m), onGrid.getWidth(),
                     onGrid.getHeight(), m);
    return true;
}

} // namespace

// Bands are matched by position, with no regard to which of them is alpha. The destination keeps
// its number of bands: surplus source bands are ignored, and bands the source lacks go to the type
// minimum.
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

ZVIGeoRect ZVIMosaicFilter::sceneBounds(const ZVIScene& scene) const {
    // The outer edges of the scene's pixels, taken back to full resolution:
    // a pixel at magnification m spans 1 / m pixels of the grid. Mapping the
    // pixel centres instead would shift the rectangle by (1 / m - 1) / 2 grid
    // pixels at low magnifications, so that every strip would meet the row
    // of tiles above it and open those tiles again.
    const ZVIGeoCoord& grid = *getGeoCoord();
    // With the grid's left edge at 100, pixels 2 units wide and magnification 0.5, scene columns
    // 10 to 19 span 100 + 10 / 0.5 x 2 = 140 to 100 + 20 / 0.5 x 2 = 180. The + 1 on the last
    // column and row takes in their far edges.
    const double m = scene.getMagnification();
    const ZVIPixelRect pixels = scene.toPixelRect();
    // The grid coordinate is the centre of the upper-left pixel, so half a pixel is taken off to
    // reach its outer corner. The signed resolution makes this work for either axis direction.
    const double left = grid.getX() - grid.getXRes() / 2;
    const double top = grid.getY() - grid.getYRes() / 2;
    const double x0 = left + pixels.firstCol / m * grid.getXRes();
    const double x1 = left + (pixels.lastCol + 1.0) / m * grid.getXRes();
    const double y0 = top + pixels.firstRow / m * grid.getYRes();
    const double y1 = top + (pixels.lastRow + 1.0) / m * grid.getYRes();
    // A negative resolution makes the second edge the smaller one, as y does on a grid whose rows
    // run from north to south. The index query needs ordered corners, hence the minimum and
    // maximum.
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

ZVIMosaicFilter* ZVIMosaicFilter::create() {
    return new (std::nothrow) ZVIMosaicFilter();
}

ZVIMosaicFilter::~ZVIMosaicFilter() {
    // Reads of tiles left running by an abandoned mosaic read end with it.
    for (Tile& tile : tiles_) {
        if (tile.wrapper && tile.wrapper->isReading()) {
            // Nobody is left to hear of a failure: the mosaic goes away.
            (void)tile.wrapper->endRead();
        }
    }
}

ZVStatus ZVIMosaicFilter::checkImages(ZVIImageStageManager* manager,
                                      bool allowDifferentResolutions) {
    // The check is a full setup on a temporary mosaic without a background, metadata merging or
    // alpha mode. It therefore opens the images and costs as much as a real initialize; the
    // temporary is released on return.
    ZVIRef<ZVIMosaicFilter> mosaic(create());
    if (!mosaic) {
        return fail(ZVI_STS_OutOfMemory);
    }
    return mosaic->initialize(manager, nullptr, allowDifferentResolutions, false, 0);
}

ZVStatus ZVIMosaicFilter::initialize(ZVIImageStageManager* manager, const ZVIPixel* background,
                                     bool allowDifferentResolutions, bool mergeMetadata,
                                     int32_t alphaMode) {
    if (manager == nullptr) {
        return fail(ZVI_STS_NullPointer);
    }
    alphaMode_ = alphaMode;
    manager_ = ZVIRef<ZVIImageStageManager>::retainedFrom(manager);
    const uint32_t count = manager->getNumImages();
    if (count == 0) {
        return fail(ZVI_STS_ImageFilters_InvalidArgument);
    }
    ZVIRef<ZVIMemoryRStarTree> tree(ZVIMemoryRStarTree::create());
    if (!tree) {
        return fail(ZVI_STS_OutOfMemory);
    }
    // The member keeps the index under its general type, which is all that reading needs. The
    // local reference keeps the in-memory type, through which the rectangles are inserted and the
    // gaps looked for below.
    tileIndex_ = ZVIRef<ZVIRStarTree>::retainedFrom(tree.get());
    bool backgroundIsFill = false;
    // The steps run in order of dependence: the index uses the tile infos, and the overview needs
    // the grid, pixel layout and magnification range. Pixels and tables may throw, and the
    // handlers turn that into status codes so that callers see no exception. Nothing set before a
    // failure is rolled back.
    try {
        std::vector<TileInfo> infos(count);
        ZVStatus status = readTileProperties(infos, background, mergeMetadata, &backgroundIsFill);
        if (status == ZVI_STS_Success) {
            status = buildTileIndex(*tree, infos, allowDifferentResolutions);
        }
        if (status == ZVI_STS_Success) {
            status = allocateTables();
        }
        if (status == ZVI_STS_Success) {
            status = setUpOverview();
        }
        if (status != ZVI_STS_Success) {
            return status;
        }
    } catch (const ZVUtilException& e) {
        return fail(e.getCode());
    } catch (const std::bad_alloc&) {
        return fail(ZVI_STS_OutOfMemory);
    }
    // Holes between tiles need a value that marks them as empty.
    const ZVIGeoCoord& grid = *getGeoCoord();
    // Alpha or a no-data value already marks holes, so the search for gaps runs only when both are
    // missing. It needs the grid's pixel size and so comes after buildTileIndex.
    if (getNoDataPixel() == nullptr && !getPixelProps().hasAlphaBand() &&
        tree->hasGaps(grid.getXRes(), grid.getYRes())) {
        try {
            const ZVIPixel noData = zvVoidNoDataPixel(getPixelProps());
            if (const ZVStatus status = ZVIOverridePixelPropsData::setNoDataPixel(&noData)) {
                return status;
            }
            // Black holes are the integer bands' minimum already; float
            // holes take the value that marks them, not a 0.0 that data
            // holds too.
            if (backgroundIsFill && zvDataTypeIsFloat(getPixelProps().getDataType())) {
                return ZVIOverridePixelPropsData::setBackgroundPixel(&noData);
            }
        } catch (const ZVUtilException& e) {
            return fail(e.getCode());
        }
    }
    return ZVI_STS_Success;
}

// Tile 0 supplies the band layout, metadata, no-data value and default background. The other tiles
// widen the dynamic range, can add alpha and can clear the selective flag; a tile whose bands do
// not match the layout fails the mosaic.
ZVStatus ZVIMosaicFilter::readTileProperties(std::vector<TileInfo>& infos,
                                             const ZVIPixel* background, bool mergeMetadata,
                                             bool* backgroundIsFill) {
    bool selective = true;
    bool alpha = alphaMode_ != 0;
    std::string names;
    double sizeSum = 0.0;
    ZVIModificationFlags modifications = 0;
    std::unique_ptr<ZVIPixel> firstNoData;
    std::unique_ptr<ZVIPixel> firstBackground;
    const uint32_t count = uint32_t(infos.size());
    for (uint32_t i = 0; i < count; ++i) {
        ZVIRef<ZVIImageStage> stage;
        // The reference lives for one pass of the loop. What later steps need is copied into the
        // tile's info, so this method holds no more than one stage at a time however many tiles
        // there are.
        if (const ZVStatus status = manager_->openImageStage(i, stage.outParam())) {
            return status;
        }
        if (!stage) {
            return fail(ZVI_STS_ImageFilters_InvalidArgument);
        }
        TileInfo& info = infos[i];
        info.width = stage->getWidth();
        info.height = stage->getHeight();
        info.minMagnification = stage->getMinMagnification();
        info.maxMagnification = stage->getMaxMagnification();
        info.props = stage->getPixelProps();
        // A tile that declares no range lends the sample values of its property pixel in place of
        // both ends, which leaves takeRange without a special case.
        info.minRange = stage->getMinDynamicRange() ? *stage->getMinDynamicRange() : info.props;
        info.maxRange = stage->getMaxDynamicRange() ? *stage->getMaxDynamicRange() : info.props;
        if (stage->getGeoCoord() != nullptr) {
            info.geoCoord = *stage->getGeoCoord();
        }
        selective = selective && stage->isSelective();
        // One tile with alpha, or a non-zero alpha mode, is enough to give the whole mosaic alpha.
        // That is known only after the loop, so the layout is fixed further down.
        alpha = alpha || info.props.hasAlphaBand();
        if (mergeMetadata) {
            const ZVIMetadataAccessor accessor(stage->getMetadata());
            const char* name = nullptr;
            if (stage->getMetadata() != nullptr && accessor.getInputName(&name) == 0 &&
                name != nullptr && name[0] != '\0') {
                names += name;
                if (i + 1 < count) {
                    names += ", ";
                }
            }
            double size = 0.0;
            if (stage->getMetadata() != nullptr && accessor.getInputFileSize(&size) == 0) {
                sizeSum += size;
            }
            modifications |= stage->getModifications(ZVIScene(0, 0, info.width, info.height, 1.0));
        }
        if (i == 0) {
            if (const ZVStatus status = setMetadata(stage->getMetadata())) {
                return status;
            }
            if (stage->getNoDataPixel() != nullptr) {
                firstNoData = std::make_unique<ZVIPixel>(*stage->getNoDataPixel());
            }
            if (background == nullptr && stage->getBackgroundPixel() != nullptr) {
                firstBackground = std::make_unique<ZVIPixel>(*stage->getBackgroundPixel());
            }
        }
    }
    setIsSelective(selective);
    // Metadata lookups that find nothing are passed over in the loop. Clearing here keeps their
    // codes from outliving a successful pass over the tiles.
    zvStatusDataClear();

    if (mergeMetadata) {
        // This writes into the metadata taken from tile 0 and so must follow the loop. Name and
        // size are replaced only when some tile supplied one; otherwise the entries of tile 0
        // stay. The modification flags are written in either case, without the opaque-alpha flag.
        ZVIMetadataWriteAccessor writer(ZVIOverrideMetadataData::getMetadata());
        ZVStatus status = ZVI_STS_Success;
        if (!names.empty()) {
            status = writer.setInputName(names.c_str());
        }
        if (status == ZVI_STS_Success && sizeSum != 0.0) {
            status = writer.setInputFileSize(sizeSum);
        }
        if (status == ZVI_STS_Success) {
            status = writer.setModifications(modifications & ~ZVI_MODIFICATION_OPAQUE_ALPHA);
        }
        if (status != ZVI_STS_Success) {
            return status;
        }
    }

    const ZVIPixel& first = infos[0].props;
    // If tile 0 has three bands and a later tile has alpha, the mosaic gets four bands. A tile 0
    // with alpha of its own already has the full layout and nothing is added.
    const bool addAlpha = alpha && !first.hasAlphaBand();
    const ZVIPixel props = addAlpha ? withAlphaBand(first) : first;
    if (const ZVStatus status = setPixelProps(props)) {
        return status;
    }
    if (firstNoData) {
        const ZVIPixel noData = pixelInLayout(props, *firstNoData, alpha);
        if (const ZVStatus status = ZVIOverridePixelPropsData::setNoDataPixel(&noData)) {
            return status;
        }
    }
    // What no tile covers with data shows the background. Unless one is
    // given or tile 0 has its own, that is the declared no-data value, so
    // that voids stay marked as such and never pass for data.
    ZVIPixel backgroundValue(props);
    *backgroundIsFill = false;
    if (background != nullptr) {
        backgroundValue = pixelInLayout(props, *background, alpha);
    } else if (firstBackground) {
        backgroundValue = pixelInLayout(props, *firstBackground, alpha);
    } else if (firstNoData) {
        backgroundValue = pixelInLayout(props, *firstNoData, alpha);
    } else {
        *backgroundIsFill = true;
        // No tile and no caller chose this background. The flag tells initialize so, which may
        // then replace it by the void marker in a float mosaic with gaps.
        const std::unique_ptr<ZVIPixel> fill = createFillPixel();
        if (!fill) {
            return fail(ZVI_STS_OutOfMemory);
        }
        backgroundValue = pixelInLayout(props, *fill, alpha);
    }
    if (const ZVStatus status = ZVIOverridePixelPropsData::setBackgroundPixel(&backgroundValue)) {
        return status;
    }

    // The range covers every tile; bands tile 0 lacks start from the
    // background.
    ZVIPixel minimum(backgroundValue);
    ZVIPixel maximum(backgroundValue);
    // A tile range value the mosaic's type cannot hold fails the mosaic
    // rather than leaving a range that is not the tiles'.
    const auto takeRange = [&](const TileInfo& info, bool first) -> ZVStatus {
        const uint16_t shared = std::min(props.getNumBands(), info.minRange.getNumBands());
        for (uint16_t band = 0; band < shared; ++band) {
            const double lowValue = info.minRange.getSample(band).getValueAsDouble();
            const double highValue = info.maxRange.getSample(band).getValueAsDouble();
            // The first tile overwrites the starting values instead of being merged with them.
            // With a background of 0 and tiles ranging from 50 to 90, merging would report 0 to
            // 90, although no tile goes down to 0.
            if (first) {
                if (const ZVStatus status = minimum.getSample(band).setValueFromDouble(lowValue)) {
                    return status;
                }
                if (const ZVStatus status = maximum.getSample(band).setValueFromDouble(highValue)) {
                    return status;
                }
            } else {
                // The copies carry the mosaic's data type, so the tile's value is converted before
                // it is compared. Ranges of 10 to 200 and 5 to 180 combine to 5 to 200.
                ZVISample low(minimum.getSample(band));
                ZVISample high(maximum.getSample(band));
                if (const ZVStatus status = low.setValueFromDouble(lowValue)) {
                    return status;
                }
                if (const ZVStatus status = high.setValueFromDouble(highValue)) {
                    return status;
                }
                minimum.getSample(band).takeMinimum(low);
                maximum.getSample(band).takeMaximum(high);
            }
        }
        return ZVI_STS_Success;
    };
    if (const ZVStatus status = takeRange(infos[0], true)) {
        return status;
    }
    bool rangeHasAlpha = infos[0].minRange.hasAlphaBand();
    for (uint32_t i = 1; i < count; ++i) {
        // Alpha may differ between tiles because buildLayer adds the band where a tile lacks it.
        // Other differences in layout stop the setup here, before the tile's range is taken in.
        if (const int32_t status = props.checkImpedanceIgnoringAlpha(infos[i].props)) {
            return fail(status);
        }
        if (const ZVStatus status = takeRange(infos[i], false)) {
            return status;
        }
        rangeHasAlpha = rangeHasAlpha || infos[i].minRange.hasAlphaBand();
    }
    // Without an alpha range from a tile, the added band would keep the background's single value
    // at both ends. It gets the full range of the type instead; where a tile has an alpha range,
    // takeRange has already widened the band.
    if (addAlpha && !rangeHasAlpha) {
        const uint16_t last = uint16_t(props.getNumBands() - 1);
        minimum.getSample(last).setToTypeMinimum();
        maximum.getSample(last).setToTypeMaximum();
    }
    return setDynamicRange(minimum, maximum);
}

ZVStatus ZVIMosaicFilter::buildTileIndex(ZVIMemoryRStarTree& tree,
                                         const std::vector<TileInfo>& infos,
                                         bool allowDifferentResolutions) {
    const ZVIGeoCoord& reference = infos[0].geoCoord;
    double xRes = std::fabs(reference.getXRes());
    double yRes = std::fabs(reference.getYRes());
    ZVIGridSystem system;
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const ZVIGeoCoord& geo = infos[i].geoCoord;
        system.offer(geo.getWKT());
        if (!sameSign(geo.getXRes(), reference.getXRes())) {
            return fail(ZVI_STS_Mosaic_IncompatibleXResolutions);
        }
        if (!sameSign(geo.getYRes(), reference.getYRes())) {
            return fail(ZVI_STS_Mosaic_IncompatibleYResolutions);
        }
        // The finest pixel size wins: tiles of 2.0 and 0.5 units give a grid of 0.5, so the
        // coarser one is enlarged and no detail is lost. Without this option the grid keeps the
        // resolution of tile 0.
        if (allowDifferentResolutions) {
            xRes = std::min(xRes, std::fabs(geo.getXRes()));
            yRes = std::min(yRes, std::fabs(geo.getYRes()));
        }
        ZVIGeoRect rect;
        zvGeoRectOfScene(&rect, ZVIScene(0, 0, infos[i].width, infos[i].height, 1.0), geo);
        if (const ZVStatus status = tree.insert(rect, int32_t(i))) {
            return fail(status);
        }
    }
    // The sizes were compared as absolute values, so the common sign is put back here. Both are
    // divisors below, which is why zero is refused before the grid is laid out.
    xRes = std::copysign(xRes, reference.getXRes());
    yRes = std::copysign(yRes, reference.getYRes());
    if (!(xRes != 0.0) || !(yRes != 0.0)) {
        return fail(xRes == 0.0 ? ZVI_STS_Mosaic_IncompatibleXResolutions
                                : ZVI_STS_Mosaic_IncompatibleYResolutions);
    }
    ZVIGeoRect bounds;
    tree.getBounds(&bounds);
    // The grid coordinate is a pixel centre while the bounds are outer edges. With bounds starting
    // at x = 0, topping out at y = 100 and resolutions of 1 and -1, the first pixel centre is
    // (0.5, 99.5).
    const ZVIGeoCoord grid(bounds.xMin + xRes / 2, bounds.yMax + yRes / 2, xRes, yRes, 0.0, 0.0,
                           system.getWKT());
    if (const ZVStatus status = setGeoCoord(grid)) {
        return status;
    }
    const double width = std::floor((bounds.xMax - bounds.xMin) / std::fabs(xRes) + 0.5);
    const double height = std::floor((bounds.yMax - bounds.yMin) / std::fabs(yRes) + 0.5);
    // Scene positions are signed 32-bit numbers, which sets the limit. Written as a negated
    // comparison, the test also refuses a NaN, which would pass a plain "greater than" and then be
    // converted to an integer.
    if (!(width <= 2147483647.0) || !(height <= 2147483647.0)) {
        return fail(ZVI_STS_Core_IntegerOverflow);
    }
    if (const ZVStatus status = setDimensions(uint32_t(width), uint32_t(height))) {
        return status;
    }

    double low = 1.0;
    double high = 1.0;
    for (const TileInfo& info : infos) {
        const double sx = info.geoCoord.getXRes() / xRes;
        const double sy = info.geoCoord.getYRes() / yRes;
        if (!allowDifferentResolutions) {
            // Pixel sizes may differ as long as the error stays below half a pixel over the whole
            // tile. For 10000 columns a ratio of 1.00004 drifts 0.4 pixels and passes, while
            // 1.00006 drifts 0.6 and is refused.
            if (std::fabs(info.width * sx - info.width) >= 0.5) {
                return fail(ZVI_STS_Mosaic_IncompatibleXResolutions);
            }
            if (std::fabs(info.height * sy - info.height) >= 0.5) {
                return fail(ZVI_STS_Mosaic_IncompatibleYResolutions);
            }
        }
        // This is the number of grid pixels per tile pixel, averaged over both axes; the sign
        // checks above keep the product positive. A tile four times coarser than the grid has s =
        // 4, so its full resolution corresponds to mosaic magnification 0.25.
        const double s = std::sqrt(sx * sy);
        low = std::min(low, info.minMagnification / s);
        high = std::max(high, info.maxMagnification / s);
    }
    low = zvSnapMagnification(low, kDefaultLevelBias);
    high = zvSnapMagnification(high, kDefaultLevelBias);
    // The smallest magnification must bring the whole mosaic down to thumbnail size, even where
    // the tiles' own levels end earlier. Each halving quarters the pixel count.
    while (width * height * low * low > kThumbnailPixels) {
        low /= 2.0;
    }
    return setMagnification(low, high);
}

// Needs the manager to be set. The size of the tile table is the bound that openTile and findTiles
// check indices against; the id list is sized for the case that a strip meets every tile.
ZVStatus ZVIMosaicFilter::allocateTables() {
    const uint32_t count = manager_->getNumImages();
    tiles_.clear();
    tiles_.resize(count);
    tileIds_.assign(count, 0);
    return ZVI_STS_Success;
}

// Wraps the stage in a filter whose pixels have the grid's size: 256 columns of 4 units on a grid
// of 1 unit become 1024. The mosaic's magnification range is handed to the filter, so it has to be
// final before the first call. Tiles take the mosaic's resampling settings, while the overview
// passes false and keeps the filter's defaults.
ZVStatus ZVIMosaicFilter::scaleToGrid(ZVIImageStage* stage, bool useMosaicSettings,
                                      ZVIRef<ZVIImageStage>* scaled) const {
    const ZVIGeoCoord& grid = *getGeoCoord();
    const ZVIGeoCoord own = stage->getGeoCoord() ? *stage->getGeoCoord() : ZVIGeoCoord();
    ZVIRef<ZVIMultiResFilter> filter(ZVIMultiResFilter::create());
    if (!filter) {
        return fail(ZVI_STS_OutOfMemory);
    }
    // Output pixels per stage pixel: above 1 for a stage coarser than the grid.
    filter->setScale(scaleToCover(stage->getWidth(), own.getXRes() / grid.getXRes()),
                     scaleToCover(stage->getHeight(), own.getYRes() / grid.getYRes()));
    if (useMosaicSettings) {
        if (const ZVStatus status = filter->setCenteredResampling(centred_)) {
            return status;
        }
    }
    // The scale argument only stands in for scales left unset; both are set.
    if (const ZVStatus status = filter->initialize(stage, useMosaicSettings ? 1.0 : 0.0,
                                                   getMinMagnification(), getMaxMagnification())) {
        return status;
    }
    if (useMosaicSettings) {
        filter->setLevelBias(levelBias_);
        if (const ZVStatus status = filter->setResamplerKind(resamplerKind_)) {
            return status;
        }
    }
    *scaled = ZVIRef<ZVIImageStage>::retainedFrom(filter.get());
    return ZVI_STS_Success;
}

ZVStatus ZVIMosaicFilter::buildLayer(ZVIImageStage* stage, bool fillBackground,
                                     ZVIRef<ZVIEmbeddedImage>* layer) const {
    ZVIRef<ZVIEmbeddedImage> built(ZVIEmbeddedImage::create());
    if (!built) {
        return fail(ZVI_STS_OutOfMemory);
    }
    const ZVIGeoCoord& grid = *getGeoCoord();
    const ZVIGeoCoord own = stage->getGeoCoord() ? *stage->getGeoCoord() : ZVIGeoCoord();
    // The stage is on the mosaic's grid already: its upper-left pixel centre
    // against the mosaic's gives its place in mosaic pixels.
    const double xOffset = (own.getX() - grid.getX()) / grid.getXRes();
    // Dividing by the signed resolution makes the offset count downwards in rows: a stage centred
    // at y = 90 on a grid starting at 100 with a resolution of -2 lies 5 rows down.
    const double yOffset = (own.getY() - grid.getY()) / grid.getYRes();
    // A stage without alpha in a mosaic with alpha gets an alpha band:
    // opaque where it holds data, or over its whole rectangle in mode 2.
    int32_t alphaMode = ZVI_EMBED_ALPHA_NONE;
    if (getPixelProps().hasAlphaBand() != stage->getPixelProps().hasAlphaBand()) {
        alphaMode = alphaMode_ == ZVI_EMBED_ALPHA_ADD_OPAQUE_SOURCE
                        ? ZVI_EMBED_ALPHA_ADD_OPAQUE_SOURCE
                        : ZVI_EMBED_ALPHA_ADD;
    }
    if (const ZVStatus status = built->initialize(stage, getWidth(), getHeight(), xOffset, yOffset,
                                                  nullptr, nullptr, alphaMode)) {
        return status;
    }
    // Tiles pass false, because decodeStrip fills the strip once and several layers then share the
    // buffer; a layer that filled it again would wipe out the tiles drawn before it. The overview
    // is drawn alone and fills its own background.
    if (const ZVStatus status = built->setFillBackground(fillBackground)) {
        return status;
    }
    if (const ZVStatus status = built->setNoDataMergeMode(mergeMode_, tolerance_)) {
        return status;
    }
    *layer = std::move(built);
    return ZVI_STS_Success;
}

ZVStatus ZVIMosaicFilter::setUpOverview() {
    ZVIRef<ZVIImageStage> stage;
    if (const ZVStatus status = manager_->createOverviewImageStage(stage.outParam())) {
        return status;
    }
    // An overview is optional. A null stage with a success status means that there is none, and
    // reads at all magnifications then use the tiles.
    if (!stage) {
        return ZVI_STS_Success;
    }
    if (const int32_t status =
            getPixelProps().checkImpedanceIgnoringAlpha(stage->getPixelProps())) {
        return fail(status);
    }
    const ZVIGeoCoord& grid = *getGeoCoord();
    const ZVIGeoCoord own = stage->getGeoCoord() ? *stage->getGeoCoord() : ZVIGeoCoord();
    if (!sameSign(own.getXRes(), grid.getXRes())) {
        return fail(ZVI_STS_Mosaic_IncompatibleXResolutions);
    }
    if (!sameSign(own.getYRes(), grid.getYRes())) {
        return fail(ZVI_STS_Mosaic_IncompatibleYResolutions);
    }
    const double sx = own.getXRes() / grid.getXRes();
    const double sy = own.getYRes() / grid.getYRes();
    // This is the mosaic magnification at which the overview is at its full resolution: pixels 8
    // times coarser than the grid give 1 / 8 = 0.125. Up to there it can serve a read without
    // being enlarged. Its own range is scaled by the same factor, so a minimum of 0.25 counts as
    // 0.03125 here.
    overviewMagnification_ = 1.0 / std::sqrt(sx * sy);
    if (const ZVStatus status = setMagnification(
            std::min(getMinMagnification(), stage->getMinMagnification() * overviewMagnification_),
            std::max(getMaxMagnification(),
                     stage->getMaxMagnification() * overviewMagnification_))) {
        return status;
    }
    ZVIRef<ZVIImageStage> scaled;
    if (const ZVStatus status = scaleToGrid(stage.get(), false, &scaled)) {
        return status;
    }
    ZVIRef<ZVIEmbeddedImage> layer;
    if (const ZVStatus status = buildLayer(scaled.get(), true, &layer)) {
        return status;
    }
    // The member is set only once the whole chain stands. The reading methods test it to choose
    // between overview and tiles, so they never meet a half-built one.
    overview_ = std::move(layer);
    return ZVI_STS_Success;
}

// Sets up the mosaic from properties and an index prepared beforehand, without opening the tiles
// to compare them. The index is taken as given, and findTiles checks its ids against the number of
// images during reading. Geographic coordinates, pixel layout and magnifications must be in place
// before setUpOverview, which builds on them.
ZVStatus ZVIMosaicFilter::initializeFromIndex(ZVIImageStageManager* manager,
                                              const ZVIImage& properties, ZVIRStarTree* tileIndex,
                                              int32_t alphaMode) {
    if (manager == nullptr || tileIndex == nullptr) {
        return fail(ZVI_STS_NullPointer);
    }
    manager_ = ZVIRef<ZVIImageStageManager>::retainedFrom(manager);
    tileIndex_ = ZVIRef<ZVIRStarTree>::retainedFrom(tileIndex);
    alphaMode_ = alphaMode;
    if (manager->getNumImages() == 0) {
        return fail(ZVI_STS_ImageFilters_InvalidArgument);
    }
    ZVStatus status = setDimensions(properties.getWidth(), properties.getHeight());
    if (status == ZVI_STS_Success) {
        status =
            setMagnification(properties.getMinMagnification(), properties.getMaxMagnification());
    }
    if (status == ZVI_STS_Success) {
        status = setPixelProps(properties.getPixelProps());
    }
    if (status == ZVI_STS_Success && properties.getMinDynamicRange() != nullptr &&
        properties.getMaxDynamicRange() != nullptr) {
        status =
            setDynamicRange(*properties.getMinDynamicRange(), *properties.getMaxDynamicRange());
    }
    if (status == ZVI_STS_Success) {
        status = ZVIOverridePixelPropsData::setNoDataPixel(properties.getNoDataPixel());
    }
    if (status == ZVI_STS_Success) {
        status = ZVIOverridePixelPropsData::setBackgroundPixel(properties.getBackgroundPixel());
    }
    if (status == ZVI_STS_Success) {
        status = setMetadata(properties.getMetadata());
    }
    if (status == ZVI_STS_Success) {
        status = properties.getGeoCoord() ? setGeoCoord(*properties.getGeoCoord())
                                          : setGeoCoord(ZVIGeoCoord());
    }
    if (status == ZVI_STS_Success) {
        status = allocateTables();
    }
    if (status == ZVI_STS_Success) {
        status = setUpOverview();
    }
    if (status == ZVI_STS_Success) {
        setIsSelective(properties.isSelective());
    }
    return status;
}

// The overview layer exists already and is told at once. Tile layers take the values current at
// the moment buildLayer makes them.
void ZVIMosaicFilter::setNoDataMergeMode(int32_t mode, double tolerance) {
    mergeMode_ = mode;
    tolerance_ = tolerance;
    if (overview_) {
        // Cannot fail: the layer only keeps the setting.
        (void)overview_->setNoDataMergeMode(mode, tolerance);
    }
}

// The hook is applied while a tile's chain is built, so existing chains are dropped and the next
// openTile builds them with the new hook. The tile stages below them are kept and need not be
// opened again. The count of -1 makes decodeStrip start a new read on the new chain.
ZVStatus ZVIMosaicFilter::setTileHook(TileHook* hook) {
    tileHook_ = hook;
    if (manager_) {
        for (Tile& tile : tiles_) {
            // A chain dropped in the middle of its read ends that read first;
            // that read was abandoned, so how it ends changes nothing.
            if (tile.wrapper && tile.wrapper->isReading()) {
                // Abandoned: nobody reads its result.
                (void)tile.wrapper->endRead();
            }
            tile.wrapper.reset();
            tile.stripsToGo = -1;
        }
    }
    return ZVI_STS_Success;
}

bool ZVIMosaicFilter::isTileOpen(uint32_t index) const {
    return index < tiles_.size() && tiles_[index].stage && tiles_[index].wrapper;
}

// Opens what is missing of a tile: its stage, the layer above it, both or neither. The pointers
// handed out are borrowed from the tile table and stay valid until the tile is closed or its chain
// is dropped. Callers pair the call with closeTileIfDone, except where a running read needs the
// tile to stay open.
ZVStatus ZVIMosaicFilter::openTile(uint32_t index, ZVIEmbeddedImage** wrapper,
                                   ZVIImageStage** stage) const {
    if (index >= tiles_.size()) {
        return fail(ZVI_STS_ImageFilters_InvalidArgument);
    }
    Tile& tile = tiles_[index];
    if (!tile.stage) {
        if (const ZVStatus status = manager_->createImageStage(index, tile.stage.outParam())) {
            return status;
        }
        if (!tile.stage) {
            return fail(ZVI_STS_ImageFilters_InvalidArgument);
        }
    }
    if (!tile.wrapper) {
        // The chain is built on local references: a failure part-way
        // releases what was built and keeps the tile stage.
        ZVIRef<ZVIImageStage> source;
        if (const ZVStatus status = scaleToGrid(tile.stage.get(), true, &source)) {
            return status;
        }
        if (tileHook_ != nullptr) {
            // The reference passes to the hook, which may leave the stage alone or put another in
            // its place. Whatever it leaves is taken back before the status is looked at, so the
            // reference is released on the failure path as well.
            ZVIImageStage* hooked = source.detach();
            const ZVStatus status = tileHook_->hookTile(index, &hooked);
            source.reset(hooked);
            if (status != ZVI_STS_Success) {
                return status;
            }
            if (!source) {
                return fail(ZVI_STS_ImageFilters_InvalidArgument);
            }
        }
        if (const ZVStatus status = buildLayer(source.get(), false, &tile.wrapper)) {
            return status;
        }
        // A fresh layer has no read running. Any count below 1 tells decodeStrip to begin one.
        tile.stripsToGo = -1;
    }
    *wrapper = tile.wrapper.get();
    *stage = tile.stage.get();
    return ZVI_STS_Success;
}

ZVStatus ZVIMosaicFilter::findTiles(const ZVIScene& scene, std::vector<uint32_t>* ids) const {
    ids->clear();
    const ZVIGeoRect query = sceneBounds(scene);
    std::unique_ptr<ZVIRStarTree::Iterator> iterator(tileIndex_->createIterator());
    if (!iterator) {
        return fail(ZVI_STS_OutOfMemory);
    }
    int32_t id = 0;
    ZVIGeoRect rect;
    while (iterator->nextIntersecting(query, &id, &rect)) {
        // The index can report rectangles that merely touch the query, so the overlap is measured
        // again here. Tiles side by side share an edge, and without this test a strip would also
        // open its neighbours' tiles.
        const double width = std::min(rect.xMax, query.xMax) - std::max(rect.xMin, query.xMin);
        const double height = std::min(rect.yMax, query.yMax) - std::max(rect.yMin, query.yMin);
        // Touching along an edge or a corner is no overlap.
        if (!(std::fabs(width) > 0.0) || !(std::fabs(height) > 0.0)) {
            continue;
        }
        // An index tree naming images the manager does not have is refused
        // rather than read out of bounds.
        if (id < 0 || uint32_t(id) >= tiles_.size()) {
            return fail(ZVI_STS_ImageFilters_InvalidArgument);
        }
        ids->push_back(uint32_t(id));
    }
    return ZVI_STS_Success;
}

// A positive count means that later strips still need the tile, so a query made between two strips
// cannot close it. At exactly 0 the read has delivered its last strip and is ended first; the
// chain and the stage are then released if the mosaic closes tiles when done. For a tile that was
// never opened nothing happens.
ZVStatus ZVIMosaicFilter::closeTileIfDone(uint32_t index) const {
    Tile& tile = tiles_[index];
    if (!tile.stage && !tile.wrapper) {
        return ZVI_STS_Success;
    }
    if (tile.stripsToGo == 0 && tile.wrapper && tile.wrapper->isReading()) {
        if (const ZVStatus status = tile.wrapper->endRead()) {
            return status;
        }
    }
    if (tile.stripsToGo > 0 || !closeTilesWhenDone_) {
        return ZVI_STS_Success;
    }
    tile.wrapper.reset();
    tile.stage.reset();
    return ZVI_STS_Success;
}

ZVStatus ZVIMosaicFilter::getDimensionsAtMagnification(double magnification, int32_t* width,
                                                       int32_t* height) const {
    if (magnification < getMinMagnification() || magnification > getMaxMagnification()) {
        return fail(ZVI_STS_Stage_MagnificationOutOfRange);
    }
    return zvDimsAtMag(getWidth(), getHeight(), magnification, width, height);
}

ZVStatus ZVIMosaicFilter::beginDecode(const ZVIPixel& props, const ZVIScene& scene) {
    // endDecode gets no scene, so the magnification is kept for it to make the same choice between
    // overview and tiles.
    readMagnification_ = scene.getMagnification();
    if (overview_ && readMagnification_ <= overviewMagnification_) {
        // Overview and mosaic must agree on the strip height, because decodeStrip passes its
        // strips straight through. Tile reads are not begun here; each starts with the first strip
        // that meets its tile.
        if (const ZVStatus status = overview_->setStripHeight(getStripHeight())) {
            return status;
        }
        return overview_->beginRead(props, scene);
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIMosaicFilter::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    const double m = stripScene.getMagnification();
    if (overview_ && m <= overviewMagnification_) {
        return overview_->readStrip(buffer, stripScene);
    }
    if (const ZVStatus status = findTiles(stripScene, &tileIds_)) {
        return status;
    }
    // The index returns tiles in no order the drawing could rely on. Sorting makes the overlap
    // repeatable: a tile with a higher index is drawn later and lies on top.
    std::sort(tileIds_.begin(), tileIds_.end());
    if (const ZVStatus status = fillWithBackground(stripScene, buffer)) {
        return status;
    }
    const ZVIScene& readScene = getCurrentScene();
    for (const uint32_t id : tileIds_) {
        ZVIEmbeddedImage* wrapper = nullptr;
        ZVIImageStage* stage = nullptr;
        if (const ZVStatus status = openTile(id, &wrapper, &stage)) {
            return status;
        }
        Tile& tile = tiles_[id];
        // No read is running for this tile yet, so one is begun at the current strip. It has the
        // width of the mosaic read, which lets the layer fill the same buffer as the others.
        if (tile.stripsToGo < 1) {
            if (const ZVStatus status = wrapper->setStripHeight(getStripHeight())) {
                return status;
            }
            const int32_t top = stripScene.getUpperLeftRow();
            ZVIScene part;
            if (!wrapper->mapToSourceScene(readScene, &part) || part.getNumCols() < 1 ||
                part.getNumRows() < 1) {
                continue;
            }
            // First mosaic row below the tile, within the rows being read. A tile laid at row 300
            // whose last needed row is 255 ends at 556; met by a strip starting at 256 its read is
            // 300 rows high, which makes two strips of 256.
            const int32_t end = wrapper->getRowOffsetAtMag(m) + part.getLowerRightRow() + 1;
            // The index compares exact bounds, while layers lie on whole pixels at this
            // magnification. After rounding, a reported tile may end above the strip and has
            // nothing to draw.
            if (end <= top) {
                continue;
            }
            const ZVIScene tileScene(stripScene.getUpperLeftX(), top, stripScene.getWidth(),
                                     end - top, m);
            if (tileScene.getNumRows() < 1) {
                continue;
            }
            if (const ZVStatus status = wrapper->beginRead(buffer.getPixelProps(), tileScene)) {
                return status;
            }
            tile.stripsToGo = wrapper->getNumStrips();
        }
        if (const ZVStatus status = wrapper->readStrip(buffer, stripScene)) {
            return status;
        }
    }
    // Every tile is counted down, not just those drawn, since a running read moves on by one strip
    // whichever tiles were found. A tile with 2 strips goes to 1, then to 0, where closeTileIfDone
    // ends it. Tiles opened above but skipped are released here too. The guard keeps the counter
    // from overflowing on very long reads.
    for (uint32_t i = 0; i < tiles_.size(); ++i) {
        // Counts of closed tiles only drift further below 0.
        if (tiles_[i].stripsToGo > INT32_MIN) {
            --tiles_[i].stripsToGo;
        }
        if (const ZVStatus status = closeTileIfDone(i)) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIMosaicFilter::endDecode() {
    const double m = readMagnification_;
    readMagnification_ = -1.0;
    if (overview_ && m <= overviewMagnification_) {
        return overview_->endRead();
    }
    // Every tile read still running is ended and every tile closed even when
    // one of them fails, so that no tile is left open behind the read; the
    // first failure is returned.
    ZVStatus first = ZVI_STS_Success;
    for (Tile& tile : tiles_) {
        // A count still above 0 means that the mosaic read stopped before the tile's last strip.
        // Tiles read to their end were already ended by closeTileIfDone.
        if (tile.wrapper && tile.stripsToGo > 0) {
            const ZVStatus status = tile.wrapper->isReading() ? tile.wrapper->endRead() : 0;
            if (first == ZVI_STS_Success) {
                first = status;
            }
            tile.stripsToGo = 0;
        }
        if (closeTilesWhenDone_) {
            tile.wrapper.reset();
            tile.stage.reset();
        }
    }
    return first;
}

ZVIModificationFlags ZVIMosaicFilter::getModifications(const ZVIScene& scene) const {
    // A list of its own rather than tileIds_, which decodeStrip works through: the query may come
    // between the strips of a read and must not disturb it.
    std::vector<uint32_t> ids;
    try {
        if (findTiles(scene, &ids) != ZVI_STS_Success) {
            return 0;
        }
    } catch (...) {
        return 0;
    }
    // Two or more tiles under the scene mean that its pixels are put together from several images.
    // With one tile, only that tile's own flags are reported; a tile that cannot be opened adds
    // nothing.
    ZVIModificationFlags flags = ids.size() >= 2 ? ZVI_MODIFICATION_MOSAICKED : 0;
    for (const uint32_t id : ids) {
        ZVIEmbeddedImage* wrapper = nullptr;
        ZVIImageStage* stage = nullptr;
        if (openTile(id, &wrapper, &stage) == ZVI_STS_Success) {
            flags |= wrapper->getModifications(scene);
        }
        // A query answers what it found; a tile that stays open now is closed
        // with the read.
        (void)closeTileIfDone(id);
    }
    zvStatusDataClear();
    return flags & ~ZVI_MODIFICATION_OPAQUE_ALPHA;
}

int64_t ZVIMosaicFilter::getSceneSizeKB(const ZVIScene& scene) const {
    // The size of the uncompressed scene: 3 bytes per pixel over 1024 x 1024 pixels give 3072 KB.
    // Starting with a 64-bit factor keeps the product from overflowing 32 bits.
    const int64_t nominal =
        int64_t{getPixelProps().getNumBytes()} * scene.getNumCols() * scene.getNumRows() / 1024;
    std::vector<uint32_t> ids;
    try {
        if (findTiles(scene, &ids) != ZVI_STS_Success) {
            return nominal;
        }
    } catch (...) {
        return nominal;
    }
    int64_t sum = 0;
    for (const uint32_t id : ids) {
        ZVIEmbeddedImage* wrapper = nullptr;
        ZVIImageStage* stage = nullptr;
        const ZVStatus status = openTile(id, &wrapper, &stage);
        if (status == ZVI_STS_Success) {
            sum += wrapper->getSceneSizeKB(scene);
        }
        // A query answers what it found; a tile that stays open now is closed
        // with the read.
        (void)closeTileIfDone(id);
        if (status != ZVI_STS_Success) {
            // A tile that cannot be opened leaves the nominal size.
            zvStatusDataClear();
            return nominal;
        }
    }
    // Overlapping tiles count the shared area more than once, so the sum is capped at the
    // uncompressed size.
    return std::min(nominal, sum);
}

// Tiles are visited in the order the index returns them, which need not be the drawing order. The
// visitor gets borrowed pointers: the tile may be closed as soon as the visit returns.
ZVStatus ZVIMosaicFilter::visitTilesInScene(const ZVIScene& scene, TileVisitor& visitor) {
    std::vector<uint32_t> ids;
    if (const ZVStatus status = findTiles(scene, &ids)) {
        return status;
    }
    for (const uint32_t id : ids) {
        ZVIEmbeddedImage* wrapper = nullptr;
        ZVIImageStage* stage = nullptr;
        ZVStatus status = openTile(id, &wrapper, &stage);
        if (status == ZVI_STS_Success) {
            status = visitor.visitTile(scene, id, wrapper, stage);
        }
        // The tile is closed whether or not the visit worked, so that a failing visitor leaves
        // nothing open. Its own failure is reported ahead of one from closing.
        const ZVStatus closed = closeTileIfDone(id);
        if (status != ZVI_STS_Success) {
            return status;
        }
        if (closed != ZVI_STS_Success) {
            return closed;
        }
    }
    return ZVI_STS_Success;
}

// The tile's layer is needed for the mapping, so this may open the tile for the length of the
// call. False can mean that the scene misses the tile or that the tile could not be opened.
bool ZVIMosaicFilter::mapSceneToTile(uint32_t index, const ZVIScene& scene, ZVIScene* part,
                                     ZVIScene* source) {
    ZVIEmbeddedImage* wrapper = nullptr;
    ZVIImageStage* stage = nullptr;
    if (openTile(index, &wrapper, &stage) != ZVI_STS_Success) {
        return false;
    }
    const bool ok = mapThroughLayer(*wrapper, scene, part, source);
    // A query answers what it found; a tile that stays open now is closed
    // with the read.
    (void)closeTileIfDone(index);
    return ok;
}

bool ZVIMosaicFilter::mapSceneToOverview(const ZVIScene& scene, ZVIScene* part,
                                         ZVIScene* source) const {
    // The overview layer stays open for the life of the mosaic, so nothing is opened or closed
    // here, unlike in mapSceneToTile.
    if (!overview_) {
        return false;
    }
    return mapThroughLayer(*overview_, scene, part, source);
}

} // namespace Zenvarlabs
