// A provider of the valid pixels of a scene (the data area of an image, the
// polygons of a vector file): asked for a scene, it answers with a run-length
// mask, the number of valid pixels or the smallest scene holding them.
// Reference-counted: created with count 1, deleted by its last release.
#pragma once

#include "core/ZVIMask.h"
#include "core/ZVIReferenceCountedObject.h"
#include "core/ZVIScene.h"
#include "support/ZVStatus.h"

#include <cstdint>

namespace Zenvarlabs {

class ZVIMaskSource : public ZVIReferenceCountedObject {
public:
    // Resets the mask to the scene's row count and fills row r with the runs of
    // valid pixels of the scene's row r, column 0 being the scene's first
    // column; rows without valid pixels stay null. The scene is taken at its
    // own magnification.
    [[nodiscard]] virtual ZVStatus getMask(const ZVIScene& scene, ZVIMask* mask) = 0;
    // The number of valid pixels of the scene at its magnification.
    [[nodiscard]] virtual ZVStatus getArea(const ZVIScene& scene, double* area) = 0;
    // The smallest scene at the same magnification holding every valid pixel
    // of the scene; a scene of width and height 0 when there is none.
    [[nodiscard]] virtual ZVStatus getBoundingScene(const ZVIScene& scene, ZVIScene* bounding) = 0;
    // The path of the file the mask comes from, or null.
    virtual const char* getSourceName() = 0;
    // The layer of the source that makes the mask (0 for a single layer).
    [[nodiscard]] virtual int32_t getLayerIndex() = 0;

protected:
    ZVIMaskSource() = default;
    ~ZVIMaskSource() override = default;
};

} // namespace Zenvarlabs
