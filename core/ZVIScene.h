// A scene: the rectangle of an image a caller wants, at a magnification, in
// pixel units of the image at that magnification. Coordinates are doubles so
// strip edges need not fall on whole pixels; whole pixels are floor(v + 0.5).
#pragma once

#include <cstdint>

namespace Zenvarlabs {

// Whole-pixel rectangle, bounds inclusive.
struct ZVIPixelRect {
    int32_t firstCol = 0;
    int32_t firstRow = 0;
    int32_t lastCol = 0;
    int32_t lastRow = 0;

    bool operator==(const ZVIPixelRect&) const = default;
};

class ZVIScene {
public:
    // No scene set yet: (0, 0, 0, 0) at magnification -1.0.
    ZVIScene() = default;
    ZVIScene(double x, double y, double width, double height, double magnification);
    ZVIScene(const ZVIPixelRect& rect, double magnification);

    // All five fields equal as doubles (a NaN field makes scenes unequal).
    bool operator==(const ZVIScene& other) const;
    bool operator!=(const ZVIScene& other) const { return !(*this == other); }

    double getWidth() const { return width_; }
    double getHeight() const { return height_; }
    double getMagnification() const { return magnification_; }

    // Corners as doubles.
    double getUpperLeftX() const { return x_; }
    double getLowerLeftX() const { return x_; }
    double getUpperLeftY() const { return y_; }
    double getUpperRightY() const { return y_; }
    double getUpperRightX() const { return x_ + width_; }
    double getLowerRightX() const { return x_ + width_; }
    double getLowerLeftY() const { return y_ + height_; }
    double getLowerRightY() const { return y_ + height_; }
    double getCenterX() const { return x_ + width_ / 2; }
    double getCenterY() const { return y_ + height_ / 2; }

    // Whole pixels. Results beyond the int32 range saturate; NaN gives 0.
    [[nodiscard]] int32_t getUpperLeftCol() const;
    [[nodiscard]] int32_t getLowerLeftCol() const { return getUpperLeftCol(); }
    [[nodiscard]] int32_t getUpperLeftRow() const;
    [[nodiscard]] int32_t getUpperRightRow() const { return getUpperLeftRow(); }
    [[nodiscard]] int32_t getUpperRightCol() const;
    [[nodiscard]] int32_t getLowerRightCol() const { return getUpperRightCol(); }
    [[nodiscard]] int32_t getLowerLeftRow() const;
    [[nodiscard]] int32_t getLowerRightRow() const { return getLowerLeftRow(); }
    [[nodiscard]] int32_t getCenterCol() const;
    [[nodiscard]] int32_t getCenterRow() const;
    [[nodiscard]] int32_t getNumCols() const;
    [[nodiscard]] int32_t getNumRows() const;
    [[nodiscard]] int32_t getNumColsToCenter() const;
    [[nodiscard]] int32_t getNumRowsToCenter() const;

    void getPixelBounds(int32_t* firstCol, int32_t* firstRow, int32_t* lastCol,
                        int32_t* lastRow) const;
    ZVIPixelRect toPixelRect() const;
    // Column and row of the upper-left, upper-right, lower-left, lower-right
    // and centre pixels.
    void getPixelCorners(int32_t* upperLeftCol, int32_t* upperLeftRow, int32_t* upperRightCol,
                         int32_t* upperRightRow, int32_t* lowerLeftCol, int32_t* lowerLeftRow,
                         int32_t* lowerRightCol, int32_t* lowerRightRow, int32_t* centerCol,
                         int32_t* centerRow) const;
    void getCorners(double* upperLeftX, double* upperLeftY, double* upperRightX,
                    double* upperRightY, double* lowerLeftX, double* lowerLeftY,
                    double* lowerRightX, double* lowerRightY, double* centerX,
                    double* centerY) const;
    void getBounds(double* left, double* top, double* right, double* bottom) const;

    // The part of the scene inside [0, widthLimit) x [0, heightLimit), the
    // limits being the image's size at the scene's magnification.
    ZVIScene clip(double widthLimit, double heightLimit) const;

private:
    double x_ = 0.0;
    double y_ = 0.0;
    double width_ = 0.0;
    double height_ = 0.0;
    double magnification_ = -1.0;
};

} // namespace Zenvarlabs
