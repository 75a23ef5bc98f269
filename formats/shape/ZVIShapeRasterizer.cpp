/*
 * Turns ground polygons into filled runs of a mask by recursing through collections down to single
 * rings, which are converted to pixels and passed to FillScan. The mask and scene window are
 * members set by rasterize, so it must run before the other two methods are called directly. An
 * error stops the recursion but leaves the rings already filled in the mask.
 */
#include "formats/shape/ZVIShapeRasterizer.h"

#include "formats/shape/FillScan.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <ogr_geometry.h>

#include <memory>
#include <new>

namespace Zenvarlabs {

ZVIShapeRasterizer::ZVIShapeRasterizer(const ZVIGeoCoord& geoCoord, double magnification)
    : magnification_(magnification), geoCoord_(geoCoord) {}

ZVStatus ZVIShapeRasterizer::rasterize(const OGRGeometry* geometry, ZVIMask* mask,
                                       const ZVIScene& scene) {
    if (mask == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    // The pointer is kept after return, so later direct calls to rasterizeGeometry or fillRing
    // write to this same mask.
    mask_ = mask;
    firstCol_ = scene.getUpperLeftCol();
    firstRow_ = scene.getUpperLeftRow();
    numRows_ = scene.getNumRows();
    numCols_ = scene.getNumCols();
    return rasterizeGeometry(geometry);
}

ZVStatus ZVIShapeRasterizer::rasterizeGeometry(const OGRGeometry* geometry) {
    if (geometry == nullptr) {
        return ZVI_STS_Success;
    }
    switch (wkbFlatten(geometry->getGeometryType())) {
    case wkbPolygon: {
        const auto* polygon = geometry->toPolygon();
        if (polygon->getExteriorRing() == nullptr) {
            return ZVI_STS_Success;
        }
        // The exterior goes first because filling it after the holes would cover them again.
        if (ZVStatus status = fillRing(polygon->getExteriorRing(), false);
            status != ZVI_STS_Success) {
            return status;
        }
        for (int i = 0; i < polygon->getNumInteriorRings(); ++i) {
            if (ZVStatus status = fillRing(polygon->getInteriorRing(i), true);
                status != ZVI_STS_Success) {
                return status;
            }
        }
        return ZVI_STS_Success;
    }
    case wkbMultiPolygon:
    case wkbGeometryCollection: {
        const auto* collection = geometry->toGeometryCollection();
        for (int i = 0; i < collection->getNumGeometries(); ++i) {
            if (ZVStatus status = rasterizeGeometry(collection->getGeometryRef(i));
                status != ZVI_STS_Success) {
                return status;
            }
        }
        return ZVI_STS_Success;
    }
    // Success rather than an error lets a collection that mixes lines and polygons continue to its
    // polygons.
    case wkbPoint:
    case wkbLineString:
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbLinearRing:
        return ZVI_STS_Success;
    default:
        return zvReportStatus(ZVI_STS_Shape_UnknownGeometry);
    }
}

ZVStatus ZVIShapeRasterizer::fillRing(const OGRLinearRing* ring, bool hole) {
    if (ring == nullptr) {
        return ZVI_STS_Success;
    }
    const int count = ring->getNumPoints();
    // A zero-length array still yields a non-null pointer, so an empty ring is not taken for an
    // allocation failure.
    std::unique_ptr<double[]> points(new (std::nothrow) double[2 * static_cast<size_t>(count)]);
    if (points == nullptr) {
        return zvReportStatus(ZVI_STS_Shape_OutOfMemory);
    }
    for (int i = 0; i < count; ++i) {
        double col = 0.0;
        double row = 0.0;
        // All points are converted before filling starts, so a ring with one point that fails to
        // convert leaves the mask untouched.
        if (geoCoord_.geoToPixel(ring->getX(i), ring->getY(i), magnification_, &col, &row) != 0) {
            return zvReportStatus(ZVI_STS_Failure);
        }
        points[2 * i] = col;
        points[2 * i + 1] = row;
    }
    // The points are not shifted by the scene's upper-left corner; FillScan receives that origin
    // separately.
    return FillScan(count, points.get(), firstCol_, firstRow_, numCols_, numRows_, hole, mask_);
}

} // namespace Zenvarlabs
