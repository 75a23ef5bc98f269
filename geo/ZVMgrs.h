// MGRS text to and from UTM/UPS grid positions, through GeographicLib. The
// library reports problems by throwing; these functions catch everything and
// answer with the caller's failure code, GeographicLib's explanation as the
// status' source, so no exception leaves them.
#pragma once

#include "support/ZVStatus.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zenvarlabs {

// A position on the UTM or UPS grid.
struct ZVMgrsGridPoint {
    int32_t zone = 0; // 1..60 for UTM, 0 for UPS (the polar areas)
    bool north = true;
    double easting = 0.0;
    double northing = 0.0;
};

// The south-west corner of the square an MGRS text names (not its centre),
// so that a text of 1 m precision gives its digits back as whole metres.
// White space around the text is ignored. `failure` when the text is not
// MGRS (8 when memory runs out).
[[nodiscard]] int32_t zvMgrsToGrid(const char* text, ZVMgrsGridPoint* point, int32_t failure);

// The MGRS text of a grid position with `precision` digits per axis (5 is
// 1 m); the latitude picks the band letter. `failure` when the position has
// no MGRS form (outside the zone's or hemisphere's MGRS area; 8 when memory
// runs out).
[[nodiscard]] int32_t zvGridToMgrs(const ZVMgrsGridPoint& point, double latitude, int precision,
                                   std::string* text, int32_t failure);

} // namespace Zenvarlabs
