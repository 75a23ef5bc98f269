/*
 * Opens a vector dataset and answers questions about one of its layers: extent, features, scene
 * mask, covered area and bounding scene. Feature walks go through one function that applies the id
 * filter and transforms geometries into the target system. The layer's read position and spatial
 * filter are shared state, so a walk begins with a reset and the scene queries clear their filter
 * afterwards. Mask and area both start from the polygons cut to the scene, which then are either
 * turned into pixel runs or united and measured. GDAL work is done under the geo lock, which
 * methods holding it enter again through the helpers they call.
 */
#include "formats/shape/ZVIShapeDB.h"

#include "formats/pattern/ZVIPatternImageReader.h"
#include "formats/shape/ZVIShapeRasterizer.h"
#include "geo/ZVCoordSys.h"
#include "geo/ZVGdalEnvironment.h"
#include "geo/ZVGeoLock.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <new>

namespace Zenvarlabs {
namespace {

// Registered through functions of the program's own, as the raster drivers
// are (formats/gdal/GDALImageReaders.cpp).
const ZVGdalDriver kVectorDrivers[] = {{"ESRI Shapefile", [] { RegisterOGRShape(); }},
                                       {"MapInfo File", [] { RegisterOGRTAB(); }},
                                       {"GML", [] { RegisterOGRGML(); }},
                                       {"KML", [] { RegisterOGRKML(); }}};
// Limits opening to these drivers even if others are registered; GDAL expects the list to end with
// null.
const char* const kVectorOpen[] = {"ESRI Shapefile", "MapInfo File", "GML", "KML", nullptr};

// A spatial reference in the traditional GIS axis order.
std::unique_ptr<OGRSpatialReference> traditional(const OGRSpatialReference& source) {
    // Works on a clone because the source may be the layer's own reference, whose axis order must
    // stay unchanged.
    std::unique_ptr<OGRSpatialReference> copy(source.Clone());
    if (copy != nullptr) {
        copy->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    }
    return copy;
}

std::unique_ptr<OGRSpatialReference> fromWkt(const char* wkt) {
    auto reference = std::make_unique<OGRSpatialReference>();
    reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // Text that cannot be parsed gives null, which setTargetSRS reports as an invalid
    // transformation.
    if (reference->importFromWkt(wkt) != OGRERR_NONE) {
        return nullptr;
    }
    return reference;
}

std::string wktOf(const OGRSpatialReference* reference) {
    if (reference == nullptr) {
        return {};
    }
    char* text = nullptr;
    std::string wkt;
    if (reference->exportToWkt(&text) == OGRERR_NONE && text != nullptr) {
        wkt = text;
    }
    // Freed whether or not the export succeeded; CPLFree accepts null.
    CPLFree(text);
    return wkt;
}

// Equal minimum and maximum pass, so a single point is a valid extent. The starting box of
// computeExtent, with its infinities, does not pass.
bool isFiniteExtent(const ZVIShapeExtent& e) {
    return std::isfinite(e.minX) && std::isfinite(e.minY) && std::isfinite(e.maxX) &&
           std::isfinite(e.maxY) && e.minX <= e.maxX && e.minY <= e.maxY;
}

// The GEOS failures of one scene intersection, as 51412 with the message.
struct GeosErrors {
    // Set by the first failure, whose message is kept; later ones are ignored.
    bool failed = false;
};

void CPL_STDCALL recordGeosError(CPLErr errorClass, CPLErrorNum, const char* message) {
    auto* errors = static_cast<GeosErrors*>(CPLGetErrorHandlerUserData());
    // Warnings and debug messages pass through this handler too and must not count as failures.
    if (errorClass != CE_Failure || errors == nullptr || errors->failed) {
        return;
    }
    errors->failed = true;
    zvStatusDataReset(ZVI_STS_Shape_GeosError);
    zvStatusDataAddString(message != nullptr ? message : "");
    zvStatusDataEnd();
}

// Routes GDAL errors to recordGeosError for the life of the object. The GeosErrors passed in must
// outlive it, and copies are forbidden because each would pop the handler once more.
class GeosErrorScope {
public:
    explicit GeosErrorScope(GeosErrors* errors) { CPLPushErrorHandlerEx(recordGeosError, errors); }
    ~GeosErrorScope() { CPLPopErrorHandler(); }
    GeosErrorScope(const GeosErrorScope&) = delete;
    GeosErrorScope& operator=(const GeosErrorScope&) = delete;
};

// Gives the status for a failed operation. If the handler has already recorded a message it is
// kept; otherwise status data saying that no result came back is written first.
[[nodiscard]] ZVStatus geosFailure(const GeosErrors& errors) {
    if (errors.failed) {
        return ZVI_STS_Shape_GeosError;
    }
    zvStatusDataReset(ZVI_STS_Shape_GeosError);
    zvStatusDataAddString("no result");
    zvStatusDataEnd();
    return ZVI_STS_Shape_GeosError;
}

bool isCollection(OGRwkbGeometryType type) {
    // Flattening drops the Z and M variants, so a 3D multipolygon is recognised too. The range
    // covers multipoint, multilinestring, multipolygon and geometry collection.
    const OGRwkbGeometryType flat = wkbFlatten(type);
    return flat >= wkbMultiPoint && flat <= wkbGeometryCollection;
}

// Adds up collections recursively; points and lines count as 0.
double areaOf(const OGRGeometry* geometry) {
    switch (wkbFlatten(geometry->getGeometryType())) {
    case wkbPolygon:
        return geometry->toPolygon()->get_Area();
    case wkbMultiPolygon:
    case wkbGeometryCollection: {
        double sum = 0.0;
        for (const OGRGeometry* part : *geometry->toGeometryCollection()) {
            sum += areaOf(part);
        }
        return sum;
    }
    default:
        return 0.0;
    }
}

// Appends every polygon of the geometry (collections flattened).
void collectPolygons(std::unique_ptr<OGRGeometry> geometry,
                     std::vector<std::unique_ptr<OGRGeometry>>* polygons) {
    if (geometry == nullptr || geometry->IsEmpty()) {
        return;
    }
    const OGRwkbGeometryType flat = wkbFlatten(geometry->getGeometryType());
    if (flat == wkbPolygon) {
        polygons->push_back(std::move(geometry));
    } else if (flat == wkbMultiPolygon || flat == wkbGeometryCollection) {
        auto* collection = geometry->toGeometryCollection();
        while (collection->getNumGeometries() > 0) {
            // The clone is taken before the removal because removeGeometry deletes the member.
            // Taking index 0 each time empties the collection from the front.
            std::unique_ptr<OGRGeometry> part(collection->getGeometryRef(0)->clone());
            collection->removeGeometry(0);
            collectPolygons(std::move(part), polygons);
        }
    }
}

} // namespace

void ZVIShapeDB::FeatureDeleter::operator()(OGRFeature* feature) const {
    OGRFeature::DestroyFeature(feature);
}

// Closing takes the lock itself, because a dataset pointer can also be dropped where the caller
// does not hold it.
void ZVIShapeDB::DatasetCloser::operator()(GDALDataset* dataset) const {
    ZVGeoSection section;
    GDALClose(dataset);
}

void ZVIShapeDB::TransformationDeleter::operator()(OGRCoordinateTransformation* t) const {
    OGRCoordinateTransformation::DestroyCT(t);
}

ZVIShapeDB::ZVIShapeDB() = default;

ZVIShapeDB::~ZVIShapeDB() {
    // Held over both steps, so no other thread gets into GDAL between dropping the transformations
    // and closing the dataset.
    ZVGeoSection section;
    dropTransformations();
    dataset_.reset();
}

ZVIShapeDB* ZVIShapeDB::create() {
    return new (std::nothrow) ZVIShapeDB();
}

// The two directions go together: forward_ takes geometries to the target system, and inverse_
// takes search boxes back to the layer's.
void ZVIShapeDB::dropTransformations() {
    forward_.reset();
    inverse_.reset();
}

// Checks the name, registers the drivers, opens the file read-only and hands the dataset to
// adoptDataset. Exceptions from the steps after registration are turned into status codes.
ZVStatus ZVIShapeDB::open(const ZVFileSpec& file, bool invert) {
    if (ZVStatus status = zvCheckGdalInputName(file.isEmpty() ? "" : file.getPath());
        status != ZVI_STS_Success) {
        return status;
    }
    zvRegisterGdalDrivers(kVectorDrivers, std::size(kVectorDrivers));
    try {
        std::unique_ptr<ZVFileSpec> spec;
        {
            ZVGeoSection section;
            DatasetPtr dataset(GDALDataset::Open(
                file.getPath(), GDAL_OF_VECTOR | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                kVectorOpen, nullptr, nullptr));
            // Verbose: a file no driver takes gets GDAL's reason too.
            if (dataset == nullptr) {
                return zvReportGdalFailure(ZVI_STS_Shape_CannotOpen);
            }
            // Copied before the dataset is adopted, so running out of memory here leaves the
            // previous dataset in use.
            spec = std::make_unique<ZVFileSpec>(file);
            if (ZVStatus status = adoptDataset(std::move(dataset), invert);
                status != ZVI_STS_Success) {
                return status;
            }
        }
        // Must follow adoptDataset, which clears fileSpec_.
        fileSpec_ = std::move(spec);
        return ZVI_STS_Success;
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_Shape_OutOfMemory);
    }
}

