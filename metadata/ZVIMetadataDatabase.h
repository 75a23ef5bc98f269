// The metadata of one image: records in insertion order, each tag name at
// most once, addressed by name, by tag number or by position.
#pragma once

#include "metadata/ZVIMetadataRecord.h"
#include "metadata/ZVIMetadataTags.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Zenvarlabs {

class ZVIMetadataDatabase {
public:
    ZVIMetadataDatabase();
    // Deep copy; throws ZVUtilException 8 when memory runs out.
    ZVIMetadataDatabase(const ZVIMetadataDatabase& other);
    ZVIMetadataDatabase& operator=(const ZVIMetadataDatabase&) = delete;
    virtual ~ZVIMetadataDatabase();

    // Appends a copy: 50504 when the name is present, 8 out of memory.
    [[nodiscard]] int32_t add(const ZVIMetadataRecord& record);
    // Appends copies of every record of other; a shared name gives 50504
    // before anything is added.
    [[nodiscard]] int32_t merge(const ZVIMetadataDatabase& other);

    // The pointers handed out stay valid until that record is removed or
    // the database is destroyed. Out is null unless found (50503).
    [[nodiscard]] int32_t getRecord(const char* tagName, const ZVIMetadataRecord** record) const;
    [[nodiscard]] int32_t getRecordByTag(int32_t tag, const ZVIMetadataRecord** record) const;
    [[nodiscard]] int32_t getRecordByIndex(uint32_t position,
                                           const ZVIMetadataRecord** record) const;
    uint32_t getRecordCount() const { return static_cast<uint32_t>(records_.size()); }

    bool hasRecord(const char* tagName) const;
    bool hasRecordByTag(int32_t tag) const;

    // Removes the record, keeping the others' order; 50503 when absent.
    [[nodiscard]] int32_t removeRecord(const char* tagName);
    [[nodiscard]] int32_t removeRecordByTag(int32_t tag);
    // Removes each listed tag that is present; the first failure ends it.
    [[nodiscard]] int32_t removeRecordsByTag(std::span<const int32_t> tags);
    [[nodiscard]] int32_t removeAll();

    // Orders the records by tag name, bytes compared as unsigned values.
    void sortByName();
    uint32_t getSerializedSize() const;

private:
    // Position of a name, or -1; names index into the records themselves.
    std::ptrdiff_t findPosition(const char* tagName) const;
    void rebuildIndexFrom(std::size_t first);

    std::vector<std::unique_ptr<ZVIMetadataRecord>> records_;
    std::unordered_map<std::string_view, std::size_t> positions_;
};

} // namespace Zenvarlabs
