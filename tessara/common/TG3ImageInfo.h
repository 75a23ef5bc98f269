// The description of one TG3/TG4 image taken from its header packet, with the
// subband table derived from size, levels and subblock size, and the geometry
// that the plane store, the subblock locators and the decoder share.
//
// Subband 0 is the base low-pass band of the coarsest level; level k (1
// coarsest, L finest) owns 4k-3 (low-pass refinement), 4k-2 (horizontally
// high), 4k-1 (vertically high) and 4k (high in both directions).
#pragma once

#include "core/ZVIScene.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zenvarlabs {

class ZVIPixel;

// Per-band quantisation of float samples: the minimum is the offset and the
// step the scale of float output; the maximum and the third value are
// carried along.
struct TG3Quantisation {
    float minimum;
    float maximum;
    float third;
    float step;
};

struct TG3Subband {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t subblockRows = 0;
    uint16_t subblockColumns = 0;
};

// Moves each negative coordinate of the rectangle to 0.
void zvClampRectToOrigin(ZVIPixelRect* rect);

class TG3ImageInfo {
public:
    static constexpr int kMaxLevels = 62;

    TG3ImageInfo() = default;
    // Copies every field; throws ZVUtilException(8) when an array cannot be
    // copied.
    TG3ImageInfo(const TG3ImageInfo& other);
    TG3ImageInfo& operator=(const TG3ImageInfo& other);
    TG3ImageInfo(TG3ImageInfo&&) noexcept = default;
    TG3ImageInfo& operator=(TG3ImageInfo&&) noexcept = default;

    // 2027 above 62 levels; 2028 for a width, height or subblock size that
    // is not positive, or a subband needing more than 65535 subblock rows or
    // columns. A placement not set becomes the whole image.
    [[nodiscard]] int32_t buildSubbandTable();
    // Null drops the records. With the check every band's record must pass
    // the quantisation test (2024). Otherwise one record per band is copied.
    [[nodiscard]] int32_t setQuantisation(const TG3Quantisation* records, bool check);
    bool equals(const TG3ImageInfo& other) const;

    // Subblock geometry; the subband and index must be valid.
    int64_t getSubblockIndex(int subband, int32_t row, int32_t column) const;
    void getSubblockRowColumn(int subband, int64_t index, int32_t* row, int32_t* column) const;
    void getSubblockPosition(int subband, int64_t index, int32_t* row, int32_t* column,
                             int32_t* width, int32_t* height) const;
    void getSubblockSize(int subband, int64_t index, int32_t* width, int32_t* height) const;
    void getSubblockRect(int subband, int64_t index, ZVIPixelRect* rect) const;

    // The image (or its placement) at a level; 2020 when a value leaves the
    // 32-bit range.
    [[nodiscard]] int32_t getLevelRect(int32_t level, bool inComposite, bool ofPlacement,
                                       ZVIPixelRect* rect) const;
    [[nodiscard]] int32_t getRectAtLevel(int32_t level, const ZVIPixelRect& rect, bool inComposite,
                                         ZVIPixelRect* result) const;

    [[nodiscard]] int32_t getBytesPerSample() const;
    [[nodiscard]] int32_t getLegacyDataTypeByte() const;
    [[nodiscard]] static int32_t getDefaultLevelCount(int32_t width, int32_t height);
    [[nodiscard]] int32_t getSampleRangeBits() const;

    // Whether the placement names something other than the whole image.
    bool placementDiffersFromImage() const;

    int32_t imageId = -1;
    uint8_t numLevels = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t subblockSize = 0;
    uint16_t numBands = 0;
    uint8_t planesPerBand = 0;
    int32_t dataType = 0;
    int32_t minSampleValue = 0;
    int32_t maxSampleValue = 0;
    int32_t colorSpace = 0;
    int32_t parameterByte1 = 0;
    int32_t colorTransform = 254;
    int32_t parameterWord = 254;
    int32_t parameterByte2 = 5;
    int32_t parameterByte3 = 0;
    // (0, 1, -1, 0) until set.
    ZVIPixelRect placement{0, 1, -1, 0};
    int8_t levelOffset = 0;
    bool placed = false;
    bool locked = false;
    uint8_t keyIndexWidth = 0;
    bool optimizable = false;

    const std::vector<TG3Quantisation>& getQuantisation() const { return quantisation_; }
    bool hasQuantisation() const { return !quantisation_.empty(); }
    int getSubbandCount() const { return static_cast<int>(subbands_.size()); }
    const TG3Subband& getSubband(int subband) const {
        return subbands_[static_cast<std::size_t>(subband)];
    }
    int64_t getTotalSubblockCount() const { return totalSubblocks_; }

private:
    std::vector<TG3Quantisation> quantisation_;
    std::vector<TG3Subband> subbands_;
    int64_t totalSubblocks_ = 0;
};

// The dynamic range the header declares for the bands of the layout, as
// they hold it (zvDeclaredDynamicRange): the sample range on every band; for
// float32 samples each band's quantisation applied to it (step x sample +
// minimum; a band without a record takes the samples as they are). Throws
// ZVUtilException (8) when out of memory.
void zvTG3DeclaredDynamicRange(const TG3ImageInfo& info, const ZVIPixel& layout, ZVIPixel* minimum,
                               ZVIPixel* maximum);

} // namespace Zenvarlabs
