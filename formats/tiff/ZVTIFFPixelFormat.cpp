#include "formats/tiff/ZVTIFFPixelFormat.h"

#include "formats/tiff/ZVTIFFReaderStatus.h"
#include "support/ZVStatusData.h"

#include <tiffio.h>

#include <new>

namespace Zenvarlabs {

namespace {

// Palettes index at most 8 bits: larger maps only come from files the reader
// does not support.
constexpr uint32_t kMaxPaletteBits = 8;

uint32_t fieldOr(TIFF* tiff, uint32_t tag, uint32_t absent) {
    uint16_t value = 0;
    return TIFFGetField(tiff, tag, &value) == 1 ? value : absent;
}

ZVIColorSpace alphaBitsOf(const std::vector<uint16_t>& extraSamples) {
    if (extraSamples.size() != 1) {
        return ZVI_COLORSPACE_NONE;
    }
    switch (extraSamples[0]) {
    case EXTRASAMPLE_ASSOCALPHA:
        return static_cast<ZVIColorSpace>(ZVI_COLORSPACE_ALPHA_MASK);
    case EXTRASAMPLE_UNASSALPHA:
        return static_cast<ZVIColorSpace>(ZVI_COLORSPACE_ALPHA_BIT);
    default:
        return ZVI_COLORSPACE_NONE;
    }
}

bool paletteIsGray(const ZVTIFFPixelTags& tags) {
    for (std::size_t i = 0; i < tags.colorMap[0].size(); ++i) {
        if (tags.colorMap[0][i] != tags.colorMap[1][i] ||
            tags.colorMap[0][i] != tags.colorMap[2][i]) {
            return false;
        }
    }
    return true;
}

// An RGB uint8 table of the map's entries, each entry's high byte.
std::unique_ptr<ZVIPixelLookupTable> paletteTable(const ZVTIFFPixelTags& tags) {
    const ZVIPixel rgb(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    const auto entries = static_cast<uint32_t>(tags.colorMap[0].size());
    auto table = std::make_unique<ZVIPixelLookupTable>(rgb, entries);
    uint8_t* data = table->getTableData();
    for (uint32_t band = 0; band < 3; ++band) {
        for (uint32_t i = 0; i < entries; ++i) {
            data[band * entries + i] = static_cast<uint8_t>(tags.colorMap[band][i] >> 8);
        }
    }
    return table;
}

// The colour space of the photometric interpretation, before the palette
// and alpha are taken into account.
[[nodiscard]] ZVStatus colorSpaceOf(const ZVTIFFPixelTags& tags, ZVIColorSpace* colorSpace) {
    switch (tags.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        *colorSpace = ZVI_COLORSPACE_GRAY;
        return ZVI_STS_Success;
    case PHOTOMETRIC_RGB:
        *colorSpace = ZVI_COLORSPACE_RGB;
        return ZVI_STS_Success;
    case PHOTOMETRIC_PALETTE:
        *colorSpace = ZVI_COLORSPACE_PALETTE;
        return ZVI_STS_Success;
    case PHOTOMETRIC_SEPARATED:
        *colorSpace =
            tags.inkSet == INKSET_CMYK ? ZVI_COLORSPACE_CMYK : ZVI_COLORSPACE_MULTISPECTRAL;
        return ZVI_STS_Success;
    case PHOTOMETRIC_YCBCR:
        if (tags.compression == COMPRESSION_JPEG && tags.samplesPerPixel == 3) {
            *colorSpace = ZVI_COLORSPACE_RGB;
            return ZVI_STS_Success;
        }
        break;
    default:
        break;
    }
    return zvReportStatus(ZVI_STS_TIFFRead_UnsupportedColorSpace);
}

} // namespace

ZVTIFFPixelTags ZVTIFFPixelTags::fromHandle(TIFF* tiff) {
    ZVTIFFPixelTags tags;
    tags.bitsPerSample = fieldOr(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    tags.sampleFormat = fieldOr(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    tags.samplesPerPixel = fieldOr(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    // libtiff keeps no value for a missing tag (but for old-style JPEG, where
    // it sets its own guess); its image interface then takes the first sample
    // as min-is-black and the others as extra samples, and GDAL does the same.
    tags.photometric = fieldOr(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    tags.compression = fieldOr(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    tags.inkSet = fieldOr(tiff, TIFFTAG_INKSET, INKSET_CMYK);

    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1 && extra != nullptr) {
        tags.extraSamples.assign(extra, extra + extraCount);
    }
    // libtiff holds a map of exactly 2^bits entries per channel.
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    if (tags.photometric == PHOTOMETRIC_PALETTE && tags.bitsPerSample <= kMaxPaletteBits &&
        TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 1 && red != nullptr &&
        green != nullptr && blue != nullptr) {
        const std::size_t entries = std::size_t{1} << tags.bitsPerSample;
        tags.colorMap[0].assign(red, red + entries);
        tags.colorMap[1].assign(green, green + entries);
        tags.colorMap[2].assign(blue, blue + entries);
    }
    return tags;
}

ZVStatus tiffDataTypeOf(uint32_t sampleFormat, uint32_t bits, ZVIDataType* dataType) {
    const bool isSigned = sampleFormat == SAMPLEFORMAT_INT;
    switch (sampleFormat) {
    case SAMPLEFORMAT_UINT:
    case SAMPLEFORMAT_INT:
        // Samples of 17-24 bits would unpack to 3 bytes, not the 4 of a
        // 32-bit band, so they are refused with the wider ones.
        if (bits >= 1 && bits <= 8) {
            *dataType = isSigned ? ZVI_DATATYPE_SINT8 : ZVI_DATATYPE_UINT8;
        } else if (bits >= 9 && bits <= 16) {
            *dataType = isSigned ? ZVI_DATATYPE_SINT16 : ZVI_DATATYPE_UINT16;
        } else if (bits >= 25 && bits <= 32) {
            *dataType = isSigned ? ZVI_DATATYPE_SINT32 : ZVI_DATATYPE_UINT32;
        } else {
            return zvReportStatus(ZVI_STS_TIFFRead_UnsupportedBitsPerSample);
        }
        return ZVI_STS_Success;
    case SAMPLEFORMAT_IEEEFP:
        // Half floats and other widths are stored in no C type the reader has.
        if (bits == 32) {
            *dataType = ZVI_DATATYPE_FLOAT32;
        } else if (bits == 64) {
            *dataType = ZVI_DATATYPE_FLOAT64;
        } else {
            return zvReportStatus(ZVI_STS_TIFFRead_UnsupportedBitsPerSample);
        }
        return ZVI_STS_Success;
    default:
        return zvReportStatus(ZVI_STS_TIFFRead_InternalError);
    }
}

ZVStatus tiffDerivePixelFormat(const ZVTIFFPixelTags& tags, ZVTIFFPixelFormat* format) {
    ZVIDataType dataType = ZVI_DATATYPE_NONE;
    if (ZVStatus status = tiffDataTypeOf(tags.sampleFormat, tags.bitsPerSample, &dataType);
        status != ZVI_STS_Success) {
        return status;
    }
    ZVIColorSpace colorSpace = ZVI_COLORSPACE_NONE;
    if (ZVStatus status = colorSpaceOf(tags, &colorSpace); status != ZVI_STS_Success) {
        return status;
    }
    if (tags.samplesPerPixel == 0) {
        return zvReportStatus(ZVI_STS_TIFFRead_UnsupportedBandCount);
    }
    const ZVIColorSpace alphaBits = alphaBitsOf(tags.extraSamples);
    uint32_t bandCount = tags.samplesPerPixel;
    uint32_t precision = tags.bitsPerSample;

    *format = ZVTIFFPixelFormat{};
    format->minIsWhite = tags.photometric == PHOTOMETRIC_MINISWHITE;
    format->needsJpegRgbConversion = tags.photometric == PHOTOMETRIC_YCBCR;

    try {
        if (colorSpace == ZVI_COLORSPACE_PALETTE) {
            if (tags.bitsPerSample > kMaxPaletteBits) {
                return zvReportStatus(ZVI_STS_TIFFRead_UnsupportedPalette);
            }
            if (tags.colorMap[0].empty()) {
                return zvReportStatus(ZVI_STS_Image_CannotReadFile);
            }
            format->lookupTable = paletteTable(tags);
            precision = 8;
            if (paletteIsGray(tags)) {
                colorSpace = ZVI_COLORSPACE_GRAY;
            } else {
                colorSpace = ZVI_COLORSPACE_RGB;
                bandCount = alphaBits != ZVI_COLORSPACE_NONE ? 4 : 3;
                format->expandedPalette = true;
            }
        }
        const auto fullColorSpace = static_cast<ZVIColorSpace>(colorSpace | alphaBits);
        // Expanded palettes make their colour bands themselves; every other
        // layout needs a sample for each colour band and the alpha band.
        if (!format->expandedPalette && zvColorSpaceBandCount(fullColorSpace) > bandCount) {
            return zvReportStatus(ZVI_STS_TIFFRead_UnsupportedBandCount);
        }
        format->props =
            ZVIPixel(fullColorSpace, static_cast<uint16_t>(bandCount), dataType, nullptr);
        for (uint16_t band = 0; band < format->props.getNumBands(); ++band) {
            format->props.getSample(band).setPrecision(precision);
        }
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
