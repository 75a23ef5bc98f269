#include "tessara/tg2decoder/TG2Decoder.h"

#include "core/ZVIPixel.h"
#include "core/ZVIStripMemoryLimit.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"
#include "tessara/tg2decoder/TG2CoefficientReader.h"
#include "tessara/tg2decoder/TG2DBInfo.h"
#include "tessara/tg2decoder/TG2DecodeStatus.h"
#include "tessara/tg2decoder/TG2OutputConversion.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

namespace Zenvarlabs {

namespace {

constexpr ZVIPixelRect kEmptyRect{0, 1, -1, 0};

bool isEmptyRect(const ZVIPixelRect& r) {
    return r.lastCol < r.firstCol || r.lastRow < r.firstRow;
}

// Runs `body` and turns what it throws into a status: a ZVUtilException gives
// its code, running out of memory 9014, anything else 8114 (with its what()
// text as the source).
template <typename Body>
[[nodiscard]] ZVStatus guarded(Body&& body) {
    try {
        return body();
    } catch (...) {
        return zvStatusFromCurrentException(ZVI_STS_TG2_UnknownException, ZVI_STS_TG2_MemAlloc);
    }
}

// Columns and rows of the whole image at a level; false when a magnified
// extent does not fit in 32 bits.
bool levelExtent(int32_t width, int32_t height, int32_t level, int32_t* columns, int32_t* rows) {
    if (level >= 0) {
        const int32_t shift = std::min(level, 31);
        *columns = ((width - 1) >> shift) + 1;
        *rows = ((height - 1) >> shift) + 1;
        return true;
    }
    if (level < -30) {
        return false;
    }
    const int64_t wide = int64_t{width} << -level;
    const int64_t high = int64_t{height} << -level;
    if (wide > std::numeric_limits<int32_t>::max() || high > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    *columns = static_cast<int32_t>(wide);
    *rows = static_cast<int32_t>(high);
    return true;
}

} // namespace

TG2Decoder::TG2Decoder(const std::unique_ptr<TG2DBInfo>& description,
                       ZVIInterruptDelegate* interrupt)
    : interrupt_(interrupt), description_(description) {}

TG2Decoder::~TG2Decoder() = default;

ZVStatus TG2Decoder::resetBuffers() {
    // The trees are owned here, so forgetting them frees them.
    currentTree_.reset();
    nextTree_.reset();
    overlapTree_.reset();
    return ZVI_STS_Success;
}

void TG2Decoder::dropTrees() {
    currentTree_.reset();
    nextTree_.reset();
    overlapTree_.reset();
    resume_.clear();
}

ZVStatus TG2Decoder::beginDecode(const ZVIPixelRect& rectangle, int32_t level,
                                 uint32_t stripHeight) {
    TG2DBInfo* image = description_.get();
    if (image == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    // A decode not ended is ended here; the access is counted apart from the
    // trees so a decode that never ran a strip releases it too.
    dropTrees();
    if (accessHeld_) {
        accessHeld_ = false;
        // The earlier decode's end; the new request does not depend on how it went.
        (void)guarded([&] { return image->endAccess(); });
    }
    // A refused request leaves nothing to decode.
    stripIndex_ = 0;
    stripCount_ = 0;
    decodeRect_ = kEmptyRect;
    if (stripHeight == 0) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    int32_t columns = 0;
    int32_t rows = 0;
    if (level < std::numeric_limits<int8_t>::min() || level > std::numeric_limits<int8_t>::max() ||
        !levelExtent(image->getWidth(), image->getHeight(), level, &columns, &rows)) {
        return zvReportStatus(ZVI_STS_TG2_BadLevel);
    }

    requestedRect_ = rectangle;
    level_ = static_cast<int8_t>(level);
    stripHeight_ = stripHeight;
    resume_.clear();

    const ZVStatus access = guarded([&] { return image->beginAccess(); });
    if (access != ZVI_STS_Success) {
        return access;
    }
    accessHeld_ = true;

    decodeRect_ = ZVIPixelRect{std::max(rectangle.firstCol, 0), std::max(rectangle.firstRow, 0),
                               std::min(rectangle.lastCol, columns - 1),
                               std::min(rectangle.lastRow, rows - 1)};
    if (isEmptyRect(decodeRect_)) {
        decodeRect_ = kEmptyRect;
        stripCount_ = 0;
        return ZVI_STS_Success;
    }
    // Nothing is sized from the image's dimensions before the file is known
    // to hold the tables the decode reads and the strips are known to fit.
    ZVStatus status = checkBandHeaders();
    if (status == ZVI_STS_Success) {
        status = checkStripMemory();
    }
    if (status != ZVI_STS_Success) {
        decodeRect_ = kEmptyRect;
        accessHeld_ = false;
        (void)guarded([&] { return image->endAccess(); }); // the refusal is what counts
        return status;
    }
    const uint64_t height = uint64_t(int64_t{decodeRect_.lastRow} - decodeRect_.firstRow + 1);
    stripCount_ = static_cast<uint32_t>((height + stripHeight_ - 1) / stripHeight_);
    return ZVI_STS_Success;
}

ZVStatus TG2Decoder::checkBandHeaders() {
    TG2DBInfo* image = description_.get();
    // The tree of a level reads the low-low subband and the three detail
    // subbands of every level below the image's coarsest down to the decode
    // level: the first 3 x (levels - level) + 1 subbands of the file.
    const int64_t levels = image->getLevels();
    const int64_t finest = std::clamp<int64_t>(level_, 0, levels);
    const auto count = static_cast<uint32_t>(3 * (levels - finest) + 1);
    const ZVStatus opened = guarded([&] { return image->openSource(); });
    if (opened != ZVI_STS_Success) {
        return opened;
    }
    const ZVStatus status = guarded([&] { return image->checkBandHeaders(count); });
    const ZVStatus closed = guarded([&] { return image->closeSource(); });
    return status != ZVI_STS_Success ? status : closed;
}

ZVStatus TG2Decoder::checkStripMemory() const {
    // A strip takes at least four times its samples as floats, for every
    // band: the synthesised strip and the subbands it is made from, and the
    // same again for the next strip's tree built beside it (measured: 4 to
    // 6 times). A size that overflows counts as the largest there is.
    const uint64_t columns = uint64_t(int64_t{decodeRect_.lastCol} - decodeRect_.firstCol + 1);
    const uint64_t rows = std::min<uint64_t>(
        stripHeight_, uint64_t(int64_t{decodeRect_.lastRow} - decodeRect_.firstRow + 1));
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(columns, rows, &bytes) ||
        __builtin_mul_overflow(bytes, uint64_t{description_->getBands()}, &bytes) ||
        __builtin_mul_overflow(bytes, 4 * sizeof(float), &bytes)) {
        bytes = std::numeric_limits<uint64_t>::max();
    }
    return zvCheckStripMemory(bytes);
}

ZVIPixelRect TG2Decoder::stripRect(int32_t index) const {
    if (isEmptyRect(decodeRect_) || index < 0) {
        return kEmptyRect;
    }
    const int64_t first = int64_t{decodeRect_.firstRow} + int64_t{stripHeight_} * index;
    if (first > decodeRect_.lastRow) {
        return kEmptyRect;
    }
    const int64_t last = std::min<int64_t>(decodeRect_.lastRow, first + stripHeight_ - 1);
    return ZVIPixelRect{decodeRect_.firstCol, static_cast<int32_t>(first), decodeRect_.lastCol,
                        static_cast<int32_t>(last)};
}

ZVStatus TG2Decoder::decodeStrip(ZVISceneBuffer& buffer) {
    TG2DBInfo* image = description_.get();
    if (image == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    const ZVIPixelRect rect = stripRect(stripIndex_);
    if (isEmptyRect(rect)) {
        return ZVI_STS_Success;
    }
    const ZVStatus opened = guarded([&] { return image->openSource(); });
    if (opened != ZVI_STS_Success) {
        return opened;
    }
    const ZVStatus status = runStrip(buffer, rect);
    const ZVStatus closed = guarded([&] { return image->closeSource(); });
    if (status != ZVI_STS_Success) {
        // The failure may have come between advancing a subblock's resume
        // state and keeping its samples, so nothing carried over can be
        // trusted: a retry decodes the strip afresh.
        dropTrees();
        return status;
    }
    if (closed != ZVI_STS_Success) {
        return closed;
    }
    ++stripIndex_;
    return ZVI_STS_Success;
}

ZVStatus TG2Decoder::runStrip(ZVISceneBuffer& buffer, const ZVIPixelRect& rect) {
    return guarded([&] {
        decodeStripTrees(rect);
        TG2Subband& root = *currentTree_;
        std::vector<const float*> planes(static_cast<size_t>(root.getPlaneCount()));
        for (int32_t band = 0; band < root.getPlaneCount(); ++band) {
            planes[static_cast<size_t>(band)] = root.getPlane(band);
        }
        TG2StripPlanes strip;
        strip.planes = planes.data();
        strip.bands = root.getPlaneCount();
        strip.width = rect.lastCol - rect.firstCol + 1;
        strip.height = rect.lastRow - rect.firstRow + 1;
        return zvTG2ConvertStrip(buffer, strip);
    });
}

void TG2Decoder::decodeStripTrees(const ZVIPixelRect& rect) {
    currentTree_.reset();
    if (nextTree_ != nullptr) {
        // The previous strip built this strip's tree and kept the rows the two
        // share; only the rows below those are read from the file.
        currentTree_ = std::move(nextTree_);
        if (overlapTree_ != nullptr) {
            std::unique_ptr<TG2Subband> rest = currentTree_->remainderAfter(*overlapTree_);
            if (rest != nullptr) {
                decodeLeaves(*rest);
                currentTree_->mergeFrom(*rest);
            }
            currentTree_->mergeFrom(*overlapTree_);
            overlapTree_.reset();
        } else {
            decodeLeaves(*currentTree_);
        }
    } else {
        overlapTree_.reset();
        currentTree_ = createTree(rect);
        decodeLeaves(*currentTree_);
    }

    const ZVIPixelRect next = stripRect(stripIndex_ + 1);
    if (!isEmptyRect(next)) {
        nextTree_ = createTree(next);
        overlapTree_ = TG2Subband::intersect(*currentTree_, *nextTree_);
    }

    currentTree_->synthesizeTree(interrupt_);
}

std::unique_ptr<TG2Subband> TG2Decoder::createTree(const ZVIPixelRect& rect) {
    // Inside a strip the tree's own exceptions travel up to `guarded`.
    const TG2DBInfo& image = *description_;
    return std::make_unique<TG2Subband>(
        image.getWidth(), image.getHeight(), static_cast<int32_t>(image.getBands()),
        static_cast<int32_t>(image.getLevels()), level_, rect, nullptr, false, false, &pool_);
}

void TG2Decoder::decodeLeaves(TG2Subband& tree) {
    for (TG2Subband* leaf = tree.firstLeaf(); leaf != nullptr; leaf = leaf->nextLeaf()) {
        decodeLeaf(*leaf);
    }
}

void TG2Decoder::decodeLeaf(TG2Subband& leaf) {
    if (leaf.isEmpty()) {
        return;
    }
    leaf.zeroPlanes();
    std::vector<float*> planes(static_cast<size_t>(leaf.getPlaneCount()));
    for (int32_t band = 0; band < leaf.getPlaneCount(); ++band) {
        planes[static_cast<size_t>(band)] = leaf.getPlane(band);
    }
    TG2DBInfo* image = description_.get();
    const auto index = static_cast<uint32_t>(leaf.getLeafIndex());
    if (index >= image->getLevels() * 3 + 1 || image->getSubband(index) == nullptr) {
        return; // an absent subband contributes zeros
    }
    TG2CoefficientTarget target;
    target.subbandIndex = index;
    target.level = level_;
    target.gain = leaf.getGain();
    target.rect = leaf.getRect();
    target.planes = planes.data();
    target.stride = leaf.getRowStride();
    tg2ReadCoefficients(image, target, &resume_, interrupt_);
}

ZVStatus TG2Decoder::endDecode() {
    dropTrees();
    pool_.clear(); // an idle decoder keeps no sample memory
    TG2DBInfo* image = description_.get();
    if (!accessHeld_ || image == nullptr) {
        return ZVI_STS_Success; // nothing begun, nothing to release
    }
    accessHeld_ = false;
    return guarded([&] { return image->endAccess(); });
}

} // namespace Zenvarlabs
