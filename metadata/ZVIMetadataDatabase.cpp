/*
 * Keeps an image's records in an ordered vector, with a hash map from tag name to vector position
 * beside it. Lookups by name or tag number go through findPosition, while lookups by index use the
 * vector directly. The map's keys are views of the names held by the records, so a key must be
 * erased before its record is freed. Whatever moves records within the vector must then call
 * rebuildIndexFrom, or names would lead to the wrong record.
 */
#include "metadata/ZVIMetadataDatabase.h"

#include "metadata/ZVIMetadataStatus.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Zenvarlabs {

ZVIMetadataDatabase::ZVIMetadataDatabase() = default;

ZVIMetadataDatabase::ZVIMetadataDatabase(const ZVIMetadataDatabase& other) {
    if (merge(other) == ZVI_STS_OutOfMemory) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
}

ZVIMetadataDatabase::~ZVIMetadataDatabase() {
    // Cannot fail: removing records only frees them.
    (void)removeAll();
}

std::ptrdiff_t ZVIMetadataDatabase::findPosition(const char* tagName) const {
    // A null name counts as absent. hasRecordByTag relies on this, as it passes on the null that
    // an unknown tag number gives.
    if (tagName == nullptr) {
        return -1;
    }
    auto found = positions_.find(std::string_view(tagName));
    return found == positions_.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
}

// Corrects the positions from first onward; earlier entries must already be right. It looks names
// up without checking the result, so each record in that range needs its key in the map.
void ZVIMetadataDatabase::rebuildIndexFrom(std::size_t first) {
    for (std::size_t i = first; i < records_.size(); ++i) {
        // Every name is already a key: only its position changes.
        positions_.find(std::string_view(records_[i]->getTagName()))->second = i;
    }
}

int32_t ZVIMetadataDatabase::add(const ZVIMetadataRecord& record) {
    if (findPosition(record.getTagName()) >= 0) {
        return zvMetadataFail(ZVI_STS_Metadata_DuplicateTag);
    }
    try {
        records_.push_back(std::make_unique<ZVIMetadataRecord>(record));
        try {
            // The key views the stored copy's name, not the argument's, which may be gone after
            // the call. Growth of the vector moves only the unique_ptr, so the record and the
            // viewed text stay where they are.
            positions_.emplace(std::string_view(records_.back()->getTagName()),
                               records_.size() - 1);
        } catch (...) {
            // Without this, a failed map insertion would leave a record that can be reached by
            // index but not by name.
            records_.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        return zvMetadataFail(ZVI_STS_OutOfMemory);
    } catch (const ZVUtilException& e) {
        return zvMetadataFail(e.getCode());
    }
    return ZVI_STS_Success;
}

int32_t ZVIMetadataDatabase::merge(const ZVIMetadataDatabase& other) {
    // First pass: find a duplicate before anything changes.
    for (const auto& record : other.records_) {
        if (findPosition(record->getTagName()) >= 0) {
            return zvMetadataFail(ZVI_STS_Metadata_DuplicateTag);
        }
    }
    for (const auto& record : other.records_) {
        // Copying can still fail here for lack of memory, and the records added up to then remain.
        if (int32_t status = add(*record); status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

int32_t ZVIMetadataDatabase::getRecord(const char* tagName,
                                       const ZVIMetadataRecord** record) const {
    *record = nullptr;
    std::ptrdiff_t position = findPosition(tagName);
    if (position < 0) {
        return zvMetadataFail(ZVI_STS_Metadata_TagNotFound);
    }
    *record = records_[static_cast<std::size_t>(position)].get();
    return ZVI_STS_Success;
}

int32_t ZVIMetadataDatabase::getRecordByTag(int32_t tag, const ZVIMetadataRecord** record) const {
    const char* name = zvMetadataTagName(tag);
    if (name == nullptr) {
        *record = nullptr;
        return zvMetadataFail(ZVI_STS_Metadata_TagNotFound);
    }
    return getRecord(name, record);
}

int32_t ZVIMetadataDatabase::getRecordByIndex(uint32_t position,
                                              const ZVIMetadataRecord** record) const {
    *record = nullptr;
    if (position >= records_.size()) {
        return zvMetadataFail(ZVI_STS_Metadata_TagNotFound);
    }
    *record = records_[position].get();
    return ZVI_STS_Success;
}

bool ZVIMetadataDatabase::hasRecord(const char* tagName) const {
    return findPosition(tagName) >= 0;
}

bool ZVIMetadataDatabase::hasRecordByTag(int32_t tag) const {
    return hasRecord(zvMetadataTagName(tag));
}

int32_t ZVIMetadataDatabase::removeRecord(const char* tagName) {
    std::ptrdiff_t position = findPosition(tagName);
    if (position < 0) {
        return zvMetadataFail(ZVI_STS_Metadata_TagNotFound);
    }
    const auto index = static_cast<std::size_t>(position);
    // The key goes first because it views text inside the record that the next line destroys.
    positions_.erase(std::string_view(records_[index]->getTagName()));
    records_.erase(records_.begin() + position);
    // Removing position 2 of five moves the records from 3 and 4 to 2 and 3, so only positions
    // from 2 on need correcting.
    rebuildIndexFrom(index);
    return ZVI_STS_Success;
}

int32_t ZVIMetadataDatabase::removeRecordByTag(int32_t tag) {
    const char* name = zvMetadataTagName(tag);
    if (name == nullptr) {
        return zvMetadataFail(ZVI_STS_Metadata_TagNotFound);
    }
    return removeRecord(name);
}

int32_t ZVIMetadataDatabase::removeRecordsByTag(std::span<const int32_t> tags) {
    for (const int32_t tag : tags) {
        // Skipping absent tags keeps them from ending the loop as not found, and lets the list
        // name a tag twice.
        if (!hasRecordByTag(tag)) {
            continue;
        }
        if (int32_t status = removeRecordByTag(tag); status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

int32_t ZVIMetadataDatabase::removeAll() {
    // Dropping the keys before the records means no key ever views freed text.
    positions_.clear();
    while (!records_.empty()) {
        records_.pop_back();
    }
    return ZVI_STS_Success;
}

void ZVIMetadataDatabase::sortByName() {
    // Only the unique_ptrs change places, so record pointers handed out earlier and the map's keys
    // stay valid; the stored positions do not, hence the full rebuild below.
    std::sort(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
        return std::strcmp(a->getTagName(), b->getTagName()) < 0;
    });
    rebuildIndexFrom(0);
}

uint32_t ZVIMetadataDatabase::getSerializedSize() const {
    uint32_t size = 0;
    for (const auto& record : records_) {
        size += record->getSerializedSize();
    }
    return size;
}

} // namespace Zenvarlabs
