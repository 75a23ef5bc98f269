#include "geo/ZVUnheldSystem.h"

#include "geo/ZVCoordSys.h"
#include "geo/ZVGeoLock.h"

#include <cpl_conv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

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

// "+towgs84=...": a datum shift in a PROJ.4 definition.
bool isShift(const char* token) {
    return std::string_view(token).starts_with("+towgs84=");
}

// The system's PROJ.4 definition without a datum shift, as sorted tokens in
// `text`; false when GDAL gives none.
bool definitionTokens(const OGRSpatialReference& srs, std::string& text,
                      std::vector<char*>& tokens) {
    char* proj4 = nullptr;
    const bool made = srs.exportToProj4(&proj4) == OGRERR_NONE && proj4 != nullptr && *proj4;
    text = made ? proj4 : "";
    CPLFree(proj4);
    zvSplitProj4Tokens(tokens, text.data());
    std::erase_if(tokens, isShift);
    return made;
}

// The datum shifts the systems state differ; only where both state one, as
// for GDAL's IsSame (a PROJ.4 definition carries the shift GDAL finds for a
// known datum, also where the system states none).
bool shiftsDiffer(const OGRSpatialReference& a, const OGRSpatialReference& b) {
    constexpr int kCount = 7;
    double p[kCount] = {};
    double q[kCount] = {};
    if (a.GetTOWGS84(p, kCount) != OGRERR_NONE || b.GetTOWGS84(q, kCount) != OGRERR_NONE) {
        return false;
    }
    return !std::equal(std::begin(p), std::end(p), std::begin(q), [](double x, double y) {
        return std::fabs(x - y) <= 1e-9 * std::fabs(x + y);
    });
}

// The same PROJ.4 definition, names and the order of the axes aside (PROJ.4
// has no words for them), and the same datum shift where both state one.
bool sameDefinition(const OGRSpatialReference& a, const OGRSpatialReference& b) {
    std::string p;
    std::string q;
    std::vector<char*> pTokens;
    std::vector<char*> qTokens;
    return definitionTokens(a, p, pTokens) && definitionTokens(b, q, qTokens) &&
           std::equal(
               pTokens.begin(), pTokens.end(), qTokens.begin(), qTokens.end(),
               [](const char* x, const char* y) { return zvProj4StringsEqual(x, y, 1e-9); }) &&
           !shiftsDiffer(a, b);
}

// GDAL's IsSame, without regard to how each system relates the data's axes
// to its own (this library keeps every coordinate in traditional GIS
// order); or the same PROJ.4 definition, whatever the names (ESRI's dialect
// spells a datum "D_" and its name) and the order of the axes.
bool sameSystem(const OGRSpatialReference& a, const OGRSpatialReference& b) {
    const char* const ignoreMapping[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
    return a.IsSame(&b, ignoreMapping) || sameDefinition(a, b);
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
