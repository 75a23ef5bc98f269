// The decoder's run in-process, over a synthetic input plugged in through the
// reader factory's opener seam, written to the NULL output.
#include "zv_app_tessara_sdkApps/tessaradecode/MyApp.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIPixel.h"
#include "formats/pattern/ZVIPatternImageReader.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"

using namespace Zenvarlabs;

namespace {

// Every *.tif opens as a 50 x 40 RGB ramp.
ZVStatus openPattern(const ZVFileSpec&, int32_t, ZVISideFileUse, ZVIImageStage** stage,
                     ZVIImageStageManager**) {
    ZVIRef<ZVIPatternImageReader> reader(ZVIPatternImageReader::create());
    ZVIPixel props(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8, nullptr);
    ZVStatus status = reader->initialize(props, 50, 40, false);
    if (status == 0) {
        ZVIPixel white(props);
        white.setToMax();
        status = reader->setDiagonalRamp(white);
    }
    *stage = reader.detach();
    return status;
}

// A 30 x 20 RGB reader with the given faults, as a reader opener hands it out.
ZVStatus openFaultyReader(const ZVTestMemoryReader::Faults& faults, ZVIImageStage** stage) {
    ZVTestMemoryReader* reader = ZVTestMemoryReader::createRGB8(30, 20);
    reader->setFaults(faults);
    *stage = reader;
    return 0;
}

// Every *.tif opens as a reader whose first strip fails.
ZVStatus openFailing(const ZVFileSpec&, int32_t, ZVISideFileUse, ZVIImageStage** stage,
                     ZVIImageStageManager**) {
    ZVTestMemoryReader::Faults faults;
    faults.failAtStrip = 1;
    faults.atStrip = ZVI_STS_ThirdPartyError;
    return openFaultyReader(faults, stage);
}

// Every *.tif opens as a reader whose first strip fails after another
// process made a file at the name of the output (out.tif beside the input).
std::string outputMadeMeanwhile;
ZVStatus openFailingAfterOutputAppeared(const ZVFileSpec&, int32_t, ZVISideFileUse,
                                        ZVIImageStage** stage, ZVIImageStageManager**) {
    ZVTestMemoryReader::Faults faults;
    faults.failAtStrip = 1;
    faults.atStrip = ZVI_STS_ThirdPartyError;
    faults.beforeStripFailure = [] {
        ZVTestTempFolder::writeFile(outputMadeMeanwhile, "another process's");
    };
    return openFaultyReader(faults, stage);
}

// Every *.tif opens as a reader whose second strip throws: a standard
// exception or, without the flag, a value of another type.
bool throwsStandardException = false;
ZVStatus openThrowing(const ZVFileSpec&, int32_t, ZVISideFileUse, ZVIImageStage** stage,
                      ZVIImageStageManager**) {
    ZVTestMemoryReader::Faults faults;
    faults.throwAtStrip = 1;
    faults.throwsStandard = throwsStandardException;
    return openFaultyReader(faults, stage);
}

class MyAppRun : public testing::Test {
protected:
    void SetUp() override {
        previous_ = ZVIImageCreator::setReaderOpener(ZVI_FORMAT_TIFF, &openPattern);
        input_ = folder_.file("in.tif");
        ZVTestTempFolder::writeFile(input_, "pattern");
    }
    void TearDown() override { ZVIImageCreator::setReaderOpener(ZVI_FORMAT_TIFF, previous_); }

    // Runs the decoder's application class in this process with the whole
    // command line (arguments[0] is the program name); returns its status.
    static int runApp(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        MyApp app;
        return app.runMain(static_cast<int>(argv.size()), argv.data());
    }

