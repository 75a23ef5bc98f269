// Removing every kind of projection key from a metadata database, for stages
// that change the coordinate system of the pixels they pass on.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

class ZVIMetadataDatabase;

// Removes the GeoTIFF key records, then the classical keys, then the Imagine
// projection tags; the first failure is returned. The WKT and the coordinate
// tags stay.
[[nodiscard]] int32_t zvMetadataRemoveProjectionKeys(ZVIMetadataDatabase& database);

} // namespace Zenvarlabs
