// A filter that places its source at an offset on a canvas of a size of its
// own. Canvas pixels the source does not cover show the background pixel;
// source pixels that hold no data (no-data value, transparent alpha, outside
// the source's mask) can be merged so that what lies under them shows through.
// A canvas larger than the source embeds it in a margin; a negative offset or
// a smaller canvas cuts a window out of it (ZVICropFilter).
//
//     ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
//     canvas->initialize(source, 1000, 800, 100.0, 50.0, &background, nullptr, 0);
//     ... read canvas like any stage ...
//
// The source is read strip by strip in step with the canvas at every
// magnification the source supports; canvas and source share one strip height.
#pragma once

#include "core/ZVIImageFilter.h"
#include "core/ZVIPropertyMixins.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class ZVIImageStage;

// What initialize's alpha mode asks for.
enum ZVIEmbedAlphaMode : int32_t {
    ZVI_EMBED_ALPHA_NONE = 0,
    // A last alpha band, 0 (transparent) where the background shows.
    ZVI_EMBED_ALPHA_ADD = 1,
    // The same, and opaque (type maximum) wherever the source lies.
    ZVI_EMBED_ALPHA_ADD_OPAQUE_SOURCE = 2,
};

using ZVIEmbeddedImageProperties =
    ZVIOverrideDimensions<ZVIOverridePixelProps<ZVIOverrideGeoCoord<ZVIImageFilter>>>;

class ZVIEmbeddedImage : public ZVIEmbeddedImageProperties {
public:
    static constexpr double kDefaultTolerance = 16.0;

    // A filter with no source yet (count 1); null when out of memory.
    static ZVIEmbeddedImage* create();

    // Retains the source and lays it at (xOffset, yOffset), full-resolution
    // canvas pixels, on a canvas of width x height. A background or no-data
    // pixel given must match the source's layout (50018, 50017, 50016); without
    // one the source's is taken. A non-zero alpha mode over a source without
    // alpha adds a last alpha band to the canvas. Geographic coordinates are
    // the source's moved to the canvas origin. On failure the caller releases
    // the filter.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source, uint32_t width, uint32_t height,
                                      double xOffset, double yOffset, const ZVIPixel* background,
                                      const ZVIPixel* noData, int32_t alphaMode);

    // Merge mode (ZVI_MERGE_EXACT, ZVI_MERGE_TOLERANT, ZVI_MERGE_COPY_ALL) and
    // tolerance, stored unchecked; an invalid mode fails the first read that
    // merges. 0.
    [[nodiscard]] ZVStatus setNoDataMergeMode(int32_t mode, double tolerance);
    // On after initialize; callers that lay the source over what the strip
    // buffer already holds turn it off. 0.
    [[nodiscard]] ZVStatus setFillBackground(bool fill);

    [[nodiscard]] int32_t getNoDataMergeMode() const { return mergeMode_; }
    bool getFillBackground() const { return fillBackground_; }
    double getNoDataTolerance() const { return tolerance_; }
    double getXOffset() const { return xOffset_; }
    double getYOffset() const { return yOffset_; }
    [[nodiscard]] int32_t getAlphaMode() const { return alphaMode_; }

    // Where the source's upper-left pixel lies on the canvas at a
    // magnification: nearest(magnification x offset).
    [[nodiscard]] int32_t getColOffsetAtMag(double magnification) const;
    [[nodiscard]] int32_t getRowOffsetAtMag(double magnification) const;

    // The part of the source a canvas scene covers, in source pixels at the
    // scene's magnification; false when it covers none of it.
    bool mapToSourceScene(const ZVIScene& canvasScene, ZVIScene* sourceScene) const;

    // --- Image and stage slots of the canvas ---
    [[nodiscard]] ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                                        int32_t* height) const override;
    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;
    int64_t getSceneSizeKB(const ZVIScene& scene) const override;
    bool mapSceneToSource(const ZVIScene& scene, ZVIScene* out) const override;

protected:
    ZVIEmbeddedImage();
    ~ZVIEmbeddedImage() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    // The canvas properties, background, no-data and range pixels from the
    // source's, extended by an alpha band when the alpha mode asks for one.
    [[nodiscard]] ZVStatus storePixelProperties(const ZVIImageStage& source,
                                                const ZVIPixel* background, const ZVIPixel* noData);
    [[nodiscard]] ZVStatus storeGeoCoord(const ZVIImageStage& source);
    // The band layout the source is read in when its strips must be merged;
    // none when they can go straight into the caller's buffer.
    [[nodiscard]] ZVStatus buildReadProps(const ZVIPixel& requested);
    [[nodiscard]] ZVStatus beginSourceRead(const ZVIPixel& props, const ZVIScene& scene);
    [[nodiscard]] ZVStatus endSourceRead();
    // Reads the source part T of a strip into the window of the buffer.
    [[nodiscard]] ZVStatus placeSourcePart(ZVISceneBuffer& window, const ZVIPixel& readProps,
                                           const ZVIScene& sourcePart);
    [[nodiscard]] ZVStatus markSourceOpaque(ZVISceneBuffer& window) const;

    double xOffset_ = 0.0;
    double yOffset_ = 0.0;
    ZVIScene readScene_;
    ZVIScene sourceScene_;
    bool overlap_ = false;
    // Strips of the read (counted from 0) that hold source rows.
    int64_t firstSourceStrip_ = 0;
    int64_t lastSourceStrip_ = 0;
    bool sourceReading_ = false;
    bool fillBackground_ = false;
    int32_t mergeMode_ = 0;
    double tolerance_ = kDefaultTolerance;
    int32_t alphaMode_ = ZVI_EMBED_ALPHA_NONE;
    std::unique_ptr<ZVIPixel> readProps_;
};

// A window (x, y, width, height) of the source: an embedded image over a
// canvas of width x height with the source at (-x, -y). Parts of the window
// outside the source show the source's background pixel, else its no-data
// pixel, else band minima.
class ZVICropFilter : public ZVIEmbeddedImage {
public:
    static ZVICropFilter* create();

    // 50003 for a width or height below 1.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source, int32_t x, int32_t y, int32_t width,
                                      int32_t height);

protected:
    ZVICropFilter() = default;
    ~ZVICropFilter() override;
};

// Embeds the stage in a canvas just large enough to hold a scene that leaves
// it, with the given background (else the stage's). Nothing happens when the
// scene lies inside the stage. On success the caller's reference passes to
// the new embedded image, which replaces *stage, and *scene is moved into the
// canvas's coordinates; on failure both are unchanged.
[[nodiscard]] ZVStatus zvEmbedToCoverScene(ZVIImageStage** stage, ZVIScene* scene,
                                           const ZVIPixel* background);

} // namespace Zenvarlabs
