// Subblock position tables: where the entries of each subblock begin, so a
// subblock can be read without scanning the planeset again. The full table
// keeps one position per subblock; the partial table one per subblock row
// plus a presence bit per subblock, and reads forward along the row for the
// others.
//
// One thread at a time adds positions (the plane store's scan, under its
// lock) while others look up subblocks the scan has passed: every pointer
// and presence bit that a lookup reads is published atomically.
#pragma once

#include "tessara/planestore/TG3PlaneReader.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class TG3ImageInfo;

class TG3QVXTable {
public:
    explicit TG3QVXTable(const TG3ImageInfo& info) : info_(info) {}
    virtual ~TG3QVXTable() = default;
    TG3QVXTable(const TG3QVXTable&) = delete;
    TG3QVXTable& operator=(const TG3QVXTable&) = delete;

    // The first position given for a subblock stays. 2012 when memory runs
    // out.
    [[nodiscard]] virtual int32_t addPosition(const TG3PlaneDesc& desc,
                                              const TG3PlanePositions& positions) = 0;
    // Where reading must start to obtain the requested plane of the requested
    // subblock (band 0xFFFF and plane 255 ask for the whole subblock); the
    // found descriptor names the plane whose entry lies at the positions.
    [[nodiscard]] virtual int32_t findPosition(const TG3PlaneDesc& desc, TG3PlaneReader& reader,
                                               bool* found, TG3PlaneDesc* foundDesc,
                                               TG3PlanePositions* positions) = 0;
    // first .. last inclusive.
    virtual uint32_t countSubblocks(int subband, uint32_t first, uint32_t last) const = 0;
    bool hasSubblock(int subband, uint32_t index) const {
        return countSubblocks(subband, index, index) != 0;
    }
    bool hasAnySubblock(int subband, uint32_t first, uint32_t last) const {
        return countSubblocks(subband, first, last) != 0;
    }

protected:
    const TG3ImageInfo& info_;
};

class TG3FullQVXTable final : public TG3QVXTable {
public:
    // counts: the subblock count of every subband (borrowed).
    static std::unique_ptr<TG3FullQVXTable> create(const TG3ImageInfo& info, int subbandCount,
                                                   const uint32_t* counts, int bandCount);

    [[nodiscard]] int32_t addPosition(const TG3PlaneDesc& desc,
                                      const TG3PlanePositions& positions) override;
    [[nodiscard]] int32_t findPosition(const TG3PlaneDesc& desc, TG3PlaneReader& reader,
                                       bool* found, TG3PlaneDesc* foundDesc,
                                       TG3PlanePositions* positions) override;
    uint32_t countSubblocks(int subband, uint32_t first, uint32_t last) const override;
    int64_t getEntryCount() const { return entryCount_; }

private:
    struct Entry {
        TG3PlanePositions positions;
        uint16_t band;
        uint8_t plane;
    };
    using Slot = std::atomic<const Entry*>;
    static constexpr size_t kBlockEntries = 1024;

    TG3FullQVXTable(const TG3ImageInfo& info, int subbandCount, const uint32_t* counts,
                    int bandCount)
        : TG3QVXTable(info), subbandCount_(subbandCount), counts_(counts), bandCount_(bandCount) {}
    const Entry* entryOf(int subband, uint32_t index) const;

    int subbandCount_;
    const uint32_t* counts_;
    int bandCount_;
    // One slot array per subband, made at the subband's first position.
    std::unique_ptr<std::atomic<Slot*>[]> subbands_;
    std::unique_ptr<std::unique_ptr<Slot[]>[]> slotArrays_;
    // Entries come from blocks of 1024; freed only with the table.
    std::vector<std::unique_ptr<Entry[]>> blocks_;
    size_t usedInLastBlock_ = kBlockEntries;
    int64_t entryCount_ = 0;
};

class TG3PartialQVXTable final : public TG3QVXTable {
public:
    static std::unique_ptr<TG3PartialQVXTable> create(const TG3ImageInfo& info);

    [[nodiscard]] int32_t addPosition(const TG3PlaneDesc& desc,
                                      const TG3PlanePositions& positions) override;
    [[nodiscard]] int32_t findPosition(const TG3PlaneDesc& desc, TG3PlaneReader& reader,
                                       bool* found, TG3PlaneDesc* foundDesc,
                                       TG3PlanePositions* positions) override;
    // first and last must lie in one subblock row: only that row is looked at.
    uint32_t countSubblocks(int subband, uint32_t first, uint32_t last) const override;

    // Rows with a record: one per subblock row that has data.
    int64_t getRowCount() const { return rowCount_; }

private:
    struct Row {
        TG3PlanePositions positions;
        uint16_t firstColumn = 0;
        uint16_t band = 0;
        uint8_t plane = 0;
        std::unique_ptr<std::atomic<uint8_t>[]> present;
    };
    struct SubbandRecord {
        explicit SubbandRecord(uint32_t rowCount) : count(rowCount) {}
        ~SubbandRecord();
        SubbandRecord(const SubbandRecord&) = delete;
        SubbandRecord& operator=(const SubbandRecord&) = delete;
        uint32_t count;
        std::unique_ptr<std::atomic<Row*>[]> rows; // owned
    };

    explicit TG3PartialQVXTable(const TG3ImageInfo& info) : TG3QVXTable(info) {}
    const Row* rowOf(int subband, uint32_t index, uint16_t* column) const;
    static bool isPresent(const Row& row, uint32_t column) {
        return (row.present[column / 8].load(std::memory_order_relaxed) & (1u << (column % 8))) !=
               0;
    }

public:
    ~TG3PartialQVXTable() override;

private:
    std::unique_ptr<std::atomic<SubbandRecord*>[]> subbands_; // owned
    int64_t rowCount_ = 0;
};

} // namespace Zenvarlabs
