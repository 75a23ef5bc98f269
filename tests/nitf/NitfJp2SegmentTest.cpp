// JPEG 2000 image segments (IC C8) written by GDAL's NITF driver: every band
// decodes equal to GDAL's own decode of the same file to TIFF, and the
// reader offers the codestream's reduced scales.
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestTempFolder.h"
#include "common/nitf/ZVTestNitfWriter.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "nitf/NITFReaderManager.h"
#include "nitf/NitfImageReader.h"
#include "nitf/NitfImageSegment.h"
#include "nitf/NitfJp2Reader.h"
#include "support/ZVFileSpec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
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

// A masked JPEG 2000 segment (IC "M8"; GDAL writes none): the mask table
// before the codestream, with a pad pixel code and the offsets of the 2 x 2
// blocks, is skipped through IMDATOFF; the reader the manager picks decodes
// the lossless tiled codestream to the source's pixels, and the pad code is
// its no-data pixel.
TEST(NitfJp2Segment, MaskedSegmentReadsThrough) {
    if (!zvTestHasProgram("gdal_translate")) {
        GTEST_SKIP() << "gdal_translate is not installed";
    }
    ZVTestTempFolder folder;
    const std::string source = folder.file("source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 64, 48, 1, "Byte"));
    const std::string j2k = folder.file("tiled.j2k");
    std::string output;
    ASSERT_EQ(zvTestRun("gdal_translate -q -of JP2OpenJPEG -co CODEC=J2K -co REVERSIBLE=YES "
                        "-co QUALITY=100 -co BLOCKXSIZE=32 -co BLOCKYSIZE=32 " +
                            zvTestQuote(source) + " " + zvTestQuote(j2k),
                        &output),
              0)
        << output;
    std::ifstream in(j2k, std::ios::binary);
    const std::string codestream((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(codestream.size(), 100u);

    // Block offsets into the codestream: the first block at 0, the others
    // anywhere inside it (the codestream places its tiles itself).
    const std::vector<uint32_t> offsets = {0, 10, 20, 30};
    const std::string pad("\x00\xFE", 2);
    const auto tableBytes =
        static_cast<uint32_t>(zvTestNitfMaskTable(0, 16, pad, offsets, {}).size());
    ZVTestNitfImage image;
    image.ic = "M8";
    image.comrat = "N001";
    image.cols = 64;
    image.rows = 48;
    image.nppbh = 32;
    image.nppbv = 32;
    image.nbpr = 2;
    image.nbpc = 2;
    image.data = zvTestNitfMaskTable(tableBytes, 16, pad, offsets, {}) + codestream;
    ZVTestNitfWriter writer;
    writer.images.push_back(image);
    const std::string nitf = folder.file("masked.ntf");
    ASSERT_TRUE(writer.writeFile(nitf));

    ZVIRef<NITFReaderManager> manager(NITFReaderManager::create());
    ASSERT_EQ(manager->initialize(ZVFileSpec(nitf.c_str(), ZVFileSpec::kNative), false), 0);
    const Nitf::ImageSegment* segment = manager->getImageSegment(1);
    ASSERT_NE(segment, nullptr);
    EXPECT_TRUE(segment->isMasked());
    EXPECT_EQ(segment->getDataOffsetInSegment(), tableBytes);
    Nitf::ImageReader* made = nullptr;
    ASSERT_EQ(manager->createImageReader(&made, 1), 0);
    ZVIRef<Nitf::ImageReader> reader(made);
    ASSERT_NE(dynamic_cast<Nitf::Jp2SimpleReader*>(made), nullptr);
    ASSERT_NE(reader->getNoDataPixel(), nullptr);
    EXPECT_EQ(reader->getNoDataPixel()->getSampleUInt8(0), 0xFE);

    ZVISceneBuffer buffer(reader->getPixelProps(), 64, 48, nullptr);
    ASSERT_EQ(reader->read(ZVIScene(0, 0, 64, 48, 1.0), buffer), 0);
    std::vector<double> expected;
    ASSERT_TRUE(zvTestGdalReadBand(source, 1, 64, 48, &expected));
    EXPECT_EQ(zvTestBufferBand(buffer, 0), expected);
}
