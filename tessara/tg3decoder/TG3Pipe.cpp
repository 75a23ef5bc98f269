/*
 * Produces the rows of a wavelet-coded image on demand, for all bands at once, from subband rows
 * that a source supplies. A pipe made by create holds a chain of segments, and getRows pulls each
 * row from the finest one, which in turn draws on the coarser ones. A pipe without segments copies
 * subband 0 instead. When the decode level is positive, one more subband is added to each finished
 * row. The segments advance row by row, so a pipe with fixed columns must be read strictly from
 * top to bottom.
 */
#include "tessara/tg3decoder/TG3Pipe.h"

#include "tessara/common/TG3KernelStatus.h"
#include "tessara/tg3decoder/TG3PipeSeg.h"
#include "tessara/tg3decoder/TG3SubbandRowSource.h"

#include <algorithm>
#include <new>
#include <utility>

namespace Zenvarlabs {

// Works from the finest level (entry 0) to the coarsest: the low-pass columns one level needs
// become the output columns of the next. The result is handed over only when complete, so bad
// arguments leave out untouched.
int32_t zvPipeColumnSupport(int32_t firstColumn, int32_t lastColumn, int32_t width, int levelCount,
                            std::vector<PipeColumnSupport>* out) {
    if (firstColumn < 0 || lastColumn < firstColumn || lastColumn >= width || levelCount < 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    std::vector<PipeColumnSupport> supports(static_cast<size_t>(levelCount));
    int32_t x0 = firstColumn;
    int32_t x1 = lastColumn;
    int32_t w = width;
    for (PipeColumnSupport& s : supports) {
        s.width = w;
        s.firstColumn = x0;
        s.lastColumn = x1;
        // Widen to the high-pass column left of the first output column and
        // right of the last, so every output has both filter neighbours.
        s.bufferFirst = x0 - (x0 % 2) - 1;
        s.leftMirror = s.bufferFirst < 0 ? 1 : 0;
        // Both buffer ends fall on odd, high-pass columns: outputs 5 to 8 need 3 to 9. Past the
        // image edge the columns are mirrored, one for an odd width and two for an even one, which
        // keeps the end odd and makes bufferLast - rightMirror the last real column.
        s.bufferLast = x1 + 1 + (x1 % 2);
        if (s.bufferLast >= w) {
            s.rightMirror = (w % 2 == 1) ? 1 : 2;
            s.bufferLast = (w % 2 == 1) ? w : w + 1;
        }
        const int32_t lowLast = (s.bufferLast - s.rightMirror) >> 1;
        // Even columns are low-pass and odd ones high-pass, each numbered by half its position.
        // For a buffer of 3 to 9 without mirroring, the low columns are 2 to 4 (count 3) and the
        // high ones 1 to 4 (count 4).
        s.lowFirst = (s.bufferFirst + 1) >> 1;
        s.lowCount = lowLast - s.lowFirst + 1;
        s.highFirst = s.leftMirror ? 0 : (s.bufferFirst >> 1);
        // With width 1 this is (-1 >> 1) - 0 + 1 = 0, so a single column has no high-pass part.
        s.highCount = ((s.bufferLast - s.rightMirror - 1) >> 1) - s.highFirst + 1;
        x0 = s.lowFirst;
        x1 = lowLast;
        w = (w + 1) / 2;
    }
    *out = std::move(supports);
    return 0;
}

Pipe::Pipe() = default;
Pipe::~Pipe() = default;

int32_t Pipe::create(uint8_t levelCount, int32_t levelHeight, int32_t levelWidth,
                     uint16_t bandCount, const ZVIPixelRect& rect, int8_t decodeLevel,
                     std::unique_ptr<Pipe>* out) {
    // The image's own level count (levelCount - decodeLevel would be the
    // synthesis count) must not be negative.
    if (bandCount == 0 || levelWidth <= 0 || levelHeight <= 0 ||
        static_cast<int32_t>(levelCount) + decodeLevel < 0 || rect.firstCol < 0 ||
        rect.firstRow < 0 || rect.firstCol > rect.lastCol || rect.firstRow > rect.lastRow ||
        rect.lastCol >= levelWidth || rect.lastRow >= levelHeight) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    std::vector<PipeColumnSupport> supports;
    if (int32_t status =
            zvPipeColumnSupport(rect.firstCol, rect.lastCol, levelWidth, levelCount, &supports);
        status != 0) {
        return status;
    }
    std::unique_ptr<Pipe> pipe(new (std::nothrow) Pipe());
    if (!pipe) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    pipe->levelCount_ = levelCount;
    pipe->decodeLevel_ = decodeLevel;
    pipe->bandCount_ = bandCount;
    pipe->isBase_ = levelCount == 0;
    pipe->fixedColumns_ = true;
    pipe->levelWidth_ = levelWidth;
    pipe->levelHeight_ = levelHeight;
    pipe->rect_ = rect;
    pipe->nextRow_ = rect.firstRow;
    if (int32_t status = pipe->allocateRows(rect.lastCol - rect.firstCol + 1); status != 0) {
        return status;
    }

    const int32_t imageLevels = static_cast<int32_t>(levelCount) + decodeLevel;
    std::vector<int32_t> heights(static_cast<size_t>(levelCount));
    int32_t h = levelHeight;
    // Halving rounds up, as for the widths, so a height of 5 gives 5, 3, 2.
    for (int32_t j = 0; j < levelCount; ++j) {
        heights[j] = h;
        h = (h + 1) / 2;
    }
    try {
        pipe->segments_.resize(levelCount);
    } catch (const std::bad_alloc&) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    // Coarsest first: each segment pulls from the one made before it.
    PipeSeg* coarser = nullptr;
    for (int32_t j = levelCount - 1; j >= 0; --j) {
        const int32_t level = levelCount - j; // 1 coarsest
        // A negative decode level asks for more levels than the image has. With levelCount 5 and
        // decodeLevel -2 the image has 3, so levels 1 to 3 use bands 4, 8 and 12, and the two
        // finest get -1, which names no subband.
        const int32_t highBand = level > imageLevels ? -1 : 4 * level;
        if (int32_t status = PipeSeg::create(supports[j], heights[j], rect.firstRow >> j, bandCount,
                                             highBand, coarser, &pipe->segments_[j]);
            status != 0) {
            return status;
        }
        coarser = pipe->segments_[j].get();
    }
    if (decodeLevel > 0) {
        // The number follows on from the last segment's: 3 levels end with high band 12, so this
        // is 13. With no levels it is 1, as in createBase.
        pipe->finalRefinementBand_ = 4 * static_cast<int32_t>(levelCount) + 1;
    }
    *out = std::move(pipe);
    return 0;
}

// Sets neither a rectangle nor fixed columns, so getRows checks its requests against the level's
// size alone. The zero row starts at length 0 and is grown by getRows to the width asked for.
int32_t Pipe::createBase(int32_t levelHeight, int32_t levelWidth, int8_t decodeLevel,
                         uint16_t bandCount, std::unique_ptr<Pipe>* out) {
    if (bandCount == 0 || levelWidth <= 0 || levelHeight <= 0 || decodeLevel < 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    std::unique_ptr<Pipe> pipe(new (std::nothrow) Pipe());
    if (!pipe) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    pipe->decodeLevel_ = decodeLevel;
    pipe->bandCount_ = bandCount;
    pipe->isBase_ = true;
    pipe->levelWidth_ = levelWidth;
    pipe->levelHeight_ = levelHeight;
    if (int32_t status = pipe->allocateRows(0); status != 0) {
        return status;
    }
    if (decodeLevel > 0) {
        pipe->finalRefinementBand_ = 1;
    }
    *out = std::move(pipe);
    return 0;
}

int32_t Pipe::allocateRows(int32_t zeroLength) {
    rowPointers_.reset(new (std::nothrow) const int32_t*[bandCount_]);
    refinementPointers_.reset(new (std::nothrow) const int32_t*[bandCount_]);
    if (!rowPointers_ || !refinementPointers_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    return resizeZeroRow(zeroLength);
}

// Only ever grows; the trailing parentheses make the new row all zeros. One row serves all bands,
// which works because it is handed out through const pointers.
int32_t Pipe::resizeZeroRow(int32_t length) {
    if (length <= zeroRowLength_) {
        return 0;
    }
    zeroRow_.reset(new (std::nothrow) int32_t[length]());
    if (!zeroRow_) {
        // The old row is already gone, so the length must say so, or a later call would return
        // early with a null row.
        zeroRowLength_ = 0;
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    zeroRowLength_ = length;
    return 0;
}

// The per-band pointer arrays are left out of the sum.
size_t Pipe::getWorkingBytes() const {
    size_t bytes = static_cast<size_t>(zeroRowLength_) * sizeof(int32_t);
    for (const auto& seg : segments_) {
        bytes += seg->getWorkingBytes();
    }
    return bytes;
}

int32_t Pipe::fetchRow(TG3SubbandRowSource& source, uint32_t subband, int32_t row,
                       int32_t firstColumn, int32_t lastColumn, const int32_t** rows) {
    // A band whose pointer the source leaves alone reads as zeros. The zero row must therefore
    // already span the requested columns.
    for (uint16_t b = 0; b < bandCount_; ++b) {
        rows[b] = zeroRow_.get();
    }
    return source.getSubbandRow(rows, subband, static_cast<uint32_t>(row),
                                static_cast<uint32_t>(firstColumn),
                                static_cast<uint32_t>(lastColumn));
}

int32_t Pipe::getRows(int32_t firstRow, int32_t lastRow, int32_t firstColumn, int32_t lastColumn,
                      int32_t* const* bandRows, size_t rowStride, TG3SubbandRowSource& source) {
    if (failed_ || firstRow < 0 || firstRow > lastRow || lastRow >= levelHeight_ ||
        firstColumn < 0 || firstColumn > lastColumn || lastColumn >= levelWidth_ ||
        rowStride < static_cast<size_t>(lastColumn - firstColumn + 1) || bandRows == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    // With fixed columns each call has to continue where the last one stopped: after rows 10 to 17
    // the next must start at 18.
    if (fixedColumns_ && (firstColumn != rect_.firstCol || lastColumn != rect_.lastCol ||
                          firstRow != nextRow_ || lastRow > rect_.lastRow)) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    const int32_t count = lastColumn - firstColumn + 1;
    // This has to come before the loop, since growing frees the old row while fetched pointers may
    // still refer to it.
    if (int32_t status = resizeZeroRow(count); status != 0) {
        return status;
    }
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        int32_t status = 0;
        if (isBase_) {
            status = fetchRow(source, 0, y, firstColumn, lastColumn, rowPointers_.get());
        } else {
            status = segments_[0]->nextRow(source, rowPointers_.get());
        }
        if (status == 0 && finalRefinementBand_ >= 0) {
            // Uses its own pointer array, because the rows fetched above are still to be read;
            // both sets must stay valid until they are summed.
            status = fetchRow(source, static_cast<uint32_t>(finalRefinementBand_), y, firstColumn,
                              lastColumn, refinementPointers_.get());
        }
        if (status != 0) {
            // The segments may have advanced partway, so the pipe refuses all later calls. Rows
            // before this one have already been written to the caller's buffers.
            failed_ = true;
            return status;
        }
        // The stride counts int32 elements, not bytes.
        const size_t offset = static_cast<size_t>(y - firstRow) * rowStride;
        for (uint16_t b = 0; b < bandCount_; ++b) {
            int32_t* dest = bandRows[b] + offset;
            const int32_t* src = rowPointers_[b];
            if (finalRefinementBand_ >= 0) {
                const int32_t* refinement = refinementPointers_[b];
                for (int32_t i = 0; i < count; ++i) {
                    // Wraps around like the lifting (any 32-bit coefficient is defined).
                    dest[i] = static_cast<int32_t>(static_cast<uint32_t>(src[i]) +
                                                   static_cast<uint32_t>(refinement[i]));
                }
            } else {
                std::copy_n(src, count, dest);
            }
        }
        nextRow_ = y + 1;
    }
    return 0;
}

} // namespace Zenvarlabs
