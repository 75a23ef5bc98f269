/*
 * Builds a chain of two stages: a stage manager that reads the list and opens its images, and a
 * mosaic filter over that manager, which becomes the reader's previous stage. Both initialize
 * forms end in one build routine and differ only in the values they pass. The manager must be
 * fully set up before the mosaic is initialised, because the mosaic gets its images from it.
 */
#include "mosaics/AUXImageReader.h"

#include "filters/mosaic/ZVIMosaicFilter.h"
#include "opening/ImageFormatKind.h"
#include "support/ZVStatusData.h"

#include <new>

namespace Zenvarlabs {

AUXImageReader::~AUXImageReader() = default;

AUXImageReader* AUXImageReader::create() {
    return new (std::nothrow) AUXImageReader();
}

ZVStatus AUXImageReader::initialize(const ZVFileSpec& list, int32_t defaultKind,
                                    const ZVIPixel* background, const ZVIPixel* noData,
                                    bool allowDifferentResolutions, ZVISideFileUse sideFiles) {
    return build(list, defaultKind, background, noData, allowDifferentResolutions, sideFiles,
                 false);
}

ZVStatus AUXImageReader::initialize(const ZVFileSpec& list) {
    return build(list, ZVI_FORMAT_TESSARA, nullptr, nullptr, true, ZVISideFileUse{}, true);
}

ZVStatus AUXImageReader::build(const ZVFileSpec& list, int32_t defaultKind,
                               const ZVIPixel* background, const ZVIPixel* noData,
                               bool allowDifferentResolutions, ZVISideFileUse sideFiles,
                               bool cacheStages) {
    manager_.reset(AUXImageStageManager::create());
    if (!manager_) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The cache is switched on while the manager has no entries yet; the manager's initialize
    // sizes it once the list is read.
    if (cacheStages) {
        if (ZVStatus status = manager_->enableStageCache(); status != ZVI_STS_Success) {
            return status;
        }
    }
    // The mosaic lays its images on one grid: images it cannot place there
    // are refused as its set-up opens them, before anything is read.
    if (ZVStatus status = manager_->refuseUnplaceableImages(); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = manager_->initialize(list, defaultKind, noData, sideFiles);
        status != ZVI_STS_Success) {
        return status;
    }
    ZVIRef<ZVIMosaicFilter> mosaic(ZVIMosaicFilter::create());
    if (!mosaic) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status =
            mosaic->initialize(manager_.get(), background, allowDifferentResolutions, true, 0);
        status != ZVI_STS_Success) {
        return status;
    }
    return init(mosaic.get());
}

ZVIModificationFlags AUXImageReader::getModifications(const ZVIScene& scene) const {
    const ZVIImageStage* mosaic = getPreviousStage();
    // Without a mosaic the result is 0, the same value as ZVI_MODIFICATION_LOSSLESS, so a caller
    // cannot tell an uninitialised reader from an unmodified image by the flags alone.
    return mosaic != nullptr ? mosaic->getModifications(scene) : ZVIModificationFlags{};
}

} // namespace Zenvarlabs
