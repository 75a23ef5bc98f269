/*
 * Converts an image's header packet between its byte form and a TG3ImageInfo. The 64-bit flags
 * come first and decide which optional blocks follow the fixed fields: placement, then
 * quantisation. Some flag bits mirror the image info and are recomputed by updateFlags, while the
 * others belong to the packet and are carried along. The info is either owned by the packet or
 * borrowed from the caller; info_ points to it in both cases.
 */
#include "tessara/container/TG3HeaderPacket.h"

#include "tessara/common/TG3ByteIO.h"
#include "tessara/common/TG3FileCodes.h"
#include "tessara/common/TG3KernelStatus.h"

#include <cmath>
#include <new>

namespace Zenvarlabs {

namespace {

// The one value that readImageFields accepts for planes per band.
constexpr uint8_t kPlanesPerBand = 32;

// Two bits encode the widths 0, 1, 2 and 4, and they count only when the locked bit is set. Flags
// 0x38 (locked and both width bits) give 4, 0x18 gives 2, 0x28 gives 1, and 0x30 gives 0 because
// the locked bit is missing. updateFlags does the reverse.
uint8_t keyIndexWidthFromFlags(uint64_t flags) {
    if ((flags & kTG3HeaderFlagLocked) == 0) {
        return 0;
    }
    const bool two = (flags & kTG3HeaderFlagKeyWidth2) != 0;
    const bool one = (flags & kTG3HeaderFlagKeyWidth1) != 0;
    if (two && one) {
        return 4;
    }
    return two ? 2 : (one ? 1 : 0);
}

// The fields that follow the flags, in file order.
[[nodiscard]] int32_t readImageFields(TG3PacketReader& reader, bool directDataType,
                                      TG3ImageInfo& info) {
    int32_t status = 0;
    uint8_t byte = 0;
    auto corrupt = [] { return zvTG3Fail(ZVI_STS_TessaraKernel_CorruptFile); };

    if ((status = reader.readI32(info.width)) != 0) {
        return status;
    }
    // Each value is tested as soon as it is read, so a bad width is reported as corrupt even when
    // the packet ends right after it.
    if (info.width <= 0) {
        return corrupt();
    }
    if ((status = reader.readI32(info.height)) != 0) {
        return status;
    }
    if (info.height <= 0) {
        return corrupt();
    }
    if ((status = reader.readU8(info.numLevels)) != 0 ||
        (status = reader.readU16(info.numBands)) != 0) {
        return status;
    }
    if (info.numBands == 0) {
        return corrupt();
    }
    if ((status = reader.readU8(info.planesPerBand)) != 0) {
        return status;
    }
    if (info.planesPerBand != kPlanesPerBand) {
        return corrupt();
    }
    if ((status = reader.readU16(info.subblockSize)) != 0) {
        return status;
    }
    if (info.subblockSize == 0) {
        return corrupt();
    }
    if ((status = reader.readU8(byte)) != 0) {
        return status;
    }
    // The packet's version, not a flag, decides the coding of this byte: version 0.0 uses the
    // legacy codes, any other stores the data type as it is.
    info.dataType = directDataType ? byte : zvTG3DataTypeFromLegacy(byte);
    if ((status = reader.readI32(info.minSampleValue)) != 0 ||
        (status = reader.readI32(info.maxSampleValue)) != 0) {
        return status;
    }
    if ((status = reader.readU8(byte)) != 0) {
        return status;
    }
    info.colorSpace = byte;
    if ((status = reader.readU8(byte)) != 0) {
        return status;
    }
    info.parameterByte1 = byte;
    if ((status = reader.readU8(byte)) != 0) {
        return status;
    }
    info.colorTransform = byte;
    if ((status = reader.readI32(info.parameterWord)) != 0 || (status = reader.readU8(byte)) != 0) {
        return status;
    }
    info.parameterByte2 = byte;
    if ((status = reader.readU8(byte)) != 0) {
        return status;
    }
    info.parameterByte3 = byte;
    return 0;
}

[[nodiscard]] int32_t readPlacement(TG3PacketReader& reader, TG3ImageInfo& info) {
    // Read into a local and stored only after the check, so a rejected rectangle does not reach
    // the info. The last column and row are inclusive: columns 5 to 5 are one pixel wide, while 5
    // to 4 is refused.
    ZVIPixelRect rect;
    int32_t status = 0;
    if ((status = reader.readI32(rect.firstCol)) != 0 ||
        (status = reader.readI32(rect.firstRow)) != 0 ||
        (status = reader.readI32(rect.lastCol)) != 0 ||
        (status = reader.readI32(rect.lastRow)) != 0 ||
        (status = reader.readI8(info.levelOffset)) != 0) {
        return status;
    }
    // A placement is a non-empty rectangle of composite pixels.
    if (rect.firstCol < 0 || rect.firstRow < 0 || rect.lastCol < rect.firstCol ||
        rect.lastRow < rect.firstRow) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_CorruptFile);
    }
    info.placement = rect;
    // A stored placement may add nothing to the image's own size. With level offset 0 and no
    // difference from the image, placed stays false, and updateFlags then clears the placement
    // flag, so the next write leaves the block out.
    info.placed = info.levelOffset != 0 || info.placementDiffersFromImage();
    return 0;
}

