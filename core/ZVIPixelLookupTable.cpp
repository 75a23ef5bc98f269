/*
 * Builds, fills and applies a colour table whose entries lie band after band in one byte buffer.
 * The constructors fix the entry count, sample size and byte size, and copyTable then allocates
 * the buffer from that byte size. A byte size of 0 marks an empty table, which the entry methods
 * and apply refuse before they touch the buffer. Entry access goes through entryOffset. apply
 * checks a colour band against its table band, then picks the expandBand instance for the index
 * and entry types.
 */
#include "core/ZVIPixelLookupTable.h"

#include "core/ZVISceneBuffer.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace Zenvarlabs {

namespace {

// Bytes of a table, or 0 when the product overflows or exceeds the limit.
std::size_t tableBytes(uint32_t bands, uint32_t sampleSize, uint32_t entries, std::size_t limit,
                       bool* tooLarge) {
    // With 3 bands of 2 bytes and 256 entries, perEntry is 6 and total is 1536. The limit is
    // compared only when both products fit, so a wrapped total is never taken for a small one.
    std::size_t perEntry = 0;
    std::size_t total = 0;
    *tooLarge = __builtin_mul_overflow(std::size_t{bands}, std::size_t{sampleSize}, &perEntry) ||
                __builtin_mul_overflow(perEntry, std::size_t{entries}, &total) || total > limit;
    return *tooLarge ? 0 : total;
}

// The entry an index selects: below 0 (and NaN) the first, at or beyond the
// count the last, fractions truncated.
template <typename Index>
uint32_t selectEntry(Index value, uint32_t count) {
    // count must be at least 1, since count - 1 would wrap for 0; apply ensures this by refusing
    // an empty table first.
    if constexpr (std::is_floating_point_v<Index>) {
        const double v = value;
        // The negated test also catches NaN, for which every comparison is false. Converting NaN
        // or a value of -1 or below to an unsigned integer would be undefined.
        if (!(v >= 0.0)) {
            return 0;
        }
        // The bound is tested before the cast, so huge values and infinity are never converted.
        // With 256 entries, 254.9 selects 254 and 300.0 selects 255.
        return v >= count ? count - 1 : static_cast<uint32_t>(v);
    } else {
        if constexpr (std::is_signed_v<Index>) {
            if (value < 0) {
                return 0;
            }
        }
        // Negative values are gone by now, so widening to 64 bits keeps the value for the
        // comparison with count.
        const uint64_t v = static_cast<uint64_t>(value);
        return v >= count ? count - 1 : static_cast<uint32_t>(v);
    }
}

struct PlaneRows {
    const uint8_t* first;
    std::size_t rowBytes; // row stride in bytes
};

// One colour band from one index band; entries move as plain bit patterns.
template <typename Index, typename Entry>
void expandBand(PlaneRows indices, uint8_t* out, std::size_t outRowBytes, uint32_t cols,
                uint32_t rows, const uint8_t* entries, uint32_t count) {
    for (uint32_t r = 0; r < rows; ++r) {
        // Input and output have their own strides, so both row starts are recomputed from r and
        // padding after the last column is skipped.
        const uint8_t* in = indices.first + r * indices.rowBytes;
        uint8_t* target = out + r * outRowBytes;
        for (uint32_t c = 0; c < cols; ++c) {
            Index value;
            // memcpy reads the index without requiring the byte pointer to be aligned for Index.
            std::memcpy(&value, in + std::size_t{c} * sizeof(Index), sizeof(Index));
            const uint32_t e = selectEntry(value, count);
            std::memcpy(target + std::size_t{c} * sizeof(Entry),
                        entries + std::size_t{e} * sizeof(Entry), sizeof(Entry));
        }
    }
}

} // namespace

// The base is initialised first, so getDataType() already sees the copied bands.
ZVIPixelLookupTable::ZVIPixelLookupTable(const ZVIPixel& properties, uint32_t entryCount)
    : ZVIPixel(properties), entryCount_(entryCount), sampleSize_(zvDataTypeSize(getDataType())) {
    bool tooLarge = false;
    tableSize_ = tableBytes(getNumBands(), sampleSize_, entryCount_, kMaxTableBytes, &tooLarge);
    // tooLarge is kept apart from the returned size because 0 bytes is also a valid result: an
    // empty table, for which copyTable succeeds without allocating.
    if (tooLarge || copyTable(nullptr) != 0) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
}

ZVIPixelLookupTable::ZVIPixelLookupTable(const ZVIPixelLookupTable& other)
    : ZVIPixel(other), entryCount_(other.entryCount_), sampleSize_(other.sampleSize_),
      tableSize_(other.tableSize_) {
    if (copyTable(other.table_.get()) != 0) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
}

int32_t ZVIPixelLookupTable::copyTable(const uint8_t* source) {
    table_.reset();
    if (tableSize_ == 0) {
        return 0;
    }
    // The trailing parentheses zero the buffer, which is the final content when source is null.
    // nothrow turns a failed allocation into a status instead of an exception.
    table_.reset(new (std::nothrow) uint8_t[tableSize_]());
    if (!table_) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (source != nullptr) {
        std::memcpy(table_.get(), source, tableSize_);
    }
    return 0;
}

