/*
 * Patches directory entries of small TIFF files in place and reads scenes from a stage into plain
 * rasters of doubles. Both patch functions go through one search of the first directory, which
 * hands the matching 12-byte entry to a callback and writes the whole file back. The scene reader
 * collects all strips in one buffer before it converts the samples, so tests can compare them with
 * GDAL's values whatever the sample type.
 */
#include "TIFFReaderFixtures.h"

#include "common/ZVTestStageTools.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"

#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

namespace Zenvarlabs::tifftest {

namespace {

double sampleAsDouble(const ZVISceneBuffer& buffer, uint32_t col, uint32_t row, uint16_t band) {
    // The sample is a copy that knows the band's data type, so the raw bytes at the address are
    // interpreted by that type.
    ZVISample sample = buffer.getPixelProps().getSample(band);
    sample.setValueRaw(buffer.getSampleAddress(col, row, band));
    return sample.getValueAsDouble();
}

} // namespace

bool toolsAvailable() {
    return zvTestHasProgram("gdal_translate") && zvTestHasProgram("tiffset") &&
           zvTestHasProgram("tiffcp");
}

namespace {

// Calls patch on the 12 bytes of the entry with that tag in the first
// directory of a classic little-endian TIFF and writes the file back.
void patchEntry(const std::string& path, uint16_t tag, const std::function<void(char*)>& patch) {
    std::string bytes = ZVTestTempFolder::readFile(path);
    ASSERT_GE(bytes.size(), 8u);
    // The length is given because the literal holds a zero byte, at which a plain conversion would
    // stop.
    ASSERT_EQ(bytes.substr(0, 4), std::string("II*\0", 4));
    uint32_t directory = 0;
    std::memcpy(&directory, bytes.data() + 4, 4);
    ASSERT_LE(directory + 2u, bytes.size());
    uint16_t count = 0;
    std::memcpy(&count, bytes.data() + directory, 2);
    for (uint16_t i = 0; i < count; ++i) {
        // Entries follow the 2-byte count, 12 bytes each: with the directory at 8, entry 2 starts
        // at 8 + 2 + 24 = 34.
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
    // An entry holds tag (2 bytes), type (2) and count (4), so the value starts at byte 8; a
    // single SHORT fills the first two of its four bytes.
    patchEntry(path, tag, [value](char* entry) { std::memcpy(entry + 8, &value, 2); });
}

void renameEntry(const std::string& path, uint16_t tag, uint16_t newTag) {
    patchEntry(path, tag, [newTag](char* entry) { std::memcpy(entry, &newTag, 2); });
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
    // The copy runs after a failed read too, so callers must check *status before they use the
    // values.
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
