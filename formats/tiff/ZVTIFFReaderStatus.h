// Failure reporting of the TIFF and GeoTIFF readers (their codes are in the
// image module range of support/ZVStatusCodes.def).
#pragma once

#include "support/ZVStatus.h"

namespace Zenvarlabs {

class ZVTIFFClientHandle;

// Takes libtiff's last error from the handle and records it: 7349 with the
// message, or `otherwise` when libtiff reported nothing.
[[nodiscard]] ZVStatus tiffTakeLibraryError(ZVTIFFClientHandle& tiff, ZVStatus otherwise);

// The same for a file that turned out damaged or cut short (a directory,
// strip or tile libtiff cannot read): 7351 with libtiff's message, less the
// row numbers it prints as 4294967295 for a read outside any row.
[[nodiscard]] ZVStatus tiffTakeDamageError(ZVTIFFClientHandle& tiff, ZVStatus otherwise);

} // namespace Zenvarlabs
