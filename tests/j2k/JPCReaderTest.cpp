// The codestream reader against OpenJPEG's own tools: fixtures are made by
// opj_compress from sources written here, and reduced scales, regions and
// layer counts are compared with what opj_decompress writes.
#include "j2k/JPCReader.h"
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestHeap.h"
#include "common/ZVTestJ2KCodestream.h"
#include "common/ZVTestJ2KRewrite.h"
#include "common/ZVTestJp2BoxWriter.h"
#include "common/ZVTestJp2HeaderEdit.h"
#include "common/ZVTestProcess.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIPixel.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Zenvarlabs {
namespace {

// Samples band-interleaved by pixel, row by row.
struct Raster {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bands = 0;
    std::vector<int32_t> samples;
    int32_t at(uint32_t x, uint32_t y, uint32_t b) const {
        return samples[(std::size_t(y) * width + x) * bands + b];
    }
};

// A pattern with structure at every scale, within [low, low + 2^bits).
Raster makePattern(uint32_t width, uint32_t height, uint32_t bands, uint32_t bits, bool isSigned) {
    Raster r{width, height, bands, {}};
    const int64_t range = int64_t(1) << bits;
    const int64_t low = isSigned ? -(range / 2) : 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (uint32_t b = 0; b < bands; ++b) {
                const int64_t v = (int64_t(x) * 37 + int64_t(y) * 11 + (x ^ y) * 5 + b * 97 +
                                   ((x / 8 + y / 8) % 2) * (range / 3)) %
                                  range;
                r.samples.push_back(static_cast<int32_t>(low + v));
            }
        }
    }
    return r;
}

// A four-band PAM (opj_compress writes it as four plain components).
void writePam(const std::string& path, const Raster& r) {
    std::ostringstream out;
    out << "P7\nWIDTH " << r.width << "\nHEIGHT " << r.height
        << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    std::string bytes = out.str();
    for (int32_t v : r.samples) {
        bytes.push_back(char(v & 0xFF));
    }
    ZVTestTempFolder::writeFile(path, bytes);
}

// PGM (one band) or PPM (three), maxval 2^bits - 1, 16-bit samples big-endian.
void writePnm(const std::string& path, const Raster& r, uint32_t bits) {
    std::ostringstream out;
    out << (r.bands == 1 ? "P5" : "P6") << "\n"
        << r.width << " " << r.height << "\n"
        << ((1u << bits) - 1) << "\n";
    std::string bytes = out.str();
    for (int32_t v : r.samples) {
        if (bits > 8) {
            bytes.push_back(char((v >> 8) & 0xFF));
        }
        bytes.push_back(char(v & 0xFF));
    }
    ZVTestTempFolder::writeFile(path, bytes);
}

// Headerless big-endian samples for opj_compress's -F (signed data).
void writeRaw(const std::string& path, const Raster& r, uint32_t bits) {
    std::string bytes;
    for (uint32_t b = 0; b < r.bands; ++b) {
        for (uint32_t y = 0; y < r.height; ++y) {
            for (uint32_t x = 0; x < r.width; ++x) {
                const int32_t v = r.at(x, y, b);
                if (bits > 8) {
                    bytes.push_back(char((v >> 8) & 0xFF));
                }
                bytes.push_back(char(v & 0xFF));
            }
        }
    }
    ZVTestTempFolder::writeFile(path, bytes);
}

// Reads a binary PGM/PPM as opj_decompress writes it.
Raster readPnm(const std::string& path) {
    const std::string bytes = ZVTestTempFolder::readFile(path);
    std::istringstream in(bytes);
    std::string magic;
    Raster r;
    uint32_t maxval = 0;
    // Header fields, skipping comment lines.
    auto field = [&in]() {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        uint32_t value = 0;
        in >> value;
        return value;
    };
    in >> magic;
    r.width = field();
    r.height = field();
    maxval = field();
    in.get();
    r.bands = magic == "P6" ? 3 : 1;
    const bool wide = maxval > 255;
    std::size_t pos = static_cast<std::size_t>(in.tellg());
    const std::size_t count = std::size_t(r.width) * r.height * r.bands;
    for (std::size_t i = 0; i < count && pos < bytes.size(); ++i) {
        int32_t v = uint8_t(bytes[pos++]);
        if (wide) {
            v = (v << 8) | uint8_t(bytes[pos++]);
        }
        r.samples.push_back(v);
    }
    return r;
}

// Reads the scene through the stage protocol in strips of stripRows rows.
Raster readScene(JPCReader& reader, const ZVIScene& scene, uint32_t stripRows = 7) {
    EXPECT_EQ(reader.setStripHeight(stripRows), 0);
    const ZVIPixel& props = reader.getPixelProps();
    const auto cols = static_cast<uint32_t>(scene.getNumCols());
    const auto rows = static_cast<uint32_t>(scene.getNumRows());
    ZVISceneBuffer whole(props, cols, rows, nullptr);
    Raster r{cols, rows, props.getNumBands(), {}};
    EXPECT_EQ(zvTestReadStrips(reader, props, scene, &whole), 0);
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < cols; ++x) {
            for (uint16_t b = 0; b < r.bands; ++b) {
                const auto* plane = static_cast<const uint8_t*>(whole.getBandData(b));
                const std::size_t i = std::size_t(y) * whole.getRowStride() + x;
                int32_t v = 0;
                switch (props.getDataType()) {
                case ZVI_DATATYPE_UINT8:
                    v = plane[i];
                    break;
                case ZVI_DATATYPE_SINT8:
                    v = reinterpret_cast<const int8_t*>(plane)[i];
                    break;
                case ZVI_DATATYPE_UINT16:
                    v = reinterpret_cast<const uint16_t*>(plane)[i];
                    break;
                default:
                    v = reinterpret_cast<const int16_t*>(plane)[i];
                    break;
                }
                r.samples.push_back(v);
            }
        }
    }
    return r;
}

void expectSame(const Raster& expected, const Raster& actual, const std::string& what) {
    ASSERT_EQ(expected.width, actual.width) << what;
    ASSERT_EQ(expected.height, actual.height) << what;
    ASSERT_EQ(expected.bands, actual.bands) << what;
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < expected.samples.size(); ++i) {
        if (expected.samples[i] != actual.samples[i] && differing++ == 0) {
            first = i;
        }
    }
    EXPECT_EQ(differing, 0u) << what << ": first at sample " << first << " ("
                             << (differing ? expected.samples[first] : 0) << " vs "
                             << (differing ? actual.samples[first] : 0) << ")";
}

class JPCReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvTestHasProgram("opj_compress") || !zvTestHasProgram("opj_decompress")) {
            GTEST_SKIP() << "opj_compress/opj_decompress are not installed";
        }
    }

    // The program's path on PATH (the child is started without a shell).
    static std::string which(const std::string& name) {
        const char* path = std::getenv("PATH");
        std::istringstream folders(path != nullptr ? path : "/usr/bin");
        std::string folder;
        while (std::getline(folders, folder, ':')) {
            const std::string candidate = folder + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        return name;
    }

    void run(std::vector<std::string> arguments) {
        arguments[0] = which(arguments[0]);
        const ZVTestProcessResult result = ZVTestProcess::run(arguments);
        ASSERT_EQ(result.exitCode, 0) << arguments[0] << ": " << result.out << result.err;
    }

    // opj_compress of the pattern with the given extra options.
    std::string compress(const std::string& name, const Raster& source, uint32_t bits,
                         bool isSigned, const std::vector<std::string>& options) {
        std::string input;
        std::vector<std::string> arguments{"opj_compress"};
        if (isSigned) {
            input = folder_.file(name + ".raw");
            writeRaw(input, source, bits);
            std::ostringstream format;
            format << source.width << "," << source.height << "," << source.bands << "," << bits
                   << ",s";
            arguments.insert(arguments.end(), {"-F", format.str()});
        } else {
            input = folder_.file(name + (source.bands == 1   ? ".pgm"
                                         : source.bands == 4 ? ".pam"
                                                             : ".ppm"));
            if (source.bands == 4) {
                writePam(input, source);
            } else {
                writePnm(input, source, bits);
            }
        }
        const std::string output = folder_.file(name);
        arguments.insert(arguments.end(), {"-i", input, "-o", output});
        arguments.insert(arguments.end(), options.begin(), options.end());
        run(arguments);
        return output;
    }

    // What opj_decompress makes of the file with the given options.
    Raster oracle(const std::string& file, uint32_t bands,
                  const std::vector<std::string>& options) {
        const std::string output = folder_.file(bands == 1 ? "oracle.pgm" : "oracle.ppm");
        std::remove(output.c_str());
        std::vector<std::string> arguments{"opj_decompress", "-i", file, "-o", output};
        arguments.insert(arguments.end(), options.begin(), options.end());
        run(arguments);
        return readPnm(output);
    }

    // An area of an image at full scale.
    struct Area {
        uint32_t col, row, cols, rows;
    };

    // A reader's set-up: the rows of the bands across the image that it cuts
    // reads of fewer rows from, and the rows of the windows it decodes larger
    // reads in, at the scale read (0: the reader's own).
    struct ReadSetup {
        const char* name;
        uint32_t bandRows, windowRows;
    };

    // The file (three bands) read whole in strips of 5 and in the areas in
    // strips of 3, at scales 1 and 1/2, on one thread and on three, by a
    // reader of each set-up: each read equals its part of opj_decompress's
    // whole decode at the scale.
    void expectReadsEqualTheWholeDecode(const std::string& file, const std::string& name,
                                        const std::vector<Area>& areas,
                                        const std::vector<ReadSetup>& setups);

    ZVIRef<JPCReader> open(const std::string& file) {
        ZVIRef<JPCReader> reader(JPCReader::create());
        EXPECT_EQ(reader->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8), false), 0);
        return reader;
    }

    // The heap's peak above its start while a reader on one thread reads
    // the scene (cols x rows) in strips of 64 rows; counted under
    // AddressSanitizer only.
    uint64_t heldByOneThreadRead(const std::string& file, const ZVIScene& scene, uint32_t cols,
                                 uint32_t rows) {
        ZVIRef<JPCReader> reader = open(file);
        reader->setThreadCount(1);
        EXPECT_EQ(reader->setStripHeight(64), 0);
        const ZVIPixel& props = reader->getPixelProps();
        ZVISceneBuffer out(props, cols, rows, nullptr);
        ZVTestHeapPeak peak;
        EXPECT_EQ(zvTestReadStrips(*reader, props, scene, &out), 0) << file;
        return peak.bytesAboveStart();
    }

    // A codestream rewritten here (ZVTestJ2KRewrite.h), as a file.
    std::string rewrite(const std::string& name, const std::string& from,
                        bool (*rewriter)(const std::string&, std::string*, std::string*)) {
        std::string bytes, why;
        EXPECT_TRUE(rewriter(ZVTestTempFolder::readFile(from), &bytes, &why))
            << from << ": " << why;
        const std::string file = folder_.file(name);
        ZVTestTempFolder::writeFile(file, bytes);
        return file;
    }

    ZVTestTempFolder folder_;
};

// Lossless 5/3 files decoded at full resolution equal their sources: 8 and
// 16 bits, grey and RGB (component transform), signed data, tiles, JP2 and
// bare codestreams, odd sizes.
TEST_F(JPCReaderTest, LosslessFilesEqualTheirSources) {
    struct Case {
        const char* name;
        uint32_t width, height, bands, bits;
        bool isSigned;
        std::vector<std::string> options;
        ZVIDataType type;
    };
    const std::vector<Case> cases = {
        {"grey8.j2k", 97, 61, 1, 8, false, {}, ZVI_DATATYPE_UINT8},
        {"rgb8.jp2", 131, 77, 3, 8, false, {"-n", "4"}, ZVI_DATATYPE_UINT8},
        {"rgb8tiled.jp2", 150, 100, 3, 8, false, {"-t", "64,48", "-n", "3"}, ZVI_DATATYPE_UINT8},
        {"grey12.j2k", 70, 45, 1, 12, false, {"-p", "RPCL"}, ZVI_DATATYPE_UINT16},
        {"grey16tiled.jp2", 90, 90, 1, 16, false, {"-t", "32,32"}, ZVI_DATATYPE_UINT16},
        {"signed8.j2k", 40, 33, 1, 8, true, {}, ZVI_DATATYPE_SINT8},
        {"signed12.j2k", 41, 30, 1, 12, true, {"-t", "16,16", "-n", "3"}, ZVI_DATATYPE_SINT16},
    };
    for (const Case& c : cases) {
        const Raster source = makePattern(c.width, c.height, c.bands, c.bits, c.isSigned);
        const std::string file = compress(c.name, source, c.bits, c.isSigned, c.options);
        ZVIRef<JPCReader> reader = open(file);
        ASSERT_EQ(reader->getWidth(), c.width) << c.name;
        ASSERT_EQ(reader->getHeight(), c.height) << c.name;
        EXPECT_EQ(reader->getPixelProps().getDataType(), c.type) << c.name;
        EXPECT_EQ(reader->getPixelProps().getSample(0).getPrecision(), c.bits) << c.name;
        expectSame(source, readScene(*reader, ZVIScene(0, 0, c.width, c.height, 1.0)), c.name);
    }
}

// Every reduced scale and regions at several scales equal opj_decompress -r
// and -d; the sizes of the reduced images follow the codestream's rounding.
// Components all subsampled alike are read at their own size (opj_compress
// -s puts the source's samples on every second column and row of the
// reference grid).
TEST_F(JPCReaderTest, ScalesAndRegionsEqualOpjDecompress) {
    struct Case {
        const char* name;
        uint32_t bands;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        {"untiled97.j2k", 3, {"-n", "4", "-I"}},
        {"tiled.jp2", 3, {"-n", "3", "-t", "64,64", "-b", "16,16", "-c", "[64,64],[32,32]"}},
        {"origin.j2k", 1, {"-n", "3", "-d", "5,3", "-t", "40,40", "-T", "5,3"}},
        // Six resolutions (scales 1 to 1/32), the image moved off the grid's
        // origin, untiled and in tiles whose grid starts elsewhere again.
        {"untiled-origin.j2k", 3, {"-n", "6", "-d", "7,5"}},
        {"tiled-origin97.j2k", 3, {"-n", "6", "-I", "-d", "9,13", "-t", "48,40", "-T", "3,7"}},
        {"subsampled-grey.jp2", 1, {"-n", "3", "-s", "2,2"}},
        {"subsampled-tiled.j2k",
         3,
         {"-n", "4", "-s", "2,1", "-d", "5,3", "-t", "90,40", "-T", "1,2"}},
    };
    const uint32_t width = 203;
    const uint32_t height = 157;
    for (const Case& c : cases) {
        const Raster source = makePattern(width, height, c.bands, 8, false);
        const std::string file = compress(c.name, source, 8, false, c.options);
        ZVIRef<JPCReader> reader = open(file);
        const J2KCodestreamInfo& info = reader->getCodestreamInfo();
        for (uint32_t r = 0; r <= info.numLevels; ++r) {
            const double m = 1.0 / double(1u << r);
            if (m < reader->getMinMagnification()) {
                continue;
            }
            const Raster expected = oracle(file, c.bands, {"-r", std::to_string(r)});
            int32_t w = 0;
            int32_t h = 0;
            ASSERT_EQ(reader->getDimensionsAtMagnification(m, &w, &h), 0);
            const std::string what = std::string(c.name) + " -r " + std::to_string(r);
            ASSERT_EQ(uint32_t(w), expected.width) << what;
            ASSERT_EQ(uint32_t(h), expected.height) << what;
            // In one window (these images fit the budget) and in the
            // smallest windows (tile rows, or a few rows untiled).
            for (uint64_t samples : {kJPCWindowSamples, uint64_t(1)}) {
                reader->setWindowSamples(samples);
                expectSame(expected, readScene(*reader, ZVIScene(0, 0, w, h, m)),
                           what + " window " + std::to_string(samples));
            }

            // A region: the area of the reduced image from (w/4, h/3) of
            // half its size, given to opj_decompress on the reference grid
            // (the components' grid times their subsampling).
            const uint32_t d = 1u << r;
            const uint32_t c0 = uint32_t(w) / 4, r0 = uint32_t(h) / 3;
            const uint32_t cols = uint32_t(w) / 2, rows = uint32_t(h) / 2;
            const J2KComponentInfo& first = info.components[0];
            const uint32_t dx = d * first.dx, dy = d * first.dy;
            const uint32_t gx0 = (info.x0 + dx - 1) / dx, gy0 = (info.y0 + dy - 1) / dy;
            std::ostringstream area;
            area << (gx0 + c0) * dx << "," << (gy0 + r0) * dy << "," << (gx0 + c0 + cols) * dx
                 << "," << (gy0 + r0 + rows) * dy;
            const Raster region =
                oracle(file, c.bands, {"-r", std::to_string(r), "-d", area.str()});
            for (uint64_t samples : {kJPCWindowSamples, uint64_t(1)}) {
                reader->setWindowSamples(samples);
                expectSame(region, readScene(*reader, ZVIScene(c0, r0, cols, rows, m), 5),
                           what + " -d " + area.str() + " window " + std::to_string(samples));
            }
        }
    }
}

