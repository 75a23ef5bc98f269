// A filter whose output band i is band k(i) of some source stage: it picks,
// reorders or repeats the bands of one image, or assembles bands of several
// images of the same size and data type into one. Output bands without a
// stage read as zero. Each source stage is read once per strip straight into
// the output planes that take its bands; repeated bands are copied after.
//
//     const uint16_t bgr[] = {2, 1, 0};
//     ZVIRef<ZVIBandSelectFilter> filter(ZVIBandSelectFilter::create());
//     filter->initialize(rgbStage, bgr, 3, ZVI_COLORSPACE_RGB);
//
// Size, coordinates, magnification range and the other queries it does not
// override come from the first source stage (the primary source).
#pragma once

#include "core/ZVIImageFilter.h"
#include "core/ZVIPixel.h"
#include "core/ZVIPropertyMixins.h"
#include "core/ZVIRef.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

// One output band: band bandIndex of stage, or zero without a stage.
struct ZVIBandMapEntry {
    ZVIRef<ZVIImageStage> stage;
    uint16_t bandIndex = 0;
    // -1, or the earlier output band that reads the same band of the same
    // stage and is copied into this one.
    int32_t duplicateOf = -1;
};

// One distinct source stage of a band map.
struct ZVIBandSourceGroup {
    ZVIRef<ZVIImageStage> stage;
    // The stage's properties restricted to the bands in use, ascending.
    ZVIPixel readProps;
    // Per stage band: the output band that receives it when read, or -1.
    std::vector<int32_t> bandSlots;
};

// The configuration: one entry per output band, grouped by stage identity.
class ZVIBandMap {
public:
    // Regroups the entries: 50231 for a band index beyond its stage, 8 when
    // memory runs out.
    [[nodiscard]] ZVStatus buildSourceGroups();

    std::vector<ZVIBandMapEntry> entries;
    std::vector<ZVIBandSourceGroup> groups;
};

// What composePixel builds.
enum ZVIComposedPixelKind : int32_t {
    ZVI_COMPOSE_NODATA = 0,
    ZVI_COMPOSE_BACKGROUND = 1,
    ZVI_COMPOSE_MINIMUM = 2,
    ZVI_COMPOSE_MAXIMUM = 3,
};

using ZVIBandSelectFilterProperties = ZVIOverridePixelProps<ZVIOverrideMetadata<ZVIImageFilter>>;

class ZVIBandSelectFilter : public ZVIBandSelectFilterProperties {
public:
    // A filter without a band map (count 1); null when out of memory.
    static ZVIBandSelectFilter* create();

    // Output band i = band indices[i] of the source.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source, const uint16_t* bandIndices,
                                      uint16_t bandCount, ZVIColorSpace colorSpace);
    // Output band i = band 0 of stages[i]; a null stage gives a zero band.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* const* stages, uint16_t bandCount,
                                      ZVIColorSpace colorSpace);
    // Output band i = band (bandNumbers[i] & 0xFFFF) of stages[i].
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* const* stages, const int32_t* bandNumbers,
                                      uint16_t bandCount, ZVIColorSpace colorSpace);
    // All three: 3 for no bands, 50231 for a band beyond its stage, 50211
    // when no entry names a stage or a stage's size differs from the first
    // one's, 50016 when a band's data type differs from the first stage's.

    // Each output band's band index; 4 unless there is exactly one source.
    [[nodiscard]] ZVStatus getBandIndices(uint16_t* bandIndices) const;
    // New indices for the current output band count over the one source (4
    // with several); output layout, metadata and primary source stay.
    [[nodiscard]] ZVStatus setBandIndices(const uint16_t* bandIndices);

    // Per output band: the entry's stage's sample of that pixel kind when the
    // stage has one, else the type maximum (kind 3) or minimum.
    [[nodiscard]] ZVStatus composePixel(ZVIPixel* pixel, int32_t kind) const;

    const ZVIBandMap* getBandMap() const { return map_.get(); }

    // --- Slots of the assembled image ---
    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;
    uint32_t getStripHeight() const override;
    [[nodiscard]] ZVStatus setStripHeight(uint32_t rows) override;
    int64_t getSceneSizeKB(const ZVIScene& scene) const override;

protected:
    ZVIBandSelectFilter() = default;
    ~ZVIBandSelectFilter() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    [[nodiscard]] ZVStatus setUp(uint16_t bandCount, ZVIColorSpace colorSpace, bool firstTime);
    // Every stage of one size and every band of one data type (the planes
    // are filled straight from the stages); at least one stage.
    [[nodiscard]] static ZVStatus checkSources(const ZVIBandMap& map);
    [[nodiscard]] ZVStatus writeInputMetadata();
    // Ends the reads of the plan's first `count` groups; the first failure.
    [[nodiscard]] ZVStatus endGroupReads(size_t count);

    std::unique_ptr<ZVIBandMap> map_;
    std::unique_ptr<ZVIBandMap> plan_;
};

// Adapts the stage to the band count and colour space of props: a band
// select of 0, 1, 2, ... (all 0 from a grey image or one with too few bands;
// the stage's alpha band last when both have alpha). On success the caller's
// reference passes to the filter, which replaces *stage; nothing changes when
// no adaptation is needed or on failure.
[[nodiscard]] ZVStatus zvAdaptBands(ZVIImageStage** stage, const ZVIPixel& props);

// target sample i := source sample indices[i], for i below the smaller band
// count.
void zvCopySamplesByIndex(const ZVIPixel& source, const uint16_t* indices, ZVIPixel* target);

// Parses a band list such as "1, 3,5-7" (ranges either way; the letters B, N
// and Z stand for -66, -78 and -90) into a new[] array. 50230 for anything
// else, an empty text or item, a band beyond 65535 or more than 65535 bands.
[[nodiscard]] ZVStatus zvParseBandString(const char* text, int32_t** bands, uint16_t* count);

} // namespace Zenvarlabs
