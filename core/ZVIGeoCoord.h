// Geographic coordinates of an image: the affine transform from pixel to map
// positions, whose origin is the centre of the upper-left pixel, and an
// optional coordinate-system text (WKT). World files are read and written
// from it.
#pragma once

#include "core/ZVIScene.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <memory>

namespace Zenvarlabs {

class ZVIGeoCoord {
public:
    // x 0, y 0, x resolution 1, y resolution -1, no rotation, no WKT.
    ZVIGeoCoord() = default;
    // Copies the WKT; throws ZVUtilException (8) when the copy cannot be made.
    ZVIGeoCoord(double x, double y, double xRes, double yRes, double xRot, double yRot,
                const char* wkt);
    ZVIGeoCoord(const ZVIGeoCoord& other);
    ZVIGeoCoord& operator=(const ZVIGeoCoord& other);
    ZVIGeoCoord(ZVIGeoCoord&& other) noexcept = default;
    ZVIGeoCoord& operator=(ZVIGeoCoord&& other) noexcept = default;
    ~ZVIGeoCoord() = default;

    double getX() const { return x_; }
    double getY() const { return y_; }
    double getXRes() const { return xRes_; }
    double getYRes() const { return yRes_; }
    double getXRot() const { return xRot_; }
    double getYRot() const { return yRot_; }
    void setX(double value) { x_ = value; }
    void setY(double value) { y_ = value; }
    void setXRes(double value) { xRes_ = value; }
    void setYRes(double value) { yRes_ = value; }
    void setXRot(double value) { xRot_ = value; }
    void setYRot(double value) { yRot_ = value; }
    void get(double* x, double* y, double* xRes, double* yRes, double* xRot, double* yRot) const;
    // The six transform values; the WKT is kept.
    void set(double x, double y, double xRes, double yRes, double xRot, double yRot);

    // The held text or null (not a copy).
    const char* getWKT() const { return wkt_.get(); }
    // Replaces the WKT (null clears it; the held text may be passed). Throws
    // ZVUtilException (8) when the copy cannot be made.
    void setWKT(const char* wkt);

    // Tolerant comparison: origins within a relative 5e-11 or an absolute
    // 1e-6, steps within a relative 1e-6 (a zero step only equals zero), WKT
    // texts byte for byte (null equals only null).
    bool operator==(const ZVIGeoCoord& other) const;
    bool operator!=(const ZVIGeoCoord& other) const { return !(*this == other); }

    // Either rotation non-zero, x resolution negative or y resolution positive.
    bool hasRotationOrFlip() const;

    // GDAL's geotransform order (corner x, x step per column, x step per row,
    // corner y, y step per column, y step per row), whose origin is the outer
    // corner of the upper-left pixel: half a pixel back along both the column
    // and the row direction from the centre held here.
    void getCornerTransform(double transform[6]) const;
    // Sets the six transform values from such a transform; the WKT is kept.
    void setFromCornerTransform(const double transform[6]);

    // Pixel (in the grid of the magnification) to map and back, without any
    // half-pixel shift. The map-to-pixel forms return 1 and leave the outputs
    // alone when the transform is singular.
    [[nodiscard]] ZVStatus pixelToGeo(double col, double row, double magnification, double* mapX,
                                      double* mapY) const;
    [[nodiscard]] ZVStatus geoToPixel(double mapX, double mapY, double magnification, double* col,
                                      double* row) const;
    // The same between pixel centres of a reduced-resolution image.
    [[nodiscard]] ZVStatus pixelToGeoCentered(double col, double row, double magnification,
                                              double* mapX, double* mapY) const;
    [[nodiscard]] ZVStatus geoToPixelCentered(double mapX, double mapY, double magnification,
                                              double* col, double* row) const;

    // The transform of the image scaled by the two factors; the WKT is copied.
    void getScaledGeoCoord(ZVIGeoCoord* scaled, double xMagnification, double yMagnification) const;
    // The transform whose origin is the scene's upper-left pixel at the scene's
    // magnification.
    void getSceneGeoCoord(ZVIGeoCoord* sceneCoord, const ZVIScene& scene) const;

    // World files (ZVIWorldFile.h has the format and naming rules).
    [[nodiscard]] static ZVStatus getWorldFileExtension(const ZVFileSpec& image, char* extension);
    // With deriveName the world file is found next to the image; otherwise the
    // spec names the world file. A missing file gives 0 with *found false.
    [[nodiscard]] ZVStatus readWorldFile(const ZVFileSpec& spec, bool deriveName, bool* found);
    // Reads the world-file text from the stream's position to its end.
    [[nodiscard]] ZVStatus readWorldFileFromStream(ZVIOStreamInf* stream);
    [[nodiscard]] ZVStatus writeWorldFile(const ZVFileSpec& spec, bool deriveName) const;

private:
    // How far the origin moves, (1/magnification - 1)/2 of a pixel along each
    // axis, to the centre of the first pixel of the reduced image.
    void centredShift(double magnification, double* dx, double* dy) const;
    [[nodiscard]] ZVStatus mapToPixel(double dx, double dy, double magnification, double* col,
                                      double* row) const;

    double x_ = 0.0;
    double y_ = 0.0;
    double xRes_ = 1.0;
    double yRes_ = -1.0;
    double xRot_ = 0.0;
    double yRot_ = 0.0;
    std::unique_ptr<char[]> wkt_;
};

} // namespace Zenvarlabs
