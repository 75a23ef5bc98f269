/*
 * Runs the read protocol that stages share. beginRead validates the request, records scene, strip
 * height and strip count in readState_ and opens the decoder; each strip is then checked against
 * its target before decoding, and endRead closes the decoder and clears the state. A set
 * readState_ means a read is open, and without it strip reads and endRead report BadContext. The
 * delegates are polled after the start, after each decoded strip and after a successful end, and a
 * failure status from them becomes the result. read wraps the whole sequence as a single strip.
 */
#include "core/ZVIImageStage.h"

#include "core/ZVIDataTypes.h"
#include "core/ZVIInterleavedStrip.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVMath.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace Zenvarlabs {

namespace {

bool isFiniteScene(const ZVIScene& scene) {
    // Comparisons with NaN are false, so a test such as width < 0.0 would let it through.
    return std::isfinite(scene.getUpperLeftX()) && std::isfinite(scene.getUpperLeftY()) &&
           std::isfinite(scene.getWidth()) && std::isfinite(scene.getHeight()) &&
           std::isfinite(scene.getMagnification());
}

// A window of the scene's size at the buffer's upper-left corner, clipped to
// the buffer.
[[nodiscard]] ZVStatus fillWindow(const ZVIScene& scene, ZVISceneBuffer& buffer,
                                  const ZVIPixel& pixel) {
    // Negative counts are raised to 0 before the cast; -1 would otherwise turn into 4294967295 and
    // the window would cover the full buffer width.
    const uint32_t cols = std::min<uint32_t>(static_cast<uint32_t>(std::max(scene.getNumCols(), 0)),
                                             buffer.getNumCols());
    const uint32_t rows = std::min<uint32_t>(static_cast<uint32_t>(std::max(scene.getNumRows(), 0)),
                                             buffer.getNumRows());
    try {
        ZVISceneBuffer window(buffer, 0, 0, cols, rows);
        return window.fill(pixel);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

} // namespace

ZVIImageStage::~ZVIImageStage() = default;

ZVStatus ZVIImageStage::validateScene(const ZVIPixel& props, const ZVIScene& scene) const {
    // Values no scene can have: they would pass the range tests below.
    if (!isFiniteScene(scene) || scene.getWidth() < 0.0 || scene.getHeight() < 0.0) {
        return zvReportStatus(ZVI_STS_Core_InvalidScene);
    }
    const double magnification = scene.getMagnification();
    // The test against 0 stands apart from the range so that it holds whatever minimum a stage
    // reports.
    if (magnification <= 0.0 || magnification < getMinMagnification() ||
        magnification > getMaxMagnification()) {
        return zvReportStatus(ZVI_STS_Stage_MagnificationOutOfRange);
    }
    // 0.25 passes here on any stage, while 0.3 needs the feature.
    if (!zvIsPowerOfTwo(magnification) && !supportsFeature(ZVI_FEATURE_ANY_MAGNIFICATION)) {
        return zvReportStatus(ZVI_STS_Stage_MagnificationOutOfRange);
    }
    if (scene.getUpperLeftCol() < 0 || scene.getUpperLeftRow() < 0) {
        return zvReportStatus(ZVI_STS_Stage_SceneOutOfRange);
    }
    int32_t width = 0;
    int32_t height = 0;
    if (ZVStatus status = getDimensionsAtMagnification(magnification, &width, &height);
        status != ZVI_STS_Success) {
        return status;
    }
    // Scene coordinates count pixels at the scene's magnification, and the lower-right corner is
    // inclusive: an image 1000 wide at 0.5 has 500 columns, so column 499 is accepted and 500
    // refused.
    if (scene.getLowerRightCol() >= width || scene.getLowerRightRow() >= height) {
        return zvReportStatus(ZVI_STS_Stage_SceneOutOfRange);
    }
    return props.checkBandMapping(getPixelProps());
}

ZVStatus ZVIImageStage::validateSceneAndBuffer(const ZVISceneBuffer& buffer,
                                               const ZVIScene& scene) const {
    if (ZVStatus status = validateScene(buffer.getPixelProps(), scene); status != ZVI_STS_Success) {
        return status;
    }
    // The buffer may be larger than the scene. Widening to 64 bits keeps a signed count from being
    // converted to unsigned in the comparison.
    if (int64_t{buffer.getNumCols()} < scene.getNumCols() ||
        int64_t{buffer.getNumRows()} < scene.getNumRows()) {
        return zvReportStatus(ZVI_STS_Stage_BufferSize);
    }
    return ZVI_STS_Success;
}

void ZVIImageStage::abandonRead() {
    // endDecode runs before the reset, so a decoder can still ask for the current scene and strips
    // while closing. With no open read this does nothing.
    if (readState_) {
        // An abandoned read has nobody to tell how its decode ended.
        (void)endDecode();
        readState_.reset();
    }
}

ZVStatus ZVIImageStage::beginRead(const ZVIPixel& props, const ZVIScene& scene) {
    // Validation precedes abandonRead, so a refused request leaves an earlier open read untouched.
    if (ZVStatus status = validateScene(props, scene); status != ZVI_STS_Success) {
        return status;
    }
    // A read the consumer never ended still holds decoding resources.
    abandonRead();

    const uint32_t stripHeight = getStripHeight();
    // Zero would divide by zero below, and the state stores the height as int32.
    if (stripHeight == 0 || stripHeight > uint32_t{std::numeric_limits<int32_t>::max()}) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    const int64_t rows = scene.getNumRows();
    // Rounds up: 1000 rows in strips of 256 give 1255 / 256 = 4 strips, the last with 232 rows.
    const int64_t stripCount = (rows + stripHeight - 1) / stripHeight;
    // Set before beginDecode so that the decoder can already query the strips of this read.
    readState_ =
        ReadState{scene, static_cast<int32_t>(stripHeight), static_cast<int32_t>(stripCount)};

    if (ZVStatus status = beginDecode(props, scene); status != ZVI_STS_Success) {
        // endDecode is not called after a failed beginDecode, so a decoder must release what it
        // had acquired before returning the failure.
        readState_.reset();
        return status;
    }
    if (ZVStatus status = pollAndReportProgress(nullptr, false); status != ZVI_STS_Success) {
        // Here the decoder is already open, so the read has to be closed through endDecode and not
        // just forgotten.
        abandonRead();
        return status;
    }
    return ZVI_STS_Success;
}

// Serves scene buffers and interleaved strips alike, since both answer the size and property
// queries used here. The decode callable runs only once the checks have passed.
template <typename Target, typename Decode>
ZVStatus ZVIImageStage::readOneStrip(const Target& target, const ZVIScene& stripScene,
                                     Decode&& decode) {
    if (!readState_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // The decoders trust the target: it must hold the strip in a layout that
    // maps onto this stage's bands.
    if (int64_t{target.getNumCols()} < stripScene.getNumCols() ||
        int64_t{target.getNumRows()} < stripScene.getNumRows()) {
        return zvReportStatus(ZVI_STS_Stage_BufferSize);
    }
    if (ZVStatus status = target.getPixelProps().checkBandMapping(getPixelProps());
        status != ZVI_STS_Success) {
        return status;
    }
    // A failed strip leaves the read open; the caller still has to call endRead, as read does.
    if (ZVStatus status = decode(); status != ZVI_STS_Success) {
        return status;
    }
    return pollAndReportProgress(&stripScene, false);
}

ZVStatus ZVIImageStage::readStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    return readOneStrip(buffer, stripScene, [&] { return decodeStrip(buffer, stripScene); });
}

// A stage that returns true here must also override decodeStripInterleaved, whose default reports
// NotImplemented.
bool ZVIImageStage::canReadInterleaved(const ZVIPixel&, const ZVIScene&) const {
    return false;
}

ZVStatus ZVIImageStage::readStripInterleaved(ZVIInterleavedStrip& strip,
                                             const ZVIScene& stripScene) {
    return readOneStrip(strip, stripScene,
                        [&] { return decodeStripInterleaved(strip, stripScene); });
}

ZVStatus ZVIImageStage::decodeStripInterleaved(ZVIInterleavedStrip&, const ZVIScene&) {
    return zvReportStatus(ZVI_STS_NotImplemented);
}

ZVStatus ZVIImageStage::endRead() {
    if (!readState_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    ZVStatus status = endDecode();
    // Completion is reported only if the decoder closed without error, but the state is cleared
    // either way, so a second endRead gets BadContext.
    if (status == ZVI_STS_Success) {
        status = pollAndReportProgress(nullptr, true);
    }
    readState_.reset();
    return status;
}

double ZVIImageStage::getMagnificationForSize(double size) const {
    return zvMagnificationForSize(getWidth(), getHeight(), size);
}

ZVStatus ZVIImageStage::read(const ZVIScene& scene, ZVISceneBuffer& buffer) {
    if (ZVStatus status = validateSceneAndBuffer(buffer, scene); status != ZVI_STS_Success) {
        return status;
    }
    const uint32_t oldHeight = getStripHeight();
    // One strip for the whole scene; an even height, as decoders of halved
    // levels prefer.
    const uint32_t rows = static_cast<uint32_t>(std::max(scene.getNumRows(), 0));
    // 301 rows become 302, and 300 stay 300. The height is never below the row count, so the scene
    // fits in one strip and can itself serve as the strip scene.
    const uint32_t wholeHeight = (rows + 1) & ~uint32_t{1};
    if (ZVStatus status = setStripHeight(wholeHeight); status != ZVI_STS_Success) {
        return status;
    }
    ZVStatus status = beginRead(buffer.getPixelProps(), scene);
    if (status == ZVI_STS_Success) {
        status = readStrip(buffer, scene);
        if (status != ZVI_STS_Success) {
            const ZVStatusDataKeeper keep;
            // The strip's failure is the one returned, its record kept; this only ends the read.
            (void)endRead();
        } else {
            status = endRead();
        }
    }
    if (status != ZVI_STS_Success) {
        const ZVStatusDataKeeper keep;
        // The failure is the one returned, its record kept; the old height comes back all the same.
        (void)setStripHeight(oldHeight);
        return status;
    }
    // If restoring the height fails, that status is returned even though the pixels have been
    // read.
    return setStripHeight(oldHeight);
}

int32_t ZVIImageStage::getNumStrips() const {
    return readState_ ? readState_->stripCount : 0;
}

ZVStatus ZVIImageStage::getStripScene(ZVIScene* out, int32_t index) const {
    if (!readState_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (out == nullptr || index < 0 || index >= readState_->stripCount) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    const ZVIScene& scene = readState_->scene;
    const double height = readState_->stripHeight;
    // For a scene at y 100 with height 1000 and strips of 256, strip 3 starts at 100 + 768 = 868
    // and has 1100 - 868 = 232 left, so the smaller of rest and height trims the last strip.
    const double y = scene.getUpperLeftY() + static_cast<double>(index) * height;
    const double rest = scene.getUpperLeftY() + scene.getHeight() - y;
    *out = ZVIScene(scene.getUpperLeftX(), y, scene.getWidth(), std::min(rest, height),
                    scene.getMagnification());
    return ZVI_STS_Success;
}

const ZVIScene& ZVIImageStage::getCurrentScene() const {
    // Static, so the returned reference stays valid when no read is open.
    static const ZVIScene noScene;
    return readState_ ? readState_->scene : noScene;
}

ZVStatus ZVIImageStage::pollAndReportProgress(const ZVIScene* stripScene, bool done) {
    // The interrupt is asked first, so a cancelled read reports no further progress.
    if (ZVIInterruptDelegate* interrupt = getInterruptDelegate()) {
        if (ZVStatus status = interrupt->checkInterrupt(); status != ZVI_STS_Success) {
            return status;
        }
    }
    ZVIProgressDelegate* progress = getProgressDelegate();
    if (progress == nullptr) {
        return ZVI_STS_Success;
    }
    double fraction = done ? 1.0 : 0.0;
    // Without a strip, or with a scene of no height, the fraction stays at 0 or 1 and the division
    // is skipped.
    if (stripScene != nullptr && readState_ && readState_->scene.getHeight() > 0.0) {
        const ZVIScene& scene = readState_->scene;
        // Measured to the strip's top edge: 1000 rows in strips of 256 report 0, 0.256, 0.512 and
        // 0.768, and 1.0 comes from endRead.
        fraction = (stripScene->getUpperLeftY() - scene.getUpperLeftY()) / scene.getHeight();
    }
    return progress->reportProgress(static_cast<float>(fraction));
}

ZVStatus ZVIImageStage::fillWithBackground(const ZVIScene& scene, ZVISceneBuffer& buffer) const {
    // The background pixel wins over the no-data pixel; with neither, the lowest value of the
    // stage's own pixel type is used.
    if (const ZVIPixel* background = getBackgroundPixel()) {
        return fillWindow(scene, buffer, *background);
    }
    if (const ZVIPixel* noData = getNoDataPixel()) {
        return fillWindow(scene, buffer, *noData);
    }
    try {
        // Works on a copy, so setToMin leaves the stage's own properties alone.
        ZVIPixel minimum(getPixelProps());
        minimum.setToMin();
        return fillWindow(scene, buffer, minimum);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

ZVStatus ZVIImageStage::fillWithPixel(const ZVIScene& scene, ZVISceneBuffer& buffer,
                                      const ZVIPixel& pixel) const {
    // Uses the given pixel as it is, with none of the fallbacks of fillWithBackground.
    return fillWindow(scene, buffer, pixel);
}

} // namespace Zenvarlabs
