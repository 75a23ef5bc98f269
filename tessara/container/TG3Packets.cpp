/*
 * Implements the packets whose data is kept raw or merely located: the contents packet with its
 * table, the embedded TG2 range and the unknown packet. The contents packet owns the table stream
 * and lends it to its database, so attaching, detaching and replacing the stream must keep the
 * database's pointer current. Its table is written in two calls, the first reserving space and the
 * second filling it. The other two have no such state: one remembers where its bytes lie in the
 * stream, the other holds its own copy of them.
 */
#include "tessara/container/TG3Packets.h"

#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "tessara/common/TG3ByteIO.h"
#include "tessara/common/TG3KernelStatus.h"
#include "tessara/container/DB.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

// Contents packets: major version 0 carries no table, 1 carries one.
constexpr uint8_t kContentsWithoutTable = 0;
constexpr uint8_t kContentsWithTable = 1;
constexpr uint64_t kCompositeIdSize = 4;
constexpr uint32_t kCopyPiece = 65536;

} // namespace

// A zero byte found at the same place in both ends the comparison as equal: 41 00 01 and 41 00 02
// match over 3 bytes. With length 0 neither pointer is read, so both may be null.
bool zvTG3BytesEqualAsText(const uint8_t* a, const uint8_t* b, uint64_t length) {
    for (uint64_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
        if (a[i] == 0) {
            return true;
        }
    }
    return true;
}

// --- contents packet ---

std::unique_ptr<ZVIODynamicMemStream> TG3ContentsPacket::makeTableStream() {
    std::unique_ptr<ZVIODynamicMemStream> stream(zvCreateDynamicMemStream());
    if (!stream) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    return stream;
}

// A null database gives a packet that stands alone, which is how clone makes its copy.
TG3ContentsPacket::TG3ContentsPacket(const TG3PacketType& type, DB* database)
    : TG3Packet(type), tocStream_(makeTableStream()) {
    if (database != nullptr) {
        attachToDatabase(database);
    }
}

TG3ContentsPacket::~TG3ContentsPacket() {
    detachFromDatabase();
}

void TG3ContentsPacket::detachFromDatabase() {
    // The database must not keep a stream that dies with this packet.
    if (database_ != nullptr && database_->getTocStreamIfSet() == tocStream_.get()) {
        // The pointer is cleared only if it is this packet's stream; another contents packet may
        // have registered its own since, and that one must stay.
        database_->setTocStream(nullptr);
    }
    database_ = nullptr;
}

// Detaching first makes the former database drop the stream before another one takes it.
void TG3ContentsPacket::attachToDatabase(DB* database) {
    detachFromDatabase();
    database_ = database;
    if (database_ != nullptr) {
        database_->setTocStream(tocStream_.get());
    }
}

// Starts a write with an empty table stream, so that bytes left from a read or an earlier write do
// not end up in the new table. Setting reservedSize_ to 0 makes the next call of write the
// reserving one.
void TG3ContentsPacket::beginDatabaseWrite() {
    std::unique_ptr<ZVIODynamicMemStream> fresh(zvCreateDynamicMemStream());
    if (fresh) {
        // The pointer is saved because detachFromDatabase sets database_ to null. Detaching has to
        // come before the old stream is destroyed by the assignment below.
        DB* database = database_;
        detachFromDatabase();
        tocStream_ = std::move(fresh);
        attachToDatabase(database);
    }
    reservedSize_ = 0;
}

// The copy has the key and the composite image id, but an empty table stream and no database.
std::unique_ptr<DBObject> TG3ContentsPacket::clone() const {
    try {
        auto copy = std::make_unique<TG3ContentsPacket>(getType(), nullptr);
        copy->compositeImageId_ = compositeImageId_;
        return copy;
    } catch (...) {
        // Null says only that it failed; the record says why.
        (void)zvTG3FailFromException();
        return nullptr;
    }
}

