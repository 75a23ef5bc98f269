// Run-length pixel masks: one sorted list of inclusive column runs per scene
// row, with the row operations (union, intersection, gaps) that assemble them
// and 4-connected region labelling over them.
#pragma once

#include "core/ZVIScene.h"
#include "support/ZVStatus.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace Zenvarlabs {

// One run of columns, both ends inclusive.
struct ZVIRun {
    int32_t first;
    int32_t last;
};

// One mask row: a run count followed in the same C-heap block by the runs,
// sorted by first column. Made only by the zv*RunList functions and the
// builder, freed with zvFreeIfNotNull (or owned through ZVIRunListPtr).
class ZVIRunList {
public:
    ZVIRunList() = delete;

    uint32_t getCount() const { return count_; }
    void setCount(uint32_t count) { count_ = count; }

    ZVIRun* getRuns() {
        return reinterpret_cast<ZVIRun*>(reinterpret_cast<unsigned char*>(this) +
                                         sizeof(ZVIRunList));
    }
    const ZVIRun* getRuns() const {
        return reinterpret_cast<const ZVIRun*>(reinterpret_cast<const unsigned char*>(this) +
                                               sizeof(ZVIRunList));
    }
    // The last run; the list must not be empty.
    ZVIRun* lastRun() { return getRuns() + (count_ - 1); }
    const ZVIRun* lastRun() const { return getRuns() + (count_ - 1); }
    // The first run whose last column is at least the column, or the position
    // just past the last run.
    const ZVIRun* findRunEndingAtOrAfter(int32_t column) const;

private:
    uint32_t count_;
};
static_assert(sizeof(ZVIRunList) == sizeof(uint32_t), "runs follow the count directly");
static_assert(alignof(ZVIRun) <= sizeof(uint32_t), "runs stay aligned after the count");

// A new list with room for count runs and its count set to count (the runs are
// not filled); null when it cannot be allocated.
ZVIRunList* zvAllocRunList(uint32_t count);
// Resizes the block to room for that many runs (the count is cut down to it).
// Returns the new block, or null with the old block left untouched.
ZVIRunList* zvReallocRunList(ZVIRunList* list, uint32_t runs);
// A copy of the list; null when the list is null or the copy cannot be made.
ZVIRunList* zvDuplicateRunList(const ZVIRunList* list);
// Merges the overlapping runs of a list sorted by first column, in place.
// Returns the new count (0 for a null slot or list).
uint32_t zvCoalesceRunList(ZVIRunList** slot);
void zvFreeIfNotNull(ZVIRunList* list);

struct ZVIRunListDeleter {
    void operator()(ZVIRunList* list) const { zvFreeIfNotNull(list); }
};
using ZVIRunListPtr = std::unique_ptr<ZVIRunList, ZVIRunListDeleter>;

// The growable work area in which rows are assembled. Growth failures throw
// ZVUtilException with 8 after freeing the block.
class ZVIRunListBuilder {
public:
    static constexpr uint32_t kGrowthStep = 256;

    // Room for 256 runs; throws ZVUtilException (8) when that cannot be had.
    ZVIRunListBuilder();
    ZVIRunListBuilder(const ZVIRunListBuilder&) = delete;
    ZVIRunListBuilder& operator=(const ZVIRunListBuilder&) = delete;

    void clear() { block_->setCount(0); }
    // Grows the room to at least that many runs, in steps of 256.
    void reserve(uint32_t runs);
    void appendRun(int32_t first, int32_t last);
    void appendRunFrom(const ZVIRun* run) { appendRun(run->first, run->last); }
    // Appends every run of the list (none for null); returns their number.
    uint32_t appendRuns(const ZVIRunList* list);
    // Union of two sorted lists (null is empty): overlapping runs are merged,
    // touching runs stay separate.
    void appendUnion(const ZVIRunList* a, const ZVIRunList* b);
    void appendIntersection(const ZVIRunList* a, const ZVIRunList* b);
    // The columns of [first, last] that the list (or null) does not cover.
    void appendGaps(const ZVIRunList* list, int32_t first, int32_t last);

