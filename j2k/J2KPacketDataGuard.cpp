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

} // namespace

ZVStatus J2KPacketDataGuard::reset(std::vector<J2KTilePartData> parts, uint8_t packetMarkers) {
    uint8_t allowed = packetMarkers;
    std::vector<std::size_t> previous;
    try {
        std::unordered_map<uint32_t, std::size_t> lastOfTile;
        previous.resize(parts.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            allowed |= parts[i].packetMarkers;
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
    sop_ = (allowed & kSopBit) != 0;
    eph_ = (allowed & kEphBit) != 0;
    faults_.clear();
    return ZVI_STS_Success;
}

void J2KPacketDataGuard::clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    parts_.clear();
    previousOfTile_.clear();
    faults_.clear();
}

bool J2KPacketDataGuard::passes(uint8_t second) const {
    return second <= kLastStuffedByte || (second == kSopSecond && sop_) ||
           (second == kEphSecond && eph_);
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
    // A byte of the codestream: from the read, or read again before it.
    auto byteAt = [&](uint64_t at, uint8_t* byte) {
        if (at >= position) {
            *byte = bytes[at - position];
            return true;
        }
        return zvJ2KReadAt(stream, offset + at, byte, 1) == ZVI_STS_Success;
    };
    // The tile-parts are in codestream order and apart: the first one that
    // ends after the read's start, then on while they start before its end.
    auto part =
        std::partition_point(parts_.begin(), parts_.end(),
                             [position](const J2KTilePartData& p) { return p.end <= position; });
    for (; part != parts_.end() && part->begin < end; ++part) {
        const uint64_t lo = std::max(part->begin, position);
        const uint64_t hi = std::min(part->end, end);
        if (lo >= hi) {
            continue;
        }
        // The code may start before the read: at the byte before it in the
        // same packet data, or at the end of the tile's previous part.
        uint8_t* first = bytes + (lo - position);
        if (!passes(*first)) {
            const std::size_t index = static_cast<std::size_t>(part - parts_.begin());
            const J2KTilePartData& previous = parts_[previousOfTile_[index]];
            uint64_t before = lo - 1;
            bool joined = lo > part->begin;
            if (!joined && previousOfTile_[index] != index && previous.end > previous.begin) {
                before = previous.end - 1;
                joined = true;
            }
            uint8_t byte = 0;
            if (joined && byteAt(before, &byte) && byte == 0xFF) {
                note({part->tile, static_cast<uint16_t>(0xFF00 | *first), before});
                *first = 0;
            }
        }
        uint8_t* from = first;
        uint8_t* const last = bytes + (hi - position) - 1;
        while (from < last) {
            auto* ff = static_cast<uint8_t*>(std::memchr(from, 0xFF, std::size_t(last - from)));
            if (ff == nullptr) {
                break;
            }
            if (!passes(ff[1])) {
                note({part->tile, static_cast<uint16_t>(0xFF00 | ff[1]),
                      position + uint64_t(ff - bytes)});
                ff[1] = 0;
            }
            from = ff + 1;
        }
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
