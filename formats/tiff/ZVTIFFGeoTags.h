// The GeoTIFF tags of a TIFF file's first directory as reader metadata: the
// keys become "GEOTIFF_NUM::" records, the model tags the image's geographic
// coordinates (with the WKT of the keys).
#pragma once

#include "core/ZVIGeoCoord.h"
#include "metadata/ZVIIFD.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "support/ZVStatus.h"

namespace Zenvarlabs {

// True when the directory holds any GeoTIFF tag.
bool tiffHasGeoTags(const ZVIIFD& directory);

// Writes the key records into the database and, when the model tags give a
// transform, the coordinates into *geoCoord with *hasTransform true.
[[nodiscard]] ZVStatus tiffGeoTagsToMetadata(const ZVIIFD& directory, ZVIMetadataDatabase& database,
                                             ZVIGeoCoord* geoCoord, bool* hasTransform);

} // namespace Zenvarlabs
