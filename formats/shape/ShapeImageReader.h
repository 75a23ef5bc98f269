// A vector file (Shapefile, MapInfo TAB, GML, KML) as an RGB uint8 image:
// the shapes are drawn as lines in the pen's colour on black, on a grid of
// about one metre a pixel over the shapes' extent. Each strip is drawn on
// its own from the shapes that reach it, so memory stays at one strip
// whatever the scene's size.
//
//     ZVIRef<ShapeImageReader> reader(ShapeImageReader::create());
//     reader->initialize(spec, sideFiles);
//     reader->setLineStyle(1, 255, 255, 0);     // optional: 2 pixels, yellow
#pragma once

#include "core/ZVIGeoImageReader.h"
#include "core/ZVIRef.h"
#include "core/ZVISideFiles.h"
#include "formats/shape/ZVIShapeDB.h"

#include <cstdint>

namespace Zenvarlabs {

class ShapeImageReader : public ZVIGeoImageReader {
public:
    // White pen, line style 0, no database; null when out of memory.
    static ShapeImageReader* create();

    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& spec, ZVISideFileUse sideFiles);
    // The line style (ZVIShapeCanvas.h) and pen colour.
    void setLineStyle(int32_t style, uint8_t red, uint8_t green, uint8_t blue);
    void getLineStyle(int32_t* style, uint8_t* red, uint8_t* green, uint8_t* blue) const;
    ZVIShapeDB* getShapeDB() const { return shapes_.get(); }

    // Any magnification, also those that are not powers of two (feature 1).
    bool supportsFeature(int32_t feature) const override { return feature == 1; }
    const char* getInputName() const override;

protected:
    ShapeImageReader();
    ~ShapeImageReader() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override { return ZVI_STS_Success; }

private:
    [[nodiscard]] ZVStatus makeGrid();

    ZVIRef<ZVIShapeDB> shapes_;
    uint32_t penColor_ = 0x00FFFFFF;
    int32_t lineStyle_ = 0;
    // The read's scene: its grid and first row.
    ZVIGeoCoord sceneGeo_;
    int64_t sceneTop_ = 0;
};

} // namespace Zenvarlabs
