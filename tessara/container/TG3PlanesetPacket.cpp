/*
 * Parses, copies and compares the 10-byte planeset header, leaving the plane entries behind it in
 * the stream. Reading notes where the entries start and how many bytes they fill, so they can be
 * fetched later without parsing the header again. Writing hands the work to an attached plane
 * writer and then depends on the overridable position hook. Failures come back as status codes,
 * except in cloning, which returns null.
 */
#include "tessara/container/TG3PlanesetPacket.h"

#include "tessara/common/TG3ByteIO.h"
#include "tessara/common/TG3KernelStatus.h"

namespace Zenvarlabs {

// The data position and the plane writer keep their defaults in the copy, while the entry byte
// count is carried over.
std::unique_ptr<DBObject> TG3PlanesetPacket::clone() const {
    try {
        auto copy = std::make_unique<TG3PlanesetPacket>(getType());
        copy->subblockOrder_ = subblockOrder_;
        copy->planeLayout_ = planeLayout_;
        copy->dataSize_ = dataSize_;
        copy->entryBytes_ = entryBytes_;
        return copy;
    } catch (...) {
        // Null says only that it failed; the record says why.
        (void)zvTG3FailFromException();
        return nullptr;
    }
}

int32_t TG3PlanesetPacket::read(ZVIOStreamInf& stream, uint64_t dataLength) {
    if (getMajorVersion() != 0 || getMinorVersion() > 1) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadVersion);
    }
    uint64_t length = 0;
    int32_t status = zvTG3ResolveDataLength(stream, dataLength, &length);
    if (status != 0) {
        return status;
    }
    // The reader is bounded by the resolved length, so a packet declaring fewer than 10 bytes
    // fails here instead of reading into whatever follows it.
    TG3PacketReader reader(stream, length);
    uint8_t order = 0;
    uint8_t layout = 0;
    uint64_t size = 0;
    if ((status = reader.readU8(order)) != 0 || (status = reader.readU8(layout)) != 0 ||
        (status = reader.readU64(size)) != 0) {
        return status;
    }
    const int64_t position = stream.tell();
    if (position < 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    // Members change only after every read and the position query have succeeded, so a failed read
    // leaves the earlier values intact. With a resolved length of 1010, the header takes 10 bytes
    // and 1000 remain as entry bytes.
    subblockOrder_ = order;
    planeLayout_ = layout;
    dataSize_ = size;
    dataPosition_ = position;
    entryBytes_ = reader.remaining();
    return 0;
}

int32_t TG3PlanesetPacket::write(ZVIOStreamInf& stream, int64_t /*headerPosition*/) {
    if (planeWriter_ == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_NotReached);
    }
    int32_t status = planeWriter_->writePlanes(stream);
    if (status != 0) {
        return status;
    }
    const int64_t position = stream.tell();
    if (position < 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_WriteError);
    }
    // The writer's finish step runs only when the position hook returns 0. The hook in this class
    // always fails, so finish is reached only through an override.
    status = setDataPosition(position);
    return status != 0 ? status : planeWriter_->finish();
}

// Data position and entry byte count are left out, so equal headers at different file offsets
// still match.
bool TG3PlanesetPacket::equals(const TG3Packet& other) const {
    const auto* planeset = dynamic_cast<const TG3PlanesetPacket*>(&other);
    return other.getTypeCode() == kTG3PacketPlaneset && planeset != nullptr &&
           planeset->subblockOrder_ == subblockOrder_ && planeset->planeLayout_ == planeLayout_ &&
           planeset->dataSize_ == dataSize_;
}

int32_t TG3PlanesetPacket::setDataPosition(int64_t /*position*/) {
    return zvTG3Fail(ZVI_STS_TessaraKernel_NotReached);
}

} // namespace Zenvarlabs
