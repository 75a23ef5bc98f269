// JPEG segments in band-interleaved blocks (IMODE "B") of several bands that
// hold one single-component stream per band, band after band: blocked, one
// block, masked with an absent block; each band equals GDAL's decoding of its
// own stream, also with stray bytes between a stream's header markers.
// Streams missing from a block are refused with 51222, a stream whose stray
// bytes lost it a table with libjpeg's warning (7252).
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestJpegMarkers.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "common/nitf/ZVTestNitfOpen.h"
#include "common/nitf/ZVTestNitfWriter.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "nitf/NITFReaderManager.h"
#include "nitf/NitfBlockReader.h"
#include "nitf/NitfImageReader.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace Zenvarlabs;
using namespace Zenvarlabs::Nitf;

namespace {

constexpr int kBlock = 8;

class NitfJpegBandStreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvTestHasProgram("gdal_translate")) {
            GTEST_SKIP() << "gdal_translate is not installed";
        }
        source_ = folder_.file("source.tif");
        ASSERT_TRUE(zvTestMakePatternGeoTiff(source_, 2 * kBlock, 2 * kBlock, 4, "Byte"));
    }

    // The grey JPEG stream of one band of one block, and GDAL's decoding of
    // it (row by row).
    std::string stream(int band, int blockRow, int blockCol, std::vector<double>* decoded) {
        // Each stream is made (and decoded) once for all the cases.
        const auto key = std::make_tuple(band, blockRow, blockCol);
        if (auto made = streams_.find(key); made != streams_.end()) {
            *decoded = made->second.second;
            return made->second.first;
        }
        const std::string name = "b" + std::to_string(band) + "-" + std::to_string(blockRow) + "-" +
                                 std::to_string(blockCol) + ".jpg";
        const std::string path = folder_.file(name);
        std::string output;
        EXPECT_EQ(0, zvTestRun("gdal_translate -q -of JPEG -b " + std::to_string(band + 1) +
                                   " -srcwin " + std::to_string(blockCol * kBlock) + " " +
                                   std::to_string(blockRow * kBlock) + " " +
                                   std::to_string(kBlock) + " " + std::to_string(kBlock) + " " +
                                   zvTestQuote(source_) + " " + zvTestQuote(path),
                               &output))
            << output;
        EXPECT_TRUE(zvTestGdalReadBand(path, 1, kBlock, kBlock, decoded));
        std::ifstream in(path, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        streams_[key] = {bytes, *decoded};
        return bytes;
    }

    ZVTestTempFolder folder_;
    std::string source_;
    std::map<std::tuple<int, int, int>, std::pair<std::string, std::vector<double>>> streams_;
};

ZVTestNitfImage bandStreamImage(int bands, int blocksPerSide, const std::string& ic) {
    ZVTestNitfImage image;
    image.ic = ic;
    image.comrat = "00.0";
    image.imode = "B";
    image.cols = image.rows = static_cast<uint32_t>(blocksPerSide * kBlock);
    image.nppbh = image.nppbv = kBlock;
    image.nbpr = image.nbpc = static_cast<uint32_t>(blocksPerSide);
    image.irep = bands == 3 ? "RGB" : "MULTI";
    image.irepbands = bands == 3 ? std::vector<std::string>{"R", "G", "B"}
                                 : std::vector<std::string>(static_cast<std::size_t>(bands), "");
    return image;
}

} // namespace

