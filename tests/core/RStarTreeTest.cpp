/*
 * Checks the in-memory and on-disk trees against plain scans, hand-computed bytes and deliberately
 * damaged data. Trees are filled through insert and turned into bytes by writeTree; those bytes
 * are then read into a second memory tree or attached to a disk tree, and both must answer queries
 * as the map of live entries does. One helper drains an iterator into a set of ids, another walks
 * the nodes to check their structure. A stream is initialized and opened before a tree uses it,
 * and trees are released while iterators are deleted.
 */
#include "core/ZVIRStarTree.h"

#include "support/ZVIODynamicMemStream.h"
#include "support/ZVIOMemStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

using namespace Zenvarlabs;

namespace {

using Node = ZVIMemoryRStarTree::Node;

// Owns the one reference that create hands out and gives it back at the end of the scope, also
// when an ASSERT leaves the test early. Do not copy a holder: both copies would release the same
// reference.
struct TreeHolder {
    ZVIMemoryRStarTree* tree = ZVIMemoryRStarTree::create();
    ~TreeHolder() { tree->release(); }
};

// Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
// that returns one. The bytes are copied out since the stream ends with this call.
std::vector<uint8_t> writeTree(const ZVIMemoryRStarTree& tree) {
    ZVIODynamicMemStream stream;
    EXPECT_EQ(0, stream.initialize(64, 2.0f));
    EXPECT_EQ(0, stream.open());
    EXPECT_EQ(0, tree.write(&stream));
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getSize());
}

ZVIGeoRect unitSquare(double x, double y) {
    return {x, y, x + 1, y + 1};
}

// The generator comes in by pointer, so a later call draws new rectangles. Sides are at most 8
// long, so a rectangle may reach past 100 but never past 108.
std::vector<ZVIGeoRect> randomRects(std::mt19937* rng, int n) {
    std::uniform_real_distribution<double> pos(0, 100);
    std::uniform_real_distribution<double> size(0, 8);
    std::vector<ZVIGeoRect> rects;
    for (int i = 0; i < n; ++i) {
        const double x = pos(*rng);
        const double y = pos(*rng);
        rects.push_back({x, y, x + size(*rng), y + size(*rng)});
    }
    return rects;
}

using Found = std::set<int32_t>;

// Runs one query to its end on a fresh iterator. The caller supplies the step, so the same loop
// serves next, nextIntersecting and nextContaining. A set would silently swallow an id returned
// twice, hence the check on each insert.
Found collect(ZVIRStarTree* tree,
              const std::function<bool(ZVIRStarTree::Iterator*, int32_t*, ZVIGeoRect*)>& step) {
    std::unique_ptr<ZVIRStarTree::Iterator> it(tree->createIterator());
    Found found;
    int32_t id = 0;
    ZVIGeoRect rect;
    while (step(it.get(), &id, &rect)) {
        EXPECT_TRUE(found.insert(id).second) << "id " << id << " returned twice";
    }
    return found;
}

// Every query of both kinds answers like a scan over the live entries.
void expectQueriesMatchBruteForce(ZVIRStarTree* tree, const std::map<int32_t, ZVIGeoRect>& live,
                                  std::mt19937* rng) {
    EXPECT_EQ(live.size(), tree->getNumEntries());
    Found all;
    for (const auto& [id, rect] : live) {
        all.insert(id);
    }
    EXPECT_EQ(all, collect(tree, [](auto* it, auto* id, auto* r) { return it->next(id, r); }));
    // The lower corner of each random rectangle doubles as the point for the containing query.
    for (const ZVIGeoRect& query : randomRects(rng, 30)) {
        Found expected;
        for (const auto& [id, rect] : live) {
            if (query.intersects(rect)) {
                expected.insert(id);
            }
        }
        EXPECT_EQ(expected, collect(tree, [&](auto* it, auto* id, auto* r) {
                      return it->nextIntersecting(query, id, r);
                  }));
        Found containing;
        for (const auto& [id, rect] : live) {
            if (rect.contains(query.xMin, query.yMin)) {
                containing.insert(id);
            }
        }
        EXPECT_EQ(containing, collect(tree, [&](auto* it, auto* id, auto* r) {
                      return it->nextContaining(query.xMin, query.yMin, id, r);
                  }));
    }
}

