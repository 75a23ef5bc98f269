// The published initial Blowfish tables.
#pragma once

#include <cstdint>

namespace Zenvarlabs::BlowfishTables {

extern const uint32_t kInitialSubkeys[18];
extern const uint32_t kInitialSboxes[4][256];

} // namespace Zenvarlabs::BlowfishTables
