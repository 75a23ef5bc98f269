/*
 * Steps through an image's planes like an odometer: plane turns fastest, then band, then the
 * subblock supplied by the subblock iterator. The position lives in that iterator's own
 * descriptor, so moving the subblock can overwrite band and plane. init must succeed before any
 * other call, since the others dereference the iterator.
 */
#include "tessara/planestore/TG3PlaneDescIter.h"

#include "tessara/common/TG3ImageInfo.h"

namespace Zenvarlabs {

bool TG3PlaneDescIter::init(const TG3ImageInfo& info, int kind) {
    subblocks_.reset(TG3SubblockIter::create(kind));
    if (!subblocks_ || !subblocks_->init(info)) {
        subblocks_.reset();
        return false;
    }
    bands_ = info.numBands;
    return true;
}

void TG3PlaneDescIter::reset() {
    subblocks_->reset();
    subblocks_->getDesc().band = 0;
    subblocks_->getDesc().plane = 0;
}

bool TG3PlaneDescIter::isDone() const {
    const TG3PlaneDesc& desc = subblocks_->getDesc();
    return desc.subband == TG3PlaneDesc::kNoSubband || desc.subblock == TG3PlaneDesc::kNoSubblock ||
           desc.band == TG3PlaneDesc::kNoBand || desc.plane == TG3PlaneDesc::kNoPlane;
}

void TG3PlaneDescIter::advanceSubblocks(uint64_t count) {
    // At the end band and plane keep their values; the subblock iterator's
    // end state would overwrite them.
    TG3PlaneDesc& desc = subblocks_->getDesc();
    const uint16_t band = desc.band;
    const uint8_t plane = desc.plane;
    while (count > 0 && !subblocks_->isDone()) {
        // The subblock iterator is moved in 32-bit steps: a count of 5000000000 goes as 4294967295
        // and then 705032705.
        const uint32_t step = count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
        subblocks_->advance(step);
        count -= step;
    }
    if (subblocks_->isDone()) {
        desc.band = band;
        desc.plane = plane;
    }
}

void TG3PlaneDescIter::next() {
    TG3PlaneDesc& desc = subblocks_->getDesc();
    if (desc.plane < 31) {
        ++desc.plane;
    } else if (desc.band + 1 < bands_) {
        desc.plane = 0;
        ++desc.band;
    } else {
        advanceSubblocks(1);
        if (!subblocks_->isDone()) {
            desc.band = 0;
            desc.plane = 0;
        }
    }
}

// Does the carries by division instead of calling next n times. With 3 bands, band 2, plane 30 and
// n = 5: q is 35, b is 3, so one subblock is passed and the position becomes band 0, plane 3. With
// no bands the divisions are skipped and the subblock stays.
void TG3PlaneDescIter::advance(uint64_t n) {
    TG3PlaneDesc& desc = subblocks_->getDesc();
    const uint64_t q = desc.plane + n;
    if (q <= 31) {
        desc.plane = static_cast<uint8_t>(q);
        return;
    }
    const uint64_t b = desc.band + q / 32;
    const uint64_t subblocks = bands_ == 0 ? 0 : b / bands_;
    if (subblocks != 0) {
        advanceSubblocks(subblocks);
        if (subblocks_->isDone()) {
            return;
        }
    }
    desc.band = static_cast<uint16_t>(bands_ == 0 ? 0 : b % bands_);
    desc.plane = static_cast<uint8_t>(q % 32);
}

} // namespace Zenvarlabs
