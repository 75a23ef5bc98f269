/*
 * Finds the coded planes of a subblock by extending a position table only as far as requests
 * reach. init builds the table and scans a first step; a later query turns subband and index into
 * a stored position, ensureScanned carries the scan past it, and the scan reader reports to
 * recordPosition, which fills table_. Only then is the table asked. frontier_ joins both sides:
 * the scan raises it after filling the table, and queries below it take no lock. init has to
 * finish before other threads use the store, because table_ and counts_ are read without the
 * mutex.
 */
#include "tessara/planestore/TG3PlaneStore.h"

#include "tessara/planestore/TG3FilePlaneReader.h"
#include "tessara/planestore/TG3PlaneStoreStatus.h"
#include "tessara/planestore/TG3StoredOrder.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

TG3FilePlaneStore::TG3FilePlaneStore(const TG3ImageInfo& info, int32_t memoryModel)
    : TG3PlaneStore(info), memoryModel_(memoryModel) {}

TG3FilePlaneStore::~TG3FilePlaneStore() = default;

int32_t TG3FilePlaneStore::init(std::unique_ptr<TG3FilePlaneReader> scanReader,
                                uint64_t stepPlanes) {
    const int subbands = info_.getSubbandCount();
    counts_.reset(new (std::nothrow) uint32_t[static_cast<size_t>(subbands) + 1]);
    if (!counts_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    for (int s = 0; s < subbands; ++s) {
        const TG3Subband& subband = info_.getSubband(s);
        counts_[s] = uint32_t{subband.subblockRows} * subband.subblockColumns;
    }
    if (memoryModel_ == kTG3MemoryModelFull) {
        table_ = TG3FullQVXTable::create(info_, subbands, counts_.get(), info_.numBands);
    } else if (memoryModel_ == kTG3MemoryModelPartial) {
        table_ = TG3PartialQVXTable::create(info_);
    } else {
        // kTG3MemoryModelDefault ends here too: the choice between full and partial has to be made
        // before the store is constructed.
        return zvTG3Fail(ZVI_STS_TG3PlaneStore_StatusInvalid);
    }
    if (!table_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    if (!scanReader) {
        return zvTG3Fail(ZVI_STS_TG3PlaneStore_StatusInvalid);
    }
    lastValid_ = false;
    scanReader_ = std::move(scanReader);
    planesPerSubblock_ = uint64_t{info_.numBands} * 32;
    totalSubblocks_ = static_cast<uint64_t>(std::max<int64_t>(info_.getTotalSubblockCount(), 0));
    // With 3 bands a subblock has 96 planes, so the default step of 131072 planes is 1365
    // subblocks. A subblock larger than the step still gives 1, and an image without bands must
    // not divide by zero.
    stepSubblocks_ =
        planesPerSubblock_ == 0 ? 1 : std::max<uint64_t>(1, stepPlanes / planesPerSubblock_);

    const std::lock_guard<std::mutex> lock(scanMutex_);
    int32_t status = scanReader_->openStream();
    if (status != 0) {
        return status;
    }
    status = scanReader_->scanStart();
    if (status == 0) {
        order_ = TG3StoredOrder::create(info_, scanReader_->getSubblockOrder());
        if (!order_) {
            status = zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
        }
    }
    // The first step: what the first decode of the image's start needs, at
    // a cost that does not grow with the file.
    if (status == 0) {
        status = scanStep(0);
    }
    const int32_t closed = scanReader_->closeStream();
    if (status == 0 && closed != 0) {
        status = closed;
    }
    scanStatus_ = status;
    return status;
}

// Runs with scanMutex_ held and the stream open; both callers see to that. A lasting failure or a
// position already covered ends it before the reader is touched.
int32_t TG3FilePlaneStore::scanStep(uint64_t storedPosition) const {
    if (scanStatus_ != 0) {
        return scanStatus_;
    }
    const uint64_t frontier = frontier_.load(std::memory_order_relaxed);
    if (frontier >= totalSubblocks_ || storedPosition < frontier) {
        return 0;
    }
    // At least one step beyond the frontier, so that a decode that walks
    // the file in order takes few steps.
    const uint64_t target =
        std::min(totalSubblocks_, std::max(storedPosition + 1, frontier + stepSubblocks_));
    // Filling the table does not change an answer that was given: what lies
    // below the frontier stays, the rest is asked only after this step.
    auto* self = const_cast<TG3FilePlaneStore*>(this);
    // The goal is given in planes. With 96 planes per subblock, a frontier of 1365 and a step of
    // 1365, a request for position 1400 scans to subblock 2730, which is plane 262080, while one
    // for 5000 scans to 5001.
    int32_t status = scanReader_->scanTo(*self, *order_, target * planesPerSubblock_);
    ++scanSteps_;
    if (status != 0) {
        scanStatus_ = status;
        return status;
    }
    const uint64_t reached = planesPerSubblock_ == 0
                                 ? totalSubblocks_
                                 : scanReader_->scannedPlanes() / planesPerSubblock_;
    if (reached >= totalSubblocks_) {
        scanReader_->endScan();
    }
    // Stored last, with release, so that a thread whose acquire load sees its position below the
    // frontier also sees the table entries behind it.
    frontier_.store(std::min(reached, totalSubblocks_), std::memory_order_release);
    return 0;
}

int32_t TG3FilePlaneStore::ensureScanned(uint64_t storedPosition) const {
    if (storedPosition < frontier_.load(std::memory_order_acquire)) {
        return 0;
    }
    if (!scanReader_ || !order_) {
        return zvTG3Fail(ZVI_STS_TG3PlaneStore_StatusInvalid);
    }
    const std::lock_guard<std::mutex> lock(scanMutex_);
    // Another thread may have scanned past the position while this one waited for the lock;
    // without this second look the stream would be opened again for nothing.
    if (storedPosition < frontier_.load(std::memory_order_relaxed)) {
        return 0;
    }
    if (scanStatus_ != 0) {
        return scanStatus_;
    }
    int32_t status = scanReader_->openStream();
    if (status == 0) {
        status = scanStep(storedPosition);
    }
    const int32_t closed = scanReader_->closeStream();
    if (status == 0 && closed != 0) {
        scanStatus_ = status = closed;
    }
    return status;
}

int32_t TG3FilePlaneStore::scanAll() const {
    return totalSubblocks_ == 0 ? 0 : ensureScanned(totalSubblocks_ - 1);
}

uint64_t TG3FilePlaneStore::getScannedEntries() const {
    const std::lock_guard<std::mutex> lock(scanMutex_);
    return scanReader_ ? scanReader_->scannedEntries() : 0;
}

uint64_t TG3FilePlaneStore::getScanSteps() const {
    const std::lock_guard<std::mutex> lock(scanMutex_);
    return scanSteps_;
}

int32_t TG3FilePlaneStore::recordPosition(const TG3PlaneDesc& desc,
                                          const TG3PlanePositions& positions) {
    // Comparing with the previous subblock is enough while the entries of a subblock come one
    // after another: plane 3 is recorded, and plane 4 of the same subblock returns here.
    if (lastValid_ && desc.subband == last_.subband && desc.subblock == last_.subblock) {
        return 0;
    }
    lastValid_ = true;
    last_ = desc;
    return table_->addPosition(desc, positions);
}

bool TG3FilePlaneStore::lastStoredPosition(int subband, uint32_t first, uint32_t last,
                                           uint64_t* position) const {
    // order_ is created after counts_, so testing it first also keeps counts_ from being read
    // before init. A range that starts inside the subband and runs over its end is cut: 90 to 150
    // of 100 subblocks asks for 99.
    if (!order_ || subband < 0 || subband >= info_.getSubbandCount() || first > last ||
        first >= counts_[subband]) {
        return false;
    }
    // In both orders the subblocks of a subband come in index order.
    *position = order_->position(subband, std::min(last, counts_[subband] - 1));
    return true;
}

int32_t TG3FilePlaneStore::readSubblock(const TG3PlaneDesc& desc, const TG3BandSelection& selection,
                                        TG3PlaneReader& reader, TG3SubblockPlane* records) {
    const size_t count = size_t{selection.getSelectedCount()} * 32;
    // Cleared before the first return, so that no failure or empty subblock leaves planes of an
    // earlier read in the records.
    for (size_t i = 0; i < count; ++i) {
        records[i].clear();
    }
    if (!table_) {
        return zvTG3Fail(ZVI_STS_TG3PlaneStore_StatusInvalid);
    }
    uint64_t position = 0;
    if (lastStoredPosition(desc.subband, desc.subblock, desc.subblock, &position)) {
        const int32_t scanned = ensureScanned(position);
        if (scanned != 0) {
            return scanned;
        }
    }
    bool found = false;
    TG3PlaneDesc first;
    TG3PlanePositions positions;
    const int32_t status = table_->findPosition(desc, reader, &found, &first, &positions);
    if (status != 0 || !found) {
        return status;
    }
    return reader.readPlanes(positions, first, selection, records);
}

bool TG3FilePlaneStore::hasSubblock(int subband, uint32_t index) const {
    uint64_t position = 0;
    if (lastStoredPosition(subband, index, index, &position) && ensureScanned(position) != 0) {
        return true;
    }
    return table_ && table_->hasSubblock(subband, index);
}

bool TG3FilePlaneStore::hasAnySubblock(int subband, uint32_t first, uint32_t last) const {
    uint64_t position = 0;
    if (lastStoredPosition(subband, first, last, &position) && ensureScanned(position) != 0) {
        return true;
    }
    return table_ && table_->hasAnySubblock(subband, first, last);
}

uint32_t TG3FilePlaneStore::countSubblocks(int subband, uint32_t first, uint32_t last) const {
    uint64_t position = 0;
    if (lastStoredPosition(subband, first, last, &position) && ensureScanned(position) != 0) {
        // The test above has made sure that first is not beyond the clamped last, so the
        // difference cannot wrap: 10 to 20 gives 11.
        return std::min(last, counts_[subband] - 1) - first + 1;
    }
    return table_ ? table_->countSubblocks(subband, first, last) : 0;
}

} // namespace Zenvarlabs
