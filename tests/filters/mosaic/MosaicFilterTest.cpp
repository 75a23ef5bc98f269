/*
 * Tests ZVIMosaicFilter on tiles made up by ZVTestMosaicStageManager. Tests describe tiles as
 * TileSpecs, managerOf puts them in a manager, mosaicOf builds the filter over it, and readWhole
 * reads the mosaic in strips into one band-planar array. The composition tests compare that array
 * with composeReference, which works out the same picture pixel by pixel without strips; other
 * tests check fixed values, status codes or mapped scenes. The manager's counters add up over
 * set-up and reads until resetCounts, so tests that check how often tiles are opened reset them
 * once the mosaic exists. Magnifications outside the mosaic's own range must be opened with
 * setMagnification before a read.
 */
#include "filters/mosaic/ZVIMosaicFilter.h"

#include "common/ZVTestMosaicStageManager.h"
#include "common/ZVTestStageTools.h"
#include "core/ZVIDataTypes.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIRStarTree.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using Manager = ZVTestMosaicStageManager;
using TileSpec = ZVTestMosaicStageManager::TileSpec;

// Shifts the switch between two levels in snapToRange: with it the level drops from 1 to 1/2 once
// the magnification is about 2/3 or less, not only at 1/2.
constexpr double kBias = 0.4150374992788438;

// Left and top are the tile's outer edges in ground units, not pixel centres. Y grows upward,
// hence the negative Y resolution: at pixel size 1 a tile with top 37 starts 3 rows below one with
// top 40.
TileSpec tileAt(double left, double top, uint32_t width, uint32_t height, double res = 1.0) {
    TileSpec spec;
    spec.width = width;
    spec.height = height;
    spec.geoCoord = Manager::edgeGeoCoord(left, top, res, -res);
    return spec;
}

// A tile's place in the list becomes its image index. That index decides which tile shows where
// tiles overlap, and it selects the pattern that tileValue yields, so reordering a list changes
// the expected picture.
ZVIRef<Manager> managerOf(const std::vector<TileSpec>& tiles) {
    ZVIRef<Manager> manager(Manager::create());
    for (const TileSpec& tile : tiles) {
        manager->addTile(tile);
    }
    return manager;
}

// Gives back the filter even when initialize fails, because an ASSERT cannot be used in a function
// that returns a value. The failure is still recorded, but the calling test runs on with that
// filter. Tests that expect a refusal therefore create the filter themselves and check the status.
ZVIRef<ZVIMosaicFilter> mosaicOf(Manager* manager, bool allowDifferent = true,
                                 int32_t alphaMode = 0) {
    ZVIRef<ZVIMosaicFilter> mosaic(ZVIMosaicFilter::create());
    EXPECT_EQ(0, mosaic->initialize(manager, nullptr, allowDifferent, true, alphaMode));
    return mosaic;
}

// Picks the power of two that a tile is read at for magnification m, then limits it to the range
// the tile offers. For m = 0.3, -log2(m) + kBias is about 2.15, its floor is 2 and the level is
// 1/4; a tile that goes down only to 1 is read at 1 instead.
double snapToRange(double m, double lo, double hi) {
    const double snapped = std::pow(2.0, -std::floor(-std::log2(m) + kBias));
    return std::clamp(snapped, lo, hi);
}

// Candidate source indices of a nearest-neighbour position: both sides when
// the position sits on a pixel edge, where rounding may go either way.
std::vector<int64_t> nearestCandidates(double position, int64_t limit) {
    // Position 3.0 gives 2 and 3, position 3.5 gives only 3. Clamping can turn both sides into the
    // same index, as at position 0.0, where the result is the single index 0. The two values come
    // in rising order, so comparing with the last one is enough to drop a duplicate.
    std::vector<int64_t> out;
    for (const double p : {position - 1e-7, position + 1e-7}) {
        const int64_t v = std::clamp<int64_t>(int64_t(std::floor(p)), 0, limit - 1);
        if (out.empty() || out.back() != v) {
            out.push_back(v);
        }
    }
    return out;
}

// A sample of any data type the tests use, as a double.
double sampleAt(const ZVISceneBuffer& buffer, int32_t col, int32_t row, uint16_t band) {
    const void* at = buffer.getSampleAddress(uint32_t(col), uint32_t(row), band);
    // Types without a case of their own are read as 8-bit samples. A new entry in kTileTypes needs
    // its case here and in typeMaximum, or the samples would be taken from the wrong bytes.
    switch (buffer.getPixelProps().getSample(band).getDataType()) {
    case ZVI_DATATYPE_UINT16:
        return *static_cast<const uint16_t*>(at);
    case ZVI_DATATYPE_FLOAT32:
        return *static_cast<const float*>(at);
    default:
        return *static_cast<const uint8_t*>(at);
    }
}

// The value that stands for full opacity in an alpha band of this type; for float samples that is
// 1.0.
double typeMaximum(ZVIDataType type) {
    switch (type) {
    case ZVI_DATATYPE_UINT16:
        return 65535.0;
    case ZVI_DATATYPE_FLOAT32:
        return 1.0;
    default:
        return 255.0;
    }
}

// Both ends of the rectangle belong to it, so columns 4 to 15 are 12 columns. A missing rectangle
// contains nothing: that suits a hole, but for a valid area, where missing means no limit, the
// caller has to test for presence first.
bool inRect(const std::optional<ZVIPixelRect>& rect, uint32_t x, uint32_t y) {
    return rect && int32_t(x) >= rect->firstCol && int32_t(x) <= rect->lastCol &&
           int32_t(y) >= rect->firstRow && int32_t(y) <= rect->lastRow;
}

// The plain mosaic: background, then every tile in index order, pixel by
// pixel, each tile scaled by nearest neighbour from the level the mosaic
// reads, its no-data pixels and the pixels outside its mask source skipped.
// In a mosaic with an alpha band that the tiles lack, a tile pixel is opaque;
// in alpha mode 2 the tile's whole rectangle is, skipped pixels included.
// Each mosaic pixel gets the list of values it may take (more than one only
// at pixel-edge ties).
struct ReferencePixel {
    std::vector<std::vector<double>> candidates; // per candidate, per band
};

