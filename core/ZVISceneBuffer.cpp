/*
 * Holds raster bands as separate planes and moves samples between those planes, other buffers,
 * caller memory and streams. The constructors and init go through setUp, which either allocates
 * zeroed planes or stores borrowed pointers shifted to the window's first sample; release undoes
 * both cases. The later operations reach samples through rowAddress, one row at a time, because
 * the row stride may exceed the window width. Packed transfers size their memory with packedBytes,
 * and the stream forms pass through a temporary block or a row buffer. Size products are checked
 * for overflow before memory is allocated from them.
 */
#include "core/ZVISceneBuffer.h"

#include "core/ZVIStripMemoryLimit.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace Zenvarlabs {

namespace {

// Stream transfers go in pieces the 32-bit read and write counts can carry.
constexpr std::size_t kStreamChunk = std::size_t{1} << 30;

// The builtin computes the exact product and reports whether it fits size_t, so a false return
// means that the value stored in product must not be used as a size.
bool multiplyChecked(std::size_t a, std::size_t b, std::size_t* product) {
    return !__builtin_mul_overflow(a, b, product);
}

bool addChecked(std::size_t a, std::size_t b, std::size_t* sum) {
    return !__builtin_add_overflow(a, b, sum);
}

// The sizes that fillRows accepts. A band of another size is passed over silently, with no status,
// so a caller of the void fill forms gets no sign of it.
bool isFillableSize(uint32_t size) {
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// With N known at compile time, the compiler can turn each memcpy into a plain load and store,
// which matters in a loop that runs once per sample. The steps are in bytes, not samples.
template <std::size_t N>
void copyFixed(uint8_t* dst, std::size_t dstStep, const uint8_t* src, std::size_t srcStep,
               std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(dst + i * dstStep, src + i * srcStep, N);
    }
}

// Copies count samples of `size` bytes between two layouts given by their
// byte steps; memcpy keeps it independent of the alignment of caller memory.
void copySamples(uint8_t* dst, std::size_t dstStep, const uint8_t* src, std::size_t srcStep,
                 std::size_t count, uint32_t size) {
    // When both sides are tightly packed the samples form one contiguous run, so a single move
    // replaces the loop. memmove also permits the two runs to overlap; the stepped loops below use
    // memcpy and give no such allowance within a sample.
    if (dstStep == size && srcStep == size) {
        std::memmove(dst, src, count * size);
        return;
    }
    switch (size) {
    case 1:
        copyFixed<1>(dst, dstStep, src, srcStep, count);
        break;
    case 2:
        copyFixed<2>(dst, dstStep, src, srcStep, count);
        break;
    case 4:
        copyFixed<4>(dst, dstStep, src, srcStep, count);
        break;
    case 8:
        copyFixed<8>(dst, dstStep, src, srcStep, count);
        break;
    // Any other sample size still copies correctly, only with a length known at run time.
    default:
        for (std::size_t i = 0; i < count; ++i) {
            std::memcpy(dst + i * dstStep, src + i * srcStep, size);
        }
    }
}

// Writes the value into count consecutive samples, doubling the filled part
// with each copy.
void fillSamples(uint8_t* dst, const void* value, uint32_t size, std::size_t count) {
    if (count == 0) {
        return;
    }
    // One-byte samples need no doubling, since memset already repeats a single byte.
    if (size == 1) {
        std::memset(dst, *static_cast<const uint8_t*>(value), count);
        return;
    }
    std::memcpy(dst, value, size);
    // done counts the samples already written, and the source is always the filled start of the
    // run. For count 5 the copies bring done from 1 to 2, to 4, and then to 5, the last chunk
    // being cut to one sample. As chunk never exceeds done, source and target do not overlap,
    // which memcpy requires.
    for (std::size_t done = 1; done < count;) {
        const std::size_t chunk = std::min(done, count - done);
        std::memcpy(dst + done * size, dst, chunk * size);
        done += chunk;
    }
}

// Each sample goes through a local word by memcpy, so the row needs no particular alignment. Word
// must be 2, 4 or 8 bytes wide: the last branch takes everything that is not 2 or 4.
template <typename Word>
void swapSamples(uint8_t* row, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        Word word;
        std::memcpy(&word, row + i * sizeof(Word), sizeof(Word));
        if constexpr (sizeof(Word) == 2) {
            word = __builtin_bswap16(word);
        } else if constexpr (sizeof(Word) == 4) {
            word = __builtin_bswap32(word);
        } else {
            word = __builtin_bswap64(word);
        }
        std::memcpy(row + i * sizeof(Word), &word, sizeof(Word));
    }
}

