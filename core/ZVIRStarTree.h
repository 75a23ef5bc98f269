// The spatial index: axis-aligned map rectangles with integer ids, answering
// which entries contain a point or intersect a rectangle. The memory tree can
// be changed and stored; the disk tree queries the stored form in place,
// reading one node record per level as it descends.
#pragma once

#include "core/ZVIGeoCoord.h"
#include "core/ZVIReferenceCountedObject.h"
#include "core/ZVIScene.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

// Bounds inclusive.
struct ZVIGeoRect {
    double xMin = 0.0;
    double yMin = 0.0;
    double xMax = 0.0;
    double yMax = 0.0;

    bool operator==(const ZVIGeoRect&) const = default;
    double area() const { return (xMax - xMin) * (yMax - yMin); }
    // Touching counts.
    bool intersects(const ZVIGeoRect& other) const {
        return !(other.xMin > xMax || xMin > other.xMax || other.yMin > yMax || yMin > other.yMax);
    }
    bool contains(double x, double y) const {
        return xMin <= x && x <= xMax && yMin <= y && y <= yMax;
    }
    ZVIGeoRect unitedWith(const ZVIGeoRect& other) const;
};

// The map rectangle covered by the outer corners of a scene's corner pixels.
void zvGeoRectOfScene(ZVIGeoRect* rect, const ZVIScene& scene, const ZVIGeoCoord& geoCoord);

class ZVIRStarTree : public ZVIReferenceCountedObject {
public:
    static constexpr int kMaxEntries = 10;
    static constexpr int kMinEntries = 5;
    // Deepest root level accepted from a stream: far beyond any tree that
    // 32-bit entry counts can fill.
    static constexpr int kMaxRootLevel = 14;

    // Depth-first walks over the leaf entries. Must not be used after the
    // tree was changed.
    class Iterator {
    public:
        virtual ~Iterator() = default;
        virtual bool nextContaining(double x, double y, int32_t* id, ZVIGeoRect* rect) = 0;
        virtual bool nextIntersecting(const ZVIGeoRect& query, int32_t* id, ZVIGeoRect* rect) = 0;
        virtual bool next(int32_t* id, ZVIGeoRect* rect) = 0;
        virtual void reset() = 0;
    };

    virtual uint64_t getNumEntries() const = 0;
    // A new iterator before the first entry, owned by the caller; null when
    // it cannot be allocated.
    virtual Iterator* createIterator() = 0;

protected:
    ZVIRStarTree() = default;
    ~ZVIRStarTree() override = default;
};

class ZVIMemoryRStarTree : public ZVIRStarTree {
public:
    struct Node;
    struct Entry {
        ZVIGeoRect rect;
        std::unique_ptr<Node> child; // inner nodes
        int32_t id = 0;              // leaves
    };
    struct Node {
        int16_t level = 0;
        int16_t count = 0;
        std::unique_ptr<Entry> entries[kMaxEntries];
    };

    // Count 1, empty; null when it cannot be allocated.
    static ZVIMemoryRStarTree* create();

    uint64_t getNumEntries() const override { return count_; }
    Iterator* createIterator() override;

    // 8 when memory runs out (the tree may then have lost the entry).
    [[nodiscard]] ZVStatus insert(const ZVIGeoRect& rect, int32_t id);
    // The rectangle must intersect the entry's; the id must be in the tree.
    [[nodiscard]] ZVStatus remove(const ZVIGeoRect& rect, int32_t id);
    // With renumbering, every id above the removed one drops by 1.
    [[nodiscard]] ZVStatus removeById(int32_t id, bool renumber);
    [[nodiscard]] ZVStatus clear();
    void getBounds(ZVIGeoRect* bounds) const;
    // Whether some part of the bounding box that no entry covers is wider than
    // half of width and higher than half of height.
    bool hasGaps(double width, double height) const;

    // 50121 on any stream failure.
    [[nodiscard]] ZVStatus write(ZVIOStreamInf* stream) const;
    // 50122 for a short read, a failed seek, or records that do not describe
    // a tree (more than 10 entries, a root level above 14, a child that does
    // not follow its parent's record and earlier siblings, a leaf total other
    // than the header's); the tree is then empty.
    [[nodiscard]] ZVStatus read(ZVIOStreamInf* stream);

    const Node* getRoot() const { return root_.get(); }

private:
    ZVIMemoryRStarTree() = default;
    ~ZVIMemoryRStarTree() override = default;

    struct Orphan {
        std::unique_ptr<Entry> entry;
        int16_t level;
    };

    void insertAtLevel(std::unique_ptr<Entry> entry, int16_t level);
    std::unique_ptr<Node> insertIntoNode(Node* node, std::unique_ptr<Entry> entry, int16_t level);
    std::unique_ptr<Node> addEntry(Node* node, std::unique_ptr<Entry> entry);
    std::unique_ptr<Node> splitNode(Node* node, std::unique_ptr<Entry> extra);
    bool removeFromNode(Node* node, const ZVIGeoRect& rect, int32_t id, bool isRoot,
                        std::vector<Orphan>* orphans);
    [[nodiscard]] ZVStatus removeMatching(const ZVIGeoRect& rect, int32_t id);
    static ZVIGeoRect getBoundsOfNode(const Node& node);
    static void decrementIdsAbove(Node* node, int32_t id);
    [[nodiscard]] static ZVStatus writeNode(ZVIOStreamInf* stream, const Node& node);
    [[nodiscard]] static ZVStatus readNode(ZVIOStreamInf* stream, Node* node, uint64_t* leaves);

    uint64_t count_ = 0;
    std::unique_ptr<Node> root_;
};

class ZVIDiskRStarTree : public ZVIRStarTree {
public:
    // One node record as read from the stream.
    struct DiskNode {
        int16_t level = 0;
        int16_t count = 0;
        struct {
            ZVIGeoRect rect;
            int64_t childPosition; // inner nodes: absolute position of the record
            int32_t id;            // leaves
        } entries[kMaxEntries];
    };

    static ZVIDiskRStarTree* create();

    // Attaches to the stream (not owned; it must stay open while the tree and
    // its iterators are used), positioned at the header of a stored form of
    // treeSize bytes. Reads the root only and leaves the stream after the
    // form. 50122 when the header or root cannot be read or do not describe a
    // tree inside those bytes.
    [[nodiscard]] ZVStatus initialize(ZVIOStreamInf* stream, uint64_t treeSize);

    uint64_t getNumEntries() const override { return count_; }
    Iterator* createIterator() override;

    // Reads the record at the position with the given level; false when it
    // cannot be read or leaves the tree's bytes.
    bool readNode(int64_t position, int16_t level, DiskNode* node) const;
    const DiskNode& getRoot() const { return root_; }
    uint64_t getTreeSize() const { return treeSize_; }

private:
    ZVIDiskRStarTree() = default;
    ~ZVIDiskRStarTree() override = default;

    ZVIOStreamInf* stream_ = nullptr;
    uint8_t maxEntries_ = 0;
    uint64_t count_ = 0;
    int64_t start_ = 0;
    uint64_t treeSize_ = 0;
    DiskNode root_;
};

} // namespace Zenvarlabs
