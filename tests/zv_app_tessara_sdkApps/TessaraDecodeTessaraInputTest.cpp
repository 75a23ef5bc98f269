// tessaradecode on Tessara inputs written by the test encoder: single and
// tiled TG3/TG4 files decoded to TIFF and read back with GDAL, at full
// resolution against the source pixels and at reduced scales against the
// encoder's low bands; locked images with the right and a wrong password.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <gdal.h>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/ZVTestProcess.h"
#include "common/ZVTestTempFolder.h"
#include "common/tessara/ZVTestTG2Lock.h"
#include "common/tessara/ZVTestTG2Writer.h"
#include "common/tessara/ZVTestTG3Compose.h"
#include "common/tessara/ZVTestTG3ImageEncoder.h"
#include "common/tessara/ZVTestTG3PlaneCipher.h"
#include "common/tessara/ZVTestTG3SecurityWriter.h"
#include "common/tessara/ZVTestTG3Writer.h"
#include "zv_app_tessara_sdkApps/TessaraDecodeRun.h"
#include "zv_app_tessara_sdkApps/TessaraPrograms.h"

#ifdef ZV_TESSARADECODE_PATH

using namespace Zenvarlabs;

namespace {

const char* const kProgram = ZV_TESSARADECODE_PATH;
const std::string kSampleTiff = std::string(ZV_TEST_DATA_DIR) + "/samples/rgb-256.tif";
const std::string kSampleTG4 = std::string(ZV_TEST_DATA_DIR) + "/samples/rgb-256.tg4";
// The part of the sample a cut file keeps: its container still opens, and the
// coded planes of the lower rows are missing.
constexpr std::size_t kTruncatedPercent = 60;

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) {
    return std::ifstream(path).good();
}

// A raster read back with GDAL: band-planar, row-major samples.
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<std::vector<int32_t>> planes;
};

Raster readRaster(const std::string& path) {
    Raster raster;
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset == nullptr) {
        ADD_FAILURE() << "GDAL cannot open " << path;
        return raster;
    }
    raster.width = GDALGetRasterXSize(dataset);
    raster.height = GDALGetRasterYSize(dataset);
    for (int band = 1; band <= GDALGetRasterCount(dataset); ++band) {
        std::vector<int32_t> plane(size_t(raster.width) * raster.height);
        const CPLErr error =
            GDALRasterIO(GDALGetRasterBand(dataset, band), GF_Read, 0, 0, raster.width,
                         raster.height, plane.data(), raster.width, raster.height, GDT_Int32, 0, 0);
        EXPECT_EQ(error, CE_None);
        raster.planes.push_back(std::move(plane));
    }
    GDALClose(dataset);
    return raster;
}

// What a decode of 8-bit samples delivers from coefficients: clamped.
Raster expectedFrom(const ZVTestCoefficientPlanes& band) {
    Raster raster{band.width, band.height, band.planes};
    for (std::vector<int32_t>& plane : raster.planes) {
        for (int32_t& sample : plane) {
            sample = std::clamp(sample, 0, 255);
        }
    }
    return raster;
}

void expectSameRaster(const Raster& actual, const Raster& expected) {
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    ASSERT_EQ(actual.planes.size(), expected.planes.size());
    for (size_t band = 0; band < expected.planes.size(); ++band) {
        EXPECT_EQ(actual.planes[band], expected.planes[band]) << "band " << band;
    }
}

ZVTestTG3Properties placedAt(double x, int32_t width, int32_t height) {
    ZVTestTG3Properties properties;
    properties.corners =
        std::array<double, 6>{x, 1000.0, x + (width - 1), 1000.0 - (height - 1), 1.0, -1.0};
    return properties;
}

// Two tiles side by side, no composite; what each level must deliver is the
// two tiles' low bands joined.
struct TiledImage {
    std::vector<uint8_t> file;
    std::vector<ZVTestCoefficientPlanes> lowBands;
};

