/*
 * Delivers a rectangle of one decoded image level as strips, from top to bottom, in the sample
 * types of the caller's buffer. The pipe made by create computes rows of int32 samples from the
 * subband row source; beginDecode sizes a small row block and pulls the first rows into it.
 * decodeStrip first uses up the rows left in that block, then pulls further ones and converts
 * them, so the leftover counters carry the position from one strip to the next. Calls run create,
 * beginDecode, decodeStrip for successive rows, then endDecode or the destructor.
 */
#include "tessara/tg3decoder/PipelinedWaveletDecoder.h"

#include "core/ZVIDataTypes.h"
#include "core/ZVISceneBuffer.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/common/TG3KernelStatus.h"
#include "tessara/tg3decoder/TG3Pipe.h"

#include <algorithm>
#include <limits>
#include <new>

namespace Zenvarlabs {

namespace {

// Clamps to the sample range and to the type's own range, so that an
// overshooting coefficient saturates instead of wrapping.
template <typename T>
void convertInteger(const int32_t* source, std::size_t count, int32_t sampleMinimum,
                    int32_t sampleMaximum, T* destination) {
    // The bounds are int64 because no 32-bit type holds both the int32 minimum and the uint32
    // maximum.
    constexpr int64_t kTypeMin = std::numeric_limits<T>::min();
    constexpr int64_t kTypeMax = std::numeric_limits<T>::max();
    // For uint8 and a sample range of 0 to 2047 the limits become 0 and 255, so 300 is stored as
    // 255 and -5 as 0. Raising high to at least low keeps std::clamp defined even when the minimum
    // exceeds the maximum.
    const int64_t low = std::clamp<int64_t>(sampleMinimum, kTypeMin, kTypeMax);
    const int64_t high = std::max(low, std::clamp<int64_t>(sampleMaximum, kTypeMin, kTypeMax));
    for (std::size_t i = 0; i < count; ++i) {
        destination[i] = static_cast<T>(std::clamp<int64_t>(source[i], low, high));
    }
}

// value x scale + offset, each operation rounded in T.
template <typename T>
void convertFloat(const int32_t* source, std::size_t count, T scale, T offset, T* destination) {
    for (std::size_t i = 0; i < count; ++i) {
        // The conversion to float rounds values beyond 2^24 in magnitude; double holds every int32
        // exactly. With scale 0.5 and offset 3, a source of 10 gives 8.
        const T scaled = static_cast<T>(source[i]) * scale;
        destination[i] = scaled + offset;
    }
}

} // namespace

PipelinedWaveletDecoder::PipelinedWaveletDecoder(const TG3ImageInfo& info,
                                                 TG3SubbandRowSource& source,
                                                 const ZVIPixelRect& rect, uint16_t bandCount)
    : info_(info), source_(source), bandCount_(bandCount), rect_(rect) {}

PipelinedWaveletDecoder::~PipelinedWaveletDecoder() {
    // Only frees buffers: it cannot fail.
    (void)endDecode();
}

// Clears the output first, so a failure leaves it null. On success the decoder has its pipe but no
// row buffers yet; those come with beginDecode.
int32_t PipelinedWaveletDecoder::create(const TG3ImageInfo& info, const ZVIPixelRect& rect,
                                        uint8_t synthesisLevels, int32_t levelHeight,
                                        int32_t levelWidth, uint16_t bandCount, int8_t decodeLevel,
                                        TG3SubbandRowSource& source,
                                        std::unique_ptr<PipelinedWaveletDecoder>* out) {
    out->reset();
    // Both corners of the rectangle are inclusive: a single pixel has equal first and last values,
    // and a last column equal to the level width is already outside.
    if (bandCount == 0 || rect.firstCol > rect.lastCol || rect.firstRow > rect.lastRow ||
        rect.firstCol < 0 || rect.firstRow < 0 || rect.lastCol >= levelWidth ||
        rect.lastRow >= levelHeight) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    std::unique_ptr<PipelinedWaveletDecoder> decoder(
        new (std::nothrow) PipelinedWaveletDecoder(info, source, rect, bandCount));
    if (decoder == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    // With no synthesis levels there is no inverse transform to set up, so a base pipe is made,
    // which is not given the rectangle; it reaches the pipe with the columns and rows of each
    // pull.
    const int32_t status =
        synthesisLevels != 0
            ? Pipe::create(synthesisLevels, levelHeight, levelWidth, bandCount, rect, decodeLevel,
                           &decoder->pipe_)
            : Pipe::createBase(levelHeight, levelWidth, decodeLevel, bandCount, &decoder->pipe_);
    if (status != 0) {
        return status;
    }
    // A null pipe with a success status is refused too, so that a decoder handed out has one.
    if (decoder->pipe_ == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    *out = std::move(decoder);
    return 0;
}

int32_t PipelinedWaveletDecoder::beginDecode(int32_t stripHeight, int32_t sampleMinimum,
                                             int32_t sampleMaximum) {
    // endDecode drops the pipe, so a decoder that was ended, also by a failed allocation below,
    // cannot begin again.
    if (pipe_ == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    stripHeight_ = stripHeight;
    sampleMinimum_ = sampleMinimum;
    sampleMaximum_ = sampleMaximum;
    // Widened before the subtraction so that adding 1 for the inclusive end cannot overflow int32.
    width_ = static_cast<std::size_t>(int64_t{rect_.lastCol} - rect_.firstCol + 1);
    const std::size_t bandValues = width_ * kRowsPerPull;
    // One block holds every band in turn, each with room for kRowsPerPull rows of the rectangle's
    // width.
    rowBlock_.reset(new (std::nothrow) int32_t[bandValues * bandCount_]);
    rowBuffers_.reset(new (std::nothrow) int32_t*[bandCount_]);
    if (rowBlock_ == nullptr || rowBuffers_ == nullptr) {
        // Only frees buffers: it cannot fail.
        (void)endDecode();
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    for (uint16_t band = 0; band < bandCount_; ++band) {
        rowBuffers_[band] = rowBlock_.get() + band * bandValues;
    }
    // The first pull ends at the end of the row pair holding the first row.
    const int32_t end = std::min((rect_.firstRow & ~1) + 1, rect_.lastRow);
    // A first row of 5 pulls row 5 alone; a first row of 4 pulls 4 and 5, or just 4 if the
    // rectangle ends there. Later pulls thus start on an even row.
    const int32_t status = pull(rect_.firstRow, end);
    if (status != 0) {
        return status;
    }
    // Nothing is delivered yet: the rows just pulled count as leftover for the first strip, which
    // must start at the rectangle's first row.
    leftoverStart_ = 0;
    leftoverCount_ = end - rect_.firstRow + 1;
    lastPulledRow_ = end;
    nextStripRow_ = rect_.firstRow;
    return 0;
}

// Writes from the start of the row buffers, so rows of an earlier pull must be converted before
// the next one.
int32_t PipelinedWaveletDecoder::pull(int32_t firstRow, int32_t lastRow) {
    return pipe_->getRows(firstRow, lastRow, rect_.firstCol, rect_.lastCol, rowBuffers_.get(),
                          width_, source_);
}

int32_t PipelinedWaveletDecoder::decodeStrip(const ZVIPixelRect& strip, ZVISceneBuffer& buffer) {
    // The row buffers exist only after beginDecode.
    if (pipe_ == nullptr || rowBuffers_ == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    // Rows only go forward; the columns lie inside the rectangle and fit the
    // buffer.
    if (strip.firstRow != nextStripRow_ || strip.lastRow < strip.firstRow ||
        strip.lastRow > rect_.lastRow || strip.firstCol < rect_.firstCol ||
        strip.lastCol > rect_.lastCol || strip.firstCol > strip.lastCol ||
        int64_t{strip.lastCol} - strip.firstCol + 1 > buffer.getNumCols() ||
        int64_t{strip.lastRow} - strip.firstRow + 1 > buffer.getNumRows() ||
        buffer.getNumBands() < outputBands()) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    const int32_t rows = strip.lastRow - strip.firstRow + 1;
    // The row buffers start at the rectangle's first column, not at the strip's.
    const int32_t firstColumn = strip.firstCol - rect_.firstCol;
    const int32_t columns = strip.lastCol - strip.firstCol + 1;
    int32_t status = 0;

    // The strip ends inside the leftover rows, so no pull is needed. An equal count takes the path
    // below, which empties the leftover and pulls ahead.
    if (leftoverCount_ > rows) {
        status = convertRows(buffer, rows, 0, leftoverStart_, firstColumn, columns);
        leftoverCount_ -= rows;
        leftoverStart_ += rows;
        nextStripRow_ = strip.lastRow + 1;
        return status;
    }
    status = convertRows(buffer, leftoverCount_, 0, leftoverStart_, firstColumn, columns);
    if (status != 0) {
        return status;
    }
    // Counts the strip's rows already written, and so is also the buffer row where the next pulled
    // ones go.
    int32_t done = leftoverCount_;
    leftoverStart_ = 0;
    leftoverCount_ = 0;

    // Pulls the next pair ahead too, so that the transform always advances in
    // whole pairs; what the strip does not need stays as leftover.
    while (lastPulledRow_ < std::min(strip.lastRow + 1, rect_.lastRow)) {
        const int32_t first = lastPulledRow_ + 1;
        // The last pull is cut short where the rectangle ends.
        const int32_t last = std::min(lastPulledRow_ + kRowsPerPull, rect_.lastRow);
        status = pull(first, last);
        if (status != 0) {
            return status;
        }
        const int32_t pulled = last - first + 1;
        const int32_t needed = rows - done;
        int32_t delivered = pulled;
        // Rows beyond the strip become leftover. With two rows a pull and rows 0 and 1 held, a
        // strip of rows 0 to 2 pulls 2 and 3, delivers 2 and keeps 3 at buffer row 1; a strip of 0
        // to 3 also pulls 4 and 5, delivers neither and keeps both. Such a pull reaches past the
        // strip's last row, which ends the loop, so leftover is not overwritten here.
        if (needed < pulled) {
            leftoverStart_ = needed;
            leftoverCount_ = pulled - needed;
            delivered = needed;
        }
        status = convertRows(buffer, delivered, done, 0, firstColumn, columns);
        if (status != 0) {
            return status;
        }
        lastPulledRow_ = last;
        done += delivered;
    }
    nextStripRow_ = strip.lastRow + 1;
    return 0;
}

// Converts count rows, starting at sourceRow of the row buffers, into the buffer from
// destinationRow on. A count of 0 writes nothing and succeeds.
int32_t PipelinedWaveletDecoder::convertRows(ZVISceneBuffer& buffer, int32_t count,
                                             int32_t destinationRow, int32_t sourceRow,
                                             int32_t firstColumn, int32_t columns) const {
    const std::size_t values = static_cast<std::size_t>(columns);
    for (uint16_t band = 0; band < outputBands(); ++band) {
        // The map gives, for an output band, the position of the decoded band to read; without it
        // the two are the same.
        const uint16_t decoded = outputBands_ != nullptr ? outputBands_[band] : band;
        const ZVIDataType type = buffer.getPixelProps().getSample(band).getDataType();
        float step = 1.0F;
        float offset = 0.0F;
        if (type == ZVI_DATATYPE_FLOAT32 || type == ZVI_DATATYPE_FLOAT64) {
            // Without a record there is no scale to apply; the decode begin
            // refuses float output of such images.
            const uint16_t index = buffer.getBandIndex(band);
            // The record is looked up by the buffer's band index, not by the position among the
            // decoded bands.
            if (index < info_.getQuantisation().size()) {
                step = info_.getQuantisation()[index].step;
                offset = info_.getQuantisation()[index].minimum;
            }
        }
        for (int32_t i = 0; i < count; ++i) {
            const int32_t* source = rowBuffers_[decoded] +
                                    static_cast<std::size_t>(sourceRow + i) * width_ + firstColumn;
            // Addressed at column 0, so the strip's first column lands at the buffer's left edge
            // wherever the strip lies in the rectangle.
            void* destination =
                buffer.getSampleAddress(0, static_cast<uint32_t>(destinationRow + i), band);
            // The type is taken per band, so one buffer may mix types. Integer types use the
            // sample range and ignore step and offset; float types do the reverse.
            switch (type) {
            case ZVI_DATATYPE_UINT8:
                convertInteger(source, values, sampleMinimum_, sampleMaximum_,
                               static_cast<uint8_t*>(destination));
                break;
            case ZVI_DATATYPE_SINT8:
                convertInteger(source, values, sampleMinimum_, sampleMaximum_,
                               static_cast<int8_t*>(destination));
                break;
            case ZVI_DATATYPE_UINT16:
                convertInteger(source, values, sampleMinimum_, sampleMaximum_,
                               static_cast<uint16_t*>(destination));
                break;
            case ZVI_DATATYPE_SINT16:
                convertInteger(source, values, sampleMinimum_, sampleMaximum_,
                               static_cast<int16_t*>(destination));
                break;
            case ZVI_DATATYPE_UINT32:
                convertInteger(source, values, sampleMinimum_, sampleMaximum_,
                               static_cast<uint32_t*>(destination));
                break;
            case ZVI_DATATYPE_SINT32:
                convertInteger(source, values, sampleMinimum_, sampleMaximum_,
                               static_cast<int32_t*>(destination));
                break;
            case ZVI_DATATYPE_FLOAT32:
                convertFloat(source, values, step, offset, static_cast<float*>(destination));
                break;
            case ZVI_DATATYPE_FLOAT64:
                convertFloat(source, values, static_cast<double>(step), static_cast<double>(offset),
                             static_cast<double*>(destination));
                break;
            default:
                // Bands before this one have already been written when an unsupported type is met.
                return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
            }
        }
    }
    return 0;
}

// The new map replaces the old one only after every position has passed, so a failure leaves the
// previous selection in force.
int32_t PipelinedWaveletDecoder::setOutputBands(const uint16_t* positions, uint16_t count) {
    std::unique_ptr<uint16_t[]> copy(new (std::nothrow) uint16_t[std::max<uint16_t>(count, 1)]);
    if (copy == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    for (uint16_t i = 0; i < count; ++i) {
        // Positions index the row buffers, hence the limit. Repeats are accepted: positions 2 and
        // 2 deliver the same decoded band twice.
        if (positions[i] >= bandCount_) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
        }
        copy[i] = positions[i];
    }
    outputBands_ = std::move(copy);
    outputBandCount_ = count;
    return 0;
}

// May be called repeatedly. Afterwards beginDecode and decodeStrip return a bad argument status,
// as the pipe is gone; the output band map is kept.
int32_t PipelinedWaveletDecoder::endDecode() {
    pipe_.reset();
    rowBuffers_.reset();
    rowBlock_.reset();
    leftoverCount_ = 0;
    leftoverStart_ = 0;
    return 0;
}

} // namespace Zenvarlabs
