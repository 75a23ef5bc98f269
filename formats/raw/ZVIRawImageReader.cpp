/*
 * Reads uncompressed pixels from a file or a caller's stream in the layouts BIP, BIL and BSQ.
 * Initialization takes the pixel type and size from the caller, measures the stream and checks its
 * length against the layout, row length and skips, so those members must be set before it. For
 * each strip decodeStrip opens the stream, lets decodeRows turn the strip into evenly spaced byte
 * spans, and closes it again. readSpans fetches the spans through scratch_ and hands each to a
 * callback that copies samples into the buffer's bands. Byte order is put right last, in the
 * buffer.
 */
#include "formats/raw/ZVIRawImageReader.h"

#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

// Stored rows whose gap is at most this many bytes (or at most the span
// itself) are read together, up to kChunkBytes per read; farther apart each
// row is reached by a seek.
constexpr uint64_t kMaxReadThroughGap = 64u * 1024u;
constexpr uint64_t kChunkBytes = 4u * 1024u * 1024u;

// 0 when a * b overflows.
uint64_t checkedProduct(uint64_t a, uint64_t b) {
    uint64_t result = 0;
    // A factor of 0 gives 0 as well, so the caller has to look at its factors to tell the two
    // apart.
    return __builtin_mul_overflow(a, b, &result) ? 0 : result;
}

// Copies sample `first`, first + step, first + 2 step, ... (count of them, of
// `size` bytes each) into consecutive samples of out.
void gatherSamples(const uint8_t* in, uint8_t* out, uint32_t count, uint32_t first, uint32_t step,
                   uint32_t size) {
    // For 2-byte samples, first 2 and step 4 start at byte 4 and advance by 8.
    const uint8_t* from = in + std::size_t(first) * size;
    const std::size_t stride = std::size_t(step) * size;
    switch (size) {
    case 1:
        for (uint32_t i = 0; i < count; ++i, from += stride) {
            out[i] = *from;
        }
        break;
    case 2:
        for (uint32_t i = 0; i < count; ++i, from += stride) {
            std::memcpy(out + i * 2u, from, 2);
        }
        break;
    case 4:
        for (uint32_t i = 0; i < count; ++i, from += stride) {
            std::memcpy(out + i * 4u, from, 4);
        }
        break;
    default:
        for (uint32_t i = 0; i < count; ++i, from += stride) {
            std::memcpy(out + std::size_t(i) * size, from, size);
        }
        break;
    }
}

} // namespace

ZVIRawImageReader::ZVIRawImageReader() : ZVIGeoImageReader(true) {}

ZVIRawImageReader::~ZVIRawImageReader() {
    releaseStream();
}

ZVIRawImageReader* ZVIRawImageReader::create() {
    return new (std::nothrow) ZVIRawImageReader();
}

void ZVIRawImageReader::releaseStream() {
    if (ownsStream_ && stream_ != nullptr) {
        // Read-only: closing loses nothing, and the stream goes with it.
        (void)stream_->close();
        delete stream_;
    }
    stream_ = nullptr;
}

const char* ZVIRawImageReader::getInputName() const {
    if (stream_ != nullptr) {
        // A window of a file is named by that file.
        const char* file = stream_->getFileName();
        return file != nullptr ? file : stream_->getID();
    }
    // initialize stores the spec before it opens the file, so a file that failed to open still has
    // a name here.
    return fileSpec_ ? fileSpec_->getPath() : nullptr;
}

