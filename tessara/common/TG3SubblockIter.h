// Walks the subblocks of an image in its stored order: subband by subband
// (kind 5) or in the pipe order (kind 1). The kind is the subblock order byte
// of the image's planeset packet.
#pragma once

#include "tessara/common/TG3PlaneDesc.h"
#include "tessara/common/TG3SubblockOrder.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class TG3ImageInfo;

class TG3SubblockIter {
public:
    static constexpr int kPipeOrder = 1;
    static constexpr int kSubbandOrder = 5;

    // A new iterator of the kind, or null for another kind or when it cannot
    // be allocated. The caller owns it.
    static TG3SubblockIter* create(int kind);

    virtual ~TG3SubblockIter() = default;
    TG3SubblockIter(const TG3SubblockIter&) = delete;
    TG3SubblockIter& operator=(const TG3SubblockIter&) = delete;

    // Keeps the image info (which must outlive the iterator); false when the
    // image's subband table is not built or the order cannot be set up.
    virtual bool init(const TG3ImageInfo& info) = 0;
    // Back to the first stored subblock; band and plane become 0.
    virtual void reset() = 0;
    // Moves count subblocks on; past the last one the descriptor is at its end
    // state (subband 255).
    virtual void advance(uint32_t count) = 0;

    bool isDone() const { return desc_.subband == TG3PlaneDesc::kNoSubband; }
    // The subblock iterators move subblock and subband only; band and plane
    // belong to whoever walks the planes of each subblock.
    const TG3PlaneDesc& getDesc() const { return desc_; }
    TG3PlaneDesc& getDesc() { return desc_; }

protected:
    TG3SubblockIter() = default;
    void moveToEnd() { desc_ = TG3PlaneDesc::end(); }

    TG3PlaneDesc desc_;
};

// Subband 0 row by row, then subband 1, and so on. Subbands without
// subblocks (the high-pass bands of a level one pixel wide) are skipped.
class SBCPSubblockIter final : public TG3SubblockIter {
public:
    bool init(const TG3ImageInfo& info) override;
    void reset() override;
    void advance(uint32_t count) override;

private:
    uint32_t subblockCount(int subband) const;
    void moveToSubbandFrom(int subband);

    const TG3ImageInfo* info_ = nullptr;
    int endSubband_ = 0;
};

// The pipe order of OrderingPipe.
class PipeSubblockIter final : public TG3SubblockIter {
public:
    bool init(const TG3ImageInfo& info) override;
    void reset() override;
    void advance(uint32_t count) override;

private:
    uint64_t position_ = 0;
    const TG3ImageInfo* info_ = nullptr;
    std::unique_ptr<OrderingPipe> pipe_;
};

} // namespace Zenvarlabs