// Works on the full canvas at magnification m, with no strips and no tile index, so it cannot
// share an error with the filter's strip handling. It takes the grid, the pixel layout and the
// background from the mosaic itself; those are checked by the set-up tests, not here.
std::vector<ReferencePixel> composeReference(Manager& manager, const ZVIMosaicFilter& mosaic,
                                             double m, int32_t cols, int32_t rows, bool centred,
                                             int32_t alphaMode) {
    const ZVIPixel& props = mosaic.getPixelProps();
    const uint16_t bands = props.getNumBands();
    const ZVIDataType type = props.getSample(0).getDataType();
    const ZVIGeoCoord& grid = *mosaic.getGeoCoord();
    std::vector<double> background(bands, 0.0);
    for (uint16_t b = 0; b < bands; ++b) {
        background[b] = mosaic.getBackgroundPixel()->getSample(b).getValueAsDouble();
    }
    // Each pixel starts with exactly one candidate, the background in all bands, and no later step
    // leaves a pixel without one. The failure message in expectMatchesReference relies on that
    // when it prints the first candidate.
    std::vector<ReferencePixel> out(size_t(cols) * rows, ReferencePixel{{background}});
    for (uint32_t t = 0; t < manager.getNumImages(); ++t) {
        const TileSpec& spec = manager.getTile(t);
        const ZVIGeoCoord& own = spec.geoCoord;
        const uint16_t tileBands = spec.props.getNumBands();
        // Only a tile with fewer bands than the mosaic gets its rectangle made opaque, as the band
        // added by the alpha mode is then not supplied by the tile.
        const bool opaqueRect = alphaMode == 2 && tileBands < bands;
        // Mosaic pixels per tile pixel: a tile of pixel size 2.0 on a grid of 1.0 gives 2. Both Y
        // resolutions carry the same sign, so sy is positive as well.
        const double sx = own.getXRes() / grid.getXRes();
        const double sy = own.getYRes() / grid.getYRes();
        // The coordinates name the centre of the first pixel, so half a pixel is taken off to
        // compare outer edges. Without that, a tile of another pixel size than the grid would be
        // shifted by half the difference of the two sizes. The result is in mosaic pixels at
        // magnification 1.
        const double xOff =
            ((own.getX() - own.getXRes() / 2) - (grid.getX() - grid.getXRes() / 2)) /
            grid.getXRes();
        const double yOff =
            ((own.getY() - own.getYRes() / 2) - (grid.getY() - grid.getYRes() / 2)) /
            grid.getYRes();
        // The scaled offset is rounded to the nearest pixel, halves upward: offset 25 at m = 0.5
        // is 12.5 and becomes column 13. Tile positions on the canvas are thus whole pixels, and
        // sampling below counts from the tile's own first column and row.
        const int32_t col0 = int32_t(std::floor(m * xOff + 0.5));
        const int32_t row0 = int32_t(std::floor(m * yOff + 0.5));
        // A partly covered last column counts as a whole one: 17 columns at m = 0.5 are 8.5 and
        // take 9. The small amount taken off keeps a product that lands just above a whole number
        // through rounding from adding a column.
        const int32_t tileCols = int32_t(std::ceil(spec.width * sx * m - 1e-9));
        const int32_t tileRows = int32_t(std::ceil(spec.height * sy * m - 1e-9));
        // The level is chosen for the scale the tile itself is shown at, which includes its pixel
        // size relative to the grid. A tile with pixels twice as large, read at m = 0.5, is shown
        // at its own full size and so comes from level 1, where a fine tile may come from level
        // 1/2.
        const double level =
            snapToRange(m * std::sqrt(sx * sy), spec.minMagnification, spec.maxMagnification);
        const int64_t levelCols = int64_t(std::ceil(spec.width * level));
        const int64_t levelRows = int64_t(std::ceil(spec.height * level));
        // Level pixels to advance per canvas pixel. With sx = 1, m = 0.3 and level 1/4 that is
        // about 0.83; if the tile has no level below 1 it is about 3.33, so pixels are skipped.
        const double xStep = level / (m * sx);
        const double yStep = level / (m * sy);
        // Nearest level pixel of canvas pixel i: centred, the level pixel
        // holding the canvas pixel's centre; else the one nearest its corner.
        const auto levelPosition = [centred](int32_t i, double step) {
            return centred ? (i + 0.5) * step : i * step + 0.5;
        };
        // The loop is cut to the canvas because rounding the offset and the size separately can
        // make a tile reach past the canvas edge.
        for (int32_t r = std::max(0, row0); r < std::min(rows, row0 + tileRows); ++r) {
            for (int32_t c = std::max(0, col0); c < std::min(cols, col0 + tileCols); ++c) {
                std::vector<std::vector<double>> values;
                for (const int64_t ly :
                     nearestCandidates(levelPosition(r - row0, yStep), levelRows)) {
                    for (const int64_t lx :
                         nearestCandidates(levelPosition(c - col0, xStep), levelCols)) {
                        // Goes from the level pixel back to the full-size tile pixel it stands
                        // for: at level 1/4, level column 3 is tile column 12. Holes, valid areas
                        // and tileValue are all given in full-size tile pixels.
                        const auto x = uint32_t(std::floor(lx / level));
                        const auto y = uint32_t(std::floor(ly / level));
                        if (inRect(spec.hole, x, y) ||
                            (spec.validArea && !inRect(spec.validArea, x, y))) {
                            continue; // no data: what lies below stays
                        }
                        // Bands that the tile does not have keep the type's maximum. This makes an
                        // added alpha band opaque wherever the tile supplies a pixel.
                        std::vector<double> pixel(bands, typeMaximum(type));
                        for (uint16_t b = 0; b < tileBands; ++b) {
                            pixel[b] = Manager::sampleValue(type, Manager::tileValue(t, b, x, y));
                        }
                        values.push_back(pixel);
                    }
                }
                ReferencePixel& target = out[size_t(r) * cols + c];
                // Done before the candidates may be cleared and also when the tile pixel is
                // skipped, so a hole over a gap shows the background colour with an opaque alpha.
                // Every candidate has to be changed, as each of them may still be the one that
                // shows.
                if (opaqueRect) {
                    for (auto& below : target.candidates) {
                        below[bands - 1] = typeMaximum(type);
                    }
                }
                // No source pixel holds data, so whatever the lower tiles left is kept as it is,
                // apart from the alpha set above.
                if (values.empty()) {
                    continue;
                }
                // A tie between a hole and data may leave the lower pixel.
                const bool keepBelow =
                    values.size() <
                    nearestCandidates(levelPosition(r - row0, yStep), levelRows).size() *
                        nearestCandidates(levelPosition(c - col0, xStep), levelCols).size();
                // A skipped source makes the list shorter than the number of positions tried. On a
                // tie in both directions four sources are tried; if one lies in a hole, three
                // values remain and the lower candidates stay allowed next to them. With all four
                // present, the tile hides everything below.
                if (!keepBelow) {
                    target.candidates.clear();
                }
                for (auto& v : values) {
                    target.candidates.push_back(v);
                }
            }
        }
    }
    return out;
}

// Reads the whole mosaic at m strip by strip and counts, after every strip,
// the tile readers alive.
struct ReadResult {
    ZVStatus status = 0;
    int32_t cols = 0;
    int32_t rows = 0;
    std::vector<double> samples; // band-planar
    std::vector<int> liveAfterStrip;
};

// The strip height changes only how the read is cut, not the samples expected, so callers choose
// it to place strip edges across or along tile edges. Callers must check the status before using
// the samples: on an early failure the list is empty, and after a failed strip it is filled
// although the picture is incomplete.
ReadResult readWhole(ZVIMosaicFilter& mosaic, Manager& manager, double m, uint32_t stripHeight) {
    ReadResult result;
    result.status = mosaic.getDimensionsAtMagnification(m, &result.cols, &result.rows);
    if (result.status != 0) {
        return result;
    }
    const ZVIPixel& props = mosaic.getPixelProps();
    // Sized from the dimensions the mosaic reports for m, so this buffer can only be created after
    // that call has succeeded.
    ZVISceneBuffer whole(props, uint32_t(result.cols), uint32_t(result.rows), nullptr);
    result.status = mosaic.setStripHeight(stripHeight);
    if (result.status != 0) {
        return result;
    }
    result.status = zvTestReadStrips(mosaic, props, ZVIScene(0, 0, result.cols, result.rows, m),
                                     &whole, [&](int32_t, const ZVIScene&, ZVISceneBuffer&) {
                                         // Taken while the read is still going on, which is how a
                                         // test can see that a tile is closed before the read
                                         // ends.
                                         result.liveAfterStrip.push_back(manager.counters().live);
                                     });
    // Sample (c, r) of band b ends up at b * cols * rows + r * cols + c. The tests compute their
    // indices by this rule, so the order of the three loops must stay.
    for (uint16_t b = 0; b < props.getNumBands(); ++b) {
        for (int32_t r = 0; r < result.rows; ++r) {
            for (int32_t c = 0; c < result.cols; ++c) {
                result.samples.push_back(sampleAt(whole, c, r, b));
            }
        }
    }
    return result;
}

