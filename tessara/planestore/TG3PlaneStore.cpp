#include "tessara/planestore/TG3PlaneStore.h"

#include "tessara/planestore/TG3FilePlaneReader.h"
#include "tessara/planestore/TG3PlaneStoreStatus.h"

#include <new>

namespace Zenvarlabs {

int32_t TG3FilePlaneStore::init(TG3FilePlaneReader& scanReader) {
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
        return zvTG3Fail(ZVI_STS_TG3PlaneStore_StatusInvalid);
    }
    if (!table_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    lastValid_ = false;
    int32_t status = scanReader.openStream();
    if (status != 0) {
        return status;
    }
    const int32_t scan = scanReader.scanPositions(*this, scanReader.entryStart());
    status = scanReader.closeStream();
    return scan != 0 ? scan : status;
}

int32_t TG3FilePlaneStore::recordPosition(const TG3PlaneDesc& desc,
                                          const TG3PlanePositions& positions) {
    if (lastValid_ && desc.subband == last_.subband && desc.subblock == last_.subblock) {
        return 0;
    }
    lastValid_ = true;
    last_ = desc;
    return table_->addPosition(desc, positions);
}

int32_t TG3FilePlaneStore::readSubblock(const TG3PlaneDesc& desc, const TG3BandSelection& selection,
                                        TG3PlaneReader& reader, TG3SubblockPlane* records) {
    const size_t count = size_t{selection.getSelectedCount()} * 32;
    for (size_t i = 0; i < count; ++i) {
        records[i].clear();
    }
    if (!table_) {
        return zvTG3Fail(ZVI_STS_TG3PlaneStore_StatusInvalid);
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
    return table_ && table_->hasSubblock(subband, index);
}

bool TG3FilePlaneStore::hasAnySubblock(int subband, uint32_t first, uint32_t last) const {
    return table_ && table_->hasAnySubblock(subband, first, last);
}

uint32_t TG3FilePlaneStore::countSubblocks(int subband, uint32_t first, uint32_t last) const {
    return table_ ? table_->countSubblocks(subband, first, last) : 0;
}

} // namespace Zenvarlabs
