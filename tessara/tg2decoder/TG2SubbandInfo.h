// One subband of a TG2 image: its blocks, the grid they tile, and (for files)
// the reading of each block's coded bands.
#pragma once

#include "core/ZVIScene.h"
#include "tessara/tg2decoder/TG2Band.h"
#include "tessara/tg2decoder/TG2SubbandImage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class ZVIOStreamInf;

class TG2SubbandInfo {
public:
    TG2SubbandInfo(uint32_t index, TG2SubbandImage& image, int32_t columns, int32_t rows,
                   uint8_t ditherColumnOffset, uint8_t ditherRowOffset);
    virtual ~TG2SubbandInfo() = default;
    TG2SubbandInfo(const TG2SubbandInfo&) = delete;
    TG2SubbandInfo& operator=(const TG2SubbandInfo&) = delete;

    uint32_t getIndex() const { return index_; }
    TG2SubbandImage& getImage() const { return image_; }
    [[nodiscard]] int32_t getColumns() const { return columns_; }
    [[nodiscard]] int32_t getRows() const { return rows_; }
    // Column offset, then row offset.
    const uint8_t* getDitherOffsets() const { return dither_; }
    uint32_t getBlockCount() const { return static_cast<uint32_t>(blockRects_.size()); }
    const ZVIPixelRect& getBlockRect(uint32_t block) const { return blockRects_[block]; }
    const ZVIPixelRect& getBoundingBox() const { return boundingBox_; }
    uint32_t getGridRows() const { return static_cast<uint32_t>(rowBounds_.size() - 1); }
    uint32_t getGridColumns() const { return static_cast<uint32_t>(columnBounds_.size() - 1); }
    const std::vector<int32_t>& getRowBounds() const { return rowBounds_; }
    const std::vector<int32_t>& getColumnBounds() const { return columnBounds_; }

    // False when no block starts in the cell.
    virtual bool getBlock(uint32_t gridRow, uint32_t gridColumn, uint32_t* block) const;
    // The cell where the block starts; outputs untouched when none.
    virtual void findBlock(uint32_t block, uint32_t* gridRow, uint32_t* gridColumn) const;
    // The block's coded bands; the caller deletes them when *callerOwns.
    [[nodiscard]] virtual int32_t getBlockBands(uint32_t block, TG2BlockBands** bands,
                                                bool* callerOwns) = 0;

protected:
    // Sets the block rectangles and builds the grid over them.
    void buildBlockGrid(std::vector<ZVIPixelRect> blockRects);

private:
    uint32_t index_;
    TG2SubbandImage& image_;
    int32_t columns_;
    int32_t rows_;
    uint8_t dither_[2];
    std::vector<ZVIPixelRect> blockRects_;
    ZVIPixelRect boundingBox_;
    std::vector<int32_t> rowBounds_{0};
    std::vector<int32_t> columnBounds_{0};
    // One array per grid row (empty when no block starts there): block + 1
    // where a block starts, 0 elsewhere.
    std::vector<std::vector<uint32_t>> grid_;
};

class TG2FileSubbandInfo : public TG2SubbandInfo, public TG2SharedReader {
public:
    // The image's band count sizes the block headers, and a locked image's
    // band headers are deciphered with its cipher as they are read.
    TG2FileSubbandInfo(uint32_t index, TG2SubbandImage& image, ZVIOStreamInf* stream,
                       uint32_t offset, int32_t columns, int32_t rows, uint8_t ditherColumnOffset,
                       uint8_t ditherRowOffset);

    // Reads the block headers after the subband header. 0; 8101, 8103, 8119.
    [[nodiscard]] int32_t readBlockTable(bool cacheBlockBands, uint32_t subbandEnd,
                                         uint32_t blockCount);

    [[nodiscard]] int32_t getBlockBands(uint32_t block, TG2BlockBands** bands,
                                        bool* callerOwns) override;

    [[nodiscard]] int32_t readShared(uint32_t offset, uint32_t count,
                                     const uint8_t** bytes) override;

private:
    [[nodiscard]] int32_t readBlockHeader(uint32_t block, std::vector<uint32_t>* bandOffsets,
                                          ZVIPixelRect* rect);
    [[nodiscard]] int32_t readBandHeader(uint32_t offset, const ZVIPixelRect& block,
                                         FileBand* band);

    ZVIOStreamInf* stream_;
    uint32_t offset_;
    std::vector<uint32_t> firstOffsets_; // per block, then the subband's end
    std::vector<std::unique_ptr<TG2BlockBands>> cache_;
    // Bytes read ahead from the file: windowLength_ bytes from windowStart_.
    static constexpr int64_t kReadAhead = 16 * 1024;
    std::vector<uint8_t> buffer_;
    int64_t windowStart_ = 0;
    uint32_t windowLength_ = 0;
    int64_t streamSize_ = -1;
};

// Visits the blocks of a subband that meet a rectangle, row of the grid by
// row, left to right.
class TG2BlockIterator {
public:
    TG2BlockIterator(TG2SubbandInfo* subband, const ZVIPixelRect& rect);
    ~TG2BlockIterator() { releaseOwned(); }
    TG2BlockIterator(const TG2BlockIterator&) = delete;
    TG2BlockIterator& operator=(const TG2BlockIterator&) = delete;

    // The next block's bands in *bands (null at the end), valid until the
    // next call. 0, or the status of getBlockBands.
    [[nodiscard]] int32_t next(TG2BlockBands** bands);

private:
    void releaseOwned();

    TG2SubbandInfo* subband_;
    bool empty_ = true;
    uint32_t firstRow_ = 0, lastRow_ = 0, firstColumn_ = 0, lastColumn_ = 0;
    uint32_t row_ = 0, column_ = 0;
    TG2BlockBands* owned_ = nullptr;
};

} // namespace Zenvarlabs