// Non-root nodes hold 5 to 10 entries, levels fall by one per step down, and
// inner rectangles are the union of their child's entries. Returns leaves.
uint64_t checkInvariants(const Node& node, bool isRoot) {
    EXPECT_LE(node.count, 10);
    if (!isRoot) {
        EXPECT_GE(node.count, 5);
    }
    uint64_t leaves = 0;
    for (int i = 0; i < node.count; ++i) {
        const auto& entry = *node.entries[i];
        if (node.level == 0) {
            ++leaves;
            continue;
        }
        EXPECT_EQ(node.level - 1, entry.child->level);
        // The union is rebuilt from the child's entries and compared without tolerance, so a
        // parent rectangle left too large after a removal fails just like one that is too small.
        ZVIGeoRect bounds = entry.child->entries[0]->rect;
        for (int k = 1; k < entry.child->count; ++k) {
            bounds = bounds.unitedWith(entry.child->entries[k]->rect);
        }
        EXPECT_EQ(bounds, entry.rect);
        leaves += checkInvariants(*entry.child, false);
    }
    return leaves;
}

// An empty tree still has a 6-byte header and a root record made of a zero count, 7 bytes in all.
TEST(RStarTree, EmptyTreeStoredForm) {
    TreeHolder holder;
    EXPECT_EQ((std::vector<uint8_t>{0x0A, 0, 0, 0, 0, 0, 0}), writeTree(*holder.tree));
    ZVIGeoRect bounds{1, 1, 1, 1};
    holder.tree->getBounds(&bounds);
    EXPECT_EQ(ZVIGeoRect{}, bounds);
    std::unique_ptr<ZVIRStarTree::Iterator> it(holder.tree->createIterator());
    int32_t id = 0;
    EXPECT_FALSE(it->next(&id, &bounds));
}

// Sizes follow from a 6-byte header, one count byte per node and 36 bytes per entry: four 8-byte
// doubles plus a 4-byte id or child distance. One entry gives 6 + 1 + 36 = 43 bytes, ten in a
// single leaf give 6 + 1 + 360 = 367.
TEST(RStarTree, GoldenSizesAndLeafEntryBytes) {
    TreeHolder holder;
    ASSERT_EQ(0, holder.tree->insert({1, 2, 3, 4}, 7));
    std::vector<uint8_t> bytes = writeTree(*holder.tree);
    // Numbers are stored high byte first, and both x values come before both y values, unlike the
    // order in ZVIGeoRect.
    const uint8_t expected[] = {0x0A, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x3F,
                                0xF0, 0,    0,    0,    0,    0,    0,       // x min 1
                                0x40, 0x08, 0,    0,    0,    0,    0,    0, // x max 3
                                0x40, 0x00, 0,    0,    0,    0,    0,    0, // y min 2
                                0x40, 0x10, 0,    0,    0,    0,    0,    0, // y max 4
                                0x00, 0x00, 0x00, 0x07};
    EXPECT_EQ(std::vector<uint8_t>(std::begin(expected), std::end(expected)), bytes);

    for (int i = 1; i < 10; ++i) {
        ASSERT_EQ(0, holder.tree->insert(unitSquare(i * 2.0, 0), 7 + i));
    }
    bytes = writeTree(*holder.tree);
    EXPECT_EQ(367u, bytes.size());
    EXPECT_EQ(0, holder.tree->getRoot()->level);

    // The eleventh entry overflows the leaf. With at least 5 entries per node, the split can only
    // be 5 and 6. The size becomes 6 + 73 + 2 + 11 * 36 = 477: header, root record, two leaf
    // counts and the leaf entries.
    ASSERT_EQ(0, holder.tree->insert(unitSquare(40, 0), 99));
    bytes = writeTree(*holder.tree);
    ASSERT_EQ(477u, bytes.size());
    const Node* root = holder.tree->getRoot();
    ASSERT_EQ(1, root->level);
    ASSERT_EQ(2, root->count);
    EXPECT_EQ(11, root->entries[0]->child->count + root->entries[1]->child->count);
    EXPECT_EQ(6, std::max(root->entries[0]->child->count, root->entries[1]->child->count));
    // Header: level 1, 11 entries; the root record has 2 entries and its first
    // child follows it directly (distance 73).
    EXPECT_EQ(1, bytes[1]);
    EXPECT_EQ(11, bytes[5]);
    EXPECT_EQ(2, bytes[6]);
    // A child distance follows the 32 rectangle bytes of its entry and counts from the start of
    // the root record, whose own size is 1 + 2 * 36 = 73.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 73}),
              std::vector<uint8_t>(bytes.begin() + 6 + 33, bytes.begin() + 6 + 37));
    const uint32_t second = (uint32_t{bytes[6 + 69]} << 24) | (uint32_t{bytes[6 + 70]} << 16) |
                            (uint32_t{bytes[6 + 71]} << 8) | bytes[6 + 72];
    // The second child starts where the first ends: at 73 + 1 + 180 = 254 if the first leaf holds
    // 5 entries, at 290 if it holds 6.
    EXPECT_EQ(73u + 1 + 36u * root->entries[0]->child->count, second);
}

