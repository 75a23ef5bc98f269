// Which decode serves an area of a codestream, and how many rows a reader's
// window takes: the one place that weighs what the codestream lets the
// decoder deliver correctly against the memory its data accounts for.
//
// What the codestream allows (its decode unit):
//  - any area, parts of tiles included (most codestreams);
//  - whole tiles only: the decoder gives wrong samples, with success, for an
//    area that cuts the tiles of high-throughput code-blocks (which tiles
//    those are, their tile-part headers included, J2KTileParts.h says);
//  - whole tiles in codestream order: with the packet headers packed in the
//    main header, the decoder finds a tile's headers only after those of
//    every tile before it;
//  - the whole image in one pass: the decoder reads interleaved tile-parts
//    only from the first to the last.
// A codestream may need several of these at once (high-throughput
// code-blocks with packed headers: whole tiles, and those in order); its
// unit is the strictest, and each decode keeps to all of them.
// A decode that serves an area from more than it (whole tiles, the whole
// image) must fit the memory the codestream's data accounts for
// (zvJ2KDecodeFits): the decoder's structures, the samples it holds and this
// project's copy of the area. Where the codestream allows parts of tiles, a
// decode that does not fit is replaced by one of the area itself; where it
// allows only the whole, the area is refused (50958).
//
// An area of a tiled codestream is decoded from the whole tiles it touches
// wherever they fit, so that the tiles can be kept for the areas after it
// (J2KCodec.h, within the strip memory limit, core/ZVIStripMemoryLimit.h);
// only tiles too large for that memory are decoded in part. A codestream
// whose tiles decode only in order may also read its windows in one tile row
// across the image within the strip memory limit: windows of fewer rows
// would each decode every tile from the first again.
#pragma once

#include "j2k/J2KCodestreamInfo.h"
#include "j2k/J2KMainHeader.h"
#include "j2k/J2KMemoryEstimate.h"
#include "j2k/J2KTileParts.h"
#include "support/ZVStatus.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace Zenvarlabs {

// The code-block records a kept decompressor may gather, at least, before it
// is replaced, and their bytes per code-block and layer a decode reads (a
// record of 16 bytes in an array that doubles as it fills). A replacement
// decodes again the code-blocks the next area shares with those before it
// (those along its edge, at every resolution, and the low resolutions'
// whole): the floor lets a read of a whole 8192 x 8192 image in windows
// (some 48 MB of records by this count) keep one decompressor, so that it
// decodes each code-block once.
constexpr uint64_t kJ2KKeptGrowthFloor = uint64_t(64) << 20;
constexpr uint64_t kJ2KCodeblockReadBytes = 32;

// A band of rows of an untiled image, decoded for small reads and kept for
// those after them: about this many samples of each component across the
// image, in rows of a multiple of kJ2KBandRowStep (at least that many).
constexpr uint64_t kJ2KBandSamples = uint64_t(1) << 20;
constexpr uint64_t kJ2KBandRowStep = 64;

// What the codestream allows, strictest last.
enum class J2KDecodeUnit : uint8_t {
    Area,
    WholeTiles,
    TilesInOrder,
    WholeImage,
};

// How one area is decoded.
enum class J2KDecodeRoute : uint8_t {
    // The area itself: of an untiled codestream on the kept decompressor,
    // area after area; of a tiled one whose whole tiles do not fit, on a
    // decompressor of its own.
    Area,
    AreaOfTiles,
    // The tiles the area touches, each decoded whole and cut to the area:
    // in any order (several at once with threads), or each after every tile
    // before it.
    Tiles,
    TilesInOrder,
    // Cut from the whole image at the resolution, kept for the next area.
    WholeImage,
    // Cut from full-width bands of rows of no more samples than the area
    // (untiled codestreams, after the area itself failed).
    Bands,
    // The codestream allows only a decode that does not fit: refused.
    Refused,
};

// An area at a resolution: the reference grid's [x0, x1) x [y0, y1), with
// `reduce` levels discarded.
struct J2KArea {
    uint32_t x0 = 0;
    uint32_t y0 = 0;
    uint32_t x1 = 0;
    uint32_t y1 = 0;
    uint32_t reduce = 0;
};

// A reader's window of rows, on the reference grid: columns [x0, x1) from
// row y0, at least to yWanted, never past yScene (the scene's end), and
// yBudget, where the reader's sample budget would end it.
struct J2KWindowRequest {
    uint32_t x0 = 0;
    uint32_t x1 = 0;
    uint32_t y0 = 0;
    uint32_t yWanted = 0;
    uint32_t yScene = 0;
    uint32_t yBudget = 0;
    uint32_t reduce = 0;
};

class J2KDecodePlanner {
public:
    // The codestream's geometry (kept by reference: it must outlive the
    // planner's use), its memory estimate, what its header and tile-parts
    // say of it, and the most a tile row kept for tiles in order may take
    // (zvStripMemoryLimit unless given).
    void reset(const J2KCodestreamInfo* info, const J2KMainHeader& header,
               const J2KMemoryEstimate& estimate, const J2KTileParts& tileParts,
               uint64_t tileRowLimit = 0);

    // The strictest of what the codestream needs (whole tiles where some
    // tile has high-throughput code-blocks).
    J2KDecodeUnit unit() const;
    bool isTiled() const;
    // Whether some tile the area touches has high-throughput code-blocks,
    // and so decodes right only whole.
    bool needsWholeTiles(const J2KArea& area) const;