    // The block being built, not a copy.
    const ZVIRunList* getRunList() const { return block_.get(); }
    uint32_t getCapacity() const { return capacity_; }
    // A new list holding a copy of the runs; null when there are none or the
    // copy cannot be allocated.
    ZVIRunList* toRunList() const;

private:
    ZVIRunListPtr block_;
    uint32_t capacity_ = 0;
};

class ZVIMask;

// One int32 per run of every row of a mask, in one block, with a pointer per
// row into it (an empty row points where its values would start). Holds
// region labels and other per-run values.
class ZVIRunValues {
public:
    ZVIRunValues() = default;

    uint32_t getNumRows() const { return numRows_; }
    uint64_t getTotal() const { return total_; }
    int32_t* getRow(uint32_t row) const { return rows_[row]; }
    int32_t* const* getRows() const { return rows_.get(); }
    void clear();

private:
    friend class ZVIMask;
    // Zeroed values shaped after the mask; 8 when an allocation fails.
    [[nodiscard]] ZVStatus allocate(const ZVIMask& mask);

    std::unique_ptr<int32_t[]> values_;
    std::unique_ptr<int32_t*[]> rows_;
    uint32_t numRows_ = 0;
    uint64_t total_ = 0;
};

// Frees what labelRegions or allocRunValues filled in.
void zvFreeRegionLabels(ZVIRunValues* values);

// A whole scene: row r is the scene's row r, columns count from the scene's
// first column. A null row is an empty row.
class ZVIMask {
public:
    ZVIMask() = default;
    ZVIMask(const ZVIMask&) = delete;
    ZVIMask& operator=(const ZVIMask&) = delete;

    // Frees every row, then makes that many empty rows; 8 when the row array
    // cannot be allocated (the mask is then empty).
    [[nodiscard]] ZVStatus reset(uint32_t numRows);
    uint32_t getNumRows() const { return numRows_; }
    // The row's list or null; null for a row outside the mask too.
    const ZVIRunList* getRow(uint32_t row) const;
    // Takes ownership of the list; a list of 0 runs is freed and the row left
    // null. A list for a row outside the mask is freed.
    void setRow(uint32_t row, ZVIRunList* list);
    // Deep copy; 8 when a copy cannot be made (the rows copied so far stay).
    [[nodiscard]] ZVStatus assign(const ZVIMask& other);
    void swap(ZVIMask& other) noexcept;

    bool contains(int32_t row, int32_t column) const;
    // Number of covered pixels.
    double getArea() const;
    // The bounding box of the covered pixels. An empty mask gives INT32_MAX for
    // the first column and row and INT32_MIN for the last.
    void getBounds(ZVIPixelRect* bounds) const;

    // Row-wise union and intersection of two masks; either may be this mask.
    // The result has the larger row count. 8 when the row array, a work area
    // or a row's copy cannot be allocated (the mask then stays as it was).
    [[nodiscard]] ZVStatus unionOf(const ZVIMask& a, const ZVIMask& b);
    [[nodiscard]] ZVStatus intersectionOf(const ZVIMask& a, const ZVIMask& b);

    // Labels the 4-connected regions: one label per run, regions numbered
    // 0, 1, ... in the order of their first run in a row-by-row, left-to-right
    // scan. Runs of one row that touch or overlap are one region.
    [[nodiscard]] ZVStatus labelRegions(ZVIRunValues* labels, uint32_t* labelCount) const;
    // One zeroed value per run; *total receives the number of runs.
    [[nodiscard]] ZVStatus allocRunValues(ZVIRunValues* values, uint64_t* total) const;
    // Writes every row that holds runs as "row: (first => last) ...", with each
    // run's value when values are given.
    void print(std::FILE* out, const ZVIRunValues* values) const;

private:
    [[nodiscard]] ZVStatus combine(const ZVIMask& a, const ZVIMask& b, bool unite);

    std::unique_ptr<ZVIRunListPtr[]> rows_;
    uint32_t numRows_ = 0;
};

// Removes every region of at most maxArea pixels.
[[nodiscard]] ZVStatus zvRemoveSmallRegions(ZVIMask* mask, uint64_t maxArea);

} // namespace Zenvarlabs
