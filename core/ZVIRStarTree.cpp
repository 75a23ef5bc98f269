/*
 * Keeps rectangles with integer ids in a tree of nested bounding boxes, either as linked nodes in
 * memory or as records fetched on demand from a stream. Insertion descends into the box that grows
 * least and passes splits of full nodes upward; removal dissolves thin nodes and inserts their
 * entries again. The memory tree writes itself as a header and depth-first records, which it can
 * load back whole and which the disk tree opens by header and root alone. Both share one query
 * walk that prunes by box, so an inner box must cover everything below it or queries miss entries.
 */
#include "core/ZVIRStarTree.h"

#include "support/ZVBigEndian.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <new>

namespace Zenvarlabs {

namespace {

// Four 8-byte doubles of the rectangle fill bytes 0 to 31; the 4 bytes from 32 on hold a child
// distance in inner records and an id in leaf records.
constexpr int kEntryBytes = 36;
// One byte for the entry limit, one for the root level and four for the big-endian number of leaf
// entries.
constexpr int kHeaderBytes = 6;

// Both x bounds first, then both y bounds.
void storeRect(uint8_t* p, const ZVIGeoRect& rect) {
    zvWriteBE64(p, std::bit_cast<uint64_t>(rect.xMin));
    zvWriteBE64(p + 8, std::bit_cast<uint64_t>(rect.xMax));
    zvWriteBE64(p + 16, std::bit_cast<uint64_t>(rect.yMin));
    zvWriteBE64(p + 24, std::bit_cast<uint64_t>(rect.yMax));
}

// The offsets must mirror storeRect: yMin sits at byte 16, behind both x bounds. Bit patterns are
// copied unchanged, so a stored rectangle comes back without rounding.
ZVIGeoRect loadRect(const uint8_t* p) {
    ZVIGeoRect rect;
    rect.xMin = std::bit_cast<double>(zvReadBE64(p));
    rect.xMax = std::bit_cast<double>(zvReadBE64(p + 8));
    rect.yMin = std::bit_cast<double>(zvReadBE64(p + 16));
    rect.yMax = std::bit_cast<double>(zvReadBE64(p + 24));
    return rect;
}

// A short read counts as failure, so callers give up rather than parse a partly filled buffer.
bool readExactly(ZVIOStreamInf* stream, void* buffer, uint32_t bytes) {
    return stream->read(buffer, bytes) == bytes;
}

bool writeExactly(ZVIOStreamInf* stream, const void* buffer, uint32_t bytes) {
    return stream->write(buffer, bytes) == bytes;
}

// Growing 0..2 by 0..2 to take in 1..3 by 0..2 gives a union of area 6, hence 6 - 4 = 2. A
// rectangle that already lies inside costs 0.
double enlargement(const ZVIGeoRect& rect, const ZVIGeoRect& added) {
    return rect.unitedWith(added).area() - rect.area();
}

// The entry whose rectangle grows least; smaller area, then the first, wins
// ties.
int zvChooseLeastEnlargement(const ZVIMemoryRStarTree::Node& node, const ZVIGeoRect& rect) {
    // A node without entries also yields 0, so the caller has to rule that case out before using
    // the index.
    int best = 0;
    double bestEnlargement = 0.0;
    double bestArea = 0.0;
    for (int i = 0; i < node.count; ++i) {
        const ZVIGeoRect& candidate = node.entries[i]->rect;
        const double grow = enlargement(candidate, rect);
        const double area = candidate.area();
        if (i == 0 || grow < bestEnlargement || (grow == bestEnlargement && area < bestArea)) {
            best = i;
            bestEnlargement = grow;
            bestArea = area;
        }
    }
    return best;
}

std::unique_ptr<ZVIMemoryRStarTree::Node> newNode(int16_t level) {
    auto node = std::make_unique<ZVIMemoryRStarTree::Node>();
    node->level = level;
    return node;
}

// The common walk of both iterators over a stack of frames: Frames provides
// depth(), entryCount(), nextIndex(), rect(i), isLeaf(), id(i), push(i) and
// pop(). push answers false when the child cannot be had; the walk then ends.
template <typename Frames, typename Match>
bool advance(Frames& frames, Match match, int32_t* id, ZVIGeoRect* rect) {
    // The frames keep their place between calls: a hit returns with the stack untouched, and the
    // next call goes on from there. An exhausted frame is popped and its parent resumes at the
    // entry after the one descended into.
    while (frames.depth() >= 0) {
        const int index = frames.nextIndex();
        if (index >= frames.entryCount()) {
            frames.pop();
            continue;
        }
        // The index moves on before the entry is examined, because the code below may leave by
        // continue, return or push. Without this the same entry would be met again after each of
        // them.
        frames.skip();
        const ZVIGeoRect entryRect = frames.rect(index);
        // The test runs on inner entries too, so a box that fails it drops its whole subtree. That
        // is sound only while inner boxes cover their children.
        if (!match(entryRect)) {
            continue;
        }
        if (frames.isLeaf()) {
            *id = frames.id(index);
            *rect = entryRect;
            return true;
        }
        if (!frames.push(index)) {
            // Emptying the stack makes depth() -1, so later calls also answer false until reset()
            // starts the walk afresh.
            frames.finish();
            return false;
        }
    }
    return false;
}

// Shared front of both iterators: the three queries over advance().
template <typename Frames>
class WalkingIterator : public ZVIRStarTree::Iterator {
public:
    // The three queries share one position. Switching from one to another without reset()
    // continues from the last hit instead of searching from the start.
    bool nextContaining(double x, double y, int32_t* id, ZVIGeoRect* rect) override {
        return advance(
            frames_, [x, y](const ZVIGeoRect& r) { return r.contains(x, y); }, id, rect);
    }
    bool nextIntersecting(const ZVIGeoRect& query, int32_t* id, ZVIGeoRect* rect) override {
        return advance(
            frames_, [&query](const ZVIGeoRect& r) { return query.intersects(r); }, id, rect);
    }
    bool next(int32_t* id, ZVIGeoRect* rect) override {
        return advance(
            frames_, [](const ZVIGeoRect&) { return true; }, id, rect);
    }
    void reset() override { frames_.reset(); }

protected:
    Frames frames_;
};

class MemoryFrames {
public:
    void attach(const ZVIMemoryRStarTree::Node* root) {
        root_ = root;
        reset();
    }
    void reset() {
        stack_.clear();
        stack_.push_back({0, root_});
    }
    int depth() const { return static_cast<int>(stack_.size()) - 1; }
    int entryCount() const { return stack_.back().node->count; }
    int nextIndex() const { return stack_.back().next; }
    void skip() { ++stack_.back().next; }
    ZVIGeoRect rect(int i) const { return stack_.back().node->entries[i]->rect; }
    bool isLeaf() const { return stack_.back().node->level == 0; }
    [[nodiscard]] int32_t id(int i) const { return stack_.back().node->entries[i]->id; }
    bool push(int i) {
        const ZVIMemoryRStarTree::Node* child = stack_.back().node->entries[i]->child.get();
        if (child == nullptr) {
            return false;
        }
        stack_.push_back({0, child});
        return true;
    }
    void pop() { stack_.pop_back(); }
    void finish() { stack_.clear(); }

private:
    struct Frame {
        int next;
        const ZVIMemoryRStarTree::Node* node;
    };
    const ZVIMemoryRStarTree::Node* root_ = nullptr;
    std::vector<Frame> stack_;
};

class MemoryIterator : public WalkingIterator<MemoryFrames> {
public:
    // Only the raw root pointer is kept. The iterator must not be used after clear() or read() has
    // replaced the root, and a root split during insertion leaves it looking at just one half of
    // the tree.
    explicit MemoryIterator(const ZVIMemoryRStarTree::Node* root) { frames_.attach(root); }
};

// One buffer per level; a budget of record reads per walk keeps a stored
// form whose records share children from being walked without end.
class DiskFrames {
public:
    void attach(const ZVIDiskRStarTree* tree) {
        tree_ = tree;
        // The root uses frame 0 and a leaf uses the frame numbered by the root level, so a root of
        // level 2 needs 3 frames. The vector is not resized during a walk, which keeps the parent
        // and child references in push() valid.
        frames_.resize(static_cast<std::size_t>(tree->getRoot().level) + 1);
        reset();
    }
    void reset() {
        top_ = 0;
        frames_[0] = {0, tree_->getRoot()};
        // A record takes at least one byte, so a tree of distinct records cannot use up a budget
        // equal to its size in bytes.
        budget_ = tree_->getTreeSize();
    }
    int depth() const { return top_; }
    int entryCount() const { return frames_[top_].node.count; }
    int nextIndex() const { return frames_[top_].next; }
    void skip() { ++frames_[top_].next; }
    ZVIGeoRect rect(int i) const { return frames_[top_].node.entries[i].rect; }
    bool isLeaf() const { return frames_[top_].node.level == 0; }
    [[nodiscard]] int32_t id(int i) const { return frames_[top_].node.entries[i].id; }
    bool push(int i) {
        const ZVIDiskRStarTree::DiskNode& parent = frames_[top_].node;
        if (budget_ == 0 || static_cast<std::size_t>(top_) + 1 >= frames_.size()) {
            return false;
        }
        --budget_;
        Frame& child = frames_[top_ + 1];
        // Records carry no level of their own; it is derived from the parent. This decides whether
        // the last four bytes of each entry are read as a distance or as an id.
        if (!tree_->readNode(parent.entries[i].childPosition,
                             static_cast<int16_t>(parent.level - 1), &child.node)) {
            return false;
        }
        child.next = 0;
        ++top_;
        return true;
    }
    void pop() { --top_; }
    void finish() { top_ = -1; }

private:
    struct Frame {
        int next;
        ZVIDiskRStarTree::DiskNode node;
    };
    const ZVIDiskRStarTree* tree_ = nullptr;
    std::vector<Frame> frames_;
    int top_ = 0;
    uint64_t budget_ = 0;
};

class DiskIterator : public WalkingIterator<DiskFrames> {
public:
    explicit DiskIterator(const ZVIDiskRStarTree* tree) { frames_.attach(tree); }
};

// Parses the count byte and entries of one record at the stream's position.
// Inner entries get the absolute position of their child's record.
bool readRecord(ZVIOStreamInf* stream, int16_t level, int64_t* position, int* count,
                ZVIGeoRect* rects, int64_t* values) {
    *position = stream->tell();
    if (*position < 0) {
        return false;
    }
    uint8_t countByte = 0;
    if (!readExactly(stream, &countByte, 1)) {
        return false;
    }
    // More than a node holds, or an inner node without children, is no tree.
    if (countByte > ZVIRStarTree::kMaxEntries || (level > 0 && countByte == 0)) {
        return false;
    }
    std::array<uint8_t, ZVIRStarTree::kMaxEntries * kEntryBytes> bytes{};
    if (!readExactly(stream, bytes.data(), countByte * kEntryBytes)) {
        return false;
    }
    *count = countByte;
    for (int i = 0; i < countByte; ++i) {
        const uint8_t* p = bytes.data() + i * kEntryBytes;
        rects[i] = loadRect(p);
        // The value is unsigned for inner entries and added to the position of this record's count
        // byte: a distance of 73 in a record at 100 means a child at 173. For leaves the same 32
        // bits are taken as a signed id, so negative ids survive.
        const uint64_t raw = zvReadBE32(p + 32);
        values[i] = level > 0 ? *position + static_cast<int64_t>(raw)
                              : static_cast<int32_t>(static_cast<uint32_t>(raw));
    }
    return true;
}

int64_t recordEnd(int64_t position, int count) {
    return position + 1 + int64_t{count} * kEntryBytes;
}

} // namespace

// The braces follow the member order xMin, yMin, xMax, yMax, which differs from the order in a
// stored record.
ZVIGeoRect ZVIGeoRect::unitedWith(const ZVIGeoRect& other) const {
    return {std::min(xMin, other.xMin), std::min(yMin, other.yMin), std::max(xMax, other.xMax),
            std::max(yMax, other.yMax)};
}

void zvGeoRectOfScene(ZVIGeoRect* rect, const ZVIScene& scene, const ZVIGeoCoord& geoCoord) {
    int32_t ulc = 0, ulr = 0, urc = 0, urr = 0, llc = 0, llr = 0, lrc = 0, lrr = 0, cc = 0, cr = 0;
    scene.getPixelCorners(&ulc, &ulr, &urc, &urr, &llc, &llr, &lrc, &lrr, &cc, &cr);
    // The half-pixel shifts move from pixel centres to the outer pixel edges. Columns 0 to 99
    // become -0.5 to 99.5, the full width of 100 pixels.
    const double corners[4][2] = {{ulc - 0.5, ulr - 0.5},
                                  {urc + 0.5, urr - 0.5},
                                  {llc - 0.5, llr + 0.5},
                                  {lrc + 0.5, lrr + 0.5}};
    // All four corners are united because a transform that rotates or flips the axes can put any
    // of them at an extreme.
    for (int i = 0; i < 4; ++i) {
        double x = 0.0;
        double y = 0.0;
        // Cannot fail: the forward transform needs no inverse.
        (void)geoCoord.pixelToGeo(corners[i][0], corners[i][1], scene.getMagnification(), &x, &y);
        if (i == 0) {
            *rect = {x, y, x, y};
        } else {
            *rect = rect->unitedWith({x, y, x, y});
        }
    }
}

// ---- memory tree -----------------------------------------------------------

ZVIMemoryRStarTree* ZVIMemoryRStarTree::create() {
    // Null is returned if either allocation fails. Methods such as insert and getBounds
    // dereference root_ unchecked, so a tree is not handed out without a root.
    auto* tree = new (std::nothrow) ZVIMemoryRStarTree();
    if (tree == nullptr) {
        return nullptr;
    }
    tree->root_.reset(new (std::nothrow) Node());
    if (tree->root_ == nullptr) {
        tree->release();
        return nullptr;
    }
    return tree;
}

ZVIRStarTree::Iterator* ZVIMemoryRStarTree::createIterator() {
    return new (std::nothrow) MemoryIterator(root_.get());
}

// Always computed from the entries' own rectangles, one level deep, so those must be current
// first. An empty node gives a default-constructed rectangle.
ZVIGeoRect ZVIMemoryRStarTree::getBoundsOfNode(const Node& node) {
    ZVIGeoRect bounds;
    for (int i = 0; i < node.count; ++i) {
        bounds = i == 0 ? node.entries[i]->rect : bounds.unitedWith(node.entries[i]->rect);
    }
    return bounds;
}

void ZVIMemoryRStarTree::getBounds(ZVIGeoRect* bounds) const {
    *bounds = getBoundsOfNode(*root_);
}

// New rectangles enter at level 0. The count rises only after the entry has been placed, so it
// stays as it was when memory runs out.
ZVStatus ZVIMemoryRStarTree::insert(const ZVIGeoRect& rect, int32_t id) {
    try {
        auto entry = std::make_unique<Entry>();
        entry->rect = rect;
        entry->id = id;
        insertAtLevel(std::move(entry), 0);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    ++count_;
    return ZVI_STS_Success;
}

// Level names the kind of node that may hold the entry: 0 for a rectangle with an id, higher for
// an entry that carries a subtree. Matching the two keeps all leaves at the same depth.
void ZVIMemoryRStarTree::insertAtLevel(std::unique_ptr<Entry> entry, int16_t level) {
    std::unique_ptr<Node> split = insertIntoNode(root_.get(), std::move(entry), level);
    if (split == nullptr) {
        return;
    }
    // A split that reaches the root adds a level on top, with the old root and its new sibling as
    // the two children. All allocations come before root_ is moved, so a bad_alloc here cannot
    // leave root_ null.
    auto newRoot = newNode(static_cast<int16_t>(root_->level + 1));
    auto oldEntry = std::make_unique<Entry>();
    oldEntry->rect = getBoundsOfNode(*root_);
    auto newEntry = std::make_unique<Entry>();
    newEntry->rect = getBoundsOfNode(*split);
    newEntry->child = std::move(split);
    oldEntry->child = std::move(root_);
    newRoot->entries[0] = std::move(oldEntry);
    newRoot->entries[1] = std::move(newEntry);
    newRoot->count = 2;
    root_ = std::move(newRoot);
}

std::unique_ptr<ZVIMemoryRStarTree::Node>
ZVIMemoryRStarTree::insertIntoNode(Node* node, std::unique_ptr<Entry> entry, int16_t level) {
    // An empty node has no child to descend into, so it takes the entry itself.
    if (node->level <= level || node->count == 0) {
        return addEntry(node, std::move(entry));
    }
    // The choice needs entry->rect, so it must come before the entry is moved into the recursive
    // call.
    Entry* chosen = node->entries[zvChooseLeastEnlargement(*node, entry->rect)].get();
    std::unique_ptr<Node> split = insertIntoNode(chosen->child.get(), std::move(entry), level);
    // Recomputed from the child, not just enlarged, because a split may have moved some of the
    // child's entries to the sibling and made it smaller.
    chosen->rect = getBoundsOfNode(*chosen->child);
    if (split == nullptr) {
        return nullptr;
    }
    auto splitEntry = std::make_unique<Entry>();
    splitEntry->rect = getBoundsOfNode(*split);
    splitEntry->child = std::move(split);
    // The sibling needs a slot in this node, which may be full in turn. A non-null result tells
    // the caller to link one more node at its own level.
    return addEntry(node, std::move(splitEntry));
}

std::unique_ptr<ZVIMemoryRStarTree::Node>
ZVIMemoryRStarTree::addEntry(Node* node, std::unique_ptr<Entry> entry) {
    if (node->count == kMaxEntries) {
        return splitNode(node, std::move(entry));
    }
    node->entries[node->count++] = std::move(entry);
    return nullptr;
}

std::unique_ptr<ZVIMemoryRStarTree::Node>
ZVIMemoryRStarTree::splitNode(Node* node, std::unique_ptr<Entry> extra) {
    // The full node's entries and the extra one are pooled and dealt out between the node and a
    // new sibling of the same level. Nothing is dropped, and the caller must link the returned
    // sibling.
    constexpr int kAll = kMaxEntries + 1;
    std::unique_ptr<Entry> pool[kAll];
    for (int i = 0; i < kMaxEntries; ++i) {
        pool[i] = std::move(node->entries[i]);
    }
    pool[kMaxEntries] = std::move(extra);
    auto sibling = newNode(node->level);
    node->count = 0;

    int seedA = 0;
    int seedB = 1;
    // Waste can be negative: two identical unit squares give 1 - 1 - 1 = -1. Starting from minus
    // infinity lets such a pair win when all entries overlap.
    double bestWaste = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < kAll; ++i) {
        for (int j = i + 1; j < kAll; ++j) {
            // The pair that would waste most area together seeds the two groups. Unit squares at x
            // 0..1 and 9..10 in the same row have a union of 10 and a waste of 8; neighbours at
            // 0..1 and 1..2 waste 0.
            const double waste = pool[i]->rect.unitedWith(pool[j]->rect).area() -
                                 pool[i]->rect.area() - pool[j]->rect.area();
            if (waste > bestWaste) {
                bestWaste = waste;
                seedA = i;
                seedB = j;
            }
        }
    }
    Node* groups[2] = {node, sibling.get()};
    ZVIGeoRect groupRect[2] = {pool[seedA]->rect, pool[seedB]->rect};
    double groupArea[2] = {groupRect[0].area(), groupRect[1].area()};
    int remaining = kAll;
    auto take = [&](int slot) {
        std::unique_ptr<Entry> entry = std::move(pool[slot]);
        // The last live entry fills the hole, so slots 0 to remaining - 1 stay occupied. The order
        // changes, and any index held across a call may then point elsewhere.
        pool[slot] = std::move(pool[remaining - 1]);
        --remaining;
        return entry;
    };
    node->entries[node->count++] = take(seedA);
    // When seed B was the last entry it now sits in seed A's slot.
    sibling->entries[sibling->count++] = take(seedB == remaining ? seedA : seedB);

    while (remaining > 0) {
        // Once one group holds kMaxEntries - 4, the rest goes to the other, which ends with
        // (kMaxEntries + 1) - (kMaxEntries - 4) = 5 entries. This keeps a lopsided set from
        // leaving one group with its seed alone.
        if (node->count == kMaxEntries - 4 || sibling->count == kMaxEntries - 4) {
            Node* fewer = node->count >= sibling->count ? sibling.get() : node;
            for (int i = 0; i < remaining; ++i) {
                fewer->entries[fewer->count++] = std::move(pool[i]);
            }
            remaining = 0;
            break;
        }
        int candidate = 0;
        int candidateGroup = 0;
        double best = 0.0;
        for (int k = 0; k < remaining; ++k) {
            // The entry with the strongest preference is placed first. Growths of 1 and 9 differ
            // by 8 and go before growths of 4 and 5, because a wrong choice for the former would
            // cost more.
            const double d0 = enlargement(groupRect[0], pool[k]->rect);
            const double d1 = enlargement(groupRect[1], pool[k]->rect);
            const double diff = std::fabs(d0 - d1);
            // Written as a negated comparison so that a NaN, which infinite coordinates can
            // produce, is skipped too. If no entry qualifies, the defaults still place entry 0 in
            // group 0 and the loop moves on.
            if (!(diff >= best)) {
                continue;
            }
            if (diff > best) {
                candidateGroup = d1 <= d0 ? 1 : 0;
            } else if (groupArea[0] != groupArea[1]) {
                // With equal growth, say 3 and 3, the difference is 0 and does not exceed the
                // initial best. The smaller group area then decides, and after that the smaller
                // number of entries.
                candidateGroup = groupArea[0] < groupArea[1] ? 0 : 1;
            } else {
                candidateGroup = node->count >= sibling->count ? 1 : 0;
            }
            candidate = k;
            best = diff;
        }
        Node* group = groups[candidateGroup];
        group->entries[group->count++] = take(candidate);
        groupRect[candidateGroup] = getBoundsOfNode(*group);
        groupArea[candidateGroup] = groupRect[candidateGroup].area();
    }
    return sibling;
}

bool ZVIMemoryRStarTree::removeFromNode(Node* node, const ZVIGeoRect& rect, int32_t id, bool isRoot,
                                        std::vector<Orphan>* orphans) {
    // The last entry replaces the removed one, so entry order is not kept and slots from count on
    // must not be read.
    auto removeSlot = [node](int slot) {
        node->entries[slot] = std::move(node->entries[node->count - 1]);
        --node->count;
    };
    if (node->level == 0) {
        for (int i = 0; i < node->count; ++i) {
            // The id alone decides the match; the rectangle only steers the descent. At most one
            // entry is taken from each leaf visited, but the search goes on through every other
            // intersecting branch.
            if (node->entries[i]->id == id) {
                removeSlot(i);
                break;
            }
        }
    } else {
        for (int i = 0; i < node->count;) {
            Entry* entry = node->entries[i].get();
            if (!entry->rect.intersects(rect)) {
                ++i;
                continue;
            }
            if (removeFromNode(entry->child.get(), rect, id, false, orphans)) {
                // The index stays put, since the former last entry now sits in this slot and has
                // not been looked at yet.
                removeSlot(i);
                continue;
            }
            // The child may have lost entries further down, so its box is tightened before the
            // caller computes its own.
            entry->rect = getBoundsOfNode(*entry->child);
            ++i;
        }
    }
    // The root may fall below the minimum and is not dissolved. True here means only that it has
    // become empty.
    if (isRoot) {
        return node->count == 0;
    }
    if (node->count >= kMinEntries) {
        return false;
    }
    // Orphans go to the head of the list: the vector's back is its head.
    for (int i = 0; i < node->count; ++i) {
        // The node's level travels with each entry, so a subtree goes back into a node of the same
        // level and not into a leaf.
        orphans->push_back({std::move(node->entries[i]), node->level});
    }
    node->count = 0;
    return true;
}

ZVStatus ZVIMemoryRStarTree::removeMatching(const ZVIGeoRect& rect, int32_t id) {
    try {
        std::vector<Orphan> orphans;
        if (removeFromNode(root_.get(), rect, id, true, &orphans)) {
            // An emptied root takes the highest orphan level, so entries of that level can go
            // straight into it. Without orphans it becomes an empty leaf at level 0.
            int16_t level = 0;
            for (const Orphan& orphan : orphans) {
                level = std::max(level, orphan.level);
            }
            root_->level = level;
        }
        while (!orphans.empty()) {
            // The orphan is moved out of the list before insertion. Orphans of the node dissolved
            // last go in first.
            Orphan orphan = std::move(orphans.back());
            orphans.pop_back();
            insertAtLevel(std::move(orphan.entry), orphan.level);
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (count_ > 0) {
        --count_;
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIMemoryRStarTree::remove(const ZVIGeoRect& rect, int32_t id) {
    return removeMatching(rect, id);
}

ZVStatus ZVIMemoryRStarTree::removeById(int32_t id, bool renumber) {
    // No rectangle is given, so the bounds of the whole tree serve as the search area.
    const ZVStatus status = removeMatching(getBoundsOfNode(*root_), id);
    if (status == ZVI_STS_Success && renumber) {
        // Closes the hole in the numbering: with ids 0 to 4, removing 2 turns 3 into 2 and 4 into
        // 3. It has to follow the removal, or the old 3 would already answer to id 2.
        decrementIdsAbove(root_.get(), id);
    }
    return status;
}

void ZVIMemoryRStarTree::decrementIdsAbove(Node* node, int32_t id) {
    for (int i = 0; i < node->count; ++i) {
        Entry* entry = node->entries[i].get();
        if (node->level > 0) {
            decrementIdsAbove(entry->child.get(), id);
        } else if (entry->id > id) {
            --entry->id;
        }
    }
}

ZVStatus ZVIMemoryRStarTree::clear() {
    // The new root is allocated before the old one is dropped, so a failure leaves the tree as it
    // was.
    Node* fresh = new (std::nothrow) Node();
    if (fresh == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    root_.reset(fresh);
    count_ = 0;
    return ZVI_STS_Success;
}

namespace {

// Replaces each candidate that R touches by its pieces outside R that are
// wider than hw and higher than hh.
void subtractCoverage(const ZVIMemoryRStarTree::Node& node, std::list<ZVIGeoRect>* candidates,
                      double hw, double hh) {
    for (int i = 0; i < node.count; ++i) {
        const ZVIMemoryRStarTree::Entry& entry = *node.entries[i];
        if (node.level > 0) {
            subtractCoverage(*entry.child, candidates, hw, hh);
            continue;
        }
        const ZVIGeoRect& r = entry.rect;
        // Pieces are pushed at the front, behind the iterator, so this entry does not meet its own
        // leftovers; the next leaf entry does.
        for (auto it = candidates->begin(); it != candidates->end();) {
            const ZVIGeoRect c = *it;
            if (!c.intersects(r)) {
                ++it;
                continue;
            }
            const double ix0 = std::max(r.xMin, c.xMin);
            const double ix1 = std::min(r.xMax, c.xMax);
            const double iy0 = std::max(r.yMin, c.yMin);
            const double iy1 = std::min(r.yMax, c.yMax);
            auto keep = [&](bool applies, const ZVIGeoRect& piece) {
                if (applies && piece.xMax - piece.xMin > hw && piece.yMax - piece.yMin > hh) {
                    candidates->push_front(piece);
                }
            };
            // The strips below and above R span the candidate's full width, while those to its
            // left and right cover only the height of the overlap, so the pieces do not overlap.
            // Cutting 4..6 by 4..6 out of 0..10 by 0..10 leaves two strips of 10 by 4 and two of 4
            // by 2; with hw and hh at 2 the latter are dropped, since 2 is not greater than 2.
            keep(r.yMin >= c.yMin, {c.xMin, c.yMin, c.xMax, iy0});
            keep(r.yMax <= c.yMax, {c.xMin, iy1, c.xMax, c.yMax});
            keep(r.xMin >= c.xMin, {c.xMin, iy0, ix0, iy1});
            keep(r.xMax <= c.xMax, {ix1, iy0, c.xMax, iy1});
            it = candidates->erase(it);
        }
    }
}

} // namespace

bool ZVIMemoryRStarTree::hasGaps(double width, double height) const {
    std::list<ZVIGeoRect> candidates{getBoundsOfNode(*root_)};
    // Half the given size is the threshold, and fabs allows for negative pixel sizes. What remains
    // after subtracting every leaf rectangle from the overall bounds counts as a gap.
    subtractCoverage(*root_, &candidates, std::fabs(width * 0.5), std::fabs(height * 0.5));
    return !candidates.empty();
}

// ---- stream form -----------------------------------------------------------

ZVStatus ZVIMemoryRStarTree::write(ZVIOStreamInf* stream) const {
    // The header stores the count in four bytes, so a larger one is refused before anything is
    // written.
    if (count_ > std::numeric_limits<uint32_t>::max()) {
        return zvReportStatus(ZVI_STS_RStarTree_WriteError);
    }
    uint8_t header[kHeaderBytes] = {kMaxEntries, static_cast<uint8_t>(root_->level)};
    zvWriteBE(header + 2, count_, 4);
    if (!writeExactly(stream, header, kHeaderBytes)) {
        return zvReportStatus(ZVI_STS_RStarTree_WriteError);
    }
    const ZVStatus status = writeNode(stream, *root_);
    return status == ZVI_STS_Success ? status : zvReportStatus(status);
}

ZVStatus ZVIMemoryRStarTree::writeNode(ZVIOStreamInf* stream, const Node& node) {
    const int64_t position = stream->tell();
    const uint8_t countByte = static_cast<uint8_t>(node.count);
    if (position < 0 || !writeExactly(stream, &countByte, 1)) {
        return ZVI_STS_RStarTree_WriteError;
    }
    std::array<uint8_t, kMaxEntries * kEntryBytes> block{};
    const uint32_t blockBytes = static_cast<uint32_t>(node.count) * kEntryBytes;
    if (node.level > 0) {
        // Reserves room for the entries, since the children's positions are not known yet. With
        // two entries the record at 100 ends at 173, where the first child begins, and the
        // distance stored for it is 73.
        if (!writeExactly(stream, block.data(), blockBytes)) {
            return ZVI_STS_RStarTree_WriteError;
        }
        for (int i = 0; i < node.count; ++i) {
            const int64_t childPosition = stream->tell();
            const int64_t distance = childPosition - position;
            if (childPosition < 0 || distance > int64_t{std::numeric_limits<uint32_t>::max()}) {
                return ZVI_STS_RStarTree_WriteError;
            }
            zvWriteBE(block.data() + i * kEntryBytes + 32, static_cast<uint64_t>(distance), 4);
            const ZVStatus status = writeNode(stream, *node.entries[i]->child);
            if (status != ZVI_STS_Success) {
                return status;
            }
        }
    }
    for (int i = 0; i < node.count; ++i) {
        uint8_t* p = block.data() + i * kEntryBytes;
        // Only bytes 0 to 31 are written, so the distances already placed at byte 32 remain.
        storeRect(p, node.entries[i]->rect);
        if (node.level == 0) {
            zvWriteBE32(p + 32, static_cast<uint32_t>(node.entries[i]->id));
        }
    }
    if (node.level == 0) {
        return writeExactly(stream, block.data(), blockBytes) ? ZVI_STS_Success
                                                              : ZVI_STS_RStarTree_WriteError;
    }
    const int64_t end = stream->tell();
    // Fills the reserved block, then returns to the end of the subtree. Without the last seek the
    // next sibling would be written over this node's children.
    if (end < 0 || stream->seek(position + 1, ZVIO_SEEK_START) != 0 ||
        !writeExactly(stream, block.data(), blockBytes) ||
        stream->seek(end, ZVIO_SEEK_START) != 0) {
        return ZVI_STS_RStarTree_WriteError;
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIMemoryRStarTree::read(ZVIOStreamInf* stream) {
    // Discards whatever was read so far and zeroes the count, so a failed load does not leave part
    // of a tree behind.
    auto fail = [this](ZVStatus code) {
        root_.reset(new (std::nothrow) Node());
        count_ = 0;
        return zvReportStatus(code);
    };
    root_.reset();
    count_ = 0;
    uint8_t header[kHeaderBytes];
    // readNode recurses one level per call, so limiting the root level also limits the recursion
    // depth.
    if (!readExactly(stream, header, kHeaderBytes) || header[1] > kMaxRootLevel) {
        return fail(ZVI_STS_RStarTree_ReadError);
    }
    root_.reset(new (std::nothrow) Node());
    if (root_ == nullptr) {
        return fail(ZVI_STS_OutOfMemory);
    }
    root_->level = header[1];
    uint64_t leaves = 0;
    ZVStatus status = ZVI_STS_Success;
    try {
        status = readNode(stream, root_.get(), &leaves);
    } catch (const std::bad_alloc&) {
        status = ZVI_STS_OutOfMemory;
    }
    // The entries found in the leaves must add up to the header's count, which catches a tree that
    // parses but is incomplete.
    if (status == ZVI_STS_Success && leaves != zvReadBE32(header + 2)) {
        status = ZVI_STS_RStarTree_ReadError;
    }
    if (status != ZVI_STS_Success) {
        return fail(status);
    }
    count_ = leaves;
    return ZVI_STS_Success;
}

ZVStatus ZVIMemoryRStarTree::readNode(ZVIOStreamInf* stream, Node* node, uint64_t* leaves) {
    int64_t position = 0;
    int count = 0;
    ZVIGeoRect rects[kMaxEntries];
    int64_t values[kMaxEntries];
    if (!readRecord(stream, node->level, &position, &count, rects, values)) {
        return ZVI_STS_RStarTree_ReadError;
    }
    for (int i = 0; i < count; ++i) {
        node->entries[i] = std::make_unique<Entry>();
        node->entries[i]->rect = rects[i];
        if (node->level == 0) {
            node->entries[i]->id = static_cast<int32_t>(values[i]);
        }
    }
    node->count = static_cast<int16_t>(count);
    if (node->level == 0) {
        *leaves += static_cast<uint64_t>(count);
        return ZVI_STS_Success;
    }
    // Each subtree must start after everything read before it, so no byte is
    // read twice and no record can lead back to itself.
    int64_t readUpTo = recordEnd(position, count);
    for (int i = 0; i < count; ++i) {
        if (values[i] < readUpTo || stream->seek(values[i], ZVIO_SEEK_START) != 0) {
            return ZVI_STS_RStarTree_ReadError;
        }
        node->entries[i]->child = newNode(static_cast<int16_t>(node->level - 1));
        const ZVStatus status = readNode(stream, node->entries[i]->child.get(), leaves);
        if (status != ZVI_STS_Success) {
            return status;
        }
        // After the call the stream stands behind the last leaf of that subtree, which is the
        // earliest place the next one may begin. Gaps between subtrees are accepted, steps
        // backwards are not.
        readUpTo = stream->tell();
        if (readUpTo < 0) {
            return ZVI_STS_RStarTree_ReadError;
        }
    }
    return ZVI_STS_Success;
}

// ---- disk tree -------------------------------------------------------------

ZVIDiskRStarTree* ZVIDiskRStarTree::create() {
    return new (std::nothrow) ZVIDiskRStarTree();
}

ZVIRStarTree::Iterator* ZVIDiskRStarTree::createIterator() {
    return new (std::nothrow) DiskIterator(this);
}

// Seeks before every read, so several iterators can take turns on the one stream. On failure the
// node may be partly overwritten and must not be used.
bool ZVIDiskRStarTree::readNode(int64_t position, int16_t level, DiskNode* node) const {
    const int64_t end = start_ + static_cast<int64_t>(treeSize_);
    if (stream_ == nullptr || level < 0 || position < start_ + kHeaderBytes || position >= end ||
        stream_->seek(position, ZVIO_SEEK_START) != 0) {
        return false;
    }
    int64_t recordPosition = 0;
    int count = 0;
    ZVIGeoRect rects[kMaxEntries];
    int64_t values[kMaxEntries];
    if (!readRecord(stream_, level, &recordPosition, &count, rects, values) ||
        recordEnd(recordPosition, count) > end) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        // A child lies after its parent's record and inside the tree's bytes.
        if (level > 0 && (values[i] < recordEnd(recordPosition, count) || values[i] >= end)) {
            return false;
        }
        node->entries[i].rect = rects[i];
        node->entries[i].childPosition = level > 0 ? values[i] : 0;
        node->entries[i].id = level > 0 ? 0 : static_cast<int32_t>(values[i]);
    }
    node->level = level;
    node->count = static_cast<int16_t>(count);
    return true;
}

// The stream pointer is kept and read from during later walks, so the stream must outlive the
// tree. Success leaves it positioned just behind the tree's bytes.
ZVStatus ZVIDiskRStarTree::initialize(ZVIOStreamInf* stream, uint64_t treeSize) {
    stream_ = nullptr;
    count_ = 0;
    root_ = DiskNode();
    const int64_t start = stream->tell();
    uint8_t header[kHeaderBytes];
    // Testing start first makes the unsigned cast valid. The size limit then ensures that start
    // plus treeSize, computed as a signed 64-bit value here and in readNode, cannot overflow.
    if (start < 0 || treeSize > uint64_t{std::numeric_limits<int64_t>::max()} - uint64_t(start) ||
        !readExactly(stream, header, kHeaderBytes) || header[1] > kMaxRootLevel) {
        return zvReportStatus(ZVI_STS_RStarTree_ReadError);
    }
    // These fields have to be set before readNode is called, because it takes its stream and its
    // bounds from them.
    stream_ = stream;
    start_ = start;
    treeSize_ = treeSize;
    maxEntries_ = header[0];
    const uint64_t count = zvReadBE32(header + 2);
    DiskNode root;
    if (!readNode(start + kHeaderBytes, header[1], &root) ||
        (root.level == 0 && static_cast<uint64_t>(root.count) != count) ||
        stream->seek(start + static_cast<int64_t>(treeSize), ZVIO_SEEK_START) != 0) {
        stream_ = nullptr;
        return zvReportStatus(ZVI_STS_RStarTree_ReadError);
    }
    root_ = root;
    count_ = count;
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