[[nodiscard]] int32_t readQuantisation(TG3PacketReader& reader, TG3ImageInfo& info) {
    constexpr uint64_t kBytesPerBand = 8;
    // Two 32-bit floats are stored per band, so 3 bands need 24 bytes. The count is checked
    // against the packet before memory is taken for it.
    int32_t status = reader.checkCount(info.numBands, kBytesPerBand);
    if (status != 0) {
        return status;
    }
    std::unique_ptr<TG3Quantisation[]> records(new (std::nothrow) TG3Quantisation[info.numBands]);
    if (!records) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    for (uint16_t band = 0; band < info.numBands; ++band) {
        TG3Quantisation& record = records[band];
        // The file holds only step and minimum. NaN keeps the other two from passing for stored
        // numbers.
        record.maximum = NAN;
        record.third = NAN;
        if ((status = reader.readF32(record.step)) != 0 ||
            (status = reader.readF32(record.minimum)) != 0) {
            return status;
        }
    }
    // The array is freed on return, so the info must have taken the values over by then.
    return info.setQuantisation(records.get(), false);
}

} // namespace

TG3HeaderPacket::TG3HeaderPacket(const TG3PacketType& type) : TG3Packet(type) {}

// The last argument becomes the minor version, which storesDirectDataType tests when the packet is
// read or written.
TG3PacketType TG3HeaderPacket::makeKey(int32_t imageId, bool directCoding) {
    return TG3PacketType(kTG3PacketHeader, 0, 0, static_cast<uint32_t>(imageId), 0,
                         directCoding ? 1 : 0);
}

std::unique_ptr<DBObject> TG3HeaderPacket::clone() const {
    try {
        auto copy = std::make_unique<TG3HeaderPacket>(getType());
        if (info_ != nullptr) {
            // The copy owns its info even when this packet only borrows one, so it does not depend
            // on the life of the caller's object.
            copy->ownedInfo_ = std::make_unique<TG3ImageInfo>(*info_);
            copy->info_ = copy->ownedInfo_.get();
        }
        // Copied, not recomputed, so that bits updateFlags does not derive, such as 0x2 and
        // 0x10000, survive.
        copy->flags_ = flags_;
        copy->pending_ = pending_;
        return copy;
    } catch (...) {
        // Null says only that it failed; the record says why.
        (void)zvTG3FailFromException();
        return nullptr;
    }
}

