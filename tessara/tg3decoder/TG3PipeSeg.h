// One synthesis level of the streaming inverse wavelet transform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class TG3SubbandRowSource;

// The columns one synthesis level works on to deliver output columns
// firstColumn..lastColumn of its level (a level of the given width). Its row
// buffer holds the interleaved columns bufferFirst..bufferLast (both odd, so
// both ends are high-pass columns); columns outside the level are mirrored
// copies: leftMirror (0 or 1) at the left, rightMirror (0, 1 or 2) at the
// right. The low-pass columns lowFirst.. (lowCount of them) and the
// high-pass columns highFirst.. (highCount) are fetched, both in the
// coordinates of the level's subbands; the low-pass ones are also the output
// columns of the next coarser level.
struct PipeColumnSupport {
    int32_t width = 0;
    int32_t firstColumn = 0;
    int32_t lastColumn = 0;
    int32_t bufferFirst = 0;
    int32_t bufferLast = 0;
    int32_t leftMirror = 0;
    int32_t rightMirror = 0;
    int32_t lowFirst = 0;
    int32_t lowCount = 0;
    int32_t highFirst = 0;
    int32_t highCount = 0;
};

// Turns the rows of the next coarser level (or of the base band) and this
// level's detail subbands into this level's rows, one row pair at a time, over
// the columns of its support. Per band it holds the pending vertically
// updated even row, two vertically-high rows, the next input row, a scratch
// row and the output pair.
class PipeSeg {
public:
    // columns: this level's support; height: this level's height; firstRow:
    // the first output row that will be asked for; highBand: 4k for level k,
    // or -1 for a level above the image (all its detail and refinement bands
    // zero); coarser: the segment that delivers the low-pass rows, or null
    // when they come from subband 0. 2012 "tessara out of memory".
    [[nodiscard]] static int32_t create(const PipeColumnSupport& columns, int32_t height,
                                        int32_t firstRow, uint16_t bandCount, int32_t highBand,
                                        PipeSeg* coarser, std::unique_ptr<PipeSeg>* out);
    ~PipeSeg();
    PipeSeg(const PipeSeg&) = delete;
    PipeSeg& operator=(const PipeSeg&) = delete;

    // The next output row of every band, columns firstColumn..lastColumn of
    // the support; the pointers stay valid until the next call. Rows come in
    // order from firstRow. Status of the source.
    [[nodiscard]] int32_t nextRow(TG3SubbandRowSource& source, const int32_t** rows);

    // Zeroes every row buffer of every band.
    void clear();

    size_t getWorkingBytes() const { return blockLength_ * sizeof(int32_t); }

private:
    struct BandRows {
        int32_t* input;    // the next input row, vertically updated in place
        int32_t* even;     // the current even row, vertically updated
        int32_t* highCur;  // vertically-high row of the current pair
        int32_t* highNext; // the next one
        int32_t* scratch;  // horizontally updated low-pass samples
        int32_t* outEven;
        int32_t* outOdd;
    };

    PipeSeg() = default;

    [[nodiscard]] int32_t producePair(TG3SubbandRowSource& source, int32_t pair);
    [[nodiscard]] int32_t start(TG3SubbandRowSource& source, int32_t pair);
    // Input row q into the input rows: low-pass row plus refinement, then the
    // horizontally-high row.
    [[nodiscard]] int32_t fetchInputRow(TG3SubbandRowSource& source, int32_t q);
    // Vertically-high row q (mirrored into the level) into highNext.
    [[nodiscard]] int32_t fetchHighRow(TG3SubbandRowSource& source, int32_t q);
    [[nodiscard]] int32_t fetchSubband(TG3SubbandRowSource& source, uint32_t subband, int32_t row,
                                       int32_t firstColumn, int32_t count);
    // Fills the mirrored columns of a [low | high] row.
    void mirrorColumns(int32_t* row) const;
    void inverseHorizontal(const int32_t* row, int32_t* scratch, int32_t* out) const;

    PipeColumnSupport columns_;
    int32_t height_ = 0;
    int32_t firstRow_ = 0;
    uint16_t bandCount_ = 0;
    int32_t highBand_ = -1;
    PipeSeg* coarser_ = nullptr;

    int32_t lowLength_ = 0;  // low-pass samples per row, mirrored ones included
    int32_t highLength_ = 0; // high-pass samples per row, mirrored ones included
    int32_t rowLength_ = 0;  // lowLength_ + highLength_
    int32_t outLength_ = 0;

    // Subband rows the high rows hold (-1: none), to copy a mirrored row
    // instead of fetching it again.
    int32_t highCurRow_ = -1;
    int32_t highNextRow_ = -1;
    void swapHighRows();

    int32_t nextPair_ = 0;
    bool started_ = false;
    bool pendingOdd_ = false;
    bool skipEven_ = false;

    std::unique_ptr<int32_t[]> block_;
    size_t blockLength_ = 0;
    int32_t* zeroRow_ = nullptr; // rowLength_ zeros, what absent subband rows read as
    std::unique_ptr<BandRows[]> bands_;
    std::unique_ptr<const int32_t*[]> fetched_;
    std::unique_ptr<const int32_t*[]> coarserRows_;
};

} // namespace Zenvarlabs
