/*
 * Keeps the first non-empty WKT offered and turns down later ones.
 */
#include "core/ZVIGridSystem.h"

namespace Zenvarlabs {

bool ZVIGridSystem::offer(const char* wkt) {
    if (wkt_ || wkt == nullptr || *wkt == '\0') {
        return false;
    }
    wkt_.emplace(wkt);
    return true;
}

} // namespace Zenvarlabs