TiledImage tiledImage(ZVTestImageEncoding e) {
    const ZVTestEncodedImage left = zvTestEncodeTG3Image(e, zvTestRandomImage(e, 31), true);
    const ZVTestEncodedImage right = zvTestEncodeTG3Image(e, zvTestRandomImage(e, 32), true);
    ZVTestTG3ImagePackets leftPackets, rightPackets;
    EXPECT_TRUE(zvTestSplitEncodedImage(left.file, &leftPackets));
    EXPECT_TRUE(zvTestSplitEncodedImage(right.file, &rightPackets));
    ZVTestTG3Writer writer(e.tg4 ? std::array<uint8_t, 4>{3, 4, 0, 'a'}
                                 : std::array<uint8_t, 4>{3, 0, 26, 'u'});
    zvTestAddImagePackets(writer, 1, leftPackets).properties(1, placedAt(0.0, e.width, e.height));
    zvTestAddImagePackets(writer, 2, rightPackets)
        .properties(2, placedAt(e.width, e.width, e.height));
    TiledImage tiled;
    tiled.file = writer.build();
    for (size_t level = 0; level < left.lowBands.size(); ++level) {
        const ZVTestCoefficientPlanes& l = left.lowBands[level];
        const ZVTestCoefficientPlanes& r = right.lowBands[level];
        ZVTestCoefficientPlanes joined;
        joined.width = l.width + r.width;
        joined.height = l.height;
        for (size_t band = 0; band < l.planes.size(); ++band) {
            std::vector<int32_t> plane;
            for (int32_t row = 0; row < l.height; ++row) {
                plane.insert(plane.end(), l.planes[band].begin() + size_t(row) * l.width,
                             l.planes[band].begin() + size_t(row + 1) * l.width);
                plane.insert(plane.end(), r.planes[band].begin() + size_t(row) * r.width,
                             r.planes[band].begin() + size_t(row + 1) * r.width);
            }
            joined.planes.push_back(std::move(plane));
        }
        tiled.lowBands.push_back(std::move(joined));
    }
    return tiled;
}

struct InputCase {
    const char* name;
    bool tg4;
    bool tiled;
    uint16_t bands;
    bool yiq;
};

class TessaraInputDecode : public testing::TestWithParam<InputCase> {
protected:
    ZVTestTempFolder folder_;
};

