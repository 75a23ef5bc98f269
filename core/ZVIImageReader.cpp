/*
 * Answers scene questions from the reader's stored properties and wraps the base read protocol
 * with band remapping and with naming the input on failure. If the decoder cannot deliver the
 * requested bands itself, beginRead opens the base read with the reader's own properties, and each
 * readStrip decodes every band into remapMemory_ and copies out the wanted ones. beginRead and
 * readStrip each make that choice from the properties they are given, so the buffers must have the
 * layout passed to beginRead.
 */
#include "core/ZVIImageReader.h"

#include "core/ZVINavigator.h"
#include "core/ZVISceneBuffer.h"
#include "core/ZVIStripMemory.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <limits>
#include <new>

namespace Zenvarlabs {

ZVIImageReader::ZVIImageReader(bool decodesBandSubsets) : decodesBandSubsets_(decodesBandSubsets) {}

// Defined here because the unique_ptr member needs the complete ZVIStripMemory type to delete it,
// and the header only declares that type.
ZVIImageReader::~ZVIImageReader() = default;

ZVStatus ZVIImageReader::getDimensionsAtMagnification(double magnification, int32_t* width,
                                                      int32_t* height) const {
    if (magnification < getMinMagnification() || magnification > getMaxMagnification()) {
        return zvReportStatus(ZVI_STS_Stage_MagnificationOutOfRange);
    }
    return zvDimsAtMag(getWidth(), getHeight(), magnification, width, height);
}

ZVIModificationFlags ZVIImageReader::getModifications(const ZVIScene& scene) const {
    const double magnification = scene.getMagnification();
    ZVIModificationFlags flags = ZVI_MODIFICATION_LOSSLESS;
    // A magnification outside the range gets no SCALED flag, and the dimension query below then
    // fails, so the result is plain LOSSLESS.
    if (magnification != 1.0 && magnification >= getMinMagnification() &&
        magnification <= getMaxMagnification()) {
        flags |= ZVI_MODIFICATION_SCALED;
    }
    int32_t width = 0;
    int32_t height = 0;
    if (getDimensionsAtMagnification(magnification, &width, &height) != ZVI_STS_Success) {
        return flags;
    }
    // Only sizes are compared, not positions. A 1000 x 800 image at 0.5 measures 500 x 400, so a
    // 500 x 300 scene is both SCALED and CROPPED.
    if (static_cast<uint32_t>(scene.getNumCols()) < static_cast<uint32_t>(width) ||
        static_cast<uint32_t>(scene.getNumRows()) < static_cast<uint32_t>(height)) {
        flags |= ZVI_MODIFICATION_CROPPED;
    }
    return flags;
}

bool ZVIImageReader::needsBandRemap(const ZVIPixel& props) const {
    // A different count is enough: band 0 alone out of three needs a remap although its index
    // matches. With equal counts the order decides, so 2, 1, 0 needs one and 0, 1, 2 does not.
    if (props.getNumBands() != getPixelProps().getNumBands()) {
        return true;
    }
    for (uint16_t band = 0; band < props.getNumBands(); ++band) {
        if (props.getSample(band).getBandIndex() != band) {
            return true;
        }
    }
    return false;
}

ZVStatus ZVIImageReader::namingInput(ZVStatus status) const {
    // The status is returned unchanged, so any protocol result can be wrapped in this call.
    if (status != ZVI_STS_Success) {
        zvStatusDataSetSource(status, getInputName());
    }
    return status;
}

ZVStatus ZVIImageReader::beginRead(const ZVIPixel& props, const ZVIScene& scene) {
    // This comes before validation. If the new request is refused, a read still open can go on,
    // because readRemappedStrip allocates again on demand.
    remapMemory_.reset();
    if (decodesBandSubsets_ || !needsBandRemap(props)) {
        return namingInput(ZVIImageStage::beginRead(props, scene));
    }
    // The decoder delivers all bands, but the requested layout must still be
    // one they can fill: a band the image does not have is refused here, not
    // read past the planes later.
    if (ZVStatus status = validateScene(props, scene); status != ZVI_STS_Success) {
        return namingInput(status);
    }
    return namingInput(ZVIImageStage::beginRead(getPixelProps(), scene));
}

ZVStatus ZVIImageReader::readStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (decodesBandSubsets_ || !needsBandRemap(buffer.getPixelProps())) {
        return namingInput(ZVIImageStage::readStrip(buffer, stripScene));
    }
    return namingInput(readRemappedStrip(buffer, stripScene));
}

ZVStatus ZVIImageReader::readStripInterleaved(ZVIInterleavedStrip& strip,
                                              const ZVIScene& stripScene) {
    return namingInput(ZVIImageStage::readStripInterleaved(strip, stripScene));
}

ZVStatus ZVIImageReader::readRemappedStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    // The base readStrip below sees only the all-band buffer, so the caller's layout has to be
    // checked here, before its band indices are used for copying.
    if (ZVStatus status = buffer.getPixelProps().checkBandMapping(getPixelProps());
        status != ZVI_STS_Success) {
        return status;
    }
    // Taking the caller's buffer size for the all-band buffer lets the base size check cover both.
    const uint32_t cols = buffer.getNumCols();
    const uint32_t rows = buffer.getNumRows();
    try {
        if (!remapMemory_) {
            remapMemory_ = std::make_unique<ZVIStripMemory>(getPixelProps());
        }
        ZVISceneBuffer* allBands = nullptr;
        if (ZVStatus status = remapMemory_->prepare(cols, rows, false, &allBands);
            status != ZVI_STS_Success) {
            remapMemory_.reset();
            return status;
        }
        // The base call also polls the delegates, so an interrupt returns before any band of this
        // strip is copied to the caller.
        if (ZVStatus status = ZVIImageStage::readStrip(*allBands, stripScene);
            status != ZVI_STS_Success) {
            return status;
        }
        for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
            // For a requested order of 2, 1, 0, destination band 0 is filled from decoded band 2.
            if (ZVStatus status = buffer.importBand(band, *allBands, buffer.getBandIndex(band));
                status != ZVI_STS_Success) {
                return status;
            }
        }
        return ZVI_STS_Success;
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

ZVStatus ZVIImageReader::endRead() {
    remapMemory_.reset();
    return namingInput(ZVIImageStage::endRead());
}

int64_t ZVIImageReader::getSceneSizeKB(const ZVIScene& scene) const {
    // Negative counts become 0. Two int counts multiplied in 64 bits stay below 2^62, so only the
    // multiplication by bytes per pixel can overflow, and it then yields the largest size.
    const int64_t pixels =
        int64_t{std::max(scene.getNumCols(), 0)} * int64_t{std::max(scene.getNumRows(), 0)};
    int64_t bytes = 0;
    if (__builtin_mul_overflow(pixels, int64_t{getPixelProps().getNumBytesWithoutAlpha()},
                               &bytes)) {
        return std::numeric_limits<int64_t>::max() / 1024;
    }
    // 1000 x 1000 pixels of 3 bytes are 3,000,000 bytes, reported as 2929.
    return bytes / 1024;
}

bool ZVIImageReader::mapSceneToSource(const ZVIScene& scene, ZVIScene* out) const {
    ZVINavigator navigator(this, scene);
    const bool clipped = navigator.clipToImage();
    // The navigator's scene is handed out whatever clipToImage returned, and out may be null when
    // only the result matters.
    if (out != nullptr) {
        *out = navigator.getScene();
    }
    return clipped;
}

} // namespace Zenvarlabs
