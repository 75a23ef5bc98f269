// The values of a codestream's main header as the decoder reports them (SIZ
// and the default coding style of component 0), and the arithmetic of its
// grids: areas on the reference grid, on a component's grid and at a reduced
// resolution.
#pragma once

#include "core/ZVIBlockArea.h"
#include "j2k/J2KMainHeader.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

struct J2KComponentInfo {
    uint32_t x0 = 0; // on the component's own grid
    uint32_t y0 = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t dx = 1; // subsampling
    uint32_t dy = 1;
    uint32_t precision = 0;
    bool isSigned = false;
};

// Progression orders, numbered as the COD marker numbers them.
enum J2KProgression : int32_t {
    ZV_J2K_LRCP = 0,
    ZV_J2K_RLCP = 1,
    ZV_J2K_RPCL = 2,
    ZV_J2K_PCRL = 3,
    ZV_J2K_CPRL = 4,
};

// The main header's values (SIZ and the default COD/COC of component 0).
struct J2KCodestreamInfo : J2KImageGrid {
    uint32_t tilesAcross = 0;
    uint32_t tilesDown = 0;
    std::vector<J2KComponentInfo> components;
    uint32_t numLayers = 0;
    uint32_t numLevels = 0; // wavelet levels (resolutions - 1)
    uint32_t codeblockWidth = 0;
    uint32_t codeblockHeight = 0;
    // Precinct width and height per resolution, lowest first; empty when the
    // codestream uses the maximal precincts.
    std::vector<uint32_t> precinctWidths;
    std::vector<uint32_t> precinctHeights;
    int32_t progression = ZV_J2K_LRCP;
    bool usesColorTransform = false;
    bool usesWavelet97 = false;
};

// ceil(a / b).
constexpr uint64_t zvJ2KCeilDiv(uint64_t a, uint64_t b) {
    return (a + b - 1) / b;
}

// ceil(value / 2^level): a coordinate at a resolution `level` levels down.
constexpr uint64_t zvJ2KReduceUp(uint64_t value, uint32_t level) {
    return (value + (uint64_t(1) << level) - 1) >> level;
}

// An area [x0, x1) x [y0, y1) on some grid.
using J2KGridRect = ZVIBlockArea;

// The reference grid's area on a component's grid at a reduced resolution.
constexpr J2KGridRect zvJ2KOnComponent(const J2KComponentInfo& c, uint32_t reduce, uint64_t x0,
                                       uint64_t y0, uint64_t x1, uint64_t y1) {
    return J2KGridRect{zvJ2KReduceUp(zvJ2KCeilDiv(x0, c.dx), reduce),
                       zvJ2KReduceUp(zvJ2KCeilDiv(y0, c.dy), reduce),
                       zvJ2KReduceUp(zvJ2KCeilDiv(x1, c.dx), reduce),
                       zvJ2KReduceUp(zvJ2KCeilDiv(y1, c.dy), reduce)};
}

} // namespace Zenvarlabs
