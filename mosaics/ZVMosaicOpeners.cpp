/*
 * Builds the image stages for mosaic inputs and registers the functions that do it. openIndex
 * loads an index through its manager and sets a mosaic filter over it; openList makes either an
 * AUXImageReader or just the list's manager. New objects sit in a ZVIRef during setup, so a failed
 * step drops that reference, and detach() passes the finished one to the caller.
 */
#include "mosaics/ZVMosaicOpeners.h"

#include "filters/mosaic/ZVIMosaicFilter.h"
#include "mosaics/AUXImageReader.h"
#include "mosaics/PersistentImageStageManager.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"
#include "support/ZVStatusData.h"

namespace Zenvarlabs {

namespace {

// An index: its manager with the Tessara-only file opener, and a mosaic over
// the index's own properties and tree.
[[nodiscard]] ZVStatus openIndex(const ZVFileSpec& file, int32_t, ZVISideFileUse,
                                 ZVIImageStage** stage, ZVIImageStageManager**) {
    ZVIRef<PersistentImageStageManager> manager(PersistentImageStageManager::create());
    ZVIRef<PersistentImageStageManager::SimpleFileOpener> opener(
        PersistentImageStageManager::SimpleFileOpener::create());
    if (!manager || !opener) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // Must succeed before the mosaic is set up, which takes its image properties and tree from
    // this manager.
    if (ZVStatus status = manager->open(file, opener.get()); status != ZVI_STS_Success) {
        return status;
    }
    ZVIRef<ZVIMosaicFilter> mosaic(ZVIMosaicFilter::create());
    if (!mosaic) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = mosaic->initializeFromIndex(manager.get(), *manager->getImageInfo(),
                                                      manager->getTree(), 0);
        status != ZVI_STS_Success) {
        return status;
    }
    *stage = mosaic.detach();
    return ZVI_STS_Success;
}

// A null stage asks for the manager alone; otherwise a reader is returned and *manager stays null.
// background and allowDifferentResolutions matter only to the reader. manager must be given in
// both cases, because it is cleared before the choice is made.
[[nodiscard]] ZVStatus openList(const ZVFileSpec& list, int32_t subKind, const ZVIPixel* background,
                                const ZVIPixel* noData, ZVISideFileUse sideFiles,
                                bool allowDifferentResolutions, ZVIImageStage** stage,
                                ZVIImageStageManager** manager) {
    if (manager == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *manager = nullptr;
    if (stage == nullptr) {
        ZVIRef<AUXImageStageManager> made(AUXImageStageManager::create());
        if (!made) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        if (ZVStatus status = made->initialize(list, subKind, noData, sideFiles);
            status != ZVI_STS_Success) {
            return status;
        }
        *manager = made.detach();
        return ZVI_STS_Success;
    }
    *stage = nullptr;
    ZVIRef<AUXImageReader> reader(AUXImageReader::create());
    if (!reader) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = reader->initialize(list, subKind, background, noData,
                                             allowDifferentResolutions, sideFiles);
        status != ZVI_STS_Success) {
        return status;
    }
    *stage = reader.detach();
    return ZVI_STS_Success;
}

} // namespace

// Lists go through a setter of their own because their opener takes more than the per-kind one:
// background, no-data value and the resolution switch.
void zvRegisterMosaicOpeners() {
    ZVIImageCreator::setReaderOpener(ZVI_FORMAT_INDEX, openIndex);
    ZVIImageCreator::setListMosaicOpener(openList);
}

} // namespace Zenvarlabs
