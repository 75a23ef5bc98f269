/*
 * Does the work behind run-length pixel masks: storing rows of column runs, assembling them,
 * combining whole masks and finding connected regions. Rows are put together in a reusable builder
 * block, copied out at their exact size and handed to a mask, which owns them from then on. Union
 * and intersection of masks fill a separate result that is swapped in at the end. Region labelling
 * keeps one value per run, addressed by row and run position, so labels fit a mask only while its
 * runs stay unchanged. Removing small regions builds on those labels. Builder failures travel as
 * exceptions and become status codes at the mask level.
 */
#include "core/ZVIMask.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace Zenvarlabs {

namespace {

// Bytes of a list block with room for that many runs.
std::size_t runListBytes(uint32_t runs) {
    // The header is 4 bytes and a run 8, so a list of 3 runs takes 4 + 3 * 8 = 28 bytes.
    return sizeof(ZVIRunList) + static_cast<std::size_t>(runs) * sizeof(ZVIRun);
}

// Makes a null row and a list of 0 runs look the same to the loops below.
uint32_t countOf(const ZVIRunList* list) {
    return list == nullptr ? 0 : list->getCount();
}

// Stores a row made from `expected` runs; a copy that could not be made is an
// allocation failure rather than a silently emptied row.
void storeRow(ZVIMask* mask, uint32_t row, ZVIRunList* list, uint32_t expected) {
    // Null has two meanings here: nothing to store, or a copy that failed. The expected count
    // tells them apart, and throwing before setRow leaves the old row in place.
    if (list == nullptr && expected != 0) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    mask->setRow(row, list);
}

// The builder's runs as the mask's row (null when it holds none).
void storeBuilt(ZVIMask* mask, uint32_t row, const ZVIRunListBuilder& builder) {
    // toRunList gives null for an empty builder as well as for a failed copy, so the builder's own
    // count is passed along to settle which it was.
    storeRow(mask, row, builder.toRunList(), builder.getRunList()->getCount());
}

// Union-find over region labels; the smaller root always wins, so the root of a
// region is the first label given to it.
class LabelForest {
public:
    // A new label equals its index in parent_ and starts as its own parent, that is, as the root
    // of a region of one.
    [[nodiscard]] int32_t makeLabel() {
        if (parent_.size() == parent_.capacity()) {
            parent_.reserve(parent_.size() + ZVIRunListBuilder::kGrowthStep);
        }
        const auto label = static_cast<int32_t>(parent_.size());
        parent_.push_back(label);
        return label;
    }

    // Ends because a parent is never larger than its label: labels start as their own parent and
    // are later only pointed at a smaller or equal root.
    [[nodiscard]] int32_t find(int32_t label) const {
        while (parent_[label] != label) {
            label = parent_[label];
        }
        return label;
    }

    // Joins the regions of a and b; returns the surviving (smaller) root.
    [[nodiscard]] int32_t join(int32_t a, int32_t b) {
        // With 2 pointing at 1 and 0 on its own, join(2, 0) finds the roots 1 and 0, keeps 0, and
        // leaves both 2 and 1 pointing straight at 0.
        const int32_t root = std::min(find(a), find(b));
        compress(a, root);
        compress(b, root);
        return root;
    }

    // Replaces every label by its region number, regions numbered in the order
    // of their roots; returns the number of regions.
    uint32_t renumber(std::vector<int32_t>* regionOf) const {
        regionOf->assign(parent_.size(), 0);
        uint32_t regions = 0;
        for (std::size_t label = 0; label < parent_.size(); ++label) {
            // A root is never larger than its label, so the region number of the root has been set
            // by the time a later member reads it. Parents 0, 0, 2, 2 give regions 0, 0, 1, 1 and
            // the result 2.
            const int32_t root = find(static_cast<int32_t>(label));
            if (root == static_cast<int32_t>(label)) {
                (*regionOf)[label] = static_cast<int32_t>(regions++);
            } else {
                (*regionOf)[label] = (*regionOf)[root];
            }
        }
        return regions;
    }

private:
    void compress(int32_t label, int32_t root) {
        while (parent_[label] != label) {
            // The next step is saved first, since the following line overwrites the link being
            // walked.
            const int32_t next = parent_[label];
            parent_[label] = root;
            label = next;
        }
        // The loop stops at the old root; repointing it is what really merges the two regions,
        // while the loop only shortens the path.
        parent_[label] = root;
    }

