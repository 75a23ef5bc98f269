/*
 * Writes a computed pattern to a TIFF through GDAL and decodes files through GDAL again, so that a
 * test can compare either side with patternValue. The pattern depends only on its arguments, so
 * expected pixels need not be stored. Datasets are held in a closing pointer, which also closes
 * them when an assertion leaves the function early.
 */
#include "ZVTestGdalPixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace Zenvarlabs::gdalpixels {

namespace {

// GDAL hands out datasets as void pointers, which a plain unique_ptr could not delete, so the
// deleter calls GDALClose.
struct DatasetCloser {
    void operator()(void* dataset) const {
        if (dataset != nullptr) {
            GDALClose(dataset);
        }
    }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

// The static initialiser runs once, even with several threads, so each entry point can call this
// first.
void registerGdal() {
    static const bool registered = [] {
        GDALAllRegister();
        return true;
    }();
    (void)registered;
}

} // namespace

double patternValue(GDALDataType type, double maxValue, int band, int col, int row) {
    const uint32_t hash =
        (static_cast<uint32_t>(col) * 7919u + static_cast<uint32_t>(row) * 104729u +
         static_cast<uint32_t>(band) * 1299709u) *
        2654435761u;
    // Folds the high bits into the low ones, on which the remainders below depend most.
    const uint32_t mixed = hash ^ (hash >> 15);
    switch (type) {
    case GDT_Float32:
    case GDT_Float64:
        // Runs from -10000 / 7 to 10000 / 7, about -1428.6 to 1428.6. Most results are fractions
        // that a Float32 file rounds, so a value read back can differ slightly from this double.
        return (static_cast<double>(mixed % 20001u) - 10000.0) / 7.0;
    case GDT_Int16:
    case GDT_Int32:
        // Centred on zero: a maxValue of 1000 gives -500 to 500.
        return static_cast<double>(mixed % (static_cast<uint32_t>(maxValue) + 1)) - maxValue / 2;
    default:
        // Corners of the range appear too, so inversions and packing are
        // checked at both ends.
        if ((col + row) % 11 == 0) {
            // Column 4, row 7 gives 0 and column 5, row 6 gives maxValue.
            return (col % 2 == 0) ? 0.0 : maxValue;
        }
        return static_cast<double>(static_cast<uint64_t>(mixed) %
                                   (static_cast<uint64_t>(maxValue) + 1));
    }
}

void writePatternSource(const std::string& path, int width, int height, int bands,
                        GDALDataType type, double maxValue) {
    registerGdal();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    ASSERT_NE(driver, nullptr);
    // The file is complete only once this pointer closes the dataset on return.
    Dataset dataset(GDALCreate(driver, path.c_str(), width, height, bands, type, nullptr));
    ASSERT_NE(dataset, nullptr);
    std::vector<double> values(static_cast<std::size_t>(width) * height);
    for (int band = 0; band < bands; ++band) {
        for (int row = 0; row < height; ++row) {
            for (int col = 0; col < width; ++col) {
                values[static_cast<std::size_t>(row) * width + col] =
                    patternValue(type, maxValue, band, col, row);
            }
        }
        GDALRasterBandH handle = GDALGetRasterBand(dataset.get(), band + 1);
        ASSERT_EQ(GDALRasterIO(handle, GF_Write, 0, 0, width, height, values.data(), width, height,
                               GDT_Float64, 0, 0),
                  CE_None);
    }
}

Raster decodeWithGdal(const std::string& path, int col, int row, int width, int height) {
    registerGdal();
    Raster raster;
    Dataset dataset(GDALOpen(path.c_str(), GA_ReadOnly));
    EXPECT_NE(dataset, nullptr) << path;
    if (dataset == nullptr) {
        return raster;
    }
    // A size of 0 means the full raster size, so it goes with a start of 0 in that direction.
    raster.width = width != 0 ? width : GDALGetRasterXSize(dataset.get());
    raster.height = height != 0 ? height : GDALGetRasterYSize(dataset.get());
    raster.bands = GDALGetRasterCount(dataset.get());
    raster.values.resize(static_cast<std::size_t>(raster.width) * raster.height * raster.bands);
    // The null band list takes all bands and the zero spacings pack them one after the other, as
    // Raster::at expects. In a 4 x 3 raster, band 1, column 2, row 1 is at (1 * 3 + 1) * 4 + 2 =
    // 18.
    EXPECT_EQ(GDALDatasetRasterIO(dataset.get(), GF_Read, col, row, raster.width, raster.height,
                                  raster.values.data(), raster.width, raster.height, GDT_Float64,
                                  raster.bands, nullptr, 0, 0, 0),
              CE_None);
    return raster;
}

std::vector<std::array<int, 3>> gdalColorTable(const std::string& path) {
    registerGdal();
    std::vector<std::array<int, 3>> entries;
    Dataset dataset(GDALOpen(path.c_str(), GA_ReadOnly));
    EXPECT_NE(dataset, nullptr) << path;
    if (dataset == nullptr) {
        return entries;
    }
    GDALColorTableH table = GDALGetRasterColorTable(GDALGetRasterBand(dataset.get(), 1));
    EXPECT_NE(table, nullptr) << path;
    if (table == nullptr) {
        return entries;
    }
    // The table belongs to the dataset, so its entries are copied before that closes; the fourth
    // component, alpha, is left out.
    for (int i = 0; i < GDALGetColorEntryCount(table); ++i) {
        const GDALColorEntry* entry = GDALGetColorEntry(table, i);
        entries.push_back({entry->c1, entry->c2, entry->c3});
    }
    return entries;
}

} // namespace Zenvarlabs::gdalpixels