// The columns [first, end) of a run clipped to a row of `width` columns;
// false when nothing is left.
bool clipRun(const ZVIRun& run, uint32_t width, std::size_t* first, std::size_t* end) {
    // The run's last column is inclusive while the result is half-open, hence the added one, done
    // in 64 bits so that it cannot overflow a 32-bit column. A run from -3 to 4 in a row of 10
    // columns gives [0, 5); a run from 12 to 15 gives from 12 and to 10, so nothing is left and
    // the outputs stay unwritten.
    const int64_t from = std::max<int64_t>(run.first, 0);
    const int64_t to = std::min<int64_t>(int64_t{run.last} + 1, width);
    if (to <= from) {
        return false;
    }
    *first = static_cast<std::size_t>(from);
    *end = static_cast<std::size_t>(to);
    return true;
}

// Moves the bytes in pieces through `move` (a read or a write); a piece that
// comes back short fails with the stream's status, or `fallback` when the
// stream reports none.
template <typename Move>
[[nodiscard]] ZVStatus transferAll(ZVIOStreamInf* stream, std::size_t bytes, ZVStatus fallback,
                                   Move move) {
    // For 2.5 GiB the pieces are 1 GiB, 1 GiB and 0.5 GiB. A short piece ends the transfer at once
    // without a retry, and the stream has by then consumed or taken the earlier pieces. With zero
    // bytes the stream is not called and the result is success.
    for (std::size_t done = 0; done < bytes;) {
        const auto piece = static_cast<uint32_t>(std::min(bytes - done, kStreamChunk));
        if (move(done, piece) != piece) {
            const ZVStatus status = stream->getLastError();
            return zvReportStatus(status != ZVI_STS_Success ? status : fallback);
        }
        done += piece;
    }
    return ZVI_STS_Success;
}

[[nodiscard]] ZVStatus readAll(ZVIOStreamInf* stream, uint8_t* data, std::size_t bytes) {
    return transferAll(
        stream, bytes, ZVI_STS_Core_ErrorReadingFile,
        [&](std::size_t at, uint32_t count) { return stream->read(data + at, count); });
}

[[nodiscard]] ZVStatus writeAll(ZVIOStreamInf* stream, const uint8_t* data, std::size_t bytes) {
    return transferAll(
        stream, bytes, ZVI_STS_Core_ErrorWritingFile,
        [&](std::size_t at, uint32_t count) { return stream->write(data + at, count); });
}

} // namespace

// Adds multiple - 1 and then drops the remainder. For value 13 and multiple 8 the sum is 20, the
// remainder 4 and the result 16; for value 16 the sum is 23, the remainder 7 and the result 16
// again. The early return also keeps a multiple of 0 away from the modulo.
uint32_t zvRoundUpToMultiple(uint32_t value, uint32_t multiple) {
    if (multiple < 2) {
        return value;
    }
    const uint64_t wide = uint64_t{value} + multiple - 1;
    return static_cast<uint32_t>(wide - wide % multiple);
}

// ---------------------------------------------------------------------------
// Construction

ZVISceneBuffer::ZVISceneBuffer(const ZVIPixel& props, uint32_t cols, uint32_t rows,
                               void* const* planes, uint32_t rowStride) {
    const ZVStatus status = init(props, cols, rows, planes, rowStride);
    // A constructor that throws does not get its destructor run, so owned planes would leak here
    // if setUp did not release them itself on each failure path.
    if (status != ZVI_STS_Success) {
        throw ZVUtilException(status);
    }
}

ZVISceneBuffer::ZVISceneBuffer(const ZVIPixel& props, uint32_t totalCols, uint32_t totalRows,
                               uint32_t colOffset, uint32_t rowOffset, uint32_t cols, uint32_t rows,
                               void* const* planes) {
    // Owned planes ignore the offsets; borrowed ones must hold the window.
    const uint64_t colEnd = uint64_t{cols} + (planes != nullptr ? colOffset : 0);
    const uint64_t rowEnd = uint64_t{rows} + (planes != nullptr ? rowOffset : 0);
    // The sums are formed in 64 bits because 32-bit ones could wrap: an offset of 4294967295 plus
    // 2 columns would come out as 1 and pass the test.
    if (colEnd > totalCols || rowEnd > totalRows) {
        throw ZVUtilException(zvReportStatus(ZVI_STS_Core_InvalidArgument));
    }
    const ZVStatus status =
        setUp(props, totalCols, totalRows, colOffset, rowOffset, cols, rows, planes);
    if (status != ZVI_STS_Success) {
        throw ZVUtilException(status);
    }
}

