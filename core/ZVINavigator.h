// Keeps one scene in relation to one image: sets it from pixel or map
// positions, moves and zooms it, checks it against the image's extent and
// magnification range and clips it to the image. All values are in the pixel
// grid of the scene's own magnification.
#pragma once

#include "core/ZVIScene.h"
#include "support/ZVStatus.h"

#include <cstdint>

namespace Zenvarlabs {

class ZVIGeoCoord;
class ZVIImage;

// How a new scene is taken.
enum ZVISceneFitMode : int32_t {
    // Unchanged, with no check.
    ZVI_SCENE_FIT_AS_IS = 1,
    // Must lie inside the image at its magnification, with the magnification
    // inside the image's range.
    ZVI_SCENE_FIT_STRICT = 2,
    // Cut to the image's extent.
    ZVI_SCENE_FIT_CLIP = 3,
};

class ZVINavigator {
public:
    // The image is not retained: it must outlive the navigator.
    // Scene (0, 0, image width, image height) at 1.0.
    explicit ZVINavigator(const ZVIImage* image);
    ZVINavigator(const ZVIImage* image, const ZVIScene& scene);

    const ZVIScene& getScene() const { return scene_; }
    const ZVIImage* getImage() const { return image_; }

    // The scene is stored before any check, so a rejected scene (50013) stays
    // current; in clip mode it stays unclipped. 3 for an unknown fit mode.
    [[nodiscard]] ZVStatus setScene(const ZVIScene& scene, ZVISceneFitMode mode);
    // The strict-mode test of the current scene.
    bool isSceneValid() const;
    // Cut the scene to the image (or to the other scene's rectangle; its
    // magnification is ignored). False, and the scene unchanged, when less
    // than a hair of width or height would remain.
    bool clipToImage();
    bool clipToScene(const ZVIScene& other);

    [[nodiscard]] ZVStatus moveBy(double dx, double dy, ZVISceneFitMode mode);
    [[nodiscard]] ZVStatus moveTo(double x, double y, ZVISceneFitMode mode);
    // Zooming keeps the upper-left corner where it is.
    [[nodiscard]] ZVStatus zoomBy(double factor, ZVISceneFitMode mode);
    [[nodiscard]] ZVStatus zoomTo(double magnification, ZVISceneFitMode mode);

    // Pixel forms, taken unchanged. Corners are inclusive pixels.
    [[nodiscard]] ZVStatus setFromUpperLeftAndSize(double x, double y, double width, double height,
                                                   double magnification);
    [[nodiscard]] ZVStatus setFromCorners(double upperLeftX, double upperLeftY, double lowerRightX,
                                          double lowerRightY, double magnification);
    [[nodiscard]] ZVStatus setFromCenterAndSize(double centerX, double centerY, double width,
                                                double height, double magnification);

    // Map forms through the image's geographic coordinates, taken unchanged.
    // 1 when the image has no coordinates or their transform is singular; the
    // scene is unchanged then.
    [[nodiscard]] ZVStatus setFromGeoUpperLeftAndSize(double mapX, double mapY, double mapWidth,
                                                      double mapHeight, double magnification);
    [[nodiscard]] ZVStatus setFromGeoCorners(double upperLeftX, double upperLeftY,
                                             double lowerRightX, double lowerRightY,
                                             double magnification);
    [[nodiscard]] ZVStatus setFromGeoCenterAndSize(double centerX, double centerY, double mapWidth,
                                                   double mapHeight, double magnification);

    [[nodiscard]] ZVStatus setToWholeImage();
    // The image's status when its size at the minimum cannot be had.
    [[nodiscard]] ZVStatus setToWholeImageAtMinMagnification();
    // The whole image at the largest magnification (up to 256, halving) at
    // which it is at most maxWidth wide and less than maxHeight high. The
    // navigator's scene is not changed. 1 when nothing down to the image's
    // minimum magnification fits.
    [[nodiscard]] ZVStatus fitWholeImage(double maxWidth, double maxHeight, ZVIScene* out) const;

    // Position and size to whole numbers, halves up.
    void roundScene();

    // The image's coordinates moved to the scene's upper-left pixel at its
    // magnification. 1 when the image has none, 8 when the copy fails.
    [[nodiscard]] ZVStatus getSceneGeoCoord(ZVIGeoCoord* out) const;

private:
    bool clipToRect(double left, double top, double right, double bottom);
    const ZVIGeoCoord* geoCoordOrReport() const;
    // The upper-left pixel and the size of a map rectangle.
    [[nodiscard]] ZVStatus setFromGeoRect(double mapX, double mapY, double mapWidth,
                                          double mapHeight, double magnification);

    ZVIScene scene_;
    const ZVIImage* image_;
};

} // namespace Zenvarlabs
