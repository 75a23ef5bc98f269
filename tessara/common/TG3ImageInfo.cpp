/*
 * Derives the subband table of one image from its header values and answers geometry questions
 * from it. buildSubbandTable must succeed, with size, levels and subblock size set, before a
 * subblock method is called. The fields are public, and changing one later leaves the table as it
 * was until it is built again. Rectangles at other levels all pass through getRectAtLevel, which
 * computes in 64 bits and refuses what does not fit 32.
 */
#include "tessara/common/TG3ImageInfo.h"

#include "core/ZVIDeclaredNoData.h"
#include "core/ZVIPixel.h"
#include "support/ZVMath.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "tessara/common/TG3FileCodes.h"
#include "tessara/common/TG3KernelStatus.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <vector>

namespace Zenvarlabs {

namespace {

constexpr ZVIPixelRect kPlacementNotSet{0, 1, -1, 0};

// Level shifts on 32-bit values. Shifting down by 31 or more bits leaves
// what shifting by 31 does, and the support shifts take their amount modulo
// 32, so larger levels are clamped here.
[[nodiscard]] int32_t shiftUp(int32_t value, int32_t level) {
    return zvShiftRoundUp(value, std::min(level, 31));
}
[[nodiscard]] int32_t shiftDown(int32_t value, int32_t level) {
    return zvShiftRoundDown(value, std::min(level, 31));
}
bool shiftOverflows(int32_t value, int32_t level) {
    // A left shift by 32 or more loses every bit, so only 0 survives it; the support shift would
    // take such an amount modulo 32.
    if (level < -31) {
        return value != 0;
    }
    return zvShiftOverflows(value, level);
}

bool fitsInt32(int64_t value) {
    return value >= INT32_MIN && value <= INT32_MAX;
}

uint64_t ceilDiv(uint64_t value, uint64_t divisor) {
    return (value + divisor - 1) / divisor;
}

// Numbers compare equal; a NaN differs from everything.
bool sameNumber(float a, float b) {
    return a == b;
}
// Both NaN, or equal numbers.
bool sameValueOrBothNaN(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

// Each coordinate moves on its own, so a rectangle wholly left of the origin keeps one column: -5
// to -2 becomes 0 to 0.
void zvClampRectToOrigin(ZVIPixelRect* rect) {
    rect->firstCol = std::max(rect->firstCol, 0);
    rect->firstRow = std::max(rect->firstRow, 0);
    rect->lastCol = std::max(rect->lastCol, 0);
    rect->lastRow = std::max(rect->lastRow, 0);
}

// The function try block covers the member initialisers, where the two vectors allocate. A field
// added to the class must be added to this list too, or copies would hold its default.
TG3ImageInfo::TG3ImageInfo(const TG3ImageInfo& other) try
    : imageId(other.imageId), numLevels(other.numLevels), width(other.width), height(other.height),
      subblockSize(other.subblockSize), numBands(other.numBands),
      planesPerBand(other.planesPerBand), dataType(other.dataType),
      minSampleValue(other.minSampleValue), maxSampleValue(other.maxSampleValue),
      colorSpace(other.colorSpace), parameterByte1(other.parameterByte1),
      colorTransform(other.colorTransform), parameterWord(other.parameterWord),
      parameterByte2(other.parameterByte2), parameterByte3(other.parameterByte3),
      placement(other.placement), levelOffset(other.levelOffset), placed(other.placed),
      locked(other.locked), keyIndexWidth(other.keyIndexWidth), optimizable(other.optimizable),
      quantisation_(other.quantisation_), subbands_(other.subbands_),
      totalSubblocks_(other.totalSubblocks_) {
} catch (const std::bad_alloc&) {
    throw ZVUtilException(ZVI_STS_OutOfMemory);
}

TG3ImageInfo& TG3ImageInfo::operator=(const TG3ImageInfo& other) {
    if (this != &other) {
        // The copy is finished before this object changes, so a throw leaves it untouched.
        TG3ImageInfo copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Halves the low-pass size level by level, then cuts every subband into subblocks. Table and total
// are replaced only on success, though an earlier failure may already have filled in a placement
// that was not set.
int32_t TG3ImageInfo::buildSubbandTable() {
    if (numLevels > kMaxLevels) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadNumberOfLevels);
    }
    if (width <= 0 || height <= 0 || subblockSize == 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_CorruptFile);
    }
    if (placement == kPlacementNotSet) {
        placement = ZVIPixelRect{0, 0, width - 1, height - 1};
    }
    std::vector<TG3Subband> table;
    try {
        table.resize(4u * numLevels + 1u);
    } catch (const std::bad_alloc&) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    auto w = static_cast<uint32_t>(width);
    auto h = static_cast<uint32_t>(height);
    // i is 4k, the highest subband of level k. Odd sizes give the extra sample to the low side:
    // width 5 with two levels gives low 3 and high 2 at level 2, then low 2 and high 1 at level 1.
    for (size_t i = 4u * numLevels; i >= 4; i -= 4) {
        const auto lowW = static_cast<int32_t>((w + 1) / 2);
        const auto highW = static_cast<int32_t>(w / 2);
        const auto lowH = static_cast<int32_t>((h + 1) / 2);
        const auto highH = static_cast<int32_t>(h / 2);
        table[i] = {highW, highH, 0, 0};
        table[i - 1] = {lowW, highH, 0, 0};
        table[i - 2] = {highW, lowH, 0, 0};
        table[i - 3] = {lowW, lowH, 0, 0};
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    table[0] = {static_cast<int32_t>(w), static_cast<int32_t>(h), 0, 0};

    int64_t total = 0;
    for (auto& subband : table) {
        const uint64_t rows = ceilDiv(static_cast<uint64_t>(subband.height), subblockSize);
        const uint64_t columns = ceilDiv(static_cast<uint64_t>(subband.width), subblockSize);
        // Besides fitting the 16-bit fields, the limit keeps one subband's product within 32 bits
        // (65535 x 65535 = 4294836225), which SBCPSubblockIter::subblockCount relies on. The sum
        // over the subbands needs 64.
        if (rows > UINT16_MAX || columns > UINT16_MAX) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_CorruptFile);
        }
        subband.subblockRows = static_cast<uint16_t>(rows);
        subband.subblockColumns = static_cast<uint16_t>(columns);
        total += static_cast<int64_t>(rows * columns);
    }
    subbands_ = std::move(table);
    totalSubblocks_ = total;
    return 0;
}

// The old records go first, so a failure leaves none, and the argument must not point into this
// object's own array. numBands must be set before, as it is the number of records read.
int32_t TG3ImageInfo::setQuantisation(const TG3Quantisation* records, bool check) {
    quantisation_.clear();
    if (records == nullptr) {
        return 0;
    }
    if (check) {
        for (uint16_t band = 0; band < numBands; ++band) {
            const auto& record = records[band];
            if (!zvTG3QuantizationFits(record.step, record.minimum, record.maximum, false)) {
                return zvTG3Fail(ZVI_STS_TessaraKernel_QuantizationOverflow);
            }
        }
    }
    try {
        quantisation_.assign(records, records + numBands);
    } catch (const std::bad_alloc&) {
        zvStatusDataReset(ZVI_STS_OutOfMemory);
        zvStatusDataEnd();
        return ZVI_STS_OutOfMemory;
    }
    return 0;
}

bool TG3ImageInfo::equals(const TG3ImageInfo& other) const {
    // Subbands are compared by count only: their sizes follow from the width, height, levels and
    // subblock size compared here, while the count still tells a built table from an unbuilt one.
    if (imageId != other.imageId || width != other.width || height != other.height ||
        numLevels != other.numLevels || numBands != other.numBands ||
        planesPerBand != other.planesPerBand || subblockSize != other.subblockSize ||
        subbands_.size() != other.subbands_.size() || minSampleValue != other.minSampleValue ||
        maxSampleValue != other.maxSampleValue || colorSpace != other.colorSpace ||
        parameterByte1 != other.parameterByte1 || colorTransform != other.colorTransform ||
        parameterByte2 != other.parameterByte2 || parameterByte3 != other.parameterByte3 ||
        parameterWord != other.parameterWord || dataType != other.dataType) {
        return false;
    }
    if (quantisation_.size() != other.quantisation_.size()) {
        return false;
    }
    for (size_t band = 0; band < quantisation_.size(); ++band) {
        const auto& mine = quantisation_[band];
        const auto& theirs = other.quantisation_[band];
        // A NaN minimum or step makes records differ even from their own copy; a NaN maximum or
        // third value matches another NaN.
        if (!sameNumber(mine.minimum, theirs.minimum) || !sameNumber(mine.step, theirs.step) ||
            !sameValueOrBothNaN(mine.maximum, theirs.maximum) ||
            !sameValueOrBothNaN(mine.third, theirs.third)) {
            return false;
        }
    }
    return placement == other.placement && placed == other.placed &&
           levelOffset == other.levelOffset && locked == other.locked &&
           keyIndexWidth == other.keyIndexWidth && optimizable == other.optimizable;
}

int64_t TG3ImageInfo::getSubblockIndex(int subband, int32_t row, int32_t column) const {
    return int64_t{row} * getSubband(subband).subblockColumns + column;
}

void TG3ImageInfo::getSubblockRowColumn(int subband, int64_t index, int32_t* row,
                                        int32_t* column) const {
    // A valid index implies at least one column, so the divisor is not 0. With 3 columns, index 7
    // is row 2, column 1.
    const int64_t columns = getSubband(subband).subblockColumns;
    *row = static_cast<int32_t>(index / columns);
    *column = static_cast<int32_t>(index % columns);
}

void TG3ImageInfo::getSubblockPosition(int subband, int64_t index, int32_t* row, int32_t* column,
                                       int32_t* width, int32_t* height) const {
    const TG3Subband& band = getSubband(subband);
    // The last row and column take what is left: a subband 130 wide with subblock size 64 has
    // widths 64, 64 and 2.
    getSubblockRowColumn(subband, index, row, column);
    *width =
        *column == band.subblockColumns - 1 ? band.width - *column * subblockSize : subblockSize;
    *height = *row == band.subblockRows - 1 ? band.height - *row * subblockSize : subblockSize;
}

void TG3ImageInfo::getSubblockSize(int subband, int64_t index, int32_t* width,
                                   int32_t* height) const {
    int32_t row = 0;
    int32_t column = 0;
    getSubblockPosition(subband, index, &row, &column, width, height);
}

void TG3ImageInfo::getSubblockRect(int subband, int64_t index, ZVIPixelRect* rect) const {
    const TG3Subband& band = getSubband(subband);
    int32_t row = 0;
    int32_t column = 0;
    getSubblockRowColumn(subband, index, &row, &column);
    rect->firstCol = column * subblockSize;
    rect->firstRow = row * subblockSize;
    rect->lastCol = std::min(rect->firstCol + subblockSize, band.width) - 1;
    rect->lastRow = std::min(rect->firstRow + subblockSize, band.height) - 1;
}

// With inComposite the rectangle is relative to the placement and level counts in the composite's
// levels; adding levelOffset gives the image's own level, used for the clip. The result is written
// only on success.
int32_t TG3ImageInfo::getRectAtLevel(int32_t level, const ZVIPixelRect& rect, bool inComposite,
                                     ZVIPixelRect* result) const {
    int64_t x0 = rect.firstCol;
    int64_t y0 = rect.firstRow;
    int64_t x1 = rect.lastCol;
    int64_t y1 = rect.lastRow;
    int32_t compositeLevel = level;
    if (inComposite) {
        x0 += placement.firstCol;
        x1 += placement.firstCol;
        y0 += placement.firstRow;
        y1 += placement.firstRow;
        compositeLevel = level + levelOffset;
    }
    const int64_t spanX = x1 - x0 + 1;
    const int64_t spanY = y1 - y0 + 1;
    // Adding the placement, or taking last - first + 1, can leave 32 bits even when the inputs
    // fit.
    if (!fitsInt32(x0) || !fitsInt32(y0) || !fitsInt32(x1) || !fitsInt32(y1) || !fitsInt32(spanX) ||
        !fitsInt32(spanY)) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_IntegerOverflow);
    }
    if (level == 0) {
        *result = ZVIPixelRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                               static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
        return 0;
    }
    const auto left = static_cast<int32_t>(x0);
    const auto top = static_cast<int32_t>(y0);
    const auto columns = static_cast<int32_t>(spanX);
    const auto rows = static_cast<int32_t>(spanY);
    if (shiftOverflows(left, level) || shiftOverflows(top, level) ||
        shiftOverflows(columns, level) || shiftOverflows(rows, level)) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_IntegerOverflow);
    }
    // The size comes from the span, not from the shifted end, so it does not depend on where the
    // rectangle starts. Columns 3 to 6 at level 1 start at 1 and number 2, giving 1 to 2; shifting
    // 6 would give 3.
    const int64_t firstCol = shiftDown(left, level);
    const int64_t firstRow = shiftDown(top, level);
    int64_t lastCol = firstCol + shiftUp(columns, level) - 1;
    int64_t lastRow = firstRow + shiftUp(rows, level) - 1;
    // A negative level enlarges, and a size once rounded up would overshoot the image. With width
    // 5 and levelOffset 1, placed on columns 0 to 2, level -1 gives 0 to 5, and the clip at image
    // level 0 cuts it to 0 to 4.
    if (level < 0) {
        if (shiftOverflows(width, compositeLevel) || shiftOverflows(height, compositeLevel)) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_IntegerOverflow);
        }
        lastCol = std::min<int64_t>(lastCol, int64_t{shiftUp(width, compositeLevel)} - 1);
        lastRow = std::min<int64_t>(lastRow, int64_t{shiftUp(height, compositeLevel)} - 1);
    }
    if (!fitsInt32(lastCol) || !fitsInt32(lastRow)) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_IntegerOverflow);
    }
    *result = ZVIPixelRect{static_cast<int32_t>(firstCol), static_cast<int32_t>(firstRow),
                           static_cast<int32_t>(lastCol), static_cast<int32_t>(lastRow)};
    return 0;
}

