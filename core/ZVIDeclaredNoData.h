// Values a file declares for its bands (no-data values, the ends of a
// dynamic range) turned into the bands' values by one rule, which every
// reader applies; the no-data pixel of pixels no image covers.
#pragma once

#include "core/ZVIPixel.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Zenvarlabs {

// What a declared value stands for.
enum class ZVIDeclaredUse : uint8_t {
    NoData,   // the value of samples that hold no data
    RangeEnd, // the minimum or maximum of the band's samples
};

// The value a band of the type holds for a value a file declares (GDAL's
// band values and its side files, TIFF tags, BBB headers, Tessara headers
// and metadata), or none when the band takes nothing for it:
// - an integer band a value within its type's limits, a fraction cut off as
//   a sample's setter cuts it; never NaN;
// - a float band any value whose nearest value of its type is finite (not a
//   value past float32's finite range, which would become an infinity the
//   file never wrote); as no-data also NaN and the infinities, which samples
//   hold, but neither as a range end: a stretch from an end that is not a
//   finite number turns every sample into NaN.
[[nodiscard]] std::optional<double> zvDeclaredBandValue(ZVIDataType type, ZVIDeclaredUse use,
                                                        double value);

// The no-data pixel of an image of the layout whose band b declares
// values[b] (nullopt: none; bands beyond the list declare none), into
// *noData; false when the image has none.
//
// Each band takes a value as zvDeclaredBandValue holds it; one an integer
// band cannot hold counts as none, so it never turns a value the band can
// hold, such as 0, into no-data. The image's no-data value is one pixel: a
// band that declares none takes the first declared value it holds, as
// GeoTIFF keeps one value for all bands. No band with a value it holds: no
// pixel. Throws ZVUtilException (8) when the pixel cannot be allocated.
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

// The dynamic range of the layout from the minimum and maximum a file
// declares band by band (nullopt: none; bands beyond a list declare none),
// into *minimum and *maximum. An end a band does not declare, or cannot hold
// (zvDeclaredBandValue), is its type's own limit, never a value such as 0
// that the file did not state. A float band keeps its type's whole range
// when it cannot hold a declared end: its natural limit beside the other
// end would make a range the file never stated (0 .. 256 over samples from
// -40, which a stretch would cut off). Throws ZVUtilException (8) when out
// of memory.
void zvDeclaredDynamicRange(const ZVIPixel& layout,
                            const std::vector<std::optional<double>>& declaredMinima,
                            const std::vector<std::optional<double>>& declaredMaxima,
                            ZVIPixel* minimum, ZVIPixel* maximum);
// The same with one minimum and one maximum declared for every band.
void zvDeclaredDynamicRange(const ZVIPixel& layout, double declaredMinimum, double declaredMaximum,
                            ZVIPixel* minimum, ZVIPixel* maximum);

} // namespace Zenvarlabs