// A codestream whose tile-parts are interleaved (p0_10: three components
// sampled 4 x 4 on a 256 x 256 grid, four tiles in the order T0p0 T1p0 T2p0
// T3p0 T0p1 T1p1 T3p1 T2p1 T2p2), which the decoder cannot read tile by
// tile: every scale, and windows that span whole tiles, the full width or
// the full height or cut tiles, equal opj_decompress -r and -d, in one
// window or in windows of tile rows, on one thread and on several, the same
// on every run. No decode fails first: each scale is decoded once, whole,
// and serves every window at it.
TEST_F(JPCReaderTest, InterleavedTilePartsEqualOpjDecompress) {
    const std::string file = std::string(ZV_TEST_DATA_DIR) + "/j2k/p0_10.j2k";
    struct Window {
        const char* name;
        // Fractions of the reduced image: from (c0/12, r0/12), c/12 x r/12.
        uint32_t c0, r0, c, r;
    };
    const std::vector<Window> windows = {
        {"whole", 0, 0, 12, 12},
        {"top tile row", 0, 0, 12, 6},
        {"right tile column", 6, 0, 6, 12},
        {"one tile", 6, 6, 6, 6},
        {"full-width band", 0, 3, 12, 4},
        {"full-height band", 2, 0, 5, 12},
        {"inside", 1, 2, 9, 7},
    };
    for (uint32_t threads : {1u, 4u}) {
        ZVIRef<JPCReader> reader = open(file);
        reader->setThreadCount(threads);
        uint32_t scales = 0;
        const J2KCodestreamInfo& info = reader->getCodestreamInfo();
        ASSERT_EQ(info.tilesAcross * info.tilesDown, 4u);
        ASSERT_EQ(info.components[0].dx, 4u);
        for (uint32_t r = 0; r <= info.numLevels; ++r) {
            const double m = 1.0 / double(1u << r);
            if (m < reader->getMinMagnification()) {
                continue;
            }
            int32_t w = 0, h = 0;
            ASSERT_EQ(reader->getDimensionsAtMagnification(m, &w, &h), 0);
            const uint32_t d = 4u << r; // reduced pixels on the reference grid
            for (const Window& win : windows) {
                const uint32_t col = uint32_t(w) * win.c0 / 12, row = uint32_t(h) * win.r0 / 12;
                const uint32_t cols = uint32_t(w) * win.c / 12, rows = uint32_t(h) * win.r / 12;
                std::ostringstream area;
                area << col * d << "," << row * d << "," << (col + cols) * d << ","
                     << (row + rows) * d;
                const Raster expected =
                    oracle(file, 3, {"-r", std::to_string(r), "-d", area.str()});
                // Several runs: the outcome may not follow the threads' timing.
                for (int run = 0; run < (threads > 1 ? 3 : 1); ++run) {
                    for (uint64_t samples : {kJPCWindowSamples, uint64_t(cols) * 4}) {
                        reader->setWindowSamples(samples);
                        expectSame(expected,
                                   readScene(*reader, ZVIScene(col, row, cols, rows, m), 5),
                                   std::to_string(threads) + " threads -r " + std::to_string(r) +
                                       " " + win.name + " window " + std::to_string(samples));
                    }
                }
            }
            ++scales;
        }
        EXPECT_EQ(reader->getCodestream().getFallbacksTaken(), 0u) << threads << " threads";
        EXPECT_EQ(reader->getDecompressorsStarted(), 1u + scales) << threads << " threads";
        EXPECT_EQ(reader->getTilesDecoded(), 4u * scales) << threads << " threads";
    }
    // The smallest scale, below the reader's 16 pixels, from the codestream.
    std::unique_ptr<ZVIOStreamInf> stream(zvOpenFileStreamByPath(file.c_str(), "rb"));
    ASSERT_TRUE(stream);
    J2KCodestream codestream;
    ASSERT_EQ(codestream.open(stream.get(), 0, uint64_t(zvStreamGetSize(stream.get()))), 0);
    const uint32_t last = codestream.info().numLevels;
    J2KRestrictions restrictions;
    restrictions.discardLevels = last;
    std::vector<J2KDecodedComponent> out;
    ASSERT_EQ(codestream.decode(restrictions, &out), 0) << zvStatusMessage(50905);
    const Raster expected = oracle(file, 3, {"-r", std::to_string(last)});
    ASSERT_EQ(out.size(), 3u);
    Raster decoded{out[0].width, out[0].height, 3, {}};
    for (uint32_t i = 0; i < decoded.width * decoded.height; ++i) {
        for (const J2KDecodedComponent& c : out) {
            decoded.samples.push_back(c.samples[i]);
        }
    }
    expectSame(expected, decoded, "-r " + std::to_string(last));
}

// Fewer quality layers give what opj_decompress -l gives, and differ from
// the full decode; 0 or more layers than the codestream has are refused.
TEST_F(JPCReaderTest, LayersEqualOpjDecompress) {
    const Raster source = makePattern(120, 90, 3, 8, false);
    const std::string file = compress("layers.jp2", source, 8, false, {"-r", "80,30,10,1"});
    ZVIRef<JPCReader> reader = open(file);
    ASSERT_EQ(reader->getCodestreamInfo().numLayers, 4u);
    EXPECT_EQ(reader->setNumLayers(0), 50915);
    EXPECT_EQ(reader->setNumLayers(5), 50915);
    for (uint32_t layers : {1u, 2u, 4u}) {
        ASSERT_EQ(reader->setNumLayers(layers), 0);
        const Raster expected = oracle(file, 3, {"-l", std::to_string(layers)});
        expectSame(expected, readScene(*reader, ZVIScene(0, 0, 120, 90, 1.0)),
                   "-l " + std::to_string(layers));
    }
    ASSERT_EQ(reader->setNumLayers(1), 0);
    const Raster one = readScene(*reader, ZVIScene(0, 0, 120, 90, 1.0));
    EXPECT_NE(one.samples, source.samples);
}

// A rectangle of a raster.
Raster crop(const Raster& r, uint32_t col, uint32_t row, uint32_t cols, uint32_t rows) {
    Raster out{cols, rows, r.bands, {}};
    for (uint32_t y = row; y < row + rows; ++y) {
        for (uint32_t x = col; x < col + cols; ++x) {
            for (uint32_t b = 0; b < r.bands; ++b) {
                out.samples.push_back(r.at(x, y, b));
            }
        }
    }
    return out;
}

// Memory stays bounded: a scene larger than the window budget is decoded in
// windows of whole tile rows when tiled (each tile row once, however small the
// strips), of as many rows as the budget gives when untiled, however tall
// the strips (a strip taller than a window is read from the windows it
// spans); a scene within the budget is one window.
TEST_F(JPCReaderTest, WindowsFollowTheBudget) {
    const Raster source = makePattern(100, 300, 1, 8, false);
    const std::string tiled = compress("t.j2k", source, 8, false, {"-t", "100,64", "-n", "4"});
    const std::string untiled = compress("u.j2k", source, 8, false, {});
    ZVIRef<JPCReader> a = open(tiled);
    a->setWindowSamples(100 * 64);
    expectSame(source, readScene(*a, ZVIScene(0, 0, 100, 300, 1.0), 10), "tiled");
    EXPECT_EQ(a->getWindowsDecoded(), 5u); // 300 rows in tile rows of 64
    EXPECT_EQ(a->getTilesDecoded(), 5u);
    // Room for two tile rows but not three: windows of two.
    a->setWindowSamples(100 * 150);
    expectSame(source, readScene(*a, ZVIScene(0, 0, 100, 300, 1.0), 10), "tiled, two rows");
    EXPECT_EQ(a->getWindowsDecoded(), 5u + 3u);
    a->setWindowSamples(kJPCWindowSamples);
    expectSame(source, readScene(*a, ZVIScene(0, 0, 100, 300, 1.0), 10), "tiled, whole");
    EXPECT_EQ(a->getWindowsDecoded(), 5u + 3u + 1u);

    ZVIRef<JPCReader> b = open(untiled);
    b->setWindowSamples(100 * 70);
    expectSame(source, readScene(*b, ZVIScene(0, 0, 100, 300, 1.0), 10), "untiled");
    EXPECT_EQ(b->getWindowsDecoded(), 5u); // 300 rows in windows of 70
    EXPECT_EQ(b->getTilesDecoded(), 0u);
    // Windows never reach below the scene: rows 0-99 need two of 70 rows.
    expectSame(crop(source, 0, 0, 100, 100), readScene(*b, ZVIScene(0, 0, 100, 100, 1.0), 10),
               "untiled, top");
    EXPECT_EQ(b->getWindowsDecoded(), 5u + 2u);
    // Half the width: twice the rows.
    expectSame(crop(source, 50, 0, 50, 300), readScene(*b, ZVIScene(50, 0, 50, 300, 1.0), 10),
               "untiled, right half");
    EXPECT_EQ(b->getWindowsDecoded(), 5u + 2u + 3u);
    b->setWindowSamples(kJPCWindowSamples);
    expectSame(source, readScene(*b, ZVIScene(0, 0, 100, 300, 1.0), 10), "untiled, whole");
    EXPECT_EQ(b->getWindowsDecoded(), 5u + 2u + 3u + 1u);

    // Strips of 150 rows: windows of the budget's rows all the same.
    ZVIRef<JPCReader> c = open(untiled);
    c->setWindowSamples(100 * 70);
    expectSame(source, readScene(*c, ZVIScene(0, 0, 100, 300, 1.0), 150), "untiled, tall strips");
    EXPECT_EQ(c->getWindowsDecoded(), 5u);
    ZVIRef<JPCReader> d = open(tiled);
    d->setWindowSamples(100 * 64);
    expectSame(source, readScene(*d, ZVIScene(0, 0, 100, 300, 1.0), 150), "tiled, tall strips");
    EXPECT_EQ(d->getWindowsDecoded(), 5u);
    EXPECT_EQ(d->getTilesDecoded(), 5u);
}

// A large read of an untiled codestream takes no more than kJPCMostWindows
// windows (each may read the packet headers of the whole image), while those
// need no more than kJPCMostWindowGrowth budgets: 1200 rows in windows of
// 38 rows where the budget gives 20, in windows of 32 (four budgets) where it
// gives 8; a small read (fewer rows than a band) keeps the budget's rows.
TEST_F(JPCReaderTest, LargeUntiledReadsTakeAFewWindows) {
    const Raster source = makePattern(100, 1200, 1, 8, false);
    const std::string untiled = compress("tall.j2k", source, 8, false, {"-n", "3"});
    struct Case {
        uint64_t budgetRows;
        ZVIScene scene;
        uint64_t windows;
    };
    const std::vector<Case> cases = {
        {20, ZVIScene(0, 0, 100, 1200, 1.0), 32},
        {8, ZVIScene(0, 0, 100, 1200, 1.0), 38},
        {20, ZVIScene(0, 100, 100, 60, 1.0), 3},
    };
    for (const Case& c : cases) {
        ZVIRef<JPCReader> reader = open(untiled);
        reader->setBandSamples(100 * 64);
        reader->setWindowSamples(100 * c.budgetRows);
        expectSame(crop(source, 0, uint32_t(c.scene.getUpperLeftRow()), 100,
                        uint32_t(c.scene.getNumRows())),
                   readScene(*reader, c.scene, 10), "untiled");
        EXPECT_EQ(reader->getWindowsDecoded(), c.windows) << c.budgetRows;
    }
}

// A region of a tiled file decodes only the tiles it touches, each whole (to
// be kept for the reads after it), in one call when it fits the budget, on
// the decompressor kept for the reads. The tiles are counted here from the
// tile grid (origin 3,2; tiles 32 x 24 from 1,1), on a reader of its own for
// each region, so that no tile is kept from another.
TEST_F(JPCReaderTest, RegionsDecodeOnlyTheirTiles) {
    const Raster source = makePattern(203, 157, 3, 8, false);
    const std::string file = compress("grid.j2k", source, 8, false,
                                      {"-n", "4", "-d", "3,2", "-t", "32,24", "-T", "1,1"});
    ZVIRef<JPCReader> reader = open(file);
    const J2KCodestreamInfo& info = reader->getCodestreamInfo();
    ASSERT_EQ(info.tilesAcross, 7u); // (3 + 203 - 1) / 32 rounded up
    ASSERT_EQ(info.tilesDown, 7u);   // (2 + 157 - 1) / 24 rounded up
    // Tiles a full-resolution region touches, from the grid alone.
    auto touched = [](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        const uint32_t across = (x1 + 3 - 1 + 31) / 32 - (x0 + 3 - 1) / 32;
        const uint32_t down = (y1 + 2 - 1 + 23) / 24 - (y0 + 2 - 1) / 24;
        return uint64_t(across) * down;
    };
    struct Case {
        const char* name;
        uint32_t col, row, cols, rows;
    };
    const std::vector<Case> cases = {
        // Image columns 30-93 and rows 23-70 are grid columns 33-96 and
        // rows 25-72: tiles 1-2 across and down, whole.
        {"whole tiles", 30, 23, 64, 48},           {"inside one tile", 40, 30, 10, 10},
        {"across four tiles", 20, 15, 30, 20},     {"odd region", 61, 47, 77, 51},
        {"last column and row", 190, 140, 13, 17},
    };
    for (const Case& c : cases) {
        ZVIRef<JPCReader> own = open(file);
        const uint64_t sessions = own->getDecompressorsStarted();
        const uint32_t x0 = c.col + 3, y0 = c.row + 2;
        std::ostringstream area;
        area << x0 << "," << y0 << "," << x0 + c.cols << "," << y0 + c.rows;
        const Raster expected = oracle(file, 3, {"-d", area.str()});
        expectSame(expected, readScene(*own, ZVIScene(c.col, c.row, c.cols, c.rows, 1.0), 4),
                   c.name);
        EXPECT_EQ(own->getTilesDecoded(), touched(c.col, c.row, c.cols + c.col, c.rows + c.row))
            << c.name;
        EXPECT_EQ(own->getWindowsDecoded(), 1u) << c.name;
        // On the decompressor the set-up read the header with.
        EXPECT_EQ(own->getDecompressorsStarted() - sessions, 0u) << c.name;
    }
    const uint64_t tiles = reader->getTilesDecoded();
    const uint64_t windows = reader->getWindowsDecoded();
    // At 1/4 the region's tiles are the same ones, counted on the full grid.
    const uint32_t col = 10, row = 8, cols = 12, rows = 9; // full grid: from 43,34 to 91,70
    const Raster quarter = oracle(file, 3, {"-r", "2", "-d", "44,36,92,72"});
    expectSame(quarter, readScene(*reader, ZVIScene(col, row, cols, rows, 0.25)), "1/4");
    EXPECT_EQ(reader->getTilesDecoded() - tiles, touched(41, 34, 89, 70));
    EXPECT_EQ(reader->getWindowsDecoded() - windows, 1u);
}

