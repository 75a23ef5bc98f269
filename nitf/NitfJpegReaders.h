// Readers of JPEG-compressed NITF image segments (IC "C3", "M3"), 8- and
// 12-bit, grey or three-band. A segment whose IREP is "YCbCr601" is
// converted to RGB whatever its JPEG component ids; in any other, component
// ids 0, 1, 2 mark RGB samples, which are not converted. 0xFF fill bytes
// before a stream's start-of-image marker are passed over.
//
// JpegSimpleReader: one JPEG stream for the whole image, read through the
// JPEG reader.
//
// JpegBlockReader: one JPEG stream per block (blocked, or masked with absent
// blocks), each decoded whole into the cache of the block-aligned scene; in
// band-interleaved (IMODE "B") blocks of several bands, one single-component
// stream per band, band after band.
//
// Either refuses with 51222 "error parsing JPEG segment" a stream whose
// decoded size is not NPPBH x NPPBV, or whose bands or sample size are not
// the segment's.
#pragma once

#include "formats/jpeg/JpegImageReader.h"
#include "nitf/NitfBlockReader.h"
#include "nitf/NitfSimpleReader.h"
#include "support/ZVIOSubStream.h"

namespace Zenvarlabs::Nitf {

class JpegSimpleReader : public SimpleReader<JpegImageReader> {
public:
    static JpegSimpleReader* create();
    // After ImageReader::initialize: the inner reader over the window.
    [[nodiscard]] ZVStatus initializeInner();

protected:
    JpegSimpleReader() = default;
    ~JpegSimpleReader() override;

private:
    // The image data from the start-of-image marker on.
    ZVIOSubStream jpegWindow_;
};

class JpegBlockReader : public BlockReader {
public:
    static JpegBlockReader* create();

protected:
    JpegBlockReader() = default;
    ~JpegBlockReader() override = default;

    [[nodiscard]] ZVStatus fillCache(ZVISceneBuffer& cache, uint32_t firstRow, uint32_t firstCol,
                                     uint32_t blockRows, uint32_t blockCols) override;

private:
    [[nodiscard]] ZVStatus decodeBlock(ZVISceneBuffer& cache, uint32_t x0, uint32_t y0,
                                       uint64_t start, uint64_t end);
    // One stream into every band of the block's place (band -1), or into
    // that band alone.
    [[nodiscard]] ZVStatus decodeStream(ZVISceneBuffer& cache, uint32_t x0, uint32_t y0,
                                        uint64_t start, uint64_t end, int32_t band);
};

} // namespace Zenvarlabs::Nitf
