/*
 * Turns the lines of a list file into entries and opens the image of an entry on request. A
 * request first looks in the optional cache, then has the placement rule catch up on the earlier
 * images, and only then opens its own image. Opening stacks the changes in a fixed order: reader,
 * no-data pixel, crop, offset, placement check. The entries, the cache and the rule's count share
 * one index, the position in the list with the second halves of DOQ pairs at its end.
 */
#include "mosaics/AUXImageStageManager.h"

#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageStage.h"
#include "filters/embed/ZVIEmbeddedImage.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"
#include "support/ZVStatusData.h"

#include <cstdio>
#include <new>

namespace Zenvarlabs {

namespace {

// Lets a unique_ptr close the list on each early return; unique_ptr does not call its deleter for
// a null pointer, so a failed fopen does not reach fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

AUXImageStageManager::~AUXImageStageManager() = default;

AUXImageStageManager* AUXImageStageManager::create() {
    return new (std::nothrow) AUXImageStageManager();
}

ZVStatus AUXImageStageManager::initialize(const ZVFileSpec& list, int32_t defaultKind,
                                          const ZVIPixel* noData, ZVISideFileUse sideFiles) {
    try {
        defaultKind_ = defaultKind;
        sideFiles_ = sideFiles;
        if (noData != nullptr) {
            noData_.reset(new (std::nothrow) ZVIPixel(*noData));
            if (!noData_) {
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
        }
        std::unique_ptr<std::FILE, FileCloser> file(list.fopen("rb"));
        if (!file) {
            return zvReportStatus(ZVI_STS_SdkApps_ErrorOpeningAUX);
        }
        // Relative paths in the list are resolved against the folder of the list itself, not the
        // working directory.
        const ZVFileSpec folder = list.getParent();
        std::vector<ZVListEntry> lines;
        std::vector<ZVListEntry> pairs;
        uint32_t lineNumber = 0;
        for (;;) {
            ZVListEntry entry;
            bool found = false;
            if (ZVStatus status = zvReadListEntry(file.get(), &entry, &found, &lineNumber);
                status != ZVI_STS_Success) {
                return status;
            }
            if (!found) {
                break;
            }
            ZVFileSpec resolved;
            if (ZVStatus status =
                    zvResolveListPath(folder, entry.path.getPath(), lineNumber, &resolved);
                status != ZVI_STS_Success) {
                return status;
            }
            entry.path = resolved;
            // Each DOQ line yields two entries that differ only in firstOfPair. The copies wait in
            // their own vector so that the line entries keep their list positions: lines D1, T, D2
            // with two DOQ files become D1, T, D2, D1, D2, where entry 3 is the other half of
            // entry 0 and entry 4 that of entry 2.
            if (defaultKind == ZVI_FORMAT_DOQNC &&
                formatKindFromExtension(entry.path) == ZVI_FORMAT_DOQ) {
                entry.firstOfPair = true;
                pairs.push_back(entry);
                pairs.back().firstOfPair = false;
            }
            lines.push_back(entry);
        }
        if (lines.empty()) {
            return zvReportStatus(ZVI_STS_SdkApps_ErrorOpeningAUX);
        }
        lines.insert(lines.end(), pairs.begin(), pairs.end());
        // The entries are replaced only here, after the last line has been read, so a bad line
        // leaves the entries held before untouched.
        entries_ = std::move(lines);
        setNumImages(static_cast<uint32_t>(entries_.size()));
        // Clearing before resizing drops stages opened from an earlier list; resize alone would
        // keep them under the same indices.
        if (cacheEnabled_) {
            cache_.clear();
            cache_.resize(entries_.size());
        }
        return ZVI_STS_Success;
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

// May be called before or after the list is read: the cache takes the size of the entries held
// now, and initialize sizes it again. The flag is set last, so running out of memory leaves
// caching off.
ZVStatus AUXImageStageManager::enableStageCache() {
    if (cacheEnabled_) {
        return ZVI_STS_Success;
    }
    try {
        cache_.resize(entries_.size());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    cacheEnabled_ = true;
    return ZVI_STS_Success;
}

ZVStatus AUXImageStageManager::refuseUnplaceableImages() {
    // A second call keeps the existing rule and with it the count of images already checked.
    if (!placementRule_) {
        placementRule_.reset(new (std::nothrow) ZVListPlacementRule());
        if (!placementRule_) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
    }
    return ZVI_STS_Success;
}

// Brings the rule's count up to the index by opening the images in between. With a count of 1 and
// index 3 it opens images 1 and 2. Each nested createImageStage asks for exactly the image at the
// count, so its own call of this method finds nothing to do and the recursion goes one level deep.
// The loop relies on the rule's check moving the count on. With the cache on, the cache keeps a
// reference to each image opened here.
ZVStatus AUXImageStageManager::checkImagesBefore(uint32_t index) {
    while (placementRule_ && placementRule_->getCheckedCount() < index) {
        // The earlier image is checked as it opens and released at once.
        ZVIRef<ZVIImageStage> earlier;
        if (ZVStatus status =
                createImageStage(placementRule_->getCheckedCount(), earlier.outParam());
            status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

const ZVListEntry* AUXImageStageManager::getEntry(uint32_t index) const {
    return index < entries_.size() ? &entries_[index] : nullptr;
}

bool AUXImageStageManager::getCropMargins(uint32_t index, double* top, double* left, double* bottom,
                                          double* right) const {
    const ZVListEntry* entry = getEntry(index);
    if (entry == nullptr || !entry->hasCrop()) {
        // The margins are left unwritten when the entry is absent or has no crop.
        return false;
    }
    entry->getCropMargins(top, left, bottom, right);
    return true;
}

bool AUXImageStageManager::getOffset(uint32_t index, double* dx, double* dy) const {
    const ZVListEntry* entry = getEntry(index);
    if (entry == nullptr || !entry->hasOffset()) {
        return false;
    }
    entry->getOffset(dx, dy);
    return true;
}

int32_t AUXImageStageManager::getImageKind(uint32_t index) const {
    const ZVListEntry* entry = getEntry(index);
    if (entry == nullptr) {
        return ZVI_FORMAT_INVALID;
    }
    const int32_t kind = formatKindFromExtension(entry->path);
    return kind != ZVI_FORMAT_INVALID ? kind : defaultKind_;
}

// The index must be below the number of entries, which createImageStage checks before it calls.
// The stage is handed out only after the last step, so a failure anywhere leaves the caller's
// reference as it was.
ZVStatus AUXImageStageManager::openImage(uint32_t index, ZVIRef<ZVIImageStage>* stage) {
    const ZVListEntry& entry = entries_[index];
    const int32_t kind = getImageKind(index);
    // Lists are refused by kind before they are opened, so a list that names itself or another
    // list cannot start a recursion.
    if (kind == ZVI_FORMAT_AUX || kind == ZVI_FORMAT_TXT) {
        return zvReportStatus(ZVI_STS_SdkApps_CannotMosaicAUX);
    }
    ZVIRef<ZVIImageStage> made;
    ZVIRef<ZVIImageStageManager> manager;
    if (ZVStatus status =
            createImageReader(entry.path, kind, sideFiles_, made.outParam(), manager.outParam());
        status != ZVI_STS_Success) {
        return status;
    }
    if (manager) {
        try {
            stageManagers_.push_back(std::move(manager));
        } catch (const std::bad_alloc&) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
    }
    if (noData_) {
        if (ZVStatus status = made->setNoDataPixel(noData_.get()); status != ZVI_STS_Success) {
            return status;
        }
    }
    // What the image is by its own file, before the list moves it.
    const bool georeferenced = made->getGeoCoord() != nullptr && !made->isGeoCoordGenerated();
    if (entry.hasCrop()) {
        double top = 0;
        double left = 0;
        double bottom = 0;
        double right = 0;
        entry.getCropMargins(&top, &left, &bottom, &right);
        // Margins are cut to whole pixels toward zero. An image 1000 wide with left 10.7 and right
        // 20 gives x = 10 and width 1000 - (10 + 20) = 970.
        const auto x = static_cast<int64_t>(left);
        const auto y = static_cast<int64_t>(top);
        const int64_t width =
            static_cast<int64_t>(made->getWidth()) - (x + static_cast<int64_t>(right));
        const int64_t height =
            static_cast<int64_t>(made->getHeight()) - (y + static_cast<int64_t>(bottom));
        // Margins that meet or overlap give a width or height of 0 or less; the tests of x and y
        // catch a region that would start outside the image.
        if (width <= 0 || height <= 0 || x < 0 || y < 0) {
            return zvReportStatus(ZVI_STS_SdkApps_BadCroppingRegion);
        }
        ZVIRef<ZVICropFilter> crop(ZVICropFilter::create());
        if (!crop) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        if (ZVStatus status =
                crop->initialize(made.get(), static_cast<int32_t>(x), static_cast<int32_t>(y),
                                 static_cast<int32_t>(width), static_cast<int32_t>(height));
            status != ZVI_STS_Success) {
            return status;
        }
        // From here on the stage is the cropped image, so the offset below works with the crop's
        // height and coordinates.
        made.reset(crop.detach());
    }
    if (entry.hasOffset()) {
        double dx = 0;
        double dy = 0;
        entry.getOffset(&dx, &dy);
        ZVIGeoCoord geo;
        if (const ZVIGeoCoord* held = made->getGeoCoord(); held != nullptr) {
            geo = *held;
        } else {
            // An image without coordinates gets unit pixels with its last row at y = 0: for a
            // height of 100 the first row lies at y = 99.
            geo.set(0.0, static_cast<double>(made->getHeight()) - 1.0, 1.0, -1.0, 0.0, 0.0);
        }
        // The offset counts pixels and is scaled by the resolution. In the unit grid of an image
        // 100 high, dx = 5 and dy = 10 move the origin from (0, 99) to (5, 89), so a positive dy
        // moves the image down.
        geo.setX(geo.getX() + geo.getXRes() * dx);
        geo.setY(geo.getY() + geo.getYRes() * dy);
        if (ZVStatus status = made->setGeoCoord(geo); status != ZVI_STS_Success) {
            return status;
        }
    }
    // Only the image next in turn is checked; one opened again later has an index below the count
    // and passes. The check runs after crop and offset, so it sees the place the image will really
    // take, while the georeferenced flag was taken before setGeoCoord could affect it.
    if (placementRule_ && index == placementRule_->getCheckedCount()) {
        if (ZVStatus status = placementRule_->check(entry.path, georeferenced, made->getGeoCoord());
            status != ZVI_STS_Success) {
            return status;
        }
    }
    *stage = std::move(made);
    return ZVI_STS_Success;
}

ZVStatus AUXImageStageManager::createImageStage(uint32_t index, ZVIImageStage** stage) {
    if (stage == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *stage = nullptr;
    if (index >= entries_.size()) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    // The caller gets a reference of its own besides the one the cache keeps.
    if (cacheEnabled_ && cache_[index]) {
        *stage = ZVIRef<ZVIImageStage>::retainedFrom(cache_[index].get()).detach();
        return ZVI_STS_Success;
    }
    if (ZVStatus status = checkImagesBefore(index); status != ZVI_STS_Success) {
        return status;
    }
    ZVIRef<ZVIImageStage> made;
    try {
        if (ZVStatus status = openImage(index, &made); status != ZVI_STS_Success) {
            return status;
        }
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    // Only a stage that opened completely is cached, so a failed image is tried again on the next
    // request.
    if (cacheEnabled_) {
        cache_[index] = ZVIRef<ZVIImageStage>::retainedFrom(made.get());
    }
    *stage = made.detach();
    return ZVI_STS_Success;
}

ZVStatus AUXImageStageManager::copyImageFileSpec(uint32_t index, ZVFileSpec* spec) {
    if (spec == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    // An index beyond the entries gives an empty path with a success status, not an error.
    const ZVListEntry* entry = getEntry(index);
    *spec = entry != nullptr ? entry->path : ZVFileSpec();
    return ZVI_STS_Success;
}

ZVStatus AUXImageStageManager::copyImageSecondaryFileSpec(uint32_t index, ZVFileSpec* spec) {
    // An entry has a single path, so both queries answer the same.
    return copyImageFileSpec(index, spec);
}

} // namespace Zenvarlabs
