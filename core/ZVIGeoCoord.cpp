/*
 * Keeps the affine transform from pixel to map positions with its optional WKT text, and derives
 * other transforms from it. A map position is the origin plus column times (xRes, yRot) plus row
 * times (xRot, yRes). Positions in a magnified grid are divided by the magnification to reach the
 * full-size grid before these steps apply; the way back inverts the 2x2 step matrix. The centred
 * forms and the scaled and scene transforms also move the origin, as the first pixel of a resized
 * image has another centre. World file text is read and written through ZVIWorldFile, which
 * exchanges only the six numbers.
 */
#include "core/ZVIGeoCoord.h"

#include "core/ZVIWorldFile.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

// Null stays null, so an absent text is kept apart from an empty one. The copy includes the
// terminator.
std::unique_ptr<char[]> copyText(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const std::size_t length = std::strlen(text);
    std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
    if (!copy) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    std::memcpy(copy.get(), text, length + 1);
    return copy;
}

// Map positions: equal within a relative 5e-11 or an absolute 1e-6.
bool originsEqual(double a, double b) {
    const double difference = std::fabs(a - b);
    // The relative part scales with the sum, about twice the position: near 500000 it allows 5e-5.
    // Once the sum falls below 20000 the absolute 1e-6 is the wider of the two.
    return difference <= 5e-11 * std::fabs(a + b) || difference <= 1e-6;
}

// Steps: equal within a relative 1e-6; zero equals only zero.
bool stepsEqual(double a, double b) {
    if (a == 0.0 || b == 0.0) {
        return a == b;
    }
    // Steps of opposite sign give a negative ratio and so never compare equal.
    return std::fabs(a / b - 1.0) <= 1e-6;
}

bool textsEqual(const char* a, const char* b) {
    if (a == b) {
        return true;
    }
    if (a == nullptr || b == nullptr) {
        return false;
    }
    return std::strcmp(a, b) == 0;
}

} // namespace

ZVIGeoCoord::ZVIGeoCoord(double x, double y, double xRes, double yRes, double xRot, double yRot,
                         const char* wkt)
    : x_(x), y_(y), xRes_(xRes), yRes_(yRes), xRot_(xRot), yRot_(yRot), wkt_(copyText(wkt)) {}

ZVIGeoCoord::ZVIGeoCoord(const ZVIGeoCoord& other)
    : x_(other.x_), y_(other.y_), xRes_(other.xRes_), yRes_(other.yRes_), xRot_(other.xRot_),
      yRot_(other.yRot_), wkt_(copyText(other.wkt_.get())) {}

ZVIGeoCoord& ZVIGeoCoord::operator=(const ZVIGeoCoord& other) {
    if (this != &other) {
        // Copied before any member changes, so a failed copy throws with this object as it was.
        std::unique_ptr<char[]> wkt = copyText(other.wkt_.get());
        set(other.x_, other.y_, other.xRes_, other.yRes_, other.xRot_, other.yRot_);
        wkt_ = std::move(wkt);
    }
    return *this;
}

void ZVIGeoCoord::get(double* x, double* y, double* xRes, double* yRes, double* xRot,
                      double* yRot) const {
    *x = x_;
    *y = y_;
    *xRes = xRes_;
    *yRes = yRes_;
    *xRot = xRot_;
    *yRot = yRot_;
}

void ZVIGeoCoord::set(double x, double y, double xRes, double yRes, double xRot, double yRot) {
    x_ = x;
    y_ = y;
    xRes_ = xRes;
    yRes_ = yRes;
    xRot_ = xRot;
    yRot_ = yRot;
}

void ZVIGeoCoord::setWKT(const char* wkt) {
    // Copied before the old text goes, so the held text may be passed.
    wkt_ = copyText(wkt);
}

bool ZVIGeoCoord::operator==(const ZVIGeoCoord& other) const {
    return originsEqual(x_, other.x_) && originsEqual(y_, other.y_) &&
           stepsEqual(xRes_, other.xRes_) && stepsEqual(yRes_, other.yRes_) &&
           stepsEqual(xRot_, other.xRot_) && stepsEqual(yRot_, other.yRot_) &&
           textsEqual(wkt_.get(), other.wkt_.get());
}

bool ZVIGeoCoord::hasRotationOrFlip() const {
    return xRot_ != 0.0 || yRot_ != 0.0 || xRes_ < 0.0 || yRes_ > 0.0;
}

void ZVIGeoCoord::getCornerTransform(double transform[6]) const {
    // Example: centre (105, 195) with steps 10 and -10 and no rotation gives the corner (100,
    // 200).
    transform[0] = x_ - (xRes_ + xRot_) / 2;
    transform[1] = xRes_;
    transform[2] = xRot_;
    transform[3] = y_ - (yRot_ + yRes_) / 2;
    transform[4] = yRot_;
    transform[5] = yRes_;
}

void ZVIGeoCoord::setFromCornerTransform(const double transform[6]) {
    set(transform[0] + (transform[1] + transform[2]) / 2,
        transform[3] + (transform[4] + transform[5]) / 2, transform[1], transform[5], transform[2],
        transform[4]);
}

ZVStatus ZVIGeoCoord::pixelToGeo(double col, double row, double magnification, double* mapX,
                                 double* mapY) const {
    // At magnification 0.5 the scale is 2, so column 10 of the reduced grid stands for column 20
    // of the full one.
    const double scale = 1.0 / magnification;
    *mapX = (col * xRes_ + row * xRot_) * scale + x_;
    *mapY = (col * yRot_ + row * yRes_) * scale + y_;
    return ZVI_STS_Success;
}

