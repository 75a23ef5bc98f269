// The coded bands of one block: each band's Huffman code, quantisation step
// and subblocks.
#pragma once

#include "core/ZVIScene.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

// The coded bytes of a file's bands, read through a buffer that the bands
// of one subband share.
class TG2SharedReader {
public:
    // Reads `count` bytes at `offset` into the shared buffer.
    // 0; 8103 seek; 8101 short read.
    [[nodiscard]] virtual int32_t readShared(uint32_t offset, uint32_t count,
                                             const uint8_t** bytes) = 0;

protected:
    ~TG2SharedReader() = default;
};

// Layout of a band's coded data.
struct TG2BandHeader {
    uint8_t codeCounts[16] = {};
    std::vector<uint8_t> codeValues;
    float step = 0.0f;
    int32_t subblockWidth = 1;
    int32_t subblockHeight = 1;
    std::vector<uint32_t> subblockOffsets; // raster order over the block
};

class TG2Band {
public:
    virtual ~TG2Band() = default;
    virtual bool isEmpty() const = 0;
    virtual const uint8_t* getCodeCounts() const = 0;
    virtual const uint8_t* getCodeValues() const = 0;
    virtual float getStep() const = 0;
    virtual const TG2BandHeader& getHeader() const = 0;
    virtual uint32_t getNumSubblocks() const = 0;
    virtual uint32_t getSubblockSize(uint32_t index) const = 0;
    // The subblock's coded bytes and the two after them; *length counts both.
    // The bytes stay valid until the next read in the same subband.
    [[nodiscard]] virtual int32_t readSubblock(uint32_t index, const uint8_t** bytes,
                                               uint32_t* length) = 0;
};

// A band read from a file; its subblocks are read on demand through the
// owning subband's shared buffer.
class FileBand : public TG2Band {
public:
    FileBand(TG2SharedReader* subband, uint32_t endOffset)
        : subband_(subband), endOffset_(endOffset) {}

    // Header reading fills this; checked there (offsets strictly increasing,
    // all before the end).
    TG2BandHeader& header() { return header_; }
    uint32_t getEndOffset() const { return endOffset_; }

    bool isEmpty() const override { return false; }
    const uint8_t* getCodeCounts() const override { return header_.codeCounts; }
    const uint8_t* getCodeValues() const override { return header_.codeValues.data(); }
    float getStep() const override { return header_.step; }
    const TG2BandHeader& getHeader() const override { return header_; }
    uint32_t getNumSubblocks() const override {
        return static_cast<uint32_t>(header_.subblockOffsets.size());
    }
    uint32_t getSubblockSize(uint32_t index) const override;
    [[nodiscard]] int32_t readSubblock(uint32_t index, const uint8_t** bytes,
                                       uint32_t* length) override;

private:
    TG2SharedReader* subband_;
    uint32_t endOffset_;
    TG2BandHeader header_;
};

// The bands of one block, null for bands the block does not store.
class TG2BlockBands {
public:
    TG2BlockBands(uint32_t bandCount, uint32_t blockIndex, const ZVIPixelRect& rect)
        : blockIndex_(blockIndex), rect_(rect), bands_(bandCount) {}

    uint32_t getBandCount() const { return static_cast<uint32_t>(bands_.size()); }
    uint32_t getBlockIndex() const { return blockIndex_; }
    const ZVIPixelRect& getRect() const { return rect_; }
    TG2Band* getBand(uint32_t band) const { return bands_[band].get(); }
    // Replaces (and deletes) the band stored before.
    void setBand(uint32_t band, std::unique_ptr<TG2Band> value) { bands_[band] = std::move(value); }

private:
    uint32_t blockIndex_;
    ZVIPixelRect rect_;
    std::vector<std::unique_ptr<TG2Band>> bands_;
};

} // namespace Zenvarlabs
