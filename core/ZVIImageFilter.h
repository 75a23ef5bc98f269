// Base of every stage that reads from another stage (the previous stage) and
// delivers a transformed image. By default it is transparent: every query goes
// to the previous stage and its decode operations run the read protocol on the
// previous stage with the same properties and scenes. A concrete filter
// overrides what it changes, often through the property mix-ins stacked over
// this class.
//
// The filter retains the previous stage, so releasing the last stage of a
// chain releases the whole chain back to the reader. A filter without a
// previous stage answers empty values.
#pragma once

#include "core/ZVIImageStage.h"
#include "core/ZVIRef.h"

namespace Zenvarlabs {

class ZVIImageFilter : public ZVIImageStage {
public:
    // Retains and stores the stage (null is allowed); the first step of every
    // filter's initialize, on a filter that holds no stage yet. 0.
    [[nodiscard]] ZVStatus init(ZVIImageStage* previous);
    // Not retained for the caller.
    ZVIImageStage* getPreviousStage() const { return previous_.get(); }
    // Releases the held stage and retains the new one; nothing when it is the
    // stage already held.
    void replacePreviousStage(ZVIImageStage* previous);
    void releasePreviousStage();

    // --- Forwarded image queries ---
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
    [[nodiscard]] ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                                        int32_t* height) const override;
    const ZVIPixel& getPixelProps() const override;
    const ZVIPixel* getBackgroundPixel() const override;
    const ZVIPixel* getNoDataPixel() const override;
    const ZVIPixelLookupTable* getPixelLookupTable() const override;
    const ZVIPixel* getMinDynamicRange() const override;
    const ZVIPixel* getMaxDynamicRange() const override;
    const ZVIGeoCoord* getGeoCoord() const override;
    bool isGeoCoordGenerated() const override;
    const ZVIMetadataDatabase* getMetadata() const override;
    double getMinMagnification() const override;
    double getMaxMagnification() const override;
    bool isSelective() const override;
    // The previous stage's flags with UNKNOWN added.
    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;
    [[nodiscard]] ZVStatus getMetadataStream(const char* name,
                                             ZVIOStreamInf** stream) const override;

    // --- Forwarded stage slots ---
    void setProgressDelegate(ZVIProgressDelegate* delegate) override;
    ZVIProgressDelegate* getProgressDelegate() const override;
    void setInterruptDelegate(ZVIInterruptDelegate* delegate) override;
    ZVIInterruptDelegate* getInterruptDelegate() const override;
    uint32_t getStripHeight() const override;
    [[nodiscard]] ZVStatus setStripHeight(uint32_t rows) override;
    int64_t getSceneSizeKB(const ZVIScene& scene) const override;
    bool mapSceneToSource(const ZVIScene& scene, ZVIScene* out) const override;
    [[nodiscard]] ZVStatus setBackgroundPixel(const ZVIPixel* pixel) override;
    [[nodiscard]] ZVStatus setNoDataPixel(const ZVIPixel* pixel) override;
    [[nodiscard]] ZVStatus setGeoCoord(const ZVIGeoCoord& geoCoord) override;
    [[nodiscard]] ZVStatus setDynamicRange(const ZVIPixel& minimum,
                                           const ZVIPixel& maximum) override;
    [[nodiscard]] ZVStatus setPrecision(uint8_t bits) override;
    [[nodiscard]] ZVStatus setPixelLookupTable(const ZVIPixelLookupTable* table) override;
    [[nodiscard]] ZVStatus setMetadata(const ZVIMetadataDatabase* database) override;
    [[nodiscard]] ZVStatus setColorSpace(ZVIColorSpace colorSpace) override;
    ZVIMaskSource* getMaskSource() const override;
    bool supportsFeature(int32_t feature) const override;

protected:
    ZVIImageFilter() = default;
    ~ZVIImageFilter() override;

    // The read protocol of the previous stage.
    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    ZVIRef<ZVIImageStage> previous_;
};

} // namespace Zenvarlabs
