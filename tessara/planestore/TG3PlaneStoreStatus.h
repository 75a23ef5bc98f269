// What the plane store adds to the container's kernel reporting: the header
// flag of 16-bit plane values. Its codes are in the "tessara kernel" range of
// support/ZVStatusCodes.def.
#pragma once

#include "tessara/common/TG3KernelStatus.h"

#include <cstdint>

namespace Zenvarlabs {

// The header flag that says every present plane entry carries a 16-bit value
// in front of its key index. The bit is one the header packet keeps as it is
// read, so images written with it open unchanged.
constexpr uint64_t kTG3HeaderFlagPlaneValue16 = 0x10000;

} // namespace Zenvarlabs