// Borders belong to a rectangle: the first query shares just the point (1, 1) with the entry. The
// iterator carries on from its last hit, so it is reset before a new question.
TEST(RStarTree, EdgeTouchingQueriesMatch) {
    TreeHolder holder;
    ASSERT_EQ(0, holder.tree->insert({0, 0, 1, 1}, 1));
    std::unique_ptr<ZVIRStarTree::Iterator> it(holder.tree->createIterator());
    int32_t id = 0;
    ZVIGeoRect rect;
    EXPECT_TRUE(it->nextIntersecting({1, 1, 2, 2}, &id, &rect));
    EXPECT_EQ(1, id);
    it->reset();
    EXPECT_TRUE(it->nextContaining(1, 0, &id, &rect));
    it->reset();
    EXPECT_FALSE(it->nextContaining(1.0000001, 0, &id, &rect));
}

TEST(RStarTree, QueriesAndRemovalAgreeWithBruteForceInMemoryAndOnDisk) {
    // The seed fixes the generator, but the distributions and shuffle may give other values under
    // another standard library, so no check may rely on particular rectangles.
    std::mt19937 rng(11);
    TreeHolder holder;
    std::map<int32_t, ZVIGeoRect> live;
    const std::vector<ZVIGeoRect> rects = randomRects(&rng, 400);
    for (int32_t id = 0; id < static_cast<int32_t>(rects.size()); ++id) {
        ASSERT_EQ(0, holder.tree->insert(rects[id], id));
        live[id] = rects[id];
    }
    EXPECT_EQ(live.size(), checkInvariants(*holder.tree->getRoot(), true));
    expectQueriesMatchBruteForce(holder.tree, live, &rng);

    std::vector<int32_t> ids;
    for (const auto& [id, rect] : live) {
        ids.push_back(id);
    }
    std::shuffle(ids.begin(), ids.end(), rng);
    // Removes 300 of the 400 entries, alternating between removal with the rectangle and removal
    // by id alone. The flag stays false because renumbering would break the match with the ids in
    // live.
    for (std::size_t i = 0; i < ids.size() * 3 / 4; ++i) {
        const int32_t id = ids[i];
        if (i % 2 == 0) {
            ASSERT_EQ(0, holder.tree->remove(live[id], id));
        } else {
            ASSERT_EQ(0, holder.tree->removeById(id, false));
        }
        live.erase(id);
        ASSERT_EQ(live.size(), holder.tree->getNumEntries());
        if (i % 25 == 0) {
            ASSERT_EQ(live.size(), checkInvariants(*holder.tree->getRoot(), true));
        }
    }
    EXPECT_EQ(live.size(), checkInvariants(*holder.tree->getRoot(), true));
    expectQueriesMatchBruteForce(holder.tree, live, &rng);

    // The stored form read back into memory and queried on disk.
    std::vector<uint8_t> bytes = writeTree(*holder.tree);
    bytes.insert(bytes.begin(), {0xEE, 0xEE, 0xEE}); // the form need not start at 0
    ZVIOMemStream stream;
    ASSERT_EQ(0, stream.initialize(bytes.data(), bytes.size()));
    ASSERT_EQ(0, stream.open());
    ASSERT_EQ(0, stream.seek(3, ZVIO_SEEK_START));
    TreeHolder copy;
    ASSERT_EQ(0, copy.tree->read(&stream));
    expectQueriesMatchBruteForce(copy.tree, live, &rng);
    // Equal bytes mean that reading keeps the node structure and the entry order, not merely the
    // set of entries.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 3, bytes.end()), writeTree(*copy.tree));

    // The read above moved the stream, so it returns to the start of the form. Attaching must
    // leave it at 3 plus the given size, which is the end of the vector.
    ASSERT_EQ(0, stream.seek(3, ZVIO_SEEK_START));
    ZVIDiskRStarTree* disk = ZVIDiskRStarTree::create();
    ASSERT_EQ(0, disk->initialize(&stream, bytes.size() - 3));
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), stream.tell());
    expectQueriesMatchBruteForce(disk, live, &rng);
    disk->release();
}

