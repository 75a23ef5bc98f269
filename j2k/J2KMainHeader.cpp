/*
 * Walks the marker segments at the start of a codestream and gathers what decides how much a
 * decoder must hold. MainHeaderWalker finds and bounds each segment, and the visitor in
 * zvReadJ2KMainHeader reads the payloads it needs and fills the header. SIZ has to be the first
 * segment, because the component count it gives sizes the arrays and the COC field width used
 * afterwards. zvCheckJ2KSizeMarker tests the SIZ values before they are stored, which the later
 * divisions and allocations rely on.
 */
#include "j2k/J2KMainHeader.h"

#include "j2k/J2KBoxParser.h"
#include "support/ZVBigEndian.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

namespace {

constexpr uint16_t kSOC = 0xFF4F;
constexpr uint16_t kSIZ = 0xFF51;
constexpr uint16_t kCOD = 0xFF52;
constexpr uint16_t kCOC = 0xFF53;
constexpr uint16_t kPPM = 0xFF60;
constexpr uint16_t kMCT = 0xFF74;
constexpr uint16_t kMCC = 0xFF75;
constexpr uint16_t kMCO = 0xFF77;
constexpr uint16_t kSOT = 0xFF90;
constexpr uint16_t kEOC = 0xFFD9;

// Reserved markers one walk passes over, at most: more is no header.
constexpr uint32_t kMaxReservedMarkers = 1u << 16;

[[nodiscard]] ZVStatus malformed() {
    return zvReportStatus(ZVI_STS_J2K_NotJpeg2000);
}

// The marker segments of a main header in file order, from the marker after
// SOC to the first SOT or EOC, with reserved markers passed over.
class MainHeaderWalker {
public:
    MainHeaderWalker(ZVIOStreamInf* stream, uint64_t offset, uint64_t length)
        : stream_(stream), offset_(offset), length_(length) {}

    // Calls visit(code, segment) for each marker segment (the bytes after its
    // length field) until the status it returns is not 0. *end is where SOT
    // or EOC stands, 0 when the codestream ended first.
    template <typename Visit>
    [[nodiscard]] ZVStatus walk(Visit&& visit, uint64_t* end) {
        *end = 0;
        uint8_t marker[4];
        if (length_ < 2) {
            return malformed();
        }
        if (ZVStatus status = zvJ2KReadAt(stream_, offset_, marker, 2); status != ZVI_STS_Success) {
            return status;
        }
        if (zvReadBE16(marker) != kSOC) {
            return malformed();
        }
        // position counts from the codestream's start and never passes length_, so length_ -
        // position cannot wrap. It starts at 2, which leaves 0 free to mean that no end was found.
        uint64_t position = 2;
        uint32_t reserved = 0;
        while (length_ - position >= 2) {
            if (ZVStatus status = zvJ2KReadAt(stream_, offset_ + position, marker, 2);
                status != ZVI_STS_Success) {
                return status;
            }
            const uint16_t code = zvReadBE16(marker);
            if (code == kSOT || code == kEOC) {
                *end = position;
                return ZVI_STS_Success;
            }
            if (zvIsJ2KReservedMarker(code)) {
                // A reserved marker is only two bytes long, so without this cap a long run of them
                // would cost one small read each.
                if (++reserved > kMaxReservedMarkers) {
                    return malformed();
                }
                position += 2;
                continue;
            }
            // A segment marker has 0xFF as its high byte and needs four bytes, two for the code
            // and two for the length.
            if ((code & 0xFF00) != 0xFF00 || length_ - position < 4) {
                return malformed();
            }
            if (ZVStatus status = zvJ2KReadAt(stream_, offset_ + position + 2, marker + 2, 2);
                status != ZVI_STS_Success) {
                return status;
            }
            // The segment's length counts itself, not the marker.
            const uint16_t segmentLength = zvReadBE16(marker + 2);
            // A length below 2 could not even cover its own field. With 43 bytes left from the
            // marker on, a length of 41 just fits, since 43 - 2 = 41.
            if (segmentLength < 2 || segmentLength > length_ - position - 2) {
                return malformed();
            }
            // The visitor gets the payload's absolute place in the stream, its size without the
            // length field, and the marker's position relative to the codestream.
            if (ZVStatus status =
                    visit(code, offset_ + position + 4, uint32_t(segmentLength - 2u), position);
                status != ZVI_STS_Success) {
                return status;
            }
            position += 2u + segmentLength;
        }
        // Fewer than two bytes are left and neither SOT nor EOC was met. The walk still succeeds,
        // and the caller recognises this case by *end being 0.
        return ZVI_STS_Success;
    }

