// Which members a list mosaic can place. The mosaic lays every member on one
// grid by its own transform, in the coordinate system of the first member
// that states one (ZVIGridSystem, which the mosaic's grid takes too), north
// up and without reprojection (an image index reprojects; a list does not).
// A member that grid cannot hold is refused by name before anything is
// read or written:
// - a coordinate system other than the grid's, where the member states one
//   (GDAL's IsSame);
// - a grid with a rotation term (a rotated or skewed grid);
// - georeferencing of its own where the first member has none, or the other
//   way round (pixel space, which its reader made up, has no place on a
//   map; the list's offsets do not change what a member is).
// Members without a stated system beside ones with it, world-file members
// and members of other resolutions are placed as before.
#pragma once

#include "core/ZVIGridSystem.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Zenvarlabs {

class ZVIGeoCoord;

// What the rule looks at in one opened member.
struct ZVListMemberPlacement {
    std::string path;
    // Georeferencing from the member's file (or its world file), not made
    // up by its reader.
    bool georeferenced = false;
    bool rotated = false;
    // The stated system; empty when the member states none.
    std::string wkt;
};

class ZVListPlacementRule {
public:
    // Members are checked in list order: the first sets what the others must
    // match. georeferenced: the member's reader found georeferencing (asked
    // before the list's crop and offset); placed: the coordinates the list
    // places it by (none: pixel space, unrotated). 50840, 50841 or 50842
    // naming the member; 8 when out of memory.
    [[nodiscard]] ZVStatus check(const ZVFileSpec& path, bool georeferenced,
                                 const ZVIGeoCoord* placed);
    // Members checked so far.
    [[nodiscard]] uint32_t getCheckedCount() const { return checked_; }

private:
    uint32_t checked_ = 0;
    std::string firstPath_;
    bool firstGeoreferenced_ = false;
    // The system the mosaic's grid is in, and the member that stated it.
    ZVIGridSystem system_;
    std::optional<ZVListMemberPlacement> reference_;
};

} // namespace Zenvarlabs
