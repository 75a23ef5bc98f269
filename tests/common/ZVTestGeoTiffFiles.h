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

// A 20 x 20 grey 8-bit GeoTIFF of 9s made by gdal_create with the
// georeferencing options given ("-a_srs ... -a_ullr ..."; empty for none);
// a failure of the tool fails the test.
void zvTestCreateGeoTiffTile(const std::string& path, const std::string& georeferencing);
// A GeoTIFF of the 20 x 20 image at the source whose grid (UTM 18N, upper
// left corner 500200, 4500200) is turned by about 5 degrees, through a GDAL
// VRT beside the target; a failure fails the test.
void zvTestWriteRotatedGeoTiff(const std::string& source, const std::string& target);

} // namespace Zenvarlabs
