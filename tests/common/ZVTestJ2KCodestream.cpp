/*
 * Builds JPEG 2000 codestreams as byte strings that callers join in order. The segment builders
 * put their bodies through marker(), which adds code and length, while sot() writes its fixed
 * length itself. mainHeader() and tilePart() assemble the pieces, and values are written as given,
 * without range checks.
 */
#include "common/ZVTestJ2KCodestream.h"

#include "common/ZVTestJp2BoxWriter.h"

namespace Zenvarlabs {

namespace ZVTestJ2K {

using ZVTestJp2::be16;
using ZVTestJp2::be32;

std::string marker(uint16_t code, const std::string& body) {
    return be16(code) + be16(static_cast<uint32_t>(body.size() + 2)) + body;
}

std::string soc() {
    return be16(0xFF4F);
}

std::string eoc() {
    return be16(0xFFD9);
}

std::string siz(const Size& size) {
    // Xsiz is measured from the reference grid's origin, so the default tile reaches the image's
    // right edge: x0 10 and width 64 give 74.
    const uint32_t tileWidth = size.tileWidth != 0 ? size.tileWidth : size.x0 + size.width;
    const uint32_t tileHeight = size.tileHeight != 0 ? size.tileHeight : size.y0 + size.height;
    std::string body = be16(0) + be32(size.x0 + size.width) + be32(size.y0 + size.height) +
                       be32(size.x0) + be32(size.y0) + be32(tileWidth) + be32(tileHeight) +
                       be32(size.tileX0) + be32(size.tileY0) + be16(size.components);
    for (uint32_t c = 0; c < size.components; ++c) {
        // Ssiz holds the depth less one, with the top bit clear for unsigned samples: 8 bits give
        // 7.
        body += char(size.depth - 1);
        body += char(size.dx);
        body += char(size.dy);
    }
    return marker(0xFF51, body);
}

namespace {

// SPcod/SPcoc: levels, code-block size, style 0, 5-3 wavelet, precincts.
std::string codingParameters(const Style& style) {
    // Code-block exponents are stored less 2, so 6 (64 samples) becomes 4.
    return std::string(1, char(style.levels)) + char(style.codeblockWidthExponent - 2) +
           char(style.codeblockHeightExponent - 2) + char(style.codeblockStyle) + '\1' +
           std::string(style.precincts.begin(), style.precincts.end());
}

} // namespace

std::string cod(const Style& style) {
    // Bit 0 of Scod announces the precinct bytes at the segment's end; the two must agree.
    const char scod = style.precincts.empty() ? 0 : 1;
    return marker(0xFF52, std::string(1, scod) + '\0' + be16(style.layers) + '\0' +
                              codingParameters(style));
}

std::string coc(uint32_t component, uint32_t components, const Style& style) {
    // The component index takes one byte below 257 components and two from there on.
    const std::string which = components < 257 ? std::string(1, char(component)) : be16(component);
    const char scoc = style.precincts.empty() ? 0 : 1;
    return marker(0xFF53, which + scoc + codingParameters(style));
}

std::string qcd(uint32_t levels) {
    // Sqcd: no quantization, one guard bit; one exponent byte per subband.
    std::string body(1, char(0x20));
    // One LL band plus three subbands per level: 5 levels give 16 bytes. The exponent sits in the
    // top five bits, so 0x40 means 8.
    body.append(1 + 3 * levels, char(0x40));
    return marker(0xFF5C, body);
}

std::string mainHeader(const Size& size, const Style& style) {
    // SIZ has to follow SOC directly, and QCD takes COD's level count so that every subband has an
    // exponent.
    return soc() + siz(size) + cod(style) + qcd(style.levels);
}

std::string sot(uint32_t tile, uint32_t length, uint32_t part, uint32_t parts) {
    return be16(0xFF90) + be16(10) + be16(tile) + be32(length) + char(part) + char(parts);
}

std::string tilePart(uint32_t tile, const std::string& data) {
    // Psot counts from the SOT marker: 12 bytes of SOT segment, 2 of SOD, then the data, so 100
    // data bytes give 114.
    return sot(tile, static_cast<uint32_t>(12 + 2 + data.size())) + be16(0xFF93) + data;
}

} // namespace ZVTestJ2K

} // namespace Zenvarlabs
