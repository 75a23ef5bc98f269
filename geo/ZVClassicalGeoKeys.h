// The projection keys of DOQ headers and the classical metadata block: an
// EPSG projected-system code with datum and units codes.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

class ZVIMetadataDatabase;

// Tag 203 (EPSG code), 201 (datum) or 131 (horizontal units) present.
bool zvMetadataHasClassicalGeoKeys(const ZVIMetadataDatabase& database);

// The WKT of the EPSG code in tag 203, as a new[] text. All three tags must
// hold one UINT16 each (the typed read's status otherwise, 50503 for a
// missing one); only the code is used. 51306 without GDAL data, 51305 when
// the code gives no valid system, 8 when the copy cannot be made.
[[nodiscard]] int32_t zvMetadataClassicalGeoToWkt(const ZVIMetadataDatabase& database,
                                                  char** newWkt);

// Removes tags 203, 201 and 131 where present; the first failed removal's
// status.
[[nodiscard]] int32_t zvMetadataRemoveClassicalGeoKeys(ZVIMetadataDatabase& database);

} // namespace Zenvarlabs