// The ASSERT on the status ends only this helper, not the test that called it; the remaining
// magnifications are still tried. Strips of 5 rows make tile edges fall inside strips as well as
// between them.
void expectMatchesReference(Manager& manager, ZVIMosaicFilter& mosaic, double m,
                            const std::string& label, bool centred = true, int32_t alphaMode = 0) {
    const ReadResult read = readWhole(mosaic, manager, m, 5);
    ASSERT_EQ(0, read.status) << label << " m=" << m;
    const auto reference =
        composeReference(manager, mosaic, m, read.cols, read.rows, centred, alphaMode);
    const uint16_t bands = mosaic.getPixelProps().getNumBands();
    const size_t planeSize = size_t(read.cols) * read.rows;
    int mismatches = 0;
    for (int32_t r = 0; r < read.rows; ++r) {
        for (int32_t c = 0; c < read.cols; ++c) {
            const size_t at = size_t(r) * read.cols + c;
            bool matched = false;
            for (const auto& candidate : reference[at].candidates) {
                // All bands have to agree with the same candidate. Matching band by band would
                // accept a pixel mixed from two different sources. Values are compared exactly,
                // for float samples too, because nearest neighbour copies them without arithmetic.
                bool same = true;
                for (uint16_t b = 0; b < bands; ++b) {
                    same = same && read.samples[b * planeSize + at] == candidate[b];
                }
                matched = matched || same;
            }
            // The counter rises for each wrong pixel, but only the first three are reported
            // singly, so a shifted tile does not flood the log. The total follows after the loops.
            if (!matched && ++mismatches <= 3) {
                ADD_FAILURE() << label << " m=" << m << " pixel (" << c << ", " << r
                              << ") band0=" << read.samples[at]
                              << " expected=" << reference[at].candidates[0][0];
            }
        }
    }
    EXPECT_EQ(0, mismatches) << label << " m=" << m;
}

// --- Composition against the plain reference ---

struct ComposeCase {
    const char* name;
    std::vector<TileSpec> tiles;
};

// In the first layout the tiles take columns 0 to 16, 25 to 44 and 3 to 11, so columns 17 to 24
// belong to no tile and must show the background in every row.
std::vector<ComposeCase> composeCases() {
    std::vector<ComposeCase> cases;
    // Offsets with a hole between the tiles.
    cases.push_back({"gap", {tileAt(0, 40, 17, 13), tileAt(25, 37, 20, 23), tileAt(3, 20, 9, 11)}});
    // Overlapping tiles: the higher image index shows.
    cases.push_back({"overlap", {tileAt(0, 30, 30, 30), tileAt(10, 22, 25, 19)}});
    // The upper tile's no-data pixels let the lower tile show through.
    TileSpec holed = tileAt(8, 28, 24, 20);
    holed.noDataValue = 250;
    // In tile pixels, ends included. The tile starts at mosaic column 8 and row 2, so the hole is
    // columns 12 to 23 and rows 5 to 14 of the mosaic, all of it over tile 0.
    holed.hole = ZVIPixelRect{4, 3, 15, 12};
    cases.push_back({"overlap-nodata", {tileAt(0, 30, 30, 30), holed}});
    // A coarser tile at twice the pixel size next to fine ones.
    cases.push_back({"mixed-resolution",
                     {tileAt(0, 40, 20, 20), tileAt(20, 40, 11, 9, 2.0), tileAt(4, 18, 12, 14)}});
    // A tile with levels down to 1/4, so small magnifications read a level.
    TileSpec levels = tileAt(0, 64, 64, 48);
    // With this, m = 0.3 is read from level 1/4 and enlarged slightly, which the other layouts do
    // not do.
    levels.minMagnification = 0.25;
    cases.push_back({"levels", {levels, tileAt(30, 30, 21, 17)}});
    return cases;
}

// The tiles of a layout with every tile's pixels of another data type.
std::vector<TileSpec> withDataType(std::vector<TileSpec> tiles, ZVIDataType type) {
    for (TileSpec& tile : tiles) {
        tile.props = ZVIPixel(ZVI_COLORSPACE_RGB, 3, type);
    }
    return tiles;
}

constexpr ZVIDataType kTileTypes[] = {ZVI_DATATYPE_UINT8, ZVI_DATATYPE_UINT16,
                                      ZVI_DATATYPE_FLOAT32};

TEST(MosaicFilterCompose, MatchesPlainReferenceAtEveryMagnification) {
    for (const ZVIDataType type : kTileTypes) {
        for (const ComposeCase& c : composeCases()) {
            const std::string label = c.name + std::string(" type ") + std::to_string(type);
            // A fresh manager for each layout and type keeps the count of open tiles checked below
            // free of earlier cases.
            ZVIRef<Manager> manager = managerOf(withDataType(c.tiles, type));
            ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
            ASSERT_EQ(type, mosaic->getPixelProps().getSample(0).getDataType());
            // The value 0.3 is no power of two, so it gives uneven steps through the level; 2.0
            // repeats pixels and produces the ties on pixel edges at which two sources are
            // allowed.
            for (const double m : {1.0, 0.5, 0.3, 2.0}) {
                // Small mosaics stop at 1/2 by the thumbnail rule; open the
                // range so that every magnification of the table can be read.
                ASSERT_EQ(0, mosaic->setMagnification(1.0 / 64, 2.0)) << label;
                expectMatchesReference(*manager, *mosaic, m, label);
            }
            // Checked after four complete reads: with the default settings no tile may stay open
            // once its read is over.
            EXPECT_EQ(0, manager->counters().live) << label;
        }
    }
}

TEST(MosaicFilterCompose, MaskSourcesAndAlphaModesDecideWhatShows) {
    // Tile 1 lies over tile 0 and reaches past its right edge. It holds no
    // data in a hole that straddles that edge, and its mask source leaves
    // out its two left columns and its three bottom rows: there tile 0 (or
    // the background) shows. With an alpha band added, tile pixels are
    // opaque where they hold data (mode 1) or over the tile's whole
    // rectangle (mode 2).
    TileSpec upper = tileAt(10, 26, 24, 20);
    upper.noDataValue = 250;
    // Mosaic columns 16 to 24 and rows 8 to 12, since tile 1 starts at column 10 and row 4. Tile 0
    // ends at column 19, so the left part of the hole shows tile 0 and the right part shows the
    // background.
    upper.hole = ZVIPixelRect{6, 4, 14, 8};
    // Keeps tile rows 0 to 16 of 20 and columns 2 to 23 of 24, which are mosaic rows 4 to 20 and
    // columns 12 to 33.
    upper.validArea = ZVIPixelRect{2, 0, 23, 16};
    const std::vector<TileSpec> layout = {tileAt(0, 30, 20, 30), upper};
    for (const ZVIDataType type : kTileTypes) {
        for (const int32_t alphaMode : {0, 1, 2}) {
            const std::string label =
                "type " + std::to_string(type) + " alpha mode " + std::to_string(alphaMode);
            ZVIRef<Manager> manager = managerOf(withDataType(layout, type));
            ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get(), true, alphaMode);
            // Modes 1 and 2 append an alpha band to the three colour bands, as none of the tiles
            // has one.
            ASSERT_EQ(alphaMode == 0 ? 3 : 4, mosaic->getPixelProps().getNumBands()) << label;
            ASSERT_EQ(0, mosaic->setMagnification(1.0 / 64, 2.0)) << label;
            for (const double m : {1.0, 2.0}) {
                expectMatchesReference(*manager, *mosaic, m, label, true, alphaMode);
            }
            EXPECT_EQ(0, manager->counters().live) << label;
        }
    }
    // The reference's reading of the layout, checked by hand once in mode 2:
    // mosaic pixel (10, 5) is tile 1's column 0, outside its mask, so tile 0
    // shows; (25, 21) lies beside tile 0 in tile 1's masked-out rows, so the
    // background shows, made opaque; (25, 27) lies in no tile: transparent.
    ZVIRef<Manager> manager = managerOf(layout);
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get(), true, 2);
    const ReadResult read = readWhole(*mosaic, *manager, 1.0, 4);
    ASSERT_EQ(0, read.status);
    // Tile 1 starts at column 10 and is 24 wide, so the mosaic is 34 columns wide. The indices
    // below use 34 as the row length and would point at other pixels if this did not hold.
    ASSERT_EQ(34, read.cols);
    const size_t plane = size_t(read.cols) * read.rows;
    EXPECT_EQ(uint8_t(Manager::tileValue(0, 0, 10, 5)), read.samples[5 * 34 + 10]);
    // Plane 3 is the added alpha band, after the three colour planes of 34 * 30 samples each. Tile
    // 0 supplies the pixel here and makes it opaque.
    EXPECT_EQ(255, read.samples[3 * plane + 5 * 34 + 10]);
    EXPECT_EQ(255, read.samples[3 * plane + 21 * 34 + 25]);
    EXPECT_EQ(0, read.samples[3 * plane + 27 * 34 + 25]);
}

