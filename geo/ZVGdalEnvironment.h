// What every part of the library that opens files through GDAL shares (the
// GDAL-backed readers, shape files, GMLJP2 boxes): the check of a name before
// GDAL sees it, the registration of exactly the drivers a reader needs, and
// the process-wide setting that keeps GDAL off the network.
//
// GDAL honours virtual file systems ("/vsicurl/", "/vsis3/", ...), URLs,
// driver-prefixed names ("NITF_TOC_ENTRY:...") and inline XML in any name it
// is given, also in names that come from inside a file (the sources of a VRT,
// the image of a DIMAP document). So two guards hold together:
// - names typed by the user must be existing plain files (zvCheckGdalInputName);
// - registering drivers sets CPL_VSIL_CURL_ALLOWED_EXTENSIONS to an
//   extension no file has, so every network file system of GDAL (all are
//   built on /vsicurl/) finds nothing and sends no request, whatever a file
//   names, and GML_DOWNLOAD_WFS_SCHEMA to NO, so a GML file's schema
//   location is not fetched. The values they replaced are kept;
//   zvRestoreGdalNetworkOptions puts them back (for a host program that
//   wants GDAL's network for itself) until the next GDAL-backed reader or
//   shape file opens.
// Every reader also opens its dataset with the list of its own drivers only,
// so a driver another part of the process registered is never chosen.
#pragma once

#include "support/ZVStatus.h"

#include <cstddef>

namespace Zenvarlabs {

// The value CPL_VSIL_CURL_ALLOWED_EXTENSIONS gets.
constexpr const char* kZVGdalNoNetworkExtensions = ".zv-gdal-network-disabled";

// 0 when GDAL may be given the path; 50311 with the path otherwise.
[[nodiscard]] ZVStatus zvCheckGdalInputName(const char* path);

// One driver: its short name and its registration function.
struct ZVGdalDriver {
    const char* name;
    void (*registerDriver)();
};

// Registers the drivers not registered yet, under the geo lock, and keeps
// GDAL off the network (again, after a restore); the first call in the
// process also limits GDAL's block cache to 50,000,000 bytes.
void zvRegisterGdalDrivers(const ZVGdalDriver* drivers, std::size_t count);

// Sets the off-network options (once; later calls do nothing until a
// restore), remembering the values they replace.
void zvKeepGdalOffNetwork();
// Puts back the values the options had before zvKeepGdalOffNetwork.
void zvRestoreGdalNetworkOptions();

} // namespace Zenvarlabs
