// Moving points between coordinate systems with GDAL's reprojection
// transformer: a one-shot reprojection of point arrays between two WKTs, a
// transformer held by the caller, and the RAII owner of one transformer.
// Every GDAL step runs in a geo section.
//
// Coordinates are x = easting or longitude, y = northing or latitude.
#pragma once

#include "support/ZVStatus.h"

#include <cstdint>

namespace Zenvarlabs {

// Owns one GDAL reprojection transformer and destroys it in a geo section.
class ZVReprojectionTransformer {
public:
    ZVReprojectionTransformer() = default;
    ~ZVReprojectionTransformer() { reset(); }
    ZVReprojectionTransformer(ZVReprojectionTransformer&& other) noexcept;
    ZVReprojectionTransformer& operator=(ZVReprojectionTransformer&& other) noexcept;
    ZVReprojectionTransformer(const ZVReprojectionTransformer&) = delete;
    ZVReprojectionTransformer& operator=(const ZVReprojectionTransformer&) = delete;

    // An empty owner when GDAL cannot make the transformer (null texts
    // included).
    static ZVReprojectionTransformer create(const char* sourceWkt, const char* targetWkt);

    explicit operator bool() const { return handle_ != nullptr; }
    void* get() const { return handle_; }
    void reset();

    // Transforms the points in place, target to source when `inverse`;
    // success[i] is set non-zero for each point that succeeded. False when
    // there is no transformer or the call itself fails.
    bool transform(bool inverse, int32_t count, double* x, double* y, double* z,
                   int* success) const;
    // One point; true only when the call and the point succeed.
    bool transformPoint(bool inverse, double* x, double* y) const;

private:
    void* handle_ = nullptr;
};

// Reprojects `count` points in place from one WKT to another. success (may
// be null) gets 1 for each point that succeeded and 0 for the others; a
// failing point does not fail the call. 51306 without GDAL data, 51310 when
// no transformer can be made, 51311 when the transform call fails, 8 when
// the per-point flags cannot be allocated, 7 for null arrays, 3 for a
// negative count.
[[nodiscard]] int32_t zvReprojectPoints(const char* sourceWkt, const char* targetWkt, double* x,
                                        double* y, double* z, uint8_t* success, int32_t count);

// Replaces the four points by their WGS 84 longitudes (x) and latitudes (y);
// 0 when all four succeed and lie in [-180, 180] x [-90, 90], else 51311 (or
// the reprojection's own failure).
[[nodiscard]] int32_t zvCheckPointsGeographic(const char* wkt, double x[4], double y[4]);

// A transformer held by the caller in a slot of its own (null = none).
// zvCreateTransformer destroys what the slot holds and stores the new one
// (51310 and an empty slot when it cannot be made).
[[nodiscard]] int32_t zvCreateTransformer(void** holder, const char* sourceWkt,
                                          const char* targetWkt);
// As zvReprojectPoints with the held transformer; target to source when
// `forward` is false. 4 when the slot holds none.
[[nodiscard]] int32_t zvTransformPoints(void** holder, bool forward, double* x, double* y,
                                        double* z, uint8_t* success, int32_t count);
// Destroys the held transformer and empties the slot, so a second call (or
// a later zvCreateTransformer) never frees it again.
void zvDestroyTransformer(void** holder);

} // namespace Zenvarlabs
