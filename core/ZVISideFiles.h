// The side files through which other programs take an image's georeferencing
// from beside it: its world file (ZVIWorldFile) and GDAL's ".aux.xml" (the
// image path with ".aux.xml" appended). Each is looked for under its derived
// name first, then under the lower-case and upper-case forms of its ending.
#pragma once

#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <string>
#include <vector>

namespace Zenvarlabs {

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

} // namespace Zenvarlabs
