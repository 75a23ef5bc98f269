/*
 * Fills the reader's image model through its setters from another image, a metadata database or a
 * world file. Each set-up method returns at the first setter that fails, so what earlier setters
 * stored remains. The image and metadata paths finish by stripping image-property tags from the
 * reader's own metadata, leaving the model as the holder of those values. World-file reads edit a
 * copy of the current coordinates and store it on success, so they belong after the step that sets
 * the coordinates. The flag stored by init decides whether those reads run, unless the caller
 * overrides it.
 */
#include "core/ZVIGeoImageReader.h"

#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIMetadataImageProps.h"
#include "support/ZVStatusData.h"

#include <memory>
#include <new>

namespace Zenvarlabs {

ZVIGeoImageReader::ZVIGeoImageReader(bool decodesBandSubsets)
    : ZVIImageReader(decodesBandSubsets) {}

ZVIGeoImageReader::~ZVIGeoImageReader() = default;

// Must come before metadata is filled in, because passing null to initFromImage replaces the
// metadata database.
ZVStatus ZVIGeoImageReader::init(bool useWorldFile) {
    useWorldFile_ = useWorldFile;
    return initFromImage(nullptr);
}

ZVStatus ZVIGeoImageReader::removeImagePropertyTags() {
    // The qualified call skips virtual dispatch and yields a database that can be modified, where
    // ZVIImage's accessor returns a const one. Without a database there is nothing to strip, which
    // counts as success.
    ZVIMetadataDatabase* metadata = ZVIOverrideMetadataData::getMetadata();
    if (metadata == nullptr) {
        return ZVI_STS_Success;
    }
    return ZVIMetadataWriteAccessor(metadata).removeImageProperties();
}

ZVStatus ZVIGeoImageReader::initFromImage(const ZVIImage* image) {
    if (image == nullptr) {
        return setMetadata(nullptr);
    }
    if (ZVStatus status = setDimensions(image->getWidth(), image->getHeight());
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setPixelProps(image->getPixelProps()); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setBackgroundPixel(image->getBackgroundPixel());
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setNoDataPixel(image->getNoDataPixel()); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setPixelLookupTable(image->getPixelLookupTable());
        status != ZVI_STS_Success) {
        return status;
    }
    // The range is copied when both bounds exist; with one missing, the setter is not called.
    if (image->getMinDynamicRange() != nullptr && image->getMaxDynamicRange() != nullptr) {
        if (ZVStatus status =
                setDynamicRange(*image->getMinDynamicRange(), *image->getMaxDynamicRange());
            status != ZVI_STS_Success) {
            return status;
        }
    }
    const ZVIGeoCoord* geoCoord = image->getGeoCoord();
    // Made-up coordinates are generated anew instead of being passed on as if the source had
    // stated them. This needs the dimensions set above: for a height of 200 the generated
    // upper-left is (0, 199).
    ZVStatus status = image->isGeoCoordGenerated() || geoCoord == nullptr
                          ? setGeneratedGeoCoord(*this)
                          : setGeoCoord(*geoCoord);
    if (status != ZVI_STS_Success) {
        return status;
    }
    if (status = setMagnification(image->getMinMagnification(), image->getMaxMagnification());
        status != ZVI_STS_Success) {
        return status;
    }
    if (status = setMetadata(image->getMetadata()); status != ZVI_STS_Success) {
        return status;
    }
    // Has to follow setMetadata, since it edits the database the reader holds at that moment.
    return removeImagePropertyTags();
}

ZVStatus ZVIGeoImageReader::initFromMetadata(const ZVIMetadataDatabase& database, ZVIPixel& props,
                                             bool takePixelProps, bool takeGeoCoord) {
    const ZVIMetadataAccessor accessor(&database);
    try {
        // When takePixelProps is false, props must already describe the pixels: it shapes the
        // range, background and no-data pixels and the lookup table read below.
        if (takePixelProps) {
            if (ZVStatus status = accessor.getPixelProps(props); status != ZVI_STS_Success) {
                return status;
            }
        }
        ZVIPixel minimum(props);
        ZVIPixel maximum(props);
        // A range that cannot be read is not an error. Both bounds are then reset to the data
        // type's limits, for example 0 and 255 for unsigned 8-bit samples.
        if (accessor.getDynamicRange(minimum, maximum) != ZVI_STS_Success) {
            minimum.setToMin();
            maximum.setToMax();
        }
        if (takePixelProps) {
            if (ZVStatus status = setPixelProps(props); status != ZVI_STS_Success) {
                return status;
            }
        }
        if (ZVStatus status = setDynamicRange(minimum, maximum); status != ZVI_STS_Success) {
            return status;
        }

        ZVIPixel background(props);
        // A failed read is taken as "no background", and the setter receives null; the no-data
        // pixel below is handled the same way.
        const bool hasBackground = accessor.getBackgroundPixel(background) == ZVI_STS_Success;
        if (ZVStatus status = setBackgroundPixel(hasBackground ? &background : nullptr);
            status != ZVI_STS_Success) {
            return status;
        }
        ZVIPixel noData(props);
        const bool hasNoData = accessor.getNoDataPixel(noData) == ZVI_STS_Success;
        if (ZVStatus status = setNoDataPixel(hasNoData ? &noData : nullptr);
            status != ZVI_STS_Success) {
            return status;
        }

        // Here a read error does end the set-up, unlike the pixels above. The local pointer keeps
        // ownership, so the table is destroyed when this block ends.
        std::unique_ptr<ZVIPixelLookupTable> table;
        if (ZVStatus status = accessor.getPixelLookupTable(props, &table);
            status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status = setPixelLookupTable(table.get()); status != ZVI_STS_Success) {
            return status;
        }

        // Generated coordinates depend on the image height, and this method sets no dimensions, so
        // the caller must have set them. A read error is returned; mere absence leads to generated
        // coordinates.
        if (takeGeoCoord) {
            ZVIGeoCoord geoCoord;
            bool found = false;
            if (ZVStatus status = zvGeoCoordReadMetadata(database, geoCoord, &found);
                status != ZVI_STS_Success) {
                return status;
            }
            if (ZVStatus status = found ? setGeoCoord(geoCoord) : setGeneratedGeoCoord(*this);
                status != ZVI_STS_Success) {
                return status;
            }
        }
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // Runs last because database may be this reader's own metadata, whose tags must still be there
    // for the reads above.
    return removeImagePropertyTags();
}

ZVIGeoCoord ZVIGeoImageReader::currentGeoCoordCopy() const {
    const ZVIGeoCoord* current = getGeoCoord();
    return current != nullptr ? ZVIGeoCoord(*current) : ZVIGeoCoord();
}

// With the flag off, honourFlag true gives success and found false, while honourFlag false reads
// the file anyway.
ZVStatus ZVIGeoImageReader::readWorldFile(const ZVFileSpec& image, bool* found, bool honourFlag) {
    if (found == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    *found = false;
    if (!useWorldFile_ && honourFlag) {
        return ZVI_STS_Success;
    }
    try {
        // Working on a copy leaves the model's coordinates untouched if the read fails or finds no
        // file.
        ZVIGeoCoord geoCoord = currentGeoCoordCopy();
        bool worldFileFound = false;
        if (ZVStatus status = geoCoord.readWorldFile(image, true, &worldFileFound);
            status != ZVI_STS_Success || !worldFileFound) {
            return status;
        }
        const ZVStatus status = setGeoCoord(geoCoord);
        *found = status == ZVI_STS_Success;
        return status;
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

// There is no separate "not found" result here: a stream that parses and whose coordinates are
// accepted sets found. The stream is not closed, and a null one is rejected even when the flag
// would skip the read.
ZVStatus ZVIGeoImageReader::readWorldFileFromStream(ZVIOStreamInf* stream, bool* found,
                                                    bool honourFlag) {
    if (found == nullptr || stream == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    *found = false;
    if (!useWorldFile_ && honourFlag) {
        return ZVI_STS_Success;
    }
    try {
        ZVIGeoCoord geoCoord = currentGeoCoordCopy();
        if (ZVStatus status = geoCoord.readWorldFileFromStream(stream); status != ZVI_STS_Success) {
            return status;
        }
        const ZVStatus status = setGeoCoord(geoCoord);
        *found = status == ZVI_STS_Success;
        return status;
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

} // namespace Zenvarlabs
