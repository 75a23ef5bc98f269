// The type key of a TG3/TG4 packet and the byte format of packet headers.
#pragma once

#include "tessara/container/DBObject.h"

#include <cstdint>

namespace Zenvarlabs {

// Packet types (4 bits on file).
enum TG3PacketTypeCode : int32_t {
    kTG3PacketUnknown = 0,
    kTG3PacketHeader = 1,
    kTG3PacketMetadata = 2,
    kTG3PacketPlaneset = 4,
    kTG3PacketSecurity = 5,
    kTG3PacketContents = 6,
    kTG3PacketEmbeddedTG2 = 7,
};

// A key field holding this value matches anything.
constexpr uint32_t kTG3KeyAny = 0xFFFFFFFFu;

class TG3PacketType : public DBObjectType {
public:
    // Every key field 0.
    TG3PacketType() = default;
    TG3PacketType(int32_t type, uint32_t subtype, uint32_t subindex, uint32_t imageId,
                  uint8_t majorVersion, uint8_t minorVersion);

    // The header position and size travel only when a header was read.
    std::unique_ptr<DBObjectType> clone() const override;
    // Type, subtype, subindex and image id agree wherever neither side is any.
    bool matches(const DBObjectType& other) const override;
    [[nodiscard]] int32_t readHeader(ZVIOStreamInf& stream, uint64_t* dataLength) override;
    [[nodiscard]] int32_t patchLength(ZVIOStreamInf& stream, int64_t lengthPosition,
                                      uint64_t length) const override;
    [[nodiscard]] int32_t writeHeader(ZVIOStreamInf& stream,
                                      int64_t* lengthPosition) const override;

    bool matchesKey(const TG3PacketType& other) const;
    // Order on type (signed), then subtype, subindex, image id and the
    // auxiliary key (unsigned).
    bool less(const TG3PacketType& other) const;
    // Bytes the header takes when written.
    int64_t getHeaderSize() const;
    // The second header byte a writer produces; the length width is always 8.
    uint8_t getWidthCodes(int* subtypeWidth, int* subindexWidth, int* imageIdWidth,
                          int* auxiliaryWidth, int* lengthWidth) const;
    static void decodeWidthCodes(uint8_t secondByte, int* subtypeWidth, int* subindexWidth,
                                 int* imageIdWidth, int* auxiliaryWidth, int* lengthWidth);
    // The order in which a file's packets are written: the contents packet
    // first, per image its header and metadata, all planesets last.
    static bool writesBefore(const TG3PacketType& x, const TG3PacketType& y);

    [[nodiscard]] int32_t getType() const { return type_; }
    uint32_t getSubtype() const { return subtype_; }
    uint32_t getSubindex() const { return subindex_; }
    uint32_t getImageId() const { return imageId_; }
    uint32_t getAuxiliaryKey() const { return auxiliary_; }
    uint8_t getMajorVersion() const { return majorVersion_; }
    uint8_t getMinorVersion() const { return minorVersion_; }
    bool wasHeaderRead() const { return headerRead_; }
    int64_t getHeaderPosition() const { return headerPosition_; }
    int64_t getReadHeaderSize() const { return headerSize_; }

    void setType(int32_t type) { type_ = type; }
    void setSubtype(uint32_t value) { subtype_ = value; }
    void setSubindex(uint32_t value) { subindex_ = value; }
    void setImageId(uint32_t value) { imageId_ = value; }
    void setAuxiliaryKey(uint32_t value) { auxiliary_ = value; }
    void setVersion(uint8_t major, uint8_t minor) {
        majorVersion_ = major;
        minorVersion_ = minor;
    }

private:
    int32_t type_ = 0;
    uint8_t majorVersion_ = 0;
    uint8_t minorVersion_ = 0;
    uint32_t subtype_ = 0;
    uint32_t subindex_ = 0;
    uint32_t imageId_ = 0;
    uint32_t auxiliary_ = 0;
    bool headerRead_ = false;
    int64_t headerPosition_ = 0;
    int64_t headerSize_ = 0;
};

} // namespace Zenvarlabs
