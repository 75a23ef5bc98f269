// Rasterises OGR polygons (and the polygons of multi-polygons and
// collections) into a scene's run mask: each ring is converted to scene
// pixels through the geo coordinates at the magnification and filled with
// FillScan, exterior rings united with the mask, interior rings cut out.
// Points and lines add nothing.
#pragma once

#include "core/ZVIGeoCoord.h"
#include "core/ZVIMask.h"
#include "core/ZVIScene.h"
#include "support/ZVStatus.h"

#include <cstdint>

class OGRGeometry;
class OGRLinearRing;

namespace Zenvarlabs {

class ZVIShapeRasterizer {
public:
    // The geo coordinates are not copied and must outlive the rasterizer.
    ZVIShapeRasterizer(const ZVIGeoCoord& geoCoord, double magnification);

    // Fills the geometry into the mask, which must already hold one row per
    // scene row (ZVIMask::reset). 51410 for a geometry type it cannot fill,
    // else FillScan's status.
    [[nodiscard]] ZVStatus rasterize(const OGRGeometry* geometry, ZVIMask* mask,
                                     const ZVIScene& scene);
    [[nodiscard]] ZVStatus rasterizeGeometry(const OGRGeometry* geometry);
    [[nodiscard]] ZVStatus fillRing(const OGRLinearRing* ring, bool hole);

private:
    double magnification_;
    int32_t firstCol_ = 0;
    int32_t firstRow_ = 0;
    int32_t numRows_ = 0;
    int32_t numCols_ = 0;
    ZVIMask* mask_ = nullptr;
    const ZVIGeoCoord& geoCoord_;
};

} // namespace Zenvarlabs
