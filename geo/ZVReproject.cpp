/*
 * Moves points between coordinate systems through GDAL transformers, in place. zvReprojectPoints
 * creates a transformer, uses it once and lets its owner destroy it; the slot functions keep one
 * alive between calls, so zvCreateTransformer must succeed before zvTransformPoints. Both ways
 * meet in transformWith, which reports failed points by flag and a failed call by status. GDAL
 * calls run inside a ZVGeoSection.
 */
#include "geo/ZVReproject.h"

#include "geo/ZVCoordSys.h"
#include "geo/ZVGeoLock.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <gdal_alg.h>

#include <new>
#include <utility>
#include <vector>

namespace Zenvarlabs {

// Emptying the source leaves one owner, so the handle is destroyed once.
ZVReprojectionTransformer::ZVReprojectionTransformer(ZVReprojectionTransformer&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

ZVReprojectionTransformer&
ZVReprojectionTransformer::operator=(ZVReprojectionTransformer&& other) noexcept {
    // Without this check, assigning an object to itself would destroy its own transformer.
    if (this != &other) {
        reset();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

ZVReprojectionTransformer ZVReprojectionTransformer::create(const char* sourceWkt,
                                                            const char* targetWkt) {
    ZVReprojectionTransformer transformer;
    if (sourceWkt == nullptr || targetWkt == nullptr) {
        return transformer;
    }
    ZVGeoSection section;
    // GDAL reads both texts in the traditional GIS order (x = longitude).
    transformer.handle_ = GDALCreateReprojectionTransformer(sourceWkt, targetWkt);
    return transformer;
}

// Does nothing on an empty owner, so repeated calls and the destructor after a move are harmless.
void ZVReprojectionTransformer::reset() {
    if (handle_ != nullptr) {
        ZVGeoSection section;
        GDALDestroyReprojectionTransformer(std::exchange(handle_, nullptr));
    }
}

bool ZVReprojectionTransformer::transform(bool inverse, int32_t count, double* x, double* y,
                                          double* z, int* success) const {
    if (handle_ == nullptr) {
        return false;
    }
    ZVGeoSection section;
    return GDALReprojectionTransform(handle_, inverse ? TRUE : FALSE, count, x, y, z, success) !=
           FALSE;
}

// GDAL can complete the call while the point itself fails, so both results are tested.
bool ZVReprojectionTransformer::transformPoint(bool inverse, double* x, double* y) const {
    int success = 0;
    return transform(inverse, 1, x, y, nullptr, &success) && success != 0;
}

namespace {

// Null arrays are accepted for a count of 0, and a negative count is reported before null arrays
// are.
[[nodiscard]] int32_t checkPointArguments(const double* x, const double* y, int32_t count) {
    if (count < 0) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    if (count > 0 && (x == nullptr || y == nullptr)) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    return 0;
}

// Runs a GDAL transformer over the points in a geo section and turns its
// per-point flags into bytes.
[[nodiscard]] int32_t transformWith(void* handle, bool inverse, double* x, double* y, double* z,
                                    uint8_t* success, int32_t count) {
    // GDAL writes its flags as int while callers hold bytes, so a buffer is needed even when
    // success is null.
    std::vector<int> flags;
    try {
        flags.assign(static_cast<std::size_t>(count), 0);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    int called = FALSE;
    {
        // The inner block ends the section before the failure report and the flag conversion.
        ZVGeoSection section;
        called =
            GDALReprojectionTransform(handle, inverse ? TRUE : FALSE, count, x, y, z, flags.data());
    }
    if (called == FALSE) {
        return zvReportGdalFailure(ZVI_STS_GeoMetadata_ReprojectionError);
    }
    if (success != nullptr) {
        for (int32_t i = 0; i < count; ++i) {
            success[i] = flags[static_cast<std::size_t>(i)] != 0 ? 1 : 0;
        }
    }
    return 0;
}

} // namespace

int32_t zvReprojectPoints(const char* sourceWkt, const char* targetWkt, double* x, double* y,
                          double* z, uint8_t* success, int32_t count) {
    // Arguments are checked before GDAL is involved. A count of 0 still needs GDAL data and a
    // transformer, so it can fail with their codes.
    int32_t status = checkPointArguments(x, y, count);
    if (status != 0) {
        return status;
    }
    status = zvCheckGdalData();
    if (status != 0) {
        return status;
    }
    const ZVReprojectionTransformer transformer =
        ZVReprojectionTransformer::create(sourceWkt, targetWkt);
    if (!transformer) {
        return zvReportGdalFailure(ZVI_STS_GeoMetadata_TransformerCreation);
    }
    return transformWith(transformer.get(), false, x, y, z, success, count);
}

// The points are overwritten before they are checked, so a range failure leaves the converted
// values in x and y.
int32_t zvCheckPointsGeographic(const char* wkt, double x[4], double y[4]) {
    uint8_t success[4] = {};
    const int32_t status = zvReprojectPoints(wkt, kZVWgs84Wkt, x, y, nullptr, success, 4);
    if (status != 0) {
        return status;
    }
    for (int i = 0; i < 4; ++i) {
        // The ranges are written as negated "inside" tests so that NaN, which fails each
        // comparison, is rejected too.
        if (success[i] == 0 || !(x[i] >= -180.0 && x[i] <= 180.0) ||
            !(y[i] >= -90.0 && y[i] <= 90.0)) {
            return zvReportStatus(ZVI_STS_GeoMetadata_ReprojectionError);
        }
    }
    return 0;
}

int32_t zvCreateTransformer(void** holder, const char* sourceWkt, const char* targetWkt) {
    if (holder == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    const int32_t status = zvCheckGdalData();
    if (status != 0) {
        return status;
    }
    // Comes after the data check, so missing GDAL data leaves the held transformer in place. From
    // here on the old one is gone, and a null WKT or a failed creation leaves the slot empty.
    zvDestroyTransformer(holder);
    if (sourceWkt != nullptr && targetWkt != nullptr) {
        ZVGeoSection section;
        *holder = GDALCreateReprojectionTransformer(sourceWkt, targetWkt);
    }
    return *holder != nullptr ? 0 : zvReportGdalFailure(ZVI_STS_GeoMetadata_TransformerCreation);
}

int32_t zvTransformPoints(void** holder, bool forward, double* x, double* y, double* z,
                          uint8_t* success, int32_t count) {
    if (holder == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (*holder == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    const int32_t status = checkPointArguments(x, y, count);
    if (status != 0) {
        return status;
    }
    // GDAL's flag asks for target to source, the opposite sense of forward, hence the negation.
    return transformWith(*holder, !forward, x, y, z, success, count);
}

// Accepts a null holder or an empty slot, which lets zvCreateTransformer call it on first use. The
// slot must start as null, since other values are taken for a live transformer.
void zvDestroyTransformer(void** holder) {
    if (holder == nullptr || *holder == nullptr) {
        return;
    }
    ZVGeoSection section;
    GDALDestroyReprojectionTransformer(*holder);
    *holder = nullptr;
}

} // namespace Zenvarlabs
