/*
 * Translates small integer codes for colour spaces and data types to and from other numberings,
 * and tests whether a quantised range fits in 32 bits. Two constant tables hold the facts, and
 * most lookups find a row by its code and read one column. When no row is found they give 0 or
 * false instead of an error, so callers must test for that.
 */
#include "tessara/common/TG3FileCodes.h"

#include <array>
#include <cmath>

namespace Zenvarlabs {

namespace {

// bands includes the alpha band. In the table, adding 64 or 128 to a code adds one band: 8 has 3,
// while 72 and 136 have 4.
struct ColorSpaceRow {
    int32_t code;
    int32_t colorSpace;
    int32_t bands;
};

// Code 4 is an old spelling of YIQ with alpha; it is read but never written,
// so it follows 72 in the table and the reverse lookup finds 72 first.
constexpr std::array<ColorSpaceRow, 22> kColorSpaces{{
    {1, 0x0101, 1},    {5, 0xFF01, 1},    {8, 0x0303, 3},    {9, 0x0403, 4},    {10, 0x0301, 3},
    {11, 0x0402, 4},   {12, 0x0401, 4},   {65, 0x10101, 2},  {69, 0x1FF01, 2},  {72, 0x10303, 4},
    {4, 0x10303, 4},   {73, 0x10403, 5},  {74, 0x10301, 4},  {75, 0x10402, 5},  {76, 0x10401, 5},
    {129, 0x30101, 2}, {133, 0x3FF01, 2}, {136, 0x30303, 4}, {137, 0x30403, 5}, {138, 0x30301, 4},
    {139, 0x30402, 5}, {140, 0x30401, 5},
}};

// A dataType or legacy of 0 marks a row without such a value; the lookups return that 0 just as
// they do for an unknown code.
struct DataTypeRow {
    int32_t dataType;
    int32_t bits;
    int32_t bytes;
    int32_t legacy;
    bool isSigned;
};

// Indexed by code - 1 (codes 1 to 14).
constexpr std::array<DataTypeRow, 14> kDataTypes{{
    {0, 8, 1, 0, false},
    {0, 16, 2, 0, false},
    {0, 24, 3, 0, false},
    {0, 32, 4, 0, false},
    {1, 8, 1, 8, false},
    {2, 8, 1, 7, true},
    {3, 16, 2, 16, false},
    {4, 16, 2, 15, true},
    {5, 32, 4, 32, false},
    {6, 32, 4, 31, true},
    {0, 64, 8, 64, false},
    {0, 64, 8, 63, true},
    {7, 32, 4, 24, true},
    {0, 64, 8, 48, true},
}};

const ColorSpaceRow* findColorSpaceCode(int32_t code) {
    for (const auto& row : kColorSpaces) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

const DataTypeRow* findDataTypeCode(int32_t code) {
    if (code < 1 || code > static_cast<int32_t>(kDataTypes.size())) {
        return nullptr;
    }
    return &kDataTypes[static_cast<size_t>(code - 1)];
}

} // namespace

int32_t zvTG3ColorSpaceFromCode(int32_t code) {
    const auto* row = findColorSpaceCode(code);
    return row != nullptr ? row->colorSpace : 0;
}

// The first match wins, so a round trip can change the code: 4 gives 0x10303, which comes back as
// 72.
int32_t zvTG3ColorSpaceToCode(int32_t colorSpace) {
    for (const auto& row : kColorSpaces) {
        if (row.colorSpace == colorSpace) {
            return row.code;
        }
    }
    return 0;
}

int32_t zvTG3ColorSpaceBandCount(int32_t code) {
    const auto* row = findColorSpaceCode(code);
    return row != nullptr ? row->bands : 0;
}

bool zvTG3ColorSpaceHasAlpha(int32_t code) {
    return code >= 64;
}

int32_t zvTG3DataTypeFromCode(int32_t code) {
    const auto* row = findDataTypeCode(code);
    return row != nullptr ? row->dataType : 0;
}

int32_t zvTG3DataTypeToCode(int32_t dataType) {
    // Inverse of the dataType column and must be kept in step with it: type 4 gives code 8, whose
    // row holds 4.
    static constexpr std::array<int32_t, 7> kCodes{5, 6, 7, 8, 9, 10, 13};
    if (dataType < 1 || dataType > 7) {
        return 0;
    }
    return kCodes[static_cast<size_t>(dataType - 1)];
}

int32_t zvTG3DataTypeBits(int32_t code) {
    const auto* row = findDataTypeCode(code);
    return row != nullptr ? row->bits : 0;
}

int32_t zvTG3DataTypeBytes(int32_t code) {
    const auto* row = findDataTypeCode(code);
    return row != nullptr ? row->bytes : 0;
}

int32_t zvTG3DataTypeFromLegacy(int32_t legacy) {
    // Only the low byte counts: 0x0110 is looked up as 16 and gives code 7.
    const int32_t lowByte = legacy & 0xFF;
    if (lowByte == 0) {
        return 0;
    }
    // Starts at 5 because the rows for codes 1 to 4 have no legacy value.
    for (int32_t code = 5; code <= 14; ++code) {
        if (findDataTypeCode(code)->legacy == lowByte) {
            return code;
        }
    }
    return 0;
}

int32_t zvTG3DataTypeToLegacy(int32_t code) {
    const auto* row = findDataTypeCode(code);
    return row != nullptr ? row->legacy : 0;
}

bool zvTG3DataTypeIsSigned(int32_t code) {
    const auto* row = findDataTypeCode(code);
    return row != nullptr && row->isSigned;
}

bool zvTG3QuantizationFits(float step, float minimum, float maximum, bool flag) {
    // A step that is not positive names no quantisation at all.
    if (std::isnan(minimum) || std::isnan(maximum) || maximum < minimum || !(step > 0.0f)) {
        return false;
    }
    const double quotient = static_cast<double>((maximum - minimum) / step);
    const double steps = std::floor(quotient + 0.5);
    // Infinite bounds can make the quotient NaN, as in infinity minus infinity.
    if (std::isnan(steps)) {
        return false;
    }
    // Fewer than two steps need no bits: an empty or single-valued range
    // always fits (the logarithm of 0 would be minus infinity).
    int64_t bits = 0;
    if (steps > 1.0) {
        const double log2Steps = std::ceil(std::log(steps) / std::log(2.0));
        // Refuses infinity too, ahead of the cast to int64_t, where a value out of range would be
        // undefined behaviour.
        if (!(log2Steps <= 64.0)) {
            return false;
        }
        bits = static_cast<int64_t>(log2Steps);
    }
    const int64_t headroom = flag ? 6 : 4;
    // A range of 0 to 255 in steps of 1 gives 255 steps and 8 bits, and 8 + 4 fits. The most that
    // passes is 28 bits without flag and 26 with it.
    return bits + headroom <= 32;
}

} // namespace Zenvarlabs