ZVISceneBuffer::ZVISceneBuffer(const ZVISceneBuffer& other, uint32_t colOffset, uint32_t rowOffset,
                               uint32_t cols, uint32_t rows) {
    if (uint64_t{colOffset} + cols > other.rowStride_ || uint64_t{rowOffset} + rows > other.rows_) {
        throw ZVUtilException(zvReportStatus(ZVI_STS_Core_InvalidArgument));
    }
    // The other buffer's plane pointers already point at its own window, so offsets of nested
    // windows add up: a window at (5, 2) inside a window at (10, 4) starts at (15, 6) of the
    // underlying raster. The row stride is taken over unchanged, since the rows still lie in that
    // raster.
    const ZVStatus status = setUp(other.props_, other.rowStride_, other.rows_, colOffset, rowOffset,
                                  cols, rows, other.planes_.get());
    if (status != ZVI_STS_Success) {
        throw ZVUtilException(status);
    }
}

ZVISceneBuffer::~ZVISceneBuffer() {
    release();
}

// Treats the given planes as starting at the window itself, so both offsets are 0 and the total
// row count equals the row count. Only the stride may be larger than the width.
ZVStatus ZVISceneBuffer::init(const ZVIPixel& props, uint32_t cols, uint32_t rows,
                              void* const* planes, uint32_t rowStride) {
    const uint32_t stride = rowStride == 0 ? cols : rowStride;
    if (stride < cols) {
        return zvReportStatus(ZVI_STS_Core_InvalidArgument);
    }
    return setUp(props, stride, rows, 0, 0, cols, rows, planes);
}

