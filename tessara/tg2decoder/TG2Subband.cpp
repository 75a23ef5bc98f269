/*
 * Builds the tree of sample rectangles that one strip needs and folds it back into samples.
 * Construction runs top-down and widens each rectangle for the wavelet filter; synthesizeTree then
 * runs bottom-up, columns before rows, and drops the children as it goes. Neighbouring strips need
 * some of the same leaf rows: intersect copies those out of one tree, remainderAfter describes the
 * rows still to decode, and mergeFrom puts both into a tree of the same shape. This sharing works
 * on leaves, so it has to happen before synthesis removes them. Errors travel as exceptions, which
 * createTree turns into a status.
 */
#include "tessara/tg2decoder/TG2Subband.h"

#include "core/ZVIDelegates.h"
#include "tessara/tg2decoder/TG2DecodeStatus.h"
#include "tessara/tg2decoder/TG2WaveletSynthesis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace Zenvarlabs {

namespace {

// Empty in both directions (columns 0 to -1, rows 1 to 0), so isEmpty() holds whichever direction
// is looked at, and it stays distinct from the all-zero rectangle that mergeFrom tests for.
const ZVIPixelRect kEmptyRect{0, 1, -1, 0};

// Both ends are inclusive, so columns 3 to 7 count as 5. A reversed range counts as 0 rather than
// negative, because the result sizes the Array2D base before the constructor body can check the
// rectangle.
[[nodiscard]] int32_t rectColumns(const ZVIPixelRect& r) {
    return r.lastCol < r.firstCol ? 0 : r.lastCol - r.firstCol + 1;
}
[[nodiscard]] int32_t rectRows(const ZVIPixelRect& r) {
    return r.lastRow < r.firstRow ? 0 : r.lastRow - r.firstRow + 1;
}

// The size of a magnified level: size << magnification, 8009 when it does not
// fit in 32 bits (strips of such a level could not be addressed).
[[nodiscard]] int32_t magnifiedSize(int32_t size, int32_t magnification) {
    // A shift of 31 takes even size 1 past the 32-bit limit, and much larger shifts would be
    // undefined on the 64-bit value below. Size 1000 still fits at magnification 21 (2097152000)
    // but not at 22.
    if (magnification >= 31) {
        throw ZVUtilException(ZVI_STS_TG2_BadLevel);
    }
    const int64_t scaled = int64_t{size} << magnification;
    if (scaled > std::numeric_limits<int32_t>::max()) {
        throw ZVUtilException(ZVI_STS_TG2_BadLevel);
    }
    return static_cast<int32_t>(scaled);
}

// Low samples sit at the even positions, so an odd size gives the extra one to the low child: 5
// splits into 3 low and 2 high, and 1 into 1 low and 0 high.
[[nodiscard]] int32_t childSize(int32_t parentSize, bool high) {
    return high ? parentSize / 2 : (parentSize + 1) / 2;
}

// The range of a child's samples the parent's range first .. last needs.
void childRange(int32_t first, int32_t last, int32_t size, bool high, int32_t* childFirst,
                int32_t* childLast) {
    // The filter reaches past both ends of the parent's range, and further to the left for the
    // high phase. For parent samples 11 to 21 the low child needs 4 to 12 and the high child 3 to
    // 12, before clamping.
    int32_t f = high ? zvTG2CeilHalf(first - 5) : zvTG2CeilHalf(first - 3);
    int32_t l = zvTG2FloorHalf(last + 3);
    // Keeps at least five samples for very short ranges: parent 5 to 5 gives low 1 to 4, widened
    // here to 1 to 5. It must use the unclamped start; the clamping below may then leave fewer
    // samples at the image's edges.
    l = std::max(l, f + 4);
    *childFirst = std::max(f, 0);
    *childLast = std::min(l, size - 1);
}

// Decoding order of the children: [low][low], [high][low], [low][high],
// [high][high] (x phase first).
constexpr int kOrderX[4] = {0, 1, 0, 1};
// Indexed by position in decoding order, while children_ is indexed [x][y]: position 1 is
// children_[1][0]. nextLeaf relies on this order, and the leaf numbers follow from it.
constexpr int kOrderY[4] = {0, 0, 1, 1};

} // namespace

