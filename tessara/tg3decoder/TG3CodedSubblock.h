// One subblock as the decoding pipeline carries it: which subblock, its size
// and window, and the coded planes of every band read from the plane store.
#pragma once

#include "tessara/tg3decoder/TG3SubblockDecoder.h"
#include "tessara/tg3decoder/TG3SubblockWindow.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class TG3ImageInfo;
struct TG3SubblockPlane;

class TG3CodedSubblock {
public:
    TG3CodedSubblock();
    ~TG3CodedSubblock();
    TG3CodedSubblock(const TG3CodedSubblock&) = delete;
    TG3CodedSubblock& operator=(const TG3CodedSubblock&) = delete;

    // Sets the item up for a subblock of the image: size from the subband
    // table, window from the image's coded area, and bandCount x 32 empty plane
    // records (kept when the band count does not change). 2009 for a subband
    // or subblock the image does not have; 2012 when the records cannot be
    // allocated; 2020 from the window.
    [[nodiscard]] int32_t prepare(const TG3ImageInfo& info, int subband, int64_t subblock,
                                  uint16_t bandCount);

    // Takes the other item's subband, index, band count, size and window.
    // With deep, every plane record becomes a private copy of the other's
    // (its data included); without, every record is cleared (released, not
    // present). The records are reallocated when the band counts differ;
    // 2012 when that or a data copy fails.
    [[nodiscard]] int32_t copyFrom(const TG3CodedSubblock& other, bool deep);
    // Releases every plane record and marks it absent.
    void clearPlanes();

    // The records the plane store fills: record 32 x b + p is plane p of band b.
    TG3SubblockPlane* getPlanes() { return planes_.get(); }

    // Decodes every band into the destination planes (band b's subblock row r,
    // column c at bandPlanes[b][r * rowStride + columnOffset + c]) with the
    // given decoder's scratch state. Status of TG3SubblockDecoder::decode.
    [[nodiscard]] int32_t decode(int32_t* const* bandPlanes, std::ptrdiff_t rowStride,
                                 int32_t columnOffset, bool midpoint, TG3SubblockDecoder& decoder);
    // The same with a decoder of its own (allocates its state per call).
    [[nodiscard]] int32_t decode(int32_t* const* bandPlanes, std::ptrdiff_t rowStride,
                                 int32_t columnOffset, bool midpoint);

    int getSubband() const { return subband_; }
    int64_t getSubblockIndex() const { return subblock_; }
    uint16_t getBandCount() const { return bandCount_; }
    uint16_t getWidth() const { return width_; }
    uint16_t getHeight() const { return height_; }
    const TG3SubblockWindow& getWindow() const { return window_; }

private:
    // bandCount x 32 fresh records; 2012 when they cannot be allocated.
    [[nodiscard]] int32_t allocatePlanes(uint16_t bandCount);

    uint8_t subband_ = 0;
    int64_t subblock_ = 0;
    uint16_t bandCount_ = 0;
    uint16_t width_ = 0;
    uint16_t height_ = 0;
    TG3SubblockWindow window_;
    std::unique_ptr<TG3SubblockPlane[]> planes_;
    std::unique_ptr<TG3CodedPlane[]> views_; // the records as the decoder reads them
};

} // namespace Zenvarlabs
