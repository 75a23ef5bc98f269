// Converts points of one coordinate system to and from WGS 84 longitude and
// latitude, UTM of the zone that holds them and MGRS text, and measures
// distances. Every GDAL step runs in a geo section. A converter belongs to
// one thread at a time.
//
//     ZVCoordinateConverter converter;
//     converter.initializeWgs84();
//     double x = 15.3, y = 52.2;        // longitude, latitude
//     converter.toUtm(&x, &y);          // easting, northing in zone 33 north
#pragma once

#include "geo/ZVMgrs.h"
#include "geo/ZVReproject.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class ZVCoordinateConverter {
public:
    // The WGS 84 system the converter converts to and from.
    static const char* const kWgs84Wkt;
    // A text buffer of this many characters holds any MGRS text toMgrs makes.
    static constexpr std::size_t kMgrsTextLength = 16;

    ZVCoordinateConverter() = default;
    virtual ~ZVCoordinateConverter() { release(); }
    ZVCoordinateConverter(const ZVCoordinateConverter&) = delete;
    ZVCoordinateConverter& operator=(const ZVCoordinateConverter&) = delete;

    // Takes the converter's system. 3 for a null WKT, 51306 without GDAL
    // data, 8 when the copy cannot be made, 51310 when no transformer to
    // WGS 84 can be made, 51312 when the WKT does not parse. On failure the
    // converter is left as it was.
    [[nodiscard]] int32_t initialize(const char* wkt);
    [[nodiscard]] int32_t initializeWgs84();
    // Frees everything; the converter is as constructed, and release may be
    // called again.
    void release();

    // Makes the transformer to UTM of the zone (negative: southern
    // hemisphere). The zone in use stays, transformer and all, until the new
    // one exists: 51310 leaves it working. 3 for a zone outside -60..60 or 0
    // once a zone is in use; 4 before initialize.
    [[nodiscard]] int32_t setUtmZone(int32_t zone);
    // The point to UTM of the zone that holds it (which becomes the current
    // zone). 51311 when a transform fails; the point is changed only on
    // success.
    [[nodiscard]] int32_t toUtm(double* x, double* y);
    // The same in the given zone.
    [[nodiscard]] int32_t toUtmZone(double* x, double* y, int32_t zone);
    // WGS 84 latitude and longitude of the point (written as soon as they are
    // known) and its MGRS text of 1 m precision in a buffer of `length`
    // characters. 51311 when a transform fails or the point has no MGRS form
    // (the polar areas), 3 when the text does not fit (kMgrsTextLength
    // always suffices).
    [[nodiscard]] int32_t toMgrs(double x, double y, double* latitude, double* longitude,
                                 char* text, std::size_t length);
    // A WGS 84 longitude and latitude to the converter's system; 51311 when
    // the transform fails.
    [[nodiscard]] int32_t fromWgs84(double* x, double* y);
    // The south-west corner of the MGRS square, in the converter's system.
    // 3 for a null text, 51313 for a text of 16 or more characters, a text
    // that is not MGRS or a position that does not transform, 51311 when a
    // transform cannot run.
    [[nodiscard]] int32_t fromMgrs(const char* text, double* y, double* x);
    // Geographic systems: the ellipsoidal (Vincenty) distance between two
    // longitude/latitude points in degrees, in the units of the semi-axes
    // (NaN when the formula does not converge). Others: the straight-line
    // distance in metres. NaN before initialize.
    double getDistance(double x1, double y1, double x2, double y2) const;

    const char* getWkt() const { return wkt_.get(); }
    [[nodiscard]] int32_t getUtmZone() const { return utmZone_; }
    bool isUtm() const { return isUtm_; }
    bool isGeographic() const { return isGeographic_; }

    // The UTM zone of a WGS 84 point: 1..60 from the longitude, negative south
    // of the equator; 0 for a non-finite position.
    [[nodiscard]] static int32_t utmZoneOf(double longitude, double latitude);

protected:
    // Makes every transformer the converter uses.
    virtual ZVReprojectionTransformer createTransformer(const char* sourceWkt,
                                                        const char* targetWkt) const;

private:
    // The point to UTM of the current zone; changed only on success.
    [[nodiscard]] int32_t toCurrentUtm(double* x, double* y) const;
    [[nodiscard]] int32_t fromUpsGrid(const ZVMgrsGridPoint& grid, double* y, double* x);
    [[nodiscard]] int32_t fromUtmGrid(const ZVMgrsGridPoint& grid, double* y, double* x);

    std::unique_ptr<char[]> wkt_;
    ZVReprojectionTransformer toWgs84_;
    int32_t utmZone_ = 0;
    ZVReprojectionTransformer toUtm_;
    bool isUtm_ = false;
    bool isGeographic_ = false;
    double semiMajor_ = 0.0;
    double semiMinor_ = 0.0;
    double angularUnits_ = 0.0;
    double linearUnits_ = 0.0;
};

} // namespace Zenvarlabs
