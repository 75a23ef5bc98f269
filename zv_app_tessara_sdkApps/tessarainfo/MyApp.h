// The tessarainfo application: opens one image and prints a report on it (the
// basic image block, the georeferencing, the section of the input's format
// family and the listings its switches ask for), and on request writes a
// world file, the .aux/.aux.xml side files or a JP2 profile.
//
// Every report line goes through message (stdout unless quiet, and the log
// file); numbers are printed in the C locale.
#pragma once

#include <cstdint>
#include <cstdio>

#include "zv_app_tessara_sdkApps/TessaraAppHelper2.h"

namespace Zenvarlabs {

class Jpeg2000ReaderManager;
class ZVIImage;
class ZVIImageStage;
class ZVIImageStageManager;
class ZVIMetadataDatabase;
class ZVIOStreamInf;
class ZVIPixel;

namespace Nitf {
class ImageReader;
}

class MyApp : public TessaraAppHelper2 {
public:
    MyApp();
    ~MyApp() override;

    void addOptions(ZVCmdLine& cmdLine) override;
    // A profile (-genProfile) asked of an input that is not a JPEG 2000 file
    // is a usage error: there is none to write.
    [[nodiscard]] ZVStatus processOptions(ZVCmdLine& cmdLine) override;
    [[nodiscard]] ZVStatus run() override;
    // The colours become the stage's background and no-data pixels when it is
    // opened; the image is never embedded.
    [[nodiscard]] ZVStatus afterOpen(ZVIImageStage** stage, ZVIImageStageManager* manager) override;

    // Report pieces, public for the tests.
    void printByteSize(int64_t count);
    void printPixel(const ZVIPixel& pixel);
    [[nodiscard]] ZVStatus dumpImageMetadata(FILE* file, const ZVIImage& image,
                                             const ZVIMetadataDatabase& database);
    void printAoiInfo(const ZVIImage& image);

protected:
    // The profile as written; the world file and .aux files beside the input
    // as the input's side files written on purpose.
    [[nodiscard]] ZVStatus listRunFiles(ZVRunFiles& files) override;

private:
    // -wf and -aux write the image's georeferencing beside the input. An
    // image without any of its own (its coordinates made up) would replace
    // a side file the run was told to ignore (-ignorewf, -ignoreaux) with
    // made-up ones: 50833 naming the first such file that is there, before
    // anything is written.
    [[nodiscard]] ZVStatus refuseReplacingIgnoredSideFiles(const ZVIImage& image);
    [[nodiscard]] ZVStatus report(ZVIImageStage* stage, ZVIImageStageManager* manager);
    [[nodiscard]] ZVStatus printBasicInfo(ZVIImageStage* stage, ZVIImageStageManager* manager);
    void printBandCompressionRatios(ZVIImageStage* stage);
    void printGeoInfo(const ZVIImage& image);
    void printTessaraInfo(ZVIImageStage* stage);
    void printJp2Info(ZVIImageStage* stage);
    [[nodiscard]] ZVStatus printNitfInfo();
    void printNitfImageSegment(Nitf::ImageReader* reader);
    [[nodiscard]] ZVStatus dumpMetadataRecords(ZVIOStreamInf* out,
                                               const ZVIMetadataDatabase& database);
    [[nodiscard]] ZVStatus printMetadata(const ZVIImage& image, ZVIImageStageManager* manager);
    void printEpsgCheck(const ZVIImage& image);
    void printTiles(ZVIImageStage* stage);
    [[nodiscard]] ZVStatus writeWorldFile(const ZVIImage& image);
    [[nodiscard]] ZVStatus writeAuxFiles(ZVIImageStage* stage);
    [[nodiscard]] ZVStatus writeProfile(ZVIImageStage* stage);
    [[nodiscard]] ZVStatus printLevelDimensions(const ZVIImage& image);
    [[nodiscard]] ZVStatus printWkt(const ZVIImage& image);
    [[nodiscard]] ZVStatus printStatistics(ZVIImageStage* stage);
    // The JPEG 2000 manager of a JP2 input with GMLJP2 boxes; null otherwise.
    Jpeg2000ReaderManager* gmlManager(ZVIImageStageManager* manager) const;
    void printGmlRootInstance(ZVIImageStageManager* manager);
    void printGmlBoxes(ZVIImageStageManager* manager);
    void gmlText(const char* text);

    // The same text to the console (unless quiet) and the log; for text that
    // comes from the file, whose control bytes are neutralised first.
    void fileText(const char* text);
};

} // namespace Zenvarlabs
