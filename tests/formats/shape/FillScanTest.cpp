// The polygon scan fill: exact run tables for the worked examples (square,
// hole, rings reaching beyond the scene, crossings on the right edge), the
// unpaired-crossing failure, and the rasterizer's walk over OGR geometries.
#include "formats/shape/FillScan.h"
#include "core/ZVIMask.h"
#include "formats/shape/ZVIShapeRasterizer.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>
#include <ogr_geometry.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using Runs = std::vector<std::pair<int32_t, int32_t>>;
using RowTable = std::map<uint32_t, Runs>;

// Every non-empty row of the mask as its runs.
RowTable rowsOf(const ZVIMask& mask) {
    RowTable table;
    for (uint32_t r = 0; r < mask.getNumRows(); ++r) {
        const ZVIRunList* row = mask.getRow(r);
        if (row == nullptr || row->getCount() == 0) {
            continue;
        }
        for (uint32_t i = 0; i < row->getCount(); ++i) {
            table[r].emplace_back(row->getRuns()[i].first, row->getRuns()[i].last);
        }
    }
    return table;
}

RowTable sameRuns(uint32_t first, uint32_t last, const Runs& runs) {
    RowTable table;
    for (uint32_t r = first; r <= last; ++r) {
        table[r] = runs;
    }
    return table;
}

struct Ring {
    std::vector<double> points; // x, y pairs
    bool hole;
};

struct FillCase {
    const char* name;
    std::vector<Ring> rings;
    int32_t firstCol, firstRow, numCols, numRows;
    RowTable expected;
};

class FillScanTable : public testing::TestWithParam<FillCase> {};

TEST_P(FillScanTable, FillsExactlyTheExpectedRuns) {
    const FillCase& c = GetParam();
    ZVIMask mask;
    ASSERT_EQ(mask.reset(static_cast<uint32_t>(c.numRows)), 0);
    for (const Ring& ring : c.rings) {
        ASSERT_EQ(FillScan(static_cast<int32_t>(ring.points.size() / 2), ring.points.data(),
                           c.firstCol, c.firstRow, c.numCols, c.numRows, ring.hole, &mask),
                  0);
    }
    EXPECT_EQ(rowsOf(mask), c.expected);
}

RowTable holeTable() {
    RowTable table = sameRuns(0, 9, {{0, 10}});
    for (uint32_t r = 3; r <= 6; ++r) {
        table[r] = {{0, 2}, {8, 10}};
    }
    return table;
}

RowTable twoSquaresTable() {
    RowTable table = sameRuns(0, 3, {{0, 4}});
    for (uint32_t r = 2; r <= 3; ++r) {
        table[r] = {{0, 6}};
    }
    for (uint32_t r = 4; r <= 5; ++r) {
        table[r] = {{2, 6}};
    }
    return table;
}

const FillCase kFillCases[] = {
    // Rows 1 to 4 hold 2..6; row 5, the lower edge, stays empty.
    {"Square", {{{2, 1, 6, 1, 6, 5, 2, 5}, false}}, 0, 0, 10, 8, sameRuns(1, 4, {{2, 6}})},
    // The same ring closed (first point repeated) fills the same.
    {"ClosedSquare",
     {{{2, 1, 6, 1, 6, 5, 2, 5, 2, 1}, false}},
     0,
     0,
     10,
     8,
     sameRuns(1, 4, {{2, 6}})},
    {"Hole",
     {{{0, 0, 10, 0, 10, 10, 0, 10}, false}, {{3, 3, 7, 3, 7, 7, 3, 7}, true}},
     0,
     0,
     12,
     12,
     holeTable()},
    // A hole with nothing under it leaves the rows empty.
    {"HoleAlone", {{{3, 3, 7, 3, 7, 7, 3, 7}, true}}, 0, 0, 12, 12, {}},
    // Coordinates are absolute: the scene's first column and row shift them.
    {"SceneOffset",
     {{{98, 48, 104, 48, 104, 53, 98, 53}, false}},
     100,
     50,
     10,
     10,
     sameRuns(0, 2, {{0, 4}})},
    // A ring far beyond every side is clipped to the scene: no row outside
    // the table, no run past the last column.
    {"BeyondEverySide",
     {{{-5, -5, 20, -5, 20, 20, -5, 20}, false}},
     0,
     0,
     10,
     8,
     sameRuns(0, 7, {{0, 9}})},
    // A crossing exactly on the right edge rounds to column numCols: cut.
    {"RightEdge", {{{0, 0, 10, 0, 10, 3, 0, 3}, false}}, 0, 0, 10, 3, sameRuns(0, 2, {{0, 9}})},
    // Edges starting above the scene enter on row 0 at their crossing.
    {"TriangleFromAbove",
     {{{0, -4, 8, 4, 0, 4}, false}},
     0,
     0,
     10,
     6,
     {{0, {{0, 4}}}, {1, {{0, 5}}}, {2, {{0, 6}}}, {3, {{0, 7}}}}},
    // Overlapping outer rings unite.
    {"TwoSquares",
     {{{0, 0, 4, 0, 4, 4, 0, 4}, false}, {{2, 2, 6, 2, 6, 6, 2, 6}, false}},
     0,
     0,
     8,
     8,
     twoSquaresTable()},
    // Rounding: 1.4 -> 1, 1.5 -> 2, both ends included.
    {"Rounding",
     {{{1.4, 0.5, 5.5, 0.5, 5.5, 2.4, 1.4, 2.4}, false}},
     0,
     0,
     8,
     4,
     sameRuns(1, 1, {{1, 6}})},
};

