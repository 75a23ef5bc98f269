// Pixel values typed on the command line: background and transparency
// colours, dynamic-range bounds, per-band group specifications
// ("1,2@100,REMAINDER@0") with their compression-ratio form, and band
// selections ("3,1:2,REMAINDER").
//
// A pixel-value text is parsed into a pixel the caller has already laid out
// with the image's bands and data types; parsing only replaces sample values,
// converted and clamped to each band's type. Numbers are read in the C locale
// whatever the process locale is. Parsing is strict: a text that holds
// anything besides what the syntax allows (trailing characters, empty items,
// band numbers outside the image) is refused with a status.
#pragma once

#include "core/ZVIPixel.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

// A band-group specification broken into groups.
struct ZVBandGroups {
    uint16_t groupCount = 0;
    // The group of each band (band count entries).
    std::unique_ptr<uint16_t[]> groupOfBand;
    // The value text of each group (groupCount + 1 entries), pointing into the
    // parsed text up to the next comma; null for the group of the bands no
    // group named when there is no REMAINDER group.
    std::unique_ptr<const char*[]> valueTexts;
};

// A colour name ("black", "white", "red", "lightgrey", "PeachPuff", ...) or a
// pixel-value text. Names other than black/min and white/max need a grey,
// RGB, CMY or CMYK pixel. 50804 when the text does not parse.
[[nodiscard]] ZVStatus parseColor(const char* text, ZVIPixel* pixel);

// Values "v1_v2_..._vn" (one per band), a band-group text with "@", or, with
// oneValueForAll on a pixel of several bands, one value for every band.
// 50804 when a value is missing or text is left over; the group
// specification's status for a bad group text.
[[nodiscard]] ZVStatus parsePixelValueList(const char* text, ZVIPixel* pixel, bool oneValueForAll);

// Groups "bands@value,bands@value,...": bands are 1-based numbers and ranges
// "first:last" separated by commas, or the word REMAINDER. Bands no group
// names join the REMAINDER group, or else a last group without a value text.
// 50815 for a syntax error, a band outside 1 .. bandCount or one named twice;
// 8 when out of memory.
[[nodiscard]] ZVStatus parseBandGroupSpec(const char* text, uint16_t bandCount,
                                          ZVBandGroups* groups);

// The value converted to the band's data type: truncated toward zero and
// clamped to an integer type's range (NaN gives its maximum), rounded to
// float32, or stored as is for float64.
void setPixelSampleClamped(ZVIPixel& pixel, uint16_t band, double value);

// Skips spaces; *found gets the character there. When it is ",", ":" or the
// extra separator (which may be '\0' for the end of the text), returns the
// position after it and after following spaces; null otherwise.
const char* skipListSeparator(const char* text, char extraSeparator, char* found);

// Byte budgets per group of a "bands@ratio,..." text: each group's bands
// (the last band excepted) cost bytesPerBand, divided by the group's ratio; a
// ratio of 0, "L..." (lossless) or a group without value is lossless, with
// budget 0, and the first lossless group also takes the last band. Without a
// lossless group the last band forms a group of its own. 50815 for a bad
// specification or a ratio that is missing, negative or infinite.
[[nodiscard]] ZVStatus parseBandGroupRatios(const char* text, int64_t bytesPerBand,
                                            uint16_t bandCount, ZVBandGroups* groups,
                                            std::unique_ptr<int64_t[]>* budgets);

// A band selection "3,1:2,REMAINDER": numbers and ranges counted from
// firstBandNumber, and REMAINDER for every band not named explicitly. The
// output lists 0-based band indices in text order. With keepLastBand the
// image's last band stays last: a REMAINDER puts it there, and naming it
// anywhere else is refused. 50819 for a syntax error, a band named twice or a
// second REMAINDER; 50818 for a band or range outside the image or a range
// that ends before it starts.
[[nodiscard]] ZVStatus parseBandSelection(const char* text, uint16_t bandCount, bool keepLastBand,
                                          int32_t firstBandNumber, uint16_t* selectedCount,
                                          std::unique_ptr<uint16_t[]>* bandList);

} // namespace Zenvarlabs
