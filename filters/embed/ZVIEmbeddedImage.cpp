/*
 * Places an image on a canvas of another size at an offset: background shows where the image does
 * not reach, and what lies past the canvas is cut away. Set-up adapts the source's pixel
 * properties to the canvas and moves its georeference. A read first works out which strips meet
 * the source, then fills each strip with background and lays the source's part over it, opening
 * and closing the source's own read on the way. Cropping is the same canvas with negated offsets,
 * and a helper wraps a stage in such a canvas when a scene reaches outside it.
 */
#include "filters/embed/ZVIEmbeddedImage.h"

#include "filters/ZVIQuietSourceRead.h"
#include "filters/alpha/ZVIAddAlphaFilter.h"

#include "core/ZVIGeoCoord.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace Zenvarlabs {

namespace {

// floor(v + 0.5), saturated to int32.
[[nodiscard]] int32_t nearestInt(double v) {
    // Halves go up, not away from zero: 2.5 gives 3, but -2.5 gives -2.
    const double rounded = std::floor(v + 0.5);
    // The negated test also catches NaN, which ends up as the minimum instead of reaching the
    // cast, where it would be undefined behaviour.
    if (!(rounded > std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    if (rounded >= std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(rounded);
}

// Half-open pixel span of a scene: columns [c0, c1), rows [r0, r1).
struct PixelSpan {
    int64_t c0 = 0;
    int64_t r0 = 0;
    int64_t c1 = 0;
    int64_t r1 = 0;

    // The scene's lower right pixel is inclusive, so the ends are one past it. The sum is done in
    // 64 bits because a corner at the int32 maximum would overflow.
    static PixelSpan of(const ZVIScene& scene) {
        return {scene.getUpperLeftCol(), scene.getUpperLeftRow(),
                int64_t{scene.getLowerRightCol()} + 1, int64_t{scene.getLowerRightRow()} + 1};
    }
    // A span wholly outside the image collapses onto the nearest edge and becomes empty: columns
    // [-30, -10) against a width of 100 give [0, 0). Callers therefore test empty() after
    // clamping.
    void clamp(int64_t width, int64_t height) {
        c0 = std::clamp<int64_t>(c0, 0, width);
        c1 = std::clamp<int64_t>(c1, 0, width);
        r0 = std::clamp<int64_t>(r0, 0, height);
        r1 = std::clamp<int64_t>(r1, 0, height);
    }
    void shift(int64_t dc, int64_t dr) {
        c0 += dc;
        c1 += dc;
        r0 += dr;
        r1 += dr;
    }
    bool empty() const { return c1 <= c0 || r1 <= r0; }
    ZVIScene toScene(double magnification) const {
        return ZVIScene(static_cast<double>(c0), static_cast<double>(r0),
                        static_cast<double>(c1 - c0), static_cast<double>(r1 - r0), magnification);
    }
};

// A copy of the pixel with one more band: alpha, of the pixel's data type (its
// last band's when the bands differ), band index = the old band count, value 0.
[[nodiscard]] ZVStatus withAlphaBand(const ZVIPixel& pixel, std::unique_ptr<ZVIPixel>* out) {
    // Exceptions from the pixel code are turned into status codes here, and *out is assigned only
    // once the new pixel exists.
    try {
        *out = std::make_unique<ZVIPixel>(zvAddAlphaBand(pixel));
        return ZVI_STS_Success;
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

[[nodiscard]] ZVStatus copyOf(const ZVIPixel& pixel, std::unique_ptr<ZVIPixel>* out) {
    try {
        *out = std::make_unique<ZVIPixel>(pixel);
        return ZVI_STS_Success;
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

} // namespace

// --- ZVIEmbeddedImage ---

ZVIEmbeddedImage::ZVIEmbeddedImage() = default;
ZVIEmbeddedImage::~ZVIEmbeddedImage() = default;

ZVIEmbeddedImage* ZVIEmbeddedImage::create() {
    return new (std::nothrow) ZVIEmbeddedImage();
}

// The order matters: the offsets and the alpha mode must be stored before the calls below, since
// storePixelProperties reads the alpha mode and storeGeoCoord the offsets. A positive offset moves
// the source right or down on the canvas, a negative one cuts off its left or top. A failure
// part-way leaves what was already stored in place, so the object is then only fit to be released.
ZVStatus ZVIEmbeddedImage::initialize(ZVIImageStage* source, uint32_t width, uint32_t height,
                                      double xOffset, double yOffset, const ZVIPixel* background,
                                      const ZVIPixel* noData, int32_t alphaMode) {
    if (source == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (ZVStatus status = init(source); status != ZVI_STS_Success) {
        return status;
    }
    xOffset_ = xOffset;
    yOffset_ = yOffset;
    // A source that has alpha already keeps its own band.
    alphaMode_ = source->getPixelProps().hasAlphaBand() ? ZVI_EMBED_ALPHA_NONE : alphaMode;
    if (ZVStatus status = storePixelProperties(*source, background, noData);
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setDimensions(width, height); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = storeGeoCoord(*source); status != ZVI_STS_Success) {
        return status;
    }
    // Set-up turns the fill on, so a caller who wants it off must call setFillBackground after
    // initialize.
    fillBackground_ = true;
    return ZVI_STS_Success;
}

ZVStatus ZVIEmbeddedImage::storePixelProperties(const ZVIImageStage& source,
                                                const ZVIPixel* background,
                                                const ZVIPixel* noData) {
    const ZVIPixel& props = source.getPixelProps();
    // The caller's pixels are checked against the source's layout, not the canvas's: an added
    // alpha band is appended to them only later, in adapt.
    for (const ZVIPixel* given : {background, noData}) {
        if (given != nullptr) {
            if (ZVStatus status = given->checkImpedance(props, true); status != ZVI_STS_Success) {
                return zvReportStatus(status);
            }
        }
    }
    // A pixel the caller leaves out is taken from the source, which may have none either; the
    // pointer then stays null and adapt passes that on.
    if (background == nullptr) {
        background = source.getBackgroundPixel();
    }
    if (noData == nullptr) {
        noData = source.getNoDataPixel();
    }
    const ZVIPixel* minimum = source.getMinDynamicRange();
    const ZVIPixel* maximum = source.getMaxDynamicRange();

    // Each pixel as the canvas holds it: with an added alpha band or as is.
    auto adapt = [this](const ZVIPixel* pixel, std::unique_ptr<ZVIPixel>* out) -> ZVStatus {
        if (pixel == nullptr) {
            out->reset();
            return ZVI_STS_Success;
        }
        return alphaMode_ != ZVI_EMBED_ALPHA_NONE ? withAlphaBand(*pixel, out)
                                                  : copyOf(*pixel, out);
    };
    std::unique_ptr<ZVIPixel> canvasProps, canvasBackground, canvasNoData, canvasMin, canvasMax;
    // All five copies are made before the first setter runs, so running out of memory here leaves
    // the stored properties as they were.
    for (auto [pixel, out] :
         {std::pair{&props, &canvasProps}, std::pair{background, &canvasBackground},
          std::pair{noData, &canvasNoData}, std::pair{minimum, &canvasMin},
          std::pair{maximum, &canvasMax}}) {
        if (ZVStatus status = adapt(pixel, out); status != ZVI_STS_Success) {
            return status;
        }
    }
    if (ZVStatus status = setPixelProps(*canvasProps); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = ZVIOverridePixelPropsData::setBackgroundPixel(canvasBackground.get());
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = ZVIOverridePixelPropsData::setNoDataPixel(canvasNoData.get());
        status != ZVI_STS_Success) {
        return status;
    }
    // A range is stored only when the source has both ends of it.
    if (canvasMin && canvasMax) {
        // The added alpha band spans its whole type range.
        if (alphaMode_ != ZVI_EMBED_ALPHA_NONE) {
            // The added band is the last one. It comes with the value 0 in both pixels, which
            // would declare an empty range of 0 to 0; for uint8 it becomes 0 to 255.
            const uint16_t alpha = static_cast<uint16_t>(canvasMax->getNumBands() - 1);
            canvasMin->getSample(alpha).setToTypeMinimum();
            canvasMax->getSample(alpha).setToTypeMaximum();
        }
        return ZVIOverridePixelPropsData::setDynamicRange(*canvasMin, *canvasMax);
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIEmbeddedImage::storeGeoCoord(const ZVIImageStage& source) {
    const ZVIGeoCoord* sourceGeo = source.getGeoCoord();
    if (sourceGeo == nullptr) {
        return ZVI_STS_Success;
    }
    try {
        // Works on a copy, as the source keeps its own georeference. With no rotation, a
        // resolution of 2 and an x offset of 10, an origin at x 500000 moves to 499980; a crop
        // starting at column 10 has the offset -10 and moves it to 500020.
        ZVIGeoCoord geo(*sourceGeo);
        // The canvas origin lies offset pixels up and left of the source's.
        geo.setX(geo.getX() - geo.getXRes() * xOffset_ - geo.getXRot() * yOffset_);
        geo.setY(geo.getY() - geo.getYRes() * yOffset_ - geo.getYRot() * xOffset_);
        return ZVIOverrideGeoCoordData::setGeoCoord(geo);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

// The mode is stored unchecked. Set it before a read begins: buildReadProps looks at it once, at
// the start, to decide whether a merge is needed, while placeSourcePart passes the current value
// with each strip.
ZVStatus ZVIEmbeddedImage::setNoDataMergeMode(int32_t mode, double tolerance) {
    mergeMode_ = mode;
    tolerance_ = tolerance;
    return ZVI_STS_Success;
}

// With the fill off, the margins around the source keep whatever the caller's buffer held, and
// strips that miss the source are returned untouched.
ZVStatus ZVIEmbeddedImage::setFillBackground(bool fill) {
    fillBackground_ = fill;
    return ZVI_STS_Success;
}

// The offset is rounded after scaling, so it is a whole pixel at each magnification: an offset of
// 5 at 0.5 gives 3, one of -5 gives -2.
int32_t ZVIEmbeddedImage::getColOffsetAtMag(double magnification) const {
    return nearestInt(magnification * xOffset_);
}

int32_t ZVIEmbeddedImage::getRowOffsetAtMag(double magnification) const {
    return nearestInt(magnification * yOffset_);
}

ZVStatus ZVIEmbeddedImage::getDimensionsAtMagnification(double magnification, int32_t* width,
                                                        int32_t* height) const {
    return zvDimsAtMag(getWidth(), getHeight(), magnification, width, height);
}

// Clips the scene to the canvas, shifts it by the offset into source pixels and clips it again to
// the source. With the source 100 pixels wide at column offset 20, canvas columns 0 to 63 become
// [-20, 44) and then [0, 44). Returns false, leaving *sourceScene alone, when nothing is left,
// when there is no source or when a size cannot be had.
bool ZVIEmbeddedImage::mapToSourceScene(const ZVIScene& canvasScene, ZVIScene* sourceScene) const {
    const ZVIImageStage* source = getPreviousStage();
    const double m = canvasScene.getMagnification();
    int32_t canvasWidth = 0, canvasHeight = 0, sourceWidth = 0, sourceHeight = 0;
    if (source == nullptr ||
        getDimensionsAtMagnification(m, &canvasWidth, &canvasHeight) != ZVI_STS_Success ||
        source->getDimensionsAtMagnification(m, &sourceWidth, &sourceHeight) != ZVI_STS_Success) {
        return false;
    }
    PixelSpan span = PixelSpan::of(canvasScene);
    span.clamp(canvasWidth, canvasHeight);
    if (span.empty()) {
        return false;
    }
    span.shift(-int64_t{getColOffsetAtMag(m)}, -int64_t{getRowOffsetAtMag(m)});
    span.clamp(sourceWidth, sourceHeight);
    if (span.empty()) {
        return false;
    }
    // A null sourceScene is allowed for callers that only ask whether there is an overlap.
    if (sourceScene != nullptr) {
        *sourceScene = span.toScene(m);
    }
    return true;
}

// Combines the source's flags for the part of the scene it serves with the canvas's own: embedded
// where the scene shows a margin, cropped where it touches an edge that cuts the source.
ZVIModificationFlags ZVIEmbeddedImage::getModifications(const ZVIScene& scene) const {
    const ZVIImageStage* source = getPreviousStage();
    if (source == nullptr) {
        return ZVI_MODIFICATION_UNKNOWN;
    }
    const double m = scene.getMagnification();
    const int64_t ox = getColOffsetAtMag(m);
    const int64_t oy = getRowOffsetAtMag(m);
    int32_t sourceWidth = 0, sourceHeight = 0, canvasWidth = 0, canvasHeight = 0;
    if (source->getDimensionsAtMagnification(m, &sourceWidth, &sourceHeight) != ZVI_STS_Success ||
        getDimensionsAtMagnification(m, &canvasWidth, &canvasHeight) != ZVI_STS_Success) {
        return source->getModifications(scene) | ZVI_MODIFICATION_UNKNOWN;
    }

    // What the source does to the part of the scene it serves.
    PixelSpan inSource = PixelSpan::of(scene);
    // When the scene misses the source, the clipped span is empty and makes no usable scene, so
    // the source is asked about the shifted but unclipped one.
    inSource.shift(-ox, -oy);
    PixelSpan clipped = inSource;
    clipped.clamp(sourceWidth, sourceHeight);
    ZVIModificationFlags flags =
        source->getModifications((clipped.empty() ? inSource : clipped).toScene(m));

    // All three rectangles at the scene's magnification, bounds inclusive.
    const PixelSpan r = PixelSpan::of(scene);
    // The ends are one past the last pixel, as in PixelSpan. A source 100 wide at offset -20 on a
    // canvas 100 wide spans [-20, 80): a scene from column 0 is cropped on the left, and one
    // reaching past column 80 is embedded on the right.
    const PixelSpan s{ox, oy, ox + sourceWidth, oy + sourceHeight};
    const PixelSpan c{0, 0, canvasWidth, canvasHeight};
    // The scene reaches into a margin where the canvas shows background.
    const bool embedded = (c.c0 < s.c0 && r.c0 < s.c0) || (c.r0 < s.r0 && r.r0 < s.r0) ||
                          (c.c1 > s.c1 && r.c1 > s.c1) || (c.r1 > s.r1 && r.r1 > s.r1);
    // The scene reaches an edge of the canvas beyond which source data was
    // cut away.
    const bool cropped = (s.c0 < c.c0 && r.c0 <= c.c0) || (s.r0 < c.r0 && r.r0 <= c.r0) ||
                         (s.c1 > c.c1 && r.c1 >= c.c1) || (s.r1 > c.r1 && r.r1 >= c.r1);
    // The margin shows background, whose alpha need not be opaque, so the source's promise of
    // opaque alpha no longer covers the whole scene.
    if (embedded) {
        flags = (flags | ZVI_MODIFICATION_EMBEDDED) & ~ZVI_MODIFICATION_OPAQUE_ALPHA;
    }
    if (cropped) {
        flags |= ZVI_MODIFICATION_CROPPED;
    }
    return flags;
}

// A scene that misses the source costs nothing to read from it, hence 0. A true result also means
// there is a previous stage, so the call below needs no null check.
int64_t ZVIEmbeddedImage::getSceneSizeKB(const ZVIScene& scene) const {
    ZVIScene sourceScene;
    if (!mapToSourceScene(scene, &sourceScene)) {
        return 0;
    }
    return getPreviousStage()->getSceneSizeKB(sourceScene);
}

// Takes the scene into this filter's source first, then lets the base class carry it on from
// there. *out is not written when the scene misses the source.
bool ZVIEmbeddedImage::mapSceneToSource(const ZVIScene& scene, ZVIScene* out) const {
    ZVIScene sourceScene;
    if (!mapToSourceScene(scene, &sourceScene)) {
        return false;
    }
    return ZVIImageFilter::mapSceneToSource(sourceScene, out);
}

// --- Reading ---

ZVStatus ZVIEmbeddedImage::buildReadProps(const ZVIPixel& requested) {
    // Leaves readProps_ null when the source can write straight into the caller's buffer.
    // Otherwise it becomes the band layout of a temporary buffer that placeSourcePart merges into
    // the strip.
    readProps_.reset();
    ZVIImageStage* source = getPreviousStage();
    const ZVIPixel& sourceProps = source->getPixelProps();
    const bool sourceAlpha = sourceProps.hasAlphaBand();
    const bool requestedAlpha = requested.hasAlphaBand();
    // Alpha on either side, a mask, or a no-data pixel with a merge mode other than copy-all each
    // mean that some source pixels may have to leave the background showing, which a direct read
    // would overwrite.
    const bool needsMerge = sourceAlpha || requestedAlpha || source->getMaskSource() != nullptr ||
                            (getNoDataPixel() != nullptr && mergeMode_ != ZVI_MERGE_COPY_ALL);
    if (!needsMerge) {
        return ZVI_STS_Success;
    }
    try {
        std::vector<uint16_t> bandIndices;
        for (uint16_t band = 0; band < requested.getNumBands(); ++band) {
            bandIndices.push_back(requested.getSample(band).getBandIndex());
        }
        // The source's alpha is read even when the caller did not ask for it, so that the merge
        // can use it.
        if (sourceAlpha && !requestedAlpha) {
            bandIndices.push_back(static_cast<uint16_t>(sourceProps.getNumBands() - 1));
        } else if (requestedAlpha && !sourceAlpha && !bandIndices.empty()) {
            // The canvas's added alpha cannot be read from the source, so it is dropped from the
            // request. This takes the last band, so a requested alpha must come last.
            bandIndices.pop_back();
        }
        // Band indices name source bands; the subset takes positions.
        std::vector<uint16_t> positions;
        for (uint16_t index : bandIndices) {
            // With source bands indexed 2, 1, 0, a request for index 2 becomes position 0. An
            // index the source does not list is kept as a position.
            uint16_t position = index;
            for (uint16_t band = 0; band < sourceProps.getNumBands(); ++band) {
                if (sourceProps.getSample(band).getBandIndex() == index) {
                    position = band;
                    break;
                }
            }
            positions.push_back(position);
        }
        readProps_ = std::make_unique<ZVIPixel>(sourceProps, positions.data(),
                                                static_cast<uint16_t>(positions.size()));
        return ZVI_STS_Success;
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

// Only plans the read: the source's own read is opened by decodeStrip at the first strip that
// meets it. When nothing overlaps, the strips hold background alone and the source is never
// touched.
ZVStatus ZVIEmbeddedImage::beginDecode(const ZVIPixel& props, const ZVIScene& scene) {
    readScene_ = scene;
    sourceReading_ = false;
    overlap_ = mapToSourceScene(scene, &sourceScene_);
    if (!overlap_) {
        readProps_.reset();
        return ZVI_STS_Success;
    }
    if (ZVStatus status = buildReadProps(props); status != ZVI_STS_Success) {
        // Clearing the overlap keeps endDecode from treating the source as part of this read.
        overlap_ = false;
        return status;
    }
    // The lower bound of 1 guards the divisions below against a strip height of 0.
    const int64_t stripHeight = std::max<uint32_t>(getStripHeight(), 1);
    // Counts the rows of the scene above the source, 0 when the scene starts inside it. With
    // strips of 64 rows, a row offset of 100, a scene from row 0 and 100 source rows in it, the
    // source fills rows 100 to 199, so the first strip is 100 / 64 = 1 and the last 199 / 64 = 3.
    const int64_t rowsAbove = std::max<int64_t>(
        int64_t{getRowOffsetAtMag(scene.getMagnification())} - scene.getUpperLeftRow(), 0);
    const int64_t sourceEnd = rowsAbove + sourceScene_.getNumRows();
    firstSourceStrip_ = rowsAbove / stripHeight;
    lastSourceStrip_ = (sourceEnd - 1) / stripHeight;
    return ZVI_STS_Success;
}

ZVStatus ZVIEmbeddedImage::beginSourceRead(const ZVIPixel& props, const ZVIScene& scene) {
    ZVStatus status = getPreviousStage()->beginRead(props, scene);
    // The flag is set only when the source accepted the read, so endSourceRead ends just the reads
    // that were really opened.
    sourceReading_ = status == ZVI_STS_Success;
    return status;
}

ZVStatus ZVIEmbeddedImage::endSourceRead() {
    if (!sourceReading_) {
        return ZVI_STS_Success;
    }
    // Cleared before the call, so a failing endRead is not repeated by endDecode.
    sourceReading_ = false;
    return getPreviousStage()->endRead();
}

// Strips must come in order from the top: the first one that meets the source opens its read,
// later ones continue it and the last one closes it.
ZVStatus ZVIEmbeddedImage::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    // The source's reads cover its part of the canvas only: the canvas's
    // strips report the progress.
    const ZVIQuietSourceRead quiet(getPreviousStage());
    // Without a merge the source delivers the buffer's own layout.
    const ZVIPixel& readProps = readProps_ ? *readProps_ : buffer.getPixelProps();
    // The background covers the whole strip first and the source part goes over it, so the margins
    // need no handling of their own.
    if (fillBackground_) {
        if (ZVStatus status = fillWithBackground(stripScene, buffer); status != ZVI_STS_Success) {
            return status;
        }
    }
    const int64_t stripHeight = std::max<uint32_t>(getStripHeight(), 1);
    // Strips are numbered from the top of the scene being read, the same count beginDecode used
    // for its first and last source strip.
    const int64_t strip =
        (int64_t{stripScene.getUpperLeftRow()} - readScene_.getUpperLeftRow()) / stripHeight;
    if (!overlap_ || strip < firstSourceStrip_ || strip > lastSourceStrip_) {
        return ZVI_STS_Success;
    }
    ZVIScene part;
    // The strip lies in the range that meets the source, so finding no overlap here means the
    // strip does not fit the scene given to beginDecode.
    if (!mapToSourceScene(stripScene, &part)) {
        return zvReportStatus(ZVI_STS_Core_InvalidScene);
    }
    const int64_t partCols = part.getNumCols();
    const int64_t partRows = part.getNumRows();
    const bool firstStrip = strip == firstSourceStrip_;
    if (firstStrip) {
        // A source that starts part-way down the strip is read for just these
        // rows first, and again from the next strip boundary on.
        const ZVIScene& first = partRows == stripHeight ? sourceScene_ : part;
        if (ZVStatus status = beginSourceRead(readProps, first); status != ZVI_STS_Success) {
            return status;
        }
    }

    const double m = stripScene.getMagnification();
    // Where the source part starts within the strip's buffer. With a column offset of 20, a strip
    // from column 0 has the part's column 0 at 20; a strip from column 50 starts with source
    // column 30, giving 20 - 50 + 30 = 0.
    int64_t dx =
        int64_t{getColOffsetAtMag(m)} - stripScene.getUpperLeftCol() + part.getUpperLeftCol();
    int64_t dy =
        int64_t{getRowOffsetAtMag(m)} - stripScene.getUpperLeftRow() + part.getUpperLeftRow();
    // A one-pixel overflow from the half-up conversions is pulled back inside.
    if (stripScene.getNumCols() < dx + partCols) {
        --dx;
    }
    if (stripScene.getNumRows() < dy + partRows) {
        --dy;
    }
    // This has to come before the casts to uint32_t below, which would turn a negative position
    // into a huge one.
    if (dx < 0 || dy < 0 || dx + partCols > buffer.getNumCols() ||
        dy + partRows > buffer.getNumRows()) {
        return zvReportStatus(ZVI_STS_Core_InvalidScene);
    }
    ZVStatus status = ZVI_STS_Success;
    try {
        // The window is a view of the strip's buffer, so what is placed in it lands in the
        // caller's strip with no copy back.
        ZVISceneBuffer window(buffer, static_cast<uint32_t>(dx), static_cast<uint32_t>(dy),
                              static_cast<uint32_t>(partCols), static_cast<uint32_t>(partRows));
        status = placeSourcePart(window, readProps, part);
        // Runs after the source part is placed, so that the merge cannot overwrite the alpha. A
        // read that left alpha out has no band to mark.
        if (status == ZVI_STS_Success && alphaMode_ == ZVI_EMBED_ALPHA_ADD_OPAQUE_SOURCE &&
            getPixelProps().hasAlphaBand() && buffer.getPixelProps().hasAlphaBand()) {
            status = markSourceOpaque(window);
        }
    } catch (const std::bad_alloc&) {
        status = zvReportStatus(ZVI_STS_OutOfMemory);
    } catch (const ZVUtilException& e) {
        status = zvReportStatus(e.getCode());
    }
    if (status != ZVI_STS_Success) {
        return status; // endDecode ends the source read
    }

    // Closes the source as soon as it has delivered its last row, without waiting for the strips
    // of background below. This comes before the restart below, since a source that ends in its
    // first strip has no rows left to read.
    if (strip == lastSourceStrip_) {
        return endSourceRead();
    }
    // The source counts its strips from the top of the scene it was given, so a short first part
    // would leave its strips out of step with the canvas's. With strips of 64 rows and the source
    // starting at row 100, the first part is 28 rows, and the second read starts at source row 28,
    // which is canvas row 128, a strip boundary.
    if (firstStrip && partRows < stripHeight) {
        if (ZVStatus ended = endSourceRead(); ended != ZVI_STS_Success) {
            return ended;
        }
        const ZVIScene rest(sourceScene_.getUpperLeftX(),
                            sourceScene_.getUpperLeftY() + static_cast<double>(partRows),
                            sourceScene_.getWidth(),
                            sourceScene_.getHeight() - static_cast<double>(partRows), m);
        return beginSourceRead(readProps, rest);
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIEmbeddedImage::placeSourcePart(ZVISceneBuffer& window, const ZVIPixel& readProps,
                                           const ZVIScene& sourcePart) {
    ZVIImageStage* source = getPreviousStage();
    // No merge is needed, so the source writes over the background directly.
    if (!readProps_) {
        return source->readStrip(window, sourcePart);
    }
    // The source's samples go into a buffer of their own because the merge must see them next to
    // the background already in the window. The no-data pixels of source and canvas are passed
    // separately, as the canvas may have been given a different one.
    ZVISceneBuffer temporary(readProps, window.getNumCols(), window.getNumRows(), nullptr);
    if (ZVStatus status = source->readStrip(temporary, sourcePart); status != ZVI_STS_Success) {
        return status;
    }
    return window.mergeWithMask(mergeMode_, temporary, source->getNoDataPixel(), getNoDataPixel(),
                                source->getMaskSource(), sourcePart, tolerance_, true);
}

ZVStatus ZVIEmbeddedImage::markSourceOpaque(ZVISceneBuffer& window) const {
    // Only the source's window is filled, so the margin keeps the background's alpha, which is 0
    // when withAlphaBand added it.
    ZVIPixel opaque(getPixelProps());
    opaque.setToMax();
    window.fillBand(opaque, static_cast<uint16_t>(window.getNumBands() - 1));
    return ZVI_STS_Success;
}

ZVStatus ZVIEmbeddedImage::endDecode() {
    const ZVIQuietSourceRead quiet(getPreviousStage());
    // The read layout belongs to one read; the next beginDecode works it out again.
    readProps_.reset();
    // A read stopped before the last source strip leaves the source reading.
    const ZVStatus status = overlap_ ? endSourceRead() : ZVI_STS_Success;
    overlap_ = false;
    return status;
}

// --- ZVICropFilter ---

ZVICropFilter::~ZVICropFilter() = default;

ZVICropFilter* ZVICropFilter::create() {
    return new (std::nothrow) ZVICropFilter();
}

// Cropping at x, y places the source x pixels left and y pixels up of the canvas origin, so canvas
// pixel 0, 0 is source pixel x, y. The rectangle may reach past the source; those parts show
// background.
ZVStatus ZVICropFilter::initialize(ZVIImageStage* source, int32_t x, int32_t y, int32_t width,
                                   int32_t height) {
    // A negative size would become a canvas of billions of pixels.
    if (width < 1 || height < 1) {
        zvStatusDataReset(ZVI_STS_Core_InvalidArgument);
        zvStatusDataEnd();
        return ZVI_STS_Core_InvalidArgument;
    }
    // The sign is changed after the conversion to double, because negating the lowest int32 as an
    // integer would overflow.
    return ZVIEmbeddedImage::initialize(
        source, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
        -static_cast<double>(x), -static_cast<double>(y), nullptr, nullptr, ZVI_EMBED_ALPHA_NONE);
}

// --- Covering a scene ---

ZVStatus zvEmbedToCoverScene(ZVIImageStage** stage, ZVIScene* scene, const ZVIPixel* background) {
    // Wraps *stage in a canvas just large enough for both the image and the scene, then moves
    // *scene to the same place on the new canvas. On failure neither is changed.
    if (stage == nullptr || *stage == nullptr || scene == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    const double m = scene->getMagnification();
    // Written as a negation so that NaN is turned away too, before the division.
    if (!(m > 0.0)) {
        return zvReportStatus(ZVI_STS_Core_InvalidScene);
    }
    // The scene's bounds at full resolution.
    const double scale = 1.0 / m;
    // Rounds outward so that no part of a scene pixel is lost: at magnification 0.5, columns -3 to
    // 10 become -6 to 22 at full resolution.
    const double x0 = std::floor(scene->getUpperLeftCol() * scale);
    const double y0 = std::floor(scene->getUpperLeftRow() * scale);
    const double x1 = std::ceil((static_cast<double>(scene->getLowerRightCol()) + 1) * scale);
    const double y1 = std::ceil((static_cast<double>(scene->getLowerRightRow()) + 1) * scale);
    const double width = (*stage)->getWidth();
    const double height = (*stage)->getHeight();
    // The image already covers the scene, so stage and scene stay as they are.
    if (x0 >= 0 && y0 >= 0 && x1 <= width && y1 <= height) {
        return ZVI_STS_Success;
    }
    // The canvas spans image and scene together. With the image 100 wide and the scene at -6 to
    // 22, left is -6 and the canvas 106 wide. The scene's first column, -3 at magnification 0.5,
    // then becomes -3 + 0.5 * 6 = 0.
    const double left = std::min(x0, 0.0);
    const double top = std::min(y0, 0.0);
    const double canvasWidth = std::max(x1, width) - left;
    const double canvasHeight = std::max(y1, height) - top;
    constexpr double kLimit = std::numeric_limits<int32_t>::max();
    // Checked while still in double, before the casts to uint32_t.
    if (canvasWidth > kLimit || canvasHeight > kLimit) {
        return zvReportStatus(ZVI_STS_Core_IntegerOverflow);
    }

    ZVIEmbeddedImage* embedded = ZVIEmbeddedImage::create();
    if (embedded == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // Both offsets are 0 or more and the canvas reaches at least to the image's far edges, so the
    // image is never cropped.
    const ZVStatus status = embedded->initialize(
        *stage, static_cast<uint32_t>(canvasWidth), static_cast<uint32_t>(canvasHeight), -left,
        -top, background, (*stage)->getNoDataPixel(), ZVI_EMBED_ALPHA_NONE);
    if (status != ZVI_STS_Success) {
        // Only the new filter is released; the caller still holds the old stage.
        embedded->release();
        return status;
    }
    *scene = ZVIScene(scene->getUpperLeftCol() - m * left, scene->getUpperLeftRow() - m * top,
                      scene->getNumCols(), scene->getNumRows(), m);
    (*stage)->release();
    *stage = embedded;
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