// Set-up failures name the cause.
TEST_F(JPCReaderTest, SetUpFailures) {
    ZVIRef<JPCReader> missing(JPCReader::create());
    EXPECT_EQ(missing->initialize(ZVFileSpec(folder_.file("none.jp2").c_str(), 1), false), 50950);
    const std::string text = folder_.file("text.jp2");
    ZVTestTempFolder::writeFile(text, "not a JPEG 2000 file at all");
    ZVIRef<JPCReader> other(JPCReader::create());
    EXPECT_EQ(other->initialize(ZVFileSpec(text.c_str(), 1), false), 50952);
    // A JP2 file whose header box claims more bytes than the file has.
    const Raster source = makePattern(20, 20, 1, 8, false);
    std::string bytes =
        ZVTestTempFolder::readFile(compress("ok.jp2", source, 8, false, {"-n", "2"}));
    const std::size_t jp2h = bytes.find("jp2h");
    ASSERT_NE(jp2h, std::string::npos);
    bytes[jp2h - 4] = char(0x7F);
    const std::string broken = folder_.file("broken.jp2");
    ZVTestTempFolder::writeFile(broken, bytes);
    ZVIRef<JPCReader> bad(JPCReader::create());
    EXPECT_EQ(bad->initialize(ZVFileSpec(broken.c_str(), 1), false), 50952);
    // A codestream cut short is refused by the decoder, not read past; the
    // status carries the decoder's message.
    const std::string cut = folder_.file("cut.j2k");
    ZVTestTempFolder::writeFile(
        cut,
        ZVTestTempFolder::readFile(compress("c.j2k", source, 8, false, {"-n", "2"})).substr(0, 30));
    ZVIRef<JPCReader> shortFile(JPCReader::create());
    EXPECT_EQ(shortFile->initialize(ZVFileSpec(cut.c_str(), 1), false), 50905);
    EXPECT_EQ(std::string(zvStatusMessage(50905)).rfind("JP2: internal error (", 0), 0u)
        << zvStatusMessage(50905);
    // Components sampled unlike each other (4:2:0) are refused.
    const std::string planes = folder_.file("yuv.raw");
    ZVTestTempFolder::writeFile(planes, std::string(20 * 20 + 2 * 10 * 10, char(90)));
    const std::string yuv = folder_.file("yuv.j2k");
    run({"opj_compress", "-i", planes, "-o", yuv, "-n", "2", "-F", "20,20,3,8,u@1x1:2x2:2x2"});
    ZVIRef<JPCReader> mixed(JPCReader::create());
    EXPECT_EQ(mixed->initialize(ZVFileSpec(yuv.c_str(), 1), false), 50926);
}

// The bands of a raster, in a new order.
Raster selectBands(const Raster& r, const std::vector<uint32_t>& bands) {
    Raster out{r.width, r.height, uint32_t(bands.size()), {}};
    for (uint32_t y = 0; y < r.height; ++y) {
        for (uint32_t x = 0; x < r.width; ++x) {
            for (uint32_t b : bands) {
                out.samples.push_back(r.at(x, y, b));
            }
        }
    }
    return out;
}

std::string be16(uint32_t v) {
    return {char((v >> 8) & 0xFF), char(v & 0xFF)};
}

std::string be32(uint32_t v) {
    return be16(v >> 16) + be16(v & 0xFFFF);
}

// Channel definitions from (channel, type, association) triples.
std::string cdef(const std::vector<std::array<uint32_t, 3>>& entries) {
    std::string bytes = be16(uint32_t(entries.size()));
    for (const auto& e : entries) {
        bytes += be16(e[0]) + be16(e[1]) + be16(e[2]);
    }
    return bytes;
}

// A palette JP2 (one index component, a three-column palette) made by GDAL
// reads as RGB: the palette's colours, equal to GDAL's own expansion.
TEST_F(JPCReaderTest, PaletteImageReadsAsItsColours) {
    for (const char* tool : {"convert", "gdal_translate"}) {
        if (!zvTestHasProgram(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    const std::string png = folder_.file("palette.png");
    const std::string jp2 = folder_.file("palette.jp2");
    const std::string expanded = folder_.file("expanded.tif");
    run({"convert", "-size", "45x31", "plasma:fractal", "-colors", "9", "-type", "Palette",
         "PNG8:" + png});
    run({"gdal_translate", "-q", "-of", "JP2OpenJPEG", png, jp2});
    run({"gdal_translate", "-q", "-expand", "rgb", jp2, expanded});
    ZVIRef<JPCReader> reader = open(jp2);
    ASSERT_FALSE(reader->getHeaderBoxes().palette.empty()) << "GDAL wrote no palette";
    const ZVIPixel& props = reader->getPixelProps();
    EXPECT_EQ(props.getColorSpace(), ZVI_COLORSPACE_RGB);
    ASSERT_EQ(props.getNumBands(), 3u);
    EXPECT_EQ(props.getDataType(), ZVI_DATATYPE_UINT8);
    const Raster ours = readScene(*reader, ZVIScene(0, 0, 45, 31, 1.0));
    for (int b = 0; b < 3; ++b) {
        std::vector<double> expected;
        ASSERT_TRUE(zvTestGdalReadBand(expanded, b + 1, 45, 31, &expected));
        std::vector<double> actual;
        for (uint32_t i = 0; i < 45 * 31; ++i) {
            actual.push_back(ours.samples[i * 3 + b]);
        }
        EXPECT_EQ(actual, expected) << "band " << b + 1;
    }
    // At the smallest scale every pixel is still one of the palette's colours.
    const J2KHeaderBoxes& header = reader->getHeaderBoxes();
    ASSERT_EQ(header.palette.size(), 3u);
    const double m = reader->getMinMagnification();
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_EQ(reader->getDimensionsAtMagnification(m, &w, &h), 0);
    const Raster half = readScene(*reader, ZVIScene(0, 0, w, h, m));
    for (std::size_t i = 0; i < half.samples.size(); i += 3) {
        bool found = false;
        for (uint32_t e = 0; e < header.paletteEntries && !found; ++e) {
            found = half.samples[i] == header.palette[0].values[e] &&
                    half.samples[i + 1] == header.palette[1].values[e] &&
                    half.samples[i + 2] == header.palette[2].values[e];
        }
        ASSERT_TRUE(found) << "pixel " << i / 3;
    }
}

// Channel definitions: an opacity channel becomes the alpha band (last),
// premultiplied when it says so, and colour channels go in the order of
// their associations whatever order the components have.
TEST_F(JPCReaderTest, ChannelDefinitionsGiveAlphaAndOrder) {
    const Raster source = makePattern(37, 29, 4, 8, false);
    const std::string plain = compress("rgba.jp2", source, 8, false, {"-n", "3"});
    struct Case {
        const char* name;
        std::vector<std::array<uint32_t, 3>> definitions;
        ZVIColorSpace space;
        std::vector<uint32_t> bands; // source components in output order
    };
    const std::vector<Case> cases = {
        {"alpha",
         {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 1, 0}},
         ZVI_COLORSPACE_RGB_ALPHA,
         {0, 1, 2, 3}},
        {"premultiplied",
         {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 2, 0}},
         ZVI_COLORSPACE_RGB_PREMULTIPLIED_ALPHA,
         {0, 1, 2, 3}},
        // Alpha first and blue, green, red after it in the file.
        {"reordered",
         {{0, 1, 0}, {1, 0, 3}, {2, 0, 2}, {3, 0, 1}},
         ZVI_COLORSPACE_RGB_ALPHA,
         {3, 2, 1, 0}},
    };
    const std::string bytes = ZVTestTempFolder::readFile(plain);
    for (const Case& c : cases) {
        const std::string edited = zvTestSetJp2HeaderBox(bytes, "cdef", cdef(c.definitions));
        ASSERT_FALSE(edited.empty());
        const std::string file = folder_.file(std::string(c.name) + ".jp2");
        ZVTestTempFolder::writeFile(file, edited);
        ZVIRef<JPCReader> reader = open(file);
        EXPECT_EQ(reader->getPixelProps().getColorSpace(), c.space) << c.name;
        EXPECT_TRUE(reader->getPixelProps().hasAlphaBand()) << c.name;
        expectSame(selectBands(source, c.bands), readScene(*reader, ZVIScene(0, 0, 37, 29, 1.0)),
                   c.name);
    }
    // Without definitions four components are four plain bands.
    ZVIRef<JPCReader> reader = open(plain);
    EXPECT_EQ(reader->getPixelProps().getColorSpace(), ZVI_COLORSPACE_MULTISPECTRAL);

    // opj_compress writes the definitions itself for a PNG with alpha.
    if (zvTestHasProgram("convert")) {
        const std::string png = folder_.file("rgba.png");
        run({"convert", "-size", "40x30", "gradient:red-blue", "-alpha", "set", "-channel", "A",
             "-fx", "i/w", png});
        const std::string jp2 = folder_.file("fromPng.jp2");
        run({"opj_compress", "-i", png, "-o", jp2, "-n", "3"});
        ZVIRef<JPCReader> fromPng = open(jp2);
        EXPECT_EQ(fromPng->getPixelProps().getColorSpace(), ZVI_COLORSPACE_RGB_ALPHA);
        const Raster ours = readScene(*fromPng, ZVIScene(0, 0, 40, 30, 1.0));
        std::vector<double> alpha;
        ASSERT_TRUE(zvTestGdalReadBand(png, 4, 40, 30, &alpha));
        for (uint32_t i = 0; i < 40 * 30; ++i) {
            ASSERT_EQ(ours.samples[i * 4 + 3], int32_t(alpha[i])) << "pixel " << i;
        }
    }
}

// An ICC profile in the colour box is handed on as the image's "iccprofile"
// metadata and names the colour model; a colour box too short for its
// profile is refused.
TEST_F(JPCReaderTest, IccProfileIsCarried) {
    // A profile header: its size, the data colour space at 16, "acsp" at 36.
    auto profile = [](const std::string& space) {
        std::string bytes(160, '\0');
        bytes.replace(0, 4, be32(160));
        bytes.replace(16, 4, space);
        bytes.replace(36, 4, "acsp");
        for (std::size_t i = 128; i < bytes.size(); ++i) {
            bytes[i] = char(i * 7);
        }
        return bytes;
    };
    struct Case {
        const char* name;
        uint32_t bands;
        char method;
        std::string space;
        ZVIColorSpace expected;
    };
    const std::vector<Case> cases = {
        {"rgb.jp2", 3, 2, "RGB ", ZVI_COLORSPACE_RGB},
        {"grey.jp2", 1, 2, "GRAY", ZVI_COLORSPACE_GRAY},
        {"any.jp2", 3, 3, "Lab ", ZVI_COLORSPACE_MULTISPECTRAL},
    };
    for (const Case& c : cases) {
        const Raster source = makePattern(21, 13, c.bands, 8, false);
        const std::string plain = compress(c.name, source, 8, false, {"-n", "2"});
        const std::string icc = profile(c.space);
        const std::string colr = std::string(1, c.method) + std::string(2, '\0') + icc;
        const std::string file = folder_.file(std::string("icc-") + c.name);
        ZVTestTempFolder::writeFile(
            file, zvTestSetJp2HeaderBox(ZVTestTempFolder::readFile(plain), "colr", colr));
        ZVIRef<JPCReader> reader = open(file);
        EXPECT_EQ(reader->getPixelProps().getColorSpace(), c.expected) << c.name;
        ZVIOStreamInf* stream = nullptr;
        ASSERT_EQ(reader->getMetadataStream("iccprofile", &stream), 0);
        ASSERT_NE(stream, nullptr) << c.name;
        std::unique_ptr<ZVIOStreamInf> owned(stream);
        ASSERT_EQ(owned->open(), 0);
        std::string carried(icc.size() + 1, '\0');
        EXPECT_EQ(owned->read(carried.data(), uint32_t(carried.size())), icc.size());
        carried.resize(icc.size());
        EXPECT_EQ(carried, icc) << c.name;
        expectSame(source, readScene(*reader, ZVIScene(0, 0, 21, 13, 1.0)), c.name);
    }
    // The profile says 160 bytes, the box holds 140 of them.
    const Raster source = makePattern(21, 13, 3, 8, false);
    const std::string plain = compress("short.jp2", source, 8, false, {"-n", "2"});
    const std::string file = folder_.file("short-icc.jp2");
    ZVTestTempFolder::writeFile(
        file, zvTestSetJp2HeaderBox(ZVTestTempFolder::readFile(plain), "colr",
                                    std::string("\x02\0\0", 3) + profile("RGB ").substr(0, 140)));
    ZVIRef<JPCReader> reader(JPCReader::create());
    EXPECT_EQ(reader->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8), false), 50910);
}

// Output precision: narrower precisions are the samples shifted down with
// rounding to nearest and clipped, wider ones shifted up; the range is 1 .. 8
// for data up to 8 bits and 1 .. 16 above.
TEST_F(JPCReaderTest, PrecisionScalesTheSamples) {
    struct Case {
        const char* name;
        uint32_t bits;
        bool isSigned;
        uint32_t precision;
    };
    const std::vector<Case> cases = {
        {"u12to8.j2k", 12, false, 8}, {"u12to16.j2k", 12, false, 16},
        {"u8to3.j2k", 8, false, 3},   {"u8to1.j2k", 8, false, 1},
        {"s12to6.j2k", 12, true, 6},  {"u16to12.j2k", 16, false, 12},
    };
    for (const Case& c : cases) {
        const Raster source = makePattern(33, 21, 1, c.bits, c.isSigned);
        const std::string file = compress(c.name, source, c.bits, c.isSigned, {"-n", "2"});
        ZVIRef<JPCReader> reader = open(file);
        EXPECT_EQ(reader->getBitDepth(), c.bits);
        ASSERT_EQ(reader->setPrecision(c.precision), 0) << c.name;
        Raster expected = source;
        for (int32_t& v : expected.samples) {
            if (c.precision >= c.bits) {
                v = v * (1 << (c.precision - c.bits));
            } else {
                const uint32_t shift = c.bits - c.precision;
                const int32_t high =
                    c.isSigned ? (1 << (c.precision - 1)) - 1 : (1 << c.precision) - 1;
                v = std::min(high, (v + (1 << (shift - 1))) >> shift);
            }
        }
        expectSame(expected, readScene(*reader, ZVIScene(0, 0, 33, 21, 1.0)), c.name);
        // The pixel properties keep the codestream's precision.
        EXPECT_EQ(reader->getPixelProps().getSample(0).getPrecision(), c.bits) << c.name;
    }
    const Raster eight = makePattern(20, 20, 1, 8, false);
    ZVIRef<JPCReader> a = open(compress("p8.j2k", eight, 8, false, {"-n", "2"}));
    EXPECT_EQ(a->setPrecision(0), 50912);
    EXPECT_EQ(a->setPrecision(9), 50912);
    EXPECT_EQ(a->setPrecision(8), 0);
    const Raster twelve = makePattern(20, 20, 1, 12, false);
    ZVIRef<JPCReader> b = open(compress("p12.j2k", twelve, 12, false, {"-n", "2"}));
    EXPECT_EQ(b->getMaxPrecision(), 16u);
    EXPECT_EQ(b->setPrecision(17), 50912);
}

// A reader set up without the persistent flag reads once; the rate limits
// the codestream bytes decoded the way a codestream cut at that length
// decodes.
TEST_F(JPCReaderTest, PersistentFlagAndRate) {
    const Raster source = makePattern(64, 48, 1, 8, false);
    const std::string file = compress("rate.j2k", source, 8, false, {"-r", "40,10,1", "-n", "3"});
    ZVIRef<JPCReader> once(JPCReader::create());
    ASSERT_EQ(once->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8), false, false, -1.0f),
              0);
    expectSame(source, readScene(*once, ZVIScene(0, 0, 64, 48, 1.0)), "first read");
    ASSERT_EQ(once->setStripHeight(48), 0);
    ZVISceneBuffer buffer(once->getPixelProps(), 64, 48, nullptr);
    EXPECT_EQ(zvTestReadStrips(*once, once->getPixelProps(), ZVIScene(0, 0, 64, 48, 1.0), &buffer),
              50953);

    // 1 bit per pixel: 64 * 48 / 8 = 384 bytes of the codestream.
    ZVIRef<JPCReader> limited(JPCReader::create());
    ASSERT_EQ(limited->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8), false, true, 1.0f),
              0);
    const std::string cut = folder_.file("cut.j2k");
    ZVTestTempFolder::writeFile(cut, ZVTestTempFolder::readFile(file).substr(0, 384));
    const Raster expected = oracle(cut, 1, {"-allow-partial"});
    const Raster ours = readScene(*limited, ZVIScene(0, 0, 64, 48, 1.0));
    expectSame(expected, ours, "rate 1");
    EXPECT_NE(ours.samples, source.samples);
}

// The size marker is checked before the decoder allocates from it.
TEST(J2KSizeMarkerTest, LimitsAndRules) {
    // SOC, then SIZ with the given fields and components of 8 bits.
    auto marker = [](uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight,
                     uint32_t components, uint32_t originX = 0, uint32_t sub = 1) {
        std::string bytes = std::string("\xFF\x4F\xFF\x51", 4) + be16(38 + 3 * components) +
                            be16(0) + be32(width) + be32(height) + be32(originX) + be32(0) +
                            be32(tileWidth) + be32(tileHeight) + be32(0) + be32(0) +
                            be16(components);
        for (uint32_t i = 0; i < components; ++i) {
            bytes +=
                std::string(1, char(7)) + std::string(1, char(sub)) + std::string(1, char(sub));
        }
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        int32_t status;
    };
    const std::string good = marker(8192, 8192, 512, 512, 3);
    const std::vector<Case> cases = {
        {"ordinary", good, 0},
        {"untiled", marker(65536, 65536, 65536, 65536, 3), 0},
        {"cut short", good.substr(0, good.size() - 1), 50907},
        {"no components", marker(100, 100, 100, 100, 0), 50907},
        {"too many components", marker(100, 100, 100, 100, 16385), 50907},
        {"zero tile", marker(100, 100, 0, 100, 1), 50907},
        {"empty image", marker(100, 100, 100, 100, 1, 100), 50907},
        {"65536 tiles", marker(256, 256, 1, 1, 1), 50907},
        {"tiles times components", marker(4096, 4096, 64, 64, 100), 50907},
        {"huge tile", marker(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1), 50907},
        {"zero subsampling", marker(100, 100, 100, 100, 1, 0, 0), 50907},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            zvCheckJ2KSizeMarker(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
            c.status)
            << c.name;
    }
}

