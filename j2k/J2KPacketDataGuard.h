// Keeps marker codes in packet data away from the decoder. The packets of a
// codestream never hold a 0xFF byte followed by one above 0x8F (a marker
// code): every coder stuffs a zero bit after each 0xFF, and only the SOP and
// EPH markers a coding style allows stand among them. OpenJPEG's decoder of
// high-throughput code-blocks asserts that rule where a code-block's MEL
// segment starts, and so ends the process on such data; which code-blocks
// it meets first, and whether the pair falls where it looks, depends on its
// thread count and on where its buffers lie in memory. So the bytes the
// decoder reads are checked as it reads them: the byte after such a 0xFF is
// given to it as 0x00, and the tile is noted as damaged, so that its samples
// are never delivered. The stream keeps its length: the decoder mishandles a
// tile-part shorter than its header says (it reads past its buffer).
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
    // Checks the packet data of these tile-parts (codestream order) from now
    // on; SOP and EPH markers pass where the main header's coding style
    // (packetMarkers, kJ2KPacketMarkerBits) or a tile-part's allows them.
    // Without tile-parts nothing is checked. Forgets the faults found before.
    [[nodiscard]] ZVStatus reset(std::vector<J2KTilePartData> parts, uint8_t packetMarkers);
    // Checks nothing from now on.
    void clear();

    // Mends the bytes [position, position + count) of the codestream, just
    // read from `stream` (whose codestream starts at `offset`), before the
    // decoder has them: in packet data, the byte after a 0xFF that makes a
    // marker code becomes 0x00, and the fault is noted. The byte before them
    // is read again where the code may start in an earlier read. Called by
    // several decompressors at once.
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
    bool passes(uint8_t second) const;
    void note(const J2KPacketDataFault& fault);

    std::vector<J2KTilePartData> parts_;
    // For each tile-part, the one before it of the same tile (the decoder
    // joins a tile's packet data), or its own index for the first.
    std::vector<std::size_t> previousOfTile_;
    bool sop_ = false;
    bool eph_ = false;
    mutable std::mutex mutex_;
    std::map<uint32_t, J2KPacketDataFault> faults_;
};

} // namespace Zenvarlabs
