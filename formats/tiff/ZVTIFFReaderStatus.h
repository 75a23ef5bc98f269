// Failure reporting of the TIFF and GeoTIFF readers (their codes are in the
// image module range of support/ZVStatusCodes.def).
#pragma once

#include "support/ZVStatus.h"

namespace Zenvarlabs {

class ZVTIFFClientHandle;

// Takes libtiff's last error from the handle and records it: 7349 with the
// message, or `otherwise` when libtiff reported nothing.
[[nodiscard]] ZVStatus tiffTakeLibraryError(ZVTIFFClientHandle& tiff, ZVStatus otherwise);

} // namespace Zenvarlabs
