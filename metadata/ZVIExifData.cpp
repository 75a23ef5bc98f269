/*
 * Holds one TIFF directory in memory, sub-directories included, and reads, builds, edits and
 * writes it. readFromStream or initFromTiffDirectory must come first: until one of them has set
 * directory_, getOrientation returns -1 and the other operations report ZVI_STS_BadContext. The
 * setters work through ZVIIFD, which replaces an entry of the same tag, so an edit stays in memory
 * until writeToStream lays the structure out. Failures travel as status codes, with 0 for success.
 */
#include "metadata/ZVIExifData.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cmath>
#include <limits>
#include <new>

namespace Zenvarlabs {
namespace {

[[nodiscard]] int32_t noDirectory() {
    return zvReportStatus(ZVI_STS_BadContext);
}

// Rationals from a file can exceed the float range; converting such a value
// directly would be undefined.
float toFloat(double value) {
    // Only finite values are clamped: 1e39 becomes infinity and -1e39 minus infinity, while a NaN
    // or an infinity goes through the cast below and keeps its meaning.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
        const float infinity = std::numeric_limits<float>::infinity();
        return value > 0 ? infinity : -infinity;
    }
    return static_cast<float>(value);
}

// A tag that source lacks is skipped, because copyEntry takes the null from findEntry as nothing
// to do. The first failure ends the loop and leaves the earlier copies in target.
[[nodiscard]] int32_t copyEach(ZVIIFD& target, const ZVIIFD& source,
                               std::initializer_list<uint16_t> tags) {
    for (uint16_t tag : tags) {
        const int32_t status = target.copyEntry(source.findEntry(tag));
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

} // namespace

// The old directory is freed before the read starts, so pointers obtained from getDirectory or
// findEntry end here, even when the read then fails.
int32_t ZVIExifData::readFromStream(ZVIOStreamInf* stream) {
    directory_.reset(new (std::nothrow) ZVIIFD);
    if (!directory_) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return directory_->readFromStream(stream);
}

int32_t ZVIExifData::initFromTiffDirectory(const ZVIIFD& source) {
    if (source.findEntry(ZVI_TIFFTAG_EXIF_IFD) == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    // From here the old directory is gone, so source must not be the one this object holds. The
    // check above comes first and leaves the old directory in place when it refuses.
    directory_.reset(new (std::nothrow) ZVIIFD);
    if (!directory_) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    ZVIIFD& target = *directory_;
    int32_t status = copyEach(target, source, {262, 270, 271, 272, ZVI_TIFFTAG_ORIENTATION});
    if (status == 0) {
        // Without a resolution of its own the result gets 72/1 per inch: the two rationals here
        // and unit 2 below.
        status = source.copyOrSetRational(target, ZVI_TIFFTAG_XRESOLUTION, 72, 1);
    }
    if (status == 0) {
        status = source.copyOrSetRational(target, ZVI_TIFFTAG_YRESOLUTION, 72, 1);
    }
    if (status == 0) {
        const ZVIIFDEntry* unit = source.findEntry(ZVI_TIFFTAG_RESOLUTIONUNIT);
        status = unit != nullptr ? target.copyEntry(unit)
                                 : target.setShort(ZVI_TIFFTAG_RESOLUTIONUNIT, 2);
    }
    if (status == 0) {
        // The two pointer tags bring their sub-directories along, since copyEntry copies an entry
        // with everything below it.
        status = copyEach(target, source,
                          {301, 305, 306, 315, 318, 319, 529, 532, 33432, ZVI_TIFFTAG_EXIF_IFD,
                           ZVI_TIFFTAG_GPS_IFD});
    }
    return status;
}

// Not const, as writing stores the new offsets in the entries. Alignment 1 means that no padding
// goes between value blocks.
int32_t ZVIExifData::writeToStream(ZVIOStreamInf* stream, bool bigEndian) {
    if (!directory_) {
        return noDirectory();
    }
    return directory_->writeToStream(stream, bigEndian, false, 1);
}

int ZVIExifData::getOrientation() const {
    const ZVIIFDEntry* entry =
        directory_ ? directory_->findEntry(ZVI_TIFFTAG_ORIENTATION) : nullptr;
    if (entry == nullptr) {
        return -1;
    }
    // An empty or text entry has no number; converting its NaN would be
    // undefined.
    const double value = entry->getValueAsDouble(0);
    if (!std::isfinite(value)) {
        return -1;
    }
    const double truncated = std::trunc(value);
    // The fraction is dropped before the range check, so 6.7 gives 6 and 70000 gives -1. The
    // bounds keep the conversion to uint16_t defined.
    if (truncated < 0.0 || truncated > 65535.0) {
        return -1;
    }
    return static_cast<int>(static_cast<uint16_t>(truncated));
}

int32_t ZVIExifData::setOrientation(uint32_t orientation) {
    if (!directory_) {
        return noDirectory();
    }
    if (orientation < 1 || orientation > 8) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    // TIFF readers take a missing orientation as 1, so there is nothing to add. An entry that
    // exists is overwritten below, also with 1.
    if (orientation == 1 && directory_->findEntry(ZVI_TIFFTAG_ORIENTATION) == nullptr) {
        return 0;
    }
    return directory_->setShort(ZVI_TIFFTAG_ORIENTATION, static_cast<uint16_t>(orientation));
}

int32_t ZVIExifData::getResolution(float* x, float* y, int32_t* unit) const {
    if (!directory_) {
        return noDirectory();
    }
    // A missing Y follows X, and a missing X counts as 72: with only X = 300 stored, both results
    // are 300. A stored 0/0 comes back as NaN, which the caller has to check.
    const ZVIIFDEntry* xEntry = directory_->findEntry(ZVI_TIFFTAG_XRESOLUTION);
    const ZVIIFDEntry* yEntry = directory_->findEntry(ZVI_TIFFTAG_YRESOLUTION);
    const ZVIIFDEntry* unitEntry = directory_->findEntry(ZVI_TIFFTAG_RESOLUTIONUNIT);
    *x = xEntry != nullptr ? toFloat(xEntry->getValueAsDouble(0)) : 72.0f;
    *y = yEntry != nullptr ? toFloat(yEntry->getValueAsDouble(0)) : *x;
    if (unitEntry == nullptr) {
        *unit = 2;
    } else {
        // Comparing the double itself keeps NaN, 2.5 and huge numbers away from the integer
        // conversion; they all give 0.
        const double value = unitEntry->getValueAsDouble(0);
        *unit = (value == 1.0 || value == 2.0 || value == 3.0) ? static_cast<int32_t>(value) : 0;
    }
    return 0;
}

int32_t ZVIExifData::setResolution(float x, float y, uint32_t unit) {
    if (!directory_) {
        return noDirectory();
    }
    int32_t status = directory_->setRational(ZVI_TIFFTAG_XRESOLUTION, x);
    if (status == 0) {
        status = directory_->setRational(ZVI_TIFFTAG_YRESOLUTION, y);
    }
    // A unit outside 1 to 3 is not an error: the two resolutions are stored and the unit entry
    // stays as it was.
    if (status == 0 && unit >= 1 && unit <= 3) {
        status = directory_->setShort(ZVI_TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(unit));
    }
    return status;
}

int32_t ZVIExifData::swapPixelDimensions() {
    if (!directory_) {
        return noDirectory();
    }
    ZVIIFDEntry* pointer = directory_->findEntry(ZVI_TIFFTAG_EXIF_IFD);
    ZVIIFD* exif = pointer != nullptr ? pointer->getSubDirectory() : nullptr;
    if (exif == nullptr) {
        return 0;
    }
    const ZVIIFDEntry* width = exif->findEntry(ZVI_EXIFTAG_PIXEL_X_DIMENSION);
    const ZVIIFDEntry* height = exif->findEntry(ZVI_EXIFTAG_PIXEL_Y_DIMENSION);
    // With one dimension missing there is nothing to exchange, and a lone value would describe the
    // wrong side after the transposition, so both go.
    if (width == nullptr || height == nullptr) {
        exif->removeEntry(ZVI_EXIFTAG_PIXEL_X_DIMENSION);
        exif->removeEntry(ZVI_EXIFTAG_PIXEL_Y_DIMENSION);
        return 0;
    }
    const uint64_t widthBytes = zvTiffTypeSize(width->getType());
    const uint64_t heightBytes = zvTiffTypeSize(height->getType());
    // Both entries are built before either is stored: the first setEntry frees the entry that
    // width points to, and a failure while building leaves the directory unchanged.
    std::unique_ptr<ZVIIFDEntry> newWidth;
    std::unique_ptr<ZVIIFDEntry> newHeight;
    try {
        // Each new entry holds the other's type and first value.
        newWidth.reset(new ZVIIFDEntry(
            ZVI_EXIFTAG_PIXEL_X_DIMENSION, height->getType(), 1,
            height->getCount() > 0 && heightBytes > 0 ? height->getValues() : nullptr));
        newHeight.reset(new ZVIIFDEntry(ZVI_EXIFTAG_PIXEL_Y_DIMENSION, width->getType(), 1,
                                        width->getCount() > 0 && widthBytes > 0 ? width->getValues()
                                                                                : nullptr));
    } catch (const ZVUtilException& e) {
        return e.getCode();
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (const int32_t status = exif->setEntry(std::move(newWidth)); status != 0) {
        return status;
    }
    return exif->setEntry(std::move(newHeight));
}

} // namespace Zenvarlabs