    [[nodiscard]] ZVStatus read(uint64_t at, uint32_t count, std::vector<uint8_t>* segment) const {
        try {
            segment->resize(count);
        } catch (const std::bad_alloc&) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        // An empty payload needs no read, and data() of an empty vector may be null.
        return count == 0 ? ZVI_STS_Success : zvJ2KReadAt(stream_, at, segment->data(), count);
    }

private:
    ZVIOStreamInf* stream_;
    uint64_t offset_;
    uint64_t length_;
};

// SPcod/SPcoc from levelsAt on: levels, code-block width and height, style,
// transform, then (when the style byte's bit 0 says so) one precinct byte per
// resolution with the width exponent in the low and the height exponent in
// the high nibble.
bool parseStyle(const std::vector<uint8_t>& segment, std::size_t styleAt, std::size_t levelsAt,
                J2KCodingStyle* style) {
    // All five fixed bytes must be there. The last one, the transform, is required but not kept.
    // For COD, with levelsAt 5, that makes at least 10 bytes.
    if (segment.size() <= levelsAt + 4) {
        return false;
    }
    style->levels = segment[levelsAt];
    // The stream stores the exponents less 2, so a byte of 4 becomes 6, a code-block side of 64.
    style->codeblockWidthExponent = segment[levelsAt + 1] + 2u;
    style->codeblockHeightExponent = segment[levelsAt + 2] + 2u;
    style->codeblockStyle = segment[levelsAt + 3];
    style->precinctWidthExponents.clear();
    style->precinctHeightExponents.clear();
    if ((segment[styleAt] & 0x01) == 0) {
        return true;
    }
    // Five levels give six resolutions, so a COD segment with precinct bytes needs 10 + 6 = 16
    // bytes. levels comes from one byte, which limits the loop to 256 rounds.
    const std::size_t resolutions = std::size_t(style->levels) + 1;
    const std::size_t first = levelsAt + 5;
    if (segment.size() < first + resolutions) {
        return false;
    }
    for (std::size_t r = 0; r < resolutions; ++r) {
        // A byte of 0x87 gives width exponent 7 and height exponent 8, a precinct of 128 x 256.
        style->precinctWidthExponents.push_back(segment[first + r] & 0x0F);
        style->precinctHeightExponents.push_back(segment[first + r] >> 4);
    }
    return true;
}

// Ccoc is one byte for fewer than 257 components, else two.
std::size_t componentFieldWidth(uint32_t components) {
    // With 256 components the highest index is 255, which still fits one byte.
    return components < 257 ? 1 : 2;
}

uint64_t ceilDiv(uint64_t a, uint64_t b) {
    // The callers pass values of 32-bit origin, so the sum cannot overflow 64 bits, and they rule
    // out a zero divisor first.
    return (a + b - 1) / b;
}

} // namespace

