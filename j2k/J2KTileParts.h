// The compressed bytes a codestream holds for each of its tiles, found by
// walking its tile-part headers (SOT) from one to the next by their lengths,
// without reading the data between them.
#pragma once

#include "j2k/J2KMainHeader.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

// Where the decoder takes a tile-part's packet data from: the bytes [begin,
// end) of the codestream after its SOD marker, up to the tile-part's length
// (to two bytes before the codestream's end, where EOC stands, for a
// tile-part that runs to the end). A tile-part header without SOD gives no
// data.
struct J2KTilePartData {
    uint32_t tile = 0;
    uint64_t begin = 0;
    uint64_t end = 0;
    // How the tile is coded, from the coding styles of the main header and
    // of every tile-part header of the tile (zvScanJ2KTileParts): whether
    // its code-blocks use the high-throughput coder, and the packet markers
    // its packets may carry (kJ2KPacketMarkerBits).
    bool highThroughput = false;
    uint8_t packetMarkers = 0;
};

// Bytes of every tile (index = tile number) in the codestream [offset,
// offset + length) of the stream whose main header is `header`, walking from
// the main header's end on. A tile-part counts with its header; one whose
// length runs past the codestream, or that runs to the end (length 0),
// counts up to the end. The walk stops at EOC, at the codestream's end, and
// at anything that is not a tile-part header where one should stand (a tile
// number beyond the tiles, a length below a tile-part header's): a damaged
// codestream holds data only up to there. Reserved markers (0xFF30 - 0xFF3F)
// between tile-parts are passed over. *interleaved (when not null) says
// whether some tile's tile-parts stand apart, with another tile's between
// them. *data (when not null) gets the packet data of every tile-part walked
// (J2KTilePartData), in codestream order, each with how its tile is coded.
// 50951 when a read fails.
//
// How a tile is coded is decided here alone, from the coding styles (COD,
// COC) of the main header and of the tile's tile-part headers, which the
// decoder reads in the same way: the packet markers of the main header's
// COD and of the tile's; high-throughput code-blocks where the code-block
// style of a component has their bit (kJ2KHighThroughputStyle). A
// component takes its style from the tile's COC for it, else the tile's
// COD, else the main header's COC for it, else the main header's COD; the
// COD in force counts for every component as well (the decoder gives a COD
// that follows a COC to every component). The capabilities marker does
// not count: it names the coder without choosing it.
[[nodiscard]] ZVStatus zvScanJ2KTileParts(ZVIOStreamInf* stream, uint64_t offset, uint64_t length,
                                          const J2KMainHeader& header, std::vector<uint64_t>* bytes,
                                          bool* interleaved = nullptr,
                                          std::vector<J2KTilePartData>* data = nullptr);

} // namespace Zenvarlabs
