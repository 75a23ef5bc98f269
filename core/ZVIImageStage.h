// An image that can be read. The consumer names a scene and the pixel
// properties it wants, the stage checks them, and the consumer then pulls the
// scene strip by strip into scene buffers of its own:
//
//     stage->setStripHeight(h);                 // optional, with the delegates
//     stage->beginRead(props, scene);
//     for (int32_t i = 0; i < stage->getNumStrips(); ++i) {
//         stage->getStripScene(&strip, i);
//         ... a buffer of strip's columns x rows with props ...
//         stage->readStrip(buffer, strip);
//     }
//     stage->endRead();                          // also after a failed readStrip
//
// The base runs the protocol (checks, strip bookkeeping, interrupt polling and
// progress, clean-up); subclasses implement the three decode operations and
// the property slots. A stage serves one read at a time on one thread.
#pragma once

#include "core/ZVIDelegates.h"
#include "core/ZVIImage.h"
#include "core/ZVIScene.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <optional>

namespace Zenvarlabs {

class ZVIInterleavedStrip;
class ZVIMaskSource;
class ZVISceneBuffer;

// Features a stage may offer (supportsFeature).
enum ZVIStageFeature : int32_t {
    // Magnifications that are not powers of two.
    ZVI_FEATURE_ANY_MAGNIFICATION = 1,
};

class ZVIImageStage : public ZVIImage {
public:
    // --- Delegates (not owned) ---
    virtual void setProgressDelegate(ZVIProgressDelegate* delegate) = 0;
    virtual ZVIProgressDelegate* getProgressDelegate() const = 0;
    virtual void setInterruptDelegate(ZVIInterruptDelegate* delegate) = 0;
    virtual ZVIInterruptDelegate* getInterruptDelegate() const = 0;

    // --- The read protocol ---
    // Validates the scene and the requested properties, ends a read that was
    // not ended, fixes the strip height and count, begins decoding, then
    // polls the interrupt delegate and reports 0.0.
    [[nodiscard]] virtual ZVStatus beginRead(const ZVIPixel& props, const ZVIScene& scene);
    // Decodes the strip into the buffer (at least the strip's columns x rows,
    // with properties that map onto the stage's), then polls and reports the
    // strip's top edge as the progress. A failure leaves the read in progress
    // until endRead.
    [[nodiscard]] virtual ZVStatus readStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene);
    // Ends decoding, polls and reports 1.0; the stage is idle afterwards
    // whatever the result. 4 when no read is in progress.
    [[nodiscard]] virtual ZVStatus endRead();

    // Rows per strip for the next read; 0 is refused with 3.
    virtual uint32_t getStripHeight() const = 0;
    [[nodiscard]] virtual ZVStatus setStripHeight(uint32_t rows) = 0;
    // Estimated size of the decoded scene in KiB.
    virtual int64_t getSceneSizeKB(const ZVIScene& scene) const = 0;
    // True when the scene clipped to the stage's source is not empty; *out is
    // that clipped scene.
    virtual bool mapSceneToSource(const ZVIScene& scene, ZVIScene* out) const = 0;

    // --- Property setters (take effect at the next read) ---
    [[nodiscard]] virtual ZVStatus setBackgroundPixel(const ZVIPixel* pixel) = 0;
    [[nodiscard]] virtual ZVStatus setNoDataPixel(const ZVIPixel* pixel) = 0;
    [[nodiscard]] virtual ZVStatus setGeoCoord(const ZVIGeoCoord& geoCoord) = 0;
    [[nodiscard]] virtual ZVStatus setDynamicRange(const ZVIPixel& minimum,
                                                   const ZVIPixel& maximum) = 0;
    // 0 leaves the precision unchanged.
    [[nodiscard]] virtual ZVStatus setPrecision(uint8_t bits) = 0;
    [[nodiscard]] virtual ZVStatus setPixelLookupTable(const ZVIPixelLookupTable* table) = 0;
    [[nodiscard]] virtual ZVStatus setMetadata(const ZVIMetadataDatabase* database) = 0;
    [[nodiscard]] virtual ZVStatus setColorSpace(ZVIColorSpace colorSpace) = 0;

    // The provider of the valid pixels, or null (not retained for the caller).
    virtual ZVIMaskSource* getMaskSource() const = 0;
    virtual bool supportsFeature(int32_t feature) const = 0;

