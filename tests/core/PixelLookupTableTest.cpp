/*
 * Exercises a colour lookup table by filling it with recognisable bytes, running index buffers
 * through apply() and comparing the colour buffer with the table's own memory. The table is
 * band-planar: the entries of band 0 come first, then those of band 1, and so on. The helpers
 * build buffers, store and read samples through double, and give a reference rule for which entry
 * an index selects. The remaining tests cover direct entry access, the status codes for unusable
 * input, and size arithmetic at the limits of 32 bits. A refused call is checked by its code, and
 * in several tests by looking at memory it must have left alone.
 */
#include "core/ZVIPixelLookupTable.h"
#include "core/ZVISceneBuffer.h"

#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace Zenvarlabs;

namespace {

// The type-pair test walks this list twice, once for indices and once for entries, giving 8 x 8 =
// 64 combinations. A type missing here is not covered by it.
const ZVIDataType kAllTypes[] = {ZVI_DATATYPE_UINT8,   ZVI_DATATYPE_SINT8,  ZVI_DATATYPE_UINT16,
                                 ZVI_DATATYPE_SINT16,  ZVI_DATATYPE_UINT32, ZVI_DATATYPE_SINT32,
                                 ZVI_DATATYPE_FLOAT32, ZVI_DATATYPE_FLOAT64};

// Layout of a buffer whose band d carries the band index bandIndices[d].
ZVIPixel layout(ZVIDataType type, const std::vector<uint16_t>& bandIndices) {
    // The samples are passed by pointer and the vector dies on return, so the returned pixel must
    // not depend on it. Band indices may repeat, be out of order or exceed a table's bands, and
    // several tests rely on that.
    std::vector<ZVISample> samples;
    for (const uint16_t k : bandIndices) {
        samples.emplace_back(k, ZVI_SAMPLECOLOR_UNDEFINED, type);
    }
    return ZVIPixel(samples.data(), static_cast<uint16_t>(samples.size()), ZVI_COLORSPACE_NONE);
}

// Stores x as a sample of the band's type; false when the type cannot hold it.
bool storeValue(ZVISceneBuffer& buffer, uint32_t col, uint32_t row, uint16_t band, double x) {
    // This is a local copy used as a converter, so setting its value does not alter the buffer's
    // own pixel description.
    ZVISample sample = buffer.getPixelProps().getSample(band);
    // A nonzero status returns before the copy, so a refused value leaves the buffer's bytes as
    // they were.
    if (sample.setValueFromDouble(x) != 0) {
        return false;
    }
    // Copying the sample's raw bytes lets one helper serve every data type without a switch on the
    // type.
    std::memcpy(buffer.getSampleAddress(col, row, band), sample.getValuePtr(),
                sample.getNumBytes());
    return true;
}

// Returns what the buffer really holds, which may differ from the double that was stored: 2.5 put
// into an integer band comes back as 2. Expectations have to be computed from this value.
double readValue(const ZVISceneBuffer& buffer, uint32_t col, uint32_t row, uint16_t band) {
    ZVISample sample = buffer.getPixelProps().getSample(band);
    sample.setValueRaw(buffer.getSampleAddress(col, row, band));
    return sample.getValueAsDouble();
}

// The entry an index value selects, as the palette rules say it.
uint32_t expectedEntry(double index, uint32_t count) {
    // NaN needs its own test because each ordered comparison with it is false; it would otherwise
    // reach the cast below, where converting it is undefined. The count must be at least 1, or
    // count - 1 further down would wrap.
    if (std::isnan(index) || index < 0) {
        return 0;
    }
    // Clamping before the cast keeps values such as 1e12 or infinity from being converted to a
    // 32-bit integer they do not fit.
    if (index >= count) {
        return count - 1;
    }
    // The fraction is dropped, not rounded: with 5 entries, 4.0001 selects entry 4 and 0.99
    // selects entry 0.
    return static_cast<uint32_t>(std::trunc(index));
}

// A table whose entry i of band b has every byte set to 16 * b + i + 1, so
// every entry of every band is a distinct bit pattern.
ZVIPixelLookupTable patternedTable(ZVIDataType type, uint16_t bands, uint32_t entries) {
    // The patterns stay distinct only while a band has at most 16 entries and the value fits a
    // byte. No pattern is zero, so an entry that was written can be told from memory that is still
    // cleared.
    ZVIPixelLookupTable table(ZVIPixel(ZVI_COLORSPACE_MULTISPECTRAL, bands, type), entries);
    const uint32_t size = zvDataTypeSize(type);
    for (uint16_t b = 0; b < bands; ++b) {
        for (uint32_t i = 0; i < entries; ++i) {
            // The offset follows the band-planar order. With 5 entries of 4 bytes, entry 2 of band
            // 1 starts at (1 * 5 + 2) * 4 = 28 and is filled with 16 + 2 + 1 = 19.
            std::memset(table.getTableData() + (b * entries + i) * size, 16 * b + i + 1, size);
        }
    }
    return table;
}

// Takes the buffer band and the table band separately, so a caller can state that bands were
// reordered. Comparing bytes instead of values works alike for integer and floating-point types.
bool sampleHoldsEntry(const ZVISceneBuffer& colors, uint32_t col, uint32_t row, uint16_t band,
                      const ZVIPixelLookupTable& table, uint16_t tableBand, uint32_t entry) {
    const uint32_t size = table.getSample(tableBand).getNumBytes();
    const uint8_t* expected =
        table.getTableData() + (std::size_t{tableBand} * table.getNumEntries() + entry) * size;
    return std::memcmp(colors.getSampleAddress(col, row, band), expected, size) == 0;
}

// Pins the memory layout: 3 bands of 256 one-byte entries make 768 bytes, and entry 5 lies at 5,
// 256 + 5 = 261 and 512 + 5 = 517.
TEST(PixelLookupTableTest, BandPlanarLayout) {
    const ZVIPixel rgb(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    ZVIPixelLookupTable table(rgb, 256);
    EXPECT_EQ(table.getNumEntries(), 256u);
    ASSERT_EQ(table.getTableSize(), 768u);
    for (std::size_t i = 0; i < 768; ++i) {
        // A new table starts cleared. The assertion stops at the first wrong byte instead of
        // reporting up to 768 failures.
        ASSERT_EQ(table.getTableData()[i], 0) << i;
    }
    ZVIPixel entry(rgb);
    const uint8_t values[] = {10, 20, 30};
    entry.setAllUInt8(values);
    ASSERT_EQ(table.setEntry(5, entry), 0);
    EXPECT_EQ(table.getTableData()[5], 10);
    EXPECT_EQ(table.getTableData()[261], 20); // entry 5 of the green band
    EXPECT_EQ(table.getTableData()[517], 30);
    EXPECT_EQ(static_cast<const ZVIPixel&>(table), rgb);

    // The caller owns the pixel that createEntryPixel returns, hence the unique_ptr.
    std::unique_ptr<ZVIPixel> back(table.createEntryPixel(5));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, entry);
}

TEST(PixelLookupTableTest, SetTableDataAndCopies) {
    const ZVIPixel props(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16);
    ZVIPixelLookupTable table(props, 4);
    std::vector<uint16_t> data(12);
    for (uint16_t i = 0; i < 12; ++i) {
        data[i] = static_cast<uint16_t>(1000 + i);
    }
    // The block is read in band order, so entry 2 is found at data[2], data[4 + 2] and data[8 +
    // 2], which hold 1002, 1006 and 1010.
    table.setTableData(data.data());
    table.setTableData(nullptr); // ignored
    // The copy must have storage of its own with equal contents. Its bytes also show that the null
    // call above changed nothing.
    const ZVIPixelLookupTable copy(table);
    ASSERT_EQ(copy.getTableSize(), 24u);
    EXPECT_NE(copy.getTableData(), table.getTableData());
    EXPECT_EQ(std::memcmp(copy.getTableData(), data.data(), 24), 0);
    std::unique_ptr<ZVIPixel> entry(copy.createEntryPixel(2));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getSampleUInt16(0), 1002);
    EXPECT_EQ(entry->getSampleUInt16(1), 1006);
    EXPECT_EQ(entry->getSampleUInt16(2), 1010);
}

