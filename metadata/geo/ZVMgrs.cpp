/*
 * Converts between MGRS text and a grid position (zone, hemisphere, easting, northing) through
 * GeographicLib, and turns the library's exceptions into a false return, with the caller's output
 * written only on success.
 */
#include "metadata/geo/ZVMgrs.h"

#include <GeographicLib/MGRS.hpp>

#include <cctype>
#include <cmath>
#include <cstring>

namespace Zenvarlabs {

bool zvMgrsToGrid(const char* text, ZVMgrsGridPoint* point) {
    if (text == nullptr || point == nullptr) {
        return false;
    }
    const char* begin = text;
    const char* end = text + std::strlen(text);
    // The cast keeps bytes above 127 from reaching isspace as negative values, which it does not
    // accept.
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(end[-1]))) {
        --end;
    }
    try {
        int zone = 0;
        bool north = true;
        double easting = 0.0;
        double northing = 0.0;
        int precision = 0;
        // The final false asks for the south-west corner of the square the text names, not its
        // centre. The precision found is not passed on.
        GeographicLib::MGRS::Reverse(std::string(begin, end), zone, north, easting, northing,
                                     precision, false);
        // GeographicLib answers the text "INVALID" with an invalid zone and
        // NaN positions instead of throwing.
        if (zone < 0 || zone > 60 || !std::isfinite(easting) || !std::isfinite(northing)) {
            return false;
        }
        point->zone = zone;
        point->north = north;
        point->easting = easting;
        point->northing = northing;
        return true;
    } catch (...) {
        return false;
    }
}

bool zvGridToMgrs(const ZVMgrsGridPoint& point, double latitude, int precision, std::string* text) {
    if (text == nullptr) {
        return false;
    }
    try {
        std::string result;
        // The result goes to a local string first, so the caller's text keeps its old value when
        // Forward throws.
        GeographicLib::MGRS::Forward(point.zone, point.north, point.easting, point.northing,
                                     latitude, precision, result);
        *text = std::move(result);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace Zenvarlabs
