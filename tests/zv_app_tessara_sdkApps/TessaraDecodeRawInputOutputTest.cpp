// tessaradecode with BBB output and with raw/BBB, Sun raster and LAN inputs,
// checked against GDAL's, ImageMagick's and netpbm's own handling of the
// same images.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ZVTestDOQWriter.h"
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestProcess.h"
#include "common/ZVTestTempFolder.h"
#include "zv_app_tessara_sdkApps/TessaraDecodeRun.h"
#include "zv_app_tessara_sdkApps/TessaraPrograms.h"

#ifdef ZV_TESSARADECODE_PATH

using namespace Zenvarlabs;

namespace {

const std::string kSample = std::string(ZV_TEST_DATA_DIR) + "/samples/rgb-256.tif";

// gdalinfo's per-band checksums and its origin and pixel size lines.
std::string gdalSummary(const std::string& path, bool withGeo = true) {
    std::string out;
    zvTestRun("gdalinfo -checksum " + zvTestQuote(path), &out);
    std::string summary;
    std::size_t at = 0;
    while ((at = out.find('\n', at)) != std::string::npos) {
        const std::size_t next = out.find('\n', at + 1);
        const std::string line = out.substr(at + 1, next - at - 1);
        if (line.find("Checksum=") != std::string::npos ||
            (withGeo && (line.rfind("Origin", 0) == 0 || line.rfind("Pixel Size", 0) == 0))) {
            summary += line + "\n";
        }
        at = next;
        if (next == std::string::npos) {
            break;
        }
    }
    return summary;
}

bool haveGdal() {
    return zvTestHasProgram("gdal_translate") && zvTestHasProgram("gdalinfo");
}

} // namespace

// Every BBB naming and option picks its layout; GDAL reads each output with
// the input's pixels, origin and pixel size.
TEST(TessaraDecodeRawOutput, BBBOptionsChooseTheLayoutAndGdalAgrees) {
    if (!haveGdal()) {
        GTEST_SKIP() << "GDAL tools are not installed";
    }
    ZVTestTempFolder folder;
    const std::string expected = gdalSummary(kSample);
    ASSERT_NE(expected.find("Origin"), std::string::npos);
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* layout;
    } cases[] = {
        {"a.bil", {}, "LAYOUT BIL\n"},
        {"b.bsq", {}, "LAYOUT BSQ\n"},
        {"c.bbb", {"-bsq"}, "LAYOUT BSQ\n"},
        {"d.bsq", {"-bip"}, "LAYOUT BIP\n"},
        {"e.raw", {"-raw", "-endian", "big"}, "LAYOUT BIP\n"},
        {"f.out", {"-of", "bil"}, "LAYOUT BIL\n"},
    };
    for (const auto& c : cases) {
        const std::string out = folder.file(c.name);
        std::vector<std::string> arguments = {"-i", kSample, "-o", out, "-quiet"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ZVTestProcessResult result = runTessaraDecode(arguments);
        ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
        const std::string header =
            ZVTestTempFolder::readFile(out.substr(0, out.rfind('.')) + ".hdr");
        // 8-bit samples carry no byte order line, whatever -endian says.
        EXPECT_EQ(header.rfind(c.layout, 0), 0u) << c.name << "\n" << header;
        EXPECT_EQ(gdalSummary(out), expected) << c.name;
    }
}

