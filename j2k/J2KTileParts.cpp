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
// SOT's segment: its length field (10), the tile number, the tile-part's
// length, its index and count.
constexpr uint32_t kSotBytes = 12;
// SOT and SOD: the shortest tile-part.
constexpr uint32_t kShortestTilePart = kSotBytes + 2;

} // namespace

ZVStatus zvScanJ2KTileParts(ZVIOStreamInf* stream, uint64_t offset, uint64_t length, uint64_t start,
                            uint64_t tiles, std::vector<uint64_t>* bytes, bool* interleaved) {
    if (stream == nullptr || bytes == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    try {
        bytes->assign(static_cast<std::size_t>(tiles), 0);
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
        position += counted;
    }
    if (interleaved != nullptr) {
        *interleaved = apart;
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
