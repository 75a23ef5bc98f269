// Test-only locking of an encoded image's planes: every plane's bytes in a
// planeset packet are enciphered under a working key, as a locking writer
// would store them for an image-wide lock.
#pragma once

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

// Enciphers, in place, each present plane of a planeset packet's data as the
// test image encoder writes it (entry version 1, data-first layout, no value
// or key-index fields). False, leaving the data as it was, for any other
// layout or when the entries do not fit the data.
bool zvTestEncipherPlaneset(std::vector<uint8_t>* planeset, const std::vector<uint8_t>& workingKey);

} // namespace Zenvarlabs
