// The GeoTIFF tags of a written scene: model tags from the source's
// geographic coordinates mapped to the scene, and key tags from its GeoTIFF
// key records and WKT, with the raster type "pixel is area".
#pragma once

#include "geo/ZVUnheldSystem.h"
#include "support/ZVStatus.h"

#include <optional>

namespace Zenvarlabs {

class ZVIIFD;
class ZVIImage;
class ZVIScene;

// Fills the scratch directory with the tags 33550, 33922 or 34264 and 34735 to
// 34737 as they apply; the source itself is not changed. When the keys, read
// back as GDAL reads them from the file, do not hold the source's system
// (zvUnheldSystem: GeoTIFF keys have no form for some projection methods,
// Equal Earth for one, and GDAL reads no vertical part from the keys this
// writer writes), *unheld says what they hold instead; it is left empty
// otherwise.
[[nodiscard]] ZVStatus zvTiffBuildGeoDirectory(const ZVIImage& source, const ZVIScene& scene,
                                               ZVIIFD* directory,
                                               std::optional<ZVUnheldSystem>* unheld);

} // namespace Zenvarlabs
