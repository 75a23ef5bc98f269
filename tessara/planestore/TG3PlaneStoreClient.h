// What a decoder holds to read coded planes: the store, the band selection
// and the image's lock state. readSubblockPlanes is called by the decoder's
// serial subblock-reading stage for every subblock it needs.
#pragma once

#include "core/ZVIPixel.h"
#include "core/ZVIScene.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/container/TG3BandSelection.h"
#include "tessara/planestore/TG3FilePlaneReader.h"
#include "tessara/planestore/TG3PlaneStore.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class ZVLock;

class TG3PlaneStoreClient {
public:
    // Every band of the image selected.
    TG3PlaneStoreClient(TG3PlaneStore& store, const TG3ImageInfo& info);
    virtual ~TG3PlaneStoreClient() = default;
    TG3PlaneStoreClient(const TG3PlaneStoreClient&) = delete;
    TG3PlaneStoreClient& operator=(const TG3PlaneStoreClient&) = delete;

    virtual bool hasSubblock(int subband, uint32_t index) const = 0;
    virtual bool hasAnySubblock(int subband, uint32_t first, uint32_t last) const = 0;
    virtual uint32_t countSubblocks(int subband, uint32_t first, uint32_t last) const = 0;
    virtual bool needsCacheRelease(const ZVIPixel& pixelProps, const ZVIScene& scene) const;
    // records: selected bands x 32.
    [[nodiscard]] virtual int32_t readSubblock(int subband, uint32_t index,
                                               TG3SubblockPlane* records) = 0;
    // Around a batch of reads when the container does not keep its stream
    // open.
    [[nodiscard]] virtual int32_t openStream() { return 0; }
    [[nodiscard]] virtual int32_t closeStream() { return 0; }

    // The decoder's read: plane p of the k-th selected band (bands in
    // increasing order) at k x 32 + p. With the decrypt flag a locked image's
    // planes are deciphered through its lock (2011 without a lock or with a
    // wrong or missing password).
    [[nodiscard]] int32_t readSubblockPlanes(int subband, uint32_t index, TG3SubblockPlane* records,
                                             bool decrypt);

    TG3BandSelection& getBandSelection() { return selection_; }
    const TG3ImageInfo& getImageInfo() const { return info_; }
    // The lock of the image's security packet (not owned); null when it has
    // none.
    void setLock(ZVLock* lock) { lock_ = lock; }
    ZVLock* getLock() const { return lock_; }

protected:
    TG3PlaneStore& store_;
    const TG3ImageInfo& info_;
    TG3BandSelection selection_;
    ZVLock* lock_ = nullptr;
};

class TG3FilePlaneStoreClient final : public TG3PlaneStoreClient {
public:
    // The client owns the reader.
    TG3FilePlaneStoreClient(TG3FilePlaneStore& store, const TG3ImageInfo& info,
                            std::unique_ptr<TG3FilePlaneReader> reader);

    bool hasSubblock(int subband, uint32_t index) const override;
    bool hasAnySubblock(int subband, uint32_t first, uint32_t last) const override;
    uint32_t countSubblocks(int subband, uint32_t first, uint32_t last) const override;
    [[nodiscard]] int32_t readSubblock(int subband, uint32_t index,
                                       TG3SubblockPlane* records) override;

    [[nodiscard]] int32_t openStream() override { return reader_->openStream(); }
    [[nodiscard]] int32_t closeStream() override { return reader_->closeStream(); }

private:
    TG3FilePlaneStore& fileStore_;
    std::unique_ptr<TG3FilePlaneReader> reader_;
};

} // namespace Zenvarlabs
