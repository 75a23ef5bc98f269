// One tile of a mosaic as a layer over the mosaic's canvas: the tile stage
// scaled from its own pixel grid to the mosaic's (any magnification of the
// mosaic's range, from the tile's nearest level) and laid at its offset.
// A strip read through the layer writes only the tile's rectangle into the
// caller's buffer and merges it over what the buffer already holds, so that
// no-data and transparent tile pixels leave lower tiles visible.
//
//     ZVIRef<ZVIMosaicTileLayer> layer(ZVIMosaicTileLayer::create());
//     layer->initialize(tile, canvasProps, width, height, geometry);
//     layer->beginRead(props, scene); ... readStrip ... endRead();
//
// A read of the layer runs one read of the tile over the tile rows the whole
// scene needs, pulled strip by strip as the layer's strips move down; only
// the rows that the current strip's kernels reach are kept.
#pragma once

#include "core/ZVIImageReader.h"
#include "core/ZVIRef.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class ZVISceneBuffer;

// How a tile sits on the canvas and how it is resampled.
struct ZVIMosaicTileGeometry {
    // Upper-left edge of the tile in canvas pixels at magnification 1.
    double xOffset = 0.0;
    double yOffset = 0.0;
    // Tile pixel size over canvas pixel size (above 1: the tile is coarser).
    double xScale = 1.0;
    double yScale = 1.0;
    // Canvas magnification range.
    double minMagnification = 1.0;
    double maxMagnification = 1.0;
    // Resampler kind (1 nearest, 2 bilinear, 3 bicubic), pixel-centre
    // alignment and the bias of the tile level choice.
    int32_t resamplerKind = 1;
    bool centred = true;
    double levelBias = 0.4150374992788438;
};

class ZVIMosaicTileLayer : public ZVIImageReaderProperties {
public:
    // A layer with no tile yet (count 1); null when out of memory.
    static ZVIMosaicTileLayer* create();

    // Retains the tile. The canvas takes canvasProps (the tile's layout, or it
    // with one more alpha band) and the given size; the canvas background is
    // background (or none). The tile's no-data pixel marks its empty pixels.
    // 50018, 50017 or 50016 when the tile's layout does not match the
    // canvas's (alpha ignored); 3 for scales that are not positive.
    ZVStatus initialize(ZVIImageStage* tile, const ZVIPixel& canvasProps, uint32_t width,
                        uint32_t height, const ZVIMosaicTileGeometry& geometry,
                        const ZVIPixel* background);

    // Merge mode (0 exact no-data, 1 tolerant, 2 copy all) and tolerance.
    void setNoDataMergeMode(int32_t mode, double tolerance);
    // Off: strips keep what the buffer held outside the tile (the mosaic's
    // case). On: they are filled with the background first.
    void setFillBackground(bool fill) { fillBackground_ = fill; }

    int32_t getNoDataMergeMode() const { return mergeMode_; }
    double getNoDataTolerance() const { return tolerance_; }
    ZVIImageStage* getTileStage() const { return tile_.get(); }
    const ZVIMosaicTileGeometry& getGeometry() const { return geometry_; }

    // Where the tile's upper-left pixel lies on the canvas at a
    // magnification: nearest(magnification x offset).
    int32_t getColOffsetAtMag(double magnification) const;
    int32_t getRowOffsetAtMag(double magnification) const;
    // The tile's size in canvas pixels at a magnification (at least 1 each).
    void getTileSizeAtMag(double magnification, int32_t* cols, int32_t* rows) const;
    // The part of the tile that a canvas scene covers, in tile pixels of the
    // canvas grid at the scene's magnification; false when it covers none.
    bool mapToSourceScene(const ZVIScene& canvasScene, ZVIScene* sourceScene) const;

    // --- Image and stage slots of the canvas ---
    ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                          int32_t* height) const override;
    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;
    int64_t getSceneSizeKB(const ZVIScene& scene) const override;
    bool mapSceneToSource(const ZVIScene& scene, ZVIScene* out) const override;
    ZVIMaskSource* getMaskSource() const override { return nullptr; }
    bool supportsFeature(int32_t feature) const override {
        return feature == ZVI_FEATURE_ANY_MAGNIFICATION;
    }

protected:
    ZVIMosaicTileLayer() = default;
    ~ZVIMosaicTileLayer() override;

    ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    ZVStatus endDecode() override;

private:
    class TileRead;

    // The tile's canvas rectangle at a magnification.
    ZVIPixelRect tileRectAtMag(double magnification) const;
    // Resamples the tile part of the canvas rectangle into dest (canvas
    // layout, rectangle's size) from the rows the tile read holds.
    ZVStatus renderTilePart(const ZVIPixelRect& part, double magnification, ZVISceneBuffer& dest);

    ZVIRef<ZVIImageStage> tile_;
    ZVIMosaicTileGeometry geometry_;
    // The tile's no-data pixel in the canvas layout, when it has one.
    std::unique_ptr<ZVIPixel> tileNoData_;
    std::unique_ptr<TileRead> read_;
    bool addsAlpha_ = false;
    bool fillBackground_ = true;
    int32_t mergeMode_ = 0;
    double tolerance_ = 16.0;
};

// Copies band k of source into band k of dest for every band both have
// (band index, type and value); dest's remaining bands go to their type's
// minimum.
void zvCopyPixelValues(ZVIPixel& dest, const ZVIPixel& source);

} // namespace Zenvarlabs
