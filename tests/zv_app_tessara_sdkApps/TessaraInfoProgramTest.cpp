// End-to-end checks of the built tessarainfo program: the exact report for
// inputs of every family (made at test time by the test encoders, GDAL, the
// JPEG tools and the NITF writer), each option, the side files it writes, and
// the safe printing of text that comes from a file.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/ZVTestCommaLocale.h"
#include "common/ZVTestFileSizeLimit.h"
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestJ2KCodestream.h"
#include "common/ZVTestJp2BoxWriter.h"
#include "common/ZVTestMosaicTiles.h"
#include "common/ZVTestProcess.h"
#include "common/ZVTestTempFolder.h"
#include "common/nitf/ZVTestNitfWriter.h"
#include "common/tessara/ZVTestTG2Lock.h"
#include "common/tessara/ZVTestTG2Writer.h"
#include "common/tessara/ZVTestTG3Compose.h"
#include "common/tessara/ZVTestTG3ImageEncoder.h"
#include "common/tessara/ZVTestTG3Writer.h"
#include "zv_app_tessara_sdkApps/TessaraPrograms.h"

#ifdef ZV_TESSARAINFO_PATH

using namespace Zenvarlabs;

namespace {

const char* const kProgram = ZV_TESSARAINFO_PATH;
const std::string kBanner = "tessarainfo: Zenvarlabs Tessara imaging toolkit\n";

ZVTestProcessResult info(std::vector<std::string> arguments,
                         std::vector<std::string> environment = {}) {
    arguments.insert(arguments.begin(), kProgram);
    environment.insert(environment.begin(), {"ZV_NO_SETLOCALE", "ZV_RUN_IN_LOOP", "LC_ALL=C"});
    return ZVTestProcess::run(std::move(arguments), std::move(environment));
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) {
    return std::ifstream(path).good();
}

// The text between the first line that starts with `first` and the next
// empty line (both included).
std::string section(const std::string& report, const std::string& first) {
    const std::size_t start = report.find(first);
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t end = report.find("\n\n", start);
    return report.substr(start, end == std::string::npos ? std::string::npos : end + 2 - start);
}

// The report from the first occurrence of `first` to its end; empty when
// the text is missing.
std::string tail(const std::string& report, const std::string& first) {
    const std::size_t start = report.find(first);
    return start == std::string::npos ? std::string() : report.substr(start);
}

std::string fileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return std::to_string(static_cast<long long>(in.tellg()));
}

// The compression-ratio text of an image of `nominal` bytes in the file.
std::string ratioText(double nominal, const std::string& path) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f",
                  static_cast<float>(nominal / std::stod(fileSize(path))));
    return text;
}

// --- Fixtures ---

// A single-image TG3 or TG4 file of the test encoder.
std::string writeSingleTessara(const ZVTestTempFolder& folder, const std::string& name,
                               const ZVTestImageEncoding& e) {
    const std::string path = folder.file(name);
    writeBytes(path, zvTestEncodeTG3Image(e, zvTestRandomImage(e, 5)).file);
    return path;
}

// Two tiles side by side on a map grid, no composite.
std::string writeTiledTessara(const ZVTestTempFolder& folder, const std::string& name, bool tg4) {
    ZVTestImageEncoding e;
    e.tg4 = tg4;
    e.width = 32;
    e.height = 24;
    ZVTestTG3Writer writer(tg4 ? std::array<uint8_t, 4>{3, 4, 0, 'a'}
                               : std::array<uint8_t, 4>{3, 0, 26, 'u'});
    for (uint32_t id = 1; id <= 2; ++id) {
        ZVTestTG3ImagePackets packets;
        EXPECT_TRUE(zvTestSplitEncodedImage(zvTestEncodeTG3Image(e, zvTestRandomImage(e, id)).file,
                                            &packets));
        ZVTestTG3Properties properties;
        const double x = 1000.0 + 32.0 * 2.0 * (id - 1);
        properties.corners =
            std::array<double, 6>{x, 5000.0, x + 31 * 2.0, 5000.0 - 23 * 2.0, 2.0, -2.0};
        zvTestAddImagePackets(writer, id, packets).properties(id, properties);
    }
    const std::string path = folder.file(name);
    writeBytes(path, writer.build());
    return path;
}

// A binary PPM of a gradient, the input of cjpeg.
std::string writePpm(const ZVTestTempFolder& folder, int width, int height) {
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bytes += static_cast<char>(x * 4);
            bytes += static_cast<char>(y * 4);
            bytes += static_cast<char>((x + y) * 2);
        }
    }
    const std::string path = folder.file("gradient.ppm");
    ZVTestTempFolder::writeFile(path, bytes);
    return path;
}

// opj_compress of a 24 x 16 gradient into `path` with the given options: 0
// on success, the tool's messages in *output.
int compressGradient(const ZVTestTempFolder& folder, const std::string& path,
                     const std::string& options, std::string* output) {
    return zvTestRun("opj_compress -i " + zvTestQuote(writePpm(folder, 24, 16)) + " -o " +
                         zvTestQuote(path) + " " + options,
                     output);
}

// The JPEG with an XMP packet (APP1) inserted right after its SOI marker.
std::string withXmp(const std::string& jpeg, const std::string& packet) {
    const std::string ns = std::string("http://ns.adobe.com/xap/1.0/") + '\0';
    const std::size_t length = 2 + ns.size() + packet.size();
    std::string segment = "\xFF\xE1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    return jpeg.substr(0, 2) + segment + ns + packet + jpeg.substr(2);
}

class TessaraInfoProgram : public ::testing::Test {
protected:
    void requirePrograms(std::initializer_list<const char*> programs) {
        for (const char* program : programs) {
            if (!zvTestHasProgram(program)) {
                GTEST_SKIP() << program << " is missing (scripts/setup.sh installs it)";
            }
        }
    }

    ZVTestTempFolder folder_;
};

} // namespace