// Takes offsets from the origin, not map positions; the callers subtract the origin, shifted or
// not, first.
ZVStatus ZVIGeoCoord::mapToPixel(double dx, double dy, double magnification, double* col,
                                 double* row) const {
    const double det = xRes_ * yRes_ - xRot_ * yRot_;
    // Only a determinant of exactly zero is refused, and before either output is written.
    if (det == 0.0) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    const double scale = magnification / det;
    *col = (yRes_ * dx - xRot_ * dy) * scale;
    *row = scale * (xRes_ * dy - yRot_ * dx);
    return ZVI_STS_Success;
}

ZVStatus ZVIGeoCoord::geoToPixel(double mapX, double mapY, double magnification, double* col,
                                 double* row) const {
    return mapToPixel(mapX - x_, mapY - y_, magnification, col, row);
}

void ZVIGeoCoord::centredShift(double magnification, double* dx, double* dy) const {
    // At magnification 0.5 this is 0.5: the first reduced pixel covers full-size columns 0 and 1,
    // whose middle is 0.5. At 1 it is 0, and at 2 it is -0.25.
    const double shift = (1.0 / magnification - 1.0) * 0.5;
    *dx = xRot_ * shift + xRes_ * shift;
    *dy = yRot_ * shift + yRes_ * shift;
}

ZVStatus ZVIGeoCoord::pixelToGeoCentered(double col, double row, double magnification, double* mapX,
                                         double* mapY) const {
    double dx = 0.0;
    double dy = 0.0;
    centredShift(magnification, &dx, &dy);
    // Cannot fail: the forward transform needs no inverse.
    (void)pixelToGeo(col, row, magnification, mapX, mapY);
    *mapX += dx;
    *mapY += dy;
    return ZVI_STS_Success;
}

ZVStatus ZVIGeoCoord::geoToPixelCentered(double mapX, double mapY, double magnification,
                                         double* col, double* row) const {
    double dx = 0.0;
    double dy = 0.0;
    centredShift(magnification, &dx, &dy);
    // The origin is shifted just as in pixelToGeoCentered, which makes the two inverse to each
    // other.
    return mapToPixel(mapX - (x_ + dx), mapY - (y_ + dy), magnification, col, row);
}

void ZVIGeoCoord::getScaledGeoCoord(ZVIGeoCoord* scaled, double xMagnification,
                                    double yMagnification) const {
    const double shiftX = (1.0 / xMagnification - 1.0) * 0.5;
    const double shiftY = (1.0 / yMagnification - 1.0) * 0.5;
    // Built aside and moved out at the end, so the output may be this very object.
    ZVIGeoCoord result(*this);
    // xRes and yRot are steps per column and go with the x factor; xRot and yRes are steps per row
    // and go with the y factor. Halving the width turns an xRes of 10 into 20.
    result.set(x_ + xRes_ * shiftX + xRot_ * shiftY, y_ + yRot_ * shiftX + yRes_ * shiftY,
               xRes_ / xMagnification, yRes_ / yMagnification, xRot_ / yMagnification,
               yRot_ / xMagnification);
    *scaled = std::move(result);
}

void ZVIGeoCoord::getSceneGeoCoord(ZVIGeoCoord* sceneCoord, const ZVIScene& scene) const {
    ZVIGeoCoord scaled;
    getScaledGeoCoord(&scaled, scene.getMagnification(), scene.getMagnification());
    const double col = scene.getUpperLeftCol();
    const double row = scene.getUpperLeftRow();
    // The scene's corner counts pixels of the magnified grid, so it is multiplied by the scaled
    // steps. With x 5, xRes 10, no rotation and magnification 0.5, the scaled x is 10 and its step
    // 20; column 3 then puts the origin at 70.
    scaled.set(scaled.x_ + col * scaled.xRes_ + row * scaled.xRot_,
               scaled.y_ + col * scaled.yRot_ + row * scaled.yRes_, scaled.xRes_, scaled.yRes_,
               scaled.xRot_, scaled.yRot_);
    *sceneCoord = std::move(scaled);
}

ZVStatus ZVIGeoCoord::getWorldFileExtension(const ZVFileSpec& image, char* extension) {
    return ZVIWorldFile::getExtension(image, extension);
}

ZVStatus ZVIGeoCoord::readWorldFile(const ZVFileSpec& spec, bool deriveName, bool* found) {
    ZVIWorldFileValues values;
    const ZVStatus status = ZVIWorldFile::read(spec, deriveName, found, &values);
    // A missing file is a success too, so both tests are needed to keep the current transform when
    // nothing was read.
    if (status == ZVI_STS_Success && *found) {
        set(values.x, values.y, values.xRes, values.yRes, values.xRot, values.yRot);
    }
    return status;
}

ZVStatus ZVIGeoCoord::readWorldFileFromStream(ZVIOStreamInf* stream) {
    std::string text;
    ZVStatus status = ZVIWorldFile::readText(stream, &text);
    if (status != ZVI_STS_Success) {
        return status;
    }
    ZVIWorldFileValues values;
    // Parsed into a local, so text that fails to parse leaves the transform unchanged.
    status = ZVIWorldFile::parse(text, &values);
    if (status == ZVI_STS_Success) {
        set(values.x, values.y, values.xRes, values.yRes, values.xRot, values.yRot);
    }
    return status;
}

ZVStatus ZVIGeoCoord::writeWorldFile(const ZVFileSpec& spec, bool deriveName) const {
    // The values follow the order of lines in a world file, which is not the argument order of
    // set(): both column steps, both row steps, then the origin.
    return ZVIWorldFile::write(spec, deriveName,
                               ZVIWorldFileValues{xRes_, yRot_, xRot_, yRes_, x_, y_});
}

} // namespace Zenvarlabs
