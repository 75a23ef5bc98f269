// A filter that stretches each band linearly from a source range onto a
// destination range, optionally changing the data type on the way: 11-bit
// data in uint16 onto the full uint8 range, or a user's minimum and maximum
// onto the full range of the image's own type. Values outside the source
// range are clamped. The output's pixel properties, dynamic range,
// background and no-data pixels are the source's mapped through the stretch,
// except that a float output band declares the destination range its
// samples are stretched onto and keeps the source's no-data value as it is
// (its no-data samples too): a float holds it, so no stretched sample meets
// it unless it lies inside the destination range. An integer output takes
// the mapped no-data value, which stretched samples may meet (the collision
// repair below).
//
//     ZVIRef<ZVIDynamicRangeFilter> filter(ZVIDynamicRangeFilter::create());
//     filter->initialize(source, nullptr, nullptr, ZVI_DATATYPE_UINT8);
//
// A stretch that turns out to be the identity passes reads straight through
// and keeps the source's dynamic range, background and no-data pixels.
// Sources and destinations of uint32 and sint32 are not supported.
#pragma once

#include "support/ZVStatus.h"

#include "core/ZVIImageFilter.h"
#include "core/ZVIPixel.h"
#include "core/ZVIPropertyMixins.h"
#include "core/ZVISceneBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class ZVIDynamicRangeFilter : public ZVIOverridePixelProps<ZVIImageFilter> {
public:
    static constexpr double kDefaultTolerance = 16.0;

    // A filter with no source (count 1), merge mode 2 (no collision repair)
    // and tolerance 16; null when out of memory.
    static ZVIDynamicRangeFilter* create();

    // From the given source range (null: the source's own dynamic range, else
    // its type's range) onto the full range of outputType (0: the source's
    // type) in the source's colour space and band count.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source, const ZVIPixel* sourceMinimum,
                                      const ZVIPixel* sourceMaximum, ZVIDataType outputType);
    // Onto an explicit destination range, which also gives the output layout.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source, const ZVIPixel* sourceMinimum,
                                      const ZVIPixel* sourceMaximum,
                                      const ZVIPixel& destinationMinimum,
                                      const ZVIPixel& destinationMaximum);
    // From the full range of the source's type onto the full range of
    // outputType.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source, ZVIDataType outputType);
    // All forms: 50201 for a source of uint32, sint32 or mixed types; 50204
    // for a destination of uint32 or sint32; 50217 for a destination band
    // whose minimum is not below its maximum (or is not a number); 50018 for
    // range pixels with too few bands. A source band whose minimum is not
    // below its maximum (or is not a number) is stretched from its type's
    // full range. On failure the caller releases the filter.

    // Copy the two pixels and redo the set-up; on failure the old ranges
    // stay in force.
    [[nodiscard]] ZVStatus setSourceRange(const ZVIPixel& minimum, const ZVIPixel& maximum);
    [[nodiscard]] ZVStatus setDestinationRange(const ZVIPixel& minimum, const ZVIPixel& maximum);

    // How pixels that held data but stretch onto the output's no-data value
    // are repaired: 0 exact, 1 tolerant, 2 not at all. Mode 1 takes the
    // tolerance; the other modes clear it. The mode is stored unchecked. 0.
    [[nodiscard]] ZVStatus setNoDataMergeMode(int32_t mode, double tolerance);
    [[nodiscard]] int32_t getNoDataMergeMode() const { return mergeMode_; }
    double getNoDataTolerance() const { return tolerance_; }
    // The tolerance rescaled to the source's value range.
    double getSourceTolerance() const { return sourceTolerance_; }
    // The stretch can turn valid source values into the output's no-data
    // value.
    bool hasNoDataCollision() const { return collision_; }
    // The filter's own flags: 0 for the identity, else CHANGED-DATATYPE
    // and/or ALTERED-COLOR.
    ZVIModificationFlags getOwnModifications() const { return modifications_; }

    // The source's flags with the filter's own.
    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;
    int64_t getSceneSizeKB(const ZVIScene& scene) const override;

protected:
    ZVIDynamicRangeFilter();
    ~ZVIDynamicRangeFilter() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    [[nodiscard]] ZVStatus initializeRanges(ZVIImageStage* source, const ZVIPixel& sourceMinimum,
                                            const ZVIPixel& sourceMaximum,
                                            const ZVIPixel& destinationMinimum,
                                            const ZVIPixel& destinationMaximum);
    // Sets one range (source or destination) and the stretch; on failure the
    // old range and its stretch stay.
    [[nodiscard]] ZVStatus replaceRange(ZVIPixel* rangeMinimum, ZVIPixel* rangeMaximum,
                                        const ZVIPixel& minimum, const ZVIPixel& maximum);
    [[nodiscard]] ZVStatus setUp();
    // The output's dynamic range and no-data pixel, each the source's for
    // the identity.
    [[nodiscard]] ZVStatus setOutputRange(bool identity);
    [[nodiscard]] ZVStatus setOutputNoData(bool identity);
    // Band `band` of the strip: a float output keeps the no-data value where
    // the source held its own.
    void keepNoDataSamples(const ZVISceneBuffer& sourceStrip, ZVISceneBuffer& buffer, uint16_t band,
                           uint32_t cols, uint32_t rows) const;
    // The pixel mapped through the stretch into the output layout.
    [[nodiscard]] ZVStatus mapPixel(const ZVIPixel& pixel, ZVIPixel* out) const;
    void computeSourceTolerance();
    [[nodiscard]] ZVStatus repairCollisions(const ZVISceneBuffer& sourceStrip,
                                            ZVISceneBuffer& buffer, const ZVIScene& stripScene);

    ZVIModificationFlags modifications_ = 0;
    // The band indices of the read in progress.
    std::vector<uint16_t> bandList_;
    std::unique_ptr<ZVIPixel> readProps_;
    // Holds the source's strips in the source's types during a read.
    ZVISceneBuffer sourceStrips_;
    ZVIPixel sourceMinimum_;
    ZVIPixel sourceMaximum_;
    ZVIPixel destinationMinimum_;
    ZVIPixel destinationMaximum_;
    int32_t mergeMode_ = ZVI_MERGE_COPY_ALL;
    double sourceTolerance_ = kDefaultTolerance;
    double tolerance_ = kDefaultTolerance;
    bool collision_ = false;
    ZVIPixel substitute_;
};

// Puts a dynamic-range filter over the stage when its data type differs from
// the target's (a target without one keeps the stage's) or, with stretch on,
// when its dynamic range is not full: from the stage's dynamic range onto the
// full range of the type. On success the caller's reference passes to the
// filter, which replaces *stage; nothing changes when no filter is needed or
// on failure.
[[nodiscard]] ZVStatus zvStretchToDataType(ZVIImageStage** stage, const ZVIPixel& target,
                                           bool stretch);

} // namespace Zenvarlabs
