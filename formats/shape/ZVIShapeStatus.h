// Status codes of the shape database, the shape reader and the scan fill
// (shape module range).
#pragma once

#include "support/ZVStatus.h"

namespace Zenvarlabs {

// "memory allocation failed"
constexpr ZVStatus ZVI_STS_Shape_OutOfMemory = 51403;
// "invalid layer"
constexpr ZVStatus ZVI_STS_Shape_InvalidLayer = 51404;
// "shape(s) are not 'simple'"
constexpr ZVStatus ZVI_STS_Shape_NotSimple = 51405;
// "invalid spatial transform": a target system OGR cannot reach.
constexpr ZVStatus ZVI_STS_Shape_InvalidTransform = 51406;
// "error opening shape file"
constexpr ZVStatus ZVI_STS_Shape_CannotOpen = 51407;
// "error opening/reading layer of shape file": also a layer without any
// extent (no features, or none passing the filter).
constexpr ZVStatus ZVI_STS_Shape_LayerError = 51409;
// "unknown ogr geometry type"
constexpr ZVStatus ZVI_STS_Shape_UnknownGeometry = 51410;
// "internal error in FillScan": a ring whose edges do not pair up on a row.
constexpr ZVStatus ZVI_STS_Shape_FillScanError = 51411;
// "internal error in GEOS: %s"
constexpr ZVStatus ZVI_STS_Shape_GeosError = 51412;

} // namespace Zenvarlabs