ZVIPixelRect TG2Subband::childRect(const ZVIPixelRect& parentRect, int32_t parentWidth,
                                   int32_t parentHeight, bool xHigh, bool yHigh) {
    ZVIPixelRect r;
    childRange(parentRect.firstCol, parentRect.lastCol, childSize(parentWidth, xHigh), xHigh,
               &r.firstCol, &r.lastCol);
    childRange(parentRect.firstRow, parentRect.lastRow, childSize(parentHeight, yHigh), yHigh,
               &r.firstRow, &r.lastRow);
    return r;
}

// The base is sized from the rectangle before anything is checked, and the body validates it
// afterwards. For a root, fullWidth and fullHeight are the image's size at level 0 and the phases
// are ignored; for a child they are the parent's size, halved here by phase.
TG2Subband::TG2Subband(int32_t fullWidth, int32_t fullHeight, int32_t bands, int32_t levels,
                       int32_t level, const ZVIPixelRect& rectangle, TG2Subband* parent, bool xHigh,
                       bool yHigh, TG2BufferPool<float>* pool)
    : Array2D<float>(bands, rectColumns(rectangle), rectRows(rectangle),
                     parent != nullptr ? parent->getPool() : pool),
      level_(level), rect_(rectangle), parent_(parent) {
    if (parent == nullptr) {
        if (level < 0) {
            fullWidth_ = magnifiedSize(fullWidth, -level);
            fullHeight_ = magnifiedSize(fullHeight, -level);
            // The exponent is negative here, so magnification divides the gain by kTG2KSquared
            // once per level, the reverse of the loop for positive levels.
            gain_ = static_cast<float>(std::pow(static_cast<double>(kTG2KSquared), level));
        } else {
            fullWidth_ = fullWidth;
            fullHeight_ = fullHeight;
            // Halves with rounding up, as the low child of each split does: 5 becomes 3, 2, then
            // 1. Size 1 halves to itself, so stopping there changes no result and only saves
            // passes.
            for (int32_t i = 0; i < level && fullWidth_ > 1; ++i) {
                fullWidth_ = (fullWidth_ + 1) / 2;
            }
            for (int32_t i = 0; i < level && fullHeight_ > 1; ++i) {
                fullHeight_ = (fullHeight_ + 1) / 2;
            }
            for (int32_t i = 0; i < level; ++i) {
                gain_ *= kTG2KSquared;
            }
        }
    } else {
        fullWidth_ = childSize(fullWidth, xHigh);
        fullHeight_ = childSize(fullHeight, yHigh);
        // One factor per direction: kTG2K for a low phase, kTG2InverseK for a high one. In a child
        // with one low and one high phase the two factors work against each other, while the
        // low-low child gets kTG2K twice.
        const double gain = static_cast<double>(parent->gain_) * (xHigh ? kTG2InverseK : kTG2K) *
                            (yHigh ? kTG2InverseK : kTG2K);
        gain_ = static_cast<float>(gain);
    }

    // A detail subband of an image one sample wide or high has no samples in
    // that direction: it stays an empty leaf, and synthesis passes the lone
    // low sample through.
    const bool sizeless = parent != nullptr && (fullWidth_ == 0 || fullHeight_ == 0);
    // Has to come before the checks below, which would refuse such a rectangle because its last
    // column or row cannot lie inside a size of 0.
    if (sizeless) {
        rect_ = kEmptyRect;
    } else {
        if (rect_.firstCol < 0 || rect_.firstRow < 0 || rect_.lastCol >= fullWidth_ ||
            rect_.lastRow >= fullHeight_) {
            throw ZVUtilException(ZVI_STS_TG2_BadSubbandRect);
        }
        if (levels < level) {
            throw ZVUtilException(ZVI_STS_TG2_BadLevel);
        }
        if (isEmpty()) {
            throw ZVUtilException(ZVI_STS_TG2_BadSubbandRect);
        }
    }

    // Only the low-low child moves one level on; detail children are given level = levels, which
    // stops them from splitting. getLevel() on a detail leaf therefore returns the deepest level,
    // not its own depth. From level 0 with levels 2 the tree has 7 leaves: three details per split
    // and the one deepest low-low leaf.
    if (level < levels && !sizeless) {
        for (int yPhase = 0; yPhase < 2; ++yPhase) {
            for (int xPhase = 0; xPhase < 2; ++xPhase) {
                const bool lowLow = xPhase == 0 && yPhase == 0;
                const ZVIPixelRect r =
                    childRect(rect_, fullWidth_, fullHeight_, xPhase == 1, yPhase == 1);
                children_[xPhase][yPhase] = std::make_unique<TG2Subband>(
                    fullWidth_, fullHeight_, bands, levels, lowLow ? level + 1 : levels, r, this,
                    xPhase == 1, yPhase == 1);
            }
        }
    }

    // Only the root can number. While a child is under construction its parent does not hold it
    // yet, and nextLeaf would look for it among the parent's children in vain.
    if (parent == nullptr) {
        numberLeaves();
    }
}

