/*
 * Opens one image of a container and answers size and level questions from its own copy of the
 * image info. open() has to succeed first, because it fills info_ and properties_, which the other
 * methods use without a null check. Level rectangles come from the image info, so the methods here
 * only turn them into sizes or offsets. The file variant runs the same open between opening and
 * closing the container's stream.
 */
#include "tessara/container/TG3ImageSource.h"

#include "tessara/common/TG3FileCodes.h"
#include "tessara/common/TG3KernelStatus.h"
#include "tessara/common/TG3PixelRect.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

int32_t TG3ImageSource::open() {
    if (opened_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    // Set before the first step that can fail, so a failed open also uses up the object; a retry
    // needs a new source.
    opened_ = true;
    DBObject* object = nullptr;
    const TG3PacketType key(kTG3PacketHeader, kTG3KeyAny, kTG3KeyAny,
                            static_cast<uint32_t>(imageId_), 0, 0);
    int32_t status = container_.findObject(key, &object);
    if (status != 0) {
        return status;
    }
    header_ = dynamic_cast<const TG3HeaderPacket*>(object);
    if (header_ == nullptr || header_->getImageInfo() == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    try {
        info_ = std::make_unique<TG3ImageInfo>(*header_->getImageInfo());
        properties_ = std::make_unique<TG3ImageProperties>();
    } catch (...) {
        return zvTG3FailFromException();
    }
    TG3ImageDesc desc;
    if ((status = container_.getImageDesc(imageId_, &desc)) != 0) {
        return status;
    }
    TG3MetadataDirectory* directory = container_.getMetadataDirectory();
    if (directory == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    bool found = false;
    // found is dropped on purpose: without a record the call returns 0 and properties_ keeps its
    // default state.
    return directory->readImageProperties(imageId_, &found, properties_.get(), info_->colorSpace);
}

int32_t TG3ImageSource::getDimensionsAtLevel(int32_t level, int32_t* width, int32_t* height) const {
    ZVIPixelRect rect;
    const int32_t status = info_->getLevelRect(level, true, true, &rect);
    if (status != 0) {
        return status;
    }
    *width = rect.lastCol - rect.firstCol + 1;
    *height = rect.lastRow - rect.firstRow + 1;
    return 0;
}

int32_t TG3ImageSource::mapRectToImageLevel(const ZVIPixelRect& rect, int32_t level,
                                            ZVIPixelRect* result) const {
    ZVIPixelRect mapped;
    int32_t status = info_->getRectAtLevel(level, rect, true, &mapped);
    if (status != 0) {
        return status;
    }
    ZVIPixelRect own;
    if ((status = info_->getLevelRect(level, true, true, &own)) != 0) {
        return status;
    }
    *result = zvPixelRectSubtractPoint(mapped, own.firstCol, own.firstRow);
    return 0;
}

int32_t TG3ImageSource::getNumLevels() const {
    if (isPlaced()) {
        // A placed image counts levels from its offset: 5 levels with offset 2 give 3.
        return static_cast<uint8_t>(info_->numLevels - info_->levelOffset);
    }
    return info_->numLevels;
}

int32_t TG3ImageSource::getBytesPerSample() const {
    return zvTG3DataTypeBytes(info_->dataType);
}

uint64_t TG3ImageSource::getRawSize() const {
    // Widening each factor first keeps the product in 64 bits; 50000 x 50000 already exceeds
    // int32_t.
    return static_cast<uint64_t>(getWidth()) * static_cast<uint64_t>(getHeight()) *
           info_->numBands * static_cast<uint64_t>(getBytesPerSample());
}

int32_t TG3FileSimpleImageSource::open() {
    int32_t status = fileContainer_.openStream();
    if (status != 0) {
        return status;
    }
    status = TG3ImageSource::open();
    const int32_t closeStatus = fileContainer_.closeStream();
    // The stream is closed even when the open failed, and the open's error wins over the close's.
    return status != 0 ? status : closeStatus;
}

} // namespace Zenvarlabs
