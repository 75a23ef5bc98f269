// What a codestream holds for each of its tiles, found by walking its
// tile-part headers (SOT) from one to the next by their lengths, without
// reading the data between them: the compressed bytes of each tile, whether
// a tile's tile-parts stand apart, and how each tile's code-blocks are
// coded. This is the one place that decides whether a tile's code-blocks
// use the high-throughput coder; the decode planner and anything else that
// asks take it from here.
#pragma once

#include "j2k/J2KMainHeader.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

struct J2KTileParts {
    // Bytes of every tile (index = tile number): its tile-parts with their
    // headers.
    std::vector<uint64_t> bytes;
    // Some tile's tile-parts stand apart, with another tile's between them.
    bool interleaved = false;
    // Per tile: the code-blocks of some component use the high-throughput
    // coder, as the decoder applies the coding styles (zvScanJ2KTileParts).
    std::vector<bool> highThroughput;

    // Whether tile `tile` has high-throughput code-blocks (false for a tile
    // number beyond the tiles).
    bool isHighThroughput(uint64_t tile) const {
        return tile < highThroughput.size() && highThroughput[tile];
    }
    // Whether some tile has.
    bool anyHighThroughput() const;
};

// The tiles of the codestream [offset, offset + length) of the stream whose
// main header is `header`, walking from the main header's end on. A
// tile-part counts with its header; one whose length runs past the
// codestream, or that runs to the end (length 0), counts up to the end. The
// walk stops at EOC, at the codestream's end, and at anything that is not a
// tile-part header where one should stand (a tile number beyond the tiles, a
// length below a tile-part header's): a damaged codestream holds data only
// up to there. Reserved markers (0xFF30 - 0xFF3F) between tile-parts are
// passed over. 50951 when a read fails.
//
// How a tile is coded follows what OpenJPEG 2.5 does. Each tile starts with
// the main header's styles (J2KMainHeader::highThroughputComponents); the
// COD and COC segments of its tile-part headers then apply in codestream
// order, a COD to every component, a COC to its own, up to the tile-part
// that completes the tile: the one whose part number (TPsot) is the last of
// the count the tile's tile-parts announce (TNsot, the latest one not 0).
// There the decoder decodes the tile, and the styles of any later tile-part
// of it never apply. A tile whose tile-parts announce no count takes every
// tile-part's styles. Where the first tile completed is followed by a
// tile-part of the same tile whose part number equals its count, the
// decoder takes the counts for one too few (as some encoders write them)
// and adds one to every count, as here.
[[nodiscard]] ZVStatus zvScanJ2KTileParts(ZVIOStreamInf* stream, uint64_t offset, uint64_t length,
                                          const J2KMainHeader& header, J2KTileParts* parts);

} // namespace Zenvarlabs
