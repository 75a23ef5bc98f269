// Coordinate-system text for the geo tests: a new[]-allocated text the
// library hands back, freed with its holder; the WKT of a definition and the
// EPSG code of a WKT, each failing the test when the library refuses; GDAL's
// own judgement of a WKT; and degrees from degrees, minutes and seconds.
#pragma once

#include <cstdint>
#include <string>

namespace Zenvarlabs {

// Holds a text the library returns through a char** (deleted with delete[]).
struct ZVTestNewText {
    ZVTestNewText() = default;
    ~ZVTestNewText() { delete[] text; }
    ZVTestNewText(const ZVTestNewText&) = delete;
    ZVTestNewText& operator=(const ZVTestNewText&) = delete;

    char* text = nullptr;
};

// The WKT of a coordinate-system definition ("EPSG:32633", a PROJ.4 text);
// a failed conversion fails the test and gives an empty text.
std::string zvTestWktOf(const char* definition);

// The EPSG code the library finds for a WKT; -1 when it finds none.
int32_t zvTestEpsgOf(const char* wkt);

// True when the WKT parses and GDAL finds it the same system as the EPSG code.
bool zvTestWktIsEpsg(const char* wkt, int code);

double zvTestDegrees(double degrees, double minutes, double seconds);

} // namespace Zenvarlabs