TEST(RStarTree, DissolvedLeafIsReinserted) {
    TreeHolder holder;
    for (int i = 0; i < 11; ++i) {
        ASSERT_EQ(0, holder.tree->insert(unitSquare(i * 2.0, 0), i));
    }
    const Node* root = holder.tree->getRoot();
    // The eleven entries are split 5 and 6. Removing one from the leaf of 5 leaves 4, below the
    // minimum, so that leaf goes and its 4 entries join the other 6.
    const int smaller = root->entries[0]->child->count == 5 ? 0 : 1;
    const int32_t victim = root->entries[smaller]->child->entries[0]->id;
    ASSERT_EQ(0, holder.tree->removeById(victim, false));
    EXPECT_EQ(10u, holder.tree->getNumEntries());
    EXPECT_EQ(10u, checkInvariants(*holder.tree->getRoot(), true));
    // The root stays above its single child. Had the leaf itself become the root, the count would
    // be 10.
    EXPECT_EQ(1, holder.tree->getRoot()->count);
}

TEST(RStarTree, RemoveByIdRenumbers) {
    TreeHolder holder;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(0, holder.tree->insert(unitSquare(i, i), i));
    }
    // Passing true closes the hole in the numbering: 3 becomes 2 and 4 becomes 3.
    ASSERT_EQ(0, holder.tree->removeById(2, true));
    EXPECT_EQ((Found{0, 1, 2, 3}),
              collect(holder.tree, [](auto* it, auto* id, auto* r) { return it->next(id, r); }));
}

// With the arguments (1, 1), a space 2 wide counts as a gap while one 0.4 wide does not.
TEST(RStarTree, GapTest) {
    struct Case {
        ZVIGeoRect a, b;
        bool gaps;
    } cases[] = {
        {{0, 0, 1, 1}, {1, 0, 2, 1}, false},
        {{0, 0, 1, 1}, {3, 0, 4, 1}, true},
        {{0, 0, 1, 1}, {1.4, 0, 2.4, 1}, false},
        {{0, 0, 1, 1}, {1, 1, 2, 2}, true}, // two empty quarters
    };
    for (const Case& c : cases) {
        TreeHolder holder;
        ASSERT_EQ(0, holder.tree->insert(c.a, 0));
        ASSERT_EQ(0, holder.tree->insert(c.b, 1));
        EXPECT_EQ(c.gaps, holder.tree->hasGaps(1, 1)) << c.b.xMin;
    }
}

// A stored form edited by the case, then read both ways.
struct BadForm {
    const char* what;
    // Edits a fresh copy of the good form in place, so one case cannot affect the next.
    std::function<void(std::vector<uint8_t>*)> edit;
};

TEST(RStarTree, MalformedStoredFormsAreRefused) {
    TreeHolder holder;
    for (int i = 0; i < 11; ++i) {
        ASSERT_EQ(0, holder.tree->insert(unitSquare(i * 2.0, 0), i));
    }
    const std::vector<uint8_t> good = writeTree(*holder.tree);
    auto setDistance = [](std::vector<uint8_t>* b, int entry, uint32_t distance) {
        uint8_t* p = b->data() + 6 + 1 + entry * 36 + 32;
        p[0] = uint8_t(distance >> 24);
        p[1] = uint8_t(distance >> 16);
        p[2] = uint8_t(distance >> 8);
        p[3] = uint8_t(distance);
    };
    // Distances count from the root record: 0 leads back to the root, 10 lands inside its 73
    // bytes, and 73 is already the first child. The last case makes the header promise 12 leaf
    // entries where the nodes hold 11.
    const BadForm cases[] = {
        {"header cut short", [](auto* b) { b->resize(4); }},
        {"record cut short", [](auto* b) { b->resize(b->size() - 1); }},
        {"root level 200", [](auto* b) { (*b)[1] = 200; }},
        {"root level 15", [](auto* b) { (*b)[1] = 15; }},
        {"root count 11", [](auto* b) { (*b)[6] = 11; }},
        {"cyclic child", [&](auto* b) { setDistance(b, 1, 0); }},
        {"child inside its parent", [&](auto* b) { setDistance(b, 0, 10); }},
        {"shared child", [&](auto* b) { setDistance(b, 1, 73); }},
        {"child beyond the form", [&](auto* b) { setDistance(b, 1, 100000); }},
        {"leaf total differs", [](auto* b) { (*b)[5] = 12; }},
    };
    for (const BadForm& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.edit(&bytes);
        ZVIOMemStream stream;
        ASSERT_EQ(0, stream.initialize(bytes.data(), bytes.size()));
        ASSERT_EQ(0, stream.open());
        TreeHolder copy;
        EXPECT_EQ(50122, copy.tree->read(&stream)) << c.what;
        // A refused read must leave an empty tree, not a half-built one.
        EXPECT_EQ(0u, copy.tree->getNumEntries()) << c.what;
        EXPECT_EQ(7u, writeTree(*copy.tree).size()) << c.what;
    }
}

