/*
 * Moves GeoTIFF tags between TIFF files and a ZVIIFD through libtiff, and has gdal_create and
 * gdal_translate make small georeferenced images. Reading and writing share one list of the tags
 * held as doubles; the key directory (shorts) and the text parameters go separately, because their
 * types or libtiff arguments differ.
 */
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
    // Runs on every return path. For a file being written, this close also puts out the TIFF
    // directory, after the return value has been worked out.
    void operator()(TIFF* tif) const { XTIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

constexpr std::array<uint16_t, 4> kDoubleTags = {TIFFTAG_GEOPIXELSCALE, TIFFTAG_GEOTIEPOINTS,
                                                 TIFFTAG_GEOTRANSMATRIX, TIFFTAG_GEODOUBLEPARAMS};

} // namespace

bool zvTestReadGeoTiffTags(const std::string& path, ZVIIFD& directory) {
    // XTIFFOpen rather than TIFFOpen: it registers the GeoTIFF tags, without which libtiff would
    // not know their types and counts.
    TiffPtr tif(XTIFFOpen(path.c_str(), "r"));
    if (!tif) {
        return false;
    }
    for (uint16_t tag : kDoubleTags) {
        uint16_t count = 0;
        double* values = nullptr;
        // An absent tag is skipped, so a file without georeferencing still gives true. The array
        // belongs to libtiff and is not freed here.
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
        // Entries with other tags are passed over, so the image layout set above stays as it is.
        if (known || tag == TIFFTAG_GEOKEYDIRECTORY) {
            // The count goes through variadic arguments, where libtiff expects an int, followed by
            // the pointer to the values.
            if (TIFFSetField(tif.get(), tag, static_cast<int>(entry->getCount()),
                             entry->getValues()) != 1) {
                return false;
            }
        } else if (tag == TIFFTAG_GEOASCIIPARAMS) {
            // No count here: libtiff measures the text itself, so the entry's values must end in a
            // NUL.
            if (TIFFSetField(tif.get(), tag, entry->getValues()) != 1) {
                return false;
            }
        }
    }
    uint8_t pixel = 7;
    return TIFFWriteScanline(tif.get(), &pixel, 0, 0) == 1;
}

void zvTestCreateGeoTiffTile(const std::string& path, const std::string& georeferencing) {
    zvTestShellChecked("gdal_create -q -of GTiff -outsize 20 20 -bands 1 -ot Byte -burn 9 " +
                       georeferencing + " " + zvTestQuote(path));
}

void zvTestWriteRotatedGeoTiff(const std::string& source, const std::string& target) {
    const std::string vrt = target + ".vrt";
    std::FILE* file = std::fopen(vrt.c_str(), "w");
    ASSERT_NE(file, nullptr) << vrt;
    // One column moves 9.96 east and 0.87 north, one row 0.87 east and 9.96 south: pixels of about
    // 10 metres turned by atan(0.87 / 9.96), about 5 degrees. The corner at (20, 20) falls on
    // 500416.6, 4500018.2.
    std::fprintf(file,
                 "<VRTDataset rasterXSize=\"20\" rasterYSize=\"20\"><SRS>EPSG:32618</SRS>"
                 "<GeoTransform>500200, 9.96, 0.87, 4500200, 0.87, -9.96</GeoTransform>"
                 "<VRTRasterBand dataType=\"Byte\" band=\"1\"><SimpleSource>"
                 "<SourceFilename relativeToVRT=\"0\">%s</SourceFilename>"
                 "<SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>\n",
                 source.c_str());
    // Closing flushes the text, which gdal_translate must find complete; a failed assertion
    // returns before the tool runs.
    ASSERT_EQ(std::fclose(file), 0) << vrt;
    zvTestShellChecked("gdal_translate -q " + zvTestQuote(vrt) + " " + zvTestQuote(target));
}

} // namespace Zenvarlabs
