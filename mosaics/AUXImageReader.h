// A list file opened as one image: a filter over the mosaic of the list's
// images (ZVIMosaicFilter over an AUXImageStageManager). Every query and read
// is the mosaic's; the modifications are the mosaic's unchanged.
#pragma once

#include "core/ZVIImageFilter.h"
#include "core/ZVIRef.h"
#include "mosaics/AUXImageStageManager.h"

namespace Zenvarlabs {

class ZVIPixel;

class AUXImageReader : public ZVIImageFilter {
public:
    // No manager yet; null when out of memory.
    static AUXImageReader* create();

    // The tools' form: the list's images of defaultKind where their extension
    // names none, the mosaic's background, the no-data pixel set on every
    // image, whether tiles of different resolutions are resampled, the side
    // files the images may be georeferenced from.
    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& list, int32_t defaultKind,
                                      const ZVIPixel* background, const ZVIPixel* noData,
                                      bool allowDifferentResolutions, ZVISideFileUse sideFiles);
    // Tessara images by default, no pixels, every side file allowed, the
    // stage cache on and different resolutions allowed.
    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& list);

    AUXImageStageManager* getStageManager() const { return manager_.get(); }

    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;

protected:
    AUXImageReader() = default;
    ~AUXImageReader() override;

private:
    [[nodiscard]] ZVStatus build(const ZVFileSpec& list, int32_t defaultKind,
                                 const ZVIPixel* background, const ZVIPixel* noData,
                                 bool allowDifferentResolutions, ZVISideFileUse sideFiles,
                                 bool cacheStages);

    ZVIRef<AUXImageStageManager> manager_;
};

} // namespace Zenvarlabs
