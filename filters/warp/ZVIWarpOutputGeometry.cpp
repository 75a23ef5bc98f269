/*
 * Works out the size and position of a warped image. zvComputeWarpOutputGeometry takes the
 * reference points of the source's corner pixels and, when there is a destination WKT, has
 * transformBounds project a grid of points over their box to find the output bounds. unitScale
 * then converts the source pixel side to destination units, unless the caller keeps a resolution,
 * and zvSetWarpOutputGrid turns bounds and resolution into an origin and pixel counts. Without a
 * destination WKT the corner box itself serves as the bounds. The helpers that parse a WKT rely on
 * the geo section opened by zvComputeWarpOutputGeometry.
 */
#include "filters/warp/ZVIWarpOutputGeometry.h"

#include "geo/ZVCoordSys.h"
#include "geo/ZVGeoLock.h"
#include "geo/ZVReproject.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <ogr_srs_api.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

namespace Zenvarlabs {

const char* const kZVWarpWgs84Wkt =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS "
    "84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],"
    "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,"
    "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]]";

namespace {

// 40 steps make 41 points a side, 1681 in total, a quarter of which is 420.25. The failure limit
// below is a separate literal and has to follow if the step count changes.
constexpr int kGridSteps = 40;
constexpr int kGridPoints = (kGridSteps + 1) * (kGridSteps + 1);
// More failing points than this (a quarter of the grid) leave no usable bounds.
constexpr int kMaxFailingPoints = 420;

struct SrsRelease {
    void operator()(void* srs) const { OSRDestroySpatialReference(srs); }
};
using SrsHandle = std::unique_ptr<void, SrsRelease>;

// Parsed with the traditional GIS axis order; empty when the text does not
// parse. Runs inside the caller's geo section.
SrsHandle parseSrs(const char* wkt) {
    SrsHandle srs(OSRNewSpatialReference(nullptr));
    if (!srs) {
        return srs;
    }
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    // OSRImportFromWkt moves the pointer it is given past the parsed text, so it gets a local
    // pointer; the text itself is not written to.
    char* text = const_cast<char*>(wkt);
    if (OSRImportFromWkt(srs.get(), &text) != OGRERR_NONE) {
        srs.reset();
    }
    return srs;
}

// A WKT that does not parse counts as not Mercator; the failure then shows up when the transformer
// is created.
bool isMercator(const char* wkt) {
    SrsHandle srs = parseSrs(wkt);
    if (!srs || !OSRIsProjected(srs.get())) {
        return false;
    }
    const char* projection = OSRGetAttrValue(srs.get(), "PROJCS|PROJECTION", 0);
    if (projection == nullptr) {
        return false;
    }
    for (const char* name : {"Mercator_1SP", "Mercator_2SP", "Mercator_Auxiliary_Sphere"}) {
        // The whole name is compared, without regard to case, so Transverse_Mercator, as used by
        // UTM, does not match.
        if (strcasecmp(projection, name) == 0) {
            return true;
        }
    }
    return false;
}

struct BoundsResult {
    ZVIGeoRect bounds;
    double centroidX = 0.0;
    double centroidY = 0.0;
};

// The 41 x 41 grid over the corner bounds, projected from sourceWkt to
// destWkt (through WGS 84 with clamped latitudes for a Mercator
// destination); the bounds and centroid of the points that succeed.
[[nodiscard]] ZVStatus transformBounds(const char* sourceWkt, const char* destWkt,
                                       const ZVIGeoRect& corners, BoundsResult* result) {
    std::vector<double> x, y, z;
    std::vector<int> ok, okFirst;
    try {
        x.resize(kGridPoints);
        y.resize(kGridPoints);
        z.assign(kGridPoints, 0.0);
        ok.assign(kGridPoints, 0);
        // Starts as success for each point, so that without the WGS 84 step the filter further
        // down depends on the second transform alone.
        okFirst.assign(kGridPoints, 1);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // Interior points are needed as well as corners, because a projected edge can curve beyond its
    // end points. With xMin 100 and xMax 180, column 10 lies at 100 + 80 * 10 / 40 = 120.
    for (int row = 0; row <= kGridSteps; ++row) {
        for (int col = 0; col <= kGridSteps; ++col) {
            const int i = row * (kGridSteps + 1) + col;
            x[i] = corners.xMin + (corners.xMax - corners.xMin) * col / kGridSteps;
            y[i] = corners.yMin + (corners.yMax - corners.yMin) * row / kGridSteps;
        }
    }
    const char* from = sourceWkt;
    if (isMercator(destWkt)) {
        const ZVReprojectionTransformer toWgs84 =
            ZVReprojectionTransformer::create(from, kZVWarpWgs84Wkt);
        if (!toWgs84) {
            return zvReportGdalFailure(ZVI_STS_Warp_TransformerCreation);
        }
        if (!toWgs84.transform(false, kGridPoints, x.data(), y.data(), z.data(), okFirst.data())) {
            return zvReportGdalFailure(ZVI_STS_Warp_ProjectionError);
        }
        // Mercator y grows without bound towards the poles, so a latitude of 89 is pulled back to
        // about 85.05 to keep the output finite. Points that failed are left alone and dropped
        // later.
        for (int i = 0; i < kGridPoints; ++i) {
            if (okFirst[i]) {
                x[i] = std::clamp(x[i], -180.0, 180.0);
                y[i] =
                    std::clamp(y[i], -kZVWarpMercatorLatitudeLimit, kZVWarpMercatorLatitudeLimit);
            }
        }
        // The coordinates were overwritten in place and are now WGS 84 degrees, so the second step
        // has to start from there.
        from = kZVWarpWgs84Wkt;
    }
    const ZVReprojectionTransformer transformer = ZVReprojectionTransformer::create(from, destWkt);
    if (!transformer) {
        return zvReportGdalFailure(ZVI_STS_Warp_TransformerCreation);
    }
    if (!transformer.transform(false, kGridPoints, x.data(), y.data(), z.data(), ok.data())) {
        return zvReportGdalFailure(ZVI_STS_Warp_ProjectionError);
    }
    BoundsResult out;
    // Inverted infinite bounds let the first good point set all four sides.
    out.bounds = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};
    int good = 0;
    double sumX = 0.0, sumY = 0.0;
    for (int i = 0; i < kGridPoints; ++i) {
        // A point that failed the first step carries no position.
        if (!ok[i] || !okFirst[i] || !std::isfinite(x[i]) || !std::isfinite(y[i])) {
            continue;
        }
        ++good;
        out.bounds.xMin = std::min(out.bounds.xMin, x[i]);
        out.bounds.xMax = std::max(out.bounds.xMax, x[i]);
        out.bounds.yMin = std::min(out.bounds.yMin, y[i]);
        out.bounds.yMax = std::max(out.bounds.yMax, y[i]);
        sumX += x[i];
        sumY += y[i];
    }
    // Exactly 420 failures, leaving 1261 good points, still pass; 421 do not. The accepted bounds
    // cover the surviving points alone.
    if (good == 0 || kGridPoints - good > kMaxFailingPoints) {
        return zvReportGdalFailure(ZVI_STS_Warp_NoOutputBounds);
    }
    out.centroidX = sumX / good;
    out.centroidY = sumY / good;
    *result = out;
    return ZVI_STS_Success;
}

// The factor from source units to destination units of a pixel side that
// keeps the pixel's area. Runs inside the caller's geo section.
[[nodiscard]] ZVStatus unitScale(const char* sourceWkt, const char* destWkt,
                                 const ZVIGeoRect& corners, const BoundsResult& projected,
                                 double* scale) {
    SrsHandle source = parseSrs(sourceWkt);
    if (!source) {
        return zvReportGdalFailure(ZVI_STS_Warp_SourceWktNotSet);
    }
    SrsHandle dest = parseSrs(destWkt);
    if (!dest) {
        return zvReportGdalFailure(ZVI_STS_Warp_DestWktNotSet);
    }
    // Linear units are metres per unit and angular units radians per unit. Two projected systems
    // need just their ratio: from metres to international feet the factor is 1 / 0.3048, about
    // 3.28.
    const bool sourceProjected = OSRIsProjected(source.get()) != 0;
    const bool destProjected = OSRIsProjected(dest.get()) != 0;
    auto radius = [](OGRSpatialReferenceH geographic, double phi) {
        OGRErr error = OGRERR_NONE;
        const double a = OSRGetSemiMajor(geographic, &error);
        const double b = OSRGetSemiMinor(geographic, &error);
        return zvWarpAreaRadius(phi, a, b);
    };
    if (sourceProjected && destProjected) {
        *scale = OSRGetLinearUnits(source.get(), nullptr) / OSRGetLinearUnits(dest.get(), nullptr);
    } else if (sourceProjected) {
        // The latitude comes from the projected centroid, since the source's own y is a length
        // here. The length is divided by the radius to give radians, then by the angular unit.
        const double angular = OSRGetAngularUnits(dest.get(), nullptr);
        const double phi = projected.centroidY * angular;
        *scale = OSRGetLinearUnits(source.get(), nullptr) / (radius(dest.get(), phi) * angular);
    } else if (destProjected) {
        // Here the source's y is already a latitude, so the middle of the corner box serves. On
        // the equator of WGS 84 one degree gives 6378137 * 0.01745329, about 111319 metres.
        const double angular = OSRGetAngularUnits(source.get(), nullptr);
        const double phi = (corners.yMin + corners.yMax) / 2.0 * angular;
        *scale = radius(source.get(), phi) * angular / OSRGetLinearUnits(dest.get(), nullptr);
    } else {
        *scale =
            OSRGetAngularUnits(source.get(), nullptr) / OSRGetAngularUnits(dest.get(), nullptr);
    }
    return ZVI_STS_Success;
}

} // namespace

double zvWarpAreaRadius(double phi, double semiMajor, double semiMinor) {
    const double c = std::cos(phi);
    const double s = std::sin(phi);
    const double a = semiMajor;
    const double b = semiMinor;
    // This is about 85.05 degrees in radians. Capping the latitude keeps the cosine clear of zero;
    // at a pole the radius would otherwise vanish, and unitScale divides by it for a geographic
    // destination.
    const double limit = std::atan(std::sinh(std::numbers::pi));
    // Only the east-west side of an angular pixel shrinks with cos(phi), so the area shrinks by
    // cos(phi) and an equal-area side by its square root: at 60 degrees, sqrt(0.5) or about 0.707.
    const double shrink = std::sqrt(std::cos(std::min(std::fabs(phi), limit)));
    // The quotient below is the squared distance from the ellipsoid's centre to its surface at
    // geodetic latitude phi. Its root is semiMajor at the equator and semiMinor at a pole; the cap
    // above does not apply to it.
    const double numerator = (a * a * c) * (a * a * c) + (b * b * s) * (b * b * s);
    const double denominator = (a * c) * (a * c) + (b * s) * (b * s);
    return shrink * std::sqrt(numerator / denominator);
}

void zvSetWarpOutputGrid(const ZVIGeoRect& bounds, double xRes, double yRes, bool snap,
                         ZVIGeoCoord* dest, int32_t* width, int32_t* height) {
    double x0 = bounds.xMin, x1 = bounds.xMax, y0 = bounds.yMin, y1 = bounds.yMax;
    const double stepX = std::fabs(xRes);
    const double stepY = std::fabs(yRes);
    if (snap && stepX > 0.0 && stepY > 0.0) {
        // Outward on both axes, whatever the signs of the resolutions, so no
        // edge pixel of the footprint is cut.
        x0 = std::floor(x0 / stepX) * stepX;
        // With a step of 10, bounds of 103 and 197 become 100 and 200.
        x1 = std::ceil(x1 / stepX) * stepX;
        y0 = std::floor(y0 / stepY) * stepY;
        y1 = std::ceil(y1 / stepY) * stepY;
    }
    auto count = [](double extent, double step) {
        // Written as a negation so that NaN is caught along with zero; either gives a single pixel
        // instead of a division.
        if (!(step > 0.0)) {
            return int32_t{1};
        }
        // Rounds to the nearest whole number of steps and adds one for the far end. An extent of
        // 100 with step 10 gives 11 pixels; 94 gives 10, whose last reference point lies 4 short
        // of the bound.
        const double n = std::floor(extent / step + 0.5) + 1.0;
        // Clamped while still a double, because converting a value outside the int32_t range is
        // undefined.
        return static_cast<int32_t>(std::clamp(n, 1.0, 2147483647.0));
    };
    *width = count(x1 - x0, stepX);
    *height = count(y1 - y0, stepY);
    // The origin is the end from which the steps lead into the bounds: a negative y resolution
    // starts at the top, y1, and counts down.
    dest->set(xRes < 0.0 ? x1 : x0, yRes < 0.0 ? y1 : y0, xRes, yRes, 0.0, 0.0);
}

ZVStatus zvComputeWarpOutputGeometry(int32_t sourceWidth, int32_t sourceHeight,
                                     const ZVIGeoCoord& source, const char* datumGrids,
                                     ZVIGeoCoord* dest, bool keepDestResolution, double pixelAspect,
                                     bool snap, int32_t* width, int32_t* height) {
    if (dest == nullptr || width == nullptr || height == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (sourceWidth <= 0 || sourceHeight <= 0) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    if (zvCheckGdalData() != ZVI_STS_Success) {
        return zvReportStatus(ZVI_STS_GeoMetadata_GdalDataNotSet);
    }
    // Reference points of the four corner pixels.
    ZVIGeoRect corners{
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    // Indices stop at size - 1 because the bounds run between reference points, not pixel edges.
    // All four corners are needed, since under rotation any of them may hold an extreme.
    const double cols[4] = {0.0, 0.0, sourceWidth - 1.0, sourceWidth - 1.0};
    const double rows[4] = {0.0, sourceHeight - 1.0, sourceHeight - 1.0, 0.0};
    for (int i = 0; i < 4; ++i) {
        double x = 0.0, y = 0.0;
        // An affine mapping at magnification 1 cannot fail.
        (void)source.pixelToGeo(cols[i], rows[i], 1.0, &x, &y);
        corners.xMin = std::min(corners.xMin, x);
        corners.xMax = std::max(corners.xMax, x);
        corners.yMin = std::min(corners.yMin, y);
        corners.yMax = std::max(corners.yMax, y);
    }
    // The determinant of the pixel steps, so rotation is accounted for: resolutions 3 and -3 with
    // both rotations 4 give |-9 - 16| = 25, a square pixel of side 5.
    const double area =
        std::fabs(source.getXRes() * source.getYRes() - source.getXRot() * source.getYRot());
    const double aspect = std::sqrt(std::fabs(pixelAspect));
    // Points into dest, so dest must not change until the bounds and scale are done.
    const char* destWkt = dest->getWKT();
    const char* sourceWkt = source.getWKT();
    const bool hasSourceWkt = sourceWkt != nullptr && sourceWkt[0] != '\0';

    ZVIGeoRect bounds = corners;
    double scale = 1.0;
    if (destWkt != nullptr && destWkt[0] != '\0') {
        if (!hasSourceWkt) {
            return zvReportStatus(ZVI_STS_Warp_SourceWktNotSet);
        }
        // Declared outside the inner block because sourceWkt points into this buffer until
        // unitScale has finished.
        std::unique_ptr<char[]> withGrids;
        if (datumGrids != nullptr && datumGrids[0] != '\0') {
            char* text = nullptr;
            if (ZVStatus status = zvWktWithNadgrids(&text, sourceWkt, datumGrids);
                status != ZVI_STS_Success) {
                return status;
            }
            withGrids.reset(text);
            sourceWkt = text;
        }
        ZVGeoSection section;
        BoundsResult projected;
        if (ZVStatus status = transformBounds(sourceWkt, destWkt, corners, &projected);
            status != ZVI_STS_Success) {
            return status;
        }
        bounds = projected.bounds;
        // A kept resolution is already in destination units, so the scale is not needed.
        if (!keepDestResolution) {
            if (ZVStatus status = unitScale(sourceWkt, destWkt, corners, projected, &scale);
                status != ZVI_STS_Success) {
                return status;
            }
        }
    } else if (!source.hasRotationOrFlip() || hasSourceWkt) {
        return zvReportStatus(ZVI_STS_Warp_DestWktNotSet);
    }
    double xRes = dest->getXRes();
    double yRes = dest->getYRes();
    if (!keepDestResolution) {
        // The side of a square with the pixel's area, in destination units. A pixelAspect of 4
        // makes aspect 2, so side 5 becomes 10 by 2.5: the area stays 25 and the ratio is 4. The
        // minus sign makes rows run downwards in y.
        const double side = std::sqrt(area) * scale;
        xRes = side * aspect;
        yRes = -side / aspect;
    }
    // The copy carries the WKT over, and dest and the sizes are written once nothing can fail with
    // a status any more.
    ZVIGeoCoord grid(*dest);
    int32_t w = 0, h = 0;
    zvSetWarpOutputGrid(bounds, xRes, yRes, snap, &grid, &w, &h);
    *dest = std::move(grid);
    *width = w;
    *height = h;
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
