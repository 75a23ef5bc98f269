// Walks the planes of an image in plane order: the subblocks in the stored
// order, within a subblock band 0 to bands - 1, within a band plane 0 to 31.
#pragma once

#include "tessara/common/TG3SubblockIter.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class TG3ImageInfo;

class TG3PlaneDescIter {
public:
    // An iterator of the subblock-order kind over the image (which must
    // outlive it); false when the kind is unknown or the order cannot be set
    // up.
    bool init(const TG3ImageInfo& info, int kind);
    void reset();
    void next();
    // Moves n planes on; past the last subblock the iterator is done and
    // band and plane stay as they were.
    void advance(uint64_t n);
    bool isDone() const;
    const TG3PlaneDesc& getDesc() const { return subblocks_->getDesc(); }

private:
    void advanceSubblocks(uint64_t count);

    std::unique_ptr<TG3SubblockIter> subblocks_;
    uint16_t bands_ = 0;
};

} // namespace Zenvarlabs