// Makes a single node without children, so it counts as a leaf until the caller attaches some. The
// leaf index is copied, which keeps it valid in a derived tree of the same shape. Any reversed
// rectangle is replaced by kEmptyRect.
TG2Subband::TG2Subband(const TG2Subband& model, const ZVIPixelRect& rectangle, TG2Subband* parent)
    : Array2D<float>(model.getPlaneCount(), rectColumns(rectangle), rectRows(rectangle),
                     model.getPool()),
      leafIndex_(model.leafIndex_), fullWidth_(model.fullWidth_), fullHeight_(model.fullHeight_),
      level_(model.level_), gain_(model.gain_), rect_(rectangle), parent_(parent) {
    if (isEmpty()) {
        rect_ = kEmptyRect;
    }
}

TG2Subband::~TG2Subband() = default;

// Walks both trees in step and takes samples from the first only; the second contributes just its
// rectangles. Rows 0 to 20 and 16 to 40 share 16 to 20. Inner nodes may well share nothing, since
// strips can adjoin without overlapping while their leaves overlap through the filter margins, so
// only leaves are checked.
std::unique_ptr<TG2Subband> TG2Subband::intersect(const TG2Subband& first, const TG2Subband& second,
                                                  TG2Subband* parent) {
    if (first.getPlaneCount() != second.getPlaneCount()) {
        throw ZVUtilException(ZVI_STS_TG2_IntersectBands);
    }
    if (first.isLeaf() != second.isLeaf()) {
        throw ZVUtilException(ZVI_STS_TG2_IntersectShape);
    }
    const ZVIPixelRect& a = first.rect_;
    const ZVIPixelRect& b = second.rect_;
    const ZVIPixelRect common{std::max(a.firstCol, b.firstCol), std::max(a.firstRow, b.firstRow),
                              std::min(a.lastCol, b.lastCol), std::min(a.lastRow, b.lastRow)};
    // The constructor for derived nodes is private, which std::make_unique cannot reach.
    auto node = std::unique_ptr<TG2Subband>(new TG2Subband(first, common, parent));
    // The parent test below exempts a tree that is a single leaf: without common rows it does not
    // throw but ends as a null result further down.
    if (first.isLeaf()) {
        // A detail band without samples (an image one sample wide or high)
        // has nothing to share; any other leaf must share rows.
        if (node->isEmpty() && parent != nullptr && !first.isEmpty() && !second.isEmpty()) {
            throw ZVUtilException(ZVI_STS_TG2_OverlapRows);
        }
        if (!node->isEmpty()) {
            node->allocatePlanes();
            for (int32_t band = 0; band < node->getPlaneCount(); ++band) {
                const float* from = first.getPlane(band);
                if (from == nullptr) {
                    continue; // nothing decoded: the zeros stand
                }
                for (int32_t r = 0; r < node->getRows(); ++r) {
                    // Translates a row of the common rectangle into the first tree's plane: if
                    // that leaf starts at row 10 and the common part at 16, row 0 here is its row
                    // 6. The two strides may differ, hence the copy row by row.
                    const float* row =
                        from + int64_t{common.firstRow - a.firstRow + r} * first.getRowStride() +
                        (common.firstCol - a.firstCol);
                    std::copy(row, row + node->getColumns(),
                              node->getPlane(band) + int64_t{r} * node->getRowStride());
                }
            }
        }
    } else {
        for (int x = 0; x < 2; ++x) {
            for (int y = 0; y < 2; ++y) {
                node->children_[x][y] =
                    intersect(*first.children_[x][y], *second.children_[x][y], node.get());
            }
        }
    }
    // Runs for the outermost call only, once every child is linked, because numberLeaves climbs
    // through the parent pointers and child slots.
    if (parent == nullptr) {
        if (node->firstLeaf()->isEmpty()) {
            return nullptr;
        }
        node->numberLeaves();
    }
    return node;
}

