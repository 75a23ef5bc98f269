// The abstract description of a raster: size, bands, special pixel values,
// colour map, dynamic range, geographic coordinates, metadata, the
// magnifications it can be delivered at and what was done to its pixels. It
// cannot be read (ZVIImageStage adds reading). Reference-counted: created with
// count 1, deleted by the last release.
//
// Every pointer and reference an image hands out stays owned by the image and
// valid until the image changes that property or is destroyed.
#pragma once

#include "core/ZVIDataTypes.h"
#include "core/ZVIReferenceCountedObject.h"
#include "core/ZVIScene.h"
#include "metadata/ZVIModificationFlags.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class ZVIGeoCoord;
class ZVIMetadataDatabase;
class ZVIOStreamInf;
class ZVIPixel;
class ZVIPixelLookupTable;

// The nine reference pixels of an image; any other value means upper-left.
enum ZVIImagePosition : int32_t {
    ZVI_POSITION_UPPER_LEFT = 1,
    ZVI_POSITION_UPPER_CENTER = 2,
    ZVI_POSITION_UPPER_RIGHT = 3,
    ZVI_POSITION_LOWER_LEFT = 4,
    ZVI_POSITION_LOWER_CENTER = 5,
    ZVI_POSITION_LOWER_RIGHT = 6,
    ZVI_POSITION_CENTER_LEFT = 7,
    ZVI_POSITION_CENTER = 8,
    ZVI_POSITION_CENTER_RIGHT = 9,
};

class ZVIImage : public ZVIReferenceCountedObject {
public:
    // Size at magnification 1.0.
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    // The whole image's size at a magnification.
    [[nodiscard]] virtual ZVStatus
    getDimensionsAtMagnification(double magnification, int32_t* width, int32_t* height) const = 0;
    // One sample per band (data type, colour meaning, band index) and the
    // colour space. An image without properties answers a pixel of no bands.
    virtual const ZVIPixel& getPixelProps() const = 0;
    // Null when the image has none.
    virtual const ZVIPixel* getBackgroundPixel() const = 0;
    virtual const ZVIPixel* getNoDataPixel() const = 0;
    virtual const ZVIPixelLookupTable* getPixelLookupTable() const = 0;
    // The lowest and highest meaningful value of each band; null only for an
    // image whose pixel properties were never set.
    virtual const ZVIPixel* getMinDynamicRange() const = 0;
    virtual const ZVIPixel* getMaxDynamicRange() const = 0;
    // Null when the image has no coordinates at all.
    virtual const ZVIGeoCoord* getGeoCoord() const = 0;
    // True when the coordinates were made up because the source has none:
    // upper-left (0, height - 1), resolution (1, -1), no rotation, no WKT.
    virtual bool isGeoCoordGenerated() const = 0;
    // Null when the image has no metadata database.
    virtual const ZVIMetadataDatabase* getMetadata() const = 0;
    virtual double getMinMagnification() const = 0;
    virtual double getMaxMagnification() const = 0;
    // True when a part of the image can be decoded without decoding all of it.
    virtual bool isSelective() const = 0;
    // What a read of that scene does to the source data.
    virtual ZVIModificationFlags getModifications(const ZVIScene& scene) const = 0;
    // "photoshop" and "iccprofile" give a new memory stream over a copy of
    // that metadata blob (the caller closes and deletes it); any other name
    // or a missing blob gives 0 and a null stream.
    [[nodiscard]] virtual ZVStatus getMetadataStream(const char* name,
                                                     ZVIOStreamInf** stream) const;

    uint16_t getNumBands() const;
    // The bands without the alpha band.
    uint16_t getNumColorBands() const;
    // Alpha bits included.
    ZVIColorSpace getColorSpace() const;
    // The type shared by all bands; ZVI_DATATYPE_NONE when they differ.
    ZVIDataType getDataType() const;
    // width x height x bytes per pixel, in 64 bits (saturating).
    int64_t getNominalImageSize() const;
    int64_t getNominalImageSizeWithoutAlpha() const;
    // True when every band's range is its data type's full range.
    bool isDynamicRangeFull() const;
    // The pixel for areas without data: the background pixel, or black
    // (minimum values, maximum for CMY and CMYK) with an opaque alpha band.
    // Null when it cannot be allocated.
    std::unique_ptr<ZVIPixel> createFillPixel() const;
    // Map position of a reference pixel at magnification 1.0; 4 for an image
    // without coordinates.
    [[nodiscard]] ZVStatus getGeoPointAt(ZVIImagePosition position, double* x, double* y) const;

protected:
    ZVIImage() = default;
    ~ZVIImage() override = default;
};

// The metadata blob of a tag as a new memory stream positioned at its start;
// 0 and a null stream when the database is null or has no such record.
[[nodiscard]] ZVStatus zvImageMetadataStream(int32_t tag, const ZVIMetadataDatabase* database,
                                             ZVIOStreamInf** stream);

// The pixel of no bands that images without pixel properties answer.
const ZVIPixel& zvEmptyPixelProps();

} // namespace Zenvarlabs
