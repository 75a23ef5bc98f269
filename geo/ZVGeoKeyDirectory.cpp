/*
 * Finds the three key tags once, when the view is made, and keeps bare pointers into their values;
 * getGroup then checks each group against those counts before a reader uses it. The view owns
 * nothing, so the directory must outlive it with these entries unchanged.
 */
#include "geo/ZVGeoKeyDirectory.h"

#include "geo/ZVGeoTiffTags.h"

#include <algorithm>
#include <cstring>

namespace Zenvarlabs {

ZVGeoKeyDirectoryView::ZVGeoKeyDirectoryView(const ZVIIFD& directory) {
    directory_ = directory.findEntry(ZVI_TIFFTAG_GEO_KEY_DIRECTORY);
    if (directory_ != nullptr && directory_->getType() == ZVI_TIFF_SHORT &&
        directory_->getValues() != nullptr) {
        shorts_ = reinterpret_cast<const uint16_t*>(directory_->getValues());
        shortCount_ = directory_->getCount();
    }
    // A params tag of another type counts as absent.
    const ZVIIFDEntry* doubles = directory.findEntry(ZVI_TIFFTAG_GEO_DOUBLE_PARAMS);
    if (doubles != nullptr && doubles->getType() == ZVI_TIFF_DOUBLE &&
        doubles->getValues() != nullptr) {
        doubles_ = reinterpret_cast<const double*>(doubles->getValues());
        doubleCount_ = doubles->getCount();
    }
    const ZVIIFDEntry* text = directory.findEntry(ZVI_TIFFTAG_GEO_ASCII_PARAMS);
    if (text != nullptr && text->getType() == ZVI_TIFF_ASCII && text->getValues() != nullptr) {
        text_ = reinterpret_cast<const char*>(text->getValues());
        textCount_ = text->getCount();
    }
}

uint16_t ZVGeoKeyDirectoryView::getKeyCount() const {
    if (!hasHeader()) {
        return 0;
    }
    // hasHeader ensures at least 4 values, so the subtraction cannot go below 0. With 14 values
    // there are 14 / 4 - 1 = 2 whole groups, even if the header states 5.
    const uint64_t groups = shortCount_ / 4 - 1;
    return static_cast<uint16_t>(std::min<uint64_t>(getStatedKeyCount(), groups));
}

bool ZVGeoKeyDirectoryView::getGroup(uint16_t index, ZVGeoKeyGroup* group) const {
    if (index >= getKeyCount()) {
        return false;
    }
    const uint16_t* values = shorts_ + 4 * (static_cast<uint64_t>(index) + 1);
    // The group is filled in before its location is checked, so its contents count only when the
    // result is true.
    group->id = values[0];
    group->location = values[1];
    group->count = values[2];
    group->valueOrOffset = values[3];
    // An offset of 3 with a count of 2 ends at 5 and is refused when the tag holds 4 values.
    const uint64_t end = static_cast<uint64_t>(group->valueOrOffset) + group->count;
    switch (group->location) {
    case 0:
        return true;
    case ZVI_TIFFTAG_GEO_DOUBLE_PARAMS:
        return doubles_ != nullptr && group->count > 0 && end <= doubleCount_;
    case ZVI_TIFFTAG_GEO_ASCII_PARAMS:
        return text_ != nullptr && group->count > 0 && end <= textCount_;
    default:
        return false;
    }
}

bool ZVGeoKeyDirectoryView::allGroupsSound() const {
    // A directory without keys passes, as there is no group to fail.
    ZVGeoKeyGroup group;
    for (uint16_t i = 0; i < getKeyCount(); ++i) {
        if (!getGroup(i, &group)) {
            return false;
        }
    }
    return true;
}

} // namespace Zenvarlabs
