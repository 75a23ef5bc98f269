// The header packet (type 1) of one TG3/TG4 image: size, levels, bands,
// subblock size, data type, colour space, sample range, optional placement in
// a composite, lock state and optional per-band quantisation.
#pragma once

#include "tessara/common/TG3ImageInfo.h"
#include "tessara/container/TG3Packets.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

// Header flag bits.
constexpr uint64_t kTG3HeaderFlagNew = 0x2;
constexpr uint64_t kTG3HeaderFlagOptimizable = 0x4;
constexpr uint64_t kTG3HeaderFlagLocked = 0x8;
constexpr uint64_t kTG3HeaderFlagKeyWidth2 = 0x10;
constexpr uint64_t kTG3HeaderFlagKeyWidth1 = 0x20;
constexpr uint64_t kTG3HeaderFlagPlacement = 0x8000;
// Set when plane entries carry a 16-bit value field (kTG3HeaderFlagPlaneValue16).
constexpr uint64_t kTG3HeaderFlag0x10000 = 0x10000;
constexpr uint64_t kTG3HeaderFlagPending = 0x20000;
constexpr uint64_t kTG3HeaderFlagQuantisation = 0x40000;
constexpr uint64_t kTG3HeaderReservedFlags = 0x1 | 0x40 | 0x7F00 | ~uint64_t{0x7FFFF};

class TG3HeaderPacket : public TG3Packet {
public:
    // No image info, flags 2, not pending.
    explicit TG3HeaderPacket(const TG3PacketType& type);

    std::unique_ptr<DBObject> clone() const override;
    // 2006 for reserved flags (checked first) or a pending flag on file;
    // 2028 for a zero or negative size, zero bands or subblock size, planes
    // per band other than 32, or a placement that is empty or negative;
    // 2027 above 62 levels; 2005 for a packet shorter than its fields.
    [[nodiscard]] int32_t read(ZVIOStreamInf& stream, uint64_t dataLength) override;
    // 2014 for a pending header.
    [[nodiscard]] int32_t write(ZVIOStreamInf& stream, int64_t headerPosition) override;
    bool equals(const TG3Packet& other) const override;

    const TG3ImageInfo* getImageInfo() const { return info_; }
    // Keeps the pointer (owned when the flag says so) and recomputes the flags.
    void setImageInfo(TG3ImageInfo* info, bool owned);
    void updateFlags();
    void setFlag0x10000(bool on);
    bool hasFlag0x10000() const { return (flags_ & kTG3HeaderFlag0x10000) != 0; }
    void setPending(bool pending);
    bool isPending() const { return pending_; }
    uint64_t getFlags() const { return flags_; }

    // Type 1, subtype and subindex 0, the image id; minor version 1 with
    // direct coding of the data type, else 0 (the legacy coding).
    static TG3PacketType makeKey(int32_t imageId, bool directCoding);

private:
    bool storesDirectDataType() const { return getMajorVersion() != 0 || getMinorVersion() != 0; }

    std::unique_ptr<TG3ImageInfo> ownedInfo_;
    TG3ImageInfo* info_ = nullptr;
    bool pending_ = false;
    uint64_t flags_ = kTG3HeaderFlagNew;
};

} // namespace Zenvarlabs
