/*
 * Converts between MGRS text and grid positions, one function for each direction. Both check their
 * pointers first, then call GeographicLib inside a try block that turns exceptions into a status.
 * Results are held in locals until the call has succeeded, so a failure leaves the caller's output
 * unchanged.
 */
#include "geo/ZVMgrs.h"

#include "support/ZVStatusGuard.h"

#include <GeographicLib/MGRS.hpp>

#include <cctype>
#include <cmath>
#include <cstring>

namespace Zenvarlabs {

int32_t zvMgrsToGrid(const char* text, ZVMgrsGridPoint* point, int32_t failure) {
    if (text == nullptr || point == nullptr) {
        return zvReportStatus(failure);
    }
    // The two scans narrow a range without copying. Text made only of white space ends as an empty
    // range, and the cast keeps isspace defined for negative char values.
    const char* begin = text;
    const char* end = text + std::strlen(text);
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
        // The final false asks for the south-west corner instead of the centre. The string is
        // built inside the try, so running out of memory also becomes a status.
        GeographicLib::MGRS::Reverse(std::string(begin, end), zone, north, easting, northing,
                                     precision, false);
        // GeographicLib answers the text "INVALID" with an invalid zone and
        // NaN positions instead of throwing.
        if (zone < 0 || zone > 60 || !std::isfinite(easting) || !std::isfinite(northing)) {
            return zvReportStatus(failure);
        }
        point->zone = zone;
        point->north = north;
        point->easting = easting;
        point->northing = northing;
        return 0;
    } catch (...) {
        return zvStatusFromCurrentException(failure);
    }
}

int32_t zvGridToMgrs(const ZVMgrsGridPoint& point, double latitude, int precision,
                     std::string* text, int32_t failure) {
    if (text == nullptr) {
        return zvReportStatus(failure);
    }
    try {
        std::string result;
        GeographicLib::MGRS::Forward(point.zone, point.north, point.easting, point.northing,
                                     latitude, precision, result);
        *text = std::move(result);
        return 0;
    } catch (...) {
        return zvStatusFromCurrentException(failure);
    }
}

} // namespace Zenvarlabs
