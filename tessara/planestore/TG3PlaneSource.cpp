/*
 * Opens the planes of one image in a container and hands out clients that read them. Opening finds
 * the planeset and any lock, settles the memory model and gives the position store a reader for
 * its scan; each client then gets a reader on its own stream duplicate. createClient returns null
 * until the store exists, so open comes first. The memory estimate that helps choose the model can
 * also be asked for on its own, and band sizes come from walking the planes through such a client.
 */
#include "tessara/planestore/TG3PlaneSource.h"

#include "tessara/common/TG3SubblockIter.h"
#include "tessara/container/TG3HeaderPacket.h"
#include "tessara/container/TG3SecurityPacket.h"
#include "tessara/planestore/TG3FilePlaneReader.h"
#include "tessara/planestore/TG3PlaneInfoTool.h"
#include "tessara/planestore/TG3PlaneStoreStatus.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

constexpr uint64_t kFixedBytes = 11814;
constexpr double kPlanesPerBand = 32.0;

[[nodiscard]] int32_t findPlaneset(TG3Container& container, int32_t imageId,
                                   const TG3PlanesetPacket** planeset) {
    *planeset = nullptr;
    DBObject* object = nullptr;
    const TG3PacketType key(kTG3PacketPlaneset, kTG3KeyAny, kTG3KeyAny,
                            static_cast<uint32_t>(imageId), 0, 0);
    const int32_t status = container.findObject(key, &object);
    if (status != 0) {
        return status;
    }
    *planeset = dynamic_cast<const TG3PlanesetPacket*>(object);
    // An object of another type under the planeset key is reported as a bad context, with the
    // output left null.
    return *planeset != nullptr ? 0 : zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
}

// The lock of the image's security packet; null when there is none. A
// packet that cannot be read fails (2005 for an unknown lock kind).
[[nodiscard]] int32_t findLock(TG3Container& container, int32_t imageId, ZVLock** lock) {
    *lock = nullptr;
    const TG3PacketType key(kTG3PacketSecurity, kTG3KeyAny, kTG3KeyAny,
                            static_cast<uint32_t>(imageId), 0, 0);
    // The list is fetched first so that a missing packet gives a null lock and status 0, while a
    // packet that is there but cannot be read still fails through findObject.
    TG3List<DBObjectProxy*> proxies;
    int32_t status = container.findObjects(key, &proxies);
    if (status != 0 || proxies.empty()) {
        return status;
    }
    DBObject* object = nullptr;
    if ((status = container.findObject(key, &object)) != 0) {
        return status;
    }
    const auto* packet = dynamic_cast<const TG3SecurityPacket*>(object);
    *lock = packet != nullptr ? packet->getLock() : nullptr;
    return 0;
}

// Adds the length of every present plane to its band's total.
class ComponentSizeCounter final : public TG3PlaneInfoTool::PlaneVisitor {
public:
    // Adds to whatever the array holds and never zeroes it, so the caller passes a zeroed array
    // with one element per selected band.
    explicit ComponentSizeCounter(int64_t* sizes) : sizes_(sizes) {}
    [[nodiscard]] int32_t visit(const TG3PlaneDesc& desc, const TG3SubblockPlane& record) override {
        if (record.flags >= TG3SubblockPlane::kPresent) {
            sizes_[desc.band] += record.length;
        }
        return 0;
    }

private:
    int64_t* sizes_;
};

} // namespace

// The first term grows with the number of planes, the second with the data per band; no bands
// counts as one, which avoids dividing by zero. For 100 subblocks, 3 bands and 3000000 data bytes:
// 76800 + 3400000 + 11814 = 3488614.
uint64_t zvTG3EstimateMemoryUsage(const TG3ImageInfo& info, uint64_t dataSize) {
    const double bands = info.numBands == 0 ? 1.0 : static_cast<double>(info.numBands);
    const double estimate =
        kPlanesPerBand * static_cast<double>(info.getTotalSubblockCount()) * bands * 8.0 +
        static_cast<double>(dataSize) * 3.4 / bands;
    constexpr double kLimit = 18446744073709551616.0; // 2^64
    // Converting a double of 2^64 or more to uint64_t is undefined, so such estimates saturate
    // before the cast. The negated test also catches NaN, and the margin outweighs rounding, as
    // doubles just below 2^64 lie 2048 apart.
    if (!(estimate < kLimit - static_cast<double>(kFixedBytes) * 2)) {
        return UINT64_MAX;
    }
    const uint64_t truncated = static_cast<uint64_t>(std::trunc(estimate));
    return truncated > UINT64_MAX - kFixedBytes ? UINT64_MAX : truncated + kFixedBytes;
}