TEST(MosaicFilterCompose, ResamplingSettingsReachEveryTile) {
    struct Case {
        const char* name;
        int32_t kind;
        bool centred;
        std::vector<double> magnifications;
    };
    // Corner-aligned nearest neighbour at any scale; at magnification 1 over
    // tiles of the grid's pixel size every kernel copies the pixels exactly.
    const std::vector<Case> cases = {
        {"nearest, corner-aligned", 1, false, {1.0, 0.5, 0.3, 2.0}},
        {"bilinear", 2, true, {1.0}},
        {"bicubic", 3, true, {1.0}},
    };
    for (const Case& c : cases) {
        for (const ComposeCase& layout : composeCases()) {
            // The reference knows only nearest neighbour. In the mixed layout the coarse tile is
            // enlarged even at magnification 1, where the bilinear and bicubic kernels would blend
            // neighbouring pixels, so those pairs are left out. The name is compared as a
            // std::string to compare text, not pointers.
            const bool sameGrid = std::string(layout.name) != "mixed-resolution";
            if (!sameGrid && c.kind != 1) {
                continue;
            }
            ZVIRef<Manager> manager = managerOf(layout.tiles);
            ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
            mosaic->setResamplerKind(c.kind);
            mosaic->setCenteredResampling(c.centred);
            ASSERT_EQ(0, mosaic->setMagnification(1.0 / 64, 2.0)) << c.name;
            for (const double m : c.magnifications) {
                // The reference must be told the same alignment as the filter, because with corner
                // alignment a canvas pixel can come from another source pixel than with centred
                // sampling.
                expectMatchesReference(*manager, *mosaic, m,
                                       std::string(c.name) + " " + layout.name, c.centred);
            }
        }
    }
}

TEST(MosaicFilterCompose, WindowReadsMatchTheWholeRead) {
    for (const ComposeCase& layout : composeCases()) {
        ZVIRef<Manager> manager = managerOf(layout.tiles);
        ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
        ASSERT_EQ(0, mosaic->setMagnification(1.0 / 64, 2.0)) << layout.name;
        for (const double m : {1.0, 0.5, 2.0}) {
            const ReadResult whole = readWhole(*mosaic, *manager, m, 7);
            ASSERT_EQ(0, whole.status) << layout.name;
            // The window starts inside the picture, so its first row and column rarely fall on a
            // tile edge. For the gap layout at m = 1, 45 by 31 pixels, it starts at (15, 7) and is
            // 22 by 15 pixels.
            const int32_t x = whole.cols / 3;
            const int32_t y = whole.rows / 4;
            const int32_t cols = whole.cols / 2;
            const int32_t rows = whole.rows / 2;
            ZVISceneBuffer window(mosaic->getPixelProps(), uint32_t(cols), uint32_t(rows), nullptr);
            // Differs from the strip height of the whole read, so the two reads cut the tiles at
            // different rows. A result that depended on where a strip or the window begins would
            // show up as a mismatch.
            ASSERT_EQ(0, mosaic->setStripHeight(3)) << layout.name;
            ASSERT_EQ(0, mosaic->read(ZVIScene(x, y, cols, rows, m), window)) << layout.name;
            const size_t plane = size_t(whole.cols) * whole.rows;
            int mismatches = 0;
            for (uint16_t b = 0; b < window.getNumBands(); ++b) {
                for (int32_t r = 0; r < rows; ++r) {
                    for (int32_t c = 0; c < cols; ++c) {
                        const double got = sampleAt(window, c, r, b);
                        const double want =
                            whole.samples[b * plane + size_t(y + r) * whole.cols + (x + c)];
                        mismatches += got != want;
                    }
                }
            }
            EXPECT_EQ(0, mismatches) << layout.name << " m=" << m;
            EXPECT_EQ(0, manager->counters().live) << layout.name;
        }
    }
}

TEST(MosaicFilterCompose, OverlapShowsHigherIndexAndHoleShowsBackground) {
    TileSpec background = tileAt(0, 10, 10, 10);
    // Set on tile 0 alone, so finding 77 in the gap shows that the mosaic takes its background
    // from the first tile.
    background.backgroundValue = 77;
    ZVIRef<Manager> manager = managerOf({background, tileAt(5, 10, 10, 10), tileAt(20, 10, 4, 10)});
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
    const ReadResult read = readWhole(*mosaic, *manager, 1.0, 4);
    ASSERT_EQ(0, read.status);
    // Tile 2 covers columns 20 to 23, which makes 24 columns and leaves 15 to 19 without a tile.
    // The sample indices below use 24 as the row length.
    ASSERT_EQ(24, read.cols);
    // Column 7 lies in both tiles 0 and 1: tile 1 (its column 2) shows.
    EXPECT_EQ(uint8_t(Manager::tileValue(1, 0, 2, 3)), read.samples[3 * 24 + 7]);
    // Column 17 lies in no tile: tile 0's background.
    EXPECT_EQ(77, read.samples[3 * 24 + 17]);
}

// --- Set-up ---

TEST(MosaicFilterSetup, MixedResolutionsTakeTheFinestGrid) {
    ZVIRef<Manager> manager = managerOf({tileAt(0, 10, 20, 20, 0.5), tileAt(10, 10, 10, 10, 1.0)});
    ZVIRef<ZVIMosaicFilter> strict(ZVIMosaicFilter::create());
    // With differing resolutions not allowed, set-up refuses the pair; checkImages has to give the
    // same answer without a mosaic being built.
    EXPECT_EQ(50206, strict->initialize(manager.get(), nullptr, false, false, 0));
    EXPECT_EQ(50206, ZVIMosaicFilter::checkImages(manager.get(), false));

    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get(), true);
    // Both tiles are 10 ground units wide. Together that is 20 units at the finest pixel size of
    // 0.5, hence 40 columns; the height of 10 units gives 20 rows.
    EXPECT_EQ(40u, mosaic->getWidth());
    EXPECT_EQ(20u, mosaic->getHeight());
    EXPECT_DOUBLE_EQ(0.5, mosaic->getGeoCoord()->getXRes());
    EXPECT_DOUBLE_EQ(-0.5, mosaic->getGeoCoord()->getYRes());
    // The grid's origin is the centre of its first pixel: 0 + 0.5 / 2 = 0.25 across and 10 - 0.5 /
    // 2 = 9.75 down.
    EXPECT_DOUBLE_EQ(0.25, mosaic->getGeoCoord()->getX());
    EXPECT_DOUBLE_EQ(9.75, mosaic->getGeoCoord()->getY());
    // The coarse tile at twice the grid's pixel size reaches down to 1/2.
    EXPECT_DOUBLE_EQ(1.0, mosaic->getMaxMagnification());
}

TEST(MosaicFilterSetup, GridIsInTheSystemOfTheFirstTileThatStatesOne) {
    // Plain texts instead of real coordinate system definitions are enough here: the test only
    // checks which tile's text the grid hands on unchanged.
    const char* first = "first system";
    const char* second = "second system";
    const auto stating = [](double left, const char* wkt) {
        TileSpec spec = tileAt(left, 10, 10, 10);
        spec.geoCoord.setWKT(wkt);
        return spec;
    };
    // The order of the tiles decides, not how many state a system: in the first case tile 0 states
    // none, so tile 1's text wins over tile 2's.
    struct Case {
        std::vector<TileSpec> tiles;
        const char* expected; // null: none
    };
    const Case cases[] = {
        {{stating(0, nullptr), stating(10, first), stating(20, second)}, first},
        {{stating(0, ""), stating(10, nullptr), stating(20, second)}, second},
        {{stating(0, first), stating(10, nullptr), stating(20, second)}, first},
        {{stating(0, nullptr), stating(10, nullptr)}, nullptr},
    };
    for (const Case& c : cases) {
        ZVIRef<Manager> manager = managerOf(c.tiles);
        ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
        const char* wkt = mosaic->getGeoCoord()->getWKT();
        if (c.expected == nullptr) {
            EXPECT_EQ(wkt, nullptr);
        } else {
            ASSERT_NE(wkt, nullptr) << c.expected;
            EXPECT_STREQ(wkt, c.expected);
        }
    }
}

