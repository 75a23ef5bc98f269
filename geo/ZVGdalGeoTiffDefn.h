// GDAL's conversions between a libgeotiff key handle and WKT. libgdal
// exports them (with C linkage) but Debian's libgdal-dev installs no header
// declaring them, so they are declared here, as GDAL 3.6 defines them.
#pragma once

#include <geo_normalize.h>
#include <geotiff.h>

extern "C" {
// The WKT of a normalised definition; a CPLMalloc'd text (free with CPLFree)
// or null.
char* GTIFGetOGISDefn(GTIF* gtif, GTIFDefn* definition);
// Sets the keys of the WKT on the handle; TRUE on success.
int GTIFSetFromOGISDefn(GTIF* gtif, const char* wkt);
}
