/*
 * Creates the pass filter and takes a stage through one whole read. Each strip's buffer lives for
 * one turn of the loop, so a visitor must not keep a reference to it.
 */
#include "common/ZVTestStageTools.h"

#include <new>
#include <optional>

namespace Zenvarlabs {

std::atomic<int> ZVTestPassFilter::live_{0};

ZVTestPassFilter* ZVTestPassFilter::create(ZVIImageStage* previous) {
    auto* filter = new (std::nothrow) ZVTestPassFilter();
    if (filter != nullptr) {
        (void)filter->init(previous);
    }
    return filter;
}

ZVStatus zvTestReadStrips(ZVIImageStage& stage, const ZVIPixel& props, const ZVIScene& scene,
                          ZVISceneBuffer* whole, const ZVTestStripVisitor& visit) {
    // Returns without endRead, because a read that failed to begin is not ended.
    if (ZVStatus status = stage.beginRead(props, scene); status != ZVI_STS_Success) {
        return status;
    }
    ZVStatus status = ZVI_STS_Success;
    for (int32_t i = 0; i < stage.getNumStrips() && status == ZVI_STS_Success; ++i) {
        ZVIScene strip;
        status = stage.getStripScene(&strip, i);
        if (status != ZVI_STS_Success) {
            break;
        }
        const auto cols = static_cast<uint32_t>(strip.getNumCols());
        const auto rows = static_cast<uint32_t>(strip.getNumRows());
        std::optional<ZVISceneBuffer> buffer;
        if (whole != nullptr) {
            // Strip rows are in the scene's coordinates, those of the whole buffer start at 0:
            // with a scene from row 100, a strip at row 164 goes to row 64.
            const auto top =
                static_cast<uint32_t>(strip.getUpperLeftRow() - scene.getUpperLeftRow());
            buffer.emplace(*whole, 0, top, cols, rows);
        } else {
            buffer.emplace(props, cols, rows, nullptr);
        }
        status = stage.readStrip(*buffer, strip);
        // The visitor sees only strips that were read successfully.
        if (status == ZVI_STS_Success && visit) {
            visit(i, strip, *buffer);
        }
    }
    const ZVStatus ended = stage.endRead();
    return status != ZVI_STS_Success ? status : ended;
}

} // namespace Zenvarlabs
