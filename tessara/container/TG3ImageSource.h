// One image of a TG3/TG4 container seen as a description: its own copy of the
// image info, its image properties record, and size and placement answers at
// any level.
#pragma once

#include "core/ZVIGeoCoord.h"
#include "core/ZVIPixel.h"
#include "core/ZVIScene.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/container/TG3Container.h"
#include "tessara/container/TG3FileSimpleContainer.h"
#include "tessara/container/TG3HeaderPacket.h"
#include "tessara/container/TG3ImagePropertiesRecord.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class TG3ImageSource {
public:
    // The container is not owned and must outlive the source.
    TG3ImageSource(TG3Container& container, int32_t imageId)
        : container_(container), imageId_(imageId) {}
    virtual ~TG3ImageSource() = default;
    TG3ImageSource(const TG3ImageSource&) = delete;
    TG3ImageSource& operator=(const TG3ImageSource&) = delete;

    // Finds the header packet (2010 when there is none), copies its image
    // info and reads the image's properties record (an image without one
    // gets an empty record). Only once: a second call gives 2010.
    [[nodiscard]] virtual int32_t open();
    // A composite rectangle at a level, relative to the image's own level
    // rectangle.
    [[nodiscard]] virtual int32_t mapRectToImageLevel(const ZVIPixelRect& rect, int32_t level,
                                                      ZVIPixelRect* result) const;
    // The placement's size at a level.
    [[nodiscard]] virtual int32_t getDimensionsAtLevel(int32_t level, int32_t* width,
                                                       int32_t* height) const;

    const TG3ImageInfo& getImageInfo() const { return *info_; }
    TG3Container& getContainer() const { return container_; }
    const TG3HeaderPacket* getHeaderPacket() const { return header_; }
    const TG3ImageProperties& getImageProperties() const { return *properties_; }
    [[nodiscard]] int32_t getImageId() const { return imageId_; }

    const ZVIPixel* getBackgroundPixel() const { return properties_->getBackgroundPixel(); }
    const ZVIPixel* getNoDataPixel() const { return properties_->getNoDataPixel(); }
    bool hasGeoCoord() const { return properties_->hasGeoreference(); }
    void getGeoCoord(ZVIGeoCoord* geoCoord) const {
        properties_->getGeoCoord(getWidth(), getHeight(), geoCoord);
    }
    [[nodiscard]] int32_t getWidth() const {
        return info_->placement.lastCol - info_->placement.firstCol + 1;
    }
    [[nodiscard]] int32_t getHeight() const {
        return info_->placement.lastRow - info_->placement.firstRow + 1;
    }
    [[nodiscard]] int32_t getNumLevels() const;
    [[nodiscard]] int32_t getNumBands() const { return info_->numBands; }
    [[nodiscard]] int32_t getBytesPerSample() const;
    // Width x height x bands x bytes per sample; 64-bit, so it never wraps.
    uint64_t getRawSize() const;
    // The placement differs from the whole image (the level offset is not
    // looked at).
    bool isPlaced() const { return info_->placementDiffersFromImage(); }
    bool hasLevelOffset() const { return info_->levelOffset != 0; }
    TG3FileVersion getVersion() const { return container_.getVersion(); }

    double getFirstX() const { return properties_->getFirstX(); }
    double getFirstY() const { return properties_->getFirstY(); }
    double getLastX() const { return properties_->getLastX(); }
    double getLastY() const { return properties_->getLastY(); }
    double getXResolution() const { return properties_->getXResolution(); }
    double getYResolution() const { return properties_->getYResolution(); }

private:
    TG3Container& container_;
    bool opened_ = false;
    int32_t imageId_;
    std::unique_ptr<TG3ImageInfo> info_;
    const TG3HeaderPacket* header_ = nullptr;
    std::unique_ptr<TG3ImageProperties> properties_;
};

// The image source of a file container: the container's stream is opened
// around the open.
class TG3FileSimpleImageSource : public TG3ImageSource {
public:
    TG3FileSimpleImageSource(TG3FileSimpleContainer& container, int32_t imageId)
        : TG3ImageSource(container, imageId), fileContainer_(container) {}

    [[nodiscard]] int32_t open() override;

private:
    TG3FileSimpleContainer& fileContainer_;
};

} // namespace Zenvarlabs
