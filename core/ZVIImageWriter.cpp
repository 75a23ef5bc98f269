#include "core/ZVIImageWriter.h"

#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "core/ZVIStripMemory.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

ZVIImageWriter::~ZVIImageWriter() = default;

ZVStatus ZVIImageWriter::init(ZVIImageStage* source) {
    source_ = ZVIRef<ZVIImageStage>::retainedFrom(source);
    if (!source_) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    stripHeight_ = static_cast<int32_t>(getSourceStripHeight());
    return ZVI_STS_Success;
}

uint32_t ZVIImageWriter::getSourceStripHeight() const {
    return source_ ? source_->getStripHeight() : 0;
}

int64_t ZVIImageWriter::getSourceSceneSizeKB(const ZVIScene& scene) const {
    return source_ ? source_->getSceneSizeKB(scene) : 0;
}

ZVStatus ZVIImageWriter::setStripHeight(int32_t rows) {
    if (rows < 1) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    if (!source_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    stripHeight_ = rows;
    return source_->setStripHeight(static_cast<uint32_t>(rows));
}

ZVStatus ZVIImageWriter::abortWrite(ZVStatus status) {
    aborting_ = true;
    (void)endWrite();
    (void)cleanupAfterFailure();
    aborting_ = false;
    return status;
}

ZVStatus ZVIImageWriter::pollAndReportProgress(const ZVIScene& scene, const ZVIScene* stripScene,
                                               bool done) {
    if (interrupt_ != nullptr) {
        if (ZVStatus status = interrupt_->checkInterrupt(); status != ZVI_STS_Success) {
            return status;
        }
    }
    if (progress_ == nullptr) {
        return ZVI_STS_Success;
    }
    double fraction = done ? 1.0 : 0.0;
    if (stripScene != nullptr && scene.getHeight() > 0.0) {
        fraction = (stripScene->getUpperLeftY() - scene.getUpperLeftY()) / scene.getHeight();
    }
    return progress_->reportProgress(static_cast<float>(fraction));
}

ZVStatus ZVIImageWriter::write(const ZVIScene& scene) {
    if (!source_) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    // A scene the source cannot deliver must fail before beginWrite touches
    // (and truncates) the output.
    if (ZVStatus status = source_->validateScene(source_->getPixelProps(), scene);
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = beginWrite(scene); status != ZVI_STS_Success) {
        return status;
    }
    ZVStatus status = pollAndReportProgress(scene, nullptr, false);
    if (status == ZVI_STS_Success && stripHeight_ > 0) {
        status = source_->setStripHeight(static_cast<uint32_t>(stripHeight_));
    }
    if (status == ZVI_STS_Success) {
        status = source_->beginRead(source_->getPixelProps(), scene);
        if (status == ZVI_STS_Success) {
            status = pumpStrips(scene);
        }
    }
    if (status == ZVI_STS_Success) {
        status = pollAndReportProgress(scene, nullptr, true);
    }
    if (status != ZVI_STS_Success) {
        return abortWrite(status);
    }
    return endWrite();
}

ZVStatus ZVIImageWriter::pumpStrips(const ZVIScene& scene) {
    const ZVIPixel& props = source_->getPixelProps();
    ZVStatus status = ZVI_STS_Success;
    try {
        // One block per band for the whole read: blocks only grow, so equal
        // strips reuse the memory of the first.
        ZVIStripMemory strips(props);
        // With a background pixel the blocks keep what the previous strip
        // left; without one every strip starts from zeros.
        const bool keepContents = source_->getBackgroundPixel() != nullptr;
        const int32_t count = source_->getNumStrips();
        for (int32_t i = 0; i < count && status == ZVI_STS_Success; ++i) {
            ZVIScene stripScene;
            if (status = source_->getStripScene(&stripScene, i); status != ZVI_STS_Success) {
                break;
            }
            const auto cols = static_cast<uint32_t>(std::max(stripScene.getNumCols(), 0));
            const auto rows = static_cast<uint32_t>(std::max(stripScene.getNumRows(), 0));
            ZVISceneBuffer* buffer = strips.prepare(cols, rows, keepContents);
            if (buffer == nullptr) {
                status = zvReportStatus(ZVI_STS_Core_AllocationFailed);
                break;
            }
            status = source_->readStrip(*buffer, stripScene);
            if (status == ZVI_STS_Success) {
                status = writeStrip(*buffer, stripScene);
            }
            if (status == ZVI_STS_Success) {
                status = pollAndReportProgress(scene, &stripScene, false);
            }
        }
    } catch (const ZVUtilException&) {
        status = zvReportStatus(ZVI_STS_Core_AllocationFailed);
    } catch (const std::bad_alloc&) {
        status = zvReportStatus(ZVI_STS_Core_AllocationFailed);
    }
    if (status != ZVI_STS_Success) {
        (void)source_->endRead();
        return status;
    }
    return source_->endRead();
}

} // namespace Zenvarlabs
