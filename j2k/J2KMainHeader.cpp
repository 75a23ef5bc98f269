#include "j2k/J2KMainHeader.h"

#include "j2k/J2KBoxParser.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <new>

namespace Zenvarlabs {

namespace {

constexpr uint16_t kSOC = 0xFF4F;
constexpr uint16_t kCOD = 0xFF52;
constexpr uint16_t kCOC = 0xFF53;
constexpr uint16_t kSOT = 0xFF90;
constexpr uint16_t kEOC = 0xFFD9;

uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// The precinct part of a coding style: the style byte's bit 0 says whether
// precinct sizes follow the five SPcod/SPcoc bytes (levels first), one byte
// per resolution with the width exponent in the low and the height exponent
// in the high nibble.
bool precinctsOf(const std::vector<uint8_t>& segment, std::size_t styleAt, std::size_t levelsAt,
                 std::vector<uint32_t>* widths, std::vector<uint32_t>* heights) {
    if (segment.size() <= levelsAt + 4) {
        return false;
    }
    widths->clear();
    heights->clear();
    if ((segment[styleAt] & 0x01) == 0) {
        return true;
    }
    const std::size_t resolutions = std::size_t(segment[levelsAt]) + 1;
    const std::size_t first = levelsAt + 5;
    if (segment.size() < first + resolutions) {
        return false;
    }
    for (std::size_t r = 0; r < resolutions; ++r) {
        const uint8_t exponents = segment[first + r];
        widths->push_back(1u << (exponents & 0x0F));
        heights->push_back(1u << (exponents >> 4));
    }
    return true;
}

} // namespace

ZVStatus zvReadMainHeaderPrecincts(ZVIOStreamInf* stream, uint64_t offset, uint64_t length,
                                   uint32_t components, std::vector<uint32_t>* widths,
                                   std::vector<uint32_t>* heights) {
    if (stream == nullptr || widths == nullptr || heights == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    widths->clear();
    heights->clear();
    uint8_t marker[4];
    if (length < 2) {
        return zvReportStatus(ZVI_STS_J2K_NotJpeg2000);
    }
    if (ZVStatus status = zvJ2KReadAt(stream, offset, marker, 2); status != ZVI_STS_Success) {
        return status;
    }
    if (be16(marker) != kSOC) {
        return zvReportStatus(ZVI_STS_J2K_NotJpeg2000);
    }
    const std::size_t componentBytes = components < 257 ? 1 : 2;
    bool fromCOC = false;
    uint64_t position = 2;
    std::vector<uint8_t> segment;
    while (length - position >= 2) {
        if (ZVStatus status = zvJ2KReadAt(stream, offset + position, marker, 2);
            status != ZVI_STS_Success) {
            return status;
        }
        const uint16_t code = be16(marker);
        if (code == kSOT || code == kEOC) {
            return ZVI_STS_Success;
        }
        if ((code & 0xFF00) != 0xFF00 || length - position < 4) {
            return zvReportStatus(ZVI_STS_J2K_NotJpeg2000);
        }
        if (ZVStatus status = zvJ2KReadAt(stream, offset + position + 2, marker + 2, 2);
            status != ZVI_STS_Success) {
            return status;
        }
        // The segment's length counts itself, not the marker.
        const uint16_t segmentLength = be16(marker + 2);
        if (segmentLength < 2 || segmentLength > length - position - 2) {
            return zvReportStatus(ZVI_STS_J2K_NotJpeg2000);
        }
        if (code == kCOD || code == kCOC) {
            try {
                segment.resize(segmentLength - 2u);
            } catch (const std::bad_alloc&) {
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
            if (!segment.empty()) {
                if (ZVStatus status = zvJ2KReadAt(stream, offset + position + 4, segment.data(),
                                                  static_cast<uint32_t>(segment.size()));
                    status != ZVI_STS_Success) {
                    return status;
                }
            }
            if (code == kCOD && !fromCOC) {
                // Scod, then progression, layers (2) and transform, then SPcod.
                if (!precinctsOf(segment, 0, 5, widths, heights)) {
                    return zvReportStatus(ZVI_STS_J2K_NotJpeg2000);
                }
            } else if (code == kCOC && segment.size() > componentBytes) {
                // Ccoc, Scoc, then SPcoc; only component 0's counts here.
                const uint32_t component = componentBytes == 1 ? segment[0] : be16(segment.data());
                if (component == 0) {
                    if (!precinctsOf(segment, componentBytes, componentBytes + 1, widths,
                                     heights)) {
                        return zvReportStatus(ZVI_STS_J2K_NotJpeg2000);
                    }
                    fromCOC = true;
                }
            }
        }
        position += 2u + segmentLength;
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
