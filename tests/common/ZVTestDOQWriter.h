// Test-only USGS DOQ files, in both header styles, made from the format's
// description (not from the library's reader), so that a misreading is not
// made the same way twice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {

struct ZVTestDOQ {
    std::string quadName = "TEST QUAD";
    std::string quadrant = "NW";
    std::string state = "MN";
    std::string nation = "US";
    int32_t samples = 0;
    int32_t lines = 0;
    int32_t bands = 1; // 1 or 3
    double originX = 0, originY = 0;
    double xRes = 1, yRes = 1;
    // Corners NE, NW, SE, SW as x, y.
    double corners[4][2] = {};
    // 1 UTM, 2 State Plane; the keyword header takes the words.
    int32_t system = 1;
    int32_t zone = 15;
    // Keyword header words and fixed-record codes.
    std::string datumWord = "NAD83";
    int32_t datumCode = 4;
    std::string unitsWord = "METERS";
    int32_t unitsCode = 2;
    int32_t year = 1997, month = 4, day = 22;
    // lines x samples x bands bytes, pixel-interleaved.
    std::vector<uint8_t> raster;

    // The raster of a pattern whose bytes differ by position and band.
    void fillPattern();
};

// The file with the keyword header (one record) before the raster.
std::string zvTestDOQKeywordFile(const ZVTestDOQ& doq);
// The file with the fixed-record header (four records).
std::string zvTestDOQFixedFile(const ZVTestDOQ& doq);

} // namespace Zenvarlabs
