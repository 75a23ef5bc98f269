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
// A reader told to leave out a side file (world file, .aux.xml) opens its
// file through ZVGdalSideFiles and drops what GDAL's PAM layer read
// (zvDropGdalPamGeoreferencing), since GDAL's drivers read both beside the
// file on their own when they open it or are asked for the transform.
#pragma once

#include "support/ZVStatus.h"

#include <gdal.h>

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

// What GDAL is given to open a file with only the side files it may take
// georeferencing from. While the object lives, GDAL_GEOREF_SOURCES on the
// calling thread leaves out WORLDFILE and PAM as told; the drivers that look
// the setting up (GeoTIFF and JPEG 2000, beneath a DIMAP document) honour it.
// For a driver that looks a world file up while it opens (NITF),
// listSiblings makes the list of names beside the file that GDALOpenEx
// takes without the file's world-file names: every other file beside it
// (.aux.xml, .aux, .ovr) is found as without the list.
class ZVGdalSideFiles {
public:
    ZVGdalSideFiles(bool worldFile, bool auxXml);
    ~ZVGdalSideFiles();
    ZVGdalSideFiles(const ZVGdalSideFiles&) = delete;
    ZVGdalSideFiles& operator=(const ZVGdalSideFiles&) = delete;

    // Lists the folder of the file at `path` as GDAL would, up to its
    // GDAL_READDIR_LIMIT_ON_OPEN names. GDAL gives the drivers no list of a
    // folder past that limit, and they look a world file up by name, so none
    // is made then unless a world file is there under a name they try; only
    // a whole list keeps that one away. A folder that cannot be listed gives
    // the file's own name alone. 0, or 8 when out of memory.
    [[nodiscard]] ZVStatus listSiblings(const char* path);
    // The null-ended list for GDALOpenEx, owned by the object; null when
    // GDAL is to list the folder itself.
    char** siblingFiles() const { return siblings_; }

private:
    bool setsSources_ = false;
    std::optional<std::string> previousSources_;
    char** siblings_ = nullptr;
};

// Drops the georeferencing GDAL's PAM layer holds for the dataset (the
// transform, coordinate system and tie points of its .aux.xml or .aux), so
// that the driver answers with the file's own or its world file's. The
// dataset's PAM file is never written back from it then. Call under the geo
// lock, before the dataset is asked for its georeferencing.
void zvDropGdalPamGeoreferencing(GDALDatasetH dataset);

// While it lives, the dataset's description leads GDAL to no side file, so a
// driver that looks its world file up by the description when first asked
// for the transform (PNG, PCIDSK) finds none; the description is put back
// after. Under the geo lock.
class ZVGdalNoSideFileLookup {
public:
    explicit ZVGdalNoSideFileLookup(GDALDatasetH dataset);
    ~ZVGdalNoSideFileLookup();
    ZVGdalNoSideFileLookup(const ZVGdalNoSideFileLookup&) = delete;
    ZVGdalNoSideFileLookup& operator=(const ZVGdalNoSideFileLookup&) = delete;

private:
    GDALDatasetH dataset_;
    std::string description_;
};

} // namespace Zenvarlabs