ZVStatus zvCheckJ2KSizeMarker(const uint8_t* bytes, std::size_t length) {
    // SOC, the SIZ marker, then 38 bytes from its length field to the
    // component count, then 3 bytes per component.
    constexpr std::size_t kFixed = 4 + 38;
    if (bytes == nullptr || length < kFixed || zvReadBE16(bytes) != 0xFF4F ||
        zvReadBE16(bytes + 2) != 0xFF51) {
        return zvReportStatus(ZVI_STS_J2K_BadDimensions);
    }
    // siz points at the marker itself, so the length field is at offset 2 and the component
    // records start at offset 40.
    const uint8_t* siz = bytes + 2;
    const uint32_t lsiz = zvReadBE16(siz + 2);
    const uint64_t xsiz = zvReadBE32(siz + 6), ysiz = zvReadBE32(siz + 10);
    const uint64_t xo = zvReadBE32(siz + 14), yo = zvReadBE32(siz + 18);
    const uint64_t xt = zvReadBE32(siz + 22), yt = zvReadBE32(siz + 26);
    const uint64_t xto = zvReadBE32(siz + 30), yto = zvReadBE32(siz + 34);
    const uint32_t csiz = zvReadBE16(siz + 38);
    // Three components need a length of 38 + 9 = 47 and 51 bytes in all. The test against length
    // is what keeps the component loop below inside the buffer.
    if (csiz == 0 || csiz > kJ2KMaxComponents || lsiz != 38 + 3 * csiz ||
        length < 4 + std::size_t(lsiz)) {
        return zvReportStatus(ZVI_STS_J2K_BadDimensions);
    }
    // The image area must not be empty, the tile grid must start at or before it, and the first
    // tile must reach into it. The values are held in 64 bits, so xto + xt cannot wrap.
    if (xsiz <= xo || ysiz <= yo || xt == 0 || yt == 0 || xto > xo || yto > yo || xto + xt <= xo ||
        yto + yt <= yo) {
        return zvReportStatus(ZVI_STS_J2K_BadDimensions);
    }
    const uint64_t tiles = ceilDiv(xsiz - xto, xt) * ceilDiv(ysiz - yto, yt);
    // tiles * csiz is formed only once tiles is known to be small. 65535 tiles of 4 components
    // make 262140 and pass the limit of 262144, while 5 components make 327675 and fail.
    if (tiles > kJ2KMaxTiles || tiles * csiz > kJ2KMaxTileComponents) {
        return zvReportStatus(ZVI_STS_J2K_BadDimensions);
    }
    // Samples of the largest tile over all components (every factor is at
    // most 2^32 + 1, so each product is tested before it is formed).
    const uint64_t tileWidth = std::min(xt, xsiz - xo);
    const uint64_t tileHeight = std::min(yt, ysiz - yo);
    uint64_t samples = 0;
    for (uint32_t i = 0; i < csiz; ++i) {
        const uint8_t* c = siz + 40 + 3 * std::size_t(i);
        const uint32_t dx = c[1], dy = c[2];
        // The low seven bits hold the bit depth less one, so depths up to 38 pass. The top bit is
        // masked off. A zero subsampling step is refused because the divisions below use it.
        if ((c[0] & 0x7Fu) + 1 > 38 || dx == 0 || dy == 0) {
            return zvReportStatus(ZVI_STS_J2K_BadDimensions);
        }
        // One is added as a margin for where the tile lies on the component's grid: 512 columns at
        // dx 2 count as 257.
        const uint64_t w = ceilDiv(tileWidth, dx) + 1;
        const uint64_t h = ceilDiv(tileHeight, dy) + 1;
        // The division test comes first so that w * h is multiplied only when it stays within the
        // limit. samples never exceeds the limit either, so the subtraction cannot wrap.
        if (w > kJ2KMaxTileSamples / h || w * h > kJ2KMaxTileSamples - samples) {
            return zvReportStatus(ZVI_STS_J2K_BadDimensions);
        }
        samples += w * h;
    }
    return ZVI_STS_Success;
}

uint64_t J2KMainHeader::tilesAcross() const {
    // A header without a size gives 0 instead of dividing by zero. An x1 of 1000 with tileX0 0 and
    // tiles 256 wide gives 4.
    return tileWidth == 0 || x1 <= tileX0 ? 0 : ceilDiv(uint64_t(x1) - tileX0, tileWidth);
}

uint64_t J2KMainHeader::tilesDown() const {
    return tileHeight == 0 || y1 <= tileY0 ? 0 : ceilDiv(uint64_t(y1) - tileY0, tileHeight);
}

const J2KCodingStyle& J2KMainHeader::styleOf(uint32_t component) const {
    // A linear search in file order that returns the earliest entry for the component. The result
    // refers into this header and lasts only as long as its vectors are unchanged.
    for (std::size_t i = 0; i < styledComponents.size(); ++i) {
        if (styledComponents[i] == component) {
            return componentStyles[i];
        }
    }
    return defaultStyle;
}

