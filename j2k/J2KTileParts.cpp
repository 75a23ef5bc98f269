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

// What the tile-part headers of one tile set for its coding.
struct TileStyle {
    bool cod = false;
    bool codHighThroughput = false;
    // A COC segment of high-throughput code-blocks.
    bool cocHighThroughput = false;
    // The packet markers its COD segments allow.
    uint8_t packetMarkers = 0;
};

// The tile-part headers' coding styles, of each tile. With a main-header COC
// of high-throughput code-blocks, its components, and the components the
// COC segments of each tile name (tile * components + component); both
// empty otherwise.
struct TilePartStyles {
    std::vector<TileStyle> tiles;
    uint32_t components = 0;
    std::vector<uint32_t> mainComponents;
    std::vector<bool> named;
};

bool highThroughput(uint8_t codeblockStyle) {
    return (codeblockStyle & kJ2KHighThroughputStyle) != 0;
}

// Notes the coding style of a COD or COC segment of a tile-part header of
// `tile`: `segment` holds its first bytes (after the length field), `count`
// of them. A segment too short for its code-block style sets nothing (the
// decoder refuses it).
void noteStyle(uint16_t code, const uint8_t* segment, uint32_t count, uint32_t tile,
               TilePartStyles* styles) {
    TileStyle& style = styles->tiles[tile];
    if (code == kCOD) {
        // Scod, progression, layers (2) and transform, then levels, the
        // code-block width and height, and the code-block style.
        if (count > kCodeblockStyleOfCOD) {
            style.cod = true;
            style.packetMarkers |= segment[0] & kJ2KPacketMarkerBits;
            style.codHighThroughput =
                style.codHighThroughput || highThroughput(segment[kCodeblockStyleOfCOD]);
        }
        return;
    }
    // Ccoc (one byte for fewer than 257 components, else two) and Scoc, then
    // as COD from the levels on.
    const uint32_t width = styles->components < 257 ? 1 : 2;
    if (count <= width + 4) {
        return;
    }
    style.cocHighThroughput = style.cocHighThroughput || highThroughput(segment[width + 4]);
    const uint32_t component = width == 1 ? segment[0] : zvReadBE16(segment);
    if (!styles->named.empty() && component < styles->components) {
        styles->named[std::size_t(tile) * styles->components + component] = true;
    }
}

// Adds the packet data of the tile-part [position, end) to *data, up to
// dataEnd: its header's marker segments walked by their lengths, as the
// decoder walks them, to SOD, their coding styles noted in *styles.
[[nodiscard]] ZVStatus addPacketData(ZVIOStreamInf* stream, uint64_t offset, uint64_t position,
                                     uint64_t end, uint64_t dataEnd, uint32_t tile,
                                     std::vector<J2KTilePartData>* data, TilePartStyles* styles) {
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
            J2KTilePartData part;
            part.tile = tile;
            part.begin = at + 2;
            part.end = std::max(dataEnd, part.begin);
            try {
                data->push_back(part);
            } catch (const std::bad_alloc&) {
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
            return ZVI_STS_Success;
        }
        if (zvIsJ2KReservedMarker(code)) {
            at += 2;
            continue;
        }
        if (code < 0xFF00 || wanted < 4 || zvReadBE16(marker + 2) < 2) {
            break;
        }
        const uint32_t segmentLength = zvReadBE16(marker + 2);
        if (code == kCOD || code == kCOC) {
            noteStyle(code, marker + 4, std::min(segmentLength - 2, wanted - 4), tile, styles);
        }
        at += 2 + uint64_t(segmentLength);
    }
    return ZVI_STS_Success;
}

