/*
 * Serves strips of a blocked image segment from a cache of whole decoded blocks. decodeStrip
 * guards assembleStrip, which widens the strip to block borders, has the derived reader's
 * fillCache decode them if the cache does not cover them, and copies the wanted part out band by
 * band. The cache and its origin persist from one strip to the next. For fillCache the class
 * offers block lookup, a reusable byte buffer and the filling of absent blocks; the buffer must be
 * reserved before it is read into.
 */
#include "nitf/NitfBlockReader.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <new>

namespace Zenvarlabs::Nitf {

bool BlockReader::getBlockPlace(uint32_t index, uint64_t* start, uint64_t* end) const {
    const ImageSegment* segment = getSegment();
    // Without a block table only index 0 exists, and it spans the data that follows the segment's
    // data offset.
    if (segment->getNumBlockEntries() == 0) {
        *start = 0;
        *end = segment->getDataLength() - segment->getDataOffsetInSegment();
        return index == 0;
    }
    if (index >= segment->getNumBlockEntries() || segment->isBlockAbsent(index)) {
        return false;
    }
    *start = segment->getBlockOffset(index);
    *end = segment->getNextBlockOffset(index);
    return true;
}

ZVStatus BlockReader::reserveBlockBytes(uint64_t bytes) {
    // readBlockBytes passes the stream a 32-bit count, so a larger block is refused here.
    if (bytes > UINT32_MAX) {
        return zvReportStatus(ZVI_STS_NITF_OutOfMemory);
    }
    // The buffer only grows, so one allocation serves all later blocks of the same size or
    // smaller.
    if (blockBytes_.size() >= bytes) {
        return ZVI_STS_Success;
    }
    try {
        blockBytes_.resize(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_NITF_OutOfMemory);
    }
    return ZVI_STS_Success;
}

ZVStatus BlockReader::readBlockBytes(uint64_t offset, uint64_t count) {
    ZVIOStreamInf* window = getWindow();
    // Requires an earlier reserveBlockBytes of at least count bytes. As that buffer stays within
    // 32 bits, the cast for the read below loses nothing.
    if (count > blockBytes_.size()) {
        return zvReportStatus(ZVI_STS_NITF_OutOfMemory);
    }
    if (ZVStatus status = window->seek(static_cast<int64_t>(offset), ZVIO_SEEK_START);
        status != ZVI_STS_Success) {
        return zvReportStatus(status);
    }
    if (window->read(blockBytes_.data(), static_cast<uint32_t>(count)) != count) {
        return zvReportStreamFailure(*window, ZVI_STS_NITF_ReadFailed);
    }
    return ZVI_STS_Success;
}

void BlockReader::fillAbsentBlock(ZVISceneBuffer& cache, uint32_t blockRowInCache,
                                  uint32_t blockColInCache, int32_t band) const {
    const ImageSegment* segment = getSegment();
    const uint32_t width = segment->getBlockWidth();
    const uint32_t height = segment->getBlockHeight();
    const ZVIPixel* pixel = getNoDataPixel();
    if (pixel == nullptr) {
        pixel = getBackgroundPixel();
    }
    if (pixel == nullptr) {
        // The cache starts zeroed.
        return;
    }
    // A window onto the cache, so filling it writes the cache itself. With blocks 256 wide, block
    // column 2 starts at cache column 512.
    ZVISceneBuffer block(cache, blockColInCache * width, blockRowInCache * height, width, height);
    if (band < 0) {
        // The reader's own no-data or background pixel fits its blocks' bands.
        (void)block.fill(*pixel);
    } else {
        block.fillBand(*pixel, static_cast<uint16_t>(band));
    }
}

ZVStatus BlockReader::beginDecode(const ZVIPixel&, const ZVIScene&) {
    return ZVI_STS_Success;
}

// The cache is kept when a decode ends, so a later one over the same blocks can reuse it.
ZVStatus BlockReader::endDecode() {
    return ZVI_STS_Success;
}

ZVStatus BlockReader::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    // Windows into the cache throw their status when they cannot be made.
    return zvStatusGuard([&]() -> ZVStatus { return assembleStrip(buffer, stripScene); });
}