// Brings the level into the numbering getRectAtLevel expects: the composite's for the placement,
// the image's own for the whole image. With levelOffset 1, image level 1 is composite level 0 and
// gives the placement itself.
int32_t TG3ImageInfo::getLevelRect(int32_t level, bool inComposite, bool ofPlacement,
                                   ZVIPixelRect* rect) const {
    if (ofPlacement) {
        const int64_t spanX = int64_t{placement.lastCol} - placement.firstCol;
        const int64_t spanY = int64_t{placement.lastRow} - placement.firstRow;
        if (!fitsInt32(spanX) || !fitsInt32(spanY)) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_IntegerOverflow);
        }
        const ZVIPixelRect local{0, 0, static_cast<int32_t>(spanX), static_cast<int32_t>(spanY)};
        return getRectAtLevel(inComposite ? level : level - levelOffset, local, true, rect);
    }
    const ZVIPixelRect whole{0, 0, width - 1, height - 1};
    return getRectAtLevel(inComposite ? level + levelOffset : level, whole, false, rect);
}

int32_t TG3ImageInfo::getBytesPerSample() const {
    return zvTG3DataTypeBytes(dataType);
}

int32_t TG3ImageInfo::getLegacyDataTypeByte() const {
    return zvTG3DataTypeToLegacy(dataType);
}

