/*
 * The tests drive the application helper through real command lines: ParsedApp registers, parses
 * and processes the options, and the tests then query the input kind or call openInput. The
 * fixture swaps the process-wide opener of the RAST kind for one that builds in-memory readers, so
 * those opens depend on gGreyInput and a small world file instead of a decoded raster. Usage
 * errors leave the parser as exceptions, which a test can catch. The last test stands outside the
 * fixture and opens a TIFF made by gdal_create.
 */
#include "zv_app_tessara_sdkApps/TessaraAppHelper2.h"

#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "filters/embed/ZVIEmbeddedImage.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"
#include "zv_app_tessara_sdkApps/ZVCmdLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

using namespace Zenvarlabs;

namespace {

struct UsageExit {
    int status;
};

// The exception leaves the parser without ending the test process and carries the exit status to
// the test's catch.
void throwOnExit(int status) {
    throw UsageExit{status};
}

class TestApp : public TessaraAppHelper2 {
public:
    TestApp() : TessaraAppHelper2("testapp", "test", "test application") {}
    ZVStatus run() override { return ZVI_STS_Success; }
};

// The command line of one test, parsed and processed by the application.
class ParsedApp {
public:
    // The order matters: the exit function must be set before parse for a usage error to throw,
    // the options must be registered before parse meets them, and processOptions works on what
    // parse stored. When a step throws, no ParsedApp exists afterwards.
    explicit ParsedApp(std::vector<std::string> arguments)
        : cmdLine_("testapp", "test", "test application", true) {
        cmdLine_.setExitFunction(throwOnExit);
        app_.addOptions(cmdLine_);
        arguments.insert(arguments.begin(), "testapp");
        // storage_ must hold its final strings before the loop takes their addresses. A later
        // insertion could move them, and the characters of a short string may lie inside the
        // string object itself.
        storage_ = std::move(arguments);
        for (std::string& argument : storage_) {
            argv_.push_back(argument.data());
        }
        cmdLine_.parse(static_cast<int>(argv_.size()), argv_.data());
        status_ = app_.processOptions(cmdLine_);
    }

    TestApp& app() { return app_; }
    ZVStatus status() const { return status_; }

private:
    TestApp app_;
    ZVCmdLine cmdLine_;
    std::vector<std::string> storage_;
    std::vector<char*> argv_;
    ZVStatus status_ = -1;
};

// Reader of the test kind: an RGB (or grey) 8 x 6 image that reads the world
// file beside it when allowed.
bool gGreyInput = false;

ZVStatus openTestImage(const ZVFileSpec& file, int32_t, ZVISideFileUse sideFiles,
                       ZVIImageStage** stage, ZVIImageStageManager**) {
    ZVTestMemoryReader* reader =
        gGreyInput
            ? ZVTestMemoryReader::create(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8), 8, 6)
            : ZVTestMemoryReader::createRGB8(8, 6);
    if (reader == nullptr) {
        return ZVI_STS_OutOfMemory;
    }
    *stage = reader;
    // The reader is already in *stage here, so when init or the world file fails, the caller has
    // it to release. Permission for the world file goes in through init; found is not looked at,
    // only the status counts.
    if (ZVStatus status = reader->init(sideFiles.worldFile); status != ZVI_STS_Success) {
        return status;
    }
    bool found = false;
    return reader->readWorldFile(file, &found, true);
}

class TessaraAppHelper2Test : public ::testing::Test {
protected:
    void SetUp() override {
        // The opener table outlives the test, so the replaced opener is kept for TearDown to put
        // back.
        previous_ = ZVIImageCreator::setReaderOpener(ZVI_FORMAT_RAST, openTestImage);
        gGreyInput = false;
        image_ = folder_.file("scene.ras");
        ZVTestTempFolder::writeFile(image_, "raster");
        // World file lines: pixel width 2, two rotations of 0, pixel height -2, then the centre of
        // the upper left pixel, (50, 70). The tests expect getX() to give that 50.
        ZVTestTempFolder::writeFile(folder_.file("scene.rsw"), "2\n0\n0\n-2\n50\n70\n");
    }
    void TearDown() override {
        ZVIImageCreator::setReaderOpener(ZVI_FORMAT_RAST, previous_);
        // The test body's references are gone by now, so a count above 0 means that an open,
        // successful or failed, left a reader unreleased.
        EXPECT_EQ(ZVTestMemoryReader::liveCount(), 0);
    }

    ZVTestTempFolder folder_;
    std::string image_;
    ZVIReaderOpener previous_ = nullptr;
};

