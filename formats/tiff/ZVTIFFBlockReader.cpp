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

} // namespace

ZVStatus ZVTIFFBlockReader::allocate(const ZVTIFFBlockLayout& layout) {
    release();
    layout_ = layout;
    block_.reset(new (std::nothrow) uint8_t[layout.blockBytes]);
    if (block_ == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (!samplesAreWholeBytes(layout.bitsPerSample)) {
        packed_.reset(new (std::nothrow) uint8_t[layout.packedRowBytes * layout.blockHeight]);
        if (packed_ == nullptr) {
            release();
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
    }
    return ZVI_STS_Success;
}

void ZVTIFFBlockReader::release() {
    block_.reset();
    packed_.reset();
}

bool ZVTIFFBlockReader::deliversStoredBytes() const {
    return samplesAreWholeBytes(layout_.bitsPerSample);
}

ZVStatus ZVTIFFBlockReader::readStored(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows,
                                       uint8_t* target) {
    const auto wanted = static_cast<tmsize_t>(layout_.packedRowBytes * rows);
    // A message left from an earlier call must not be blamed on this block.
    tiff.takeError(nullptr);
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
    if (block_ == nullptr || rows > layout_.blockHeight || !deliversStoredBytes()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return readStored(tiff, index, rows, target);
}

ZVStatus ZVTIFFBlockReader::read(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows) {
    if (block_ == nullptr || rows > layout_.blockHeight) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    const bool wholeBytes = deliversStoredBytes();
    if (!wholeBytes && !tiffIsPackedWidth(layout_.bitsPerSample)) {
        return zvReportStatus(ZVI_STS_TIFFRead_InternalError);
    }
    if (ZVStatus status = readStored(tiff, index, rows, wholeBytes ? block_.get() : packed_.get());
        status != ZVI_STS_Success) {
        return status;
    }
    if (!wholeBytes) {
        for (uint32_t row = 0; row < rows; ++row) {
            tiffUnpackRow(layout_.bitsPerSample, packed_.get() + row * layout_.packedRowBytes,
                          layout_.samplesPerBlockRow,
                          block_.get() + row * layout_.unpackedRowBytes);
        }
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