    std::vector<int32_t> parent_;
};

} // namespace

// ---------------------------------------------------------------------------
// Run lists

const ZVIRun* ZVIRunList::findRunEndingAtOrAfter(int32_t column) const {
    const ZVIRun* run = getRuns();
    const ZVIRun* end = run + count_;
    // Relies on the runs' last columns rising along the list. For runs 2..4 and 8..9, column 5
    // gives the second run and column 10 gives the end position, which must not be read.
    while (run != end && run->last < column) {
        ++run;
    }
    return run;
}

ZVIRunList* zvAllocRunList(uint32_t count) {
    // The C heap is used so that zvReallocRunList can resize the block and zvFreeIfNotNull can
    // free it; memory from new would not fit either.
    auto* list = static_cast<ZVIRunList*>(std::malloc(runListBytes(count)));
    if (list != nullptr) {
        list->setCount(count);
    }
    return list;
}

ZVIRunList* zvReallocRunList(ZVIRunList* list, uint32_t runs) {
    if (list == nullptr) {
        ZVIRunList* fresh = zvAllocRunList(runs);
        if (fresh != nullptr) {
            // zvAllocRunList sets the count to the full room, but nothing has been filled in yet,
            // so a list started here begins empty.
            fresh->setCount(0);
        }
        return fresh;
    }
    // On success the old pointer is dead even if the address happens to be the same; on failure
    // the caller still owns the old block.
    auto* grown = static_cast<ZVIRunList*>(std::realloc(list, runListBytes(runs)));
    // Growing keeps the count, while cutting a list of 5 runs to room for 3 leaves a count of 3.
    if (grown != nullptr && grown->getCount() > runs) {
        grown->setCount(runs);
    }
    return grown;
}

ZVIRunList* zvDuplicateRunList(const ZVIRunList* list) {
    if (list == nullptr) {
        return nullptr;
    }
    ZVIRunList* copy = zvAllocRunList(list->getCount());
    // A list of 0 runs yields a real block with count 0, so null for a non-null source means just
    // one thing: the allocation failed.
    if (copy != nullptr && list->getCount() != 0) {
        std::memcpy(copy->getRuns(), list->getRuns(), list->getCount() * sizeof(ZVIRun));
    }
    return copy;
}

uint32_t zvCoalesceRunList(ZVIRunList** slot) {
    if (slot == nullptr || *slot == nullptr) {
        return 0;
    }
    ZVIRunList* list = *slot;
    const uint32_t count = list->getCount();
    if (count == 0) {
        return 0;
    }
    ZVIRun* runs = list->getRuns();
    uint32_t kept = 0;
    for (uint32_t i = 1; i < count; ++i) {
        // The comparison is strict, so touching runs stay apart: 1..3 and 4..6 remain two runs,
        // while 1..3 and 3..6 become 1..6. The write position kept stays below i, so no unread run
        // is overwritten.
        if (runs[kept].last < runs[i].first) {
            runs[++kept] = runs[i];
        } else {
            // The larger end is needed for nested runs: 1..9 followed by 2..4 must still end at 9.
            runs[kept].last = std::max(runs[kept].last, runs[i].last);
        }
    }
    // Just the count drops; the block keeps its size and the slot its pointer.
    list->setCount(kept + 1);
    return kept + 1;
}

void zvFreeIfNotNull(ZVIRunList* list) {
    if (list != nullptr) {
        std::free(list);
    }
}

// ---------------------------------------------------------------------------
// Builder

ZVIRunListBuilder::ZVIRunListBuilder() : block_(zvAllocRunList(kGrowthStep)) {
    if (!block_) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    capacity_ = kGrowthStep;
    // The allocation left the count at 256, which would pass unfilled runs off as content.
    block_->setCount(0);
}