// Takes ownership of a dataset the caller has opened. No file is recorded, so getSourceName
// returns null afterwards. A null dataset is refused before any state changes.
ZVStatus ZVIShapeDB::openDataset(GDALDataset* dataset, bool invert) {
    // Taken over before anything can fail, so it is closed on every path.
    DatasetPtr owned(dataset);
    if (owned == nullptr) {
        return zvReportStatus(ZVI_STS_Shape_CannotOpen);
    }
    try {
        return adoptDataset(std::move(owned), invert);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_Shape_OutOfMemory);
    }
}

// Replaces the dataset and starts again at layer 0 with no id filter and no transformation. These
// are reset before computeExtent runs, as it would otherwise measure the new layer through the old
// filter and target system. If it fails, the new dataset remains the current one.
ZVStatus ZVIShapeDB::adoptDataset(DatasetPtr dataset, bool invert) {
    ZVGeoSection section;
    dropTransformations();
    fileSpec_.reset();
    dataset_ = std::move(dataset);
    invert_ = invert;
    filter_.clear();
    layerIndex_ = 0;
    // The layer belongs to the dataset, so the old pointer became invalid when dataset_ was
    // replaced above.
    layer_ = dataset_->GetLayerCount() > 0 ? dataset_->GetLayer(0) : nullptr;
    if (layer_ == nullptr) {
        return zvReportStatus(ZVI_STS_Shape_InvalidLayer);
    }
    if (ZVStatus status = computeExtent(); status != ZVI_STS_Success) {
        return status;
    }
    resetGridFromExtent(nullptr);
    return ZVI_STS_Success;
}

