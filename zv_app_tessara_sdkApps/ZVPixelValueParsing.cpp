/*
 * Turns text into pixel values, band groups and band lists. parseColor tries colour names first
 * and hands anything else to parsePixelValueList, which picks one of three readers by looking for
 * '@' and '_'; numbers and named fractions reach the samples through setPixelSampleClamped.
 * parseBandGroupSpec splits a group text both for pixel values and for parseBandGroupRatios, and
 * it leaves the group values as pointers into the caller's text, so that text must outlive the
 * ZVBandGroups. parseBandSelection reads its items with the same helper as the group parser.
 * Nothing is kept between calls.
 */
#include "zv_app_tessara_sdkApps/ZVPixelValueParsing.h"

#include "support/ZVStatusData.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <strings.h>
#include <vector>

namespace Zenvarlabs {

namespace {

// Marks a band that no group has claimed yet. It cannot collide with a group number, because
// parseBandGroupSpec stops at 65534 declared groups and so numbers its groups 0 to 65534 at most.
constexpr uint16_t kUnassigned = 0xFFFF;
constexpr char kRemainder[] = "REMAINDER";
// sizeof counts the terminating null, hence the minus one: 9 characters are compared and skipped.
constexpr std::size_t kRemainderLength = sizeof kRemainder - 1;

// Skips blanks and tabs only, so a newline counts as text. It stops at the terminating null and
// therefore needs a terminated string.
const char* skipSpaces(const char* p) {
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    return p;
}

// Tests the prefix only, in either case. What follows the word is left to the caller, which then
// insists on '@', ',' or the end of the text, so "REMAINDERS" is still refused.
bool startsWithRemainder(const char* p) {
    return strncasecmp(p, kRemainder, kRemainderLength) == 0;
}

// A number after optional spaces and an optional '+', in the C locale;
// advances p past it. False when there is none.
bool readDouble(const char*& p, double* value) {
    const char* start = skipSpaces(p);
    // from_chars takes no leading '+', so one is stepped over here. In "+-5" the '+' stays in
    // place and makes from_chars fail, where skipping it would let the text pass as -5.
    if (*start == '+' && start[1] != '-') {
        ++start;
    }
    const char* end = start + std::strlen(start);
    const auto [next, error] = std::from_chars(start, end, *value);
    // A number outside the range of double also ends here, since from_chars reports it as an
    // error. p has not moved at this point.
    if (error != std::errc() || next == start) {
        return false;
    }
    p = next;
    return true;
}

// A run of decimal digits after optional spaces; advances p past it.
bool readUnsigned(const char*& p, int64_t* value) {
    const char* start = skipSpaces(p);
    const char* end = start + std::strlen(start);
    // Parsing into 32 bits makes larger numbers fail instead of wrapping, and an unsigned target
    // refuses a minus sign. The result is widened to int64_t so that callers can compare and
    // subtract without overflow.
    uint32_t parsed = 0;
    const auto [next, error] = std::from_chars(start, end, parsed);
    if (error != std::errc() || next == start) {
        return false;
    }
    *value = parsed;
    p = next;
    return true;
}

// The number at the start of a group's value text, which ends at a comma or
// at the end of the text.
bool readGroupValue(const char* text, double* value) {
    const char* p = text;
    if (!readDouble(p, value)) {
        return false;
    }
    // The value texts are not cut out of the specification, so for "10,2@20" the number must stop
    // at the comma. Something like "10x" is refused.
    p = skipSpaces(p);
    return *p == ',' || *p == '\0';
}

// Reports a status at the place where it is detected. A status received from parseBandGroupSpec is
// returned as it is, because it has already been through here.
[[nodiscard]] ZVStatus fail(ZVStatus code) {
    return zvReportStatus(code);
}

// Converts to an integer type by clamping first and then dropping the fraction: for uint8_t, 300
// gives 255, -3 gives 0 and 254.9 gives 254. NaN gives the maximum. The comparisons must come
// before the cast, since casting a double that the integer type cannot hold is undefined.
template <typename T>
T clampedValue(double value) {
    constexpr double minimum = static_cast<double>(std::numeric_limits<T>::lowest());
    constexpr double maximum = static_cast<double>(std::numeric_limits<T>::max());
    if (std::isnan(value) || value >= maximum) {
        return std::numeric_limits<T>::max();
    }
    if (value <= minimum) {
        return std::numeric_limits<T>::lowest();
    }
    return static_cast<T>(std::trunc(value));
}

// A fraction of the data type's range, as named colours give it.
double fractionValue(ZVIDataType type, double fraction) {
    // Signed types are shifted down by half their range, so fraction 0 is the type's lowest value
    // and 1 its highest. With 0.5, UINT8 gets 127.5, stored as 127, and SINT8 gets -0.5, stored as
    // 0. Floating types take the fraction itself, so their range is 0 to 1.
    switch (type) {
    case ZVI_DATATYPE_UINT8:
        return fraction * 255.0;
    case ZVI_DATATYPE_SINT8:
        return fraction * 255.0 - 128.0;
    case ZVI_DATATYPE_UINT16:
        return fraction * 65535.0;
    case ZVI_DATATYPE_SINT16:
        return fraction * 65535.0 - 32768.0;
    case ZVI_DATATYPE_UINT32:
        return fraction * 4294967295.0;
    case ZVI_DATATYPE_SINT32:
        return fraction * 4294967295.0 - 2147483648.0;
    default:
        return fraction;
    }
}

void setFraction(ZVIPixel& pixel, uint16_t band, double fraction) {
    const ZVIDataType type = pixel.getSample(band).getDataType();
    // Relies on the enumerators from UINT8 to FLOAT64 covering exactly the types handled below.
    // The minimum kept by other types is the one parseColor set before looking up the name.
    if (type < ZVI_DATATYPE_UINT8 || type > ZVI_DATATYPE_FLOAT64) {
        return; // bands of other types keep their minimum
    }
    setPixelSampleClamped(pixel, band, fractionValue(type, fraction));
}

// A colour as red, green and blue fractions of the full range, so that one entry serves every data
// type.
struct NamedColor {
    const char* name;
    double fractions[3];
};

constexpr double k180 = 180.0 / 255.0;
constexpr double k25 = 25.0 / 255.0;
constexpr double k218 = 218.0 / 255.0;
constexpr double k185 = 185.0 / 255.0;
constexpr double k239 = 239.0 / 255.0;
constexpr double k213 = 213.0 / 255.0;

// All three fractions of an entry are equal: a grey pixel uses just the first, while a pixel with
// three colour bands uses them all.
const NamedColor kGreyNames[] = {
    {"grey", {0.5, 0.5, 0.5}},         {"gray", {0.5, 0.5, 0.5}},
    {"mediumgrey", {0.5, 0.5, 0.5}},   {"mediumgray", {0.5, 0.5, 0.5}},
    {"lightgrey", {0.75, 0.75, 0.75}}, {"lightgray", {0.75, 0.75, 0.75}},
    {"darkgrey", {0.25, 0.25, 0.25}},  {"darkgray", {0.25, 0.25, 0.25}},
};

const NamedColor kColourNames[] = {
    {"darkred", {0.5, 0, 0}},
    {"darkgreen", {0, 0.5, 0}},
    {"darkyellow", {0.5, 0.5, 0}},
    {"darkblue", {0, 0, 0.5}},
    {"darkmagenta", {0.5, 0, 0.5}},
    {"darkcyan", {0, 0.5, 0.5}},
    {"red", {1, 0, 0}},
    {"green", {0, 1, 0}},
    {"yellow", {1, 1, 0}},
    {"blue", {0, 0, 1}},
    {"magenta", {1, 0, 1}},
    {"cyan", {0, 1, 1}},
    {"ElectricGrape", {k180, k25, 1}},
    {"PeachPuff", {1, k218, k185}},
    {"PapayaWhip", {1, k239, k213}},
};

// Taking the table by reference keeps its length known to the loop. The whole remaining text must
// match, so "red " with a trailing space is not found and goes on to be read as numbers.
template <std::size_t N>
const NamedColor* findName(const NamedColor (&table)[N], const char* text) {
    for (const NamedColor& entry : table) {
        if (strcasecmp(entry.name, text) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

bool equalsIgnoringCase(const char* text, const char* word) {
    return strcasecmp(text, word) == 0;
}

// Reads exactly one value per band, joined by '_'. For three bands "10_20_30" is accepted, "10_20"
// fails on the missing '_' and "10_20_30_40" on the text left over. Samples are written while
// reading, so a failure can leave the first bands changed.
[[nodiscard]] ZVStatus parseValuesPerBand(const char* text, ZVIPixel* pixel) {
    const char* p = text;
    const uint16_t bands = pixel->getNumBands();
    for (uint16_t band = 0; band < bands; ++band) {
        double value = 0.0;
        if (!readDouble(p, &value)) {
            return fail(ZVI_STS_SdkApps_UnsupportedColor);
        }
        setPixelSampleClamped(*pixel, band, value);
        p = skipSpaces(p);
        if (band + 1 < bands) {
            if (*p != '_') {
                return fail(ZVI_STS_SdkApps_UnsupportedColor);
            }
            ++p;
        }
    }
    if (*skipSpaces(p) != '\0') {
        return fail(ZVI_STS_SdkApps_UnsupportedColor);
    }
    return ZVI_STS_Success;
}

[[nodiscard]] ZVStatus parseOneValueForAll(const char* text, ZVIPixel* pixel) {
    const char* p = text;
    double value = 0.0;
    // The whole text is checked before the first band is written, so a failure here leaves the
    // pixel as it was.
    if (!readDouble(p, &value) || *skipSpaces(p) != '\0') {
        return fail(ZVI_STS_SdkApps_UnsupportedColor);
    }
    for (uint16_t band = 0; band < pixel->getNumBands(); ++band) {
        setPixelSampleClamped(*pixel, band, value);
    }
    return ZVI_STS_Success;
}

// Gives every band the value of its group. With four bands, "1:2@100,REMAINDER@50" sets the first
// two to 100 and the others to 50.
[[nodiscard]] ZVStatus parseGroupValues(const char* text, ZVIPixel* pixel) {
    ZVBandGroups groups;
    if (ZVStatus status = parseBandGroupSpec(text, pixel->getNumBands(), &groups);
        status != ZVI_STS_Success) {
        return status;
    }
    for (uint16_t band = 0; band < pixel->getNumBands(); ++band) {
        const char* valueText = groups.valueTexts[groups.groupOfBand[band]];
        // Only the group formed by bands the text left out has no value text; those bands get
        // their type's minimum.
        if (valueText == nullptr) {
            pixel->getSample(band).setToTypeMinimum();
            continue;
        }
        double value = 0.0;
        if (!readGroupValue(valueText, &value)) {
            return fail(ZVI_STS_SdkApps_UnsupportedColor);
        }
        setPixelSampleClamped(*pixel, band, value);
    }
    return ZVI_STS_Success;
}

// One item of a band list: a number or a range "first:last".
bool readBandItem(const char*& p, int64_t* first, int64_t* last) {
    if (!readUnsigned(p, first)) {
        return false;
    }
    *last = *first;
    // Looks ahead with a second pointer, so that without a ':' p stays right behind the number.
    // "3" gives 3 to 3, "2:5" gives 2 to 5 and "3:" fails. The order and range of the two numbers
    // are the callers' checks.
    const char* q = skipSpaces(p);
    if (*q == ':') {
        ++q;
        if (!readUnsigned(q, last)) {
            return false;
        }
        p = q;
    }
    return true;
}

} // namespace

// Stores the value in the band's own data type. Integer types clamp and truncate through
// clampedValue; floating types are neither clamped nor truncated, so infinities and NaN reach
// them. A sample of another type is left unchanged.
void setPixelSampleClamped(ZVIPixel& pixel, uint16_t band, double value) {
    ZVISample& sample = pixel.getSample(band);
    switch (sample.getDataType()) {
    case ZVI_DATATYPE_UINT8:
        sample.setUInt8(clampedValue<uint8_t>(value));
        break;
    case ZVI_DATATYPE_SINT8:
        sample.setSInt8(clampedValue<int8_t>(value));
        break;
    case ZVI_DATATYPE_UINT16:
        sample.setUInt16(clampedValue<uint16_t>(value));
        break;
    case ZVI_DATATYPE_SINT16:
        sample.setSInt16(clampedValue<int16_t>(value));
        break;
    case ZVI_DATATYPE_UINT32:
        sample.setUInt32(clampedValue<uint32_t>(value));
        break;
    case ZVI_DATATYPE_SINT32:
        sample.setSInt32(clampedValue<int32_t>(value));
        break;
    case ZVI_DATATYPE_FLOAT32:
        sample.setFloat32(static_cast<float>(value));
        break;
    case ZVI_DATATYPE_FLOAT64:
        sample.setFloat64(value);
        break;
    default:
        break;
    }
}

ZVStatus parsePixelValueList(const char* text, ZVIPixel* pixel, bool oneValueForAll) {
    if (text == nullptr || pixel == nullptr) {
        return fail(ZVI_STS_SdkApps_UnsupportedColor);
    }
    // '@' is tested first because it marks a group specification whatever else the text holds. One
    // value for all applies only without '_'; with a single band the per-band reader gives the
    // same result.
    if (std::strchr(text, '@') != nullptr) {
        return parseGroupValues(text, pixel);
    }
    if (oneValueForAll && pixel->getNumBands() > 1 && std::strchr(text, '_') == nullptr) {
        return parseOneValueForAll(text, pixel);
    }
    return parseValuesPerBand(text, pixel);
}

ZVStatus parseColor(const char* text, ZVIPixel* pixel) {
    if (text == nullptr || pixel == nullptr) {
        return fail(ZVI_STS_SdkApps_UnsupportedColor);
    }
    // Done before any lookup: "black" and "min" need nothing more, and bands that a named colour
    // does not set, such as the fourth of CMYK, stay at the minimum.
    pixel->setToMin();
    const char* name = skipSpaces(text);
    if (equalsIgnoringCase(name, "black") || equalsIgnoringCase(name, "min")) {
        return ZVI_STS_Success;
    }
    if (equalsIgnoringCase(name, "white") || equalsIgnoringCase(name, "max")) {
        pixel->setToMax();
        return ZVI_STS_Success;
    }
    const ZVIColorSpace model = pixel->getColorSpaceWithoutAlpha();
    if (model == ZVI_COLORSPACE_GRAY && pixel->getNumBands() >= 1) {
        if (const NamedColor* grey = findName(kGreyNames, name)) {
            setFraction(*pixel, 0, grey->fractions[0]);
            return ZVI_STS_Success;
        }
    } else if ((model == ZVI_COLORSPACE_RGB || model == ZVI_COLORSPACE_CMY ||
                model == ZVI_COLORSPACE_CMYK) &&
               pixel->getNumBands() >= 3) {
        const NamedColor* colour = findName(kGreyNames, name);
        if (colour == nullptr) {
            colour = findName(kColourNames, name);
        }
        if (colour != nullptr) {
            // The tables hold additive fractions, so CMY and CMYK take the complement: "red" (1,
            // 0, 0) becomes (0, 1, 1). Only the first three bands are set.
            const bool subtractive = model != ZVI_COLORSPACE_RGB;
            for (uint16_t band = 0; band < 3; ++band) {
                const double f = colour->fractions[band];
                setFraction(*pixel, band, subtractive ? 1.0 - f : f);
            }
            return ZVI_STS_Success;
        }
    }
    // Passing false demands one value per band, so a lone number is refused for a pixel of several
    // bands.
    return parsePixelValueList(text, pixel, false);
}

// Splits "bands@value,bands@value" into a group number per band and a value text per group. The
// values are not examined here; the callers do that. The result is empty until everything has been
// checked, so a failed parse leaves no partial groups behind.
ZVStatus parseBandGroupSpec(const char* text, uint16_t bandCount, ZVBandGroups* groups) {
    if (text == nullptr || groups == nullptr) {
        return fail(ZVI_STS_SdkApps_BadGroupSpec);
    }
    *groups = ZVBandGroups();
    const char* p = skipSpaces(text);
    uint16_t declared = 0;
    // Each '@' stands for one group, so counting them first gives the array sizes. The limit
    // leaves room for one extra group of unnamed bands: its number is at most 65534 and the group
    // count at most 65535, which still fits 16 bits.
    for (const char* at = std::strchr(p, '@'); at != nullptr; at = std::strchr(at + 1, '@')) {
        if (declared == std::numeric_limits<uint16_t>::max() - 1) {
            return fail(ZVI_STS_SdkApps_BadGroupSpec);
        }
        ++declared;
    }
    if (declared == 0) {
        return fail(ZVI_STS_SdkApps_BadGroupSpec);
    }
    std::unique_ptr<uint16_t[]> groupOfBand(new (std::nothrow) uint16_t[bandCount + 1]);
    // One entry more than declared, and all of them null, so the extra group of unnamed bands
    // reads as having no value.
    std::unique_ptr<const char*[]> valueTexts(new (std::nothrow) const char*[declared + 1]());
    if (!groupOfBand || !valueTexts) {
        return fail(ZVI_STS_OutOfMemory);
    }
    std::fill(groupOfBand.get(), groupOfBand.get() + bandCount, kUnassigned);
    int32_t remainderGroup = -1;

    for (uint16_t group = 0; group < declared; ++group) {
        p = skipSpaces(p);
        // REMAINDER has to be the only item of its group and may appear in one group only. Its
        // bands are not known until all groups are read, so just the group number is remembered.
        if (startsWithRemainder(p)) {
            if (remainderGroup >= 0) {
                return fail(ZVI_STS_SdkApps_BadGroupSpec);
            }
            remainderGroup = group;
            p = skipSpaces(p + kRemainderLength);
        } else {
            for (;;) {
                int64_t first = 0, last = 0;
                // Bands are numbered from 1 in the text and from 0 in the array. The bounds are
                // checked before the loop below uses them as indexes.
                if (!readBandItem(p, &first, &last) || first < 1 || last < first ||
                    last > bandCount) {
                    return fail(ZVI_STS_SdkApps_BadGroupSpec);
                }
                for (int64_t band = first - 1; band < last; ++band) {
                    // A band may be named once only, even within the same group: "1,1@5" fails.
                    if (groupOfBand[band] != kUnassigned) {
                        return fail(ZVI_STS_SdkApps_BadGroupSpec);
                    }
                    groupOfBand[band] = group;
                }
                p = skipSpaces(p);
                if (*p != ',') {
                    break;
                }
                ++p;
            }
        }
        if (*p != '@') {
            return fail(ZVI_STS_SdkApps_BadGroupSpec);
        }
        valueTexts[group] = ++p;
        // Commas separate both bands and groups, but the first one after '@' always ends the
        // value. In "1,3:4@10,2@20" group 0 gets bands 1, 3 and 4 with "10", and the next group
        // starts at "2@20".
        const char* comma = std::strchr(p, ',');
        if (group + 1 < declared) {
            if (comma == nullptr) {
                return fail(ZVI_STS_SdkApps_BadGroupSpec);
            }
            p = comma + 1;
        } else if (comma != nullptr) {
            // Text after the last group's value.
            return fail(ZVI_STS_SdkApps_BadGroupSpec);
        }
    }

    uint16_t groupCount = declared;
    for (uint16_t band = 0; band < bandCount; ++band) {
        if (groupOfBand[band] != kUnassigned) {
            continue;
        }
        if (remainderGroup >= 0) {
            groupOfBand[band] = static_cast<uint16_t>(remainderGroup);
        } else {
            // The bands no group named form a last group without a value.
            groupOfBand[band] = declared;
            groupCount = static_cast<uint16_t>(declared + 1);
        }
    }
    groups->groupCount = groupCount;
    groups->groupOfBand = std::move(groupOfBand);
    groups->valueTexts = std::move(valueTexts);
    return ZVI_STS_Success;
}

// Steps over one separator and the spaces around it: with '/' as the extra separator, " / 7"
// returns "7". The character met is stored in found even when the result is null, so the caller
// can tell what stood there.
const char* skipListSeparator(const char* text, char extraSeparator, char* found) {
    if (text == nullptr) {
        return nullptr;
    }
    const char* p = skipSpaces(text);
    if (found != nullptr) {
        *found = *p;
    }
    if (*p == '\0') {
        // An extra separator of '\0' means that the end of the text is acceptable too; the result
        // is then the empty rest, not null.
        return extraSeparator == '\0' ? p : nullptr;
    }
    if (*p == ',' || *p == ':' || *p == extraSeparator) {
        return skipSpaces(p + 1);
    }
    return nullptr;
}

// Turns ratios into byte budgets: a group's bytes divided by its ratio, or 0 for a lossless group.
// The last band is left out of the sums and always ends up in a lossless group. With five bands of
// 1000 bytes, "REMAINDER@10" gives group 0 a budget of 4000 / 10 = 400 and puts the last band
// alone in a new group 1 with budget 0.
ZVStatus parseBandGroupRatios(const char* text, int64_t bytesPerBand, uint16_t bandCount,
                              ZVBandGroups* groups, std::unique_ptr<int64_t[]>* budgets) {
    if (groups == nullptr || budgets == nullptr) {
        return fail(ZVI_STS_NullPointer);
    }
    budgets->reset();
    if (bandCount == 0) {
        *groups = ZVBandGroups();
        return fail(ZVI_STS_SdkApps_BadGroupSpec);
    }
    if (ZVStatus status = parseBandGroupSpec(text, bandCount, groups); status != ZVI_STS_Success) {
        *groups = ZVBandGroups();
        return status;
    }
    const uint16_t groupCount = groups->groupCount;
    // The extra entry is for the lossless group that may be added at the end for the last band.
    std::unique_ptr<int64_t[]> budget(new (std::nothrow) int64_t[groupCount + 1]());
    if (!budget) {
        *groups = ZVBandGroups();
        return fail(ZVI_STS_OutOfMemory);
    }
    const uint16_t lastBand = static_cast<uint16_t>(bandCount - 1);
    for (uint16_t band = 0; band < lastBand; ++band) {
        budget[groups->groupOfBand[band]] += bytesPerBand;
    }
    bool lossless = false;
    for (uint16_t group = 0; group < groupCount; ++group) {
        const char* valueText = groups->valueTexts[group];
        double ratio = 0.0;
        // The ratio stays 0, meaning lossless, for a group without a value or with one starting
        // with 'L' or 'l'; a written 0 has the same effect.
        if (valueText != nullptr && *skipSpaces(valueText) != 'L' &&
            *skipSpaces(valueText) != 'l') {
            // readGroupValue accepts "nan" and "inf", so they have to be refused separately before
            // the division.
            if (!readGroupValue(valueText, &ratio) || std::isnan(ratio) || ratio < 0.0 ||
                std::isinf(ratio)) {
                *groups = ZVBandGroups();
                return fail(ZVI_STS_SdkApps_BadGroupSpec);
            }
        }
        if (ratio != 0.0) {
            budget[group] = static_cast<int64_t>(static_cast<double>(budget[group]) / ratio);
        } else {
            budget[group] = 0;
            // The first lossless group takes the last band, whatever group the text put it in.
            if (!lossless) {
                groups->groupOfBand[lastBand] = group;
                lossless = true;
            }
        }
    }
    // Reaching this means that every group has a ratio, so there is no group of unnamed bands and
    // groupCount is at most 65534; adding one cannot overflow. The new group's value text is the
    // spare null entry.
    if (!lossless) {
        groups->groupOfBand[lastBand] = groupCount;
        budget[groupCount] = 0;
        groups->groupCount = static_cast<uint16_t>(groupCount + 1);
    }
    *budgets = std::move(budget);
    return ZVI_STS_Success;
}

// Builds a list of band indexes from 0 in the order of the text, whose numbers start at
// firstBandNumber. With four bands counted from 1, "3,REMAINDER" gives 2, 0, 1, 3. With
// keepLastBand the last band, if selected, must come last. The outputs are filled on success only.
ZVStatus parseBandSelection(const char* text, uint16_t bandCount, bool keepLastBand,
                            int32_t firstBandNumber, uint16_t* selectedCount,
                            std::unique_ptr<uint16_t[]>* bandList) {
    if (selectedCount == nullptr || bandList == nullptr) {
        return fail(ZVI_STS_NullPointer);
    }
    *selectedCount = 0;
    bandList->reset();
    if (text == nullptr) {
        return fail(ZVI_STS_SdkApps_BadBandSelection);
    }
    struct Item {
        bool remainder;
        int64_t first;
        int64_t last;
    };
    std::vector<Item> items;
    std::vector<bool> selected(bandCount, false);
    bool hasRemainder = false;
    const int64_t lowest = firstBandNumber;
    const int64_t highest = lowest + bandCount - 1;

    // First pass: the syntax, and which bands are named explicitly.
    const char* p = text;
    for (;;) {
        p = skipSpaces(p);
        if (startsWithRemainder(p)) {
            if (hasRemainder) {
                return fail(ZVI_STS_SdkApps_BadBandSelection);
            }
            hasRemainder = true;
            items.push_back({true, 0, 0});
            p += kRemainderLength;
        } else {
            int64_t first = 0, last = 0;
            if (!readBandItem(p, &first, &last)) {
                return fail(ZVI_STS_SdkApps_BadBandSelection);
            }
            // A well-formed number outside the image gets its own status, apart from syntax
            // errors. The check also keeps the indexes into selected valid.
            if (first < lowest || last < first || last > highest) {
                return fail(ZVI_STS_SdkApps_BadBandRange);
            }
            for (int64_t number = first; number <= last; ++number) {
                if (selected[number - lowest]) {
                    return fail(ZVI_STS_SdkApps_BadBandSelection);
                }
                selected[number - lowest] = true;
            }
            items.push_back({false, first, last});
        }
        p = skipSpaces(p);
        if (*p == '\0') {
            break;
        }
        if (*p != ',') {
            return fail(ZVI_STS_SdkApps_BadBandSelection);
        }
        ++p;
    }

    // REMAINDER stands for every band the text does not name.
    size_t count = hasRemainder ? bandCount : 0;
    if (!hasRemainder) {
        for (bool isSelected : selected) {
            count += isSelected ? 1 : 0;
        }
    }
    // Every explicit item selects at least one band, so the count is 0 only when bandCount is.
    // Returning here keeps the bandCount - 1 below from wrapping around.
    if (count == 0) {
        return fail(ZVI_STS_SdkApps_BadBandSelection);
    }
    const uint16_t lastBand = static_cast<uint16_t>(bandCount - 1);
    // When the last band comes in through REMAINDER, it is held back and appended after all items:
    // with four bands, "REMAINDER,1" gives 1, 2, 0, 3.
    const bool lastBandFromRemainder = keepLastBand && hasRemainder && !selected[lastBand];

    std::unique_ptr<uint16_t[]> list(new (std::nothrow) uint16_t[count]);
    if (!list) {
        return fail(ZVI_STS_OutOfMemory);
    }
    // Second pass: the bands in text order.
    size_t position = 0;
    for (const Item& item : items) {
        if (item.remainder) {
            for (uint16_t band = 0; band < bandCount; ++band) {
                if (!selected[band] && !(lastBandFromRemainder && band == lastBand)) {
                    list[position++] = band;
                }
            }
            continue;
        }
        for (int64_t number = item.first; number <= item.last; ++number) {
            const auto band = static_cast<uint16_t>(number - lowest);
            // A last band named explicitly is not moved but has to stand at the end already: of
            // four bands, "4,1" fails and "1,4" passes.
            if (keepLastBand && band == lastBand && position != count - 1) {
                return fail(ZVI_STS_SdkApps_BadBandSelection);
            }
            list[position++] = band;
        }
    }
    if (lastBandFromRemainder) {
        list[position++] = lastBand;
    }
    *selectedCount = static_cast<uint16_t>(count);
    *bandList = std::move(list);
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
