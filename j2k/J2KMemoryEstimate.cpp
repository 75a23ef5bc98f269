/*
 * Works out from a main header how much memory the decoder's bookkeeping takes, and compares it
 * with an allowance that grows with the compressed bytes present. There are two parts: parameters,
 * which are charged for every tile of the grid, and structures (resolutions, precincts,
 * code-blocks), which are charged for the one tile worst off against its own allowance.
 * zvEstimateJ2KMemory combines them, and zvCheckJ2KMemory turns the outcome into a status. The
 * running totals use saturating arithmetic, so an extreme header ends at the largest value instead
 * of wrapping to a small one.
 */
#include "j2k/J2KMemoryEstimate.h"

#include "support/ZVMath.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>

namespace Zenvarlabs {

namespace {

// Wavelet levels the library accepts, and the exponent of a maximal precinct.
constexpr uint32_t kMaxLevels = 32;
constexpr uint32_t kMaximalPrecinct = 15;
// Records of each component-transform table the library starts with.
constexpr uint64_t kTransformTableStep = 10;

uint64_t ceilDiv(uint64_t a, uint64_t b) {
    // Written without a + b - 1, which would overflow for a saturated total near the 64-bit
    // maximum. 11 records in steps of 10 give 2.
    return a / b + (a % b != 0 ? 1 : 0);
}

// ceil(a / 2^e) and floor(a / 2^e) for the signed band coordinates.
int64_t ceilShift(int64_t a, uint32_t e) {
    // Shifting a 64-bit value by 63 or more would overflow or be undefined, so those exponents are
    // answered directly. With e = 1, 5 gives 3 and -1 gives 0.
    return e >= 63 ? (a > 0 ? 1 : 0) : (a + (int64_t(1) << e) - 1) >> e;
}

int64_t floorShift(int64_t a, uint32_t e) {
    return e >= 63 ? (a < 0 ? -1 : 0) : a >> e;
}

// The structures of one resolution of a tile-component whose area on the
// component's grid is [x0, x1) x [y0, y1), as the library lays them out:
// precincts over the resolution, the same count in each of its bands, and
// code-blocks within each precinct of a band.
uint64_t resolutionBytes(const J2KCodingStyle& style, uint32_t resolutions, uint32_t r, int64_t x0,
                         int64_t y0, int64_t x1, int64_t y1) {
    // Resolution 0 is the smallest. With 6 resolutions it has level 5, which turns an edge at 1000
    // into ceil(1000 / 32) = 32, and resolution 5 has level 0, the full size.
    const uint32_t level = resolutions - 1 - r;
    const int64_t rx0 = ceilShift(x0, level), ry0 = ceilShift(y0, level);
    const int64_t rx1 = ceilShift(x1, level), ry1 = ceilShift(y1, level);
    // A resolution without a listed precinct size, and so every one when the lists are empty, gets
    // the maximal precinct.
    const bool explicitSizes = r < style.precinctWidthExponents.size();
    const uint32_t px = explicitSizes ? style.precinctWidthExponents[r] : kMaximalPrecinct;
    const uint32_t py = explicitSizes ? style.precinctHeightExponents[r] : kMaximalPrecinct;
    const uint64_t precincts = zvJ2KGridCells(rx0, ry0, rx1, ry1, px, py);
    uint64_t bytes = kJ2KResolutionBytes;
    // The lowest resolution has a single band with the resolution's own area, so precincts and
    // code-blocks are counted on it directly.
    if (r == 0) {
        const uint32_t ex = std::min(style.codeblockWidthExponent, px);
        const uint32_t ey = std::min(style.codeblockHeightExponent, py);
        bytes = zvSaturatingAdd(bytes, zvSaturatingMul(precincts, kJ2KPrecinctBytes));
        return zvSaturatingAdd(
            bytes, zvSaturatingMul(zvJ2KGridCells(rx0, ry0, rx1, ry1, ex, ey), kJ2KCodeblockBytes));
    }
    // A band's precincts are half the resolution's, and its code-blocks no
    // larger than them.
    const uint32_t ex = std::min(style.codeblockWidthExponent, std::max(px, 1u) - 1);
    const uint32_t ey = std::min(style.codeblockHeightExponent, std::max(py, 1u) - 1);
    for (int64_t band = 1; band <= 3; ++band) {
        // Bit 0 of band shifts it horizontally and bit 1 vertically, giving (1,0), (0,1) and
        // (1,1).
        const int64_t bx = band & 1, by = band >> 1;
        // The shift can make the value negative near the origin, hence the signed arithmetic. At
        // level 0 an edge at 1001 becomes ceil(1000 / 2) = 500 in a shifted band and 501 in an
        // unshifted one, together 1001 again.
        const int64_t bx0 = ceilShift(x0 - (bx << level), level + 1);
        const int64_t by0 = ceilShift(y0 - (by << level), level + 1);
        const int64_t bx1 = ceilShift(x1 - (bx << level), level + 1);
        const int64_t by1 = ceilShift(y1 - (by << level), level + 1);
        bytes = zvSaturatingAdd(bytes, zvSaturatingMul(precincts, kJ2KPrecinctBytes));
        bytes = zvSaturatingAdd(
            bytes, zvSaturatingMul(zvJ2KGridCells(bx0, by0, bx1, by1, ex, ey), kJ2KCodeblockBytes));
    }
    return bytes;
}

} // namespace

uint64_t zvJ2KGridCells(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t ex, uint32_t ey) {
    // An empty area touches no cell. Otherwise the start is rounded down and the end up, so partly
    // covered cells count: [100, 300) with ex 6 gives 5 - 1 = 4 columns.
    if (x1 <= x0 || y1 <= y0) {
        return 0;
    }
    return zvSaturatingMul(uint64_t(ceilShift(x1, ex) - floorShift(x0, ex)),
                           uint64_t(ceilShift(y1, ey) - floorShift(y0, ey)));
}

uint64_t J2KMemoryEstimate::total() const {
    return zvSaturatingAdd(tileParameters, structures.bytes);
}

uint64_t zvJ2KTileParameterBytes(const J2KMainHeader& header) {
    // The result is for one tile; zvEstimateJ2KMemory multiplies it by the number of tiles.
    const uint64_t components = header.components.size();
    uint64_t bytes = zvSaturatingAdd(kJ2KTileParameterBytes,
                                     zvSaturatingMul(components, kJ2KTileComponentParameterBytes));
    // Each tile gets a copy of the transform records and their data, in
    // tables grown ten records at a time, and with an ordering a matrix of
    // components x components floats.
    auto table = [](uint64_t records) {
        // Up to ten records add nothing here. 25 records take three steps, of which two are added,
        // room for 20 records.
        const uint64_t steps = std::max<uint64_t>(1, ceilDiv(records, kTransformTableStep));
        return (steps - 1) * kTransformTableStep * kJ2KTransformRecordBytes;
    };
    bytes = zvSaturatingAdd(bytes, table(header.transformRecords));
    bytes = zvSaturatingAdd(bytes, table(header.transformCollections));
    bytes = zvSaturatingAdd(bytes, header.transformRecordBytes);
    // The matrix grows with the square of the component count: 16384 components make 2^30 bytes
    // for each tile.
    if (header.hasTransformOrder) {
        bytes = zvSaturatingAdd(
            bytes, zvSaturatingMul(zvSaturatingMul(components, components), sizeof(float)));
    }
    return bytes;
}

J2KTileStructures zvJ2KTileStructures(const J2KMainHeader& header, uint64_t tile) {
    J2KTileStructures out;
    const uint64_t across = header.tilesAcross();
    if (across == 0) {
        return out;
    }
    // Tiles are numbered row by row, so with 4 across, tile 6 is in column 2 of row 1.
    const uint64_t p = tile % across, q = tile / across;
    const uint64_t tw = header.tileWidth, th = header.tileHeight;
    // The tile is clipped to the image area. With tiles 256 wide from 0 and x1 1000, column 3
    // covers 768 to 1000, not 1024.
    const uint64_t tx0 = std::max<uint64_t>(header.x0, header.tileX0 + p * tw);
    const uint64_t ty0 = std::max<uint64_t>(header.y0, header.tileY0 + q * th);
    const uint64_t tx1 = std::min<uint64_t>(header.x1, header.tileX0 + (p + 1) * tw);
    const uint64_t ty1 = std::min<uint64_t>(header.y1, header.tileY0 + (q + 1) * th);
    if (tx1 <= tx0 || ty1 <= ty0) {
        return out;
    }
    for (uint32_t c = 0; c < header.components.size(); ++c) {
        const J2KHeaderComponent& component = header.components[c];
        const J2KCodingStyle& style = header.styleOf(c);
        // Both edges are rounded up onto the component's grid, so neighbouring tiles meet without
        // gap or overlap. dx and dy must not be zero, which the SIZ check ensures.
        const auto x0 = int64_t(ceilDiv(tx0, component.dx));
        const auto y0 = int64_t(ceilDiv(ty0, component.dy));
        const auto x1 = int64_t(ceilDiv(tx1, component.dx));
        const auto y1 = int64_t(ceilDiv(ty1, component.dy));
        out.samples =
            zvSaturatingAdd(out.samples, zvSaturatingMul(uint64_t(x1 - x0), uint64_t(y1 - y0)));
        out.bytes = zvSaturatingAdd(out.bytes, kJ2KTileComponentBytes);
        // levels can be as high as 255. The cap limits the loop to 33 rounds and keeps the shifts
        // in resolutionBytes small.
        const uint32_t resolutions = std::min(style.levels, kMaxLevels) + 1;
        for (uint32_t r = 0; r < resolutions; ++r) {
            out.bytes =
                zvSaturatingAdd(out.bytes, resolutionBytes(style, resolutions, r, x0, y0, x1, y1));
        }
    }
    return out;
}

J2KMemoryEstimate zvEstimateJ2KMemory(const J2KMainHeader& header,
                                      const std::vector<uint64_t>& tileBytes) {
    J2KMemoryEstimate estimate;
    const uint64_t tiles = zvSaturatingMul(header.tilesAcross(), header.tilesDown());
    estimate.tileParameters = zvSaturatingMul(tiles, zvJ2KTileParameterBytes(header));
    uint64_t allBytes = 0;
    bool first = true;
    for (uint64_t t = 0; t < tileBytes.size() && t < tiles; ++t) {
        // A tile without compressed bytes adds no structures and no allowance, but its parameters
        // are already in tileParameters.
        if (tileBytes[t] == 0) {
            continue;
        }
        allBytes = zvSaturatingAdd(allBytes, tileBytes[t]);
        const J2KTileStructures structures = zvJ2KTileStructures(header, t);
        const uint64_t allowed = zvSaturatingAdd(
            zvSaturatingAdd(kJ2KMemoryFloor, structures.samples / kJ2KSamplesPerStructureByte),
            zvSaturatingMul(kJ2KMemoryPerByte, tileBytes[t]));
        // The tile furthest over its allowance, or nearest to it:
        // bytes - allowed above the kept one's, without negative numbers.
        if (first || zvSaturatingAdd(structures.bytes, estimate.structuresAllowed) >
                         zvSaturatingAdd(estimate.structures.bytes, allowed)) {
            first = false;
            estimate.tile = t;
            estimate.structures = structures;
            estimate.structuresAllowed = allowed;
        }
    }
    // Parameters exist for every tile, so their allowance is based on the compressed bytes of all
    // tiles together.
    estimate.tileParametersAllowed =
        zvSaturatingAdd(kJ2KMemoryFloor, zvSaturatingMul(kJ2KMemoryPerByte, allBytes));
    return estimate;
}

uint64_t zvJ2KDecodeBytes(const J2KMemoryEstimate& estimate, uint64_t decoded, uint64_t stored) {
    // Decoded and stored samples are both counted at four bytes each, so a million of each make
    // 8,000,000 bytes.
    const uint64_t samples = zvSaturatingMul(zvSaturatingAdd(decoded, stored), sizeof(int32_t));
    return zvSaturatingAdd(samples, estimate.total());
}

bool zvJ2KDecodeFits(const J2KMemoryEstimate& estimate, uint64_t decoded, uint64_t stored) {
    // The whole need, samples included, is held against the allowance for the tile parameters;
    // being equal to it still fits.
    return zvJ2KDecodeBytes(estimate, decoded, stored) <= estimate.tileParametersAllowed;
}

ZVStatus zvCheckJ2KMemory(const J2KMainHeader& header, const std::vector<uint64_t>& tileBytes,
                          J2KMemoryEstimate* estimateOut) {
    const J2KMemoryEstimate estimate = zvEstimateJ2KMemory(header, tileBytes);
    // Filled in before the verdict, so the caller has the numbers on failure too.
    if (estimateOut != nullptr) {
        *estimateOut = estimate;
    }
    if (estimate.fits()) {
        return ZVI_STS_Success;
    }
    // Rounded up, so 1,048,577 bytes are reported as 2 megabytes. The value is then capped because
    // the status takes a 32-bit number.
    const uint64_t megabytes = ceilDiv(estimate.total(), uint64_t(1) << 20);
    zvStatusDataReset(ZVI_STS_J2K_HeaderMemory);
    zvStatusDataAddUint(static_cast<uint32_t>(std::min<uint64_t>(megabytes, UINT32_MAX)));
    zvStatusDataEnd();
    return ZVI_STS_J2K_HeaderMemory;
}

} // namespace Zenvarlabs
