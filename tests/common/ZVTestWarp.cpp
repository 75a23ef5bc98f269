#include "common/ZVTestWarp.h"

#include "common/ZVTestGeoText.h"
#include "common/ZVTestStageTools.h"
#include "filters/warp/ZVIWarpOutputGeometry.h"
#include "geo/ZVCoordSys.h"

#include <gtest/gtest.h>

#include <string>

namespace Zenvarlabs {

ZVTestReprojection::ZVTestReprojection()
    : sourceGrid_(500015, 4499985, 30, -30, 0, 0, zvTestWktOf("EPSG:32633").c_str()) {
    grid_.setWKT(zvTestWktOf("EPSG:4326").c_str());
    if (zvComputeWarpOutputGeometry(120, 90, sourceGrid_, nullptr, &grid_, false, 1.0, false,
                                    &width_, &height_) != 0) {
        ADD_FAILURE() << "no output grid";
        return;
    }
    source_.reset(zvTestGridReader(sourceGrid_, 120, 90));
    EXPECT_TRUE(source_);
}

ZVIRef<ZVIGDALWarpFilter> ZVTestReprojection::makeWarp() const {
    ZVIRef<ZVIGDALWarpFilter> warp(ZVIGDALWarpFilter::create());
    if (!warp || warp->initialize(source_.get(), sourceGrid_, grid_, width_, height_,
                                  ZVI_WARP_CUBIC, ZVIGDALWarpFilter::kDefaultErrorThreshold,
                                  nullptr, true, ZVIBaseWarpFilter::kDefaultLevelBias) != 0) {
        ADD_FAILURE() << "no warp filter";
        return ZVIRef<ZVIGDALWarpFilter>();
    }
    return warp;
}

std::unique_ptr<ZVISceneBuffer> ZVTestReprojection::read(ZVIGDALWarpFilter& warp,
                                                         uint32_t stripHeight) const {
    auto out = std::make_unique<ZVISceneBuffer>(warp.getPixelProps(), width_, height_, nullptr);
    if (warp.setStripHeight(stripHeight) != 0 ||
        zvTestReadStrips(warp, warp.getPixelProps(), ZVIScene(0, 0, width_, height_, 1.0),
                         out.get()) != 0) {
        ADD_FAILURE() << "the warp's read failed";
        return nullptr;
    }
    return out;
}

std::size_t ZVTestReprojection::copiesOnceBandsMeet(ZVIGDALWarpFilter& warp) const {
    for (int attempt = 0; attempt < 50 && warp.getTransformerCopies() == 0; ++attempt) {
        if (!read(warp, 64)) {
            break;
        }
    }
    return warp.getTransformerCopies();
}

} // namespace Zenvarlabs
