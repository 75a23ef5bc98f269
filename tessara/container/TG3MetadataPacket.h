// A metadata packet (type 2): a 4-byte count and that many bytes, whose
// meaning the metadata kind (the key's subtype) gives.
#pragma once

#include "tessara/container/TG3Packets.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

// Metadata kinds (the subtype of the key).
enum TG3MetadataKind : int32_t {
    kTG3MetadataClassical = 1,
    kTG3MetadataImageProperties = 3,
    kTG3MetadataXmp = 4,
    kTG3MetadataExif = 5,
    kTG3MetadataIccProfile = 6,
    kTG3MetadataPhotoshop = 7,
};

class TG3MetadataPacket : public TG3Packet {
public:
    explicit TG3MetadataPacket(const TG3PacketType& type) : TG3Packet(type) {}

    // A copy of the key and bytes; the data position stays unknown.
    std::unique_ptr<DBObject> clone() const override;
    // 2005 for a count that the packet cannot hold (checked before anything
    // is allocated), 2001 for a short read.
    [[nodiscard]] int32_t read(ZVIOStreamInf& stream, uint64_t dataLength) override;
    [[nodiscard]] int32_t write(ZVIOStreamInf& stream, int64_t headerPosition) override;
    bool equals(const TG3Packet& other) const override;

    const uint8_t* getBytes() const { return bytes_.get(); }
    uint32_t getByteCount() const { return count_; }
    // Takes ownership of a new[] block.
    void setBytes(uint8_t* bytes, uint32_t count);
    // False while the position is unknown.
    bool getDataRange(int64_t* position, int64_t* length) const;
    void setDataRange(int64_t position, int64_t length);

private:
    uint32_t count_ = 0;
    std::unique_ptr<uint8_t[]> bytes_;
    int64_t dataPosition_ = -1;
    int64_t dataLength_ = -1;
    bool positionKnown_ = false;
};

} // namespace Zenvarlabs
