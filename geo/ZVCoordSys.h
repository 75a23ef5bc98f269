// Coordinate-system conversions through GDAL's spatial-reference library:
// WKT from a definition text or an EPSG code, grid names attached to a WKT,
// validation, root name and units, EPSG identification, loose comparison
// through PROJ.4 forms and an indented print form. Every GDAL step runs in a
// geo section; every spatial reference made here uses the traditional GIS
// axis order (x = easting or longitude).
//
// New WKT texts are new[]-allocated; the caller delete[]s them.
#pragma once

#include "support/ZVIOStream.h"

#include <ogr_srs_api.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Zenvarlabs {

// The built-in WGS 84 WKT.
extern const char* const kZVWgs84Wkt;

// Where a definition text came from: text read from a file may not make GDAL
// open files or the network; text the user typed may name a file.
enum class ZVSrsTextOrigin { FromFile, Typed };

[[nodiscard]] int32_t zvWktFromUserInput(const char* definition, char** newWkt,
                                         ZVSrsTextOrigin origin = ZVSrsTextOrigin::FromFile);
// The second and third codes are accepted and not used.
[[nodiscard]] int32_t zvWktFromEpsg(uint16_t code, uint16_t secondCode, uint16_t thirdCode,
                                    char** newWkt);
// Validates, identifies and exports the reference, which is destroyed in every
// case; *wkt is GDAL's allocation (free it with VSIFree).
[[nodiscard]] int32_t zvSpatialReferenceToWkt(OGRSpatialReferenceH reference, char** wkt);
// Stores the PROJ.4 form, with "+nadgrids=<grids>" when grids are given, as
// the PROJ4 extension of the PROJCS node; *text is replaced by the new WKT.
[[nodiscard]] int32_t zvWktWithNadgrids(char** text, const char* wkt, const char* grids);
[[nodiscard]] int32_t zvValidateWkt(const char* wkt);
// *messages is a new[] text of GDAL's messages, null when none; 0, or 8
// when the text cannot be allocated.
[[nodiscard]] int32_t zvCollectWktValidationMessages(const char* wkt, char** messages);
[[nodiscard]] int32_t zvWktRootName(const char* wkt, char* buffer, std::size_t length);
// The system's name as GDAL reads it from WKT of any version, for messages,
// with its authority's code when the text gives one ("NAD27 / Michigan North
// (EPSG:26811)"); the text itself when it does not parse or names nothing.
std::string zvWktDisplayName(const char* wkt);
[[nodiscard]] int32_t zvWktUnitsName(const char* wkt, char* buffer, std::size_t length);
[[nodiscard]] int32_t zvWktUnits(const char* wkt, char* buffer, std::size_t length, double* factor);
[[nodiscard]] int32_t zvWktToEpsg(const char* wkt, int32_t* code, bool* exact);
bool zvWktIsWgs84(const char* wkt);
bool zvSpatialReferencesEqual(OGRSpatialReferenceH a, OGRSpatialReferenceH b, bool loose);
// Texts GDAL cannot parse are equal only when identical.
bool zvWktEqual(const char* a, const char* b, bool loose);
bool zvProj4StringsEqual(const char* p, const char* q, double tolerance);
// Cuts the text in place into its white-space-separated tokens, sorted.
void zvSplitProj4Tokens(std::vector<char*>& tokens, char* text);
bool zvWktLess(const char* a, const char* b);
[[nodiscard]] int32_t zvWriteWktPretty(const char* wkt, ZVIOStreamInf* stream);
[[nodiscard]] int32_t zvPrintWktPretty(const char* wkt, std::FILE* file);

} // namespace Zenvarlabs
