/*
 * Keeps a list of the metadata keys found in a container and uses it as the gate for packet
 * lookups. init() fills the list from the database, and until it has run no descriptor counts as
 * present. A lookup checks the list, rebuilds the database key and fetches the packet. For image
 * properties, the packet's bytes go through a temporary memory stream into the record's own
 * reader, and the geographic bounds are merged from those records.
 */
#include "tessara/container/TG3MetadataDirectory.h"

#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatusData.h"
#include "tessara/common/TG3ByteIO.h"
#include "tessara/common/TG3KernelStatus.h"
#include "tessara/container/DBObjectProxy.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Zenvarlabs {

namespace {

// Kind, subkind and image go into the key's subtype, subindex and image id, the same fields init()
// reads back; the two mappings must stay in step.
TG3PacketType metadataKey(const TG3MetadataDesc& desc) {
    return TG3PacketType(kTG3PacketMetadata, static_cast<uint32_t>(desc.kind),
                         static_cast<uint32_t>(desc.subkind), static_cast<uint32_t>(desc.imageId),
                         0, 0);
}

[[nodiscard]] int32_t failure() {
    return zvReportStatus(ZVI_STS_Failure);
}

} // namespace

int32_t TG3MetadataDirectory::init() {
    // Clearing first makes a repeated init() replace the list instead of appending to it, and
    // leaves it empty when the search fails.
    list_.clear();
    TG3List<DBObjectProxy*> proxies;
    const TG3PacketType key(kTG3PacketMetadata, kTG3KeyAny, kTG3KeyAny, kTG3KeyAny, 255, 255);
    const int32_t status = container_.findObjects(key, &proxies);
    if (status != 0) {
        return status;
    }
    try {
        for (const DBObjectProxy* proxy : proxies) {
            // The cast is unchecked, so it relies on the proxies found here having a TG3PacketType
            // as their key.
            const auto& type = static_cast<const TG3PacketType&>(proxy->getType());
            list_.push_back(TG3MetadataDesc{static_cast<int32_t>(type.getSubtype()),
                                            static_cast<int32_t>(type.getSubindex()),
                                            static_cast<int32_t>(type.getImageId())});
        }
    } catch (...) {
        // A half-filled list would make packets that exist look absent, so it is dropped as a
        // whole.
        list_.clear();
        return zvTG3FailFromException();
    }
    return 0;
}

bool TG3MetadataDirectory::hasMetadata(const TG3MetadataDesc& desc) const {
    return std::find(list_.begin(), list_.end(), desc) != list_.end();
}

int32_t TG3MetadataDirectory::getMetadataPacket(const TG3MetadataDesc& desc,
                                                TG3MetadataPacket** packet) {
    *packet = nullptr;
    // The list changes only in init(), so a packet stored later is not found here until init()
    // runs again.
    if (!hasMetadata(desc)) {
        return failure();
    }
    DBObject* object = nullptr;
    const int32_t status = container_.findObject(metadataKey(desc), &object);
    if (status != 0) {
        return status;
    }
    *packet = dynamic_cast<TG3MetadataPacket*>(object);
    // A packet of another class turns into null in the cast, so on every failure the caller's
    // pointer is null.
    return *packet != nullptr ? 0 : zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
}

int32_t TG3MetadataDirectory::copyMetadataToStream(const TG3MetadataDesc& desc,
                                                   ZVIOStreamInf& stream) {
    TG3MetadataPacket* packet = nullptr;
    const int32_t status = getMetadataPacket(desc, &packet);
    if (status != 0) {
        return status;
    }
    return zvTG3WriteFully(stream, packet->getBytes(), packet->getByteCount());
}

int32_t TG3MetadataDirectory::readImageProperties(int32_t imageId, bool* found,
                                                  TG3ImageProperties* properties,
                                                  int32_t colorSpaceCode) {
    // Only subkind 0 is looked up; a record stored under another subkind counts as not found.
    const TG3MetadataDesc desc{kTG3MetadataImageProperties, 0, imageId};
    *found = hasMetadata(desc);
    if (!*found) {
        return 0;
    }
    std::unique_ptr<ZVIOStreamInf> memory(zvCreateDynamicMemStream());
    if (!memory) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_IOError);
    }
    int32_t status = copyMetadataToStream(desc, *memory);
    if (status != 0) {
        return status;
    }
    // Copying left the stream at its end, and the record is read from the current position
    // onwards, so without the rewind there would be nothing to read.
    if (memory->seek(0, ZVIO_SEEK_START) != 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_IOError);
    }
    status = properties->read(*memory, colorSpaceCode);
    // A memory stream already read: closing it cannot fail in a way that matters.
    (void)memory->close();
    return status;
}

// The result is a status, not a truth value: 0 means there is data. A descriptor that is not
// listed also ends in the general failure status, so a nonzero result does not tell why. A range
// at position 4096 with length 0 gives 1, as does a packet whose range was never set.
int32_t TG3MetadataDirectory::hasMetadataData(const TG3MetadataDesc& desc) {
    TG3MetadataPacket* packet = nullptr;
    const int32_t status = getMetadataPacket(desc, &packet);
    if (status != 0) {
        return status;
    }
    int64_t position = 0;
    int64_t length = 0;
    return packet->getDataRange(&position, &length) && position > 0 && length > 0 ? 0 : 1;
}

int32_t TG3MetadataDirectory::getGeoBounds(double* minX, double* maxY, double* maxX, double* minY,
                                           double* xResolution, double* yResolution) {
    bool first = true;
    for (const TG3ImageDesc& image : container_.getImageList()) {
        TG3ImageProperties record;
        bool found = false;
        // The bounds use only corners and resolutions; the code is passed because reading the
        // record's pixels needs a colour space.
        constexpr int32_t kMultispectralCode = 5;
        const int32_t status =
            readImageProperties(image.imageId, &found, &record, kMultispectralCode);
        if (status != 0) {
            return status;
        }
        if (!found) {
            return failure();
        }
        // Corners may come in either order and resolutions may be negative: first y 500, last y
        // 100 and y resolution -2 give bottom 100, top 500 and resolution 2.
        const double left = std::min(record.getFirstX(), record.getLastX());
        const double right = std::max(record.getFirstX(), record.getLastX());
        const double bottom = std::min(record.getFirstY(), record.getLastY());
        const double top = std::max(record.getFirstY(), record.getLastY());
        const double resX = std::fabs(record.getXResolution());
        const double resY = std::fabs(record.getYResolution());
        // The first image overwrites the outputs, so their incoming values never enter the minimum
        // or maximum. Later images widen the bounds and keep the smallest resolution. If a later
        // image fails, the outputs hold the bounds merged up to then.
        if (first) {
            *minX = left;
            *maxX = right;
            *minY = bottom;
            *maxY = top;
            *xResolution = resX;
            *yResolution = resY;
            first = false;
        } else {
            *minX = std::min(*minX, left);
            *maxX = std::max(*maxX, right);
            *minY = std::min(*minY, bottom);
            *maxY = std::max(*maxY, top);
            *xResolution = std::min(*xResolution, resX);
            *yResolution = std::min(*yResolution, resY);
        }
    }
    return 0;
}

} // namespace Zenvarlabs
