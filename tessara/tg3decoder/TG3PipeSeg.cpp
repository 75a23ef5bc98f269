/*
 * Runs one level of the inverse 5/3 lifting as a pull chain. When nextRow has no finished row
 * left, producePair makes two more, and fetchInputRow pulls the low-pass samples they need from
 * the coarser segment's nextRow or, without one, from subband 0. Vertical lifting runs first, over
 * whole [low | high] rows with their mirrored columns; inverseHorizontal then interleaves the
 * halves and trims them to the output columns. An updated even row and one vertically-high row
 * carry over from pair to pair by swapping pointers. Rows therefore come strictly in order, and a
 * failed status leaves the chain part-way, with no way to resume.
 */
#include "tessara/tg3decoder/TG3PipeSeg.h"

#include "tessara/common/TG3KernelStatus.h"
#include "tessara/tg3decoder/TG3Lifting53.h"
#include "tessara/tg3decoder/TG3SubbandRowSource.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace Zenvarlabs {

namespace {

// Rows of one band a segment keeps: input, even, two high rows, scratch
// (low-pass length), the output pair.
constexpr int kFullRowsPerBand = 4;

} // namespace

PipeSeg::~PipeSeg() = default;

int32_t PipeSeg::create(const PipeColumnSupport& columns, int32_t height, int32_t firstRow,
                        uint16_t bandCount, int32_t highBand, PipeSeg* coarser,
                        std::unique_ptr<PipeSeg>* out) {
    std::unique_ptr<PipeSeg> seg(new (std::nothrow) PipeSeg());
    if (!seg) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    seg->columns_ = columns;
    seg->height_ = height;
    seg->firstRow_ = firstRow;
    seg->bandCount_ = bandCount;
    seg->highBand_ = highBand;
    // Borrowed, not owned: the coarser segment has to outlive this one. Its first row must be
    // firstRow / 2, because its nextRow takes no row number and simply delivers the next one.
    seg->coarser_ = coarser;
    // Buffer columns bufferFirst..bufferLast, both odd: high-pass at both ends.
    seg->highLength_ = (columns.bufferLast - columns.bufferFirst) / 2 + 1;
    // Buffer columns -1..5 hold 4 high-pass columns (-1, 1, 3, 5) and 3 low-pass ones (0, 2, 4),
    // so low[t] lies between high[t] and high[t + 1].
    seg->lowLength_ = seg->highLength_ - 1;
    seg->rowLength_ = seg->lowLength_ + seg->highLength_;
    seg->outLength_ = columns.lastColumn - columns.firstColumn + 1;
    seg->nextPair_ = firstRow / 2;
    // A firstRow of 5 starts at pair 2: even row 4 is still computed, because row 5 is predicted
    // from it, but it is not delivered.
    seg->skipEven_ = (firstRow & 1) != 0;

    const size_t perBand = static_cast<size_t>(kFullRowsPerBand) * seg->rowLength_ +
                           seg->lowLength_ + 2 * static_cast<size_t>(seg->outLength_);
    // The extra row is the shared zero row. With buffer columns -1..5 and output columns 0..3, a
    // band takes 4 * 7 + 3 + 2 * 4 = 39 values, so 3 bands take 39 * 3 + 7 = 124.
    seg->blockLength_ = perBand * bandCount + seg->rowLength_;
    seg->block_.reset(new (std::nothrow) int32_t[seg->blockLength_]);
    seg->bands_.reset(new (std::nothrow) BandRows[bandCount]);
    seg->fetched_.reset(new (std::nothrow) const int32_t*[bandCount]);
    seg->coarserRows_.reset(new (std::nothrow) const int32_t*[bandCount]);
    if (!seg->block_ || !seg->bands_ || !seg->fetched_ || !seg->coarserRows_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    int32_t* next = seg->block_.get();
    for (uint16_t b = 0; b < bandCount; ++b) {
        BandRows& rows = seg->bands_[b];
        rows.input = next;
        rows.even = rows.input + seg->rowLength_;
        rows.highCur = rows.even + seg->rowLength_;
        rows.highNext = rows.highCur + seg->rowLength_;
        rows.scratch = rows.highNext + seg->rowLength_;
        rows.outEven = rows.scratch + seg->lowLength_;
        rows.outOdd = rows.outEven + seg->outLength_;
        next = rows.outOdd + seg->outLength_;
    }
    seg->zeroRow_ = next;
    // The array comes uninitialised from new, and zeroRow_ lies inside it, so this call is also
    // what makes absent subbands read as zero.
    seg->clear();
    *out = std::move(seg);
    return 0;
}

void PipeSeg::clear() {
    std::fill_n(block_.get(), blockLength_, 0);
}

int32_t PipeSeg::nextRow(TG3SubbandRowSource& source, const int32_t** rows) {
    if (pendingOdd_) {
        pendingOdd_ = false;
        for (uint16_t b = 0; b < bandCount_; ++b) {
            rows[b] = bands_[b].outOdd;
        }
        return 0;
    }
    // The position moves on before the pair is produced, so calling again after a failure would
    // not repeat the same pair.
    const int32_t pair = nextPair_++;
    if (int32_t status = producePair(source, pair); status != 0) {
        return status;
    }
    // With height 5, pair 2 has only row 4, since 2 * 2 + 1 is not below 5. outOdd then still
    // holds row 3 and must not be handed out.
    const bool hasOdd = 2 * pair + 1 < height_;
    if (skipEven_) {
        // The first row asked for is the odd row of its pair.
        skipEven_ = false;
        for (uint16_t b = 0; b < bandCount_; ++b) {
            rows[b] = bands_[b].outOdd;
        }
        return 0;
    }
    pendingOdd_ = hasOdd;
    for (uint16_t b = 0; b < bandCount_; ++b) {
        rows[b] = bands_[b].outEven;
    }
    return 0;
}

// Builds the state producePair expects on entry: the updated even row of the pair in even and its
// vertically-high row in highCur. It consumes input row pair, so producePair only ever fetches
// pair + 1.
int32_t PipeSeg::start(TG3SubbandRowSource& source, int32_t pair) {
    // even[2p] = input[p] - (high[p-1] + high[p]) / 4, high[-1] mirrored to high[0].
    if (int32_t status = fetchHighRow(source, pair - 1); status != 0) {
        return status;
    }
    // Moves row pair - 1 out of highNext, the only buffer fetchHighRow fills. For pair 0 both
    // requests clamp to row 0, and the second one becomes a copy of highCur.
    swapHighRows();
    if (int32_t status = fetchHighRow(source, pair); status != 0) {
        return status;
    }
    if (int32_t status = fetchInputRow(source, pair); status != 0) {
        return status;
    }
    // Lengths in locals: a member could alias the rows for the compiler,
    // which would keep these loops from being vectorised.
    const int32_t length = rowLength_;
    for (uint16_t b = 0; b < bandCount_; ++b) {
        BandRows& rows = bands_[b];
        const int32_t* above = rows.highCur;
        const int32_t* below = rows.highNext;
        int32_t* even = rows.input;
        for (int32_t i = 0; i < length; ++i) {
            even[i] = zvTG3WrapSub(even[i], zvTG3RoundQuarter(zvTG3WrapAdd(above[i], below[i])));
        }
        std::swap(rows.input, rows.even);
    }
    swapHighRows();
    return 0;
}

void PipeSeg::swapHighRows() {
    for (uint16_t b = 0; b < bandCount_; ++b) {
        std::swap(bands_[b].highCur, bands_[b].highNext);
    }
    std::swap(highCurRow_, highNextRow_);
}

int32_t PipeSeg::producePair(TG3SubbandRowSource& source, int32_t pair) {
    if (!started_) {
        if (int32_t status = start(source, pair); status != 0) {
            return status;
        }
        started_ = true;
    }
    // Here even holds even[2p] and highCur the vertically-high row p.
    const int32_t inputRows = (height_ + 1) / 2;
    const int32_t length = rowLength_;
    if (pair + 1 < inputRows) {
        // Has to come before the lifting, which overwrites highCur. With height 5, pair 1 asks for
        // high row 2, which clamps to row 1 and is copied from highCur while that is still intact.
        if (int32_t status = fetchHighRow(source, pair + 1); status != 0) {
            return status;
        }
        if (int32_t status = fetchInputRow(source, pair + 1); status != 0) {
            return status;
        }
        for (uint16_t b = 0; b < bandCount_; ++b) {
            BandRows& rows = bands_[b];
            int32_t* nextEven = rows.input;
            int32_t* odd = rows.highCur;
            const int32_t* even = rows.even;
            const int32_t* highNext = rows.highNext;
            // nextEven and odd are updated in place: nextEven enters as input row pair + 1 and
            // leaves as even row 2 * pair + 2, while odd enters as high row pair and leaves as row
            // 2 * pair + 1.
            zvTG3InverseVerticalPair(nextEven, odd, even, highNext, length);
            inverseHorizontal(rows.even, rows.scratch, rows.outEven);
            inverseHorizontal(odd, rows.scratch, rows.outOdd);
            std::swap(rows.even, rows.input);
        }
        // High row pair + 1 becomes current. highNext now points at the finished odd row, which
        // the next fetchHighRow overwrites.
        swapHighRows();
        return 0;
    }
    // Last pair of the level.
    const bool hasOdd = 2 * pair + 1 < height_;
    // Nothing is fetched here: the even row was completed by the previous pair or by start, and
    // the level has no further input row.
    for (uint16_t b = 0; b < bandCount_; ++b) {
        BandRows& rows = bands_[b];
        inverseHorizontal(rows.even, rows.scratch, rows.outEven);
        if (hasOdd) {
            // Even height: the even row below mirrors onto the one above,
            // so the prediction is the even row itself.
            int32_t* odd = rows.highCur;
            const int32_t* even = rows.even;
            for (int32_t i = 0; i < length; ++i) {
                odd[i] = zvTG3WrapAdd(odd[i], even[i]);
            }
            inverseHorizontal(odd, rows.scratch, rows.outOdd);
        }
    }
    return 0;
}

// Leaves its result in fetched_, which the next call overwrites, so callers copy the samples or
// pointers first. count must be at least 1: a count of 0 at column 0 would turn the last column
// into a huge unsigned value.
int32_t PipeSeg::fetchSubband(TG3SubbandRowSource& source, uint32_t subband, int32_t row,
                              int32_t firstColumn, int32_t count) {
    // The source leaves the pointers alone for a subband the image lacks, so they are reset on
    // each call; otherwise they would still point at the previous subband's row.
    for (uint16_t b = 0; b < bandCount_; ++b) {
        fetched_[b] = zeroRow_;
    }
    return source.getSubbandRow(fetched_.get(), subband, static_cast<uint32_t>(row),
                                static_cast<uint32_t>(firstColumn),
                                static_cast<uint32_t>(firstColumn + count - 1));
}

// Calls must pass q in steps of one, because the coarser segment ignores q and delivers its next
// row. With highBand_ 8, the refinement comes from subband 5 and the horizontally-high samples
// from subband 6.
int32_t PipeSeg::fetchInputRow(TG3SubbandRowSource& source, int32_t q) {
    const bool aboveImage = highBand_ < 0;
    const int32_t lowCount = columns_.lowCount;
    // Low-pass samples: the coarser level's row (or the base band's) plus
    // this level's refinement band.
    if (coarser_ != nullptr) {
        if (int32_t status = coarser_->nextRow(source, coarserRows_.get()); status != 0) {
            return status;
        }
    } else {
        if (int32_t status = fetchSubband(source, 0, q, columns_.lowFirst, lowCount); status != 0) {
            return status;
        }
        std::copy_n(fetched_.get(), bandCount_, coarserRows_.get());
    }
    for (uint16_t b = 0; b < bandCount_; ++b) {
        std::copy_n(coarserRows_[b], lowCount, bands_[b].input);
    }
    if (!aboveImage) {
        if (int32_t status = fetchSubband(source, static_cast<uint32_t>(highBand_ - 3), q,
                                          columns_.lowFirst, lowCount);
            status != 0) {
            return status;
        }
        for (uint16_t b = 0; b < bandCount_; ++b) {
            int32_t* low = bands_[b].input;
            const int32_t* refinement = fetched_[b];
            for (int32_t i = 0; i < lowCount; ++i) {
                low[i] = zvTG3WrapAdd(low[i], refinement[i]);
            }
        }
    }
    // Horizontally-high samples.
    const int32_t highOffset = lowLength_ + columns_.leftMirror;
    const bool hasHigh = !aboveImage && columns_.highCount > 0;
    if (hasHigh) {
        if (int32_t status = fetchSubband(source, static_cast<uint32_t>(highBand_ - 2), q,
                                          columns_.highFirst, columns_.highCount);
            status != 0) {
            return status;
        }
    }
    for (uint16_t b = 0; b < bandCount_; ++b) {
        int32_t* row = bands_[b].input;
        if (hasHigh) {
            std::copy_n(fetched_[b], columns_.highCount, row + highOffset);
        } else {
            std::fill_n(row + lowLength_, highLength_, 0);
        }
        mirrorColumns(row);
    }
    return 0;
}

int32_t PipeSeg::fetchHighRow(TG3SubbandRowSource& source, int32_t q) {
    const int32_t highRows = height_ / 2;
    if (highBand_ < 0 || highRows == 0) {
        // No vertically-high rows: a level above the image, or a height of 1,
        // whose single row passes through unchanged.
        for (uint16_t b = 0; b < bandCount_; ++b) {
            // Needed on each call, because after a swap this buffer holds the odd row of the
            // previous pair.
            std::fill_n(bands_[b].highNext, rowLength_, 0);
        }
        return 0;
    }
    // Mirrored at both ends without repeating the edge: row -1 is row 0, and
    // for an odd height the row below the last is the last.
    q = std::clamp(q, 0, highRows - 1);
    // Besides pair 0, this catches the bottom of an odd height: with height 5 and a start at pair
    // 2, rows 1 and 2 both clamp to 1.
    if (q == highCurRow_) {
        for (uint16_t b = 0; b < bandCount_; ++b) {
            std::copy_n(bands_[b].highCur, rowLength_, bands_[b].highNext);
        }
        highNextRow_ = q;
        return 0;
    }
    if (int32_t status = fetchSubband(source, static_cast<uint32_t>(highBand_ - 1), q,
                                      columns_.lowFirst, columns_.lowCount);
        status != 0) {
        return status;
    }
    for (uint16_t b = 0; b < bandCount_; ++b) {
        std::copy_n(fetched_[b], columns_.lowCount, bands_[b].highNext);
    }
    const int32_t highOffset = lowLength_ + columns_.leftMirror;
    if (columns_.highCount > 0) {
        if (int32_t status = fetchSubband(source, static_cast<uint32_t>(highBand_), q,
                                          columns_.highFirst, columns_.highCount);
            status != 0) {
            return status;
        }
    }
    for (uint16_t b = 0; b < bandCount_; ++b) {
        int32_t* row = bands_[b].highNext;
        if (columns_.highCount > 0) {
            std::copy_n(fetched_[b], columns_.highCount, row + highOffset);
        } else {
            std::fill_n(row + lowLength_, highLength_, 0);
        }
        mirrorColumns(row);
    }
    highNextRow_ = q;
    return 0;
}

void PipeSeg::mirrorColumns(int32_t* row) const {
    int32_t* low = row;
    int32_t* high = row + lowLength_;
    if (columns_.width == 1) {
        // A single column has no high-pass neighbours: it passes unchanged.
        std::fill_n(high, highLength_, 0);
        return;
    }
    // Mirrored without repeating the edge column: column -1 is column 1,
    // column w is column w-2 and column w+1 is column w-3.
    if (columns_.leftMirror == 1) {
        // Must precede the right edge. With width 2 and buffer columns -1..3, column 3 copies
        // column -1, which is itself a copy of column 1 made here.
        high[0] = high[1];
    }
    if (columns_.rightMirror == 1) {
        high[highLength_ - 1] = high[highLength_ - 2];
    } else if (columns_.rightMirror == 2) {
        // With width 4 the buffer ends at column 5: column 4 copies column 2, one low-pass slot
        // back, and column 5 copies column 1, two high-pass slots back.
        low[lowLength_ - 1] = low[lowLength_ - 2];
        high[highLength_ - 1] = high[highLength_ - 3];
    }
}

// Expects the mirrored columns to be filled, as it has no edge cases of its own. The row is only
// read, so the even row stays usable for vertical prediction; the updated low-pass samples go to
// scratch.
void PipeSeg::inverseHorizontal(const int32_t* row, int32_t* scratch, int32_t* out) const {
    // Buffer column bufferFirst + 2t is high[t], bufferFirst + 2t + 1 is low[t].
    const int32_t lowLength = lowLength_;
    const int32_t* low = row;
    const int32_t* high = row + lowLength;
    for (int32_t t = 0; t < lowLength; ++t) {
        scratch[t] = zvTG3WrapSub(low[t], zvTG3RoundQuarter(zvTG3WrapAdd(high[t], high[t + 1])));
    }
    // Odd columns: high[t + 1] + (scratch[t] + scratch[t + 1]) / 2.
    const int32_t first = columns_.firstColumn - columns_.bufferFirst; // 1 or 2
    const int32_t count = outLength_;
    if (first == 1) {
        // Output starts on an even (low-pass) column.
        const int32_t pairs = count / 2;
        for (int32_t t = 0; t < pairs; ++t) {
            out[2 * t] = scratch[t];
            out[2 * t + 1] =
                zvTG3WrapAdd(high[t + 1], zvTG3RoundHalf(zvTG3WrapAdd(scratch[t], scratch[t + 1])));
        }
        // Columns 0..2 give one pair (0 and 1), and column 2 is then scratch[1], which needs no
        // prediction.
        if (count & 1) {
            out[count - 1] = scratch[pairs];
        }
    } else {
        // Output starts on an odd column, so each pair is a predicted column followed by the even
        // one to its right. For columns 1..2, out[0] uses high[1], scratch[0] and scratch[1], and
        // out[1] is scratch[1].
        const int32_t pairs = count / 2;
        for (int32_t t = 0; t < pairs; ++t) {
            out[2 * t] =
                zvTG3WrapAdd(high[t + 1], zvTG3RoundHalf(zvTG3WrapAdd(scratch[t], scratch[t + 1])));
            out[2 * t + 1] = scratch[t + 1];
        }
        if (count & 1) {
            out[count - 1] = zvTG3WrapAdd(
                high[pairs + 1], zvTG3RoundHalf(zvTG3WrapAdd(scratch[pairs], scratch[pairs + 1])));
        }
    }
}

} // namespace Zenvarlabs
