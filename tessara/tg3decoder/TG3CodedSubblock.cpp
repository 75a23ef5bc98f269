/*
 * Holds the coded planes of one subblock and has them decoded into coefficients. prepare() or
 * copyFrom() first chooses the subblock and sets up its records, the plane store fills them
 * through getPlanes(), and decode() hands them to a TG3SubblockDecoder as views. Records and views
 * are parallel arrays of bandCount_ x kTG3PlanesPerBand entries, so they are allocated together
 * and bandCount_ must match their length whenever a loop walks them.
 */
#include "tessara/tg3decoder/TG3CodedSubblock.h"

#include "tessara/common/TG3ImageInfo.h"
#include "tessara/common/TG3KernelStatus.h"
#include "tessara/common/TG3SubblockPlane.h"

#include <new>

namespace Zenvarlabs {

TG3CodedSubblock::TG3CodedSubblock() = default;
TG3CodedSubblock::~TG3CodedSubblock() = default;

int32_t TG3CodedSubblock::prepare(const TG3ImageInfo& info, int subband, int64_t subblock,
                                  uint16_t bandCount) {
    if (subband < 0 || subband >= info.getSubbandCount() || subblock < 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    const TG3Subband& band = info.getSubband(subband);
    if (subblock >= int64_t{band.subblockRows} * band.subblockColumns) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    // An item reused with the same band count keeps its arrays and only clears them. The null test
    // covers an item that never had arrays or lost them in a failed allocation.
    if (bandCount != bandCount_ || planes_ == nullptr) {
        if (int32_t status = allocatePlanes(bandCount); status != 0) {
            return status;
        }
    } else {
        clearPlanes();
    }
    subband_ = static_cast<uint8_t>(subband);
    subblock_ = subblock;
    bandCount_ = bandCount;

    int32_t width = 0;
    int32_t height = 0;
    info.getSubblockSize(subband, subblock, &width, &height);
    width_ = static_cast<uint16_t>(width);
    height_ = static_cast<uint16_t>(height);
    return zvComputeSubblockWindow(info, subband, subblock, &window_);
}

int32_t TG3CodedSubblock::allocatePlanes(uint16_t bandCount) {
    // The old arrays go before new ones are requested, so both sets are not held at once.
    // bandCount_ stays 0 until the caller sets it, so after a failure decode() has no records to
    // walk.
    planes_.reset();
    views_.reset();
    bandCount_ = 0;
    const std::size_t records = std::size_t{bandCount} * kTG3PlanesPerBand;
    planes_.reset(new (std::nothrow) TG3SubblockPlane[records]);
    views_.reset(new (std::nothrow) TG3CodedPlane[records]);
    if (planes_ == nullptr || views_ == nullptr) {
        planes_.reset();
        views_.reset();
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    return 0;
}

int32_t TG3CodedSubblock::copyFrom(const TG3CodedSubblock& other, bool deep) {
    if (&other == this) {
        return 0;
    }
    if (other.bandCount_ != bandCount_ || planes_ == nullptr) {
        if (int32_t status = allocatePlanes(other.bandCount_); status != 0) {
            return status;
        }
    }
    subband_ = other.subband_;
    subblock_ = other.subblock_;
    bandCount_ = other.bandCount_;
    width_ = other.width_;
    height_ = other.height_;
    window_ = other.window_;
    // A source without records has nothing to copy, so a deep copy of it ends like a shallow one.
    if (!deep || other.planes_ == nullptr) {
        clearPlanes();
        return 0;
    }
    for (std::size_t i = 0; i < std::size_t{bandCount_} * kTG3PlanesPerBand; ++i) {
        if (int32_t status = planes_[i].copyFrom(other.planes_[i]); status != 0) {
            return status;
        }
    }
    return 0;
}

void TG3CodedSubblock::clearPlanes() {
    if (planes_ == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < std::size_t{bandCount_} * kTG3PlanesPerBand; ++i) {
        planes_[i].clear();
    }
}

int32_t TG3CodedSubblock::decode(int32_t* const* bandPlanes, std::ptrdiff_t rowStride,
                                 int32_t columnOffset, bool midpoint, TG3SubblockDecoder& decoder) {
    const std::size_t records = std::size_t{bandCount_} * kTG3PlanesPerBand;
    for (std::size_t i = 0; i < records; ++i) {
        const TG3SubblockPlane& plane = planes_[i];
        // A view borrows the plane's data pointer, so the views are rebuilt at each decode, after
        // the records may have changed. A plane without data gets length 0 whatever its record
        // says.
        views_[i] =
            TG3CodedPlane{plane.data, plane.data != nullptr ? plane.length : 0u, plane.flags};
    }
    const TG3SubblockCoding coding{subband_, width_, height_, window_, bandCount_, views_.get()};
    return decoder.decode(coding, TG3CoefficientTarget{bandPlanes, rowStride, columnOffset},
                          midpoint);
}

int32_t TG3CodedSubblock::decode(int32_t* const* bandPlanes, std::ptrdiff_t rowStride,
                                 int32_t columnOffset, bool midpoint) {
    TG3SubblockDecoder decoder;
    return decode(bandPlanes, rowStride, columnOffset, midpoint, decoder);
}

} // namespace Zenvarlabs
