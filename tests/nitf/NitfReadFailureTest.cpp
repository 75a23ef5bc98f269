// A NITF file cut short after it was opened: the read fails, and the
// message names the file and the cause, whichever segment reader reads it.
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIImageStageManager.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

using namespace Zenvarlabs;

namespace {

TEST(NitfReadFailureTest, AFileCutShortWhileOpenNamesItselfAndTheCause) {
    if (!zvTestHasProgram("gdal_translate") || !zvTestHasProgram("gdal_create")) {
        GTEST_SKIP() << "the GDAL tools are not installed";
    }
    ZVTestTempFolder folder;
    const std::string source = folder.file("source.tif");
    std::string output;
    ASSERT_EQ(0, zvTestRun("gdal_create -q -of GTiff -outsize 256 256 -bands 1 -burn 5 " +
                               zvTestQuote(source),
                           &output))
        << output;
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
        ASSERT_EQ(0, zvTestRun(std::string("gdal_translate -q -of NITF ") + c.options + " " +
                                   zvTestQuote(source) + " " + zvTestQuote(path),
                               &output))
            << output;
        ZVIImageStage* opened = nullptr;
        ZVIImageStageManager* openedManager = nullptr;
        ASSERT_EQ(0, createImageReader(ZVFileSpec(path.c_str(), ZVFileSpec::kNative),
                                       ZVI_FORMAT_NITF, false, &opened, &openedManager));
        ZVIRef<ZVIImageStageManager> manager(openedManager);
        ZVIRef<ZVIImageStage> stage(opened);
        // Only the headers and the first rows stay.
        ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
        ZVISceneBuffer buffer(stage->getPixelProps(), 256, 256, nullptr);
        const ZVStatus status = zvTestReadStrips(*stage, stage->getPixelProps(),
                                                 ZVIScene(0, 0, 256, 256, 1.0), &buffer);
        ASSERT_NE(status, 0);
        const std::string message = zvStatusMessage(status);
        EXPECT_NE(message.find("(" + path + ": unexpected end of file)"), std::string::npos)
            << message;
    }
}

} // namespace
