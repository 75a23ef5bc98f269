/*
 * Holds the key that identifies a packet and converts it to and from the header bytes in front of
 * the packet's data. The second header byte gives the widths of the key fields and the length, and
 * decodeWidthCodes interprets it for reading and writing alike, which keeps the two in step.
 * Writing takes two calls: writeHeader leaves a placeholder length and reports its position, and
 * patchLength fills in the real one once the data size is known. Keys are compared in three ways:
 * matchesKey with wildcards, less over the key fields, and writesBefore for the packet order of a
 * file.
 */
#include "tessara/container/TG3PacketType.h"

#include "support/ZVBigEndian.h"
#include "tessara/common/TG3ByteIO.h"
#include "tessara/common/TG3KernelStatus.h"

#include <new>

namespace Zenvarlabs {

namespace {

// In the first header byte the low four bits are the type, this bit announces two version bytes,
// and the remaining three are reserved. A contents packet of major version 1 therefore starts with
// 0x46.
constexpr uint8_t kVersionBytesFlag = 0x40;
constexpr uint8_t kReservedFirstByteBits = 0x10 | 0x20 | 0x80;
// In the second byte, bits 7-6 code the subtype width, bits 5-4 the subindex width, and bits 1-0
// the length width. The auxiliary key and the image id need one bit each, because they are either
// absent or 4 bytes wide.
constexpr uint8_t kAuxiliaryFlag = 0x08;
constexpr uint8_t kImageIdFlag = 0x04;
constexpr uint8_t kEightByteLengthCode = 0x03;
// The placeholder a header carries until its length is patched.
constexpr uint64_t kPlaceholderLength = 4294967295u;

// Widths of the two-bit A and B codes: absent, 1, 2 or 4 bytes.
constexpr int kFieldWidths[4] = {0, 1, 2, 4};
// Widths of the two-bit length code.
constexpr int kLengthWidths[4] = {1, 2, 4, 8};

// Returns an index into kFieldWidths, not a byte count: 300 gives code 2, which is 2 bytes, and
// 70000 gives code 3, which is 4 bytes. Zero gives code 0 and takes no bytes, which loses nothing
// because readField returns 0 for an absent field.
uint8_t smallestWidthCode(uint32_t value) {
    if (value == 0) {
        return 0;
    }
    if (value <= 0xFF) {
        return 1;
    }
    if (value <= 0xFFFF) {
        return 2;
    }
    return 3;
}

[[nodiscard]] int32_t readField(ZVIOStreamInf& stream, int width, uint64_t* value) {
    uint8_t bytes[8];
    *value = 0;
    if (width == 0) {
        return 0;
    }
    const int32_t status = zvTG3ReadFully(stream, bytes, static_cast<uint64_t>(width));
    if (status != 0) {
        return status;
    }
    *value = zvReadBE(bytes, static_cast<std::size_t>(width));
    return 0;
}

[[nodiscard]] int32_t writeField(ZVIOStreamInf& stream, int width, uint64_t value) {
    uint8_t bytes[8];
    zvWriteBE(bytes, value, static_cast<std::size_t>(width));
    return zvTG3WriteFully(stream, bytes, static_cast<uint64_t>(width));
}

// The wildcard works from either side, so a stored key with an any field also matches a search for
// a specific value.
bool keyFieldMatches(uint32_t a, uint32_t b) {
    return a == kTG3KeyAny || b == kTG3KeyAny || a == b;
}

} // namespace

TG3PacketType::TG3PacketType(int32_t type, uint32_t subtype, uint32_t subindex, uint32_t imageId,
                             uint8_t majorVersion, uint8_t minorVersion)
    : type_(type), majorVersion_(majorVersion), minorVersion_(minorVersion), subtype_(subtype),
      subindex_(subindex), imageId_(imageId) {}

// Returns null when memory runs out instead of throwing. The auxiliary key and version bytes are
// copied along with the rest.
std::unique_ptr<DBObjectType> TG3PacketType::clone() const {
    auto* copy = new (std::nothrow) TG3PacketType(*this);
    if (copy != nullptr && !headerRead_) {
        copy->headerPosition_ = 0;
        copy->headerSize_ = 0;
    }
    return std::unique_ptr<DBObjectType>(copy);
}

bool TG3PacketType::matches(const DBObjectType& other) const {
    const auto* key = dynamic_cast<const TG3PacketType*>(&other);
    return key != nullptr && matchesKey(*key);
}

// The auxiliary key and version bytes take no part, so keys that differ only there match. A type
// of -1 becomes kTG3KeyAny in the cast and acts as a wildcard; type 0 does not.
bool TG3PacketType::matchesKey(const TG3PacketType& other) const {
    return keyFieldMatches(static_cast<uint32_t>(type_), static_cast<uint32_t>(other.type_)) &&
           keyFieldMatches(subtype_, other.subtype_) &&
           keyFieldMatches(subindex_, other.subindex_) && keyFieldMatches(imageId_, other.imageId_);
}

// Here kTG3KeyAny is an ordinary value, not a wildcard: as a subtype it sorts after all others,
// while a type of -1 sorts before type 0. Version bytes are ignored, so keys that differ only in
// them are equal in this order.
bool TG3PacketType::less(const TG3PacketType& other) const {
    if (type_ != other.type_) {
        return type_ < other.type_;
    }
    if (subtype_ != other.subtype_) {
        return subtype_ < other.subtype_;
    }
    if (subindex_ != other.subindex_) {
        return subindex_ < other.subindex_;
    }
    if (imageId_ != other.imageId_) {
        return imageId_ < other.imageId_;
    }
    return auxiliary_ < other.auxiliary_;
}

// This must add up to exactly what writeHeader emits, since the contents packet reserves its table
// space from it. With subtype 300, subindex 0, image id 1 and version 1.0 the sum is 2 + 2 + 0 + 8
// + 4 + 2 = 18 bytes.
int64_t TG3PacketType::getHeaderSize() const {
    int64_t size = 2 + kFieldWidths[smallestWidthCode(subtype_)] +
                   kFieldWidths[smallestWidthCode(subindex_)] + 8;
    if (auxiliary_ != 0) {
        size += 4;
    }
    if (imageId_ != 0) {
        size += 4;
    }
    if (majorVersion_ != 0 || minorVersion_ != 0) {
        size += 2;
    }
    return size;
}

// For subtype 300, subindex 0, image id 1 and no auxiliary key the byte is 0x80 | 0x04 | 0x03 =
// 0x87. The widths are decoded from the finished byte, so they are the ones a reader will derive
// from it. Null may be passed for a width that is not wanted.
uint8_t TG3PacketType::getWidthCodes(int* subtypeWidth, int* subindexWidth, int* imageIdWidth,
                                     int* auxiliaryWidth, int* lengthWidth) const {
    uint8_t second = static_cast<uint8_t>((smallestWidthCode(subtype_) << 6) |
                                          (smallestWidthCode(subindex_) << 4));
    if (auxiliary_ != 0) {
        second |= kAuxiliaryFlag;
    }
    if (imageId_ != 0) {
        second |= kImageIdFlag;
    }
    // The length is always given 8 bytes because the data size is unknown when the header is
    // written, and patchLength must be able to store any size without moving the data.
    second |= kEightByteLengthCode;
    decodeWidthCodes(second, subtypeWidth, subindexWidth, imageIdWidth, auxiliaryWidth,
                     lengthWidth);
    return second;
}

void TG3PacketType::decodeWidthCodes(uint8_t secondByte, int* subtypeWidth, int* subindexWidth,
                                     int* imageIdWidth, int* auxiliaryWidth, int* lengthWidth) {
    if (subtypeWidth != nullptr) {
        *subtypeWidth = kFieldWidths[(secondByte >> 6) & 3];
    }
    if (subindexWidth != nullptr) {
        *subindexWidth = kFieldWidths[(secondByte >> 4) & 3];
    }
    if (imageIdWidth != nullptr) {
        *imageIdWidth = (secondByte & kImageIdFlag) != 0 ? 4 : 0;
    }
    if (auxiliaryWidth != nullptr) {
        *auxiliaryWidth = (secondByte & kAuxiliaryFlag) != 0 ? 4 : 0;
    }
    if (lengthWidth != nullptr) {
        *lengthWidth = kLengthWidths[secondByte & 3];
    }
}

// The fields follow in a fixed order: subtype, subindex, auxiliary key, image id, version bytes,
// length. The auxiliary key comes before the image id, although its flag bit is the higher one.
// The key is filled in as the bytes arrive, so an early failure leaves it partly updated.
int32_t TG3PacketType::readHeader(ZVIOStreamInf& stream, uint64_t* dataLength) {
    headerRead_ = true;
    headerPosition_ = stream.tell();
    if (headerPosition_ < 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    uint8_t leading[2];
    int32_t status = zvTG3ReadFully(stream, leading, 2);
    if (status != 0) {
        return status;
    }
    type_ = leading[0] & 0x0F;
    const bool hasVersion = (leading[0] & kVersionBytesFlag) != 0;
    const bool reservedSet = (leading[0] & kReservedFirstByteBits) != 0;

    int subtypeWidth = 0;
    int subindexWidth = 0;
    int imageIdWidth = 0;
    int auxiliaryWidth = 0;
    int lengthWidth = 0;
    decodeWidthCodes(leading[1], &subtypeWidth, &subindexWidth, &imageIdWidth, &auxiliaryWidth,
                     &lengthWidth);

    uint64_t value = 0;
    if ((status = readField(stream, subtypeWidth, &value)) != 0) {
        return status;
    }
    subtype_ = static_cast<uint32_t>(value);
    if ((status = readField(stream, subindexWidth, &value)) != 0) {
        return status;
    }
    subindex_ = static_cast<uint32_t>(value);
    if ((status = readField(stream, auxiliaryWidth, &value)) != 0) {
        return status;
    }
    auxiliary_ = static_cast<uint32_t>(value);
    if ((status = readField(stream, imageIdWidth, &value)) != 0) {
        return status;
    }
    imageId_ = static_cast<uint32_t>(value);
    // The version is cleared first so that a reused key does not keep old bytes when the header
    // has none.
    majorVersion_ = 0;
    minorVersion_ = 0;
    if (hasVersion) {
        uint8_t version[2];
        if ((status = zvTG3ReadFully(stream, version, 2)) != 0) {
            return status;
        }
        majorVersion_ = version[0];
        minorVersion_ = version[1];
    }
    if ((status = readField(stream, lengthWidth, &value)) != 0) {
        return status;
    }
    *dataLength = value;

    const int64_t end = stream.tell();
    if (end < 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    // The size is measured from the stream rather than computed, because a file may use wider
    // fields or a shorter length than getHeaderSize assumes.
    headerSize_ = end - headerPosition_;
    // The header is read to its end first, so the stream stands after it.
    return reservedSet ? zvTG3Fail(ZVI_STS_TessaraKernel_BadVersion) : 0;
}

// The field order mirrors readHeader. The position is taken just before the length is written, so
// it points at the first of the 8 bytes that patchLength overwrites.
int32_t TG3PacketType::writeHeader(ZVIOStreamInf& stream, int64_t* lengthPosition) const {
    const bool hasVersion = majorVersion_ != 0 || minorVersion_ != 0;
    int subtypeWidth = 0;
    int subindexWidth = 0;
    int imageIdWidth = 0;
    int auxiliaryWidth = 0;
    int lengthWidth = 0;
    const uint8_t second =
        getWidthCodes(&subtypeWidth, &subindexWidth, &imageIdWidth, &auxiliaryWidth, &lengthWidth);
    const uint8_t leading[2] = {
        static_cast<uint8_t>((type_ & 0x0F) | (hasVersion ? kVersionBytesFlag : 0)), second};

    int32_t status = zvTG3WriteFully(stream, leading, 2);
    if (status == 0) {
        status = writeField(stream, subtypeWidth, subtype_);
    }
    if (status == 0) {
        status = writeField(stream, subindexWidth, subindex_);
    }
    if (status == 0) {
        status = writeField(stream, auxiliaryWidth, auxiliary_);
    }
    if (status == 0) {
        status = writeField(stream, imageIdWidth, imageId_);
    }
    if (status == 0 && hasVersion) {
        const uint8_t version[2] = {majorVersion_, minorVersion_};
        status = zvTG3WriteFully(stream, version, 2);
    }
    if (status != 0) {
        return status;
    }
    *lengthPosition = stream.tell();
    if (*lengthPosition < 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_WriteError);
    }
    return writeField(stream, lengthWidth, kPlaceholderLength);
}

int32_t TG3PacketType::patchLength(ZVIOStreamInf& stream, int64_t lengthPosition,
                                   uint64_t length) const {
    // The current position is saved and restored so that writing can go on after the packet's
    // data.
    const int64_t resume = stream.tell();
    if (resume < 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_IOError);
    }
    int32_t status = stream.seek(lengthPosition, ZVIO_SEEK_START);
    if (status != 0) {
        return status;
    }
    status = writeField(stream, 8, length);
    if (status != 0) {
        return status;
    }
    return stream.seek(resume, ZVIO_SEEK_START);
}

// Image id orders packets of one type and, planesets and contents aside, packets of different
// types too. An example order is contents, header 1, metadata 1, header 2, metadata 2, planeset 1,
// planeset 2. Pairs with no rule between them give false both ways and count as equal.
bool TG3PacketType::writesBefore(const TG3PacketType& x, const TG3PacketType& y) {
    if (x.type_ == y.type_) {
        if (x.imageId_ != y.imageId_) {
            return x.imageId_ < y.imageId_;
        }
        // The image properties record leads an image's metadata.
        constexpr uint32_t kPropertiesKind = 3;
        return x.type_ == kTG3PacketMetadata && x.subtype_ == kPropertiesKind &&
               y.subtype_ != kPropertiesKind;
    }
    if (x.type_ == kTG3PacketContents) {
        return true;
    }
    if (y.type_ == kTG3PacketContents) {
        return false;
    }
    if (x.imageId_ == y.imageId_) {
        // Within one image the header is tested before the metadata, so it wins against every type
        // left at this point; metadata then wins against all but the header.
        for (int32_t leading : {kTG3PacketHeader, kTG3PacketMetadata}) {
            if (x.type_ == leading) {
                return true;
            }
            if (y.type_ == leading) {
                return false;
            }
        }
    }
    if (x.type_ == kTG3PacketPlaneset) {
        return false;
    }
    if (y.type_ == kTG3PacketPlaneset) {
        return true;
    }
    return x.imageId_ < y.imageId_;
}

} // namespace Zenvarlabs
