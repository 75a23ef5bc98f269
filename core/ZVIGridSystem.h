// The coordinate system of images laid on one grid (a mosaic's tiles, the
// members of a list): that of the first image that states one. Images that
// state none are placed on the grid by their own transform, as they are;
// whether an image stating another system may join is its caller's rule.
//
//     ZVIGridSystem system;
//     for (each image, in order) system.offer(image.getGeoCoord()->getWKT());
//     grid.setWKT(system.getWKT());
#pragma once

#include <optional>
#include <string>

namespace Zenvarlabs {

class ZVIGridSystem {
public:
    // The next image's system (null or empty: it states none). True when it
    // is the one the grid is in: the first stated. Throws std::bad_alloc.
    bool offer(const char* wkt);
    // Null while no image has stated one.
    const char* getWKT() const { return wkt_ ? wkt_->c_str() : nullptr; }

private:
    std::optional<std::string> wkt_;
};

} // namespace Zenvarlabs