TEST(PixelLookupTableTest, ApplyClampsIndicesToTheTable) {
    struct Row {
        ZVIDataType indexType;
        std::vector<double> indices;
        std::vector<uint32_t> entries;
    };
    // Each index maps to the entry at the same position, for a table of 4 entries: 255 clamps to
    // 3, -7 to 0, and 1.9 truncates to 1. The UINT32 value 4294967295 must clamp to 3; treated as
    // a signed -1 it would select 0.
    const Row rows[] = {
        {ZVI_DATATYPE_UINT8, {0, 3, 255}, {0, 3, 3}},
        {ZVI_DATATYPE_SINT16, {-7, 2}, {0, 2}},
        {ZVI_DATATYPE_FLOAT32, {1.9, -0.25}, {1, 0}},
        {ZVI_DATATYPE_FLOAT64, {2.9, 3.5, 1e300}, {2, 3, 3}},
        {ZVI_DATATYPE_UINT32, {4294967295.0, 4}, {3, 3}},
        {ZVI_DATATYPE_SINT32, {-2147483648.0, 1}, {0, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.indexType);
        const ZVIPixelLookupTable table = patternedTable(ZVI_DATATYPE_UINT8, 3, 4);
        const auto cols = static_cast<uint32_t>(row.indices.size());
        ZVISceneBuffer indices(layout(row.indexType, {0}), cols, 1, nullptr);
        for (uint32_t c = 0; c < cols; ++c) {
            // Storing has to succeed here, because a refused value would leave another index in
            // place and the expected entry would no longer apply.
            ASSERT_TRUE(storeValue(indices, c, 0, 0, row.indices[c]));
        }
        ZVISceneBuffer colors(layout(ZVI_DATATYPE_UINT8, {0, 1, 2}), cols, 1, nullptr);
        ASSERT_EQ(table.apply(indices, colors), 0);
        for (uint32_t c = 0; c < cols; ++c) {
            for (uint16_t b = 0; b < 3; ++b) {
                EXPECT_TRUE(sampleHoldsEntry(colors, c, 0, b, table, b, row.entries[c]))
                    << "column " << c << " band " << b;
            }
        }
    }
}

// Compares apply() with expectedEntry() for all pairs of index and entry type, using boundary
// values, fractions, infinities and NaN.
TEST(PixelLookupTableTest, ApplyOverEveryTypePairMatchesReference) {
    constexpr uint32_t kEntries = 5;
    const double inf = std::numeric_limits<double>::infinity();
    const double candidates[] = {0,
                                 1,
                                 2.5,
                                 4,
                                 5,
                                 6,
                                 200,
                                 -1,
                                 -3,
                                 -0.5,
                                 0.99,
                                 4.0001,
                                 70000,
                                 4294967295.0,
                                 inf,
                                 -inf,
                                 std::nan(""),
                                 -2147483648.0,
                                 1e12};
    for (const ZVIDataType indexType : kAllTypes) {
        for (const ZVIDataType entryType : kAllTypes) {
            SCOPED_TRACE(testing::Message() << "index " << indexType << " entry " << entryType);
            const ZVIPixelLookupTable table = patternedTable(entryType, 2, kEntries);
            // Windows into larger rasters, so strides differ from widths.
            ZVISceneBuffer indexRaster(layout(indexType, {0}), 9, 4, nullptr);
            // The window starts at column 2, row 1 and is 6 wide and 3 high, giving 18 cells
            // inside the 9 x 4 raster.
            ZVISceneBuffer indices(indexRaster, 2, 1, 6, 3);
            std::vector<double> stored;
            for (const double v : candidates) {
                // The number of values stored so far is also the next cell: 7 means column 1, row
                // 1. A value the type refuses does not advance it, so the next candidate uses the
                // same cell, and the size check keeps writes within the 18 cells.
                if (stored.size() < 18 &&
                    storeValue(indices, stored.size() % 6, stored.size() / 6, 0, v)) {
                    stored.push_back(readValue(indices, stored.size() % 6, stored.size() / 6, 0));
                }
            }
            // Fills the cells left over by refused candidates with 1, so that all 18 have a known
            // expected entry.
            while (stored.size() < 18) {
                ASSERT_TRUE(storeValue(indices, stored.size() % 6, stored.size() / 6, 0, 1));
                stored.push_back(1);
            }
            // The band indices are swapped, so colour band d must receive table band 1 - d.
            ZVISceneBuffer colorRaster(layout(entryType, {1, 0}), 11, 5, nullptr);
            ZVISceneBuffer colors(colorRaster, 3, 2, 6, 3);
            ASSERT_EQ(table.apply(indices, colors), 0);
            for (uint32_t i = 0; i < 18; ++i) {
                const uint32_t entry = expectedEntry(stored[i], kEntries);
                for (uint16_t d = 0; d < 2; ++d) {
                    EXPECT_TRUE(sampleHoldsEntry(colors, i % 6, i / 6, d, table, 1 - d, entry))
                        << "index value " << stored[i] << " band " << d;
                }
            }
            // Nothing outside the window was touched.
            const uint32_t size = zvDataTypeSize(entryType);
            // Untouched samples are still zero while table patterns never are, so an entry written
            // with a wrong stride or offset shows up here.
            for (uint16_t d = 0; d < 2; ++d) {
                for (uint32_t r = 0; r < 5; ++r) {
                    for (uint32_t c = 0; c < 11; ++c) {
                        // Skips the window itself: columns 3 to 8 and rows 2 to 4.
                        if (c >= 3 && c < 9 && r >= 2 && r < 5) {
                            continue;
                        }
                        const auto* p =
                            static_cast<const uint8_t*>(colorRaster.getSampleAddress(c, r, d));
                        for (uint32_t k = 0; k < size; ++k) {
                            ASSERT_EQ(p[k], 0) << "outside at " << c << "," << r;
                        }
                    }
                }
            }
        }
    }
}

// A colour band picks its table band by its band index and not by its position. With indices {2,
// 1, 0}, position 0 receives table band 2.
TEST(PixelLookupTableTest, ColorBandsFollowTheirBandIndices) {
    const ZVIPixelLookupTable table = patternedTable(ZVI_DATATYPE_UINT8, 3, 4);
    ZVISceneBuffer indices(layout(ZVI_DATATYPE_UINT8, {0}), 2, 1, nullptr);
    ASSERT_TRUE(storeValue(indices, 0, 0, 0, 1));
    ASSERT_TRUE(storeValue(indices, 1, 0, 0, 3));
    ZVISceneBuffer bgr(layout(ZVI_DATATYPE_UINT8, {2, 1, 0}), 2, 1, nullptr);
    ASSERT_EQ(table.apply(indices, bgr), 0);
    for (uint16_t d = 0; d < 3; ++d) {
        EXPECT_TRUE(sampleHoldsEntry(bgr, 0, 0, d, table, 2 - d, 1));
        EXPECT_TRUE(sampleHoldsEntry(bgr, 1, 0, d, table, 2 - d, 3));
    }
}

// The buffers are 10 x 4 and 8 x 6, so only 8 x 4 samples are common to both. The cleared indices
// select entry 0, whose pattern is 1, and rows 4 and 5 must remain 0.
TEST(PixelLookupTableTest, OnlyTheOverlapIsWritten) {
    const ZVIPixelLookupTable table = patternedTable(ZVI_DATATYPE_UINT8, 1, 2);
    ZVISceneBuffer indices(layout(ZVI_DATATYPE_UINT8, {0}), 10, 4, nullptr);
    ZVISceneBuffer colors(layout(ZVI_DATATYPE_UINT8, {0}), 8, 6, nullptr);
    ASSERT_EQ(table.apply(indices, colors), 0);
    for (uint32_t r = 0; r < 6; ++r) {
        for (uint32_t c = 0; c < 8; ++c) {
            EXPECT_EQ(readValue(colors, c, r, 0), r < 4 ? 1.0 : 0.0) << c << "," << r;
        }
    }
}

// Bands are handled in order and the work is not undone on failure. Band 2 has a matching type but
// comes after the mismatch, so it must stay 0.
TEST(PixelLookupTableTest, TypeMismatchStopsAtThatBand) {
    const ZVIPixelLookupTable table = patternedTable(ZVI_DATATYPE_UINT8, 2, 2);
    ZVISceneBuffer indices(layout(ZVI_DATATYPE_UINT8, {0}), 2, 1, nullptr);
    std::vector<ZVISample> samples = {ZVISample(0, ZVI_SAMPLECOLOR_UNDEFINED, ZVI_DATATYPE_UINT8),
                                      ZVISample(1, ZVI_SAMPLECOLOR_UNDEFINED, ZVI_DATATYPE_UINT16),
                                      ZVISample(0, ZVI_SAMPLECOLOR_UNDEFINED, ZVI_DATATYPE_UINT8)};
    ZVISceneBuffer colors(ZVIPixel(samples.data(), 3, ZVI_COLORSPACE_NONE), 2, 1, nullptr);
    EXPECT_EQ(table.apply(indices, colors), 50021);
    EXPECT_EQ(readValue(colors, 0, 0, 0), 1.0); // written before the mismatch
    EXPECT_EQ(readValue(colors, 0, 0, 1), 0.0);
    EXPECT_EQ(readValue(colors, 0, 0, 2), 0.0);
}

TEST(PixelLookupTableTest, UnknownIndexTypeIsRefused) {
    const ZVIPixelLookupTable table = patternedTable(ZVI_DATATYPE_UINT8, 1, 2);
    // The cast makes a type value that is not among those in kAllTypes.
    std::vector<ZVISample> odd = {ZVISample(0, ZVI_SAMPLECOLOR_GRAY, static_cast<ZVIDataType>(12))};
    ZVISceneBuffer indices(ZVIPixel(odd.data(), 1, ZVI_COLORSPACE_NONE), 2, 1, nullptr);
    ZVISceneBuffer colors(layout(ZVI_DATATYPE_UINT8, {0}), 2, 1, nullptr);
    EXPECT_EQ(table.apply(indices, colors), 50001);
}

TEST(PixelLookupTableTest, DamagedInputIsRefusedBeforeAnyAccess) {
    // A colour band naming a band the table lacks.
    const ZVIPixelLookupTable table = patternedTable(ZVI_DATATYPE_UINT8, 3, 4);
    ZVISceneBuffer indices(layout(ZVI_DATATYPE_UINT8, {0}), 2, 1, nullptr);
    ZVISceneBuffer beyond(layout(ZVI_DATATYPE_UINT8, {5}), 2, 1, nullptr);
    EXPECT_EQ(table.apply(indices, beyond), 50018);

    // A table without entries has nothing to select.
    const ZVIPixelLookupTable empty(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8), 0);
    // This buffer would suit a one-band table, so the refusals below come from the table and not
    // from the colour side.
    ZVISceneBuffer grey(layout(ZVI_DATATYPE_UINT8, {0}), 2, 1, nullptr);
    EXPECT_EQ(empty.apply(indices, grey), 50003);
    EXPECT_EQ(empty.createEntryPixel(0), nullptr);

    // Mixed data types leave the table without storage.
    std::vector<ZVISample> mixed = {ZVISample(0, ZVI_SAMPLECOLOR_RED, ZVI_DATATYPE_UINT8),
                                    ZVISample(1, ZVI_SAMPLECOLOR_GREEN, ZVI_DATATYPE_UINT16)};
    // Sixteen entries are requested, yet the size is 0, so apply() must answer as it does for a
    // table without entries.
    const ZVIPixelLookupTable noStorage(ZVIPixel(mixed.data(), 2, ZVI_COLORSPACE_NONE), 16);
    EXPECT_EQ(noStorage.getTableSize(), 0u);
    EXPECT_EQ(noStorage.apply(indices, grey), 50003);

    // An index buffer without bands.
    ZVISceneBuffer noBands;
    EXPECT_EQ(table.apply(noBands, grey), 50018);
}

