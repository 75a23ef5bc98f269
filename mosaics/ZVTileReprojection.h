// Bringing an index tile into the index's coordinate system.
//
// The target grid of a tile is computed here (zvIndexTileTarget). Turning a
// stage into its reprojected form (an alpha band from the no-data pixel when
// it has none, the warp output geometry, the warp filter) happens in one
// place, zvReprojectTile, which every caller goes through.
#pragma once

#include "core/ZVIGeoCoord.h"
#include "core/ZVIRef.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <cstdint>

namespace Zenvarlabs {

class ZVIImageStage;

constexpr double kZVIndexLevelBias = 0.4150374992788438; // log2(4/3)

// |x res * y res - x rot * y rot|.
double zvPixelArea(const ZVIGeoCoord& geo);

// The resolution step between a tile and the combined image: the power of
// two nearest (with the level bias) to the square root of the ratio of their
// pixel areas. The areas are two-dimensional, the resolutions one: a tile
// twice as coarse has four times the area and gets a step of 2.
double zvIndexTileStep(double tilePixelArea, double combinedPixelArea);

// The grid a tile is reprojected to: the combined image's resolution and
// rotation times the step, carrying the index's first WKT (null: none).
ZVIGeoCoord zvIndexTileTarget(const ZVIGeoCoord& combined, const char* indexWkt,
                              double tilePixelArea);

struct ZVTileReprojection {
    // The tile, for messages.
    ZVFileSpec file;
    // Target coordinates: WKT and resolution; the origin comes from the warp
    // output geometry.
    ZVIGeoCoord target;
    // The index manager keeps the target resolution and snaps; the index
    // writer lets the geometry choose both.
    bool keepDestinationResolution = true;
    bool snap = true;
    int32_t resamplerKind = 1;
};

// Replaces *stage by the tile reprojected as the request says (the stage's
// reference passes to the new chain): an alpha band from the no-data pixel
// when the tile has none, the warp output geometry and the warp filter
// (error threshold 0.125, the index's level bias). On failure the stage is
// left as it was and the warp's status returned.
[[nodiscard]] ZVStatus zvReprojectTile(const ZVTileReprojection& request,
                                       ZVIRef<ZVIImageStage>* stage);

} // namespace Zenvarlabs
