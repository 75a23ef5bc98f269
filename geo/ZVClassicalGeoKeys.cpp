/*
 * Turns three metadata tags into a WKT, and detects and removes them. One tag is enough for
 * detection, while the conversion has to read all three, so metadata can be detected here and
 * still fail to convert.
 */
#include "geo/ZVClassicalGeoKeys.h"

#include "core/ZVIMetadataAccessor.h"
#include "geo/ZVCoordSys.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <array>

namespace Zenvarlabs {
namespace {

// Detection and removal share this list, so a successful removal leaves nothing that detection
// would find.
constexpr std::array<int32_t, 3> kClassicalGeoTags = {ZVI_TAG_GEO_ProjectedCSTypeGeoKey,
                                                      ZVI_TAG_GEO_HORIZONTAL_DATUM,
                                                      ZVI_TAG_IMAGE_HORIZONTAL_UNITS};

} // namespace

bool zvMetadataHasClassicalGeoKeys(const ZVIMetadataDatabase& database) {
    for (int32_t tag : kClassicalGeoTags) {
        if (database.hasRecordByTag(tag)) {
            return true;
        }
    }
    return false;
}

int32_t zvMetadataClassicalGeoToWkt(const ZVIMetadataDatabase& database, char** newWkt) {
    if (newWkt == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    const ZVIMetadataAccessor accessor(&database);
    uint16_t code = 0;
    uint16_t datum = 0;
    uint16_t units = 0;
    // The reads stop at the first failure. Datum and units must be readable, though zvWktFromEpsg
    // ignores their values.
    int32_t status = accessor.getProjectedCSType(&code);
    if (status == 0) {
        status = accessor.getHorizontalDatum(&datum);
    }
    if (status == 0) {
        status = accessor.getHorizontalUnits(&units);
    }
    if (status != 0) {
        return status;
    }
    return zvWktFromEpsg(code, datum, units, newWkt);
}

int32_t zvMetadataRemoveClassicalGeoKeys(ZVIMetadataDatabase& database) {
    return database.removeRecordsByTag(kClassicalGeoTags);
}

} // namespace Zenvarlabs
