#include "TIFFReaderFixtures.h"

#include "common/ZVTestStageTools.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"

#include "common/ZVTestSanitizers.h"

#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>
#include <tiffio.h>

#if defined(ZV_TEST_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace Zenvarlabs::tifftest {

namespace {

struct DatasetCloser {
    void operator()(void* dataset) const {
        if (dataset != nullptr) {
            GDALClose(dataset);
        }
    }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

void registerGdal() {
    static const bool registered = [] {
        GDALAllRegister();
        return true;
    }();
    (void)registered;
}

double sampleAsDouble(const ZVISceneBuffer& buffer, uint32_t col, uint32_t row, uint16_t band) {
    ZVISample sample = buffer.getPixelProps().getSample(band);
    sample.setValueRaw(buffer.getSampleAddress(col, row, band));
    return sample.getValueAsDouble();
}

} // namespace

bool toolsAvailable() {
    return run("command -v gdal_translate && command -v tiffset && command -v tiffcp") == 0;
}

int run(const std::string& command, std::string* output) {
    std::string text;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::array<char, 512> chunk{};
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) {
        text += chunk.data();
    }
    const int status = ::pclose(pipe);
    if (output != nullptr) {
        *output = text;
    }
    return status;
}

std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

double patternValue(GDALDataType type, double maxValue, int band, int col, int row) {
    const uint32_t hash =
        (static_cast<uint32_t>(col) * 7919u + static_cast<uint32_t>(row) * 104729u +
         static_cast<uint32_t>(band) * 1299709u) *
        2654435761u;
    const uint32_t mixed = hash ^ (hash >> 15);
    switch (type) {
    case GDT_Float32:
    case GDT_Float64:
        return (static_cast<double>(mixed % 20001u) - 10000.0) / 7.0;
    case GDT_Int16:
    case GDT_Int32:
        return static_cast<double>(mixed % (static_cast<uint32_t>(maxValue) + 1)) - maxValue / 2;
    default:
        // Corners of the range appear too, so inversions and packing are
        // checked at both ends.
        if ((col + row) % 11 == 0) {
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

void editTiff(const std::string& path, const std::function<void(TIFF*)>& edit) {
#if defined(ZV_TEST_ASAN)
    // libtiff 4.5 leaks a few bytes of its field tables when a custom (Exif)
    // directory is written and the main directory re-read in place. This is
    // fixture making, not the code under test, so its allocations are not
    // tracked.
    __lsan::ScopedDisabler notTracked;
#endif
    TIFF* tiff = TIFFOpen(path.c_str(), "r+");
    ASSERT_NE(tiff, nullptr) << path;
    edit(tiff);
    EXPECT_EQ(TIFFRewriteDirectory(tiff), 1);
    TIFFClose(tiff);
}

namespace {

// Calls patch on the 12 bytes of the entry with that tag in the first
// directory of a classic little-endian TIFF and writes the file back.
void patchEntry(const std::string& path, uint16_t tag, const std::function<void(char*)>& patch) {
    std::string bytes = ZVTestTempFolder::readFile(path);
    ASSERT_GE(bytes.size(), 8u);
    ASSERT_EQ(bytes.substr(0, 4), std::string("II*\0", 4));
    uint32_t directory = 0;
    std::memcpy(&directory, bytes.data() + 4, 4);
    ASSERT_LE(directory + 2u, bytes.size());
    uint16_t count = 0;
    std::memcpy(&count, bytes.data() + directory, 2);
    for (uint16_t i = 0; i < count; ++i) {
        const std::size_t entry = directory + 2u + 12u * i;
        ASSERT_LE(entry + 12, bytes.size());
        uint16_t entryTag = 0;
        std::memcpy(&entryTag, bytes.data() + entry, 2);
        if (entryTag == tag) {
            patch(bytes.data() + entry);
            ZVTestTempFolder::writeFile(path, bytes);
            return;
        }
    }
    FAIL() << "no entry " << tag << " in " << path;
}

} // namespace

void patchShortEntry(const std::string& path, uint16_t tag, uint16_t value) {
    patchEntry(path, tag, [value](char* entry) { std::memcpy(entry + 8, &value, 2); });
}

void renameEntry(const std::string& path, uint16_t tag, uint16_t newTag) {
    patchEntry(path, tag, [newTag](char* entry) { std::memcpy(entry, &newTag, 2); });
}

Raster decodeWithGdal(const std::string& path, int col, int row, int width, int height) {
    registerGdal();
    Raster raster;
    Dataset dataset(GDALOpen(path.c_str(), GA_ReadOnly));
    EXPECT_NE(dataset, nullptr) << path;
    if (dataset == nullptr) {
        return raster;
    }
    raster.width = width != 0 ? width : GDALGetRasterXSize(dataset.get());
    raster.height = height != 0 ? height : GDALGetRasterYSize(dataset.get());
    raster.bands = GDALGetRasterCount(dataset.get());
    raster.values.resize(static_cast<std::size_t>(raster.width) * raster.height * raster.bands);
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
    for (int i = 0; i < GDALGetColorEntryCount(table); ++i) {
        const GDALColorEntry* entry = GDALGetColorEntry(table, i);
        entries.push_back({entry->c1, entry->c2, entry->c3});
    }
    return entries;
}

Raster readScene(ZVIImageStage& stage, const ZVIScene& scene, ZVStatus* status,
                 const std::vector<uint16_t>& bands) {
    Raster raster;
    const ZVIPixel& own = stage.getPixelProps();
    const ZVIPixel props = bands.empty()
                               ? ZVIPixel(own)
                               : ZVIPixel(own, bands.data(), static_cast<uint16_t>(bands.size()));
    raster.width = scene.getNumCols();
    raster.height = scene.getNumRows();
    raster.bands = props.getNumBands();
    raster.values.assign(static_cast<std::size_t>(raster.width) * raster.height * raster.bands,
                         0.0);
    ZVISceneBuffer whole(props, static_cast<uint32_t>(raster.width),
                         static_cast<uint32_t>(raster.height), nullptr);

    *status = zvTestReadStrips(stage, props, scene, &whole);
    for (int band = 0; band < raster.bands; ++band) {
        for (int row = 0; row < raster.height; ++row) {
            for (int col = 0; col < raster.width; ++col) {
                raster.at(band, col, row) = sampleAsDouble(whole, col, row, band);
            }
        }
    }
    return raster;
}

} // namespace Zenvarlabs::tifftest
