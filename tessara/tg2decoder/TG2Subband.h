// The tree of subband rectangles one strip of a TG2 image needs, and its
// synthesis. The root is the strip's rectangle at the decode level; each inner
// node has a low-low child one level coarser and three detail children, which
// are leaves holding rectangles of the file's subbands. Each child rectangle
// carries exactly the 9/7 filter support its parent's rectangle needs.
#pragma once

#include "core/ZVIScene.h"
#include "support/ZVStatus.h"
#include "tessara/tg2decoder/TG2Array2D.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class ZVIInterruptDelegate;

class TG2Subband : public Array2D<float> {
public:
    // Builds the node for `rectangle` at `level` (negative = magnified) of an
    // image of fullWidth x fullHeight at level 0 (for the root) or of the
    // parent's size (for a child) and, recursively, its children. Throws 8008
    // when the rectangle is empty or not inside the node, 8009 when the level
    // is above `levels` or a magnified size does not fit in 32 bits, 9014 when
    // memory runs out. Leaves are numbered in decoding order at the root.
    // Planes come from `pool` when given (a child uses its parent's); the pool
    // must outlive the tree and every tree derived from it.
    TG2Subband(int32_t fullWidth, int32_t fullHeight, int32_t bands, int32_t levels, int32_t level,
               const ZVIPixelRect& rectangle, TG2Subband* parent, bool xHigh, bool yHigh,
               TG2BufferPool<float>* pool = nullptr);
    ~TG2Subband() override;

    // The tree for a strip, as a status: 0, or the code the construction threw
    // (8 when memory ran out otherwise).
    [[nodiscard]] static ZVStatus createTree(int32_t imageWidth, int32_t imageHeight, int32_t bands,
                                             int32_t levels, int32_t level,
                                             const ZVIPixelRect& rectangle,
                                             std::unique_ptr<TG2Subband>* tree);

    // The rectangle a child of phase (xHigh, yHigh) needs to synthesise the
    // parent's rectangle, in the child's coordinates.
    static ZVIPixelRect childRect(const ZVIPixelRect& parentRect, int32_t parentWidth,
                                  int32_t parentHeight, bool xHigh, bool yHigh);

    bool isLeaf() const { return children_[0][0] == nullptr; }
    // [x phase][y phase], 0 = low, 1 = high; null for a leaf.
    TG2Subband* getChild(int xPhase, int yPhase) const { return children_[xPhase][yPhase].get(); }
    TG2Subband* getParent() const { return parent_; }
    [[nodiscard]] int32_t getLeafIndex() const { return leafIndex_; }
    [[nodiscard]] int32_t getFullWidth() const { return fullWidth_; }
    [[nodiscard]] int32_t getFullHeight() const { return fullHeight_; }
    [[nodiscard]] int32_t getLevel() const { return level_; }
    float getGain() const { return gain_; }
    const ZVIPixelRect& getRect() const { return rect_; }
    bool isEmpty() const {
        return rect_.lastCol < rect_.firstCol || rect_.lastRow < rect_.firstRow;
    }

    // Moves a plane taken out with Array2D(node, band) back. Throws 8017 unless
    // the array holds one plane of this node's columns, rows and stride and the
    // band is in range.
    void putPlane(Array2D<float>& plane, int32_t band);

    // Leaves in decoding order (the file's subband order): the deepest
    // low-low leaf first, then the detail leaves of each level from the
    // coarsest, columns-high before rows-high before both-high.
    TG2Subband* firstLeaf();
    TG2Subband* nextLeaf();

    // Sharing of decoded rows between consecutive strips; each walks trees of
    // the same shape in step.
    //
    // The rows two trees have in common, node by node, with the first tree's
    // leaf samples of those rows. Null when the trees share no row of the
    // coarsest band. Throws 8012 when band counts differ, 8013 when the shapes
    // differ, 8014 when a leaf has no common row.
    static std::unique_ptr<TG2Subband> intersect(const TG2Subband& first, const TG2Subband& second,
                                                 TG2Subband* parent = nullptr);
    // This tree's rows below an overlap tree's (which must start at this
    // tree's rows and columns), as a tree of empty leaves to decode into.
    // Throws 8014 when the overlap does not fit, 8015 when band counts differ,
    // 8016 when the shapes differ.
    std::unique_ptr<TG2Subband> remainderAfter(const TG2Subband& overlap,
                                               TG2Subband* parent = nullptr) const;
    // Copies every leaf's samples of the source into the same leaf here, at
    // the source's rows. Throws 8011 when the shapes differ, 8023 when a
    // source leaf is not within this leaf's rows and columns.
    void mergeFrom(const TG2Subband& source);

    // Synthesises bottom-up; afterwards this node holds the samples and has no
    // children. Polls the delegate after every column of the vertical pass
    // (a non-zero result throws 8040). Throws 8024 to 8028 on inconsistent
    // children, 9014 when memory runs out.
    void synthesizeTree(ZVIInterruptDelegate* interrupt);

private:
    // A node of a derived tree, copying the geometry of `model` but for the
    // rectangle.
    TG2Subband(const TG2Subband& model, const ZVIPixelRect& rectangle, TG2Subband* parent);

    void synthesize(ZVIInterruptDelegate* interrupt);
    void numberLeaves();

    int32_t leafIndex_ = 0;
    int32_t fullWidth_ = 0;
    int32_t fullHeight_ = 0;
    int32_t level_ = 0;
    float gain_ = 1.0f;
    ZVIPixelRect rect_;
    std::unique_ptr<TG2Subband> children_[2][2];
    TG2Subband* parent_ = nullptr;
};

} // namespace Zenvarlabs
