// Operations on plane descriptors: the packed key and its order, validity
// against an image, the 8-byte stream form and a debug text.
#pragma once

#include "support/ZVIOStream.h"
#include "tessara/common/TG3PlaneDesc.h"

#include <cstdint>
#include <string>

namespace Zenvarlabs {

class TG3ImageInfo;

// subband << 56 | subblock << 24 | band << 8 | plane.
uint64_t zvTG3PlaneDescKey(const TG3PlaneDesc& desc);
TG3PlaneDesc zvTG3PlaneDescFromKey(uint64_t key);
// -1, 0 or 1 by the packed key.
int zvTG3PlaneDescCompare(const TG3PlaneDesc& a, const TG3PlaneDesc& b);
// Subband, subblock, band and plane all inside the image.
bool zvTG3PlaneDescIsValid(const TG3PlaneDesc& desc, const TG3ImageInfo& info);
// Subband (1 byte), subblock (4), band (2), plane (1), big-endian; 2001 on a
// short read, 2002 on a short write.
[[nodiscard]] int32_t zvTG3PlaneDescRead(ZVIOStreamInf& stream, TG3PlaneDesc* desc);
[[nodiscard]] int32_t zvTG3PlaneDescWrite(ZVIOStreamInf& stream, const TG3PlaneDesc& desc);
// "<subband.subblock.band.plane>".
std::string zvTG3PlaneDescText(const TG3PlaneDesc& desc);
inline TG3PlaneDesc zvTG3PlaneDescWithPlane(TG3PlaneDesc desc, uint8_t plane) {
    desc.plane = plane;
    return desc;
}

} // namespace Zenvarlabs