// A codestream whose size marker asks for an absurd tiling is refused at
// set-up, before the decoder reads it.
TEST_F(JPCReaderTest, AbsurdSizeMarkerIsRefused) {
    const Raster source = makePattern(32, 32, 1, 8, false);
    std::string bytes =
        ZVTestTempFolder::readFile(compress("s.j2k", source, 8, false, {"-n", "2"}));
    // Tiles of 1 x 1 pixel on a 65536 x 65536 image: 4 G tiles.
    bytes.replace(8, 8, be32(65536) + be32(65536));
    bytes.replace(24, 8, be32(1) + be32(1));
    const std::string file = folder_.file("absurd.j2k");
    ZVTestTempFolder::writeFile(file, bytes);
    ZVIRef<JPCReader> reader(JPCReader::create());
    EXPECT_EQ(reader->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8), false), 50907);
}

// A read of a whole untiled image in windows keeps one decompressor from the
// first window to the last, so that each code-block is decoded once (a new
// one decodes again the code-blocks its first window shares with those
// before): 1024 x 2048 grey in code-blocks of 8 x 8, in 32 windows of 64
// rows (the most windows a large read takes), whose records add up to 32 MB
// by the planner's count. Before, the decompressor was replaced once they
// passed 16 MB.
TEST_F(JPCReaderTest, AWholeReadInWindowsKeepsOneDecompressor) {
    const Raster source = makePattern(1024, 2048, 1, 8, false);
    const std::string file = compress("windows.j2k", source, 8, false, {"-b", "8,8"});
    ZVIRef<JPCReader> reader = open(file);
    reader->setWindowSamples(1024 * 64);
    const J2KDecodePlanner& planner = reader->getCodestream().planner();
    uint64_t growth = 0;
    for (uint32_t row = 0; row < 2048; row += 64) {
        growth += planner.keptDecodeGrowth({0, row, 1024, row + 64, 0});
    }
    ASSERT_GT(growth, uint64_t(16) << 20);
    expectSame(source, readScene(*reader, ZVIScene(0, 0, 1024, 2048, 1.0), 16), "whole");
    EXPECT_EQ(reader->getWindowsDecoded(), 32u);
    EXPECT_EQ(reader->getDecompressorsStarted(), 1u);
    EXPECT_EQ(reader->getBandsDecoded(), 0u);
}

// The threads of this process, as the kernel lists them.
std::size_t processThreads() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// Decoding with one thread starts no thread: the decoder given a pool of one
// thread handed every code-block to it and waited for it (a wake-up and a
// switch of threads per code-block, some 140,000 for an 8192 x 8192 RGB
// image), with nothing decoded meanwhile on the calling thread.
TEST_F(JPCReaderTest, OneThreadDecodesOnTheCallingThread) {
    const Raster source = makePattern(300, 200, 3, 8, false);
    const std::string untiled = compress("one.j2k", source, 8, false, {});
    const std::string tiled = compress("tiles.j2k", source, 8, false, {"-t", "64,64"});
    for (const std::string& file : {untiled, tiled}) {
        const std::size_t before = processThreads();
        ZVIRef<JPCReader> reader = open(file);
        reader->setThreadCount(1);
        expectSame(source, readScene(*reader, ZVIScene(0, 0, 300, 200, 1.0), 16), file);
        // The decompressors are kept between reads (the first since the
        // header was read): any thread they started lives on.
        EXPECT_EQ(processThreads(), before) << file;
    }
}

// One decompressor serves every window of a read, tiled or not, and the
// pixels stay those of the source; a new scale sets up a new one.
TEST_F(JPCReaderTest, OneDecompressorServesTheWindows) {
    const Raster source = makePattern(100, 600, 3, 8, false);
    const std::string tiled = compress("rt.jp2", source, 8, false, {"-t", "64,64", "-n", "3"});
    const std::string untiled = compress("ru.jp2", source, 8, false, {"-n", "3"});
    for (const std::string& file : {tiled, untiled}) {
        ZVIRef<JPCReader> reader = open(file);
        reader->setWindowSamples(100 * 128);
        expectSame(source, readScene(*reader, ZVIScene(0, 0, 100, 600, 1.0), 10), file);
        EXPECT_GT(reader->getWindowsDecoded(), 1u) << file;
        EXPECT_EQ(reader->getDecompressorsStarted(), 1u) << file;
        // Again, and a region read backwards from the first: still the same one.
        expectSame(selectBands(source, {0, 1, 2}),
                   readScene(*reader, ZVIScene(0, 0, 100, 600, 1.0), 33), file + " again");
        EXPECT_EQ(reader->getDecompressorsStarted(), 1u) << file;
        const Raster half = oracle(file, 3, {"-r", "1"});
        expectSame(half, readScene(*reader, ZVIScene(0, 0, 50, 300, 0.5), 10), file + " -r 1");
        EXPECT_EQ(reader->getDecompressorsStarted(), 2u) << file;
    }
}

// The codestream with `marker` (two bytes) put in at each offset, the
// later offsets first so that the earlier ones stay where they are.
std::string withMarkers(std::string bytes, const std::vector<std::size_t>& offsets,
                        const std::string& marker) {
    for (auto at = offsets.rbegin(); at != offsets.rend(); ++at) {
        bytes.insert(*at, marker);
    }
    return bytes;
}

// Markers of the reserved range 0xFF30 - 0xFF3F carry no segment and are
// passed over in the main header, also before SIZ, and in a JP2 file's
// codestream: the pixels stay the clean file's. The decoder itself refuses
// more than one between SOC and SIZ, and any in a tile-part header or
// between tile-parts, and says so.
TEST_F(JPCReaderTest, ReservedMarkersArePassedOver) {
    const Raster source = makePattern(97, 61, 1, 8, false);
    const std::string clean =
        ZVTestTempFolder::readFile(compress("clean.j2k", source, 8, false, {"-t", "48,32"}));
    const std::size_t siz = 2;
    const std::size_t cod = siz + 2 + ((uint8_t(clean[4]) << 8) | uint8_t(clean[5]));
    const std::size_t afterCod =
        cod + 2 + ((uint8_t(clean[cod + 2]) << 8) | uint8_t(clean[cod + 3]));
    const std::size_t sot = clean.find("\xFF\x90");
    ASSERT_EQ(clean.substr(cod, 2), "\xFF\x52");
    ASSERT_NE(sot, std::string::npos);
    const uint32_t partLength = (uint32_t(uint8_t(clean[sot + 6])) << 24) |
                                (uint32_t(uint8_t(clean[sot + 7])) << 16) |
                                (uint32_t(uint8_t(clean[sot + 8])) << 8) | uint8_t(clean[sot + 9]);
    const std::string r0("\xFF\x30", 2);
    const std::string r3f("\xFF\x3F", 2);
    // In the first tile-part's header: its length grows by the marker's two
    // bytes.
    std::string inPart = withMarkers(clean, {sot + 12}, r0);
    inPart[sot + 9] = char(uint8_t(partLength + 2));
    inPart[sot + 8] = char(uint8_t((partLength + 2) >> 8));

    struct Case {
        const char* what;
        std::string bytes;
        bool jp2;
        // The decoder's message when it refuses the header, or the data.
        const char* headerRefusal;
        const char* dataRefusal;
    };
    const std::vector<Case> cases = {
        {"after SOC", withMarkers(clean, {siz}, r0), false, nullptr, nullptr},
        {"after SIZ, COD and before SOT", withMarkers(clean, {cod, afterCod, sot}, r3f), false,
         nullptr, nullptr},
        {"several in a row", withMarkers(clean, {cod, cod, cod, sot, sot}, r0), false, nullptr,
         nullptr},
        {"in a JP2 file", withMarkers(clean, {cod, sot}, r0), true, nullptr, nullptr},
        {"two after SOC", withMarkers(clean, {siz, siz}, r0), false,
         "Marker is not compliant with its position", nullptr},
        {"in a tile-part header", inPart, false, nullptr,
         "Marker size inconsistent with stream length"},
        {"between tile-parts", withMarkers(clean, {sot + partLength}, r0), false, nullptr,
         "expected SOT"},
    };
    for (const Case& c : cases) {
        const std::string file = folder_.file(c.jp2 ? "marked.jp2" : "marked.j2k");
        if (c.jp2) {
            ZVTestJp2BoxWriter(c.bytes).writeFile(file);
        } else {
            ZVTestTempFolder::writeFile(file, c.bytes);
        }
        ZVIRef<JPCReader> reader(JPCReader::create());
        const ZVStatus status =
            reader->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8), false);
        if (c.headerRefusal != nullptr) {
            EXPECT_EQ(status, 50905) << c.what;
            EXPECT_NE(std::string(zvStatusMessage(50905)).find(c.headerRefusal), std::string::npos)
                << c.what << ": " << zvStatusMessage(50905);
            continue;
        }
        ASSERT_EQ(status, 0) << c.what << ": " << zvStatusMessage(status);
        if (c.dataRefusal == nullptr) {
            expectSame(source, readScene(*reader, ZVIScene(0, 0, 97, 61, 1.0)), c.what);
            continue;
        }
        ZVISceneBuffer buffer(reader->getPixelProps(), 97, 61, nullptr);
        EXPECT_EQ(reader->read(ZVIScene(0, 0, 97, 61, 1.0), buffer), 50905) << c.what;
        EXPECT_NE(std::string(zvStatusMessage(50905)).find(c.dataRefusal), std::string::npos)
            << c.what << ": " << zvStatusMessage(50905);
    }
}

// A failing decode passes the decoder's own messages on, in the order it
// gave them.
TEST_F(JPCReaderTest, DecoderMessagesNameTheFailure) {
    const Raster source = makePattern(64, 48, 1, 8, false);
    const std::string clean =
        ZVTestTempFolder::readFile(compress("m.j2k", source, 8, false, {"-t", "32,32"}));
    const std::size_t sot = clean.find("\xFF\x90");
    ASSERT_NE(sot, std::string::npos);
    // The first tile-part claims more bytes than the codestream has.
    std::string longPart = clean;
    longPart.replace(sot + 6, 4, std::string("\x00\x10\x00\x00", 4));
    // The first tile-part names a tile the image does not have.
    std::string badTile = clean;
    badTile.replace(sot + 4, 2, std::string("\x01\xF4", 2));
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a tile-part past the end", longPart,
         "JP2: internal error (Tile part length size inconsistent with stream length) [50905] ("},
        {"a tile the image lacks", badTile,
         "JP2: internal error (Invalid tile number 500; Fail to read the current marker segment "
         "(0xff90)) [50905] ("},
    };
    for (const Case& c : cases) {
        const std::string file = folder_.file("faulty.j2k");
        ZVTestTempFolder::writeFile(file, c.bytes);
        ZVIRef<JPCReader> reader = open(file);
        ZVISceneBuffer buffer(reader->getPixelProps(), 64, 48, nullptr);
        ASSERT_EQ(reader->read(ZVIScene(0, 0, 64, 48, 1.0), buffer), 50905) << c.what;
        const std::string message = zvStatusMessage(50905);
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
    }
}

// Damaged codestreams of high-throughput code-blocks (20 x 20, one tile):
// another codestream's header inside the packet data (its SOT, 0xFF90, at
// byte 555), the same with a MEL segment's first byte made 0xFF (0xFFF1 at
// byte 164), a MEL segment damaged otherwise, and the second followed by a
// tile-part of the same tile, after the one its first tile-part announces,
// whose COD (or COC) selects ordinary code-blocks (the decoder decodes the
// tile before it and never applies it). The decoder as Debian builds it
// asserts that a MEL byte after 0xFF is at most 0x8F, and ended the process
// on them (which code-block it meets first, and where its bytes lie, depends
// on the thread count). The project's build of it reports the damage:
// every thread count, scale and window refuses them with the decoder's
// message.
TEST_F(JPCReaderTest, DamagedHighThroughputCodeblocksAreRefusedByTheDecoder) {
    const char* const files[] = {"ht-damaged-embedded-sot.j2k", "ht-damaged-mel-start.j2k",
                                 "ht-damaged-mel-segment.j2k", "ht-late-tile-part-cod.j2k",
                                 "ht-late-tile-part-coc.j2k"};
    struct Scene {
        uint32_t col, row, cols, rows;
        double magnification;
    };
    const Scene scenes[] = {{0, 0, 20, 20, 1.0}, {0, 0, 10, 10, 0.5}, {12, 3, 5, 9, 1.0}};
    for (const char* file : files) {
        for (uint32_t threads : {1u, 2u, 3u}) {
            for (const Scene& s : scenes) {
                const std::string what = std::string(file) + ", " + std::to_string(threads) +
                                         " threads, " + std::to_string(s.cols) + " x " +
                                         std::to_string(s.rows) + " at " + std::to_string(s.col) +
                                         "," + std::to_string(s.row);
                ZVIRef<JPCReader> reader = open(std::string(ZV_TEST_DATA_DIR) + "/j2k/" + file);
                reader->setThreadCount(threads);
                ZVISceneBuffer buffer(reader->getPixelProps(), s.cols, s.rows, nullptr);
                ASSERT_EQ(
                    reader->read(ZVIScene(s.col, s.row, s.cols, s.rows, s.magnification), buffer),
                    50905)
                    << what;
                const std::string message = zvStatusMessage(50905);
                EXPECT_EQ(message.rfind("JP2: internal error (Malformed HT codeblock. ", 0), 0u)
                    << what << ": " << message;
            }
        }
    }
}

// A marker code in the packet data of one tile of a tiled codestream of
// high-throughput code-blocks (ht-tiled.j2k, 3 x 3 tiles of 32 x 32, 0xFF90
// put in the middle of tile 4's packet data), and the same whose main header
// names no high-throughput code-blocks (ordinary ones in its COD, no
// capabilities marker) and whose tile-part headers switch every tile to
// them: the decoder is given the data as it stands, and a read that touches
// that tile ends as the decoder's decode of it does, refused with its
// message or decoded as far as the data goes; reads of the other tiles,
// before and after, equal the clean codestream's decode.
TEST_F(JPCReaderTest, DamageInOneTileLeavesTheOtherTilesAsTheyAre) {
    const std::string tiled = std::string(ZV_TEST_DATA_DIR) + "/j2k/ht-tiled.j2k";
    const std::string switched = folder_.file("ht-in-tiles.j2k");
    std::string restyled, why;
    ASSERT_TRUE(ZVTestJ2K::restyleTileParts(ZVTestTempFolder::readFile(tiled),
                                            ZVTestJ2K::TilePartStyle::Cod, 0x40, &restyled, &why))
        << why;
    ZVTestTempFolder::writeFile(switched, restyled);
    for (const std::string& clean : {tiled, switched}) {
        std::string bytes = ZVTestTempFolder::readFile(clean);
        const std::size_t sot = bytes.find(std::string("\xFF\x90\x00\x0A\x00\x04", 6));
        ASSERT_NE(sot, std::string::npos);
        const std::size_t sod = bytes.find("\xFF\x93", sot + 12);
        ASSERT_NE(sod, std::string::npos);
        const uint32_t length = (uint32_t(uint8_t(bytes[sot + 6])) << 24) |
                                (uint32_t(uint8_t(bytes[sot + 7])) << 16) |
                                (uint32_t(uint8_t(bytes[sot + 8])) << 8) | uint8_t(bytes[sot + 9]);
        bytes.replace(sod + 2 + (sot + length - (sod + 2)) / 2, 2, "\xFF\x90");
        const std::string file = folder_.file("damaged-tile.j2k");
        ZVTestTempFolder::writeFile(file, bytes);
        const Raster whole = oracle(clean, 3, {});
        for (uint32_t threads : {1u, 3u}) {
            const std::string what = clean + ", " + std::to_string(threads) + " threads";
            ZVIRef<JPCReader> reader = open(file);
            reader->setThreadCount(threads);
            expectSame(crop(whole, 0, 0, 96, 32), readScene(*reader, ZVIScene(0, 0, 96, 32, 1.0)),
                       what + ", the first tile row");
            for (const ZVIScene& scene :
                 {ZVIScene(40, 40, 10, 10, 1.0), ZVIScene(0, 0, 96, 72, 1.0),
                  ZVIScene(0, 0, 48, 36, 0.5)}) {
                ZVISceneBuffer buffer(reader->getPixelProps(), uint32_t(scene.getNumCols()),
                                      uint32_t(scene.getNumRows()), nullptr);
                const ZVStatus status = reader->read(scene, buffer);
                EXPECT_TRUE(status == 0 || status == 50905) << what << ": " << status;
                if (status == 50905) {
                    EXPECT_EQ(std::string(zvStatusMessage(50905)).rfind("JP2: internal error (", 0),
                              0u)
                        << what;
                }
            }
            expectSame(crop(whole, 0, 64, 96, 8), readScene(*reader, ZVIScene(0, 64, 96, 8, 1.0)),
                       what + ", the last tile row");
        }
    }
}

