#include "formats/tiff/ZVTIFFBlockReader.h"

#include "formats/tiff/ZVTIFFClientHandle.h"
#include "formats/tiff/ZVTIFFReaderStatus.h"
#include "formats/tiff/ZVTIFFSampleUnpack.h"
#include "support/ZVStatusData.h"

#include <tiffio.h>

#include <new>

namespace Zenvarlabs {

namespace {

bool samplesAreWholeBytes(uint32_t bits) {
    return bits % 8 == 0;
}

// A buffer of `bytes` bytes unless it is there already.
ZVStatus ensureBuffer(std::unique_ptr<uint8_t[]>& buffer, uint64_t bytes) {
    if (buffer == nullptr) {
        buffer.reset(new (std::nothrow) uint8_t[bytes]);
        if (buffer == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
    }
    return ZVI_STS_Success;
}

} // namespace

void ZVTIFFBlockReader::begin(const ZVTIFFBlockLayout& layout) {
    end();
    layout_ = layout;
    reading_ = true;
}

void ZVTIFFBlockReader::end() {
    reading_ = false;
    block_.reset();
    packed_.reset();
}

uint64_t ZVTIFFBlockReader::getBufferBytes() const {
    return layout_.blockBytes + (samplesAreWholeBytes(layout_.bitsPerSample)
                                     ? 0
                                     : layout_.packedRowBytes * layout_.blockHeight);
}

ZVStatus ZVTIFFBlockReader::checkRead(uint32_t rows) const {
    return reading_ && rows <= layout_.blockHeight ? ZVI_STS_Success
                                                   : zvReportStatus(ZVI_STS_BadContext);
}

bool ZVTIFFBlockReader::deliversStoredBytes() const {
    return samplesAreWholeBytes(layout_.bitsPerSample);
}

ZVStatus ZVTIFFBlockReader::readStored(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows,
                                       uint8_t* target) {
    const auto wanted = static_cast<tmsize_t>(layout_.packedRowBytes * rows);
    // A message left from an earlier call must not be blamed on this block.
    tiff.takeError(nullptr);
    ++blocksDecoded_;
    const tmsize_t got = layout_.tiled ? TIFFReadEncodedTile(tiff.get(), index, target, wanted)
                                       : TIFFReadEncodedStrip(tiff.get(), index, target, wanted);
    if (got != wanted) {
        // A short block without a message would leave stale pixels behind.
        // A block that a codec libtiff has cannot decode is cut short or
        // damaged; a codec it lacks says so in its own words.
        uint16_t compression = COMPRESSION_NONE;
        // Compression has a default: the call always answers.
        (void)TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
        return TIFFIsCODECConfigured(compression) != 0
                   ? tiffTakeDamageError(tiff, ZVI_STS_Image_CannotReadFile)
                   : tiffTakeLibraryError(tiff, ZVI_STS_Image_CannotReadFile);
    }
    return ZVI_STS_Success;
}

ZVStatus ZVTIFFBlockReader::readInPlace(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows,
                                        uint8_t* target) {
    if (!deliversStoredBytes()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (ZVStatus status = checkRead(rows); status != ZVI_STS_Success) {
        return status;
    }
    return readStored(tiff, index, rows, target);
}

ZVStatus ZVTIFFBlockReader::decode(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows,
                                   uint8_t* target) {
    const bool wholeBytes = deliversStoredBytes();
    if (!wholeBytes && !tiffIsPackedWidth(layout_.bitsPerSample)) {
        return zvReportStatus(ZVI_STS_TIFFRead_InternalError);
    }
    if (!wholeBytes) {
        if (ZVStatus status = ensureBuffer(packed_, layout_.packedRowBytes * layout_.blockHeight);
            status != ZVI_STS_Success) {
            return status;
        }
    }
    // A tile is stored whole, past the image's edge too: asked for whole,
    // libtiff decodes it in one call of its faster codec path, where a part
    // of it goes through the general one.
    const uint32_t stored = layout_.tiled ? layout_.blockHeight : rows;
    if (ZVStatus status = readStored(tiff, index, stored, wholeBytes ? target : packed_.get());
        status != ZVI_STS_Success) {
        return status;
    }
    if (!wholeBytes) {
        for (uint32_t row = 0; row < rows; ++row) {
            tiffUnpackRow(layout_.bitsPerSample, packed_.get() + row * layout_.packedRowBytes,
                          layout_.samplesPerBlockRow, target + row * layout_.unpackedRowBytes);
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVTIFFBlockReader::read(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows) {
    if (ZVStatus status = checkRead(rows); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = ensureBuffer(block_, layout_.blockBytes); status != ZVI_STS_Success) {
        return status;
    }
    return decode(tiff, index, rows, block_.get());
}

ZVStatus ZVTIFFBlockReader::readInto(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows,
                                     uint8_t* target) {
    if (ZVStatus status = checkRead(rows); status != ZVI_STS_Success) {
        return status;
    }
    return decode(tiff, index, rows, target);
}

} // namespace Zenvarlabs