// Produces rectangles only and copies no samples. The overlap must span the full width and start
// at this node's first row, so that what is left is one rectangle. The copied leaf indices stay as
// they are in this tree, so no renumbering is needed.
std::unique_ptr<TG2Subband> TG2Subband::remainderAfter(const TG2Subband& overlap,
                                                       TG2Subband* parent) const {
    if (getPlaneCount() != overlap.getPlaneCount()) {
        throw ZVUtilException(ZVI_STS_TG2_RemainderBands);
    }
    if (isLeaf() != overlap.isLeaf()) {
        throw ZVUtilException(ZVI_STS_TG2_RemainderShape);
    }
    const ZVIPixelRect& o = overlap.rect_;
    ZVIPixelRect rest = rect_;
    if (!overlap.isEmpty()) {
        if (o.firstCol != rect_.firstCol || o.lastCol != rect_.lastCol ||
            o.firstRow != rect_.firstRow || o.lastRow > rect_.lastRow) {
            throw ZVUtilException(ZVI_STS_TG2_OverlapRows);
        }
        // Rows 16 to 40 with an overlap of 16 to 20 leave 21 to 40. An overlap down to row 40
        // leaves 41 to 40, which the constructor turns into kEmptyRect.
        rest.firstRow = o.lastRow + 1;
    }
    auto node = std::unique_ptr<TG2Subband>(new TG2Subband(*this, rest, parent));
    if (!isLeaf()) {
        for (int x = 0; x < 2; ++x) {
            for (int y = 0; y < 2; ++y) {
                node->children_[x][y] =
                    children_[x][y]->remainderAfter(*overlap.children_[x][y], node.get());
            }
        }
    }
    return node;
}

// Only leaves are compared and copied; the rectangles of inner nodes play no part. The source must
// have the same columns but may cover fewer rows, so an overlap and its remainder can be merged
// one after the other to fill a leaf.
void TG2Subband::mergeFrom(const TG2Subband& source) {
    if (isLeaf() != source.isLeaf()) {
        throw ZVUtilException(ZVI_STS_TG2_MergeShape);
    }
    if (!isLeaf()) {
        for (int x = 0; x < 2; ++x) {
            for (int y = 0; y < 2; ++y) {
                children_[x][y]->mergeFrom(*source.children_[x][y]);
            }
        }
        return;
    }
    const ZVIPixelRect& s = source.rect_;
    if (source.isEmpty() || s == ZVIPixelRect{0, 0, 0, 0}) {
        return; // nothing to copy (an all-zero rectangle marks none as well)
    }
    if (source.getPlaneCount() != getPlaneCount()) {
        throw ZVUtilException(ZVI_STS_TG2_MergeShape);
    }
    if (s.firstCol != rect_.firstCol || s.lastCol != rect_.lastCol || s.firstRow < rect_.firstRow ||
        s.lastRow > rect_.lastRow) {
        throw ZVUtilException(ZVI_STS_TG2_MergeOutside);
    }
    allocatePlanes();
    for (int32_t band = 0; band < getPlaneCount(); ++band) {
        const float* from = source.getPlane(band);
        float* to = getPlane(band) + int64_t{s.firstRow - rect_.firstRow} * getRowStride();
        for (int32_t r = 0; r < source.getRows(); ++r) {
            float* row = to + int64_t{r} * getRowStride();
            // A source plane that was never allocated stands for zeros. They are written out
            // because this leaf's plane may already hold other samples in those rows.
            if (from == nullptr) {
                std::fill(row, row + getColumns(), 0.0f);
            } else {
                const float* in = from + int64_t{r} * source.getRowStride();
                std::copy(in, in + getColumns(), row);
            }
        }
    }
}