// Codestreams whose packets carry SOP markers (and EPH markers), 258 to 1023
// of them in a tile, some whose tile-part headers repeat the main header's
// coding style, as encoders write them, or switch its tiles to
// high-throughput code-blocks: each decodes as opj_decompress decodes it, whole and
// in a window, on one thread and on several. A SOP segment's packet number
// ends in 0xFF for packets 255, 511 and 767, and the packet header's first
// byte after it is 0x80 or above; the packet data of ordinary code-blocks
// is the decoder's own. Such codestreams of high-throughput code-blocks, and
// any with a COD or COC segment in a tile-part header, were refused as
// damaged ("tile 0 holds the marker code 0xFFC0").
TEST_F(JPCReaderTest, PacketMarkersAndTilePartStylesDecodeAsOpjDecompress) {
    ASSERT_TRUE(zvTestHasProgram("grk_compress"));
    using ZVTestJ2K::TilePartStyle;
    const Raster source = makePattern(256, 256, 3, 8, false);
    const std::string ppm = folder_.file("source.ppm");
    writePnm(ppm, source, 8);
    struct Case {
        const char* name;
        const char* encoder;
        std::vector<std::string> options;
        // The tile-part headers' coding style (restyleTileParts), if any.
        std::optional<TilePartStyle> style = std::nullopt;
        uint8_t mainStyleCleared = 0;
    };
    const std::vector<Case> cases = {
        {"ht-sop.j2k", "grk_compress", {"-M", "64", "-S"}},
        {"ht-sop-eph.j2k", "grk_compress", {"-M", "64", "-S", "-E"}},
        {"ht-sop-eph-tile-parts.j2k",
         "grk_compress",
         {"-M", "64", "-S", "-E", "-t", "128,128", "-u", "R"}},
        {"ht-sop-cod.j2k", "grk_compress", {"-M", "64", "-S"}, TilePartStyle::Cod},
        {"ht-sop-coc.j2k", "grk_compress", {"-M", "64", "-S", "-E"}, TilePartStyle::Coc},
        {"ht-in-tiles-sop-eph.j2k",
         "grk_compress",
         {"-M", "64", "-S", "-E", "-t", "128,128"},
         TilePartStyle::Cod,
         0x40},
        {"ht-in-tiles-by-coc.j2k", "grk_compress", {"-M", "64", "-S"}, TilePartStyle::Coc, 0x40},
        {"part1-sop.j2k", "opj_compress", {"-SOP"}},
        {"part1-sop-eph.j2k", "opj_compress", {"-SOP", "-EPH"}},
        {"part1-sop-cod.j2k", "opj_compress", {"-SOP"}, TilePartStyle::Cod},
        {"part1-sop-eph-tile-parts-cod-coc.j2k",
         "opj_compress",
         {"-SOP", "-EPH", "-t", "128,128", "-TP", "R"},
         TilePartStyle::CodAndCoc},
    };
    for (const Case& c : cases) {
        std::string file = folder_.file(c.name);
        std::vector<std::string> arguments = {c.encoder, "-i", ppm,  "-o",     file,
                                              "-n",      "5",  "-c", "[16,16]"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        run(arguments);
        if (c.style) {
            std::string bytes, why;
            ASSERT_TRUE(ZVTestJ2K::restyleTileParts(ZVTestTempFolder::readFile(file), *c.style,
                                                    c.mainStyleCleared, &bytes, &why))
                << c.name << ": " << why;
            ZVTestTempFolder::writeFile(file, bytes);
        }
        const Raster whole = oracle(file, 3, {});
        for (uint32_t threads : {1u, 3u}) {
            const std::string what =
                std::string(c.name) + ", " + std::to_string(threads) + " threads";
            ZVIRef<JPCReader> reader = open(file);
            reader->setThreadCount(threads);
            expectSame(whole, readScene(*reader, ZVIScene(0, 0, 256, 256, 1.0), 64),
                       what + ", whole");
            expectSame(crop(whole, 70, 50, 100, 120),
                       readScene(*reader, ZVIScene(70, 50, 100, 120, 1.0), 32),
                       what + ", a window");
        }
    }
}

// A header asking the decoder for far more memory than its data accounts
// for (16384 tiles of one sample and four components, 216 MB of tile
// parameters, one tile-part) is refused before the decoder reads it.
TEST_F(JPCReaderTest, HeaderOutOfProportionIsRefused) {
    const ZVTestJ2K::Size size{
        .width = 128, .height = 128, .tileWidth = 1, .tileHeight = 1, .components = 4};
    const std::string file = folder_.file("tiles.j2k");
    ZVTestTempFolder::writeFile(file, ZVTestJ2K::mainHeader(size, {.levels = 0}) +
                                          ZVTestJ2K::tilePart(0, std::string(8, '\0')) +
                                          ZVTestJ2K::eoc());
    ZVIRef<JPCReader> reader(JPCReader::create());
    EXPECT_EQ(reader->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8), false),
              ZVI_STS_J2K_HeaderMemory);
    EXPECT_EQ(reader->getDecompressorsStarted(), 0u);
}

// A JP2 file whose image header box and codestream size marker describe
// different images (size or component count) is refused at opening, naming
// both; one whose boxes agree opens. The damaged file of the public
// non-regression set declares 1109 x 1656 in its header box and 1109 x
// 2,098,808 in tiles 1,000,000 rows high in its size marker.
TEST_F(JPCReaderTest, ImageHeaderDisagreeingWithSizeIsRefused) {
    const ZVTestJ2K::Size size{.width = 48, .height = 40};
    const std::string codestream = ZVTestJ2K::mainHeader(size, {.levels = 0}) +
                                   ZVTestJ2K::tilePart(0, std::string(8, '\0')) + ZVTestJ2K::eoc();
    const std::string plain = ZVTestJp2BoxWriter(codestream).bytes();
    // Height, width, components, depth 8, compression 7, two flags.
    auto ihdr = [](uint32_t width, uint32_t height, uint32_t components) {
        return be32(height) + be32(width) + be16(components) + std::string("\x07\x07\x00\x00", 4);
    };
    struct Case {
        const char* what;
        uint32_t width, height, components;
        int32_t status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"agreeing", 48, 40, 1, 0, ""},
        {"height", 48, 41, 1, 50957,
         "JP2: image header box says 48 x 41 pixels of 1 components, the codestream's SIZ 48 x "
         "40 of 1"},
        {"width", 47, 40, 1, 50957,
         "JP2: image header box says 47 x 40 pixels of 1 components, the codestream's SIZ 48 x "
         "40 of 1"},
        {"components", 48, 40, 3, 50957,
         "JP2: image header box says 48 x 40 pixels of 3 components, the codestream's SIZ 48 x "
         "40 of 1"},
    };
    for (const Case& c : cases) {
        const std::string file = folder_.file("ihdr.jp2");
        const std::string edited =
            zvTestSetJp2HeaderBox(plain, "ihdr", ihdr(c.width, c.height, c.components));
        ASSERT_FALSE(edited.empty());
        ZVTestTempFolder::writeFile(file, edited);
        ZVIRef<JPCReader> reader(JPCReader::create());
        ASSERT_EQ(reader->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8), false), c.status)
            << c.what;
        if (c.status != 0) {
            const std::string message = zvStatusMessage(c.status);
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
        }
    }
    const std::string damaged = std::string(ZV_TEST_DATA_DIR) + "/j2k/issue432.jp2";
    ZVIRef<JPCReader> reader(JPCReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(damaged.c_str(), ZVFileSpec::kUTF8), false), 50957);
    const std::string message = zvStatusMessage(50957);
    EXPECT_EQ(message.rfind("JP2: image header box says 1109 x 1656 pixels of 1 components, the "
                            "codestream's SIZ 1109 x 2098808 of 1",
                            0),
              0u)
        << message;
}

// Tile rows whose decode would not fit the memory the codestream's data
// accounts for (tiles of 4096 x 4096 samples, 134 MB with the window's own
// storage, over a few bytes of data) are read in windows of the rows the
// budget gives, each an area of the tall tile, not in windows of whole tile
// rows.
TEST_F(JPCReaderTest, TallTilesAreReadInWindowsOfRows) {
    const ZVTestJ2K::Size size{
        .width = 4096, .height = 8192, .tileWidth = 4096, .tileHeight = 4096};
    const std::string file = folder_.file("tall.j2k");
    ZVTestTempFolder::writeFile(file, ZVTestJ2K::mainHeader(size, {.levels = 0}) +
                                          ZVTestJ2K::tilePart(0, std::string(8, '\0')) +
                                          ZVTestJ2K::tilePart(1, std::string(8, '\0')) +
                                          ZVTestJ2K::eoc());
    ZVIRef<JPCReader> reader = open(file);
    // 1024 rows of the first tile: two windows of 512 rows (2^21 samples).
    const Raster rows = readScene(*reader, ZVIScene(0, 0, 4096, 1024, 1.0), 64);
    EXPECT_EQ(reader->getWindowsDecoded(), 2u);
    ASSERT_EQ(rows.samples.size(), std::size_t(4096) * 1024);
    // Empty packets: every coefficient 0, every sample the level shift.
    EXPECT_EQ(std::count(rows.samples.begin(), rows.samples.end(), 128), 4096 * 1024);
    // Across the tile edge as well.
    const Raster edge = readScene(*reader, ZVIScene(100, 4000, 300, 200, 1.0), 64);
    EXPECT_EQ(std::count(edge.samples.begin(), edge.samples.end(), 128), 300 * 200);
}

// A window in the last tile of a tiled codestream cut short fails with the
// decoder's message, after the decode of whole tiles and the one from the
// first tile in order, never from a decode of the whole image; a window read
// after it decodes only its own tiles.
TEST_F(JPCReaderTest, TruncatedTiledCodestreamFailsWithinItsWindow) {
    const Raster source = makePattern(256, 256, 3, 8, false);
    const std::string clean =
        ZVTestTempFolder::readFile(compress("trunc.j2k", source, 8, false, {"-t", "64,64"}));
    // Half of the last tile-part cut off (and the end of codestream marker).
    const std::size_t last = clean.rfind("\xFF\x90");
    ASSERT_NE(last, std::string::npos);
    const std::size_t cut = last + (clean.size() - last) / 2;
    const std::string file = folder_.file("cut.j2k");
    ZVTestTempFolder::writeFile(file, clean.substr(0, cut));
    ZVIRef<JPCReader> reader = open(file);
    const uint64_t sessions = reader->getDecompressorsStarted();
    ZVISceneBuffer buffer(reader->getPixelProps(), 64, 64, nullptr);
    ASSERT_EQ(reader->read(ZVIScene(192, 192, 64, 64, 1.0), buffer), 50905);
    // The kept decompressor, then one decoding from the first tile.
    EXPECT_EQ(reader->getDecompressorsStarted() - sessions, 1u);
    EXPECT_EQ(reader->getCodestream().getFallbacksTaken(), 0u);
    const uint64_t tiles = reader->getTilesDecoded();
    expectSame(crop(source, 64, 128, 128, 64),
               readScene(*reader, ZVIScene(64, 128, 128, 64, 1.0), 16), "after the failure");
    EXPECT_EQ(reader->getTilesDecoded() - tiles, 2u);
}

// Codestreams of high-throughput code-blocks, made by an encoder in that mode
// (96 x 72 RGB: one tile lossless, one tile lossy, 32 x 32 tiles lossless).
// Over an area that cuts their tiles the decoder gives wrong samples (mostly
// the level shift's 128) and reports success; decoded whole they are right.
// With their packet headers packed in the main header they decode right only
// whole and tile after tile from the first (a 120 x 80 RGB codestream in
// 40 x 40 tiles with SOP and EPH markers, from grk_compress -t 40,40 -n 3
// -M 64 -S -E -I, its headers packed here; decoded as whole tiles alone,
// every window not starting at the first tile failed with "Expected EPH
// marker" or "Malformed HT codeblock", the whole image with threads too).
// Every window, strip, scale, thread count and window budget equals
// opj_decompress of the whole image.
TEST_F(JPCReaderTest, HighThroughputCodestreamsEqualTheirWholeDecode) {
    struct Window {
        uint32_t col, row, cols, rows;
    };
    const std::vector<Window> windows = {{10, 10, 50, 30}, {0, 33, 96, 7}, {61, 0, 35, 72}};
    const std::string data = std::string(ZV_TEST_DATA_DIR) + "/j2k/";
    const std::string packed =
        rewrite("ht-packed.j2k", data + "ht-tiled-sop-eph.j2k", ZVTestJ2K::packHeaders);
    for (const std::string& file :
         {data + "ht-lossless.j2k", data + "ht-lossy.j2k", data + "ht-tiled.j2k", packed}) {
        const std::string name = file.substr(file.rfind('/') + 1);
        for (uint32_t level : {0u, 1u}) {
            const Raster whole = oracle(file, 3, {"-r", std::to_string(level)});
            const double magnification = 1.0 / double(1u << level);
            for (uint32_t threads : {1u, 3u}) {
                // The default budget, and one of 5 rows of the whole width.
                for (uint64_t budget : {kJPCWindowSamples, uint64_t(5 * 96)}) {
                    const std::string what =
                        std::string(name) + ", level " + std::to_string(level) + ", " +
                        std::to_string(threads) + " threads, budget " + std::to_string(budget);
                    ZVIRef<JPCReader> reader = open(file);
                    reader->setThreadCount(threads);
                    reader->setWindowSamples(budget);
                    expectSame(whole,
                               readScene(*reader,
                                         ZVIScene(0, 0, whole.width, whole.height, magnification),
                                         5),
                               what + ", whole in strips of 5");
                    for (const Window& w : windows) {
                        const uint32_t col = w.col >> level, row = w.row >> level;
                        const uint32_t cols = std::min(whole.width - col, w.cols >> level);
                        const uint32_t rows = std::min(whole.height - row, w.rows >> level);
                        expectSame(
                            crop(whole, col, row, cols, rows),
                            readScene(*reader, ZVIScene(col, row, cols, rows, magnification), 3),
                            what + ", window at " + std::to_string(col) + "," +
                                std::to_string(row));
                    }
                }
            }
        }
    }
}

// Codestreams whose main header names ordinary code-blocks (and no
// capabilities marker) and whose tile-part headers switch their tiles to
// high-throughput ones, by COD or by COC (ht-lossless.j2k and ht-lossy.j2k
// untiled, ht-tiled.j2k in 32 x 32 tiles): the decoder decodes them as
// high-throughput code-blocks, so they decode right only over whole tiles.
// Windows and strips at two scales, cut from bands of 64 rows or read in
// windows of 5 rows, on one thread and on three, equal opj_decompress of the
// whole image. Planned from the main header alone, the untiled ones were
// decoded area by area and came out wrong.
TEST_F(JPCReaderTest, TilesSwitchedToHighThroughputByTheirTilePartsDecodeAsTheirWhole) {
    using ZVTestJ2K::TilePartStyle;
    const std::vector<Area> areas = {{10, 10, 50, 30}, {0, 33, 96, 7}, {61, 0, 35, 72}};
    const std::string data = std::string(ZV_TEST_DATA_DIR) + "/j2k/";
    for (const char* source : {"ht-lossless.j2k", "ht-lossy.j2k", "ht-tiled.j2k"}) {
        for (TilePartStyle style : {TilePartStyle::Cod, TilePartStyle::Coc}) {
            const std::string name =
                std::string(source) + (style == TilePartStyle::Cod ? ", by COD" : ", by COC");
            std::string bytes, why;
            ASSERT_TRUE(ZVTestJ2K::restyleTileParts(ZVTestTempFolder::readFile(data + source),
                                                    style, 0x40, &bytes, &why))
                << name << ": " << why;
            const std::string file = folder_.file("switched.j2k");
            ZVTestTempFolder::writeFile(file, bytes);
            expectReadsEqualTheWholeDecode(file, name, areas,
                                           {{"bands", 64, 0}, {"windows of 5 rows", 0, 5}});
        }
    }
}

