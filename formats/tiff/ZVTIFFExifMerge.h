// Merges an Exif block into a TIFF file that libtiff has just finished: the
// block's Exif, GPS and Interoperability directories replace the file's, and
// every other entry of the block's first directory is added where the file
// has none of that tag (but a resolution entry that holds no resolution,
// zvIsResolution). The file's first directory is rewritten in place,
// which needs it to lie behind all image data, as libtiff leaves it.
#pragma once

#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

namespace Zenvarlabs {

class ZVIIFD;

// The merged first directory is written back into `file` (readable, writable
// and seekable). 1 when the file holds more than one directory; statuses of
// the directory model otherwise.
[[nodiscard]] ZVStatus zvTiffMergeExif(ZVIOStreamInf* file, const ZVIIFD& exif);

} // namespace Zenvarlabs