int32_t zvTG3EstimateContainerMemoryUsage(TG3Container& container, int32_t imageId,
                                          uint64_t* bytes) {
    *bytes = 0;
    DBObject* object = nullptr;
    const TG3PacketType key(kTG3PacketHeader, kTG3KeyAny, kTG3KeyAny,
                            static_cast<uint32_t>(imageId), 0, 0);
    int32_t status = container.findObject(key, &object);
    if (status != 0) {
        return status;
    }
    const auto* header = dynamic_cast<const TG3HeaderPacket*>(object);
    if (header == nullptr || header->getImageInfo() == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    const TG3PlanesetPacket* planeset = nullptr;
    if ((status = findPlaneset(container, imageId, &planeset)) != 0) {
        return status;
    }
    *bytes = zvTG3EstimateMemoryUsage(*header->getImageInfo(), planeset->getDataSize());
    return 0;
}

// The variable overrides the model passed in, and "default" hands even an explicit choice back to
// the size test in open. Only the beginning is compared, case-sensitively, so "partially" counts
// as partial; other text keeps the argument.
int32_t zvTG3MemoryModelFromEnvironment(int32_t model) {
    const char* value = std::getenv("ZV_TG3_MEMORY_MODEL");
    if (value == nullptr) {
        return model;
    }
    if (std::strncmp(value, "partial", 6) == 0) {
        return kTG3MemoryModelPartial;
    }
    if (std::strncmp(value, "full", 4) == 0) {
        return kTG3MemoryModelFull;
    }
    if (std::strncmp(value, "default", 7) == 0) {
        return kTG3MemoryModelDefault;
    }
    return model;
}

// ---- base ----

int32_t TG3PlaneSource::open() {
    int32_t status = findPlaneset(getContainer(), imageSource_.getImageId(), &planeset_);
    if (status != 0) {
        return status;
    }
    try {
        // Readers and the store are built on this object by reference, so it must stay in place
        // while they live.
        info_ = std::make_unique<TG3ImageInfo>(imageSource_.getImageInfo());
    } catch (...) {
        return zvTG3FailFromException();
    }
    // A locked image without a security packet opens; its planes are then
    // refused one by one (2011).
    return info_->locked ? findLock(getContainer(), imageSource_.getImageId(), &lock_) : 0;
}

// Needs an opened source, since the tool asks it for a client. Planes are read without decryption
// because only flags and lengths are used.
int32_t TG3PlaneSource::getComponentSizes(int64_t* sizes) {
    TG3PlaneInfoTool tool;
    const int32_t status = tool.init(*this);
    if (status != 0) {
        return status;
    }
    ComponentSizeCounter counter(sizes);
    return tool.visitPlanes(counter, false);
}

// ---- file plane source ----

TG3FileSimplePlaneSource::TG3FileSimplePlaneSource(TG3FileSimpleImageSource& imageSource,
                                                   int32_t memoryModel)
    : TG3PlaneSource(imageSource), fileImageSource_(imageSource), memoryModel_(memoryModel) {}

TG3FileSimplePlaneSource::~TG3FileSimplePlaneSource() {
    // Drops the store, and with it the scan reader that refers to info_, while the base class
    // members still exist.
    fileStore_.reset();
}

// Must match how the entries were written, since it shifts every body: 100 data bytes with a
// 16-byte key index take 118 bytes with value16 and 116 without.
bool TG3FileSimplePlaneSource::hasValue16() const {
    const TG3HeaderPacket* header = imageSource_.getHeaderPacket();
    return header != nullptr && (header->getFlags() & kTG3HeaderFlagPlaneValue16) != 0;
}

int32_t TG3FileSimplePlaneSource::open() {
    auto& container = static_cast<TG3FileSimpleContainer&>(fileImageSource_.getContainer());
    int32_t status = container.openStream();
    if (status != 0) {
        return status;
    }
    status = TG3PlaneSource::open();
    // The container's stream is needed only for the packet lookups, and is closed even when they
    // fail; the lookup's status then takes precedence.
    const int32_t closed = container.closeStream();
    if (status != 0 || closed != 0) {
        return status != 0 ? status : closed;
    }
    // The plane readers' duplicates follow the container's stream usage.
    keepStreamOpen_ = container.keepsStreamOpen();
    std::unique_ptr<ZVIOStreamInf> scanStream = container.duplicateStream();
    if (scanStream == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_IOError);
    }

    int32_t model = zvTG3MemoryModelFromEnvironment(memoryModel_);
    if (model == kTG3MemoryModelDefault) {
        model =
            zvTG3EstimateMemoryUsage(*info_, planeset_->getDataSize()) >= kTG3PartialModelThreshold
                ? kTG3MemoryModelPartial
                : kTG3MemoryModelFull;
    }
    // Reading forward along a row exists only for data-first planesets in
    // the pipe order.
    if (model == kTG3MemoryModelPartial &&
        (planeset_->getSubblockOrder() != TG3SubblockIter::kPipeOrder ||
         planeset_->getPlaneLayout() != kTG3PlaneLayoutDataFirst ||
         planeset_->getMajorVersion() != 0)) {
        // This also overrides a partial model asked for by the caller or the environment, not just
        // one chosen by size.
        model = kTG3MemoryModelFull;
    }
    memoryModel_ = model;

    fileStore_.reset(new (std::nothrow) TG3FilePlaneStore(*info_, model));
    if (!fileStore_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    store_ = fileStore_.get();
    const int32_t layout = planeset_->getPlaneLayout();
    // create returns null for an unknown layout as well as for lack of memory. Testing the layout
    // first keeps the two apart, so a null below can be reported as out of memory.
    if (layout != kTG3PlaneLayoutInterleaved && layout != kTG3PlaneLayoutDataFirst) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_FormatError);
    }
    std::unique_ptr<TG3FilePlaneReader> scanReader =
        TG3FilePlaneReader::create(*info_, *planeset_, scanStream.get(), true, hasValue16(),
                                   info_->keyIndexWidth, keepStreamOpen_, false);
    if (!scanReader) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    // The reader owns the stream from here on. Releasing it only after create succeeded means the
    // early returns above still free it, and nothing frees it twice.
    scanStream.release();
    // The store keeps the reader: its scan goes on as decodes ask for
    // subblocks further on.
    return fileStore_->init(std::move(scanReader), scanStepPlanes_);
}