void JPCReaderTest::expectReadsEqualTheWholeDecode(const std::string& file, const std::string& name,
                                                   const std::vector<Area>& areas,
                                                   const std::vector<ReadSetup>& setups) {
    for (uint32_t level : {0u, 1u}) {
        const Raster whole = oracle(file, 3, {"-r", std::to_string(level)});
        const double magnification = 1.0 / double(1u << level);
        for (uint32_t threads : {1u, 3u}) {
            for (const ReadSetup& setup : setups) {
                const std::string what = name + ", level " + std::to_string(level) + ", " +
                                         std::to_string(threads) + " threads, " + setup.name;
                ZVIRef<JPCReader> reader = open(file);
                reader->setThreadCount(threads);
                if (setup.bandRows != 0) {
                    reader->setBandSamples(uint64_t(whole.width) * setup.bandRows);
                }
                if (setup.windowRows != 0) {
                    reader->setWindowSamples(uint64_t(whole.width) * setup.windowRows);
                }
                expectSame(
                    whole,
                    readScene(*reader, ZVIScene(0, 0, whole.width, whole.height, magnification), 5),
                    what + ", whole in strips of 5");
                for (const Area& a : areas) {
                    const uint32_t col = a.col >> level, row = a.row >> level;
                    const uint32_t cols = std::min(whole.width - col, a.cols >> level);
                    const uint32_t rows = std::min(whole.height - row, a.rows >> level);
                    expectSame(crop(whole, col, row, cols, rows),
                               readScene(*reader, ZVIScene(col, row, cols, rows, magnification), 3),
                               what + ", area at " + std::to_string(col) + "," +
                                   std::to_string(row));
                }
            }
        }
    }
}

// 9/7 (irreversible) codestreams of a real scene (the 256 x 256 sample)
// whose code-blocks or precincts are small enough to end within the reach
// of the 9/7 wavelet's levels around an area: 16 x 16 code-blocks in
// precincts of 32 x 32, and precincts halving down to 2 x 2 at the lowest
// resolution, with quality layers. Every window, strip, scale and thread
// count equals opj_decompress of the whole image. The decoder decoded an
// area from the code-blocks within a fixed margin of it, short of what the
// levels reach, and samples along the edges of windows and bands differed
// from the whole decode by 1.
TEST_F(JPCReaderTest, IrreversibleAreasEqualTheWholeDecode) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        {"rpcl97.j2k", {"-I", "-r", "20", "-c", "[32,32]", "-b", "32,32", "-p", "RPCL"}},
        {"layers97.j2k", {"-I", "-r", "40,20,10", "-c", "[64,64],[32,32]", "-b", "32,32"}},
    };
    // Starting inside code-blocks, taller than the bands (decoded as areas
    // of their own) but for the last: a block, rows across the image (in
    // windows), a column down it, the bottom right corner, a small block.
    const std::vector<Area> areas = {{37, 45, 100, 150},
                                     {0, 50, 256, 140},
                                     {150, 0, 41, 256},
                                     {201, 93, 55, 163},
                                     {61, 131, 30, 20}};
    const std::string sample = std::string(ZV_TEST_DATA_DIR) + "/samples/rgb-256.tif";
    for (const Case& c : cases) {
        const std::string file = folder_.file(c.name);
        std::vector<std::string> arguments{"opj_compress", "-i", sample, "-o", file};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        run(arguments);
        expectReadsEqualTheWholeDecode(file, c.name, areas,
                                       {{"windows of 21 rows, bands of 64", 64, 21}});
    }
}

// A codestream that decodes right only over whole tiles, whose tile does not
// fit the memory its data accounts for, is refused with what it allows and
// the tile's size, not decoded whole: high-throughput code-blocks in one
// tile of 32768 x 32768, and packet headers packed in the main header with
// tiles of 4096 x 65536 (112 bytes; its 100 x 16 window took 1.1 GB).
TEST_F(JPCReaderTest, WholeTilesThatDoNotFitAreRefused) {
    const ZVTestJ2K::Size huge{.width = 32768, .height = 32768};
    const std::string fast = ZVTestJ2K::mainHeader(huge, {.levels = 0, .codeblockStyle = 0x40}) +
                             ZVTestJ2K::tilePart(0, std::string(8, '\0')) + ZVTestJ2K::eoc();
    const ZVTestJ2K::Size tall{
        .width = 4096, .height = 131072, .tileWidth = 4096, .tileHeight = 65536};
    // Zppm, then per tile-part its header bytes' count and one empty packet.
    const std::string packedHeaders =
        ZVTestJ2K::marker(0xFF60, std::string(1, '\0') + be32(1) + std::string(1, '\0') + be32(1) +
                                      std::string(1, '\0'));
    const std::string packed = ZVTestJ2K::mainHeader(tall, {.levels = 0}) + packedHeaders +
                               ZVTestJ2K::tilePart(0, std::string(1, '\0')) +
                               ZVTestJ2K::tilePart(1, std::string(1, '\0')) + ZVTestJ2K::eoc();
    ASSERT_EQ(packed.size(), 112u);
    struct Case {
        const char* name;
        const std::string& bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"fast.j2k", fast,
         "JP2: codestream decodes only whole tiles (high-throughput code-blocks), and a tile of "
         "32768 x 32768 pixels needs "},
        {"packed.j2k", packed,
         "JP2: codestream decodes only whole tiles in order (packet headers packed in the main "
         "header), and a tile of 4096 x 65536 pixels needs "},
    };
    for (const Case& c : cases) {
        const std::string file = folder_.file(c.name);
        ZVTestTempFolder::writeFile(file, c.bytes);
        ZVIRef<JPCReader> reader = open(file);
        ZVISceneBuffer buffer(reader->getPixelProps(), 100, 16, nullptr);
        ASSERT_EQ(reader->read(ZVIScene(0, 0, 100, 16, 1.0), buffer), ZVI_STS_J2K_TileMemory)
            << c.name;
        const std::string message = zvStatusMessage(ZVI_STS_J2K_TileMemory);
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_EQ(reader->getTilesDecoded(), 0u) << c.name;
    }
    // Where the tile fits, the same codestreams decode (every sample the
    // level shift's, their packets being empty).
    const ZVTestJ2K::Size small{.width = 4096, .height = 512, .tileWidth = 4096, .tileHeight = 256};
    const std::string file = folder_.file("packed-small.j2k");
    ZVTestTempFolder::writeFile(file, ZVTestJ2K::mainHeader(small, {.levels = 0}) + packedHeaders +
                                          ZVTestJ2K::tilePart(0, std::string(1, '\0')) +
                                          ZVTestJ2K::tilePart(1, std::string(1, '\0')) +
                                          ZVTestJ2K::eoc());
    ZVIRef<JPCReader> reader = open(file);
    const Raster rows = readScene(*reader, ZVIScene(100, 250, 100, 16, 1.0), 4);
    EXPECT_EQ(std::count(rows.samples.begin(), rows.samples.end(), 128), 100 * 16);
    EXPECT_EQ(reader->getTilesDecoded(), 2u);
}

// A reader set up again on another file keeps nothing of the first: a bare
// codestream after a JP2 file is not held to the JP2 file's header boxes.
TEST_F(JPCReaderTest, ASecondSetUpKeepsNothingOfTheFirstFile) {
    const Raster first = makePattern(48, 40, 1, 8, false);
    const std::string jp2 = compress("first.jp2", first, 8, false, {});
    const Raster second = makePattern(70, 50, 3, 8, false);
    const std::string j2k = compress("second.j2k", second, 8, false, {"-n", "3"});
    ZVIRef<JPCReader> reader(JPCReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(jp2.c_str(), ZVFileSpec::kUTF8), false), 0);
    EXPECT_TRUE(reader->getHeaderBoxes().hasImageHeader);
    ASSERT_NE(reader->getFileStructure(), nullptr);
    ASSERT_EQ(reader->initialize(ZVFileSpec(j2k.c_str(), ZVFileSpec::kUTF8), false), 0);
    EXPECT_FALSE(reader->getHeaderBoxes().hasImageHeader);
    EXPECT_EQ(reader->getFileStructure(), nullptr);
    expectSame(second, readScene(*reader, ZVIScene(0, 0, 70, 50, 1.0)), "the second file");
}

// The codestream of a file, opened for decodes of its own.
struct OpenedCodestream {
    std::unique_ptr<ZVIOStreamInf> stream;
    J2KCodestream codestream;

    explicit OpenedCodestream(const std::string& file)
        : stream(zvOpenFileStreamByPath(file.c_str(), "rb")) {
        EXPECT_TRUE(stream);
        EXPECT_EQ(codestream.open(stream.get(), 0, uint64_t(zvStreamGetSize(stream.get()))), 0);
    }
};

// Many areas of an untiled codestream decoded each on its own (as the
// windows of reads larger than the bands that serve small reads) take no
// more memory than a few large ones: the decompressor kept between them
// gathers a record of every code-block each decodes, so it is replaced once
// those add up to its allowance. Every area still equals its source.
TEST_F(JPCReaderTest, TheKeptDecompressorIsReplacedAsItsReadsAddUp) {
    const Raster source = makePattern(256, 256, 3, 8, false);
    // Code-blocks of 16 x 16: some 800, every one of them read by each read.
    const std::string file = compress("untiled.j2k", source, 8, false, {"-b", "16,16"});
    OpenedCodestream opened(file);
    J2KCodestream& codestream = opened.codestream;
    // A floor these reads outgrow several times.
    codestream.setKeptGrowthFloor(uint64_t(16) << 20);
    const J2KDecodePlanner& planner = codestream.planner();
    const uint64_t before = codestream.getSessionsStarted();
    constexpr uint32_t kBlock = 4;
    uint64_t growth = 0;
    std::size_t differing = 0;
    std::vector<J2KDecodedComponent> out;
    for (uint32_t row = 0; row < 256; row += kBlock) {
        for (uint32_t col = 0; col < 256; col += kBlock) {
            J2KRestrictions area;
            area.x0 = col;
            area.y0 = row;
            area.x1 = col + kBlock;
            area.y1 = row + kBlock;
            ASSERT_EQ(codestream.decode(area, &out), 0);
            growth += planner.keptDecodeGrowth({col, row, col + kBlock, row + kBlock, 0});
            ASSERT_EQ(out.size(), 3u);
            for (uint32_t y = 0; y < kBlock; ++y) {
                for (uint32_t b = 0; b < 3; ++b) {
                    for (uint32_t x = 0; x < kBlock; ++x) {
                        differing +=
                            out[b].samples[y * kBlock + x] != source.at(col + x, row + y, b);
                    }
                }
            }
        }
    }
    EXPECT_EQ(differing, 0u);
    const uint64_t allowance = planner.keptGrowthAllowance(0);
    ASSERT_GT(growth, 2 * allowance) << "the reads must outgrow the allowance";
    const uint64_t started = codestream.getSessionsStarted() - before;
    EXPECT_GE(started, growth / allowance);
    EXPECT_LE(started, growth / allowance + 1);
    EXPECT_EQ(codestream.getBandsDecoded(), 0u);
}

// Images off the reference grid's origin decoded whole at every scale the
// reader offers: one of high-throughput code-blocks in one tile, decoded
// from the whole image (131 x 67 grey at 13,17, three levels:
// grk_compress -d 13,17 -n 4 -M 64 -I), and one whose tile-parts are
// interleaved, decoded in one pass (made here: opj_compress -d 7,11 -t 64,32
// -TP R, its tile-parts interleaved). Decoding the whole image without an
// area, the decoder sized each reduced component as ceil((x1 - x0) / 2^r),
// not ceil(x1 / 2^r) - ceil(x0 / 2^r), and the read failed with 50904. Each
// equals opj_decompress -r, with one thread and several.
TEST_F(JPCReaderTest, ImagesOffTheGridOriginDecodeWholeAtEveryScale) {
    const Raster source = makePattern(131, 67, 1, 8, false);
    const std::string parts = compress("parts.j2k", source, 8, false,
                                       {"-d", "7,11", "-t", "64,32", "-TP", "R", "-n", "3"});
    const std::string interleaved =
        rewrite("interleaved.j2k", parts, ZVTestJ2K::interleaveTileParts);
    for (const std::string& file :
         {std::string(ZV_TEST_DATA_DIR) + "/j2k/ht-origin.j2k", interleaved}) {
        ZVIRef<JPCReader> one = open(file);
        ZVIRef<JPCReader> several = open(file);
        several->setThreadCount(3);
        ASSERT_NE(one->getCodestreamInfo().x0, 0u) << file;
        uint32_t scales = 0;
        for (uint32_t r = 0; r <= one->getNumLevels(); ++r) {
            const double m = 1.0 / double(1u << r);
            if (m < one->getMinMagnification()) {
                continue;
            }
            int32_t w = 0, h = 0;
            ASSERT_EQ(one->getDimensionsAtMagnification(m, &w, &h), 0);
            const Raster expected = oracle(file, 1, {"-r", std::to_string(r)});
            const std::string what = file + ", -r " + std::to_string(r);
            expectSame(expected, readScene(*one, ZVIScene(0, 0, w, h, m), 5), what);
            expectSame(expected, readScene(*several, ZVIScene(0, 0, w, h, m), 5),
                       what + ", 3 threads");
            ++scales;
        }
        EXPECT_EQ(scales, 3u) << file;
    }
}

// Reads of small areas one after another (blocks left to right and down, as
// a reprojection reads; full-width strips of a few rows) keep the tiles the
// next areas need, so each tile is decoded once, not once per area that
// touches it: ordinary tiles (12 of 25 x 24, reversible and irreversible,
// which were decoded in part for every area), high-throughput tiles (9 of
// 32 x 32), tiles whose packet headers are packed in the main header (12 of
// 25 x 24, opj_compress -SOP -EPH, packed here), which also never start from
// the first tile again, and both at once (6 of 40 x 40). No tile is kept
// once the read has passed it. Every area equals opj_decompress of the whole
// image, cut; with one thread and several.
TEST_F(JPCReaderTest, SmallReadsDecodeEachTileOnce) {
    const std::string data = std::string(ZV_TEST_DATA_DIR) + "/j2k/";
    const Raster source = makePattern(100, 72, 3, 8, false);
    const std::string markers =
        compress("markers.j2k", source, 8, false, {"-t", "25,24", "-n", "3", "-SOP", "-EPH"});
    struct File {
        std::string path;
        uint64_t tiles;
    };
    const std::vector<File> files = {
        {markers, 12},
        {compress("lossy.j2k", source, 8, false, {"-t", "25,24", "-n", "3", "-I", "-r", "8"}), 12},
        {data + "ht-tiled.j2k", 9},
        {rewrite("packed.j2k", markers, ZVTestJ2K::packHeaders), 12},
        {rewrite("ht-packed.j2k", data + "ht-tiled-sop-eph.j2k", ZVTestJ2K::packHeaders), 6},
    };
    for (const File& f : files) {
        const Raster whole = oracle(f.path, 3, {});
        for (uint32_t threads : {1u, 3u}) {
            const std::string what = f.path + ", " + std::to_string(threads) + " threads";
            ZVIRef<JPCReader> blocks = open(f.path);
            blocks->setThreadCount(threads);
            constexpr uint32_t kBlock = 10;
            for (uint32_t row = 0; row < whole.height; row += kBlock) {
                for (uint32_t col = 0; col < whole.width; col += kBlock) {
                    const uint32_t cols = std::min(kBlock, whole.width - col);
                    const uint32_t rows = std::min(kBlock, whole.height - row);
                    expectSame(crop(whole, col, row, cols, rows),
                               readScene(*blocks, ZVIScene(col, row, cols, rows, 1.0), 4),
                               what + ", block at " + std::to_string(col) + "," +
                                   std::to_string(row));
                }
            }
            EXPECT_EQ(blocks->getTilesDecoded(), f.tiles) << what << ", blocks";
            EXPECT_EQ(blocks->getCodestream().getKeptBytes(), 0u) << what << ", blocks";
            ZVIRef<JPCReader> strips = open(f.path);
            strips->setThreadCount(threads);
            for (uint32_t row = 0; row < whole.height; row += 3) {
                const uint32_t rows = std::min(3u, whole.height - row);
                expectSame(crop(whole, 0, row, whole.width, rows),
                           readScene(*strips, ZVIScene(0, row, whole.width, rows, 1.0), 2),
                           what + ", strip at " + std::to_string(row));
            }
            EXPECT_EQ(strips->getTilesDecoded(), f.tiles) << what << ", strips";
            EXPECT_EQ(strips->getCodestream().getKeptBytes(), 0u) << what << ", strips";
        }
    }
}

