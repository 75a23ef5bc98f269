// Feeds arbitrary GeoTIFF key tags to the key-directory parsers: the key
// list, its writer and libgeotiff's handle over the directory.
//
// Input: one flag byte (bit 0 GeoDoubleParams present, bit 1 GeoAsciiParams
// present), a 16-bit little-endian count of GeoKeyDirectory values and those
// values, an 8-bit count of doubles and those doubles, then the ASCII text
// (the rest of the input).
#include "geo/ZVGeoTiffHandle.h"
#include "geo/ZVGeoTiffKeys.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

using namespace Zenvarlabs;

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;

    bool take(void* out, size_t count) {
        if (count > size) {
            return false;
        }
        std::memcpy(out, data, count);
        data += count;
        size -= count;
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    uint8_t flags = 0;
    uint16_t shortCount = 0;
    if (!in.take(&flags, 1) || !in.take(&shortCount, 2) || shortCount > 4096) {
        return 0;
    }
    auto shorts = std::make_unique<uint16_t[]>(shortCount + 1u);
    if (!in.take(shorts.get(), shortCount * sizeof(uint16_t))) {
        return 0;
    }
    uint8_t doubleCount = 0;
    double doubles[255] = {};
    if (!in.take(&doubleCount, 1) || !in.take(doubles, doubleCount * sizeof(double))) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(in.data), in.size);

    ZVIIFD directory;
    if (directory.setEntry(std::make_unique<ZVIIFDEntry>(
            ZVI_TIFFTAG_GEO_KEY_DIRECTORY, ZVI_TIFF_SHORT, shortCount, shorts.get())) != 0) {
        return 0;
    }
    if ((flags & 1) != 0 &&
        directory.setEntry(std::make_unique<ZVIIFDEntry>(
            ZVI_TIFFTAG_GEO_DOUBLE_PARAMS, ZVI_TIFF_DOUBLE, doubleCount, doubles)) != 0) {
        return 0;
    }
    // The entry holds the text up to its first NUL, and that NUL.
    if ((flags & 2) != 0 && directory.setEntry(std::make_unique<ZVIIFDEntry>(
                                ZVI_TIFFTAG_GEO_ASCII_PARAMS, ZVI_TIFF_ASCII,
                                std::strlen(text.c_str()) + 1, text.c_str())) != 0) {
        return 0;
    }

    ZVIGeoKeyList keys;
    if (keys.readFromIfd(directory) == 0) {
        ZVIIFD written;
        if (keys.writeToIfd(written) == 0) {
            ZVIGeoKeyList again;
            // Only crashes matter here.
            (void)again.readFromIfd(written);
        }
    }
    GTIFFree(zvGtifNewForIfd(&directory));
    return 0;
}
