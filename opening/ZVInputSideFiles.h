// The files beside an input that opening it reads or may read: its world file
// under every spelling a reader tries, its .aux.xml, a BBB input's header,
// what GDAL looks for beside the rasters it opens, and the files its vector
// drivers open beside a vector input (a shapefile's index, attribute table and
// projection, ...). A program that writes files compares its outputs with
// them, so that a run never changes what the input is read as.
#pragma once

#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

struct ZVInputSideFile {
    ZVFileSpec file;
    // What the file is to the input: "world file", ".aux.xml file", "header
    // file", ".aux file", or for a vector input what the file is to its
    // driver ("attribute table", "projection file", ...).
    const char* what;
};

// Every side file of the input when opened as the kind (its own name never
// among them). 0, or 8 when out of memory.
[[nodiscard]] ZVStatus zvInputSideFiles(const ZVFileSpec& input, int32_t kind,
                                        std::vector<ZVInputSideFile>* files);

} // namespace Zenvarlabs
