// Readers of uncompressed NITF image segments (IC "NC", "NM").
//
// RawSimpleReader: one block exactly the size of the image, read through
// the raw sample reader (band subsets, rows in runs); a one-band image is
// read as BIP whatever its IMODE, "B" and "S" as BSQ, "R" as BIL, "P" as BIP.
//
// RawBlockReader: every other layout (several blocks, masked blocks, a block
// larger than the image, packed samples): big-endian blocks of NPPBH x NPPBV
// samples in the order of IMODE, "S" with one block per band. Samples whose
// NBPP is not their delivered size (1-bit, 12-bit, ...) are bit fields packed
// without gaps, most significant bit first, from the start of each block; a
// 12-bit field holds the sample's low byte, then its high four bits.
#pragma once

#include "formats/raw/ZVIRawImageReader.h"
#include "nitf/NitfBlockReader.h"
#include "nitf/NitfSimpleReader.h"

namespace Zenvarlabs::Nitf {

class RawSimpleReader : public SimpleReader<ZVIRawImageReader> {
public:
    static RawSimpleReader* create();
    // After ImageReader::initialize: the inner reader over the window.
    [[nodiscard]] ZVStatus initializeInner();

protected:
    RawSimpleReader() = default;
    ~RawSimpleReader() override = default;
};

class RawBlockReader : public BlockReader {
public:
    static RawBlockReader* create();

protected:
    RawBlockReader() = default;
    ~RawBlockReader() override = default;

    [[nodiscard]] ZVStatus fillCache(ZVISceneBuffer& cache, uint32_t firstRow, uint32_t firstCol,
                                     uint32_t blockRows, uint32_t blockCols) override;

private:
    // Copies the block bytes of `bands` bands (starting at firstBand) into
    // the cache at the block's place.
    void copyBlock(ZVISceneBuffer& cache, uint32_t x0, uint32_t y0, uint16_t firstBand,
                   uint16_t bands);
    // The same for NBPP-bit fields packed most significant bit first (12-bit
    // fields low byte first; signed fields are sign-extended).
    void unpackBlock(ZVISceneBuffer& cache, uint32_t x0, uint32_t y0, uint16_t firstBand,
                     uint16_t bands);
};

} // namespace Zenvarlabs::Nitf
