#include "formats/tiff/ZVTIFFExifMerge.h"

#include "metadata/ZVIExifData.h"
#include "metadata/ZVIIFD.h"
#include "support/ZVStatusData.h"

namespace Zenvarlabs {

namespace {

bool alwaysReplaced(uint16_t tag) {
    return tag == ZVI_TIFFTAG_EXIF_IFD || tag == ZVI_TIFFTAG_GPS_IFD ||
           tag == ZVI_TIFFTAG_INTEROP_IFD;
}

// A resolution entry whose value is no resolution (0/0, text, 0) is not
// written into the file: readers would take it as one.
bool holdsNoResolution(const ZVIIFDEntry& entry) {
    const uint16_t tag = entry.getTag();
    return (tag == ZVI_TIFFTAG_XRESOLUTION || tag == ZVI_TIFFTAG_YRESOLUTION) &&
           !zvIsResolution(entry.getValueAsDouble(0));
}

[[nodiscard]] ZVStatus seekTo(ZVIOStreamInf* file, uint64_t offset) {
    if (file->seek(static_cast<int64_t>(offset), ZVIO_SEEK_START) != 0) {
        const int32_t error = file->getLastError();
        return zvReportStatus(error != 0 ? error : ZVI_STS_Failure);
    }
    return ZVI_STS_Success;
}

// True when every strip or tile ends at or before the directory, so that a
// longer directory written at its place overwrites no pixel data.
bool imageDataPrecedes(const ZVIIFD& directory, uint64_t directoryOffset) {
    static constexpr uint16_t kOffsetTags[][2] = {{273, 279}, {324, 325}};
    for (const auto& tags : kOffsetTags) {
        const ZVIIFDEntry* offsets = directory.findEntry(tags[0]);
        const ZVIIFDEntry* counts = directory.findEntry(tags[1]);
        if (offsets == nullptr || counts == nullptr) {
            continue;
        }
        for (uint64_t i = 0; i < offsets->getCount() && i < counts->getCount(); ++i) {
            const double end = offsets->getValueAsDouble(i) + counts->getValueAsDouble(i);
            if (!(end <= static_cast<double>(directoryOffset))) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

ZVStatus zvTiffMergeExif(ZVIOStreamInf* file, const ZVIIFD& exif) {
    if (file == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    bool bigEndian = false;
    bool bigTiff = false;
    uint64_t firstOffset = 0;
    if (ZVStatus status = seekTo(file, 0); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = zvTiffReadHeader(file, &bigEndian, &bigTiff, &firstOffset);
        status != ZVI_STS_Success) {
        return status;
    }
    ZVIIFD directory;
    uint64_t nextOffset = 0;
    if (ZVStatus status =
            directory.readDirectoryAndNext(firstOffset, file, bigEndian, bigTiff, &nextOffset);
        status != ZVI_STS_Success) {
        return status;
    }
    if (nextOffset != 0 || !imageDataPrecedes(directory, firstOffset)) {
        // Rewriting the first directory in place would run into other data.
        return zvReportStatus(ZVI_STS_Failure);
    }
    for (std::size_t i = 0; i < exif.getEntryCount(); ++i) {
        const ZVIIFDEntry* entry = exif.getEntry(i);
        if (holdsNoResolution(*entry)) {
            continue;
        }
        if (alwaysReplaced(entry->getTag()) || directory.findEntry(entry->getTag()) == nullptr) {
            if (ZVStatus status = directory.copyEntry(entry); status != ZVI_STS_Success) {
                return status;
            }
        }
    }
    // The table first, so that the values land behind it; then the table
    // again, now holding where the values went.
    if (ZVStatus status = seekTo(file, firstOffset); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = directory.writeDirectory(file, bigEndian, bigTiff, 0);
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = directory.writeValues(file, bigEndian, bigTiff, 1);
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = seekTo(file, firstOffset); status != ZVI_STS_Success) {
        return status;
    }
    return directory.writeDirectory(file, bigEndian, bigTiff, 0);
}

} // namespace Zenvarlabs
