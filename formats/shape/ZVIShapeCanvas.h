// The raster canvas of the shape reader: a band of scene rows (one strip) of
// a scene buffer on which lines are drawn in scene pixel coordinates.
//
// Pixel rules: a line covers its start pixel and stops before its end pixel;
// the pixels of a line from (x0, y0) to (x1, y1) are, for i = 0 .. n-1 with
// n = max(|dx|, |dy|), the major coordinate stepped by one and the minor one
// rounded half up from i * d / n, so a line drawn over any strip split gives
// the same pixels. A pen of width w stamps a w x w square from -(w / 2) to
// (w - 1) / 2 around each pixel (width 0 draws like 1). Dashed pens switch
// on and off along the pixels of a polyline: dash 18 on 6 off, dot 3 on 3
// off, dash-dot 9 on 6 off 3 on 6 off.
#pragma once

#include "core/ZVISceneBuffer.h"

#include <cstdint>

namespace Zenvarlabs {

enum ZVIPenStyle : int32_t {
    ZVI_PEN_SOLID = 0,
    ZVI_PEN_DASH = 1,
    ZVI_PEN_DOT = 2,
    ZVI_PEN_DASH_DOT = 3,
};

struct ZVIPen {
    ZVIPenStyle style = ZVI_PEN_SOLID;
    int32_t width = 1;
    // 0x00BBGGRR
    uint32_t color = 0x00FFFFFF;
};

// The pen of a line style: 0 solid 1, 1 solid 2, 2 solid 4, 3 dash, 4 dot,
// 5 dash-dot (width 1), any other solid width 0.
ZVIPen zvPenOfLineStyle(int32_t lineStyle, uint32_t color);

class ZVIShapeCanvas {
public:
    // The buffer holds scene rows top .. top + rows - 1 and columns 0 ..
    // cols - 1 (its own size); band j takes colour component k of the band
    // index k (0 red, 1 green, 2 blue, others 0).
    ZVIShapeCanvas(ZVISceneBuffer& buffer, int64_t top, const ZVIPen& pen);

    // Starts a polyline: the dash pattern restarts.
    void beginPolyline() { phase_ = 0; }
    // The line from one pixel to the other, end pixel excluded.
    void line(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
    // One pixel, with the pen's width.
    void point(int64_t x, int64_t y);

private:
    bool penOn(int64_t step) const;
    void stamp(int64_t x, int64_t y);

    ZVISceneBuffer& buffer_;
    int64_t top_;
    int64_t rows_;
    int64_t cols_;
    ZVIPen pen_;
    int64_t width_;
    int64_t phase_ = 0;
    uint8_t component_[3];
};

} // namespace Zenvarlabs
