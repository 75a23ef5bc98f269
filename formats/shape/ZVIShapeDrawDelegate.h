// Walks the geometries of a shape database that meet a bounding box and
// hands their points and polylines to a drawing back end (the subclass).
#pragma once

#include "core/ZVIDelegates.h"
#include "support/ZVStatus.h"

#include <cstdint>

class OGRGeometry;
class OGRSimpleCurve;

namespace Zenvarlabs {

class ZVIShapeDB;

class ZVIShapeDrawDelegate {
public:
    // Neither the database nor the delegate is owned; the delegate may be
    // null.
    ZVIShapeDrawDelegate(ZVIShapeDB* shapes, ZVIInterruptDelegate* interrupt);
    virtual ~ZVIShapeDrawDelegate();
    ZVIShapeDrawDelegate(const ZVIShapeDrawDelegate&) = delete;
    ZVIShapeDrawDelegate& operator=(const ZVIShapeDrawDelegate&) = delete;

    // The drawing area in ground coordinates: upper-left and lower-right.
    [[nodiscard]] virtual ZVStatus setBounds(double upperLeftX, double upperLeftY,
                                             double lowerRightX, double lowerRightY);
    // Draws every geometry whose envelope meets the bounds (closed
    // intervals); the interrupt delegate is polled after each. The first
    // non-zero status ends the walk.
    [[nodiscard]] virtual ZVStatus draw();
    [[nodiscard]] virtual ZVStatus drawPoint(double x, double y) = 0;
    // points: count (x, y) pairs in ground coordinates.
    [[nodiscard]] virtual ZVStatus drawPolyline(const double* points, int32_t count,
                                                bool closed) = 0;
    // Points, curves, polygon rings, and the parts of multi-geometries and
    // collections; 51410 for any other type.
    [[nodiscard]] virtual ZVStatus drawGeometry(const OGRGeometry* geometry);
    [[nodiscard]] ZVStatus drawCurve(const OGRSimpleCurve* curve, bool closed);

protected:
    double minX_ = 0.0;
    double maxX_ = 0.0;
    double minY_ = 0.0;
    double maxY_ = 0.0;

private:
    ZVIShapeDB* shapes_;
    ZVIInterruptDelegate* interrupt_;
};

} // namespace Zenvarlabs
