// The GeoTIFF tags of a written scene: model tags from the source's
// geographic coordinates mapped to the scene, and key tags from its GeoTIFF
// key records and WKT, with the raster type "pixel is area".
#pragma once

#include "support/ZVStatus.h"

#include <optional>
#include <string>

namespace Zenvarlabs {

class ZVIIFD;
class ZVIImage;
class ZVIScene;

// What the keys of a written file say about the coordinate system the source
// states, when they do not say that system: GeoTIFF keys have no form for
// some projection methods (Equal Earth, for one), and the keys then hold
// another system or none.
struct ZVTiffUnheldSystem {
    // The name of the source's system (its WKT when GDAL names none).
    std::string stated;
    // The name of the system the keys hold; empty when they hold none.
    std::string written;
};

// Fills the scratch directory with the tags 33550, 33922 or 34264 and 34735 to
// 34737 as they apply; the source itself is not changed. When the keys do
// not hold the source's system (compared as GDAL reads them back, loosely:
// the same PROJ.4 definition counts as the same), *unheld says which; it is
// left empty otherwise.
[[nodiscard]] ZVStatus zvTiffBuildGeoDirectory(const ZVIImage& source, const ZVIScene& scene,
                                               ZVIIFD* directory,
                                               std::optional<ZVTiffUnheldSystem>* unheld);

} // namespace Zenvarlabs
