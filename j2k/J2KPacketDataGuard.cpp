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

constexpr uint16_t kSOP = 0xFF91;
constexpr uint16_t kEPH = 0xFF92;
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
    fault_.reset();
    return ZVI_STS_Success;
}

void J2KPacketDataGuard::clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    parts_.clear();
    previousOfTile_.clear();
    fault_.reset();
}

bool J2KPacketDataGuard::passes(uint16_t code) const {
    return (code & 0xFF) <= kLastStuffedByte || (code == kSOP && sop_) || (code == kEPH && eph_);
}

std::optional<J2KPacketDataFault> J2KPacketDataGuard::find(ZVIOStreamInf* stream, uint64_t offset,
                                                           uint64_t position, const uint8_t* bytes,
                                                           uint64_t count) const {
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
        // The pair may start before the read: at the byte before it in the
        // same packet data, or at the end of the tile's previous part.
        if (bytes[lo - position] > kLastStuffedByte) {
            const std::size_t index = static_cast<std::size_t>(part - parts_.begin());
            std::optional<uint64_t> before;
            if (lo > part->begin) {
                before = lo - 1;
            } else if (const J2KTilePartData& p = parts_[previousOfTile_[index]];
                       previousOfTile_[index] != index && p.end > p.begin) {
                before = p.end - 1;
            }
            uint8_t byte = 0;
            const auto code = static_cast<uint16_t>(0xFF00 | bytes[lo - position]);
            if (before && byteAt(*before, &byte) && byte == 0xFF && !passes(code)) {
                return J2KPacketDataFault{part->tile, code, *before};
            }
        }
        const uint8_t* from = bytes + (lo - position);
        const uint8_t* last = bytes + (hi - position) - 1;
        while (from < last) {
            const auto* ff = static_cast<const uint8_t*>(std::memchr(from, 0xFF, last - from));
            if (ff == nullptr) {
                break;
            }
            const auto code = static_cast<uint16_t>(0xFF00 | ff[1]);
            if (!passes(code)) {
                return J2KPacketDataFault{part->tile, code, position + uint64_t(ff - bytes)};
            }
            from = ff + 1;
        }
    }
    return std::nullopt;
}

uint64_t J2KPacketDataGuard::admit(ZVIOStreamInf* stream, uint64_t offset, uint64_t position,
                                   const uint8_t* bytes, uint64_t count) {
    if (parts_.empty() || count == 0) {
        return count;
    }
    const std::optional<J2KPacketDataFault> found = find(stream, offset, position, bytes, count);
    if (!found) {
        return count;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!fault_ || found->offset < fault_->offset) {
            fault_ = found;
        }
    }
    // The 0xFF may have been given in an earlier read; the byte after it never is.
    return std::max(found->offset, position) - position;
}

std::optional<J2KPacketDataFault> J2KPacketDataGuard::fault() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return fault_;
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
