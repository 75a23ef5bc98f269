/*
 * Presents a source image stage at a new size and at any magnification within a range, by
 * resampling the source level chosen for each scene. initialize() attaches the source and derives
 * size, coordinates and magnification range; after that, the queries and beginDecode() both go
 * through plan(), so they agree on how a scene is mapped. beginDecode() stores the plan, builds
 * the two axes and opens the source in one of four modes: passed through, one strip, two rolling
 * strips, or a separate source read for each output row. decodeStrip() finds its place from
 * running counters rather than from the strip's scene, so strips have to be requested once each,
 * from top to bottom. endDecode() frees the strips and closes the source read if one is open.
 */
#include "filters/multires/ZVIMultiResFilter.h"

#include "core/ZVIGeoCoord.h"
#include "filters/ZVIQuietSourceRead.h"
#include "support/ZVMath.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace Zenvarlabs {

namespace {

// Runs a resampling call, turning the row table's allocation failure into a
// status.
template <typename Call>
[[nodiscard]] ZVStatus runResampling(Call&& call) {
    // Only ZVUtilException becomes a status; an exception of another type passes through to the
    // caller.
    try {
        call();
    } catch (const ZVUtilException& exception) {
        return zvReportStatus(exception.getCode());
    }
    return ZVI_STS_Success;
}

// The corners are inclusive, so 10 columns and 4 rows give {0, 0, 9, 3}. The row count is passed
// separately because a buffer may be taller than the part that was just filled.
ZVIPixelRect wholeBuffer(const ZVISceneBuffer& buffer, uint32_t rows) {
    return {0, 0, int32_t(buffer.getNumCols()) - 1, int32_t(rows) - 1};
}

} // namespace

ZVIMultiResFilter::ZVIMultiResFilter() = default;

ZVIMultiResFilter::~ZVIMultiResFilter() = default;

ZVIMultiResFilter* ZVIMultiResFilter::create() {
    return new (std::nothrow) ZVIMultiResFilter();
}

// Call before initialize(), which derives the size, coordinates and magnification range from these
// factors. Non-zero factors set here take precedence over the scale passed to initialize().
void ZVIMultiResFilter::setScale(double xScale, double yScale) {
    xScale_ = xScale;
    yScale_ = yScale;
}