// Sets a grid of one map unit a pixel with its origin at the smallest x and largest y; the
// negative y resolution makes rows run downwards. A given reference system takes precedence over
// the layer's own.
void ZVIShapeDB::resetGridFromExtent(const char* wkt) {
    geoCoord_ = ZVIGeoCoord(extent_.minX, extent_.maxY, 1.0, -1.0, 0.0, 0.0, nullptr);
    if (wkt != nullptr && wkt[0] != '\0') {
        geoCoord_.setWKT(wkt);
        return;
    }
    const std::string own = wktOf(layer_ != nullptr ? layer_->GetSpatialRef() : nullptr);
    if (!own.empty()) {
        geoCoord_.setWKT(own.c_str());
    }
}

// Selects a layer, sets the target system, measures the extent and derives the grid, in that
// order, since each step uses the result of those before. The id filter is kept, and a failure
// after the index check leaves the new layer selected.
ZVStatus ZVIShapeDB::setLayer(int32_t index, const char* wkt) {
    ZVGeoSection section;
    if (dataset_ == nullptr || index < 0 || index >= dataset_->GetLayerCount()) {
        return zvReportStatus(ZVI_STS_Shape_InvalidLayer);
    }
    layerIndex_ = index;
    layer_ = dataset_->GetLayer(index);
    // False avoids a second walk, as the extent is computed just below anyway.
    if (ZVStatus status = setTargetSRS(wkt, false); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = computeExtent(); status != ZVI_STS_Success) {
        return status;
    }
    try {
        resetGridFromExtent(wkt);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIShapeDB::setTargetSRS(const char* wkt, bool recomputeExtent) {
    ZVGeoSection section;
    const OGRSpatialReference* own = layer_ != nullptr ? layer_->GetSpatialRef() : nullptr;
    // Without a target or without a system of the layer's own there is nothing to convert between,
    // and coordinates are taken as they are.
    if (wkt != nullptr && wkt[0] != '\0' && own != nullptr) {
        std::unique_ptr<OGRSpatialReference> target = fromWkt(wkt);
        std::unique_ptr<OGRSpatialReference> source = traditional(*own);
        if (target == nullptr || source == nullptr) {
            return zvReportGdalFailure(ZVI_STS_Shape_InvalidTransform);
        }
        if (forward_ != nullptr &&
            zvSpatialReferencesEqual(OGRSpatialReference::ToHandle(forward_->GetTargetCS()),
                                     OGRSpatialReference::ToHandle(target.get()), true)) {
            return ZVI_STS_Success;
        }
        // Equal systems need no transformation; leaving forward_ null also lets computeExtent ask
        // the layer for its extent directly.
        if (!zvSpatialReferencesEqual(OGRSpatialReference::ToHandle(source.get()),
                                      OGRSpatialReference::ToHandle(target.get()), true)) {
            TransformationPtr forward(
                OGRCreateCoordinateTransformation(source.get(), target.get()));
            TransformationPtr inverse(
                OGRCreateCoordinateTransformation(target.get(), source.get()));
            // Both directions must exist before either is stored, so a failure keeps the former
            // pair.
            if (forward == nullptr || inverse == nullptr) {
                return zvReportGdalFailure(ZVI_STS_Shape_InvalidTransform);
            }
            forward_ = std::move(forward);
            inverse_ = std::move(inverse);
            // The extent is in the target system, so a new transformation makes the old extent
            // obsolete.
            return recomputeExtent ? computeExtent() : ZVI_STS_Success;
        }
    }
    dropTransformations();
    return ZVI_STS_Success;
}

ZVStatus ZVIShapeDB::setGeoCoord(const ZVIGeoCoord& geoCoord) {
    try {
        geoCoord_ = geoCoord;
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    return setTargetSRS(geoCoord_.getWKT(), true);
}

// An empty filter lets every feature through, so the first id added narrows the layer from all
// features to one.
ZVStatus ZVIShapeDB::addFeatureId(int64_t id) {
    try {
        filter_.insert(id);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_Shape_OutOfMemory);
    }
    return computeExtent();
}

// Removing the last id empties the filter and so brings all features back.
ZVStatus ZVIShapeDB::removeFeatureId(int64_t id) {
    filter_.erase(id);
    return computeExtent();
}

ZVStatus ZVIShapeDB::setFeatureIds(const std::vector<int64_t>& ids) {
    try {
        filter_.clear();
        filter_.insert(ids.begin(), ids.end());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_Shape_OutOfMemory);
    }
    return computeExtent();
}

ZVStatus ZVIShapeDB::assignFeatureIds(const std::set<int64_t>& ids) {
    try {
        filter_ = ids;
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_Shape_OutOfMemory);
    }
    return computeExtent();
}