TEST(MosaicFilterSetup, ResolutionSignAndLayoutMismatchesAreRefused) {
    struct Case {
        const char* name;
        TileSpec second;
        ZVStatus expected;
    };
    TileSpec flippedY = tileAt(10, 10, 10, 10);
    // Starts at the lower edge and counts upward, so it covers the same ground as the unflipped
    // tile, x 10 to 20 and y 0 to 10. Only the sign of the Y resolution differs from tile 0, and
    // nothing else can cause the refusal.
    flippedY.geoCoord = Manager::edgeGeoCoord(10, 0, 1.0, 1.0);
    TileSpec flippedX = tileAt(10, 10, 10, 10);
    // Starts at the right edge and counts to the left, again over the same ground, so the sign of
    // the X resolution is the only difference.
    flippedX.geoCoord = Manager::edgeGeoCoord(20, 10, -1.0, -1.0);
    TileSpec gray = tileAt(10, 10, 10, 10);
    gray.props = ZVIPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
    TileSpec wide = tileAt(10, 10, 10, 10);
    wide.props = ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16);
    const std::vector<Case> cases = {
        {"y sign", flippedY, 50207},
        {"x sign", flippedX, 50206},
        {"band count", gray, 50018},
        {"data type", wide, 50016},
    };
    for (const Case& c : cases) {
        ZVIRef<Manager> manager = managerOf({tileAt(0, 10, 10, 10), c.second});
        ZVIRef<ZVIMosaicFilter> mosaic(ZVIMosaicFilter::create());
        // Differing resolutions are allowed here, yet a differing sign is still refused: the
        // permission covers the pixel size, not the direction of an axis.
        EXPECT_EQ(c.expected, mosaic->initialize(manager.get(), nullptr, true, false, 0)) << c.name;
        EXPECT_NE(std::string::npos, std::string(zvStatusMessage(c.expected))
                                         .find(c.expected == 50207   ? "Y resolutions"
                                               : c.expected == 50206 ? "X resolutions"
                                                                     : "impedance"))
            << c.name;
    }
}

TEST(MosaicFilterSetup, EmptyManagerAndMissingStageAreInvalidArguments) {
    ZVIRef<Manager> empty(Manager::create());
    EXPECT_EQ(50203, ZVIMosaicFilter::checkImages(empty.get(), true));
    ZVIRef<Manager> manager = managerOf({tileAt(0, 10, 10, 10), tileAt(10, 10, 10, 10)});
    // Makes the manager hand out no stage for the second image, while the first is usable. The
    // count below checks that nothing opened by the check stays open after it fails.
    manager->setNullStage(1);
    EXPECT_EQ(50203, ZVIMosaicFilter::checkImages(manager.get(), true));
    EXPECT_EQ(0, manager->counters().live);
}

TEST(MosaicFilterSetup, GapsGetANoDataPixelAndTheBackgroundStays) {
    TileSpec first = tileAt(0, 10, 10, 10);
    first.backgroundValue = 9;
    // The tiles cover columns 0 to 9 and 20 to 29, so the ten columns between them need a value
    // that marks them as empty. Adding that no-data pixel must not replace the background of 9
    // stated by tile 0.
    ZVIRef<Manager> gapped = managerOf({first, tileAt(20, 10, 10, 10)});
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(gapped.get());
    ASSERT_NE(nullptr, mosaic->getNoDataPixel());
    EXPECT_TRUE(mosaic->getNoDataPixel()->isTypeMinimum());
    EXPECT_EQ(9, mosaic->getBackgroundPixel()->getSampleUInt8(0));

    ZVIRef<Manager> tight = managerOf({tileAt(0, 10, 10, 10), tileAt(10, 10, 10, 10)});
    // Tiles that meet without a gap leave nothing to mark, so no pixel is made up. The mosaic is a
    // temporary that ends with this statement, which is why its pointer is compared at once and
    // not stored.
    EXPECT_EQ(nullptr, mosaicOf(tight.get())->getNoDataPixel());
}

// What no tile covers with data: a float mosaic marks its gaps with the
// lowest float, not 0.0, which tile 0 holds at (0, 0) as data; a mosaic
// whose tile 0 declares a no-data value and no background shows that value
// where the tiles hold none, holes of every tile and gaps alike, as a GDAL
// mosaic declaring that no-data value does.
TEST(MosaicFilterSetup, VoidsHoldAValueThatMarksThem) {
    const ZVIPixel grey(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT32);
    // This has to be lowest() and not min(), which for floating-point types is the smallest
    // positive value. Every float fits into a double exactly, so the comparisons below can be
    // exact.
    const double lowest = std::numeric_limits<float>::lowest();
    struct Case {
        const char* name;
        std::optional<uint32_t> noDataValue;
        double expectedVoid;
    } const cases[] = {
        {"gaps only", std::nullopt, lowest},
        {"declared no-data", 250, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tile 1 covers columns 5 to 14 and tile 2 columns 17 to 19, so
        // columns 15 and 16 are a gap; both of the first two hold their
        // no-data value at columns 5 to 7 of rows 2 to 4.
        TileSpec first = tileAt(0, 10, 10, 10);
        first.props = grey;
        first.noDataValue = c.noDataValue;
        // Without a declared value the tiles have no hole either, so in the first case the gap is
        // the only void.
        if (c.noDataValue) {
            first.hole = ZVIPixelRect{5, 2, 7, 4};
        }
        TileSpec second = tileAt(5, 10, 10, 10);
        second.props = grey;
        second.noDataValue = c.noDataValue;
        if (c.noDataValue) {
            // Tile 1 starts at mosaic column 5, so its columns 0 to 2 lie exactly over the hole of
            // tile 0, and nothing below can show through.
            second.hole = ZVIPixelRect{0, 2, 2, 4};
        }
        TileSpec third = tileAt(17, 10, 3, 10);
        third.props = grey;
        ZVIRef<Manager> manager = managerOf({first, second, third});
        ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
        ASSERT_NE(nullptr, mosaic->getNoDataPixel());
        EXPECT_EQ(c.expectedVoid, mosaic->getNoDataPixel()->getSample(0).getValueAsDouble());
        EXPECT_EQ(c.expectedVoid, mosaic->getBackgroundPixel()->getSample(0).getValueAsDouble());
        const ReadResult read = readWhole(*mosaic, *manager, 1.0, 4);
        ASSERT_EQ(0, read.status);
        ASSERT_EQ(20, read.cols);
        EXPECT_EQ(0.0, read.samples[0]) << "tile 0's real zero";
        EXPECT_EQ(c.expectedVoid, read.samples[3 * 20 + 15]) << "gap";
        EXPECT_EQ(c.expectedVoid, read.samples[3 * 20 + 16]) << "gap";
        // Column 6 of row 3. With declared no-data both tiles are empty here and the void value
        // shows. Without it tile 1 is on top and holds data, so its own column 1 is expected.
        EXPECT_EQ(c.noDataValue ? c.expectedVoid : Manager::tileValue(1, 0, 1, 3),
                  read.samples[3 * 20 + 6])
            << "hole of both tiles";
    }
}

TEST(MosaicFilterSetup, AlphaModeAddsATransparentAlphaBand) {
    TileSpec first = tileAt(0, 10, 10, 10);
    // Only the declared value matters here, as the tile has no hole. The mosaic's no-data pixel
    // has to take over 3 in the colour bands and get a transparent alpha.
    first.noDataValue = 3;
    ZVIRef<Manager> manager = managerOf({first, tileAt(10, 10, 10, 10)});
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get(), true, 1);
    const ZVIPixel& props = mosaic->getPixelProps();
    ASSERT_EQ(4, props.getNumBands());
    EXPECT_TRUE(props.hasAlphaBand());
    EXPECT_EQ(0, mosaic->getBackgroundPixel()->getSampleUInt8(3));
    ASSERT_NE(nullptr, mosaic->getNoDataPixel());
    EXPECT_EQ(3, mosaic->getNoDataPixel()->getSampleUInt8(0));
    EXPECT_EQ(0, mosaic->getNoDataPixel()->getSampleUInt8(3));
    EXPECT_EQ(255, mosaic->getMaxDynamicRange()->getSampleUInt8(3));
    // Tiles without alpha are opaque where they lie.
    const ReadResult read = readWhole(*mosaic, *manager, 1.0, 16);
    ASSERT_EQ(0, read.status);
    // The mosaic has 20 by 10 pixels, so 200 samples per plane; this is the alpha of column 15,
    // row 5, which lies in tile 1.
    EXPECT_EQ(255, read.samples[3 * 200 + 5 * 20 + 15]);
}

