// A synthetic image with no input: every scene reads as one constant pixel
// value, or as a linear ramp of a pixel value across the image (down the
// rows, along the columns, or along the diagonal). It serves as the source of
// constant images on a pixel grid and as a test source for every stage and
// writer after it.
//
//     ZVIRef<ZVIPatternImageReader> reader(ZVIPatternImageReader::create());
//     reader->initialize(props, width, height, true);   // reads as black
//     reader->setRamp(true, whitePixel);                 // or setConstant, ...
#pragma once

#include "core/ZVIImageReader.h"
#include "core/ZVIMaskSource.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"

#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

namespace Zenvarlabs {

enum ZVIPatternMode : int32_t {
    ZVI_PATTERN_NONE = 0,
    ZVI_PATTERN_CONSTANT = 1,
    // Along one axis: down the rows or along the columns.
    ZVI_PATTERN_RAMP = 2,
    ZVI_PATTERN_DIAGONAL_RAMP = 3,
};

class ZVIPatternImageReader : public ZVIImageReader {
public:
    // A reader with no pattern yet; null when it cannot be allocated.
    static ZVIPatternImageReader* create();

    // An image of the given layout and size that reads as every band's
    // minimum (black). With wideMagnification it is delivered at any
    // magnification from 1/128 to 128, else only at 1.0. Geographic
    // coordinates are the made-up ones of an image without any.
    [[nodiscard]] ZVStatus initialize(const ZVIPixel& props, uint32_t width, uint32_t height,
                                      bool wideMagnification);

    // The pattern to deliver from the next strip on. The pixel is copied (8
    // when it cannot be); a ramp runs from 0 at the first row or column to
    // the pixel's value at the image's full-resolution edge.
    [[nodiscard]] ZVStatus setConstant(const ZVIPixel& pixel);
    // alongColumns false: the value grows with the row; true: with the column.
    [[nodiscard]] ZVStatus setRamp(bool alongColumns, const ZVIPixel& pixel);
    [[nodiscard]] ZVStatus setDiagonalRamp(const ZVIPixel& pixel);

    // The mask offered to consumers (retained; null clears it). 0.
    [[nodiscard]] ZVStatus setMaskSource(ZVIMaskSource* maskSource);
    ZVIMaskSource* getMaskSource() const override { return maskSource_.get(); }

    ZVIPatternMode getPatternMode() const { return mode_; }
    // The constant value or the value a ramp reaches; null before any.
    const ZVIPixel* getPatternPixel() const { return pattern_.get(); }

    // Magnifications that are not powers of two are produced as well.
    bool supportsFeature(int32_t feature) const override;
    // There is no input to name.
    const char* getInputName() const override { return nullptr; }

protected:
    ZVIPatternImageReader();
    ~ZVIPatternImageReader() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel&, const ZVIScene&) override {
        return ZVI_STS_Success;
    }
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override { return ZVI_STS_Success; }

private:
    [[nodiscard]] ZVStatus setPattern(ZVIPatternMode mode, bool alongColumns,
                                      const ZVIPixel& pixel);
    [[nodiscard]] ZVStatus writeRamp(ZVISceneBuffer& buffer, const ZVIScene& stripScene);
    // 0 when every buffer band maps onto a pattern band of the data type.
    [[nodiscard]] ZVStatus checkRampBands(const ZVISceneBuffer& buffer, ZVIDataType dataType) const;
    template <typename T>
    void writeRampBand(ZVISceneBuffer& buffer, uint16_t band, int64_t firstPosition,
                       int64_t rowWeight, int64_t colWeight, int64_t divisor, uint32_t cols,
                       uint32_t rows);

    ZVIPatternMode mode_ = ZVI_PATTERN_NONE;
    std::unique_ptr<ZVIPixel> pattern_;
    bool alongColumns_ = false;
    ZVIRef<ZVIMaskSource> maskSource_;
    // The ramp values of one band over the positions a strip spans, kept
    // from strip to strip so that equal strips allocate nothing.
    std::tuple<std::vector<uint8_t>, std::vector<uint16_t>, std::vector<float>> rampValues_;
};

} // namespace Zenvarlabs
