#include "common/ZVTestJ2KRewrite.h"

#include "common/ZVTestJ2KCodestream.h"
#include "common/ZVTestJp2BoxWriter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zenvarlabs {

namespace ZVTestJ2K {

namespace {

using ZVTestJp2::be16;
using ZVTestJp2::be32;

constexpr uint16_t kSoc = 0xFF4F;
constexpr uint16_t kCap = 0xFF50;
constexpr uint16_t kSiz = 0xFF51;
constexpr uint16_t kCod = 0xFF52;
constexpr uint16_t kCoc = 0xFF53;
constexpr uint16_t kSot = 0xFF90;
constexpr uint16_t kSod = 0xFF93;
constexpr uint16_t kSop = 0xFF91;
constexpr uint16_t kEph = 0xFF92;
constexpr uint16_t kTlm = 0xFF55;
constexpr uint16_t kPlm = 0xFF57;
constexpr uint16_t kPlt = 0xFF58;
constexpr uint16_t kPpm = 0xFF60;
constexpr uint16_t kPpt = 0xFF61;
constexpr uint16_t kEoc = 0xFFD9;
// Bytes of a PPM segment after Lppm and Zppm, at most.
constexpr std::size_t kPpmData = 65535 - 3;

uint32_t read16(const std::string& s, std::size_t at) {
    return (uint32_t(uint8_t(s[at])) << 8) | uint8_t(s[at + 1]);
}

uint32_t read32(const std::string& s, std::size_t at) {
    return (read16(s, at) << 16) | read16(s, at + 2);
}

bool fail(std::string* why, const std::string& text) {
    *why = text;
    return false;
}

// The marker segments of a header from `at` up to (not including) the marker
// `stop`: kept ones appended to *kept; false when the header breaks off.
bool walkHeader(const std::string& s, std::size_t* at, std::size_t end, uint16_t stop,
                std::string* kept, std::string* why) {
    while (*at + 2 <= end && read16(s, *at) != stop) {
        const uint32_t code = read16(s, *at);
        if (*at + 4 > end || read16(s, *at + 2) < 2 || *at + 2 + read16(s, *at + 2) > end) {
            return fail(why, "a marker segment breaks off at " + std::to_string(*at));
        }
        if (code == kPpm || code == kPpt) {
            return fail(why, "the packet headers are packed already");
        }
        const std::size_t length = 2 + read16(s, *at + 2);
        if (code != kTlm && code != kPlm && code != kPlt) {
            kept->append(s, *at, length);
        }
        *at += length;
    }
    return *at + 2 <= end || fail(why, "a header has no end");
}

// A codestream taken apart: the main header (without length markers) and
// each tile-part's tile, part number, count of parts, header markers and
// data (after SOD).
struct TilePart {
    uint32_t tile = 0;
    std::string numbers; // TPsot and TNsot
    std::string header;
    std::string data;
};

struct Parts {
    std::string mainHeader;
    std::vector<TilePart> tileParts;
};

bool takeApart(const std::string& s, Parts* parts, std::string* why) {
    if (s.size() < 4 || read16(s, 0) != kSoc) {
        return fail(why, "no codestream");
    }
    parts->mainHeader = s.substr(0, 2);
    std::size_t at = 2;
    if (!walkHeader(s, &at, s.size(), kSot, &parts->mainHeader, why)) {
        return false;
    }
    while (at + 2 <= s.size() && read16(s, at) == kSot) {
        if (at + 12 > s.size()) {
            return fail(why, "a tile-part header breaks off");
        }
        TilePart part;
        part.tile = read16(s, at + 4);
        part.numbers = s.substr(at + 10, 2);
        const uint32_t length = read32(s, at + 6);
        // Psot 0: the last tile-part, up to EOC.
        const std::size_t end = length == 0 ? s.size() - 2 : at + length;
        if (end > s.size() || (length == 0 && read16(s, end) != kEoc)) {
            return fail(why, "a tile-part runs past the codestream");
        }
        std::size_t p = at + 12;
        if (!walkHeader(s, &p, end, kSod, &part.header, why)) {
            return false;
        }
        part.data = s.substr(p + 2, end - (p + 2));
        parts->tileParts.push_back(std::move(part));
        at = end;
    }
    return !parts->tileParts.empty() || fail(why, "no tile-part");
}

std::string tilePartBytes(const TilePart& part) {
    const std::string rest = part.header + be16(kSod) + part.data;
    return be16(kSot) + be16(10) + be16(part.tile) + be32(static_cast<uint32_t>(12 + rest.size())) +
           part.numbers + rest;
}

// Whether a SOP marker of packet `number` starts at `at`.
bool sopAt(const std::string& s, std::size_t at, uint32_t number) {
    return at + 6 <= s.size() && read16(s, at) == kSop && read16(s, at + 2) == 4 &&
           read16(s, at + 4) == (number & 0xFFFF);
}

// Moves the packet headers of a tile-part's data (from packet `*number` of
// its tile on) to *headers.
bool takeHeaders(TilePart* part, uint32_t* number, std::string* headers, std::string* why) {
    const std::string& s = part->data;
    std::string body;
    for (std::size_t p = 0; p < s.size();) {
        if (!sopAt(s, p, *number)) {
            return fail(why, "no SOP marker of packet " + std::to_string(*number) + " of tile " +
                                 std::to_string(part->tile));
        }
        body.append(s, p, 6);
        // A packet header holds no EPH: after a 0xFF byte its next byte
        // starts with a zero bit.
        std::size_t eph = p + 6;
        while (eph + 2 <= s.size() && read16(s, eph) != kEph) {
            ++eph;
        }
        if (eph + 2 > s.size()) {
            return fail(why, "no EPH marker after the header of packet " + std::to_string(*number) +
                                 " of tile " + std::to_string(part->tile));
        }
        headers->append(s, p + 6, eph + 2 - (p + 6));
        ++*number;
        // The packet's body runs to the next packet's SOP or the end.
        std::size_t next = eph + 2;
        while (next < s.size() && !sopAt(s, next, *number)) {
            ++next;
        }
        body.append(s, eph + 2, next - (eph + 2));
        p = next;
    }
    part->data = body;
    return true;
}

} // namespace

bool packHeaders(const std::string& codestream, std::string* packed, std::string* why) {
    Parts parts;
    if (!takeApart(codestream, &parts, why)) {
        return false;
    }
    // The packed headers of each tile-part, and the next packet number of
    // each tile (counted across its tile-parts).
    std::vector<std::string> headers;
    std::vector<uint32_t> nextPacket;
    for (TilePart& part : parts.tileParts) {
        if (part.tile >= nextPacket.size()) {
            nextPacket.resize(part.tile + 1, 0);
        }
        headers.emplace_back();
        if (!takeHeaders(&part, &nextPacket[part.tile], &headers.back(), why)) {
            return false;
        }
    }
    // The PPM segments: Nppm and Ippm of each tile-part in turn.
    std::string segments;
    std::string data;
    uint32_t index = 0;
    auto flush = [&]() {
        segments += marker(kPpm, std::string(1, char(index++)) + data);
        data.clear();
    };
    for (const std::string& h : headers) {
        if (data.size() + 4 > kPpmData) {
            flush();
        }
        data += be32(static_cast<uint32_t>(h.size()));
        for (std::size_t done = 0; done < h.size();) {
            if (data.size() == kPpmData) {
                flush();
            }
            const std::size_t piece = std::min(h.size() - done, kPpmData - data.size());
            data.append(h, done, piece);
            done += piece;
        }
    }
    flush();
    if (index > 256) {
        return fail(why, "more packed headers than 256 PPM segments hold");
    }
    *packed = parts.mainHeader + segments;
    for (const TilePart& part : parts.tileParts) {
        *packed += tilePartBytes(part);
    }
    *packed += be16(kEoc);
    return true;
}

bool interleaveTileParts(const std::string& codestream, std::string* interleaved,
                         std::string* why) {
    Parts parts;
    if (!takeApart(codestream, &parts, why)) {
        return false;
    }
    // By part number, then tile; a tile's parts keep their order.
    std::stable_sort(parts.tileParts.begin(), parts.tileParts.end(),
                     [](const TilePart& a, const TilePart& b) {
                         return uint8_t(a.numbers[0]) != uint8_t(b.numbers[0])
                                    ? uint8_t(a.numbers[0]) < uint8_t(b.numbers[0])
                                    : a.tile < b.tile;
                     });
    *interleaved = parts.mainHeader;
    for (const TilePart& part : parts.tileParts) {
        *interleaved += tilePartBytes(part);
    }
    *interleaved += be16(kEoc);
    return true;
}

bool restyleTileParts(const std::string& codestream, TilePartStyle style, uint8_t mainStyleCleared,
                      std::string* restyled, std::string* why) {
    Parts parts;
    if (!takeApart(codestream, &parts, why)) {
        return false;
    }
    // The main header's segments after SOC: its component count and COD.
    std::string& header = parts.mainHeader;
    uint32_t components = 0;
    std::string cod;
    for (std::size_t at = 2; at + 4 <= header.size();) {
        const uint32_t code = read16(header, at);
        const std::size_t length = 2 + read16(header, at + 2);
        if (code == kCap && mainStyleCleared != 0) {
            header.erase(at, length);
            continue;
        }
        if (code == kSiz && at + 40 <= header.size()) {
            // Lsiz, Rsiz and eight 32-bit sizes, then Csiz.
            components = read16(header, at + 38);
        } else if (code == kCod && length >= 14) {
            cod = header.substr(at, length);
            // The code-block style: after Lcod, Scod, SGcod and three bytes
            // of SPcod.
            header[at + 12] = char(uint8_t(header[at + 12]) & ~mainStyleCleared);
        }
        at += length;
    }
    if (cod.empty() || components == 0) {
        return fail(why, "no COD or SIZ segment in the main header");
    }
    std::string segments;
    if (style != TilePartStyle::Coc) {
        segments += cod;
    }
    if (style != TilePartStyle::Cod) {
        // Scoc keeps Scod's precinct bit; SPcoc is SPcod (after SGcod).
        const std::string spcod = cod.substr(9);
        for (uint32_t c = 0; c < components; ++c) {
            const std::string ccoc = components < 257 ? std::string(1, char(c)) : be16(c);
            segments += marker(kCoc, ccoc + char(cod[4] & 0x01) + spcod);
        }
    }
    std::vector<bool> seen;
    for (TilePart& part : parts.tileParts) {
        if (part.tile >= seen.size()) {
            seen.resize(part.tile + 1, false);
        }
        if (!seen[part.tile]) {
            seen[part.tile] = true;
            part.header = segments + part.header;
        }
    }
    *restyled = header;
    for (const TilePart& part : parts.tileParts) {
        *restyled += tilePartBytes(part);
    }
    *restyled += be16(kEoc);
    return true;
}

} // namespace ZVTestJ2K

} // namespace Zenvarlabs
