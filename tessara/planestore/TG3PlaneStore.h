// The plane store of an image: it owns the subblock position table, fills it
// once by letting a plane reader walk all entries, and then turns a request
// for one subblock into a positioned read.
#pragma once

#include "tessara/common/TG3ImageInfo.h"
#include "tessara/container/TG3BandSelection.h"
#include "tessara/planestore/TG3PlaneReader.h"
#include "tessara/planestore/TG3QVXTable.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class TG3FilePlaneReader;

// Which subblock position table a store keeps.
enum TG3MemoryModel : int32_t {
    kTG3MemoryModelFull = 2,
    kTG3MemoryModelPartial = 3,
    kTG3MemoryModelDefault = 4,
};

class TG3PlaneStore {
public:
    explicit TG3PlaneStore(const TG3ImageInfo& info) : info_(info) {}
    virtual ~TG3PlaneStore() = default;
    TG3PlaneStore(const TG3PlaneStore&) = delete;
    TG3PlaneStore& operator=(const TG3PlaneStore&) = delete;

    const TG3ImageInfo& getImageInfo() const { return info_; }

protected:
    const TG3ImageInfo& info_;
};

class TG3FilePlaneStore final : public TG3PlaneStore {
public:
    // model: 2 full or 3 partial (checked by init).
    TG3FilePlaneStore(const TG3ImageInfo& info, int32_t memoryModel)
        : TG3PlaneStore(info), memoryModel_(memoryModel) {}

    // Builds the table and scans every entry with the reader. 2015 for a
    // memory model other than 2 and 3, 2012 when memory runs out.
    int32_t init(TG3FilePlaneReader& scanReader);
    // Keeps the first position of each subblock.
    int32_t recordPosition(const TG3PlaneDesc& desc, const TG3PlanePositions& positions);
    // Releases the selected bands x 32 records, then reads the subblock's
    // planes; an empty subblock leaves them all absent.
    int32_t readSubblock(const TG3PlaneDesc& desc, const TG3BandSelection& selection,
                         TG3PlaneReader& reader, TG3SubblockPlane* records);

    bool hasSubblock(int subband, uint32_t index) const;
    bool hasAnySubblock(int subband, uint32_t first, uint32_t last) const;
    uint32_t countSubblocks(int subband, uint32_t first, uint32_t last) const;

    int32_t getMemoryModel() const { return memoryModel_; }
    const TG3QVXTable* getTable() const { return table_.get(); }

private:
    std::unique_ptr<TG3QVXTable> table_;
    std::unique_ptr<uint32_t[]> counts_;
    bool lastValid_ = false;
    TG3PlaneDesc last_ = TG3PlaneDesc::end();
    int32_t memoryModel_;
};

} // namespace Zenvarlabs
