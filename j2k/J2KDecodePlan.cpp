#include "j2k/J2KDecodePlan.h"

#include "support/ZVMath.h"
#include "support/ZVStatusData.h"

#include <algorithm>

namespace Zenvarlabs {

void J2KDecodePlanner::reset(const J2KCodestreamInfo* info, const J2KMainHeader& header,
                             const J2KMemoryEstimate& estimate, bool tilePartsInterleaved) {
    info_ = info;
    estimate_ = estimate;
    wholeImageFailed_ = false;
    learnedInOrder_ = false;
    const bool tiled = header.tilesAcross() * header.tilesDown() > 1;
    interleaved_ = tiled && tilePartsInterleaved;
    if (header.usesHighThroughput) {
        unit_ = J2KDecodeUnit::WholeTiles;
    } else if (header.hasPackedHeaders && tiled) {
        unit_ = J2KDecodeUnit::TilesInOrder;
    } else if (interleaved_) {
        unit_ = J2KDecodeUnit::WholeImage;
    } else {
        unit_ = J2KDecodeUnit::Area;
    }
}

bool J2KDecodePlanner::isTiled() const {
    return uint64_t(info_->tilesAcross) * info_->tilesDown > 1;
}

J2KDecodeRoute J2KDecodePlanner::route(const J2KArea& area) const {
    const bool tiled = isTiled();
    // The decoder reads interleaved tile-parts only in one pass: from the
    // whole image, or as an area read in a pass of its own where parts of
    // tiles decode right.
    if (interleaved_) {
        // Nothing but the whole image decodes right where the tiles must
        // be whole too: it is tried again after a failure.
        if (unit_ != J2KDecodeUnit::WholeImage) {
            return wholeImageFits(area) ? J2KDecodeRoute::WholeImage : J2KDecodeRoute::Refused;
        }
        return !wholeImageFailed_ && wholeImageFits(area) ? J2KDecodeRoute::WholeImage
                                                          : J2KDecodeRoute::AreaOfTiles;
    }
    switch (unit_) {
    case J2KDecodeUnit::WholeTiles:
        // Untiled, the one tile is the image.
        if (!tiled) {
            return wholeImageFits(area) ? J2KDecodeRoute::WholeImage : J2KDecodeRoute::Refused;
        }
        return wholeTilesFit(area, 1) ? J2KDecodeRoute::Tiles : J2KDecodeRoute::Refused;
    case J2KDecodeUnit::TilesInOrder:
        return wholeTilesFit(area, 1) ? J2KDecodeRoute::TilesInOrder : J2KDecodeRoute::Refused;
    case J2KDecodeUnit::WholeImage:
    case J2KDecodeUnit::Area:
        break;
    }
    if (!tiled) {
        return J2KDecodeRoute::Area;
    }
    if (learnedInOrder_ && wholeTilesFit(area, 1)) {
        return J2KDecodeRoute::TilesInOrder;
    }
    return coversWholeTiles(area) ? J2KDecodeRoute::Tiles : J2KDecodeRoute::AreaOfTiles;
}

std::optional<J2KDecodeRoute> J2KDecodePlanner::fallback(const J2KArea& area,
                                                         J2KDecodeRoute failed) const {
    if (unit_ != J2KDecodeUnit::Area) {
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
    // fewer rows cut them from whole tiles, decoded again for each).
    const bool tileRows = unit_ == J2KDecodeUnit::Area || unit_ == J2KDecodeUnit::WholeImage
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
    if (!wholeTilesFit(rows, 1)) {
        return budgetEnd;
    }
    return std::max(end, request.yWanted);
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
    const uint64_t cbw = std::max<uint32_t>(i.codeblockWidth, 1);
    const uint64_t cbh = std::max<uint32_t>(i.codeblockHeight, 1);
    uint64_t reads = 0;
    for (const J2KComponentInfo& c : i.components) {
        // Resolution r (0 the lowest) is the image `levels - r` levels down;
        // those below the area's resolution are not decoded.
        for (uint32_t r = 0; r + area.reduce <= levels; ++r) {
            const J2KGridRect a =
                zvJ2KOnComponent(c, levels - r, area.x0, area.y0, area.x1, area.y1);
            // Code-blocks no larger than a precinct's bands (half the
            // precinct above the lowest resolution).
            uint64_t bw = cbw, bh = cbh;
            if (r < i.precinctWidths.size() && r < i.precinctHeights.size()) {
                const uint32_t halve = r == 0 ? 0 : 1;
                bw = std::max<uint64_t>(1, std::min<uint64_t>(bw, i.precinctWidths[r] >> halve));
                bh = std::max<uint64_t>(1, std::min<uint64_t>(bh, i.precinctHeights[r] >> halve));
            }
            // The decoder reads a few samples beyond the area for the
            // wavelet filters: one more code-block each way.
            const uint64_t across = zvJ2KCeilDiv(a.x1 - a.x0, bw) + 1;
            const uint64_t down = zvJ2KCeilDiv(a.y1 - a.y0, bh) + 1;
            const uint64_t bands = r == 0 ? 1 : 3;
            reads = zvSaturatingAdd(reads, zvSaturatingMul(zvSaturatingMul(across, down), bands));
        }
    }
    const uint64_t layers = std::max<uint32_t>(i.numLayers, 1);
    return zvSaturatingMul(zvSaturatingMul(reads, layers), kJ2KCodeblockReadBytes);
}

uint64_t J2KDecodePlanner::keptGrowthAllowance(uint64_t codestreamBytes) const {
    return std::max(kJ2KKeptGrowthFloor, codestreamBytes);
}

ZVStatus J2KDecodePlanner::reportRefusal(const J2KArea& area) const {
    const J2KCodestreamInfo& i = *info_;
    const bool wholeImage = interleaved_ || !isTiled();
    const char* allows = interleaved_ ? "the whole image in one pass (tile-parts interleaved)"
                         : unit_ == J2KDecodeUnit::TilesInOrder
                             ? "whole tiles in order (packet headers packed in the main header)"
                             : "whole tiles (high-throughput code-blocks)";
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
