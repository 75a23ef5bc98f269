// An area of an image's grid: columns [x0, x1) and rows [y0, y1), wide
// enough for any grid a file can declare.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

struct ZVIBlockArea {
    uint64_t x0, y0, x1, y1;
};

} // namespace Zenvarlabs
