/*
 * Collects the image files behind a mosaic input by loading its stage manager and copying out
 * paths and kinds. zvMosaicImageFiles empties the result and picks a helper by input kind; other
 * kinds keep it empty and succeed. Both helpers append only after their manager has loaded, so an
 * error status they return comes with an empty result.
 */
#include "mosaics/ZVMosaicImageFiles.h"

#include "core/ZVIRef.h"
#include "mosaics/AUXImageStageManager.h"
#include "mosaics/PersistentImageStageManager.h"
#include "opening/ImageFormatKind.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

namespace Zenvarlabs {

namespace {

[[nodiscard]] ZVStatus listImages(const ZVFileSpec& list, int32_t subKind,
                                  std::vector<ZVMosaicImageFile>* images) {
    ZVIRef<AUXImageStageManager> manager(AUXImageStageManager::create());
    if (!manager) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // Only paths and kinds are wanted, so no no-data value is passed, and world files and
    // auxiliary XML are switched off.
    if (ZVStatus status =
            manager->initialize(list, subKind, nullptr, {.worldFile = false, .auxXml = false});
        status != ZVI_STS_Success) {
        return status;
    }
    // A null entry marks the end of the list.
    for (uint32_t index = 0; manager->getEntry(index) != nullptr; ++index) {
        images->push_back({manager->getEntry(index)->path, manager->getImageKind(index)});
    }
    return ZVI_STS_Success;
}

[[nodiscard]] ZVStatus indexImages(const ZVFileSpec& index,
                                   std::vector<ZVMosaicImageFile>* images) {
    ZVIRef<PersistentImageStageManager> manager(PersistentImageStageManager::create());
    if (!manager) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // Nothing is opened through the manager: it needs no file opener.
    if (ZVStatus status = manager->open(index, nullptr); status != ZVI_STS_Success) {
        return status;
    }
    auto add = [&](const ZVIndexEntry& entry) {
        // An entry that yields no file is left out rather than listed with an empty path.
        ZVFileSpec file = manager->getEntryFileSpec(entry);
        if (!file.isEmpty()) {
            // Taken before the move below, which may leave file without its path.
            const int32_t kind = formatKindFromExtension(file);
            images->push_back({std::move(file), kind});
        }
    };
    for (const ZVIndexEntry& entry : manager->getEntries()) {
        add(entry);
    }
    if (const ZVIndexEntry* overview = manager->getOverviewEntry(); overview != nullptr) {
        add(*overview);
    }
    return ZVI_STS_Success;
}

} // namespace

ZVStatus zvMosaicImageFiles(const ZVFileSpec& input, int32_t kind, int32_t subKind,
                            std::vector<ZVMosaicImageFile>* images) {
    if (images == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    images->clear();
    return zvStatusGuard([&]() -> ZVStatus {
        switch (kind) {
        case ZVI_FORMAT_AUX:
        case ZVI_FORMAT_TXT:
            return listImages(input, subKind, images);
        case ZVI_FORMAT_INDEX:
            return indexImages(input, images);
        default:
            return ZVI_STS_Success;
        }
    });
}

} // namespace Zenvarlabs
