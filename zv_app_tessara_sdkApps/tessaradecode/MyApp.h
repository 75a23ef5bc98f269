// The tessaradecode application: decodes a scene of an input image into an
// output file, through the filters its options ask for (watermark, dynamic
// range, band selection, embedding when the scene leaves the image).
#pragma once

#include <cstdint>
#include <memory>

#include "core/ZVIImageStageManager.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "support/ZVFileSpec.h"
#include "zv_app_tessara_sdkApps/TessaraAppHelper2.h"

namespace Zenvarlabs {

class TessaraPasswordDelegate;
class ZVIImageStage;
class ZVIImageWriter;

class MyApp : public TessaraAppHelper2 {
public:
    enum CoordSpace : int32_t { kCoordImage = 1, kCoordGeo = 2, kCoordResrel = 3 };
    enum SceneMode : int32_t {
        kSceneCenterAndSize = 1,
        kSceneCorners = 2,
        kSceneUpperLeftAndSize = 3,
        kSceneWholeImage = 4,
    };
    // Raw band layouts of BBB output.
    enum RawLayout : int32_t { kLayoutBIP = 1, kLayoutBSQ = 2, kLayoutBIL = 3 };

    MyApp();
    ~MyApp() override;

    void addOptions(ZVCmdLine& cmdLine) override;
    [[nodiscard]] ZVStatus processOptions(ZVCmdLine& cmdLine) override;
    [[nodiscard]] ZVStatus run() override;
    [[nodiscard]] ZVStatus afterOpen(ZVIImageStage** stage, ZVIImageStageManager* manager) override;

    [[nodiscard]] int32_t getCoordSpace() const { return coordSpace_; }
    [[nodiscard]] int32_t getSceneMode() const { return sceneMode_; }
    [[nodiscard]] int32_t getScale() const { return scale_; }
    [[nodiscard]] int32_t getOutputKind() const { return outputKind_; }

protected:
    // The image, the world file -wf asks for and a BBB output's header as
    // written, the watermark and its side files as read.
    [[nodiscard]] ZVStatus listRunFiles(ZVRunFiles& files) override;

private:
    [[nodiscard]] ZVStatus processSceneOptions(ZVCmdLine& cmdLine);
    // Usage errors for numbers the run could not use (after the scene's
    // coordinate space is known).
    void checkSceneValueRanges(ZVCmdLine& cmdLine) const;
    void checkWriterValueRanges(ZVCmdLine& cmdLine) const;
    // A usage error for an output that needs a side file where none can
    // stand (a device, a descriptor's name).
    void refuseSideFilesBesideDevice(ZVCmdLine& cmdLine) const;
    [[nodiscard]] ZVStatus supplyPassword(ZVIImageStage* stage);
    [[nodiscard]] ZVStatus addWatermark(ZVIRef<ZVIImageStage>& stage);
    [[nodiscard]] ZVStatus addDynamicRange(ZVIRef<ZVIImageStage>& stage);
    [[nodiscard]] ZVStatus addBandSelection(ZVIRef<ZVIImageStage>& stage);
    [[nodiscard]] ZVStatus computeScene(ZVIRef<ZVIImageStage>& stage, ZVIScene* scene);
    [[nodiscard]] ZVStatus testBlockOrder(ZVIImageStage* stage, uint32_t blockSize,
                                          const ZVIScene& scene);
    [[nodiscard]] ZVStatus testRowOrder(ZVIImageStage* stage, uint32_t stripHeight,
                                        const ZVIScene& scene);
    [[nodiscard]] ZVStatus createWriter(ZVIImageStage* stage,
                                        std::unique_ptr<ZVIImageWriter>* writer);
    [[nodiscard]] ZVStatus writeScene(ZVIImageStage* stage, const ZVIImageStage* described,
                                      const ZVIScene& scene);
    // A GeoTIFF output that cannot hold all the source declares (its
    // coordinate system, a vertical part or height included; no-data values
    // that differ from band to band) is written all the same, with a warning
    // that names what it leaves out.
    void warnOfWhatIsNotWritten(const ZVIImageWriter& writer);
    [[nodiscard]] int32_t getRawLayout();
    bool isPlainTiff();
    // The input's size and coordinates, then the scene's, as the writer
    // places it on the stage written.
    void printInfo(const ZVIImageStage* input, const ZVIImageStage* written, const ZVIScene& scene);

    int32_t coordSpace_ = kCoordImage;
    int32_t sceneMode_ = kSceneWholeImage;
    int8_t scale_ = 0;
    double centerX_ = 0.0;
    double centerY_ = 0.0;
    double width_ = 0.0;
    double height_ = 0.0;
    double upperLeftX_ = 0.0;
    double upperLeftY_ = 0.0;
    double lowerRightX_ = 0.0;
    double lowerRightY_ = 0.0;
    ZVFileSpec outputFile_;
    int32_t outputKind_ = 0;
    // The watermark's stage may come from a manager that must outlive it.
    ZVIRef<ZVIImageStageManager> watermarkManager_;
    // Asked for the password of a locked Tessara input; lives as long as the
    // application, since the process's password provider points at it.
    std::unique_ptr<TessaraPasswordDelegate> passwordDelegate_;
};

} // namespace Zenvarlabs
