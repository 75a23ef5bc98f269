// The colour map of a palette image: numbered entries, each a full pixel value
// in the table's own pixel properties, stored band-planar (entry i of band b
// at sample b x entry count + i).
#pragma once

#include "core/ZVIPixel.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class ZVISceneBuffer;

class ZVIPixelLookupTable : public ZVIPixel {
public:
    // Tables larger than this are refused: a palette that size only comes
    // from a damaged file.
    static constexpr std::size_t kMaxTableBytes = std::size_t{1} << 30;

    // A zero-filled table of entryCount entries in the given properties
    // (properties of mixed data types give an empty table). Throws
    // ZVUtilException(8) when the table cannot be allocated or its size
    // exceeds kMaxTableBytes.
    ZVIPixelLookupTable(const ZVIPixel& properties, uint32_t entryCount);
    ZVIPixelLookupTable(const ZVIPixelLookupTable& other);
    ZVIPixelLookupTable& operator=(const ZVIPixelLookupTable&) = delete;
    ~ZVIPixelLookupTable() override = default;

    uint32_t getNumEntries() const { return entryCount_; }
    // Bytes of the whole table: bands x sample size x entries.
    std::size_t getTableSize() const { return tableSize_; }
    uint8_t* getTableData() { return table_.get(); }
    const uint8_t* getTableData() const { return table_.get(); }
    // Copies getTableSize() bytes in the table's layout; does nothing for a
    // null pointer or an empty table.
    void setTableData(const void* data);

    // Stores the pixel's band values as entry index. 50003 when the index is
    // outside the table, 50018 when the pixel has fewer bands than the table,
    // 50016 when a band's data type differs; the table is unchanged then.
    [[nodiscard]] int32_t setEntry(uint32_t index, const ZVIPixel& pixel);
    // A new pixel in the table's properties holding entry index (the caller
    // deletes it); null when the index is outside the table or the pixel
    // cannot be allocated.
    ZVIPixel* createEntryPixel(uint32_t index) const;

    // Expands band 0 of indices into the bands of colors over the smaller of
    // the two sizes; colour band d takes table band getBandIndex(d). Indices
    // below 0 select the first entry, beyond the table the last.
    // 50003 for an empty table, 50018 for a band index beyond the table's
    // bands, 50021 when a colour band's type differs from its table band's,
    // 50001 for an unknown index or entry type. Earlier bands stay written.
    [[nodiscard]] int32_t apply(const ZVISceneBuffer& indices, ZVISceneBuffer& colors) const;

private:
    [[nodiscard]] int32_t copyTable(const uint8_t* source);
    bool isEmpty() const { return tableSize_ == 0; }
    std::size_t entryOffset(uint16_t band, uint32_t index) const;

    uint32_t entryCount_ = 0;
    uint32_t sampleSize_ = 0;
    std::size_t tableSize_ = 0;
    std::unique_ptr<uint8_t[]> table_;
};

} // namespace Zenvarlabs
