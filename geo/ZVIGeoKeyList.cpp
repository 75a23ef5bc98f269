/*
 * Holds single GeoTIFF keys as raw value bytes and moves whole lists of them between memory and
 * the three key tags of a TIFF directory. Reading takes each group from the directory view, builds
 * a key with create and passes it to insert, which keeps the list sorted by id. Writing walks that
 * sorted list, so the groups come out in the ascending order GeoTIFF asks for. Key text ends in
 * NUL in memory and in '|' inside the tag; both sides swap one byte for the other, so stated
 * counts stay the same.
 */
#include "geo/ZVGeoKeyDirectory.h"
#include "geo/ZVGeoTiffKeys.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace Zenvarlabs {

namespace {

// Bytes per element. 0 marks a type that a key cannot hold, which create turns into a failure.
uint32_t geoKeyTypeSize(uint16_t type) {
    switch (type) {
    case ZVI_TIFF_SHORT:
        return 2;
    case ZVI_TIFF_DOUBLE:
        return 8;
    case ZVI_TIFF_ASCII:
        return 1;
    default:
        return 0;
    }
}

// A new entry of the values in the directory, replacing one of its tag.
[[nodiscard]] int32_t putEntry(ZVIIFD& directory, uint16_t tag, uint16_t type, uint64_t count,
                               const void* values) {
    // writeToIfd calls this outside its own try block, so the exceptions of building or storing
    // the entry have to become statuses here.
    try {
        return directory.setEntry(std::make_unique<ZVIIFDEntry>(tag, type, count, values));
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

} // namespace

// The key is assembled in a local pointer and handed over in the last step, so a failed call
// leaves the caller's pointer as it was.
int32_t ZVIGeoKey::create(uint16_t id, uint16_t type, uint16_t count, const void* values,
                          std::unique_ptr<ZVIGeoKey>* key) {
    const uint32_t size = geoKeyTypeSize(type);
    if (size == 0) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    // The constructor is private, which rules out std::make_unique; the nothrow form gives null,
    // tested together with the value buffer below.
    std::unique_ptr<ZVIGeoKey> made(new (std::nothrow) ZVIGeoKey);
    // At least one element, so an empty ASCII key still holds its NUL.
    const std::size_t bytes = static_cast<std::size_t>(std::max<uint16_t>(count, 1)) * size;
    if (made) {
        // The trailing parentheses zero the buffer, so a null values pointer or a count of 0 gives
        // zero values instead of indeterminate ones.
        made->values_.reset(new (std::nothrow) uint8_t[bytes]());
    }
    if (!made || !made->values_) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (values != nullptr && count > 0) {
        std::memcpy(made->values_.get(), values, static_cast<std::size_t>(count) * size);
    }
    if (type == ZVI_TIFF_ASCII) {
        // For a count of 4 and the bytes "abc|", index 3 is overwritten and the text reads "abc".
        made->values_[bytes - 1] = 0;
    }
    made->id_ = id;
    made->type_ = type;
    // The stated count is kept even when it is 0, although the buffer then still has one element.
    made->count_ = count;
    *key = std::move(made);
    return 0;
}

// The three typed getters return null unless the key has exactly their type, so check the type or
// the pointer before indexing.
const uint16_t* ZVIGeoKey::getShorts() const {
    return type_ == ZVI_TIFF_SHORT ? reinterpret_cast<const uint16_t*>(values_.get()) : nullptr;
}

const double* ZVIGeoKey::getDoubles() const {
    // The cast relies on new[] of bytes being aligned for any fundamental type that fits in the
    // buffer, double included.
    return type_ == ZVI_TIFF_DOUBLE ? reinterpret_cast<const double*>(values_.get()) : nullptr;
}

const char* ZVIGeoKey::getText() const {
    return type_ == ZVI_TIFF_ASCII ? reinterpret_cast<const char*>(values_.get()) : nullptr;
}

void ZVIGeoKeyList::insert(std::unique_ptr<ZVIGeoKey> key) {
    if (!key) {
        return;
    }
    // Finds the first key whose id is not below the new one. With 1024 and 3072 in the list, 1025
    // goes in between them, while a second 3072 lands on the old key and replaces it.
    auto at = std::lower_bound(
        keys_.begin(), keys_.end(), key->getId(),
        [](const std::unique_ptr<ZVIGeoKey>& k, uint16_t id) { return k->getId() < id; });
    if (at != keys_.end() && (*at)->getId() == key->getId()) {
        *at = std::move(key);
    } else {
        keys_.insert(at, std::move(key));
    }
}

// The list keeps ownership: the pointer is good until that key is replaced or the list is cleared
// or destroyed. Inserting other ids moves only the owning pointers, not the keys.
const ZVIGeoKey* ZVIGeoKeyList::find(uint16_t id) const {
    for (const auto& key : keys_) {
        if (key->getId() == id) {
            return key.get();
        }
    }
    return nullptr;
}

const ZVIGeoKey* ZVIGeoKeyList::getAt(std::size_t position) const {
    return position < keys_.size() ? keys_[position].get() : nullptr;
}

// The old keys go first, and a failure part way leaves the keys read up to then in the list, so
// its content means something only after status 0.
int32_t ZVIGeoKeyList::readFromIfd(const ZVIIFD& directory) {
    keys_.clear();
    ZVGeoKeyDirectoryView view(directory);
    if (!view.hasDirectory()) {
        return 0;
    }
    if (!view.hasHeader()) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    for (uint16_t i = 0; i < view.getKeyCount(); ++i) {
        ZVGeoKeyGroup group;
        if (!view.getGroup(i, &group)) {
            return zvReportStatus(ZVI_STS_Failure);
        }
        std::unique_ptr<ZVIGeoKey> key;
        int32_t status = 0;
        if (group.location == 0) {
            // The value sits in the group itself: exactly one SHORT, whatever
            // count the group states.
            status = ZVIGeoKey::create(group.id, ZVI_TIFF_SHORT, 1, &group.valueOrOffset, &key);
        } else if (group.location == ZVI_TIFFTAG_GEO_DOUBLE_PARAMS) {
            // The offset counts doubles, not bytes: an offset of 3 starts at the fourth double of
            // the params.
            status = ZVIGeoKey::create(group.id, ZVI_TIFF_DOUBLE, group.count,
                                       view.getDoubles() + group.valueOrOffset, &key);
        } else {
            // The last byte, normally the '|' separator, becomes the NUL.
            status = ZVIGeoKey::create(group.id, ZVI_TIFF_ASCII, group.count,
                                       view.getText() + group.valueOrOffset, &key);
        }
        if (status != 0) {
            return status;
        }
        // When two groups carry the same id, the later one wins.
        insert(std::move(key));
    }
    return 0;
}

int32_t ZVIGeoKeyList::writeToIfd(ZVIIFD& directory) const {
    if (keys_.empty()) {
        return 0;
    }
    // All three value arrays are completed before the first entry is set, so a failure while
    // gathering leaves the directory untouched.
    std::vector<uint16_t> shorts;
    std::vector<double> doubles;
    std::string text;
    // Offsets are 16-bit: params beyond that cannot be addressed.
    constexpr std::size_t kMaxOffset = 0xFFFF;
    if (keys_.size() > kMaxOffset) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    try {
        // Four shorts per key and four for the header: 3 keys take 16.
        shorts.reserve(4 * (keys_.size() + 1));
        // The header is version 1, revision 1, minor revision 0 and the number of keys.
        shorts.insert(shorts.end(), {1, 1, 0, static_cast<uint16_t>(keys_.size())});
        for (const auto& key : keys_) {
            switch (key->getType()) {
            case ZVI_TIFF_SHORT:
                // The group has room for one value: a longer SHORT key keeps
                // its first, and the count says so.
                shorts.insert(
                    shorts.end(),
                    {key->getId(), 0, 1, key->getCount() > 0 ? key->getShorts()[0] : uint16_t{0}});
                break;
            case ZVI_TIFF_DOUBLE:
                if (doubles.size() > kMaxOffset) {
                    return zvReportStatus(ZVI_STS_Failure);
                }
                // The offset is the number of doubles gathered so far, so it has to be taken
                // before this key's own values are appended.
                shorts.insert(shorts.end(),
                              {key->getId(), ZVI_TIFFTAG_GEO_DOUBLE_PARAMS, key->getCount(),
                               static_cast<uint16_t>(doubles.size())});
                doubles.insert(doubles.end(), key->getDoubles(),
                               key->getDoubles() + key->getCount());
                break;
            case ZVI_TIFF_ASCII: {
                if (text.size() > kMaxOffset) {
                    return zvReportStatus(ZVI_STS_Failure);
                }
                shorts.insert(shorts.end(), {key->getId(), ZVI_TIFFTAG_GEO_ASCII_PARAMS,
                                             key->getCount(), static_cast<uint16_t>(text.size())});
                // The count includes the NUL, so count - 1 characters and a '|' fill exactly the
                // stated length: "abc" with count 4 becomes "abc|". A key with count 0 adds
                // nothing to the text.
                if (key->getCount() > 0) {
                    text.append(key->getText(), key->getCount() - 1);
                    text.push_back('|');
                }
                break;
            }
            default:
                return zvReportStatus(ZVI_STS_Failure);
            }
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }

    // The directory goes in first; if a params entry then fails, the groups that point to it are
    // already set, so the TIFF directory should not be used after an error.
    if (int32_t status = putEntry(directory, ZVI_TIFFTAG_GEO_KEY_DIRECTORY, ZVI_TIFF_SHORT,
                                  shorts.size(), shorts.data());
        status != 0) {
        return status;
    }
    if (!doubles.empty()) {
        if (int32_t status = putEntry(directory, ZVI_TIFFTAG_GEO_DOUBLE_PARAMS, ZVI_TIFF_DOUBLE,
                                      doubles.size(), doubles.data());
            status != 0) {
            return status;
        }
    }
    if (!text.empty()) {
        // The text's own NUL closes the entry.
        return putEntry(directory, ZVI_TIFFTAG_GEO_ASCII_PARAMS, ZVI_TIFF_ASCII, text.size() + 1,
                        text.c_str());
    }
    return 0;
}

} // namespace Zenvarlabs
