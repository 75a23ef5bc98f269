/*
 * Streams shapes from the database to the subclass's drawing calls, one geometry at a time and
 * without keeping any. The bounds must be set before draw, which uses them for the database's
 * spatial filter and for its own envelope test. Geometries then break down recursively into single
 * points and flat coordinate arrays. The database's filter and read position are shared state that
 * draw changes, so a drawing callback must not start another walk on the same database.
 */
#include "formats/shape/ZVIShapeDrawDelegate.h"

#include "formats/shape/ZVIShapeDB.h"
#include "geo/ZVGeoLock.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <ogr_geometry.h>

#include <memory>
#include <new>
#include <vector>

namespace Zenvarlabs {

ZVIShapeDrawDelegate::ZVIShapeDrawDelegate(ZVIShapeDB* shapes, ZVIInterruptDelegate* interrupt)
    : shapes_(shapes), interrupt_(interrupt) {}

ZVIShapeDrawDelegate::~ZVIShapeDrawDelegate() = default;

ZVStatus ZVIShapeDrawDelegate::setBounds(double upperLeftX, double upperLeftY, double lowerRightX,
                                         double lowerRightY) {
    // Ground y grows upward, so the upper corner supplies the maximum: corners (100, 50) and (200,
    // 20) give x 100 to 200 and y 20 to 50. The corners are not sorted.
    minX_ = upperLeftX;
    maxX_ = lowerRightX;
    minY_ = lowerRightY;
    maxY_ = upperLeftY;
    return ZVI_STS_Success;
}

ZVStatus ZVIShapeDrawDelegate::draw() {
    if (shapes_ == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    // Held until return, so the drawing callbacks run inside the section too.
    ZVGeoSection section;
    if (ZVStatus status = shapes_->setSpatialFilter(minX_, minY_, maxX_, maxY_);
        status != ZVI_STS_Success) {
        return status;
    }
    shapes_->resetReading();
    ZVStatus status = ZVI_STS_Success;
    while (status == ZVI_STS_Success) {
        std::unique_ptr<OGRGeometry> geometry = shapes_->nextGeometry();
        if (geometry == nullptr) {
            break;
        }
        OGREnvelope box;
        geometry->getEnvelope(&box);
        if (box.MaxX >= minX_ && box.MinX <= maxX_ && box.MaxY >= minY_ && box.MinY <= maxY_) {
            status = drawGeometry(geometry.get());
        }
        // Polled for skipped geometries as well, so a long walk that draws nothing can still be
        // stopped. A drawing error skips the poll and is kept.
        if (status == ZVI_STS_Success && interrupt_ != nullptr) {
            status = interrupt_->checkInterrupt();
        }
    }
    // Reached after errors and interrupts too, so the next user of the database does not inherit
    // this box or a half-finished walk.
    shapes_->clearSpatialFilter();
    shapes_->resetReading();
    return status;
}

ZVStatus ZVIShapeDrawDelegate::drawGeometry(const OGRGeometry* geometry) {
    if (geometry == nullptr) {
        return ZVI_STS_Success;
    }
    // Flattening drops the Z and M flags, so a polygon with heights takes the plain polygon case.
    switch (wkbFlatten(geometry->getGeometryType())) {
    case wkbPoint: {
        const auto* point = geometry->toPoint();
        return point->IsEmpty() ? ZVI_STS_Success : drawPoint(point->getX(), point->getY());
    }
    case wkbLineString:
        return drawCurve(geometry->toLineString(), false);
    case wkbPolygon: {
        const auto* polygon = geometry->toPolygon();
        if (polygon->getExteriorRing() == nullptr) {
            return ZVI_STS_Success;
        }
        if (ZVStatus status = drawCurve(polygon->getExteriorRing(), true);
            status != ZVI_STS_Success) {
            return status;
        }
        for (int i = 0; i < polygon->getNumInteriorRings(); ++i) {
            if (ZVStatus status = drawCurve(polygon->getInteriorRing(i), true);
                status != ZVI_STS_Success) {
                return status;
            }
        }
        return ZVI_STS_Success;
    }
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection:
        for (const OGRGeometry* part : *geometry->toGeometryCollection()) {
            if (ZVStatus status = drawGeometry(part); status != ZVI_STS_Success) {
                return status;
            }
        }
        return ZVI_STS_Success;
    default:
        return zvReportStatus(ZVI_STS_Shape_UnknownGeometry);
    }
}

// Packs point i at 2i and 2i + 1, so (5, 7), (6, 8) becomes 5, 7, 6, 8. The buffer dies on return,
// so a back end that defers drawing must copy it. An empty curve still reaches drawPolyline, with
// count 0.
ZVStatus ZVIShapeDrawDelegate::drawCurve(const OGRSimpleCurve* curve, bool closed) {
    const int count = curve->getNumPoints();
    std::vector<double> points;
    try {
        points.resize(2 * static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_Shape_OutOfMemory);
    }
    for (int i = 0; i < count; ++i) {
        points[2 * i] = curve->getX(i);
        points[2 * i + 1] = curve->getY(i);
    }
    return drawPolyline(points.data(), count, closed);
}

} // namespace Zenvarlabs
