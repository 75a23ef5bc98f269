// The 12-bit libjpeg (built by scripts/build-libjpeg12.sh with renamed
// symbols) behind the codec interface. Built only when that library exists;
// its headers come by full path so that the system's 8-bit ones stay out.
#include "formats/jpeg/ZVJpegCodec.h"

#include "support/ZVStatusData.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include ZV_JPEG12_NAMES_HEADER
#include ZV_JPEG12_JPEGLIB_HEADER
#include ZV_JPEG12_JERROR_HEADER

namespace Zenvarlabs {
namespace jpeg12 {

static_assert(BITS_IN_JSAMPLE == 12, "the 12-bit library is needed here");

#define ZVJPEG_BITS 12
#include "ZVJpegCodecImpl.inc"
#undef ZVJPEG_BITS

} // namespace jpeg12

std::unique_ptr<ZVJpegDecoder> zvCreateJpeg12Decoder() {
    return std::unique_ptr<ZVJpegDecoder>(new (std::nothrow) jpeg12::Decoder());
}

std::unique_ptr<ZVJpegEncoder> zvCreateJpeg12Encoder() {
    return std::unique_ptr<ZVJpegEncoder>(new (std::nothrow) jpeg12::Encoder());
}

} // namespace Zenvarlabs
