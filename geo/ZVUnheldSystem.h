// What a written file keeps of the coordinate system its source states. A
// file holds the system when GDAL reads back from it the same system (GDAL's
// IsSame, whichever way each relates the data's axes to its own; the same
// PROJ.4 definition counts as the same too, so names, ESRI's spelling of
// them and the order of the axes do not count, nor a datum shift only one of
// them states) with as many dimensions: a compound system's vertical part
// and a 3D system's height are part of what it states. When it does not, the
// writer says what it holds instead (or that it holds none), for the program
// to warn; what is written stays as it is.
#pragma once

#include <optional>
#include <string>

namespace Zenvarlabs {

struct ZVUnheldSystem {
    // The name of the stated system (its WKT when GDAL names none).
    std::string stated;
    // The name of the system the file states in its place; empty when none.
    std::string written;
    // What the file leaves out when it keeps the rest of the system: the
    // vertical part of a compound system ("the vertical part NN2000 height
    // (EPSG:5941)") or the height of a 3D one ("the ellipsoidal height");
    // empty when the written system is another altogether.
    std::string dropped;
};

// Compares the stated system's WKT with the one GDAL reads back from the
// written file (null or empty: none); empty when the file holds the stated
// system. Throws std::bad_alloc.
std::optional<ZVUnheldSystem> zvUnheldSystem(const char* stated, const char* readBack);

} // namespace Zenvarlabs
