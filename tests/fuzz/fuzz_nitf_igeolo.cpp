// Feeds an ICORDS letter and 60 bytes of IGEOLO text to the corner parser,
// then turns whatever corners it accepted into geographic coordinates.
#include "geo/ZVNitfGeo.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace Zenvarlabs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const char icords = static_cast<char>(data[0]);
    char igeolo[61] = {};
    std::memset(igeolo, ' ', 60);
    std::memcpy(igeolo, data + 1, size - 1 < 60 ? size - 1 : 60);
    ZVNitfCorners corners{};
    int32_t zone = 0;
    if (zvParseNitfIgeolo(icords, igeolo, &corners, &zone) != 0) {
        return 0;
    }
    ZVIGeoCoord geo;
    // Only crashes matter here: each conversion is tried on its own.
    (void)zvNitfGeoCoord(icords, corners, zone, &geo, 1 + (size % 4096), 1 + (size % 777));
    (void)zvNitfCornersToUtm(icords, zone, &corners);
    return 0;
}
