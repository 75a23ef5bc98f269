// A reprojection for tests of the warp filter's threads: a UTM image of the
// grid reader's pattern (120 x 90, 30 m pixels) warped to geographic
// coordinates, cubic, through the approximating transformer.
#pragma once

#include "common/ZVTestBufferReader.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "filters/warp/ZVIGDALWarpFilter.h"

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
    // A warp filter like makeWarp's whose bands meet: the first band of a
    // read to transform waits until a second band transforms too, so that
    // two bands certainly run at once where the pool has more than one
    // thread (while one band holds its thread, another takes up the next),
    // whichever threads the system runs when. Null on failure (the test
    // fails too).
    ZVIRef<ZVIGDALWarpFilter> makeMeetingWarp() const;

private:
    // warp initialised over the source; null on failure (the test fails too).
    ZVIRef<ZVIGDALWarpFilter> initialized(ZVIRef<ZVIGDALWarpFilter> warp) const;

    ZVIGeoCoord sourceGrid_;
    ZVIRef<ZVTestBufferReader> source_;
    ZVIGeoCoord grid_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

} // namespace Zenvarlabs
