// One GDAL raster dataset as an image stage: bands, data types, colour
// interpretations and colour tables, statistics, no-data values, the
// geotransform, RPC and resolution metadata mapped onto the image model;
// strips read band by band with RasterIO. At a magnification 2^-k GDAL
// samples the raster at the exact ratio 2^k, so that every strip and window
// holds the pixels of the whole reduced image (the last pixel standing in
// past an odd-sized edge). The subclasses fix the drivers of one format
// family and add its small rules; the factory gives each input kind its
// subclass.
//
//     ZVIRef<IMGImageReader> reader(IMGImageReader::create());
//     reader->initialize(spec, ZVISideFileUse{}, true);   // palettes expanded
//
// Every GDAL call runs under the geo lock (C numeric locale, GDAL's messages
// discarded). The input must be an existing plain file: names GDAL would
// treat as virtual files, URLs or driver-prefixed datasets are refused, and
// the dataset is opened with the family's own drivers only. GDAL's drivers
// read a world file and an .aux.xml beside the file on their own: the
// georeferencing of a side file the reader may not use is kept from them too,
// while the file's own stays.
#pragma once

#include "core/ZVIGeoImageReader.h"
#include "core/ZVIPixelLookupTable.h"
#include "core/ZVISideFiles.h"
#include "geo/ZVGdalEnvironment.h"
#include "support/ZVFileSpec.h"

#include <gdal.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zenvarlabs {

// The colour space of a band's colour interpretation (0 when unsupported,
// 0x10000 for an alpha band).
[[nodiscard]] int32_t zvGdalColorSpaceOfBand(GDALColorInterp interpretation);
// The data type of a GDAL type; ZVI_DATATYPE_NONE when unsupported.
ZVIDataType zvGdalDataTypeOf(GDALDataType type);

// A lookup table of the colour table: grey (1 band), RGBA (4 bands, the
// fourth component as alpha) or CMYK (4 bands) by the palette's
// interpretation; uint8 when every component is below 256, else uint16.
// *identity tells whether every colour component of entry i equals i.
// 50312 for another interpretation, 50314 for components outside 0..65535,
// 8 when out of memory.
[[nodiscard]] ZVStatus makeLookupTable(GDALColorTableH table,
                                       std::unique_ptr<ZVIPixelLookupTable>* lookup,
                                       bool* identity);

class GDALImageReader : public ZVIGeoImageReader {
public:
    // Opens the file with the family's drivers and fills the image model,
    // georeferenced from the side files sideFiles allows. expandPalette:
    // palette images are delivered as the colour bands of their table (the
    // tools pass true).
    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& spec, ZVISideFileUse sideFiles,
                                      bool expandPalette = true);

    const char* getInputName() const override { return fileSpec_.getPath(); }
    bool getExpandPalette() const { return expandPalette_; }
    // "iccprofile": the dataset's SOURCE_ICC_PROFILE as a memory stream the
    // caller deletes; 0 and no stream when absent.
    [[nodiscard]] ZVStatus getMetadataStream(const char* name,
                                             ZVIOStreamInf** stream) const override;

protected:
    // The family's drivers: registered before the first open, and the only
    // drivers the file itself may be opened with (openDrivers, a null-ended
    // list of short names).
    GDALImageReader(const ZVGdalDriver* drivers, std::size_t driverCount,
                    const char* const* openDrivers);
    ~GDALImageReader() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel&, const ZVIScene&) override {
        return ZVI_STS_Success;
    }
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override { return ZVI_STS_Success; }

    // The format's rules, called with the geo lock held.
    [[nodiscard]] virtual ZVStatus readGeoCoord();
    virtual ZVIPixel makePixelProps(ZVIColorSpace colorSpace, uint16_t bands, ZVIDataType type);
    [[nodiscard]] virtual ZVStatus readMetadata();
    // 7016, or a clearer status for a dataset without raster bands.
    [[nodiscard]] virtual ZVStatus reportNoBands();
    // True when a driver of the family looks the file's world file up in the
    // list of its siblings while it opens the file (base: false; the other
    // drivers look it up when asked for the transform, or not at all).
    virtual bool readsWorldFileWhileOpening() const { return false; }

    GDALDatasetH getDataset() const { return dataset_; }

private:
    [[nodiscard]] ZVStatus initFromDataset();
    // The no-data pixel, dynamic range (not for an expanded palette) from
    // what GDAL reports for the bands.
    [[nodiscard]] ZVStatus readBandValues();
    [[nodiscard]] ZVStatus readNoDataValues(int count);
    [[nodiscard]] ZVStatus readRpc();
    [[nodiscard]] ZVStatus readPrintDensity();
    void closeDataset();

    const ZVGdalDriver* drivers_;
    std::size_t driverCount_;
    const char* const* openDrivers_;
    ZVFileSpec fileSpec_;
    GDALDatasetH dataset_ = nullptr;
    bool isPdf_ = false;
    bool expandPalette_ = true;
    ZVISideFileUse sideFiles_;
};

// The subclasses, one per input kind.
class BMPImageReader : public GDALImageReader {
public:
    static BMPImageReader* create();

protected:
    BMPImageReader();
    // The dataset's transform is never used: a world file or generated
    // coordinates apply.
    [[nodiscard]] ZVStatus readGeoCoord() override { return ZVI_STS_Success; }
};

class IMGImageReader : public GDALImageReader {
public:
    static IMGImageReader* create();

protected:
    IMGImageReader();
    // Three bands of undefined interpretation are RGB.
    ZVIPixel makePixelProps(ZVIColorSpace colorSpace, uint16_t bands, ZVIDataType type) override;
    // Adds the band statistics of a one-band image (IMG::STATISTICS:*).
    [[nodiscard]] ZVStatus readMetadata() override;
};

// GDAL here has no ECW driver: initialize reports that the format is not
// available in this build.
class ECWImageReader : public GDALImageReader {
public:
    static ECWImageReader* create();

protected:
    ECWImageReader();
};

class PNGImageReader : public GDALImageReader {
public:
    static PNGImageReader* create();

protected:
    PNGImageReader();
};

class DTEDImageReader : public GDALImageReader {
public:
    static DTEDImageReader* create();

protected:
    DTEDImageReader();
};

// CADRG frames and RPF/ECRG tables of contents. A table listing several
// images has no bands of its own: 50341 with the number of images.
class CADRGImageReader : public GDALImageReader {
public:
    static CADRGImageReader* create();

protected:
    CADRGImageReader();
    [[nodiscard]] ZVStatus reportNoBands() override;
    // NITF frames take their .nfw while they open.
    bool readsWorldFileWhileOpening() const override { return true; }
};

class PCIDSKImageReader : public GDALImageReader {
public:
    static PCIDSKImageReader* create();

protected:
    PCIDSKImageReader();
    // One band of undefined interpretation is grey, three are RGB.
    ZVIPixel makePixelProps(ZVIColorSpace colorSpace, uint16_t bands, ZVIDataType type) override;
};

// DIMAP documents; the image they name is read with the GeoTIFF or JPEG 2000
// driver.
class DimapImageReader : public GDALImageReader {
public:
    static DimapImageReader* create();

protected:
    DimapImageReader();
};

} // namespace Zenvarlabs