ZVStatus zvReadJ2KMainHeader(ZVIOStreamInf* stream, uint64_t offset, uint64_t length,
                             J2KMainHeader* header) {
    if (stream == nullptr || header == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *header = J2KMainHeader();
    MainHeaderWalker walker(stream, offset, length);
    std::vector<uint8_t> segment;
    auto visit = [&](uint16_t code, uint64_t at, uint32_t count, uint64_t position) -> ZVStatus {
        if (!header->hasSize) {
            // SIZ comes first, after reserved markers at most.
            if (code != kSIZ || (position - 2) / 2 > kJ2KMaxMarkersBeforeSize) {
                return malformed();
            }
            // The size check reads SOC, SIZ and its length field as well.
            if (ZVStatus status = walker.read(at, count, &segment); status != ZVI_STS_Success) {
                return status;
            }
            // The payload was read without its first six bytes, so they are rebuilt here. count is
            // at most 65533, hence count + 2 fits the 16-bit length field.
            const uint8_t start[6] = {
                0xFF, 0x4F, 0xFF, 0x51, uint8_t((count + 2) >> 8), uint8_t(count + 2)};
            segment.insert(segment.begin(), start, start + sizeof start);
            if (ZVStatus status = zvCheckJ2KSizeMarker(segment.data(), segment.size());
                status != ZVI_STS_Success) {
                return status;
            }
            // siz now points past the length field, so each offset is 4 less than the one in
            // zvCheckJ2KSizeMarker.
            const uint8_t* siz = segment.data() + 6;
            header->x1 = zvReadBE32(siz + 2);
            header->y1 = zvReadBE32(siz + 6);
            header->x0 = zvReadBE32(siz + 10);
            header->y0 = zvReadBE32(siz + 14);
            header->tileWidth = zvReadBE32(siz + 18);
            header->tileHeight = zvReadBE32(siz + 22);
            header->tileX0 = zvReadBE32(siz + 26);
            header->tileY0 = zvReadBE32(siz + 30);
            const uint32_t components = zvReadBE16(siz + 34);
            try {
                header->components.resize(components);
                header->highThroughputComponents.assign(components, false);
            } catch (const std::bad_alloc&) {
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
            for (uint32_t i = 0; i < components; ++i) {
                // Each record is depth, dx, dy from offset 36 on. The depth was checked but is not
                // kept, and dx and dy are known not to be zero.
                header->components[i] = {siz[37 + 3 * i], siz[38 + 3 * i]};
            }
            // Set last, so hasSize is true only when all values of SIZ are in place. From the next
            // segment on the visitor takes the switch below.
            header->hasSize = true;
            return ZVI_STS_Success;
        }
        try {
            switch (code) {
            case kCOD:
                if (ZVStatus status = walker.read(at, count, &segment); status != ZVI_STS_Success) {
                    return status;
                }
                // Scod, then progression, layers (2) and transform, then SPcod.
                if (!parseStyle(segment, 0, 5, &header->defaultStyle)) {
                    return malformed();
                }
                // parseStyle has made sure of at least 10 bytes, so the layer count at offset 2
                // can be read.
                header->layers = zvReadBE16(segment.data() + 2);
                // The decoder gives COD's style to every component, also
                // to those a COC before it named.
                header->highThroughputComponents.assign(
                    header->components.size(),
                    (header->defaultStyle.codeblockStyle & kJ2KHighThroughputStyle) != 0);
                break;
            case kCOC: {
                if (ZVStatus status = walker.read(at, count, &segment); status != ZVI_STS_Success) {
                    return status;
                }
                const auto components = static_cast<uint32_t>(header->components.size());
                const std::size_t width = componentFieldWidth(components);
                J2KCodingStyle style;
                // Ccoc, Scoc, then SPcoc.
                if (segment.size() <= width || !parseStyle(segment, width, width + 1, &style)) {
                    return malformed();
                }
                const uint32_t component = width == 1 ? segment[0] : zvReadBE16(segment.data());
                // A COC for a component that SIZ does not have is passed over and is no error.
                if (component < components) {
                    header->highThroughputComponents[component] =
                        (style.codeblockStyle & kJ2KHighThroughputStyle) != 0;
                    header->styledComponents.push_back(component);
                    header->componentStyles.push_back(std::move(style));
                }
                break;
            }
            case kPPM:
                header->hasPackedHeaders = true;
                break;
            case kMCT:
                ++header->transformRecords;
                // Only the size is added up here; the payload itself is not read.
                header->transformRecordBytes += count;
                break;
            case kMCC:
                ++header->transformCollections;
                break;
            case kMCO:
                header->hasTransformOrder = true;
                break;
            default:
                break;
            }
        } catch (const std::bad_alloc&) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        return ZVI_STS_Success;
    };
    uint64_t end = 0;
    if (ZVStatus status = walker.walk(visit, &end); status != ZVI_STS_Success) {
        return status;
    }
    // The walk either ran out of bytes before SOT or EOC, or met one of them before any SIZ.
    if (end == 0 || !header->hasSize) {
        return malformed();
    }
    header->end = end;
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
