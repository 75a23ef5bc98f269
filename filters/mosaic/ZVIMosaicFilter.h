// The images of a stage manager shown as one image. Every image is a tile
// placed by its geographic coordinates on one pixel grid: the finest
// resolution of the tiles when different resolutions are allowed, else the
// common one. Tiles are found through an R*-tree of their rectangles and
// opened only while the strips of a read need them:
//
//     ZVIRef<ZVIMosaicFilter> mosaic(ZVIMosaicFilter::create());
//     mosaic->initialize(manager, nullptr, true, true, 0);
//     ... read mosaic like any stage ...
//
// A strip is filled with the background and then every tile that meets it is
// merged over it in ascending image index, so the highest index wins where
// tiles overlap and hold data. Each tile is read through its own chain: a
// multi-resolution filter that brings it to the mosaic's grid and
// magnification, under an embedded image that lays it on the mosaic's canvas
// and merges it over what the strip already holds (no-data pixels, alpha and
// the tile's mask source decide what shows through). An optional overview
// image of the manager
// serves every read at or below its own magnification without opening tiles.
#pragma once

#include "core/ZVIImageReader.h"
#include "core/ZVIRStarTree.h"
#include "core/ZVIRef.h"
#include "filters/embed/ZVIEmbeddedImage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class ZVIImageStageManager;

class ZVIMosaicFilter : public ZVIImageReaderProperties {
public:
    static constexpr double kDefaultLevelBias = 0.4150374992788438;
    static constexpr double kDefaultNoDataTolerance = 16.0;
    // A whole-mosaic read at the minimum magnification holds about this many
    // pixels.
    static constexpr double kThumbnailPixels = 1024.0;

    // What initialize reads of every tile, discarded when it is done.
    struct TileInfo {
        uint32_t width = 0;
        uint32_t height = 0;
        double minMagnification = 1.0;
        double maxMagnification = 1.0;
        ZVIPixel props;
        ZVIPixel minRange;
        ZVIPixel maxRange;
        ZVIGeoCoord geoCoord;
    };

    // May put a stage of its own, reading from the given one, in place of a
    // tile's stage while the tile's read chain is built (releasing the
    // reference it received).
    class TileHook {
    public:
        virtual ~TileHook() = default;
        [[nodiscard]] virtual ZVStatus hookTile(uint32_t index, ZVIImageStage** stage) = 0;
    };

    class TileVisitor {
    public:
        virtual ~TileVisitor() = default;
        [[nodiscard]] virtual ZVStatus visitTile(const ZVIScene& scene, uint32_t index,
                                                 ZVIEmbeddedImage* wrapper,
                                                 ZVIImageStage* stage) = 0;
    };

    // A mosaic with the default settings (count 1); null when out of memory.
    static ZVIMosaicFilter* create();

    // Derives size, grid, magnification range, pixel layout, dynamic range,
    // background, no-data pixel and metadata from the manager's images. The
    // grid is in the coordinate system of the first tile that states one
    // (ZVIGridSystem); metadata and layout come from tile 0.
    // alphaMode 0: an alpha band only when a tile has one; 1 or 2: always one.
    // A tile without alpha is then opaque where it holds data (1) or over its
    // whole rectangle (2). What no tile covers with data shows the
    // background: the given one, else tile 0's, else tile 0's no-data value,
    // else black. Gaps between tiles in a mosaic with neither no-data nor
    // alpha are marked by a no-data value of their own (an integer type's
    // minimum; a float type's lowest value, which float gaps then hold). A
    // failure leaves the mosaic unusable; the caller releases it.
    [[nodiscard]] ZVStatus initialize(ZVIImageStageManager* manager, const ZVIPixel* background,
                                      bool allowDifferentResolutions, bool mergeMetadata,
                                      int32_t alphaMode);
    // Takes the mosaic's properties from an image describing the whole mosaic
    // and the given tree as tile index; opens no tile.
    [[nodiscard]] ZVStatus initializeFromIndex(ZVIImageStageManager* manager,
                                               const ZVIImage& properties, ZVIRStarTree* tileIndex,
                                               int32_t alphaMode);
    // Whether the manager's images make a mosaic: the status of initialize
    // (no background, metadata merging off, alpha mode 0).
    [[nodiscard]] static ZVStatus checkImages(ZVIImageStageManager* manager,
                                              bool allowDifferentResolutions);

    // --- Settings (stored unchecked) ---
    void setCloseTilesWhenDone(bool close) { closeTilesWhenDone_ = close; }
    // Reaches tiles opened later and the overview at once.
    void setNoDataMergeMode(int32_t mode, double tolerance);
    // Reach tiles opened later.
    void setLevelBias(double bias) { levelBias_ = bias; }
    void setResamplerKind(int32_t kind) { resamplerKind_ = kind; }
    void setCenteredResampling(bool centred) { centred_ = centred; }
    // Not owned. Every tile's read chain is rebuilt through it; open tile
    // stages stay. 0.
    [[nodiscard]] ZVStatus setTileHook(TileHook* hook);

