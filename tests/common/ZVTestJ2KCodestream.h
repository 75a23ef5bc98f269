// Test-only builder of JPEG 2000 codestream bytes, marker by marker, written
// from the codestream syntax with its own big-endian emitters (not with the
// library's parsers): main headers with any size, coding style and extra
// markers, and tile-part headers, for the header readers and the memory
// estimate. The result is only as valid as the markers put into it.
//
//     const ZVTestJ2K::Size size{.width = 4096, .height = 4096, .components = 3};
//     const std::string codestream = ZVTestJ2K::mainHeader(size, {}) +
//                                    ZVTestJ2K::tilePart(0, data) + ZVTestJ2K::eoc();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {

namespace ZVTestJ2K {

// A marker with its segment (the length field counts itself and the body).
std::string marker(uint16_t code, const std::string& body);

std::string soc();
std::string eoc();

struct Size {
    uint32_t width = 64; // Xsiz - XOsiz
    uint32_t height = 64;
    uint32_t x0 = 0; // image offset
    uint32_t y0 = 0;
    uint32_t tileWidth = 0; // 0: one tile over the image
    uint32_t tileHeight = 0;
    uint32_t tileX0 = 0;
    uint32_t tileY0 = 0;
    uint32_t components = 1;
    uint32_t dx = 1; // every component's subsampling
    uint32_t dy = 1;
    uint32_t depth = 8;
};
std::string siz(const Size& size);

struct Style {
    uint32_t levels = 5;
    // Code-block width and height as powers of two (2 to 10).
    uint32_t codeblockWidthExponent = 6;
    uint32_t codeblockHeightExponent = 6;
    // Per resolution, lowest first: the width exponent in the low nibble
    // and the height exponent in the high one; empty for maximal precincts.
    std::vector<uint8_t> precincts{};
    uint32_t layers = 1;
    // The code-block style byte (0x40: high-throughput code-blocks).
    uint8_t codeblockStyle = 0;
};
// COD (LRCP, no component transform, 5-3 wavelet).
std::string cod(const Style& style);
// COC for one component of a codestream with that many components.
std::string coc(uint32_t component, uint32_t components, const Style& style);
// QCD: no quantization, one guard bit, for that many levels.
std::string qcd(uint32_t levels);

// SOC, SIZ, COD and QCD: the shortest main header the decoder takes.
std::string mainHeader(const Size& size, const Style& style);

// A tile-part header: SOT with its tile, length (Psot) and part numbers.
std::string sot(uint32_t tile, uint32_t length, uint32_t part = 0, uint32_t parts = 1);
// A whole tile-part: SOT, SOD and `data` bytes, its length set to match.
std::string tilePart(uint32_t tile, const std::string& data);

} // namespace ZVTestJ2K

} // namespace Zenvarlabs
