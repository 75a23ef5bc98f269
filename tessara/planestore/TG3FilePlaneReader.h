// Plane readers over a planeset packet in a file. Entries follow plane
// order; each is a present entry (header, then value16, key index and data)
// or a skip entry for a run of absent planes. Two layouts: interleaved
// (header and body back to back) and data-first (an offset field, all
// bodies, then all headers). Every read is bounded by the packet's entry
// area, so a malformed entry can neither read past the packet nor make the
// reader allocate more than the packet holds.
#pragma once

#include "support/ZVIOStream.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/container/TG3PlanesetPacket.h"
#include "tessara/planestore/TG3PlaneReader.h"
#include "tessara/planestore/TG3StreamBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class TG3StoredOrder;

enum TG3PlaneLayout : int32_t {
    kTG3PlaneLayoutInterleaved = 0,
    kTG3PlaneLayoutDataFirst = 2,
};

// One decoded entry header.
struct TG3EntryHeader {
    bool present = false;
    bool raw = false;
    // Data bytes of a present entry, absent planes of a skip entry.
    uint64_t value = 0;
    uint32_t size = 0;
};

class TG3FilePlaneReader : public TG3PlaneReader {
public:
    // A reader for the planeset's layout (0 interleaved, 2 data-first), null
    // for any other layout or when memory runs out. With ownsStream the
    // reader closes and deletes the stream.
    static std::unique_ptr<TG3FilePlaneReader>
    create(const TG3ImageInfo& info, const TG3PlanesetPacket& planeset, ZVIOStreamInf* stream,
           bool ownsStream, bool value16, int keyIndexWidth, bool keepOpen, bool streamBuffers);

    ~TG3FilePlaneReader() override;

    [[nodiscard]] int32_t openStream();
    [[nodiscard]] int32_t closeStream();

    // Decoding of entries; index selects a buffer (an index without one reads
    // the stream directly).
    [[nodiscard]] int32_t seek(size_t index, int64_t position);
    [[nodiscard]] int32_t readEntryHeader(size_t index, TG3EntryHeader* header);
    [[nodiscard]] int32_t readEntryBody(size_t index, TG3SubblockPlane* record, uint64_t length,
                                        bool raw);
    [[nodiscard]] int32_t skipEntryBody(size_t index, uint64_t length);

    // value16, key index and data bytes of a present entry.
    uint64_t bodySize(uint64_t length) const { return length + keyWidth_ + (value16_ ? 2 : 0); }
    uint64_t totalPlanes() const;
    // The packet's entry area: from the data position to the packet's end.
    int64_t entryStart() const { return entryStart_; }
    int64_t entryEnd() const { return entryEnd_; }

    // The position scan, which can stop and go on later. scanStart places it
    // at the first entry (the data-first layout reads its offset field
    // there); scanTo walks the entries in plane order until stopPlane planes
    // are covered (or every plane) and records the first present entry of
    // each subblock it passes in the store. Skip runs, lengths and the
    // packet's end are checked as the entries come; a failed scan must not
    // be continued.
    [[nodiscard]] int32_t scanStart();
    [[nodiscard]] int32_t scanTo(TG3PositionRecorder& store, TG3StoredOrder& order,
                                 uint64_t stopPlane);
    uint64_t scannedPlanes() const { return scan_.plane; }
    int getSubblockOrder() const { return planeset_.getSubblockOrder(); }
    uint64_t scannedEntries() const { return scan_.entries; }
    // Frees the scan's read-ahead window.
    void endScan() { scan_.window.drop(); }
    // scanStart and scanTo over every plane, in an order of the planeset's
    // kind made for the purpose; the same for both layouts.
    [[nodiscard]] int32_t scanPositions(TG3PositionRecorder& store, int64_t entryArea) override;
    // Not available unless the layout has its own search (data-first): 2015.
    [[nodiscard]] int32_t findSubblock(const TG3PlaneDesc& from,
                                       const TG3PlanePositions& fromPositions, uint32_t target,
                                       bool* found, TG3PlaneDesc* desc,
                                       TG3PlanePositions* positions) override;

protected:
    TG3FilePlaneReader(const TG3ImageInfo& info, const TG3PlanesetPacket& planeset,
                       ZVIOStreamInf* stream, bool ownsStream, bool value16, int keyIndexWidth,
                       bool keepOpen);

