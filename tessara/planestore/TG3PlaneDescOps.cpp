/*
 * Packs a plane descriptor into one 64-bit integer and back, and compares descriptors by that
 * integer, so subband weighs most, then subblock, band and plane. The stream form lists the fields
 * in the same order, so its 8 bytes are the key in big-endian.
 */
#include "tessara/planestore/TG3PlaneDescOps.h"

#include "support/ZVBigEndian.h"
#include "tessara/common/TG3ByteIO.h"
#include "tessara/common/TG3ImageInfo.h"

namespace Zenvarlabs {

// Fields are widened before shifting, as a shift by 56 needs 64 bits. Subband 1, subblock 2, band
// 3, plane 4 gives 0x0100000002000304.
uint64_t zvTG3PlaneDescKey(const TG3PlaneDesc& desc) {
    return (uint64_t{desc.subband} << 56) | (uint64_t{desc.subblock} << 24) |
           (uint64_t{desc.band} << 8) | desc.plane;
}

TG3PlaneDesc zvTG3PlaneDescFromKey(uint64_t key) {
    TG3PlaneDesc desc;
    desc.subband = static_cast<uint8_t>(key >> 56);
    desc.subblock = static_cast<uint32_t>(key >> 24);
    desc.band = static_cast<uint16_t>(key >> 8);
    desc.plane = static_cast<uint8_t>(key);
    return desc;
}

int zvTG3PlaneDescCompare(const TG3PlaneDesc& a, const TG3PlaneDesc& b) {
    const uint64_t x = zvTG3PlaneDescKey(a);
    const uint64_t y = zvTG3PlaneDescKey(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool zvTG3PlaneDescIsValid(const TG3PlaneDesc& desc, const TG3ImageInfo& info) {
    // Tested first because getSubband below needs an index within the subband count.
    if (desc.subband >= info.getSubbandCount() || desc.band >= info.numBands || desc.plane >= 32) {
        return false;
    }
    const TG3Subband& subband = info.getSubband(desc.subband);
    return desc.subblock < uint64_t{subband.subblockRows} * subband.subblockColumns;
}

int32_t zvTG3PlaneDescRead(ZVIOStreamInf& stream, TG3PlaneDesc* desc) {
    uint8_t bytes[8] = {};
    const int32_t status = zvTG3ReadFully(stream, bytes, sizeof(bytes));
    if (status != 0) {
        return status;
    }
    // Reached only after all 8 bytes arrived, so a failed read leaves the caller's descriptor
    // unchanged.
    desc->subband = bytes[0];
    desc->subblock = zvReadBE32(bytes + 1);
    desc->band = zvReadBE16(bytes + 5);
    desc->plane = bytes[7];
    return 0;
}

int32_t zvTG3PlaneDescWrite(ZVIOStreamInf& stream, const TG3PlaneDesc& desc) {
    uint8_t bytes[8] = {desc.subband};
    zvWriteBE32(bytes + 1, desc.subblock);
    zvWriteBE16(bytes + 5, desc.band);
    bytes[7] = desc.plane;
    return zvTG3WriteFully(stream, bytes, sizeof(bytes));
}

std::string zvTG3PlaneDescText(const TG3PlaneDesc& desc) {
    std::string text(1, '<');
    text += std::to_string(static_cast<int>(desc.subband));
    text += '.';
    // The signed cast prints subblock 4294967295 as -1.
    text += std::to_string(static_cast<int32_t>(desc.subblock));
    text += '.';
    text += std::to_string(static_cast<int>(desc.band));
    text += '.';
    text += std::to_string(static_cast<int>(desc.plane));
    text += '>';
    return text;
}

} // namespace Zenvarlabs
