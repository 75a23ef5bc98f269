/*
 * Maps a subblock to the position of its first recorded plane entry, in two ways that trade memory
 * for reading. The full table keeps an Entry for each recorded subblock and answers at once. The
 * partial table keeps one position per row and a bit per column, and lets the caller's reader walk
 * forward from there. Lookups may run beside one adding thread without a lock: arrays, rows and
 * entries are filled first and then published by a release store, which the lookups load with
 * acquire. Two additions must not run at the same time.
 */
#include "tessara/planestore/TG3QVXTable.h"

#include "tessara/common/TG3ImageInfo.h"
#include "tessara/common/TG3KernelStatus.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

namespace {

// Band-then-plane order: (band, plane) does not come after (wantBand, wantPlane).
bool notAfter(uint16_t band, uint8_t plane, uint16_t wantBand, uint8_t wantPlane) {
    // The plane counts only within the same band: (1, 31) passes for a wanted (2, 0), while (2, 1)
    // does not.
    return band < wantBand || (band == wantBand && plane <= wantPlane);
}

bool validSubband(const TG3ImageInfo& info, int subband) {
    return subband >= 0 && subband < info.getSubbandCount();
}

} // namespace

// ---- full table ----

std::unique_ptr<TG3FullQVXTable> TG3FullQVXTable::create(const TG3ImageInfo& info, int subbandCount,
                                                         const uint32_t* counts, int bandCount) {
    std::unique_ptr<TG3FullQVXTable> table(
        new (std::nothrow) TG3FullQVXTable(info, subbandCount, counts, bandCount));
    if (!table || subbandCount < 0) {
        return nullptr;
    }
    const size_t slots = static_cast<size_t>(subbandCount) + 1;
    // The pointers start as null, which stands for a subband without data; its slot array is
    // allocated when the first position arrives.
    table->subbands_.reset(new (std::nothrow) std::atomic<Slot*>[slots] {});
    table->slotArrays_.reset(new (std::nothrow) std::unique_ptr<Slot[]>[slots]);
    if (!table->subbands_ || !table->slotArrays_) {
        return nullptr;
    }
    return table;
}

const TG3FullQVXTable::Entry* TG3FullQVXTable::entryOf(int subband, uint32_t index) const {
    if (subband < 0 || subband >= subbandCount_ || index >= counts_[subband]) {
        return nullptr;
    }
    // Two acquire loads, one for each publication: the first makes the null-filled slot array
    // visible, the second the fields of the entry. Null at either level means that nothing was
    // recorded.
    const Slot* slots = subbands_[subband].load(std::memory_order_acquire);
    return slots == nullptr ? nullptr : slots[index].load(std::memory_order_acquire);
}

int32_t TG3FullQVXTable::addPosition(const TG3PlaneDesc& desc, const TG3PlanePositions& positions) {
    if (desc.subband >= subbandCount_ || desc.subblock >= counts_[desc.subband]) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    Slot* slots = subbands_[desc.subband].load(std::memory_order_relaxed);
    if (slots == nullptr) {
        std::unique_ptr<Slot[]>& owned = slotArrays_[desc.subband];
        owned.reset(new (std::nothrow) Slot[counts_[desc.subband]]{});
        if (!owned) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
        }
        slots = owned.get();
        subbands_[desc.subband].store(slots, std::memory_order_release);
    }
    // The first position of a subblock wins; a later one is accepted and ignored.
    if (slots[desc.subblock].load(std::memory_order_relaxed) != nullptr) {
        return 0;
    }
    // Entries are cut from blocks of fixed size that never move, so the pointers in the slots stay
    // valid as blocks_ grows. The counter has to start at kBlockEntries, because blocks_.back()
    // below needs a block. It is reset only once the new block is in blocks_, so after a failure
    // the next call tries again.
    if (usedInLastBlock_ == kBlockEntries) {
        std::unique_ptr<Entry[]> block(new (std::nothrow) Entry[kBlockEntries]);
        if (!block) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
        }
        try {
            blocks_.push_back(std::move(block));
        } catch (const std::bad_alloc&) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
        }
        usedInLastBlock_ = 0;
    }
    Entry& entry = blocks_.back()[usedInLastBlock_++];
    entry.positions = positions;
    entry.band = desc.band;
    entry.plane = desc.plane;
    // Published after its fields are set; stored earlier, a lookup could read a half-written
    // entry.
    slots[desc.subblock].store(&entry, std::memory_order_release);
    ++entryCount_;
    return 0;
}