TEST_F(TessaraAppHelper2Test, KindComesFromTheFormatOptionOrTheExtension) {
    // These files do not exist; the kind comes from the names and options alone. -if wins over the
    // extension, so a.tif with jpg is JPEG. With -mos or -mosaic the kind becomes AUX and the tile
    // format moves to the sub-kind, taken from -if or, for tiles.tg4, from the extension.
    const struct {
        std::vector<std::string> arguments;
        int32_t kind;
        int32_t subKind;
    } cases[] = {
        {{"-i", "a.tif"}, ZVI_FORMAT_TIFF, 0},
        {{"-inputFile", "a.dat", "-if", "tiff"}, ZVI_FORMAT_TIFF, 0},
        {{"-i", "a.tif", "-if", "jpg"}, ZVI_FORMAT_JPEG, 0},
        {{"-i", "list.txt"}, ZVI_FORMAT_TXT, 0},
        {{"-mos", "-i", "tiles.aux", "-if", "tif"}, ZVI_FORMAT_AUX, ZVI_FORMAT_TIFF},
        {{"-mosaic", "-i", "tiles.tg4"}, ZVI_FORMAT_AUX, ZVI_FORMAT_TESSARA},
    };
    for (const auto& c : cases) {
        ParsedApp parsed(c.arguments);
        ASSERT_EQ(parsed.status(), 0);
        EXPECT_EQ(parsed.app().getInputKind(), c.kind) << c.arguments[1];
        EXPECT_EQ(parsed.app().getInputSubKind(), c.subKind) << c.arguments[1];
    }
}

TEST_F(TessaraAppHelper2Test, UnknownKindIsAUsageError) {
    // An unknown extension, an -if value that is not accepted even though the extension is known,
    // and a mosaic whose .aux extension names no tile format.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"-i", "a.xyz"}, {"-i", "a.tif", "-if", "RAST"}, {"-mos", "-i", "tiles.aux"}}) {
        testing::internal::CaptureStderr();
        try {
            ParsedApp parsed(arguments);
            ADD_FAILURE() << "accepted " << arguments.back();
        } catch (const UsageExit& exit) {
            EXPECT_EQ(exit.status, 1);
        }
        // The capture ends outside the try block, so it is closed whether the constructor threw or
        // the arguments were accepted.
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Cannot determine input image format"), std::string::npos) << err;
    }
}

TEST_F(TessaraAppHelper2Test, OpensTheInputWithItsWorldFileUnlessIgnored) {
    for (bool ignore : {false, true}) {
        std::vector<std::string> arguments{"-quiet", "-i", image_};
        if (ignore) {
            arguments.push_back("-ignorewf");
        }
        ParsedApp parsed(arguments);
        ASSERT_EQ(parsed.status(), 0);
        // -ignorewf clears the world file flag and leaves the .aux.xml flag set.
        EXPECT_EQ(parsed.app().getOpenFlags(),
                  (ignore ? 0 : ZVI_OPEN_WORLD_FILE) | ZVI_OPEN_AUX_XML);
        ZVIRef<ZVIImageStage> stage;
        ZVIRef<ZVIImageStageManager> manager;
        ASSERT_EQ(parsed.app().openInput(stage.outParam(), manager.outParam()), 0);
        EXPECT_EQ(stage->isGeoCoordGenerated(), ignore);
        if (!ignore) {
            EXPECT_DOUBLE_EQ(stage->getGeoCoord()->getX(), 50);
        }
        // Without colours the reader itself is the stage.
        EXPECT_EQ(dynamic_cast<ZVIEmbeddedImage*>(stage.get()), nullptr);
    }
}

TEST_F(TessaraAppHelper2Test, ColoursEmbedTheInput) {
    // The transparency colour is the test image's value at pixel (2, 1).
    const std::string noData = std::to_string(ZVTestMemoryReader::patternByte(0, 2, 1)) + "_" +
                               std::to_string(ZVTestMemoryReader::patternByte(1, 2, 1)) + "_" +
                               std::to_string(ZVTestMemoryReader::patternByte(2, 2, 1));
    // -tpc takes one value per band joined by underscores, here red, green and blue of pixel (2,
    // 1).
    ParsedApp parsed({"-quiet", "-i", image_, "-bgc", "red", "-tpc", noData});
    ASSERT_EQ(parsed.status(), 0);
    ZVIRef<ZVIImageStage> stage;
    ZVIRef<ZVIImageStageManager> manager;
    ASSERT_EQ(parsed.app().openInput(stage.outParam(), manager.outParam()), 0);
    ASSERT_NE(dynamic_cast<ZVIEmbeddedImage*>(stage.get()), nullptr);
    EXPECT_EQ(stage->getWidth(), 8u);
    ASSERT_NE(stage->getBackgroundPixel(), nullptr);
    EXPECT_EQ(stage->getBackgroundPixel()->getSampleUInt8(0), 255);
    EXPECT_EQ(stage->getBackgroundPixel()->getSampleUInt8(1), 0);
    EXPECT_DOUBLE_EQ(stage->getGeoCoord()->getX(), 50);

    const ZVIPixel props(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    ZVISceneBuffer buffer(props, 8, 6, nullptr);
    ASSERT_EQ(stage->read(ZVIScene(0, 0, 8, 6, 1.0), buffer), 0);
    // The lambda takes the band first, while getSampleAddress takes it last.
    auto at = [&](uint16_t band, uint32_t col, uint32_t row) {
        return *static_cast<const uint8_t*>(buffer.getSampleAddress(col, row, band));
    };
    // The transparent pixel shows the background colour; the others the image.
    EXPECT_EQ(at(0, 2, 1), 255);
    EXPECT_EQ(at(1, 2, 1), 0);
    // The neighbour in column 3 keeps its own green value, so the replacement did not spread
    // beyond the matching pixel.
    EXPECT_EQ(at(1, 3, 1), ZVTestMemoryReader::patternByte(1, 3, 1));
}

TEST_F(TessaraAppHelper2Test, ColourThatDoesNotFitTheImageFails) {
    // The opener reads this flag when openInput runs, so it must be set before that call; SetUp
    // resets it for the next test.
    gGreyInput = true;
    for (const auto& [option, text, messageText] :
         {std::tuple{"-bgc", "red", "problematic background color (red)"},
          std::tuple{"-tpc", "1_2", "problematic no-data color (1_2)"}}) {
        ParsedApp parsed({"-i", image_, option, text, "-progress", "none"});
        // Parsing accepts both colours. Whether they fit is known once the one-band image is open:
        // red is not a grey, and 1_2 has two values for one band.
        ASSERT_EQ(parsed.status(), 0);
        ZVIImageStage* stage = nullptr;
        ZVIImageStageManager* manager = nullptr;
        testing::internal::CaptureStdout();
        EXPECT_EQ(parsed.app().openInput(&stage, &manager), 50804);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(messageText), std::string::npos) << out;
        // The opener had already created a reader when the colour was rejected; the caller still
        // gets null pointers, and TearDown checks that the reader was released.
        EXPECT_EQ(stage, nullptr);
        EXPECT_EQ(manager, nullptr);
    }
}

