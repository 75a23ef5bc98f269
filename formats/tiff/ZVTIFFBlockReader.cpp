#include "formats/tiff/ZVTIFFBlockReader.h"

#include "formats/tiff/ZVTIFFClientHandle.h"
#include "formats/tiff/ZVTIFFReaderStatus.h"
#include "formats/tiff/ZVTIFFSampleUnpack.h"
#include "support/ZVStatusData.h"

#include <tiffio.h>

#include <algorithm>
#include <new>

namespace Zenvarlabs {

namespace {

bool samplesAreWholeBytes(uint32_t bits) {
    return bits % 8 == 0;
}

// Whether blocks decoded for one layout are those of the other.
bool sameBlocks(const ZVTIFFBlockLayout& a, const ZVTIFFBlockLayout& b) {
    return a.tiled == b.tiled && a.interleaved == b.interleaved &&
           a.samplesPerPixel == b.samplesPerPixel && a.bitsPerSample == b.bitsPerSample &&
           a.blockWidth == b.blockWidth && a.blockHeight == b.blockHeight &&
           a.blocksAcross == b.blocksAcross && a.blocksDown == b.blocksDown &&
           a.planes == b.planes && a.unpackedRowBytes == b.unpackedRowBytes &&
           a.blockBytes == b.blockBytes;
}

} // namespace

ZVStatus ZVTIFFBlockReader::allocate(const ZVTIFFBlockLayout& layout) {
    release();
    if (!sameBlocks(layout, layout_)) {
        forget();
    }
    layout_ = layout;
    reading_ = true;
    if (ZVStatus status = ensureBlockBuffer(); status != ZVI_STS_Success) {
        release();
        return status;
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
    reading_ = false;
    block_.reset();
    packed_.reset();
}

ZVStatus ZVTIFFBlockReader::ensureBlockBuffer() {
    if (block_ == nullptr) {
        block_.reset(new (std::nothrow) uint8_t[layout_.blockBytes]);
        if (block_ == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
    }
    return ZVI_STS_Success;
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
    if (!reading_ || rows > layout_.blockHeight || !deliversStoredBytes()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return readStored(tiff, index, rows, target);
}

ZVStatus ZVTIFFBlockReader::decode(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows,
                                   uint8_t* target) {
    const bool wholeBytes = deliversStoredBytes();
    if (!wholeBytes && !tiffIsPackedWidth(layout_.bitsPerSample)) {
        return zvReportStatus(ZVI_STS_TIFFRead_InternalError);
    }
    if (ZVStatus status = readStored(tiff, index, rows, wholeBytes ? target : packed_.get());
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
    if (!reading_ || rows > layout_.blockHeight) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (ZVStatus status = ensureBlockBuffer(); status != ZVI_STS_Success) {
        return status;
    }
    return decode(tiff, index, rows, block_.get());
}

uint32_t ZVTIFFBlockReader::rowOf(uint32_t index) const {
    return index / layout_.blocksAcross % layout_.blocksDown;
}

const uint8_t* ZVTIFFBlockReader::findKept(uint32_t index) const {
    const auto found = std::find_if(kept_.begin(), kept_.end(), [index](const KeptBlock& block) {
        return block.index == index;
    });
    return found != kept_.end() ? found->data.get() : nullptr;
}

ZVStatus ZVTIFFBlockReader::fetch(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows,
                                  bool keep, const uint8_t** data) {
    *data = nullptr;
    if (!reading_ || rows > layout_.blockHeight) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (const uint8_t* kept = findKept(index); kept != nullptr) {
        *data = kept;
        return ZVI_STS_Success;
    }
    const uint32_t row = rowOf(index);
    if (keep && row != keptRow_) {
        // The first block of a new row: the old row's blocks are done with.
        forget();
    }
    // Room for this block beside those kept and the block buffer of blocks
    // that are not kept.
    keep = keep && getKeptBytes() + 2 * layout_.blockBytes <= keptLimit_;
    if (!keep) {
        if (ZVStatus status = read(tiff, index, rows); status != ZVI_STS_Success) {
            return status;
        }
        *data = block_.get();
        return ZVI_STS_Success;
    }
    try {
        kept_.reserve(kept_.size() + 1);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // A whole block buffer that no block uses becomes the kept block's, so
    // that an image of one row of blocks is not held twice.
    std::unique_ptr<uint8_t[]> memory = std::move(block_);
    if (memory == nullptr) {
        memory.reset(new (std::nothrow) uint8_t[layout_.blockBytes]);
        if (memory == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
    }
    if (ZVStatus status = decode(tiff, index, rows, memory.get()); status != ZVI_STS_Success) {
        block_ = std::move(memory);
        return status;
    }
    keptRow_ = row;
    kept_.push_back(KeptBlock{index, std::move(memory)});
    *data = kept_.back().data.get();
    return ZVI_STS_Success;
}

void ZVTIFFBlockReader::keepOnlyRow(uint32_t blockRow) {
    if (blockRow != keptRow_) {
        forget();
    }
}

void ZVTIFFBlockReader::forget() {
    kept_.clear();
    kept_.shrink_to_fit();
    keptRow_ = kNoRow;
}

} // namespace Zenvarlabs