ZVStatus BlockReader::assembleStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    ImageSegment* segment = getSegment();
    ZVIOStreamInf* window = getWindow();
    // The blocks are read through the window: one that will not open fails
    // the strip with the open's own cause, not a later seek's.
    if (!window->isOpen()) {
        if (ZVStatus status = window->open(); status != ZVI_STS_Success) {
            return status;
        }
    }
    const uint32_t width = segment->getBlockWidth();
    const uint32_t height = segment->getBlockHeight();
    const auto col = static_cast<uint32_t>(stripScene.getUpperLeftCol());
    const auto row = static_cast<uint32_t>(stripScene.getUpperLeftRow());
    const auto cols = static_cast<uint32_t>(stripScene.getNumCols());
    const auto rows = static_cast<uint32_t>(stripScene.getNumRows());
    // An empty strip must leave here, because the end computations below subtract 1 from col +
    // cols and row + rows.
    if (cols == 0 || rows == 0) {
        return ZVI_STS_Success;
    }
    // The blocks under the strip.
    const uint32_t firstCol = col / width;
    const uint32_t firstRow = row / height;
    // The ends are exclusive. With blocks 256 wide, a strip at column 300 with 500 columns has
    // firstCol 300 / 256 = 1 and endCol 799 / 256 + 1 = 4. The cache then starts at column 256, is
    // 768 wide, and the strip begins 44 columns into it.
    const uint32_t endCol = (col + cols - 1) / width + 1;
    const uint32_t endRow = (row + rows - 1) / height + 1;
    const uint32_t alignedCol = firstCol * width;
    const uint32_t alignedRow = firstRow * height;
    // The cache is reused only if it holds every block under the strip completely. The 64-bit
    // products keep the right and bottom edges from wrapping.
    const bool cached = cache_ && cacheCol_ <= alignedCol && cacheRow_ <= alignedRow &&
                        uint64_t{endCol} * width <= uint64_t{cacheCol_} + cache_->getNumCols() &&
                        uint64_t{endRow} * height <= uint64_t{cacheRow_} + cache_->getNumRows();
    if (!cached) {
        // Freeing the old cache first avoids holding two at once. The new one is stored only after
        // fillCache succeeds, so a failure leaves no cache and the next strip decodes afresh.
        cache_.reset();
        const uint64_t cacheCols = uint64_t{endCol - firstCol} * width;
        const uint64_t cacheRows = uint64_t{endRow - firstRow} * height;
        if (cacheCols > UINT32_MAX || cacheRows > UINT32_MAX) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        auto cache = std::unique_ptr<ZVISceneBuffer>(new (std::nothrow) ZVISceneBuffer());
        if (!cache) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        if (ZVStatus status = cache->init(getPixelProps(), static_cast<uint32_t>(cacheCols),
                                          static_cast<uint32_t>(cacheRows), nullptr);
            status != ZVI_STS_Success) {
            return zvReportStatus(status);
        }
        if (ZVStatus status =
                fillCache(*cache, firstRow, firstCol, endRow - firstRow, endCol - firstCol);
            status != ZVI_STS_Success) {
            return status;
        }
        cache_ = std::move(cache);
        cacheCol_ = alignedCol;
        cacheRow_ = alignedRow;
        ++cacheFills_;
    }
    // Every band of the reader, in order (this reader decodes no subsets).
    ZVISceneBuffer source(*cache_, col - cacheCol_, row - cacheRow_, cols, rows);
    // getBandIndex names the source band for each band of the caller's buffer.
    for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
        if (ZVStatus status = buffer.importBand(band, source, buffer.getBandIndex(band));
            status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs::Nitf
