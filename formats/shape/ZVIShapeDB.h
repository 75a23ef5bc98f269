// A vector file opened through OGR (Shapefile, MapInfo TAB, GML, KML): one
// layer, optionally transformed into a target coordinate system and
// restricted to a set of feature ids. It serves the shape renderer with
// geometries and is a mask source whose masks mark the scene pixels covered
// by the shapes, on the pixel grid of the database's geo coordinates.
//
//     ZVIRef<ZVIShapeDB> shapes(ZVIShapeDB::create());
//     shapes->open(spec, false);
//     shapes->setGeoCoord(imageGeo);           // the grid of the masks
//     shapes->getMask(scene, &mask);
//
// Every spatial reference the database makes uses the traditional GIS axis
// order (x easting or longitude, y northing or latitude). All OGR work runs
// under the geo lock.
#pragma once

#include "core/ZVIGeoCoord.h"
#include "core/ZVIMaskSource.h"
#include "core/ZVIPixel.h"
#include "support/ZVFileSpec.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class GDALDataset;
class OGRCoordinateTransformation;
class OGRFeature;
class OGRGeometry;
class OGRLayer;
class OGRPolygon;

namespace Zenvarlabs {

class ZVIImageStage;

struct ZVIShapeExtent {
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
};

class ZVIShapeDB : public ZVIMaskSource {
public:
    struct FeatureDeleter {
        void operator()(OGRFeature* feature) const;
    };
    using FeaturePtr = std::unique_ptr<OGRFeature, FeatureDeleter>;

    // An empty database; null when out of memory.
    static ZVIShapeDB* create();

    // Opens the file's first layer. 50311 for a name that is not a plain
    // file, 51407 when OGR cannot open it (an earlier dataset stays), 51404
    // when it has no layer, 51409 when the layer has no extent (no features).
    [[nodiscard]] ZVStatus open(const ZVFileSpec& file, bool invert);
    // The same over a vector dataset the caller opened (GDALOpenEx), which
    // the database takes over whatever the outcome and closes; no file spec
    // then. 51407 for a null dataset (an earlier dataset stays).
    [[nodiscard]] ZVStatus openDataset(GDALDataset* dataset, bool invert);
    // 51404 for an index not below the layer count. The WKT (or, without
    // one, the layer's own system) becomes the target and the geo
    // coordinates' system.
    [[nodiscard]] ZVStatus setLayer(int32_t index, const char* wkt);
    [[nodiscard]] ZVStatus setTargetSRS(const char* wkt, bool recomputeExtent);
    // The grid of the masks; its WKT becomes the target system.
    [[nodiscard]] ZVStatus setGeoCoord(const ZVIGeoCoord& geoCoord);
    const ZVIGeoCoord& getGeoCoord() const { return geoCoord_; }
    void setInvert(bool invert) { invert_ = invert; }
    bool getInvert() const { return invert_; }

    // The feature-id filter (empty: every feature); each change recomputes
    // the extent and returns its status.
    [[nodiscard]] ZVStatus addFeatureId(int64_t id);
    [[nodiscard]] ZVStatus removeFeatureId(int64_t id);
    [[nodiscard]] ZVStatus setFeatureIds(const std::vector<int64_t>& ids);
    [[nodiscard]] ZVStatus assignFeatureIds(const std::set<int64_t>& ids);
    const std::set<int64_t>& getFeatureIds() const { return filter_; }

    // The extent of the (filtered, transformed) features; 51409 when there is
    // none.
    [[nodiscard]] ZVStatus computeExtent();
    const ZVIShapeExtent& getExtent() const { return extent_; }

    [[nodiscard]] int32_t getLayerCount() const;
    // The layer's name, empty for an index outside the dataset.
    std::string getLayerName(int32_t index) const;
    int64_t getLayerFeatureCount(int32_t index) const;

    // Feature walks (filtered, geometries transformed to the target).
    void resetReading();
    // The next geometry (the caller owns it), null at the end.
    std::unique_ptr<OGRGeometry> nextGeometry();
    FeaturePtr getFeature(int64_t id);
    int64_t getFeatureCount();
    void advanceFeature();
    int64_t getLastFeatureId() const { return lastFeatureId_; }
    // Limits the walks to features whose envelope meets the box (target
    // system); clearSpatialFilter lifts it.
    [[nodiscard]] ZVStatus setSpatialFilter(double minX, double minY, double maxX, double maxY);
    void clearSpatialFilter();

    // A constant image (every sample at its type's minimum) of the size and
    // pixel on the geo coordinates, which also become the database's grid.
    [[nodiscard]] ZVStatus makePatternImage(uint32_t width, uint32_t height, const ZVIPixel& pixel,
                                            const ZVIGeoCoord& geoCoord, ZVIImageStage** stage);

    // The mask source.
    [[nodiscard]] ZVStatus getMask(const ZVIScene& scene, ZVIMask* mask) override;
    [[nodiscard]] ZVStatus getArea(const ZVIScene& scene, double* area) override;
    [[nodiscard]] ZVStatus getBoundingScene(const ZVIScene& scene, ZVIScene* bounding) override;
    const char* getSourceName() override;
    [[nodiscard]] int32_t getLayerIndex() override { return layerIndex_; }

protected:
    ZVIShapeDB();
    ~ZVIShapeDB() override;

private:
    struct DatasetCloser {
        void operator()(GDALDataset* dataset) const;
    };
    using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;
    struct TransformationDeleter {
        void operator()(OGRCoordinateTransformation* transformation) const;
    };
    using TransformationPtr = std::unique_ptr<OGRCoordinateTransformation, TransformationDeleter>;

    // The next feature passing the id filter, its geometry transformed.
    FeaturePtr nextFiltered();
    [[nodiscard]] ZVStatus transformInPlace(OGRGeometry* geometry) const;
    // The scene's four corners on the grid as a ring.
    [[nodiscard]] ZVStatus scenePolygon(const ZVIScene& scene,
                                        std::unique_ptr<OGRPolygon>* polygon) const;
    // The polygon parts of the shapes inside the scene, each clipped to it.
    [[nodiscard]] ZVStatus sceneParts(const ZVIScene& scene,
                                      std::vector<std::unique_ptr<OGRGeometry>>* parts);
    // Makes the dataset the database's, reading its first layer.
    [[nodiscard]] ZVStatus adoptDataset(DatasetPtr dataset, bool invert);
    void resetGridFromExtent(const char* wkt);
    void dropTransformations();

    DatasetPtr dataset_;
    std::unique_ptr<ZVFileSpec> fileSpec_;
    OGRLayer* layer_ = nullptr;
    int32_t layerIndex_ = 0;
    bool invert_ = false;
    ZVIShapeExtent extent_;
    ZVIGeoCoord geoCoord_;
    TransformationPtr forward_;
    TransformationPtr inverse_;
    std::set<int64_t> filter_;
    int64_t lastFeatureId_ = -1;
};

} // namespace Zenvarlabs
