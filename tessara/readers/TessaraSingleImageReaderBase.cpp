/*
 * Finds an image's coordinates in its metadata tags or opens the world file beside it, and
 * supplies the strip height, manager reference and modification flags that Tessara readers share.
 * The metadata path passes real failures on as a status, while the world file path turns any
 * failure into a null stream. Neither helper touches reader state, so both can run before a reader
 * is complete.
 */
#include "tessara/readers/TessaraSingleImageReaderBase.h"

#include "core/ZVIGeoCoord.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIMetadataImageProps.h"
#include "core/ZVIWorldFile.h"
#include "geo/ZVClassicalGeoKeys.h"
#include "geo/ZVGeoTiffKeys.h"
#include "geo/ZVImagineProjection.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "support/ZVIOFileStream.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <cstdlib>
#include <vector>

namespace Zenvarlabs {

namespace {

// One way of turning metadata tags into a WKT.
struct WktSource {
    bool (*present)(const ZVIMetadataDatabase&);
    // The string handed back is released with std::free, whatever status comes with it.
    int32_t (*convert)(const ZVIMetadataDatabase&, char**);
};

} // namespace

int32_t zvReadGeoCoordFromMetadata(const ZVIMetadataDatabase& database, ZVIGeoCoord& geoCoord,
                                   bool* found) {
    *found = false;
    if (int32_t status = zvGeoCoordReadMetadata(database, geoCoord, found); status != 0) {
        return status;
    }
    // Coordinates that already carry a WKT are kept as they are, and without coordinate tags the
    // other key sets are not consulted at all.
    if (!*found || geoCoord.getWKT() != nullptr) {
        return 0;
    }
    // The order is the priority: the first source that yields a non-empty WKT ends the search.
    static const WktSource kSources[] = {
        {zvMetadataHasGeoTIFFKeys, zvMetadataGeoTIFFToWkt},
        {zvMetadataHasClassicalGeoKeys, zvMetadataClassicalGeoToWkt},
        {zvMetadataHasImagineProjection, zvMetadataImagineToWkt},
    };
    for (const WktSource& source : kSources) {
        if (!source.present(database)) {
            continue;
        }
        // Reset for each source, so the std::free calls below are harmless when a conversion sets
        // nothing.
        char* wkt = nullptr;
        // A conversion that fails only means this source gives no WKT.
        if (source.convert(database, &wkt) == 0 && wkt != nullptr && wkt[0] != '\0') {
            // The string is a raw allocation, so an exception from setWKT has to be caught here to
            // free it before returning.
            try {
                geoCoord.setWKT(wkt);
            } catch (...) {
                std::free(wkt);
                return zvStatusFromCurrentException();
            }
            std::free(wkt);
            return 0;
        }
        std::free(wkt);
    }
    // Still a success with *found true: the coordinates simply have no WKT.
    return 0;
}

std::unique_ptr<ZVIOStreamInf> zvOpenWorldFileStream(const ZVFileSpec& image, bool useWorldFile) {
    const char* extension = image.getExtension();
    if (!useWorldFile || extension == nullptr || extension[0] == '\0') {
        return nullptr;
    }
    std::vector<ZVFileSpec> names;
    try {
        if (ZVIWorldFile::candidateNames(image, &names) != 0) {
            return nullptr;
        }
    } catch (...) {
        // No stream means no world file; the record says why there is none.
        (void)zvStatusFromCurrentException();
        return nullptr;
    }
    // The derived spelling first, then its case variants.
    for (const ZVFileSpec& name : names) {
        // The first name that opens wins, and the returned pointer takes over the stream.
        if (ZVIOFileStream* stream = zvOpenFileStream(name, "rb"); stream != nullptr) {
            return std::unique_ptr<ZVIOStreamInf>(stream);
        }
    }
    return nullptr;
}

TessaraSingleImageReaderBase::TessaraSingleImageReaderBase(bool decodesBandSubsets)
    : ZVIGeoImageReader(decodesBandSubsets) {
    // Cannot fail: the height is a fixed non-zero constant.
    (void)setStripHeight(kStripHeight);
}

TessaraSingleImageReaderBase::~TessaraSingleImageReaderBase() = default;

int32_t TessaraSingleImageReaderBase::setStageManager(ZVIImageStageManager* manager) {
    manager_ = ZVIRef<ZVIImageStageManager>::retainedFrom(manager);
    return 0;
}

ZVIModificationFlags TessaraSingleImageReaderBase::getModifications(const ZVIScene& scene) const {
    ZVIModificationFlags flags = ZVI_MODIFICATION_UNKNOWN;
    if (getMetadata() != nullptr) {
        // A history that does not read leaves the flags unknown, which is what they say.
        (void)ZVIMetadataAccessor(getMetadata()).getModifications(&flags);
    }
    const double magnification = scene.getMagnification();
    // Magnification 1.0 adds nothing, and 0.5 adds SCALED only if the reader's minimum is 0.5 or
    // lower. The flag joins whatever the metadata gave, UNKNOWN included.
    if (magnification != 1.0 && magnification >= getMinMagnification() &&
        magnification <= getMaxMagnification()) {
        flags |= ZVI_MODIFICATION_SCALED;
    }
    return flags;
}

} // namespace Zenvarlabs