    // Runs the decoder with the arguments after "-i in.tif -o out.null
    // -progress none"; returns stdout.
    std::string runDecoder(std::vector<std::string> extra) {
        std::vector<std::string> arguments = {"tessaradecode",          "-i",        input_, "-o",
                                              folder_.file("out.null"), "-progress", "none"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        testing::internal::CaptureStdout();
        EXPECT_EQ(runApp(arguments), 0);
        return testing::internal::GetCapturedStdout();
    }

    static std::string outputBlock(int width, int height) {
        return "\noutput:\n  width:         " + std::to_string(width) +
               "\n  height:        " + std::to_string(height) + "\n";
    }

    ZVTestTempFolder folder_;
    std::string input_;
    ZVIReaderOpener previous_ = nullptr;
};

TEST_F(MyAppRun, SceneOptionsGiveTheOutputSize) {
    struct Case {
        std::vector<std::string> arguments;
        int width;
        int height;
    };
    const Case cases[] = {
        {{}, 50, 40},
        {{"-ulxy", "5", "6", "-wh", "10", "20"}, 10, 20},
        {{"-ulxy", "5.9", "6.9", "-lrxy", "14", "25"}, 10, 20},
        {{"-cxy", "25", "20", "-wh", "11", "7"}, 11, 7},
        // Leaving the image: embedded on a canvas of the scene's size.
        {{"-ulxy", "-10", "-10", "-wh", "100", "100"}, 100, 100},
        {{"-ulxy", "45", "35", "-wh", "10", "10"}, 10, 10},
    };
    for (const Case& c : cases) {
        std::string out = runDecoder(c.arguments);
        SCOPED_TRACE(out);
        EXPECT_NE(out.find("\ninput:\n  width:         50\n  height:        40\n"),
                  std::string::npos);
        EXPECT_NE(out.find(outputBlock(c.width, c.height)), std::string::npos);
        EXPECT_NE(out.find("  format:        NULL\n"), std::string::npos);
    }
}

TEST_F(MyAppRun, InfoBlockMapsTheGeoCoordinatesToTheScene) {
    std::string out = runDecoder({"-ulxy", "5", "6", "-wh", "10", "20"});
    // The pattern's made-up coordinates: origin (0, 39), resolution (1, -1).
    EXPECT_NE(out.find("\ninput:\n  width:         50\n  height:        40\n"
                       "  upper-left X:  0.000000\n  upper-left Y:  39.000000\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  upper-left X:  5.000000\n  upper-left Y:  33.000000\n"
                       "  X scale:       1.000000\n  Y scale:       -1.000000\n"),
              std::string::npos)
        << out;
}

TEST_F(MyAppRun, TestReadOrdersReadWithoutWriting) {
    for (const char* option : {"-testRowOrder", "-testBlockRowOrder", "-testZOrder"}) {
        for (const char* value : {"1", "7", "64"}) {
            std::string out = runDecoder({option, value, "-cxy", "20", "20", "-wh", "31", "17"});
            // No info block: the test orders only read.
            EXPECT_EQ(out.find("output:"), std::string::npos) << option << " " << value;
        }
    }
    std::string out = runDecoder({"-testRowOrder", "0"});
    EXPECT_EQ(out.find("output:"), std::string::npos);
}

TEST_F(MyAppRun, ProcessStatisticsMaskThePassword) {
    std::string out = runDecoder({"-ps", "-pwd", "hunter2"});
    EXPECT_NE(out.find(":ps: begin\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" -pwd ***"), std::string::npos) << out;
    EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
    EXPECT_NE(out.find(":ps: working_set_MB"), std::string::npos) << out;
}

// A failed timing run leaves alone a file that happens to carry the output's
// name: the NULL kind writes nothing, so nothing of its own is there to remove.
TEST_F(MyAppRun, FailedNullRunKeepsAFileNamedLikeTheOutput) {
    GTEST_FLAG_SET(death_test_style, "fast");
    ZVIImageCreator::setReaderOpener(ZVI_FORMAT_TIFF, &openFailing);
    const std::string output = folder_.file("out.null");
    ZVTestTempFolder::writeFile(output, "keep me");
    auto decodeFailing = [&] {
        std::vector<std::string> arguments = {"tessaradecode", "-i",        input_, "-o",
                                              output,          "-progress", "none"};
        runApp(arguments);
    };
    EXPECT_EXIT(decodeFailing(), testing::ExitedWithCode(1),
                "^\\*\\*\\* error: 3rd-party library error \\[5\\]");
    EXPECT_EQ(ZVTestTempFolder::readFile(output), "keep me");
}

TEST_F(MyAppRun, FilterOptionsBuildTheChain) {
    const std::string watermark = folder_.file("mark.tif");
    ZVTestTempFolder::writeFile(watermark, "pattern");
    const std::vector<std::vector<std::string>> cases = {
        {"-b", "2,0"},
        {"-b", "1"},
        {"-drauto"},
        {"-drmin", "10", "-drmax", "200"},
        {"-drmin", "10_20_30", "-drmax", "200_210_220"},
        {"-watermarkFile", watermark},
        {"-watermarkFile", watermark, "-watermarkPosition", "upper_left"},
        {"-watermarkFile", watermark, "-drmin", "0", "-drmax", "100", "-b", "0,1", "-ulxy", "-5",
         "-5", "-wh", "20", "20"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        std::string out = runDecoder(arguments);
        EXPECT_NE(out.find("  format:        NULL\n"), std::string::npos) << arguments[0];
    }
}

TEST_F(MyAppRun, FilterOptionErrorsEndTheRun) {
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        std::vector<std::string> arguments;
        std::string stderrPattern;
    };
    const Case cases[] = {
        {{"-b", "1,,2"}, "^tessaradecode usage error: bad bandList foramt\n"},
        {{"-b", "7"}, "^\\*\\*\\* error: .*\\[5023"},
        {{"-drmin", "1"},
         "^tessaradecode usage error: -dynRangeMin and -dynRangeMax must both be specified\n"},
        {{"-drauto", "-drmin", "1", "-drmax", "2"},
         "^tessaradecode usage error: -autoDynRange is incompatible with "
         "-dynRangeMin/-dynRangeMax\n"},
        {{"-drmin", "10_20", "-drmax", "200"},
         "^tessaradecode usage error: invalid value for option -dynRangeMin: 10_20\n"},
        {{"-watermarkPosition", "CENTER"},
         "^tessaradecode usage error: use of -watermarkPosition requires -watermarkFile\n"},
        {{"-watermarkFile", "/no/such/mark.tif"},
         "^\\*\\*\\* error: watermark file /no/such/mark.tif not found\n$"},
        {{"-s", "1"},
         "^tessaradecode usage error: -scale only allowed for Tessara and JPEG 2000 input "
         "images\n"},
    };
    for (const Case& c : cases) {
        auto decodeFailing = [&] {
            std::vector<std::string> arguments = {"tessaradecode",          "-i",    input_, "-o",
                                                  folder_.file("out.null"), "-quiet"};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            runApp(arguments);
        };
        EXPECT_EXIT(decodeFailing(), testing::ExitedWithCode(1), c.stderrPattern) << c.arguments[0];
    }
}

// A TIFF write that fails part-way leaves neither the file nor its world file.
TEST_F(MyAppRun, FailedTiffWriteRemovesWhatItCreated) {
    GTEST_FLAG_SET(death_test_style, "fast");
    ZVIImageCreator::setReaderOpener(ZVI_FORMAT_TIFF, &openFailing);
    const std::string output = folder_.file("out.tif");
    auto decodeFailing = [&] {
        std::vector<std::string> arguments = {"tessaradecode", "-i", input_, "-o",    output,
                                              "-sh",           "5",  "-wf",  "-quiet"};
        runApp(arguments);
    };
    EXPECT_EXIT(decodeFailing(), testing::ExitedWithCode(1),
                "^\\*\\*\\* error: 3rd-party library error \\[5\\]");
    EXPECT_FALSE(ZVFileSpec(output.c_str(), ZVFileSpec::kUTF8).exists());
    EXPECT_FALSE(ZVFileSpec(folder_.file("out.tfw").c_str(), ZVFileSpec::kUTF8).exists());
}

// A failed run removes nothing: its own output was never put in place, so a
// file that appeared at the output's name during the run is someone else's.
TEST_F(MyAppRun, FailedRunKeepsAFileThatAppearedAtTheOutputMeanwhile) {
    GTEST_FLAG_SET(death_test_style, "fast");
    ZVIImageCreator::setReaderOpener(ZVI_FORMAT_TIFF, &openFailingAfterOutputAppeared);
    for (const char* name : {"out.tif", "out.png"}) {
        SCOPED_TRACE(name);
        outputMadeMeanwhile = folder_.file(name);
        auto decodeFailing = [&] {
            std::vector<std::string> arguments = {"tessaradecode",     "-i",  input_, "-o",
                                                  outputMadeMeanwhile, "-sh", "5",    "-quiet"};
            runApp(arguments);
        };
        EXPECT_EXIT(decodeFailing(), testing::ExitedWithCode(1),
                    "^\\*\\*\\* error: 3rd-party library error \\[5\\]");
        EXPECT_EQ(ZVTestTempFolder::readFile(outputMadeMeanwhile), "another process's");
    }
}

// Anything thrown while writing, of a standard exception type or not, is
// the decode error and removes what the write created.
TEST_F(MyAppRun, ExceptionsDuringTheWriteFailTheDecodeAndRemoveTheOutput) {
    GTEST_FLAG_SET(death_test_style, "fast");
    ZVIImageCreator::setReaderOpener(ZVI_FORMAT_TIFF, &openThrowing);
    const std::string output = folder_.file("out.tif");
    for (bool standard : {false, true}) {
        SCOPED_TRACE(standard ? "standard exception" : "other type");
        throwsStandardException = standard;
        auto decodeThrowing = [&] {
            std::vector<std::string> arguments = {"tessaradecode", "-i", input_, "-o",    output,
                                                  "-sh",           "5",  "-wf",  "-quiet"};
            runApp(arguments);
        };
        EXPECT_EXIT(decodeThrowing(), testing::ExitedWithCode(1),
                    "^\\*\\*\\* error: error decoding image \\[50806\\]");
        EXPECT_FALSE(ZVFileSpec(output.c_str(), ZVFileSpec::kUTF8).exists());
        EXPECT_FALSE(ZVFileSpec(folder_.file("out.tfw").c_str(), ZVFileSpec::kUTF8).exists());
    }
}

TEST_F(MyAppRun, TiffOutputOfTheSyntheticInput) {
    const std::string output = folder_.file("ramp.tif");
    std::vector<std::string> arguments = {"tessaradecode", "-i",  input_,  "-o",
                                          output,          "-wf", "-quiet"};
    EXPECT_EQ(runApp(arguments), 0);
    EXPECT_TRUE(ZVFileSpec(output.c_str(), ZVFileSpec::kUTF8).exists());
    EXPECT_TRUE(ZVFileSpec(folder_.file("ramp.tfw").c_str(), ZVFileSpec::kUTF8).exists());
}

} // namespace
