/*
 * Chooses the decoder for an image segment and returns it ready to use. The segment's format
 * selects the raw or JPEG family, and one layout test, shared by both, selects the block or
 * single-block reader. Set-up then runs in a fixed order: create, initialize with the data window,
 * then prepare the inner reader where the type has one. The caller's pointer is set to null first
 * and filled only after the last step, so a failure leaves it null.
 */
#include "nitf/NitfSegmentReaders.h"

#include "core/ZVIRef.h"
#include "nitf/NitfJpegReaders.h"
#include "nitf/NitfRawReaders.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

namespace Zenvarlabs::Nitf {

bool zvNitfNeedsBlockReader(const ImageSegment& segment) {
    // The size tests catch a lone block padded beyond the image: a 1024-column block around a
    // 1000-column image has 24 extra samples in each row.
    return segment.isBlocked() || segment.isMasked() || segment.isPacked() ||
           segment.getJpegStreamsPerBlock() > 1 ||
           segment.getBlockWidth() != segment.getNumColumns() ||
           segment.getBlockHeight() != segment.getNumRows();
}

namespace {

template <typename Reader>
[[nodiscard]] ZVStatus setUp(Reader* made, std::unique_ptr<ZVIOStreamInf> window,
                             ReaderOwner* owner, ImageSegment* segment, bool useWorldFile,
                             ImageReader** reader) {
    if (made == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // Holds the new reader from here on, so each early return below releases it; only the detach
    // at the end hands it to the caller.
    ZVIRef<Reader> held(made);
    if (ZVStatus status = held->initialize(std::move(window), owner, segment, useWorldFile);
        status != ZVI_STS_Success) {
        return status;
    }
    // Decided at compile time: a reader type without initializeInner skips this step, so one
    // template serves all four readers.
    if constexpr (requires { held->initializeInner(); }) {
        if (ZVStatus status = held->initializeInner(); status != ZVI_STS_Success) {
            return status;
        }
    }
    *reader = held.detach();
    return ZVI_STS_Success;
}

} // namespace

ZVStatus zvNitfCreateSegmentReader(std::unique_ptr<ZVIOStreamInf> window, ReaderOwner* owner,
                                   ImageSegment* segment, bool useWorldFile, ImageReader** reader) {
    *reader = nullptr;
    const bool blocks = zvNitfNeedsBlockReader(*segment);
    switch (segment->getImageFormat()) {
    case kFormatRaw:
        if (blocks) {
            return setUp(RawBlockReader::create(), std::move(window), owner, segment, useWorldFile,
                         reader);
        }
        return setUp(RawSimpleReader::create(), std::move(window), owner, segment, useWorldFile,
                     reader);
    case kFormatJpeg:
        if (blocks) {
            return setUp(JpegBlockReader::create(), std::move(window), owner, segment, useWorldFile,
                         reader);
        }
        return setUp(JpegSimpleReader::create(), std::move(window), owner, segment, useWorldFile,
                     reader);
    default:
        return zvReportStatus(ZVI_STS_NITF_FormatUnsupported);
    }
}

} // namespace Zenvarlabs::Nitf
