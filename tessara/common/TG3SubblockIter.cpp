/*
 * Steps a plane descriptor through an image's subblocks in one of two orders. Call init on an
 * image whose subband table is built, then reset, then advance until isDone. One iterator counts
 * through the subbands itself; the other keeps a running position and has OrderingPipe translate
 * it.
 */
#include "tessara/common/TG3SubblockIter.h"

#include "tessara/common/TG3ImageInfo.h"

#include <new>

namespace Zenvarlabs {

TG3SubblockIter* TG3SubblockIter::create(int kind) {
    switch (kind) {
    case kPipeOrder:
        return new (std::nothrow) PipeSubblockIter();
    case kSubbandOrder:
        return new (std::nothrow) SBCPSubblockIter();
    default:
        return nullptr;
    }
}

bool SBCPSubblockIter::init(const TG3ImageInfo& info) {
    info_ = &info;
    endSubband_ = info.getSubbandCount();
    return endSubband_ > 0;
}

uint32_t SBCPSubblockIter::subblockCount(int subband) const {
    const TG3Subband& band = info_->getSubband(subband);
    return uint32_t{band.subblockRows} * band.subblockColumns;
}

// The first subblock of the first subband from the given one that has any.
void SBCPSubblockIter::moveToSubbandFrom(int subband) {
    while (subband < endSubband_ && subblockCount(subband) == 0) {
        ++subband;
    }
    if (subband >= endSubband_) {
        moveToEnd();
        return;
    }
    // With at most 62 levels the highest subband is 248, so the cast never yields the end mark
    // 255.
    desc_.subband = static_cast<uint8_t>(subband);
    desc_.subblock = 0;
}

void SBCPSubblockIter::reset() {
    desc_ = TG3PlaneDesc{};
    moveToSubbandFrom(0);
}

void SBCPSubblockIter::advance(uint32_t count) {
    uint64_t remaining = count;
    while (remaining > 0 && !isDone()) {
        // Subblocks after the current one in this subband. At subblock 4 of 6 that is 1, so
        // advancing by 3 spends 2 to reach the next subband's first subblock and 1 inside it.
        const uint64_t left = subblockCount(desc_.subband) - 1 - uint64_t{desc_.subblock};
        if (remaining <= left) {
            desc_.subblock += static_cast<uint32_t>(remaining);
            return;
        }
        remaining -= left + 1;
        moveToSubbandFrom(desc_.subband + 1);
    }
}

bool PipeSubblockIter::init(const TG3ImageInfo& info) {
    info_ = &info;
    pipe_.reset(OrderingPipe::create(info.subblockSize, info.numLevels, info.height, info.width));
    // The order must number exactly the subblocks of the image's table.
    return pipe_ != nullptr && info.getSubbandCount() == pipe_->getSubbandCount() &&
           int64_t{pipe_->getTotal()} == info.getTotalSubblockCount();
}

void PipeSubblockIter::reset() {
    desc_ = TG3PlaneDesc{};
    position_ = 0;
    // Moving by nothing still locates position 0 and fills in the descriptor.
    advance(0);
}

void PipeSubblockIter::advance(uint32_t count) {
    // The position is 64 bits wide so that a large count cannot wrap it; past the end it is parked
    // at the total.
    position_ += count;
    if (pipe_ == nullptr || position_ >= pipe_->getTotal()) {
        position_ = pipe_ == nullptr ? 0 : pipe_->getTotal();
        moveToEnd();
        return;
    }
    int subband = 0;
    uint32_t row = 0;
    uint32_t column = 0;
    pipe_->locate(static_cast<uint32_t>(position_), &subband, &row, &column);
    desc_.subband = static_cast<uint8_t>(subband);
    desc_.subblock = row * info_->getSubband(subband).subblockColumns + column;
}

} // namespace Zenvarlabs
