// JPEG 2000 image segments (IC C8) written by GDAL's NITF driver: every band
// decodes equal to GDAL's own decode of the same file to TIFF, and the
// reader offers the codestream's reduced scales. A segment built here carries
// the JPEG 2000 data's metadata into the segment reader's.
#include "common/ZVTestClassicalBlockWriter.h"
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestJp2BoxWriter.h"
#include "common/ZVTestTempFolder.h"
#include "common/nitf/ZVTestNitfOpen.h"
#include "common/nitf/ZVTestNitfWriter.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "j2k/J2KImageReader.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataRecord.h"
#include "nitf/NITFReaderManager.h"
#include "nitf/NitfImageReader.h"
#include "nitf/NitfImageSegment.h"
#include "nitf/NitfJp2Reader.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// A JPEG 2000 image segment (IC C8) of the bytes, in one block.
ZVTestNitfImage c8Segment(const std::string& bytes, uint32_t cols, uint32_t rows) {
    ZVTestNitfImage image;
    image.cols = cols;
    image.rows = rows;
    image.nppbh = cols;
    image.nppbv = rows;
    image.ic = "C8";
    image.comrat = "N001";
    image.data = bytes;
    return image;
}

// A file of that one segment, opened.
std::unique_ptr<ZVTestNitfFile> openSegment(const ZVTestNitfImage& image) {
    ZVTestNitfWriter writer;
    writer.images.push_back(image);
    return zvTestNitfOpen(writer.build());
}

} // namespace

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
        ASSERT_EQ(manager->initialize(ZVFileSpec(nitf.c_str(), ZVFileSpec::kNative),
                                      ZVISideFileUse{.worldFile = false}),
                  0);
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

// A segment holding a codestream whose tile-parts are interleaved (the
// conformance codestream p0_10: four tiles, parts in the order T0p0 T1p0
// T2p0 T3p0 T0p1 T1p1 T3p1 T2p1 T2p2) decodes whole and at half scale to
// what opj_decompress gives.
TEST(NitfJp2Segment, InterleavedTilePartsDecode) {
    if (!zvTestHasProgram("opj_decompress")) {
        GTEST_SKIP() << "opj_decompress is not installed";
    }
    ZVTestTempFolder folder;
    const std::string codestream = std::string(ZV_TEST_DATA_DIR) + "/j2k/p0_10.j2k";
    ZVTestNitfImage image = c8Segment(ZVTestTempFolder::readFile(codestream), 64, 64);
    image.irep = "RGB";
    image.irepbands = {"R", "G", "B"};
    std::unique_ptr<ZVTestNitfFile> file = openSegment(image);
    ASSERT_EQ(file->status, 0);
    Nitf::ImageReader* made = nullptr;
    ASSERT_EQ(file->manager->createImageReader(&made, 1), 0);
    ZVIRef<Nitf::ImageReader> reader(made);
    ASSERT_NE(dynamic_cast<Nitf::Jp2SimpleReader*>(made), nullptr);
    for (int level : {0, 1}) {
        SCOPED_TRACE(level);
        const std::string oracle = folder.file("oracle" + std::to_string(level) + ".tif");
        std::string output;
        ASSERT_EQ(zvTestRun("opj_decompress -i " + zvTestQuote(codestream) + " -o " +
                                zvTestQuote(oracle) + " -r " + std::to_string(level),
                            &output),
                  0)
            << output;
        const int size = 64 >> level;
        ZVISceneBuffer buffer(reader->getPixelProps(), size, size, nullptr);
        ASSERT_EQ(reader->read(ZVIScene(0, 0, size, size, 1.0 / (1 << level)), buffer), 0)
            << zvStatusMessage(50905);
        for (int band = 0; band < 3; ++band) {
            std::vector<double> expected;
            ASSERT_TRUE(zvTestGdalReadBand(oracle, band + 1, size, size, &expected));
            EXPECT_EQ(zvTestBufferBand(buffer, static_cast<uint16_t>(band)), expected)
                << "band " << band;
        }
    }
}

