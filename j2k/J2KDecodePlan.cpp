#include "j2k/J2KDecodePlan.h"

#include "core/ZVIStripMemoryLimit.h"
#include "support/ZVMath.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <numeric>
#include <utility>

namespace Zenvarlabs {

namespace {

// The exponent of a maximal precinct, and the samples beyond an area on a
// resolution's grid that the decoder's wavelet filters read.
constexpr uint32_t kJ2KMaximalPrecinct = 15;
constexpr uint64_t kJ2KFilterMargin = 8;

} // namespace

void J2KDecodePlanner::reset(const J2KCodestreamInfo* info, const J2KMainHeader& header,
                             const J2KMemoryEstimate& estimate, const J2KTileParts& tileParts,
                             uint64_t tileRowLimit) {
    info_ = info;
    estimate_ = estimate;
    tileRowLimit_ = tileRowLimit != 0 ? tileRowLimit : zvStripMemoryLimit();
    wholeImageFailed_ = false;
    learnedInOrder_ = false;
    const bool tiled = header.tilesAcross() * header.tilesDown() > 1;
    // Each need on its own: one does not lift another.
    highThroughputTiles_ = tileParts.highThroughput;
    wholeTiles_ = tileParts.anyHighThroughput();
    inOrder_ = tiled && header.hasPackedHeaders;
    interleaved_ = tiled && tileParts.interleaved;
}

J2KDecodeUnit J2KDecodePlanner::unit() const {
    return interleaved_  ? J2KDecodeUnit::WholeImage
           : inOrder_    ? J2KDecodeUnit::TilesInOrder
           : wholeTiles_ ? J2KDecodeUnit::WholeTiles
                         : J2KDecodeUnit::Area;
}

bool J2KDecodePlanner::isTiled() const {
    return uint64_t(info_->tilesAcross) * info_->tilesDown > 1;
}

bool J2KDecodePlanner::needsWholeTiles(const J2KArea& area) const {
    if (!wholeTiles_) {
        return false;
    }
    const J2KCodestreamInfo& i = *info_;
    if (i.tileWidth == 0 || i.tileHeight == 0 || area.x1 <= area.x0 || area.y1 <= area.y0) {
        return true;
    }
    const uint64_t tx0 = (std::max<uint64_t>(area.x0, i.tileX0) - i.tileX0) / i.tileWidth;
    const uint64_t tx1 =
        std::min<uint64_t>((std::max<uint64_t>(area.x1 - 1, i.tileX0) - i.tileX0) / i.tileWidth,
                           uint64_t(i.tilesAcross) - 1);
    const uint64_t ty0 = (std::max<uint64_t>(area.y0, i.tileY0) - i.tileY0) / i.tileHeight;
    const uint64_t ty1 =
        std::min<uint64_t>((std::max<uint64_t>(area.y1 - 1, i.tileY0) - i.tileY0) / i.tileHeight,
                           uint64_t(i.tilesDown) - 1);
    for (uint64_t ty = ty0; ty <= ty1; ++ty) {
        for (uint64_t tx = tx0; tx <= tx1; ++tx) {
            const uint64_t tile = ty * i.tilesAcross + tx;
            if (tile >= highThroughputTiles_.size() || highThroughputTiles_[tile]) {
                return true;
            }
        }
    }
    return false;
}

J2KDecodeRoute J2KDecodePlanner::route(const J2KArea& area) const {
    const bool tiled = isTiled();
    const bool wholeTiles = needsWholeTiles(area);
    // The decoder reads interleaved tile-parts only in one pass: from the
    // whole image, or as an area read in a pass of its own where parts of
    // tiles decode right.
    if (interleaved_) {
        // Nothing but the whole image decodes right where the tiles must
        // be whole, or in order, too: it is tried again after a failure.
        if (wholeTiles || inOrder_) {
            return wholeImageFits(area) ? J2KDecodeRoute::WholeImage : J2KDecodeRoute::Refused;
        }
        return !wholeImageFailed_ && wholeImageFits(area) ? J2KDecodeRoute::WholeImage
                                                          : J2KDecodeRoute::AreaOfTiles;
    }
    // Tiles in order are whole tiles too.
    if (inOrder_) {
        return tilesInOrderFit(area) ? J2KDecodeRoute::TilesInOrder : J2KDecodeRoute::Refused;
    }
    if (wholeTiles) {
        // Untiled, the one tile is the image.
        if (!tiled) {
            return wholeImageFits(area) ? J2KDecodeRoute::WholeImage : J2KDecodeRoute::Refused;
        }
        return wholeTilesFit(area, 1) ? J2KDecodeRoute::Tiles : J2KDecodeRoute::Refused;
    }
    if (!tiled) {
        return J2KDecodeRoute::Area;
    }
    if (learnedInOrder_ && wholeTilesFit(area, 1)) {
        return J2KDecodeRoute::TilesInOrder;
    }
    // Whole tiles where they fit, so that each is decoded once for all the
    // areas that need it.
    return coversWholeTiles(area) || wholeTilesFit(area, 1) ? J2KDecodeRoute::Tiles
                                                            : J2KDecodeRoute::AreaOfTiles;
}

std::optional<J2KDecodeRoute> J2KDecodePlanner::fallback(const J2KArea& area,
                                                         J2KDecodeRoute failed) const {
    if (interleaved_ || inOrder_ || needsWholeTiles(area)) {
        return std::nullopt;
    }
    switch (failed) {
    case J2KDecodeRoute::Area:
        // Bands are wider than the area only when it does not span the image.
        if (area.x0 > info_->x0 || area.x1 < info_->x1) {
            return J2KDecodeRoute::Bands;
        }
        return std::nullopt;
    case J2KDecodeRoute::AreaOfTiles:
    case J2KDecodeRoute::Tiles:
        if (wholeTilesFit(area, 1)) {
            return J2KDecodeRoute::TilesInOrder;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

uint64_t J2KDecodePlanner::tileRowEnd(uint64_t y) const {
    const uint64_t th = info_->tileHeight;
    const uint64_t k = zvJ2KCeilDiv(y - info_->tileY0, th);
    return std::min<uint64_t>(info_->y1, info_->tileY0 + k * th);
}

uint32_t J2KDecodePlanner::windowEnd(const J2KWindowRequest& request) const {
    const uint32_t budgetEnd = std::max(request.yWanted, std::min(request.yScene, request.yBudget));
    if (request.yScene <= request.yBudget) {
        return request.yScene;
    }
    // Whole tile rows spare each tile a decode per window that touches it,
    // and are all that a codestream of whole tiles decodes right (windows of
    // fewer rows cut them from whole tiles, kept between windows where they
    // fit, else decoded again for each).
    const J2KDecodeUnit u = unit();
    const bool tileRows = u == J2KDecodeUnit::Area || u == J2KDecodeUnit::WholeImage
                              ? info_->tilesDown > 1
                              : isTiled();
    if (!tileRows) {
        return budgetEnd;
    }
    uint64_t stop = tileRowEnd(request.yWanted);
    while (stop < request.yScene) {
        const uint64_t next = tileRowEnd(stop + 1);
        if (next > request.yBudget) {
            break;
        }
        stop = next;
    }
    const auto end = static_cast<uint32_t>(std::min<uint64_t>(stop, request.yScene));
    const J2KArea rows{request.x0, request.y0, request.x1, end, request.reduce};
    // Tiles in order: windows of fewer rows would each decode every tile
    // from the first again, so where a tile fits the rows need only fit the
    // tile row limit.
    if (inOrder_ ? !tilesInOrderFit(rows) : !wholeTilesFit(rows, 1)) {
        return budgetEnd;
    }
    return std::max(end, request.yWanted);
}

uint64_t J2KDecodePlanner::tileRowSamples(uint32_t reduce) const {
    return areaSamples(info_->x0, info_->y0, info_->x1,
                       std::min<uint64_t>(info_->y1, uint64_t(info_->y0) + info_->tileHeight),
                       reduce);
}

bool J2KDecodePlanner::tilesInOrderFit(const J2KArea& area) const {
    return wholeTilesFit(area, 1) ||
           (zvJ2KDecodeFits(estimate_, tileSamples(area.reduce), 0) && fitsTileRowLimit(area, 0));
}

bool J2KDecodePlanner::fitsTileRowLimit(const J2KArea& area, uint64_t bytes) const {
    const uint64_t decode =
        zvJ2KDecodeBytes(estimate_, tileSamples(area.reduce),
                         areaSamples(area.x0, area.y0, area.x1, area.y1, area.reduce));
    return zvSaturatingAdd(decode, bytes) <= tileRowLimit_;
}

uint64_t J2KDecodePlanner::wholeTilesBytes(const J2KArea& area, uint32_t decompressors) const {
    return zvJ2KDecodeBytes(estimate_, zvSaturatingMul(tileSamples(area.reduce), decompressors),
                            areaSamples(area.x0, area.y0, area.x1, area.y1, area.reduce));
}

uint64_t J2KDecodePlanner::bandHeight(uint32_t reduce) const {
    // Band edges fall on multiples of the step, where every component's
    // reduced rows begin, so the bands' rows follow on exactly.
    uint64_t step = 1;
    uint64_t width = 1;
    for (const J2KComponentInfo& c : info_->components) {
        step = std::min<uint64_t>(std::lcm(step, uint64_t(c.dy)), uint64_t(1) << 16);
        const J2KGridRect r = zvJ2KOnComponent(c, reduce, info_->x0, 0, info_->x1, 1);
        width = std::max<uint64_t>(width, r.x1 - r.x0);
    }
    const uint64_t rows =
        std::max(kJ2KBandRowStep, bandSamples_ / width / kJ2KBandRowStep * kJ2KBandRowStep);
    return zvSaturatingMul(rows, step << reduce);
}

J2KGridRect J2KDecodePlanner::bandArea(uint32_t reduce, uint64_t band) const {
    const uint64_t height = bandHeight(reduce);
    return J2KGridRect{info_->x0, std::max<uint64_t>(info_->y0, zvSaturatingMul(band, height)),
                       info_->x1, std::min<uint64_t>(info_->y1, zvSaturatingMul(band + 1, height))};
}

uint64_t J2KDecodePlanner::bandBytes(const J2KArea& area) const {
    const J2KGridRect band = bandArea(area.reduce, area.y0 / bandHeight(area.reduce));
    return zvJ2KDecodeBytes(estimate_, areaSamples(band.x0, band.y0, band.x1, band.y1, area.reduce),
                            areaSamples(area.x0, area.y0, area.x1, area.y1, area.reduce));
}

uint64_t J2KDecodePlanner::areaBytes(const J2KArea& area) const {
    return zvSaturatingMul(areaSamples(area.x0, area.y0, area.x1, area.y1, area.reduce),
                           sizeof(int32_t));
}

uint64_t J2KDecodePlanner::areaSamples(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1,
                                       uint32_t reduce) const {
    uint64_t samples = 0;
    for (const J2KComponentInfo& c : info_->components) {
        const J2KGridRect r = zvJ2KOnComponent(c, reduce, x0, y0, x1, y1);
        samples = zvSaturatingAdd(samples, zvSaturatingMul(r.x1 - r.x0, r.y1 - r.y0));
    }
    return samples;
}

uint64_t J2KDecodePlanner::tileSamples(uint32_t reduce) const {
    // At most a tile's width and height.
    return areaSamples(
        info_->x0, info_->y0, std::min<uint64_t>(info_->x1, uint64_t(info_->x0) + info_->tileWidth),
        std::min<uint64_t>(info_->y1, uint64_t(info_->y0) + info_->tileHeight), reduce);
}

bool J2KDecodePlanner::wholeTilesFit(const J2KArea& area, uint32_t decompressors) const {
    return zvJ2KDecodeFits(estimate_, zvSaturatingMul(tileSamples(area.reduce), decompressors),
                           areaSamples(area.x0, area.y0, area.x1, area.y1, area.reduce));
}

bool J2KDecodePlanner::wholeImageFits(const J2KArea& area) const {
    return zvJ2KDecodeFits(estimate_,
                           areaSamples(info_->x0, info_->y0, info_->x1, info_->y1, area.reduce),
                           areaSamples(area.x0, area.y0, area.x1, area.y1, area.reduce));
}

bool J2KDecodePlanner::coversWholeTiles(const J2KArea& area) const {
    auto onGrid = [](uint64_t v, uint64_t origin, uint64_t size, uint64_t low, uint64_t high) {
        return v == low || v == high || (v - origin) % size == 0;
    };
    const J2KCodestreamInfo& i = *info_;
    return onGrid(area.x0, i.tileX0, i.tileWidth, i.x0, i.x1) &&
           onGrid(area.x1, i.tileX0, i.tileWidth, i.x0, i.x1) &&
           onGrid(area.y0, i.tileY0, i.tileHeight, i.y0, i.y1) &&
           onGrid(area.y1, i.tileY0, i.tileHeight, i.y0, i.y1);
}

uint64_t J2KDecodePlanner::keptDecodeGrowth(const J2KArea& area) const {
    const J2KCodestreamInfo& i = *info_;
    const uint32_t levels = i.numLevels;
    const auto exponent = [](uint32_t size) {
        return uint32_t(std::countr_zero(std::max(size, 1u)));
    };
    const uint32_t cbw = exponent(i.codeblockWidth), cbh = exponent(i.codeblockHeight);
    uint64_t reads = 0;
    for (const J2KComponentInfo& c : i.components) {
        // Resolution r (0 the lowest) is the image `levels - r` levels down;
        // those below the area's resolution are not decoded.
        for (uint32_t r = 0; r + area.reduce <= levels; ++r) {
            const uint32_t level = levels - r;
            const J2KGridRect a = zvJ2KOnComponent(c, level, area.x0, area.y0, area.x1, area.y1);
            const J2KGridRect image = zvJ2KOnComponent(c, level, i.x0, i.y0, i.x1, i.y1);
            const bool sized = r < i.precinctWidths.size() && r < i.precinctHeights.size();
            const uint32_t px = sized ? exponent(i.precinctWidths[r]) : kJ2KMaximalPrecinct;
            const uint32_t py = sized ? exponent(i.precinctHeights[r]) : kJ2KMaximalPrecinct;
            // The precincts the area touches, with the samples the wavelet
            // filters read beyond it, within the image.
            const auto low = [](uint64_t v, uint32_t e) {
                return (v > kJ2KFilterMargin ? v - kJ2KFilterMargin : 0) >> e << e;
            };
            const auto high = [](uint64_t v, uint32_t e) {
                return zvJ2KReduceUp(v + kJ2KFilterMargin, e) << e;
            };
            const auto x0 = int64_t(std::max(image.x0, low(a.x0, px)));
            const auto y0 = int64_t(std::max(image.y0, low(a.y0, py)));
            const auto x1 = int64_t(std::min(image.x1, high(a.x1, px)));
            const auto y1 = int64_t(std::min(image.y1, high(a.y1, py)));
            // Their code-blocks: no larger than a precinct's bands, which
            // are half the precinct above the lowest resolution.
            const uint64_t blocks =
                r == 0 ? zvJ2KGridCells(x0, y0, x1, y1, std::min(cbw, px), std::min(cbh, py))
                       : 3 * zvJ2KGridCells(x0 >> 1, y0 >> 1, (x1 + 1) >> 1, (y1 + 1) >> 1,
                                            std::min(cbw, std::max(px, 1u) - 1),
                                            std::min(cbh, std::max(py, 1u) - 1));
            reads = zvSaturatingAdd(reads, blocks);
        }
    }
    const uint64_t layers = std::max<uint32_t>(i.numLayers, 1);
    return zvSaturatingMul(zvSaturatingMul(reads, layers), kJ2KCodeblockReadBytes);
}

uint64_t J2KDecodePlanner::keptGrowthAllowance(uint64_t codestreamBytes) const {
    return std::max(keptGrowthFloor_, codestreamBytes);
}

ZVStatus J2KDecodePlanner::reportRefusal(const J2KArea& area) const {
    const J2KCodestreamInfo& i = *info_;
    const bool wholeImage = interleaved_ || !isTiled();
    // What the codestream allows, and every reason it has.
    char allows[160];
    int used = std::snprintf(allows, sizeof allows, "%s (",
                             interleaved_ ? "the whole image in one pass"
                             : inOrder_   ? "whole tiles in order"
                                          : "whole tiles");
    const char* separator = "";
    for (const auto& [needed, reason] :
         {std::pair{interleaved_, "tile-parts interleaved"},
          std::pair{inOrder_, "packet headers packed in the main header"},
          std::pair{needsWholeTiles(area), "high-throughput code-blocks"}}) {
        if (needed) {
            used += std::snprintf(allows + used, sizeof allows - std::size_t(used), "%s%s",
                                  separator, reason);
            separator = ", ";
        }
    }
    std::snprintf(allows + used, sizeof allows - std::size_t(used), ")");
    const uint64_t decoded =
        wholeImage ? areaSamples(i.x0, i.y0, i.x1, i.y1, area.reduce) : tileSamples(area.reduce);
    const uint64_t bytes = zvJ2KDecodeBytes(
        estimate_, decoded, areaSamples(area.x0, area.y0, area.x1, area.y1, area.reduce));
    const uint64_t width = wholeImage ? i.x1 - i.x0 : std::min<uint64_t>(i.tileWidth, i.x1 - i.x0);
    const uint64_t height =
        wholeImage ? i.y1 - i.y0 : std::min<uint64_t>(i.tileHeight, i.y1 - i.y0);
    zvStatusDataReset(ZVI_STS_J2K_TileMemory);
    zvStatusDataAddString(allows);
    zvStatusDataAddString(wholeImage && isTiled() ? "the image" : "a tile");
    zvStatusDataAddUint(static_cast<uint32_t>(width));
    zvStatusDataAddUint(static_cast<uint32_t>(height));
    zvStatusDataAddUint(static_cast<uint32_t>(
        std::min<uint64_t>(zvJ2KCeilDiv(bytes, uint64_t(1) << 20), UINT32_MAX)));
    zvStatusDataEnd();
    return ZVI_STS_J2K_TileMemory;
}

} // namespace Zenvarlabs
