// The image's no-data pixel from the no-data values a file declares band by
// band, for readers of formats whose bands each may have one.
#pragma once

#include "core/ZVIPixel.h"

#include <optional>
#include <vector>

namespace Zenvarlabs {

// The no-data pixel of an image of the layout whose band b declares
// values[b] (nullopt: none; bands beyond the list declare none), into
// *noData; false when the image has none.
//
// A value is kept as the band's type holds it (zvDataTypeHolds: a float band
// any value, NaN and the infinities included); one an integer band cannot
// hold counts as none, so it never turns a value the band can hold, such as
// 0, into no-data. The image's no-data value is one pixel: a band that
// declares none takes the first declared value it holds, as GeoTIFF keeps
// one value for all bands. No band with a value it holds: no pixel. Throws
// ZVUtilException (8) when the pixel cannot be allocated.
[[nodiscard]] bool zvNoDataPixelOfBands(const ZVIPixel& layout,
                                        const std::vector<std::optional<double>>& values,
                                        ZVIPixel* noData);

} // namespace Zenvarlabs
