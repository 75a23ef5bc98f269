// Fixtures of the TIFF reader tests: pattern images written through GDAL,
// variants made from them with the GDAL and libtiff command-line tools, and
// the pixels GDAL itself decodes from a file, to compare with the reader's.
#pragma once

#include "common/ZVTestGdalPixels.h"
#include "common/ZVTestShell.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "formats/tiff/TIFFXImageReader.h"

#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <gdal.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs::tifftest {

using gdalpixels::decodeWithGdal;
using gdalpixels::gdalColorTable;
using gdalpixels::patternValue;
using gdalpixels::Raster;
using gdalpixels::writePatternSource;

// True when gdal_translate, tiffset and tiffcp can be run.
bool toolsAvailable();

// Replaces the value of a SHORT entry of the first directory of a classic
// little-endian TIFF in place (values libtiff refuses to write).
void patchShortEntry(const std::string& path, uint16_t tag, uint16_t value);
// Gives an entry of that file another tag number, so that readers miss it.
void renameEntry(const std::string& path, uint16_t tag, uint16_t newTag);

// The scene read through the stage protocol strip by strip with the stage's
// own strip height, into a buffer of the stage's properties (or of the listed
// image bands, in that order). *status gets the first failure.
Raster readScene(ZVIImageStage& stage, const ZVIScene& scene, ZVStatus* status,
                 const std::vector<uint16_t>& bands = {});

constexpr int kWidth = 37;
constexpr int kHeight = 23;

// A folder with the pattern source and the variants made from it.
class TIFFReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tifftest::toolsAvailable()) {
            GTEST_SKIP() << "gdal_translate, tiffset or tiffcp is not installed";
        }
    }

    std::string source(GDALDataType type, int bands, double maxValue) {
        const std::string path = folder_.file("source-" + std::to_string(sourceCount_++) + ".tif");
        tifftest::writePatternSource(path, kWidth, kHeight, bands, type, maxValue);
        return path;
    }

    // gdal_translate of the source with the options into a new file.
    std::string translate(const std::string& from, const std::string& options,
                          const std::string& name) {
        const std::string to = folder_.file(name);
        zvTestShellChecked("gdal_translate -q " + options + " " + zvTestQuote(from) + " " +
                           zvTestQuote(to));
        return to;
    }

    // A file of the case's pattern source (sample type, bands, range)
    // translated with its options into <its name>.tif.
    template <typename Case>
    std::string caseFile(const Case& c) {
        return translate(source(c.type, c.bands, c.maxValue), c.options,
                         std::string(c.name) + ".tif");
    }

    // A copy of the file under a new name in the folder.
    std::string copy(const std::string& from, const std::string& name) {
        const std::string to = folder_.file(name);
        ZVTestTempFolder::writeFile(to, ZVTestTempFolder::readFile(from));
        return to;
    }

    ZVIRef<TIFFXImageReader> open(const std::string& path, bool useWorldFile = false) {
        ZVIRef<TIFFXImageReader> reader(TIFFXImageReader::create());
        EXPECT_TRUE(reader);
        const ZVStatus status = reader->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8),
                                                   ZVISideFileUse{.worldFile = useWorldFile});
        EXPECT_EQ(status, 0) << zvStatusMessage(status);
        return reader;
    }

    ZVStatus openStatus(TIFFXImageReader& reader, const std::string& path) {
        return reader.initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false});
    }

    ZVTestTempFolder folder_;
    int sourceCount_ = 0;
};

inline ZVIScene wholeScene(const ZVIImage& image) {
    return ZVIScene(0, 0, image.getWidth(), image.getHeight(), 1.0);
}

// The reader's pixels must be GDAL's times the scale (1-bit samples arrive
// as 0 and 255 where GDAL gives 0 and 1).
inline void expectSamePixels(const Raster& actual, const Raster& expected, double scale,
                             double tolerance = 0.0) {
    ASSERT_EQ(actual.bands, expected.bands);
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    int mismatches = 0;
    for (int band = 0; band < actual.bands; ++band) {
        for (int row = 0; row < actual.height; ++row) {
            for (int col = 0; col < actual.width; ++col) {
                const double want = expected.at(band, col, row) * scale;
                const double got = actual.at(band, col, row);
                if (std::fabs(want - got) > tolerance && mismatches++ < 5) {
                    ADD_FAILURE() << "band " << band << " col " << col << " row " << row << ": got "
                                  << got << ", want " << want;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace Zenvarlabs::tifftest
