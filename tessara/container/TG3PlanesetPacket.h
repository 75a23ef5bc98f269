// The planeset packet (type 4) of an image: a 10-byte header (subblock order,
// plane layout, data size) in front of the coded plane data. Only the header
// is read; the plane data stay in the file until the plane store asks.
#pragma once

#include "tessara/container/TG3Packets.h"

#include <cstdint>

namespace Zenvarlabs {

// Writes the plane data of a planeset packet; part of the encoding side.
class TG3PlaneWriter {
public:
    virtual ~TG3PlaneWriter() = default;
    [[nodiscard]] virtual int32_t writePlanes(ZVIOStreamInf& stream) = 0;
    [[nodiscard]] virtual int32_t finish() = 0;
};

class TG3PlanesetPacket : public TG3Packet {
public:
    static constexpr int64_t kHeaderSize = 10;

    explicit TG3PlanesetPacket(const TG3PacketType& type) : TG3Packet(type) {}

    // Same key, order, layout and data size; no data position, no writer.
    std::unique_ptr<DBObject> clone() const override;
    // 2006 unless the key's versions are major 0 and minor 0 or 1.
    [[nodiscard]] int32_t read(ZVIOStreamInf& stream, uint64_t dataLength) override;
    // Not supported in this system (the data position cannot be set): 2014,
    // or the plane writer's failure.
    [[nodiscard]] int32_t write(ZVIOStreamInf& stream, int64_t headerPosition) override;
    bool equals(const TG3Packet& other) const override;
    [[nodiscard]] virtual int32_t setDataPosition(int64_t position);

    [[nodiscard]] int32_t getSubblockOrder() const { return subblockOrder_; }
    [[nodiscard]] int32_t getPlaneLayout() const { return planeLayout_; }
    uint64_t getDataSize() const { return dataSize_; }
    int64_t getDataPosition() const { return dataPosition_; }
    // Bytes of plane entries after the 10-byte header, as the packet's
    // length declares them (0 before the packet is read).
    uint64_t getEntryBytes() const { return entryBytes_; }
    void setPlaneWriter(TG3PlaneWriter* writer) { planeWriter_ = writer; }

private:
    int32_t subblockOrder_ = 0;
    int32_t planeLayout_ = 5;
    uint64_t dataSize_ = 0;
    int64_t dataPosition_ = 0;
    uint64_t entryBytes_ = 0;
    TG3PlaneWriter* planeWriter_ = nullptr;
};

} // namespace Zenvarlabs
