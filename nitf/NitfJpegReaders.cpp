#include "nitf/NitfJpegReaders.h"

#include "support/ZVIOSubStream.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <new>
#include <vector>

namespace Zenvarlabs::Nitf {

namespace {

// 51222 unless the decoded stream is one block of the segment's sample
// sizes with the given band count (every band, or one per stream).
[[nodiscard]] ZVStatus checkDecodedBlock(const JpegImageReader& jpeg, const ImageSegment& segment,
                                         const ZVIPixel& props, uint16_t bands) {
    const ZVIPixel& decoded = jpeg.getPixelProps();
    bool same = jpeg.getWidth() == segment.getBlockWidth() &&
                jpeg.getHeight() == segment.getBlockHeight() && decoded.getNumBands() == bands;
    for (uint16_t band = 0; same && band < bands; ++band) {
        same = decoded.getSample(band).getDataType() == props.getSample(band).getDataType();
    }
    return same ? ZVI_STS_Success : zvReportStatus(ZVI_STS_NITF_JpegParse);
}

// A JPEG reader over the window's bytes [start, end) through `place` (a
// window of its own, which must outlive the reader), from the start-of-image
// marker on: fill bytes before it are passed over. A segment that declares
// YCbCr is converted to RGB whatever its component ids; in any other the ids
// 0, 1, 2 mark RGB.
[[nodiscard]] ZVStatus openJpegStream(ZVIOStreamInf* window, uint64_t start, uint64_t end,
                                      const ImageSegment& segment, ZVIOSubStream* place,
                                      ZVIRef<JpegImageReader>* jpeg) {
    if (end <= start) {
        return zvReportStatus(ZVI_STS_NITF_JpegParse);
    }
    // The previous block's decoder may have closed the window.
    if (!window->isOpen()) {
        if (ZVStatus status = window->open(); status != ZVI_STS_Success) {
            return status;
        }
    }
    const uint64_t fill = zvNitfJpegFillLength(window, static_cast<int64_t>(start), end - start);
    if (ZVStatus status = place->initialize(window, static_cast<int64_t>(start + fill),
                                            static_cast<int64_t>(end), false);
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = place->open(); status != ZVI_STS_Success) {
        return status;
    }
    jpeg->reset(JpegImageReader::create());
    if (!*jpeg) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (segment.getRepresentation() == "YCbCr601") {
        (*jpeg)->enableYCbCrComponents();
    } else {
        (*jpeg)->enableRgbComponentIds();
    }
    return (*jpeg)->initializeFromStream(place, false);
}

} // namespace

JpegSimpleReader::~JpegSimpleReader() {
    // The inner reader reads through the JPEG window: it goes first.
    inner_.reset();
}

JpegSimpleReader* JpegSimpleReader::create() {
    return new (std::nothrow) JpegSimpleReader();
}

ZVStatus JpegSimpleReader::initializeInner() {
    const ImageSegment* segment = getSegment();
    const uint64_t end = segment->getDataLength() - segment->getDataOffsetInSegment();
    if (ZVStatus status = openJpegStream(getWindow(), 0, end, *segment, &jpegWindow_, &inner_);
        status != ZVI_STS_Success) {
        return status;
    }
    return checkDecodedBlock(*inner_, *getSegment(), getPixelProps(),
                             getPixelProps().getNumBands());
}

JpegBlockReader* JpegBlockReader::create() {
    return new (std::nothrow) JpegBlockReader();
}

ZVStatus JpegBlockReader::fillCache(ZVISceneBuffer& cache, uint32_t firstRow, uint32_t firstCol,
                                    uint32_t blockRows, uint32_t blockCols) {
    const ImageSegment* segment = getSegment();
    for (uint32_t r = 0; r < blockRows; ++r) {
        for (uint32_t c = 0; c < blockCols; ++c) {
            const uint64_t index =
                uint64_t{firstRow + r} * segment->getBlocksPerRow() + (firstCol + c);
            uint64_t start = 0;
            uint64_t end = 0;
            if (index > UINT32_MAX || !getBlockPlace(static_cast<uint32_t>(index), &start, &end)) {
                fillAbsentBlock(cache, r, c);
                continue;
            }
            if (ZVStatus status = decodeBlock(cache, c * segment->getBlockWidth(),
                                              r * segment->getBlockHeight(), start, end);
                status != ZVI_STS_Success) {
                return status;
            }
        }
    }
    return ZVI_STS_Success;
}

ZVStatus JpegBlockReader::decodeBlock(ZVISceneBuffer& cache, uint32_t x0, uint32_t y0,
                                      uint64_t start, uint64_t end) {
    if (end <= start) {
        return zvReportStatus(ZVI_STS_NITF_JpegParse);
    }
    const uint32_t streams = getSegment()->getJpegStreamsPerBlock();
    if (streams <= 1) {
        return decodeStream(cache, x0, y0, start, end, -1);
    }
    // One single-component stream per band, back to back. (The decoder of
    // the previous block may have closed the window.)
    ZVIOStreamInf* window = getWindow();
    if (!window->isOpen()) {
        if (ZVStatus status = window->open(); status != ZVI_STS_Success) {
            return status;
        }
    }
    std::vector<uint64_t> offsets;
    if (ZVStatus status = zvNitfScanJpegStreams(window, static_cast<int64_t>(start), end - start,
                                                streams, &offsets);
        status != ZVI_STS_Success) {
        return status;
    }
    for (uint32_t band = 0; band < streams; ++band) {
        if (ZVStatus status = decodeStream(cache, x0, y0, start + offsets[band],
                                           start + offsets[band + 1], static_cast<int32_t>(band));
            status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

ZVStatus JpegBlockReader::decodeStream(ZVISceneBuffer& cache, uint32_t x0, uint32_t y0,
                                       uint64_t start, uint64_t end, int32_t band) {
    const ImageSegment* segment = getSegment();
    // Declared before the reader, which reads through it.
    ZVIOSubStream block;
    ZVIRef<JpegImageReader> jpeg;
    if (ZVStatus status = openJpegStream(getWindow(), start, end, *segment, &block, &jpeg);
        status != ZVI_STS_Success) {
        return status;
    }
    // A block of another size would not fit its place in the cache.
    const ZVIPixel& props = getPixelProps();
    const uint16_t first = band < 0 ? 0 : static_cast<uint16_t>(band);
    const uint16_t bands = band < 0 ? props.getNumBands() : 1;
    const ZVIPixel expected = band < 0 ? props : ZVIPixel(props, &first, 1);
    if (ZVStatus status = checkDecodedBlock(*jpeg, *segment, expected, bands);
        status != ZVI_STS_Success) {
        return status;
    }
    const uint32_t width = segment->getBlockWidth();
    const uint32_t height = segment->getBlockHeight();
    ZVISceneBuffer decoded(jpeg->getPixelProps(), width, height, nullptr);
    if (ZVStatus status = jpeg->read(ZVIScene(0.0, 0.0, width, height, 1.0), decoded);
        status != ZVI_STS_Success) {
        return status;
    }
    ZVISceneBuffer place(cache, x0, y0, width, height);
    for (uint16_t i = 0; i < bands; ++i) {
        if (ZVStatus status = place.importBand(static_cast<uint16_t>(first + i), decoded, i);
            status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs::Nitf
