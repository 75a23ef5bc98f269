/*
 * Turns a scene's rectangle of doubles into whole-pixel columns, rows and counts. Each edge is
 * rounded on its own, and last pixels and counts are derived from the rounded edges, so two scenes
 * that share an edge neither overlap nor leave a gap. The arithmetic stays in double until toInt32
 * narrows the result. No method here changes the scene; clip returns a new one.
 */
#include "core/ZVIScene.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Zenvarlabs {

namespace {

// Scenes come from command lines and files, so an int32 result is saturated
// rather than left to an undefined conversion.
[[nodiscard]] int32_t toInt32(double value) {
    // NaN compares false with both limits, so clamp would hand it on to the cast, which is
    // undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(value, kMin, kMax));
}

// The whole-pixel rule: halves go up.
double wholePixel(double v) {
    // Floor keeps the rule the same on both sides of zero: 2.5 gives 3 and -1.5 gives -1, where
    // std::round would give -2.
    return std::floor(v + 0.5);
}

} // namespace

ZVIScene::ZVIScene(double x, double y, double width, double height, double magnification)
    : x_(x), y_(y), width_(width), height_(height), magnification_(magnification) {}

// The rectangle's bounds are inclusive, hence the + 1: columns 3 to 5 give a width of 3. Widening
// to double before subtracting keeps extreme bounds from overflowing int32.
ZVIScene::ZVIScene(const ZVIPixelRect& rect, double magnification)
    : x_(rect.firstCol), y_(rect.firstRow),
      width_(static_cast<double>(rect.lastCol) - rect.firstCol + 1.0),
      height_(static_cast<double>(rect.lastRow) - rect.firstRow + 1.0),
      magnification_(magnification) {}

bool ZVIScene::operator==(const ZVIScene& other) const {
    return x_ == other.x_ && y_ == other.y_ && width_ == other.width_ && height_ == other.height_ &&
           magnification_ == other.magnification_;
}

int32_t ZVIScene::getUpperLeftCol() const {
    return toInt32(wholePixel(x_));
}

int32_t ZVIScene::getUpperLeftRow() const {
    return toInt32(wholePixel(y_));
}

// The rounded right edge is the first column outside, so the last one is 1 less: x 10.4 and width
// 5.2 end at 15.6, rounded to 16, giving column 15. A scene of width 0 gets a last column one
// before its first.
int32_t ZVIScene::getUpperRightCol() const {
    return toInt32(wholePixel(x_ + width_) - 1.0);
}

int32_t ZVIScene::getLowerLeftRow() const {
    return toInt32(wholePixel(y_ + height_) - 1.0);
}

// The last column before the rounded middle: from x 0, width 10 gives 4 and width 11 gives 5.
int32_t ZVIScene::getCenterCol() const {
    return toInt32(wholePixel(x_ + width_ / 2) - 1.0);
}

int32_t ZVIScene::getCenterRow() const {
    return toInt32(wholePixel(y_ + height_ / 2) - 1.0);
}

// Subtracts rounded edges instead of rounding the width: x 0.4 and width 1.2 run from 0 to 2,
// which is 2 columns, though the width alone would round to 1.
int32_t ZVIScene::getNumCols() const {
    return toInt32(wholePixel(x_ + width_) - wholePixel(x_));
}

int32_t ZVIScene::getNumRows() const {
    return toInt32(wholePixel(y_ + height_) - wholePixel(y_));
}

// Counts the columns from the first up to and including the centre column: 5 for x 0 and width 10,
// whose centre column is 4.
int32_t ZVIScene::getNumColsToCenter() const {
    return toInt32(wholePixel(x_ + width_ / 2) - wholePixel(x_));
}

int32_t ZVIScene::getNumRowsToCenter() const {
    return toInt32(wholePixel(y_ + height_ / 2) - wholePixel(y_));
}

void ZVIScene::getPixelBounds(int32_t* firstCol, int32_t* firstRow, int32_t* lastCol,
                              int32_t* lastRow) const {
    *firstCol = getUpperLeftCol();
    *firstRow = getUpperLeftRow();
    *lastCol = getUpperRightCol();
    *lastRow = getLowerLeftRow();
}

// Gives back the rectangle a scene was built from: columns 3 to 5 become x 3 and width 3, then 3
// to 5 again.
ZVIPixelRect ZVIScene::toPixelRect() const {
    ZVIPixelRect rect;
    getPixelBounds(&rect.firstCol, &rect.firstRow, &rect.lastCol, &rect.lastRow);
    return rect;
}

void ZVIScene::getPixelCorners(int32_t* upperLeftCol, int32_t* upperLeftRow, int32_t* upperRightCol,
                               int32_t* upperRightRow, int32_t* lowerLeftCol, int32_t* lowerLeftRow,
                               int32_t* lowerRightCol, int32_t* lowerRightRow, int32_t* centerCol,
                               int32_t* centerRow) const {
    *upperLeftCol = getUpperLeftCol();
    *upperLeftRow = getUpperLeftRow();
    *upperRightCol = getUpperRightCol();
    *upperRightRow = getUpperRightRow();
    *lowerLeftCol = getLowerLeftCol();
    *lowerLeftRow = getLowerLeftRow();
    *lowerRightCol = getLowerRightCol();
    *lowerRightRow = getLowerRightRow();
    *centerCol = getCenterCol();
    *centerRow = getCenterRow();
}

void ZVIScene::getCorners(double* upperLeftX, double* upperLeftY, double* upperRightX,
                          double* upperRightY, double* lowerLeftX, double* lowerLeftY,
                          double* lowerRightX, double* lowerRightY, double* centerX,
                          double* centerY) const {
    *upperLeftX = getUpperLeftX();
    *upperLeftY = getUpperLeftY();
    *upperRightX = getUpperRightX();
    *upperRightY = getUpperRightY();
    *lowerLeftX = getLowerLeftX();
    *lowerLeftY = getLowerLeftY();
    *lowerRightX = getLowerRightX();
    *lowerRightY = getLowerRightY();
    *centerX = getCenterX();
    *centerY = getCenterY();
}

void ZVIScene::getBounds(double* left, double* top, double* right, double* bottom) const {
    *left = x_;
    *top = y_;
    *right = x_ + width_;
    *bottom = y_ + height_;
}

ZVIScene ZVIScene::clip(double widthLimit, double heightLimit) const {
    const double x = std::max(0.0, x_);
    const double y = std::max(0.0, y_);
    // Measured from the clipped x, so what is cut off on the left shortens the width too: x -10
    // and width 50 with a limit of 30 give x 0 and width 30. A scene wholly outside would come out
    // negative and gets 0 instead.
    const double width = std::max(0.0, std::min(x_ + width_, widthLimit) - x);
    const double height = std::max(0.0, std::min(y_ + height_, heightLimit) - y);
    return ZVIScene(x, y, width, height, magnification_);
}

} // namespace Zenvarlabs
