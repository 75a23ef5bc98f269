/*
 * Decides member by member whether a list mosaic can hold an image, and reports the refusal when
 * it cannot. check() condenses the path, the georeferencing flag and the coordinates into one
 * record, then compares it with what earlier calls left in the rule: the first member's
 * georeferencing, the grid's system and the member that supplied it. One rule object therefore
 * serves one mosaic and must see its members in list order.
 */
#include "mosaics/ZVListPlacement.h"

#include "core/ZVIGeoCoord.h"
#include "geo/ZVCoordSys.h"
#include "support/ZVStatusData.h"

#include <new>

namespace Zenvarlabs {

namespace {

const char* placementWord(bool georeferenced) {
    return georeferenced ? "georeferenced" : "in pixel space (no georeferencing of its own)";
}

[[nodiscard]] ZVStatus refuseOtherSystem(const ZVListMemberPlacement& member,
                                         const ZVListMemberPlacement& reference) {
    const std::string own = zvWktDisplayName(member.wkt.c_str());
    const std::string first = zvWktDisplayName(reference.wkt.c_str());
    zvStatusDataReset(ZVI_STS_SdkApps_ListMemberOtherSystem);
    zvStatusDataAddString(member.path.c_str());
    zvStatusDataAddString(own.c_str());
    zvStatusDataAddString(first.c_str());
    zvStatusDataAddString(reference.path.c_str());
    zvStatusDataEnd();
    return ZVI_STS_SdkApps_ListMemberOtherSystem;
}

[[nodiscard]] ZVStatus refuseRotated(const ZVListMemberPlacement& member) {
    zvStatusDataReset(ZVI_STS_SdkApps_ListMemberRotated);
    zvStatusDataAddString(member.path.c_str());
    zvStatusDataEnd();
    return ZVI_STS_SdkApps_ListMemberRotated;
}

[[nodiscard]] ZVStatus refuseMixed(const ZVListMemberPlacement& member,
                                   const std::string& firstPath, bool firstGeoreferenced) {
    zvStatusDataReset(ZVI_STS_SdkApps_ListMemberPlacementMixed);
    zvStatusDataAddString(member.path.c_str());
    zvStatusDataAddString(placementWord(member.georeferenced));
    zvStatusDataAddString(firstPath.c_str());
    zvStatusDataAddString(placementWord(firstGeoreferenced));
    zvStatusDataEnd();
    return ZVI_STS_SdkApps_ListMemberPlacementMixed;
}

ZVListMemberPlacement describe(const ZVFileSpec& path, bool georeferenced,
                               const ZVIGeoCoord* placed) {
    ZVListMemberPlacement member;
    // A std::string cannot be built from a null pointer, so a missing path here, or a missing
    // system below, becomes empty text.
    member.path = path.getPath() != nullptr ? path.getPath() : "";
    member.georeferenced = georeferenced;
    if (placed != nullptr) {
        // GDAL's mosaic tools refuse any rotation term that is not zero.
        member.rotated = placed->getXRot() != 0.0 || placed->getYRot() != 0.0;
        if (placed->getWKT() != nullptr) {
            member.wkt = placed->getWKT();
        }
    }
    return member;
}

} // namespace

// The tests run in the order georeferencing, rotation, system, and the first that fails decides
// the status. checked_ rises only at the end, so refused members are not counted.
ZVStatus ZVListPlacementRule::check(const ZVFileSpec& path, bool georeferenced,
                                    const ZVIGeoCoord* placed) {
    try {
        const ZVListMemberPlacement member = describe(path, georeferenced, placed);
        if (checked_ == 0) {
            firstPath_ = member.path;
            firstGeoreferenced_ = member.georeferenced;
        } else if (member.georeferenced != firstGeoreferenced_) {
            return refuseMixed(member, firstPath_, firstGeoreferenced_);
        }
        if (member.rotated) {
            return refuseRotated(member);
        }
        if (!member.wkt.empty()) {
            // A true offer makes this member the reference that later refusals name, and the
            // dereference below relies on that having happened. If three members state nothing, X
            // and a different Y, the second becomes the reference and the third is refused against
            // it, not against the first.
            if (system_.offer(member.wkt.c_str())) {
                reference_ = member;
            } else if (!zvWktEqual(member.wkt.c_str(), system_.getWKT(), false)) {
                return refuseOtherSystem(member, *reference_);
            }
        }
        ++checked_;
        return ZVI_STS_Success;
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

} // namespace Zenvarlabs