// Every level the file has, from full resolution to the coarsest, decodes to
// exactly what the encoder put there.
TEST_P(TessaraInputDecode, EveryScaleMatchesTheEncodedImage) {
    const InputCase& c = GetParam();
    ZVTestImageEncoding e;
    e.width = 70;
    e.height = 45;
    e.bands = c.bands;
    e.yiq = c.yiq;
    e.tg4 = c.tg4;
    e.levels = 2;
    std::vector<uint8_t> file;
    std::vector<ZVTestCoefficientPlanes> lowBands;
    if (c.tiled) {
        e.width = 64; // tiles meet on a whole pixel at every level
        TiledImage tiled = tiledImage(e);
        file = std::move(tiled.file);
        lowBands = std::move(tiled.lowBands);
    } else {
        ZVTestEncodedImage encoded = zvTestEncodeTG3Image(e, zvTestRandomImage(e, 7), true);
        file = std::move(encoded.file);
        lowBands = std::move(encoded.lowBands);
    }
    ASSERT_FALSE(file.empty());
    const std::string input = folder_.file(c.tg4 ? "in.tg4" : "in.tg3");
    writeBytes(input, file);
    for (int scale = 0; scale <= e.levels; ++scale) {
        SCOPED_TRACE(scale);
        const std::string out = folder_.file("out" + std::to_string(scale) + ".tif");
        const ZVTestProcessResult result =
            runTessaraDecode({"-i", input, "-o", out, "-s", std::to_string(scale), "-quiet"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        expectSameRaster(readRaster(out), expectedFrom(lowBands[size_t(scale)]));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TessaraInputDecode,
                         testing::Values(InputCase{"TG3Grey", false, false, 1, false},
                                         InputCase{"TG4RgbYiq", true, false, 3, true},
                                         InputCase{"TG3TiledRgb", false, true, 3, false},
                                         InputCase{"TG4TiledGrey", true, true, 1, false}),
                         [](const testing::TestParamInfo<InputCase>& info) {
                             return std::string(info.param.name);
                         });

// The encoder's grey image with the locked flag in its header and every
// plane enciphered under the password's key (an image-wide lock).
struct LockedImage {
    std::vector<uint8_t> file;
    ZVTestCoefficientPlanes pixels;
};

LockedImage lockedImage(const std::string& password) {
    constexpr uint64_t kLockedFlag = 0x8;
    constexpr uint8_t kSecurityPacketType = 5;
    ZVTestImageEncoding e;
    e.tg4 = true;
    ZVTestEncodedImage encoded = zvTestEncodeTG3Image(e, zvTestRandomImage(e, 11), true);
    ZVTestTG3ImagePackets packets;
    EXPECT_TRUE(zvTestSplitEncodedImage(encoded.file, &packets));
    ZVTestTG3Image image;
    image.width = e.width;
    image.height = e.height;
    image.levels = e.levels;
    image.subblockSize = e.subblockSize;
    image.colorSpace = 1;
    image.colorTransform = 1;
    EXPECT_EQ(zvTestTG3HeaderBody(image), packets.header);
    image.extraFlags |= kLockedFlag;
    packets.header = zvTestTG3HeaderBody(image);

    // A direct key record: the password's key buffer is the working key.
    const std::vector<uint8_t> key = zvTestPasswordKeyBuffer(password);
    const std::vector<uint8_t> plain = packets.planeset;
    EXPECT_TRUE(zvTestEncipherPlaneset(&packets.planeset, key));
    EXPECT_NE(packets.planeset, plain);

    ZVTestTG3Writer writer({3, 4, 0, 'a'});
    zvTestAddImagePackets(writer, 1, packets)
        .packet({kSecurityPacketType, 0, 0, 0, 1, 0, 0},
                zvTestSecurityBody(1, 0, 0, {}, {zvTestDirectKeyRecord(key)}));
    return {writer.build(), std::move(encoded.lowBands[0])};
}

class TessaraLockedDecode : public testing::Test {
protected:
    void SetUp() override {
        locked_ = lockedImage("opensesame");
        input_ = folder_.file("locked.tg4");
        writeBytes(input_, locked_.file);
    }

    ZVTestTempFolder folder_;
    LockedImage locked_;
    std::string input_;
};

TEST_F(TessaraLockedDecode, RightPasswordDecodesExactlyAndIsNeverShown) {
    const std::string out = folder_.file("out.tif");
    const ZVTestProcessResult result =
        runTessaraDecode({"-i", input_, "-o", out, "-pwd", "opensesame", "-progress", "none"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find("opensesame"), std::string::npos);
    EXPECT_EQ(result.err.find("opensesame"), std::string::npos);
    expectSameRaster(readRaster(out), expectedFrom(locked_.pixels));
}

TEST_F(TessaraLockedDecode, WrongOrMissingPasswordFailsWithoutOutput) {
    struct Case {
        std::vector<std::string> password;
        const char* message;
    };
    for (const Case& c : {Case{{"-pwd", "guessed"}, "tessara security error [2011]"},
                          Case{{}, "image is locked: supply password with -pwd option"}}) {
        SCOPED_TRACE(c.message);
        const std::string out = folder_.file("out.tif");
        std::vector<std::string> arguments = {"-i", input_, "-o", out, "-quiet"};
        arguments.insert(arguments.end(), c.password.begin(), c.password.end());
        const ZVTestProcessResult result = runTessaraDecode(arguments);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(result.err.find("*** error: "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("guessed"), std::string::npos);
        EXPECT_FALSE(exists(out));
    }
}

// A tiled TG4 whose two grey tiles are each locked under one password: the
// locked flag in each tile's header, each tile's planes enciphered, and a
// security packet of its own under each tile's image id.
TiledImage lockedTiledImage(const std::string& password) {
    constexpr uint64_t kLockedFlag = 0x8;
    constexpr uint8_t kSecurityPacketType = 5;
    ZVTestImageEncoding e;
    e.tg4 = true;
    e.width = 64; // tiles meet on a whole pixel at every level
    e.height = 45;
    const std::vector<uint8_t> key = zvTestPasswordKeyBuffer(password);
    ZVTestTG3Writer writer({3, 4, 0, 'a'});
    std::vector<ZVTestEncodedImage> tiles;
    for (uint32_t id = 1; id <= 2; ++id) {
        tiles.push_back(zvTestEncodeTG3Image(e, zvTestRandomImage(e, 40 + id), true));
        ZVTestTG3ImagePackets packets;
        EXPECT_TRUE(zvTestSplitEncodedImage(tiles.back().file, &packets));
        ZVTestTG3Image image;
        image.width = e.width;
        image.height = e.height;
        image.levels = e.levels;
        image.subblockSize = e.subblockSize;
        image.colorSpace = 1;
        image.colorTransform = 1;
        EXPECT_EQ(zvTestTG3HeaderBody(image), packets.header);
        image.extraFlags |= kLockedFlag;
        packets.header = zvTestTG3HeaderBody(image);
        const std::vector<uint8_t> plain = packets.planeset;
        EXPECT_TRUE(zvTestEncipherPlaneset(&packets.planeset, key));
        EXPECT_NE(packets.planeset, plain);
        zvTestAddImagePackets(writer, id, packets)
            .properties(id, placedAt(e.width * (id - 1.0), e.width, e.height))
            .packet({kSecurityPacketType, 0, 0, 0, id, 0, 0},
                    zvTestSecurityBody(1, 0, 0, {}, {zvTestDirectKeyRecord(key)}));
    }
    TiledImage tiled;
    tiled.file = writer.build();
    for (size_t level = 0; level <= e.levels; ++level) {
        const ZVTestCoefficientPlanes& l = tiles[0].lowBands[level];
        const ZVTestCoefficientPlanes& r = tiles[1].lowBands[level];
        ZVTestCoefficientPlanes joined;
        joined.width = l.width + r.width;
        joined.height = l.height;
        std::vector<int32_t> plane;
        for (int32_t row = 0; row < l.height; ++row) {
            plane.insert(plane.end(), l.planes[0].begin() + size_t(row) * l.width,
                         l.planes[0].begin() + size_t(row + 1) * l.width);
            plane.insert(plane.end(), r.planes[0].begin() + size_t(row) * r.width,
                         r.planes[0].begin() + size_t(row + 1) * r.width);
        }
        joined.planes.push_back(std::move(plane));
        tiled.lowBands.push_back(std::move(joined));
    }
    return tiled;
}

// Every scale of a tiled file whose tiles are locked decodes with the one
// password: full resolution is the source, reduced scales the joined low
// bands; a wrong or missing password fails and leaves nothing behind.
TEST(TessaraLockedTiledDecode, EveryScaleWithThePasswordAndNoneWithoutIt) {
    ZVTestTempFolder folder;
    const TiledImage tiled = lockedTiledImage("opensesame");
    ASSERT_FALSE(tiled.file.empty());
    ASSERT_EQ(tiled.lowBands.size(), 3u);
    const std::string input = folder.file("tiled-locked.tg4");
    writeBytes(input, tiled.file);
    for (int scale = 0; scale < int(tiled.lowBands.size()); ++scale) {
        SCOPED_TRACE(scale);
        const std::string out = folder.file("out" + std::to_string(scale) + ".tif");
        const ZVTestProcessResult result = runTessaraDecode(
            {"-i", input, "-o", out, "-s", std::to_string(scale), "-pwd", "opensesame", "-quiet"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err.find("opensesame"), std::string::npos);
        expectSameRaster(readRaster(out), expectedFrom(tiled.lowBands[size_t(scale)]));
    }
    struct Refusal {
        std::vector<std::string> password;
        const char* message;
    };
    for (const Refusal& c : {Refusal{{"-pwd", "guessed"}, "tessara security error [2011]"},
                             Refusal{{}, "image is locked: supply password with -pwd option"}}) {
        for (int scale : {0, 2}) {
            SCOPED_TRACE(c.message);
            SCOPED_TRACE(scale);
            const std::string out = folder.file("refused" + std::to_string(scale) + ".tif");
            std::vector<std::string> arguments = {
                "-i", input, "-o", out, "-s", std::to_string(scale), "-quiet"};
            arguments.insert(arguments.end(), c.password.begin(), c.password.end());
            const ZVTestProcessResult result = runTessaraDecode(arguments);
            EXPECT_NE(result.exitCode, 0);
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            EXPECT_EQ(result.err.find("guessed"), std::string::npos);
            EXPECT_FALSE(exists(out));
        }
    }
}

// A plain TG2 file decodes to a TIFF of its size; the same image locked
// decodes to the same pixels with the right -pwd, and a wrong one leaves no
// output.
TEST(TessaraTG2Decode, PlainAndLockedFilesToTiff) {
    ZVTestTempFolder folder;
    const std::string plain = folder.file("plain.tg2");
    writeBytes(plain, zvTestWriteTG2(zvTestSmallTG2Image()).bytes);
    const std::string locked = folder.file("locked.tg2");
    writeBytes(locked, zvTestWriteLockedTG2(zvTestSmallTG2Image(), "opensesame"));

    const std::string plainOut = folder.file("plain.tif");
    ZVTestProcessResult result = runTessaraDecode({"-i", plain, "-o", plainOut, "-quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Raster expected = readRaster(plainOut);
    EXPECT_EQ(expected.width, 33);
    EXPECT_EQ(expected.height, 21);
    ASSERT_EQ(expected.planes.size(), 3u);

    const std::string lockedOut = folder.file("locked.tif");
    result = runTessaraDecode({"-i", locked, "-o", lockedOut, "-pwd", "opensesame", "-quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Raster unlocked = readRaster(lockedOut);
    EXPECT_EQ(unlocked.width, expected.width);
    EXPECT_EQ(unlocked.planes, expected.planes);

    const std::string wrongOut = folder.file("wrong.tif");
    result = runTessaraDecode({"-i", locked, "-o", wrongOut, "-pwd", "nope", "-quiet"});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.err.rfind("*** error: ", 0), 0u) << result.err;
    EXPECT_FALSE(exists(wrongOut));
}

// A TG2 header with nothing behind it is refused with a status, nothing
// written.
TEST(TessaraTG2Decode, TruncatedFileIsRefusedWithoutOutput) {
    ZVTestTempFolder folder;
    const std::string input = folder.file("old.tg2");
    writeBytes(input, {'t', 's', 'r', 'a', 2, 0, 0, 0, 0, 0, 0, 0});
    const std::string out = folder.file("out.tif");
    const ZVTestProcessResult result = runTessaraDecode({"-i", input, "-o", out, "-quiet"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("*** error: ", 0), 0u) << result.err;
    EXPECT_EQ(result.err.find("[9]"), std::string::npos) << result.err;
    EXPECT_FALSE(exists(out));
}

// A TG2 header declaring more than its file or the machine can hold fails at
// once, in little memory, with the reason: a 2^30 + 8 x 8 image whose code
// table runs past the end of its file (decoded), and strips of 2^31 - 1
// columns of four bands (statistics). A child that grows past 1 GB is
// stopped by AddressSanitizer instead of taking the machine's memory.
TEST(TessaraTG2Decode, HugeDeclaredImagesFailAtOnceInLittleMemory) {
    ZVTestTempFolder folder;
    ZVTestTG2Image wide;
    wide.width = (1 << 30) + 8;
    wide.height = 8;
    wide.subbands.resize(4);
    wide.subbands[0].present = true;
    ZVTestTG2Band band;
    band.coefficients.assign(16, 3);
    wide.subbands[0].blocks.push_back({ZVIPixelRect{0, 0, 3, 3}, {band}});
    ZVTestTG2File widePast = zvTestWriteTG2(wide);
    const uint32_t header = widePast.bandOffsets[0][0][0];
    std::fill(widePast.bytes.begin() + header + 2, widePast.bytes.begin() + header + 18,
              uint8_t{255});
    ASSERT_LT(widePast.bytes.size(), header + 18 + 16 * 255u);

    ZVTestTG2Image beyond;
    beyond.bands = 4;
    beyond.width = INT32_MAX;
    beyond.height = 64;
    beyond.subbands.resize(4);

    const std::string out = folder.file("out.null");
    std::string asan = "hard_rss_limit_mb=1024";
    if (const char* options = std::getenv("ASAN_OPTIONS")) {
        asan = std::string(options) + ":" + asan;
    }
    struct HugeCase {
        std::vector<uint8_t> bytes;
        const char* program;
        std::vector<std::string> options;
        const char* message;
    };
    const HugeCase cases[] = {
        {widePast.bytes, kProgram, {"-o", out, "-of", "null"}, "tg2 read error [8101]"},
#ifdef ZV_TESSARAINFO_PATH
        {zvTestWriteTG2(beyond).bytes, ZV_TESSARAINFO_PATH, {"-stats"}, "out of memory [8]"},
#endif
    };
    for (const HugeCase& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string input = folder.file("huge.tg2");
        writeBytes(input, c.bytes);
        std::vector<std::string> arguments = {c.program, "-i", input, "-quiet"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ZVTestProcessResult result =
            ZVTestProcess::run(arguments, {"ZV_NO_SETLOCALE", "ASAN_OPTIONS=" + asan});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(result.err.rfind("*** error: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_LT(result.peakKilobytes, 256 * 1024);
    }
}

// The shipped sample is the TIFF sample's pixels, losslessly.
TEST(TessaraSampleDecode, SampleReproducesTheTiffPixels) {
    ZVTestTempFolder folder;
    const std::string out = folder.file("sample.tif");
    const ZVTestProcessResult result = runTessaraDecode({"-i", kSampleTG4, "-o", out, "-quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Raster source = readRaster(kSampleTiff);
    expectSameRaster(readRaster(out), source);
}

// A TG4 file cut short opens, then fails while its strips are decoded: an
// output and world file that were there before stay exactly as they were, and
// nothing else is left in the folder.
TEST(TessaraSampleDecode, TruncatedInputLeavesExistingOutputUntouched) {
    ZVTestTempFolder folder;
    const std::string whole = ZVTestTempFolder::readFile(kSampleTG4);
    const std::string input = folder.file("cut.tg4");
    ZVTestTempFolder::writeFile(input, whole.substr(0, whole.size() * kTruncatedPercent / 100));
    const std::string out = folder.file("out.tif");
    ZVTestTempFolder::writeFile(out, "precious image");
    ZVTestTempFolder::writeFile(folder.file("out.tfw"), "precious world file");
    const std::set<std::string> before = folder.names();

    const ZVTestProcessResult result = runTessaraDecode({"-i", input, "-o", out, "-wf"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("*** error: ", 0), 0u) << result.err;
    // The strip loop had begun: the failure came from the decode, not the open.
    EXPECT_NE(result.out.find("output:"), std::string::npos) << result.out;
    EXPECT_EQ(ZVTestTempFolder::readFile(out), "precious image");
    EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.tfw")), "precious world file");
    EXPECT_EQ(folder.names(), before);
}

// Writes the sample from the TIFF's pixels; run by hand with
// --gtest_also_run_disabled_tests when the encoder or the sample changes.
TEST(TessaraSampleDecode, DISABLED_WriteSample) {
    const Raster source = readRaster(kSampleTiff);
    ASSERT_EQ(source.planes.size(), 3u);
    ZVTestImageEncoding e;
    e.width = source.width;
    e.height = source.height;
    e.bands = 3;
    e.yiq = true;
    e.tg4 = true;
    e.levels = 3;
    e.subblockSize = 64;
    const ZVTestEncodedImage encoded = zvTestEncodeTG3Image(e, source.planes);
    ASSERT_FALSE(encoded.file.empty());
    writeBytes(kSampleTG4, encoded.file);
}

} // namespace

#endif
