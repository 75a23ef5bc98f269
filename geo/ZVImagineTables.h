// Unit and State Plane tables of Imagine projections.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

// Metres per unit of a linear unit name (compared without regard to case);
// 1.0 for a name the table does not hold, and for null.
double zvImagineLinearUnitFactor(const char* name);

// The State Plane zone of an Imagine zone: a negative zone is the State Plane
// zone itself (negated); otherwise the zone of the first table row with that
// Imagine code, 0 when no row has it.
[[nodiscard]] int32_t zvImagineStatePlaneZone(int32_t imagineZone);

} // namespace Zenvarlabs