// Each client has its own stream and reader, so clients do not move each other's read position,
// but all share the store and info_ and must not outlive this source.
std::unique_ptr<TG3PlaneStoreClient> TG3FileSimplePlaneSource::createClient() {
    if (!fileStore_ || !info_ || planeset_ == nullptr) {
        return nullptr;
    }
    auto& container = static_cast<TG3FileSimpleContainer&>(fileImageSource_.getContainer());
    std::unique_ptr<ZVIOStreamInf> duplicate = container.duplicateStream();
    if (!duplicate) {
        return nullptr;
    }
    // Only the variable's presence counts: setting it to 0 turns the buffers on as well.
    const bool buffers = std::getenv("TG3_USE_STREAM_BUFFERS") != nullptr;
    std::unique_ptr<TG3FilePlaneReader> reader =
        TG3FilePlaneReader::create(*info_, *planeset_, duplicate.get(), true, hasValue16(),
                                   info_->keyIndexWidth, keepStreamOpen_, buffers);
    if (!reader) {
        return nullptr;
    }
    duplicate.release();
    try {
        // The band selection's bits can fail to allocate.
        auto client =
            std::make_unique<TG3FilePlaneStoreClient>(*fileStore_, *info_, std::move(reader));
        client->setLock(lock_);
        return client;
    } catch (...) {
        // Null says only that it failed; the record says why.
        (void)zvTG3FailFromException();
        return nullptr;
    }
}

} // namespace Zenvarlabs