// The old tree is released first, so the output is null after any failure. Only ZVUtilException
// and std::bad_alloc become a status. The tree is built without a pool.
ZVStatus TG2Subband::createTree(int32_t imageWidth, int32_t imageHeight, int32_t bands,
                                int32_t levels, int32_t level, const ZVIPixelRect& rectangle,
                                std::unique_ptr<TG2Subband>* tree) {
    tree->reset();
    try {
        *tree = std::make_unique<TG2Subband>(imageWidth, imageHeight, bands, levels, level,
                                             rectangle, nullptr, false, false);
        return ZVI_STS_Success;
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_TG2_MemAlloc);
    }
}

void TG2Subband::numberLeaves() {
    int32_t index = 0;
    for (TG2Subband* leaf = firstLeaf(); leaf != nullptr; leaf = leaf->nextLeaf()) {
        leaf->leafIndex_ = index++;
    }
}

TG2Subband* TG2Subband::firstLeaf() {
    TG2Subband* node = this;
    while (!node->isLeaf()) {
        node = node->children_[0][0].get();
    }
    return node;
}

// Climbs until the node has a later sibling in decoding order, then descends to that sibling's
// first leaf. With two splits the order is the deepest low-low leaf, the three details beside it,
// then the three finer details. The last both-high leaf climbs to the root and yields null. The
// node must already be linked into its parent, or the search for its position finds no match.
TG2Subband* TG2Subband::nextLeaf() {
    const TG2Subband* node = this;
    while (node->parent_ != nullptr) {
        TG2Subband* parent = node->parent_;
        int position = 0;
        while (parent->children_[kOrderX[position]][kOrderY[position]].get() != node) {
            ++position;
        }
        if (position < 3) {
            return parent->children_[kOrderX[position + 1]][kOrderY[position + 1]]->firstLeaf();
        }
        node = parent;
    }
    return nullptr;
}

// The stride has to match as well as the size, since the samples are moved in as they lie and
// later addressed with this node's stride. The array passed in gives up its plane.
void TG2Subband::putPlane(Array2D<float>& plane, int32_t band) {
    if (plane.getPlaneCount() != 1 || plane.getColumns() != getColumns() ||
        plane.getRows() != getRows() || plane.getRowStride() != getRowStride() || band < 0 ||
        band >= getPlaneCount()) {
        throw ZVUtilException(ZVI_STS_TG2_BadPlane);
    }
    setPlane(band, plane.takePlane(0));
}

// Children are finished first, so by the time a node is synthesised its low-low child holds
// samples like any decoded leaf.
void TG2Subband::synthesizeTree(ZVIInterruptDelegate* interrupt) {
    if (isLeaf()) {
        return;
    }
    for (auto& column : children_) {
        for (auto& child : column) {
            child->synthesizeTree(interrupt);
        }
    }
    try {
        synthesize(interrupt);
    } catch (const std::bad_alloc&) {
        throw ZVUtilException(ZVI_STS_TG2_MemAlloc);
    }
    // Frees the children's samples as soon as they are used up and turns this node into a leaf.
    // Pointers to nodes below it, including any from firstLeaf or nextLeaf, are invalid from here
    // on.
    for (auto& column : children_) {
        for (auto& child : column) {
            child.reset();
        }
    }
}