int32_t TG3HeaderPacket::read(ZVIOStreamInf& stream, uint64_t dataLength) {
    uint64_t length = 0;
    int32_t status = zvTG3ResolveDataLength(stream, dataLength, &length);
    if (status != 0) {
        return status;
    }
    TG3PacketReader reader(stream, length);
    uint64_t flags = 0;
    if ((status = reader.readU64(flags)) != 0) {
        return status;
    }
    // Tested before any member changes, so a packet refused here keeps its former flags and info.
    if ((flags & kTG3HeaderReservedFlags) != 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadVersion);
    }
    flags_ = flags;
    // From here the former info is replaced. After a later failure the new one may be only partly
    // filled, so it is of use only when read returns 0.
    ownedInfo_.reset(new (std::nothrow) TG3ImageInfo());
    info_ = ownedInfo_.get();
    if (info_ == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    TG3ImageInfo& info = *ownedInfo_;
    // The id is not among the stored fields; it comes from the packet's key.
    info.imageId = static_cast<int32_t>(getType().getImageId());

    // The subband table is built from the fields just read, so it has to come after them.
    if ((status = readImageFields(reader, storesDirectDataType(), info)) != 0 ||
        (status = info.buildSubbandTable()) != 0) {
        return status;
    }
    // The optional blocks carry no length or tag. Placement has to be read before quantisation, or
    // the floats would be taken from the wrong bytes.
    if ((flags_ & kTG3HeaderFlagPlacement) != 0 && (status = readPlacement(reader, info)) != 0) {
        return status;
    }
    info.locked = (flags_ & kTG3HeaderFlagLocked) != 0;
    info.keyIndexWidth = keyIndexWidthFromFlags(flags_);
    info.optimizable = (flags_ & kTG3HeaderFlagOptimizable) != 0;
    // The pending bit is not in the reserved mask, so it gets this far and is refused on its own.
    // Damage in the fields above is therefore reported first.
    if ((flags_ & kTG3HeaderFlagPending) != 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadVersion);
    }
    pending_ = false;
    if ((flags_ & kTG3HeaderFlagQuantisation) != 0) {
        return readQuantisation(reader, info);
    }
    return 0;
}

int32_t TG3HeaderPacket::write(ZVIOStreamInf& stream, int64_t /*headerPosition*/) {
    if (info_ == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    // A borrowed info can have changed since setImageInfo, and the flags must match the blocks
    // written below.
    updateFlags();
    // A pending header is never written.
    if ((flags_ & kTG3HeaderFlagPending) != 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_NotReached);
    }
    const TG3ImageInfo& info = *info_;
    TG3PacketWriter writer(stream);
    // Has to follow the same version test as read, or the byte would be decoded with the wrong
    // table.
    const int32_t dataTypeByte =
        storesDirectDataType() ? info.dataType : info.getLegacyDataTypeByte();
    int32_t status = 0;
    // The order mirrors read. The flags and fixed fields take 40 bytes, and a placement adds 17:
    // four 32-bit corners and one byte of level offset.
    if ((status = writer.writeU64(flags_)) != 0 || (status = writer.writeI32(info.width)) != 0 ||
        (status = writer.writeI32(info.height)) != 0 ||
        (status = writer.writeU8(info.numLevels)) != 0 ||
        (status = writer.writeU16(info.numBands)) != 0 ||
        (status = writer.writeU8(info.planesPerBand)) != 0 ||
        (status = writer.writeU16(info.subblockSize)) != 0 ||
        (status = writer.writeU8(static_cast<uint8_t>(dataTypeByte))) != 0 ||
        (status = writer.writeI32(info.minSampleValue)) != 0 ||
        (status = writer.writeI32(info.maxSampleValue)) != 0 ||
        (status = writer.writeU8(static_cast<uint8_t>(info.colorSpace))) != 0 ||
        (status = writer.writeU8(static_cast<uint8_t>(info.parameterByte1))) != 0 ||
        (status = writer.writeU8(static_cast<uint8_t>(info.colorTransform))) != 0 ||
        (status = writer.writeI32(info.parameterWord)) != 0 ||
        (status = writer.writeU8(static_cast<uint8_t>(info.parameterByte2))) != 0 ||
        (status = writer.writeU8(static_cast<uint8_t>(info.parameterByte3))) != 0) {
        return status;
    }
    if ((flags_ & kTG3HeaderFlagPlacement) != 0) {
        if ((status = writer.writeI32(info.placement.firstCol)) != 0 ||
            (status = writer.writeI32(info.placement.firstRow)) != 0 ||
            (status = writer.writeI32(info.placement.lastCol)) != 0 ||
            (status = writer.writeI32(info.placement.lastRow)) != 0 ||
            (status = writer.writeI8(info.levelOffset)) != 0) {
            return status;
        }
    }
    if ((flags_ & kTG3HeaderFlagQuantisation) != 0) {
        // The maximum and third values are not written; reading the packet back gives NaN for
        // them.
        for (const TG3Quantisation& record : info.getQuantisation()) {
            if ((status = writer.writeF32(record.step)) != 0 ||
                (status = writer.writeF32(record.minimum)) != 0) {
                return status;
            }
        }
    }
    return 0;
}

