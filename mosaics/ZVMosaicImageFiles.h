// The image files a mosaic input names: the entries of a list file and the
// tiles and overview of an image index, each with the kind it is opened as.
// A program compares the files it writes with them, so that a run never
// writes over an image its mosaic reads.
#pragma once

#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

struct ZVMosaicImageFile {
    ZVFileSpec file;
    int32_t kind = 0;
};

// The images of the input when it is a list file (kinds AUX and TXT, listed
// images of subKind where their extension names no kind) or an image index
// (kind INDEX); none for other kinds. The list or index is read as its
// opening reads it, and its status returned when that fails.
[[nodiscard]] ZVStatus zvMosaicImageFiles(const ZVFileSpec& input, int32_t kind, int32_t subKind,
                                          std::vector<ZVMosaicImageFile>* images);

} // namespace Zenvarlabs
