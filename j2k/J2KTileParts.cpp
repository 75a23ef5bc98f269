#include "j2k/J2KTileParts.h"

#include "j2k/J2KBoxParser.h"
#include "j2k/J2KMainHeader.h"
#include "support/ZVBigEndian.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

namespace {

constexpr uint16_t kSOT = 0xFF90;
constexpr uint16_t kSOD = 0xFF93;
constexpr uint16_t kCOD = 0xFF52;
constexpr uint16_t kCOC = 0xFF53;
// SOT's segment: its length field (10), the tile number, the tile-part's
// length, its index and count.
constexpr uint32_t kSotBytes = 12;
// SOT and SOD: the shortest tile-part.
constexpr uint32_t kShortestTilePart = kSotBytes + 2;
// Where COD's code-block style stands in its segment (after the length
// field), and the bytes of a COD or COC segment read for their styles.
constexpr uint32_t kCodeblockStyleOfCOD = 8;
constexpr uint32_t kStyleBytes = 9;

bool highThroughput(uint8_t codeblockStyle) {
    return (codeblockStyle & kJ2KHighThroughputStyle) != 0;
}

// A tile-part's SOT segment.
struct Sot {
    uint32_t tile = 0;
    uint32_t length = 0; // Psot
    uint32_t part = 0;   // TPsot
    uint32_t parts = 0;  // TNsot
};

// Reads the SOT segment at `position` of the codestream; false (status 0)
// when there is none: another marker, too few bytes left, a length field
// other than SOT's.
[[nodiscard]] ZVStatus readSot(ZVIOStreamInf* stream, uint64_t offset, uint64_t position,
                               uint64_t length, Sot* sot, bool* found) {
    *found = false;
    uint8_t bytes[kSotBytes];
    if (length < position || length - position < kSotBytes) {
        return ZVI_STS_Success;
    }
    if (ZVStatus status = zvJ2KReadAt(stream, offset + position, bytes, kSotBytes);
        status != ZVI_STS_Success) {
        return status;
    }
    if (zvReadBE16(bytes) != kSOT || zvReadBE16(bytes + 2) != kSotBytes - 2) {
        return ZVI_STS_Success;
    }
    *sot = {zvReadBE16(bytes + 4), zvReadBE32(bytes + 6), bytes[10], bytes[11]};
    *found = true;
    return ZVI_STS_Success;
}

// How one tile is coded so far, as the decoder sees it.
struct TileCoding {
    // Per component, whether its code-blocks are high-throughput; empty
    // while the main header's hold.
    std::vector<bool> components;
    // The tile-part count in force (0: none announced yet).
    uint32_t parts = 0;
    // Its last tile-part was read: the decoder decodes it, and no later
    // coding style applies.
    bool decoded = false;
};

// Applies the COD and COC segments of the tile-part header [position +
// kSotBytes, end) to *coding, walking its marker segments by their lengths
// to SOD, as the decoder does. A segment too short for its code-block style
// changes nothing (the decoder refuses it).
[[nodiscard]] ZVStatus applyStyles(ZVIOStreamInf* stream, uint64_t offset, uint64_t position,
                                   uint64_t end, const J2KMainHeader& header, TileCoding* coding) {
    const auto components = static_cast<uint32_t>(header.components.size());
    for (uint64_t at = position + kSotBytes; at < end && end - at >= 2;) {
        // The marker, its segment's length and the segment's first bytes.
        uint8_t marker[4 + kStyleBytes];
        const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(end - at, sizeof marker));
        if (ZVStatus status = zvJ2KReadAt(stream, offset + at, marker, wanted);
            status != ZVI_STS_Success) {
            return status;
        }
        const uint16_t code = zvReadBE16(marker);
        if (code == kSOD) {
            break;
        }
        if (zvIsJ2KReservedMarker(code)) {
            at += 2;
            continue;
        }
        if (code < 0xFF00 || wanted < 4 || zvReadBE16(marker + 2) < 2) {
            break;
        }
        const uint32_t segmentLength = zvReadBE16(marker + 2);
        const uint32_t count = std::min(segmentLength - 2, wanted - 4);
        const uint8_t* segment = marker + 4;
        if (code == kCOD || code == kCOC) {
            try {
                if (coding->components.empty()) {
                    coding->components = header.highThroughputComponents;
                }
            } catch (const std::bad_alloc&) {
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
        }
        if (code == kCOD && count > kCodeblockStyleOfCOD) {
            // Scod, progression, layers (2) and transform, then levels, the
            // code-block width and height, and the code-block style: for
            // every component.
            std::fill(coding->components.begin(), coding->components.end(),
                      highThroughput(segment[kCodeblockStyleOfCOD]));
        } else if (code == kCOC) {
            // Ccoc (one byte for fewer than 257 components, else two) and
            // Scoc, then as COD from the levels on.
            const uint32_t width = components < 257 ? 1 : 2;
            const uint32_t component = width == 1 ? segment[0] : zvReadBE16(segment);
            if (count > width + 4 && component < components) {
                coding->components[component] = highThroughput(segment[width + 4]);
            }
        }
        at += 2 + uint64_t(segmentLength);
    }
    return ZVI_STS_Success;
}

// Whether the next tile-part of `tile` after `position` has a part number
// equal to its count: the decoder looks for it, passing over other tiles'
// tile-parts by their lengths, up to anything else.
[[nodiscard]] ZVStatus countsOneTooFew(ZVIOStreamInf* stream, uint64_t offset, uint64_t position,
                                       uint64_t length, uint32_t tile, bool* tooFew) {
    *tooFew = false;
    for (;;) {
        Sot sot;
        bool found = false;
        if (ZVStatus status = readSot(stream, offset, position, length, &sot, &found);
            status != ZVI_STS_Success || !found) {
            return status;
        }
        if (sot.tile == tile) {
            *tooFew = sot.part == sot.parts;
            return ZVI_STS_Success;
        }
        if (sot.length < kShortestTilePart) {
            return ZVI_STS_Success;
        }
        position += sot.length;
    }
}

} // namespace