TEST(MosaicFilterSetup, AddedAlphaLeavesTileNoDataTransparent) {
    // Tile 1 lies over tile 0 with a no-data hole; the mosaic has an added
    // alpha band. In the hole tile 0 must still show, opaque.
    TileSpec holed = tileAt(0, 10, 10, 10);
    // Both tiles cover the same 10 by 10 pixels, so every pixel outside the hole must come from
    // tile 1 and every pixel inside it from tile 0.
    holed.noDataValue = 250;
    holed.hole = ZVIPixelRect{2, 2, 5, 5};
    ZVIRef<Manager> manager = managerOf({tileAt(0, 10, 10, 10), holed});
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get(), true, 1);
    const ReadResult read = readWhole(*mosaic, *manager, 1.0, 4);
    ASSERT_EQ(0, read.status);
    // Pixel (3, 3) inside the hole and (8, 8) outside it. Adding 3 * 100 leads to the same pixel
    // in the alpha plane.
    const size_t inHole = 3 * 10 + 3;
    const size_t outside = 8 * 10 + 8;
    EXPECT_EQ(uint8_t(Manager::tileValue(0, 0, 3, 3)), read.samples[inHole]);
    EXPECT_EQ(255, read.samples[3 * 100 + inHole]);
    EXPECT_EQ(uint8_t(Manager::tileValue(1, 0, 8, 8)), read.samples[outside]);
    EXPECT_EQ(255, read.samples[3 * 100 + outside]);
}

TEST(MosaicFilterSetup, InputNamesAreJoinedAcrossTiles) {
    struct Case {
        std::string first;
        std::string second;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", "b.tif", "b.tif"},
        {"a.tif", "b.tif", "a.tif, b.tif"},
        {"a.tif", "", "a.tif, "},
    };
    for (const Case& c : cases) {
        TileSpec first = tileAt(0, 10, 10, 10);
        first.inputName = c.first;
        // The sizes are added up over the tiles, 100 + 250 = 350, whatever happens to the names.
        first.inputFileSize = 100.0;
        TileSpec second = tileAt(10, 10, 10, 10);
        second.inputName = c.second;
        second.inputFileSize = 250.0;
        ZVIRef<Manager> manager = managerOf({first, second});
        ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
        const ZVIMetadataAccessor accessor(mosaic->getMetadata());
        const char* name = nullptr;
        ASSERT_EQ(0, accessor.getInputName(&name));
        EXPECT_EQ(c.expected, name);
        double size = 0.0;
        ASSERT_EQ(0, accessor.getInputFileSize(&size));
        EXPECT_DOUBLE_EQ(350.0, size);
    }
}

TEST(MosaicFilterSetup, LargeMosaicFitsAThumbnailAtItsMinimumMagnification) {
    ZVIRef<Manager> manager =
        managerOf({tileAt(0, 80000, 50000, 80000), tileAt(50000, 80000, 50000, 80000)});
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
    EXPECT_EQ(100000u, mosaic->getWidth());
    // At 1/4096 the 100000 columns shrink to about 24. The tiles are this large to reach far below
    // the magnifications of the small layouts; the test reads no pixels, so the size costs
    // nothing.
    EXPECT_DOUBLE_EQ(std::ldexp(1.0, -12), mosaic->getMinMagnification());
    EXPECT_EQ(0, manager->counters().live);
    // Each tile is opened once to learn its properties and closed again. With many tiles, further
    // openings would make set-up slow.
    EXPECT_EQ(2, manager->counters().propertyOpens);
}

TEST(MosaicFilterSetup, DynamicRangeCoversAllTilesAndSelectivityNeedsAll) {
    TileSpec second = tileAt(10, 10, 10, 10);
    // Tile 0 keeps the default, so one tile that is not selective is enough to make the whole
    // mosaic not selective.
    second.selective = false;
    ZVIRef<Manager> manager = managerOf({tileAt(0, 10, 10, 10), second});
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
    EXPECT_FALSE(mosaic->isSelective());
    EXPECT_TRUE(mosaic->getMinDynamicRange()->isTypeMinimum());
    EXPECT_TRUE(mosaic->getMaxDynamicRange()->isTypeMaximum());
}

// --- Opening and closing tiles ---

TEST(MosaicFilterTiles, TileIsOpenedAtItsFirstStripAndClosedAfterItsLast) {
    // Tile 1 covers mosaic rows 20 .. 39 of 60; strips of 10 rows.
    ZVIRef<Manager> manager =
        managerOf({tileAt(0, 60, 10, 60), tileAt(10, 40, 10, 20), tileAt(20, 60, 10, 60)});
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
    // Set-up opens tiles to read their properties; resetting here leaves only the openings of the
    // read in the counters.
    manager->resetCounts();
    // The count is taken after the filter has finished a strip, so a tile is already missing from
    // the count of its own last strip. Tile 1 is needed for strips 2 and 3 and counts only after
    // strip 2; after strip 5 the other two are closed as well and the count is 0.
    const ReadResult read = readWhole(*mosaic, *manager, 1.0, 10);
    ASSERT_EQ(0, read.status);
    // Tiles 0 and 2 stay open over all six strips; tile 1 only over strips
    // 2 and 3 and is closed before the read ends.
    EXPECT_EQ((std::vector<int>{2, 2, 3, 2, 2, 0}), read.liveAfterStrip);
    // One opening each: a tile closed too early would have to be opened again for its next strip
    // and show up here as 2.
    EXPECT_EQ((std::vector<int>{1, 1, 1}), manager->counters().creates);
    EXPECT_EQ(3, manager->counters().peakLive);
}

TEST(MosaicFilterTiles, TileTouchingAStripAlongAnEdgeIsNotOpened) {
    // Tile 1 begins at column 10 and row 10, so the window read below, columns and rows 0 to 9,
    // touches it without sharing a pixel.
    ZVIRef<Manager> manager = managerOf({tileAt(0, 20, 10, 20), tileAt(10, 10, 10, 10)});
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
    manager->resetCounts();
    ZVISceneBuffer buffer(mosaic->getPixelProps(), 10, 10, nullptr);
    // Columns 0 .. 9 end where tile 1 begins.
    ASSERT_EQ(0, mosaic->read(ZVIScene(0, 0, 10, 10, 1.0), buffer));
    EXPECT_EQ((std::vector<int>{1, 0}), manager->counters().creates);
}

TEST(MosaicFilterTiles, WholeMosaicAtOneSixteenthOpensEveryTileOnce) {
    std::vector<TileSpec> tiles;
    // Tile rows fall exactly on strip edges at 1/16: a strip must not meet
    // the row of tiles above it.
    for (int row = 0; row < 6; ++row) {
        // Six rows of five tiles. At 1/16 each tile is 4 by 4 pixels, and the read below uses
        // strips of 4 rows, so each strip matches exactly one row of tiles.
        for (int col = 0; col < 5; ++col) {
            TileSpec tile = tileAt(col * 64, 384 - row * 64, 64, 64);
            tile.minMagnification = 1.0 / 16;
            tiles.push_back(tile);
        }
    }
    ZVIRef<Manager> manager = managerOf(tiles);
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
    manager->resetCounts();
    // If the mosaic did not reach down to 1/16, the read would not test the intended case, so this
    // is checked first.
    ASSERT_LE(mosaic->getMinMagnification(), 1.0 / 16);
    const ReadResult read = readWhole(*mosaic, *manager, 1.0 / 16, 4);
    ASSERT_EQ(0, read.status);
    // A strip that also met the row of tiles above it would reopen tiles already closed after
    // their last strip, and their count would be 2.
    for (const int creates : manager->counters().creates) {
        EXPECT_EQ(1, creates);
    }
    EXPECT_EQ(0, manager->counters().live);
}

