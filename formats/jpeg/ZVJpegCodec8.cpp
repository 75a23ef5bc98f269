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

// The included text lands inside jpeg8, so its Decoder and Encoder stay apart from the jpeg12 ones
// made from the same text.
#define ZVJPEG_BITS 8
#include "ZVJpegCodecImpl.inc"
#undef ZVJPEG_BITS

} // namespace jpeg8

#ifdef ZV_HAVE_JPEG12
// In ZVJpegCodec12.cc, over the 12-bit library.
std::unique_ptr<ZVJpegDecoder> zvCreateJpeg12Decoder();
std::unique_ptr<ZVJpegEncoder> zvCreateJpeg12Encoder();
#endif

// A precision without a library and a failed allocation both give null, so callers must test the
// result.
std::unique_ptr<ZVJpegDecoder> zvCreateJpegDecoder(int32_t bitsPerSample) {
    if (bitsPerSample == 8) {
        return std::unique_ptr<ZVJpegDecoder>(new (std::nothrow) jpeg8::Decoder());
    }
#ifdef ZV_HAVE_JPEG12
    if (bitsPerSample == 12) {
        return zvCreateJpeg12Decoder();
    }
#endif
    return nullptr;
}

// Follows the decoder's rule: 12 is accepted only when ZV_HAVE_JPEG12 is defined.
std::unique_ptr<ZVJpegEncoder> zvCreateJpegEncoder(int32_t bitsPerSample) {
    if (bitsPerSample == 8) {
        return std::unique_ptr<ZVJpegEncoder>(new (std::nothrow) jpeg8::Encoder());
    }
#ifdef ZV_HAVE_JPEG12
    if (bitsPerSample == 12) {
        return zvCreateJpeg12Encoder();
    }
#endif
    return nullptr;
}

// Fixed at compile time by the same macro that opens the 12-bit branches above.
bool zvJpegHas12BitBuild() {
#ifdef ZV_HAVE_JPEG12
    return true;
#else
    return false;
#endif
}

} // namespace Zenvarlabs
