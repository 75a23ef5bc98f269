// Status codes of the plane store ("tessara kernel" range) beyond those the
// container declares.
#pragma once

#include "tessara/common/TG3KernelStatus.h"

#include <cstdint>

namespace Zenvarlabs {

constexpr int32_t ZVI_STS_TG3PlaneStore_StatusInvalid = 2015;

// The header flag that says every present plane entry carries a 16-bit value
// in front of its key index. The bit is one the header packet keeps as it is
// read, so images written with it open unchanged.
constexpr uint64_t kTG3HeaderFlagPlaneValue16 = 0x10000;

} // namespace Zenvarlabs