bool J2KTileParts::anyHighThroughput() const {
    return std::find(highThroughput.begin(), highThroughput.end(), true) != highThroughput.end();
}

ZVStatus zvScanJ2KTileParts(ZVIOStreamInf* stream, uint64_t offset, uint64_t length,
                            const J2KMainHeader& header, J2KTileParts* parts) {
    if (stream == nullptr || parts == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    const uint64_t tiles = header.tilesAcross() * header.tilesDown();
    // At most kJ2KMaxTiles (the size marker's check); a tile's components
    // are copied only where its tile-part headers restyle it, and tiles
    // times components are at most kJ2KMaxTileComponents.
    std::vector<TileCoding> coding;
    try {
        parts->bytes.assign(static_cast<std::size_t>(tiles), 0);
        parts->highThroughput.assign(static_cast<std::size_t>(tiles), false);
        coding.resize(static_cast<std::size_t>(tiles));
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    parts->interleaved = false;
    // The decoder checks once, at the first tile it completes, whether the
    // counts are one too few.
    bool countsChecked = false;
    uint32_t countCorrection = 0;
    uint64_t previousTile = tiles;
    uint64_t position = header.end;
    while (position < length && length - position >= 2) {
        uint8_t code[2];
        if (ZVStatus status = zvJ2KReadAt(stream, offset + position, code, 2);
            status != ZVI_STS_Success) {
            return status;
        }
        if (zvIsJ2KReservedMarker(zvReadBE16(code))) {
            position += 2;
            continue;
        }
        Sot sot;
        bool found = false;
        if (ZVStatus status = readSot(stream, offset, position, length, &sot, &found);
            status != ZVI_STS_Success) {
            return status;
        }
        if (!found || sot.tile >= tiles || (sot.length != 0 && sot.length < kShortestTilePart)) {
            break;
        }
        // A tile met again after another tile's tile-parts.
        parts->interleaved =
            parts->interleaved || (sot.tile != previousTile && parts->bytes[sot.tile] != 0);
        previousTile = sot.tile;
        const uint64_t left = length - position;
        const uint64_t counted = sot.length == 0 ? left : std::min<uint64_t>(sot.length, left);
        parts->bytes[sot.tile] += counted;
        TileCoding& tile = coding[sot.tile];
        if (!tile.decoded) {
            if (sot.parts != 0) {
                tile.parts = sot.parts + countCorrection;
            }
            if (ZVStatus status =
                    applyStyles(stream, offset, position, position + counted, header, &tile);
                status != ZVI_STS_Success) {
                return status;
            }
            tile.decoded = tile.parts != 0 && sot.part + 1 == tile.parts;
            if (tile.decoded && !countsChecked) {
                countsChecked = true;
                bool tooFew = false;
                if (ZVStatus status = countsOneTooFew(stream, offset, position + counted, length,
                                                      sot.tile, &tooFew);
                    status != ZVI_STS_Success) {
                    return status;
                }
                if (tooFew) {
                    countCorrection = 1;
                    tile.decoded = false;
                    for (TileCoding& other : coding) {
                        other.parts += other.parts != 0 ? 1 : 0;
                    }
                }
            }
        }
        position += counted;
    }
    for (std::size_t t = 0; t < coding.size(); ++t) {
        const std::vector<bool>& components =
            coding[t].components.empty() ? header.highThroughputComponents : coding[t].components;
        parts->highThroughput[t] =
            std::find(components.begin(), components.end(), true) != components.end();
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
