// End-to-end checks of the built tessaradecode program: exit status and the
// exact texts on stdout and stderr.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "common/ZVTestProcess.h"
#include "common/ZVTestTempFolder.h"
#include "zv_app_tessara_sdkApps/TessaraDecodeRun.h"
#include "zv_app_tessara_sdkApps/TessaraPrograms.h"

#ifdef ZV_TESSARADECODE_PATH

using namespace Zenvarlabs;

namespace {

// Pins what the command line shows its user, comparing complete output texts where they are fixed
// and their beginnings where a build line varies. A refused option ends the run with status 1, a
// message on stderr and nothing on stdout, while a run that gets past the option checks prints
// this banner before it reports a missing input. That difference tells the tests how far a run
// came, and it lets many of them name input files that do not exist. The last tests decode real
// samples to bound memory use and compare results across thread counts.
const std::string kBanner = "tessaradecode: Zenvarlabs Tessara imaging toolkit\n";

// The complete stdout of -h, so adding, renaming or reordering a listed option means editing this
// text. Options that are left out of the help, such as -ps, are missing here as well.
const char* const kUsageLine =
    "Usage: tessaradecode [-h] [-help] [-v] [-credits] [-quiet] [-log STRING] "
    "[-progress STRING] [-j UNSIGNED-INT] [-mos] [-if STRING] -i STRING [-ignorewf] "
    "[-ignoreaux] [-bgc STRING] [-tpc STRING] -o STRING [-of STRING] [-watermarkFile STRING] "
    "[-watermarkPosition STRING] [-drmin STRING] [-drmax STRING] [-drauto] [-wf] "
    "[-layers UNSIGNED-INT] [-sh UNSIGNED-INT] [-b STRING] [-ulxy FLOAT0 FLOAT1] "
    "[-lrxy FLOAT0 FLOAT1] [-cxy FLOAT0 FLOAT1] [-wh FLOAT0 FLOAT1] [-s SIGNED-INT] "
    "[-coord STRING] [-pwd STRING] [-endian STRING] [-prec UNSIGNED-INT] [-bsq] [-testSceneA] "
    "[-testSceneB] [-testSceneC] [-testZOrder UNSIGNED-INT] [-testRowOrder UNSIGNED-INT] "
    "[-testBlockRowOrder UNSIGNED-INT] \ntessara decoder tool\n";

TEST(TessaraDecodeProgram, UsageHelpAndVersion) {
    // -h wins over the unknown switch after it: the usage text appears with status 0 instead of an
    // error.
    ZVTestProcessResult usage = runTessaraDecode({"-h", "-notAnOption"});
    EXPECT_EQ(usage.exitCode, 0);
    EXPECT_EQ(usage.out, kUsageLine);
    EXPECT_EQ(usage.err, "");

    ZVTestProcessResult version = runTessaraDecode({"-version"});
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 matches only at the start of the text, so this is a prefix test. What
    // follows "Built " is left open because it differs between builds.
    EXPECT_EQ(version.out.rfind("Version 9.5.4.5047.Yur_5011_br\nBuilt ", 0), 0u) << version.out;
    EXPECT_EQ(version.err, "");

    ZVTestProcessResult help = runTessaraDecode({"-help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    const std::string& out = help.out;
    ASSERT_EQ(out.rfind("tessaradecode: Version 9.5.4.5047.Yur_5011_br\nBuilt ", 0), 0u) << out;
    // After the build line: the long description and one block per shown option.
    const std::string afterBuild = out.substr(out.find('\n', out.find("Built ")) + 1);
    EXPECT_EQ(afterBuild.rfind("The tessaradecoder tool extracts (decodes) a scene from a "
                               "Tessara image.\n\n  -h or -?\n  show short usage message\n",
                               0),
              0u)
        << afterBuild;
    // Each block starts with a newline, which ties it to the start of a line and checks name,
    // aliases, argument kind and description together.
    for (const char* block :
         {"\n  -i or -inputFile STRING\n  [required]\n  input file\n",
          "\n  -o or -outputFile STRING\n  [required]\n  output file\n",
          "\n  -ulxy FLOAT0 FLOAT1\n  upper-left of scene (x,y)\n",
          "\n  -layers or -qualityLayers UNSIGNED-INT\n  nuber of quality layers (JP2 only)\n",
          "\n  -bsq\n  output is BSQ\n",
          "\n  -testBlockRowOrder UNSIGNED-INT\n  decode the image in reprojection order\n\n"}) {
        EXPECT_NE(out.find(block), std::string::npos) << block;
    }
    // These must not be listed in the help. The newline and two spaces limit the search to places
    // where an option block starts, so a mention within a description would not count; a listed
    // option that merely begins with one of these names would.
    for (const char* hidden : {"-ps", "-png_filter", "-raw", "-jpg", "-tifg"}) {
        EXPECT_EQ(out.find(std::string("\n  ") + hidden), std::string::npos) << hidden;
    }
}

// in.tif is not created, so a message about an option also proves that the options are checked
// before the input is opened.
TEST(TessaraDecodeProgram, UsageErrors) {
    ZVTestTempFolder folder;
    const std::string in = folder.file("in.tif");
    const std::string out = folder.file("out.tif");
    struct Case {
        std::vector<std::string> arguments;
        // Only the part that differs between cases; tessaraDecodeUsageError adds the fixed text
        // around it.
        std::string message;
    };
    // Several cases pin an order or a limit. With no arguments the input is reported missing
    // before the output. Scale 200 is a number out of range, while 2x is not accepted as a number
    // at all. TOP and Default show that these option values are refused in the wrong letter case.
    // Three scene corners or sizes at once are one too many, and a password of 256 characters is
    // one over the limit of 255.
    const Case cases[] = {
        {{}, "required switch -inputFile not present"},
        {{"-i", in}, "required switch -outputFile not present"},
        {{"-i", in, "-o", "x.tif", "--help"}, "unrecognized switch --help"},
        {{"-i", in, "-o", folder.file("out.xyz")}, "Cannot determine output image format"},
        {{"-i", in, "-o", folder.file("out.jp2")}, "output format not supported"},
        {{"-i", folder.file("in.xyz"), "-o", out}, "Cannot determine input image format"},
        {{"-i", in, "-o", out, "-sh", "0"}, "invalid strip height: must be greater than 0"},
        {{"-i", in, "-o", out, "-testBlockRowOrder", "0"},
         "invalid block size for -testBlockRowOrder: must be greater than 0"},
        {{"-i", in, "-o", out, "-s", "200"}, "invalid scale: 200 (must be between -128 and 127)"},
        {{"-i", in, "-o", out, "-s", "2x"},
         "expected SIGNED-INT argument for option -scale (got 2x)"},
        {{"-i", in, "-o", out, "-watermarkPosition", "TOP"}, "invalid watermark position: TOP"},
        {{"-i", in, "-o", out, "-endian", "middle"}, "invalid endian setting: middle"},
        {{"-i", in, "-o", out, "-ulxy", "1", "2", "-lrxy", "3", "4", "-wh", "5", "6"},
         "invalid scene: must use '-ulxy -lrxy' or '-ulxy -wh' or '-cxy -wh'"},
        {{"-i", in, "-o", out, "-coord", "geo"}, "-coord only valid whene scene specified"},
        {{"-i", in, "-o", out, "-cxy", "1", "1", "-wh", "0", "100"},
         "invalid scene: width and height must be greater than 0"},
        {{"-i", in, "-o", out, "-cxy", "1", "1", "-wh", "5", "5", "-coord", "polar"},
         "invalid coordinate space: polar"},
        {{"-i", in, "-o", out, "-ulxy", "10,5", "3", "-wh", "5", "5"},
         "expected FLOAT argument for option -ulxy (got 10,5)"},
        {{"-i", in, "-o", out, "-progress", "Default"}, "invalid argument to -progress"},
        {{"-i", in, "-o", out, "-j", "0"}, "invalid argument to -numThreads (must be at least 1)"},
        {{"-i", in, "-o", out, "-pwd", std::string(256, 'p')},
         "password too long (at most 255 characters)"},
        {{"-i", in, "-o", out, "-log", folder.file("no/such/dir/x.log")},
         "unable to open log file '" + folder.file("no/such/dir/x.log") + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ZVTestProcessResult result = runTessaraDecode(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        // Not even the banner may appear, so option checks have to finish before the first message
        // is printed.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, tessaraDecodeUsageError(c.message));
    }
}

// Numbers and pixel values the run cannot use are usage errors that name the
// option and the value as given, not a status of the step that fails on them.
TEST(TessaraDecodeProgram, UnusableOptionValuesAreNamed) {
    ZVTestTempFolder folder;
    // A real, readable sample, so a refusal can only come from the option values and not from the
    // input.
    const std::string in = std::string(ZV_TEST_DATA_DIR) + "/samples/rgb-256.tif";
    const std::string out = folder.file("out.png");
    // The limit is 2^31 - 1 in both directions, so -2147483648 lies outside it even though a
    // 32-bit int could hold it.
    const std::string pixels = "(must be between -2147483647 and 2147483647)";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The value is quoted as typed, so 1e12 and +INF appear unchanged, and for a pair the one that
    // fails is named: "10", "+INF" reports +INF. 2147483648 is just one above the limit. With
    // -coord geo the pixel range does not apply and only finiteness is asked for. Short names are
    // reported by their long form, -drmin as -dynRangeMin, and when both range values are bad the
    // minimum is named.
    const Case cases[] = {
        {{"-ulxy", "0", "0", "-wh", "1e12", "1e12"},
         "invalid value for option -wh: 1e12 " + pixels},
        {{"-ulxy", "0", "0", "-wh", "inf", "10"}, "invalid value for option -wh: inf " + pixels},
        {{"-ulxy", "0", "0", "-wh", "10", "+INF"}, "invalid value for option -wh: +INF " + pixels},
        {{"-cxy", "-3e9", "5", "-wh", "10", "10"}, "invalid value for option -cxy: -3e9 " + pixels},
        {{"-ulxy", "0", "0", "-lrxy", "10", "2147483648"},
         "invalid value for option -lrxy: 2147483648 " + pixels},
        {{"-coord", "geo", "-cxy", "-inf", "0", "-wh", "10", "10"},
         "invalid value for option -cxy: -inf (must be a finite number)"},
        {{"-drmin", "abc", "-drmax", "def"}, "invalid value for option -dynRangeMin: abc"},
        {{"-drmin", "0", "-drmax", "def"}, "invalid value for option -dynRangeMax: def"},
        {{"-png_compression", "12"},
         "invalid value for option -png_compression: 12 (must be between 0 and 9)"},
        {{"-png_quantization", "40000"},
         "invalid value for option -png_quantization: 40000 (must be between 0 and 32768)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments = {"-i", in, "-o", out, "-quiet"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ZVTestProcessResult result = runTessaraDecode(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, tessaraDecodeUsageError(c.message));
        // The input lies outside this folder, so an empty listing means that neither an output nor
        // a temporary file was left. The successful run has to stay after the loop, because it
        // writes out.png here.
        EXPECT_TRUE(folder.names().empty());
    }
    // Values inside the ranges still decode; geo values need only be finite.
    ZVTestProcessResult fine =
        runTessaraDecode({"-i", in, "-o", out, "-quiet", "-ulxy", "0", "0", "-wh", "10", "10",
                          "-png_compression", "9", "-drmin", "0", "-drmax", "200"});
    // Guards against limits that are too strict: compression 9 is the highest value allowed.
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
}

TEST(TessaraDecodeProgram, OutputNamingTheInputIsRefusedAndTheInputKept) {
    ZVTestTempFolder folder;
    const std::string in = folder.file("in.tif");
    // The content is no valid image, so getting the "is the input file" message shows that the
    // paths are compared before the input is decoded.
    ZVTestTempFolder::writeFile(in, "not really a TIFF");
    // The same file in three spellings. The folder sub is not created, so opening the last one
    // would fail; it has to be recognised by working out the path itself. The message repeats the
    // spelling the user gave.
    for (const std::string& output : {in, folder.file("./in.tif"), folder.file("sub/../in.tif")}) {
        SCOPED_TRACE(output);
        ZVTestProcessResult result = runTessaraDecode({"-i", in, "-o", output});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err,
                  tessaraDecodeUsageError("output file " + output + " is the input file"));
        // Read back after every spelling, so a run that truncates or replaces the input is caught
        // at the case that did it.
        EXPECT_EQ(ZVTestTempFolder::readFile(in), "not really a TIFF");
    }
}

TEST(TessaraDecodeProgram, MissingInputIsAFatalError) {
    ZVTestTempFolder folder;
    const std::string in = folder.file("missing.tif");
    ZVTestProcessResult result = runTessaraDecode({"-i", in, "-o", folder.file("out.tif")});
    EXPECT_EQ(result.exitCode, 1);
    // The banner shows that the options were accepted and the run failed later, unlike a usage
    // error, which leaves stdout empty.
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.err, "*** error: file " + in + " not found\n\n");
}

// Two runs under the same locale settle both sides: the dot is read as a decimal point and the
// comma is refused, although the locale itself would write 10,5.
TEST(TessaraDecodeProgram, OptionNumbersIgnoreACommaLocale) {
    ZVTestTempFolder folder;
    const std::string in = folder.file("missing.tif");
    const std::vector<std::string> comma = {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"};
    // 10.5 reads whole (a comma-locale strtod would stop at the dot and the
    // strict check would refuse it): the run gets as far as the input.
    ZVTestProcessResult dot = runTessaraDecode(
        {"-i", in, "-o", folder.file("out.tif"), "-ulxy", "10.5", "3", "-wh", "5.5", "5"}, comma);
    EXPECT_EQ(dot.exitCode, 1);
    // Complaining about the missing file, not about -ulxy, is the evidence that 10.5 and 5.5 were
    // parsed.
    EXPECT_EQ(dot.err, "*** error: file " + in + " not found\n\n");
    ZVTestProcessResult decimalComma = runTessaraDecode(
        {"-i", in, "-o", folder.file("out.tif"), "-ulxy", "10,5", "3", "-wh", "5", "5"}, comma);
    EXPECT_EQ(decimalComma.exitCode, 1);
    EXPECT_EQ(decimalComma.err,
              tessaraDecodeUsageError("expected FLOAT argument for option -ulxy (got 10,5)"));
}

TEST(TessaraDecodeProgram, FailedRunPrintsNoProcessStatistics) {
    ZVTestTempFolder folder;
    const std::string in = folder.file("missing.tif");
    ZVTestProcessResult result = runTessaraDecode({"-ps", "-i", in, "-o", folder.file("out.tif")});
    EXPECT_EQ(result.exitCode, 1);
    // An exact comparison, so no part of the :ps: block may follow the banner when the run fails.
    EXPECT_EQ(result.out, kBanner);
}

// -quiet clears stdout, but the banner still goes to the log. The fatal error stays on stderr and
// is not copied there: the log must hold the banner and nothing else.
TEST(TessaraDecodeProgram, QuietAndLogSendMessagesToTheLogOnly) {
    ZVTestTempFolder folder;
    const std::string log = folder.file("run.log");
    const std::string in = folder.file("missing.tif");
    ZVTestProcessResult result =
        runTessaraDecode({"-quiet", "-log", log, "-i", in, "-o", folder.file("out.tif")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "*** error: file " + in + " not found\n\n");
    EXPECT_EQ(ZVTestTempFolder::readFile(log), kBanner);
}

// Test read orders whose blocks or strips are larger than the image read the
// image, in no more memory than a small decode takes.
TEST(TessaraDecodeProgram, ReadOrdersLargerThanTheImageReadIt) {
    ZVTestTempFolder folder;
    const std::string in = std::string(ZV_TEST_DATA_DIR) + "/samples/rgb-256.tif";
    // 4294967295 is the largest 32-bit unsigned value. Taken literally as a row count it would
    // need 4294967295 x 256 x 3 bytes, about 3.3 TB, so the size has to be cut down to the image
    // before memory is reserved. The last case does the same for a scene: blocks of 300 against a
    // window of 200 x 100 that does not start at the origin.
    const std::vector<std::vector<std::string>> cases = {
        {"-testBlockRowOrder", "65536"},
        {"-testBlockRowOrder", "4294967295"},
        {"-testRowOrder", "4294967295"},
        {"-testBlockRowOrder", "300", "-ulxy", "17", "9", "-wh", "200", "100"},
    };
    for (const std::vector<std::string>& order : cases) {
        SCOPED_TRACE(order[0] + " " + order[1]);
        std::vector<std::string> arguments = {"-quiet", "-i", in, "-o", folder.file("out.tif")};
        arguments.insert(arguments.end(), order.begin(), order.end());
        const ZVTestProcessResult result = runTessaraDecode(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // The peak is in kilobytes, so the bound is 262144 KB, or 256 MB.
        EXPECT_LT(result.peakKilobytes, 256 * 1024);
        // Although -o is required and given, the test read orders must leave no output file.
        EXPECT_TRUE(folder.names().empty());
    }
}

// A thread count beyond the machine's processors decodes with those: the same
// pixels as one thread, in no more memory than a small decode takes.
TEST(TessaraDecodeProgram, ThreadCountsBeyondTheProcessorsAreHeldToThem) {
    ZVTestTempFolder folder;
    const std::string in = std::string(ZV_TEST_DATA_DIR) + "/samples/rgb-256.tg4";
    const ZVTestProcessResult one =
        runTessaraDecode({"-quiet", "-j", "1", "-i", in, "-o", folder.file("one.tif")});
    // Stops here on failure, because one.tif is the reference for the comparison at the end.
    ASSERT_EQ(one.exitCode, 0) << one.err;
    const ZVTestProcessResult most =
        runTessaraDecode({"-quiet", "-j", "4294967295", "-i", in, "-o", folder.file("most.tif")});
    EXPECT_EQ(most.exitCode, 0) << most.err;
    EXPECT_EQ(most.err, "");
    // Catches threads or buffers set up for the requested count of 4294967295 instead of the count
    // actually used.
    EXPECT_LT(most.peakKilobytes, 256 * 1024);
    // Compares the files byte for byte, which is stricter than comparing pixels. It holds only
    // while the output carries nothing that varies between runs, such as a time or the thread
    // count.
    EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("most.tif")),
              ZVTestTempFolder::readFile(folder.file("one.tif")));
}

TEST(TessaraDecodeProgram, RunInLoopRunsTheWholeProgramAgain) {
    ZVTestTempFolder folder;
    const std::string in = folder.file("missing.tif");
    ZVTestProcessResult result = runTessaraDecode({"-i", in, "-o", folder.file("out.tif")},
                                                  {"ZV_RUN_IN_LOOP=2", "ZV_NO_SETLOCALE=1"});
    // The first loop run already ends the process on the missing input.
    EXPECT_EQ(result.exitCode, 1);
    // The locale notice comes before the banner. The banner appears once although two extra runs
    // were requested, which shows that the error ended the process and not just the current round.
    // WorldFilePlainTiffAndTimingRun covers the case where the rounds succeed.
    EXPECT_EQ(result.out, "[setlocale() not used]\n" + kBanner);
}

} // namespace

#endif
