// A reprojection for tests of the warp filter's threads: a UTM image of the
// grid reader's pattern (120 x 90, 30 m pixels) warped to geographic
// coordinates, cubic, through the approximating transformer.
#pragma once

#include "common/ZVTestBufferReader.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "filters/warp/ZVIGDALWarpFilter.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class ZVTestReprojection {
public:
    // Fails the test (and leaves the source empty) when it cannot be set up.
    ZVTestReprojection();

    bool ready() const { return static_cast<bool>(source_); }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // A new warp filter over the source (null on failure, which fails the test).
    ZVIRef<ZVIGDALWarpFilter> makeWarp() const;
    // The whole output read in strips of the given height, on the pool as it
    // is limited now; null when the read fails (the test fails too).
    std::unique_ptr<ZVISceneBuffer> read(ZVIGDALWarpFilter& warp, uint32_t stripHeight) const;
    // Reads in strips of 64 rows (eight bands each) until two bands have run
    // at once, at most 50 times (which thread takes up which band is the
    // system's choice); the transformer copies the warp then holds.
    std::size_t copiesOnceBandsMeet(ZVIGDALWarpFilter& warp) const;

private:
    ZVIGeoCoord sourceGrid_;
    ZVIRef<ZVTestBufferReader> source_;
    ZVIGeoCoord grid_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

} // namespace Zenvarlabs
