// Base of the readers of one Tessara image (a whole file or one tile): the
// tie to the stage manager that made the reader, the modifications rule, and
// the georeferencing helpers their initialisers share.
#pragma once

#include "core/ZVIGeoImageReader.h"
#include "core/ZVIImageStageManager.h"
#include "core/ZVIRef.h"
#include "tessara/readers/TessaraImageReaderInterface.h"

#include <memory>

namespace Zenvarlabs {

class ZVIGeoCoord;
class ZVIMetadataDatabase;

// Coordinates from the image-property tags; when they carry no WKT one is
// derived from the GeoTIFF keys, else the classical keys, else the Imagine
// projection tags. Absent tags give found false and 0.
[[nodiscard]] int32_t zvReadGeoCoordFromMetadata(const ZVIMetadataDatabase& database,
                                                 ZVIGeoCoord& geoCoord, bool* found);

// The world file beside the image, opened for reading; null when the flag is
// off, the image's extension names no world file or the file is missing.
std::unique_ptr<ZVIOStreamInf> zvOpenWorldFileStream(const ZVFileSpec& image, bool useWorldFile);

class TessaraSingleImageReaderBase : public ZVIGeoImageReader, public TessaraImageReaderInterface {
public:
    // Retains the manager (null allowed). 0.
    [[nodiscard]] int32_t setStageManager(ZVIImageStageManager* manager);
    ZVIImageStageManager* getStageManager() const { return manager_.get(); }

    // The IMAGE::MODIFICATIONS set of the metadata (UNKNOWN without it), plus
    // SCALED for a magnification other than 1 inside the range.
    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;
    int64_t getSceneSizeKB(const ZVIScene&) const override { return 0; }

    static constexpr uint32_t kStripHeight = 64;

protected:
    explicit TessaraSingleImageReaderBase(bool decodesBandSubsets);
    ~TessaraSingleImageReaderBase() override;

private:
    ZVIRef<ZVIImageStageManager> manager_;
};

} // namespace Zenvarlabs
