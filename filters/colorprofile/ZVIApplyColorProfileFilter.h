// Converts the colour bands of an image from one ICC profile to another
// through Little CMS 2 (relative colorimetric intent, black-point
// compensation): one transform made at set-up, applied to every strip in one
// call. Bands beyond the colour bands (alpha, extra bands) pass unchanged.
// Samples are normalised to [0, 1] over the source's range and scaled back
// to the filter's range; integer outputs are rounded, float outputs are not.
//
//     ZVIRef<ZVIApplyColorProfileFilter> filter(ZVIApplyColorProfileFilter::create());
//     filter->initializeFromFiles(stage, inputIcc, outputIcc, true);
#pragma once

#include "core/ZVIImageFilter.h"
#include "core/ZVIPixel.h"
#include "core/ZVIPropertyMixins.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"

#include <memory>
#include <vector>

namespace Zenvarlabs {

using ZVIApplyColorProfileFilterProperties =
    ZVIOverridePixelProps<ZVIOverrideMetadata<ZVIImageFilter>>;

class ZVIApplyColorProfileFilter : public ZVIApplyColorProfileFilterProperties {
public:
    static ZVIApplyColorProfileFilter* create();

    // Takes ownership of both streams (also on failure). 3 for a missing
    // stream or one that holds no profile; 1 when lcms2 cannot make the
    // transform or a profile's colour space is not grey, RGB, CMY or CMYK.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source, ZVIOStreamInf* inputProfile,
                                      ZVIOStreamInf* outputProfile, bool embedOutputProfile);
    [[nodiscard]] ZVStatus initializeFromFiles(ZVIImageStage* source,
                                               const ZVFileSpec& inputProfile,
                                               const ZVFileSpec& outputProfile,
                                               bool embedOutputProfile);
    [[nodiscard]] ZVStatus initializeFromStreamAndFile(ZVIImageStage* source,
                                                       ZVIOStreamInf* inputProfile,
                                                       const ZVFileSpec& outputProfile,
                                                       bool embedOutputProfile);
    // The source's own "iccprofile" blob is the input profile; 3 without one.
    [[nodiscard]] ZVStatus initializeFromEmbeddedProfile(ZVIImageStage* source,
                                                         const ZVFileSpec& outputProfile,
                                                         bool embedOutputProfile);

    // "iccprofile": a new opened copy of the output profile stream when it is
    // embedded, else none; other names go to the source.
    [[nodiscard]] ZVStatus getMetadataStream(const char* name,
                                             ZVIOStreamInf** stream) const override;
    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;

protected:
    ZVIApplyColorProfileFilter() = default;
    ~ZVIApplyColorProfileFilter() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    // Normalised colour samples of count pixels in, scaled samples out.
    void transformPixels(const float* in, float* out, uint32_t count) const;
    double toOutput(float value) const;
    [[nodiscard]] ZVStatus transformPixel(const ZVIPixel& source,
                                          std::unique_ptr<ZVIPixel>* out) const;

    std::unique_ptr<ZVIOStreamInf> inputStream_;
    std::unique_ptr<ZVIOStreamInf> outputStream_;
    void* transform_ = nullptr;
    bool embed_ = false;
    uint32_t a_ = 0;
    uint32_t b_ = 0;
    // lcms2's float ink spaces (CMY, CMYK) run 0..100.
    float inScale_ = 1.0f;
    float outScale_ = 1.0f;
    double sourceMin_ = 0;
    double sourceMax_ = 1;
    double destMin_ = 0;
    double destMax_ = 1;
    bool integerOutput_ = true;
    std::unique_ptr<ZVIPixel> request_;
    bool colorRequested_ = false;
};

} // namespace Zenvarlabs
