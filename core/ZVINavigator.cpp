/*
 * Holds one scene, a rectangle at a magnification of an image, and moves, zooms, clips or replaces
 * it. Moves and zooms build a new scene and hand it to setScene, whose fit mode decides whether it
 * is taken as is, checked or clipped. The setters for corners, centres and map coordinates all end
 * in setFromUpperLeftAndSize, which stores without a check, so a caller that needs a scene inside
 * the image must validate or clip afterwards. Scene coordinates are pixels at the scene's own
 * magnification, which is why limits are asked from the image for that magnification.
 */
#include "core/ZVINavigator.h"

#include "core/ZVIGeoCoord.h"
#include "core/ZVIImage.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cmath>

namespace Zenvarlabs {

namespace {

// Less than this much width or height is no scene at all.
constexpr double kMinExtent = 1e-8;
// fitWholeImage never asks for more than this.
constexpr double kMaxFitMagnification = 256.0;

// One non-finite value is enough to reject the scene. The callers need this first, because
// comparisons with NaN are false and would let it through their range tests.
bool allFinite(const ZVIScene& scene) {
    return std::isfinite(scene.getUpperLeftX()) && std::isfinite(scene.getUpperLeftY()) &&
           std::isfinite(scene.getWidth()) && std::isfinite(scene.getHeight()) &&
           std::isfinite(scene.getMagnification());
}

} // namespace

// Starts with the whole image at magnification 1. The size is read from the parameter and not from
// image_, so the order of the members does not matter; image must not be null.
ZVINavigator::ZVINavigator(const ZVIImage* image)
    : scene_(0.0, 0.0, image->getWidth(), image->getHeight(), 1.0), image_(image) {}

// The given scene is stored unchecked; isSceneValid tells whether it fits the image.
ZVINavigator::ZVINavigator(const ZVIImage* image, const ZVIScene& scene)
    : scene_(scene), image_(image) {}

// The new scene is stored before it is judged and stays stored when the result is a failure. A
// caller that wants the old scene back must keep a copy.
ZVStatus ZVINavigator::setScene(const ZVIScene& scene, ZVISceneFitMode mode) {
    scene_ = scene;
    switch (mode) {
    case ZVI_SCENE_FIT_AS_IS:
        return ZVI_STS_Success;
    case ZVI_SCENE_FIT_STRICT:
        return isSceneValid() ? ZVI_STS_Success : zvReportStatus(ZVI_STS_Core_InvalidScene);
    case ZVI_SCENE_FIT_CLIP:
        return clipToImage() ? ZVI_STS_Success : zvReportStatus(ZVI_STS_Core_InvalidScene);
    }
    // Reached for a mode value outside the three cases; the scene has been replaced by then as
    // well.
    return zvReportStatus(ZVI_STS_BadParameter);
}

bool ZVINavigator::isSceneValid() const {
    // A scene with a non-finite value or a negative size is no scene, even
    // though its corners might compare as inside.
    if (!allFinite(scene_) || scene_.getWidth() < 0.0 || scene_.getHeight() < 0.0) {
        return false;
    }
    const double magnification = scene_.getMagnification();
    if (scene_.getUpperLeftX() < 0.0 || scene_.getUpperLeftY() < 0.0 || magnification < 0.0) {
        return false;
    }
    int32_t width = 0;
    int32_t height = 0;
    // The limits depend on the magnification, so the size is asked for this one and not taken from
    // the full image.
    if (image_->getDimensionsAtMagnification(magnification, &width, &height) != ZVI_STS_Success) {
        return false;
    }
    // A corner that lies exactly on the width or height still counts as inside.
    if (scene_.getLowerRightX() > width || scene_.getLowerRightY() > height) {
        return false;
    }
    return magnification <= image_->getMaxMagnification() &&
           magnification >= image_->getMinMagnification();
}

bool ZVINavigator::clipToImage() {
    int32_t width = 0;
    int32_t height = 0;
    // The rectangle to clip against is the image as large as it is at the scene's magnification.
    // On failure the scene is unchanged.
    if (image_->getDimensionsAtMagnification(scene_.getMagnification(), &width, &height) !=
        ZVI_STS_Success) {
        return false;
    }
    return clipToRect(0.0, 0.0, width, height);
}

// The corners of the other scene are used as plain numbers without regard to its magnification, so
// both scenes must have the same one.
bool ZVINavigator::clipToScene(const ZVIScene& other) {
    return clipToRect(other.getUpperLeftX(), other.getUpperLeftY(), other.getLowerRightX(),
                      other.getLowerRightY());
}

bool ZVINavigator::clipToRect(double left, double top, double right, double bottom) {
    // NaN would slip through every comparison below and pose as a clip.
    if (!allFinite(scene_) || !std::isfinite(left) || !std::isfinite(top) ||
        !std::isfinite(right) || !std::isfinite(bottom)) {
        return false;
    }
    // The overlap is the larger of the left and top edges and the smaller of the right and bottom
    // edges. For scenes that do not meet, right ends up below left.
    const double clippedLeft = std::max(scene_.getUpperLeftX(), left);
    const double clippedTop = std::max(scene_.getUpperLeftY(), top);
    const double clippedRight = std::min(scene_.getLowerRightX(), right);
    const double clippedBottom = std::min(scene_.getLowerRightY(), bottom);
    // Areas that merely touch have no extent and count as no overlap. scene_ is assigned only
    // after this test, so a failed clip leaves it as it was.
    if (clippedRight < clippedLeft || clippedBottom < clippedTop ||
        std::fabs(clippedRight - clippedLeft) <= kMinExtent ||
        std::fabs(clippedBottom - clippedTop) <= kMinExtent) {
        return false;
    }
    scene_ = ZVIScene(clippedLeft, clippedTop, clippedRight - clippedLeft,
                      clippedBottom - clippedTop, scene_.getMagnification());
    return true;
}

ZVStatus ZVINavigator::moveBy(double dx, double dy, ZVISceneFitMode mode) {
    return moveTo(scene_.getUpperLeftX() + dx, scene_.getUpperLeftY() + dy, mode);
}

ZVStatus ZVINavigator::moveTo(double x, double y, ZVISceneFitMode mode) {
    return setScene(
        ZVIScene(x, y, scene_.getWidth(), scene_.getHeight(), scene_.getMagnification()), mode);
}

ZVStatus ZVINavigator::zoomBy(double factor, ZVISceneFitMode mode) {
    return zoomTo(scene_.getMagnification() * factor, mode);
}

// Position and size keep their numbers and only the magnification changes, so the scene then shows
// another part of the image: the view does not zoom around its centre. zoomBy goes the same way.
ZVStatus ZVINavigator::zoomTo(double magnification, ZVISceneFitMode mode) {
    return setScene(ZVIScene(scene_.getUpperLeftX(), scene_.getUpperLeftY(), scene_.getWidth(),
                             scene_.getHeight(), magnification),
                    mode);
}

ZVStatus ZVINavigator::setFromUpperLeftAndSize(double x, double y, double width, double height,
                                               double magnification) {
    scene_ = ZVIScene(x, y, width, height, magnification);
    return ZVI_STS_Success;
}

// The lower-right corner is the last pixel inside, hence the added 1: columns 10 to 19 give a
// width of 10.
ZVStatus ZVINavigator::setFromCorners(double upperLeftX, double upperLeftY, double lowerRightX,
                                      double lowerRightY, double magnification) {
    return setFromUpperLeftAndSize(upperLeftX, upperLeftY, lowerRightX - upperLeftX + 1.0,
                                   lowerRightY - upperLeftY + 1.0, magnification);
}

// Centre 50 and width 20 give a left edge of 40. For odd sizes the edge falls on half a pixel;
// roundScene can remove that.
ZVStatus ZVINavigator::setFromCenterAndSize(double centerX, double centerY, double width,
                                            double height, double magnification) {
    return setFromUpperLeftAndSize(centerX - width / 2.0, centerY - height / 2.0, width, height,
                                   magnification);
}

const ZVIGeoCoord* ZVINavigator::geoCoordOrReport() const {
    const ZVIGeoCoord* geoCoord = image_->getGeoCoord();
    if (geoCoord == nullptr) {
        // Records why; the null result is what the caller checks.
        (void)zvReportStatus(ZVI_STS_Failure);
    }
    return geoCoord;
}

// Converts the upper-left map point to pixels and the map size by way of the resolution. A map
// width of 500 at 0.5 units per pixel and magnification 0.5 gives 500 pixels. std::fabs keeps the
// size positive when a resolution is negative. On failure the scene is unchanged.
ZVStatus ZVINavigator::setFromGeoRect(double mapX, double mapY, double mapWidth, double mapHeight,
                                      double magnification) {
    const ZVIGeoCoord* geoCoord = geoCoordOrReport();
    if (geoCoord == nullptr) {
        return ZVI_STS_Failure;
    }
    double col = 0.0;
    double row = 0.0;
    const ZVStatus status = geoCoord->geoToPixel(mapX, mapY, magnification, &col, &row);
    if (status != ZVI_STS_Success) {
        return status;
    }
    return setFromUpperLeftAndSize(
        col, row, std::fabs(mapWidth / geoCoord->getXRes() * magnification),
        std::fabs(mapHeight / geoCoord->getYRes() * magnification), magnification);
}

ZVStatus ZVINavigator::setFromGeoUpperLeftAndSize(double mapX, double mapY, double mapWidth,
                                                  double mapHeight, double magnification) {
    return setFromGeoRect(mapX, mapY, mapWidth, mapHeight, magnification);
}

// Map y grows upwards while rows grow downwards, so the upper edge is the centre plus half the
// height, whereas the left edge is the centre minus half the width.
ZVStatus ZVINavigator::setFromGeoCenterAndSize(double centerX, double centerY, double mapWidth,
                                               double mapHeight, double magnification) {
    return setFromGeoRect(centerX - mapWidth / 2.0, centerY + mapHeight / 2.0, mapWidth, mapHeight,
                          magnification);
}

ZVStatus ZVINavigator::setFromGeoCorners(double upperLeftX, double upperLeftY, double lowerRightX,
                                         double lowerRightY, double magnification) {
    const ZVIGeoCoord* geoCoord = geoCoordOrReport();
    if (geoCoord == nullptr) {
        return ZVI_STS_Failure;
    }
    double firstCol = 0.0;
    double firstRow = 0.0;
    double lastCol = 0.0;
    double lastRow = 0.0;
    ZVStatus status =
        geoCoord->geoToPixel(upperLeftX, upperLeftY, magnification, &firstCol, &firstRow);
    // The second corner is converted only if the first one was, so the first failure is the one
    // returned and scene_ is not touched.
    if (status == ZVI_STS_Success) {
        status = geoCoord->geoToPixel(lowerRightX, lowerRightY, magnification, &lastCol, &lastRow);
    }
    if (status != ZVI_STS_Success) {
        return status;
    }
    return setFromCorners(firstCol, firstRow, lastCol, lastRow, magnification);
}

ZVStatus ZVINavigator::setToWholeImage() {
    return setFromUpperLeftAndSize(0.0, 0.0, image_->getWidth(), image_->getHeight(), 1.0);
}

ZVStatus ZVINavigator::setToWholeImageAtMinMagnification() {
    const double magnification = image_->getMinMagnification();
    int32_t width = 0;
    int32_t height = 0;
    const ZVStatus status = image_->getDimensionsAtMagnification(magnification, &width, &height);
    if (status != ZVI_STS_Success) {
        return status;
    }
    return setFromUpperLeftAndSize(0.0, 0.0, width, height, magnification);
}

ZVStatus ZVINavigator::fitWholeImage(double maxWidth, double maxHeight, ZVIScene* out) const {
    // Starts at the largest magnification allowed and halves it until the whole image fits. If an
    // image of 4000 by 3000 pixels starts at 1 and the limit is 1000 by 1000, 1 and 0.5 are too
    // large and 0.25 gives 1000 by 750. The result is therefore one of the halved steps, not the
    // largest magnification that would fit.
    double magnification = std::min(kMaxFitMagnification, image_->getMaxMagnification());
    const double minMagnification = image_->getMinMagnification();
    // Halving ends at 0 at the latest, so a minimum of 0 (or NaN) cannot keep
    // the loop going for ever.
    while (magnification > 0.0) {
        int32_t width = 0;
        int32_t height = 0;
        const ZVStatus status =
            image_->getDimensionsAtMagnification(magnification, &width, &height);
        if (status != ZVI_STS_Success) {
            return status;
        }
        // At most the width but strictly less than the height.
        if (width <= maxWidth && height < maxHeight) {
            *out = ZVIScene(0.0, 0.0, width, height, magnification);
            return ZVI_STS_Success;
        }
        magnification *= 0.5;
        // Tested after halving, so the starting magnification is always tried. When nothing fits,
        // *out stays unwritten.
        if (minMagnification > magnification) {
            break;
        }
    }
    return zvReportStatus(ZVI_STS_Failure);
}

// Halves go up: 2.5 becomes 3 and -2.5 becomes -2. Position and size are rounded separately, so
// the right edge can move further than either: x 0.5 with width 10.5 ends at 11 before and 12
// after. The result is not checked against the image again.
void ZVINavigator::roundScene() {
    scene_ = ZVIScene(std::floor(scene_.getUpperLeftX() + 0.5),
                      std::floor(scene_.getUpperLeftY() + 0.5), std::floor(scene_.getWidth() + 0.5),
                      std::floor(scene_.getHeight() + 0.5), scene_.getMagnification());
}

ZVStatus ZVINavigator::getSceneGeoCoord(ZVIGeoCoord* out) const {
    const ZVIGeoCoord* geoCoord = geoCoordOrReport();
    if (geoCoord == nullptr) {
        return ZVI_STS_Failure;
    }
    // Callers of this class work with status codes, so a ZVUtilException is turned into its code
    // here; other exceptions pass through.
    try {
        geoCoord->getSceneGeoCoord(out, scene_);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
