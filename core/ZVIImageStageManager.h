// Factories of the image stages of a source that holds several images (the
// tiles of a tiled file, the segments of a NITF file, the entries of an image
// index). Reference-counted. A concrete manager overrides at least one
// operation of each default pair (createImageStage / createImageStageOrNull,
// and for ZVIImageStageManager2 the file-spec pairs); asking a manager that
// overrides neither gives 9 "not implemented" instead of endless recursion.
#pragma once

#include "core/ZVIReferenceCountedObject.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <cstdint>

namespace Zenvarlabs {

class ZVIImageStage;

class ZVIImageStageManager : public ZVIReferenceCountedObject {
public:
    // Every stage handed out is new or retained for the caller, who releases
    // it. Image indices run from 0 to getNumImages() - 1.
    [[nodiscard]] virtual ZVStatus openImageStage(uint32_t index, ZVIImageStage** stage);
    // Default: createImageStage, null on failure.
    virtual ZVIImageStage* createImageStageOrNull(uint32_t index);
    // Default: createImageStageOrNull; 1 when it gives null.
    [[nodiscard]] virtual ZVStatus createImageStage(uint32_t index, ZVIImageStage** stage);
    // An extra stage showing all images at once; null and 0 when there is none.
    [[nodiscard]] virtual ZVStatus createOverviewImageStage(ZVIImageStage** stage);
    virtual void setNumImages(uint32_t count) { numImages_ = count; }

    uint32_t getNumImages() const { return numImages_; }

protected:
    ZVIImageStageManager() = default;
    ~ZVIImageStageManager() override;

private:
    uint32_t numImages_ = 0;
};

// A manager that also names the file behind each image.
class ZVIImageStageManager2 : public ZVIImageStageManager {
public:
    // Default: copyImageFileSpec into an empty spec, left empty when the copy
    // fails; a copy out of memory throws ZVUtilException with its code.
    virtual ZVFileSpec getImageFileSpec(uint32_t index);
    // Default: getImageFileSpec; 0, or the code of a spec that cannot be made.
    [[nodiscard]] virtual ZVStatus copyImageFileSpec(uint32_t index, ZVFileSpec* spec);
    // A second file that belongs to the image; the same pair of defaults.
    virtual ZVFileSpec getImageSecondaryFileSpec(uint32_t index);
    [[nodiscard]] virtual ZVStatus copyImageSecondaryFileSpec(uint32_t index, ZVFileSpec* spec);

protected:
    ZVIImageStageManager2() = default;
    ~ZVIImageStageManager2() override;
};

} // namespace Zenvarlabs