// Builds the buffer from scratch, dropping what it held before. The properties come first because
// sampleSize reads them, and the plane array follows because both branches fill it. Each failure
// path ends in release, so the caller sees either a complete buffer or an empty one.
ZVStatus ZVISceneBuffer::setUp(const ZVIPixel& props, uint32_t rowStride, uint32_t totalRows,
                               uint32_t colOffset, uint32_t rowOffset, uint32_t cols, uint32_t rows,
                               void* const* planes) {
    release();
    try {
        props_ = props;
    } catch (const ZVUtilException& e) {
        // An exception from the copy is turned into its status code here, so that init reports
        // this failure the same way as the others.
        release();
        return zvReportStatus(e.getCode());
    }
    numBands_ = props_.getNumBands();
    cols_ = cols;
    rows_ = rows;
    rowStride_ = rowStride;
    // The trailing parentheses set each entry to null. release relies on that when an allocation
    // fails midway, because freeing a null pointer does nothing.
    planes_.reset(new (std::nothrow) void*[numBands_]());
    if (!planes_) {
        release();
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }

    if (planes != nullptr) {
        // The window start is counted in samples once and scaled per band, since bands may differ
        // in sample size. With a row stride of 100, row offset 2 and column offset 5 it is 205
        // samples, which is 410 bytes into a plane of 2-byte samples.
        std::size_t offset = 0;
        std::size_t rowPart = 0;
        if (!multiplyChecked(rowStride, rowOffset, &rowPart) ||
            !addChecked(rowPart, colOffset, &offset)) {
            release();
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        for (uint16_t band = 0; band < numBands_; ++band) {
            std::size_t bytes = 0;
            if (!multiplyChecked(offset, sampleSize(band), &bytes)) {
                release();
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
            // A missing plane stays null; adding the offset to it would produce an address that no
            // longer looks missing. owning_ remains false on this branch, so release drops the
            // pointers without freeing them.
            planes_[band] =
                planes[band] == nullptr ? nullptr : static_cast<uint8_t*>(planes[band]) + bytes;
        }
        return ZVI_STS_Success;
    }

    // Each owned plane has one spare sample past the raster.
    std::size_t samples = 0;
    if (!multiplyChecked(rowStride, totalRows, &samples) || !addChecked(samples, 1, &samples)) {
        release();
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = checkPlaneMemory(samples); status != ZVI_STS_Success) {
        release();
        return status;
    }
    owning_ = true; // so that release frees a partial set
    for (uint16_t band = 0; band < numBands_; ++band) {
        std::size_t bytes = 0;
        if (!multiplyChecked(samples, sampleSize(band), &bytes)) {
            release();
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        // calloc supplies the zeroed samples, and it must be the C allocator because
        // ensureCapacity resizes these planes with realloc and release frees them with free. The
        // minimum of one byte avoids a zero-size request, for which a null result would not mean
        // failure.
        planes_[band] = std::calloc(std::max<std::size_t>(bytes, 1), 1);
        if (planes_[band] == nullptr) {
            release();
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
    }
    planeCapacity_ = samples;
    return ZVI_STS_Success;
}

ZVStatus ZVISceneBuffer::checkPlaneMemory(std::size_t samplesPerPlane) const {
    // Owned planes are sized from scene dimensions that come from files:
    // planes the machine cannot hold are refused before any is allocated.
    // A total that overflows counts as the largest there is.
    uint64_t total = 0;
    for (uint16_t band = 0; band < numBands_; ++band) {
        uint64_t bytes = 0;
        if (__builtin_mul_overflow(uint64_t{samplesPerPlane}, uint64_t{sampleSize(band)}, &bytes) ||
            __builtin_add_overflow(total, bytes, &total)) {
            // Saturating keeps a wrapped, deceptively small total from passing the memory check.
            total = std::numeric_limits<uint64_t>::max();
            break;
        }
    }
    return zvCheckStripMemory(total);
}

// Can be called repeatedly and on a half-built buffer. The planes must be freed before numBands_
// is cleared, as the loop depends on it. For a borrowed buffer only the pointer array goes, and
// the caller's samples stay as they are.
void ZVISceneBuffer::release() {
    if (owning_ && planes_) {
        for (uint16_t band = 0; band < numBands_; ++band) {
            std::free(planes_[band]);
            planes_[band] = nullptr;
        }
    }
    planes_.reset();
    owning_ = false;
    planeCapacity_ = 0;
    numBands_ = 0;
    cols_ = 0;
    rows_ = 0;
    rowStride_ = 0;
    props_ = ZVIPixel();
}

// ---------------------------------------------------------------------------
// Queries

uint8_t* ZVISceneBuffer::rowAddress(uint16_t band, uint32_t row) const {
    return static_cast<uint8_t*>(planes_[band]) +
           static_cast<std::size_t>(row) * rowStride_ * sampleSize(band);
}

int32_t ZVISceneBuffer::findBand(uint16_t bandIndex) const {
    for (uint16_t band = 0; band < numBands_; ++band) {
        if (getBandIndex(band) == bandIndex) {
            return band;
        }
    }
    return -1;
}

void* ZVISceneBuffer::getSampleAddress(uint32_t col, uint32_t row, uint16_t band) const {
    return rowAddress(band, row) + static_cast<std::size_t>(col) * sampleSize(band);
}

ZVStatus ZVISceneBuffer::checkImpedanceIgnoringAlpha(const ZVIPixel& pixel) const {
    return props_.checkImpedanceIgnoringAlpha(pixel);
}

// The size counts cols_ x rows_ without the stride padding or the spare sample. For 100 x 10
// pixels with bands of 1 and 2 bytes it is 1000 + 2000 = 3000. On overflow the output is left
// unwritten.
bool ZVISceneBuffer::packedBytes(std::size_t* bytes) const {
    std::size_t pixels = 0;
    if (!multiplyChecked(cols_, rows_, &pixels)) {
        return false;
    }
    std::size_t total = 0;
    for (uint16_t band = 0; band < numBands_; ++band) {
        std::size_t bandBytes = 0;
        if (!multiplyChecked(pixels, sampleSize(band), &bandBytes) ||
            !addChecked(total, bandBytes, &total)) {
            return false;
        }
    }
    *bytes = total;
    return true;
}

// A buffer without bands also gives 0, so the interleaved exports refuse it in the same way as
// mixed sizes.
uint32_t ZVISceneBuffer::commonSampleSize() const {
    if (numBands_ == 0) {
        return 0;
    }
    const uint32_t size = sampleSize(0);
    for (uint16_t band = 1; band < numBands_; ++band) {
        if (sampleSize(band) != size) {
            return 0;
        }
    }
    return size;
}

ZVStatus ZVISceneBuffer::newPackedBlock(std::unique_ptr<uint8_t[]>* block,
                                        std::size_t* bytes) const {
    if (!packedBytes(bytes)) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // An empty window still gets one byte, so a null block means failure and nothing else. The
    // contents are uninitialized and must be overwritten before use.
    block->reset(new (std::nothrow) uint8_t[std::max<std::size_t>(*bytes, 1)]);
    return *block ? ZVI_STS_Success : zvReportStatus(ZVI_STS_OutOfMemory);
}

// Memory supplied by the caller is taken as large enough, since no size comes with it. If the
// allocation fails, the released pointer is null and *memory stays null, leaving the caller
// nothing to delete.
ZVStatus ZVISceneBuffer::provideBlock(uint8_t** memory) const {
    if (*memory != nullptr) {
        return ZVI_STS_Success;
    }
    std::size_t bytes = 0;
    std::unique_ptr<uint8_t[]> block;
    const ZVStatus status = newPackedBlock(&block, &bytes);
    *memory = block.release();
    return status;
}

// ---------------------------------------------------------------------------
// Fills

void ZVISceneBuffer::fillRows(uint16_t band, const void* value, const ZVIMask* mask) {
    const uint32_t size = sampleSize(band);
    if (!isFillableSize(size)) {
        return;
    }
    if (mask == nullptr) {
        for (uint32_t row = 0; row < rows_; ++row) {
            fillSamples(rowAddress(band, row), value, size, cols_);
        }
        return;
    }
    const uint32_t rows = std::min(rows_, mask->getNumRows());
    for (uint32_t row = 0; row < rows; ++row) {
        const ZVIRunList* runs = mask->getRow(row);
        // A row may have no run list at all, which counts as nothing selected.
        if (runs == nullptr) {
            continue;
        }
        uint8_t* base = rowAddress(band, row);
        for (uint32_t k = 0; k < runs->getCount(); ++k) {
            std::size_t first = 0;
            std::size_t end = 0;
            if (clipRun(runs->getRuns()[k], cols_, &first, &end)) {
                fillSamples(base + first * size, value, size, end - first);
            }
        }
    }
}

ZVStatus ZVISceneBuffer::fill(const ZVIPixel& pixel) {
    const ZVStatus status = props_.checkBandMapping(pixel);
    if (status != ZVI_STS_Success) {
        return status;
    }
    for (uint16_t band = 0; band < numBands_; ++band) {
        fillBand(pixel, band);
    }
    return ZVI_STS_Success;
}

// The band index, not the band position, picks the sample: if band 0 of this buffer carries index
// 2, it takes sample 2 of the pixel. The test on the index keeps a shorter pixel from being read
// past its end.
void ZVISceneBuffer::fillBand(const ZVIPixel& pixel, uint16_t band) {
    if (band < numBands_ && getBandIndex(band) < pixel.getNumBands()) {
        fillRows(band, pixel.getSample(getBandIndex(band)).getValuePtr(), nullptr);
    }
}

ZVStatus ZVISceneBuffer::fillUnderMask(const ZVIMask& mask, const ZVIPixel& pixel) {
    const ZVStatus status = props_.checkBandMapping(pixel);
    if (status != ZVI_STS_Success) {
        return status;
    }
    for (uint16_t band = 0; band < numBands_; ++band) {
        fillBandUnderMask(mask, pixel, band);
    }
    return ZVI_STS_Success;
}

void ZVISceneBuffer::fillBandUnderMask(const ZVIMask& mask, const ZVIPixel& pixel, uint16_t band) {
    if (band < numBands_ && getBandIndex(band) < pixel.getNumBands()) {
        fillRows(band, pixel.getSample(getBandIndex(band)).getValuePtr(), &mask);
    }
}

void ZVISceneBuffer::zeroFill() {
    for (uint16_t band = 0; band < numBands_; ++band) {
        zeroBand(band);
    }
}

// Clears row by row, as one memset over the plane would also wipe the samples between the width
// and the stride, which may belong to another window. Unlike the fills it works for any sample
// size.
void ZVISceneBuffer::zeroBand(uint16_t band) {
    if (band >= numBands_) {
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(cols_) * sampleSize(band);
    for (uint32_t row = 0; row < rows_; ++row) {
        std::memset(rowAddress(band, row), 0, rowBytes);
    }
}

// ---------------------------------------------------------------------------
// Copies between buffers

ZVStatus ZVISceneBuffer::importBandMasked(uint16_t band, const ZVISceneBuffer& source,
                                          uint16_t sourceBand, const ZVIMask* mask) {
    if (band >= numBands_ || sourceBand >= source.numBands_) {
        return zvReportStatus(ZVI_STS_Core_InvalidArgument);
    }
    const uint32_t size = sampleSize(band);
    if (source.sampleSize(sourceBand) != size) {
        return zvReportStatus(ZVI_STS_Core_ImpedanceDataType);
    }
    // The overlap is measured from the first sample of both windows, so 100 x 50 with 80 x 60
    // copies 80 columns and 50 rows. Runs are clipped to this common width rather than to the
    // destination's, which keeps reads inside the source window too.
    const uint32_t cols = std::min(cols_, source.cols_);
    uint32_t rows = std::min(rows_, source.rows_);
    if (mask != nullptr) {
        rows = std::min(rows, mask->getNumRows());
    }
    for (uint32_t row = 0; row < rows; ++row) {
        uint8_t* dst = rowAddress(band, row);
        const uint8_t* src = source.rowAddress(sourceBand, row);
        if (mask == nullptr) {
            // memmove is needed because the source can be a window into the same planes, where the
            // two stretches of a row may overlap.
            std::memmove(dst, src, static_cast<std::size_t>(cols) * size);
            continue;
        }
        const ZVIRunList* runs = mask->getRow(row);
        for (uint32_t k = 0; runs != nullptr && k < runs->getCount(); ++k) {
            std::size_t first = 0;
            std::size_t end = 0;
            if (clipRun(runs->getRuns()[k], cols, &first, &end)) {
                std::memmove(dst + first * size, src + first * size, (end - first) * size);
            }
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVISceneBuffer::importBand(uint16_t band, const ZVISceneBuffer& source,
                                    uint16_t sourceBand) {
    return importBandMasked(band, source, sourceBand, nullptr);
}

// Alpha is left out of the comparison, so the band counts may differ and only the bands both sides
// have are copied. The loop stops at the first failing band, and bands copied before it keep their
// new samples.
ZVStatus ZVISceneBuffer::importData(const ZVISceneBuffer& source) {
    ZVStatus status = props_.checkImpedanceIgnoringAlpha(source.props_);
    const uint16_t bands = std::min(numBands_, source.numBands_);
    for (uint16_t band = 0; band < bands && status == ZVI_STS_Success; ++band) {
        status = importBand(band, source, band);
    }
    return status;
}

// ---------------------------------------------------------------------------
// Caller memory and streams

ZVStatus ZVISceneBuffer::importFromBandBuffers(const void* const* blocks) {
    if (blocks == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    for (uint16_t band = 0; band < numBands_; ++band) {
        const std::size_t rowBytes = static_cast<std::size_t>(cols_) * sampleSize(band);
        const auto* block = static_cast<const uint8_t*>(blocks[band]);
        for (uint32_t row = 0; row < rows_; ++row) {
            std::memcpy(rowAddress(band, row), block + row * rowBytes, rowBytes);
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVISceneBuffer::importInterleaved(const void* memory) {
    if (memory == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    // Each band is picked out in its own pass, starting at the sum of the sizes of the bands
    // before it and advancing by a whole pixel. With bands of 1 and 2 bytes the passes start at
    // offsets 0 and 1.
    const std::size_t pixelBytes = props_.getNumBytes();
    const std::size_t rowBytes = pixelBytes * cols_;
    const auto* bytes = static_cast<const uint8_t*>(memory);
    std::size_t bandOffset = 0;
    for (uint16_t band = 0; band < numBands_; ++band) {
        const uint32_t size = sampleSize(band);
        for (uint32_t row = 0; row < rows_; ++row) {
            copySamples(rowAddress(band, row), size, bytes + row * rowBytes + bandOffset,
                        pixelBytes, cols_, size);
        }
        bandOffset += size;
    }
    return ZVI_STS_Success;
}

ZVStatus ZVISceneBuffer::importBandSequential(const void* memory) {
    if (memory == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    const auto* bytes = static_cast<const uint8_t*>(memory);
    for (uint16_t band = 0; band < numBands_; ++band) {
        const std::size_t rowBytes = static_cast<std::size_t>(cols_) * sampleSize(band);
        for (uint32_t row = 0; row < rows_; ++row) {
            std::memcpy(rowAddress(band, row), bytes, rowBytes);
            bytes += rowBytes;
        }
    }
    return ZVI_STS_Success;
}

// The whole packed image is read into a temporary block before the chosen import runs. That order
// is what leaves the samples untouched by a short read; reading straight into the planes would
// not. The import must consume exactly the bytes that packedBytes counted.
ZVStatus ZVISceneBuffer::readPacked(ZVIOStreamInf* stream,
                                    ZVStatus (ZVISceneBuffer::*import)(const void*)) {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    std::size_t bytes = 0;
    std::unique_ptr<uint8_t[]> block;
    ZVStatus status = newPackedBlock(&block, &bytes);
    if (status == ZVI_STS_Success) {
        status = readAll(stream, block.get(), bytes);
    }
    return status != ZVI_STS_Success ? status : (this->*import)(block.get());
}

ZVStatus ZVISceneBuffer::readInterleaved(ZVIOStreamInf* stream) {
    return readPacked(stream, &ZVISceneBuffer::importInterleaved);
}

ZVStatus ZVISceneBuffer::readBandSequential(ZVIOStreamInf* stream) {
    return readPacked(stream, &ZVISceneBuffer::importBandSequential);
}

// The three steps are in bytes and are not checked against each other or against the size of the
// memory. For three 1-byte bands of 100 columns, steps 3, 300 and 1 interleave by pixel, while 1,
// 100 and 100 x rows give band-sequential order. The casts to size_t keep the offsets from
// wrapping at 32 bits.
ZVStatus ZVISceneBuffer::exportStrided(void* memory, uint32_t pixelStep, uint32_t rowStep,
                                       uint32_t bandStep) const {
    if (memory == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    auto* bytes = static_cast<uint8_t*>(memory);
    for (uint16_t band = 0; band < numBands_; ++band) {
        for (uint32_t row = 0; row < rows_; ++row) {
            copySamples(bytes + std::size_t{bandStep} * band + std::size_t{rowStep} * row,
                        pixelStep, rowAddress(band, row), sampleSize(band), cols_,
                        sampleSize(band));
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVISceneBuffer::exportInterleaved(uint8_t** memory) const {
    if (memory == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    // Checked before anything is allocated, so a refusal hands out nothing.
    const uint32_t size = commonSampleSize();
    if (size != 1 && size != 2 && size != 4) {
        return zvReportStatus(ZVI_STS_Core_UnsupportedDataType);
    }
    // The row step must fit the 32-bit steps of exportStrided.
    const uint64_t pixelStep = uint64_t{size} * numBands_;
    if (pixelStep * cols_ > std::numeric_limits<uint32_t>::max()) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    const ZVStatus status = provideBlock(memory);
    if (status != ZVI_STS_Success) {
        return status;
    }
    // With three 2-byte bands and 100 columns the pixel step is 6, the row step 600 and the band
    // step 2. Passing the sample size as band step places the bands side by side within each
    // pixel.
    return exportStrided(*memory, static_cast<uint32_t>(pixelStep),
                         static_cast<uint32_t>(pixelStep * cols_), size);
}

ZVStatus ZVISceneBuffer::exportBandBuffers(uint8_t*** blocks) const {
    if (blocks == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    std::size_t pixels = 0;
    if (!multiplyChecked(cols_, rows_, &pixels)) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (*blocks == nullptr) {
        // The entries start as null, so zvFreeBandBlocks can be handed a partly filled array. The
        // array stays local until each block exists, and a failure therefore leaves *blocks null.
        std::unique_ptr<uint8_t*[]> array(new (std::nothrow) uint8_t*[numBands_]());
        if (!array) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        for (uint16_t band = 0; band < numBands_; ++band) {
            std::size_t bytes = 0;
            if (multiplyChecked(pixels, sampleSize(band), &bytes)) {
                array[band] = new (std::nothrow) uint8_t[std::max<std::size_t>(bytes, 1)];
            }
            // Catches both causes at once: after a size overflow the entry was never assigned, and
            // after a failed allocation it holds the null result.
            if (array[band] == nullptr) {
                zvFreeBandBlocks(array.release(), numBands_);
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
        }
        *blocks = array.release();
    }
    for (uint16_t band = 0; band < numBands_; ++band) {
        const std::size_t rowBytes = static_cast<std::size_t>(cols_) * sampleSize(band);
        for (uint32_t row = 0; row < rows_; ++row) {
            std::memcpy((*blocks)[band] + row * rowBytes, rowAddress(band, row), rowBytes);
        }
    }
    return ZVI_STS_Success;
}

// Writes the bands one after another without padding between rows, the layout that
// importBandSequential reads. A caller that passes its own memory must provide the byte count of
// packedBytes.
ZVStatus ZVISceneBuffer::exportBandSequential(uint8_t** memory) const {
    if (memory == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    const ZVStatus status = provideBlock(memory);
    if (status != ZVI_STS_Success) {
        return status;
    }
    uint8_t* out = *memory;
    for (uint16_t band = 0; band < numBands_; ++band) {
        const std::size_t rowBytes = static_cast<std::size_t>(cols_) * sampleSize(band);
        for (uint32_t row = 0; row < rows_; ++row) {
            std::memcpy(out, rowAddress(band, row), rowBytes);
            out += rowBytes;
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVISceneBuffer::writeInterleaved(ZVIOStreamInf* stream) const {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    const uint32_t size = commonSampleSize();
    if (size == 0) {
        return zvReportStatus(ZVI_STS_Core_UnsupportedDataType);
    }
    const std::size_t pixelStep = std::size_t{size} * numBands_;
    std::size_t rowBytes = 0;
    if (!multiplyChecked(pixelStep, cols_, &rowBytes)) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // One interleaved row is assembled and written at a time, so the extra memory does not grow
    // with the row count. The price is that a failure partway leaves the earlier rows already in
    // the stream.
    std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[std::max<std::size_t>(rowBytes, 1)]);
    if (!line) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    for (uint32_t row = 0; row < rows_; ++row) {
        for (uint16_t band = 0; band < numBands_; ++band) {
            copySamples(line.get() + std::size_t{size} * band, pixelStep, rowAddress(band, row),
                        size, cols_, size);
        }
        const ZVStatus status = writeAll(stream, line.get(), rowBytes);
        if (status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVISceneBuffer::writeBandSequential(ZVIOStreamInf* stream) const {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    std::size_t bytes = 0;
    std::unique_ptr<uint8_t[]> block;
    ZVStatus status = newPackedBlock(&block, &bytes);
    // A non-null pointer makes exportBandSequential write into this block instead of allocating
    // one. The unique_ptr keeps ownership, so the block is freed on each path.
    uint8_t* memory = block.get();
    if (status == ZVI_STS_Success) {
        status = exportBandSequential(&memory);
    }
    return status != ZVI_STS_Success ? status : writeAll(stream, block.get(), bytes);
}

// ---------------------------------------------------------------------------
// In place

void ZVISceneBuffer::byteSwap() {
    for (uint16_t band = 0; band < numBands_; ++band) {
        const uint32_t size = sampleSize(band);
        for (uint32_t row = 0; row < rows_; ++row) {
            switch (size) {
            case 2:
                swapSamples<uint16_t>(rowAddress(band, row), cols_);
                break;
            case 4:
                swapSamples<uint32_t>(rowAddress(band, row), cols_);
                break;
            case 8:
                swapSamples<uint64_t>(rowAddress(band, row), cols_);
                break;
            default:
                break;
            }
        }
    }
}

ZVStatus ZVISceneBuffer::ensureCapacity(uint32_t cols, uint32_t rows) {
    // Borrowed memory cannot be resized here, and a stride wider than the window would not survive
    // the single width that is set at the end.
    if (!owning_ || cols_ != rowStride_) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    if (cols_ >= cols && rows_ >= rows) {
        return ZVI_STS_Success;
    }
    // The same spare sample as a new plane; planes never shrink, so a plane
    // left behind by a failure still holds the current dimensions.
    std::size_t samples = 0;
    if (!multiplyChecked(cols, rows, &samples) || !addChecked(samples, 1, &samples)) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // Planes may already hold more than the window shows. A 10 x 5 window owning planes of 10 x 8
    // has room for 81 samples, so a request for 10 x 8 changes only the dimensions.
    if (samples > planeCapacity_) {
        if (ZVStatus status = checkPlaneMemory(samples); status != ZVI_STS_Success) {
            return status;
        }
        for (uint16_t band = 0; band < numBands_; ++band) {
            const uint32_t size = sampleSize(band);
            std::size_t bytes = 0;
            if (!multiplyChecked(samples, size, &bytes)) {
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
            // When realloc fails the old block stays valid and unchanged, so returning without
            // release keeps the buffer usable.
            void* grown = std::realloc(planes_[band], std::max<std::size_t>(bytes, 1));
            if (grown == nullptr) {
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
            // The added tail starts zeroed, like a new plane.
            std::memset(static_cast<uint8_t*>(grown) + planeCapacity_ * size, 0,
                        (samples - planeCapacity_) * size);
            // Stored at once, because realloc may have moved the plane and freed the old address.
            // If a later band fails, this one is simply larger than recorded.
            planes_[band] = grown;
        }
        // Raised only after each plane has grown. Until then the old value is the size that all
        // planes are sure to have, and a repeated call zeroes its tail from there.
        planeCapacity_ = samples;
    }
    cols_ = cols;
    rowStride_ = cols;
    rows_ = rows;
    return ZVI_STS_Success;
}

// The count must be the one the array was made with, as the array does not record it. Null entries
// are allowed, since delete[] ignores them.
void zvFreeBandBlocks(uint8_t** blocks, uint16_t numBands) {
    if (blocks == nullptr) {
        return;
    }
    for (uint16_t band = 0; band < numBands; ++band) {
        delete[] blocks[band];
    }
    delete[] blocks;
}

} // namespace Zenvarlabs
