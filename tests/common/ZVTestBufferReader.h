// A reader that serves a whole image held in memory (any pixel properties),
// at magnification 1.0, for tests that need chosen pixel values. It records
// the rows every strip of a read asked for, so tests can check that a filter
// reads each source row once.
#pragma once

#include "core/ZVIGeoImageReader.h"
#include "core/ZVISceneBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class ZVTestBufferReader : public ZVIGeoImageReader {
public:
    // A reader (count 1) of a zeroed image; null when out of memory.
    static ZVTestBufferReader* create(const ZVIPixel& props, uint32_t width, uint32_t height);

    // The image, to be filled before reading.
    ZVISceneBuffer& image() { return *image_; }
    // Sample (col, row) of a band, converted from or to double.
    void set(uint16_t band, uint32_t col, uint32_t row, double value);
    double get(uint16_t band, uint32_t col, uint32_t row) const;

    // Source rows decoded over the reader's life (one-shot reads included).
    uint64_t rowsDecoded() const { return rowsDecoded_; }
    int beginCount() const { return begins_; }
    const char* getInputName() const override { return "memory:buffer"; }

protected:
    ZVTestBufferReader() : ZVIGeoImageReader(true) {}
    ~ZVTestBufferReader() override;

    ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    ZVStatus endDecode() override;

private:
    std::unique_ptr<ZVISceneBuffer> image_;
    uint64_t rowsDecoded_ = 0;
    int begins_ = 0;
};

// A grey uint8 reader (count 1) placed on the grid, sample (x, y) being
// (5x + 11y) mod 256: a pattern in which a pixel moved by one shows.
ZVTestBufferReader* zvTestGridReader(const ZVIGeoCoord& grid, uint32_t width, uint32_t height);

// Sample (col, row) of a band of any buffer as a double.
double zvTestSampleAt(const ZVISceneBuffer& buffer, uint16_t band, uint32_t col, uint32_t row);
void zvTestSetSample(ZVISceneBuffer& buffer, uint16_t band, uint32_t col, uint32_t row,
                     double value);

} // namespace Zenvarlabs
