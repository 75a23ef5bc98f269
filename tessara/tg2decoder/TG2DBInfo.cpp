/*
 * Keeps the geometry and subband table of an image, computes its rectangles at each level, and
 * loads all of this from a stream. TG2FileDBInfo::initialize opens the source, reads the header,
 * passes the geometry to the base class, reads the block tables into the subband table and closes
 * the source again unless it is to stay open. getLevelRect is the base of the level arithmetic:
 * both getLevelDimensions and mapSceneToLevel start from it. Failures are returned as status
 * codes, except in duplicate, which returns null.
 */
#include "tessara/tg2decoder/TG2DBInfo.h"

#include "core/ZVIDataTypes.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatusData.h"
#include "tessara/tg2decoder/TG2DecodeStatus.h"
#include "tessara/tg2decoder/TG2FileHeader.h"

#include <algorithm>
#include <climits>

namespace Zenvarlabs {

TG2DBInfo::TG2DBInfo(TG2BandHeaderCipher* cipher, bool dithered)
    : cipher_(cipher), dithered_(dithered) {}

// Takes the mutex only when shared_ is set. endAccess tests the same flag, so it must not change
// between the two calls, or the lock and unlock no longer pair up.
int32_t TG2DBInfo::beginAccess() {
    return shared_ ? lock() : 0;
}

int32_t TG2DBInfo::endAccess() {
    return shared_ ? unlock() : 0;
}

TG2SubbandInfo* TG2DBInfo::getSubband(uint32_t index) const {
    return index < subbands_.size() ? subbands_[index].get() : nullptr;
}

// Must run before setSubband, which indexes the table without a check. The table gets one entry
// plus three per level, 16 for 5 levels, all null at first; earlier subbands are dropped and the
// header check starts over.
void TG2DBInfo::setGeometry(int32_t width, int32_t height, uint32_t levels, uint32_t bands,
                            const ZVIPixelRect& support, int32_t levelOffset) {
    width_ = width;
    height_ = height;
    levels_ = levels;
    bands_ = bands;
    support_ = support;
    levelOffset_ = levelOffset;
    subbands_.clear();
    subbands_.resize(levels * 3 + 1);
    checkedSubbands_ = 0;
}

void TG2DBInfo::setSubband(uint32_t index, std::unique_ptr<TG2SubbandInfo> subband) {
    subbands_[index] = std::move(subband);
}

ZVIPixelRect TG2DBInfo::getLevelRect(int32_t level) const {
    const int64_t sx0 = support_.firstCol, sy0 = support_.firstRow;
    const int64_t sx1 = support_.lastCol, sy1 = support_.lastRow;
    int64_t x0, y0, x1, y1;
    // A reduction shifts the extent, not the last column: support columns 5..12 at level 1 start
    // at 2 and end at 2 + (7 >> 1) = 5, where 12 >> 1 would give 6. The shift is capped to stay
    // defined for 64 bits.
    if (level >= 0) {
        const int s = std::min(level, 62);
        x0 = sx0 >> s;
        y0 = sy0 >> s;
        x1 = x0 + ((sx1 - sx0) >> s);
        y1 = y0 + ((sy1 - sy0) >> s);
    } else {
        // Magnifying keeps whole pixels: columns 0..99 at level -1 become 0..199. The origin is
        // multiplied rather than shifted because it may be negative.
        const int m = std::min(-level, 31);
        x0 = sx0 * (int64_t{1} << m);
        y0 = sy0 * (int64_t{1} << m);
        x1 = x0 + (sx1 - sx0 + 1) * (int64_t{1} << m) - 1;
        y1 = y0 + (sy1 - sy0 + 1) * (int64_t{1} << m) - 1;
    }
    const int64_t t = int64_t{level} + levelOffset_;
    if (t < 0) {
        const int m = static_cast<int>(std::min<int64_t>(-t, 31));
        const int64_t maxCol = int64_t{width_} * (int64_t{1} << m) - 1;
        const int64_t maxRow = int64_t{height_} * (int64_t{1} << m) - 1;
        x1 = std::min(x1, maxCol);
        y1 = std::min(y1, maxRow);
    } else {
        const int s = static_cast<int>(std::min<int64_t>(t, 31));
        const int64_t maxCol = (int64_t{width_} - 1) * (int64_t{1} << s);
        const int64_t maxRow = (int64_t{height_} - 1) * (int64_t{1} << s);
        x1 = std::min(x1, maxCol);
        y1 = std::min(y1, maxRow);
    }
    auto clamp32 = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return ZVIPixelRect{clamp32(x0), clamp32(y0), clamp32(x1), clamp32(y1)};
}

int32_t TG2DBInfo::getLevelDimensions(int32_t level, int32_t* columns, int32_t* rows) const {
    const ZVIPixelRect rect = getLevelRect(level);
    // The rectangle's ends may sit at the int32 limits, so the sizes are
    // taken in 64 bits.
    const int64_t width = int64_t{rect.lastCol} - rect.firstCol + 1;
    const int64_t height = int64_t{rect.lastRow} - rect.firstRow + 1;
    // A support that starts beyond the image has its end cut but not its start. Columns 10..9
    // count as 0 and pass as empty, while 10..5 give -4 and are refused.
    if (width < 0 || width > INT32_MAX || height < 0 || height > INT32_MAX) {
        *columns = 0;
        *rows = 0;
        return zvReportStatus(ZVI_STS_Core_IntegerOverflow);
    }
    *columns = static_cast<int32_t>(width);
    *rows = static_cast<int32_t>(height);
    return 0;
}

// The scene is relative to the corner of the level rectangle. If that spans columns 100..299,
// scene columns 0..49 map to 100..149, and 0..200 fail because 300 lies outside.
int32_t TG2DBInfo::mapSceneToLevel(const ZVIPixelRect& scene, int32_t level, ZVIPixelRect* out,
                                   int32_t* outLevel) const {
    const ZVIPixelRect rect = getLevelRect(level);
    *outLevel = level + levelOffset_;
    // Moved in 64 bits: a level rectangle may reach the int32 limits.
    const int64_t x0 = int64_t{scene.firstCol} + rect.firstCol;
    const int64_t y0 = int64_t{scene.firstRow} + rect.firstRow;
    const int64_t x1 = int64_t{scene.lastCol} + rect.firstCol;
    const int64_t y1 = int64_t{scene.lastRow} + rect.firstRow;
    auto clamp32 = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    *out = ZVIPixelRect{clamp32(x0), clamp32(y0), clamp32(x1), clamp32(y1)};
    // Tests the values from before the clamp, so a scene pushed past the int32 limits is refused
    // and not hidden by it.
    if (x0 < rect.firstCol || y0 < rect.firstRow || x1 > rect.lastCol || y1 > rect.lastRow) {
        return zvReportStatus(ZVI_STS_TG2_SupportTooLarge);
    }
    return 0;
}

int32_t TG2DBInfo::checkBandHeaders(uint32_t count) {
    count = std::min<uint32_t>(count, getSubbandCount());
    // The counter is a member, so asking for 4 subbands and later for 7 reads only 4, 5 and 6 the
    // second time. After a failure it still points at the failing subband, which the next call
    // reads again.
    for (; checkedSubbands_ < count; ++checkedSubbands_) {
        TG2SubbandInfo* subband = subbands_[checkedSubbands_].get();
        for (uint32_t block = 0; subband != nullptr && block < subband->getBlockCount(); ++block) {
            TG2BlockBands* bands = nullptr;
            bool callerOwns = false;
            if (int32_t status = subband->getBlockBands(block, &bands, &callerOwns); status != 0) {
                return status;
            }
            // Read only to be checked; a cached set stays with the subband.
            const std::unique_ptr<TG2BlockBands> read(callerOwns ? bands : nullptr);
        }
    }
    return 0;
}

TG2FileDBInfo::TG2FileDBInfo(ZVIOStreamInf* stream, TG2BandHeaderCipher* cipher, bool dithered,
                             bool keepOpen, bool cacheBlockBands)
    : TG2DBInfo(cipher, dithered), stream_(stream), keepOpen_(keepOpen),
      cacheBlockBands_(cacheBlockBands) {}

TG2FileDBInfo::~TG2FileDBInfo() {
    if (ownedStream_ != nullptr && ownedStream_->isOpen()) {
        // Opened for reading only: closing it cannot lose anything.
        (void)ownedStream_->close();
    }
}

int32_t TG2FileDBInfo::openSource() {
    if (!stream_->isOpen() && stream_->open() != 0) {
        return zvReportStatus(ZVI_STS_TG2_IOError);
    }
    return 0;
}

// Opens are not counted: unless keepOpen_ is set, one call closes the stream however often
// openSource ran before it.
int32_t TG2FileDBInfo::closeSource() {
    if (!keepOpen_ && stream_->isOpen() && stream_->close() != 0) {
        return zvReportStatus(ZVI_STS_TG2_IOError);
    }
    return 0;
}

int32_t TG2FileDBInfo::initialize() {
    if (int32_t status = openSource(); status != 0) {
        return status;
    }
    TG2FileHeader header;
    int64_t streamSize = 0;
    int32_t status = tg2ReadFileHeader(stream_, &header);
    if (status == 0) {
        status = tg2StreamSize(stream_, &streamSize);
    }
    if (status == 0) {
        // Has to come before readSubbands, which uses the band count, the levels and the table
        // sized here, and takes metadataOffset_ as a possible end of the last subband.
        setGeometry(header.width, header.height, header.levels, header.bands, header.support,
                    header.levelOffset);
        metadataOffset_ = header.metadataOffset;
        status = readSubbands(header.subbandOffsets, streamSize);
    }
    if (status != 0) {
        // Cleanup after a failure: the first failure is what the caller sees.
        (void)closeSource();
        return status;
    }
    return closeSource();
}

int32_t TG2FileDBInfo::readSubbands(const std::vector<uint32_t>& offsets, int64_t streamSize) {
    for (uint32_t k = 0; k < offsets.size(); ++k) {
        if (offsets[k] == 0) {
            continue;
        }
        if (stream_->seek(offsets[k], ZVIO_SEEK_START) != 0) {
            return zvReportStatus(ZVI_STS_TG2_IOError);
        }
        uint8_t marker[2];
        uint8_t dither[2];
        uint32_t blockCount = 0;
        if (!tg2ReadBytes(stream_, marker, 2)) {
            return zvReportStatus(ZVI_STS_TG2_ReadError);
        }
        if (marker[0] != 0xFF || marker[1] != 0xAC) {
            return zvReportStatus(ZVI_STS_TG2_BadMarker);
        }
        if (!tg2ReadBytes(stream_, dither, 2) || !tg2ReadU32(stream_, &blockCount)) {
            return zvReportStatus(ZVI_STS_TG2_ReadError);
        }
        if (blockCount == 0) {
            continue;
        }
        // The block table must fit in the stream before anything is sized
        // from the count.
        const int64_t recordBytes = (int64_t{getBands()} + 4) * 4;
        // The 8 bytes are the marker, the dither pair and the block count just read. With 3 bands
        // a record takes 28 bytes, so an offset of 100 in a stream of 1000 leaves 892 bytes, room
        // for 31 blocks. Dividing avoids a product that could overflow.
        const int64_t room = streamSize - int64_t{offsets[k]} - 8;
        if (room < 0 || int64_t{blockCount} > room / recordBytes) {
            return zvReportStatus(ZVI_STS_TG2_ReadError);
        }
        // A subband ends where the next present one starts: with offsets 100, 0, 900 the first
        // ends at 900. The last one ends at the metadata, or two bytes before the end of the
        // stream if there is none.
        uint32_t end = 0;
        for (uint32_t next = k + 1; next < offsets.size() && end == 0; ++next) {
            end = offsets[next];
        }
        if (end == 0) {
            end = metadataOffset_ != 0
                      ? metadataOffset_
                      : static_cast<uint32_t>(std::max<int64_t>(streamSize - 2, 0));
        }
        int32_t columns = 0, rows = 0;
        tg2SubbandSize(k, getLevels(), getWidth(), getHeight(), &columns, &rows);
        auto subband = std::make_unique<TG2FileSubbandInfo>(k, *this, stream_, offsets[k], columns,
                                                            rows, dither[0], dither[1]);
        if (int32_t status = subband->readBlockTable(cacheBlockBands_, end, blockCount);
            status != 0) {
            return status;
        }
        setSubband(k, std::move(subband));
    }
    return 0;
}

std::unique_ptr<TG2DBInfo> TG2FileDBInfo::duplicate() {
    std::unique_ptr<ZVIOStreamInf> copy = stream_->duplicate();
    if (copy == nullptr) {
        return nullptr;
    }
    auto description = std::make_unique<TG2FileDBInfo>(copy.get(), getCipher(), isDithered(),
                                                       keepOpen_, cacheBlockBands_);
    // Ownership moves before initialize runs, so if that fails, destroying the description also
    // closes and frees the copied stream. The cipher is shared with the original and must outlive
    // both.
    description->ownedStream_ = std::move(copy);
    if (description->initialize() != 0) {
        return nullptr;
    }
    return description;
}

} // namespace Zenvarlabs
