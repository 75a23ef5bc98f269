/*
 * Turns the shapes of a vector database into RGB strips by drawing them as lines on a pixel grid
 * derived from their extent. Initialization opens the database, derives a grid of about one metre
 * a pixel with its dimensions, and sets black as the no-data colour. A read then passes through
 * beginDecode, which stores the scene's own grid and first row, and decodeStrip, which depends on
 * both. Each strip is filled with background, wrapped in a canvas, and drawn through a delegate
 * that converts map positions to scene pixels. The line style and colour are looked up again for
 * each strip.
 */
#include "formats/shape/ShapeImageReader.h"

#include "core/ZVISceneBuffer.h"
#include "formats/shape/ZVIShapeCanvas.h"
#include "formats/shape/ZVIShapeDrawDelegate.h"
#include "geo/ZVGeoLock.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Zenvarlabs {
namespace {

// Metres of one degree-radian unit on the sphere the grid assumes.
constexpr double kEarthRadius = 6378134.344407706;
// Metres a map unit of unknown name is taken for.
constexpr double kUnknownUnitMetres = 8192.0;
// Pixel coordinates beyond this are outside any scene.
constexpr double kFarPixel = 1099511627776.0; // 2^40

// Nearest pixel of a pixel position (the grid's origin is the centre of
// the first pixel), kept within reach of 64-bit steps.
int64_t pixelOf(double value) {
    // Adding a half before the floor sends 2.4 to 2, 2.5 to 3 and -0.5 to 0, so the rounding goes
    // the same way on both sides of zero. The clamp comes first because converting a double
    // outside the range of int64_t is undefined.
    return static_cast<int64_t>(std::floor(std::clamp(value, -kFarPixel, kFarPixel) + 0.5));
}

// Converts map coordinates to scene pixels and passes them to the canvas. It holds references to
// the grid and the canvas, so both must outlive it; decodeStrip keeps it as a local for one strip.
class StripDrawer : public ZVIShapeDrawDelegate {
public:
    StripDrawer(ZVIShapeDB* shapes, ZVIInterruptDelegate* interrupt, const ZVIGeoCoord& sceneGeo,
                ZVIShapeCanvas& canvas)
        : ZVIShapeDrawDelegate(shapes, interrupt), sceneGeo_(sceneGeo), canvas_(canvas) {}

    [[nodiscard]] ZVStatus drawPoint(double x, double y) override {
        double col = 0.0;
        double row = 0.0;
        // The magnification is 1.0 because sceneGeo_ is already the grid of the scene being read.
        if (sceneGeo_.geoToPixel(x, y, 1.0, &col, &row) != 0) {
            return zvReportStatus(ZVI_STS_Failure);
        }
        canvas_.point(pixelOf(col), pixelOf(row));
        return ZVI_STS_Success;
    }

    // The array holds count pairs of x and y. Only segments between consecutive points are drawn
    // and the flag is not used, so a ring is closed only if its points come back to the start.
    [[nodiscard]] ZVStatus drawPolyline(const double* points, int32_t count, bool) override {
        canvas_.beginPolyline();
        int64_t previousCol = 0;
        int64_t previousRow = 0;
        for (int32_t i = 0; i < count; ++i) {
            double col = 0.0;
            double row = 0.0;
            if (sceneGeo_.geoToPixel(points[2 * i], points[2 * i + 1], 1.0, &col, &row) != 0) {
                return zvReportStatus(ZVI_STS_Failure);
            }
            const int64_t c = pixelOf(col);
            const int64_t r = pixelOf(row);
            if (i > 0) {
                // The end pixel of each segment is left out and becomes the start of the next one,
                // so a joint is drawn once and the dash pattern runs on across it.
                canvas_.line(previousCol, previousRow, c, r);
            }
            previousCol = c;
            previousRow = r;
        }
        return ZVI_STS_Success;
    }

private:
    const ZVIGeoCoord& sceneGeo_;
    ZVIShapeCanvas& canvas_;
};

} // namespace

ShapeImageReader::ShapeImageReader() : ZVIGeoImageReader(false) {}

ShapeImageReader::~ShapeImageReader() = default;

ShapeImageReader* ShapeImageReader::create() {
    return new (std::nothrow) ShapeImageReader();
}

