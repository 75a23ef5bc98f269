// The reader of one TG4 image: the TG3 reader that also decodes any subset
// of its bands in any order, reports per-band compression ratios and derives
// the default range of float images from the per-band quantisation.
#pragma once

#include "tessara/readers/TG3SingleImageReader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class TG4SingleImageReader : public TG3SingleImageReader {
public:
    static TG4SingleImageReader* create();

    // Raw bytes over compressed bytes, per band, into a new array the caller
    // owns (delete[]). With combineColour, an image of three or more bands
    // with a colour transform gives bands 0 to 2 their common ratio.
    [[nodiscard]] int32_t getBandCompressionRatios(bool combineColour, double** ratios,
                                                   uint16_t* bandCount);

protected:
    TG4SingleImageReader() : TG3SingleImageReader(true) {}
    ~TG4SingleImageReader() override = default;

    void defaultDynamicRange(const TG3ImageInfo& info, ZVIPixel* minimum,
                             ZVIPixel* maximum) const override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    // The bands the tool decodes when the request cannot go to it unchanged:
    // ascending image bands, and for each the request position that receives
    // it (-1: decoded only because another band needs it).
    struct BandSelection {
        std::vector<uint16_t> bands;
        std::vector<int32_t> positions;
        ZVIPixel toolProps;

        bool isRemapped() const { return !bands.empty(); }
        void clear();
    };

    [[nodiscard]] int32_t buildSelection(const ZVIPixel& props);

    BandSelection selection_;
};

} // namespace Zenvarlabs
