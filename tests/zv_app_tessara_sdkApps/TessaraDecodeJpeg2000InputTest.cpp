// tessaradecode on JPEG 2000 input: JP2 and J2K files made by opj_compress
// decode to TIFFs whose checksums equal those of opj_decompress's own TIFFs,
// at reduced scales (-scale against -r) and with fewer quality layers
// (-layers against -l); band subsets (-b) and output precision (-prec) agree
// with the full decode read through GDAL. GMLJP2 files decode to GeoTIFFs
// georeferenced as gdalinfo reports the input, NITF JPEG 2000 segments and the
// second codestream of a JPX file to the pixels GDAL decodes.
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestJp2BoxWriter.h"
#include "common/ZVTestProcess.h"
#include "common/ZVTestTempFolder.h"
#include "zv_app_tessara_sdkApps/TessaraPrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#ifdef ZV_TESSARADECODE_PATH

namespace Zenvarlabs {
namespace {

// gdalinfo's band checksums, which compare decodes of any two files.
std::vector<std::string> checksums(const std::string& path) {
    return zvTestGdalChecksums(path);
}

TEST(TessaraDecodeJpeg2000Input, DecodesPixelEqualToOpjDecompress) {
    for (const char* tool : {"opj_compress", "opj_decompress", "gdalinfo"}) {
        if (!zvTestHasProgram(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    ZVTestTempFolder folder;
    const std::string source = folder.file("source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 150, 90, 3, "Byte"));
    struct Case {
        const char* input;
        std::string ours;   // tessaradecode options
        std::string oracle; // opj_decompress options
    };
    const Case cases[] = {
        {"a.jp2", "", ""},
        {"a.jp2", "-scale 2", "-r 2"},
        {"b.j2k", "-scale 1", "-r 1"},
        {"b.j2k", "-layers 1", "-l 1"},
    };
    std::string output;
    ASSERT_EQ(zvTestRun("opj_compress -i " + zvTestQuote(source) + " -o " +
                            zvTestQuote(folder.file("a.jp2")) + " -n 3",
                        &output),
              0)
        << output;
    ASSERT_EQ(zvTestRun("opj_compress -i " + zvTestQuote(source) + " -o " +
                            zvTestQuote(folder.file("b.j2k")) + " -r 40,4 -t 64,64 -n 3",
                        &output),
              0)
        << output;
    for (const Case& c : cases) {
        const std::string input = folder.file(c.input);
        const std::string ours = folder.file("ours.tif");
        const std::string theirs = folder.file("theirs.tif");
        std::remove(ours.c_str());
        std::remove(theirs.c_str());
        ASSERT_EQ(zvTestRun(std::string("ZV_NO_SETLOCALE=1 ") + ZV_TESSARADECODE_PATH + " -i " +
                                zvTestQuote(input) + " -o " + zvTestQuote(ours) + " " + c.ours +
                                " -progress none -quiet",
                            &output),
                  0)
            << c.input << " " << c.ours << ": " << output;
        ASSERT_EQ(zvTestRun("opj_decompress -i " + zvTestQuote(input) + " -o " +
                                zvTestQuote(theirs) + " " + c.oracle,
                            &output),
                  0)
            << output;
        EXPECT_EQ(checksums(ours), checksums(theirs)) << c.input << " " << c.ours;
    }
}

std::string decode(const std::string& input, const std::string& output,
                   const std::string& environment = "") {
    std::remove(output.c_str());
    std::string text;
    EXPECT_EQ(zvTestRun(environment + " ZV_NO_SETLOCALE=1 " + ZV_TESSARADECODE_PATH + " -i " +
                            zvTestQuote(input) + " -o " + zvTestQuote(output) +
                            " -progress none -quiet",
                        &text),
              0)
        << input << ": " << text;
    return text;
}

TEST(TessaraDecodeJpeg2000Input, GeoreferencedAndEmbeddedInputs) {
    for (const char* tool : {"gdal_translate", "gdalinfo", "opj_compress"}) {
        if (!zvTestHasProgram(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    ZVTestTempFolder folder;
    const std::string source = folder.file("source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 60, 40, 3, "Byte"));
    std::string output;

    // GMLJP2 only: the output's geotransform is the input's.
    const std::string gml = folder.file("gml.jp2");
    ASSERT_EQ(zvTestRun("gdal_translate -q -of JP2OpenJPEG -co GMLJP2=YES -co GeoJP2=NO " +
                            zvTestQuote(source) + " " + zvTestQuote(gml),
                        &output),
              0)
        << output;
    const std::string gmlOut = folder.file("gml-out.tif");
    decode(gml, gmlOut);
    double expected[6] = {};
    double actual[6] = {};
    ASSERT_TRUE(zvTestGdalGeoTransform(gml, expected));
    ASSERT_TRUE(zvTestGdalGeoTransform(gmlOut, actual));
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(actual[i], expected[i]) << i;
    }
    ASSERT_EQ(zvTestRun("gdalinfo " + zvTestQuote(gmlOut), &output), 0);
    EXPECT_NE(output.find("32633"), std::string::npos) << output;

    // A NITF JPEG 2000 segment: GDAL's decode of it.
    const std::string nitf = folder.file("c8.ntf");
    ASSERT_EQ(zvTestRun("gdal_translate -q -of NITF -co IC=C8 " + zvTestQuote(source) + " " +
                            zvTestQuote(nitf),
                        &output),
              0)
        << output;
    const std::string nitfOut = folder.file("c8-out.tif");
    decode(nitf, nitfOut);
    EXPECT_EQ(checksums(nitfOut), checksums(nitf));

    // The second codestream of a JPX file, named as NITF segments are.
    const std::string small = folder.file("small.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(small, 24, 20, 1, "Byte"));
    for (const auto& [tif, j2k] :
         {std::pair{source, folder.file("a.j2k")}, std::pair{small, folder.file("b.j2k")}}) {
        ASSERT_EQ(
            zvTestRun("opj_compress -i " + zvTestQuote(tif) + " -o " + zvTestQuote(j2k) + " -n 3",
                      &output),
            0)
            << output;
    }
    const std::string jpx = folder.file("two.jpx");
    ZVTestJp2BoxWriter(ZVTestTempFolder::readFile(folder.file("a.j2k")))
        .asJpx()
        .addCodestream(ZVTestTempFolder::readFile(folder.file("b.j2k")))
        .writeFile(jpx);
    const std::string jpxOut = folder.file("jpx-out.tif");
    decode(jpx, jpxOut, "ZV_NITF_IMAGENUM=2");
    EXPECT_EQ(checksums(jpxOut), checksums(folder.file("b.j2k")));
}

// Band subsets of a codestream with the component transform give the
// selected bands of the full decode (R, G, B, not the transformed
// components), in the order asked; -prec scales the samples to that many
// bits, rounded to nearest, and refuses a precision deeper than the data.
TEST(TessaraDecodeJpeg2000Input, BandSubsetsAndPrecision) {
    for (const char* tool : {"opj_compress", "gdalinfo"}) {
        if (!zvTestHasProgram(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    ZVTestTempFolder folder;
    const std::string source = folder.file("source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 70, 50, 3, "Byte"));
    const std::string input = folder.file("mct.j2k");
    std::string output;
    // Lossy 9/7 with the colour transform: selecting a band without the
    // others would show the transformed components.
    ASSERT_EQ(zvTestRun("opj_compress -i " + zvTestQuote(source) + " -o " + zvTestQuote(input) +
                            " -I -r 8 -mct 1 -n 3",
                        &output),
              0)
        << output;
    auto decode = [&](const std::string& options, const std::string& name) {
        const std::string out = folder.file(name);
        std::remove(out.c_str());
        std::string text;
        const int code = zvTestRun(std::string("ZV_NO_SETLOCALE=1 ") + ZV_TESSARADECODE_PATH +
                                       " -i " + zvTestQuote(input) + " -o " + zvTestQuote(out) +
                                       " " + options + " -progress none -quiet",
                                   &text);
        EXPECT_EQ(code, 0) << options << ": " << text;
        return out;
    };
    auto band = [](const std::string& path, int b) {
        std::vector<double> values;
        EXPECT_TRUE(zvTestGdalReadBand(path, b, 70, 50, &values)) << path;
        return values;
    };
    const std::string full = decode("", "full.tif");
    const std::vector<std::vector<double>> all = {band(full, 1), band(full, 2), band(full, 3)};
    struct Case {
        const char* list;
        std::vector<int> bands; // 0-based, in output order
    };
    const Case cases[] = {{"0", {0}}, {"2", {2}}, {"2,0", {2, 0}}, {"1,2", {1, 2}}};
    for (const Case& c : cases) {
        const std::string out = decode(std::string("-b ") + c.list, "subset.tif");
        for (std::size_t i = 0; i < c.bands.size(); ++i) {
            EXPECT_EQ(band(out, int(i) + 1), all[std::size_t(c.bands[i])])
                << "-b " << c.list << " output band " << i + 1;
        }
    }
    // -prec 5 on 8-bit data: (v + 4) >> 3, at most 31.
    const std::string five = decode("-prec 5", "prec5.tif");
    for (int b = 0; b < 3; ++b) {
        std::vector<double> expected = all[std::size_t(b)];
        for (double& v : expected) {
            v = std::min(31, (int(v) + 4) >> 3);
        }
        EXPECT_EQ(band(five, b + 1), expected) << "band " << b + 1;
    }
    // Deeper than the data's 8 bits: refused, nothing written.
    const std::string refused = folder.file("prec9.tif");
    EXPECT_NE(zvTestRun(std::string("ZV_NO_SETLOCALE=1 ") + ZV_TESSARADECODE_PATH + " -i " +
                            zvTestQuote(input) + " -o " + zvTestQuote(refused) +
                            " -prec 9 -progress none -quiet",
                        &output),
              0);
    EXPECT_NE(output.find("JP2: bad precision value"), std::string::npos) << output;
}

// -scale on JPEG 2000 input names the level the file lacks: a codestream
// without wavelet levels decodes at scale 0 only; with two levels, scale 1
// decodes.
TEST(TessaraDecodeJpeg2000Input, ScaleOfALevelTheFileLacks) {
    if (!zvTestHasProgram("opj_compress")) {
        GTEST_SKIP() << "opj_compress is not installed";
    }
    ZVTestTempFolder folder;
    const std::string source = folder.file("source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 40, 30, 1, "Byte"));
    const std::string wideSource = folder.file("wide.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(wideSource, 4097, 33, 1, "Byte"));
    std::string output;
    for (const auto& [input, name, resolutions] :
         {std::tuple{source, "one.j2k", "1"}, std::tuple{source, "three.j2k", "3"},
          std::tuple{wideSource, "wide.j2k", "6"}}) {
        ASSERT_EQ(zvTestRun("opj_compress -i " + zvTestQuote(input) + " -o " +
                                zvTestQuote(folder.file(name)) + " -n " + resolutions,
                            &output),
                  0)
            << output;
    }
    struct Case {
        const char* input;
        const char* scale;
        const char* error; // stderr, or null for a decode
    };
    const Case cases[] = {
        {"one.j2k", "0", nullptr},
        {"one.j2k", "1",
         "tessaradecode usage error: -scale 1: the image has no such level (it has its full "
         "resolution only)\nUse -h or -help for list of options.\n\n"},
        {"one.j2k", "-1",
         "tessaradecode usage error: -scale -1: the image has no such level (it has its full "
         "resolution only)\nUse -h or -help for list of options.\n\n"},
        {"three.j2k", "1", nullptr},
        // Five levels, but the reader's scales stop at the last level of at
        // least 16 pixels a side: 2049 x 17 (-s 2 would be 1025 x 9).
        {"wide.j2k", "1", nullptr},
        {"wide.j2k", "2", "*** error: scene magnification out of range [50015]\n"},
    };
    for (const Case& c : cases) {
        const std::string out = folder.file("out.tif");
        std::remove(out.c_str());
        const ZVTestProcessResult result =
            ZVTestProcess::run({ZV_TESSARADECODE_PATH, "-i", folder.file(c.input), "-o", out, "-s",
                                c.scale, "-progress", "none", "-quiet"},
                               {"ZV_NO_SETLOCALE=1", "ZV_RUN_IN_LOOP"});
        if (c.error == nullptr) {
            EXPECT_EQ(result.exitCode, 0) << c.input << " -s " << c.scale << ": " << result.err;
        } else {
            EXPECT_EQ(result.exitCode, 1) << c.input << " -s " << c.scale;
            EXPECT_EQ(result.err, c.error) << c.input << " -s " << c.scale;
            EXPECT_FALSE(std::ifstream(out).good()) << c.input << " -s " << c.scale;
        }
    }
}

// A JP2 file whose colour box names CMYK reads as CMYK: the TIFF output holds
// its four components unconverted (photometric "separated", ink set CMYK),
// which GDAL reads as they are with the GTIFF_RAW: prefix.
TEST(TessaraDecodeJpeg2000Input, CmykIsWrittenAsCmyk) {
    for (const char* tool : {"opj_compress", "gdal_create", "tiffinfo"}) {
        if (!zvTestHasProgram(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    ZVTestTempFolder folder;
    const std::string source = folder.file("source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 32, 24, 4, "Byte"));
    const std::string codestream = folder.file("cmyk.j2k");
    std::string output;
    ASSERT_EQ(zvTestRun("opj_compress -i " + zvTestQuote(source) + " -o " +
                            zvTestQuote(codestream) + " -n 3",
                        &output),
              0)
        << output;
    const std::string input = folder.file("cmyk.jp2");
    ZVTestJp2BoxWriter(ZVTestTempFolder::readFile(codestream))
        .setEnumeratedColorSpace(12)
        .writeFile(input);
    const std::string out = folder.file("cmyk.tif");
    const ZVTestProcessResult result =
        ZVTestProcess::run({ZV_TESSARADECODE_PATH, "-i", input, "-o", out, "-of", "tif",
                            "-progress", "none", "-quiet"},
                           {"ZV_NO_SETLOCALE=1", "ZV_RUN_IN_LOOP"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(zvTestRun("tiffinfo " + zvTestQuote(out), &output), 0) << output;
    EXPECT_NE(output.find("Photometric Interpretation: separated"), std::string::npos) << output;
    EXPECT_NE(output.find("InkSet: 1"), std::string::npos) << output;
    for (int band = 1; band <= 4; ++band) {
        std::vector<double> written;
        std::vector<double> coded;
        ASSERT_TRUE(zvTestGdalReadBand("GTIFF_RAW:" + out, band, 32, 24, &written));
        ASSERT_TRUE(zvTestGdalReadBand(source, band, 32, 24, &coded));
        EXPECT_EQ(written, coded) << "band " << band;
    }
}

// Damaged codestreams of high-throughput code-blocks: another codestream's
// header inside the packet data, a MEL segment that starts with a marker
// code, a MEL segment damaged otherwise, and the second followed by a
// tile-part of the same tile after the one its first tile-part announces,
// whose COD (or COC) selects ordinary code-blocks. The decoder as Debian
// builds it asserts that a MEL byte after 0xFF is at most 0x8F, and ended
// the program on them (exit 134, with -j 1 on every run, at other thread
// counts on some). The project's build of it reports the damage: every
// thread count, scale and window refuses them with exit status 1 and the
// decoder's message, and leaves no output.
TEST(TessaraDecodeJpeg2000Input, DamagedHighThroughputCodestreamsAreRefused) {
    ZVTestTempFolder folder;
    const char* const embeddedSot = "ht-damaged-embedded-sot.j2k";
    const char* const melStart = "ht-damaged-mel-start.j2k";
    const char* const melSegment = "ht-damaged-mel-segment.j2k";
    const char* const lateCod = "ht-late-tile-part-cod.j2k";
    const char* const lateCoc = "ht-late-tile-part-coc.j2k";
    struct Case {
        const char* file;
        std::vector<std::string> options; // thread count, scale, window
    };
    const Case cases[] = {
        {embeddedSot, {}},
        {embeddedSot, {"-j", "1"}},
        {embeddedSot, {"-j", "1", "-s", "1"}},
        {embeddedSot, {"-j", "1", "-ulxy", "12", "3", "-wh", "5", "9"}},
        {embeddedSot, {"-j", "2", "-s", "1"}},
        {melStart, {}},
        {melStart, {"-j", "1", "-s", "1"}},
        {melStart, {"-j", "2", "-ulxy", "12", "3", "-wh", "5", "9"}},
        {melSegment, {"-j", "1"}},
        {melSegment, {"-j", "4"}},
        {lateCod, {"-j", "1"}},
        {lateCod, {"-j", "4"}},
        {lateCod, {"-j", "1", "-s", "1"}},
        {lateCoc, {"-j", "1"}},
        {lateCoc, {"-j", "2", "-ulxy", "12", "3", "-wh", "5", "9"}},
    };
    for (const Case& c : cases) {
        const std::string out = folder.file("out.tif");
        std::vector<std::string> arguments = {ZV_TESSARADECODE_PATH,
                                              "-i",
                                              std::string(ZV_TEST_DATA_DIR) + "/j2k/" + c.file,
                                              "-o",
                                              out,
                                              "-progress",
                                              "none",
                                              "-quiet"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        std::string what = c.file;
        for (const std::string& option : c.options) {
            what += " " + option;
        }
        const ZVTestProcessResult result =
            ZVTestProcess::run(arguments, {"ZV_NO_SETLOCALE=1", "ZV_RUN_IN_LOOP"});
        EXPECT_EQ(result.exitCode, 1) << what << ": " << result.err;
        EXPECT_NE(result.err.find("*** error: JP2: internal error (Malformed HT codeblock. "),
                  std::string::npos)
            << what << ": " << result.err;
        EXPECT_FALSE(std::ifstream(out).good()) << what;
    }
}

} // namespace
} // namespace Zenvarlabs

#endif
