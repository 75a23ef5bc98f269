// The image's no-data pixel from the no-data values a file declares band by
// band, for readers of formats whose bands each may have one; the no-data
// pixel of pixels no image covers; the dynamic range a file declares.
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

// The no-data pixel of the layout that marks pixels no image covers (the
// gaps of a mosaic, the outside of a warped image) where nothing declares
// one: an integer band at its type's minimum, which may collide with data as
// GDAL's integer outputs do; a float band at the lowest finite value of its
// type, which no measured sample reaches, where 0.0 would take every real
// zero for a void; an alpha band at its type's minimum, transparent. Throws
// ZVUtilException (8) when out of memory.
[[nodiscard]] ZVIPixel zvVoidNoDataPixel(const ZVIPixel& layout);

// Sets one end of a band's dynamic range to a value a file declares: true
// when the sample holds it; false, the sample left as it is (its type's own
// limit), for a value the type cannot hold, NaN or an infinity.
bool zvSetDeclaredLimit(ZVISample& sample, double value);

// The dynamic range of the layout from the minimum and maximum a file
// declares for all bands, into *minimum and *maximum. A band that cannot
// hold a declared value (zvSetDeclaredLimit) has no limit there: it keeps
// its type's own minimum or maximum, never a value such as 0 that the file
// did not state. Throws
// ZVUtilException (8) when out of memory.
void zvDeclaredDynamicRange(const ZVIPixel& layout, double declaredMinimum, double declaredMaximum,
                            ZVIPixel* minimum, ZVIPixel* maximum);

} // namespace Zenvarlabs
