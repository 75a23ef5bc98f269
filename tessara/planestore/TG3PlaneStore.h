// The plane store of an image: it owns the subblock position table, fills it
// by letting its own plane reader walk the entries, and turns a request for
// one subblock into a positioned read.
//
// The table is filled lazily: opening scans one step of entries, and a
// request for a subblock beyond what has been scanned continues the scan in
// stored order until that subblock is covered (the entries before it have to
// be read to find where it starts). A window or a reduced scale therefore
// reads the positions of what it touches and what precedes it in the file,
// not the whole planeset. Several decoders may ask at once: positions already
// scanned are answered without a lock; the scan itself runs under one.
#pragma once

#include "tessara/common/TG3ImageInfo.h"
#include "tessara/container/TG3BandSelection.h"
#include "tessara/planestore/TG3PlaneReader.h"
#include "tessara/planestore/TG3QVXTable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Zenvarlabs {

class TG3FilePlaneReader;
class TG3StoredOrder;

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

class TG3FilePlaneStore final : public TG3PlaneStore, public TG3PositionRecorder {
public:
    // Planes one step of the lazy scan covers at least (whole subblocks,
    // at least one).
    static constexpr uint64_t kDefaultScanStepPlanes = uint64_t{1} << 17;

    // model: 2 full or 3 partial (checked by init).
    TG3FilePlaneStore(const TG3ImageInfo& info, int32_t memoryModel);
    ~TG3FilePlaneStore();

    // Builds the table, keeps the scan reader and scans its first step. 2015
    // for a memory model other than 2 and 3, 2012 when memory runs out, 2009
    // for a subblock order no order knows, else the scan's status.
    [[nodiscard]] int32_t init(std::unique_ptr<TG3FilePlaneReader> scanReader,
                               uint64_t stepPlanes = kDefaultScanStepPlanes);
    // Keeps the first position of each subblock. Called by the scan.
    [[nodiscard]] int32_t recordPosition(const TG3PlaneDesc& desc,
                                         const TG3PlanePositions& positions) override;
    // Releases the selected bands x 32 records, then reads the subblock's
    // planes; an empty subblock leaves them all absent. A scan failure on
    // the way is returned.
    [[nodiscard]] int32_t readSubblock(const TG3PlaneDesc& desc, const TG3BandSelection& selection,
                                       TG3PlaneReader& reader, TG3SubblockPlane* records);

    // The answers scan as far as they need. When that scan fails they
    // answer as if the subblocks had data, so that the decoder reads them
    // and gets the failure from readSubblock.
    bool hasSubblock(int subband, uint32_t index) const;
    bool hasAnySubblock(int subband, uint32_t first, uint32_t last) const;
    uint32_t countSubblocks(int subband, uint32_t first, uint32_t last) const;

    // Scans up to and including the subblock at the stored position; 0 when
    // it is covered, else the scan's (lasting) failure.
    [[nodiscard]] int32_t ensureScanned(uint64_t storedPosition) const;
    // Scans every entry.
    [[nodiscard]] int32_t scanAll() const;

    [[nodiscard]] int32_t getMemoryModel() const { return memoryModel_; }
    const TG3QVXTable* getTable() const { return table_.get(); }
    // How far the scan has come: subblocks in stored order whose entries
    // have all been read, entries read, and the steps taken.
    uint64_t getScannedSubblocks() const { return frontier_.load(std::memory_order_acquire); }
    uint64_t getScannedEntries() const;
    uint64_t getScanSteps() const;
    uint64_t getTotalSubblocks() const { return totalSubblocks_; }

private:
    // The stored position of the last subblock of first .. last, which no
    // subblock of the range lies beyond; false for a range outside the
    // subband.
    bool lastStoredPosition(int subband, uint32_t first, uint32_t last, uint64_t* position) const;
    // Under scanMutex_.
    [[nodiscard]] int32_t scanStep(uint64_t storedPosition) const;

    std::unique_ptr<TG3QVXTable> table_;
    std::unique_ptr<uint32_t[]> counts_;
    bool lastValid_ = false;
    TG3PlaneDesc last_ = TG3PlaneDesc::end();
    int32_t memoryModel_;

    // The lazy scan. The reader and the order's locate are used only under
    // the mutex; the order's position is safe to share.
    mutable std::mutex scanMutex_;
    std::unique_ptr<TG3FilePlaneReader> scanReader_;
    std::unique_ptr<TG3StoredOrder> order_;
    uint64_t totalSubblocks_ = 0;
    uint64_t planesPerSubblock_ = 0;
    uint64_t stepSubblocks_ = 1;
    mutable uint64_t scanSteps_ = 0;
    mutable int32_t scanStatus_ = 0;
    // Subblocks below this stored position are in the table for good.
    mutable std::atomic<uint64_t> frontier_{0};
};

} // namespace Zenvarlabs
