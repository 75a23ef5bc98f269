// The GeoTIFF tags of a written scene: model tags from the source's
// geographic coordinates mapped to the scene, and key tags from its GeoTIFF
// key records and WKT, with the raster type "pixel is area".
#pragma once

#include "support/ZVStatus.h"

namespace Zenvarlabs {

class ZVIIFD;
class ZVIImage;
class ZVIScene;

// Fills the scratch directory with the tags 33550, 33922 or 34264 and 34735 to
// 34737 as they apply; the source itself is not changed.
[[nodiscard]] ZVStatus zvTiffBuildGeoDirectory(const ZVIImage& source, const ZVIScene& scene,
                                               ZVIIFD* directory);

} // namespace Zenvarlabs
