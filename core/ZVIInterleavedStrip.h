// One strip of pixels stored pixel by pixel (band-interleaved-by-pixel): in
// every row the pixels left to right, in every pixel one sample of each band
// of the pixel properties in band order, in the band's size and host byte
// order; rows lie a fixed number of bytes apart. The strip borrows its memory
// and its properties, which must outlive it.
//
// The band-planar ZVISceneBuffer is the form strips take in a chain of
// stages. This form is the shortcut between a stage and a writer that both
// keep pixels interleaved (a reader of pixel-interleaved files and a writer
// of them), so a strip can go from one to the other without being split into
// planes and put together again; see ZVIImageStage::canReadInterleaved and
// ZVIImageWriter::acceptsInterleavedStrips.
#pragma once

#include "core/ZVIPixel.h"

#include <cstddef>
#include <cstdint>

namespace Zenvarlabs {

class ZVIInterleavedStrip {
public:
    // rowBytes 0 means rows without gaps: columns x bytes per pixel.
    ZVIInterleavedStrip(const ZVIPixel& props, uint32_t cols, uint32_t rows, uint8_t* data,
                        std::size_t rowBytes = 0)
        : props_(&props), cols_(cols), rows_(rows), bytesPerPixel_(props.getNumBytes()),
          rowBytes_(rowBytes != 0 ? rowBytes : std::size_t{cols} * bytesPerPixel_), data_(data) {}

    const ZVIPixel& getPixelProps() const { return *props_; }
    uint32_t getNumCols() const { return cols_; }
    uint32_t getNumRows() const { return rows_; }
    // The sum of the bands' sample sizes.
    uint32_t getBytesPerPixel() const { return bytesPerPixel_; }
    // From the start of one row to the start of the next.
    std::size_t getRowBytes() const { return rowBytes_; }
    // Bytes of the pixels of one row.
    std::size_t getPixelBytesPerRow() const { return std::size_t{cols_} * bytesPerPixel_; }
    uint8_t* getData() const { return data_; }
    uint8_t* getRow(uint32_t row) const { return data_ + row * rowBytes_; }

private:
    const ZVIPixel* props_;
    uint32_t cols_;
    uint32_t rows_;
    uint32_t bytesPerPixel_;
    std::size_t rowBytes_;
    uint8_t* data_;
};

} // namespace Zenvarlabs
