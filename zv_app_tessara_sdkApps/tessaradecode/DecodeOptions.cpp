/*
 * Turns option texts into numbers or lists and reports unusable text through the return value,
 * leaving the error message to the caller.
 */
#include "zv_app_tessara_sdkApps/tessaradecode/DecodeOptions.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace Zenvarlabs {

bool zvParseWatermarkPosition(const char* text, int32_t* position) {
    // The order is the numbering: the result is the index plus one, so LOWER_RIGHT at index 5
    // gives 6.
    static const char* const kNames[] = {"UPPER_LEFT",  "UPPER_CENTER", "UPPER_RIGHT",
                                         "LOWER_LEFT",  "LOWER_CENTER", "LOWER_RIGHT",
                                         "CENTER_LEFT", "CENTER",       "CENTER_RIGHT"};
    if (text == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < 9; ++i) {
        if (strcasecmp(text, kNames[i]) == 0) {
            if (position != nullptr) {
                *position = i + 1;
            }
            return true;
        }
    }
    return false;
}

int32_t zvParseByteOrder(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    if (strcasecmp(text, "host") == 0) {
        return 1;
    }
    if (strcasecmp(text, "little") == 0) {
        return 2;
    }
    if (strcasecmp(text, "big") == 0) {
        return 3;
    }
    return 0;
}

bool zvParseBandList(const char* text, std::vector<uint16_t>* bands) {
    bands->clear();
    if (text == nullptr) {
        return false;
    }
    const char* cursor = text;
    while (*cursor != '\0') {
        char* end = nullptr;
        // strtol sets errno on overflow but never clears it, so an old ERANGE would reject a good
        // number.
        errno = 0;
        long value = std::strtol(cursor, &end, 10);
        if (end == cursor || errno == ERANGE || value < 0 || value > 65535) {
            return false;
        }
        bands->push_back(static_cast<uint16_t>(value));
        cursor = end;
        // Only one comma is skipped, so "2,,0" fails at the second, while "2," passes. After a
        // failure the list still holds the bands read before it.
        if (*cursor == ',') {
            ++cursor;
        }
    }
    return !bands->empty();
}

} // namespace Zenvarlabs