bool TG3HeaderPacket::equals(const TG3Packet& other) const {
    const auto* header = dynamic_cast<const TG3HeaderPacket*>(&other);
    if (other.getTypeCode() != kTG3PacketHeader || header == nullptr ||
        header->pending_ != pending_ || header->flags_ != flags_) {
        return false;
    }
    if (info_ == nullptr || header->info_ == nullptr) {
        // With at least one pointer null, this is true only when both are.
        return info_ == header->info_;
    }
    return info_->equals(*header->info_);
}

void TG3HeaderPacket::setImageInfo(TG3ImageInfo* info, bool owned) {
    // The info passed in must not be one this packet already owns, since reset would delete it and
    // info_ would then point to freed memory.
    if (owned) {
        ownedInfo_.reset(info);
    } else {
        ownedInfo_.reset();
    }
    info_ = info;
    updateFlags();
}

void TG3HeaderPacket::updateFlags() {
    if (info_ == nullptr) {
        return;
    }
    // Cleared as a group before being set again, so that an image no longer locked does not keep
    // old width bits.
    flags_ &= ~(kTG3HeaderFlagOptimizable | kTG3HeaderFlagLocked | kTG3HeaderFlagKeyWidth2 |
                kTG3HeaderFlagKeyWidth1);
    if (info_->optimizable) {
        flags_ |= kTG3HeaderFlagOptimizable;
    }
    if (info_->locked) {
        flags_ |= kTG3HeaderFlagLocked;
        // Width 4 sets both bits, so a locked image of width 4 gets 0x8, 0x10 and 0x20, together
        // 0x38. A width other than 1, 2 or 4 sets neither and reads back as 0.
        if (info_->keyIndexWidth == 2 || info_->keyIndexWidth == 4) {
            flags_ |= kTG3HeaderFlagKeyWidth2;
        }
        if (info_->keyIndexWidth == 1 || info_->keyIndexWidth == 4) {
            flags_ |= kTG3HeaderFlagKeyWidth1;
        }
    }
    if (info_->placed) {
        flags_ |= kTG3HeaderFlagPlacement;
    } else {
        flags_ &= ~kTG3HeaderFlagPlacement;
    }
    if (info_->hasQuantisation()) {
        flags_ |= kTG3HeaderFlagQuantisation;
    } else {
        flags_ &= ~kTG3HeaderFlagQuantisation;
    }
}

// This bit has no counterpart in the image info, so updateFlags leaves it as set here.
void TG3HeaderPacket::setFlag0x10000(bool on) {
    if (on) {
        flags_ |= kTG3HeaderFlag0x10000;
    } else {
        flags_ &= ~kTG3HeaderFlag0x10000;
    }
}

void TG3HeaderPacket::setPending(bool pending) {
    // The member and the flag bit change together: isPending reads the member, while write tests
    // the bit and refuses the packet.
    pending_ = pending;
    if (pending) {
        flags_ |= kTG3HeaderFlagPending;
    } else {
        flags_ &= ~kTG3HeaderFlagPending;
    }
}

} // namespace Zenvarlabs