void ShapeImageReader::setLineStyle(int32_t style, uint8_t red, uint8_t green, uint8_t blue) {
    lineStyle_ = style;
    // Red sits in the lowest byte: red 255, green 128 and blue 0 give 0x000080FF. The canvas
    // unpacks the colour in the same order.
    penColor_ = static_cast<uint32_t>(red) | static_cast<uint32_t>(green) << 8 |
                static_cast<uint32_t>(blue) << 16;
}

void ShapeImageReader::getLineStyle(int32_t* style, uint8_t* red, uint8_t* green,
                                    uint8_t* blue) const {
    *style = lineStyle_;
    *red = static_cast<uint8_t>(penColor_ & 0xFF);
    *green = static_cast<uint8_t>((penColor_ >> 8) & 0xFF);
    *blue = static_cast<uint8_t>((penColor_ >> 16) & 0xFF);
}

const char* ShapeImageReader::getInputName() const {
    return shapes_ ? shapes_->getSourceName() : nullptr;
}

ZVStatus ShapeImageReader::initialize(const ZVFileSpec& spec, ZVISideFileUse sideFiles) {
    // The database and grid must not be replaced while a read is using them.
    if (isReading()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    ZVIRef<ZVIShapeDB> shapes(ZVIShapeDB::create());
    if (!shapes) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = shapes->open(spec, false); status != ZVI_STS_Success) {
        return status;
    }
    // Stored only once the file is open, so a failed open keeps the former database. A failure in
    // a later step leaves the new one in place.
    shapes_ = std::move(shapes);
    if (ZVStatus status = init(sideFiles.worldFile); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setPixelProps(ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8));
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = makeGrid(); status != ZVI_STS_Success) {
        return status;
    }
    // The range runs from 2^-30 to 2^7, that is up to 128 times enlarged.
    if (ZVStatus status = setMagnification(std::ldexp(1.0, -30), std::ldexp(1.0, 7));
        status != ZVI_STS_Success) {
        return status;
    }
    ZVIPixel black(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    black.setAllUInt8(uint8_t{0});
    if (ZVStatus status = setNoDataPixel(&black); status != ZVI_STS_Success) {
        return status;
    }
    bool found = false;
    return readWorldFile(spec, &found, true);
}

