// A codestream's main header read by the project itself, marker by marker,
// before the decoding library sees it: the size marker's values, the coding
// style of every component (levels, code-block and precinct sizes), what the
// library copies into every tile, and where the first tile-part starts. The
// markers of the reserved range 0xFF30 - 0xFF3F carry no segment and are
// skipped wherever a marker may stand, also between SOC and SIZ.
//
// The precinct sizes are read here too, where the decoding library does not
// report them faithfully: OpenJPEG 2.5's codestream information copies only
// the first few bytes of the precinct size arrays, so every resolution after
// the first reads as 1 x 1.
#pragma once

#include "j2k/J2KBoxParser.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zenvarlabs {

// Limits of what a codestream may ask the decoder to hold: components, tiles,
// tile-components (the decoder keeps coding parameters for each) and the
// samples of one tile over all its components.
constexpr uint32_t kJ2KMaxComponents = 16384;
constexpr uint64_t kJ2KMaxTiles = 65535;
constexpr uint64_t kJ2KMaxTileComponents = uint64_t(1) << 18;
constexpr uint64_t kJ2KMaxTileSamples = uint64_t(1) << 34;

// The code-block style bit of high-throughput code-blocks.
constexpr uint8_t kJ2KHighThroughputStyle = 0x40;

// Checks a codestream's first bytes (SOC and the whole SIZ marker) against
// the limits above and the marker's own rules; 50907 when they fail.
[[nodiscard]] ZVStatus zvCheckJ2KSizeMarker(const uint8_t* bytes, std::size_t length);

// How one component is coded (its COC marker, else the COD marker).
struct J2KCodingStyle {
    uint32_t levels = 5; // wavelet levels: resolutions - 1
    // Code-block width and height as powers of two.
    uint32_t codeblockWidthExponent = 6;
    uint32_t codeblockHeightExponent = 6;
    // The code-block style byte (selective bypass, reset, ..., bit 6:
    // high-throughput code-blocks).
    uint8_t codeblockStyle = 0;
    // Precinct width and height exponents per resolution, lowest first;
    // empty for the maximal precincts (2^15).
    std::vector<uint8_t> precinctWidthExponents;
    std::vector<uint8_t> precinctHeightExponents;
};

struct J2KHeaderComponent {
    uint32_t dx = 1; // subsampling
    uint32_t dy = 1;
};

// The image area and the tile grid on the reference grid, as SIZ gives them.
struct J2KImageGrid {
    uint32_t x0 = 0; // image area
    uint32_t y0 = 0;
    uint32_t x1 = 0;
    uint32_t y1 = 0;
    uint32_t tileX0 = 0;
    uint32_t tileY0 = 0;
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
};

struct J2KMainHeader : J2KImageGrid {
    // The size marker's values; hasSize is false until a whole SIZ was read.
    bool hasSize = false;
    std::vector<J2KHeaderComponent> components;
    uint32_t layers = 1;
    J2KCodingStyle defaultStyle;
    // COC markers: the component each one names, and its style.
    std::vector<uint32_t> styledComponents;
    std::vector<J2KCodingStyle> componentStyles;
    // Multiple component transform markers (MCT, MCC, MCO), which the
    // library copies into every tile: their count and MCT payload bytes.
    uint32_t transformRecords = 0;
    uint32_t transformCollections = 0;
    uint64_t transformRecordBytes = 0;
    bool hasTransformOrder = false;
    // Packet headers packed into the main header (PPM): the decoder finds a
    // tile's headers only after those of every tile before it.
    bool hasPackedHeaders = false;
    // Per component: whether its code-blocks use the high-throughput coder
    // as the decoder leaves the main header's coding styles for every tile,
    // applying COD and COC segments in the order they stand (a COD to every
    // component, a COC to its own). The capabilities marker (CAP) chooses
    // nothing: OpenJPEG 2.5 passes over it. How each tile is coded,
    // its tile-part headers included, is J2KTileParts' (J2KTileParts.h).
    std::vector<bool> highThroughputComponents;
    // Offset of the first tile-part (SOT) or of EOC from the codestream's
    // start; 0 until the header's end was reached.
    uint64_t end = 0;

    uint64_t tilesAcross() const;
    uint64_t tilesDown() const;
    // Component c's coding style.
    const J2KCodingStyle& styleOf(uint32_t component) const;
};

// Reads the main header of the codestream [offset, offset + length) of the
// stream. SIZ is checked with zvCheckJ2KSizeMarker (50907). A header that
// breaks off (a marker segment running past the codestream, a length below
// 2, a segment too short for its kind, no SOT or EOC before the end) gives
// 50952 with what came before it kept in *header; 50951 when a read fails.
[[nodiscard]] ZVStatus zvReadJ2KMainHeader(ZVIOStreamInf* stream, uint64_t offset, uint64_t length,
                                           J2KMainHeader* header);

} // namespace Zenvarlabs
