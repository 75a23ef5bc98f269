// A NITF file cut short after it was opened, or gone when a reader opens it
// again: the read fails, and the message names the file and the cause,
// whichever segment reader reads it.
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIImageStageManager.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "nitf/NitfImageReader.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

using namespace Zenvarlabs;

namespace {

// Makes a one-band 256 x 256 NITF at `path` with GDAL's creation `options`
// and opens it.
void openNitf(const std::string& path, const char* options, ZVIRef<ZVIImageStageManager>* manager,
              ZVIRef<ZVIImageStage>* stage) {
    const std::string source = path + ".tif";
    std::string output;
    ASSERT_EQ(0, zvTestRun("gdal_create -q -of GTiff -outsize 256 256 -bands 1 -burn 5 " +
                               zvTestQuote(source),
                           &output))
        << output;
    ASSERT_EQ(0, zvTestRun(std::string("gdal_translate -q -of NITF ") + options + " " +
                               zvTestQuote(source) + " " + zvTestQuote(path),
                           &output))
        << output;
    ZVIImageStage* opened = nullptr;
    ZVIImageStageManager* openedManager = nullptr;
    ASSERT_EQ(0, createImageReader(ZVFileSpec(path.c_str(), ZVFileSpec::kNative), ZVI_FORMAT_NITF,
                                   ZVISideFileUse{.worldFile = false}, &opened, &openedManager));
    *manager = ZVIRef<ZVIImageStageManager>(openedManager);
    *stage = ZVIRef<ZVIImageStage>(opened);
}

// Reads the whole image; the failure's message names the file and the cause.
void expectReadFailureWithCause(ZVIImageStage& stage, const std::string& path,
                                const std::string& cause) {
    ZVISceneBuffer buffer(stage.getPixelProps(), 256, 256, nullptr);
    const ZVStatus status =
        zvTestReadStrips(stage, stage.getPixelProps(), ZVIScene(0, 0, 256, 256, 1.0), &buffer);
    ASSERT_NE(status, 0);
    const std::string message = zvStatusMessage(status);
    EXPECT_NE(message.find("(" + path + ": " + cause + ")"), std::string::npos) << message;
}

bool hasGdalTools() {
    return zvTestHasProgram("gdal_translate") && zvTestHasProgram("gdal_create");
}

TEST(NitfReadFailureTest, AFileCutShortWhileOpenNamesItselfAndTheCause) {
    if (!hasGdalTools()) {
        GTEST_SKIP() << "the GDAL tools are not installed";
    }
    ZVTestTempFolder folder;
    struct Case {
        const char* what;
        const char* options;
    };
    const Case cases[] = {
        {"one uncompressed block", ""},
        {"blocks", "-co BLOCKXSIZE=64 -co BLOCKYSIZE=64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.file("cut.ntf");
        ZVIRef<ZVIImageStageManager> manager;
        ZVIRef<ZVIImageStage> stage;
        ASSERT_NO_FATAL_FAILURE(openNitf(path, c.options, &manager, &stage));
        // Only the headers and the first rows stay.
        ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
        expectReadFailureWithCause(*stage, path, "unexpected end of file");
    }
}

// A segment reader opens its window again when another reader of the same
// file closed it; a file gone by then fails the read with the open's cause,
// not with a later seek's or the inner reader's, whichever reader reads it.
TEST(NitfReadFailureTest, AWindowThatCannotOpenAgainNamesTheFileAndTheCause) {
    if (!hasGdalTools()) {
        GTEST_SKIP() << "the GDAL tools are not installed";
    }
    ZVTestTempFolder folder;
    struct Case {
        const char* what;
        const char* options;
    };
    const Case cases[] = {
        {"one uncompressed block", ""},
        {"one JPEG block", "-co IC=C3"},
        {"blocks", "-co BLOCKXSIZE=64 -co BLOCKYSIZE=64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.file("gone.ntf");
        ZVIRef<ZVIImageStageManager> manager;
        ZVIRef<ZVIImageStage> stage;
        ASSERT_NO_FATAL_FAILURE(openNitf(path, c.options, &manager, &stage));
        auto* reader = dynamic_cast<Nitf::ImageReader*>(stage.get());
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(reader->getWindow()->close(), 0);
        ASSERT_EQ(::unlink(path.c_str()), 0);
        expectReadFailureWithCause(*stage, path, "No such file or directory");
    }
}

} // namespace
