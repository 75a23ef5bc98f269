/*
 * Lets libgeotiff read and write GeoTIFF tags in an in-memory directory by passing the directory
 * off as its TIFF handle. zvGtifNewForIfd first checks the key directory, then builds the handle
 * with three callbacks that cast the pointer back. The get callback hands out copies, and the set
 * callback stores new entries when the keys are written. Errors reach libgeotiff as 0, so no
 * exception crosses its C code.
 */
#include "geo/ZVGeoTiffHandle.h"

#include "geo/ZVGeoKeyDirectory.h"
#include "geo/ZVGeoTiffTags.h"
#include "support/ZVStatusGuard.h"

#include <geo_tiffp.h>

#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

// Undoes the cast made in zvGtifNewForIfd; the pointer is a ZVIIFD and must not reach a libtiff
// function.
ZVIIFD* directoryOf(tiff_t* tif) {
    return reinterpret_cast<ZVIIFD*>(tif);
}

bool isDoubleTag(pinfo_t tag) {
    return tag == ZVI_TIFFTAG_MODEL_PIXEL_SCALE || tag == ZVI_TIFFTAG_MODEL_TIEPOINT ||
           tag == ZVI_TIFFTAG_MODEL_TRANSFORMATION || tag == ZVI_TIFFTAG_GEO_DOUBLE_PARAMS;
}

// The sound form of a key group for libgeotiff: a value held in the group
// is one SHORT.
bool groupsFitLibgeotiff(const ZVGeoKeyDirectoryView& view) {
    // allGroupsSound alone is not enough: a directory that states 10 keys but holds 8 is refused
    // by the count comparison.
    if (!view.hasHeader() || view.getVersion() > 1 ||
        view.getStatedKeyCount() != view.getKeyCount() || !view.allGroupsSound()) {
        return false;
    }
    ZVGeoKeyGroup group;
    for (uint16_t i = 0; i < view.getKeyCount(); ++i) {
        view.getGroup(i, &group);
        if (group.location == 0 && group.count != 1) {
            return false;
        }
    }
    return true;
}

} // namespace

int zvGtifIfdGetField(tiff_t* tif, pinfo_t tag, int* count, void* values) {
    const ZVIIFD* directory = directoryOf(tif);
    const ZVIIFDEntry* entry = directory != nullptr ? directory->findEntry(tag) : nullptr;
    // The count goes back through an int, so a larger one is refused before the cast below could
    // overflow.
    if (entry == nullptr || entry->getValues() == nullptr || entry->getCount() > 0x7FFFFFFF) {
        return 0;
    }
    // An empty value still asks for one byte, so a null result means the allocation failed.
    const uint64_t bytes = entry->getValueSize();
    // libgeotiff frees the copy with its own allocator.
    void* copy = _GTIFcalloc(static_cast<gsize_t>(bytes > 0 ? bytes : 1));
    if (copy == nullptr) {
        return 0;
    }
    std::memcpy(copy, entry->getValues(), bytes);
    *count = static_cast<int>(entry->getCount());
    *static_cast<void**>(values) = copy;
    return 1;
}

int zvGtifIfdSetField(tiff_t* tif, pinfo_t tag, int count, void* values) {
    ZVIIFD* directory = directoryOf(tif);
    if (directory == nullptr || values == nullptr || count < 0) {
        return 0;
    }
    uint16_t type = 0;
    uint64_t valueCount = static_cast<uint64_t>(count);
    if (isDoubleTag(tag)) {
        type = ZVI_TIFF_DOUBLE;
    } else if (tag == ZVI_TIFFTAG_GEO_KEY_DIRECTORY) {
        type = ZVI_TIFF_SHORT;
    } else if (tag == ZVI_TIFFTAG_GEO_ASCII_PARAMS) {
        type = ZVI_TIFF_ASCII;
        // The caller's count is ignored for text: "abc" is stored with 4 values, its terminator
        // included.
        valueCount = std::strlen(static_cast<const char*>(values)) + 1;
    } else {
        return 0;
    }
    try {
        if (directory->setEntry(std::make_unique<ZVIIFDEntry>(tag, type, valueCount, values)) !=
            0) {
            return 0;
        }
    } catch (...) {
        // libgeotiff knows only 0; the thread's record keeps why.
        (void)zvStatusFromCurrentException();
        return 0;
    }
    return 1;
}

tagtype_t zvGtifIfdFieldType(tiff_t*, pinfo_t tag) {
    if (isDoubleTag(tag)) {
        return TYPE_DOUBLE;
    }
    if (tag == ZVI_TIFFTAG_GEO_KEY_DIRECTORY) {
        return TYPE_SHORT;
    }
    if (tag == ZVI_TIFFTAG_GEO_ASCII_PARAMS) {
        return TYPE_ASCII;
    }
    return TYPE_UNKNOWN;
}

GTIF* zvGtifNewForIfd(ZVIIFD* directory) {
    if (directory == nullptr) {
        return nullptr;
    }
    // A directory without a key directory skips the check, which lets zvWktToIfd start from an
    // empty one.
    const ZVGeoKeyDirectoryView view(*directory);
    // libgeotiff trusts the directory's counts and offsets: check them here.
    if (view.hasDirectory() && !groupsFitLibgeotiff(view)) {
        return nullptr;
    }
    TIFFMethod methods{};
    methods.get = zvGtifIfdGetField;
    methods.set = zvGtifIfdSetField;
    methods.type = zvGtifIfdFieldType;
    return GTIFNewWithMethods(reinterpret_cast<tiff_t*>(directory), &methods);
}

} // namespace Zenvarlabs
