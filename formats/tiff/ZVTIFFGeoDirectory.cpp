#include "formats/tiff/ZVTIFFGeoDirectory.h"

#include "core/ZVIGeoCoord.h"
#include "core/ZVIImage.h"
#include "metadata/ZVIIFD.h"
#include "metadata/geo/ZVGeoLock.h"
#include "support/ZVStatusData.h"

#include <geotiff/geotiff.h>
// libgeotiff's private header pulls in its own copy of GDAL's CPL
// declarations, which clash with GDAL's; only the method table is needed.
#define CPL_SERV_H_INCLUDED
#include <geotiff/geo_tiffp.h>
#include <geotiff/geovalues.h>

#include <cstring>
#include <memory>
#include <new>

// Exported by GDAL without a header.
extern "C" int GTIFSetFromOGISDefn(GTIF* gtif, const char* wkt);

namespace Zenvarlabs {

namespace {

constexpr uint16_t kModelPixelScale = 33550;
constexpr uint16_t kModelTiepoint = 33922;
constexpr uint16_t kModelTransformation = 34264;
constexpr uint16_t kGeoKeyDirectory = 34735;
constexpr uint16_t kGeoDoubleParams = 34736;
constexpr uint16_t kGeoAsciiParams = 34737;

ZVStatus setDoubles(ZVIIFD* directory, uint16_t tag, const double* values, uint64_t count) {
    try {
        directory->setEntry(std::make_unique<ZVIIFDEntry>(tag, ZVI_TIFF_DOUBLE, count, values));
    } catch (...) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

// The model tags of the scene's transform. The coordinates hold the centre of
// the upper-left pixel; with "pixel is area" the tags hold its outer corner.
ZVStatus writeModelTags(const ZVIGeoCoord& geo, ZVIIFD* directory) {
    const double x = geo.getX() - geo.getXRes() / 2.0;
    const double y = geo.getY() - geo.getYRes() / 2.0;
    if (geo.getXRot() != 0.0 || geo.getYRot() != 0.0) {
        const double matrix[16] = {geo.getXRes(),
                                   geo.getXRot(),
                                   0,
                                   x,
                                   geo.getYRot(),
                                   geo.getYRes(),
                                   0,
                                   y,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   1};
        return setDoubles(directory, kModelTransformation, matrix, 16);
    }
    const double scale[3] = {geo.getXRes(), -geo.getYRes(), 0.0};
    const double tiepoint[6] = {0.0, 0.0, 0.0, x, y, 0.0};
    if (ZVStatus status = setDoubles(directory, kModelPixelScale, scale, 3);
        status != ZVI_STS_Success) {
        return status;
    }
    return setDoubles(directory, kModelTiepoint, tiepoint, 6);
}

// libgeotiff's tag access, redirected to a scratch directory that starts
// without keys.
int getNoField(tiff_t*, pinfo_t, int*, void*) {
    return 0;
}

int setField(tiff_t* tiff, pinfo_t tag, int count, void* value) {
    auto* directory = reinterpret_cast<ZVIIFD*>(tiff);
    try {
        switch (tag) {
        case kGeoKeyDirectory:
            directory->setEntry(
                std::make_unique<ZVIIFDEntry>(tag, ZVI_TIFF_SHORT, uint64_t(count), value));
            return 1;
        case kGeoDoubleParams:
            directory->setEntry(
                std::make_unique<ZVIIFDEntry>(tag, ZVI_TIFF_DOUBLE, uint64_t(count), value));
            return 1;
        case kGeoAsciiParams: {
            const char* text = static_cast<const char*>(value);
            directory->setEntry(
                std::make_unique<ZVIIFDEntry>(tag, ZVI_TIFF_ASCII, std::strlen(text) + 1, text));
            return 1;
        }
        default:
            return 0;
        }
    } catch (...) {
        return 0;
    }
}

tagtype_t fieldType(tiff_t*, pinfo_t tag) {
    switch (tag) {
    case kGeoKeyDirectory:
        return TYPE_SHORT;
    case kGeoAsciiParams:
        return TYPE_ASCII;
    default:
        return TYPE_DOUBLE;
    }
}

struct GtifDeleter {
    void operator()(GTIF* gtif) const { GTIFFree(gtif); }
};

// The key tags: the WKT's keys (when there is one) and the raster type.
ZVStatus writeKeyTags(const char* wkt, ZVIIFD* directory) {
    TIFFMethod methods{};
    methods.get = getNoField;
    methods.set = setField;
    methods.type = fieldType;
    ZVGeoSection section;
    std::unique_ptr<GTIF, GtifDeleter> gtif(
        GTIFNewWithMethods(reinterpret_cast<tiff_t*>(directory), &methods));
    if (!gtif) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    if (wkt != nullptr && *wkt != '\0') {
        if (ZVStatus status = zvCheckGdalData(); status != ZVI_STS_Success) {
            return status;
        }
        if (!GTIFSetFromOGISDefn(gtif.get(), wkt)) {
            return zvReportStatus(ZVI_STS_Failure);
        }
    }
    GTIFKeySet(gtif.get(), GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
    if (!GTIFWriteKeys(gtif.get())) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    return ZVI_STS_Success;
}

} // namespace

ZVStatus zvTiffBuildGeoDirectory(const ZVIImage& source, const ZVIScene& scene, ZVIIFD* directory) {
    if (directory == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    const ZVIGeoCoord* geo = source.getGeoCoord();
    if (geo == nullptr) {
        return writeKeyTags(nullptr, directory);
    }
    ZVIGeoCoord sceneGeo;
    try {
        geo->getSceneGeoCoord(&sceneGeo, scene);
    } catch (...) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = writeModelTags(sceneGeo, directory); status != ZVI_STS_Success) {
        return status;
    }
    return writeKeyTags(sceneGeo.getWKT(), directory);
}

} // namespace Zenvarlabs
