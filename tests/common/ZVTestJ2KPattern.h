// JPEG 2000 fixtures made by opj_compress from an RGB pattern with detail at
// every scale, so that every level of the wavelet carries data.
#pragma once

#include "common/ZVTestTempFolder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {

// The opj_compress program the fixtures are made with.
inline constexpr const char* kZVTestOpjCompress = "/usr/bin/opj_compress";

// Writes the pattern (cols x rows) to `name`.ppm in the folder and
// compresses it with opj_compress and the options into `name` (whose
// extension chooses the format); the file's path. A failure of
// opj_compress fails the calling test.
std::string zvTestCompressPattern(const ZVTestTempFolder& folder, const std::string& name,
                                  uint32_t cols, uint32_t rows,
                                  const std::vector<std::string>& options);

} // namespace Zenvarlabs