// The composite image id takes the first 4 bytes, and with major version 1 the rest is the table.
// A length of 100 thus sends 96 bytes to the table stream.
int32_t TG3ContentsPacket::read(ZVIOStreamInf& stream, uint64_t dataLength) {
    uint64_t length = 0;
    int32_t status = zvTG3ResolveDataLength(stream, dataLength, &length);
    if (status != 0) {
        return status;
    }
    TG3PacketReader reader(stream, length);
    if ((status = reader.readI32(compositeImageId_)) != 0) {
        return status;
    }
    switch (getMajorVersion()) {
    case kContentsWithoutTable:
        return length == kCompositeIdSize ? 0 : zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    case kContentsWithTable: {
        uint8_t piece[kCopyPiece];
        // The table goes through a fixed buffer, so its length sets no buffer size: 99996 bytes
        // are copied as 65536 and then 34460.
        while (reader.remaining() > 0) {
            const auto count =
                static_cast<uint32_t>(std::min<uint64_t>(reader.remaining(), kCopyPiece));
            if ((status = reader.readBytes(piece, count)) != 0) {
                return status;
            }
            if ((status = zvTG3WriteFully(*tocStream_, piece, count)) != 0) {
                return status;
            }
        }
        return 0;
    }
    default:
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadVersion);
    }
}

// With a table this runs twice for one file. The first call reserves the space and returns
// NeedsRewrite, and the second, made with the stream back at the start of this packet's data,
// writes the id and the table.
int32_t TG3ContentsPacket::write(ZVIOStreamInf& stream, int64_t /*headerPosition*/) {
    TG3PacketWriter writer(stream);
    if (getMajorVersion() == kContentsWithoutTable) {
        return writer.writeI32(compositeImageId_);
    }
    if (reservedSize_ == 0) {
        if (database_ == nullptr) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
        }
        // One header per packet is counted, this packet's own included. For a contents key with
        // only version 1.0 set (12 bytes) and a header key with only image id 1 set (14 bytes),
        // the total is 4 + 12 + 14 = 30: the seek skips 29 bytes and one zero byte is written.
        int64_t reserved = static_cast<int64_t>(kCompositeIdSize);
        for (size_t i = 0; i < database_->getNumObjects(); ++i) {
            const auto& key = static_cast<const TG3PacketType&>(database_->getProxy(i)->getType());
            reserved += key.getHeaderSize();
        }
        // The reserved bytes must exist on the stream before the next packet.
        if (stream.seek(reserved - 1, ZVIO_SEEK_CURRENT) != 0) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_IOError);
        }
        const int32_t status = writer.writeU8(0);
        if (status != 0) {
            return status;
        }
        // The value is at least 4, so a nonzero reservedSize_ reliably marks the second call.
        // NeedsRewrite is returned without zvTG3Fail because it is a request to the caller, not an
        // error.
        reservedSize_ = reserved;
        return ZVI_STS_TessaraKernel_NeedsRewrite;
    }
    int32_t status = writer.writeI32(compositeImageId_);
    if (status != 0) {
        return status;
    }
    const uint32_t tableSize = tocStream_->getSize();
    // The table must fill the gap exactly: a longer one would run into the next packet, and a
    // shorter one would leave stray bytes before it.
    if (static_cast<uint64_t>(reservedSize_) - kCompositeIdSize != tableSize) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_WriteError);
    }
    status = writer.writeBytes(tocStream_->getData(), tableSize);
    if (status == 0) {
        // Clearing the size makes the next write reserve space again.
        reservedSize_ = 0;
    }
    return status;
}

// Only the composite image ids are compared; the tables and key fields may differ.
bool TG3ContentsPacket::equals(const TG3Packet& other) const {
    const auto* contents = dynamic_cast<const TG3ContentsPacket*>(&other);
    return other.getTypeCode() == kTG3PacketContents && contents != nullptr &&
           contents->compositeImageId_ == compositeImageId_;
}

// --- embedded TG2 packet ---

std::unique_ptr<DBObject> TG3TG2Packet::clone() const {
    try {
        auto copy = std::make_unique<TG3TG2Packet>(getType());
        copy->dataStart_ = dataStart_;
        copy->dataEnd_ = dataEnd_;
        return copy;
    } catch (...) {
        // Null says only that it failed; the record says why.
        (void)zvTG3FailFromException();
        return nullptr;
    }
}

