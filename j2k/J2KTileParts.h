// The compressed bytes a codestream holds for each of its tiles, found by
// walking its tile-part headers (SOT) from one to the next by their lengths,
// without reading the data between them.
#pragma once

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
    // The tile-part header changes how the tile is coded (COD or COC), and
    // the packet markers its COD allows (kJ2KPacketMarkerBits of its Scod).
    bool restyled = false;
    uint8_t packetMarkers = 0;
};

// Bytes of every tile (index = tile number) in the codestream [offset,
// offset + length) of the stream, walking from the main header's end (an
// offset within the codestream) on. A tile-part counts with its header; one
// whose length runs past the codestream, or that runs to the end (length 0),
// counts up to the end. The walk stops at EOC, at the codestream's end, and
// at anything that is not a tile-part header where one should stand (a tile
// number beyond the tiles, a length below a tile-part header's): a damaged
// codestream holds data only up to there. Reserved markers (0xFF30 - 0xFF3F)
// between tile-parts are passed over. *interleaved (when not null) says
// whether some tile's tile-parts stand apart, with another tile's between
// them. *data (when not null) gets the packet data of every tile-part walked
// (J2KTilePartData), in codestream order. 50951 when a read fails.
[[nodiscard]] ZVStatus zvScanJ2KTileParts(ZVIOStreamInf* stream, uint64_t offset, uint64_t length,
                                          uint64_t start, uint64_t tiles,
                                          std::vector<uint64_t>* bytes, bool* interleaved = nullptr,
                                          std::vector<J2KTilePartData>* data = nullptr);

} // namespace Zenvarlabs
