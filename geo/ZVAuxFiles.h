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
#include "geo/ZVUnheldSystem.h"
#include "support/ZVFileSpec.h"

#include <gdal.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Zenvarlabs {

class ZVFileReplacement;

// Sets the geotransform of the coordinates (whose origin is the centre of
// the upper-left pixel) and, with a WKT, the system as projection: in ESRI's
// dialect where WKT1 holds the system, else as GDAL states it (WKT2), so that
// the dataset's side file names the system GDAL's own would. 0; 51315 naming
// the system and the side file when the WKT does not parse or validate (a 3D
// system validates in its 2D form); 51316 likewise when the dataset will not
// take it; 1 with GDAL's reason when the transform is refused.
[[nodiscard]] int32_t zvSetDatasetGeoCoord(GDALDatasetH dataset, const ZVIGeoCoord& geoCoord,
                                           const char* sideFile);

// Reads "<spec>.aux.xml" (else its upper-case suffix form) and, when it
// gives a geotransform or a coordinate system, sets the image's coordinates
// from them and *found. No side file: 0 with *found false.
[[nodiscard]] int32_t zvReadAuxXmlGeoCoord(ZVIImageStage* image, const ZVFileSpec& spec,
                                           bool* found);

// The .aux.xml file written for the image named by spec: the first of its
// names that is there, else "<spec>.aux.xml".
std::string zvAuxXmlTarget(const ZVFileSpec& spec);

// Writes the .aux.xml file of spec (zvAuxXmlTarget) for the scene of the
// stage: coordinates (the WKT, when given, replaces the stage's), no-data
// values and, for a narrowed dynamic range, band statistics. Nothing is
// written when there is nothing to say. With an input given, a side file
// naming that same file is refused (3). With a replacement given the
// finished file is staged into it and put in place by its commit. A file
// that cannot be staged is 1 naming the file and the cause; a coordinate
// system that cannot be written is zvSetDatasetGeoCoord's status, and no
// file is written. With unheld given, it says what the written file holds
// in place of the stated system when GDAL reads back another one or none
// from it, and is left empty otherwise (ZVUnheldSystem.h); the file is
// written all the same.
[[nodiscard]] int32_t zvWriteAuxXmlFile(ZVIImageStage* stage, const ZVIScene& scene,
                                        const ZVFileSpec& spec, const char* wkt,
                                        const ZVFileSpec* input = nullptr,
                                        ZVFileReplacement* replacement = nullptr,
                                        std::optional<ZVUnheldSystem>* unheld = nullptr);

// Writes the ".aux" file named by spec (GDAL's HFA driver, AUX and
// FORCETOPESTRING) with the image's size, bands, type and coordinates.
// With an input given, a spec naming that same file is refused (3). The
// replacement and a system that cannot be written as for zvWriteAuxXmlFile.
// A system WKT1 cannot hold is written as ESRI's string GDAL's HFA driver
// makes for it, as in the .img files GDAL writes. With unheld given, it says
// what the written file holds in place of the image's system when GDAL
// reads back another one from it (ESRI's strings have no form for a 3D
// geographic system's height) or none (GDAL reads no system from the ESRI
// string of a 3D projected system or of a method WKT1 has no name for, such
// as Equal Earth, nor from its own such files), and is left empty otherwise
// (ZVUnheldSystem.h); the file is written all the same.
[[nodiscard]] int32_t zvWriteEsriAuxFile(ZVIImage* image, const ZVFileSpec& spec,
                                         const ZVFileSpec* input = nullptr,
                                         ZVFileReplacement* replacement = nullptr,
                                         std::optional<ZVUnheldSystem>* unheld = nullptr);

} // namespace Zenvarlabs