// Keeps the origin and orientation of the database's grid and rescales it so that one pixel covers
// about one metre. The unit of the shapes' reference system gives the factor, and the extent
// divided by the pixel size gives the dimensions. It needs an open database with a computed
// extent.
ZVStatus ShapeImageReader::makeGrid() {
    const ZVIGeoCoord& dbGeo = shapes_->getGeoCoord();
    const ZVIShapeExtent& extent = shapes_->getExtent();
    const double spanX = extent.maxX - extent.minX;
    const double spanY = extent.maxY - extent.minY;
    const double span = std::max(spanX, spanY);

    // Metres per map unit of the shapes' system; without one, map units are
    // taken for metres.
    double metresPerUnit = 1.0;
    if (const char* wkt = dbGeo.getWKT(); wkt != nullptr && wkt[0] != '\0') {
        ZVGeoSection section;
        OGRSpatialReference reference;
        reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        if (reference.importFromWkt(wkt) == OGRERR_NONE) {
            const char* unitName = nullptr;
            if (reference.IsGeographic()) {
                // GetAngularUnits gives radians per unit. For degrees that is about 0.0174533, so
                // one unit is about 111319 metres and a pixel about 0.000008983 degrees.
                metresPerUnit = reference.GetAngularUnits(&unitName) * kEarthRadius;
            } else {
                metresPerUnit = reference.GetLinearUnits(&unitName);
            }
            if (unitName != nullptr && std::strcmp(unitName, "unknown") == 0) {
                metresPerUnit = kUnknownUnitMetres;
            }
        }
    }
    // The negated comparison also catches NaN, which would pass a plain test for zero or less.
    if (!(metresPerUnit > 0.0) || !std::isfinite(metresPerUnit)) {
        metresPerUnit = 1.0;
    }
    // Map units per pixel: one metre. A single point (no span) gets a
    // one-pixel image of that size rather than a division by zero.
    const double pixelSize = 1.0 / metresPerUnit;
    // The area in map units that one pixel of the database's grid covers; a grid of 1 by -1
    // without rotation gives 1.
    const double determinant =
        std::fabs(dbGeo.getXRes() * dbGeo.getYRes() - dbGeo.getXRot() * dbGeo.getYRot());
    // Pixel centres lie on both edges of the extent, hence the extra one: a span of 10.4 metres
    // rounds to 10 steps and needs 11 pixels, and a span of 0 needs 1.
    const double width = std::floor(spanX / pixelSize + 0.5) + 1.0;
    const double height = std::floor(spanY / pixelSize + 0.5) + 1.0;
    // The conditions are written so that NaN fails them, and the upper limit keeps both sizes
    // within a signed 32-bit integer before they are cast.
    if (!(determinant > 0.0) || !std::isfinite(span) || !(width >= 1.0 && width <= 2147483647.0) ||
        !(height >= 1.0 && height <= 2147483647.0)) {
        return zvReportStatus(ZVI_STS_Shape_LayerError);
    }
    // Scaling all four terms by s multiplies the pixel's area by s squared, so the square root of
    // the area ratio gives the wanted size. From a 1 by -1 grid and a pixel size of 0.5, the
    // result is 0.5 by -0.5.
    const double scale = std::sqrt(pixelSize * pixelSize / determinant);
    try {
        const ZVIGeoCoord grid(dbGeo.getX(), dbGeo.getY(), dbGeo.getXRes() * scale,
                               dbGeo.getYRes() * scale, dbGeo.getXRot() * scale,
                               dbGeo.getYRot() * scale, dbGeo.getWKT());
        if (ZVStatus status = setGeoCoord(grid); status != ZVI_STS_Success) {
            return status;
        }
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    return setDimensions(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

ZVStatus ShapeImageReader::beginDecode(const ZVIPixel&, const ZVIScene& scene) {
    const ZVIGeoCoord* geo = getGeoCoord();
    if (!shapes_ || geo == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    try {
        geo->getSceneGeoCoord(&sceneGeo_, scene);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    // Strip rows are counted from here, to match the rows of sceneGeo_.
    sceneTop_ = scene.getUpperLeftRow();
    return ZVI_STS_Success;
}

// Strips share no drawing state: each has its own canvas and its own selection of shapes, and the
// background fill comes first because the canvas writes only the pixels the pen touches.
ZVStatus ShapeImageReader::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (ZVStatus status = fillWithBackground(stripScene, buffer); status != ZVI_STS_Success) {
        return status;
    }
    // A strip that begins at row 564 of a scene beginning at row 500 has top 64.
    const int64_t top = static_cast<int64_t>(stripScene.getUpperLeftRow()) - sceneTop_;
    const ZVIPen pen = zvPenOfLineStyle(lineStyle_, penColor_);
    ZVIShapeCanvas canvas(buffer, top, pen);

    // The strip's ground box, widened by the pen so that lines just outside
    // it that reach in are drawn.
    const double reach = std::max(pen.width, 1) + 1.0;
    // With a pen of width 4 the reach is 5, so a strip of 256 columns and 64 rows at top 64 is
    // widened to columns -5 to 261 and rows 59 to 133.
    const double cols[4] = {-reach, buffer.getNumCols() + reach, buffer.getNumCols() + reach,
                            -reach};
    const double rows[4] = {top - reach, top - reach, top + buffer.getNumRows() + reach,
                            top + buffer.getNumRows() + reach};
    // All four corners are converted because a rotated or flipped grid can put the extremes at any
    // of them. The starting infinities make the first corner set every bound.
    double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
        double x = 0.0;
        double y = 0.0;
        if (sceneGeo_.pixelToGeo(cols[i], rows[i], 1.0, &x, &y) != 0) {
            return zvReportStatus(ZVI_STS_Failure);
        }
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    StripDrawer drawer(shapes_.get(), getInterruptDelegate(), sceneGeo_, canvas);
    // The bounds go in as left, top, right, bottom, with the larger y as top.
    if (ZVStatus status = drawer.setBounds(minX, maxY, maxX, minY); status != ZVI_STS_Success) {
        return status;
    }
    return drawer.draw();
}

} // namespace Zenvarlabs