TEST(MosaicFilterTiles, TilesStayOpenBetweenReadsWhenAskedTo) {
    ZVIRef<Manager> manager = managerOf({tileAt(0, 20, 10, 20), tileAt(10, 20, 10, 20)});
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
    // The tiles opened by the first read are then kept for the second, even though that one uses
    // another magnification. The creation counts of 1 after both reads show it.
    mosaic->setCloseTilesWhenDone(false);
    ASSERT_EQ(0, mosaic->setMagnification(0.5, 1.0));
    manager->resetCounts();
    ASSERT_EQ(0, readWhole(*mosaic, *manager, 1.0, 4).status);
    EXPECT_EQ(2, manager->counters().live);
    EXPECT_TRUE(mosaic->isTileOpen(0));
    ASSERT_EQ(0, readWhole(*mosaic, *manager, 0.5, 4).status);
    EXPECT_EQ((std::vector<int>{1, 1}), manager->counters().creates);
    // Drops the test's reference to the filter. Tiles kept open between reads belong to it and
    // must be closed when it goes away; the manager has to outlive it for the count to be checked.
    mosaic.reset();
    EXPECT_EQ(0, manager->counters().live);
}

TEST(MosaicFilterTiles, ReadStoppedEarlyEndsAndClosesEveryTile) {
    ZVIRef<Manager> manager = managerOf({tileAt(0, 40, 10, 40), tileAt(10, 40, 10, 40)});
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
    ASSERT_EQ(0, mosaic->setStripHeight(8));
    // The parts of a read in the order the filter needs them: strip height, beginRead, the scene
    // of a strip, readStrip, endRead. Only the first of five strips is read, and both tiles still
    // have rows to deliver when endRead comes.
    ASSERT_EQ(0, mosaic->beginRead(mosaic->getPixelProps(), ZVIScene(0, 0, 20, 40, 1.0)));
    ZVIScene strip;
    ASSERT_EQ(0, mosaic->getStripScene(&strip, 0));
    ZVISceneBuffer buffer(mosaic->getPixelProps(), 20, 8, nullptr);
    ASSERT_EQ(0, mosaic->readStrip(buffer, strip));
    EXPECT_EQ(2, manager->counters().live);
    EXPECT_EQ(0, mosaic->endRead());
    EXPECT_EQ(0, manager->counters().live);
    EXPECT_FALSE(mosaic->isTileOpen(0));
}

TEST(MosaicFilterTiles, FailingTileEndStillEndsAndClosesEveryTile) {
    TileSpec failing = tileAt(0, 40, 10, 40);
    // Only the end of the tile's decoding fails; its strip can still be read, so the error first
    // appears in endRead.
    failing.failEndDecode = 50302;
    ZVIRef<Manager> manager = managerOf({failing, tileAt(10, 40, 10, 40)});
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
    ASSERT_EQ(0, mosaic->setStripHeight(8));
    ASSERT_EQ(0, mosaic->beginRead(mosaic->getPixelProps(), ZVIScene(0, 0, 20, 40, 1.0)));
    ZVIScene strip;
    ASSERT_EQ(0, mosaic->getStripScene(&strip, 0));
    ZVISceneBuffer buffer(mosaic->getPixelProps(), 20, 8, nullptr);
    ASSERT_EQ(0, mosaic->readStrip(buffer, strip));
    // Both tiles have to be open here, otherwise the check after endRead would pass without
    // anything having been closed.
    EXPECT_EQ(2, manager->counters().live);
    // The read stops early; the first tile's end fails, the second tile is
    // still ended and both are closed.
    EXPECT_EQ(50302, mosaic->endRead());
    EXPECT_EQ(0, manager->counters().live);
    EXPECT_FALSE(mosaic->isTileOpen(1));
}

TEST(MosaicFilterTiles, EachTileIsReadOnceOverTheRowsTheReadNeeds) {
    // Strips of 5 rows over tiles of 32 rows: each tile's rows are decoded
    // once, in strips of the mosaic's height, not again for every mosaic
    // strip.
    ZVIRef<Manager> manager = managerOf({tileAt(0, 32, 16, 32), tileAt(16, 32, 16, 32)});
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
    manager->resetCounts();
    ASSERT_EQ(0, readWhole(*mosaic, *manager, 1.0, 5).status);
    // Two tiles of 32 rows. Decoding rows again where a mosaic strip needs them a second time
    // would raise this number.
    EXPECT_EQ(2 * 32, manager->counters().decodedRows);
    // ceil(32 / 5) strips per tile.
    EXPECT_EQ(2 * 7, manager->counters().decodedStrips);
}

TEST(MosaicFilterTiles, TileFailuresReachTheCaller) {
    struct Case {
        const char* name;
        bool failCreate;
    };
    // The second tile is the one that fails, so tile 0 may already be open when the error comes
    // up. The count of 0 checks that it is released on that path too.
    for (const Case& c : {Case{"create", true}, Case{"decode", false}}) {
        TileSpec second = tileAt(10, 20, 10, 20);
        if (c.failCreate) {
            second.failCreate = 50301;
        } else {
            second.failDecode = 50302;
        }
        ZVIRef<Manager> manager = managerOf({tileAt(0, 20, 10, 20), second});
        // Set-up has to succeed here, as mosaicOf expects status 0: the planned failure comes up
        // in the read and must reach the caller with its own code.
        ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
        const ReadResult read = readWhole(*mosaic, *manager, 1.0, 4);
        EXPECT_EQ(c.failCreate ? 50301 : 50302, read.status) << c.name;
        EXPECT_EQ(0, manager->counters().live) << c.name;
    }
}

TEST(MosaicFilterTiles, ChainThatCannotBeBuiltFailsTheReadAndKeepsNothingOpen) {
    ZVIRef<Manager> manager = managerOf({tileAt(0, 20, 10, 20), tileAt(10, 20, 10, 20)});
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
    mosaic->setResamplerKind(9); // no such kernel
    // The unknown kernel is not reported when it is set but when the read builds the tiles'
    // chains. Tiles opened for that purpose must not stay open afterwards.
    const ReadResult read = readWhole(*mosaic, *manager, 1.0, 4);
    EXPECT_EQ(50203, read.status);
    EXPECT_EQ(0, manager->counters().live);
    EXPECT_FALSE(mosaic->isTileOpen(0));
}

TEST(MosaicFilterTiles, TileHookBuildsEveryChainAndSettingItRebuildsThem) {
    // Notes which tiles it is called for and leaves the stage unchanged. Both hooks are declared
    // before the mosaic, which calls them through pointers during its reads, so they are destroyed
    // after it.
    struct CountingHook : ZVIMosaicFilter::TileHook {
        std::vector<uint32_t> hooked;
        ZVStatus hookTile(uint32_t index, ZVIImageStage**) override {
            hooked.push_back(index);
            return 0;
        }
    } first, second;
    ZVIRef<Manager> manager = managerOf({tileAt(0, 20, 10, 20), tileAt(10, 20, 10, 20)});
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
    // Needed for the second half: with the tiles closed after the first read, the chains would be
    // rebuilt anyway and the effect of setting a new hook could not be seen.
    mosaic->setCloseTilesWhenDone(false);
    ASSERT_EQ(0, mosaic->setTileHook(&first));
    manager->resetCounts();
    ASSERT_EQ(0, readWhole(*mosaic, *manager, 1.0, 8).status);
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), first.hooked);
    // A new hook rebuilds the chains over the tile stages that stay open.
    ASSERT_EQ(0, mosaic->setTileHook(&second));
    ASSERT_EQ(0, readWhole(*mosaic, *manager, 1.0, 8).status);
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), second.hooked);
    // One creation per tile over both reads: the second hook was called for new chains, while the
    // tile stages below them were reused.
    EXPECT_EQ((std::vector<int>{1, 1}), manager->counters().creates);
}