int32_t TG3FullQVXTable::findPosition(const TG3PlaneDesc& desc, TG3PlaneReader& /*reader*/,
                                      bool* found, TG3PlaneDesc* foundDesc,
                                      TG3PlanePositions* positions) {
    *found = false;
    const Entry* entry = entryOf(desc.subband, desc.subblock);
    // A first entry that lies after the wanted band and plane is no match: with a first entry at
    // (2, 0), a request for (1, 5) is not found. That is an answer and not an error, so the status
    // is 0.
    if (entry == nullptr || !notAfter(entry->band, entry->plane, desc.band, desc.plane)) {
        return 0;
    }
    *found = true;
    *foundDesc = {desc.subblock, entry->band, desc.subband, entry->plane};
    *positions = entry->positions;
    return 0;
}

uint32_t TG3FullQVXTable::countSubblocks(int subband, uint32_t first, uint32_t last) const {
    if (subband < 0 || subband >= subbandCount_) {
        return 0;
    }
    const Slot* slots = subbands_[subband].load(std::memory_order_acquire);
    if (slots == nullptr) {
        return 0;
    }
    // Computed in 64 bits because last may be the largest 32-bit value, where adding 1 would wrap
    // to 0 and count nothing.
    const uint64_t end = std::min<uint64_t>(uint64_t{last} + 1, counts_[subband]);
    uint32_t count = 0;
    for (uint64_t index = first; index < end; ++index) {
        count += slots[index].load(std::memory_order_acquire) != nullptr ? 1 : 0;
    }
    return count;
}

// ---- partial table ----

TG3PartialQVXTable::SubbandRecord::~SubbandRecord() {
    // rows is null when its allocation failed in addPosition and the fresh record is dropped
    // there.
    if (rows) {
        for (uint32_t r = 0; r < count; ++r) {
            delete rows[r].load(std::memory_order_relaxed);
        }
    }
}

TG3PartialQVXTable::~TG3PartialQVXTable() {
    if (subbands_) {
        // The bound is inclusive because create allocates one pointer more than there are
        // subbands; unused ones are null, and deleting null does nothing.
        for (int s = 0; s <= info_.getSubbandCount(); ++s) {
            delete subbands_[s].load(std::memory_order_relaxed);
        }
    }
}

std::unique_ptr<TG3PartialQVXTable> TG3PartialQVXTable::create(const TG3ImageInfo& info) {
    std::unique_ptr<TG3PartialQVXTable> table(new (std::nothrow) TG3PartialQVXTable(info));
    if (!table) {
        return nullptr;
    }
    table->subbands_.reset(new (std::nothrow)
                               std::atomic<SubbandRecord*>[info.getSubbandCount() + 1] {});
    if (!table->subbands_) {
        return nullptr;
    }
    return table;
}

const TG3PartialQVXTable::Row* TG3PartialQVXTable::rowOf(int subband, uint32_t index,
                                                         uint16_t* column) const {
    if (!validSubband(info_, subband)) {
        return nullptr;
    }
    const SubbandRecord* record = subbands_[subband].load(std::memory_order_acquire);
    if (record == nullptr) {
        return nullptr;
    }
    const TG3Subband& geometry = info_.getSubband(subband);
    // Zero columns would divide by zero below. With 10 columns, index 23 is column 3 of row 2.
    if (geometry.subblockColumns == 0 ||
        index >= uint64_t{geometry.subblockRows} * geometry.subblockColumns) {
        return nullptr;
    }
    *column = static_cast<uint16_t>(index % geometry.subblockColumns);
    return record->rows[index / geometry.subblockColumns].load(std::memory_order_acquire);
}

int32_t TG3PartialQVXTable::addPosition(const TG3PlaneDesc& desc,
                                        const TG3PlanePositions& positions) {
    if (!validSubband(info_, desc.subband)) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    const TG3Subband& geometry = info_.getSubband(desc.subband);
    // A subband with zero columns has a product of 0 and is refused here for any index, which
    // keeps the divisions below from dividing by zero.
    if (desc.subblock >= uint64_t{geometry.subblockRows} * geometry.subblockColumns) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    SubbandRecord* record = subbands_[desc.subband].load(std::memory_order_relaxed);
    if (record == nullptr) {
        std::unique_ptr<SubbandRecord> fresh(new (std::nothrow)
                                                 SubbandRecord(geometry.subblockRows));
        if (fresh) {
            fresh->rows.reset(new (std::nothrow) std::atomic<Row*>[geometry.subblockRows] {});
        }
        if (!fresh || !fresh->rows) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
        }
        record = fresh.release();
        subbands_[desc.subband].store(record, std::memory_order_release);
    }
    const uint32_t row = desc.subblock / geometry.subblockColumns;
    const uint16_t column = static_cast<uint16_t>(desc.subblock % geometry.subblockColumns);
    Row* rowRecord = record->rows[row].load(std::memory_order_relaxed);
    // The first subblock to arrive in a row sets the position from which lookups walk forward;
    // later ones add only their bit. The subblocks of a row therefore have to arrive in rising
    // column order, or those before firstColumn are not found.
    if (rowRecord == nullptr) {
        std::unique_ptr<Row> fresh(new (std::nothrow) Row);
        if (fresh) {
            fresh->present.reset(new (std::nothrow)
                                     std::atomic<uint8_t>[(geometry.subblockColumns + 7u) / 8u] {});
        }
        if (!fresh || !fresh->present) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
        }
        fresh->positions = positions;
        fresh->firstColumn = column;
        fresh->band = desc.band;
        fresh->plane = desc.plane;
        rowRecord = fresh.release();
        record->rows[row].store(rowRecord, std::memory_order_release);
        ++rowCount_;
    }
    // Column 11 is bit 3 of byte 1. The relaxed order is enough because the plane store asks about
    // a subblock only after its frontier, published with release, has passed it.
    rowRecord->present[column / 8].fetch_or(static_cast<uint8_t>(1u << (column % 8)),
                                            std::memory_order_relaxed);
    return 0;
}

