#include "j2k/J2KPacketDataGuard.h"

#include "j2k/J2KBoxParser.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

namespace Zenvarlabs {

namespace {

// The second bytes of the SOP and EPH markers.
constexpr uint8_t kSopSecond = 0x91;
constexpr uint8_t kEphSecond = 0x92;
constexpr uint8_t kSopBit = 0x02;
constexpr uint8_t kEphBit = 0x04;
// The highest byte that may follow 0xFF in packet data.
constexpr uint8_t kLastStuffedByte = 0x8F;
// A SOP segment's first bytes: the marker and its length, 4; Nsop follows.
constexpr uint8_t kSopSegment[] = {0xFF, kSopSecond, 0x00, 0x04};
constexpr std::ptrdiff_t kSopLength = sizeof kSopSegment;
// The bytes before a 0xFF that tell whether it is one of Nsop's.
constexpr std::size_t kBehind = kSopLength + 2;

} // namespace

// The bytes of a tile's packet data just before a place in it, read when
// first asked for: from the same tile-part, then back from the end of the
// tile's tile-parts before it; from the read itself where it holds them,
// else from the stream.
class J2KPacketDataGuard::Behind {
public:
    Behind(const J2KPacketDataGuard& guard, std::size_t index, uint64_t place,
           ZVIOStreamInf* stream, uint64_t offset, uint64_t position, const uint8_t* bytes)
        : guard_(guard), index_(index), place_(place), stream_(stream), offset_(offset),
          position_(position), bytes_(bytes) {}

    // The byte `distance` (1 to kBehind) before the place, and its offset in
    // the codestream; false where the tile's data starts nearer or a read
    // fails.
    bool at(std::size_t distance, uint8_t* byte, uint64_t* where) {
        if (!loaded_) {
            load();
            loaded_ = true;
        }
        if (distance == 0 || distance > count_) {
            return false;
        }
        *byte = byte_[distance - 1];
        *where = where_[distance - 1];
        return true;
    }

private:
    void load() {
        std::size_t index = index_;
        uint64_t cursor = place_;
        while (count_ < kBehind) {
            const J2KTilePartData& part = guard_.parts_[index];
            if (cursor > part.begin) {
                const uint64_t n = std::min<uint64_t>(cursor - part.begin, kBehind - count_);
                const uint64_t from = cursor - n;
                // [from, split) before the read, [split, cursor) in it.
                const uint64_t split = std::clamp(position_, from, cursor);
                uint8_t piece[kBehind];
                if (split > from && zvJ2KReadAt(stream_, offset_ + from, piece,
                                                uint32_t(split - from)) != ZVI_STS_Success) {
                    return;
                }
                // Nothing of the read when the place lies before it (split is
                // then below the read's position).
                if (cursor > split) {
                    std::memcpy(piece + (split - from), bytes_ + (split - position_),
                                cursor - split);
                }
                for (uint64_t k = n; k-- > 0;) {
                    byte_[count_] = piece[k];
                    where_[count_] = from + k;
                    ++count_;
                }
                cursor = from;
                continue;
            }
            const std::size_t previous = guard_.previousOfTile_[index];
            if (previous == index) {
                return;
            }
            index = previous;
            cursor = guard_.parts_[index].end;
        }
    }

