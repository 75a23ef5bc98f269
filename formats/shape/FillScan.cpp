/*
 * Turns a polygon ring into column runs, one scene row at a time. After the argument checks,
 * fillRows rounds the points and files each edge under the first scene row it touches; row by row,
 * edges then move into an active list sorted by x, whose neighbours pair up into runs that are
 * merged into the mask. The lists are linked through the edges themselves, which the pool owns, so
 * moving an edge allocates nothing but an edge can be in just one list at a time.
 */
#include "formats/shape/FillScan.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Zenvarlabs {

// A new block is needed whenever the count is a multiple of 256, so the 257th edge opens the
// second one. Growing blocks_ moves only the block pointers, and edges handed out earlier stay
// where they are. The count rises last, so a failed call leaves it unchanged.
FillScanEdge* FillScanEdgePool::create() {
    const std::size_t inBlock = count_ % kBlockEdges;
    if (inBlock == 0) {
        std::unique_ptr<FillScanEdge[]> block(new (std::nothrow) FillScanEdge[kBlockEdges]);
        if (block == nullptr) {
            return nullptr;
        }
        try {
            blocks_.push_back(std::move(block));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    ++count_;
    return &blocks_.back()[inBlock];
}

namespace {

// Puts the edge after every edge of the list whose x is at most its x.
void insertByX(FillScanEdge* head, FillScanEdge* edge) {
    // The head is a placeholder whose x is not read, so an empty list needs no special case.
    FillScanEdge* at = head;
    while (at->next != nullptr && at->next->x <= edge->x) {
        at = at->next;
    }
    edge->next = at->next;
    at->next = edge;
}

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2. std::round would give -3 and
// treat negative coordinates differently.
double roundHalfUp(double value) {
    return std::floor(value + 0.5);
}

// Collects the runs of one row in order, merging a run that overlaps or
// touches the one before (crossings that round to the same column).
class RowRuns {
public:
    explicit RowRuns(ZVIRunListBuilder& builder) : builder_(builder) { builder_.clear(); }
    void add(int32_t first, int32_t last) {
        // After 3..7, a run 8..10 extends it to 3..10, while 9..10 starts a new one. The maximum
        // keeps the longer end when the new run lies inside the old. Runs must arrive in order of
        // their first column.
        if (pending_ && first <= last_ + 1) {
            last_ = std::max(last_, last);
            return;
        }
        flush();
        first_ = first;
        last_ = last;
        pending_ = true;
    }
    // Must be called after the last add, or the final run never reaches the builder.
    void flush() {
        if (pending_) {
            builder_.appendRun(first_, last_);
            pending_ = false;
        }
    }

private:
    ZVIRunListBuilder& builder_;
    bool pending_ = false;
    int32_t first_ = 0;
    int32_t last_ = 0;
};

[[nodiscard]] ZVStatus outOfMemory() {
    return zvReportStatus(ZVI_STS_Shape_OutOfMemory);
}

// The builder's runs as a new list (null for none); false when it has runs
// and the copy could not be made.
bool takeRuns(const ZVIRunListBuilder& builder, ZVIRunList** list) {
    *list = builder.toRunList();
    // A null list alone is ambiguous, so the builder's count tells an empty row from a failed
    // copy.
    return *list != nullptr || builder.getRunList()->getCount() == 0;
}

[[nodiscard]] ZVStatus fillRows(int32_t count, const double* points, int32_t firstCol,
                                int32_t firstRow, int32_t numCols, int32_t numRows, bool hole,
                                ZVIMask* mask) {
    FillScanEdgePool pool;
    std::vector<FillScanEdge*> table;
    try {
        table.resize(static_cast<std::size_t>(numRows), nullptr);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
    for (FillScanEdge*& head : table) {
        head = pool.create();
        if (head == nullptr) {
            return outOfMemory();
        }
    }

    const double top = firstRow;
    const double bottom = static_cast<double>(firstRow) + numRows; // first row below
    for (int32_t i = 0; i < count; ++i) {
        // Point 0 is joined to the last point, which closes the ring. If the ring already repeats
        // its first point, that edge has equal rows and is dropped below.
        const int32_t previous = i == 0 ? count - 1 : i - 1;
        const double px = roundHalfUp(points[2 * previous]);
        const double py = roundHalfUp(points[2 * previous + 1]);
        const double cx = roundHalfUp(points[2 * i]);
        const double cy = roundHalfUp(points[2 * i + 1]);
        // A horizontal edge would divide by zero in the step, and non-finite values could not be
        // turned into a row index.
        if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(cx) || !std::isfinite(cy) ||
            py == cy) {
            continue;
        }
        double upperX = px, upperY = py, lowerX = cx, lowerY = cy;
        if (cy < py) {
            upperX = cx, upperY = cy, lowerX = px, lowerY = py;
        }
        // An edge from (2,1) to (8,4) has step 2 and last row 3, so it crosses rows 1, 2 and 3 at
        // 2, 4 and 6. Row 4 is left to the edge that continues there, so a vertex passed on the
        // way down is not counted twice.
        const double step = (lowerX - upperX) / (lowerY - upperY);
        const double lastRow = lowerY - 1.0;
        // Edges wholly above or below the scene's rows have no list.
        if (upperY >= bottom || lastRow < top) {
            continue;
        }
        FillScanEdge* edge = pool.create();
        if (edge == nullptr) {
            return outOfMemory();
        }
        edge->lastRow = lastRow;
        edge->xStep = step;
        edge->x = upperX;
        double start = upperY;
        if (start < top) {
            // Starts above the scene: enter it on row 0 where it crosses it.
            edge->x += step * (top - start);
            start = top;
        }
        // The index stays within the table: start is at least top, and edges beginning at or below
        // bottom were skipped.
        insertByX(table[static_cast<std::size_t>(start - top)], edge);
    }

    FillScanEdge* active = pool.create();
    if (active == nullptr) {
        return outOfMemory();
    }
    ZVIRunListBuilder runs;
    ZVIRunListBuilder combined;
    const double lastCol = static_cast<double>(numCols) - 1.0;
    for (int32_t j = 0; j < numRows; ++j) {
        const int32_t row = firstRow + j;
        FillScanEdge* head = table[static_cast<std::size_t>(j)];
        while (FillScanEdge* edge = head->next) {
            // The row list must move on first, as insertByX overwrites edge->next.
            head->next = edge->next;
            insertByX(active, edge);
        }
        if (active->next == nullptr) {
            continue;
        }
        RowRuns rowRuns(runs);
        // Edges are taken two by two: crossings at 2, 5, 9 and 12 fill 2..5 and 9..12. An odd
        // number leaves one without a partner and ends the fill.
        for (FillScanEdge* edge = active->next; edge != nullptr; edge = edge->next->next) {
            if (edge->next == nullptr) {
                return zvReportStatus(ZVI_STS_Shape_FillScanError);
            }
            // Clipped as doubles, before the cast, so far-off crossings cannot overflow an
            // int32_t. With firstCol 100 and 50 columns, crossings at 90.2 and 120.6 give 0..21; a
            // pair wholly outside ends up with first above last and is dropped.
            const double first = std::max(roundHalfUp(edge->x) - firstCol, 0.0);
            const double last = std::min(roundHalfUp(edge->next->x) - firstCol, lastCol);
            if (first <= last) {
                rowRuns.add(static_cast<int32_t>(first), static_cast<int32_t>(last));
            }
        }
        rowRuns.flush();

        const ZVIRunList* existing = mask->getRow(static_cast<uint32_t>(j));
        ZVIRunList* result = nullptr;
        bool made = true;
        if (existing != nullptr && existing->getCount() > 0) {
            combined.clear();
            if (hole) {
                // Cutting is done by keeping what lies in the gaps: a hole 5..8 in a row 0..19
                // leaves 0..4 and 9..19. The gaps must be in combined before runs is cleared to
                // take the result.
                combined.appendGaps(runs.getRunList(), 0, numCols - 1);
                runs.clear();
                runs.appendIntersection(existing, combined.getRunList());
                made = takeRuns(runs, &result);
            } else {
                combined.appendUnion(existing, runs.getRunList());
                made = takeRuns(combined, &result);
            }
            if (!made) {
                return outOfMemory();
            }
            mask->setRow(static_cast<uint32_t>(j), result);
        } else if (!hole) {
            // Only an outer ring gets here; a hole over an empty row has nothing to cut.
            if (!takeRuns(runs, &result)) {
                return outOfMemory();
            }
            mask->setRow(static_cast<uint32_t>(j), result);
        }

        // Edges ending on this row leave; the others step to the next row.
        FillScanEdge* list = active->next;
        // The list is detached and rebuilt because stepping x can change the order: edges of a
        // self-crossing ring swap places, and pairs are right only when sorted.
        active->next = nullptr;
        while (list != nullptr) {
            FillScanEdge* edge = list;
            list = list->next;
            if (roundHalfUp(edge->lastRow) <= row) {
                continue;
            }
            edge->x += edge->xStep;
            insertByX(active, edge);
        }
    }
    return ZVI_STS_Success;
}

} // namespace

ZVStatus FillScan(int32_t count, const double* points, int32_t firstCol, int32_t firstRow,
                  int32_t numCols, int32_t numRows, bool hole, ZVIMask* mask) {
    if (mask == nullptr || (count > 0 && points == nullptr)) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (count < 0 || numCols < 0 || numRows < 0 ||
        mask->getNumRows() < static_cast<uint32_t>(numRows)) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    // A single point makes no edge. Two points do pass: their edge is entered twice, and each row
    // gets the one column where it crosses.
    if (count < 2 || numRows == 0 || numCols == 0) {
        return ZVI_STS_Success;
    }
    try {
        return fillRows(count, points, firstCol, firstRow, numCols, numRows, hole, mask);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

} // namespace Zenvarlabs