    TG3StreamBuffer* bufferAt(size_t index) {
        return index < buffers_.size() ? &buffers_[index] : nullptr;
    }
    // Reads through the buffer, or the stream when it is null; the bytes must
    // lie inside the entry area (else outside, usually 2005).
    [[nodiscard]] int32_t readBytes(TG3StreamBuffer* buffer, uint8_t* out, uint64_t count,
                                    int32_t outside);
    [[nodiscard]] int32_t seekTo(TG3StreamBuffer* buffer, int64_t position);
    int64_t positionOf(TG3StreamBuffer* buffer) const {
        return buffer != nullptr ? buffer->position() : directPosition_;
    }
    [[nodiscard]] int32_t decodeHeader(TG3StreamBuffer* buffer, TG3EntryHeader* header);
    [[nodiscard]] int32_t readBody(TG3StreamBuffer* buffer, TG3SubblockPlane* record,
                                   uint64_t length, bool raw);
    [[nodiscard]] int32_t skipBody(TG3StreamBuffer* buffer, uint64_t length);
    // Seeks the headers to a subblock's first entry and checks its plane;
    // *nothing is set for an image without bands.
    [[nodiscard]] int32_t startSubblock(TG3StreamBuffer* headers,
                                        const TG3PlanePositions& positions,
                                        const TG3PlaneDesc& first, bool* nothing);
    // Maps each band to its position among the selected bands, -1 when not
    // selected.
    std::vector<int32_t> selectedPositions(const TG3BandSelection& selection) const;

    struct ScanState {
        TG3StreamBuffer window{TG3StreamBuffer::kScanCapacity};
        uint64_t plane = 0;   // planes covered
        uint64_t entries = 0; // entries read
        int64_t body = 0;     // data-first: the next present entry's body
        int64_t headerRegion = 0;
        uint64_t subblock = 0;          // stored subblock of the current plane ...
        uint64_t boundary = 0;          // ... valid while plane is below this
        uint64_t recorded = UINT64_MAX; // stored subblock recorded last
    };

    const TG3ImageInfo& info_;
    const TG3PlanesetPacket& planeset_;
    ZVIOStreamInf* stream_;
    bool ownsStream_;
    bool value16_;
    uint32_t keyWidth_;
    bool keepOpen_;
    bool version1_;
    int64_t entryStart_;
    int64_t entryEnd_;
    int64_t directPosition_ = -1;
    std::vector<TG3StreamBuffer> buffers_;
    ScanState scan_;
};

class TG3InterleavedPlaneReader final : public TG3FilePlaneReader {
public:
    using TG3FilePlaneReader::TG3FilePlaneReader;

    [[nodiscard]] int32_t readPlanes(const TG3PlanePositions& positions, const TG3PlaneDesc& first,
                                     const TG3BandSelection& selection,
                                     TG3SubblockPlane* records) override;

private:
    friend class TG3FilePlaneReader;
};

class TG3DataFirstPlaneReader final : public TG3FilePlaneReader {
public:
    using TG3FilePlaneReader::TG3FilePlaneReader;

    [[nodiscard]] int32_t readPlanes(const TG3PlanePositions& positions, const TG3PlaneDesc& first,
                                     const TG3BandSelection& selection,
                                     TG3SubblockPlane* records) override;
    [[nodiscard]] int32_t findSubblock(const TG3PlaneDesc& from,
                                       const TG3PlanePositions& fromPositions, uint32_t target,
                                       bool* found, TG3PlaneDesc* desc,
                                       TG3PlanePositions* positions) override;

private:
    friend class TG3FilePlaneReader;

    std::vector<uint32_t> lengths_;
    std::vector<uint8_t> present_;
    std::vector<uint8_t> raw_;
};

} // namespace Zenvarlabs
