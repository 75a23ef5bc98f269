// GeoTIFF files for tests, through libtiff with libgeotiff's tag
// registration, and the external GDAL and libgeotiff tools: files made or
// read by other programs check the library against them.
#pragma once

#include "metadata/ZVIIFD.h"

#include <string>

namespace Zenvarlabs {

// Copies the first directory's GeoTIFF tags (model and key tags) into the
// directory; false when the file cannot be opened or an entry cannot be kept.
bool zvTestReadGeoTiffTags(const std::string& path, ZVIIFD& directory);
// A 1 x 1 grey 8-bit TIFF carrying the directory's GeoTIFF tags; false on
// failure.
bool zvTestWriteTinyGeoTiff(const std::string& path, const ZVIIFD& directory);

// Runs a shell command; its exit status, with stdout and stderr in *output.
int zvTestRun(const std::string& command, std::string* output);
// True when the program is on the path.
bool zvTestHasProgram(const char* name);
// Single-quoted for the shell.
std::string zvTestQuote(const std::string& text);

} // namespace Zenvarlabs