ZVStatus ZVIRawImageReader::initialize(const char* path, const ZVIPixel& props, uint32_t width,
                                       uint32_t height, bool useWorldFile) {
    if (path == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    try {
        return initialize(ZVFileSpec(path, ZVFileSpec::kNative), props, width, height,
                          useWorldFile);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

ZVStatus ZVIRawImageReader::initialize(const ZVFileSpec& spec, const ZVIPixel& props,
                                       uint32_t width, uint32_t height, bool useWorldFile) {
    if (isReading()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    releaseStream();
    fileSpec_.reset(new (std::nothrow) ZVFileSpec(spec));
    // A copy that came out empty from a spec that wasn't counts as a failed allocation.
    if (!fileSpec_ || (fileSpec_->isEmpty() && !spec.isEmpty())) {
        fileSpec_.reset();
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    ZVIOStreamInf* stream = zvOpenFileStream(spec, "rb");
    if (stream == nullptr) {
        zvStatusDataReset(ZVI_STS_Image_ErrorOpeningFile);
        zvStatusDataEnd();
        zvStatusDataSetSource(ZVI_STS_Image_ErrorOpeningFile, spec.getPath());
        return ZVI_STS_Image_ErrorOpeningFile;
    }
    // Set before the call below, which compares its argument with stream_: finding them equal, it
    // keeps the stream and fileSpec_, from which the input name is taken.
    stream_ = stream;
    ownsStream_ = true;
    return initializeFromStream(stream, props, width, height, useWorldFile);
}

ZVStatus ZVIRawImageReader::initializeFromStream(ZVIOStreamInf* stream, const ZVIPixel& props,
                                                 uint32_t width, uint32_t height,
                                                 bool useWorldFile) {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (isReading()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (stream != stream_) {
        releaseStream();
        fileSpec_.reset();
        stream_ = stream;
    }
    if (ZVStatus status = init(useWorldFile); status != ZVI_STS_Success) {
        return status;
    }
    if (props.getDataType() == ZVI_DATATYPE_NONE) {
        return zvReportStatus(ZVI_STS_Core_UnsupportedDataType);
    }
    if (ZVStatus status = setPixelProps(props); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setDimensions(width, height); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setGeneratedGeoCoord(*this); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = measure(); status != ZVI_STS_Success) {
        return status;
    }
    ZVIMetadataWriteAccessor metadata(ZVIOverrideMetadataData::getMetadata());
    const char* name = fileSpec_ ? fileSpec_->getPath() : stream_->getID();
    if (name != nullptr && *name != '\0') {
        if (ZVStatus status = metadata.setInputName(name); status != ZVI_STS_Success) {
            return status;
        }
    }

    const uint64_t sampleSize = props.getMaxSampleSize();
    const uint64_t bands = props.getNumBands();
    uint64_t sampleBytes = 0; // what one stored row or band line must hold
    // For 100 columns of three 2-byte samples, BIP needs 600 bytes a row, while BIL and BSQ need
    // 200 for each band line.
    switch (layout_) {
    case ZVI_RAW_LAYOUT_BIP:
        sampleBytes = uint64_t(width) * props.getNumBytes();
        break;
    case ZVI_RAW_LAYOUT_BIL:
    case ZVI_RAW_LAYOUT_BSQ:
        sampleBytes = uint64_t(width) * sampleSize;
        break;
    default:
        return zvReportStatus(ZVI_STS_Failure);
    }
    // rowBytes_ is set through a 32-bit cast, which would cut a longer line short.
    if (sampleBytes > UINT32_MAX) {
        return zvReportStatus(ZVI_STS_Core_IntegerOverflow);
    }
    // 0 asks for rows without padding. A larger value than needed is kept, and the excess at the
    // end of each row is skipped when decoding.
    if (rowBytes_ == 0) {
        rowBytes_ = static_cast<uint32_t>(sampleBytes);
    } else if (rowBytes_ < sampleBytes) {
        // Rows would overlap: no file can be laid out so.
        return zvReportStatus(ZVI_STS_Raw_SizeMismatch);
    }
    if (dataLength_ == 0) {
        return ZVI_STS_Success;
    }
    // rowBytes_ covers one band in BIL and BSQ, so the band count multiplies in there. For 50 rows
    // of 100 bytes and 3 bands that is 15000, and with a 128-byte header and no trailer the stream
    // must hold exactly 15128.
    uint64_t expected = checkedProduct(height, rowBytes_);
    if (layout_ != ZVI_RAW_LAYOUT_BIP) {
        expected = checkedProduct(expected, bands);
    }
    uint64_t total = 0;
    // A product of 0 despite nonzero height and bands means overflow or rows of no bytes; both are
    // refused. The sums are checked too, so a wrapped total can't match by chance.
    if ((expected == 0 && height != 0 && bands != 0) ||
        __builtin_add_overflow(expected, headerSkip_, &total) ||
        __builtin_add_overflow(total, trailerSkip_, &total) ||
        total != static_cast<uint64_t>(dataLength_)) {
        return zvReportStatus(ZVI_STS_Raw_SizeMismatch);
    }
    return metadata.setInputFileSize(static_cast<double>(dataLength_));
}

// Takes the stream's position as the start of the data, so a caller can hand over an open stream
// already placed at its pixels; headerSkip_ counts from there. At position 512 of 10512 bytes,
// dataStart_ becomes 512 and dataLength_ 10000.
ZVStatus ZVIRawImageReader::measure() {
    if (!stream_->isOpen()) {
        if (ZVStatus status = stream_->open(); status != ZVI_STS_Success) {
            return zvReportStatus(status);
        }
    }
    const int64_t position = stream_->tell();
    if (position < 0) {
        return zvReportStatus(stream_->getLastError() != 0 ? stream_->getLastError()
                                                           : ZVI_STS_Failure);
    }
    if (ZVStatus status = stream_->seek(0, ZVIO_SEEK_END); status != ZVI_STS_Success) {
        return zvReportStatus(status);
    }
    const int64_t end = stream_->tell();
    // Also catches a failed tell: position is at least 0 here and a failure is negative.
    if (end < position) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    if (ZVStatus status = stream_->seek(position, ZVIO_SEEK_START); status != ZVI_STS_Success) {
        return zvReportStatus(status);
    }
    dataStart_ = position;
    dataLength_ = end - position;
    // The layout is known now; closing a read-only stream loses nothing.
    (void)stream_->close();
    return ZVI_STS_Success;
}

// Nothing to prepare, since decodeStrip opens and closes the stream itself for each strip.
ZVStatus ZVIRawImageReader::beginDecode(const ZVIPixel&, const ZVIScene&) {
    return ZVI_STS_Success;
}

ZVStatus ZVIRawImageReader::endDecode() {
    return ZVI_STS_Success;
}

ZVStatus ZVIRawImageReader::readExactly(void* bytes, uint64_t count) {
    auto* out = static_cast<uint8_t*>(bytes);
    while (count > 0) {
        // Pieces of at most 1 GiB fit the 32-bit count: 2.5 GiB go as 1, 1 and 0.5 GiB. A short
        // read is an error, the end of the stream included.
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(count, 1u << 30));
        if (stream_->read(out, piece) != piece) {
            return zvReportStreamFailure(*stream_, ZVI_STS_Core_ErrorReadingFile);
        }
        out += piece;
        count -= piece;
    }
    return ZVI_STS_Success;
}

// Calls sink with the index and bytes of each of count spans, stride bytes apart from offset,
// which is relative to dataStart_. The bytes lie in scratch_ and are overwritten by the next read,
// so sink must copy what it needs.
template <typename Sink>
ZVStatus ZVIRawImageReader::readSpans(uint64_t offset, uint64_t stride, uint64_t span,
                                      uint32_t count, Sink&& sink) {
    if (count == 0 || span == 0) {
        return ZVI_STS_Success;
    }
    // Needs stride >= span, or the subtraction wraps. The callers keep to it, since initialization
    // refuses a rowBytes_ too small for a row and decodeStrip keeps the columns within the width.
    const uint64_t gap = stride - span;
    const bool readThrough = gap <= std::max(span, kMaxReadThroughGap);
    // With a span of 300 and a stride of 1000 the gap of 700 is read through, up to 4194304 / 1000
    // = 4194 spans at a time. A stride above 4 MiB divides to 0, which the clamp raises to 1.
    const uint32_t perRead =
        readThrough ? static_cast<uint32_t>(std::clamp<uint64_t>(kChunkBytes / stride, 1, count))
                    : 1;
    try {
        // The last span is taken without its gap: 3 spans of 300 at stride 1000 need 2300 bytes,
        // not 3000. Reading further could run past the end of the stream.
        const uint64_t need = (uint64_t(perRead) - 1) * stride + span;
        if (scratch_.size() < need) {
            scratch_.resize(need);
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    for (uint32_t first = 0; first < count; first += perRead) {
        const uint32_t n = std::min(perRead, count - first);
        const uint64_t at = uint64_t(dataStart_) + offset + uint64_t(first) * stride;
        if (ZVStatus status = stream_->seek(static_cast<int64_t>(at), ZVIO_SEEK_START);
            status != ZVI_STS_Success) {
            return zvReportStatus(status);
        }
        if (ZVStatus status = readExactly(scratch_.data(), (uint64_t(n) - 1) * stride + span);
            status != ZVI_STS_Success) {
            return status;
        }
        for (uint32_t i = 0; i < n; ++i) {
            sink(first + i, scratch_.data() + uint64_t(i) * stride);
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIRawImageReader::decodeRows(ZVISceneBuffer& buffer, uint32_t col0, uint32_t row0,
                                       uint32_t cols, uint32_t rows) {
    const ZVIPixel& image = getPixelProps();
    const uint32_t size = zvDataTypeSize(image.getDataType());
    const uint32_t bands = image.getNumBands();
    const uint64_t rowBytes = rowBytes_;
    const uint64_t height = getHeight();
    const uint16_t wanted = buffer.getNumBands();
    const uint64_t strideBytes = uint64_t(buffer.getRowStride()) * size;
    // j counts the buffer's bands; getBandIndex(j) is the band's number in the file.
    auto bandRow = [&](uint16_t j, uint32_t r) {
        return static_cast<uint8_t*>(buffer.getBandData(j)) + r * strideBytes;
    };
    // The copies below move raw bytes without conversion, so each sample must have the file's size
    // and each band must exist.
    for (uint16_t j = 0; j < wanted; ++j) {
        if (buffer.getBandIndex(j) >= bands ||
            buffer.getPixelProps().getSample(j).getNumBytes() != size) {
            return zvReportStatus(ZVI_STS_Core_ImpedanceBandCount);
        }
    }
    switch (layout_) {
    case ZVI_RAW_LAYOUT_BIP: {
        // Covers all bands of the strip's columns, wanted or not, because they are interleaved.
        // With 3 one-byte bands and 300-byte rows, row 2 and column 10 start at 600 + 30 = 630
        // after the header.
        const uint64_t span = uint64_t(cols) * bands * size;
        const uint64_t offset = headerSkip_ + row0 * rowBytes + uint64_t(col0) * bands * size;
        return readSpans(offset, rowBytes, span, rows, [&](uint32_t r, const uint8_t* in) {
            for (uint16_t j = 0; j < wanted; ++j) {
                gatherSamples(in, bandRow(j, r), cols, buffer.getBandIndex(j), bands, size);
            }
        });
    }
    case ZVI_RAW_LAYOUT_BIL: {
        uint32_t low = bands;
        uint32_t high = 0;
        for (uint16_t j = 0; j < wanted; ++j) {
            low = std::min<uint32_t>(low, buffer.getBandIndex(j));
            high = std::max<uint32_t>(high, buffer.getBandIndex(j));
        }
        // With no band wanted, low is still the band count and high is 0, so high - low would
        // wrap.
        if (wanted == 0) {
            return ZVI_STS_Success;
        }
        // One run from the first wanted band line to the end of the last.
        const uint64_t span = uint64_t(high - low) * rowBytes + uint64_t(cols) * size;
        const uint64_t offset = headerSkip_ + uint64_t(row0) * bands * rowBytes + low * rowBytes +
                                uint64_t(col0) * size;
        return readSpans(
            offset, uint64_t(bands) * rowBytes, span, rows, [&](uint32_t r, const uint8_t* in) {
                for (uint16_t j = 0; j < wanted; ++j) {
                    std::memcpy(bandRow(j, r), in + (buffer.getBandIndex(j) - low) * rowBytes,
                                std::size_t(cols) * size);
                }
            });
    }
    case ZVI_RAW_LAYOUT_BSQ:
        for (uint16_t j = 0; j < wanted; ++j) {
            // Each band is a plane of height rows: with 50 rows of 100 bytes, band 2 starts at
            // 10000 after the header.
            const uint64_t offset = headerSkip_ + buffer.getBandIndex(j) * rowBytes * height +
                                    uint64_t(row0) * rowBytes + uint64_t(col0) * size;
            ZVStatus status = readSpans(
                offset, rowBytes, uint64_t(cols) * size, rows, [&](uint32_t r, const uint8_t* in) {
                    std::memcpy(bandRow(j, r), in, std::size_t(cols) * size);
                });
            if (status != ZVI_STS_Success) {
                return status;
            }
        }
        return ZVI_STS_Success;
    default:
        return zvReportStatus(ZVI_STS_Raw_IncorrectLayout);
    }
}

ZVStatus ZVIRawImageReader::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (stream_ == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (!zvIsRawLayout(layout_)) {
        return zvReportStatus(ZVI_STS_Raw_IncorrectLayout);
    }
    const ZVIDataType type = getPixelProps().getDataType();
    if (type == ZVI_DATATYPE_NONE) {
        return zvReportStatus(ZVI_STS_Core_UnsupportedDataType);
    }
    const int32_t col0 = stripScene.getUpperLeftCol();
    const int32_t row0 = stripScene.getUpperLeftRow();
    const int32_t cols = std::min<int32_t>(stripScene.getNumCols(), int32_t(buffer.getNumCols()));
    const int32_t rows = std::min<int32_t>(stripScene.getNumRows(), int32_t(buffer.getNumRows()));
    // Negative values are refused first, since the casts would turn them into huge ones; the
    // 64-bit sums can't overflow.
    if (col0 < 0 || row0 < 0 || cols < 0 || rows < 0 ||
        uint64_t(col0) + uint64_t(cols) > getWidth() ||
        uint64_t(row0) + uint64_t(rows) > getHeight()) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    // A file stream records the file and the cause of a failed open.
    if (ZVStatus status = stream_->open(); status != ZVI_STS_Success) {
        return status;
    }
    // Held until the stream is closed, so a failed decode closes it too.
    const ZVStatus status =
        decodeRows(buffer, uint32_t(col0), uint32_t(row0), uint32_t(cols), uint32_t(rows));
    // Read-only: closing loses nothing, and the decode's status stands.
    (void)stream_->close();
    if (status != ZVI_STS_Success) {
        return status;
    }
    // decodeRows copies samples in the file's byte order, so the swap has to follow it and is
    // skipped when it fails.
    if (zvNeedsByteSwap(type, static_cast<ZVIByteOrder>(byteOrder_))) {
        buffer.byteSwap();
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
