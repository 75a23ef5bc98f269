// Values read from a codestream's main header markers directly, where the
// decoding library does not report them faithfully: OpenJPEG 2.5's
// codestream information copies only the first few bytes of the precinct
// size arrays, so every resolution after the first reads as 1 x 1.
#pragma once

#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

// Component 0's explicit precinct sizes (its COC marker, else the COD
// marker), one entry per resolution, lowest resolution first; both lists
// are empty when the component uses the maximal precincts. The codestream is
// the bytes [offset, offset + length) of the stream; components is its
// component count (which sets the width of COC's component field). The walk
// stops at the first tile-part and reads nothing past the codestream. 50951
// when the stream cannot be read, 50952 for a malformed main header.
[[nodiscard]] ZVStatus zvReadMainHeaderPrecincts(ZVIOStreamInf* stream, uint64_t offset,
                                                 uint64_t length, uint32_t components,
                                                 std::vector<uint32_t>* widths,
                                                 std::vector<uint32_t>* heights);

} // namespace Zenvarlabs