// The report of a 3-band GeoTIFF: every line of the basic and georeferencing
// blocks, the geo points at pixel centres.
TEST_F(TessaraInfoProgram, GeoTiffReport) {
    const std::string path = folder_.file("pattern.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(path, 40, 30, 3, "Byte"));
    const ZVTestProcessResult result = info({path});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // GDAL's file size is not pinned: the physical size and the ratio come
    // from the file.
    const std::string size = fileSize(path);
    char physical[64];
    std::snprintf(physical, sizeof physical, "%.0f KB", std::stod(size) / 1024.0);
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.1f", static_cast<float>(3600.0 / std::stod(size)));
    EXPECT_EQ(result.out, kBanner +
                              "\n\nbasic image info:\n"
                              "  format:            TIFF\n"
                              "  width:             40\n"
                              "  height:            30\n"
                              "  nband:             3\n"
                              "  color space:       RGB\n"
                              "  datatype:          uint8\n"
                              "  precision:         8\n"
                              "  dyn range min:     (natural)\n"
                              "  dyn range max:     (natural)\n"
                              "  background color:  (none)\n"
                              "  nodata color:      (none)\n"
                              "  nominal size:      3600  (4 KB)\n"
                              "  physical size:     " +
                              size + "  (" + physical +
                              ")\n"
                              "  compression ratio: " +
                              ratio +
                              " : 1\n"
                              "  mag range:         1.000000 to 1.000000\n"
                              "  metadata records:  15\n"
                              "  num AOI regions:   0\n"
                              "\n"
                              "geo coordinate info:\n"
                              "  X UL:              500000.500000\n"
                              "  Y UL:              3999999.500000\n"
                              "  X res:             1.000000\n"
                              "  Y res:             -1.000000\n"
                              "  X rot:             0.000000\n"
                              "  Y rot:             0.000000\n"
                              "\n"
                              "geo points (pixel centers):\n"
                              "  upper left:        (500000.500000, 3999999.500000)\n"
                              "  upper right:       (500039.500000, 3999999.500000)\n"
                              "  lower left:        (500000.500000, 3999970.500000)\n"
                              "  lower right:       (500039.500000, 3999970.500000)\n"
                              "  center:            (500020.000000, 3999985.000000)\n"
                              "\n");
}

// Grids GDAL writes as a ModelTransformation: the origin and the geo points
// are pixel centres, half a pixel along the row and the column from GDAL's
// corner, rotation terms included.
TEST_F(TessaraInfoProgram, GeoPointsOfSouthUpAndRotatedGrids) {
    struct Case {
        const char* name;
        double gt[6];
        const char* expected;
    };
    const Case cases[] = {
        {"south-up",
         {100000, 100, 0, 2800000, 0, 100},
         "geo coordinate info:\n"
         "  X UL:              100050.000000\n"
         "  Y UL:              2800050.000000\n"
         "  X res:             100.000000\n"
         "  Y res:             100.000000\n"
         "  X rot:             0.000000\n"
         "  Y rot:             0.000000\n"
         "\n"
         "geo points (pixel centers):\n"
         "  upper left:        (100050.000000, 2800050.000000)\n"
         "  upper right:       (103950.000000, 2800050.000000)\n"
         "  lower left:        (100050.000000, 2802950.000000)\n"
         "  lower right:       (103950.000000, 2802950.000000)\n"
         "  center:            (102000.000000, 2801500.000000)\n"
         "\n"},
        {"rotated",
         {101985, 300, 20, 2826915, 15, -300},
         "geo coordinate info:\n"
         "  X UL:              102145.000000\n"
         "  Y UL:              2826772.500000\n"
         "  X res:             300.000000\n"
         "  Y res:             -300.000000\n"
         "  X rot:             20.000000\n"
         "  Y rot:             15.000000\n"
         "\n"
         "geo points (pixel centers):\n"
         "  upper left:        (102145.000000, 2826772.500000)\n"
         "  upper right:       (113845.000000, 2827357.500000)\n"
         "  lower left:        (102725.000000, 2818072.500000)\n"
         "  lower right:       (114425.000000, 2818657.500000)\n"
         "  center:            (108285.000000, 2822715.000000)\n"
         "\n"},
    };
    for (const Case& c : cases) {
        const std::string path = folder_.file(std::string(c.name) + ".tif");
        ASSERT_TRUE(zvTestMakePatternTiff(path, 40, 30, 1, "Byte", c.gt, 32618));
        const ZVTestProcessResult result = info({path});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(tail(result.out, "geo coordinate info:"), c.expected) << c.name;
    }
}

// The Tessara files of every generation and layout: the whole report, with
// the generation on the format line and the section of the family.
namespace {

struct TessaraCase {
    const char* name;
    std::string (*make)(const ZVTestTempFolder& folder);
    std::vector<std::string> options;
    const char* expected;
};

std::string makeTG4Rgb(const ZVTestTempFolder& folder) {
    ZVTestImageEncoding e;
    e.tg4 = true;
    e.bands = 3;
    e.yiq = true;
    e.width = 70;
    e.height = 45;
    return writeSingleTessara(folder, "rgb.tg4", e);
}

std::string makeTG3Grey(const ZVTestTempFolder& folder) {
    ZVTestImageEncoding e;
    e.width = 50;
    e.height = 40;
    e.levels = 3;
    e.subblockSize = 16;
    return writeSingleTessara(folder, "grey.tg3", e);
}

std::string makeTG3Tiled(const ZVTestTempFolder& folder) {
    return writeTiledTessara(folder, "tiled.tg3", false);
}

std::string makeTG4Tiled(const ZVTestTempFolder& folder) {
    return writeTiledTessara(folder, "tiled.tg4", true);
}

std::string makeTG2(const ZVTestTempFolder& folder) {
    const std::string path = folder.file("plain.tg2");
    writeBytes(path, zvTestWriteTG2(zvTestSmallTG2Image()).bytes);
    return path;
}

std::string makeTG2Locked(const ZVTestTempFolder& folder) {
    const std::string path = folder.file("locked.tg2");
    writeBytes(path, zvTestWriteLockedTG2(zvTestSmallTG2Image(), "opensesame"));
    return path;
}

void PrintTo(const TessaraCase& c, std::ostream* out) {
    *out << c.name;
}

class TessaraInfoTessara : public testing::TestWithParam<TessaraCase> {
protected:
    ZVTestTempFolder folder_;
};

} // namespace

TEST_P(TessaraInfoTessara, Report) {
    const TessaraCase& c = GetParam();
    const std::string path = c.make(folder_);
    std::vector<std::string> arguments = {"-i", path};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ZVTestProcessResult result = info(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, kBanner + c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TessaraInfoTessara,
    testing::Values(
        TessaraCase{"TG4Rgb",
                    makeTG4Rgb,
                    {"-pbcr"},
                    "\n"
                    "\n"
                    "basic image info:\n"
                    "  format:            Tessara/TG4\n"
                    "  width:             70\n"
                    "  height:            45\n"
                    "  nband:             3\n"
                    "  color space:       RGB\n"
                    "  datatype:          uint8\n"
                    "  precision:         8\n"
                    "  dyn range min:     (natural)\n"
                    "  dyn range max:     (natural)\n"
                    "  background color:  (none)\n"
                    "  nodata color:      (none)\n"
                    "  nominal size:      9450  (9 KB)\n"
                    "  physical size:     8941  (9 KB)\n"
                    "  compression ratio: 1.1 : 1\n"
                    "    band 1 ratio:    1.2 : 1\n"
                    "    band 2 ratio:    1.0 : 1\n"
                    "    band 3 ratio:    1.1 : 1\n"
                    "  mag range:         0.250000 to 1048576.000000\n"
                    "  metadata records:  0\n"
                    "  num AOI regions:   0\n"
                    "\n"
                    "geo coordinate info:\n"
                    "  X UL:              0.000000\n"
                    "  Y UL:              44.000000\n"
                    "  X res:             1.000000\n"
                    "  Y res:             -1.000000\n"
                    "  X rot:             0.000000\n"
                    "  Y rot:             0.000000\n"
                    "\n"
                    "geo points (pixel centers):\n"
                    "  upper left:        (0.000000, 44.000000)\n"
                    "  upper right:       (69.000000, 44.000000)\n"
                    "  lower left:        (0.000000, 0.000000)\n"
                    "  lower right:       (69.000000, 0.000000)\n"
                    "  center:            (34.500000, 22.000000)\n"
                    "\n"
                    "Tessara image info:\n"
                    "  number of levels:  2\n"
                    "  is locked:         false\n"
                    "  file version:      3.4.0.a\n"
                    "\n"
                    "Tessara/TG4 (single) image info:\n"
                    "  is optimizable:    false\n"
                    "  block size:        32\n"
                    "\n"},
        TessaraCase{"TG3Grey",
                    makeTG3Grey,
                    {},
                    "\n"
                    "\n"
                    "basic image info:\n"
                    "  format:            Tessara/TG3\n"
                    "  width:             50\n"
                    "  height:            40\n"
                    "  nband:             1\n"
                    "  color space:       GREYSCALE\n"
                    "  datatype:          uint8\n"
                    "  precision:         8\n"
                    "  dyn range min:     (natural)\n"
                    "  dyn range max:     (natural)\n"
                    "  background color:  (none)\n"
                    "  nodata color:      (none)\n"
                    "  nominal size:      2000  (2 KB)\n"
                    "  physical size:     2043  (2 KB)\n"
                    "  compression ratio: 1.0 : 1\n"
                    "  mag range:         0.125000 to 1048576.000000\n"
                    "  metadata records:  0\n"
                    "  num AOI regions:   0\n"
                    "\n"
                    "geo coordinate info:\n"
                    "  X UL:              0.000000\n"
                    "  Y UL:              39.000000\n"
                    "  X res:             1.000000\n"
                    "  Y res:             -1.000000\n"
                    "  X rot:             0.000000\n"
                    "  Y rot:             0.000000\n"
                    "\n"
                    "geo points (pixel centers):\n"
                    "  upper left:        (0.000000, 39.000000)\n"
                    "  upper right:       (49.000000, 39.000000)\n"
                    "  lower left:        (0.000000, 0.000000)\n"
                    "  lower right:       (49.000000, 0.000000)\n"
                    "  center:            (24.500000, 19.500000)\n"
                    "\n"
                    "Tessara image info:\n"
                    "  number of levels:  3\n"
                    "  is locked:         false\n"
                    "  file version:      3.0.26.u\n"
                    "\n"
                    "Tessara/TG3 (single) image info:\n"
                    "  is optimizable:    false\n"
                    "  block size:        16\n"
                    "\n"},
        TessaraCase{
            "TG3Tiled",
            makeTG3Tiled,
            {"-tiles"},
            "\n"
            "\n"
            "basic image info:\n"
            "  format:            Tessara/TG3\n"
            "  width:             64\n"
            "  height:            24\n"
            "  nband:             1\n"
            "  color space:       GREYSCALE\n"
            "  datatype:          uint8\n"
            "  precision:         8\n"
            "  dyn range min:     (natural)\n"
            "  dyn range max:     (natural)\n"
            "  background color:  (0)\n"
            "  nodata color:      (none)\n"
            "  nominal size:      1536  (2 KB)\n"
            "  physical size:     1754  (2 KB)\n"
            "  compression ratio: 0.9 : 1\n"
            "  mag range:         0.250000 to 1048576.000000\n"
            "  metadata records:  1\n"
            "  num AOI regions:   0\n"
            "\n"
            "geo coordinate info:\n"
            "  X UL:              1000.000000\n"
            "  Y UL:              5000.000000\n"
            "  X res:             2.000000\n"
            "  Y res:             -2.000000\n"
            "  X rot:             0.000000\n"
            "  Y rot:             0.000000\n"
            "\n"
            "geo points (pixel centers):\n"
            "  upper left:        (1000.000000, 5000.000000)\n"
            "  upper right:       (1126.000000, 5000.000000)\n"
            "  lower left:        (1000.000000, 4954.000000)\n"
            "  lower right:       (1126.000000, 4954.000000)\n"
            "  center:            (1063.000000, 4977.000000)\n"
            "\n"
            "Tessara image info:\n"
            "  number of levels:  2\n"
            "  is locked:         false\n"
            "  file version:      3.0.26.u\n"
            "  modifications      UNKNOWN\n"
            "\n"
            "Tessara/TG3 (composite) image info:\n"
            "  number of tiles:   2\n"
            "  is optimizable:    false\n"
            "  has TG2 data:      false\n"
            "\n"
            "\n"
            "\n"
            "Image Tiles:\n"
            "tile 1:  tg3 geo ul = (999.000000, 5001.000000) geo size = (64.000000, 48.000000)\n"
            "tile 2:  tg3 geo ul = (1063.000000, 5001.000000) geo size = (64.000000, 48.000000)\n"},
        TessaraCase{"TG4Tiled",
                    makeTG4Tiled,
                    {"-pbcr"},
                    "\n"
                    "\n"
                    "basic image info:\n"
                    "  format:            Tessara/TG4\n"
                    "  width:             64\n"
                    "  height:            24\n"
                    "  nband:             1\n"
                    "  color space:       GREYSCALE\n"
                    "  datatype:          uint8\n"
                    "  precision:         8\n"
                    "  dyn range min:     (natural)\n"
                    "  dyn range max:     (natural)\n"
                    "  background color:  (0)\n"
                    "  nodata color:      (none)\n"
                    "  nominal size:      1536  (2 KB)\n"
                    "  physical size:     1754  (2 KB)\n"
                    "  compression ratio: 0.9 : 1\n"
                    "  mag range:         0.250000 to 1048576.000000\n"
                    "  metadata records:  1\n"
                    "  num AOI regions:   0\n"
                    "\n"
                    "geo coordinate info:\n"
                    "  X UL:              1000.000000\n"
                    "  Y UL:              5000.000000\n"
                    "  X res:             2.000000\n"
                    "  Y res:             -2.000000\n"
                    "  X rot:             0.000000\n"
                    "  Y rot:             0.000000\n"
                    "\n"
                    "geo points (pixel centers):\n"
                    "  upper left:        (1000.000000, 5000.000000)\n"
                    "  upper right:       (1126.000000, 5000.000000)\n"
                    "  lower left:        (1000.000000, 4954.000000)\n"
                    "  lower right:       (1126.000000, 4954.000000)\n"
                    "  center:            (1063.000000, 4977.000000)\n"
                    "\n"
                    "Tessara image info:\n"
                    "  number of levels:  2\n"
                    "  is locked:         false\n"
                    "  file version:      3.4.0.a\n"
                    "  modifications      UNKNOWN\n"
                    "\n"
                    "Tessara/TG4 (composite) image info:\n"
                    "  number of tiles:   2\n"
                    "  is optimizable:    false\n"
                    "  has overview:      false\n"
                    "\n"},
        TessaraCase{"TG2",
                    makeTG2,
                    {},
                    "\n"
                    "\n"
                    "basic image info:\n"
                    "  format:            Tessara/TG2\n"
                    "  width:             33\n"
                    "  height:            21\n"
                    "  nband:             3\n"
                    "  color space:       RGB\n"
                    "  datatype:          uint8\n"
                    "  precision:         8\n"
                    "  dyn range min:     (natural)\n"
                    "  dyn range max:     (natural)\n"
                    "  background color:  (none)\n"
                    "  nodata color:      (none)\n"
                    "  nominal size:      2079  (2 KB)\n"
                    "  physical size:     5021  (5 KB)\n"
                    "  compression ratio: 0.4 : 1\n"
                    "  mag range:         0.250000 to 1048576.000000\n"
                    "  metadata records:  2\n"
                    "  num AOI regions:   0\n"
                    "\n"
                    "geo coordinate info:\n"
                    "  X UL:              0.000000\n"
                    "  Y UL:              20.000000\n"
                    "  X res:             1.000000\n"
                    "  Y res:             -1.000000\n"
                    "  X rot:             0.000000\n"
                    "  Y rot:             0.000000\n"
                    "\n"
                    "geo points (pixel centers):\n"
                    "  upper left:        (0.000000, 20.000000)\n"
                    "  upper right:       (32.000000, 20.000000)\n"
                    "  lower left:        (0.000000, 0.000000)\n"
                    "  lower right:       (32.000000, 0.000000)\n"
                    "  center:            (16.000000, 10.000000)\n"
                    "\n"
                    "Tessara image info:\n"
                    "  number of levels:  2\n"
                    "  is locked:         false\n"
                    "  file version:      1.0.1. \n"
                    "\n"
                    "Tessara/TG2-specific image info:\n"
                    "  is dithered:       true\n"
                    "\n"},
        TessaraCase{"TG2Locked",
                    makeTG2Locked,
                    {},
                    "\n"
                    "\n"
                    "basic image info:\n"
                    "  format:            Tessara/TG2\n"
                    "  width:             33\n"
                    "  height:            21\n"
                    "  nband:             3\n"
                    "  color space:       RGB\n"
                    "  datatype:          uint8\n"
                    "  precision:         8\n"
                    "  dyn range min:     (natural)\n"
                    "  dyn range max:     (natural)\n"
                    "  background color:  (none)\n"
                    "  nodata color:      (none)\n"
                    "  nominal size:      2079  (2 KB)\n"
                    "  physical size:     5273  (5 KB)\n"
                    "  compression ratio: 0.4 : 1\n"
                    "  mag range:         0.250000 to 1048576.000000\n"
                    "  metadata records:  5\n"
                    "  num AOI regions:   0\n"
                    "\n"
                    "geo coordinate info:\n"
                    "  X UL:              0.000000\n"
                    "  Y UL:              20.000000\n"
                    "  X res:             1.000000\n"
                    "  Y res:             -1.000000\n"
                    "  X rot:             0.000000\n"
                    "  Y rot:             0.000000\n"
                    "\n"
                    "geo points (pixel centers):\n"
                    "  upper left:        (0.000000, 20.000000)\n"
                    "  upper right:       (32.000000, 20.000000)\n"
                    "  lower left:        (0.000000, 0.000000)\n"
                    "  lower right:       (32.000000, 0.000000)\n"
                    "  center:            (16.000000, 10.000000)\n"
                    "\n"
                    "Tessara image info:\n"
                    "  number of levels:  2\n"
                    "  is locked:         true\n"
                    "  file version:      1.0.1. \n"
                    "\n"
                    "Tessara/TG2-specific image info:\n"
                    "  is dithered:       true\n"
                    "\n"}),
    [](const testing::TestParamInfo<TessaraCase>& info) { return std::string(info.param.name); });

// A JPEG with Exif resolution tags and an XMP packet that tries to clear the
// screen and retitle the terminal: the density line comes from the file, and
// the packet's control bytes reach neither the console nor the log raw.
TEST_F(TessaraInfoProgram, JpegWithExifAndHostileXmp) {
    requirePrograms({"cjpeg", "exiftool"});
    const std::string plain = folder_.file("plain.jpg");
    std::string output;
    ASSERT_EQ(zvTestRun("cjpeg -quality 90 -outfile " + zvTestQuote(plain) + " " +
                            zvTestQuote(writePpm(folder_, 24, 16)),
                        &output),
              0)
        << output;
    const std::string exif = folder_.file("exif.jpg");
    ASSERT_EQ(zvTestRun("exiftool -q -o " + zvTestQuote(exif) +
                            " -Make=Zenvarlabs -XResolution=300 -YResolution=300 "
                            "-ResolutionUnit=inches " +
                            zvTestQuote(plain),
                        &output),
              0)
        << output;
    const std::string hostile = "<x:xmpmeta>\x1b[2J\x1b]0;owned\x07\xc2\x9b"
                                "31m</x:xmpmeta>";
    const std::string path = folder_.file("hostile.jpg");
    ZVTestTempFolder::writeFile(path, withXmp(ZVTestTempFolder::readFile(exif), hostile));
    const std::string log = folder_.file("report.log");

    const ZVTestProcessResult result = info({"-i", path, "-dpi", "-meta", "-log", log});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(section(result.out, "basic image info:"),
              "basic image info:\n"
              "  format:            JPEG\n"
              "  width:             24\n"
              "  height:            16\n"
              "  nband:             3\n"
              "  color space:       RGB\n"
              "  datatype:          uint8\n"
              "  precision:         8\n"
              "  dyn range min:     (natural)\n"
              "  dyn range max:     (natural)\n"
              "  background color:  (none)\n"
              "  nodata color:      (none)\n"
              "  print density:     300 pixels/inch\n"
              "  nominal size:      1152  (1 KB)\n"
              "  physical size:     " +
                  fileSize(path) + "  (" + fileSize(path) +
                  " bytes)\n"
                  "  compression ratio: " +
                  ratioText(1152, path) +
                  " : 1\n"
                  "  mag range:         1.000000 to 1.000000\n"
                  "  metadata records:  6\n"
                  "  num AOI regions:   0\n"
                  "\n");
    const std::string logged = ZVTestTempFolder::readFile(log);
    for (const std::string* text : {&result.out, &logged}) {
        EXPECT_EQ(text->find('\x1b'), std::string::npos);
        EXPECT_EQ(text->find('\x07'), std::string::npos);
        EXPECT_EQ(text->find("\xc2\x9b"), std::string::npos);
        EXPECT_NE(text->find("XMP Metadata:\n<x:xmpmeta>\\x1b[2J\\x1b]0;owned\\x07\\xc2\\x9b31m"
                             "</x:xmpmeta>\n\n"),
                  std::string::npos)
            << *text;
        EXPECT_NE(text->find("EXIF Metadata:\n"), std::string::npos);
        EXPECT_NE(text->find("Make (ASCII): count = 11 => { Zenvarlabs\\x00 }"), std::string::npos)
            << *text;
    }
}

// An .aux list of two GeoTIFF tiles opens as their mosaic. -aux would write
// the list's own name: it is refused before the report, the list is left as
// it was, and no side file appears.
TEST_F(TessaraInfoProgram, ListMosaicReportAndAuxNeverOverwritesTheList) {
    requirePrograms({"gdal_translate"});
    ASSERT_TRUE(zvTestWriteGeoTiffTile(zvTestMakeTile(20, 10, 1, 100.5, 209.5, 1, 1),
                                       folder_.file("a.tif")));
    ASSERT_TRUE(zvTestWriteGeoTiffTile(zvTestMakeTile(20, 10, 1, 120.5, 209.5, 1, 2),
                                       folder_.file("b.tif")));
    const std::string list = folder_.file("tiles.aux");
    const std::string listText = "a.tif\nb.tif\n";
    ZVTestTempFolder::writeFile(list, listText);

    ZVTestProcessResult result = info({"-i", list, "-mos", "-if", "tif"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, kBanner + "\n"
                                    "\n"
                                    "basic image info:\n"
                                    "  format:            AUX\n"
                                    "  width:             40\n"
                                    "  height:            10\n"
                                    "  nband:             1\n"
                                    "  color space:       GREYSCALE\n"
                                    "  datatype:          uint8\n"
                                    "  precision:         8\n"
                                    "  dyn range min:     (natural)\n"
                                    "  dyn range max:     (natural)\n"
                                    "  background color:  (0)\n"
                                    "  nodata color:      (none)\n"
                                    "  nominal size:      400  (400 bytes)\n"
                                    "  physical size:     12  (12 bytes)\n"
                                    "  compression ratio: 33.3 : 1\n"
                                    "  mag range:         1.000000 to 1.000000\n"
                                    "  metadata records:  4\n"
                                    "  num AOI regions:   0\n"
                                    "\n"
                                    "geo coordinate info:\n"
                                    "  X UL:              100.500000\n"
                                    "  Y UL:              209.500000\n"
                                    "  X res:             1.000000\n"
                                    "  Y res:             -1.000000\n"
                                    "  X rot:             0.000000\n"
                                    "  Y rot:             0.000000\n"
                                    "\n"
                                    "geo points (pixel centers):\n"
                                    "  upper left:        (100.500000, 209.500000)\n"
                                    "  upper right:       (139.500000, 209.500000)\n"
                                    "  lower left:        (100.500000, 200.500000)\n"
                                    "  lower right:       (139.500000, 200.500000)\n"
                                    "  center:            (120.000000, 205.000000)\n"
                                    "\n");

    result = info({"-i", list, "-mos", "-if", "tif", "-aux"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tessarainfo usage error: side file " + list +
                              " is the input file\nUse -h or -help for list of options.\n\n");
    EXPECT_EQ(ZVTestTempFolder::readFile(list), listText);
    EXPECT_FALSE(exists(list + ".aux.xml"));
}

// A NITF file with two readable image segments, one this build cannot
// decode (bilevel) between them, and other segments: the header fields, the
// counts, one block per readable segment under its own number, and the
// unreadable one's status without ending the report. A station id with an
// escape byte prints visibly.
TEST_F(TessaraInfoProgram, NitfSegmentsAndHostileStationId) {
    ZVTestNitfWriter writer;
    writer.ostaid = "ST\x1b[2J";
    ZVTestNitfImage first;
    first.data = std::string(64, '\x10');
    ZVTestNitfImage bilevel;
    bilevel.ic = "C1";
    bilevel.irep = "MONO";
    bilevel.nbpp = 1;
    bilevel.abpp = 1;
    bilevel.data = std::string(8, '\0');
    bilevel.overrides["IDLVL"] = "002";
    ZVTestNitfImage second;
    second.rows = 16;
    second.cols = 32;
    second.nppbh = 16;
    second.nppbv = 8;
    second.nbpr = 2;
    second.nbpc = 2;
    second.overrides["ILOC"] = "0000800016";
    second.overrides["IDLVL"] = "003";
    second.overrides["IALVL"] = "001";
    second.data = std::string(16 * 32, '\x20');
    writer.images = {first, bilevel, second};
    writer.texts.push_back(ZVTestNitfText{});
    writer.graphics.push_back(ZVTestNitfGraphic{});
    const std::string path = folder_.file("segments.ntf");
    ASSERT_TRUE(writer.writeFile(path));

    const ZVTestProcessResult result = info({"-i", path});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(tail(result.out, "NITF image info:"),
              "NITF image info:\n"
              "  profile:                  NITF\n"
              "  version:                  02.10\n"
              "  CLEVEL:                   03\n"
              "  standard:                 BF01\n"
              "  OSTAID:                   ST\\x1b[2J    \n"
              "  number image segments:    3\n"
              "  number graphic segments:  1\n"
              "  number label segments:    0\n"
              "  number text segments:     1\n"
              "  number data segments:     0\n"
              "  number res segments:      0\n"
              "\n"
              "  image segment 1 format:      RAW\n"
              "  image segment 1 layout:      BLOCK\n"
              "  image segment 1 is blocked:  false\n"
              "  image segment 1 is masked:   false\n"
              "  image segment 1 (w,h):       8,8\n"
              "  image segment 1 ILOC (r,c):  0,0\n"
              "  image segment 1 IDLVL:       1\n"
              "  image segment 1 IALVL:       0\n"
              "  image segment 1 geo UL:      (0.000000,0.000000)\n"
              "\n"
              "  image segment 2 status:      NITF bilevel image format not supported [51215]\n"
              "\n"
              "  image segment 3 format:      RAW\n"
              "  image segment 3 layout:      BLOCK\n"
              "  image segment 3 is blocked:  true\n"
              "  image segment 3 is masked:   false\n"
              "  image segment 3 (w,h):       32,16\n"
              "  image segment 3 ILOC (r,c):  8,16\n"
              "  image segment 3 IDLVL:       3\n"
              "  image segment 3 IALVL:       1\n"
              "  image segment 3 geo UL:      (16.000000,-8.000000)\n"
              "\n"
              "\n");
}

// A JPEG 2000 file made by opj_compress: the codestream's parameters, with
// the precinct sizes of every resolution (the lowest halved from the next).
TEST_F(TessaraInfoProgram, Jp2Section) {
    requirePrograms({"opj_compress"});
    const std::string path = folder_.file("gradient.jp2");
    std::string output;
    ASSERT_EQ(compressGradient(folder_, path,
                               "-n 3 -r 20,5,1 -b 32,32 -c [64,64],[32,32] -p RPCL -I", &output),
              0)
        << output;
    const ZVTestProcessResult result = info({"-i", path});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(section(result.out, "JP2 image info:"),
              "JP2 image info:\n"
              "  number of resolution levels:  2\n"
              "  number of quality layers:     3\n"
              "  tile size:                    (24,16)\n"
              "  precision:                    8\n"
              "  codeblock size:               (32,32)\n"
              "  precincts:                    0=(16,16) 1=(32,32) 2=(64,64) \n"
              "  progression order:            RPCL\n"
              "  9-7 wavelet:                  true\n"
              "\n");
}

// -stats on damaged codestreams ends with a clear error, not with the memory
// the damage asks for: a header declaring precincts of one code-block per
// sample over 512 x 512 pixels for 100 bytes of data (166 MB of decoder
// structures), 65535 tiles for one tile-part (860 MB of tile parameters), and
// a tile-part whose length runs past the file (the decoder's own message);
// nor with the assertion of the decoder as Debian builds it on a MEL byte
// after 0xFF above 0x8F in high-throughput code-blocks (damaged files,
// among them a tile-part after the ones its tile announces that selects
// ordinary code-blocks; each ended the program with some thread count),
// which the project's build of the decoder reports as an error.
TEST_F(TessaraInfoProgram, StatisticsOfDamagedCodestreamsEndCleanly) {
    requirePrograms({"opj_compress"});
    const ZVTestJ2K::Size large{.width = 512, .height = 512};
    const ZVTestJ2K::Size tiles{
        .width = 255, .height = 257, .tileWidth = 1, .tileHeight = 1, .components = 4};
    const std::string data = ZVTestJ2K::tilePart(0, std::string(100, '\0')) + ZVTestJ2K::eoc();

    const std::string real = folder_.file("real.j2k");
    std::string output;
    ASSERT_EQ(zvTestRun("opj_compress -i " + zvTestQuote(writePpm(folder_, 64, 48)) + " -o " +
                            zvTestQuote(real) + " -t 32,32",
                        &output),
              0)
        << output;
    std::string longPart = ZVTestTempFolder::readFile(real);
    const std::size_t sot = longPart.find("\xFF\x90");
    ASSERT_NE(sot, std::string::npos);
    longPart.replace(sot + 6, 4, std::string("\x01\x00\x00\x00", 4));
    auto damaged = [](const char* name) {
        return ZVTestTempFolder::readFile(std::string(ZV_TEST_DATA_DIR) + "/j2k/" + name);
    };
    const char* const malformed = "JP2: internal error (Malformed HT codeblock. ";
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
        std::vector<std::string> threads{};
    };
    const Case cases[] = {
        {"precincts.j2k",
         ZVTestJ2K::mainHeader(large, {.precincts = std::vector<uint8_t>(6, 0x11)}) + data,
         "JP2: codestream header asks for "},
        {"tiles.j2k", ZVTestJ2K::mainHeader(tiles, {.levels = 1}) + data,
         "JP2: codestream header asks for "},
        {"long-part.j2k", longPart,
         "JP2: internal error (Tile part length size inconsistent with stream length"},
        {"ht-damaged-embedded-sot.j2k", damaged("ht-damaged-embedded-sot.j2k"), malformed},
        {"ht-damaged-embedded-sot.j2k",
         damaged("ht-damaged-embedded-sot.j2k"),
         malformed,
         {"-j", "1"}},
        {"ht-damaged-mel-start.j2k", damaged("ht-damaged-mel-start.j2k"), malformed},
        {"ht-damaged-mel-start.j2k", damaged("ht-damaged-mel-start.j2k"), malformed, {"-j", "2"}},
        {"ht-damaged-mel-segment.j2k", damaged("ht-damaged-mel-segment.j2k"), malformed},
        {"ht-damaged-mel-segment.j2k",
         damaged("ht-damaged-mel-segment.j2k"),
         malformed,
         {"-j", "1"}},
        {"ht-late-tile-part-cod.j2k", damaged("ht-late-tile-part-cod.j2k"), malformed, {"-j", "1"}},
        {"ht-late-tile-part-coc.j2k", damaged("ht-late-tile-part-coc.j2k"), malformed, {"-j", "1"}},
        {"ht-late-tile-part-coc.j2k", damaged("ht-late-tile-part-coc.j2k"), malformed, {"-j", "4"}},
    };
    for (const Case& c : cases) {
        const std::string path = folder_.file(c.name);
        ZVTestTempFolder::writeFile(path, c.bytes);
        std::vector<std::string> arguments = {path, "-stats", "-progress", "none"};
        arguments.insert(arguments.end(), c.threads.begin(), c.threads.end());
        const std::string what = c.name + (c.threads.empty() ? "" : " -j " + c.threads[1]);
        const ZVTestProcessResult result = info(arguments);
        EXPECT_EQ(result.exitCode, 1) << what;
        EXPECT_EQ(result.err.rfind(std::string("*** error: ") + c.error, 0), 0u)
            << what << ": " << result.err;
        EXPECT_EQ(result.out.find("Image Statistics\nband"), std::string::npos) << what;
    }
}

// A GMLJP2 file made by GDAL: the format line names GMLJP2, the metadata
// listing ends with the root instance, and -gml lists the boxes; a JP2 file
// without GML boxes prints none of it.
TEST_F(TessaraInfoProgram, GmlJp2Boxes) {
    requirePrograms({"gdal_translate", "opj_compress"});
    const std::string source = folder_.file("source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 40, 30, 1, "Byte"));
    const std::string gml = folder_.file("gml.jp2");
    std::string output;
    ASSERT_EQ(zvTestRun("gdal_translate -q -of JP2OpenJPEG -co GMLJP2=YES -co GeoJP2=NO " +
                            zvTestQuote(source) + " " + zvTestQuote(gml),
                        &output),
              0)
        << output;
    const ZVTestProcessResult result = info({"-i", gml, "-meta", "-gml"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("  format:            GMLJP2\n"), std::string::npos) << result.out;
    const std::size_t root = result.out.find("GML Root Instance:\n");
    const std::size_t label = result.out.find("Box Label: gml.root-instance\nBox Data:\n");
    const std::size_t last = result.out.find("Root Instance:\n", label);
    ASSERT_NE(root, std::string::npos) << result.out;
    ASSERT_NE(label, std::string::npos) << result.out;
    ASSERT_NE(last, std::string::npos) << result.out;
    EXPECT_LT(root, label) << "the metadata listing comes before the boxes";
    EXPECT_NE(result.out.find("FeatureCollection", last), std::string::npos) << result.out;

    const std::string plain = folder_.file("plain.jp2");
    ASSERT_EQ(compressGradient(folder_, plain, "-n 3", &output), 0) << output;
    const ZVTestProcessResult none = info({"-i", plain, "-meta", "-gml"});
    ASSERT_EQ(none.exitCode, 0) << none.err;
    EXPECT_EQ(none.out.find("GML"), std::string::npos) << none.out;
    EXPECT_EQ(none.out.find("Box Label"), std::string::npos) << none.out;
}

// Each switch of the program on a GeoTIFF or TG4 input: the text it adds
// (or, for switches that do not apply, that it adds nothing) and the files
// it writes.
namespace {

struct OptionCase {
    const char* name;
    bool tessara;
    std::vector<std::string> options;
    // Texts the report holds, and texts it must not hold.
    std::vector<std::string> present;
    std::vector<std::string> absent;
    // Files beside the input that must exist afterwards (suffix of the
    // input's name without extension).
    std::vector<std::string> written;
};

void PrintTo(const OptionCase& c, std::ostream* out) {
    *out << c.name;
}

class TessaraInfoOptions : public testing::TestWithParam<OptionCase> {
protected:
    ZVTestTempFolder folder_;
};

} // namespace

TEST_P(TessaraInfoOptions, AddsItsText) {
    const OptionCase& c = GetParam();
    std::string path;
    if (c.tessara) {
        path = makeTG4Rgb(folder_);
    } else {
        path = folder_.file("input.tif");
        ASSERT_TRUE(zvTestMakePatternGeoTiff(path, 40, 30, 4, "Byte"));
    }
    std::vector<std::string> arguments = {path};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ZVTestProcessResult result = info(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const std::string& text : c.present) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n---\n" << result.out;
    }
    for (const std::string& text : c.absent) {
        EXPECT_EQ(result.out.find(text), std::string::npos) << text << "\n---\n" << result.out;
    }
    const std::string stem = path.substr(0, path.rfind('.'));
    for (const std::string& suffix : c.written) {
        EXPECT_TRUE(exists(stem + suffix)) << stem + suffix;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, TessaraInfoOptions,
    testing::Values(
        OptionCase{"NoSwitch",
                   false,
                   {},
                   {"  compression ratio: "},
                   {"(with Alpha)", "print density", "Image Metadata", "Image Tiles",
                    "WKT:", "AOI:", "Level ", "generated", "JP2 image info"},
                   {}},
        OptionCase{
            "CrWithAlpha", false, {"-cralpha"}, {"  compression ratio (with Alpha): "}, {}, {}},
        OptionCase{
            "PrintDensity", false, {"-printDensity"}, {"  print density:     (none)\n"}, {}, {}},
        OptionCase{"Metadata", false, {"-meta"}, {"\n\nImage Metadata:\n"}, {}, {}},
        OptionCase{"GmlOnTiff", false, {"-gml"}, {}, {"Box Label", "Root Instance"}, {}},
        OptionCase{"TilesOnTiff",
                   false,
                   {"-tile"},
                   {"\n\nImage Tiles:\n  none (image type is not Tessara)\n\n"},
                   {},
                   {}},
        OptionCase{"TilesOnSingleTG4",
                   true,
                   {"-tiles"},
                   {"\n\nImage Tiles:\n  none (image type is not Tessara/TG3 composite)\n\n"},
                   {},
                   {}},
        OptionCase{"WorldFile", false, {"-wf"}, {"World file generated.\n"}, {}, {".tfw"}},
        OptionCase{"AuxFile", false, {"-auxFile"}, {"Aux file generated.\n"}, {}, {".aux"}},
        OptionCase{"Dims",
                   true,
                   {"-dims"},
                   {"\nLevel         Mag       Width      Height\n"
                    "    2    0.250000          18          12\n"
                    "    1    0.500000          35          23\n"
                    "    0    1.000000          70          45\n"},
                   {},
                   {}},
        OptionCase{"Wkt", false, {"-wkt"}, {"\nWKT:\nPROJCS[\"WGS 84 / UTM zone 33N\",\n"}, {}, {}},
        OptionCase{"WktNotSet", true, {"-wkt"}, {"\nWKT:\nNot set\n"}, {}, {}},
        OptionCase{"Aoi", false, {"-aoi"}, {"\nAOI:\n"}, {"  region "}, {}},
        OptionCase{"PerBandRatios",
                   true,
                   {"-pbcr"},
                   {"    band 1 ratio:    ", "    band 3 ratio:    "},
                   {},
                   {}},
        OptionCase{"NoPerBandRatios", true, {}, {}, {"    band 1 ratio:"}, {}},
        OptionCase{"BackgroundAndTransparency",
                   false,
                   {"-bgc", "1_2_3_4", "-tpc", "9_8_7_6"},
                   {"  background color:  (1, 2, 3, 4)\n  nodata color:      (9, 8, 7, 6)\n",
                    "  width:             40\n"},
                   {},
                   {}}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

TEST_F(TessaraInfoProgram, WorldFileHoldsTheGeoTransform) {
    const std::string path = folder_.file("input.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(path, 40, 30, 1, "Byte"));
    ASSERT_EQ(info({path, "-wf", "-quiet"}).exitCode, 0);
    EXPECT_EQ(ZVTestTempFolder::readFile(folder_.file("input.tfw")),
              "1.000000000000000\n0.000000000000000\n0.000000000000000\n-1.000000000000000\n"
              "500000.500000000000000\n3999999.500000000000000\n");
}

// -wf and -aux write the image's georeferencing beside the input. Told to
// ignore the side file that would be replaced (-ignorewf, -ignoreaux), a run
// on an image without georeferencing of its own has only made-up coordinates
// to write: it is refused naming that file before anything is written, and
// the user's files stay as they were. An image with its own (GeoTIFF tags)
// writes them over the ignored world file as before.
TEST_F(TessaraInfoProgram, IgnoredSideFilesAreNeverReplacedWithMadeUpCoordinates) {
    const std::string plain = folder_.file("plain.tif");
    ZVTestProcessResult made =
        ZVTestProcess::run({"/usr/bin/gdal_create", "-q", "-of", "GTiff", "-outsize", "64", "64",
                            "-bands", "1", "-co", "PROFILE=BASELINE", plain});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string world = folder_.file("plain.tfw");
    const std::string auxXml = folder_.file("plain.tif.aux.xml");
    ZVTestTempFolder::writeFile(world, "2\n0\n0\n-2\n1000\n2000\n");
    ZVTestTempFolder::writeFile(auxXml, "<PAMDataset>\n  <GeoTransform>999, 2, 0, 2001, 0, "
                                        "-2</GeoTransform>\n</PAMDataset>\n");
    const std::string tiff = ZVTestTempFolder::readFile(plain);
    struct Case {
        std::vector<std::string> options;
        std::string refused;
        const char* ignore;
    };
    const Case cases[] = {
        {{"-wf", "-ignorewf", "-ignoreaux"}, world, "-ignorewf"},
        {{"-aux", "-ignoreaux", "-ignorewf"}, auxXml, "-ignoreaux"},
        {{"-wf", "-aux", "-ignoreWorldFile", "-ignoreAuxXml"}, world, "-ignorewf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front() + " " + c.options[1]);
        std::vector<std::string> arguments = {plain, "-quiet"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ZVTestProcessResult result = info(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "*** error: side file " + c.refused + " is ignored (" + c.ignore +
                                  ") and the image has no georeferencing of its own to write "
                                  "into it; it is left as it is [50833]\n");
        EXPECT_EQ(ZVTestTempFolder::readFile(world), "2\n0\n0\n-2\n1000\n2000\n");
        EXPECT_EQ(ZVTestTempFolder::readFile(auxXml),
                  "<PAMDataset>\n  <GeoTransform>999, 2, 0, 2001, 0, -2</GeoTransform>\n"
                  "</PAMDataset>\n");
        EXPECT_EQ(ZVTestTempFolder::readFile(plain), tiff);
        EXPECT_EQ(folder_.names(),
                  (std::set<std::string>{"plain.tif", "plain.tfw", "plain.tif.aux.xml"}));
    }

    const std::string geo = folder_.file("geo.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(geo, 40, 30, 1, "Byte"));
    ZVTestTempFolder::writeFile(folder_.file("geo.tfw"), "2\n0\n0\n-2\n1000\n2000\n");
    const ZVTestProcessResult own = info({geo, "-quiet", "-wf", "-ignorewf"});
    EXPECT_EQ(own.exitCode, 0) << own.err;
    EXPECT_EQ(ZVTestTempFolder::readFile(folder_.file("geo.tfw")),
              "1.000000000000000\n0.000000000000000\n0.000000000000000\n-1.000000000000000\n"
              "500000.500000000000000\n3999999.500000000000000\n");
}

namespace {

// What GDAL says of a file's coordinate system in one of gdalsrsinfo's forms
// ("epsg" with its confidence, "wkt2"); a failure of the tool fails the test.
std::string gdalSystem(const std::string& path, const char* form) {
    std::string output;
    EXPECT_EQ(zvTestRun(std::string("gdalsrsinfo -o ") + form + " " + zvTestQuote(path), &output),
              0)
        << output;
    return output;
}

// Whether GDAL reads a coordinate system from the file (gdalinfo's report
// names one).
bool gdalReadsASystem(const std::string& path) {
    std::string output;
    EXPECT_EQ(zvTestRun("gdalinfo " + zvTestQuote(path), &output), 0) << output;
    return output.find("Coordinate System is:") != std::string::npos;
}

// The ESRI string an Imagine file holds for its system ("" when none).
std::string esriString(const std::string& path) {
    const std::string bytes = ZVTestTempFolder::readFile(path);
    for (const char* root : {"PROJCS[", "GEOGCS["}) {
        if (const std::size_t start = bytes.find(root); start != std::string::npos) {
            return bytes.substr(start, bytes.find('\0', start) - start);
        }
    }
    return "";
}

} // namespace

// GDAL keeps a system GeoTIFF keys cannot hold in the image's .aux.xml, in
// WKT2 where WKT1 has no form for it (Equal Earth, Colombia Urban, Michigan's
// conic, the 3D projected 9895). -aux writes that file anew: GDAL reads the
// same system from it as from its own, in the same text; and the .aux holds
// the ESRI string GDAL's HFA driver writes for the system into its own files,
// from which GDAL reads back no system when WKT1 has no form for it: -aux
// says so, naming the system, and writes both files all the same. A system
// WKT1 holds (32633, from the GeoTIFF keys) goes in ESRI's dialect.
TEST_F(TessaraInfoProgram, AuxWritesTheSystemGdalReadsBack) {
    requirePrograms({"gdal_create", "gdal_translate", "gdalsrsinfo", "gdalinfo"});
    struct Case {
        int code;
        // The name of the system the .aux cannot hold; null when it holds it.
        const char* unheld;
    };
    for (const Case& c : {Case{8857, "WGS 84 / Equal Earth Greenwich (EPSG:8857)"},
                          Case{6246, "MAGNA-SIRGAS / Barranquilla urban grid (EPSG:6246)"},
                          Case{26811, "NAD27 / Michigan North (EPSG:6200)"}, Case{32633, nullptr},
                          Case{9895, "LUREF / Luxembourg TM (3D) (EPSG:9895)"}}) {
        const bool wkt2Only = c.unheld != nullptr;
        const std::string code = std::to_string(c.code);
        SCOPED_TRACE("EPSG:" + code);
        const std::string image = folder_.file("epsg" + code + ".tif");
        zvTestCreateGeoTiffTile(image, "-a_srs EPSG:" + code + " -a_ullr 1000 2000 1200 1800");
        EXPECT_EQ(exists(image + ".aux.xml"), wkt2Only);
        const std::string gdalsEpsg = gdalSystem(image, "epsg");
        const std::string gdalsWkt2 = gdalSystem(image, "wkt2");
        const std::string gdalsImagine = folder_.file("gdal" + code + ".img");
        zvTestShellChecked("gdal_translate -q -of HFA -co FORCETOPESTRING=YES " +
                           zvTestQuote(image) + " " + zvTestQuote(gdalsImagine));

        const ZVTestProcessResult result = info({image, "-aux", "-quiet"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string aux = folder_.file("epsg" + code + ".aux");
        EXPECT_EQ(result.err, wkt2Only
                                  ? "*** warning: the coordinate system " + std::string(c.unheld) +
                                        " cannot be held in an .aux file: " + aux +
                                        " states no coordinate system\n"
                                  : std::string());
        EXPECT_EQ(gdalSystem(image, "epsg"), gdalsEpsg);
        if (wkt2Only) {
            EXPECT_EQ(gdalSystem(image, "wkt2"), gdalsWkt2);
        }
        EXPECT_NE(esriString(aux), "");
        EXPECT_EQ(esriString(aux), esriString(gdalsImagine));
        EXPECT_EQ(gdalReadsASystem(aux), !wkt2Only);
    }
    EXPECT_EQ(gdalSystem(folder_.file("epsg32633.aux"), "epsg"), "\nEPSG:32633\n\n");
}

// A system the .aux cannot hold (a geocentric one: Imagine files place
// images on a map) is refused naming the system and the file; neither side
// file is written.
TEST_F(TessaraInfoProgram, AuxRefusesASystemItCannotHoldByName) {
    requirePrograms({"gdal_create"});
    const std::string image = folder_.file("geocentric.tif");
    zvTestCreateGeoTiffTile(image, "-a_srs EPSG:4978 -a_ullr 1000 2000 1200 1800");
    const ZVTestProcessResult result = info({image, "-aux", "-quiet"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "*** error: side file " + folder_.file("geocentric.aux") +
                              " cannot hold the coordinate system WGS 84; it is not written "
                              "[51316]\n");
    EXPECT_EQ(folder_.names(), (std::set<std::string>{"geocentric.tif"}));
    // Reported, never followed by the word that the files were written.
    const ZVTestProcessResult loud = info({image, "-auxFile"});
    EXPECT_EQ(loud.exitCode, 1);
    EXPECT_EQ(loud.err, result.err);
    EXPECT_NE(loud.out.find("geo points (pixel centers):"), std::string::npos) << loud.out;
    EXPECT_EQ(loud.out.find("generated"), std::string::npos) << loud.out;
    EXPECT_EQ(folder_.names(), (std::set<std::string>{"geocentric.tif"}));
}

// -aux reads back both side files as GDAL reads them and names on stderr
// what either cannot hold of the system a PNG's .aux.xml states: GDAL reads
// no system from the .aux of an Equal Earth image or of a 3D projected one
// (UTM 18N with ellipsoidal heights, as projinfo --3d states it), and reads
// the .aux.xml of a Krovak system (in ESRI's dialect, as written) with its
// axes turned south and west. Both files are written all the same, exit 0.
// A system GDAL reads back as the same draws no warning, though the names,
// the order of the axes or a datum shift only one side states differ: a
// user-defined Lambert conic on its own ellipsoid (ESRI's "D_unknown" and
// the HFA driver's null shift), EPSG:2193 (northing first, read back east
// first) and EPSG:31467 (GDAL's PROJ.4 form carries a shift for DHDN).
TEST_F(TessaraInfoProgram, AuxNamesWhatItsSideFilesCannotHold) {
    requirePrograms({"gdal_create", "gdal_translate", "gdalsrsinfo", "gdalinfo", "projinfo"});
    const std::string base = folder_.file("base.png");
    zvTestShellChecked("gdal_create -q -of PNG -outsize 20 10 -bands 1 " + zvTestQuote(base));
    const std::string utm3d = folder_.file("utm3d.wkt");
    zvTestShellChecked("projinfo --3d -q -o WKT2_2019 --single-line EPSG:32618 > " +
                       zvTestQuote(utm3d));
    const std::string lcc = "+proj=lcc +lat_1=33 +lat_2=45 +lat_0=39 +lon_0=-96 +x_0=0 +y_0=0 "
                            "+a=6378000 +rf=298.3 +units=m +no_defs";
    struct Case {
        const char* name;
        std::string srs;
        // The warnings' texts after "cannot be held in ", with <aux> and
        // <xml> for the files' paths.
        std::vector<std::string> warnings;
    };
    const std::string none = " states no coordinate system";
    const Case cases[] = {
        {"equalearth",
         "EPSG:8857",
         {"the coordinate system WGS 84 / Equal Earth Greenwich (EPSG:8857) cannot be held in "
          "an .aux file: <aux>" +
          none}},
        {"utm3d",
         utm3d,
         {"the coordinate system WGS 84 / UTM zone 18N cannot be held in an .aux file: <aux>" +
          none}},
        {"krovak",
         "+proj=krovak +ellps=bessel",
         {"the coordinate system unknown cannot be held in an .aux.xml file: <xml> states another "
          "definition of that name in its place"}},
        {"lcc", lcc, {}},
        {"nztm", "EPSG:2193", {}},
        {"gk3", "EPSG:31467", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = folder_.file(std::string(c.name) + ".png");
        zvTestShellChecked("gdal_translate -q -of PNG -a_srs " + zvTestQuote(c.srs) +
                           " -a_ullr 500000 4000200 500200 4000000 " + zvTestQuote(base) + " " +
                           zvTestQuote(image));
        const std::string aux = folder_.file(std::string(c.name) + ".aux");
        const std::string xml = image + ".aux.xml";
        std::string expected;
        for (std::string warning : c.warnings) {
            for (const auto& [mark, path] : {std::pair{"<aux>", aux}, std::pair{"<xml>", xml}}) {
                if (const std::size_t at = warning.find(mark); at != std::string::npos) {
                    warning.replace(at, std::string(mark).size(), path);
                }
            }
            expected += "*** warning: " + warning + "\n";
        }

        const ZVTestProcessResult result = info({image, "-aux"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, expected);
        EXPECT_NE(result.out.find("Aux file generated.\n"), std::string::npos) << result.out;
        EXPECT_TRUE(exists(aux));
        EXPECT_TRUE(exists(xml));
    }
    // What the warnings say, as GDAL reads the files.
    EXPECT_FALSE(gdalReadsASystem(folder_.file("equalearth.aux")));
    EXPECT_FALSE(gdalReadsASystem(folder_.file("utm3d.aux")));
    const std::string kept = gdalSystem(folder_.file("utm3d.png"), "wkt2");
    EXPECT_NE(kept.find("CS[Cartesian,3]"), std::string::npos) << kept;
    EXPECT_NE(gdalSystem(folder_.file("krovak.png"), "proj4").find("+axis=swu"), std::string::npos);
    EXPECT_NE(gdalSystem(folder_.file("lcc.aux"), "proj4")
                  .find("+proj=lcc +lat_0=39 +lon_0=-96 +lat_1=33 +lat_2=45 +x_0=0 +y_0=0 "
                        "+a=6378000 +rf=298.3 "),
              std::string::npos);
}

// ESRI's strings have no form for a 3D geographic system's height: the .aux
// of an image in WGS 84 with heights (EPSG:4979, stated by its .aux.xml)
// holds the 2D WGS 84, and -aux says so and writes both files all the same;
// the .aux.xml keeps the system whole. A compound system's vertical part the
// .aux keeps, without a word.
TEST_F(TessaraInfoProgram, AuxWarnsOfTheHeightItCannotHold) {
    requirePrograms({"gdal_create", "gdal_translate", "gdalsrsinfo"});
    const std::string base = folder_.file("base.tif");
    zvTestCreateGeoTiffTile(base, "");
    const std::string heights = folder_.file("heights.tif");
    zvTestShellChecked("gdal_translate -q -co PROFILE=BASELINE -a_srs EPSG:4979 -a_ullr 10 50 "
                       "10.2 49.8 " +
                       zvTestQuote(base) + " " + zvTestQuote(heights));
    const std::string compound = folder_.file("compound.tif");
    zvTestCreateGeoTiffTile(compound, "-a_srs EPSG:5972 -a_ullr 500000 5000200 500200 5000000");

    const ZVTestProcessResult result = info({heights, "-aux", "-quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string aux = folder_.file("heights.aux");
    EXPECT_EQ(result.err, "*** warning: the coordinate system WGS 84 (EPSG:4979) cannot be held "
                          "in an .aux file: " +
                              aux +
                              " states WGS 84 (EPSG:4326) in its place, without the ellipsoidal "
                              "height\n");
    EXPECT_EQ(gdalSystem(aux, "epsg"), "\nEPSG:4326\n\n");
    EXPECT_EQ(gdalSystem(heights, "epsg"), "\nEPSG:4979\n\n");

    const ZVTestProcessResult kept = info({compound, "-aux", "-quiet"});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(kept.err, "");
}

// A bare file name is the input; -pbcr is accepted but listed nowhere; with
// -quiet and -log the whole report goes to the log only.
TEST_F(TessaraInfoProgram, BareArgumentHiddenSwitchAndQuietLog) {
    const std::string path = folder_.file("input.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(path, 40, 30, 1, "Byte"));
    const ZVTestProcessResult loud = info({path});
    ASSERT_EQ(loud.exitCode, 0) << loud.err;

    const ZVTestProcessResult usage = info({"-h"});
    EXPECT_EQ(usage.out.find("pbcr"), std::string::npos);
    EXPECT_NE(usage.out.find("[-stats]"), std::string::npos) << usage.out;
    EXPECT_NE(usage.out.find("[-ind]"), std::string::npos) << usage.out;

    const std::string log = folder_.file("quiet.log");
    const ZVTestProcessResult quiet = info({path, "-quiet", "-log", log, "-pbcr"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(ZVTestTempFolder::readFile(log), loud.out);
}

// A comma-decimal locale changes no number of the report.
TEST_F(TessaraInfoProgram, NumbersIgnoreTheUserLocale) {
    ZVTestCommaLocale probe;
    if (!probe.active()) {
        GTEST_SKIP() << ZVTestCommaLocale::kName << " is not installed (scripts/setup.sh makes it)";
    }
    const std::string path = folder_.file("input.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(path, 40, 30, 1, "Byte"));
    const ZVTestProcessResult c = info({path, "-dims"});
    const ZVTestProcessResult comma =
        info({path, "-dims"}, {std::string("LC_ALL=") + ZVTestCommaLocale::kName});
    ASSERT_EQ(comma.exitCode, 0) << comma.err;
    EXPECT_EQ(comma.out, c.out);
    EXPECT_NE(comma.out.find("  X UL:              500000.500000\n"), std::string::npos);
}

TEST_F(TessaraInfoProgram, MissingAndUnreadableInputs) {
    const std::string missing = folder_.file("missing.tif");
    ZVTestProcessResult result = info({missing});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "*** error: file " + missing + " not found\n");

    const std::string broken = folder_.file("broken.tif");
    ZVTestTempFolder::writeFile(broken, "not a TIFF at all");
    result = info({broken});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, kBanner + "Invalid or unknown image type (TIFF)\n");
    EXPECT_EQ(result.err.rfind("*** error: ", 0), 0u) << result.err;
}

// A JPEG with an embedded colour profile: -meta lists each tag with its ICC
// name, type and value, and the log holds the same listing.
TEST_F(TessaraInfoProgram, IccProfileTagsOnConsoleAndLog) {
    requirePrograms({"cjpeg", "exiftool"});
    const std::string icc = folder_.file("srgb.icc");
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(cmsSaveProfileToFile(profile, icc.c_str()));
    cmsCloseProfile(profile);
    const std::string path = folder_.file("profiled.jpg");
    std::string output;
    ASSERT_EQ(zvTestRun("cjpeg -outfile " + zvTestQuote(path) + " " +
                            zvTestQuote(writePpm(folder_, 24, 16)) + " && exiftool -q " +
                            "-overwrite_original " + zvTestQuote("-ICC_Profile<=" + icc) + " " +
                            zvTestQuote(path),
                        &output),
              0)
        << output;
    const std::string log = folder_.file("icc.log");
    const ZVTestProcessResult result = info({path, "-meta", "-log", log});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string logged = ZVTestTempFolder::readFile(log);
    EXPECT_EQ(logged, result.out);
    for (const char* block :
         {"\nICC Profile:\n  Tag:  profileDescriptionTag (multiLocalizedUnicodeType)\n"
          "sRGB built-in\n\n",
          "\n  Tag:  mediaWhitePointTag (XYZType)\nX=0.9642, Y=1.0000, Z=0.8249\n\n",
          "\n  Tag:  chromaticAdaptationTag (s15Fixed16ArrayType)\n"
          "1.0479 0.0229 -0.0502 0.0296 0.9905 -0.0171 -0.0092 0.0151 0.7517\n\n",
          "\n  Tag:  redTRCTag (parametricCurveType)\nparametric curve, function type 3\n\n",
          "\n  Tag:  chromaticityTag (chromaticityType)\n36 bytes\n\n"}) {
        EXPECT_NE(result.out.find(block), std::string::npos) << block << "\n---\n" << result.out;
    }
}

// A JP2 whose colour profile holds tags Little CMS does not know, one
// signature beyond the range of its tag enumeration and one inside it, and a
// description claiming 33 million text records in 54 bytes: each unknown tag
// is listed from the profile's own tag table with its type and size, the
// known ones still by name, and the description is unreadable without
// costing the memory its records would take.
TEST_F(TessaraInfoProgram, IccTagsUnknownToLittleCmsOrOverstatedAreListedFromTheTagTable) {
    requirePrograms({"opj_compress"});
    const std::string codestream = folder_.file("plain.j2k");
    std::string output;
    ASSERT_EQ(compressGradient(folder_, codestream, "-n 3", &output), 0) << output;
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    ASSERT_NE(profile, nullptr);
    cmsUInt32Number size = 0;
    ASSERT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
    std::string icc(size, '\0');
    ASSERT_TRUE(cmsSaveProfileToMem(profile, icc.data(), &size));
    cmsCloseProfile(profile);
    // Tag table entries: signature, offset, size (12 bytes each, from 132).
    const auto entry = [&icc](const std::string& signature) -> std::size_t {
        for (std::size_t at = 132; at + 12 <= icc.size(); at += 12) {
            if (icc.compare(at, 4, signature) == 0) {
                return at;
            }
        }
        return 0;
    };
    const std::size_t copyright = entry("cprt");
    const std::size_t chromaticity = entry("chrm");
    const std::size_t description = entry("desc");
    ASSERT_TRUE(copyright != 0 && chromaticity != 0 && description != 0);
    icc.replace(copyright, 4, "\xE9zv1");
    icc.replace(chromaticity, 4, "zvpr");
    // The description's multi-localised text: its record count.
    std::size_t text = 0;
    for (std::size_t i = 4; i < 8; ++i) {
        text = (text << 8) | uint8_t(icc[description + i]);
    }
    ASSERT_EQ(icc.compare(text, 4, "mluc"), 0);
    icc.replace(text + 8, 4, std::string("\x02\x00\x00\x01", 4));
    const std::string path = folder_.file("profiled.jp2");
    ZVTestJp2BoxWriter(ZVTestTempFolder::readFile(codestream)).setIccProfile(icc).writeFile(path);

    const ZVTestProcessResult result = info({path, "-meta"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char* block :
         {"\nICC Profile:\n  Tag:  profileDescriptionTag (multiLocalizedUnicodeType)\n"
          "(unreadable)\n\n",
          "\n  Tag:  '\\xe9zv1' (multiLocalizedUnicodeType)\n(unreadable)\n\n",
          "\n  Tag:  'zvpr' (chromaticityType)\n36 bytes\n\n",
          "\n  Tag:  mediaWhitePointTag (XYZType)\nX=0.9642, Y=1.0000, Z=0.8249\n\n"}) {
        EXPECT_NE(result.out.find(block), std::string::npos) << block << "\n---\n" << result.out;
    }
    EXPECT_LT(result.peakKilobytes, 256 * 1024);
}

// The NITF section follows -ignorewf like the rest of the report: a world
// file beside the input places each segment unless the switch is given.
TEST_F(TessaraInfoProgram, NitfSectionHonoursIgnoreWorldFile) {
    ZVTestNitfWriter writer;
    ZVTestNitfImage image;
    image.data = std::string(64, '\x10');
    writer.images = {image};
    const std::string path = folder_.file("placed.ntf");
    ASSERT_TRUE(writer.writeFile(path));
    ZVTestTempFolder::writeFile(folder_.file("placed.nfw"), "2\n0\n0\n-2\n1000\n3000\n");
    struct Case {
        std::vector<std::string> options;
        const char* line;
    };
    for (const Case& c :
         {Case{{}, "  image segment 1 geo UL:      (1000.000000,3000.000000)\n"},
          Case{{"-ignorewf"}, "  image segment 1 geo UL:      (0.000000,0.000000)\n"}}) {
        std::vector<std::string> arguments = {path};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ZVTestProcessResult result = info(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find(c.line), std::string::npos) << c.line << "---\n" << result.out;
    }
}

// Lines the report of a run on the input with the options holds.
struct ReportCase {
    std::vector<std::string> options;
    const char* lines;
};

void expectReportLines(const std::string& input, const std::vector<ReportCase>& cases) {
    for (const ReportCase& c : cases) {
        std::vector<std::string> arguments = {input};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ZVTestProcessResult result = info(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find(c.lines), std::string::npos) << c.lines << "---\n" << result.out;
    }
}

// -ignorewf holds for a PNG input, whose world file GDAL's PNG driver reads
// by itself: the report shows the grid the image has without it.
TEST_F(TessaraInfoProgram, PngInputHonoursIgnoreWorldFile) {
    requirePrograms({"gdal_translate"});
    const std::string plain = folder_.file("plain.tif");
    ASSERT_TRUE(zvTestMakePatternTiff(plain, 40, 30, 1, "Byte", nullptr, 0));
    const std::string png = folder_.file("placed.png");
    const ZVTestProcessResult made =
        ZVTestProcess::run({"/usr/bin/gdal_translate", "-q", "-of", "PNG", plain, png});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ZVTestTempFolder::writeFile(folder_.file("placed.pgw"), "2\n0\n0\n-2\n1000\n2000\n");
    expectReportLines(png, {{{},
                             "  X UL:              1000.000000\n"
                             "  Y UL:              2000.000000\n"
                             "  X res:             2.000000\n"},
                            {{"-ignorewf"},
                             "  X UL:              0.000000\n"
                             "  Y UL:              29.000000\n"
                             "  X res:             1.000000\n"}});
}

// -ignoreaux holds for a PNG input, whose .aux.xml GDAL's PNG driver reads
// by itself: the report shows the grid the image has without it.
TEST_F(TessaraInfoProgram, PngInputHonoursIgnoreAuxXml) {
    requirePrograms({"gdal_translate"});
    const std::string placed = folder_.file("placed.tif");
    const double grid[6] = {1000, 2, 0, 2000, 0, -2};
    ASSERT_TRUE(zvTestMakePatternTiff(placed, 40, 30, 1, "Byte", grid, 32618));
    const std::string png = folder_.file("placed.png");
    // GDAL writes the grid into the PNG's .aux.xml.
    const ZVTestProcessResult made =
        ZVTestProcess::run({"/usr/bin/gdal_translate", "-q", "-of", "PNG", placed, png});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    expectReportLines(png, {{{},
                             "  X UL:              1001.000000\n"
                             "  Y UL:              1999.000000\n"
                             "  X res:             2.000000\n"},
                            {{"-ignoreaux"},
                             "  X UL:              0.000000\n"
                             "  Y UL:              29.000000\n"
                             "  X res:             1.000000\n"}});
}

namespace {

// The statistics table of tessarainfo -stats on the file against gdalinfo
// -stats of it, band by band; the report is returned. With sideFiles GDAL
// reads the file's .aux.xml (and stores its statistics there).
std::string expectStatisticsEqualGdal(const std::string& path, int bands, bool sideFiles = false) {
    std::string gdal;
    EXPECT_EQ(zvTestRun(std::string(sideFiles ? "" : "GDAL_PAM_ENABLED=NO ") + "gdalinfo -stats " +
                            zvTestQuote(path),
                        &gdal),
              0)
        << gdal;
    const ZVTestProcessResult result = info({path, "-stats", "-progress", "none"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::size_t table = result.out.find("\nImage Statistics\nband\tmin\tmax\tmean\tstdev\n");
    EXPECT_NE(table, std::string::npos) << result.out;
    if (table == std::string::npos) {
        return result.out;
    }
    std::size_t at = gdal.find("Minimum=");
    for (int band = 0; band < bands; ++band) {
        SCOPED_TRACE(band);
        if (at == std::string::npos) {
            ADD_FAILURE() << gdal;
            break;
        }
        double expected[4] = {};
        EXPECT_EQ(std::sscanf(gdal.c_str() + at, "Minimum=%lf, Maximum=%lf, Mean=%lf, StdDev=%lf",
                              &expected[0], &expected[1], &expected[2], &expected[3]),
                  4);
        const std::string prefix = std::string("\n").append(std::to_string(band)).append("\t");
        const std::size_t row = result.out.find(prefix, table);
        if (row == std::string::npos) {
            ADD_FAILURE() << result.out;
            break;
        }
        double actual[4] = {};
        EXPECT_EQ(std::sscanf(result.out.c_str() + row + prefix.size(), "%lf\t%lf\t%lf\t%lf",
                              &actual[0], &actual[1], &actual[2], &actual[3]),
                  4)
            << result.out.substr(row);
        for (int i = 0; i < 4; ++i) {
            // gdalinfo prints three decimals.
            EXPECT_NEAR(actual[i], expected[i], 5e-4) << i;
        }
        at = gdal.find("Minimum=", at + 1);
    }
    return result.out;
}

} // namespace

// -stats on a 3-band GeoTIFF equals gdalinfo -stats of the same file.
TEST_F(TessaraInfoProgram, StatisticsEqualGdal) {
    requirePrograms({"gdalinfo"});
    const std::string path = folder_.file("stats.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(path, 300, 200, 3, "UInt16"));
    expectStatisticsEqualGdal(path, 3);
}

// A NaN no-data value leaves the NaN samples out of the statistics, as in
// gdalinfo -stats, and the header shows it.
TEST_F(TessaraInfoProgram, StatisticsOfNaNNoDataEqualGdal) {
    requirePrograms({"gdalinfo"});
    for (const char* type : {"Float32", "Float64"}) {
        SCOPED_TRACE(type);
        const std::string path = folder_.file(std::string(type) + ".tif");
        ASSERT_TRUE(zvTestMakeNaNNoDataTiff(path, 61, 43, 2, type));
        const std::string report = expectStatisticsEqualGdal(path, 2);
        EXPECT_NE(report.find("\n  nodata color:      (nan, nan)\n"), std::string::npos) << report;
    }
}

// The no-data value of a float band read through GDAL is kept as it is, so
// the real zeros count and the no-data samples do not: Erdas Imagine and
// PCIDSK (whose value lies in GDAL's .aux.xml) against gdalinfo -stats.
TEST_F(TessaraInfoProgram, StatisticsOfFloatGdalKindsWithNoDataEqualGdal) {
    requirePrograms({"gdalinfo"});
    const std::pair<const char*, const char*> kinds[] = {{"HFA", "dem.img"}, {"PCIDSK", "dem.pix"}};
    for (const auto& [driver, name] : kinds) {
        SCOPED_TRACE(driver);
        const std::string path = folder_.file(name);
        // A first row of no-data, a second of zeros, fives below.
        ASSERT_TRUE(zvTestMakeRaster(
            path, driver, "Float32", 30, 20, 1,
            [](int, int, int y) { return y == 0   ? -9999.0
                                         : y == 1 ? 0.0
                                                  : 5.0; }, -9999.0));
        const std::string report = expectStatisticsEqualGdal(path, 1, true);
        EXPECT_NE(report.find("\n  nodata color:      (-9999.000000)\n"), std::string::npos)
            << report;
        EXPECT_NE(report.find("\n0\t0.000000\t5.000000\t4.736842\t"), std::string::npos) << report;
    }
    // The statistics gdalinfo stored for the Imagine file are its dynamic
    // range, 5 included (not a value of the float's natural 0 .. 1).
    const ZVTestProcessResult result = info({folder_.file("dem.img")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("\n  dyn range min:     (0.000000)\n"
                              "  dyn range max:     (5.000000)\n"),
              std::string::npos)
        << result.out;
}

// An 8-bit PNG whose .aux.xml declares the no-data value -1, which no sample
// can hold: nothing is left out, its zeros count as in gdalinfo -stats.
TEST_F(TessaraInfoProgram, StatisticsOfAnIntegerNoDataOutsideTheTypeEqualGdal) {
    requirePrograms({"gdalinfo"});
    const std::string path = folder_.file("counts.png");
    ASSERT_TRUE(zvTestMakeRaster(path, "PNG", "Byte", 5, 4, 1,
                                 [](int, int x, int y) { return x + y == 0 ? 0.0 : 5.0; }));
    ZVTestTempFolder::writeFile(path + ".aux.xml", "<PAMDataset>\n  <PAMRasterBand band=\"1\">\n"
                                                   "    <NoDataValue>-1</NoDataValue>\n"
                                                   "  </PAMRasterBand>\n</PAMDataset>\n");
    const std::string report = expectStatisticsEqualGdal(path, 1, true);
    EXPECT_NE(report.find("\n  nodata color:      (none)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\n0\t0.000000\t5.000000\t4.750000\t"), std::string::npos) << report;
}

// A NaN sample is not a number and counts in no statistic, with or without
// a no-data value, as in gdalinfo -stats.
TEST_F(TessaraInfoProgram, NaNSamplesCountInNoStatistic) {
    requirePrograms({"gdalinfo"});
    const auto value = [](int band, int x, int y) {
        return (x * 7 + y) % 11 == 0 ? std::nan("") : (x + y) % 13 == 0 ? -9999.0 : band + x % 6;
    };
    for (bool noData : {false, true}) {
        SCOPED_TRACE(noData);
        const std::string path = folder_.file(noData ? "nan-nodata.tif" : "nan.tif");
        ASSERT_TRUE(zvTestMakeRaster(path, "GTiff", "Float32", 41, 29, 2, value,
                                     noData ? std::optional<double>(-9999.0) : std::nullopt));
        const std::string report = expectStatisticsEqualGdal(path, 2);
        EXPECT_EQ(report.find("nan\t"), std::string::npos) << report;
    }
}

// With a no-data value the pixels of that value are left out unless -ind is
// given; the expected figures are computed from the pattern itself.
TEST_F(TessaraInfoProgram, StatisticsLeaveOutNoDataUnlessIncluded) {
    requirePrograms({"gdal_translate"});
    const std::string pattern = folder_.file("pattern.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(pattern, 60, 40, 1, "Byte"));
    const std::string path = folder_.file("nodata.tif");
    std::string output;
    ASSERT_EQ(
        zvTestRun("gdal_translate -q -a_nodata 0 " + zvTestQuote(pattern) + " " + zvTestQuote(path),
                  &output),
        0)
        << output;
    struct Expected {
        bool includeNoData;
        double minimum, maximum, mean, deviation;
    };
    std::vector<Expected> cases;
    for (bool include : {false, true}) {
        double sum = 0.0, squares = 0.0, minimum = 1e300, maximum = -1e300;
        int count = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 60; ++x) {
                // The pattern of band 1 (bands count from 1).
                const double v = (x * 7 + y * 13 + 50) % 251;
                if (v == 0 && !include) {
                    continue;
                }
                sum += v;
                squares += v * v;
                minimum = std::min(minimum, v);
                maximum = std::max(maximum, v);
                ++count;
            }
        }
        const double mean = sum / count;
        cases.push_back({include, minimum, maximum, mean,
                         std::sqrt(std::max(0.0, squares / count - mean * mean))});
    }
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.includeNoData);
        std::vector<std::string> arguments = {path, "-stats", "-progress", "none"};
        if (c.includeNoData) {
            arguments.push_back("-ind");
        }
        const ZVTestProcessResult result = info(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::size_t row = result.out.find("stdev\n0\t");
        ASSERT_NE(row, std::string::npos) << result.out;
        double actual[4] = {};
        ASSERT_EQ(std::sscanf(result.out.c_str() + row + 8, "%lf\t%lf\t%lf\t%lf", &actual[0],
                              &actual[1], &actual[2], &actual[3]),
                  4);
        EXPECT_NEAR(actual[0], c.minimum, 1e-6);
        EXPECT_NEAR(actual[1], c.maximum, 1e-6);
        EXPECT_NEAR(actual[2], c.mean, 1e-6);
        EXPECT_NEAR(actual[3], c.deviation, 1e-6);
    }
}

// The key and signature records of a locked image are listed with their
// values masked.
TEST_F(TessaraInfoProgram, LockedImageMetadataMasksTheKey) {
    const std::string path = makeTG2Locked(folder_);
    const ZVTestProcessResult result = info({path, "-meta"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(tail(result.out, "Image Metadata:"),
              "Image Metadata:\n"
              "Record 0:\n  Tag: IMAGE::FILE_IS_LOCKED\n  Type: UINT8[1]\n  Data: \n    [0]: 1\n\n"
              "Record 1:\n  Tag: IMAGE::INPUT_FILE_SIZE\n  Type: FLOAT64[1]\n  Data: \n"
              "    [0]: " +
                  fileSize(path) +
                  ".000000\n\n"
                  "Record 2:\n  Tag: IMAGE::INPUT_NAME\n  Type: ASCII[1]\n  Data: \n"
                  "    [0]: file://" +
                  path +
                  "\n\n"
                  "Record 3:\n  Tag: IMAGE::KEY\n  Type: UINT8[72]\n  Data: \n    ***\n\n"
                  "Record 4:\n  Tag: IMAGE::SIGNATURE\n  Type: UINT8[32]\n  Data: \n    ***\n\n");
}

// ZV_RUN_IN_LOOP=2 runs the report twice before the run that counts.
TEST_F(TessaraInfoProgram, RunInLoopRepeatsTheReport) {
    const std::string path = folder_.file("input.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(path, 8, 8, 1, "Byte"));
    const ZVTestProcessResult once = info({path});
    const ZVTestProcessResult looped = info({path}, {"ZV_RUN_IN_LOOP=2"});
    ASSERT_EQ(looped.exitCode, 0) << looped.err;
    EXPECT_EQ(looped.out, once.out + once.out + once.out);
}

// -prof writes the coding parameters of a JPEG 2000 input as a profile, put
// in place whole: one that cannot be written (a file size limit) fails naming
// the file and the cause, and leaves neither part of a profile nor a changed
// one. A profile named like the input or one of its side files (its world
// file, its .aux.xml), however spelt, is refused before anything is written,
// and the input still reads with its georeferencing.
TEST_F(TessaraInfoProgram, Jp2ProfileWrittenWholeAndNeverOverTheInput) {
    requirePrograms({"opj_compress"});
    const std::string path = folder_.file("coded.jp2");
    std::string output;
    ASSERT_EQ(compressGradient(folder_, path, "-n 3 -r 20,5,1 -b 32,32 -p RPCL -I", &output), 0)
        << output;
    const std::string profile = folder_.file("profile.xml");
    ZVTestProcessResult result = info({path, "-prof", profile});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string text = ZVTestTempFolder::readFile(profile);
    for (const char* field :
         {"    <layers>\n      3\n    </layers>\n", "    <levels>\n      2\n    </levels>\n",
          "    <progressionOrder>\n      RPCL\n    </progressionOrder>\n",
          "    <codeblockSize>\n      32 32\n    </codeblockSize>\n",
          "    <wavelet97>\n      true\n    </wavelet97>\n"}) {
        EXPECT_NE(text.find(field), std::string::npos) << field << "---\n" << text;
    }
    for (const std::string& name : {profile, folder_.file("new.xml")}) {
        SCOPED_TRACE(name);
        {
            const ZVTestFileSizeLimit full(100);
            result = info({path, "-quiet", "-prof", name});
        }
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err,
                  "*** error: JP2: cannot write to file " + name + " [50901] (File too large)\n");
        EXPECT_EQ(ZVTestTempFolder::readFile(profile), text);
        EXPECT_EQ(folder_.names(),
                  (std::set<std::string>{"coded.jp2", "gradient.ppm", "profile.xml"}));
    }
    std::remove(profile.c_str());

    const std::string world = folder_.file("coded.j2w");
    ZVTestTempFolder::writeFile(world, "100\n0\n0\n-2\n500000\n4000000\n");
    const std::string before = ZVTestTempFolder::readFile(path);
    const std::string worldBefore = ZVTestTempFolder::readFile(world);
    const ZVTestProcessResult georeferenced = info({path});
    ASSERT_EQ(georeferenced.exitCode, 0) << georeferenced.err;
    EXPECT_NE(georeferenced.out.find("  X res:             100.000000\n"), std::string::npos)
        << georeferenced.out;
    const std::pair<std::string, std::string> refused[] = {
        {path, "the input file"},
        {folder_.file("./coded.jp2"), "the input file"},
        {world, "the input's world file"},
        {folder_.file("none/../coded.j2w"), "the input's world file"},
        {folder_.file("coded.jp2.aux.xml"), "the input's .aux.xml file"},
    };
    for (const auto& [name, what] : refused) {
        SCOPED_TRACE(name);
        result = info({path, "-prof", name});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "tessarainfo usage error: profile file " + name + " is " + what +
                                  "\nUse -h or -help for list of options.\n\n");
        EXPECT_EQ(ZVTestTempFolder::readFile(path), before);
        EXPECT_EQ(ZVTestTempFolder::readFile(world), worldBefore);
        EXPECT_EQ(folder_.names(),
                  (std::set<std::string>{"coded.jp2", "coded.j2w", "gradient.ppm"}));
    }
    EXPECT_EQ(info({path}).out, georeferenced.out);
}

// An input without a JPEG 2000 file's profile (a TIFF, a NITF file whose
// image segment is JPEG 2000) has none to write: -prof is refused saying so,
// and nothing is written.
TEST_F(TessaraInfoProgram, ProfileOfAnInputWithoutOneIsRefused) {
    requirePrograms({"opj_compress"});
    const std::string tiff = folder_.file("input.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(tiff, 8, 8, 1, "Byte"));
    // The writer's default image (8 x 8, one band) coded as JPEG 2000.
    const std::string grey = folder_.file("grey.pgm");
    ZVTestTempFolder::writeFile(grey, "P5\n8 8\n255\n" + std::string(64, '\x40'));
    const std::string codestream = folder_.file("segment.j2k");
    std::string output;
    ASSERT_EQ(zvTestRun("opj_compress -i " + zvTestQuote(grey) + " -o " + zvTestQuote(codestream) +
                            " -n 2",
                        &output),
              0)
        << output;
    ZVTestNitfImage image;
    image.ic = "C8";
    image.comrat = "N001";
    image.data = ZVTestTempFolder::readFile(codestream);
    ZVTestNitfWriter writer;
    writer.images.push_back(image);
    const std::string nitf = folder_.file("input.ntf");
    ASSERT_TRUE(writer.writeFile(nitf));
    const ZVTestProcessResult report = info({nitf});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    ASSERT_NE(report.out.find("  image segment 1 format:      JP2\n"), std::string::npos)
        << report.out;
    const std::pair<std::string, const char*> inputs[] = {{tiff, "TIFF"}, {nitf, "NITF"}};
    for (const auto& [input, kind] : inputs) {
        SCOPED_TRACE(input);
        const ZVTestProcessResult result = info({input, "-prof", folder_.file("profile.xml")});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("tessarainfo usage error: -genProfile: the input is ") +
                                  kind +
                                  ", not a JPEG 2000 file: it has no JP2 profile\nUse -h or -help "
                                  "for list of options.\n\n");
        EXPECT_FALSE(exists(folder_.file("profile.xml")));
    }
}

#endif // ZV_TESSARAINFO_PATH