uint32_t TG3PartialQVXTable::countSubblocks(int subband, uint32_t first, uint32_t last) const {
    uint16_t firstColumn = 0;
    const Row* row = rowOf(subband, first, &firstColumn);
    if (row == nullptr || last < first) {
        return 0;
    }
    const TG3Subband& geometry = info_.getSubband(subband);
    // first picks the row and last gives only its column, so both have to lie in the same row:
    // with 10 columns, 23 to 27 looks at columns 3 to 7 of row 2.
    const uint32_t lastColumn =
        std::min<uint32_t>(last % geometry.subblockColumns, geometry.subblockColumns - 1u);
    uint32_t count = 0;
    for (uint32_t column = firstColumn; column <= lastColumn; ++column) {
        if (isPresent(*row, column)) {
            ++count;
        }
    }
    return count;
}

int32_t TG3PartialQVXTable::findPosition(const TG3PlaneDesc& desc, TG3PlaneReader& reader,
                                         bool* found, TG3PlaneDesc* foundDesc,
                                         TG3PlanePositions* positions) {
    *found = false;
    // The cursor belongs to the reader, not to the table, so lookups through different readers do
    // not disturb each other.
    TG3PartialTableCursor* cursor = reader.getCursor();
    if (cursor == nullptr) {
        std::unique_ptr<TG3PartialTableCursor> fresh(new (std::nothrow) TG3PartialTableCursor);
        if (!fresh) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
        }
        cursor = fresh.get();
        reader.setCursor(std::move(fresh));
    }
    uint16_t column = 0;
    const Row* row = rowOf(desc.subband, desc.subblock, &column);
    if (row == nullptr || !isPresent(*row, column)) {
        return 0;
    }
    const TG3Subband& geometry = info_.getSubband(desc.subband);
    const uint32_t rowIndex = desc.subblock / geometry.subblockColumns;
    TG3PlaneDesc candidate{rowIndex * geometry.subblockColumns + row->firstColumn, row->band,
                           desc.subband, row->plane};
    TG3PlanePositions candidatePositions = row->positions;
    // The cursor shortens the walk when it stands in the same row and not beyond the wanted
    // column. With the row's first subblock in column 2 and the cursor in column 6, a request for
    // column 9 starts at 6, and one for column 4 at 2.
    if (cursor->valid && cursor->desc.subband == desc.subband && cursor->row == rowIndex &&
        cursor->column <= column) {
        candidate = cursor->desc;
        candidatePositions = cursor->positions;
    }
    if (candidate.subblock == desc.subblock) {
        *found = true;
        *foundDesc = candidate;
        *positions = candidatePositions;
        return 0;
    }
    // The walk only goes forward, so a start beyond the wanted subblock cannot reach it.
    if (candidate.subblock > desc.subblock) {
        return 0;
    }
    bool reached = false;
    TG3PlaneDesc reachedDesc;
    TG3PlanePositions reachedPositions;
    const int32_t status = reader.findSubblock(candidate, candidatePositions, desc.subblock,
                                               &reached, &reachedDesc, &reachedPositions);
    if (status != 0) {
        return status;
    }
    if (!reached) {
        return 0;
    }
    // The cursor keeps what the walk reached even when that is another subblock, so row and column
    // come from reachedDesc and not from the request. A failed or fruitless walk has returned
    // before this and leaves the old cursor in use.
    cursor->valid = true;
    cursor->desc = reachedDesc;
    cursor->row = static_cast<uint16_t>(reachedDesc.subblock / geometry.subblockColumns);
    cursor->column = static_cast<uint16_t>(reachedDesc.subblock % geometry.subblockColumns);
    cursor->positions = reachedPositions;
    if (reachedDesc.subblock == desc.subblock &&
        notAfter(reachedDesc.band, reachedDesc.plane, desc.band, desc.plane)) {
        *found = true;
        *foundDesc = reachedDesc;
        *positions = reachedPositions;
    }
    return 0;
}

} // namespace Zenvarlabs
