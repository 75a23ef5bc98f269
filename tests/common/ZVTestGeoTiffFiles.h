// GeoTIFF files for tests, through libtiff with libgeotiff's tag
// registration, and the external GDAL and libgeotiff tools (run through
// ZVTestShell.h): files made or read by other programs check the library
// against them.
#pragma once

#include "common/ZVTestShell.h"
#include "metadata/ZVIIFD.h"

#include <string>

namespace Zenvarlabs {

// Copies the first directory's GeoTIFF tags (model and key tags) into the
// directory; false when the file cannot be opened or an entry cannot be kept.
bool zvTestReadGeoTiffTags(const std::string& path, ZVIIFD& directory);
// A 1 x 1 grey 8-bit TIFF carrying the directory's GeoTIFF tags; false on
// failure.
bool zvTestWriteTinyGeoTiff(const std::string& path, const ZVIIFD& directory);

} // namespace Zenvarlabs