    bool getCloseTilesWhenDone() const { return closeTilesWhenDone_; }
    [[nodiscard]] int32_t getNoDataMergeMode() const { return mergeMode_; }
    double getNoDataTolerance() const { return tolerance_; }
    [[nodiscard]] int32_t getResamplerKind() const { return resamplerKind_; }
    bool getCenteredResampling() const { return centred_; }
    double getLevelBias() const { return levelBias_; }
    ZVIImageStageManager* getStageManager() const { return manager_.get(); }
    ZVIRStarTree* getTileIndex() const { return tileIndex_.get(); }
    bool hasOverview() const { return static_cast<bool>(overview_); }
    double getOverviewMagnification() const { return overviewMagnification_; }

    // --- Tile queries ---
    // Opens every tile that meets the scene, hands it to the visitor and
    // closes it again unless a read keeps it; the first failure is returned.
    [[nodiscard]] ZVStatus visitTilesInScene(const ZVIScene& scene, TileVisitor& visitor);
    // The part of the scene that tile index covers, in mosaic pixels (part),
    // and in the tile stage's own pixels at the level it would be read at
    // (source); false when none or when the tile cannot be opened.
    bool mapSceneToTile(uint32_t index, const ZVIScene& scene, ZVIScene* part, ZVIScene* source);
    bool mapSceneToOverview(const ZVIScene& scene, ZVIScene* part, ZVIScene* source) const;

    // Whether tile index is open (stage and read chain held).
    bool isTileOpen(uint32_t index) const;

    // --- Image and stage slots ---
    [[nodiscard]] ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                                        int32_t* height) const override;
    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;
    int64_t getSceneSizeKB(const ZVIScene& scene) const override;
    bool mapSceneToSource(const ZVIScene&, ZVIScene*) const override { return false; }
    ZVIMaskSource* getMaskSource() const override { return nullptr; }
    bool supportsFeature(int32_t feature) const override {
        return feature == ZVI_FEATURE_ANY_MAGNIFICATION;
    }

protected:
    ZVIMosaicFilter() = default;
    ~ZVIMosaicFilter() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    struct Tile {
        ZVIRef<ZVIImageStage> stage;
        ZVIRef<ZVIEmbeddedImage> wrapper;
        // Strips of the current read that still need the tile: above 0 while
        // its read runs, at or below 0 otherwise.
        int32_t stripsToGo = -1;
    };

    // *backgroundIsFill: the background is black, neither given, tile 0's
    // nor the declared no-data value.
    [[nodiscard]] ZVStatus readTileProperties(std::vector<TileInfo>& infos,
                                              const ZVIPixel* background, bool mergeMetadata,
                                              bool* backgroundIsFill);
    [[nodiscard]] ZVStatus buildTileIndex(ZVIMemoryRStarTree& tree,
                                          const std::vector<TileInfo>& infos,
                                          bool allowDifferentResolutions);
    [[nodiscard]] ZVStatus allocateTables();
    [[nodiscard]] ZVStatus setUpOverview();
    // A multi-resolution filter over stage that scales it to the mosaic's
    // grid; the mosaic's resampling settings go with it unless the filter's
    // defaults are asked for (the overview's case).
    [[nodiscard]] ZVStatus scaleToGrid(ZVIImageStage* stage, bool useMosaicSettings,
                                       ZVIRef<ZVIImageStage>* scaled) const;
    // An embedded image laying a stage already on the mosaic's grid at its
    // place on the mosaic's canvas, with the mosaic's merge settings.
    [[nodiscard]] ZVStatus buildLayer(ZVIImageStage* stage, bool fillBackground,
                                      ZVIRef<ZVIEmbeddedImage>* layer) const;

    // The mosaic's tile-reading steps; const queries open tiles too.
    [[nodiscard]] ZVStatus openTile(uint32_t index, ZVIEmbeddedImage** wrapper,
                                    ZVIImageStage** stage) const;
    [[nodiscard]] ZVStatus findTiles(const ZVIScene& scene, std::vector<uint32_t>* ids) const;
    // The map rectangle a mosaic scene covers.
    ZVIGeoRect sceneBounds(const ZVIScene& scene) const;
    [[nodiscard]] ZVStatus closeTileIfDone(uint32_t index) const;

    ZVIRef<ZVIImageStageManager> manager_;
    ZVIRef<ZVIRStarTree> tileIndex_;
    // Tile state changes on queries as well as reads, so it is mutable.
    mutable std::vector<Tile> tiles_;
    std::vector<uint32_t> tileIds_;
    int32_t mergeMode_ = 0;
    double tolerance_ = kDefaultNoDataTolerance;
    int32_t alphaMode_ = 0;
    int32_t resamplerKind_ = 1;
    bool centred_ = true;
    double levelBias_ = kDefaultLevelBias;
    bool closeTilesWhenDone_ = true;
    TileHook* tileHook_ = nullptr;
    ZVIRef<ZVIEmbeddedImage> overview_;
    double overviewMagnification_ = 0.0;
    // Magnification of the read in progress (-1 when none).
    double readMagnification_ = -1.0;
};

// Copies band k of source into band k of dest for every band both have
// (band index, type and value); dest's remaining bands go to their type's
// minimum.
void zvCopyPixelValues(ZVIPixel& dest, const ZVIPixel& source);

} // namespace Zenvarlabs
