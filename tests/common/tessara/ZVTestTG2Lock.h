// Test-only TG2 locking: a TG2 file whose band headers are enciphered under a
// password lock, with the lock records in its classical metadata block.
#pragma once

#include "common/tessara/ZVTestTG2Writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {

// The image written locked with the password (its own metadata is replaced
// by the lock records).
std::vector<uint8_t> zvTestWriteLockedTG2(ZVTestTG2Image image, const std::string& password);

} // namespace Zenvarlabs
