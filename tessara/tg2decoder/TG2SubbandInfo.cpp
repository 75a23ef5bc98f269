/*
 * Indexes the blocks of one subband and reads their headers and data from the file on demand.
 * readBlockTable must run first: it reads each block's rectangle and first data offset, and builds
 * the grid that TG2BlockIterator walks to find the blocks meeting a rectangle. For each block
 * found, getBlockBands reads the band headers, and readShared serves byte ranges through a
 * read-ahead buffer. The stream's position is shared, so each reading step seeks before it reads.
 * Failures come back as nonzero status codes.
 */
#include "tessara/tg2decoder/TG2SubbandInfo.h"

#include "support/ZVIOStream.h"
#include "support/ZVStatusData.h"
#include "tessara/tg2decoder/TG2BandHeaderCipher.h"
#include "tessara/tg2decoder/TG2DecodeStatus.h"
#include "tessara/tg2decoder/TG2FileHeader.h"

#include <algorithm>

namespace Zenvarlabs {

namespace {

// The grid cell holding `value`: the first cell for values before the first
// boundary, the last for values at or after the last one.
uint32_t cellOf(const std::vector<int32_t>& bounds, int32_t value) {
    // Needs at least two bounds, as n cells have n + 1 of them; the iterator ensures this by
    // returning early when there are no blocks. With bounds 0, 64, 128 the value 64 falls in cell
    // 1, and 128 or more is held to cell 1 too.
    const uint32_t cells = static_cast<uint32_t>(bounds.size() - 1);
    if (value <= bounds.front()) {
        return 0;
    }
    if (value >= bounds.back()) {
        return cells - 1;
    }
    auto above = std::upper_bound(bounds.begin(), bounds.end(), value);
    return static_cast<uint32_t>(above - bounds.begin() - 1);
}

// std::unique drops only neighbouring duplicates, so the sort has to come first.
void sortDistinct(std::vector<int32_t>* values) {
    std::sort(values->begin(), values->end());
    values->erase(std::unique(values->begin(), values->end()), values->end());
}

// An exact lookup: the value must be one of the bounds, which holds for block edges because the
// bounds are made from them.
uint32_t boundIndex(const std::vector<int32_t>& bounds, int32_t value) {
    return static_cast<uint32_t>(std::lower_bound(bounds.begin(), bounds.end(), value) -
                                 bounds.begin());
}

} // namespace

TG2SubbandInfo::TG2SubbandInfo(uint32_t index, TG2SubbandImage& image, int32_t columns,
                               int32_t rows, uint8_t ditherColumnOffset, uint8_t ditherRowOffset)
    : index_(index), image_(image), columns_(columns),
      rows_(rows), dither_{ditherColumnOffset, ditherRowOffset} {}

// Every block edge becomes a grid line, so the blocks need not be of equal size. Blocks with
// columns 0 to 63 and 64 to 99 give the bounds 0, 64, 100 and thus two cells. Bound 0 is always
// present, even if no block starts there.
void TG2SubbandInfo::buildBlockGrid(std::vector<ZVIPixelRect> blockRects) {
    blockRects_ = std::move(blockRects);
    rowBounds_.assign(1, 0);
    columnBounds_.assign(1, 0);
    for (const ZVIPixelRect& rect : blockRects_) {
        columnBounds_.push_back(rect.firstCol);
        columnBounds_.push_back(rect.lastCol + 1);
        rowBounds_.push_back(rect.firstRow);
        rowBounds_.push_back(rect.lastRow + 1);
    }
    sortDistinct(&columnBounds_);
    sortDistinct(&rowBounds_);

    // A grid row stays an empty vector until some block starts in it, so rows without blocks take
    // no cells. Without any blocks the only bound is 0 and the grid has no rows.
    grid_.assign(rowBounds_.size() - 1, {});
    // Seeded with the first block rather than with zeros, which would stretch the box to the
    // origin when no block lies there.
    boundingBox_ = blockRects_.empty() ? ZVIPixelRect{} : blockRects_.front();
    for (uint32_t block = 0; block < blockRects_.size(); ++block) {
        const ZVIPixelRect& rect = blockRects_[block];
        std::vector<uint32_t>& row = grid_[boundIndex(rowBounds_, rect.firstRow)];
        if (row.empty()) {
            row.assign(columnBounds_.size() - 1, 0);
        }
        // Stored as block number plus one, so that 0 can mark a cell without a block. Each block
        // is entered once, at the cell of its top-left corner.
        row[boundIndex(columnBounds_, rect.firstCol)] = block + 1;
        boundingBox_.firstCol = std::min(boundingBox_.firstCol, rect.firstCol);
        boundingBox_.firstRow = std::min(boundingBox_.firstRow, rect.firstRow);
        boundingBox_.lastCol = std::max(boundingBox_.lastCol, rect.lastCol);
        boundingBox_.lastRow = std::max(boundingBox_.lastRow, rect.lastRow);
    }
}

// False means the cell is outside the grid or holds no block, and *block is then left untouched.
// Otherwise the stored number is turned back by subtracting one.
bool TG2SubbandInfo::getBlock(uint32_t gridRow, uint32_t gridColumn, uint32_t* block) const {
    if (gridRow >= grid_.size() || grid_[gridRow].empty() || gridColumn >= grid_[gridRow].size() ||
        grid_[gridRow][gridColumn] == 0) {
        return false;
    }
    *block = grid_[gridRow][gridColumn] - 1;
    return true;
}

// Searches the whole grid, so its cost grows with the number of cells. Both outputs keep their old
// values when the block is not in the grid.
void TG2SubbandInfo::findBlock(uint32_t block, uint32_t* gridRow, uint32_t* gridColumn) const {
    for (uint32_t r = 0; r < grid_.size(); ++r) {
        for (uint32_t c = 0; c < grid_[r].size(); ++c) {
            if (grid_[r][c] == block + 1) {
                *gridRow = r;
                *gridColumn = c;
                return;
            }
        }
    }
}

TG2FileSubbandInfo::TG2FileSubbandInfo(uint32_t index, TG2SubbandImage& image,
                                       ZVIOStreamInf* stream, uint32_t offset, int32_t columns,
                                       int32_t rows, uint8_t ditherColumnOffset,
                                       uint8_t ditherRowOffset)
    : TG2SubbandInfo(index, image, columns, rows, ditherColumnOffset, ditherRowOffset),
      stream_(stream), offset_(offset) {}

int32_t TG2FileSubbandInfo::readBlockHeader(uint32_t block, std::vector<uint32_t>* bandOffsets,
                                            ZVIPixelRect* rect) {
    const uint32_t bands = getImage().getBands();
    // Each header holds one offset per band and four rectangle values, 4 bytes apiece, and the
    // first starts 8 bytes after offset_. With 3 bands a header takes 28 bytes, so block 2 starts
    // at offset_ + 64. The sum is done in 64 bits, as its 32-bit form could wrap.
    const int64_t position = int64_t{offset_} + 8 + int64_t{block} * (int64_t{bands} + 4) * 4;
    if (stream_->seek(position, ZVIO_SEEK_START) != 0) {
        return zvReportStatus(ZVI_STS_TG2_IOError);
    }
    bandOffsets->assign(bands, 0);
    for (uint32_t& offset : *bandOffsets) {
        if (!tg2ReadU32(stream_, &offset)) {
            return zvReportStatus(ZVI_STS_TG2_ReadError);
        }
    }
    // The values lie in the file as first column, first row, last column, last row, straight after
    // the band offsets, so the order of these reads matters.
    if (!tg2ReadI32(stream_, &rect->firstCol) || !tg2ReadI32(stream_, &rect->firstRow) ||
        !tg2ReadI32(stream_, &rect->lastCol) || !tg2ReadI32(stream_, &rect->lastRow)) {
        return zvReportStatus(ZVI_STS_TG2_ReadError);
    }
    auto inside = [](int32_t value, int32_t size) { return value >= 0 && value < size; };
    // A block whose first column or row lies past its last would give a
    // negative size: refused with the out-of-subband rectangles.
    if (!inside(rect->firstCol, getColumns()) || !inside(rect->lastCol, getColumns()) ||
        !inside(rect->firstRow, getRows()) || !inside(rect->lastRow, getRows()) ||
        rect->firstCol > rect->lastCol || rect->firstRow > rect->lastRow) {
        return zvReportStatus(ZVI_STS_TG2_BlockOutsideSubband);
    }
    return 0;
}

// Reads all block headers once. The grid is built only after every one has been accepted, so a
// failure returns before it is replaced.
int32_t TG2FileSubbandInfo::readBlockTable(bool cacheBlockBands, uint32_t subbandEnd,
                                           uint32_t blockCount) {
    std::vector<ZVIPixelRect> rects(blockCount);
    firstOffsets_.assign(blockCount + 1, 0);
    std::vector<uint32_t> bandOffsets;
    for (uint32_t block = 0; block < blockCount; ++block) {
        if (int32_t status = readBlockHeader(block, &bandOffsets, &rects[block]); status != 0) {
            return status;
        }
        // An offset of 0 means the band has no data in this block. The first other offset is where
        // the block's data starts, which is also where the last band of the block before it ends.
        for (uint32_t offset : bandOffsets) {
            if (offset != 0) {
                firstOffsets_[block] = offset;
                break;
            }
        }
    }
    // One extra entry closes the last block. Offsets {500, 700} and {900, 0} with a subband end of
    // 1200 give 500, 900, 1200: the first block's bands end at 700 and 900, and the second block's
    // band at 1200.
    firstOffsets_[blockCount] = subbandEnd;
    buildBlockGrid(std::move(rects));
    // A non-empty cache_ is what tells getBlockBands to keep the sets it reads. The slots start
    // out null and are filled on first use.
    if (cacheBlockBands) {
        cache_.clear();
        cache_.resize(blockCount);
    }
    return 0;
}

// Reads strictly in file order: marker, 16 code counts, the code values, step, subblock size, then
// the subblock offsets. The band's end offset must already be set, because the offsets are checked
// against it.
int32_t TG2FileSubbandInfo::readBandHeader(uint32_t offset, const ZVIPixelRect& block,
                                           FileBand* band) {
    if (stream_->seek(offset, ZVIO_SEEK_START) != 0) {
        return zvReportStatus(ZVI_STS_TG2_IOError);
    }
    TG2BandHeader& header = band->header();
    uint8_t marker[2];
    if (!tg2ReadBytes(stream_, marker, 2)) {
        return zvReportStatus(ZVI_STS_TG2_ReadError);
    }
    if (marker[0] != 0xFF || marker[1] != 0xAA) {
        return zvReportStatus(ZVI_STS_TG2_BadMarker);
    }
    if (!tg2ReadBytes(stream_, header.codeCounts, 16)) {
        return zvReportStatus(ZVI_STS_TG2_ReadError);
    }
    // The counts must be deciphered before they are summed, since the sum decides how many value
    // bytes follow. Only the counts and values pass through the cipher; the step, sizes and
    // offsets are used as read.
    TG2BandHeaderCipher* cipher = getImage().getCipher();
    if (cipher != nullptr) {
        cipher->decipher(header.codeCounts, 16);
    }
    // Sixteen one-byte counts add up to at most 4080, which bounds the allocation below whatever
    // the file holds.
    uint32_t valueCount = 0;
    for (uint8_t count : header.codeCounts) {
        valueCount += count;
    }
    header.codeValues.assign(valueCount, 0);
    if (!tg2ReadBytes(stream_, header.codeValues.data(), valueCount)) {
        return zvReportStatus(ZVI_STS_TG2_ReadError);
    }
    if (cipher != nullptr && valueCount != 0) {
        cipher->decipher(header.codeValues.data(), valueCount);
    }
    if (!tg2ReadF32(stream_, &header.step) || !tg2ReadI32(stream_, &header.subblockWidth) ||
        !tg2ReadI32(stream_, &header.subblockHeight)) {
        return zvReportStatus(ZVI_STS_TG2_ReadError);
    }
    // A subblock size that is not positive cannot tile the block.
    if (header.subblockWidth <= 0 || header.subblockHeight <= 0) {
        return zvReportStatus(ZVI_STS_TG2_ReadError);
    }
    const int64_t columns = int64_t{block.lastCol} - block.firstCol + 1;
    const int64_t rows = int64_t{block.lastRow} - block.firstRow + 1;
    // Rounds up in both directions, so partial subblocks at the right and bottom edges count too.
    // A block of 100 columns by 50 rows with 64 by 64 subblocks has 2 across and 1 down, so 2
    // offsets.
    const int64_t count = ((rows + header.subblockHeight - 1) / header.subblockHeight) *
                          ((columns + header.subblockWidth - 1) / header.subblockWidth);
    // The offsets must fit between here and the band's end.
    const int64_t position = stream_->tell();
    if (position < 0 || position + count * 4 > int64_t{band->getEndOffset()}) {
        return zvReportStatus(ZVI_STS_TG2_ReadError);
    }
    header.subblockOffsets.assign(static_cast<std::size_t>(count), 0);
    for (uint32_t& subblockOffset : header.subblockOffsets) {
        if (!tg2ReadU32(stream_, &subblockOffset)) {
            return zvReportStatus(ZVI_STS_TG2_ReadError);
        }
    }
    // Each subblock's data runs to the next one's start, and the last one's
    // to the band's end: offsets that do not increase would give negative
    // lengths.
    for (std::size_t j = 0; j < header.subblockOffsets.size(); ++j) {
        const uint32_t limit = j + 1 < header.subblockOffsets.size() ? header.subblockOffsets[j + 1]
                                                                     : band->getEndOffset();
        // Equal offsets are refused as well, so each subblock has at least one byte. Offsets 300
        // and 420 with a band end of 500 give lengths of 120 and 80.
        if (header.subblockOffsets[j] >= limit) {
            return zvReportStatus(ZVI_STS_TG2_ReadError);
        }
    }
    return 0;
}

// Ownership depends on the cache: a cached set stays with this object and must not be deleted by
// the caller, while without a cache the caller receives the set and has to delete it. The two
// outputs are set only on success.
int32_t TG2FileSubbandInfo::getBlockBands(uint32_t block, TG2BlockBands** bands, bool* callerOwns) {
    if (block >= getBlockCount()) {
        return zvReportStatus(ZVI_STS_TG2_ReadError);
    }
    if (!cache_.empty() && cache_[block] != nullptr) {
        *bands = cache_[block].get();
        *callerOwns = false;
        return 0;
    }
    std::vector<uint32_t> bandOffsets;
    ZVIPixelRect rect;
    if (int32_t status = readBlockHeader(block, &bandOffsets, &rect); status != 0) {
        return status;
    }
    auto set =
        std::make_unique<TG2BlockBands>(static_cast<uint32_t>(bandOffsets.size()), block, rect);
    for (uint32_t b = 0; b < bandOffsets.size(); ++b) {
        if (bandOffsets[b] == 0) {
            continue;
        }
        uint32_t end = 0;
        // The band's data ends where the next band with data starts. If no later band of this
        // block has any, it ends where the next block's data starts, or at the subband's end for
        // the last block.
        for (uint32_t later = b + 1; later < bandOffsets.size() && end == 0; ++later) {
            end = bandOffsets[later];
        }
        if (end == 0) {
            end = firstOffsets_[block + 1];
        }
        auto band = std::make_unique<FileBand>(this, end);
        if (int32_t status = readBandHeader(bandOffsets[b], rect, band.get()); status != 0) {
            return status;
        }
        set->setBand(b, std::move(band));
    }
    // The set is stored only when all its bands have been read. After a failure the slot is still
    // null, so a later call tries again.
    if (!cache_.empty()) {
        cache_[block] = std::move(set);
        *bands = cache_[block].get();
        *callerOwns = false;
    } else {
        *bands = set.release();
        *callerOwns = true;
    }
    return 0;
}

// Returns a pointer into buffer_, not a copy. It is good only until the next call, which may
// refill or reallocate the buffer.
int32_t TG2FileSubbandInfo::readShared(uint32_t offset, uint32_t count, const uint8_t** bytes) {
    // Lengths come from offsets in the file: never size the buffer beyond
    // what the stream holds. The file does not change while it is read, so
    // its size is asked once.
    if (streamSize_ < 0) {
        if (int32_t status = tg2StreamSize(stream_, &streamSize_); status != 0) {
            // Back to the unknown state, so the next call asks for the size again instead of using
            // a partial result.
            streamSize_ = -1;
            return status;
        }
    }
    // Added in 64 bits, because an offset near the 32-bit limit plus the count would wrap and pass
    // the check.
    const int64_t end = int64_t{offset} + count;
    if (end > streamSize_) {
        return zvReportStatus(ZVI_STS_TG2_ReadError);
    }
    // Subblocks of a band lie one after another and are often a few bytes
    // long: read ahead a window and serve the next ones from it.
    if (offset < windowStart_ || end > windowStart_ + int64_t{windowLength_}) {
        // Reads at least the bytes asked for and at most what the stream still has. The check
        // above guarantees that the remainder covers count, so the smaller of the two is never too
        // short.
        const int64_t length = std::min(std::max<int64_t>(count, kReadAhead), streamSize_ - offset);
        if (buffer_.size() < static_cast<size_t>(length)) {
            buffer_.resize(static_cast<size_t>(length));
        }
        // Marks the window as empty before the buffer is overwritten. If the seek or read fails,
        // later calls cannot take half-replaced bytes for the old window; the new start and length
        // are set only after a full read.
        windowLength_ = 0;
        if (stream_->seek(offset, ZVIO_SEEK_START) != 0) {
            return zvReportStatus(ZVI_STS_TG2_IOError);
        }
        if (!tg2ReadBytes(stream_, buffer_.data(), static_cast<uint32_t>(length))) {
            return zvReportStatus(ZVI_STS_TG2_ReadError);
        }
        windowStart_ = offset;
        windowLength_ = static_cast<uint32_t>(length);
    }
    *bytes = buffer_.data() + (offset - windowStart_);
    return 0;
}

// Turns the rectangle into an inclusive range of grid cells, which next() then walks row by row.
TG2BlockIterator::TG2BlockIterator(TG2SubbandInfo* subband, const ZVIPixelRect& rect)
    : subband_(subband) {
    if (subband->getBlockCount() == 0 || rect.firstCol > rect.lastCol ||
        rect.firstRow > rect.lastRow) {
        return;
    }
    const std::vector<int32_t>& rows = subband->getRowBounds();
    const std::vector<int32_t>& columns = subband->getColumnBounds();
    firstRow_ = cellOf(rows, rect.firstRow);
    lastRow_ = cellOf(rows, rect.lastRow);
    firstColumn_ = cellOf(columns, rect.firstCol);
    lastColumn_ = cellOf(columns, rect.lastCol);
    // cellOf moves values outside the grid to an edge cell, so a rectangle that misses the grid
    // still gets a cell range. With row bounds 0, 64, 128, rows 200 to 220 both land in cell 1,
    // but 200 is not below 128, and the walk is marked empty.
    const bool meetsRows = rect.firstRow < rows[lastRow_ + 1] && rect.lastRow >= rows[firstRow_];
    const bool meetsColumns =
        rect.firstCol < columns[lastColumn_ + 1] && rect.lastCol >= columns[firstColumn_];
    empty_ = !meetsRows || !meetsColumns;
    row_ = firstRow_;
    column_ = firstColumn_;
}

void TG2BlockIterator::releaseOwned() {
    delete owned_;
    owned_ = nullptr;
}

// The end of the walk is status 0 with a null *bands, so callers must test both. A set owned by
// the iterator is deleted on the next call and must not be used after that.
int32_t TG2BlockIterator::next(TG2BlockBands** bands) {
    releaseOwned();
    *bands = nullptr;
    while (!empty_ && row_ <= lastRow_) {
        const uint32_t row = row_;
        const uint32_t column = column_;
        // Moves on before the cell is looked at, so that skipping an empty cell and returning a
        // block both leave the position at the next cell.
        if (++column_ > lastColumn_) {
            column_ = firstColumn_;
            ++row_;
        }
        uint32_t block = 0;
        if (!subband_->getBlock(row, column, &block)) {
            continue;
        }
        bool callerOwns = false;
        if (int32_t status = subband_->getBlockBands(block, bands, &callerOwns); status != 0) {
            // An error ends the walk: further calls return 0 and null instead of going on with the
            // next block.
            empty_ = true;
            return status;
        }
        if (callerOwns) {
            owned_ = *bands;
        }
        return 0;
    }
    return 0;
}

} // namespace Zenvarlabs