    // --- Built on the slots ---
    // The whole scene into one buffer (at least the scene's size) in one call;
    // the strip height is restored afterwards on every path.
    [[nodiscard]] ZVStatus read(const ZVIScene& scene, ZVISceneBuffer& buffer);
    // The scene checks of beginRead, in order: values (50013), magnification
    // (50015), position (50014), dimensions at the magnification, extent
    // (50014), band mapping (50018, 50016).
    [[nodiscard]] ZVStatus validateScene(const ZVIPixel& props, const ZVIScene& scene) const;
    // validateScene with the buffer's properties, then 50027 for a buffer
    // smaller than the scene.
    [[nodiscard]] ZVStatus validateSceneAndBuffer(const ZVISceneBuffer& buffer,
                                                  const ZVIScene& scene) const;

    // The power-of-two magnification at which the smaller side of the image
    // is about `size` pixels (zvMagnificationForSize of its dimensions).
    double getMagnificationForSize(double size) const;

    bool isReading() const { return readState_.has_value(); }
    // Strips of the read in progress; 0 when idle.
    [[nodiscard]] int32_t getNumStrips() const;
    // Strip i of the read in progress: every strip but the last has the strip
    // height in rows, the last ends at the scene's bottom edge. 4 when idle,
    // 3 for an index outside 0 .. getNumStrips() - 1.
    [[nodiscard]] ZVStatus getStripScene(ZVIScene* out, int32_t index) const;
    // The scene of the read in progress, or (0, 0, 0, 0) at -1.0 when idle.
    const ZVIScene& getCurrentScene() const;
    // Interrupt delegate, then the progress: the strip's top edge as a
    // fraction of the read scene, or 1.0 / 0.0 by the done flag without one.
    [[nodiscard]] ZVStatus pollAndReportProgress(const ZVIScene* stripScene, bool done);

    // Fill the buffer's upper-left window of the scene's size (clipped to the
    // buffer) with the background pixel, else the no-data pixel, else the
    // minimum of every band.
    [[nodiscard]] ZVStatus fillWithBackground(const ZVIScene& scene, ZVISceneBuffer& buffer) const;
    [[nodiscard]] ZVStatus fillWithPixel(const ZVIScene& scene, ZVISceneBuffer& buffer,
                                         const ZVIPixel& pixel) const;

protected:
    ZVIImageStage() = default;
    // A read still in progress is dropped without endDecode: the subclass
    // parts are gone by then.
    ~ZVIImageStage() override;

    // Prepare decoding of the scene in the requested properties.
    [[nodiscard]] virtual ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) = 0;
    // Put the pixels of the strip scene into the buffer's upper-left corner.
    [[nodiscard]] virtual ZVStatus decodeStrip(ZVISceneBuffer& buffer,
                                               const ZVIScene& stripScene) = 0;
    // Finish decoding and free the decoding resources.
    [[nodiscard]] virtual ZVStatus endDecode() = 0;

public:
    // --- Optional: strips delivered pixel-interleaved ---
    // Declared after the decode slots, so that every slot above keeps its
    // place.
    // Whether a read of the scene in the properties can deliver its strips
    // through readStripInterleaved, sample b of every pixel holding band b of
    // the properties. False here and in every filter: a strip that passes a
    // filter travels band-planar. A stage that says yes serves both forms.
    virtual bool canReadInterleaved(const ZVIPixel& props, const ZVIScene& scene) const;
    // readStrip into a pixel-interleaved strip, for a read begun with
    // properties and a scene for which canReadInterleaved said yes: decodes
    // the strip scene into the strip's upper-left corner, then polls and
    // reports progress as readStrip does. 4 when idle, 50027 for a strip
    // smaller than the strip scene, 9 from a stage that does not offer it.
    [[nodiscard]] virtual ZVStatus readStripInterleaved(ZVIInterleavedStrip& strip,
                                                        const ZVIScene& stripScene);

protected:
    // decodeStrip into a pixel-interleaved strip; every sample of the strip
    // scene's pixels must be written. 9 unless the stage offers it.
    [[nodiscard]] virtual ZVStatus decodeStripInterleaved(ZVIInterleavedStrip& strip,
                                                          const ZVIScene& stripScene);

private:
    struct ReadState {
        ZVIScene scene;
        int32_t stripHeight = 0;
        int32_t stripCount = 0;
    };

    // endDecode of a read that is being dropped, its status ignored.
    void abandonRead();
    // readStrip around decode () for a target of either form: the checks,
    // then the polling.
    template <typename Target, typename Decode>
    [[nodiscard]] ZVStatus readOneStrip(const Target& target, const ZVIScene& stripScene,
                                        Decode&& decode);

    std::optional<ReadState> readState_;
};

} // namespace Zenvarlabs