    // The decode of the area.
    J2KDecodeRoute route(const J2KArea& area) const;
    // The decode that replaces a failed one by that route, where the
    // decoder's partial decoding may have failed and a wider decode succeed:
    // whole tiles in order where they fit, or full-width bands of an
    // untiled codestream; none for any other.
    std::optional<J2KDecodeRoute> fallback(const J2KArea& area, J2KDecodeRoute failed) const;
    // The end row of a reader's window: the rest of the scene when the
    // budget allows; else, for a tiled codestream, the wanted rows extended
    // to whole tile rows while the budget allows, where decoding those
    // whole tiles fits (for tiles in order: where those rows fit the tile
    // row limit); else the budget's rows.
    uint32_t windowEnd(const J2KWindowRequest& request) const;

    // What the decoder learned: whole-image decodes fail (areas are then
    // decoded in passes of their own), and tiles decode only in order (a
    // fallback from the tile after tile from the first served an area).
    void noteWholeImageFailed() { wholeImageFailed_ = true; }
    void clearWholeImageFailure() { wholeImageFailed_ = false; }
    void noteTilesInOrder() { learnedInOrder_ = true; }

    // Whether the area decoded from whole tiles, on that many decompressors
    // at once (each holding the samples of the tile it decodes), fits.
    bool wholeTilesFit(const J2KArea& area, uint32_t decompressors) const;
    // Whether the whole image at the area's resolution, and the area cut
    // from it, fit.
    bool wholeImageFits(const J2KArea& area) const;

    // 50958, naming what the codestream allows, the tile (or image) size
    // and the megabytes its decode would take, for a Refused area.
    [[nodiscard]] ZVStatus reportRefusal(const J2KArea& area) const;

    // Samples of one tile over every component at the resolution.
    uint64_t tileSamples(uint32_t reduce) const;

    // The rows of an untiled image's bands at a resolution, on the
    // reference grid (band b is rows [b, b + 1) times that, cut to the
    // image), and the area of band b across the image: kJ2KBandSamples per
    // component, whole rows of kJ2KBandRowStep at the resolution, starting
    // where every component's reduced rows start.
    uint64_t bandHeight(uint32_t reduce) const;
    J2KGridRect bandArea(uint32_t reduce, uint64_t band) const;
    // The samples per component of a band (kJ2KBandSamples unless set).
    void setBandSamples(uint64_t samples) { bandSamples_ = std::max<uint64_t>(samples, 1); }

    // The bytes a decode of the area from whole tiles holds, on that many
    // decompressors at once (their structures, the tiles' samples and this
    // project's storage of the area), and this project's storage of the
    // area alone: what kept blocks leave room for beside such a decode.
    uint64_t wholeTilesBytes(const J2KArea& area, uint32_t decompressors) const;
    uint64_t areaBytes(const J2KArea& area) const;
    // The same for an area cut from a band of rows the decoder holds.
    uint64_t bandBytes(const J2KArea& area) const;

    // What a decode of the area adds to a decompressor that keeps its one
    // tile between decodes: the decoder appends a record of its data to
    // every code-block of every precinct the decode reads (the precincts the
    // area touches, with a few samples more for the wavelet filters), at
    // every resolution, component and layer, and frees those records only
    // with the decompressor, so memory grows with the number of decodes and
    // the precincts' size, not with the area: with the maximal precincts a
    // read of one sample reads the records of every code-block of the image.
    uint64_t keptDecodeGrowth(const J2KArea& area) const;
    // How far that growth may go before the decompressor is replaced: as
    // much as the codestream's bytes (which the decompressor holds, so it
    // stays within twice its own size, and a new one reads again), and
    // never less than the floor (kJ2KKeptGrowthFloor unless set).
    uint64_t keptGrowthAllowance(uint64_t codestreamBytes) const;
    void setKeptGrowthFloor(uint64_t bytes) { keptGrowthFloor_ = bytes; }

private:
    // Samples of an area over every component at its resolution.
    uint64_t areaSamples(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, uint32_t reduce) const;
    // Whether every edge of the area lies on a tile edge or the image's edge.
    bool coversWholeTiles(const J2KArea& area) const;
    // The end of the tile row that holds reference-grid row y - 1.
    uint64_t tileRowEnd(uint64_t y) const;
    // Samples of the image's first tile row over every component.
    uint64_t tileRowSamples(uint32_t reduce) const;
    // Whether bytes more than a decode of whole tiles for the area (the
    // decoder's structures, its tile and the area) fit the tile row limit.
    bool fitsTileRowLimit(const J2KArea& area, uint64_t bytes) const;
    // Whether the area decodes from whole tiles in order: they fit (as
    // wholeTilesFit), or a tile fits the memory the data accounts for and
    // the area beside it the tile row limit (the area a read takes at once
    // rather than decode every tile from the first again for each part).
    bool tilesInOrderFit(const J2KArea& area) const;

    const J2KCodestreamInfo* info_ = nullptr;
    J2KMemoryEstimate estimate_;
    uint64_t tileRowLimit_ = 0;
    uint64_t bandSamples_ = kJ2KBandSamples;
    uint64_t keptGrowthFloor_ = kJ2KKeptGrowthFloor;
    // Each need on its own: whole tiles (high-throughput code-blocks, of
    // the tiles marked, some tile), tiles in codestream order (packed packet
    // headers, tiled), the whole image in one pass (tile-parts interleaved,
    // tiled).
    std::vector<bool> highThroughputTiles_;
    bool wholeTiles_ = false;
    bool inOrder_ = false;
    bool interleaved_ = false;
    bool wholeImageFailed_ = false;
    bool learnedInOrder_ = false;
};

} // namespace Zenvarlabs
