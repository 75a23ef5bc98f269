// The system's 8-bit libjpeg behind the codec interface.
#include "formats/jpeg/ZVJpegCodec.h"

#include "support/ZVStatusData.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

namespace Zenvarlabs {
namespace jpeg8 {

#define ZVJPEG_BITS 8
#include "ZVJpegCodecImpl.inc"
#undef ZVJPEG_BITS

} // namespace jpeg8

std::unique_ptr<ZVJpegDecoder> zvCreateJpegDecoder(int32_t bitsPerSample) {
    if (bitsPerSample == 8) {
        return std::unique_ptr<ZVJpegDecoder>(new (std::nothrow) jpeg8::Decoder());
    }
    return nullptr;
}

std::unique_ptr<ZVJpegEncoder> zvCreateJpegEncoder(int32_t bitsPerSample) {
    if (bitsPerSample == 8) {
        return std::unique_ptr<ZVJpegEncoder>(new (std::nothrow) jpeg8::Encoder());
    }
    return nullptr;
}

bool zvJpegHas12BitBuild() {
    return false;
}

} // namespace Zenvarlabs
