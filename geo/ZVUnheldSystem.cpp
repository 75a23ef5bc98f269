#include "geo/ZVUnheldSystem.h"

#include "geo/ZVCoordSys.h"
#include "geo/ZVGeoLock.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <utility>

namespace Zenvarlabs {

namespace {

struct SrsRelease {
    void operator()(OGRSpatialReference* srs) const { srs->Release(); }
};
using SrsPtr = std::unique_ptr<OGRSpatialReference, SrsRelease>;

// Null for no text or one that does not parse.
SrsPtr parse(const char* wkt) {
    if (wkt == nullptr || *wkt == '\0') {
        return {};
    }
    SrsPtr srs(new OGRSpatialReference());
    srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (srs->importFromWkt(wkt) != OGRERR_NONE) {
        return {};
    }
    return srs;
}

bool sameSystem(OGRSpatialReference& a, OGRSpatialReference& b) {
    return zvSpatialReferencesEqual(OGRSpatialReference::ToHandle(&a),
                                    OGRSpatialReference::ToHandle(&b), true);
}

// "the vertical part NN2000 height (EPSG:5941)".
std::string verticalPartName(const OGRSpatialReference& srs) {
    constexpr const char* kVertical = "COMPD_CS|VERT_CS";
    std::string text = "the vertical part";
    if (const char* name = srs.GetAttrValue(kVertical); name != nullptr && *name != '\0') {
        text += std::string(" ") + name;
        const char* authority = srs.GetAuthorityName(kVertical);
        const char* code = srs.GetAuthorityCode(kVertical);
        if (authority != nullptr && code != nullptr) {
            text += std::string(" (") + authority + ":" + code + ")";
        }
    }
    return text;
}

// "the ellipsoidal height": the third axis, by its name.
std::string heightName(const OGRSpatialReference& srs) {
    const char* axis = srs.GetAxis(nullptr, 2, nullptr);
    std::string name = axis != nullptr && *axis != '\0' ? axis : "height";
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "the " + name;
}

// The system without its third dimension, and what that leaves out; null
// for a system of two.
SrsPtr withoutThirdDimension(const OGRSpatialReference& srs, std::string* leftOut) {
    SrsPtr flat(srs.Clone());
    if (srs.IsCompound()) {
        *leftOut = verticalPartName(srs);
        return flat->StripVertical() == OGRERR_NONE ? std::move(flat) : SrsPtr();
    }
    if (srs.GetAxesCount() == 3) {
        *leftOut = heightName(srs);
        return flat->DemoteTo2D(nullptr) == OGRERR_NONE ? std::move(flat) : SrsPtr();
    }
    return {};
}

} // namespace

std::optional<ZVUnheldSystem> zvUnheldSystem(const char* stated, const char* readBack) {
    // The same text holds the system, also one GDAL cannot read.
    if (stated != nullptr && readBack != nullptr && std::strcmp(stated, readBack) == 0) {
        return std::nullopt;
    }
    ZVGeoSection section;
    const SrsPtr statedSystem = parse(stated);
    const SrsPtr written = parse(readBack);
    const auto unheld = [&](std::string dropped) {
        return ZVUnheldSystem{zvWktDisplayName(stated),
                              written ? zvWktDisplayName(readBack) : std::string(),
                              std::move(dropped)};
    };
    if (!written || !statedSystem) {
        return unheld({});
    }
    // Loosely alike systems may still differ in their dimensions: PROJ.4
    // has no word for a geographic system's height.
    if (statedSystem->GetAxesCount() > written->GetAxesCount()) {
        std::string leftOut;
        const SrsPtr flat = withoutThirdDimension(*statedSystem, &leftOut);
        return unheld(flat && sameSystem(*flat, *written) ? leftOut : std::string());
    }
    if (sameSystem(*statedSystem, *written)) {
        return std::nullopt;
    }
    return unheld({});
}

} // namespace Zenvarlabs
