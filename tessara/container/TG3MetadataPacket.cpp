/*
 * Holds one metadata packet as an owned byte block with its count, and moves it between memory and
 * a stream. Reading also remembers where the packet's data lay in the stream, which getDataRange()
 * reports afterwards. The bytes are not interpreted here, so other code has to parse them by the
 * packet's kind.
 */
#include "tessara/container/TG3MetadataPacket.h"

#include "tessara/common/TG3ByteIO.h"
#include "tessara/common/TG3KernelStatus.h"

#include <cstring>
#include <new>

namespace Zenvarlabs {

std::unique_ptr<DBObject> TG3MetadataPacket::clone() const {
    try {
        auto copy = std::make_unique<TG3MetadataPacket>(getType());
        // An empty packet has no block to copy, so the copy's pointer stays null too.
        if (count_ > 0) {
            copy->bytes_.reset(new uint8_t[count_]);
            std::memcpy(copy->bytes_.get(), bytes_.get(), count_);
        }
        copy->count_ = count_;
        return copy;
    } catch (...) {
        // Null says only that it failed; the record says why.
        (void)zvTG3FailFromException();
        return nullptr;
    }
}

int32_t TG3MetadataPacket::read(ZVIOStreamInf& stream, uint64_t dataLength) {
    // Taken before the count is read, so the remembered range starts at the count, not at the
    // first payload byte.
    const int64_t position = stream.tell();
    uint64_t length = 0;
    int32_t status = zvTG3ResolveDataLength(stream, dataLength, &length);
    if (status != 0) {
        return status;
    }
    positionKnown_ = true;
    dataPosition_ = position;
    dataLength_ = static_cast<int64_t>(length);

    TG3PacketReader reader(stream, length);
    uint32_t count = 0;
    if ((status = reader.readU32(count)) != 0 || (status = reader.checkCount(count, 1)) != 0) {
        return status;
    }
    std::unique_ptr<uint8_t[]> bytes;
    if (count > 0) {
        bytes.reset(new (std::nothrow) uint8_t[count]);
        if (!bytes) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
        }
        if ((status = reader.readBytes(bytes.get(), count)) != 0) {
            return status;
        }
    }
    // The members change only after a complete read, so a failed one keeps the earlier bytes and
    // count, though the data range may already be the new one.
    bytes_ = std::move(bytes);
    count_ = count;
    return 0;
}

int32_t TG3MetadataPacket::write(ZVIOStreamInf& stream, int64_t /*headerPosition*/) {
    TG3PacketWriter writer(stream);
    const int32_t status = writer.writeU32(count_);
    return status != 0 ? status : writer.writeBytes(bytes_.get(), count_);
}

// Equal counts are checked before the contents, so the comparison stays inside both blocks.
bool TG3MetadataPacket::equals(const TG3Packet& other) const {
    const auto* metadata = dynamic_cast<const TG3MetadataPacket*>(&other);
    return other.getTypeCode() == kTG3PacketMetadata && metadata != nullptr &&
           metadata->count_ == count_ &&
           zvTG3BytesEqualAsText(bytes_.get(), metadata->bytes_.get(), count_);
}

// The count must not exceed the block's size, since write() and clone() read that many bytes. The
// earlier block is freed, and the remembered data range stays as it was.
void TG3MetadataPacket::setBytes(uint8_t* bytes, uint32_t count) {
    bytes_.reset(bytes);
    count_ = count;
}

bool TG3MetadataPacket::getDataRange(int64_t* position, int64_t* length) const {
    if (!positionKnown_) {
        return false;
    }
    *position = dataPosition_;
    *length = dataLength_;
    return true;
}

void TG3MetadataPacket::setDataRange(int64_t position, int64_t length) {
    dataPosition_ = position;
    dataLength_ = length;
    positionKnown_ = true;
}

} // namespace Zenvarlabs
