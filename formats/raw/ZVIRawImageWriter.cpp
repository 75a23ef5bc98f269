/*
 * Packs every strip into one memory block in the order the layout asks for, swaps its bytes when
 * the file's order differs, and sends it to the base class's output stream. beginWrite has to run
 * first: it records the scene size, the stream position of the first sample and a zero row count,
 * and writeStrip derives its BSQ offsets from these. Strips must come from top to bottom at full
 * scene width, since BIP and BIL simply append and BSQ places rows by the count written so far.
 */
#include "formats/raw/ZVIRawImageWriter.h"

#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <limits>
#include <new>

namespace Zenvarlabs {

namespace {

// Largest single write of zeros when a stream cannot be sized by seeking.
constexpr std::size_t kZeroChunk = 1u << 20;

} // namespace

ZVStatus zvRawShortWriteStatus(ZVIOStreamInf& stream) {
    return zvReportStreamFailure(stream, ZVI_STS_Core_ErrorWritingFile);
}

ZVIRawImageWriter::ZVIRawImageWriter() : ZVIGeoFileImageWriter(true) {}

ZVIRawImageWriter::~ZVIRawImageWriter() = default;

ZVStatus ZVIRawImageWriter::initialize(ZVIImageStage* source) {
    return init(source);
}

// Widens each factor to 64 bits before multiplying, so a large scene does not wrap. 1000 columns
// by 500 rows at 6 bytes a pixel give 3,000,000. Zero means no source or an empty scene, and
// presizeBandSequential then writes nothing.
uint64_t ZVIRawImageWriter::getKnownOutputSize(const ZVIScene& scene) const {
    const ZVIImageStage* source = getImage();
    if (source == nullptr || scene.getNumCols() <= 0 || scene.getNumRows() <= 0) {
        return 0;
    }
    return uint64_t(scene.getNumCols()) * uint64_t(scene.getNumRows()) *
           source->getPixelProps().getNumBytes();
}

ZVStatus ZVIRawImageWriter::writeAll(const void* bytes, std::size_t count) {
    ZVIOStreamInf* stream = getOutputStream();
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_Writer_NoOutputTarget);
    }
    const auto* data = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        // The stream takes a 32-bit count, so a longer block goes out in pieces of at most 1 GiB:
        // 2.5 GiB becomes 1, 1 and 0.5. Pieces written before a failure are not taken back.
        const auto piece = static_cast<uint32_t>(std::min<std::size_t>(count, 1u << 30));
        if (stream->write(data, piece) != piece) {
            return zvRawShortWriteStatus(*stream);
        }
        data += piece;
        count -= piece;
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIRawImageWriter::beginWrite(const ZVIScene& scene) {
    if (!zvIsRawLayout(layout_)) {
        return zvReportStatus(ZVI_STS_Raw_UnknownLayout);
    }
    const ZVIImageStage* source = getImage();
    if (source == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (source->getPixelProps().getDataType() == ZVI_DATATYPE_NONE) {
        return zvReportStatus(ZVI_STS_Core_UnsupportedDataType);
    }
    if (ZVStatus status = ZVIGeoFileImageWriter::beginWrite(scene); status != ZVI_STS_Success) {
        return status;
    }
    // Clamped before the cast, because -1 would otherwise turn into 4294967295 columns.
    sceneCols_ = static_cast<uint32_t>(std::max(scene.getNumCols(), 0));
    sceneRows_ = static_cast<uint32_t>(std::max(scene.getNumRows(), 0));
    rowsWritten_ = 0;
    // Read after the base's set-up, when the stream is in place. BSQ offsets count from this
    // position, so bytes already ahead of it are kept; a missing stream or a negative position
    // counts as 0.
    const int64_t position = getOutputStream() != nullptr ? getOutputStream()->tell() : 0;
    dataStart_ = position > 0 ? position : 0;
    if (layout_ != ZVI_RAW_LAYOUT_BSQ) {
        return ZVI_STS_Success;
    }
    if (ZVStatus status = presizeBandSequential(); status != ZVI_STS_Success) {
        // The strip loop returns a failed beginWrite as it is: the files of
        // this run go here.
        (void)cleanupAfterFailure();
        return status;
    }
    return ZVI_STS_Success;
}

// The planes are written at their offsets strip by strip, so the file gets its
// final length first. Writing the last byte does that in one step (the rest
// reads as zeros); a stream that cannot seek past its end gets zeros written.
ZVStatus ZVIRawImageWriter::presizeBandSequential() {
    ZVIOStreamInf* stream = getOutputStream();
    const uint64_t total = getKnownOutputSize(getScene());
    if (stream == nullptr || total == 0) {
        return ZVI_STS_Success;
    }
    const uint8_t zero = 0;
    // With the data starting at 100 and 600 bytes to come, this seeks to 699 and writes one byte,
    // giving a length of 700. The stream is left at its end, which is harmless because writeStrip
    // seeks before each plane.
    if (stream->seek(dataStart_ + static_cast<int64_t>(total) - 1, ZVIO_SEEK_START) ==
        ZVI_STS_Success) {
        return writeAll(&zero, 1);
    }
    if (ZVStatus status = stream->seek(dataStart_, ZVIO_SEEK_START); status != ZVI_STS_Success) {
        return status;
    }
    try {
        // Never larger than the output itself, so a small scene allocates only what it needs. The
        // last piece may be shorter: 2.5 MiB goes out as 1, 1 and 0.5.
        const std::vector<uint8_t> zeros(std::min<uint64_t>(total, kZeroChunk), 0);
        for (uint64_t left = total; left > 0;) {
            const std::size_t piece = std::min<uint64_t>(left, zeros.size());
            if (ZVStatus status = writeAll(zeros.data(), piece); status != ZVI_STS_Success) {
                return status;
            }
            left -= piece;
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIRawImageWriter::writeStrip(ZVISceneBuffer& buffer, const ZVIScene&) {
    if (!zvIsRawLayout(layout_)) {
        return zvReportStatus(ZVI_STS_Raw_UnknownLayout);
    }
    const ZVIPixel& props = buffer.getPixelProps();
    const ZVIDataType type = props.getDataType();
    if (type == ZVI_DATATYPE_NONE) {
        return zvReportStatus(ZVI_STS_Core_UnsupportedDataType);
    }
    const uint64_t sampleSize = zvDataTypeSize(type);
    const uint64_t bands = buffer.getNumBands();
    const uint64_t cols = buffer.getNumCols();
    const uint64_t rows = buffer.getNumRows();
    const uint64_t bytes = sampleSize * bands * cols * rows;
    if (bytes == 0) {
        return ZVI_STS_Success;
    }
    constexpr uint64_t kMaxStep = std::numeric_limits<uint32_t>::max();
    uint64_t pixelStep = 0;
    uint64_t rowStep = 0;
    uint64_t bandStep = 0;
    // The three steps are the byte distances between neighbouring pixels, rows and bands in the
    // packed block. For 3 bands, 4 columns, 2 rows and 2-byte samples (48 bytes), pixel, row and
    // band steps are 6, 24, 2 for BIP; 2, 24, 8 for BIL; 2, 8, 16 for BSQ.
    switch (layout_) {
    case ZVI_RAW_LAYOUT_BIP:
        pixelStep = bands * sampleSize;
        rowStep = cols * pixelStep;
        bandStep = sampleSize;
        break;
    case ZVI_RAW_LAYOUT_BIL:
        pixelStep = sampleSize;
        bandStep = cols * sampleSize;
        rowStep = bands * bandStep;
        break;
    default: // BSQ: the strip's rows of each band lie together
        pixelStep = sampleSize;
        rowStep = cols * sampleSize;
        bandStep = rows * rowStep;
        break;
    }
    // exportStrided takes 32-bit steps, and a silent cut would scatter the samples. pixelStep
    // needs no test, as it is never larger than rowStep here.
    if (rowStep > kMaxStep || bandStep > kMaxStep) {
        return zvReportStatus(ZVI_STS_Core_IntegerOverflow);
    }
    try {
        // The block grows but does not shrink, so after a shorter strip it still holds old bytes
        // at its end. Writes below must therefore use bytes, not packed_.size().
        if (packed_.size() < bytes) {
            packed_.resize(bytes);
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status =
            buffer.exportStrided(packed_.data(), static_cast<uint32_t>(pixelStep),
                                 static_cast<uint32_t>(rowStep), static_cast<uint32_t>(bandStep));
        status != ZVI_STS_Success) {
        return status;
    }
    // The swap works on the packed copy, after the export, so the caller's buffer keeps its host
    // order.
    if (zvNeedsByteSwap(type, static_cast<ZVIByteOrder>(byteOrder_))) {
        zvRawSwapSamples(packed_.data(), bytes / sampleSize, static_cast<uint32_t>(sampleSize));
    }
    // A BIP or BIL strip holds all bands of its rows, so it continues right where the previous
    // strip ended, without a seek.
    if (layout_ != ZVI_RAW_LAYOUT_BSQ) {
        if (ZVStatus status = writeAll(packed_.data(), bytes); status != ZVI_STS_Success) {
            return status;
        }
        rowsWritten_ += static_cast<uint32_t>(rows);
        return ZVI_STS_Success;
    }
    ZVIOStreamInf* stream = getOutputStream();
    // The plane is sized by the whole scene, while bandStep covers just this strip's rows. For a 4
    // by 10 scene of 2-byte samples a plane is 80 bytes; with 6 rows written, band 1 goes to
    // dataStart_ + 80 + 48.
    const uint64_t plane = uint64_t(sceneCols_) * sceneRows_ * sampleSize;
    for (uint64_t b = 0; b < bands; ++b) {
        const uint64_t offset =
            uint64_t(dataStart_) + b * plane + uint64_t(rowsWritten_) * sceneCols_ * sampleSize;
        if (ZVStatus status = stream->seek(static_cast<int64_t>(offset), ZVIO_SEEK_START);
            status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status = writeAll(packed_.data() + b * bandStep, bandStep);
            status != ZVI_STS_Success) {
            return status;
        }
    }
    // Advanced only after the last band, because every band's offset in the loop needs the old
    // count.
    rowsWritten_ += static_cast<uint32_t>(rows);
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