int32_t TG3ImageInfo::getDefaultLevelCount(int32_t width, int32_t height) {
    const int64_t side = std::min(width, height);
    int32_t count = 0;
    // Counts the powers of two from 4 that lie below the shorter side: 512 gives 7 levels, 513
    // gives 8, and 4 or less gives 0. In 64 bits the power can pass the largest side without
    // overflowing.
    for (int64_t power = 4; power < side; power *= 2) {
        ++count;
    }
    return count;
}

int32_t TG3ImageInfo::getSampleRangeBits() const {
    // The span always takes in 0, so samples from 100 to 200 need the 8 bits of 200, not the 7 of
    // 100.
    const int64_t span = int64_t{std::max(maxSampleValue, 0)} - std::min(minSampleValue, 0);
    int32_t bits = 0;
    for (uint64_t rest = static_cast<uint64_t>(span); rest != 0; rest >>= 1) {
        ++bits;
    }
    return bits;
}

// Also true while the placement is not set, so ask only after buildSubbandTable.
bool TG3ImageInfo::placementDiffersFromImage() const {
    return !(placement == ZVIPixelRect{0, 0, width - 1, height - 1});
}

void zvTG3DeclaredDynamicRange(const TG3ImageInfo& info, const ZVIPixel& layout, ZVIPixel* minimum,
                               ZVIPixel* maximum) {
    if (info.dataType != kTG3Float32Code) {
        zvDeclaredDynamicRange(layout, info.minSampleValue, info.maxSampleValue, minimum, maximum);
        return;
    }
    const std::vector<TG3Quantisation>& records = info.getQuantisation();
    std::vector<std::optional<double>> minima;
    std::vector<std::optional<double>> maxima;
    // The layout may have more bands than there are records. Step 0.5 and minimum -10 turn samples
    // 0 to 100 into -10 to 40.
    for (std::size_t band = 0; band < layout.getNumBands(); ++band) {
        // Without a record the stored values are the samples.
        const double step = band < records.size() ? records[band].step : 1.0;
        const double offset = band < records.size() ? records[band].minimum : 0.0;
        minima.emplace_back(step * info.minSampleValue + offset);
        maxima.emplace_back(step * info.maxSampleValue + offset);
    }
    zvDeclaredDynamicRange(layout, minima, maxima, minimum, maximum);
}

} // namespace Zenvarlabs
