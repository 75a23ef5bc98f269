// Scan fill of one polygon ring into a run mask: an edge table with one list
// per scene row, an active edge list walked row by row, and the runs between
// pairs of crossings united with the mask row (outer ring) or cut out of it
// (hole).
//
// On each row the fill covers the columns between the rounded crossings of
// the ring's edges with the row, both ends included; an edge covers the rows
// from its upper end point to the row above its lower end point. Runs are
// clipped to columns 0 .. numCols - 1 and edges to the scene's rows, so any
// ring, also one reaching beyond the scene, is safe to fill.
#pragma once

#include "core/ZVIMask.h"
#include "support/ZVStatus.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

// One non-horizontal edge of a ring.
struct FillScanEdge {
    // The row just above the edge's lower end point.
    double lastRow = 0.0;
    // The edge's column on the row being filled.
    double x = 0.0;
    // Change of x per row.
    double xStep = 0.0;
    FillScanEdge* next = nullptr;
};

// Every edge of one fill, list heads included, allocated in blocks and freed
// together when the pool goes.
class FillScanEdgePool {
public:
    static constexpr std::size_t kBlockEdges = 256;

    FillScanEdgePool() = default;
    FillScanEdgePool(const FillScanEdgePool&) = delete;
    FillScanEdgePool& operator=(const FillScanEdgePool&) = delete;

    // A new zeroed edge owned by the pool; null when out of memory.
    FillScanEdge* create();
    std::size_t size() const { return count_; }

private:
    std::vector<std::unique_ptr<FillScanEdge[]>> blocks_;
    std::size_t count_ = 0;
};

// Fills one ring given as count points (x, y pairs in scene pixel units at
// the scene's magnification, not closed or closed) into rows 0 .. numRows-1
// of the mask, whose row j is the scene row firstRow + j and whose column 0
// is firstCol. The mask must hold at least numRows rows. Returns 0, 51403
// when out of memory, 51411 when the crossings of a row do not pair up (rows
// filled before stay filled), 3 for a mask with too few rows.
[[nodiscard]] ZVStatus FillScan(int32_t count, const double* points, int32_t firstCol,
                                int32_t firstRow, int32_t numCols, int32_t numRows, bool hole,
                                ZVIMask* mask);

} // namespace Zenvarlabs