INSTANTIATE_TEST_SUITE_P(Examples, FillScanTable, testing::ValuesIn(kFillCases),
                         [](const testing::TestParamInfo<FillCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(FillScan, UnpairedCrossingFailsAndKeepsTheRowsFilledBefore) {
    // The edges of the unknown point are dropped, leaving one edge alone on
    // rows 4 and 5.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> points = {0, 0, 4, 0, 4, 6, nan, nan, 0, 4};
    ZVIMask mask;
    ASSERT_EQ(mask.reset(8), 0);
    EXPECT_EQ(FillScan(5, points.data(), 0, 0, 8, 8, false, &mask), ZVI_STS_Shape_FillScanError);
    EXPECT_EQ(rowsOf(mask), sameRuns(0, 3, {{0, 4}}));
}

TEST(FillScan, RefusesAMaskWithTooFewRows) {
    const std::vector<double> points = {0, 0, 4, 0, 4, 4};
    ZVIMask mask;
    ASSERT_EQ(mask.reset(2), 0);
    EXPECT_EQ(FillScan(3, points.data(), 0, 0, 8, 8, false, &mask), ZVI_STS_BadParameter);
}

TEST(FillScanEdgePool, HandsOutDistinctEdgesAcrossBlocks) {
    FillScanEdgePool pool;
    std::vector<FillScanEdge*> edges;
    for (std::size_t i = 0; i < 3 * FillScanEdgePool::kBlockEdges + 5; ++i) {
        FillScanEdge* edge = pool.create();
        ASSERT_NE(edge, nullptr);
        edge->x = static_cast<double>(i);
        edges.push_back(edge);
    }
    EXPECT_EQ(pool.size(), edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        EXPECT_EQ(edges[i]->x, static_cast<double>(i)) << "edge " << i << " was overwritten";
    }
}

std::unique_ptr<OGRGeometry> geometryFromWkt(const char* wkt) {
    OGRGeometry* geometry = nullptr;
    EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry), OGRERR_NONE) << wkt;
    return std::unique_ptr<OGRGeometry>(geometry);
}

struct RasterCase {
    const char* name;
    const char* wkt;
    ZVStatus status;
    RowTable expected;
};

class ShapeRasterizerTable : public testing::TestWithParam<RasterCase> {};

// Ground units: x east from 1000, y north from 2000, two units a pixel; the
// scene is read at magnification 0.5 (four units a pixel) from column 1.
TEST_P(ShapeRasterizerTable, WalksTheGeometry) {
    const RasterCase& c = GetParam();
    const ZVIGeoCoord geo(1000, 2000, 2, -2, 0, 0, nullptr);
    ZVIShapeRasterizer rasterizer(geo, 0.5);
    const ZVIScene scene(1, 0, 10, 6, 0.5);
    ZVIMask mask;
    ASSERT_EQ(mask.reset(static_cast<uint32_t>(scene.getNumRows())), 0);
    auto geometry = geometryFromWkt(c.wkt);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(rasterizer.rasterize(geometry.get(), &mask, scene), c.status);
    EXPECT_EQ(rowsOf(mask), c.expected);
}

const RasterCase kRasterCases[] = {
    // Pixel x = (X - 1000) / 4, y = (2000 - Y) / 4; columns relative to 1.
    {"Polygon", "POLYGON ((1008 1996,1024 1996,1024 1984,1008 1984,1008 1996))", 0,
     sameRuns(1, 3, {{1, 5}})},
    {"MultiPolygonWithHole",
     "MULTIPOLYGON (((1004 2000,1036 2000,1036 1980,1004 1980,1004 2000),"
     "(1012 1992,1020 1992,1020 1988,1012 1988,1012 1992)),"
     "((1000 1976,1008 1976,1008 1972,1000 1972,1000 1976)))",
     0,
     {{0, {{0, 8}}}, {1, {{0, 8}}}, {2, {{0, 1}, {5, 8}}}, {3, {{0, 8}}}, {4, {{0, 8}}}}},
    {"LineStringAddsNothing", "LINESTRING (1000 2000,1040 1980)", 0, {}},
    {"PointAddsNothing", "POINT (1010 1990)", 0, {}},
    {"CurveIsRefused",
     "CIRCULARSTRING (1000 2000,1010 1990,1020 2000)",
     ZVI_STS_Shape_UnknownGeometry,
     {}},
};

INSTANTIATE_TEST_SUITE_P(Geometries, ShapeRasterizerTable, testing::ValuesIn(kRasterCases),
                         [](const testing::TestParamInfo<RasterCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace Zenvarlabs