std::size_t ZVIPixelLookupTable::entryOffset(uint16_t band, uint32_t index) const {
    // With 256 entries of 2 bytes, entry 3 of band 1 starts at (1 x 256 + 3) x 2 = 518. Neither
    // argument is checked here.
    return (std::size_t{band} * entryCount_ + index) * sampleSize_;
}

void ZVIPixelLookupTable::setTableData(const void* data) {
    if (data != nullptr && table_) {
        std::memcpy(table_.get(), data, tableSize_);
    }
}

int32_t ZVIPixelLookupTable::setEntry(uint32_t index, const ZVIPixel& pixel) {
    if (index >= entryCount_ || isEmpty()) {
        return zvReportStatus(ZVI_STS_Core_InvalidArgument);
    }
    if (pixel.getNumBands() < getNumBands()) {
        return zvReportStatus(ZVI_STS_Core_ImpedanceBandCount);
    }
    // The types of all table bands are compared before the first write, so a mismatch in a late
    // band cannot leave a half-stored entry. Extra bands of the pixel are ignored.
    for (uint16_t b = 0; b < getNumBands(); ++b) {
        if (pixel.getSample(b).getDataType() != getSample(b).getDataType()) {
            return zvReportStatus(ZVI_STS_Core_ImpedanceDataType);
        }
    }
    for (uint16_t b = 0; b < getNumBands(); ++b) {
        std::memcpy(table_.get() + entryOffset(b, index), pixel.getSampleValuePtr(b), sampleSize_);
    }
    return 0;
}

ZVIPixel* ZVIPixelLookupTable::createEntryPixel(uint32_t index) const {
    if (index >= entryCount_ || isEmpty()) {
        return nullptr;
    }
    ZVIPixel* pixel = nullptr;
    try {
        // The cast selects the plain pixel copy, so the table buffer is not duplicated. nothrow
        // covers the pixel object itself, the catch its sample array.
        pixel = new (std::nothrow) ZVIPixel(static_cast<const ZVIPixel&>(*this));
    } catch (const ZVUtilException&) {
        return nullptr;
    }
    if (pixel != nullptr) {
        for (uint16_t b = 0; b < getNumBands(); ++b) {
            pixel->setSampleValue(b, table_.get() + entryOffset(b, index));
        }
    }
    return pixel;
}

int32_t ZVIPixelLookupTable::apply(const ZVISceneBuffer& indices, ZVISceneBuffer& colors) const {
    if (isEmpty()) {
        return zvReportStatus(ZVI_STS_Core_InvalidArgument);
    }
    if (indices.getNumBands() == 0) {
        return zvReportStatus(ZVI_STS_Core_ImpedanceBandCount);
    }
    const uint32_t cols = std::min(indices.getNumCols(), colors.getNumCols());
    const uint32_t rows = std::min(indices.getNumRows(), colors.getNumRows());
    const ZVISample& indexSample = indices.getPixelProps().getSample(0);
    const ZVIDataType indexType = indexSample.getDataType();
    // The stride counts samples, so it is multiplied by the sample size to give bytes.
    const PlaneRows indexRows{static_cast<const uint8_t*>(indices.getBandData(0)),
                              std::size_t{indices.getRowStride()} * indexSample.getNumBytes()};

    for (uint16_t d = 0; d < colors.getNumBands(); ++d) {
        // The band index, not the position d, chooses the table band: a one-band buffer with band
        // index 2 receives table band 2.
        const uint16_t k = colors.getBandIndex(d);
        if (k >= getNumBands()) {
            return zvReportStatus(ZVI_STS_Core_ImpedanceBandCount);
        }
        const ZVIDataType entryType = colors.getPixelProps().getSample(d).getDataType();
        // Equal types are needed because entries are copied as bits without conversion, and
        // because sampleSize_ also scales the output stride below.
        if (getSample(k).getDataType() != entryType) {
            return zvReportStatus(ZVI_STS_Core_DataTypeMismatch);
        }
        if (zvDataTypeSize(indexType) == 0 || zvDataTypeSize(entryType) == 0) {
            return zvReportStatus(ZVI_STS_Core_UnsupportedDataType);
        }
        auto* out = static_cast<uint8_t*>(colors.getBandData(d));
        const std::size_t outRowBytes = std::size_t{colors.getRowStride()} * sampleSize_;
        const uint8_t* entries = table_.get() + entryOffset(k, 0);
        // The two nested visits turn the runtime types into template arguments; the lambda
        // parameters serve only for their types.
        zvVisitDataType(indexType, [&](auto index) {
            zvVisitDataType(entryType, [&](auto entry) {
                expandBand<decltype(index), decltype(entry)>(indexRows, out, outRowBytes, cols,
                                                             rows, entries, entryCount_);
            });
        });
    }
    return 0;
}

} // namespace Zenvarlabs
