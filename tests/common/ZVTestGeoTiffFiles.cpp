#include "common/ZVTestGeoTiffFiles.h"

#include <gtest/gtest.h>

#include <xtiffio.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Zenvarlabs {

namespace {

struct TiffClose {
    void operator()(TIFF* tif) const { XTIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

constexpr std::array<uint16_t, 4> kDoubleTags = {TIFFTAG_GEOPIXELSCALE, TIFFTAG_GEOTIEPOINTS,
                                                 TIFFTAG_GEOTRANSMATRIX, TIFFTAG_GEODOUBLEPARAMS};

} // namespace

bool zvTestReadGeoTiffTags(const std::string& path, ZVIIFD& directory) {
    TiffPtr tif(XTIFFOpen(path.c_str(), "r"));
    if (!tif) {
        return false;
    }
    for (uint16_t tag : kDoubleTags) {
        uint16_t count = 0;
        double* values = nullptr;
        if (TIFFGetField(tif.get(), tag, &count, &values) == 1 && values != nullptr) {
            if (directory.setEntry(
                    std::make_unique<ZVIIFDEntry>(tag, ZVI_TIFF_DOUBLE, count, values)) != 0) {
                return false;
            }
        }
    }
    uint16_t count = 0;
    uint16_t* keys = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_GEOKEYDIRECTORY, &count, &keys) == 1 && keys != nullptr) {
        if (directory.setEntry(std::make_unique<ZVIIFDEntry>(TIFFTAG_GEOKEYDIRECTORY,
                                                             ZVI_TIFF_SHORT, count, keys)) != 0) {
            return false;
        }
    }
    char* text = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_GEOASCIIPARAMS, &text) == 1 && text != nullptr) {
        if (directory.setEntry(std::make_unique<ZVIIFDEntry>(TIFFTAG_GEOASCIIPARAMS, ZVI_TIFF_ASCII,
                                                             std::strlen(text) + 1, text)) != 0) {
            return false;
        }
    }
    return true;
}

bool zvTestWriteTinyGeoTiff(const std::string& path, const ZVIIFD& directory) {
    TiffPtr tif(XTIFFOpen(path.c_str(), "w"));
    if (!tif) {
        return false;
    }
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, 1);
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, 1);
    for (std::size_t i = 0; i < directory.getEntryCount(); ++i) {
        const ZVIIFDEntry* entry = directory.getEntry(i);
        const uint16_t tag = entry->getTag();
        bool known = false;
        for (uint16_t doubleTag : kDoubleTags) {
            known = known || tag == doubleTag;
        }
        if (known || tag == TIFFTAG_GEOKEYDIRECTORY) {
            if (TIFFSetField(tif.get(), tag, static_cast<int>(entry->getCount()),
                             entry->getValues()) != 1) {
                return false;
            }
        } else if (tag == TIFFTAG_GEOASCIIPARAMS) {
            if (TIFFSetField(tif.get(), tag, entry->getValues()) != 1) {
                return false;
            }
        }
    }
    uint8_t pixel = 7;
    return TIFFWriteScanline(tif.get(), &pixel, 0, 0) == 1;
}

} // namespace Zenvarlabs