namespace {

// The vertical pass over one pair of children with the same x phase: every
// column of them synthesised over the parent's rows into an intermediate of
// (their columns) x (parent rows), a batch of columns at a time, with the
// interrupt polled after each batch. Absent high child: a one-row parent.
TG2Buffer<float> synthesizeColumns(const TG2Subband& low, const TG2Subband& high, int32_t band,
                                   const ZVIPixelRect& parentRect, int32_t parentRows,
                                   int32_t columnsStatus, int32_t strideStatus,
                                   ZVIInterruptDelegate* interrupt,
                                   TG2ColumnSynthesizer& synthesizer) {
    const int32_t columns = low.getColumns();
    if (!high.isEmpty()) {
        if (high.getColumns() != columns) {
            throw ZVUtilException(columnsStatus);
        }
        // The synthesizer takes a single stride for both planes, so differing strides would
        // misread one of them.
        if (high.getRowStride() != low.getRowStride()) {
            throw ZVUtilException(strideStatus);
        }
    }
    // Every sample is written below.
    TG2Buffer<float> intermediate = TG2BufferPool<float>::take(
        low.getPool(), static_cast<size_t>(columns) * static_cast<size_t>(parentRows), false);
    if (intermediate == nullptr) {
        throw ZVUtilException(ZVI_STS_TG2_MemAlloc);
    }
    const float* lowPlane = low.getPlane(band);
    const float* highPlane = high.isEmpty() ? nullptr : high.getPlane(band);
    // The last batch takes whatever columns remain. The intermediate is packed, with the column
    // count as its stride, so each batch writes its own columns across all parent rows.
    for (int32_t c = 0; c < columns; c += TG2ColumnSynthesizer::kBatchColumns) {
        const int32_t batch = std::min(columns - c, TG2ColumnSynthesizer::kBatchColumns);
        synthesizer.synthesize(intermediate.get() + c, columns, parentRect.firstRow,
                               parentRect.lastRow, lowPlane + c,
                               highPlane == nullptr ? nullptr : highPlane + c, low.getRowStride(),
                               low.getFullHeight(), high.getFullHeight(), batch);
        if (interrupt != nullptr && interrupt->checkInterrupt() != 0) {
            throw ZVUtilException(ZVI_STS_TG2_Interrupt);
        }
    }
    return intermediate;
}

} // namespace

// Turns four children into this node's samples, one band at a time, so that only one band's
// intermediates are held at once. The vertical pass joins children of equal x phase, and the
// horizontal pass then joins the two results row by row.
void TG2Subband::synthesize(ZVIInterruptDelegate* interrupt) {
    const TG2Subband& lowLow = *children_[0][0];
    const TG2Subband& highLow = *children_[1][0];
    const TG2Subband& lowHigh = *children_[0][1];
    const TG2Subband& highHigh = *children_[1][1];
    for (auto& column : children_) {
        for (auto& child : column) {
            if (!child->isEmpty()) {
                child->allocatePlanes(); // a leaf nothing was decoded into holds zeros
            }
        }
    }

    TG2ColumnSynthesizer columnSynthesizer;
    TG2LineSynthesizer lineSynthesizer;
    const int32_t rows = getRows();
    const int32_t lowWidth = lowLow.getColumns();
    // Zero for a parent one column wide, which has no high columns. The line pass then gets a null
    // high row. A parent one row high is dealt with in synthesizeColumns instead.
    const int32_t highWidth = highLow.isEmpty() ? 0 : highLow.getColumns();
    for (int32_t band = 0; band < getPlaneCount(); ++band) {
        const TG2Buffer<float> lowColumns =
            synthesizeColumns(lowLow, lowHigh, band, rect_, rows, ZVI_STS_TG2_LowColumns,
                              ZVI_STS_TG2_LowStride, interrupt, columnSynthesizer);
        TG2Buffer<float> highColumns;
        if (!highLow.isEmpty()) {
            highColumns =
                synthesizeColumns(highLow, highHigh, band, rect_, rows, ZVI_STS_TG2_HighColumns,
                                  ZVI_STS_TG2_HighStride, interrupt, columnSynthesizer);
        }
        // The horizontal pass writes every sample of the plane.
        allocatePlane(band, false);
        float* plane = getPlane(band);
        for (int32_t r = 0; r < rows; ++r) {
            lineSynthesizer.synthesize(
                plane + static_cast<int64_t>(r) * getRowStride(), 1, rect_.firstCol, rect_.lastCol,
                lowColumns.get() + static_cast<int64_t>(r) * lowWidth,
                highWidth == 0 ? nullptr : highColumns.get() + static_cast<int64_t>(r) * highWidth,
                1, lowLow.getFullWidth(), highLow.getFullWidth());
        }
    }
}

} // namespace Zenvarlabs