// Sets how each tile-part's tile is coded (zvScanJ2KTileParts).
void settleCoding(const J2KMainHeader& header, const TilePartStyles& styles,
                  std::vector<J2KTilePartData>* data) {
    const bool mainCod = highThroughput(header.defaultStyle.codeblockStyle);
    auto tileHighThroughput = [&](uint32_t tile) {
        const TileStyle& style = styles.tiles[tile];
        if (style.cocHighThroughput || (style.cod && style.codHighThroughput)) {
            return true;
        }
        if (style.cod) {
            return false;
        }
        // A main-header COC of high-throughput code-blocks holds for its
        // component unless a COC of the tile names it.
        return mainCod ||
               std::any_of(styles.mainComponents.begin(), styles.mainComponents.end(),
                           [&](uint32_t c) {
                               return !styles.named[std::size_t(tile) * styles.components + c];
                           });
    };
    for (J2KTilePartData& part : *data) {
        part.highThroughput = tileHighThroughput(part.tile);
        part.packetMarkers = uint8_t(header.packetMarkers | styles.tiles[part.tile].packetMarkers);
    }
}

} // namespace

ZVStatus zvScanJ2KTileParts(ZVIOStreamInf* stream, uint64_t offset, uint64_t length,
                            const J2KMainHeader& header, std::vector<uint64_t>* bytes,
                            bool* interleaved, std::vector<J2KTilePartData>* data) {
    if (stream == nullptr || bytes == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    const uint64_t tiles = header.tilesAcross() * header.tilesDown();
    TilePartStyles styles;
    styles.components = static_cast<uint32_t>(header.components.size());
    try {
        bytes->assign(static_cast<std::size_t>(tiles), 0);
        if (data != nullptr) {
            data->clear();
            styles.tiles.resize(static_cast<std::size_t>(tiles));
            for (std::size_t i = 0; i < header.styledComponents.size(); ++i) {
                if (highThroughput(header.componentStyles[i].codeblockStyle)) {
                    styles.mainComponents.push_back(header.styledComponents[i]);
                }
            }
            // At most kJ2KMaxTileComponents: the size marker's check.
            if (!styles.mainComponents.empty()) {
                styles.named.assign(static_cast<std::size_t>(tiles) * styles.components, false);
            }
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    bool apart = false;
    uint64_t previousTile = tiles;
    uint64_t position = header.end;
    while (position < length && length - position >= 2) {
        uint8_t sot[kSotBytes];
        if (ZVStatus status = zvJ2KReadAt(stream, offset + position, sot, 2);
            status != ZVI_STS_Success) {
            return status;
        }
        const uint16_t code = zvReadBE16(sot);
        if (zvIsJ2KReservedMarker(code)) {
            position += 2;
            continue;
        }
        if (code != kSOT || length - position < kSotBytes) {
            break;
        }
        if (ZVStatus status = zvJ2KReadAt(stream, offset + position + 2, sot + 2, kSotBytes - 2);
            status != ZVI_STS_Success) {
            return status;
        }
        const uint32_t tile = zvReadBE16(sot + 4);
        const uint32_t partLength = zvReadBE32(sot + 6);
        if (zvReadBE16(sot + 2) != kSotBytes - 2 || tile >= tiles ||
            (partLength != 0 && partLength < kShortestTilePart)) {
            break;
        }
        // A tile met again after another tile's tile-parts.
        apart = apart || (tile != previousTile && (*bytes)[tile] != 0);
        previousTile = tile;
        const uint64_t left = length - position;
        const uint64_t counted = partLength == 0 ? left : std::min<uint64_t>(partLength, left);
        (*bytes)[tile] += counted;
        if (data != nullptr) {
            // A tile-part that runs to the end leaves the last two bytes to EOC.
            const uint64_t dataEnd = partLength == 0 ? length - 2 : position + counted;
            if (ZVStatus status = addPacketData(stream, offset, position, position + counted,
                                                dataEnd, tile, data, &styles);
                status != ZVI_STS_Success) {
                return status;
            }
        }
        position += counted;
    }
    if (interleaved != nullptr) {
        *interleaved = apart;
    }
    if (data != nullptr) {
        settleCoding(header, styles, data);
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
