// The GDAL-backed readers of each input kind: their drivers and rules.
#include "core/ZVIMetadataAccessor.h"
#include "formats/gdal/GDALImageReader.h"
#include "geo/ZVGeoLock.h"
#include "support/ZVStatusData.h"

#include <cpl_string.h>
#include <gdal_frmts.h>

#include <cstdlib>
#include <iterator>
#include <new>

namespace Zenvarlabs {
namespace {

// Each driver registers through a call in a function of the program's own,
// not through GDAL's function kept in the table: the programs load GDAL at
// its first call (lazyload/), where such an address would be the loader's,
// and their build allows only the addresses lazyload/addresses.txt lists.
const ZVGdalDriver kBmpDrivers[] = {{"BMP", [] { GDALRegister_BMP(); }}};
const char* const kBmpOpen[] = {"BMP", nullptr};
const ZVGdalDriver kHfaDrivers[] = {{"HFA", [] { GDALRegister_HFA(); }}};
const char* const kHfaOpen[] = {"HFA", nullptr};
// Debian's GDAL has no ECW driver; nothing to register.
const ZVGdalDriver kEcwDrivers[] = {{"ECW", nullptr}};
const char* const kEcwOpen[] = {"ECW", nullptr};
const ZVGdalDriver kPngDrivers[] = {{"PNG", [] { GDALRegister_PNG(); }}};
const char* const kPngOpen[] = {"PNG", nullptr};
const ZVGdalDriver kDtedDrivers[] = {{"DTED", [] { GDALRegister_DTED(); }}};
const char* const kDtedOpen[] = {"DTED", nullptr};
// Frames are NITF files (JPEG or JPEG 2000 compressed at times); tables of
// contents build their mosaics as VRT datasets. The file itself is never
// opened as a VRT.
const ZVGdalDriver kCadrgDrivers[] = {{"NITF", [] { GDALRegister_NITF(); }},
                                      {"RPFTOC", [] { GDALRegister_RPFTOC(); }},
                                      {"ECRGTOC", [] { GDALRegister_ECRGTOC(); }},
                                      {"VRT", [] { GDALRegister_VRT(); }},
                                      {"JPEG", [] { GDALRegister_JPEG(); }},
                                      {"JP2OpenJPEG", [] { GDALRegister_JP2OpenJPEG(); }}};
const char* const kCadrgOpen[] = {"RPFTOC", "ECRGTOC", "NITF", nullptr};
const ZVGdalDriver kPcidskDrivers[] = {{"PCIDSK", [] { GDALRegister_PCIDSK(); }}};
const char* const kPcidskOpen[] = {"PCIDSK", nullptr};
// The document names its image: GeoTIFF or JPEG 2000.
const ZVGdalDriver kDimapDrivers[] = {{"DIMAP", [] { GDALRegister_DIMAP(); }},
                                      {"JP2OpenJPEG", [] { GDALRegister_JP2OpenJPEG(); }},
                                      {"GTiff", [] { GDALRegister_GTiff(); }}};
const char* const kDimapOpen[] = {"DIMAP", nullptr};

} // namespace

BMPImageReader::BMPImageReader() : GDALImageReader(kBmpDrivers, std::size(kBmpDrivers), kBmpOpen) {}
BMPImageReader* BMPImageReader::create() {
    return new (std::nothrow) BMPImageReader();
}

IMGImageReader::IMGImageReader() : GDALImageReader(kHfaDrivers, std::size(kHfaDrivers), kHfaOpen) {}
IMGImageReader* IMGImageReader::create() {
    return new (std::nothrow) IMGImageReader();
}

ZVIPixel IMGImageReader::makePixelProps(ZVIColorSpace colorSpace, uint16_t bands,
                                        ZVIDataType type) {
    if (colorSpace == ZVI_COLORSPACE_MULTISPECTRAL && bands == 3) {
        colorSpace = ZVI_COLORSPACE_RGB;
    }
    return GDALImageReader::makePixelProps(colorSpace, bands, type);
}

ZVStatus IMGImageReader::readMetadata() {
    if (ZVStatus status = GDALImageReader::readMetadata(); status != ZVI_STS_Success) {
        return status;
    }
    if (GDALGetRasterCount(getDataset()) != 1) {
        return ZVI_STS_Success;
    }
    struct Statistic {
        const char* item;
        int32_t tag;
    };
    static constexpr Statistic kStatistics[] = {{"STATISTICS_MEAN", 412},
                                                {"STATISTICS_MEDIAN", 413},
                                                {"STATISTICS_MODE", 414},
                                                {"STATISTICS_STDDEV", 415}};
    GDALRasterBandH band = GDALGetRasterBand(getDataset(), 1);
    ZVIMetadataWriteAccessor metadata(ZVIOverrideMetadataData::getMetadata());
    for (const Statistic& statistic : kStatistics) {
        const char* text = GDALGetMetadataItem(band, statistic.item, nullptr);
        // Parsed in the C locale: the geo section holds it.
        const double value = text != nullptr ? std::atof(text) : 0.0;
        if (metadata.setFloat64(statistic.tag, value) != ZVI_STS_Success) {
            return zvReportStatus(ZVI_STS_Failure);
        }
    }
    return ZVI_STS_Success;
}

ECWImageReader::ECWImageReader() : GDALImageReader(kEcwDrivers, std::size(kEcwDrivers), kEcwOpen) {}
ECWImageReader* ECWImageReader::create() {
    return new (std::nothrow) ECWImageReader();
}

PNGImageReader::PNGImageReader() : GDALImageReader(kPngDrivers, std::size(kPngDrivers), kPngOpen) {}
PNGImageReader* PNGImageReader::create() {
    return new (std::nothrow) PNGImageReader();
}

DTEDImageReader::DTEDImageReader()
    : GDALImageReader(kDtedDrivers, std::size(kDtedDrivers), kDtedOpen) {}
DTEDImageReader* DTEDImageReader::create() {
    return new (std::nothrow) DTEDImageReader();
}

CADRGImageReader::CADRGImageReader()
    : GDALImageReader(kCadrgDrivers, std::size(kCadrgDrivers), kCadrgOpen) {}
CADRGImageReader* CADRGImageReader::create() {
    return new (std::nothrow) CADRGImageReader();
}

ZVStatus CADRGImageReader::reportNoBands() {
    // A table of several images offers them only as subdatasets.
    const int entries = CSLCount(GDALGetMetadata(getDataset(), "SUBDATASETS")) / 2;
    if (entries <= 0) {
        return GDALImageReader::reportNoBands();
    }
    zvStatusDataReset(ZVI_STS_GdalRead_SeveralTocEntries);
    zvStatusDataAddInt(entries);
    zvStatusDataEnd();
    return ZVI_STS_GdalRead_SeveralTocEntries;
}

PCIDSKImageReader::PCIDSKImageReader()
    : GDALImageReader(kPcidskDrivers, std::size(kPcidskDrivers), kPcidskOpen) {}
PCIDSKImageReader* PCIDSKImageReader::create() {
    return new (std::nothrow) PCIDSKImageReader();
}

ZVIPixel PCIDSKImageReader::makePixelProps(ZVIColorSpace colorSpace, uint16_t bands,
                                           ZVIDataType type) {
    if (colorSpace == ZVI_COLORSPACE_MULTISPECTRAL && bands == 1) {
        colorSpace = ZVI_COLORSPACE_GRAY;
    } else if (colorSpace == ZVI_COLORSPACE_MULTISPECTRAL && bands == 3) {
        colorSpace = ZVI_COLORSPACE_RGB;
    }
    return GDALImageReader::makePixelProps(colorSpace, bands, type);
}

DimapImageReader::DimapImageReader()
    : GDALImageReader(kDimapDrivers, std::size(kDimapDrivers), kDimapOpen) {}
DimapImageReader* DimapImageReader::create() {
    return new (std::nothrow) DimapImageReader();
}

} // namespace Zenvarlabs
