// A named metadata blob of an image ("exif", "xmp", "iccprofile", ...) read
// whole into memory, for writers that copy it into their own format.
#pragma once

#include "support/ZVStatus.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

class ZVIImage;

// *found is false (and bytes empty) when the image has no such blob. The
// stream the image hands out is closed and deleted on every path. The
// image's own status when it fails; 1 when the blob cannot be read whole
// (negative size, short read, more than maxBytes); 8 out of memory.
[[nodiscard]] ZVStatus zvReadMetadataBlob(const ZVIImage& image, const char* name,
                                          std::vector<uint8_t>* bytes, bool* found,
                                          uint64_t maxBytes = UINT32_MAX);

} // namespace Zenvarlabs