// Uses the layer's own extent when neither a filter nor a transformation is set; otherwise walks
// the features and unites the envelopes of their transformed geometries. extent_ changes only on
// success. The walk moves the layer's read position and rewinds it at the end.
ZVStatus ZVIShapeDB::computeExtent() {
    ZVGeoSection section;
    if (layer_ == nullptr) {
        return zvReportStatus(ZVI_STS_Shape_LayerError);
    }
    // Starts inverted, so the first envelope sets all four bounds and a walk without geometries
    // leaves a box that the check below refuses.
    ZVIShapeExtent extent{
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    if (filter_.empty() && forward_ == nullptr) {
        OGREnvelope envelope;
        if (layer_->GetFeatureCount(TRUE) <= 0 ||
            layer_->GetExtent(&envelope, TRUE) != OGRERR_NONE) {
            return zvReportGdalFailure(ZVI_STS_Shape_LayerError);
        }
        extent = {envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY};
    } else {
        resetReading();
        while (FeaturePtr feature = nextFiltered()) {
            const OGRGeometry* geometry = feature->GetGeometryRef();
            // A feature may have no geometry, or may have lost it in nextFiltered because it could
            // not be transformed.
            if (geometry == nullptr || geometry->IsEmpty()) {
                continue;
            }
            OGREnvelope envelope;
            geometry->getEnvelope(&envelope);
            extent.minX = std::min(extent.minX, envelope.MinX);
            extent.minY = std::min(extent.minY, envelope.MinY);
            extent.maxX = std::max(extent.maxX, envelope.MaxX);
            extent.maxY = std::max(extent.maxY, envelope.MaxY);
        }
        resetReading();
    }
    // No feature (or none passing the filter): an infinite or inverted box
    // would give the image and mask grids NaN sizes.
    if (!isFiniteExtent(extent)) {
        return zvReportStatus(ZVI_STS_Shape_LayerError);
    }
    extent_ = extent;
    return ZVI_STS_Success;
}

int32_t ZVIShapeDB::getLayerCount() const {
    ZVGeoSection section;
    return dataset_ != nullptr ? dataset_->GetLayerCount() : 0;
}

std::string ZVIShapeDB::getLayerName(int32_t index) const {
    ZVGeoSection section;
    if (dataset_ == nullptr || index < 0 || index >= dataset_->GetLayerCount()) {
        return {};
    }
    return dataset_->GetLayer(index)->GetLayerDefn()->GetName();
}

int64_t ZVIShapeDB::getLayerFeatureCount(int32_t index) const {
    ZVGeoSection section;
    if (dataset_ == nullptr || index < 0 || index >= dataset_->GetLayerCount()) {
        return 0;
    }
    // TRUE makes the driver count the features if it has no ready number, which can mean reading
    // the whole layer.
    return dataset_->GetLayer(index)->GetFeatureCount(TRUE);
}

void ZVIShapeDB::resetReading() {
    ZVGeoSection section;
    if (layer_ != nullptr) {
        layer_->ResetReading();
    }
}

// Without a geometry or a transformation there is nothing to do, which counts as success.
ZVStatus ZVIShapeDB::transformInPlace(OGRGeometry* geometry) const {
    if (geometry == nullptr || forward_ == nullptr) {
        return ZVI_STS_Success;
    }
    return geometry->transform(forward_.get()) == OGRERR_NONE
               ? ZVI_STS_Success
               : zvReportGdalFailure(ZVI_STS_Shape_InvalidTransform);
}

// Returns the next feature whose id passes the filter, with its geometry in the target system, or
// null at the end. It continues from the layer's current position, so callers that need all
// features call resetReading first. The caller owns the feature.
ZVIShapeDB::FeaturePtr ZVIShapeDB::nextFiltered() {
    ZVGeoSection section;
    if (layer_ == nullptr) {
        return nullptr;
    }
    while (true) {
        FeaturePtr feature(layer_->GetNextFeature());
        if (feature == nullptr) {
            return nullptr;
        }
        if (!filter_.empty() && filter_.count(feature->GetFID()) == 0) {
            continue;
        }
        // A geometry that cannot be transformed is dropped from the walk.
        if (transformInPlace(feature->GetGeometryRef()) != ZVI_STS_Success) {
            // Only the geometry is deleted. The feature itself is still returned and counted, so
            // callers must expect a null geometry.
            feature->SetGeometryDirectly(nullptr);
        }
        return feature;
    }
}

std::unique_ptr<OGRGeometry> ZVIShapeDB::nextGeometry() {
    ZVGeoSection section;
    while (FeaturePtr feature = nextFiltered()) {
        lastFeatureId_ = feature->GetFID();
        // Stealing passes ownership to the caller, so the geometry survives when the feature is
        // destroyed at the end of the iteration.
        std::unique_ptr<OGRGeometry> geometry(feature->StealGeometry());
        if (geometry != nullptr) {
            return geometry;
        }
    }
    return nullptr;
}

ZVIShapeDB::FeaturePtr ZVIShapeDB::getFeature(int64_t id) {
    ZVGeoSection section;
    if (layer_ == nullptr) {
        return nullptr;
    }
    FeaturePtr feature(layer_->GetFeature(id));
    // The id filter is not applied here, but the geometry is transformed as in a walk, and removed
    // if that fails.
    if (feature != nullptr && transformInPlace(feature->GetGeometryRef()) != ZVI_STS_Success) {
        feature->SetGeometryDirectly(nullptr);
    }
    return feature;
}

// With an id filter the features are counted by walking them, which rewinds the layer at the end;
// calling this in the middle of another walk restarts that walk.
int64_t ZVIShapeDB::getFeatureCount() {
    ZVGeoSection section;
    if (layer_ == nullptr) {
        return 0;
    }
    if (filter_.empty()) {
        return layer_->GetFeatureCount(TRUE);
    }
    int64_t count = 0;
    while (nextFiltered() != nullptr) {
        ++count;
    }
    resetReading();
    return count;
}

void ZVIShapeDB::advanceFeature() {
    FeaturePtr feature = nextFiltered();
    // -1 marks the end of the walk.
    lastFeatureId_ = feature != nullptr ? feature->GetFID() : -1;
}

// Takes the box in the target system, while the layer filters in its own. With a transformation
// set, the four corners are converted back and their bounding box becomes the filter.
ZVStatus ZVIShapeDB::setSpatialFilter(double minX, double minY, double maxX, double maxY) {
    ZVGeoSection section;
    if (layer_ == nullptr) {
        return zvReportStatus(ZVI_STS_Shape_LayerError);
    }
    if (inverse_ != nullptr) {
        double xs[4] = {minX, maxX, maxX, minX};
        double ys[4] = {minY, minY, maxY, maxY};
        int ok[4] = {0, 0, 0, 0};
        if (!inverse_->Transform(4, xs, ys, nullptr, ok)) {
            // Corners outside the layer's system: no filter narrows the walk.
            layer_->SetSpatialFilter(nullptr);
            return ZVI_STS_Success;
        }
        // The corners can change places or turn during the conversion, so the extremes are
        // searched among all four.
        minX = *std::min_element(xs, xs + 4);
        maxX = *std::max_element(xs, xs + 4);
        minY = *std::min_element(ys, ys + 4);
        maxY = *std::max_element(ys, ys + 4);
    }
    layer_->SetSpatialFilterRect(minX, minY, maxX, maxY);
    return ZVI_STS_Success;
}

void ZVIShapeDB::clearSpatialFilter() {
    ZVGeoSection section;
    if (layer_ != nullptr) {
        layer_->SetSpatialFilter(nullptr);
    }
}

// Builds the outline of the scene in map coordinates as a closed ring. A scene at column 0 with
// 100 columns reaches from -0.5 to 99.5. Corners are converted one by one, so a rotated grid gives
// a rotated outline.
ZVStatus ZVIShapeDB::scenePolygon(const ZVIScene& scene,
                                  std::unique_ptr<OGRPolygon>* polygon) const {
    const double m = scene.getMagnification();
    // The grid's origin is the centre of the first pixel: the scene's pixels
    // reach half a pixel beyond the centres of its edge pixels.
    const double x0 = scene.getUpperLeftCol() - 0.5;
    const double y0 = scene.getUpperLeftRow() - 0.5;
    const double x1 = x0 + scene.getNumCols();
    const double y1 = y0 + scene.getNumRows();
    const double cols[4] = {x0, x1, x1, x0};
    const double rows[4] = {y0, y0, y1, y1};
    auto ring = std::make_unique<OGRLinearRing>();
    for (int i = 0; i < 4; ++i) {
        double x = 0.0;
        double y = 0.0;
        if (geoCoord_.pixelToGeo(cols[i], rows[i], m, &x, &y) != 0) {
            return zvReportStatus(ZVI_STS_Failure);
        }
        ring->addPoint(x, y);
    }
    // Repeats the first point at the end, as a polygon ring requires.
    ring->closeRings();
    *polygon = std::make_unique<OGRPolygon>();
    (*polygon)->addRingDirectly(ring.release());
    return ZVI_STS_Success;
}

// Collects the polygons of the layer cut to the scene, in target coordinates. Features are
// preselected by envelope, split into single pieces, tested against the scene and intersected with
// it where needed. Points and lines are dropped by collectPolygons. On failure the list is empty.
ZVStatus ZVIShapeDB::sceneParts(const ZVIScene& scene,
                                std::vector<std::unique_ptr<OGRGeometry>>* parts) {
    ZVGeoSection section;
    parts->clear();
    if (layer_ == nullptr) {
        return zvReportStatus(ZVI_STS_Shape_LayerError);
    }
    // Declared before the scope so that it is destroyed after it; the handler must be removed
    // while its target still exists.
    GeosErrors errors;
    GeosErrorScope geosScope(&errors);
    std::unique_ptr<OGRPolygon> sceneShape;
    if (ZVStatus status = scenePolygon(scene, &sceneShape); status != ZVI_STS_Success) {
        return status;
    }
    OGREnvelope sceneBox;
    sceneShape->getEnvelope(&sceneBox);
    // Only features whose envelope meets the scene can add to it; the layer
    // skips the others without reading their geometries.
    if (ZVStatus status =
            setSpatialFilter(sceneBox.MinX, sceneBox.MinY, sceneBox.MaxX, sceneBox.MaxY);
        status != ZVI_STS_Success) {
        return status;
    }
    // Only without rotation is the scene's envelope the same as the scene. With rotation, a piece
    // could lie inside the envelope and still stick out of the scene, so the shortcut below must
    // not be taken.
    const bool axisAligned = !geoCoord_.hasRotationOrFlip() ||
                             (geoCoord_.getXRot() == 0.0 && geoCoord_.getYRot() == 0.0);
    ZVStatus status = ZVI_STS_Success;
    try {
        resetReading();
        while (status == ZVI_STS_Success) {
            FeaturePtr feature = nextFiltered();
            if (feature == nullptr) {
                break;
            }
            std::unique_ptr<OGRGeometry> geometry(feature->StealGeometry());
            if (geometry == nullptr) {
                continue;
            }
            std::vector<std::unique_ptr<OGRGeometry>> pieces;
            // Splitting lets each member be tested alone: those outside are skipped, those wholly
            // inside are taken uncut, and only members on the border need an intersection.
            if (isCollection(geometry->getGeometryType())) {
                auto* collection = geometry->toGeometryCollection();
                for (const OGRGeometry* part : *collection) {
                    // The collection keeps its members and frees them with itself, hence the
                    // clones.
                    pieces.emplace_back(part->clone());
                }
            } else {
                pieces.push_back(std::move(geometry));
            }
            for (auto& piece : pieces) {
                // The cheaper yes-or-no test spares computing an intersection for pieces that only
                // their envelope brought near the scene.
                if (piece->IsEmpty() || !piece->Intersects(sceneShape.get())) {
                    continue;
                }
                OGREnvelope box;
                piece->getEnvelope(&box);
                if (axisAligned && box.MinX >= sceneBox.MinX && box.MaxX <= sceneBox.MaxX &&
                    box.MinY >= sceneBox.MinY && box.MaxY <= sceneBox.MaxY) {
                    // Wholly inside the scene: its own intersection.
                    collectPolygons(std::move(piece), parts);
                    continue;
                }
                std::unique_ptr<OGRGeometry> inside(piece->Intersection(sceneShape.get()));
                // A recorded failure counts even if a geometry came back.
                if (inside == nullptr || errors.failed) {
                    status = geosFailure(errors);
                    // Leaves the loop over the pieces; the outer loop then ends because the status
                    // is no longer success.
                    break;
                }
                collectPolygons(std::move(inside), parts);
            }
        }
    } catch (...) {
        // Exceptions are turned into a status here so that the cleanup below runs in their case as
        // well.
        status = zvStatusFromCurrentException(ZVI_STS_Shape_NotSimple, ZVI_STS_Shape_OutOfMemory);
    }
    // The filter stays on the layer until removed; left in place it would hide features from later
    // walks, which would then see only this scene's.
    clearSpatialFilter();
    resetReading();
    if (status != ZVI_STS_Success) {
        parts->clear();
    }
    return status;
}

// Fills the mask with one run list per scene row. Polygons without holes are rasterized straight
// into it, those with holes go through a mask of their own, and inversion is applied at the end
// over the united rows.
ZVStatus ZVIShapeDB::getMask(const ZVIScene& scene, ZVIMask* mask) {
    if (mask == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    // Negative sizes become 0 before the cast to unsigned, which would turn them into huge counts.
    const int32_t numRows = std::max(scene.getNumRows(), 0);
    const int32_t numCols = std::max(scene.getNumCols(), 0);
    if (ZVStatus status = mask->reset(static_cast<uint32_t>(numRows)); status != ZVI_STS_Success) {
        return status;
    }
    std::vector<std::unique_ptr<OGRGeometry>> parts;
    if (ZVStatus status = sceneParts(scene, &parts); status != ZVI_STS_Success) {
        return status;
    }
    ZVIShapeRasterizer rasterizer(geoCoord_, scene.getMagnification());
    ZVIMask own;
    try {
        ZVIRunListBuilder merged;
        for (const auto& part : parts) {
            const auto* polygon = part->toPolygon();
            if (polygon->getNumInteriorRings() == 0) {
                // Outer rings unite with the rows directly.
                if (ZVStatus status = rasterizer.rasterize(part.get(), mask, scene);
                    status != ZVI_STS_Success) {
                    return status;
                }
                continue;
            }
            // A polygon's holes cut only its own outer ring: fill it apart,
            // then unite.
            if (ZVStatus status = own.reset(static_cast<uint32_t>(numRows));
                status != ZVI_STS_Success) {
                return status;
            }
            if (ZVStatus status = rasterizer.rasterize(part.get(), &own, scene);
                status != ZVI_STS_Success) {
                return status;
            }
            for (uint32_t r = 0; r < static_cast<uint32_t>(numRows); ++r) {
                const ZVIRunList* add = own.getRow(r);
                // A row without runs is null and has nothing to add.
                if (add == nullptr) {
                    continue;
                }
                // One builder serves all rows, so it is emptied before each.
                merged.clear();
                merged.appendUnion(mask->getRow(r), add);
                ZVIRunList* row = merged.toRunList();
                // The row being added exists, so null is taken as a failed allocation.
                if (row == nullptr) {
                    return zvReportStatus(ZVI_STS_Shape_OutOfMemory);
                }
                mask->setRow(r, row);
            }
        }
        if (invert_) {
            for (uint32_t r = 0; r < static_cast<uint32_t>(numRows); ++r) {
                merged.clear();
                // Replaces the row by what it leaves uncovered between column 0 and the last
                // column.
                merged.appendGaps(mask->getRow(r), 0, numCols - 1);
                ZVIRunList* row = merged.toRunList();
                // Null is a failure only if there were runs to copy. A fully covered row has no
                // gaps, and its null is stored as an empty row.
                if (row == nullptr && merged.getRunList()->getCount() > 0) {
                    return zvReportStatus(ZVI_STS_Shape_OutOfMemory);
                }
                mask->setRow(r, row);
            }
        }
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    return ZVI_STS_Success;
}

// Gives the covered area in pixels of the scene. The cut polygons are united, measured in map
// units and divided by the area of one pixel. The result is 0 until the computation has succeeded.
ZVStatus ZVIShapeDB::getArea(const ZVIScene& scene, double* area) {
    if (area == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *area = 0.0;
    std::vector<std::unique_ptr<OGRGeometry>> parts;
    if (ZVStatus status = sceneParts(scene, &parts); status != ZVI_STS_Success) {
        return status;
    }
    double covered = 0.0;
    if (!parts.empty()) {
        ZVGeoSection section;
        GeosErrors errors;
        GeosErrorScope geosScope(&errors);
        // Overlapping shapes count once: the area of their union.
        OGRMultiPolygon all;
        for (auto& part : parts) {
            // The multipolygon takes ownership of each part. It accepts only polygons, which is
            // all that collectPolygons delivers.
            all.addGeometryDirectly(part.release());
        }
        std::unique_ptr<OGRGeometry> merged(all.UnionCascaded());
        if (merged == nullptr) {
            return geosFailure(errors);
        }
        covered = areaOf(merged.get());
    }
    const double m = scene.getMagnification();
    // At resolution 1 and magnification 0.5 a pixel is 2 by 2 map units, so an area of 100 becomes
    // 25 pixels.
    const double pixelArea =
        std::fabs(geoCoord_.getXRes() / m) * std::fabs(geoCoord_.getYRes() / m);
    covered = pixelArea > 0.0 ? covered / pixelArea : 0.0;
    if (invert_) {
        // The complement within the scene: 25 covered pixels of a 10 by 10 scene give 75.
        covered = static_cast<double>(scene.getNumCols()) * scene.getNumRows() - covered;
    }
    *area = covered;
    return ZVI_STS_Success;
}

// Converts two opposite corners of the extent to pixels at the scene's magnification and cuts the
// resulting box to the scene.
ZVStatus ZVIShapeDB::getBoundingScene(const ZVIScene& scene, ZVIScene* bounding) {
    if (bounding == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    const double m = scene.getMagnification();
    double c0 = 0.0, r0 = 0.0, c1 = 0.0, r1 = 0.0;
    if (geoCoord_.geoToPixel(extent_.minX, extent_.minY, m, &c0, &r0) != 0 ||
        geoCoord_.geoToPixel(extent_.maxX, extent_.maxY, m, &c1, &r1) != 0) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    const double x = scene.getUpperLeftX();
    const double y = scene.getUpperLeftY();
    // The smaller and larger values are picked after the conversion because rows usually run
    // against y. An extent from 12.4 to 40.6 in a scene from 0 to 100 gives left 12, right 41 and
    // a width of 29.
    const double left = std::floor(std::max(x, std::min(c0, c1)) + 0.5);
    const double right = std::floor(std::min(x + scene.getWidth(), std::max(c0, c1)) + 0.5);
    const double top = std::floor(std::max(y, std::min(r0, r1)) + 0.5);
    const double bottom = std::floor(std::min(y + scene.getHeight(), std::max(r0, r1)) + 0.5);
    // No overlap is not an error: the result is then a scene of size 0.
    if (left < right && top < bottom) {
        *bounding = ZVIScene(left, top, right - left, bottom - top, m);
    } else {
        *bounding = ZVIScene(left, top, 0, 0, m);
    }
    return ZVI_STS_Success;
}

const char* ZVIShapeDB::getSourceName() {
    return fileSpec_ != nullptr ? fileSpec_->getNativePath() : nullptr;
}

// Creates a pattern image on the given grid and sets the same grid here, so that masks taken from
// this object line up with the image. The shapes keep the new grid even if creating the image
// fails afterwards. On success the caller owns the returned stage.
ZVStatus ZVIShapeDB::makePatternImage(uint32_t width, uint32_t height, const ZVIPixel& pixel,
                                      const ZVIGeoCoord& geoCoord, ZVIImageStage** stage) {
    if (stage == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *stage = nullptr;
    if (ZVStatus status = setGeoCoord(geoCoord); status != ZVI_STS_Success) {
        return status;
    }
    ZVIRef<ZVIPatternImageReader> reader(ZVIPatternImageReader::create());
    if (!reader) {
        return zvReportStatus(ZVI_STS_Shape_OutOfMemory);
    }
    if (ZVStatus status = reader->initialize(pixel, width, height, true);
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = reader->setGeoCoord(geoCoord); status != ZVI_STS_Success) {
        return status;
    }
    *stage = reader.detach();
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
