// Base of every stage that produces pixels from a source of its own (the
// format readers). Every image property lives in the property mix-ins, so a
// concrete reader fills them in its initialize (setDimensions, setPixelProps,
// setMagnification, ...) and implements beginDecode, decodeStrip, endDecode
// and getInputName.
//
// A reader whose decoder cannot deliver any subset and order of its bands
// passes false to the constructor: it then always decodes all of its bands,
// and readStrip copies the requested bands into the caller's buffer through a
// strip buffer of its own that lives for the whole read.
//
// Failures of beginRead, readStrip and endRead name the reader's input as the
// source in the thread's status record.
#pragma once

#include "core/ZVIImageStage.h"
#include "core/ZVIPropertyMixins.h"

#include <memory>

namespace Zenvarlabs {

class ZVIStripMemory;

// The property levels of a reader, innermost (directly over the stage) last.
using ZVIImageReaderProperties = ZVIOverrideDimensions<ZVIOverridePixelProps<ZVIOverrideGeoCoord<
    ZVIOverrideMagnification<ZVIOverrideIsSelective<ZVIOverrideStripHeight<ZVIOverrideDelegates<
        ZVIOverridePixelLookupTables<ZVIOverrideMetadata<ZVIImageStage>>>>>>>>>;

class ZVIImageReader : public ZVIImageReaderProperties {
public:
    // 50015 outside the stored magnification range, else the ceilings of the
    // scaled dimensions (50115 beyond int32).
    [[nodiscard]] ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                                        int32_t* height) const override;
    // SCALED for a magnification other than 1.0 inside the range, CROPPED for
    // a scene smaller than the image at its magnification.
    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;

    // The protocol with the band mapping of readers that decode all bands,
    // and the input name on failures.
    [[nodiscard]] ZVStatus beginRead(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus readStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus readStripInterleaved(ZVIInterleavedStrip& strip,
                                                const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endRead() override;

    // columns x rows x bytes per pixel without alpha, in KiB (truncated).
    int64_t getSceneSizeKB(const ZVIScene& scene) const override;
    // The scene clipped to the image (a navigator's clipToImage).
    bool mapSceneToSource(const ZVIScene& scene, ZVIScene* out) const override;
    ZVIMaskSource* getMaskSource() const override { return nullptr; }
    bool supportsFeature(int32_t) const override { return false; }

    // The file path or stream identifier named in failure messages.
    virtual const char* getInputName() const = 0;

    bool decodesBandSubsets() const { return decodesBandSubsets_; }
    // True when the requested properties differ from the reader's own in band
    // count, or some band i does not carry band index i.
    bool needsBandRemap(const ZVIPixel& props) const;

protected:
    explicit ZVIImageReader(bool decodesBandSubsets);
    ~ZVIImageReader() override;

private:
    // Decodes all bands into the reader's strip buffer and copies the
    // requested ones into the caller's buffer.
    [[nodiscard]] ZVStatus readRemappedStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene);
    [[nodiscard]] ZVStatus namingInput(ZVStatus status) const;

    bool decodesBandSubsets_;
    // The all-band strip memory of a remapped read, kept for the whole read.
    std::unique_ptr<ZVIStripMemory> remapMemory_;
};

} // namespace Zenvarlabs