TEST(RStarTree, DiskTreeRefusesBadFormsAndStopsOnBadRecords) {
    TreeHolder holder;
    for (int i = 0; i < 11; ++i) {
        ASSERT_EQ(0, holder.tree->insert(unitSquare(i * 2.0, 0), i));
    }
    std::vector<uint8_t> bytes = writeTree(*holder.tree);
    // The size told to initialize is separate from the bytes present: 50 ends inside the root
    // record, which spans offsets 6 to 78. The last case sets the top byte of the second distance,
    // moving that child more than a billion bytes away.
    struct Case {
        const char* what;
        std::size_t size;
        std::function<void(std::vector<uint8_t>*)> edit;
    } cases[] = {
        {"root level 15", bytes.size(), [](auto* b) { (*b)[1] = 15; }},
        {"root count 11", bytes.size(), [](auto* b) { (*b)[6] = 11; }},
        {"root beyond the size", 50, [](auto*) {}},
        {"child beyond the size", bytes.size(), [](auto* b) { (*b)[6 + 1 + 36 + 32] = 0x40; }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> copy = bytes;
        c.edit(&copy);
        ZVIOMemStream stream;
        ASSERT_EQ(0, stream.initialize(copy.data(), copy.size()));
        ASSERT_EQ(0, stream.open());
        ZVIDiskRStarTree* disk = ZVIDiskRStarTree::create();
        EXPECT_EQ(50122, disk->initialize(&stream, c.size)) << c.what;
        disk->release();
    }

    // A leaf record damaged after attaching ends the walk without reading
    // beyond it; the stream is left after the given size.
    bytes[6 + 73] = 11;
    // The 5 extra bytes belong to the given size, so the final stream position must follow from
    // that size and not from the end of the last record.
    bytes.resize(bytes.size() + 5, 0);
    ZVIOMemStream stream;
    ASSERT_EQ(0, stream.initialize(bytes.data(), bytes.size()));
    ASSERT_EQ(0, stream.open());
    ZVIDiskRStarTree* disk = ZVIDiskRStarTree::create();
    // Succeeds although the first leaf claims 11 entries, so a leaf's count is tested when the
    // walk reaches it. The walk then ends at once, without going on to the intact second leaf.
    ASSERT_EQ(0, disk->initialize(&stream, bytes.size()));
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), stream.tell());
    EXPECT_TRUE(collect(disk, [](auto* it, auto* id, auto* r) { return it->next(id, r); }).empty());
    disk->release();
}

TEST(RStarTree, GeoRectOfSceneCoversTheOuterPixelCorners) {
    // 2 map units per pixel, y growing downwards in pixels and upwards on the map.
    const ZVIGeoCoord geo(100, 200, 2, -2, 0, 0, nullptr);
    ZVIGeoRect rect;
    // The point (100, 200) is the centre of pixel 0, so the outer corner lies half a pixel away at
    // (99, 201). Ten pixels of 2 units reach 119, and five reach down to 191.
    zvGeoRectOfScene(&rect, ZVIScene(0, 0, 10, 5, 1.0), geo);
    EXPECT_EQ((ZVIGeoRect{99, 191, 119, 201}), rect);
    // At half resolution a pixel spans 4 map units.
    zvGeoRectOfScene(&rect, ZVIScene(2, 1, 3, 2, 0.5), geo);
    // Pixel 0 keeps its centre at (100, 200) at this scale too. Column 2 is centred at 108 and
    // begins at 106, and three columns end at 118. Row 1 is centred at 196 and begins at 198, and
    // two rows end at 190.
    EXPECT_EQ((ZVIGeoRect{106, 190, 118, 198}), rect);
}

} // namespace
