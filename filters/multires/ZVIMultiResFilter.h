// Makes any stage readable at any magnification inside a wide range, and
// optionally at a fixed scale relative to its source. Each read picks the
// source level nearest above the request (a biased power-of-two rule), reads
// the source rows it needs and resamples them onto the requested grid with
// nearest, bilinear or bicubic kernels. A request the source delivers as it
// is passes straight through.
//
//     ZVIRef<ZVIMultiResFilter> filter(ZVIMultiResFilter::create());
//     filter->initialize(reader);                    // scale 1
//     filter->setResamplerKind(ZVI_RESAMPLER_BILINEAR);
//     filter->read(ZVIScene(0, 0, w, h, 0.3), buffer);
//
// While streaming, the filter holds two source strips, each as tall as the
// source rows under one output row plus the kernel's support (at least its
// own strip height), whatever the size of the scene.
#pragma once

#include "core/ZVIImageFilter.h"
#include "core/ZVIPropertyMixins.h"
#include "core/ZVISceneBuffer.h"
#include "filters/multires/ZVIMultiResPlan.h"
#include "filters/resample/ZVIResampler.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class ZVIMultiResFilter
    : public ZVIOverrideDimensions<
          ZVIOverrideGeoCoord<ZVIOverrideMagnification<ZVIOverrideStripHeight<ZVIImageFilter>>>> {
public:
    // log2(4/3): a source level p serves every request in (2p/3, 4p/3].
    static constexpr double kDefaultLevelBias = 0.4150374992788438;
    // The default range reaches down to where the smaller side is this many
    // pixels, and up to this magnification.
    static constexpr double kMinimumSideForRange = 32.0;
    static constexpr double kMaximumMagnification = 512.0;

    // Scales unset, centred resampling, no resampler yet; null when out of
    // memory.
    static ZVIMultiResFilter* create();

    // Output pixels per source pixel at full resolution, per axis; before
    // initialize, which otherwise takes its scale argument for both.
    void setScale(double xScale, double yScale);
    // Pixel-centre alignment of the kernels; 4 once initialize made the
    // resampler.
    [[nodiscard]] ZVStatus setCenteredResampling(bool centred);

    // Takes the source's strip height, the scale (unless setScale gave one),
    // the scaled size and coordinates, the magnification range of the source
    // widened to the two bounds, and a nearest-neighbour resampler. 50203 when
    // no resampler serves the source's data type.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source, double scale, double minimumBound,
                                      double maximumBound);
    // Scale 1, from where the smaller side is 32 pixels up to 512.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source);
    // Scale 2^-levels, same bounds.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source, int32_t levels);

    // After initialize.
    void setLevelBias(double bias) { levelBias_ = bias; }
    // A new kernel for the source's data type (ZVIResamplerKind); 50203 when
    // none can be made (the old one is gone then).
    [[nodiscard]] ZVStatus setResamplerKind(int32_t kind);

    double getXScale() const { return xScale_; }
    double getYScale() const { return yScale_; }
    double getLevelBias() const { return levelBias_; }
    // How the current or last read was carried out.
    ZVIMultiResReadMode getReadMode() const { return mode_; }
    // The largest number of bytes of source strips held at once during the
    // current or last read.
    uint64_t getPeakStripBytes() const { return peakStripBytes_; }

    // --- Image and stage queries of the resampled image ---
    [[nodiscard]] ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                                        int32_t* height) const override;
    // The source's flags plus SCALED unless the scene passes through at full
    // resolution.
    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;
    int64_t getSceneSizeKB(const ZVIScene& scene) const override;
    bool mapSceneToSource(const ZVIScene& scene, ZVIScene* out) const override;
    bool supportsFeature(int32_t feature) const override;

protected:
    ZVIMultiResFilter();
    ~ZVIMultiResFilter() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    // One source strip and the buffer holding it.
    struct SourceStrip {
        ZVIScene scene;
        ZVISceneBuffer buffer;
        int32_t firstRow = 0;
        int32_t rows = 0;
        [[nodiscard]] int32_t lastRow() const { return firstRow + rows - 1; }
    };

    bool plan(const ZVIScene& scene, ZVIMultiResPlan* plan) const;
    // The window of source pixels every output pixel of the scene samples.
    ZVIPixelRect samplingWindow(int32_t cols, int32_t rows) const;
    [[nodiscard]] ZVStatus beginSourceStrips(const ZVIPixel& props);
    [[nodiscard]] ZVStatus beginRowByRow();
    // The source's next strip into the holder, reusing its buffer.
    [[nodiscard]] ZVStatus readNextSourceStrip(SourceStrip* strip);
    [[nodiscard]] ZVStatus allocateStrip(SourceStrip* strip, const ZVIScene& scene, uint32_t rows);
    void freeStrips();
    void noteHeldBytes();
    // Brings the source rows under output row `row` (of the read) into the
    // two strips.
    [[nodiscard]] ZVStatus advanceTo(int64_t row);

    [[nodiscard]] ZVStatus decodeStreaming(ZVISceneBuffer& buffer, int32_t cols, int32_t rows);
    [[nodiscard]] ZVStatus decodeOneStrip(ZVISceneBuffer& buffer, int32_t cols, int32_t rows);
    [[nodiscard]] ZVStatus decodeRowByRow(ZVISceneBuffer& buffer, int32_t cols, int32_t rows);

    double xScale_ = 0.0;
    double yScale_ = 0.0;
    double levelBias_ = kDefaultLevelBias;
    bool centred_ = true;
    std::unique_ptr<ZVIResampler> resampler_;

    // State of one read.
    ZVIMultiResReadMode mode_ = ZVI_MULTIRES_MODE_NONE;
    ZVIMultiResPlan plan_;
    ZVIMultiResAxis xAxis_;
    ZVIMultiResAxis yAxis_;
    ZVIPixelRect window_;
    ZVIPixel readProps_;
    bool sourceReading_ = false;
    int32_t sourceStripsRead_ = 0;
    int32_t sourceStripCount_ = 0;
    int64_t outputRowsDone_ = 0;
    std::unique_ptr<SourceStrip> current_;
    std::unique_ptr<SourceStrip> next_;
    uint64_t peakStripBytes_ = 0;
};

// Puts a multi-resolution filter over the stage in the slot when the stage
// cannot deliver the magnification itself (outside its range, or not a power
// of two without support for any magnification); the caller's reference then
// belongs to the filter. 0 and nothing changed when the stage can; on failure
// the slot is untouched (8 out of memory, 50203 no resampler for the kind).
[[nodiscard]] ZVStatus zvWrapInMultiResFilter(ZVIImageStage** stage, double magnification,
                                              int32_t kind);
[[nodiscard]] ZVStatus zvWrapInMultiResFilter(ZVIImageStage** stage, const ZVIScene& scene,
                                              int32_t kind);

} // namespace Zenvarlabs
