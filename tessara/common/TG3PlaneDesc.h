// Names one bit plane of an image: subblock index within its subband, band,
// subband and plane (0 the most significant).
#pragma once

#include <cstdint>

namespace Zenvarlabs {

struct TG3PlaneDesc {
    static constexpr uint32_t kNoSubblock = 0xFFFFFFFFu;
    static constexpr uint16_t kNoBand = 0xFFFF;
    static constexpr uint8_t kNoSubband = 255;
    static constexpr uint8_t kNoPlane = 255;

    uint32_t subblock = 0;
    uint16_t band = 0;
    uint8_t subband = 0;
    uint8_t plane = 0;

    static constexpr TG3PlaneDesc end() { return {kNoSubblock, kNoBand, kNoSubband, kNoPlane}; }
    bool operator==(const TG3PlaneDesc&) const = default;
};

} // namespace Zenvarlabs
