#include "core/ZVIImageWriter.h"

#include "core/ZVIImageStage.h"
#include "core/ZVIInterleavedStrip.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "core/ZVIStripMemory.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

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
    {
        // A stream that fails again as it closes must not replace the values
        // and the source of the failure that is returned.
        const ZVStatusDataKeeper keep;
        // The abort returns the failure it was given; these only let go of the write.
        (void)endWrite();
        (void)cleanupAfterFailure();
    }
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

ZVStatus ZVIImageWriter::writeInterleavedStrip(ZVIInterleavedStrip&, const ZVIScene&) {
    return zvReportStatus(ZVI_STS_NotImplemented);
}

ZVStatus ZVIImageWriter::pumpStrips(const ZVIScene& scene) {
    ZVStatus status = ZVI_STS_Success;
    try {
        // Strips skip the band planes only where both ends keep pixels
        // interleaved: nothing between them could then change a strip.
        const bool interleaved = acceptsInterleavedStrips() &&
                                 source_->canReadInterleaved(source_->getPixelProps(), scene);
        status = interleaved ? pumpInterleavedStrips(scene) : pumpPlanarStrips(scene);
    } catch (const ZVUtilException&) {
        // A status exception keeps its code and its values.
        status = zvStatusFromCurrentException();
    } catch (const std::bad_alloc&) {
        // Memory that ran out is the strip loop's own failure. Anything else
        // thrown is the caller's to report (the decoder program's "error
        // decoding image", with the exception's text).
        status = zvReportStatus(ZVI_STS_Core_AllocationFailed);
    }
    if (status != ZVI_STS_Success) {
        // An interrupt seen as the read ends (the signal that also cut the
        // write short) must not replace the record of the failure above.
        const ZVStatusDataKeeper keep;
        // The failure above is returned; ending the source's read only releases it.
        (void)source_->endRead();
        return status;
    }
    return source_->endRead();
}

template <typename StripStep>
ZVStatus ZVIImageWriter::forEachStrip(const ZVIScene& scene, StripStep&& step) {
    const int32_t count = source_->getNumStrips();
    for (int32_t i = 0; i < count; ++i) {
        ZVIScene stripScene;
        if (ZVStatus status = source_->getStripScene(&stripScene, i); status != ZVI_STS_Success) {
            return status;
        }
        const auto cols = static_cast<uint32_t>(std::max(stripScene.getNumCols(), 0));
        const auto rows = static_cast<uint32_t>(std::max(stripScene.getNumRows(), 0));
        if (ZVStatus status = step(stripScene, cols, rows); status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status = pollAndReportProgress(scene, &stripScene, false);
            status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIImageWriter::pumpPlanarStrips(const ZVIScene& scene) {
    // One block per band for the whole read: blocks only grow, so equal
    // strips reuse the memory of the first.
    ZVIStripMemory strips(source_->getPixelProps());
    // With a background pixel the blocks keep what the previous strip left;
    // without one every strip starts from zeros.
    const bool keepContents = source_->getBackgroundPixel() != nullptr;
    return forEachStrip(scene, [&](const ZVIScene& stripScene, uint32_t cols, uint32_t rows) {
        ZVISceneBuffer* buffer = nullptr;
        ZVStatus status = strips.prepare(cols, rows, keepContents, &buffer);
        if (status != ZVI_STS_Success) {
            return status;
        }
        status = source_->readStrip(*buffer, stripScene);
        return status != ZVI_STS_Success ? status : writeStrip(*buffer, stripScene);
    });
}

ZVStatus ZVIImageWriter::pumpInterleavedStrips(const ZVIScene& scene) {
    // One block for all bands, growing like the band blocks above.
    ZVIInterleavedStripMemory strips(source_->getPixelProps());
    return forEachStrip(scene, [&](const ZVIScene& stripScene, uint32_t cols, uint32_t rows) {
        ZVIInterleavedStrip* strip = nullptr;
        ZVStatus status = strips.prepare(cols, rows, &strip);
        if (status != ZVI_STS_Success) {
            return status;
        }
        status = source_->readStripInterleaved(*strip, stripScene);
        return status != ZVI_STS_Success ? status : writeInterleavedStrip(*strip, stripScene);
    });
}

} // namespace Zenvarlabs
