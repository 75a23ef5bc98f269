// Keeps marker codes in packet data away from the decoder. The packets of a
// codestream never hold a 0xFF byte followed by one above 0x8F (a marker
// code): every coder stuffs a zero bit after each 0xFF, and only the SOP and
// EPH markers a coding style allows stand among them, each SOP marker with
// its segment: its length, 4, and the packet's number modulo 65536 (Nsop),
// any two bytes (0xFF in packets 255, 511 ... and from 65280 on, before a
// packet header's first byte of 0x80 or above). OpenJPEG's decoder of
// high-throughput code-blocks asserts that rule where a code-block's MEL
// segment starts, and so ends the process on such data; which code-blocks
// it meets first, and whether the pair falls where it looks, depends on its
// thread count and on where its buffers lie in memory. So the bytes the
// decoder reads of the tiles of high-throughput code-blocks are checked as
// it reads them: the byte after such a 0xFF is given to it as 0x00, and the
// tile is noted as damaged, so that its samples are never delivered. A 0xFF
// of Nsop is given to the decoder as 0x00 and noted as nothing: the decoder
// passes over Nsop unread, and a SOP segment that stands in damaged data
// among a code-block's bytes then brings no marker code into them. The
// stream keeps its length: the decoder mishandles a tile-part shorter than
// its header says (it reads past its buffer). The packet data of other
// tiles goes to the decoder as it stands: its decoder of ordinary
// code-blocks handles a marker code there.
#pragma once

#include "j2k/J2KTileParts.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Zenvarlabs {

// A marker code found in a tile's packet data: the offset of its 0xFF byte
// in the codestream.
struct J2KPacketDataFault {
    uint32_t tile = 0;
    uint16_t code = 0;
    uint64_t offset = 0;
};

class J2KPacketDataGuard {
public:
    // Checks the packet data of those of these tile-parts (codestream order)
    // whose tile has high-throughput code-blocks from now on; SOP and EPH
    // markers pass where the tile's packetMarkers allow them. Without such
    // tile-parts nothing is checked. Forgets the faults found before.
    [[nodiscard]] ZVStatus reset(std::vector<J2KTilePartData> parts);
    // Checks nothing from now on.
    void clear();

    // Mends the bytes [position, position + count) of the codestream, just
    // read from `stream` (whose codestream starts at `offset`), before the
    // decoder has them: in packet data, the byte after a 0xFF that makes a
    // marker code becomes 0x00, and the fault is noted; a 0xFF of a SOP
    // segment's Nsop becomes 0x00. The bytes before them in the tile's
    // packet data are read again where a marker code or a SOP segment may
    // start in an earlier read. Called by several decompressors at once.
    void mend(ZVIOStreamInf* stream, uint64_t offset, uint64_t position, uint8_t* bytes,
              uint64_t count);

    // The first fault noted in the lowest-numbered damaged tile for which
    // touches(tile) holds, if any.
    template <typename Touches>
    std::optional<J2KPacketDataFault> faultIn(Touches touches) const {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [tile, fault] : faults_) {
            if (touches(tile)) {
                return fault;
            }
        }
        return std::nullopt;
    }
    // The fault as a message.
    static std::string describe(const J2KPacketDataFault& fault);

private:
    class Behind;

    // Mends the packet data [lo, hi) of tile-part `index`, read into
    // bytes[lo - position, hi - position).
    void mendPart(std::size_t index, ZVIOStreamInf* stream, uint64_t offset, uint64_t position,
                  uint8_t* bytes, uint64_t lo, uint64_t hi);
    void note(const J2KPacketDataFault& fault);

    std::vector<J2KTilePartData> parts_;
    // For each tile-part, the one before it of the same tile (the decoder
    // joins a tile's packet data), or its own index for the first.
    std::vector<std::size_t> previousOfTile_;
    mutable std::mutex mutex_;
    std::map<uint32_t, J2KPacketDataFault> faults_;
};

} // namespace Zenvarlabs