// --- Overview ---

TEST(MosaicFilterOverview, SmallReadsGoToTheOverviewWithoutOpeningTiles) {
    ZVIRef<Manager> manager = managerOf({tileAt(0, 64, 32, 64), tileAt(32, 64, 32, 64)});
    // Eight by eight pixels of size 8 cover the same 64 by 64 ground units as the two tiles
    // together, which gives the overview magnification of 1/8.
    manager->setOverview(tileAt(0, 64, 8, 8, 8.0));
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
    ASSERT_TRUE(mosaic->hasOverview());
    EXPECT_DOUBLE_EQ(0.125, mosaic->getOverviewMagnification());
    EXPECT_LE(mosaic->getMinMagnification(), 0.125);
    manager->resetCounts();
    const ReadResult read = readWhole(*mosaic, *manager, 0.125, 4);
    ASSERT_EQ(0, read.status);
    // The whole read at 1/8 has to be served by the overview alone, without opening a tile.
    EXPECT_EQ((std::vector<int>{0, 0}), manager->counters().creates);
    // Overview pixel (3, 2) covers mosaic pixel (3, 2) at 1/8.
    EXPECT_EQ(uint8_t(Manager::tileValue(1000, 0, 3, 2)), read.samples[2 * 8 + 3]);
    ZVIScene part;
    ZVIScene source;
    EXPECT_TRUE(mosaic->mapSceneToOverview(ZVIScene(2, 2, 4, 4, 0.125), &part, &source));
    // Above the overview's magnification the tiles are read.
    ASSERT_EQ(0, readWhole(*mosaic, *manager, 0.25, 4).status);
    // The counters were not reset after the first read, so the 1 for each tile also confirms that
    // the overview read added nothing.
    EXPECT_EQ((std::vector<int>{1, 1}), manager->counters().creates);
}

// --- Queries ---

TEST(MosaicFilterQueries, ModificationsSizeAndTileMapping) {
    ZVIRef<Manager> manager = managerOf({tileAt(0, 10, 10, 10), tileAt(10, 10, 10, 10)});
    ZVIRef<ZVIMosaicFilter> mosaic = mosaicOf(manager.get());
    // The flag depends on the scene, not on the mosaic as a whole: columns 0 to 19 take in both
    // tiles, while columns 0 to 4 lie in tile 0 alone and need no mosaicking.
    EXPECT_TRUE(mosaic->getModifications(ZVIScene(0, 0, 20, 10, 1.0)) & ZVI_MODIFICATION_MOSAICKED);
    EXPECT_FALSE(mosaic->getModifications(ZVIScene(0, 0, 5, 10, 1.0)) & ZVI_MODIFICATION_MOSAICKED);
    EXPECT_EQ(0, manager->counters().live);

    ZVIScene part;
    ZVIScene source;
    // The scene covers columns 5 to 14 and tile 1 starts at column 10. The shared part is
    // therefore 5 columns from column 10, which are columns 0 to 4 of the tile; the rows are the
    // same in both.
    ASSERT_TRUE(mosaic->mapSceneToTile(1, ZVIScene(5, 2, 10, 4, 1.0), &part, &source));
    EXPECT_EQ(ZVIScene(10, 2, 5, 4, 1.0), part);
    EXPECT_EQ(ZVIScene(0, 2, 5, 4, 1.0), source);
    // The scene ends at column 9, right where tile 1 begins. Touching an edge is not overlap, so
    // there is nothing to map.
    EXPECT_FALSE(mosaic->mapSceneToTile(1, ZVIScene(0, 0, 10, 10, 1.0), &part, &source));
    EXPECT_EQ(0, manager->counters().live);

    // A tile at twice the grid's pixel size: the part is in mosaic pixels,
    // the source in the tile's own pixels.
    ZVIRef<Manager> mixed = managerOf({tileAt(0, 10, 10, 10), tileAt(10, 10, 5, 5, 2.0)});
    ZVIRef<ZVIMosaicFilter> mixedMosaic = mosaicOf(mixed.get());
    // The tile starts at column 10 and each of its pixels covers 2 by 2 mosaic pixels. The source
    // therefore starts at (12 - 10) / 2 = 1 and 2 / 2 = 1, and is 6 / 2 = 3 by 4 / 2 = 2 pixels.
    ASSERT_TRUE(mixedMosaic->mapSceneToTile(1, ZVIScene(12, 2, 6, 4, 1.0), &part, &source));
    EXPECT_EQ(ZVIScene(12, 2, 6, 4, 1.0), part);
    EXPECT_EQ(ZVIScene(1, 1, 3, 2, 1.0), source);
    EXPECT_EQ(0, mixed->counters().live);

    struct Visitor : ZVIMosaicFilter::TileVisitor {
        std::vector<uint32_t> seen;
        ZVStatus visitTile(const ZVIScene&, uint32_t index, ZVIEmbeddedImage* wrapper,
                           ZVIImageStage* stage) override {
            EXPECT_NE(nullptr, wrapper);
            EXPECT_NE(nullptr, stage);
            seen.push_back(index);
            return 0;
        }
    } visitor;
    ASSERT_EQ(0, mosaic->visitTilesInScene(ZVIScene(8, 0, 4, 10, 1.0), visitor));
    // The tiles are checked as a set: sorting keeps the test independent of the order in which the
    // filter visits them.
    std::sort(visitor.seen.begin(), visitor.seen.end());
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), visitor.seen);
    EXPECT_EQ(0, manager->counters().live);
}

TEST(MosaicFilterIndex, IndexTreeNamingMissingImagesIsRefused) {
    ZVIRef<Manager> manager = managerOf({tileAt(0, 10, 10, 10)});
    ZVIRef<ZVIMosaicFilter> properties = mosaicOf(manager.get());
    ZVIRef<ZVIMemoryRStarTree> tree(ZVIMemoryRStarTree::create());
    ASSERT_EQ(0, tree->insert(ZVIGeoRect{0, 0, 10, 10}, 0));
    ASSERT_EQ(0, tree->insert(ZVIGeoRect{0, 0, 10, 10}, 7)); // no image 7
    ZVIRef<ZVIMosaicFilter> mosaic(ZVIMosaicFilter::create());
    // Set-up accepts the tree although it names an image that the manager does not have. The
    // missing image is noticed by the read below, which returns 50203 and must leave no tile open.
    ASSERT_EQ(0, mosaic->initializeFromIndex(manager.get(), *properties, tree.get(), 0));
    EXPECT_EQ(10u, mosaic->getWidth());
    EXPECT_EQ(0, manager->counters().live);
    ZVISceneBuffer buffer(mosaic->getPixelProps(), 10, 10, nullptr);
    EXPECT_EQ(50203, mosaic->read(ZVIScene(0, 0, 10, 10, 1.0), buffer));
    EXPECT_EQ(0, manager->counters().live);
}

TEST(MosaicFilterIndex, IndexedMosaicReadsLikeTheDerivedOne) {
    // The tiles overlap in columns 8 to 11, so equal samples also prove that the indexed mosaic
    // stacks them in the same order.
    ZVIRef<Manager> manager = managerOf({tileAt(0, 20, 12, 20), tileAt(8, 20, 12, 20)});
    ZVIRef<ZVIMosaicFilter> derived = mosaicOf(manager.get());
    ZVIRef<ZVIMosaicFilter> indexed(ZVIMosaicFilter::create());
    // Uses the tree of the derived mosaic directly. That mosaic is declared first, so it is
    // destroyed after the indexed one.
    ASSERT_EQ(0, indexed->initializeFromIndex(manager.get(), *derived, derived->getTileIndex(), 0));
    manager->resetCounts();
    ASSERT_EQ(0, manager->counters().propertyOpens);
    const ReadResult a = readWhole(*derived, *manager, 1.0, 6);
    const ReadResult b = readWhole(*indexed, *manager, 1.0, 6);
    ASSERT_EQ(0, a.status);
    ASSERT_EQ(0, b.status);
    EXPECT_EQ(a.samples, b.samples);
}

} // namespace
} // namespace Zenvarlabs
