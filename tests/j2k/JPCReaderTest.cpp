// The codestream reader against OpenJPEG's own tools: fixtures are made by
// opj_compress from sources written here, and reduced scales, regions and
// layer counts are compared with what opj_decompress writes.
#include "j2k/JPCReader.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestProcess.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIPixel.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVFileSpec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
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
            input = folder_.file(name + (source.bands == 1 ? ".pgm" : ".ppm"));
            writePnm(input, source, bits);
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

    ZVIRef<JPCReader> open(const std::string& file) {
        ZVIRef<JPCReader> reader(JPCReader::create());
        EXPECT_EQ(reader->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8), false), 0);
        return reader;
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
            expectSame(expected, readScene(*reader, ZVIScene(0, 0, w, h, m)), what);

            // A region: the area of the reduced image from (w/4, h/3) of
            // half its size, given to opj_decompress on the full grid.
            const uint32_t d = 1u << r;
            const uint32_t c0 = uint32_t(w) / 4, r0 = uint32_t(h) / 3;
            const uint32_t cols = uint32_t(w) / 2, rows = uint32_t(h) / 2;
            const uint32_t gx0 = (info.x0 + d - 1) / d, gy0 = (info.y0 + d - 1) / d;
            std::ostringstream area;
            area << (gx0 + c0) * d << "," << (gy0 + r0) * d << "," << (gx0 + c0 + cols) * d << ","
                 << (gy0 + r0 + rows) * d;
            const Raster region =
                oracle(file, c.bands, {"-r", std::to_string(r), "-d", area.str()});
            expectSame(region, readScene(*reader, ZVIScene(c0, r0, cols, rows, m), 5),
                       what + " -d " + area.str());
        }
    }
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

// Memory stays bounded: a tiled file is decoded one tile row per window, an
// untiled one in windows of kJPCWindowRows rows, however small the strips.
TEST_F(JPCReaderTest, StripsComeFromWindowsOfTileRowsOrRows) {
    const Raster source = makePattern(100, 300, 1, 8, false);
    const std::string tiled = compress("t.j2k", source, 8, false, {"-t", "100,64", "-n", "4"});
    const std::string untiled = compress("u.j2k", source, 8, false, {});
    ZVIRef<JPCReader> a = open(tiled);
    expectSame(source, readScene(*a, ZVIScene(0, 0, 100, 300, 1.0), 10), "tiled");
    EXPECT_EQ(a->getWindowsDecoded(), 5u); // 300 rows in tile rows of 64
    ZVIRef<JPCReader> b = open(untiled);
    expectSame(source, readScene(*b, ZVIScene(0, 0, 100, 300, 1.0), 10), "untiled");
    EXPECT_EQ(b->getWindowsDecoded(), (300 + kJPCWindowRows - 1) / kJPCWindowRows);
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
    // A codestream cut short is refused by the decoder, not read past.
    const std::string cut = folder_.file("cut.j2k");
    ZVTestTempFolder::writeFile(
        cut,
        ZVTestTempFolder::readFile(compress("c.j2k", source, 8, false, {"-n", "2"})).substr(0, 30));
    ZVIRef<JPCReader> shortFile(JPCReader::create());
    EXPECT_EQ(shortFile->initialize(ZVFileSpec(cut.c_str(), 1), false), 50904);
}

} // namespace
} // namespace Zenvarlabs
