/*
 * Produces image strips from one stored pixel, with no input behind them. initialize sets the
 * layout, size and magnification range and leaves a black constant; the pattern setters then go
 * through setPattern, which swaps in a new mode and pixel. For each strip decodeStrip looks at
 * mode_: a constant goes to fillWithPixel, a ramp to writeRamp, which checks types, sizes and
 * bands, turns the strip's place in the image into a start position and two weights, and lets
 * writeRampBand fill one buffer band at a time. The setters and the decoding share mode_,
 * alongColumns_ and pattern_, so a change takes effect with the next strip decoded.
 */
#include "formats/pattern/ZVIPatternImageReader.h"

#include "core/ZVISceneBuffer.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace Zenvarlabs {

namespace {

constexpr double kWideMinMagnification = 1.0 / 128.0;
constexpr double kWideMaxMagnification = 128.0;

// A copy of the pixel, or null when memory runs out.
std::unique_ptr<ZVIPixel> copyPixel(const ZVIPixel& pixel) {
    try {
        // Plain new may throw, and so may the pixel's constructor; both handlers fall through to
        // the null below, which callers report as ZVI_STS_OutOfMemory.
        return std::unique_ptr<ZVIPixel>(new ZVIPixel(pixel));
    } catch (const ZVUtilException&) {
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

template <typename T>
T loadSample(const ZVISample& sample) {
    T value;
    // Copying the bytes needs no alignment of the sample's storage, but T must be the sample's own
    // type; checkRampBands has compared the two before writeRampBand calls this.
    std::memcpy(&value, sample.getValuePtr(), sizeof value);
    return value;
}

// The ramp value at a position: v x position / divisor. Integer samples are
// computed in 64 bits (a 16-bit value times a position past 32767 leaves the
// int32 range) and held to the type's range, which positions beyond the
// full-resolution edge (magnifications above 1) would otherwise wrap.
template <typename T>
T rampValue(T v, int64_t position, int64_t divisor) {
    if constexpr (std::numeric_limits<T>::is_integer) {
        // Multiplying before dividing keeps the fraction: 255 at position 50 of 100 is 12750 / 100
        // = 127. The last position, 99, gives 252; the full 255 belongs to position 100, and
        // position 150 gives 382, held to 255. Negative results are held to 0.
        const int64_t value = int64_t{v} * position / divisor;
        return static_cast<T>(
            std::clamp<int64_t>(value, 0, int64_t{std::numeric_limits<T>::max()}));
    } else {
        // Float values are not held to a range: a position past the divisor gives more than v.
        return static_cast<T>(static_cast<float>(position) * v / static_cast<float>(divisor));
    }
}

} // namespace

ZVIPatternImageReader::ZVIPatternImageReader() : ZVIImageReader(true) {}

ZVIPatternImageReader::~ZVIPatternImageReader() = default;

ZVIPatternImageReader* ZVIPatternImageReader::create() {
    return new (std::nothrow) ZVIPatternImageReader();
}

ZVStatus ZVIPatternImageReader::initialize(const ZVIPixel& props, uint32_t width, uint32_t height,
                                           bool wideMagnification) {
    ZVStatus status = setMetadata(nullptr);
    if (status == ZVI_STS_Success) {
        status = setPixelProps(props);
    }
    if (status == ZVI_STS_Success) {
        status = setDimensions(width, height);
    }
    if (status == ZVI_STS_Success) {
        status = wideMagnification ? setMagnification(kWideMinMagnification, kWideMaxMagnification)
                                   : setMagnification(1.0, 1.0);
    }
    if (status != ZVI_STS_Success) {
        return status;
    }
    // The pattern is replaced only after the settings above have succeeded and the copy exists, so
    // a failure up to here leaves the earlier mode and pixel in place.
    std::unique_ptr<ZVIPixel> black = copyPixel(props);
    if (!black) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    black->setToMin();
    mode_ = ZVI_PATTERN_CONSTANT;
    pattern_ = std::move(black);
    return setGeneratedGeoCoord(*this);
}

ZVStatus ZVIPatternImageReader::setPattern(ZVIPatternMode mode, bool alongColumns,
                                           const ZVIPixel& pixel) {
    // The copy is made before any member changes, so running out of memory keeps the old pattern
    // whole. It also lets a caller pass the pixel from getPatternPixel, which the assignment to
    // pattern_ destroys.
    std::unique_ptr<ZVIPixel> copy = copyPixel(pixel);
    if (!copy) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    mode_ = mode;
    alongColumns_ = alongColumns;
    pattern_ = std::move(copy);
    return ZVI_STS_Success;
}

ZVStatus ZVIPatternImageReader::setConstant(const ZVIPixel& pixel) {
    // The direction has no meaning for a constant, so the current one is passed back unchanged.
    return setPattern(ZVI_PATTERN_CONSTANT, alongColumns_, pixel);
}

ZVStatus ZVIPatternImageReader::setRamp(bool alongColumns, const ZVIPixel& pixel) {
    return setPattern(ZVI_PATTERN_RAMP, alongColumns, pixel);
}

ZVStatus ZVIPatternImageReader::setDiagonalRamp(const ZVIPixel& pixel) {
    return setPattern(ZVI_PATTERN_DIAGONAL_RAMP, alongColumns_, pixel);
}

ZVStatus ZVIPatternImageReader::setMaskSource(ZVIMaskSource* maskSource) {
    if (maskSource != maskSource_.get()) {
        maskSource_ = ZVIRef<ZVIMaskSource>::retainedFrom(maskSource);
    }
    return ZVI_STS_Success;
}

bool ZVIPatternImageReader::supportsFeature(int32_t feature) const {
    return feature == ZVI_FEATURE_ANY_MAGNIFICATION;
}

ZVStatus ZVIPatternImageReader::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    switch (mode_) {
    case ZVI_PATTERN_CONSTANT:
        // pattern_ is set wherever mode_ leaves ZVI_PATTERN_NONE, so it can be dereferenced here
        // and in the ramp code without a null check.
        return fillWithPixel(stripScene, buffer, *pattern_);
    case ZVI_PATTERN_RAMP:
    case ZVI_PATTERN_DIAGONAL_RAMP:
        return writeRamp(buffer, stripScene);
    case ZVI_PATTERN_NONE:
        break;
    }
    // Read before any pattern was set up.
    return zvReportStatus(ZVI_STS_Image_ErrorOpeningFile);
}

ZVStatus ZVIPatternImageReader::checkRampBands(const ZVISceneBuffer& buffer,
                                               ZVIDataType dataType) const {
    for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
        // A buffer may hold a selection of the image's bands. A one-band buffer whose band index
        // is 2 takes its ramp from pattern band 2, so the pattern needs at least three bands.
        const uint16_t index = buffer.getBandIndex(band);
        if (index >= pattern_->getNumBands()) {
            return zvReportStatus(ZVI_STS_Core_ImpedanceBandCount);
        }
        if (buffer.getPixelProps().getSample(band).getDataType() != dataType ||
            pattern_->getSample(index).getDataType() != dataType) {
            return zvReportStatus(ZVI_STS_Core_ImpedanceDataType);
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIPatternImageReader::writeRamp(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    const ZVIDataType dataType = getDataType();
    // These are the types with a vector in rampValues_ and a case in the switch below, whose
    // default relies on this check to mean float. Constants do not pass through here.
    if (dataType != ZVI_DATATYPE_UINT8 && dataType != ZVI_DATATYPE_UINT16 &&
        dataType != ZVI_DATATYPE_FLOAT32) {
        return zvReportStatus(ZVI_STS_Core_UnsupportedDataType);
    }
    const int32_t cols = stripScene.getNumCols();
    const int32_t rows = stripScene.getNumRows();
    // Besides skipping empty strips, this keeps rows - 1 and cols - 1 in writeRampBand from
    // wrapping round as unsigned numbers.
    if (cols <= 0 || rows <= 0) {
        return ZVI_STS_Success;
    }
    if (buffer.getNumCols() < static_cast<uint32_t>(cols) ||
        buffer.getNumRows() < static_cast<uint32_t>(rows)) {
        return zvReportStatus(ZVI_STS_Stage_BufferSize);
    }
    const ZVStatus status = checkRampBands(buffer, dataType);
    if (status != ZVI_STS_Success) {
        return status;
    }

    // The value depends on rowWeight x row + colWeight x column only, so one
    // run of values over the positions the strip spans serves every row.
    const bool diagonal = mode_ == ZVI_PATTERN_DIAGONAL_RAMP;
    // For an image 200 wide and 100 high the divisor is 100 down the rows, 200 along the columns
    // and 300 on the diagonal, where row 50, column 100 lies at 150 / 300, half the value.
    const int64_t rowWeight = (diagonal || !alongColumns_) ? 1 : 0;
    const int64_t colWeight = (diagonal || alongColumns_) ? 1 : 0;
    const int64_t divisor = rowWeight * int64_t{getHeight()} + colWeight * int64_t{getWidth()};
    if (divisor == 0) {
        // Only a scene outside an image of no rows or columns gets here.
        return zvReportStatus(ZVI_STS_Stage_SceneOutOfRange);
    }
    // Positions count from the image's origin, not the strip's, so a strip that starts at row 64
    // carries on where the one ending at row 63 stopped.
    const int64_t firstPosition = rowWeight * int64_t{stripScene.getUpperLeftRow()} +
                                  colWeight * int64_t{stripScene.getUpperLeftCol()};
    try {
        for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
            const uint32_t c = static_cast<uint32_t>(cols);
            const uint32_t r = static_cast<uint32_t>(rows);
            switch (dataType) {
            case ZVI_DATATYPE_UINT8:
                writeRampBand<uint8_t>(buffer, band, firstPosition, rowWeight, colWeight, divisor,
                                       c, r);
                break;
            case ZVI_DATATYPE_UINT16:
                writeRampBand<uint16_t>(buffer, band, firstPosition, rowWeight, colWeight, divisor,
                                        c, r);
                break;
            default:
                writeRampBand<float>(buffer, band, firstPosition, rowWeight, colWeight, divisor, c,
                                     r);
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

template <typename T>
void ZVIPatternImageReader::writeRampBand(ZVISceneBuffer& buffer, uint16_t band,
                                          int64_t firstPosition, int64_t rowWeight,
                                          int64_t colWeight, int64_t divisor, uint32_t cols,
                                          uint32_t rows) {
    const T v = loadSample<T>(pattern_->getSample(buffer.getBandIndex(band)));
    // A strip of 4 rows and 10 columns needs 4 values down the rows, 10 along the columns and 3 +
    // 9 + 1 = 13 on the diagonal.
    const uint64_t count = uint64_t(rowWeight) * (rows - 1) + uint64_t(colWeight) * (cols - 1) + 1;
    std::vector<T>& values = std::get<std::vector<T>>(rampValues_);
    values.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        values[i] = rampValue<T>(v, firstPosition + static_cast<int64_t>(i), divisor);
    }
    for (uint32_t row = 0; row < rows; ++row) {
        T* out = static_cast<T*>(buffer.getSampleAddress(0, row, band));
        // On the diagonal each row starts one value later: row 3 of that 4 x 10 strip copies
        // values 3 to 12, the last of the 13. Along the columns rowWeight is 0 and every row
        // copies the same run.
        const T* first = values.data() + rowWeight * row;
        if (colWeight != 0) {
            std::memcpy(out, first, sizeof(T) * cols);
        } else {
            // Down the rows the value does not change within a row, so a single entry fills it.
            std::fill_n(out, cols, *first);
        }
    }
}

} // namespace Zenvarlabs
