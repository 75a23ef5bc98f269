// The reading interface of plane entries: one subblock at a time, a scan of
// all entries at open, and reading forward to a later subblock of a row.
#pragma once

#include "tessara/common/TG3PlaneDesc.h"
#include "tessara/common/TG3SubblockPlane.h"
#include "tessara/container/TG3BandSelection.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

// Where one present entry lies: its header and its body.
struct TG3PlanePositions {
    int64_t header = 0;
    int64_t body = 0;

    bool operator==(const TG3PlanePositions&) const = default;
};

// The partial position table's memory of how far a reader has read along a
// subblock row; each reader owns its own.
struct TG3PartialTableCursor {
    bool valid = false;
    TG3PlaneDesc desc = TG3PlaneDesc::end();
    uint16_t row = 0;
    uint16_t column = 0;
    TG3PlanePositions positions;
};

// Keeps what a scan of the entries finds; the file plane store is one.
class TG3PositionRecorder {
public:
    // Called for the first present entry of every subblock; a non-zero
    // status ends the scan with it.
    [[nodiscard]] virtual int32_t recordPosition(const TG3PlaneDesc& desc,
                                                 const TG3PlanePositions& positions) = 0;

protected:
    ~TG3PositionRecorder() = default;
};

class TG3PlaneReader {
public:
    virtual ~TG3PlaneReader() = default;

    // Reads one subblock from the entry at the positions, which is plane
    // `first`. records: selected bands x 32, plane p of the k-th selected
    // band at k x 32 + p.
    [[nodiscard]] virtual int32_t readPlanes(const TG3PlanePositions& positions,
                                             const TG3PlaneDesc& first,
                                             const TG3BandSelection& selection,
                                             TG3SubblockPlane* records) = 0;
    // Walks every entry from the entry area and records the first present
    // entry of every subblock in the store.
    [[nodiscard]] virtual int32_t scanPositions(TG3PositionRecorder& store, int64_t entryArea) = 0;
    // Reads forward from a known entry to the target subblock of the same
    // subblock row; *found tells whether the outputs were set.
    [[nodiscard]] virtual int32_t findSubblock(const TG3PlaneDesc& from,
                                               const TG3PlanePositions& fromPositions,
                                               uint32_t target, bool* found, TG3PlaneDesc* desc,
                                               TG3PlanePositions* positions) = 0;

    TG3PartialTableCursor* getCursor() { return cursor_.get(); }
    void setCursor(std::unique_ptr<TG3PartialTableCursor> cursor) { cursor_ = std::move(cursor); }

private:
    std::unique_ptr<TG3PartialTableCursor> cursor_;
};

} // namespace Zenvarlabs
