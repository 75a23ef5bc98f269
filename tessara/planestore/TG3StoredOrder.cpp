/*
 * Numbers the subblocks of an image by their place in the planeset and turns such numbers back
 * into a subband and an index. Creation either builds a pipe that computes both directions or
 * fills a table of running start positions, one per subband plus the total. Later lookups choose
 * between the two by whether the pipe exists. In the table path the reverse lookup also remembers
 * the subband it last found, so it changes state while the forward lookup does not.
 */
#include "tessara/planestore/TG3StoredOrder.h"

#include "tessara/common/TG3ImageInfo.h"
#include "tessara/common/TG3SubblockIter.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

std::unique_ptr<TG3StoredOrder> TG3StoredOrder::create(const TG3ImageInfo& info, int kind) {
    std::unique_ptr<TG3StoredOrder> order(new (std::nothrow) TG3StoredOrder(info));
    if (!order) {
        return nullptr;
    }
    const int subbands = info.getSubbandCount();
    if (kind == TG3SubblockIter::kPipeOrder) {
        order->pipe_.reset(
            OrderingPipe::create(info.subblockSize, info.numLevels, info.height, info.width));
        // The order must number exactly the subblocks of the image's table,
        // as the subblock iterator of the same kind requires.
        if (!order->pipe_ || order->pipe_->getSubbandCount() != subbands ||
            int64_t{order->pipe_->getTotal()} != info.getTotalSubblockCount()) {
            return nullptr;
        }
        order->total_ = order->pipe_->getTotal();
        return order;
    }
    if (kind != TG3SubblockIter::kSubbandOrder || subbands <= 0) {
        return nullptr;
    }
    try {
        // Reserves room for all starts and the closing total, so the push_back calls below cannot
        // allocate and need no handler.
        order->starts_.reserve(static_cast<size_t>(subbands) + 1);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Subbands of 2 x 3, 0 x 0 and 4 x 5 subblocks give the starts 0, 6, 6, 26 and a total of 26.
    uint64_t next = 0;
    for (int s = 0; s < subbands; ++s) {
        order->starts_.push_back(next);
        next += uint64_t{info.getSubband(s).subblockRows} * info.getSubband(s).subblockColumns;
    }
    order->starts_.push_back(next);
    order->total_ = next;
    return order;
}

uint64_t TG3StoredOrder::position(int subband, uint32_t index) const {
    if (!pipe_) {
        return starts_[static_cast<size_t>(subband)] + index;
    }
    const uint32_t columns = info_.getSubband(subband).subblockColumns;
    // The index runs row by row: with 5 columns, index 13 is row 2, column 3.
    return pipe_->position(subband, index / columns, index % columns);
}

void TG3StoredOrder::locate(uint64_t position, uint8_t* subband, uint32_t* index) {
    if (pipe_) {
        int s = 0;
        uint32_t row = 0;
        uint32_t column = 0;
        pipe_->locate(static_cast<uint32_t>(position), &s, &row, &column);
        *subband = static_cast<uint8_t>(s);
        *index = row * info_.getSubband(s).subblockColumns + column;
        return;
    }
    // Positions mostly move forward within one subband; subbands without
    // subblocks have equal starts and are passed over.
    int s = lastSubband_;
    if (!(starts_[static_cast<size_t>(s)] <= position &&
          position < starts_[static_cast<size_t>(s) + 1])) {
        // Taking the entry before the first greater start skips empty subbands: with starts 0, 6,
        // 6, 26, position 6 gives subband 2, not the empty subband 1.
        const auto after = std::upper_bound(starts_.begin(), starts_.end(), position);
        s = static_cast<int>(after - starts_.begin()) - 1;
    }
    lastSubband_ = s;
    *subband = static_cast<uint8_t>(s);
    *index = static_cast<uint32_t>(position - starts_[static_cast<size_t>(s)]);
}

} // namespace Zenvarlabs
