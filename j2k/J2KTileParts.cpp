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

// Adds the packet data of the tile-part [position, end) to *data, up to
// dataEnd: its header's marker segments walked by their lengths, as the
// decoder walks them, to SOD.
[[nodiscard]] ZVStatus addPacketData(ZVIOStreamInf* stream, uint64_t offset, uint64_t position,
                                     uint64_t end, uint64_t dataEnd, uint32_t tile,
                                     std::vector<J2KTilePartData>* data) {
    J2KTilePartData part;
    part.tile = tile;
    for (uint64_t at = position + kSotBytes; at < end && end - at >= 2;) {
        // The marker, its segment's length and COD's Scod.
        uint8_t marker[5];
        const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(end - at, sizeof marker));
        if (ZVStatus status = zvJ2KReadAt(stream, offset + at, marker, wanted);
            status != ZVI_STS_Success) {
            return status;
        }
        const uint16_t code = zvReadBE16(marker);
        if (code == kSOD) {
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
        part.restyled = part.restyled || code == kCOD || code == kCOC;
        if (code == kCOD && wanted == sizeof marker) {
            part.packetMarkers |= marker[4] & kJ2KPacketMarkerBits;
        }
        at += 2 + uint64_t(zvReadBE16(marker + 2));
    }
    return ZVI_STS_Success;
}

} // namespace

ZVStatus zvScanJ2KTileParts(ZVIOStreamInf* stream, uint64_t offset, uint64_t length, uint64_t start,
                            uint64_t tiles, std::vector<uint64_t>* bytes, bool* interleaved,
                            std::vector<J2KTilePartData>* data) {
    if (stream == nullptr || bytes == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    try {
        bytes->assign(static_cast<std::size_t>(tiles), 0);
        if (data != nullptr) {
            data->clear();
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    bool apart = false;
    uint64_t previousTile = tiles;
    uint64_t position = start;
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
                                                dataEnd, tile, data);
                status != ZVI_STS_Success) {
                return status;
            }
        }
        position += counted;
    }
    if (interleaved != nullptr) {
        *interleaved = apart;
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