TEST_F(TessaraAppHelper2Test, KindWithoutReaderFailsWithItsStatus) {
    const std::string tiff = folder_.file("a.tif");
    ZVTestTempFolder::writeFile(tiff, "II*");
    // The kind given by -if passes option processing despite the .tif name, and the failure
    // appears when openInput looks for a reader.
    ParsedApp parsed({"-quiet", "-i", tiff, "-if", "null"});
    ASSERT_EQ(parsed.status(), 0);
    ZVIImageStage* stage = nullptr;
    ZVIImageStageManager* manager = nullptr;
    EXPECT_EQ(parsed.app().openInput(&stage, &manager), 50801);
    EXPECT_EQ(stage, nullptr);
}

TEST_F(TessaraAppHelper2Test, MissingInputEndsTheProgram) {
    const std::string missing = folder_.file("missing.ras");
    // The statement runs in a child process because this error really exits. It does not go
    // through throwOnExit, whose exception would fail the death test.
    EXPECT_EXIT(
        {
            ParsedApp parsed({"-quiet", "-i", missing});
            ZVIImageStage* stage = nullptr;
            ZVIImageStageManager* manager = nullptr;
            (void)parsed.app().openInput(&stage, &manager);
        },
        ::testing::ExitedWithCode(1), "\\*\\*\\* error: file .*missing.ras not found");
}

} // namespace

namespace {

TEST(TessaraAppHelper2TiffTest, BackgroundColourOnATiffInput) {
    ZVTestTempFolder folder;
    const std::string image = folder.file("grey.tif");
    // Each of the 5 x 4 pixels holds 1234, the value later given to -tpc.
    const std::string command = "gdal_create -q -of GTiff -outsize 5 4 -bands 1 -ot UInt16 "
                                "-burn 1234 '" +
                                image + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ParsedApp parsed({"-quiet", "-i", image, "-bgc", "grey", "-tpc", "1234"});
    ASSERT_EQ(parsed.status(), 0);
    EXPECT_EQ(parsed.app().getInputKind(), ZVI_FORMAT_TIFF);
    ZVIRef<ZVIImageStage> stage;
    ZVIRef<ZVIImageStageManager> manager;
    ASSERT_EQ(parsed.app().openInput(stage.outParam(), manager.outParam()), 0);
    ASSERT_NE(dynamic_cast<ZVIEmbeddedImage*>(stage.get()), nullptr);
    ASSERT_NE(stage->getBackgroundPixel(), nullptr);
    // Grey in 16 bits is half of 65535, rounded down: 32767.
    EXPECT_EQ(stage->getBackgroundPixel()->getSampleUInt16(0), 32767);
    ASSERT_NE(stage->getNoDataPixel(), nullptr);
    EXPECT_EQ(stage->getNoDataPixel()->getSampleUInt16(0), 1234);
    // Every pixel is transparent, so the read shows the background colour.
    const ZVIPixel props(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16);
    ZVISceneBuffer buffer(props, 5, 4, nullptr);
    ASSERT_EQ(stage->read(ZVIScene(0, 0, 5, 4, 1.0), buffer), 0);
    // Column 4, row 3 is the last pixel of the 5 x 4 image.
    EXPECT_EQ(*static_cast<const uint16_t*>(buffer.getSampleAddress(4, 3, 0)), 32767);
}

} // namespace
