// What OpenJPEG 2.5 allocates for a codestream, estimated from the main
// header before the codestream is handed to it, and the check that refuses a
// header asking for far more memory than the codestream's data accounts for.
//
// When it reads the main header the library sets up the coding parameters
// of every tile (about 9 KB, and 1 KB per component), whether or not the
// codestream holds any data for the tile. When it decodes a tile it sets up
// the structures of the whole tile, every component and resolution: each
// precinct of each band with its two tag trees, and each code-block; they
// are kept for the next tile. The samples it decodes (4 bytes each) follow
// from the area asked for and are not part of the check; a decode that
// serves an area by decoding more than it (whole tiles, the whole image)
// counts them, with this project's storage of the area, against the memory
// the data accounts for (zvJ2KDecodeFits).
//
// Real data pays for these with its bytes; a damaged or crafted header does
// not: 140 bytes can declare 65535 tiles of four components (860 MB of tile
// parameters), or precincts of one code-block per sample over a large tile.
// The check allows
//  - the parameters of all tiles up to kJ2KMemoryFloor plus
//    kJ2KMemoryPerByte for each byte of all tile-parts, and
//  - the structures of each tile that has tile-parts up to kJ2KMemoryFloor,
//    plus one byte per kJ2KSamplesPerStructureByte samples of the tile (what
//    code-blocks of 32 x 32 and larger need), plus kJ2KMemoryPerByte for each
//    byte of that tile's own tile-parts.
// A tile without tile-parts is never decoded, so it costs only parameters.
#pragma once

#include "j2k/J2KMainHeader.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

constexpr uint64_t kJ2KMemoryFloor = uint64_t(64) << 20;
constexpr uint64_t kJ2KMemoryPerByte = 64;
constexpr uint64_t kJ2KSamplesPerStructureByte = 2;
// What the decompressors that decode tiles beside the first may hold between
// them beyond their samples (each has every tile's parameters and one tile's
// structures).
constexpr uint64_t kJ2KPoolMemory = uint64_t(128) << 20;

// What the library allocates, as measured for OpenJPEG 2.5 on a 64-bit
// build (allocator overhead included): for every tile when the main header
// is read (coding parameters, component-transform record tables, the tile's
// entry in the codestream index), and per component; when a tile is
// decoded, per tile-component, resolution, precinct of a band (with its two
// tag trees) and code-block (with its segment table and tag-tree nodes).
constexpr uint64_t kJ2KTileParameterBytes = 8872;
constexpr uint64_t kJ2KTileComponentParameterBytes = 1080;
constexpr uint64_t kJ2KTransformRecordBytes = 32;
constexpr uint64_t kJ2KTileComponentBytes = 112;
constexpr uint64_t kJ2KResolutionBytes = 192;
constexpr uint64_t kJ2KPrecinctBytes = 232;
constexpr uint64_t kJ2KCodeblockBytes = 432;

struct J2KTileStructures {
    uint64_t bytes = 0;   // structures the library sets up to decode the tile
    uint64_t samples = 0; // the tile's samples over all its components
};

struct J2KMemoryEstimate {
    // Coding parameters of all tiles, and what they are allowed.
    uint64_t tileParameters = 0;
    uint64_t tileParametersAllowed = 0;
    // The tile with tile-parts whose structures exceed their allowance the
    // most (or come closest to it): its number, structures and allowance.
    uint64_t tile = 0;
    J2KTileStructures structures;
    uint64_t structuresAllowed = 0;

    bool fits() const {
        return tileParameters <= tileParametersAllowed && structures.bytes <= structuresAllowed;
    }
    // The most the library holds at once beyond the samples it decodes.
    uint64_t total() const;
};

// Cells of a grid of 2^ex x 2^ey anchored at 0 (precincts, code-blocks) that
// the rectangle [x0, x1) x [y0, y1) touches (0 when it is empty).
uint64_t zvJ2KGridCells(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t ex, uint32_t ey);

// Coding parameters the library keeps for one tile.
uint64_t zvJ2KTileParameterBytes(const J2KMainHeader& header);

// Structures and samples of one tile (numbered across, then down).
J2KTileStructures zvJ2KTileStructures(const J2KMainHeader& header, uint64_t tile);

// The estimate for a header whose tiles hold these bytes of tile-parts (one
// entry per tile; zvScanJ2KTileParts).
J2KMemoryEstimate zvEstimateJ2KMemory(const J2KMainHeader& header,
                                      const std::vector<uint64_t>& tileBytes);

// Whether a decode fits the memory the codestream's data accounts for (the
// tile parameters' allowance): the library's structures (total()), the
// samples it holds (`decoded`) and this project's storage of the area
// (`stored`), 4 bytes a sample.
bool zvJ2KDecodeFits(const J2KMemoryEstimate& estimate, uint64_t decoded, uint64_t stored);
// The bytes such a decode takes.
uint64_t zvJ2KDecodeBytes(const J2KMemoryEstimate& estimate, uint64_t decoded, uint64_t stored);

// 50956 with the megabytes asked for when the estimate does not fit; the
// estimate goes to *estimate when it is not null.
[[nodiscard]] ZVStatus zvCheckJ2KMemory(const J2KMainHeader& header,
                                        const std::vector<uint64_t>& tileBytes,
                                        J2KMemoryEstimate* estimate = nullptr);

} // namespace Zenvarlabs