// Outputs of samples wider than a byte: GDAL reads the input's values
// whatever -endian says (without it the host's order, which the header
// names), signed and float samples by the header's PIXELTYPE; GDAL's own
// EHdr files of those types decode to the values GDAL reads from them.
TEST(TessaraDecodeRawOutput, GdalReadsMultiByteOutputsAndGdalsOwnFilesDecode) {
    if (!haveGdal()) {
        GTEST_SKIP() << "GDAL tools are not installed";
    }
    ZVTestTempFolder folder;
    const struct {
        const char* type;
        double value;
    } types[] = {{"UInt16", 10000}, {"Int16", -1234}, {"Float32", 1.5}};
    const std::vector<std::vector<std::string>> endians = {
        {}, {"-endian", "little"}, {"-endian", "big"}, {"-endian", "host"}};
    for (const auto& t : types) {
        SCOPED_TRACE(t.type);
        const std::string in = folder.file(std::string(t.type) + ".tif");
        std::ostringstream burn;
        burn << t.value;
        ASSERT_EQ(zvTestShell("gdal_create -q -ot " + std::string(t.type) + " -burn " + burn.str() +
                              " -outsize 8 8 " + zvTestQuote(in)),
                  0);
        const std::vector<double> expected(64, t.value);
        for (const auto& endian : endians) {
            SCOPED_TRACE(endian.empty() ? "no -endian" : endian[1]);
            const std::string out = folder.file("out.bil");
            std::vector<std::string> arguments = {"-i", in, "-o", out, "-quiet"};
            arguments.insert(arguments.end(), endian.begin(), endian.end());
            const ZVTestProcessResult result = runTessaraDecode(arguments);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            std::vector<double> values;
            ASSERT_TRUE(zvTestGdalReadBand(out, 1, 8, 8, &values));
            EXPECT_EQ(values, expected);
        }
        const std::string ehdr = folder.file(std::string(t.type) + "-gdal.bil");
        ASSERT_EQ(
            zvTestShell("gdal_translate -q -of EHdr " + zvTestQuote(in) + " " + zvTestQuote(ehdr)),
            0);
        const std::string decoded = folder.file(std::string(t.type) + "-gdal.tif");
        const ZVTestProcessResult result = runTessaraDecode({"-i", ehdr, "-o", decoded, "-quiet"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::vector<double> values;
        ASSERT_TRUE(zvTestGdalReadBand(decoded, 1, 8, 8, &values));
        EXPECT_EQ(values, expected);
    }
}

// A failed BBB write (the scene leaves the image) leaves neither file.
TEST(TessaraDecodeRawOutput, FailedBBBWriteLeavesNothing) {
    ZVTestTempFolder folder;
    ZVTestProcessResult result = runTessaraDecode(
        {"-i", kSample, "-o", folder.file("x.bil"), "-quiet", "-endian", "middle"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(folder.names().empty());
}

// Inputs made by the outside tools decode to the input's pixels: BBB (GDAL's
// EHdr writer), LAN (GDAL), Sun raster (ImageMagick 24-bit, netpbm 8-bit
// grey and colour-mapped).
TEST(TessaraDecodeRawInput, ReadsFilesOfTheOutsideTools) {
    if (!haveGdal()) {
        GTEST_SKIP() << "GDAL tools are not installed";
    }
    ZVTestTempFolder folder;
    const std::string expected = gdalSummary(kSample, false);
    struct Case {
        std::string name;
        std::string make;
        bool needs;
        bool sameGeo;
    };
    const std::string in = zvTestQuote(kSample);
    const bool magick = zvTestHasProgram("convert");
    const bool netpbm = zvTestHasProgram("pnmtorast") && zvTestHasProgram("tifftopnm");
    const std::string ppm = zvTestQuote(folder.file("s.ppm"));
    std::vector<Case> cases = {
        // PIXELTYPE is GDAL's own keyword, outside this format: dropped.
        {"s.bil",
         "gdal_translate -q -of EHdr " + in + " " + zvTestQuote(folder.file("s.bil")) +
             " && sed -i /^PIXELTYPE/d " + zvTestQuote(folder.file("s.hdr")),
         true, true},
        {"s.lan", "gdal_translate -q -of LAN " + in + " " + zvTestQuote(folder.file("s.lan")), true,
         true},
        {"m.ras", "convert " + in + " SUN:" + zvTestQuote(folder.file("m.ras")), magick, false},
        {"n.ras",
         "tifftopnm " + in + " > " + ppm + " 2>/dev/null && pnmtorast -standard " + ppm + " > " +
             zvTestQuote(folder.file("n.ras")),
         netpbm, false},
    };
    for (const Case& c : cases) {
        if (!c.needs) {
            continue;
        }
        ASSERT_EQ(zvTestShell(c.make), 0) << c.make;
        const std::string out = folder.file(c.name + ".tif");
        ZVTestProcessResult result =
            runTessaraDecode({"-i", folder.file(c.name), "-o", out, "-quiet"});
        ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
        EXPECT_EQ(gdalSummary(out, false), expected) << c.name;
        if (c.sameGeo) {
            // The origin as GDAL reads it from the same file (the header's
            // text and LAN's float32 fields round it).
            EXPECT_EQ(gdalSummary(out), gdalSummary(folder.file(c.name))) << c.name;
        }
    }
    if (!netpbm) {
        return;
    }
    // Grey and colour-mapped 8-bit rasters (the map expands to RGB), each
    // against GDAL's reading of the netpbm image it was made from.
    const struct {
        const char* name;
        const char* filter;
    } mapped[] = {{"g", "ppmtopgm"}, {"p", "pnmquant 16 2>/dev/null"}};
    for (const auto& m : mapped) {
        const std::string pnm = zvTestQuote(folder.file(std::string(m.name) + ".pnm"));
        const std::string ras = folder.file(std::string(m.name) + ".ras");
        ASSERT_EQ(zvTestShell("tifftopnm " + in + " 2>/dev/null | " + m.filter + " > " + pnm +
                              " && pnmtorast -standard " + pnm + " > " + zvTestQuote(ras) +
                              " && gdal_translate -q -of GTiff " + pnm + " " +
                              zvTestQuote(ras + ".ref.tif")),
                  0)
            << m.name;
        ZVTestProcessResult result = runTessaraDecode({"-i", ras, "-o", ras + ".tif", "-quiet"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(gdalSummary(ras + ".tif", false), gdalSummary(ras + ".ref.tif", false)) << m.name;
    }
}

// DOQ files (test-only writer, both header styles): the whole raster (DOQNC)
// decodes to the stored bytes at the raster origin, the cropped image (DOQ,
// from the extension) to the data area's box at its corner; GDAL reads both
// GeoTIFF outputs so.
TEST(TessaraDecodeRawInput, ReadsDoqFilesWholeAndCropped) {
    if (!haveGdal()) {
        GTEST_SKIP() << "GDAL tools are not installed";
    }
    ZVTestTempFolder folder;
    ZVTestDOQ doq;
    doq.samples = 600;
    doq.lines = 20;
    doq.bands = 3;
    doq.originX = 300000.0;
    doq.originY = 4400000.5;
    doq.xRes = doq.yRes = 1.0;
    const double corners[4][2] = {
        {300050.0, 4399998.5}, {300004.0, 4399997.5}, {300049.0, 4399982.5}, {300003.0, 4399983.5}};
    std::memcpy(doq.corners, corners, sizeof corners);
    doq.fillPattern();
    const std::string raster(doq.raster.begin(), doq.raster.end());
    for (bool keyword : {true, false}) {
        const std::string in = folder.file(keyword ? "k.doq" : "f.doq");
        std::ofstream(in, std::ios::binary)
            << (keyword ? zvTestDOQKeywordFile(doq) : zvTestDOQFixedFile(doq));
        const std::string whole = folder.file("whole.tif");
        ZVTestProcessResult result =
            runTessaraDecode({"-if", "DOQNC", "-i", in, "-o", whole, "-quiet"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        ASSERT_EQ(zvTestShell("gdal_translate -q -of ENVI -co INTERLEAVE=BIP " +
                              zvTestQuote(whole) + " " + zvTestQuote(folder.file("whole.bip"))),
                  0);
        EXPECT_TRUE(ZVTestTempFolder::readFile(folder.file("whole.bip")) == raster);
        std::string info;
        zvTestRun("gdalinfo " + zvTestQuote(whole), &info);
        EXPECT_NE(info.find("Origin = (300000.000000000000000,4400000.500000000000000)"),
                  std::string::npos)
            << info;
        EXPECT_NE(info.find("UTM zone 15N"), std::string::npos);

        const std::string cropped = folder.file("cropped.tif");
        result = runTessaraDecode({"-i", in, "-o", cropped, "-quiet"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        zvTestRun("gdalinfo " + zvTestQuote(cropped), &info);
        EXPECT_NE(info.find("Size is 48, 17"), std::string::npos) << info;
        EXPECT_NE(info.find("Origin = (300003.000000000000000,4399998.500000000000000)"),
                  std::string::npos)
            << info;
    }
}

#endif