    const J2KPacketDataGuard& guard_;
    std::size_t index_;
    uint64_t place_;
    ZVIOStreamInf* stream_;
    uint64_t offset_;
    uint64_t position_;
    const uint8_t* bytes_;
    bool loaded_ = false;
    // Nearest first.
    uint8_t byte_[kBehind] = {};
    uint64_t where_[kBehind] = {};
    std::size_t count_ = 0;
};

ZVStatus J2KPacketDataGuard::reset(std::vector<J2KTilePartData> parts) {
    std::vector<std::size_t> previous;
    try {
        // Only the packet data of high-throughput code-blocks is checked.
        std::erase_if(parts, [](const J2KTilePartData& p) { return !p.highThroughput; });
        std::unordered_map<uint32_t, std::size_t> lastOfTile;
        previous.resize(parts.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const auto [at, first] = lastOfTile.try_emplace(parts[i].tile, i);
            previous[i] = first ? i : at->second;
            at->second = i;
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    parts_ = std::move(parts);
    previousOfTile_ = std::move(previous);
    faults_.clear();
    return ZVI_STS_Success;
}

void J2KPacketDataGuard::clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    parts_.clear();
    previousOfTile_.clear();
    faults_.clear();
}

void J2KPacketDataGuard::note(const J2KPacketDataFault& fault) {
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
        const auto [at, added] = faults_.try_emplace(fault.tile, fault);
        if (!added && fault.offset < at->second.offset) {
            at->second = fault;
        }
    } catch (const std::bad_alloc&) {
        // The tile's samples are still mended; only the note is lost.
        return;
    }
}

void J2KPacketDataGuard::mend(ZVIOStreamInf* stream, uint64_t offset, uint64_t position,
                              uint8_t* bytes, uint64_t count) {
    if (parts_.empty() || count == 0) {
        return;
    }
    const uint64_t end = position + count;
    // The tile-parts are in codestream order and apart: the first one that
    // ends after the read's start, then on while they start before its end.
    auto part =
        std::partition_point(parts_.begin(), parts_.end(),
                             [position](const J2KTilePartData& p) { return p.end <= position; });
    for (; part != parts_.end() && part->begin < end; ++part) {
        const uint64_t lo = std::max(part->begin, position);
        const uint64_t hi = std::min(part->end, end);
        if (lo < hi) {
            mendPart(static_cast<std::size_t>(part - parts_.begin()), stream, offset, position,
                     bytes, lo, hi);
        }
    }
}

void J2KPacketDataGuard::mendPart(std::size_t index, ZVIOStreamInf* stream, uint64_t offset,
                                  uint64_t position, uint8_t* bytes, uint64_t lo, uint64_t hi) {
    const J2KTilePartData& part = parts_[index];
    const bool sop = (part.packetMarkers & kSopBit) != 0;
    const bool eph = (part.packetMarkers & kEphBit) != 0;
    uint8_t* const data = bytes + (lo - position);
    const auto count = static_cast<std::ptrdiff_t>(hi - lo);
    Behind behind(*this, index, lo, stream, offset, position, bytes);
    // The packet data's byte at `at` from lo (before it, when negative), or
    // -1 where the tile's data holds none.
    auto byteAt = [&](std::ptrdiff_t at) -> int {
        if (at >= 0) {
            return data[at];
        }
        uint8_t byte = 0;
        uint64_t where = 0;
        return behind.at(std::size_t(-at), &byte, &where) ? byte : -1;
    };
    auto sopSegmentAt = [&](std::ptrdiff_t at) {
        for (std::ptrdiff_t i = 0; i < kSopLength; ++i) {
            if (byteAt(at + i) != kSopSegment[i]) {
                return false;
            }
        }
        return true;
    };
    // Whether the byte at `at` is one of a SOP segment's Nsop.
    auto inNsop = [&](std::ptrdiff_t at) {
        return sop && (sopSegmentAt(at - kSopLength) || sopSegmentAt(at - kSopLength - 1));
    };
    // Whether the 0xFF at `at` and the byte after it pass: no marker code,
    // or an allowed SOP or EPH marker.
    auto passes = [&](std::ptrdiff_t at) {
        const uint8_t second = data[at + 1];
        return second <= kLastStuffedByte || (second == kSopSecond && sop) ||
               (second == kEphSecond && eph);
    };
    // A code that starts before lo: at the byte before it in the same packet
    // data, or at the end of the tile's previous part (a 0xFF of Nsop went
    // to the decoder as 0x00).
    if (data[0] > kLastStuffedByte) {
        uint8_t before = 0;
        uint64_t where = 0;
        if (behind.at(1, &before, &where) && before == 0xFF && !inNsop(-1) && !passes(-1)) {
            note({part.tile, static_cast<uint16_t>(0xFF00 | data[0]), where});
            data[0] = 0;
        }
    }
    uint8_t* from = data;
    uint8_t* const stop = data + count;
    while (from < stop) {
        auto* ff = static_cast<uint8_t*>(std::memchr(from, 0xFF, std::size_t(stop - from)));
        if (ff == nullptr) {
            break;
        }
        const std::ptrdiff_t at = ff - data;
        if (inNsop(at)) {
            // The decoder passes over Nsop unread: as 0x00 it starts no
            // marker code, whether the SOP segment is one or stands in
            // damaged data.
            *ff = 0;
        } else if (at + 1 < count && !passes(at)) {
            note({part.tile, static_cast<uint16_t>(0xFF00 | ff[1]), lo + uint64_t(at)});
            ff[1] = 0;
        }
        from = ff + 1;
    }
}

std::string J2KPacketDataGuard::describe(const J2KPacketDataFault& fault) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "damaged packet data: tile %" PRIu32
                  " holds the marker code 0x%04X at byte %" PRIu64 " of the codestream",
                  fault.tile, unsigned(fault.code), fault.offset);
    return text;
}

} // namespace Zenvarlabs
