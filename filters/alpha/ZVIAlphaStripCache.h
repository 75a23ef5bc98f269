// The rows around the strips of an edge-test read: each strip with one more
// column on each side and one more row above and below, in the source's
// pixel properties. Pixels outside the image hold the source's no-data pixel
// (zeros without one). The source's read runs one row below the scene's, so
// each source strip brings the rows the next scene strip lacks, and the two
// bottom rows move to the top between strips: every source row is read once.
#pragma once

#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVStatus.h"

#include <memory>

namespace Zenvarlabs {

// The strip cache of ZVIAddAlphaFilter (ZVIAddAlphaFilter::StripCache).
class ZVIAlphaStripCache {
public:
    // Reads the row above the scene and its first row at once, then begins
    // the source's read over the rest (one row lower than the scene); sets
    // *sourceReading when that read was begun.
    [[nodiscard]] ZVStatus begin(const ZVIPixel& props, ZVIImageStage& source,
                                 const ZVIScene& scene, bool* sourceReading);
    // Brings the cache to the strip: rows strip top - 1 .. strip bottom + 1,
    // from buffer row 0.
    [[nodiscard]] ZVStatus readStrip(ZVIImageStage& source, const ZVIScene& stripScene);

    const ZVISceneBuffer& getBuffer() const { return buffer_; }
    const ZVIPixelRect& getImageRect() const { return image_; }
    const ZVIPixelRect& getHeldRect() const { return held_; }

private:
    void fillRows(uint32_t first, uint32_t count);

    ZVISceneBuffer buffer_;
    std::unique_ptr<ZVIPixel> fill_;
    ZVIPixelRect image_{0, 1, -1, 0};
    ZVIPixelRect held_{0, 1, -1, 0};
    double magnification_ = 1.0;
};

} // namespace Zenvarlabs
