// The image properties record, carried by an image's kind-3 metadata packet:
// the map coordinates of the image's first and last pixel with its
// resolution, and its no-data and background pixels.
#pragma once

#include "core/ZVIGeoCoord.h"
#include "core/ZVIPixel.h"
#include "core/ZVIScene.h"
#include "support/ZVIOStream.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class TG3ImageProperties {
public:
    TG3ImageProperties() = default;
    // Deep copies; throw ZVUtilException(8) when a pixel cannot be copied.
    TG3ImageProperties(const TG3ImageProperties& other);
    TG3ImageProperties& operator=(const TG3ImageProperties& other);
    ~TG3ImageProperties() = default;

    // Reads the record from the stream's position to its end; the pixels get
    // the colour space of the image's colour-space code. 2005 for flags above
    // 15, a sample code other than uint8, sint8, uint16 or sint16 (whose
    // values could not be skipped) or a count the record cannot hold; 2001
    // for a short read.
    [[nodiscard]] int32_t read(ZVIOStreamInf& stream, int32_t colorSpaceCode);
    // 2002 on a short write or for a pixel whose data type has no code.
    [[nodiscard]] int32_t write(ZVIOStreamInf& stream) const;

    // Geographic coordinates for the placement's width and height; a corner
    // pair that disagrees with an axis-aligned grid gives rotations.
    void getGeoCoord(int32_t width, int32_t height, ZVIGeoCoord* geoCoord) const;
    void setFromGeoCoord(const ZVIGeoCoord& geoCoord, int32_t width, int32_t height);
    // The georeference only (flag, corners, resolutions).
    void copyGeoreference(const TG3ImageProperties& other);

    // Replace the pixel by a copy (2012 when it cannot be made); null clears.
    [[nodiscard]] int32_t setNoDataPixel(const ZVIPixel* pixel);
    [[nodiscard]] int32_t setBackgroundPixel(const ZVIPixel* pixel);
    const ZVIPixel* getNoDataPixel() const { return noData_.get(); }
    const ZVIPixel* getBackgroundPixel() const { return background_.get(); }

    void setExtraWord(int32_t value) {
        hasExtraWord_ = true;
        extraWord_ = value;
    }
    bool hasExtraWord() const { return hasExtraWord_; }
    [[nodiscard]] int32_t getExtraWord() const { return extraWord_; }

    void translate(double dx, double dy);
    // Each corner (x, y) becomes (a x + b y + c, d x + e y + f); the x
    // resolution is scaled by a, the y resolution by e.
    void transform(const double coefficients[6]);
    // The record describes `from` at level fromLevel; afterwards it describes
    // `to` at level toLevel. 2009 when toLevel is below fromLevel.
    [[nodiscard]] int32_t rescale(const ZVIPixelRect& from, int32_t fromLevel,
                                  const ZVIPixelRect& to, int32_t toLevel);

    bool hasGeoreference() const { return hasGeoreference_; }
    double getFirstX() const { return firstX_; }
    double getFirstY() const { return firstY_; }
    double getLastX() const { return lastX_; }
    double getLastY() const { return lastY_; }
    double getXResolution() const { return xResolution_; }
    double getYResolution() const { return yResolution_; }
    void setCorners(double firstX, double firstY, double lastX, double lastY, double xResolution,
                    double yResolution);

private:
    // Rotations implied by the corners over a width x height grid.
    void impliedRotations(int32_t width, int32_t height, double* xRotation,
                          double* yRotation) const;

    bool hasGeoreference_ = false;
    double firstX_ = 0.0;
    double firstY_ = 0.0;
    double lastX_ = 0.0;
    double lastY_ = 0.0;
    double xResolution_ = 0.0;
    double yResolution_ = 0.0;
    std::unique_ptr<ZVIPixel> noData_;
    std::unique_ptr<ZVIPixel> background_;
    bool hasExtraWord_ = false;
    int32_t extraWord_ = 0;
};

} // namespace Zenvarlabs
