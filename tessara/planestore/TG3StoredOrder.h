// The stored order of an image's subblocks as numbers: the position of a
// subblock among all subblocks in the order the planeset stores them, and
// back. The lazy position scan counts planes in stored order and asks where a
// subblock lies in it before it reads that far.
#pragma once

#include "tessara/common/TG3SubblockOrder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class TG3ImageInfo;

class TG3StoredOrder {
public:
    // An order of the planeset's subblock-order kind (1 pipe, 5 subband by
    // subband) over the image (which must outlive it); null for another kind,
    // a geometry the order cannot number, or when memory runs out.
    static std::unique_ptr<TG3StoredOrder> create(const TG3ImageInfo& info, int kind);

    uint64_t getTotal() const { return total_; }
    // The stored position of a subblock; the subband and index must lie
    // inside the image. Safe to call from several threads at once.
    uint64_t position(int subband, uint32_t index) const;
    // The subblock at a stored position below the total. Not for concurrent
    // use: it keeps where it last looked.
    void locate(uint64_t position, uint8_t* subband, uint32_t* index);

private:
    explicit TG3StoredOrder(const TG3ImageInfo& info) : info_(info) {}

    const TG3ImageInfo& info_;
    std::unique_ptr<OrderingPipe> pipe_; // null in the subband-by-subband order
    // Subband by subband: the stored position of each subband's first
    // subblock, with the total at the end.
    std::vector<uint64_t> starts_;
    int lastSubband_ = 0;
    uint64_t total_ = 0;
};

} // namespace Zenvarlabs
