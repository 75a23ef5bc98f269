// Side files that GIS programs keep next to an image: GDAL's persistent
// auxiliary metadata (the image path with ".aux.xml" appended), read to
// override an image's geographic coordinates and written with its
// coordinates, no-data values and statistics, and the Imagine-style ".aux"
// file, written through GDAL's HFA driver. Every GDAL step runs in a geo
// section.
//
// A side file is written in GDAL's in-memory file system and staged beside
// its final place only once complete (ZVStagedFile): put in place at once,
// or together with other files through a caller's ZVFileReplacement. One
// whose name is the input's own is refused.
#pragma once

#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIScene.h"
#include "support/ZVFileSpec.h"

#include <gdal.h>

#include <cstdint>

namespace Zenvarlabs {

class ZVFileReplacement;

// Sets the geotransform of the coordinates (whose origin is the centre of
// the upper-left pixel) and, with a WKT, its ESRI form as projection; true
// when every step succeeds.
bool zvSetDatasetGeoCoord(GDALDatasetH dataset, const ZVIGeoCoord& geoCoord);

// Reads "<spec>.aux.xml" (else its upper-case suffix form) and, when it
// gives a geotransform or a coordinate system, sets the image's coordinates
// from them and *found. No side file: 0 with *found false.
[[nodiscard]] int32_t zvReadAuxXmlGeoCoord(ZVIImageStage* image, const ZVFileSpec& spec,
                                           bool* found);

// Writes "<spec>.aux.xml" for the scene of the stage: coordinates (the WKT,
// when given, replaces the stage's), no-data values and, for a narrowed
// dynamic range, band statistics. Nothing is written when there is nothing
// to say. With an input given, a side file naming that same file is refused
// (3). With a replacement given the finished file is staged into it and put
// in place by its commit. A file that cannot be staged is 1 naming the file
// and the cause.
[[nodiscard]] int32_t zvWriteAuxXmlFile(ZVIImageStage* stage, const ZVIScene& scene,
                                        const ZVFileSpec& spec, const char* wkt,
                                        const ZVFileSpec* input = nullptr,
                                        ZVFileReplacement* replacement = nullptr);

// Writes the ".aux" file named by spec (GDAL's HFA driver, AUX and
// FORCETOPESTRING) with the image's size, bands, type and coordinates.
// With an input given, a spec naming that same file is refused (3). The
// replacement as for zvWriteAuxXmlFile.
[[nodiscard]] int32_t zvWriteEsriAuxFile(ZVIImage* image, const ZVFileSpec& spec,
                                         const ZVFileSpec* input = nullptr,
                                         ZVFileReplacement* replacement = nullptr);

} // namespace Zenvarlabs