ZVStatus ZVIMultiResFilter::setCenteredResampling(bool centred) {
    // The alignment is handed to the resampler when it is created, so a change after that would
    // have no effect on it; the call is refused instead.
    if (resampler_ != nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    centred_ = centred;
    return ZVI_STS_Success;
}

// The order matters: the source is attached first, then the scale is settled, and size,
// coordinates and range are derived from it. The resampler comes last because its creation needs
// the source's data type. A filter that already has a source is refused, so each instance is
// initialized once.
ZVStatus ZVIMultiResFilter::initialize(ZVIImageStage* source, double scale, double minimumBound,
                                       double maximumBound) {
    if (source == nullptr || getPreviousStage() != nullptr) {
        return zvReportStatus(source == nullptr ? ZVI_STS_BadParameter : ZVI_STS_BadContext);
    }
    if (ZVStatus status = init(source); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setStripHeight(source->getStripHeight()); status != ZVI_STS_Success) {
        return status;
    }
    // One zero factor is enough to replace both, so a pair such as (2, 0) becomes (scale, scale).
    if (xScale_ == 0.0 || yScale_ == 0.0) {
        xScale_ = scale;
        yScale_ = scale;
    }
    levelBias_ = kDefaultLevelBias;
    // A scale that is not a positive number would make every plan
    // meaningless.
    if (!(xScale_ > 0.0) || !(yScale_ > 0.0) || !std::isfinite(xScale_) ||
        !std::isfinite(yScale_)) {
        return zvReportStatus(ZVI_STS_ImageFilters_InvalidArgument);
    }

    // Rounding up keeps a partly covered last column or row: 1001 columns at scale 0.5 give 500.5
    // and so 501. The limit is checked while the values are still doubles, because converting one
    // that does not fit the integer type is undefined.
    const double width = std::ceil(source->getWidth() * xScale_);
    const double height = std::ceil(source->getHeight() * yScale_);
    constexpr double kMaxSide = std::numeric_limits<int32_t>::max();
    if (width > kMaxSide || height > kMaxSide) {
        return zvReportStatus(ZVI_STS_ImageFilters_InvalidArgument);
    }
    if (ZVStatus status = setDimensions(uint32_t(width), uint32_t(height));
        status != ZVI_STS_Success) {
        return status;
    }

    if (const ZVIGeoCoord* geoCoord = source->getGeoCoord(); geoCoord != nullptr) {
        // Made-up coordinates stay made up, at this image's own size.
        ZVStatus status = ZVI_STS_Success;
        // Real coordinates are rescaled with the same two factors as the pixels, so that they
        // still describe the same area.
        if (source->isGeoCoordGenerated()) {
            status = setGeneratedGeoCoord(*this);
        } else {
            ZVIGeoCoord scaled;
            geoCoord->getScaledGeoCoord(&scaled, xScale_, yScale_);
            status = ZVIOverrideGeoCoordData::setGeoCoord(scaled);
        }
        if (status != ZVI_STS_Success) {
            return status;
        }
    }

    // Magnification is a single number, so unequal factors are combined by their geometric mean: 4
    // and 1 give 2, and a source maximum of 20 becomes 40. The bounds can only widen the range;
    // with a maximumBound of 64 this example would end at 64.
    const double s = std::sqrt(xScale_ * yScale_);
    if (ZVStatus status =
            setMagnification(std::min(source->getMinMagnification() * s, minimumBound),
                             std::max(source->getMaxMagnification() * s, maximumBound));
        status != ZVI_STS_Success) {
        return status;
    }
    return setResamplerKind(ZVI_RESAMPLER_NEAREST_NEIGHBOR);
}

ZVStatus ZVIMultiResFilter::initialize(ZVIImageStage* source) {
    return initialize(source, 0);
}

// The scale derived from levels applies only when setScale() has not already supplied both
// factors. The lower bound is the magnification at which the source shrinks to
// kMinimumSideForRange.
ZVStatus ZVIMultiResFilter::initialize(ZVIImageStage* source, int32_t levels) {
    if (source == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    const double minimum = source->getMagnificationForSize(kMinimumSideForRange);
    return initialize(source, zvLevelToMagnification(levels), minimum, kMaximumMagnification);
}

// The old resampler is dropped first, so after a failed call there is none and beginDecode()
// refuses to start. Change the kind only between reads: the axes, window and strip heights of a
// running read were computed from the previous kernel's support.
ZVStatus ZVIMultiResFilter::setResamplerKind(int32_t kind) {
    resampler_.reset();
    ZVIImageStage* source = getPreviousStage();
    if (source == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    resampler_.reset(zvCreateResampler(source->getDataType(), kind, centred_));
    if (resampler_ == nullptr) {
        return zvReportStatus(ZVI_STS_ImageFilters_InvalidArgument);
    }
    return ZVI_STS_Success;
}

// --- Queries ---

ZVStatus ZVIMultiResFilter::getDimensionsAtMagnification(double magnification, int32_t* width,
                                                         int32_t* height) const {
    // The negated comparison also rejects NaN, which a plain "less than" test would let through.
    if (!(magnification >= getMinMagnification()) || magnification > getMaxMagnification()) {
        return zvReportStatus(ZVI_STS_Stage_MagnificationOutOfRange);
    }
    if (ZVStatus status = zvDimsAtMag(getWidth(), getHeight(), magnification, width, height);
        status != ZVI_STS_Success) {
        return zvReportStatus(status);
    }
    return ZVI_STS_Success;
}

// Changes no member, so queries can plan other scenes while a read is running on plan_. False
// means there is no source, the magnification is out of range, or the scene cannot be planned.
bool ZVIMultiResFilter::plan(const ZVIScene& scene, ZVIMultiResPlan* result) const {
    ZVIMultiResPlanInputs inputs;
    inputs.source = getPreviousStage();
    if (inputs.source == nullptr) {
        return false;
    }
    const double magnification = scene.getMagnification();
    if (!(magnification >= getMinMagnification()) || magnification > getMaxMagnification() ||
        zvDimsAtMag(getWidth(), getHeight(), magnification, &inputs.width, &inputs.height) !=
            ZVI_STS_Success) {
        return false;
    }
    inputs.xScale = xScale_;
    inputs.yScale = yScale_;
    inputs.levelBias = levelBias_;
    return zvPlanMultiResScene(inputs, scene, result);
}

ZVIModificationFlags ZVIMultiResFilter::getModifications(const ZVIScene& scene) const {
    ZVIImageStage* source = getPreviousStage();
    ZVIModificationFlags flags = source != nullptr ? source->getModifications(scene) : 0;
    ZVIMultiResPlan scenePlan;
    // A scene that cannot be planned gets no scaled flag, and neither does one handed through
    // unchanged at full resolution.
    if (plan(scene, &scenePlan) && !scenePlan.isPassThroughAtFullResolution()) {
        flags |= ZVI_MODIFICATION_SCALED;
    }
    return flags;
}

// The cost is that of the source scene actually read, not of the output. A scene that cannot be
// planned counts as 0; once plan() succeeds, the previous stage is known to exist.
int64_t ZVIMultiResFilter::getSceneSizeKB(const ZVIScene& scene) const {
    ZVIMultiResPlan scenePlan;
    if (!plan(scene, &scenePlan)) {
        return 0;
    }
    return getPreviousStage()->getSceneSizeKB(scenePlan.sourceScene());
}

// Maps in two steps: the plan turns the scene into one of the source's, then the source maps that
// one further down the chain.
bool ZVIMultiResFilter::mapSceneToSource(const ZVIScene& scene, ZVIScene* out) const {
    ZVIMultiResPlan scenePlan;
    if (!plan(scene, &scenePlan)) {
        return false;
    }
    return getPreviousStage()->mapSceneToSource(scenePlan.sourceScene(), out);
}

bool ZVIMultiResFilter::supportsFeature(int32_t feature) const {
    if (feature == ZVI_FEATURE_ANY_MAGNIFICATION) {
        return true;
    }
    return ZVIImageFilter::supportsFeature(feature);
}

// --- Reading ---

ZVIPixelRect ZVIMultiResFilter::samplingWindow(int32_t cols, int32_t rows) const {
    // Indices count output pixels from the start of the axes, and both ends are inclusive. The
    // kernel's support is included, so the window can be wider than the area directly under the
    // output.
    return {xAxis_.firstNeeded(0), yAxis_.firstNeeded(0), xAxis_.lastNeeded(cols - 1),
            yAxis_.lastNeeded(rows - 1)};
}

ZVStatus ZVIMultiResFilter::beginDecode(const ZVIPixel& props, const ZVIScene& scene) {
    // The source is read at its own level, in strips of its own or a few rows
    // at a time: the filter's strips report the progress.
    const ZVIQuietSourceRead quiet(getPreviousStage());
    // Everything left by an earlier read is cleared before the first check that can fail, so a
    // failed start leaves no old strips or counters behind.
    freeStrips();
    mode_ = ZVI_MULTIRES_MODE_NONE;
    sourceReading_ = false;
    sourceStripsRead_ = 0;
    sourceStripCount_ = 0;
    outputRowsDone_ = 0;
    peakStripBytes_ = 0;
    if (resampler_ == nullptr) {
        return zvReportStatus(ZVI_STS_ImageFilters_InvalidArgument);
    }
    if (!plan(scene, &plan_)) {
        return zvReportStatus(ZVI_STS_MultiRes_InvalidScene);
    }
    // The mode is kept apart from the plan because beginSourceStrips() may still change it to the
    // one-strip mode once the number of source strips is known.
    mode_ = plan_.mode;
    readProps_ = props;
    // The ratio is source pixels per output pixel, so a scene starting at column 100 with a ratio
    // of 2.5 starts at source column 250.0. The fraction is kept, since it decides the sampling
    // phase.
    xAxis_ = ZVIMultiResAxis(*resampler_, scene.getUpperLeftX() * plan_.xRatio, plan_.xRatio,
                             plan_.sourceWidth);
    yAxis_ = ZVIMultiResAxis(*resampler_, scene.getUpperLeftY() * plan_.yRatio, plan_.yRatio,
                             plan_.sourceHeight);
    window_ = samplingWindow(plan_.clippedRect.lastCol - plan_.clippedRect.firstCol + 1,
                             plan_.clippedRect.lastRow - plan_.clippedRect.firstRow + 1);

    ZVIImageStage* source = getPreviousStage();
    ZVStatus status = ZVI_STS_Success;
    switch (mode_) {
    case ZVI_MULTIRES_MODE_PASS_THROUGH:
        // The source takes this filter's strip height so that its strips match the output strips
        // one for one; decodeStrip() pairs them by index and reads straight into the caller's
        // buffer.
        status = source->setStripHeight(getStripHeight());
        if (status == ZVI_STS_Success) {
            status = source->beginRead(props, plan_.sourceScene());
            sourceReading_ = status == ZVI_STS_Success;
        }
        break;
    case ZVI_MULTIRES_MODE_ROW_BY_ROW:
        status = beginRowByRow();
        break;
    // The one-strip case is also reached from here, when the whole window turns out to fit into a
    // single source strip.
    default:
        status = beginSourceStrips(props);
        break;
    }
    if (status != ZVI_STS_Success) {
        // The stage base ends no read whose decoding failed to begin.
        if (sourceReading_) {
            // The failure to begin is returned; this only ends the source's read.
            (void)source->endRead();
            sourceReading_ = false;
        }
        freeStrips();
    }
    return status;
}

// Opens no continuous read on the source, so sourceReading_ stays false and endDecode() has
// nothing to close. One small buffer is allocated here and reused for every output row.
ZVStatus ZVIMultiResFilter::beginRowByRow() {
    // One output row's rows, with a spare row for a position on a boundary.
    const int32_t rows = resampler_->getSupportAfter() - resampler_->getSupportBefore() + 2;
    current_.reset(new (std::nothrow) SourceStrip());
    if (current_ == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // Row 0 is only a placeholder: allocateStrip() takes just the column count from this scene,
    // and decodeRowByRow() builds the real scene for each row.
    const ZVIScene scene(double(window_.firstCol), 0.0,
                         double(window_.lastCol - window_.firstCol + 1), double(rows),
                         plan_.sourceMagnification);
    return allocateStrip(current_.get(), scene, uint32_t(rows));
}

ZVStatus ZVIMultiResFilter::beginSourceStrips(const ZVIPixel& props) {
    ZVIImageStage* source = getPreviousStage();
    // Each strip holds the source rows under an output row and the kernel's
    // support with a row to spare, so that a rotation never drops a row the
    // next output row still reads.
    const double ratioRows = std::min(std::floor(plan_.yRatio), double(1 << 24));
    // For a yRatio of 3.7 and a support from -1 to 2 this is 3 + 3 + 2 = 8 rows. The cap on the
    // ratio keeps the conversion and the sum within 32 bits.
    const auto footprint =
        uint32_t(ratioRows) +
        uint32_t(resampler_->getSupportAfter() - resampler_->getSupportBefore()) + 2u;
    // A taller output strip height wins over the footprint; a smaller one must not, or advanceTo()
    // could rotate out rows that are still needed.
    const uint32_t stripHeight = std::max({2u, footprint, getStripHeight()});
    if (ZVStatus status = source->setStripHeight(stripHeight); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = source->beginRead(props, ZVIScene(window_, plan_.sourceMagnification));
        status != ZVI_STS_Success) {
        return status;
    }
    // Set before the allocations and reads below, so that when one of them fails, beginDecode()
    // knows it has to end the source's read.
    sourceReading_ = true;
    sourceStripCount_ = source->getNumStrips();
    current_.reset(new (std::nothrow) SourceStrip());
    if (current_ == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = readNextSourceStrip(current_.get()); status != ZVI_STS_Success) {
        return status;
    }
    // The only strip already holds the whole window, so no second buffer is needed and no rotation
    // takes place.
    if (sourceStripCount_ == 1) {
        mode_ = ZVI_MULTIRES_MODE_ONE_STRIP;
        return ZVI_STS_Success;
    }
    next_.reset(new (std::nothrow) SourceStrip());
    if (next_ == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return readNextSourceStrip(next_.get());
}

ZVStatus ZVIMultiResFilter::allocateStrip(SourceStrip* strip, const ZVIScene& scene,
                                          uint32_t rows) {
    // The old pixels are released before the new ones are allocated, so the two buffers are not
    // held at the same time.
    strip->buffer.release();
    if (ZVStatus status =
            strip->buffer.init(readProps_, uint32_t(scene.getNumCols()), rows, nullptr);
        status != ZVI_STS_Success) {
        return zvReportStatus(status);
    }
    noteHeldBytes();
    return ZVI_STS_Success;
}

// Reads the source strip numbered sourceStripsRead_, so strips arrive in order from the top.
// Callers have to check that one is left. The strip's position is recorded only after a successful
// read.
ZVStatus ZVIMultiResFilter::readNextSourceStrip(SourceStrip* strip) {
    ZVIImageStage* source = getPreviousStage();
    ZVIScene scene;
    if (ZVStatus status = source->getStripScene(&scene, sourceStripsRead_);
        status != ZVI_STS_Success) {
        return status;
    }
    const auto cols = uint32_t(scene.getNumCols());
    const auto rows = uint32_t(scene.getNumRows());
    // The buffer is reused while the size stays the same; a shorter last strip causes a new
    // allocation.
    if (strip->buffer.getNumCols() != cols || strip->buffer.getNumRows() != rows) {
        if (ZVStatus status = allocateStrip(strip, scene, rows); status != ZVI_STS_Success) {
            return status;
        }
    }
    // Pixels a source leaves alone read as no data rather than as the
    // previous strip.
    const ZVIPixel* noData = source->getNoDataPixel();
    // Zeros are the fallback both when the source has no no-data pixel and when filling with it
    // fails.
    if (noData == nullptr || strip->buffer.fill(*noData) != ZVI_STS_Success) {
        strip->buffer.zeroFill();
    }
    if (ZVStatus status = source->readStrip(strip->buffer, scene); status != ZVI_STS_Success) {
        return status;
    }
    ++sourceStripsRead_;
    strip->scene = scene;
    // Kept in rows of the source level, the same units the axes use, so the two can be compared
    // and subtracted directly.
    strip->firstRow = scene.getUpperLeftRow();
    strip->rows = int32_t(rows);
    return ZVI_STS_Success;
}

void ZVIMultiResFilter::noteHeldBytes() {
    uint64_t bytes = 0;
    // Either strip may not exist yet. As an example, two strips of 1000 by 16 pixels at 3 bytes
    // each count as 96,000 bytes.
    for (const SourceStrip* strip : {current_.get(), next_.get()}) {
        if (strip != nullptr) {
            bytes += strip->buffer.getNumPixels() * strip->buffer.getPixelProps().getNumBytes();
        }
    }
    peakStripBytes_ = std::max(peakStripBytes_, bytes);
}

void ZVIMultiResFilter::freeStrips() {
    current_.reset();
    next_.reset();
}

ZVStatus ZVIMultiResFilter::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    const ZVIQuietSourceRead quiet(getPreviousStage());
    const int32_t cols = stripScene.getNumCols();
    const int32_t rows = stripScene.getNumRows();
    if (cols <= 0 || rows <= 0) {
        return ZVI_STS_Success;
    }
    ZVStatus status = ZVI_STS_Success;
    switch (mode_) {
    case ZVI_MULTIRES_MODE_PASS_THROUGH: {
        ZVIImageStage* source = getPreviousStage();
        ZVIScene sourceStrip;
        status = source->getStripScene(&sourceStrip, sourceStripsRead_);
        if (status == ZVI_STS_Success) {
            ++sourceStripsRead_;
            status = source->readStrip(buffer, sourceStrip);
        }
        break;
    }
    case ZVI_MULTIRES_MODE_ONE_STRIP:
        status = decodeOneStrip(buffer, cols, rows);
        break;
    case ZVI_MULTIRES_MODE_ROW_BY_ROW:
        status = decodeRowByRow(buffer, cols, rows);
        break;
    case ZVI_MULTIRES_MODE_STREAMING:
        status = decodeStreaming(buffer, cols, rows);
        break;
    default:
        status = zvReportStatus(ZVI_STS_BadContext);
        break;
    }
    if (status == ZVI_STS_Success) {
        // Advances only after success. The counter is the index of the next strip's first output
        // row, which the decode methods pass to the vertical axis.
        outputRowsDone_ += rows;
    }
    return status;
}

ZVStatus ZVIMultiResFilter::decodeOneStrip(ZVISceneBuffer& buffer, int32_t cols, int32_t rows) {
    const SourceStrip& strip = *current_;
    // Both starts are made relative to the buffer's first pixel: with an axis origin of 250.0 and
    // a window starting at column 249, sampling begins at 1.0. The vertical start moves on with
    // outputRowsDone_, while the strip itself stays the same for the whole read.
    const double xStart = xAxis_.getOrigin() - window_.firstCol;
    const double yStart = yAxis_.edge(outputRowsDone_) - strip.firstRow;
    return runResampling([&] {
        resampler_->resample(buffer, {0, 0, cols - 1, rows - 1}, strip.buffer,
                             wholeBuffer(strip.buffer, uint32_t(strip.rows)), xStart, yStart,
                             plan_.xRatio, plan_.yRatio);
    });
}

// Fetches only the source rows that one output row's kernel touches, then resamples that single
// row. The rows between two kernels are not requested, at the price of one source read per output
// row.
ZVStatus ZVIMultiResFilter::decodeRowByRow(ZVISceneBuffer& buffer, int32_t cols, int32_t rows) {
    ZVIImageStage* source = getPreviousStage();
    ZVISceneBuffer& held = current_->buffer;
    const double xStart = xAxis_.getOrigin() - window_.firstCol;
    for (int32_t i = 0; i < rows; ++i) {
        const int64_t row = outputRowsDone_ + i;
        const int32_t first = yAxis_.firstNeeded(row);
        const int32_t last = yAxis_.lastNeeded(row);
        const ZVIScene rowScene(double(window_.firstCol), double(first), double(held.getNumCols()),
                                double(last - first + 1), plan_.sourceMagnification);
        if (ZVStatus status = source->read(rowScene, held); status != ZVI_STS_Success) {
            return status;
        }
        // Row 0 of the held buffer is now source row first, so the start is measured from there.
        // The source rectangle below ends at the last row just read, since the buffer's spare row
        // may still hold pixels of an earlier read.
        const double yStart = yAxis_.edge(row) - first;
        if (ZVStatus status = runResampling([&] {
                resampler_->resample(buffer, {0, i, cols - 1, i}, held,
                                     wholeBuffer(held, uint32_t(last - first + 1)), xStart, yStart,
                                     plan_.xRatio, plan_.yRatio);
            });
            status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

// Moves the two-strip window down until it reaches the last source row that the given output row
// needs. The window cannot move back up, so rows have to be passed in increasing order.
ZVStatus ZVIMultiResFilter::advanceTo(int64_t row) {
    // With rows 0-15 and 16-31 held and row 33 needed, one turn leaves 16-31 and 32-47. The second
    // condition stops the loop at the end of the source.
    while (yAxis_.lastNeeded(row) > next_->lastRow() && sourceStripsRead_ < sourceStripCount_) {
        // Swapping the pointers makes the lower strip the upper one without copying, and the old
        // upper buffer is reused for the next read.
        std::swap(current_, next_);
        if (ZVStatus status = readNextSourceStrip(next_.get()); status != ZVI_STS_Success) {
            return status;
        }
    }
    // The strip height keeps every row an output row reads in the two strips.
    if (yAxis_.firstNeeded(row) < current_->firstRow) {
        // Stops with an error here, as resampling would otherwise begin above the first row held.
        return zvReportStatus(ZVI_STS_Unreachable);
    }
    return ZVI_STS_Success;
}

// Splits the output strip into runs of rows that the two held strips can serve, and rotates the
// strips between runs. A kernel that straddles the seam is handled by resampleSplit(), which takes
// both buffers.
ZVStatus ZVIMultiResFilter::decodeStreaming(ZVISceneBuffer& buffer, int32_t cols, int32_t rows) {
    const double xStart = xAxis_.getOrigin() - window_.firstCol;
    int32_t first = 0;
    while (first < rows) {
        if (ZVStatus status = advanceTo(outputRowsDone_ + first); status != ZVI_STS_Success) {
            return status;
        }
        // The output rows whose source rows are all in the two strips; once
        // the source is exhausted, the kernel replicates its last row.
        int32_t last = rows - 1;
        // If the lower strip ends at row 31 and three output rows need source rows up to 27, 30
        // and 32, the run covers the first two and the third waits for a rotation. A run has at
        // least one row, so the outer loop always moves on.
        if (sourceStripsRead_ < sourceStripCount_) {
            last = first;
            while (last + 1 < rows &&
                   yAxis_.lastNeeded(outputRowsDone_ + last + 1) <= next_->lastRow()) {
                ++last;
            }
        }
        // Taken anew in each run, after advanceTo(), because the rotation changes which buffer is
        // the upper one and therefore its first row.
        const SourceStrip& upper = *current_;
        const SourceStrip& lower = *next_;
        // Rows are numbered through both buffers as if they were one: an upper strip of 16 rows
        // and a lower one of 9 give rows 0 to 24.
        const ZVIPixelRect sourceRect{0, 0, int32_t(upper.buffer.getNumCols()) - 1,
                                      upper.rows + lower.rows - 1};
        const double yStart = yAxis_.edge(outputRowsDone_ + first) - upper.firstRow;
        if (ZVStatus status = runResampling([&] {
                resampler_->resampleSplit(buffer, {0, first, cols - 1, last}, upper.buffer,
                                          lower.buffer, sourceRect, xStart, yStart, plan_.xRatio,
                                          plan_.yRatio);
            });
            status != ZVI_STS_Success) {
            return status;
        }
        first = last + 1;
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIMultiResFilter::endDecode() {
    const ZVIQuietSourceRead quiet(getPreviousStage());
    freeStrips();
    if (!sourceReading_) {
        return ZVI_STS_Success;
    }
    // Cleared before the call, so the source's read is not ended a second time even when endRead()
    // reports a failure.
    sourceReading_ = false;
    return getPreviousStage()->endRead();
}

// --- Free functions ---

ZVStatus zvWrapInMultiResFilter(ZVIImageStage** stage, double magnification, int32_t kind) {
    // On success *stage is either the unchanged source or a filter that has taken over the
    // caller's reference. On failure *stage and the caller's reference to the source stay as they
    // were.
    if (stage == nullptr || *stage == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    ZVIImageStage* source = *stage;
    const double minimum = source->getMinMagnification();
    const double maximum = source->getMaxMagnification();
    const bool inRange = magnification >= minimum && magnification <= maximum;
    // No wrapper is needed when the source can deliver this magnification itself, either as a
    // power of two or because it supports any magnification.
    if (inRange &&
        (zvIsPowerOfTwo(magnification) || source->supportsFeature(ZVI_FEATURE_ANY_MAGNIFICATION))) {
        return ZVI_STS_Success;
    }
    // NaN fails the range test above and is rejected here, before the snapping below works with
    // it.
    if (!(magnification > 0.0) || !std::isfinite(magnification)) {
        return zvReportStatus(ZVI_STS_ImageFilters_InvalidArgument);
    }
    ZVIMultiResFilter* filter = ZVIMultiResFilter::create();
    if (filter == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // A scale of 1.0 keeps the source's size. The source's own range is kept and only widened,
    // with the snapped bounds halved and doubled to leave room around the requested magnification.
    ZVStatus status = filter->initialize(
        source, 1.0, std::min(minimum, zvSnapMagnification(magnification, 1) / 2),
        std::max(maximum, 2 * zvSnapMagnification(magnification, 0)));
    if (status == ZVI_STS_Success) {
        status = filter->setResamplerKind(kind);
    }
    if (status != ZVI_STS_Success) {
        filter->release();
        return status;
    }
    // The filter holds its own reference to the source now.
    source->release();
    *stage = filter;
    return ZVI_STS_Success;
}

// Only the scene's magnification matters; its position and size do not affect the wrapping.
ZVStatus zvWrapInMultiResFilter(ZVIImageStage** stage, const ZVIScene& scene, int32_t kind) {
    return zvWrapInMultiResFilter(stage, scene.getMagnification(), kind);
}

} // namespace Zenvarlabs
