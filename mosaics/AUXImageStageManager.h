// The images of a list file as a stage manager: the list is read completely
// at initialisation (a bad line anywhere fails it); each image is opened
// through the reader factory only when a stage is asked for, cropped and
// shifted as its line says.
#pragma once

#include "core/ZVIImageStageManager.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISideFiles.h"
#include "mosaics/ZVListFile.h"
#include "mosaics/ZVListPlacement.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class ZVIImageStage;

class AUXImageStageManager : public ZVIImageStageManager2 {
public:
    // Default kind 0, no pixel, no side file allowed, no entries, no cache;
    // null when out of memory.
    static AUXImageStageManager* create();

    // Reads the list. defaultKind is the kind of images whose extension names
    // none; with DOQNC every DOQ entry counts twice (a second entry, not the
    // first of its pair, after all the lines). noData (copied) is set on every
    // image opened; each is georeferenced from the side files sideFiles
    // allows. 50802 when the list cannot be opened or lists nothing,
    // 50811 for a malformed line, 50830 for an entry that is not a plain file.
    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& list, int32_t defaultKind,
                                      const ZVIPixel* noData, ZVISideFileUse sideFiles);
    // Keeps every image's stage once opened. 8 when out of memory.
    [[nodiscard]] ZVStatus enableStageCache();
    // For a mosaic of the list: every image is checked, in list order, the
    // first time it opens, and one the mosaic cannot place is refused
    // (ZVListPlacement.h). Opening an image opens the unchecked ones before
    // it first. 8 when out of memory.
    [[nodiscard]] ZVStatus refuseUnplaceableImages();

    // 50809 for an image that is itself a list, 50808 when the margins leave
    // no pixel, 50840 to 50842 for an image a mosaic cannot place (when
    // asked to refuse those); the reader factory's and filters' statuses
    // pass through.
    [[nodiscard]] ZVStatus createImageStage(uint32_t index, ZVIImageStage** stage) override;
    [[nodiscard]] ZVStatus copyImageFileSpec(uint32_t index, ZVFileSpec* spec) override;
    [[nodiscard]] ZVStatus copyImageSecondaryFileSpec(uint32_t index, ZVFileSpec* spec) override;

    // Null beyond the entries.
    const ZVListEntry* getEntry(uint32_t index) const;
    bool getCropMargins(uint32_t index, double* top, double* left, double* bottom,
                        double* right) const;
    bool getOffset(uint32_t index, double* dx, double* dy) const;
    [[nodiscard]] int32_t getDefaultKind() const { return defaultKind_; }
    // The kind an image is opened as: its extension's, else the default kind;
    // 0 beyond the entries.
    [[nodiscard]] int32_t getImageKind(uint32_t index) const;

protected:
    AUXImageStageManager() = default;
    ~AUXImageStageManager() override;

private:
    [[nodiscard]] ZVStatus openImage(uint32_t index, ZVIRef<ZVIImageStage>* stage);
    // Opens and releases the unchecked images before the index.
    [[nodiscard]] ZVStatus checkImagesBefore(uint32_t index);

    int32_t defaultKind_ = 0;
    std::unique_ptr<ZVIPixel> noData_;
    ZVISideFileUse sideFiles_{.worldFile = false, .auxXml = false};
    std::vector<ZVListEntry> entries_;
    std::unique_ptr<ZVListPlacementRule> placementRule_;
    bool cacheEnabled_ = false;
    std::vector<ZVIRef<ZVIImageStage>> cache_;
    // Managers that came with stages (container kinds): a stage needs its
    // manager while it lives, so they are kept to the end.
    std::vector<ZVIRef<ZVIImageStageManager>> stageManagers_;
};

} // namespace Zenvarlabs