// Many areas of one tile decoded each on its own hold little more than the
// decompressor. With the maximal precincts (one per resolution) every area
// makes the decoder record the data of every code-block of the image, not
// only of those the area touches, so the decompressor kept between them
// must be replaced by that growth: 400 areas of 4 x 4 of a 512 x 512 grey
// codestream of 8 x 8 code-blocks (some 4,000; about 100 KB an area) grew
// the live heap by some 45 MB before, and now by no more than the
// allowance. Read through a reader, the same blocks are cut from one band
// of rows, decoded once.
TEST_F(JPCReaderTest, SmallReadsOfOneTileHoldLittleMoreThanItsDecompressor) {
    const Raster source = makePattern(512, 512, 1, 8, false);
    const std::string file = compress("small-blocks.j2k", source, 8, false, {"-b", "8,8"});
    OpenedCodestream opened(file);
    J2KCodestream& codestream = opened.codestream;
    codestream.setKeptGrowthFloor(uint64_t(16) << 20);
    constexpr uint32_t kBlock = 4;
    auto area = [](uint32_t i) {
        J2KRestrictions r;
        r.x0 = (i % 20) * kBlock;
        r.y0 = (i / 20) * kBlock;
        r.x1 = r.x0 + kBlock;
        r.y1 = r.y0 + kBlock;
        return r;
    };
    std::vector<J2KDecodedComponent> out;
    ASSERT_EQ(codestream.decode(area(0), &out), 0);
    const uint64_t start = zvTestLiveHeapBytes();
    uint64_t most = start;
    for (uint32_t i = 1; i < 400; ++i) {
        ASSERT_EQ(codestream.decode(area(i), &out), 0);
        most = std::max(most, zvTestLiveHeapBytes());
    }
    const uint64_t allowance = codestream.planner().keptGrowthAllowance(0);
    EXPECT_LE(most - start, allowance + allowance / 4)
        << "the live heap grew by " << (most - start) / 1024 << " KB";
    EXPECT_GT(codestream.getSessionsStarted(), 2u);

    ZVIRef<JPCReader> reader = open(file);
    ZVISceneBuffer buffer(reader->getPixelProps(), kBlock, kBlock, nullptr);
    for (uint32_t i = 0; i < 400; ++i) {
        const J2KRestrictions r = area(i);
        ASSERT_EQ(reader->read(ZVIScene(r.x0, r.y0, kBlock, kBlock, 1.0), buffer), 0);
    }
    EXPECT_EQ(reader->getBandsDecoded(), 1u);
    EXPECT_EQ(reader->getDecompressorsStarted(), 1u);
}

// A decompressor keeps none of the samples of the tiles it decoded once
// they are copied out: the decoder delivers each tile's samples into new
// memory and frees the old only after, so samples held between decodes
// added a tile's worth to every decompressor of the pool, at rest and again
// while it decoded. What each still holds is the decoder's records, far
// less than a tile's samples. At one thread the kept decompressor decodes
// the tiles, at more the pool.
TEST_F(JPCReaderTest, DecompressorsKeepNoSamplesOfTheTilesTheyDecoded) {
    const Raster source = makePattern(1024, 1024, 3, 8, false);
    const std::string file =
        compress("four-tiles.j2k", source, 8, false, {"-t", "512,512", "-r", "50"});
    const Raster expected = oracle(file, 3, {"-d", "500,500,524,524"});
    // The samples of a tile as the decoder delivers them.
    constexpr uint64_t kTileBytes = 512 * 512 * 3 * sizeof(int32_t);
    for (uint32_t threads : {1u, 4u}) {
        OpenedCodestream opened(file);
        J2KCodestream& codestream = opened.codestream;
        codestream.setThreadCount(threads);
        const uint64_t before = zvTestLiveHeapBytes();
        const uint64_t started = codestream.getSessionsStarted();
        {
            // Across the corner of the four tiles.
            J2KRestrictions area;
            area.x0 = 500;
            area.y0 = 500;
            area.x1 = 524;
            area.y1 = 524;
            std::vector<J2KDecodedComponent> out;
            ASSERT_EQ(codestream.decode(area, &out), 0);
            ASSERT_EQ(out.size(), 3u);
            std::size_t differing = 0;
            for (uint32_t b = 0; b < 3; ++b) {
                ASSERT_EQ(out[b].width, 24u);
                for (uint32_t y = 0; y < 24; ++y) {
                    for (uint32_t x = 0; x < 24; ++x) {
                        differing += out[b].samples[y * 24 + x] != expected.at(x, y, b);
                    }
                }
            }
            EXPECT_EQ(differing, 0u) << threads << " threads";
        }
        ASSERT_EQ(codestream.getTilesDecoded(), 4u);
        // The pool's decompressors, or the kept one.
        const uint64_t decoding = std::max<uint64_t>(codestream.getSessionsStarted() - started, 1);
        const uint64_t held = zvTestLiveHeapBytes() - before - codestream.getKeptBytes();
        EXPECT_LT(held, decoding * kTileBytes / 2)
            << threads << " threads, " << decoding << " decompressors hold " << held / 1024
            << " KB";
    }
}

// The order of a reader's small reads: rows of blocks down or up the image,
// columns of blocks, blocks scattered, or full-width strips down or up.
enum class ReadOrder { Down, Up, Columns, Scattered, StripsDown, StripsUp };

struct Block {
    uint32_t col, row, cols, rows;
};

// The blocks of side `side` (strips of `side` rows) over width x height, in
// that order.
std::vector<Block> blocksInOrder(uint32_t width, uint32_t height, uint32_t side, ReadOrder order) {
    std::vector<Block> blocks;
    const bool strips = order == ReadOrder::StripsDown || order == ReadOrder::StripsUp;
    const uint32_t step = strips ? width : side;
    for (uint32_t row = 0; row < height; row += side) {
        for (uint32_t col = 0; col < width; col += step) {
            blocks.push_back({col, row, std::min(step, width - col), std::min(side, height - row)});
        }
    }
    const uint32_t across = (width + step - 1) / step, down = (height + side - 1) / side;
    std::vector<Block> ordered;
    switch (order) {
    case ReadOrder::Down:
    case ReadOrder::StripsDown:
        return blocks;
    case ReadOrder::Up:
    case ReadOrder::StripsUp:
        for (uint32_t r = down; r-- > 0;) {
            ordered.insert(ordered.end(), blocks.begin() + r * across,
                           blocks.begin() + (r + 1) * across);
        }
        return ordered;
    case ReadOrder::Columns:
        for (uint32_t c = 0; c < across; ++c) {
            for (uint32_t r = 0; r < down; ++r) {
                ordered.push_back(blocks[r * across + c]);
            }
        }
        return ordered;
    case ReadOrder::Scattered:
        // Every block once, by a step prime to their count.
        for (std::size_t i = 0, at = 0; i < blocks.size(); ++i, at = (at + 37) % blocks.size()) {
            ordered.push_back(blocks[at]);
        }
        return ordered;
    }
    return blocks;
}

const char* nameOf(ReadOrder order) {
    switch (order) {
    case ReadOrder::Down:
        return "down";
    case ReadOrder::Up:
        return "up";
    case ReadOrder::Columns:
        return "columns";
    case ReadOrder::Scattered:
        return "scattered";
    case ReadOrder::StripsDown:
        return "strips down";
    case ReadOrder::StripsUp:
        return "strips up";
    }
    return "?";
}

// Small reads in any order (each block or strip a read of its own) equal
// the whole decode, cut, at every scale and thread count: tiled codestreams
// (reversible and irreversible, 100 x 72 in tiles of 25 x 24;
// high-throughput, 96 x 72 in tiles of 32 x 32). Reads that go down or up
// the image, in blocks or strips, decode each tile once and keep none once
// they have passed it; before, an ordinary tile was decoded in part again
// for every read that touched it. In the other orders a tile passed may be
// decoded again, but the samples stay.
TEST_F(JPCReaderTest, ReadsInAnyOrderEqualTheWholeDecode) {
    const Raster source = makePattern(100, 72, 3, 8, false);
    struct File {
        std::string path;
        uint64_t blocks; // tiles at every scale read here
    };
    const std::vector<File> files = {
        {compress("plain.j2k", source, 8, false, {"-t", "25,24", "-n", "3"}), 12},
        {compress("lossy.j2k", source, 8, false, {"-t", "25,24", "-n", "3", "-I", "-r", "8"}), 12},
        {std::string(ZV_TEST_DATA_DIR) + "/j2k/ht-tiled.j2k", 9},
    };
    const std::vector<ReadOrder> orders = {ReadOrder::Down,       ReadOrder::Up,
                                           ReadOrder::Columns,    ReadOrder::Scattered,
                                           ReadOrder::StripsDown, ReadOrder::StripsUp};
    for (const File& f : files) {
        for (uint32_t level : {0u, 1u}) {
            const Raster whole = oracle(f.path, 3, {"-r", std::to_string(level)});
            const double m = 1.0 / double(1u << level);
            for (uint32_t threads : {1u, 3u}) {
                for (ReadOrder order : orders) {
                    const std::string what = f.path + ", level " + std::to_string(level) + ", " +
                                             std::to_string(threads) + " threads, " + nameOf(order);
                    ZVIRef<JPCReader> reader = open(f.path);
                    reader->setThreadCount(threads);
                    std::size_t differing = 0;
                    for (const Block& b : blocksInOrder(whole.width, whole.height, 7, order)) {
                        const Raster read =
                            readScene(*reader, ZVIScene(b.col, b.row, b.cols, b.rows, m), 3);
                        differing +=
                            crop(whole, b.col, b.row, b.cols, b.rows).samples != read.samples;
                    }
                    EXPECT_EQ(differing, 0u) << what << ": reads that differ";
                    if (order == ReadOrder::Columns || order == ReadOrder::Scattered) {
                        EXPECT_GE(reader->getTilesDecoded(), f.blocks) << what;
                        continue;
                    }
                    EXPECT_EQ(reader->getTilesDecoded(), f.blocks) << what;
                    EXPECT_EQ(reader->getCodestream().getKeptBytes(), 0u) << what;
                }
            }
        }
    }
}

// Windows of one untiled codestream decoded one after the other on the kept
// decompressor: the decoder reads the tile's packets once for every window
// while each window touches every precinct, and reads them again when a
// window leaves a precinct out or the layers change. With the maximal
// precincts and with 32 x 32 ones (bands and windows of fewer rows leave
// precincts out), at three layers, one and three again, small windows
// first: every window equals the crop of the whole decode.
TEST_F(JPCReaderTest, WindowsOfOneTileOnOneDecompressorEqualTheWholeDecode) {
    const Raster source = makePattern(192, 160, 3, 8, false);
    const std::vector<std::string> options = {"-n", "4", "-b", "16,16", "-r", "40,10,1"};
    std::vector<std::string> precincts = options;
    precincts.insert(precincts.end(), {"-c", "[32,32]"});
    const std::vector<std::string> files = {compress("maximal.j2k", source, 8, false, options),
                                            compress("precincts.j2k", source, 8, false, precincts)};
    const std::vector<Block> windows = {{130, 100, 40, 50}, {10, 20, 30, 40},  {0, 0, 192, 160},
                                        {0, 64, 192, 32},   {150, 0, 42, 160}, {0, 0, 192, 160}};
    for (const std::string& file : files) {
        std::vector<Raster> wholes;
        for (uint32_t layers : {1u, 3u}) {
            wholes.push_back(oracle(file, 3, {"-l", std::to_string(layers)}));
        }
        for (uint32_t threads : {1u, 3u}) {
            ZVIRef<JPCReader> reader = open(file);
            reader->setThreadCount(threads);
            // Bands and windows of fewer rows than the image.
            reader->setBandSamples(192 * 32);
            reader->setWindowSamples(192 * 48);
            for (uint32_t layers : {3u, 1u, 3u}) {
                ASSERT_EQ(reader->setNumLayers(layers), 0);
                const Raster& whole = wholes[layers == 1 ? 0 : 1];
                for (const Block& b : windows) {
                    expectSame(crop(whole, b.col, b.row, b.cols, b.rows),
                               readScene(*reader, ZVIScene(b.col, b.row, b.cols, b.rows, 1.0), 16),
                               file + ", " + std::to_string(threads) + " threads, " +
                                   std::to_string(layers) + " layers, window at " +
                                   std::to_string(b.col) + "," + std::to_string(b.row));
                }
            }
        }
    }
}

// The inverse wavelet of a window shared out among the decoder's threads
// (code-blocks, rows and columns in bands of its 64 x 64 blocks, all
// components at once, the last level put straight in the window): grey and
// RGB, reversible and irreversible, at full and half scale, whole images in
// windows of 100 rows and regions starting inside a block, at 1, 3 and 8
// threads equal opj_decompress's whole decode.
TEST_F(JPCReaderTest, WindowWaveletOnThreadsEqualsTheWholeDecode) {
    struct File {
        std::string path;
        uint32_t bands;
    };
    const Raster rgb = makePattern(700, 460, 3, 8, false);
    const Raster grey = makePattern(700, 460, 1, 8, false);
    const std::vector<File> files = {
        {compress("rgb53.j2k", rgb, 8, false, {"-n", "5"}), 3},
        {compress("rgb97.j2k", rgb, 8, false, {"-I", "-n", "5", "-r", "12"}), 3},
        {compress("grey53.j2k", grey, 8, false, {"-n", "6"}), 1},
    };
    for (const File& f : files) {
        for (uint32_t level : {0u, 1u}) {
            const Raster whole = oracle(f.path, f.bands,
                                        level == 0 ? std::vector<std::string>{}
                                                   : std::vector<std::string>{"-r", "1"});
            const uint32_t w = whole.width, h = whole.height;
            const std::vector<Block> windows = {
                {0, 0, w, h}, {37, 51, w - 80, h - 120}, {w / 2 + 5, 10, w / 2 - 9, h / 3}};
            for (uint32_t threads : {1u, 3u, 8u}) {
                ZVIRef<JPCReader> reader = open(f.path);
                reader->setThreadCount(threads);
                // Windows of 100 rows; bands of fewer, so that every read
                // is decoded in windows rather than cut from whole bands.
                reader->setWindowSamples(uint64_t(w) * 100);
                reader->setBandSamples(uint64_t(w) * 16);
                for (const Block& b : windows) {
                    expectSame(
                        crop(whole, b.col, b.row, b.cols, b.rows),
                        readScene(*reader,
                                  ZVIScene(b.col, b.row, b.cols, b.rows, 1.0 / double(1u << level)),
                                  16),
                        f.path + " at level " + std::to_string(level) + ", " +
                            std::to_string(threads) + " threads, window at " +
                            std::to_string(b.col) + "," + std::to_string(b.row));
                }
            }
        }
    }
}

// Reads going up the image hold the tiles of the rows they are in, not
// every tile they have read: blocks from the bottom row of a
// high-throughput codestream of 3 x 3 tiles (32 x 32, RGB; blocks of 8) and
// of an ordinary one of 16 x 12 tiles (64 x 64, grey; blocks of 16) keep at
// most a tile row and a tile, and the live heap grows by little more. Before,
// tiles were dropped only above a read going down, so a read going up kept
// every tile (bounded only by the memory the codestream's size accounted
// for: 137 MB for a 4000 x 3000 image).
TEST_F(JPCReaderTest, UpwardReadsHoldOnlyTheTilesOfTheirRows) {
    const Raster source = makePattern(1024, 768, 1, 8, false);
    struct File {
        std::string path;
        uint32_t width, height, tileWidth, tileHeight, bands, block;
    };
    const std::vector<File> files = {
        {std::string(ZV_TEST_DATA_DIR) + "/j2k/ht-tiled.j2k", 96, 72, 32, 32, 3, 8},
        {compress("grey.j2k", source, 8, false, {"-t", "64,64", "-n", "3"}), 1024, 768, 64, 64, 1,
         16},
    };
    for (const File& f : files) {
        ZVIRef<JPCReader> reader = open(f.path);
        const uint64_t across = (f.width + f.tileWidth - 1) / f.tileWidth;
        const uint64_t down = (f.height + f.tileHeight - 1) / f.tileHeight;
        // Kept 8-bit samples take a byte each.
        const uint64_t tile = uint64_t(f.tileWidth) * f.tileHeight * f.bands;
        const uint64_t row = tile * across;
        ZVISceneBuffer buffer(reader->getPixelProps(), f.block, f.block, nullptr);
        // The first block read once before, so that the decompressor is set
        // up before the heap is measured.
        ASSERT_EQ(reader->read(ZVIScene(0, f.height - f.block, f.block, f.block, 1.0), buffer), 0);
        const uint64_t start = zvTestLiveHeapBytes();
        uint64_t kept = 0, heap = start;
        for (const Block& b : blocksInOrder(f.width, f.height, f.block, ReadOrder::Up)) {
            ASSERT_EQ(reader->read(ZVIScene(b.col, b.row, b.cols, b.rows, 1.0), buffer), 0);
            kept = std::max(kept, reader->getCodestream().getKeptBytes());
            heap = std::max(heap, zvTestLiveHeapBytes());
        }
        EXPECT_GT(kept, 0u) << f.path;
        EXPECT_LE(kept, row + tile) << f.path;
        // A decoded tile held by the decoder beside them (4 bytes a sample),
        // and its structures.
        EXPECT_LT(heap - start, row + tile + 4 * tile + (uint64_t(256) << 10))
            << f.path << ": the live heap grew by " << (heap - start) / 1024 << " KB";
        EXPECT_EQ(reader->getTilesDecoded(), across * down) << f.path;
    }
}

