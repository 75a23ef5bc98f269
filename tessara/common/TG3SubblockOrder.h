// The stored order of an image's subblocks as a bijection between
// (subband, subblock row, subblock column) and a position 0 .. total - 1.
//
// The pipe order interleaves the levels row by row, so that a streaming
// decoder finds the subblocks of every level near the rows it is working on:
// first all full subblock rows, each group led by a row of the finest level,
// then the partial last rows of all subbands in subband order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zenvarlabs {

class Ordering {
public:
    Ordering(uint16_t subblockSize, uint8_t levels, int32_t height, int32_t width)
        : subblockSize_(subblockSize), levels_(levels), height_(height), width_(width) {}
    virtual ~Ordering() = default;
    Ordering(const Ordering&) = delete;
    Ordering& operator=(const Ordering&) = delete;

    virtual uint32_t position(int subband, uint32_t row, uint32_t column) const = 0;
    // The subblock at a position below the total; subband 255 beyond it.
    virtual void locate(uint32_t position, int* subband, uint32_t* row, uint32_t* column) = 0;

protected:
    uint16_t subblockSize_;
    uint8_t levels_;
    int32_t height_;
    int32_t width_;
};

class OrderingPipe final : public Ordering {
public:
    // Null for a size or subblock size that is not positive, more than 62
    // levels, more than 2^32 - 1 subblocks, a failed allocation, or a
    // geometry whose positions would not be a permutation.
    static OrderingPipe* create(uint16_t subblockSize, uint8_t levels, int32_t height,
                                int32_t width);

    uint32_t position(int subband, uint32_t row, uint32_t column) const override;
    void locate(uint32_t position, int* subband, uint32_t* row, uint32_t* column) override;

    uint32_t getTotal() const { return total_; }
    int getSubbandCount() const { return static_cast<int>(heights_.size()); }
    // Subblock rows and columns of a subband as this order counts them.
    uint32_t getSubblockRows(int subband) const;
    uint32_t getSubblockColumns(int subband) const { return columns_[subband]; }

private:
    // The subblocks of one subblock row of one subband lie at consecutive
    // positions; locate searches these runs.
    struct Run {
        uint32_t start;
        uint32_t row;
        uint32_t length;
        uint8_t subband;
    };

    OrderingPipe(uint16_t subblockSize, uint8_t levels, int32_t height, int32_t width)
        : Ordering(subblockSize, levels, height, width) {}
    bool build();
    bool buildRuns();

    std::vector<int64_t> heights_;        // h[s]
    std::vector<uint32_t> columns_;       // C[s]
    std::vector<uint32_t> fullRows_;      // R[s]
    std::vector<int64_t> levelColumns_;   // T[j], index 1 .. n
    std::vector<int64_t> partialOffsets_; // O[s]
    int64_t fullRowSubblocks_ = 0;        // F
    uint32_t total_ = 0;
    std::vector<Run> runs_;
    std::size_t lastRun_ = 0;
};

} // namespace Zenvarlabs