TEST(PixelLookupTableTest, EntryAccessIsBoundsChecked) {
    ZVIPixelLookupTable table = patternedTable(ZVI_DATATYPE_UINT8, 3, 4);
    // A snapshot of the bytes, compared after the refused calls to prove that none of them wrote
    // part of an entry.
    const std::vector<uint8_t> before(table.getTableData(),
                                      table.getTableData() + table.getTableSize());
    ZVIPixel value(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    value.setAllUInt8(99);
    EXPECT_EQ(table.setEntry(4, value), 50003);
    // The largest index catches a bounds check that adds 1 to it, since that sum wraps to 0 and
    // would pass.
    EXPECT_EQ(table.setEntry(0xFFFFFFFFu, value), 50003);
    // Two bands cannot fill a three-band table, which gives 50018. In the next call the count fits
    // but the type differs, which gives 50016.
    EXPECT_EQ(table.setEntry(1, ZVIPixel(ZVI_COLORSPACE_GRAY, 2, ZVI_DATATYPE_UINT8)), 50018);
    EXPECT_EQ(table.setEntry(1, ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16)), 50016);
    EXPECT_EQ(
        std::vector<uint8_t>(table.getTableData(), table.getTableData() + table.getTableSize()),
        before);
    EXPECT_EQ(table.createEntryPixel(4), nullptr);
    EXPECT_EQ(table.createEntryPixel(0xFFFFFFFFu), nullptr);

    // A pixel with more bands than the table is fine: its extra bands are
    // not used.
    ZVIPixel wider(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT8);
    wider.setAllUInt8(42);
    EXPECT_EQ(table.setEntry(3, wider), 0);
    std::unique_ptr<ZVIPixel> entry(table.createEntryPixel(3));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getNumBands(), 3);
    EXPECT_EQ(entry->getSampleUInt8(2), 42);
}

TEST(PixelLookupTableTest, TableSizeIsComputedWithoutWrapping) {
    // 2 bands x 1 byte x 2^31 entries is 2^32 bytes: 0 in 32-bit arithmetic.
    const ZVIPixel props(ZVI_COLORSPACE_MULTISPECTRAL, 2, ZVI_DATATYPE_UINT8);
    // The constructor has to throw code 8 and not allocate a wrapped size of 0, which would let
    // later entry accesses run past the storage.
    try {
        const ZVIPixelLookupTable table(props, 0x80000000u);
        FAIL() << "a table of " << table.getTableSize() << " bytes was made";
    } catch (const ZVUtilException& e) {
        EXPECT_EQ(e.getCode(), 8);
    }
    // The largest band count and entry count do not overflow either.
    const ZVIPixel many(ZVI_COLORSPACE_MULTISPECTRAL, 65535, ZVI_DATATYPE_FLOAT64);
    // 65535 bands x 8 bytes x 4294967295 entries is about 2.25e15, which fits in 64 bits but is
    // far too much to allocate, so an exception is still expected.
    EXPECT_THROW(ZVIPixelLookupTable(many, 0xFFFFFFFFu), ZVUtilException);
}

} // namespace
