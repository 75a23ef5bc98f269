// Writing a scene of a stage into a TIFF or GeoTIFF file through the library's
// writer, the set-up the TIFF writer tests share.
#pragma once

#include "core/ZVIScene.h"
#include "formats/tiff/TIFFImageWriter.h"
#include "support/ZVStatus.h"

#include <functional>
#include <string>

namespace Zenvarlabs {

class ZVIImageStage;

// Initialises a writer (a GeoTIFF writer when `geo`) on the source, lets
// `configure` set its options, names the output file and writes the scene.
// The first failing step's status, else the write's.
ZVStatus zvTestWriteTiff(ZVIImageStage* source, const std::string& path, const ZVIScene& scene,
                         bool geo, const std::function<void(TIFFImageWriter&)>& configure = {});

} // namespace Zenvarlabs
