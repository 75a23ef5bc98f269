// Joins an image source to the plane data of the same image: finds the
// planeset, chooses the memory model, builds the plane store with its
// position table at open and hands out plane-store clients to decoders.
#pragma once

#include "tessara/common/TG3ImageInfo.h"
#include "tessara/container/TG3Container.h"
#include "tessara/container/TG3ImageSource.h"
#include "tessara/container/TG3PlanesetPacket.h"
#include "tessara/planestore/TG3PlaneStore.h"
#include "tessara/planestore/TG3PlaneStoreClient.h"
#include "tessara/planestore/TG3PlaneWalkSource.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

// The memory the decoding of an image is estimated to need:
// trunc(32 x subblocks x bands x 8 + dataSize x 3.4 / bands) + 11814,
// computed in floating point and saturated, so that hostile geometry cannot
// overflow it.
uint64_t zvTG3EstimateMemoryUsage(const TG3ImageInfo& info, uint64_t dataSize);
// The estimate for one image of a container: 2010 when the image has no
// header or no planeset packet.
[[nodiscard]] int32_t zvTG3EstimateContainerMemoryUsage(TG3Container& container, int32_t imageId,
                                                        uint64_t* bytes);
// The memory model that the environment variable ZV_TG3_MEMORY_MODEL (when
// set) makes of the given one: "partial", "full" or "default", compared by
// prefix; any other value keeps it.
[[nodiscard]] int32_t zvTG3MemoryModelFromEnvironment(int32_t model);
// Estimates of this size or more choose the partial table by default.
constexpr uint64_t kTG3PartialModelThreshold = 0x10000000;

class ZVLock;

class TG3PlaneSource : public TG3PlaneWalkSource {
public:
    explicit TG3PlaneSource(TG3ImageSource& imageSource) : imageSource_(imageSource) {}
    virtual ~TG3PlaneSource() = default;
    TG3PlaneSource(const TG3PlaneSource&) = delete;
    TG3PlaneSource& operator=(const TG3PlaneSource&) = delete;

    // Finds the planeset packet (2010 without one) and copies the image info.
    [[nodiscard]] virtual int32_t open();
    // A client with its own reader over its own stream; null on failure.
    // Clients use the source's store and image info and must not outlive it.
    std::unique_ptr<TG3PlaneStoreClient> createClient() override = 0;

    // Adds the coded bytes of every present plane to sizes[band] (one int64
    // per band, zeroed by the caller).
    [[nodiscard]] int32_t getComponentSizes(int64_t* sizes);

    TG3ImageSource& getImageSource() const { return imageSource_; }
    TG3Container& getContainer() const { return imageSource_.getContainer(); }
    const TG3ImageInfo& getImageInfo() const override { return *info_; }
    TG3PlaneStore* getPlaneStore() const { return store_; }
    const TG3PlanesetPacket* getPlanesetPacket() const override { return planeset_; }

protected:
    TG3ImageSource& imageSource_;
    TG3PlaneStore* store_ = nullptr;
    std::unique_ptr<TG3ImageInfo> info_;
    const TG3PlanesetPacket* planeset_ = nullptr;
    // The image's lock, owned by its security packet in the container.
    ZVLock* lock_ = nullptr;
};

class TG3FileSimplePlaneSource final : public TG3PlaneSource {
public:
    // model: 2 full, 3 partial, 4 choose by the estimate.
    TG3FileSimplePlaneSource(TG3FileSimpleImageSource& imageSource, int32_t memoryModel);
    ~TG3FileSimplePlaneSource() override;

    // Builds the store, which scans the positions of the first subblocks and
    // the rest as decodes need them. 2004 when the stream cannot be
    // duplicated, 2005 for a planeset layout no reader knows.
    [[nodiscard]] int32_t open() override;
    // Planes that one step of the store's scan covers at least; before open.
    void setScanStepPlanes(uint64_t planes) { scanStepPlanes_ = planes; }
    // Stream buffers when TG3_USE_STREAM_BUFFERS is set (to anything).
    std::unique_ptr<TG3PlaneStoreClient> createClient() override;

    // The model decided at open.
    [[nodiscard]] int32_t getMemoryModel() const { return memoryModel_; }
    TG3FilePlaneStore* getFilePlaneStore() const { return fileStore_.get(); }

private:
    bool hasValue16() const;

    TG3FileSimpleImageSource& fileImageSource_;
    std::unique_ptr<TG3FilePlaneStore> fileStore_;
    int32_t memoryModel_;
    bool keepStreamOpen_ = false;
    uint64_t scanStepPlanes_ = TG3FilePlaneStore::kDefaultScanStepPlanes;
};

} // namespace Zenvarlabs