TEST_F(NitfJpegBandStreamsTest, EachBandIsItsOwnStream) {
    struct Case {
        const char* name;
        int bands;
        int blocksPerSide;
        bool masked;
        // Stray bytes in front of each stream's quantisation table, which
        // libjpeg only warns about: the segment reads as without them.
        std::string junk = {};
    };
    const std::string zeros(4, '\0');
    const Case cases[] = {
        {"two bands, 2 x 2 blocks", 2, 2, false},
        {"RGB, 2 x 2 blocks", 3, 2, false},
        {"four bands, one block", 4, 1, false},
        {"masked, block 1 absent", 3, 2, true},
        {"junk between header markers, one block", 2, 1, false, zeros},
        {"junk between header markers, 2 x 2 blocks", 2, 2, false, zeros},
        // 0xFF 0x00 is no marker: libjpeg passes over it as stray bytes.
        {"junk with a stuffed zero, 2 x 2 blocks", 2, 2, false, std::string("\x12\xFF\x00\x34", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int blocks = c.blocksPerSide * c.blocksPerSide;
        // expected[band][y * width + x]; an absent block takes the file's
        // background colour (FBKGC 5, 6, 7 below; the masked case is RGB).
        const int width = c.blocksPerSide * kBlock;
        std::vector<std::vector<double>> expected;
        for (int band = 0; band < c.bands; ++band) {
            expected.emplace_back(static_cast<std::size_t>(width * width),
                                  c.masked ? 5.0 + band : 0.0);
        }
        std::string data;
        std::vector<uint32_t> offsets;
        for (int block = 0; block < blocks; ++block) {
            const int row = block / c.blocksPerSide;
            const int col = block % c.blocksPerSide;
            if (c.masked && block == 1) {
                offsets.push_back(0xFFFFFFFFu);
                continue;
            }
            offsets.push_back(static_cast<uint32_t>(data.size()));
            for (int band = 0; band < c.bands; ++band) {
                std::vector<double> decoded;
                const std::string bytes = stream(band, row, col, &decoded);
                data += c.junk.empty() ? bytes : zvTestJpegInsertBefore(bytes, 0xDB, c.junk);
                ASSERT_EQ(static_cast<std::size_t>(kBlock * kBlock), decoded.size());
                for (int y = 0; y < kBlock; ++y) {
                    for (int x = 0; x < kBlock; ++x) {
                        expected[static_cast<std::size_t>(band)][static_cast<std::size_t>(
                            (row * kBlock + y) * width + col * kBlock + x)] =
                            decoded[static_cast<std::size_t>(y * kBlock + x)];
                    }
                }
            }
        }
        ZVTestNitfImage image = bandStreamImage(c.bands, c.blocksPerSide, c.masked ? "M3" : "C3");
        if (c.masked) {
            const auto tableBytes =
                static_cast<uint32_t>(zvTestNitfMaskTable(0, 0, "", offsets, {}).size());
            data = zvTestNitfMaskTable(tableBytes, 0, "", offsets, {}) + data;
        }
        image.data = data;
        ZVTestNitfWriter writer;
        writer.images.push_back(image);
        writer.overrides["FBKGC"] = "\x05\x06\x07";
        auto file = zvTestNitfOpen(writer.build());
        ASSERT_EQ(0, file->status);
        Nitf::ImageReader* made = nullptr;
        ASSERT_EQ(0, file->manager->createImageReader(&made, 1));
        ZVIRef<Nitf::ImageReader> reader(made);
        EXPECT_NE(nullptr, dynamic_cast<BlockReader*>(made));
        EXPECT_EQ(static_cast<uint32_t>(c.bands),
                  file->manager->getImageSegment(1)->getJpegStreamsPerBlock());
        std::unique_ptr<ZVISceneBuffer> whole;
        const ZVStatus status = zvTestNitfReadAll(*reader, reader->getPixelProps(), 5, &whole);
        ASSERT_EQ(0, status) << zvStatusMessage(status);
        for (int band = 0; band < c.bands; ++band) {
            EXPECT_EQ(expected[static_cast<std::size_t>(band)],
                      zvTestBufferBand(*whole, static_cast<uint16_t>(band)))
                << "band " << band;
        }
    }
}

// A block with fewer streams than bands: the marker scan of a blocked
// segment runs out of data when the reader is made; a single or masked block
// fails when it is read.
TEST_F(NitfJpegBandStreamsTest, MissingBandStreamsAreRefused) {
    std::vector<double> decoded;
    const std::string a = stream(0, 0, 0, &decoded);
    const std::string b = stream(1, 0, 0, &decoded);
    struct Case {
        const char* name;
        const char* ic;
        uint32_t blocksPerSide;
        std::string data;
        int32_t openStatus;
        int32_t readStatus;
    };
    // Three bands: every block needs three streams.
    const std::vector<uint32_t> offsets = {0};
    const auto tableBytes =
        static_cast<uint32_t>(zvTestNitfMaskTable(0, 0, "", offsets, {}).size());
    std::string elevenStreams;
    for (int i = 0; i < 11; ++i) {
        elevenStreams += i % 2 == 0 ? a : b;
    }
    const Case cases[] = {
        {"blocked, one stream short", "C3", 2, elevenStreams, ZVI_STS_NITF_JpegParse, 0},
        {"one block, one stream short", "C3", 1, a + b, 0, ZVI_STS_NITF_JpegParse},
        {"masked, one stream short", "M3", 1,
         zvTestNitfMaskTable(tableBytes, 0, "", offsets, {}) + a + b, 0, ZVI_STS_NITF_JpegParse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestNitfImage image = bandStreamImage(3, static_cast<int>(c.blocksPerSide), c.ic);
        image.data = c.data;
        ZVTestNitfWriter writer;
        writer.images.push_back(image);
        auto file = zvTestNitfOpen(writer.build());
        ASSERT_EQ(0, file->status);
        Nitf::ImageReader* made = nullptr;
        ASSERT_EQ(c.openStatus, file->manager->createImageReader(&made, 1));
        ZVIRef<Nitf::ImageReader> reader(made);
        if (c.openStatus != 0) {
            continue;
        }
        std::unique_ptr<ZVISceneBuffer> whole;
        EXPECT_EQ(c.readStatus, zvTestNitfReadAll(*reader, reader->getPixelProps(), 5, &whole));
    }
}

// A band stream whose first Huffman table segment lost its start to the
// segment in front of it (whose length runs over the table's marker) is
// refused with libjpeg's warning about the stray bytes it left, in a
// single block as in a blocked segment; its neighbours' stray-byte-free
// streams change nothing.
TEST_F(NitfJpegBandStreamsTest, AStreamThatLostATableIsRefused) {
    for (int blocksPerSide : {1, 2}) {
        SCOPED_TRACE(blocksPerSide);
        std::string data;
        for (int block = 0; block < blocksPerSide * blocksPerSide; ++block) {
            for (int band = 0; band < 2; ++band) {
                std::vector<double> decoded;
                const std::string bytes =
                    stream(band, block / blocksPerSide, block % blocksPerSide, &decoded);
                data += block == 0 && band == 1 ? zvTestJpegSwallowSegment(bytes, 0xC4) : bytes;
            }
        }
        ZVTestNitfImage image = bandStreamImage(2, blocksPerSide, "C3");
        image.data = data;
        ZVTestNitfWriter writer;
        writer.images.push_back(image);
        auto file = zvTestNitfOpen(writer.build());
        ASSERT_EQ(0, file->status);
        Nitf::ImageReader* made = nullptr;
        ASSERT_EQ(0, file->manager->createImageReader(&made, 1));
        ZVIRef<Nitf::ImageReader> reader(made);
        EXPECT_EQ(2u, file->manager->getImageSegment(1)->getJpegStreamsPerBlock());
        std::unique_ptr<ZVISceneBuffer> whole;
        const ZVStatus status = zvTestNitfReadAll(*reader, reader->getPixelProps(), 5, &whole);
        EXPECT_EQ(ZVI_STS_JPEG_LibraryError, status);
        const std::string message = zvStatusMessage(status);
        EXPECT_NE(message.find("extraneous bytes before marker 0xc4"), std::string::npos)
            << message;
    }
}
