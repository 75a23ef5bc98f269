// The security packet of a locked TG3/TG4 image (type 5, keyed by the image
// id): two security bytes, the lock kind, the lock's kind fields and its key
// records. The packet keeps its bytes as read, so a database written back
// copies it byte for byte.
#pragma once

#include "support/ZVIODynamicMemStream.h"
#include "tessara/container/TG3Packets.h"
#include "tessara/lock/ZVLock.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class TG3SecurityPacket : public TG3Packet {
public:
    explicit TG3SecurityPacket(const TG3PacketType& type);
    ~TG3SecurityPacket() override;

    // A packet of the same key parsed from this one's bytes; null when they
    // do not parse.
    std::unique_ptr<DBObject> clone() const override;
    // 2001 read error, 2012 out of memory, 2005 for a lock that cannot be
    // made or read.
    [[nodiscard]] int32_t read(ZVIOStreamInf& stream, uint64_t dataLength) override;
    // The held bytes when read from a file, else the fields and the lock
    // body; 2002 on failure.
    [[nodiscard]] int32_t write(ZVIOStreamInf& stream, int64_t headerPosition) override;
    // Type 5 and the same two security bytes.
    bool equals(const TG3Packet& other) const override;

    ZVLock* getLock() const { return lock_; }
    // Prepares the lock for locking; false leaves the packet unchanged.
    bool setLock(ZVLock* lock, bool owned);

    ZVIODynamicMemStream* getRawData() const { return rawData_.get(); }
    void setRawData(std::unique_ptr<ZVIODynamicMemStream> stream) { rawData_ = std::move(stream); }

    [[nodiscard]] int32_t getSecurityByte1() const { return securityByte1_; }
    void setSecurityByte1(int32_t value) { securityByte1_ = value; }
    [[nodiscard]] int32_t getSecurityByte2() const { return securityByte2_; }
    void setSecurityByte2(int32_t value) { securityByte2_ = value; }

private:
    void dropLock();

    ZVLock* lock_ = nullptr;
    bool owned_ = false;
    int32_t securityByte1_ = 1;
    int32_t securityByte2_ = 1;
    std::unique_ptr<ZVIODynamicMemStream> rawData_;
};

} // namespace Zenvarlabs
