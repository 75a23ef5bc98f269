// Status codes of the raw BIP/BIL/BSQ writer and reader (image-core range);
// the BBB header files share them.
#pragma once

#include "core/ZVIImageReader.h"
#include "support/ZVStatus.h"

namespace Zenvarlabs {

// "error opening file": the data file cannot be opened for reading.
constexpr ZVStatus ZVI_STS_Raw_CannotOpenFile = ZVI_STS_Image_ErrorOpeningFile;
// "actual size of raw image file not equal to expected size"
constexpr ZVStatus ZVI_STS_Raw_SizeMismatch = 50025;
// "unknown BBB image layout": a layout value the writer does not know.
constexpr ZVStatus ZVI_STS_Raw_UnknownLayout = 50104;
// "BBB incorrect layout": a layout value the reader does not know.
constexpr ZVStatus ZVI_STS_Raw_IncorrectLayout = 50110;

} // namespace Zenvarlabs
