// Turns the integer rows of the streaming inverse transform into a scene
// buffer strip by strip, converting to each buffer band's data type. Rows are
// pulled in whole pairs; rows pulled beyond a strip's end are kept for the
// next strip.
#pragma once

#include "core/ZVIScene.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class Pipe;
class TG3ImageInfo;
class TG3SubbandRowSource;
class ZVISceneBuffer;

class PipelinedWaveletDecoder {
public:
    // A decoder of the rectangle (at the decode level) of an image of
    // levelWidth x levelHeight at that level, run through synthesisLevels
    // levels of the inverse transform (0: the base band alone). The info and
    // the source are not owned. Status of the transform's creation (2009 for
    // a rectangle or size it cannot serve, 2012).
    [[nodiscard]] static int32_t create(const TG3ImageInfo& info, const ZVIPixelRect& rect,
                                        uint8_t synthesisLevels, int32_t levelHeight,
                                        int32_t levelWidth, uint16_t bandCount, int8_t decodeLevel,
                                        TG3SubbandRowSource& source,
                                        std::unique_ptr<PipelinedWaveletDecoder>* out);
    virtual ~PipelinedWaveletDecoder();
    PipelinedWaveletDecoder(const PipelinedWaveletDecoder&) = delete;
    PipelinedWaveletDecoder& operator=(const PipelinedWaveletDecoder&) = delete;

    // Keeps the strip height and the clamping range of integer output,
    // allocates the row buffers (2012) and pulls the row pair holding the
    // rectangle's first row. A status of the transform is returned as it is.
    [[nodiscard]] int32_t beginDecode(int32_t stripHeight, int32_t sampleMinimum,
                                      int32_t sampleMaximum);
    // Writes the strip (the part of a strip inside the rectangle, at the
    // decode level) into the buffer from its row 0 and column 0. The buffer
    // bands are converted by type: integer types are clamped to the sample
    // range and to the type's own range; float types are scaled by the
    // quantisation of the band (value x step + minimum). 2009 for a strip
    // outside the rectangle, out of order or wider than the buffer.
    [[nodiscard]] int32_t decodeStrip(const ZVIPixelRect& strip, ZVISceneBuffer& buffer);
    // Which decoded band (position among the selected bands, in increasing
    // band order) each buffer band receives; by default buffer band i gets
    // decoded band i. 2009 for a position beyond the band count.
    [[nodiscard]] int32_t setOutputBands(const uint16_t* positions, uint16_t count);
    // Frees the transform and the row buffers; always 0.
    [[nodiscard]] int32_t endDecode();

    const ZVIPixelRect& getRect() const { return rect_; }

private:
    PipelinedWaveletDecoder(const TG3ImageInfo& info, TG3SubbandRowSource& source,
                            const ZVIPixelRect& rect, uint16_t bandCount);

    // Pulls rows first..last into the row buffers from row 0.
    [[nodiscard]] int32_t pull(int32_t firstRow, int32_t lastRow);
    // Converts count buffered rows from sourceRow into the buffer from
    // destinationRow.
    [[nodiscard]] int32_t convertRows(ZVISceneBuffer& buffer, int32_t count, int32_t destinationRow,
                                      int32_t sourceRow, int32_t firstColumn,
                                      int32_t columns) const;

    uint16_t outputBands() const { return outputBands_ != nullptr ? outputBandCount_ : bandCount_; }

    static constexpr int32_t kRowsPerPull = 2;

    const TG3ImageInfo& info_;
    TG3SubbandRowSource& source_;
    int32_t stripHeight_ = 0;
    int32_t sampleMinimum_ = 0;
    int32_t sampleMaximum_ = 0;
    uint16_t bandCount_;
    ZVIPixelRect rect_;
    std::unique_ptr<Pipe> pipe_;
    std::size_t width_ = 0;
    std::unique_ptr<int32_t[]> rowBlock_;
    std::unique_ptr<int32_t*[]> rowBuffers_;
    int32_t leftoverStart_ = 0;
    int32_t leftoverCount_ = 0;
    int32_t lastPulledRow_ = 0;
    int32_t nextStripRow_ = 0;
    std::unique_ptr<uint16_t[]> outputBands_;
    uint16_t outputBandCount_ = 0;
};

} // namespace Zenvarlabs
