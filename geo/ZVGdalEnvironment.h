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
//
// A reader told to ignore world files opens its file through
// ZVGdalNoWorldFiles, since GDAL's drivers read a world file beside the file
// on their own when they open it.
#pragma once

#include "support/ZVStatus.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

// True when GDAL's raster drivers take the file `name` for the world file of
// the image `image` (both names without their folder, in one folder): the
// image's name with its extension replaced by "wld", or, for an extension of
// two characters or more, by its first and last characters and "w" or by
// the whole extension and "w"; letters in any case, as GDAL looks a name up
// in a file's sibling list.
bool zvIsGdalWorldFileName(std::string_view image, std::string_view name);

// What GDAL is given to open a file without its world files. The drivers
// look for a world file through the list of names beside the file that
// GDALOpenEx takes: siblingFiles is the file's folder without the file's
// world-file names, so every other file beside it (GDAL's .aux.xml, .aux,
// .ovr) is found as without the list. A driver that georeferences a file
// from another one the file names (a DIMAP document's GeoTIFF or JPEG 2000
// image) reads that one's world file unless GDAL_GEOREF_SOURCES leaves
// WORLDFILE out: the object sets it so on the calling thread while it
// lives. A driver that looks a world file up by name past the list (PCIDSK)
// is its reader's to judge.
class ZVGdalNoWorldFiles {
public:
    ZVGdalNoWorldFiles();
    ~ZVGdalNoWorldFiles();
    ZVGdalNoWorldFiles(const ZVGdalNoWorldFiles&) = delete;
    ZVGdalNoWorldFiles& operator=(const ZVGdalNoWorldFiles&) = delete;

    // Lists the folder of the file at `path`; a folder that cannot be listed
    // gives the file's own name alone. 0, or 8 when out of memory.
    [[nodiscard]] ZVStatus listSiblings(const char* path);
    // The null-ended list for GDALOpenEx, owned by the object; null before
    // listSiblings.
    char** siblingFiles() const { return siblings_; }

private:
    std::optional<std::string> previousSources_;
    char** siblings_ = nullptr;
};

} // namespace Zenvarlabs
