// JPEG 2000 image segments (IC C8) written by GDAL's NITF driver: every band
// decodes equal to GDAL's own decode of the same file to TIFF, and the
// reader offers the codestream's reduced scales.
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "nitf/NITFReaderManager.h"
#include "nitf/NitfImageReader.h"
#include "nitf/NitfJp2Reader.h"
#include "support/ZVFileSpec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zenvarlabs;

TEST(NitfJp2Segment, PixelsEqualGdalDecode) {
    for (const char* tool : {"gdal_translate", "gdalinfo"}) {
        if (!zvTestHasProgram(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    struct Case {
        const char* name;
        int bands;
        const char* type;
        const char* options;
        // GDAL gives the codestream reduced resolutions (not for small tiles).
        bool reduced;
    };
    const Case cases[] = {
        {"gray", 1, "Byte", "", true},
        {"rgb", 3, "Byte", "", true},
        {"blocked", 3, "Byte", "-co BLOCKXSIZE=128 -co BLOCKYSIZE=128", false},
        {"wide", 1, "UInt16", "", true},
    };
    ZVTestTempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = folder.file(std::string(c.name) + ".tif");
        ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 300, 200, c.bands, c.type));
        const std::string nitf = folder.file(std::string(c.name) + ".ntf");
        const std::string oracle = folder.file(std::string(c.name) + "-gdal.tif");
        std::string output;
        ASSERT_EQ(zvTestRun("gdal_translate -q -of NITF -co IC=C8 " + std::string(c.options) + " " +
                                zvTestQuote(source) + " " + zvTestQuote(nitf),
                            &output),
                  0)
            << output;
        ASSERT_EQ(zvTestRun("gdal_translate -q -of GTiff " + zvTestQuote(nitf) + " " +
                                zvTestQuote(oracle),
                            &output),
                  0)
            << output;

        ZVIRef<NITFReaderManager> manager(NITFReaderManager::create());
        ASSERT_EQ(manager->initialize(ZVFileSpec(nitf.c_str(), ZVFileSpec::kNative), false), 0);
        ASSERT_EQ(manager->getImageSegment(1)->getCompression(), "C8");
        Nitf::ImageReader* made = nullptr;
        ASSERT_EQ(manager->createImageReader(&made, 1), 0);
        ZVIRef<Nitf::ImageReader> reader(made);
        ASSERT_NE(dynamic_cast<Nitf::Jp2SimpleReader*>(made), nullptr);
        ASSERT_EQ(reader->getWidth(), 300u);
        ASSERT_EQ(reader->getHeight(), 200u);
        ASSERT_EQ(reader->getPixelProps().getNumBands(), c.bands);
        EXPECT_EQ(reader->getMinMagnification() < 1.0, c.reduced);

        ZVISceneBuffer buffer(reader->getPixelProps(), 300, 200, nullptr);
        ASSERT_EQ(reader->read(ZVIScene(0, 0, 300, 200, 1.0), buffer), 0);
        for (int band = 0; band < c.bands; ++band) {
            std::vector<double> expected;
            ASSERT_TRUE(zvTestGdalReadBand(oracle, band + 1, 300, 200, &expected));
            EXPECT_EQ(zvTestBufferBand(buffer, static_cast<uint16_t>(band)), expected)
                << "band " << band;
        }
        if (!c.reduced) {
            continue;
        }
        // A half-scale read gives the codestream's reduced size.
        int32_t width = 0;
        int32_t height = 0;
        ASSERT_EQ(reader->getDimensionsAtMagnification(0.5, &width, &height), 0);
        EXPECT_EQ(width, 150);
        EXPECT_EQ(height, 100);
        ZVISceneBuffer half(reader->getPixelProps(), 150, 100, nullptr);
        EXPECT_EQ(reader->read(ZVIScene(0, 0, 150, 100, 0.5), half), 0);
    }
}