// The blocks kept between reads stay within the limit set, beside the
// decode in progress; tiles given up for it are decoded again when a read
// needs them, and the samples stay.
TEST_F(JPCReaderTest, KeptBlocksStayWithinTheirLimit) {
    const Raster source = makePattern(256, 192, 3, 8, false);
    const std::string file = compress("limit.j2k", source, 8, false, {"-t", "64,64", "-n", "3"});
    // A kept tile of 8-bit samples: a byte a sample.
    const uint64_t tile = 64 * 64 * 3;
    // What a read of a block decoding its tile holds beside the kept tiles.
    const uint64_t decode =
        open(file)->getCodestream().planner().wholeTilesBytes({0, 0, 16, 16, 0}, 1);
    // Nothing, one tile beside the decode (not the row of four the blocks
    // need), every tile.
    for (uint64_t limit : {uint64_t(0), decode + tile + tile / 2, uint64_t(1) << 30}) {
        ZVIRef<JPCReader> reader = open(file);
        reader->setKeptLimit(limit);
        uint64_t kept = 0;
        std::size_t differing = 0;
        for (const Block& b : blocksInOrder(256, 192, 16, ReadOrder::Down)) {
            const Raster read = readScene(*reader, ZVIScene(b.col, b.row, b.cols, b.rows, 1.0), 8);
            differing += crop(source, b.col, b.row, b.cols, b.rows).samples != read.samples;
            kept = std::max(kept, reader->getCodestream().getKeptBytes());
        }
        const std::string what = "limit " + std::to_string(limit);
        EXPECT_EQ(differing, 0u) << what;
        EXPECT_LE(kept, limit) << what;
        if (limit == 0) {
            // Every read decodes the tile it is in.
            EXPECT_EQ(reader->getTilesDecoded(), uint64_t(16) * 12) << what;
        } else if (limit < decode + 2 * tile) {
            EXPECT_GT(reader->getTilesDecoded(), 12u) << what;
            EXPECT_LT(reader->getTilesDecoded(), uint64_t(16) * 12) << what;
        } else {
            EXPECT_EQ(reader->getTilesDecoded(), 12u) << what;
        }
    }
}

// Small reads of one tile in any order (blocks of 16, strips of 4 rows, each
// a read of its own) equal the whole decode, cut, at every scale and thread
// count: a 256 x 200 grey image, reversible and irreversible. They are cut
// from bands of rows across the image (bands of 16 K samples here: of 64
// rows at full resolution, so four; one at half), each decoded once for
// reads going down or up the image and dropped once the reads have passed
// it, so that at most two are kept at a time. Before, every read decoded
// its own area again.
TEST_F(JPCReaderTest, SmallReadsOfOneTileDecodeEachBandOnce) {
    const Raster source = makePattern(256, 200, 1, 8, false);
    const std::vector<std::string> files = {
        compress("band.j2k", source, 8, false, {}),
        compress("band97.j2k", source, 8, false, {"-I", "-r", "10"}),
    };
    const std::vector<ReadOrder> orders = {ReadOrder::Down,       ReadOrder::Up,
                                           ReadOrder::Columns,    ReadOrder::Scattered,
                                           ReadOrder::StripsDown, ReadOrder::StripsUp};
    for (const std::string& file : files) {
        for (uint32_t level : {0u, 1u}) {
            const Raster whole = oracle(file, 1, {"-r", std::to_string(level)});
            const double m = 1.0 / double(1u << level);
            const uint64_t bands = level == 0 ? 4 : 1;
            const uint64_t band = uint64_t(whole.width) * (level == 0 ? 64 : whole.height);
            for (uint32_t threads : {1u, 3u}) {
                for (ReadOrder order : orders) {
                    const std::string what = file + ", level " + std::to_string(level) + ", " +
                                             std::to_string(threads) + " threads, " + nameOf(order);
                    ZVIRef<JPCReader> reader = open(file);
                    reader->setThreadCount(threads);
                    reader->setBandSamples(256 * 64);
                    const bool strips =
                        order == ReadOrder::StripsDown || order == ReadOrder::StripsUp;
                    std::size_t differing = 0;
                    uint64_t kept = 0;
                    for (const Block& b :
                         blocksInOrder(whole.width, whole.height, strips ? 4 : 16, order)) {
                        const Raster read =
                            readScene(*reader, ZVIScene(b.col, b.row, b.cols, b.rows, m), 4);
                        differing +=
                            crop(whole, b.col, b.row, b.cols, b.rows).samples != read.samples;
                        kept = std::max(kept, reader->getCodestream().getKeptBytes());
                    }
                    EXPECT_EQ(differing, 0u) << what << ": reads that differ";
                    if (order == ReadOrder::Columns || order == ReadOrder::Scattered) {
                        EXPECT_GE(reader->getBandsDecoded(), bands) << what;
                        continue;
                    }
                    EXPECT_EQ(reader->getBandsDecoded(), bands) << what;
                    EXPECT_LE(kept, 2 * band) << what;
                    EXPECT_EQ(reader->getCodestream().getKeptBytes(), 0u) << what;
                }
            }
        }
    }
}

// A thread count beyond the machine's is taken as the machine's concurrency:
// the decoder is never handed more threads than can run at once (it starts
// as many as it is given, or fails to allocate for them: INT32_MAX made it
// abort, UINT32_MAX failed with 50904). No decode here starts more threads
// than the machine has.
TEST_F(JPCReaderTest, ThreadCountsAreKeptToTheMachine) {
    const Raster source = makePattern(64, 48, 3, 8, false);
    const uint32_t machine = std::max(std::thread::hardware_concurrency(), 1u);
    // Untiled (the decoder's own threads) and in four tiles (decompressors
    // at once).
    for (const std::string& file :
         {compress("untiled.j2k", source, 8, false, {}),
          compress("tiled.j2k", source, 8, false, {"-t", "32,24", "-n", "3"})}) {
        ZVIRef<JPCReader> reader = open(file);
        for (uint32_t count : {uint32_t(INT32_MAX), UINT32_MAX, 100000u, 0u}) {
            const std::string what = file + ", " + std::to_string(count) + " threads";
            reader->setThreadCount(count);
            ASSERT_GE(reader->getCodestream().getThreadCount(), 1u) << what;
            ASSERT_LE(reader->getCodestream().getThreadCount(), machine) << what;
            expectSame(source, readScene(*reader, ZVIScene(0, 0, 64, 48, 1.0)), what);
        }
    }
}

// A read on two threads holds what the same read holds on one: the
// decoder's threads add buffers of their own, not a working set of the
// window for each component (the inverse wavelet of a window of more than a
// sixteenth of the image's rows takes the components in turn, as one
// thread does); a read of several windows also holds the window decoded
// ahead, but as narrow as its samples allow, as is the window read
// meanwhile (a byte a sample here, where the decoder delivers four). The
// whole image in windows of 256 rows, a region and half scale, 5/3 and 9/7.
// The peak is what the process allocated, the decoder's allocations
// included, counted by AddressSanitizer's allocator.
TEST_F(JPCReaderTest, ReadsOnThreadsHoldWhatReadsOnOneThreadHold) {
    if (!ZVTestHeapPeak::isCounted() || std::thread::hardware_concurrency() < 2) {
        GTEST_SKIP() << "peaks are counted under AddressSanitizer, on more than one core";
    }
    constexpr uint32_t kCols = 1536;
    const Raster source = makePattern(kCols, 512, 3, 8, false);
    const std::vector<std::string> files = {
        compress("lossless.j2k", source, 8, false, {"-n", "5"}),
        compress("irreversible.j2k", source, 8, false, {"-n", "5", "-I", "-r", "10"}),
    };
    struct Case {
        ZVIScene scene;
        uint64_t windowRows; // 0: the whole scene is one window
    };
    const std::vector<Case> cases = {
        {ZVIScene(0, 0, kCols, 512, 1.0), 256},
        {ZVIScene(300, 100, 1000, 350, 1.0), 0},
        {ZVIScene(100, 20, 600, 200, 0.5), 0},
    };
    ZVTestHeapPeak peak;
    for (const std::string& file : files) {
        for (const Case& c : cases) {
            const ZVIScene& scene = c.scene;
            const std::string what = file + ", " + std::to_string(scene.getNumCols()) + " x " +
                                     std::to_string(scene.getNumRows()) + " at " +
                                     std::to_string(scene.getMagnification());
            uint64_t held[2] = {0, 0};
            for (uint32_t k = 0; k < 2; ++k) {
                ZVIRef<JPCReader> reader = open(file);
                reader->setThreadCount(k + 1);
                // Decoded as the area itself, not cut from bands of rows.
                reader->setBandSamples(kCols * 64);
                if (c.windowRows != 0) {
                    reader->setWindowSamples(kCols * c.windowRows);
                }
                ASSERT_EQ(reader->setStripHeight(64), 0);
                const ZVIPixel& props = reader->getPixelProps();
                ZVISceneBuffer out(props, uint32_t(scene.getNumCols()),
                                   uint32_t(scene.getNumRows()), nullptr);
                peak.start();
                ASSERT_EQ(zvTestReadStrips(*reader, props, scene, &out), 0) << what;
                held[k] = peak.bytesAboveStart();
            }
            // The threads' own (a code-block's buffers and a line of the
            // wavelet each) and, reading ahead, the window read while the
            // next is decoded, a byte a sample.
            const uint64_t ahead = uint64_t(kCols) * c.windowRows * 3;
            EXPECT_LE(held[1], held[0] + ahead + (uint64_t(1) << 20))
                << what << ": " << held[0] << " bytes on one thread";
        }
    }
}

// A codestream decoded whole for its areas (here: high-throughput
// code-blocks in one tile) holds, at its peak, the decoder's samples of the
// image and the copy kept of them, as narrow as they allow, but not the
// area's samples besides: the decoder's are freed before the area is cut
// from the copy. The area is the whole image, one window.
TEST_F(JPCReaderTest, AWholeImageDecodeHoldsTheImageOnceBesideItsCopy) {
    if (!ZVTestHeapPeak::isCounted() || !zvTestHasProgram("grk_compress")) {
        GTEST_SKIP() << "peaks are counted under AddressSanitizer; grk_compress is needed";
    }
    constexpr uint32_t kCols = 1024, kRows = 512;
    const Raster source = makePattern(kCols, kRows, 3, 8, false);
    const std::string ppm = folder_.file("source.ppm");
    writePnm(ppm, source, 8);
    const std::string file = folder_.file("ht.j2k");
    run({"grk_compress", "-i", ppm, "-o", file, "-M", "64"});
    ZVIRef<JPCReader> reader = open(file);
    reader->setThreadCount(1);
    ASSERT_EQ(reader->setStripHeight(64), 0);
    const ZVIPixel& props = reader->getPixelProps();
    const ZVIScene scene(0, 0, kCols, kRows, 1.0);
    ZVISceneBuffer out(props, kCols, kRows, nullptr);
    ZVTestHeapPeak peak;
    ASSERT_EQ(zvTestReadStrips(*reader, props, scene, &out), 0);
    // The decoder's 4 bytes a sample and the kept copy's one, and the
    // decoder's records, data and buffers (about 2 MB here); the area's
    // samples besides would add 4 bytes a sample more.
    const uint64_t samples = uint64_t(kCols) * kRows * 3;
    EXPECT_LE(peak.bytesAboveStart(), samples * 5 + (uint64_t(4) << 20));
}

// A reduced read of a one-tile image whose packets of the levels left out
// all come after the last one it needs (one progression: one layer in
// LRCP, three in RLCP) reads the packets no further. Besides the decoder's
// samples (4 bytes a sample) and the kept copy's (one), it holds no records
// of the code-blocks of the levels left out (with 16 x 16 code-blocks,
// 49,152 in all here, about 19 MB, against 0.3 MB for the 768 of the levels
// read at an eighth), and, once the packets are read, only the part of the
// codestream they took (a lossless codestream at half: held whole beside
// the samples, it would add four quarters of its size, not one). The
// samples are opj_decompress's.
TEST_F(JPCReaderTest, AReducedReadHoldsNothingOfTheLevelsItLeavesOut) {
    if (!ZVTestHeapPeak::isCounted()) {
        GTEST_SKIP() << "peaks are counted under AddressSanitizer";
    }
    constexpr uint32_t kSide = 2048;
    const Raster source = makePattern(kSide, kSide, 3, 8, false);
    struct Case {
        const char* name;
        std::vector<std::string> coding;
        uint32_t reduce;
        uint64_t codestreamQuarters; // of the codestream's size, held besides
        uint64_t otherBytes;         // held besides
    };
    const std::vector<Case> cases = {
        {"one-layer.j2k", {"-n", "6", "-b", "16,16", "-r", "50"}, 3, 0, 2 << 20},
        {"rlcp.j2k", {"-n", "6", "-b", "16,16", "-p", "RLCP", "-r", "200,100,50"}, 3, 0, 2 << 20},
        {"lossless.j2k", {"-n", "6"}, 1, 1, 0},
    };
    for (const Case& c : cases) {
        const std::string file = compress(c.name, source, 8, false, c.coding);
        const uint32_t side = kSide >> c.reduce;
        const ZVIScene scene(0, 0, side, side, 1.0 / double(1u << c.reduce));
        const uint64_t held = heldByOneThreadRead(file, scene, side, side);
        const uint64_t samples = uint64_t(side) * side * 3;
        const uint64_t codestream = std::filesystem::file_size(file);
        EXPECT_LE(held, samples * 5 + codestream / 4 * c.codestreamQuarters + c.otherBytes)
            << c.name << ", " << codestream << " bytes";
        expectSame(oracle(file, 3, {"-r", std::to_string(c.reduce)}), readScene(*open(file), scene),
                   c.name);
    }
}

// A window of an image coded with one precinct a resolution parses every
// packet header of the tile, but keeps segment records only for the
// code-blocks the packets include, as many as each needs: a 2048 x 2048 RGB
// image in 16 x 16 code-blocks has 65,536 of them.
TEST_F(JPCReaderTest, AWindowHoldsSegmentRecordsOnlyForTheCodeBlocksItReads) {
    if (!ZVTestHeapPeak::isCounted()) {
        GTEST_SKIP() << "peaks are counted under AddressSanitizer";
    }
    constexpr uint32_t kSide = 2048;
    constexpr uint32_t kWindow = 256;
    constexpr uint64_t kCodeBlocks = 65536;
    const Raster source = makePattern(kSide, kSide, 3, 8, false);
    const std::string file =
        compress("small-blocks.j2k", source, 8, false, {"-n", "6", "-b", "16,16", "-r", "50"});
    const ZVIScene scene(1024, 1024, kWindow, kWindow, 1.0);
    const uint64_t held = heldByOneThreadRead(file, scene, kWindow, kWindow);
    const uint64_t codestream = std::filesystem::file_size(file);
    // About 670 bytes a code-block: the tile's records of code-blocks,
    // precincts and tag trees, and what the window decodes. Ten segment
    // records made ahead for each code-block were 192 bytes more.
    EXPECT_LE(held, codestream + kCodeBlocks * 700 + (2 << 20)) << codestream << " bytes";
    expectSame(oracle(file, 3, {"-d", "1024,1024,1280,1280"}), readScene(*open(file), scene),
               "window");
}

} // namespace
} // namespace Zenvarlabs
