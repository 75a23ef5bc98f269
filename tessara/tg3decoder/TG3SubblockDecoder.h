// Turns the coded bit planes of one subblock into signed coefficients.
//
// Each band of a subblock has up to 32 planes; plane p carries the magnitude
// bit 2^(31 - p). The present planes form a run from the first present one;
// each is either MQ-coded (contexts kept across the band's planes, the coder
// restarted per plane) or raw bits. Coefficients are visited in raster order
// over the subblock's window, one pass per plane.
#pragma once

#include "tessara/tg3decoder/TG3SubblockContexts.h"
#include "tessara/tg3decoder/TG3SubblockWindow.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zenvarlabs {

inline constexpr int kTG3PlanesPerBand = 32;
inline constexpr uint8_t kTG3PlanePresent = 0x40;
inline constexpr uint8_t kTG3PlaneRaw = 0x02;

// One plane's coded bytes as the decoder reads them.
struct TG3CodedPlane {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint8_t flags = 0; // kTG3PlanePresent, kTG3PlaneRaw
};

// The coded form of one subblock.
struct TG3SubblockCoding {
    int subband = 0;    // selects the zero-coding table
    uint16_t width = 0; // subblock size in coefficients
    uint16_t height = 0;
    TG3SubblockWindow window; // the coded coefficients, relative to the subblock
    uint16_t bandCount = 0;
    const TG3CodedPlane* planes = nullptr; // bandCount x 32, band-major
};

// Where the coefficients of every band go: band b's subblock row r, column c
// is bandPlanes[b][r * rowStride + columnOffset + c].
struct TG3CoefficientTarget {
    int32_t* const* bandPlanes = nullptr;
    std::ptrdiff_t rowStride = 0;
    int32_t columnOffset = 0;
};

// Reusable across subblocks: it keeps its per-coefficient state array and
// grows it only for a larger window, so a worker decoding many subblocks
// allocates once. Not for concurrent use; give each thread its own.
class TG3SubblockDecoder {
public:
    // Writes every coefficient of the subblock area of every band (zero
    // outside the window). With the midpoint flag, magnitudes of a band whose
    // last plane was not plane 31 are set to the middle of the interval the
    // missing planes leave. A present plane 0 is ignored: its bit would be the
    // sign. 0; 2009 when there are bands but no planes or targets; 2012 when
    // the state array cannot be allocated.
    [[nodiscard]] int32_t decode(const TG3SubblockCoding& coding,
                                 const TG3CoefficientTarget& target, bool midpoint);

private:
    struct BandArea;

    bool reserveState(std::size_t cells);
    // False when the band has no plane to decode (its window is left alone).
    bool decodeBand(const TG3CodedPlane* planes, const BandArea& area, bool midpoint);
    // The first plane of a band writes every coefficient of the window (no
    // coefficient is significant yet); later planes add their bits.
    template <bool First>
    void decodeMQPlane(const TG3CodedPlane& plane, uint32_t bit, const BandArea& area);
    template <bool First>
    void decodeRawPlane(const TG3CodedPlane& plane, uint32_t bit, const BandArea& area);
    template <typename Visit>
    void forEachCoefficient(const BandArea& area, Visit visit);

    std::unique_ptr<uint32_t[]> state_;
    std::size_t stateCapacity_ = 0;
    std::size_t stateCells_ = 0;
    const uint8_t* zeroCoding_ = nullptr; // lookup of the current subband's kind
    std::array<TG3MQContext, kTG3ContextCount> contexts_{};
};

} // namespace Zenvarlabs