void ZVIRunListBuilder::reserve(uint32_t runs) {
    if (runs <= capacity_) {
        return;
    }
    // Rounds up to a multiple of 256: for 257 runs, (257 + 255) / 256 * 256 = 512. The sum is
    // 64-bit because it would wrap for counts near the top of the uint32 range.
    const uint64_t rounded =
        (static_cast<uint64_t>(runs) + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
    // Counts above 4294967040 round up to 4294967296, one more than a 32-bit run count can hold.
    if (rounded > std::numeric_limits<uint32_t>::max()) {
        block_.reset();
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    ZVIRunList* grown = zvReallocRunList(block_.get(), static_cast<uint32_t>(rounded));
    if (grown == nullptr) {
        // A failed realloc leaves the old block alive and still owned here, so it is freed at this
        // point.
        block_.reset();
        capacity_ = 0;
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    // zvReallocRunList freed or kept the old block; only the pointer is given up.
    (void)block_.release();
    // Without the release above, this reset would free the old address, which may be the very
    // block that was just grown.
    block_.reset(grown);
    capacity_ = static_cast<uint32_t>(rounded);
}

// Stores the run as given, without sorting or merging; the order of the row is up to the caller.
// The append methods below all end up here.
void ZVIRunListBuilder::appendRun(int32_t first, int32_t last) {
    if (!block_) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    const uint32_t count = block_->getCount();
    // Past this count, count + 1 would wrap to 0, reserve would accept it, and the write would
    // land outside the block.
    if (count == std::numeric_limits<uint32_t>::max()) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    reserve(count + 1);
    // The runs are looked up after reserve, because growing may have moved the block.
    block_->getRuns()[count] = ZVIRun{first, last};
    block_->setCount(count + 1);
}

// The list must not be the builder's own block, since growth may move that block and leave the
// list pointer dangling.
uint32_t ZVIRunListBuilder::appendRuns(const ZVIRunList* list) {
    const uint32_t count = countOf(list);
    for (uint32_t i = 0; i < count; ++i) {
        appendRunFrom(list->getRuns() + i);
    }
    return count;
}

// Merges the two lists by first column while holding one open run, which is written out once the
// next run starts beyond its end. For A = 1..5, 10..12 and B = 4..7, 8..9 the open run grows to
// 1..7, and the result is 1..7, 8..9, 10..12.
void ZVIRunListBuilder::appendUnion(const ZVIRunList* a, const ZVIRunList* b) {
    const uint32_t countA = countOf(a);
    const uint32_t countB = countOf(b);
    if (countA == 0 && countB == 0) {
        return;
    }
    const ZVIRun* runsA = countA != 0 ? a->getRuns() : nullptr;
    const ZVIRun* runsB = countB != 0 ? b->getRuns() : nullptr;
    uint32_t i = 0;
    uint32_t j = 0;
    bool currentFromA = countB == 0 || (countA != 0 && runsA[0].first <= runsB[0].first);
    ZVIRun current = currentFromA ? runsA[i++] : runsB[j++];

    auto absorb = [&](const ZVIRun& next, bool nextFromA) {
        // A gap-free neighbour still counts as separate, as in zvCoalesceRunList; labelRegions
        // links such runs itself.
        if (current.last < next.first) {
            appendRun(current.first, current.last);
            current = next;
            currentFromA = nextFromA;
        } else {
            current.last = std::max(current.last, next.last);
        }
    };
    while (i < countA && j < countB) {
        // On equal starts the list that opened the current run goes first. The two runs overlap
        // either way, so the merged columns are the same.
        const bool takeA =
            runsA[i].first < runsB[j].first || (runsA[i].first == runsB[j].first && currentFromA);
        if (takeA) {
            absorb(runsA[i++], true);
        } else {
            absorb(runsB[j++], false);
        }
    }
    while (i < countA) {
        absorb(runsA[i++], true);
    }
    while (j < countB) {
        absorb(runsB[j++], false);
    }
    // absorb writes a run only when a later one replaces it, so the last open run is still pending
    // here.
    appendRun(current.first, current.last);
}

void ZVIRunListBuilder::appendIntersection(const ZVIRunList* a, const ZVIRunList* b) {
    const uint32_t countA = countOf(a);
    const uint32_t countB = countOf(b);
    uint32_t i = 0;
    uint32_t j = 0;
    while (i < countA && j < countB) {
        const ZVIRun& runA = a->getRuns()[i];
        const ZVIRun& runB = b->getRuns()[j];
        const int32_t lo = std::max(runA.first, runB.first);
        const int32_t hi = std::min(runA.last, runB.last);
        // For runs that do not meet, hi falls below lo and nothing is written; the steps below
        // still drop the run that ends first.
        if (hi >= lo) {
            appendRun(lo, hi);
        }
        // Only a run ending at hi is used up; the other may reach into the next one. With A = 0..9
        // and B = 2..3, 8..12 this gives 2..3, then 8..9 from the same A run. Equal ends advance
        // both lists.
        if (runA.last == hi) {
            ++i;
        }
        if (runB.last == hi) {
            ++j;
        }
    }
}

void ZVIRunListBuilder::appendGaps(const ZVIRunList* list, int32_t first, int32_t last) {
    // 64-bit so that runs at the ends of the int32 range do not wrap.
    int64_t from = first;
    const int64_t to = last;
    const uint32_t count = countOf(list);
    for (uint32_t i = 0; i < count; ++i) {
        // The window is used up, so the remaining runs cannot leave a gap inside it. A window
        // given with last below first adds nothing.
        if (to < from) {
            return;
        }
        const ZVIRun& run = list->getRuns()[i];
        // The window 0..9 with runs 2..3 and 6..7 gives the gaps 0..1, 4..5 and, after the loop,
        // 8..9.
        if (from < run.first) {
            appendRun(static_cast<int32_t>(from),
                      static_cast<int32_t>(std::min<int64_t>(to, int64_t{run.first} - 1)));
        }
        // Taking the maximum keeps from in place when a run lies before the window or inside a run
        // already passed.
        from = std::max<int64_t>(from, int64_t{run.last} + 1);
    }
    if (to >= from) {
        appendRun(static_cast<int32_t>(from), static_cast<int32_t>(to));
    }
}

ZVIRunList* ZVIRunListBuilder::toRunList() const {
    if (!block_ || block_->getCount() == 0) {
        return nullptr;
    }
    return zvDuplicateRunList(block_.get());
}

// ---------------------------------------------------------------------------
// Per-run values

void ZVIRunValues::clear() {
    values_.reset();
    rows_.reset();
    numRows_ = 0;
    total_ = 0;
}

ZVStatus ZVIRunValues::allocate(const ZVIMask& mask) {
    // Old contents go first, so a failed allocation leaves the object empty rather than shaped
    // after an earlier mask.
    clear();
    uint64_t total = 0;
    for (uint32_t row = 0; row < mask.getNumRows(); ++row) {
        total += countOf(mask.getRow(row));
    }
    // Keeps the byte size of the value block, 4 per run, within size_t.
    if (total > std::numeric_limits<std::size_t>::max() / sizeof(int32_t)) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    std::unique_ptr<int32_t[]> values(new (std::nothrow) int32_t[total]());
    std::unique_ptr<int32_t*[]> rows(new (std::nothrow) int32_t*[mask.getNumRows() + 1u]);
    if (!values || !rows) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    int32_t* next = values.get();
    for (uint32_t row = 0; row < mask.getNumRows(); ++row) {
        // Rows of 2, 0 and 3 runs start at offsets 0, 2 and 2 of a block of 5 values; the empty
        // row shares its start with the row after it.
        rows[row] = next;
        next += countOf(mask.getRow(row));
    }
    // Moving the owner does not move the block, so the row pointers computed above stay valid.
    values_ = std::move(values);
    rows_ = std::move(rows);
    numRows_ = mask.getNumRows();
    total_ = total;
    return ZVI_STS_Success;
}

void zvFreeRegionLabels(ZVIRunValues* values) {
    if (values != nullptr) {
        values->clear();
    }
}

// ---------------------------------------------------------------------------
// Masks

ZVStatus ZVIMask::reset(uint32_t numRows) {
    rows_.reset();
    // Set to 0 before the allocation, so that a failure leaves a row count that matches the
    // missing array.
    numRows_ = 0;
    if (numRows == 0) {
        return ZVI_STS_Success;
    }
    rows_.reset(new (std::nothrow) ZVIRunListPtr[numRows]);
    if (!rows_) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    numRows_ = numRows;
    return ZVI_STS_Success;
}

const ZVIRunList* ZVIMask::getRow(uint32_t row) const {
    return row < numRows_ ? rows_[row].get() : nullptr;
}

void ZVIMask::setRow(uint32_t row, ZVIRunList* list) {
    // Ownership is taken before the checks, so each early exit frees the list. The list must not
    // already belong to a row, or two owners would free it.
    ZVIRunListPtr owned(list);
    if (row >= numRows_) {
        return;
    }
    // Keeps empty rows in one form, null.
    if (owned && owned->getCount() == 0) {
        owned.reset();
    }
    rows_[row] = std::move(owned);
}

ZVStatus ZVIMask::assign(const ZVIMask& other) {
    // Without this check, reset would free the rows about to be copied.
    if (&other == this) {
        return ZVI_STS_Success;
    }
    const ZVStatus status = reset(other.numRows_);
    if (status != ZVI_STS_Success) {
        return status;
    }
    for (uint32_t row = 0; row < numRows_; ++row) {
        const ZVIRunList* source = other.rows_[row].get();
        if (source == nullptr) {
            continue;
        }
        // A list of 0 runs is copied as such.
        ZVIRunListPtr copy(zvDuplicateRunList(source));
        if (!copy) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        rows_[row] = std::move(copy);
    }
    return ZVI_STS_Success;
}

void ZVIMask::swap(ZVIMask& other) noexcept {
    std::swap(rows_, other.rows_);
    std::swap(numRows_, other.numRows_);
}

bool ZVIMask::contains(int32_t row, int32_t column) const {
    // The sign is tested before the cast, which would turn -1 into a very large row number.
    if (row < 0 || static_cast<uint32_t>(row) >= numRows_) {
        return false;
    }
    const ZVIRunList* list = rows_[row].get();
    const uint32_t count = countOf(list);
    // Runs are sorted by first column, so the scan can stop at the first run that starts right of
    // the column.
    for (uint32_t i = 0; i < count && column >= list->getRuns()[i].first; ++i) {
        if (list->getRuns()[i].last >= column) {
            return true;
        }
    }
    return false;
}

double ZVIMask::getArea() const {
    double area = 0.0;
    for (uint32_t row = 0; row < numRows_; ++row) {
        const ZVIRunList* list = rows_[row].get();
        for (uint32_t i = 0; i < countOf(list); ++i) {
            const ZVIRun& run = list->getRuns()[i];
            // The subtraction is 64-bit: a run over the whole int32 range covers 4294967296
            // columns.
            area += static_cast<double>(int64_t{run.last} - run.first + 1);
        }
    }
    return area;
}

void ZVIMask::getBounds(ZVIPixelRect* bounds) const {
    ZVIPixelRect box{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
                     std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
    for (uint32_t row = 0; row < numRows_; ++row) {
        const ZVIRunList* list = rows_[row].get();
        if (countOf(list) == 0) {
            continue;
        }
        const auto rowIndex = static_cast<int32_t>(row);
        box.firstRow = std::min(box.firstRow, rowIndex);
        box.lastRow = std::max(box.lastRow, rowIndex);
        // Only the outer runs of a row are read, so the box relies on runs sorted by column with
        // the last one reaching furthest right.
        box.firstCol = std::min(box.firstCol, list->getRuns()[0].first);
        box.lastCol = std::max(box.lastCol, list->lastRun()->last);
    }
    if (bounds != nullptr) {
        *bounds = box;
    }
}

ZVStatus ZVIMask::combine(const ZVIMask& a, const ZVIMask& b, bool unite) {
    // Built aside so that either input may be this mask.
    ZVIMask result;
    const uint32_t common = std::min(a.numRows_, b.numRows_);
    const ZVIMask& longer = a.numRows_ >= b.numRows_ ? a : b;
    ZVStatus status = result.reset(longer.numRows_);
    if (status != ZVI_STS_Success) {
        return status;
    }
    try {
        ZVIRunListBuilder builder;
        for (uint32_t row = 0; row < common; ++row) {
            const ZVIRunList* rowA = a.getRow(row);
            const ZVIRunList* rowB = b.getRow(row);
            // Rows empty on either side skip the builder. An intersection then leaves the fresh
            // null row as it is.
            if (countOf(rowA) != 0 && countOf(rowB) != 0) {
                // Resets only the count, so one block serves row after row without a new
                // allocation.
                builder.clear();
                if (unite) {
                    builder.appendUnion(rowA, rowB);
                } else {
                    builder.appendIntersection(rowA, rowB);
                }
                storeBuilt(&result, row, builder);
            } else if (unite) {
                // One row alone (or none) is its own union.
                const ZVIRunList* present = countOf(rowA) != 0 ? rowA : rowB;
                // With both rows empty, present may be null; the expected count is then 0 and no
                // failure is raised.
                storeRow(&result, row, zvDuplicateRunList(present), countOf(present));
            }
        }
        // Past the shorter mask a union copies the longer one's rows and an
        // intersection stays empty.
        for (uint32_t row = common; unite && row < longer.numRows_; ++row) {
            const ZVIRunList* source = longer.getRow(row);
            storeRow(&result, row, zvDuplicateRunList(source), countOf(source));
        }
    } catch (const ZVUtilException& e) {
        // The partly filled result is dropped here, and this mask has not been touched yet.
        return zvReportStatus(e.getCode());
    }
    // The old rows move into result and are freed when it goes out of scope.
    swap(result);
    return ZVI_STS_Success;
}

ZVStatus ZVIMask::unionOf(const ZVIMask& a, const ZVIMask& b) {
    return combine(a, b, true);
}

ZVStatus ZVIMask::intersectionOf(const ZVIMask& a, const ZVIMask& b) {
    return combine(a, b, false);
}

ZVStatus ZVIMask::allocRunValues(ZVIRunValues* values, uint64_t* total) const {
    if (values == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    const ZVStatus status = values->allocate(*this);
    if (total != nullptr) {
        *total = status == ZVI_STS_Success ? values->getTotal() : 0;
    }
    return status;
}

// The first pass gives each run a provisional label, taken from an overlapping run above or newly
// made, and joins labels whenever a run connects regions. The second pass turns them into region
// numbers. For runs 0..1 and 4..5 above a run 0..5, labels 0 and 1 are made, the lower run takes 0
// and joins 1 to it, and one region remains.
ZVStatus ZVIMask::labelRegions(ZVIRunValues* labels, uint32_t* labelCount) const {
    if (labels == nullptr || labelCount == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    *labelCount = 0;
    ZVStatus status = labels->allocate(*this);
    if (status != ZVI_STS_Success) {
        return status;
    }
    try {
        LabelForest forest;
        for (uint32_t row = 0; row < numRows_; ++row) {
            const ZVIRunList* list = rows_[row].get();
            const uint32_t count = countOf(list);
            int32_t* rowLabels = labels->getRow(row);
            const ZVIRunList* above = row > 0 ? rows_[row - 1].get() : nullptr;
            const uint32_t aboveCount = countOf(above);
            int32_t* aboveLabels = row > 0 ? labels->getRow(row - 1) : nullptr;
            uint32_t aboveStart = 0;
            // The run of this row reaching furthest right so far: a run that
            // touches or overlaps it is a horizontal neighbour.
            int64_t reach = std::numeric_limits<int64_t>::min();
            uint32_t reachRun = 0;
            for (uint32_t k = 0; k < count; ++k) {
                const ZVIRun& run = list->getRuns()[k];
                // Runs above that end before this one starts cannot meet later runs either, since
                // those start no further left. The position therefore carries over from run to
                // run.
                while (aboveStart < aboveCount && above->getRuns()[aboveStart].last < run.first) {
                    ++aboveStart;
                }
                bool labelled = false;
                for (uint32_t u = aboveStart;
                     u < aboveCount && above->getRuns()[u].first <= run.last; ++u) {
                    // Needed when runs above overlap: with 0..9 and 2..3 above a run 5..6, the
                    // scan starts at 0..9 and must pass over 2..3.
                    if (above->getRuns()[u].last < run.first) {
                        continue;
                    }
                    if (!labelled) {
                        // The label need not be a root; the forest resolves it when labels are
                        // joined or renumbered.
                        rowLabels[k] = aboveLabels[u];
                        labelled = true;
                    } else {
                        const int32_t root = forest.join(aboveLabels[u], rowLabels[k]);
                        // Writing the root back shortens the search the next time these labels are
                        // looked up.
                        aboveLabels[u] = root;
                        rowLabels[k] = root;
                    }
                }
                if (!labelled) {
                    rowLabels[k] = forest.makeLabel();
                }
                // Run 4..6 after 0..3 satisfies 4 <= 3 + 1 and is linked, as unions leave touching
                // runs separate. For k = 0 there is nothing to the left.
                if (k > 0 && int64_t{run.first} <= reach + 1) {
                    const int32_t root = forest.join(rowLabels[reachRun], rowLabels[k]);
                    rowLabels[reachRun] = root;
                    rowLabels[k] = root;
                }
                // The furthest-reaching run is not always the previous one: after 0..9 and 2..3, a
                // run 8..12 has to be compared with column 9, not 3.
                if (run.last > reach) {
                    reach = run.last;
                    reachRun = k;
                }
            }
        }
        std::vector<int32_t> regionOf;
        *labelCount = forest.renumber(&regionOf);
        for (uint32_t row = 0; row < numRows_; ++row) {
            int32_t* rowLabels = labels->getRow(row);
            for (uint32_t k = 0; k < countOf(rows_[row].get()); ++k) {
                // The provisional label serves as index into the table and is replaced by its
                // region number.
                rowLabels[k] = regionOf[rowLabels[k]];
            }
        }
    } catch (const std::bad_alloc&) {
        // Provisional labels must not reach the caller as if they were region numbers.
        labels->clear();
        *labelCount = 0;
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

void ZVIMask::print(std::FILE* out, const ZVIRunValues* values) const {
    if (out == nullptr) {
        return;
    }
    for (uint32_t row = 0; row < numRows_; ++row) {
        const ZVIRunList* list = rows_[row].get();
        const uint32_t count = countOf(list);
        if (count == 0) {
            continue;
        }
        std::fprintf(out, "%d:", static_cast<int>(row));
        for (uint32_t k = 0; k < count; ++k) {
            const ZVIRun& run = list->getRuns()[k];
            if (values != nullptr) {
                // The values must have been made for this mask in its present shape, since row and
                // run position index them without a check.
                std::fprintf(out, " (%d => %d (%d))", run.first, run.last, values->getRow(row)[k]);
            } else {
                std::fprintf(out, " (%d => %d)", run.first, run.last);
            }
        }
        std::fprintf(out, "\n");
    }
}

ZVStatus zvRemoveSmallRegions(ZVIMask* mask, uint64_t maxArea) {
    if (mask == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    ZVIRunValues labels;
    uint32_t regions = 0;
    ZVStatus status = mask->labelRegions(&labels, &regions);
    if (status != ZVI_STS_Success) {
        return status;
    }
    // An empty mask has 0 regions; a zero-length new still returns a non-null pointer, so it is
    // not taken for a failure.
    std::unique_ptr<uint64_t[]> areas(new (std::nothrow) uint64_t[regions]());
    if (!areas) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    const uint32_t numRows = mask->getNumRows();
    for (uint32_t row = 0; row < numRows; ++row) {
        const ZVIRunList* list = mask->getRow(row);
        for (uint32_t k = 0; k < countOf(list); ++k) {
            uint64_t& area = areas[labels.getRow(row)[k]];
            // Once an area exceeds maxArea its region is certain to stay, so further runs need not
            // be added. With maxArea 10, runs of 4 and 8 pixels give 12 and the region is kept;
            // one of exactly 10 is removed.
            if (area <= maxArea) {
                const ZVIRun& run = list->getRuns()[k];
                area += static_cast<uint64_t>(int64_t{run.last} - run.first + 1);
            }
        }
    }
    try {
        ZVIRunListBuilder builder;
        for (uint32_t row = 0; row < numRows; ++row) {
            const ZVIRunList* list = mask->getRow(row);
            const uint32_t count = countOf(list);
            if (count == 0) {
                continue;
            }
            builder.clear();
            for (uint32_t k = 0; k < count; ++k) {
                // The labels still match here, because a row is replaced only after all its runs
                // have been looked up.
                if (areas[labels.getRow(row)[k]] > maxArea) {
                    builder.appendRunFrom(list->getRuns() + k);
                }
            }
            // Runs are only ever dropped, so an equal count means an unchanged row, which saves a
            // copy. A row that loses all its runs becomes null.
            if (builder.getRunList()->getCount() != count) {
                storeBuilt(mask, row, builder);
            }
        }
    } catch (const ZVUtilException& e) {
        // Rows rewritten before the failure stay rewritten.
        return zvReportStatus(e.getCode());
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
