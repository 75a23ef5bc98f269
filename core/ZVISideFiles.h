// The side files through which other programs take an image's georeferencing
// from beside it: its world file (ZVIWorldFile) and GDAL's ".aux.xml" (the
// image path with ".aux.xml" appended). Each is looked for under its derived
// name first, then under the lower-case and upper-case forms of its ending.
// ZVISideFileUse says which of them an open may use.
#pragma once

#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <string>
#include <vector>

namespace Zenvarlabs {

// Which of the image's side files an open may take georeferencing from: its
// world file and its .aux.xml (through GDAL also the .aux GDAL falls back
// to). Every reader is handed one and honours what its format can have; a
// side file left out gives no transform, coordinate system or tie points,
// while its other values (an .aux.xml's no-data value) still apply.
struct ZVISideFileUse {
    bool worldFile = true;
    bool auxXml = true;

    bool operator==(const ZVISideFileUse&) const = default;
};

// The image's own .aux.xml name: its path with ".aux.xml" appended.
// Throws std::bad_alloc when out of memory.
std::string zvAuxXmlName(const std::string& imagePath);

// The names under which the image's .aux.xml is looked for, in order.
// Throws std::bad_alloc when out of memory.
std::vector<std::string> zvAuxXmlNames(const std::string& imagePath);

// The names under which a reader looks for the image's world file, in order
// (ZVIWorldFile::candidateNames); none for an image whose name gives no
// world-file name. 0, or 8 when out of memory.
[[nodiscard]] ZVStatus zvWorldFileNames(const ZVFileSpec& image, std::vector<ZVFileSpec>* names);

// Every name under which a reader looks for a side file of the image: the
// world-file names, then the .aux.xml names; never the image's own name. 0,
// or 8 when out of memory. An image whose name gives no world-file name has
// only its .aux.xml names.
[[nodiscard]] ZVStatus zvImageSideFileNames(const ZVFileSpec& image,
                                            std::vector<ZVFileSpec>* names);

// True when the name leads to the file at `path`: the same path, or the same
// existing file reached through another (stat, links followed).
bool zvNamesSameFile(const ZVFileSpec& name, const char* path);

// The side files that an image written over `output` takes along, so that
// none is left to describe the new image as the old one: when `output` is an
// existing regular file, every name under which a reader looks for a side
// file of it (zvImageSideFileNames), but those of the images in `spared`
// (their own names and their side files, which still describe them). None
// for an output that is not there yet or is not a regular file. Names only:
// whether a file is there under them is for the caller to see. 0, or 8 when
// out of memory.
[[nodiscard]] ZVStatus zvStaleSideFileNames(const ZVFileSpec& output,
                                            const std::vector<ZVFileSpec>& spared,
                                            std::vector<ZVFileSpec>* names);

} // namespace Zenvarlabs