// The JPEG 2000 data's own metadata (here a classical block in its UUID box
// and an ICC profile in its colour box) becomes the segment reader's, every
// record under the segment's prefix with its type, shape and values.
TEST(NitfJp2Segment, InnerMetadataUnderTheSegmentPrefix) {
    if (!zvTestHasProgram("opj_compress")) {
        GTEST_SKIP() << "opj_compress is not installed";
    }
    ZVTestTempFolder folder;
    std::string pgm = "P5\n40 30\n255\n";
    for (int i = 0; i < 40 * 30; ++i) {
        pgm += char((i * 7) % 256);
    }
    ZVTestTempFolder::writeFile(folder.file("g.pgm"), pgm);
    std::string output;
    ASSERT_EQ(zvTestRun("opj_compress -i " + zvTestQuote(folder.file("g.pgm")) + " -o " +
                            zvTestQuote(folder.file("g.j2k")) + " -n 3",
                        &output),
              0)
        << output;
    ZVTestClassicalBlockWriter block;
    block.header("IMAGE::DESCRIPTION", ZVTestClassicalBlockWriter::kAscii, 1).text("from a box");
    block.header("", 0, 0);
    // A made-up grey profile: its size and colour-space fields.
    std::string icc(128, '\0');
    icc.replace(0, 4, ZVTestJp2::be32(128));
    icc.replace(16, 4, "GRAY");
    ZVTestJp2BoxWriter jp2(ZVTestTempFolder::readFile(folder.file("g.j2k")));
    jp2.addUUID(ZVTestJp2::kClassicalUuid, std::string(block.bytes().begin(), block.bytes().end()))
        .setIccProfile(icc);

    std::unique_ptr<ZVTestNitfFile> file = openSegment(c8Segment(jp2.bytes(), 40, 30));
    ASSERT_EQ(file->status, 0);
    Nitf::ImageReader* made = nullptr;
    ASSERT_EQ(file->manager->createImageReader(&made, 1), 0);
    ZVIRef<Nitf::ImageReader> reader(made);
    auto* jp2Reader = dynamic_cast<Nitf::Jp2SimpleReader*>(made);
    ASSERT_NE(jp2Reader, nullptr);

    EXPECT_EQ(zvTestNitfText(reader->getMetadata(), "NITF::IM001::IMAGE::DESCRIPTION"),
              "from a box");
    const ZVIMetadataDatabase* inner = jp2Reader->getInner()->getMetadata();
    ASSERT_NE(inner, nullptr);
    ASSERT_GE(inner->getRecordCount(), 3u);
    for (uint32_t i = 0; i < inner->getRecordCount(); ++i) {
        const ZVIMetadataRecord* from = nullptr;
        ASSERT_EQ(inner->getRecordByIndex(i, &from), 0);
        const std::string name = std::string("NITF::IM001::") + from->getTagName();
        const ZVIMetadataRecord* to = nullptr;
        ASSERT_EQ(reader->getMetadata()->getRecord(name.c_str(), &to), 0) << name;
        EXPECT_EQ(to->getValueType(), from->getValueType()) << name;
        ASSERT_EQ(to->getNumDims(), from->getNumDims()) << name;
        EXPECT_TRUE(
            std::equal(from->getDims(), from->getDims() + from->getNumDims(), to->getDims()))
            << name;
        ASSERT_EQ(to->getDataSize(), from->getDataSize()) << name;
        if (from->getValueType() == ZVI_MD_ASCII) {
            const auto* a = static_cast<const char* const*>(from->getArrayData(nullptr, nullptr));
            const auto* b = static_cast<const char* const*>(to->getArrayData(nullptr, nullptr));
            for (uint32_t e = 0; e < from->getElementCount(); ++e) {
                EXPECT_STREQ(a[e], b[e]) << name;
            }
        } else if (from->getDataSize() > 0) {
            EXPECT_EQ(std::memcmp(from->getArrayData(nullptr, nullptr),
                                  to->getArrayData(nullptr, nullptr), from->getDataSize()),
                      0)
                << name;
        }
    }
    const ZVIMetadataRecord* profile = nullptr;
    ASSERT_EQ(reader->getMetadata()->getRecord("NITF::IM001::ICC::Profile", &profile), 0);
    EXPECT_EQ(profile->getDataSize(), icc.size());
    // The segment's own records stay as they were.
    EXPECT_EQ(zvTestNitfText(reader->getMetadata(), "NITF::IM001::IID1").substr(0, 9), "IMAGE0001");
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
    ASSERT_EQ(manager->initialize(ZVFileSpec(nitf.c_str(), ZVFileSpec::kNative),
                                  ZVISideFileUse{.worldFile = false}),
              0);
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