// The data is not loaded. Only its range is recorded, with dataEnd_ just past the last byte: start
// 100 and length 50 give 100 to 150. The stream is left at the start of the data.
int32_t TG3TG2Packet::read(ZVIOStreamInf& stream, uint64_t dataLength) {
    uint64_t length = 0;
    const int32_t status = zvTG3ResolveDataLength(stream, dataLength, &length);
    if (status != 0) {
        return status;
    }
    const int64_t start = stream.tell();
    // The sum is checked by subtraction, since start + length could overflow int64_t before a
    // comparison saw it.
    if (start < 0 || length > static_cast<uint64_t>(INT64_MAX - start)) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    dataStart_ = start;
    dataEnd_ = start + static_cast<int64_t>(length);
    return 0;
}

// Always fails: the packet knows where its bytes were but does not hold them.
int32_t TG3TG2Packet::write(ZVIOStreamInf& /*stream*/, int64_t /*headerPosition*/) {
    return zvTG3Fail(ZVI_STS_TessaraKernel_NotReached);
}

// Positions are compared, not bytes, so the same TG2 data at another offset is unequal.
bool TG3TG2Packet::equals(const TG3Packet& other) const {
    const auto* tg2 = dynamic_cast<const TG3TG2Packet*>(&other);
    return other.getTypeCode() == kTG3PacketEmbeddedTG2 && tg2 != nullptr &&
           tg2->dataStart_ == dataStart_ && tg2->dataEnd_ == dataEnd_;
}

// --- unknown packet ---

std::unique_ptr<DBObject> TG3UnknownPacket::clone() const {
    try {
        auto copy = std::make_unique<TG3UnknownPacket>(getType());
        if (!copy->setData(bytes_.get(), length_)) {
            return nullptr;
        }
        return copy;
    } catch (...) {
        // Null says only that it failed; the record says why.
        (void)zvTG3FailFromException();
        return nullptr;
    }
}

int32_t TG3UnknownPacket::read(ZVIOStreamInf& stream, uint64_t dataLength) {
    uint64_t length = 0;
    int32_t status = zvTG3ResolveDataLength(stream, dataLength, &length);
    if (status != 0) {
        return status;
    }
    // length_ has 32 bits, so a longer packet is refused rather than cut short.
    if (length > UINT32_MAX) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_FormatError);
    }
    TG3PacketReader reader(stream, length);
    if ((status = reader.checkCount(length, 1)) != 0) {
        return status;
    }
    std::unique_ptr<uint8_t[]> bytes;
    if (length > 0) {
        bytes.reset(new (std::nothrow) uint8_t[length]);
        if (!bytes) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
        }
        if ((status = reader.readBytes(bytes.get(), length)) != 0) {
            return status;
        }
    }
    // The members change only after a complete read, so a failed one leaves the earlier data in
    // place. An empty packet ends up with a null pointer and length 0.
    bytes_ = std::move(bytes);
    length_ = static_cast<uint32_t>(length);
    return 0;
}

int32_t TG3UnknownPacket::write(ZVIOStreamInf& stream, int64_t /*headerPosition*/) {
    return TG3PacketWriter(stream).writeBytes(bytes_.get(), length_);
}

// The lengths must agree in full, but the bytes are compared as text, so differences after a
// shared zero byte do not count.
bool TG3UnknownPacket::equals(const TG3Packet& other) const {
    const auto* unknown = dynamic_cast<const TG3UnknownPacket*>(&other);
    return other.getTypeCode() == kTG3PacketUnknown && unknown != nullptr &&
           unknown->length_ == length_ &&
           zvTG3BytesEqualAsText(bytes_.get(), unknown->bytes_.get(), length_);
}

// The pointer still belongs to the packet and is valid until the next successful read or setData,
// or until the packet is destroyed.
void TG3UnknownPacket::getData(const uint8_t** bytes, uint32_t* length) const {
    *bytes = bytes_.get();
    *length = length_;
}

// The new bytes are copied before the old buffer is released, so the source may lie inside this
// packet's own data, and a failed allocation changes nothing. With length 0 the source is not read
// and may be null.
bool TG3UnknownPacket::setData(const uint8_t* bytes, uint32_t length) {
    std::unique_ptr<uint8_t[]> copy;
    if (length > 0) {
        copy.reset(new (std::nothrow) uint8_t[length]);
        if (!copy) {
            return false;
        }
        std::memcpy(copy.get(), bytes, length);
    }
    bytes_ = std::move(copy);
    length_ = length;
    return true;
}

} // namespace Zenvarlabs
