// A TIFF of one pixel that exists only to carry georeferencing: other GIS
// programs read its model and key tags.
#include "core/ZVIMetadataAccessor.h"
#include "geo/ZVGeoTiffKeys.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cstring>
#include <new>
#include <utility>

namespace Zenvarlabs {

namespace {

constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kImageLength = 257;
constexpr uint16_t kCompression = 259;
constexpr uint16_t kPhotometric = 262;
constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kRowsPerStrip = 278;
constexpr uint16_t kStripByteCounts = 279;
constexpr uint16_t kXResolution = 282;
constexpr uint16_t kYResolution = 283;
constexpr uint16_t kResolutionUnit = 296;

// A stream that takes fewer bytes than asked counts as failed; the rest is not retried.
bool writeBytes(ZVIOStreamInf* stream, const void* bytes, uint32_t count) {
    return stream->write(bytes, count) == count;
}

bool writeUint16(ZVIOStreamInf* stream, uint16_t value) {
    // Shifting puts the low byte first whatever the host's own order, to match the "II" header:
    // 256 goes out as 0, then 1.
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return writeBytes(stream, bytes, 2);
}

bool writeUint32(ZVIOStreamInf* stream, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return writeBytes(stream, bytes, 4);
}

[[nodiscard]] int32_t badWrite() {
    return zvReportStatus(ZVI_STS_GeoMetadata_BadIfdWrite);
}

[[nodiscard]] int32_t seekTo(ZVIOStreamInf* stream, int64_t position) {
    if (stream->seek(position, ZVIO_SEEK_START) != 0) {
        // A failed seek may leave no error code on the stream; returning that 0 would tell the
        // caller the seek had worked.
        const int32_t error = stream->getLastError();
        return zvReportStatus(error != 0 ? error : ZVI_STS_Failure);
    }
    return 0;
}

double resolutionOr1(const ZVIMetadataAccessor& reader, const ZVIMetadataDatabase& database,
                     int32_t tag) {
    double value = 1.0;
    // The value is set back to 1 after a failed read, so nothing the reader may have left in it
    // gets into the file.
    if (database.hasRecordByTag(tag) && reader.getFloat64(tag, &value) != 0) {
        value = 1.0;
    }
    return value;
}

// The scratch directory of the pixel and its resolution tags.
[[nodiscard]] int32_t buildPixelDirectory(const ZVIMetadataDatabase& database, ZVIIFD& directory) {
    const ZVIMetadataAccessor reader(&database);
    // The same SHORT value of 1 suits all six tags: one column, one row, one row per strip, one
    // byte in the strip, no compression, and zero shown as black.
    for (uint16_t tag :
         {kImageWidth, kImageLength, kCompression, kPhotometric, kRowsPerStrip, kStripByteCounts}) {
        if (int32_t status = directory.setShort(tag, 1); status != 0) {
            return status;
        }
    }
    // The pixel's offset depends on how many entries the directory ends up with, so the 4-byte
    // value is just reserved here; zvWriteDegenerateGeoTiff fills it in once the count is final.
    const uint32_t noOffsetYet = 0;
    try {
        if (int32_t status = directory.setEntry(
                std::make_unique<ZVIIFDEntry>(kStripOffsets, ZVI_TIFF_LONG, 1, &noOffsetYet));
            status != 0) {
            return status;
        }
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    for (auto [tag, metadataTag] : {std::pair{kXResolution, ZVI_TAG_IMAGE_X_RESOLUTION},
                                    std::pair{kYResolution, ZVI_TAG_IMAGE_Y_RESOLUTION}}) {
        const int32_t status = zvIfdSetResolutionRational(
            directory, tag, resolutionOr1(reader, database, metadataTag));
        if (status != 0) {
            return status;
        }
    }
    // 1 is TIFF's code for no absolute unit. The vertical record is looked at only when there is
    // no horizontal one.
    uint16_t unit = 1;
    if (database.hasRecordByTag(ZVI_TAG_IMAGE_HORIZONTAL_UNITS)) {
        if (reader.getHorizontalUnits(&unit) != 0) {
            unit = 1;
        }
    } else if (database.hasRecordByTag(ZVI_TAG_IMAGE_VERTICAL_UNITS)) {
        if (int32_t status = reader.getUint16(ZVI_TAG_IMAGE_VERTICAL_UNITS, &unit); status != 0) {
            return status;
        }
    }
    return directory.setShort(kResolutionUnit, unit);
}

[[nodiscard]] int32_t writeTable(ZVIIFD& directory, ZVIOStreamInf* stream) {
    for (std::size_t i = 0; i < directory.getEntryCount(); ++i) {
        if (int32_t status = directory.getEntry(i)->writeEntry(stream, false, false); status != 0) {
            return status;
        }
    }
    return 0;
}

} // namespace

int32_t zvWriteDegenerateGeoTiff(const ZVIMetadataDatabase& database, ZVIOStreamInf* stream) {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    ZVIIFD directory;
    if (int32_t status = buildPixelDirectory(database, directory); status != 0) {
        return status;
    }
    // Taken before zvMetadataToIfd adds to the same directory: if the count is the same
    // afterwards, there is no georeferencing to carry, and the call succeeds without having
    // touched the stream.
    const std::size_t pixelEntries = directory.getEntryCount();
    // Georeferencing that is only partly carried over is not written.
    if (int32_t status = zvMetadataToIfd(database, directory); status != 0) {
        return status;
    }
    if (directory.getEntryCount() == pixelEntries) {
        return 0;
    }
    // TIFF stores the entry count in 16 bits; without this check the cast below would turn 65536
    // into 0.
    if (directory.getEntryCount() > 0xFFFF) {
        return badWrite();
    }

    // Header, table, next-directory offset, then the pixel right after them.
    constexpr uint32_t kTableStart = 8;
    const uint16_t entryCount = static_cast<uint16_t>(directory.getEntryCount());
    // An entry takes 12 bytes in the table, so 13 entries put the pixel at 8 + 2 + 156 + 4 = 170.
    const uint32_t pixelOffset = kTableStart + 2 + 12u * entryCount + 4;
    const uint32_t offsetValue = pixelOffset;
    std::memcpy(directory.findEntry(kStripOffsets)->getValues(), &offsetValue, 4);

    if (int32_t status = seekTo(stream, 0); status != 0) {
        return status;
    }
    // The offset of the first directory stays 0 until everything else is written, so a run that
    // stops halfway leaves no header pointing at an unfinished table.
    const uint8_t header[4] = {'I', 'I', 42, 0};
    if (!writeBytes(stream, header, 4) || !writeUint32(stream, 0) ||
        !writeUint16(stream, entryCount)) {
        return badWrite();
    }
    // This pass holds the table's place. Values too long for their entry get their position only
    // when writeValue runs, so the table is written again after that.
    if (int32_t status = writeTable(directory, stream); status != 0) {
        return status;
    }
    const uint8_t pixel = 0;
    if (!writeUint32(stream, 0) || !writeBytes(stream, &pixel, 1)) {
        return badWrite();
    }
    for (std::size_t i = 0; i < directory.getEntryCount(); ++i) {
        if (int32_t status = directory.getEntry(i)->writeValue(stream, false, false, 1);
            status != 0) {
            return status;
        }
    }
    // The steps below go back to the table and the header; the end is kept so that the stream can
    // be left behind the last value.
    const int64_t end = stream->tell();
    // The 2 skips the entry count, which was already final in the first pass.
    if (int32_t status = seekTo(stream, kTableStart + 2); status != 0) {
        return status;
    }
    if (int32_t status = writeTable(directory, stream); status != 0) {
        return status;
    }
    if (int32_t status = seekTo(stream, 4); status != 0) {
        return status;
    }
    if (!writeUint32(stream, kTableStart)) {
        return badWrite();
    }
    return seekTo(stream, end);
}

} // namespace Zenvarlabs
