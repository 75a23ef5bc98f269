/*
 * Exercises the mask source interface through a rectangular implementation whose answers can be
 * worked out by hand. The rectangle is held in full-resolution pixels and scaled to the
 * magnification of the requested scene, then clipped to that scene and stored as one run per
 * covered row. Area and bounding scene are both derived from that same mask, so the three answers
 * cannot drift apart. The test calls the source through a counted reference to the base interface,
 * covers scenes outside, inside and across the rectangle, and finally watches a counter that the
 * destructor increments.
 */
#include "core/ZVIMaskSource.h"

#include "core/ZVIRef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Zenvarlabs;

namespace {

// A source whose valid area is a rectangle of full-resolution pixels, the
// shape a legacy image's data area takes.
class RectangleMaskSource : public ZVIMaskSource {
public:
    RectangleMaskSource(int32_t firstCol, int32_t firstRow, int32_t lastCol, int32_t lastRow,
                        int* destroyed)
        : rect_{firstCol, firstRow, lastCol, lastRow}, destroyed_(destroyed) {}

    // Columns in the mask are relative to the scene's left edge, and both ends of a run are
    // inclusive. Rows that miss the rectangle are skipped and keep the null list that reset left
    // there.
    ZVStatus getMask(const ZVIScene& scene, ZVIMask* mask) override {
        const uint32_t rows = static_cast<uint32_t>(std::max(scene.getNumRows(), 0));
        ZVStatus status = mask->reset(rows);
        if (status != 0) {
            return status;
        }
        const ZVIPixelRect valid = validAt(scene.getMagnification());
        const int32_t col0 = scene.getUpperLeftCol();
        const int32_t row0 = scene.getUpperLeftRow();
        // For the scene at (190, 140) of 20 by 20, first is max(100, 190) - 190 = 0 and last is
        // min(199, 209) - 190 = 9, giving ten columns.
        const int32_t first = std::max(valid.firstCol, col0) - col0;
        const int32_t last = std::min(valid.lastCol, scene.getUpperRightCol()) - col0;
        for (uint32_t r = 0; r < rows; ++r) {
            const int32_t row = row0 + static_cast<int32_t>(r);
            // A scene beside the rectangle gives an inverted range: at column 300, first is 0 and
            // last is 199 - 300 = -101.
            if (row < valid.firstRow || row > valid.lastRow || last < first) {
                continue;
            }
            ZVIRunList* list = zvAllocRunList(1);
            list->getRuns()[0] = ZVIRun{first, last};
            // The mask takes ownership of the list here.
            mask->setRow(r, list);
        }
        return 0;
    }

    // The area counts pixels at the scene's own magnification and is not scaled back to full
    // resolution. On failure the output is 0.0 and the status tells the caller why.
    ZVStatus getArea(const ZVIScene& scene, double* area) override {
        ZVIMask mask;
        const ZVStatus status = getMask(scene, &mask);
        *area = status == 0 ? mask.getArea() : 0.0;
        return status;
    }

    ZVStatus getBoundingScene(const ZVIScene& scene, ZVIScene* bounding) override {
        ZVIMask mask;
        const ZVStatus status = getMask(scene, &mask);
        if (status != 0) {
            return status;
        }
        ZVIPixelRect box;
        mask.getBounds(&box);
        // A mask without runs yields inverted bounds. Return before the origin is added, because
        // those bounds sit at the int32 limits and the sum could overflow.
        if (box.lastRow < box.firstRow) {
            *bounding = ZVIScene(0, 0, 0, 0, scene.getMagnification());
            return 0;
        }
        const double col0 = scene.getUpperLeftCol();
        const double row0 = scene.getUpperLeftRow();
        *bounding = ZVIScene(ZVIPixelRect{box.firstCol + static_cast<int32_t>(col0),
                                          box.firstRow + static_cast<int32_t>(row0),
                                          box.lastCol + static_cast<int32_t>(col0),
                                          box.lastRow + static_cast<int32_t>(row0)},
                             scene.getMagnification());
        return 0;
    }

    const char* getSourceName() override { return "rectangle"; }
    int32_t getLayerIndex() override { return 0; }

protected:
    // Being protected, it stops outside code from deleting the source directly, which leaves
    // destruction to the reference count.
    ~RectangleMaskSource() override { ++*destroyed_; }

private:
    // Both corners are inclusive and rounded down. At 0.5 the rectangle 100..199 by 50..149
    // becomes 50..99 by 25..74, so a 20 by 20 scene at (40, 20) overlaps it in 10 columns and 15
    // rows, 150 pixels.
    ZVIPixelRect validAt(double magnification) const {
        return ZVIPixelRect{static_cast<int32_t>(std::floor(rect_.firstCol * magnification)),
                            static_cast<int32_t>(std::floor(rect_.firstRow * magnification)),
                            static_cast<int32_t>(std::floor(rect_.lastCol * magnification)),
                            static_cast<int32_t>(std::floor(rect_.lastRow * magnification))};
    }

    ZVIPixelRect rect_;
    // Borrowed counter; it must outlive the source, since the destructor writes to it.
    int* destroyed_;
};

TEST(MaskSourceTest, ScenesInsideOutsideAndAcrossTheValidArea) {
    int destroyed = 0;
    ZVIRef<ZVIMaskSource> source(new RectangleMaskSource(100, 50, 199, 149, &destroyed));
    const struct {
        const char* name;
        ZVIScene scene;
        double area;
        ZVIScene bounding;
    } cases[] = {
        {"outside", ZVIScene(300, 0, 20, 10, 1.0), 0, ZVIScene(0, 0, 0, 0, 1.0)},
        {"inside", ZVIScene(120, 60, 30, 10, 1.0), 300, ZVIScene(120, 60, 30, 10, 1.0)},
        {"across the corner", ZVIScene(190, 140, 20, 20, 1.0), 100,
         ZVIScene(190, 140, 10, 10, 1.0)},
        {"half resolution", ZVIScene(40, 20, 20, 20, 0.5), 150, ZVIScene(50, 25, 10, 15, 0.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZVIMask mask;
        ASSERT_EQ(source->getMask(c.scene, &mask), 0);
        EXPECT_EQ(mask.getNumRows(), static_cast<uint32_t>(c.scene.getNumRows()));
        // Starts at a value no case expects, so a call that leaves it unset cannot pass as the
        // zero area.
        double area = -1;
        ASSERT_EQ(source->getArea(c.scene, &area), 0);
        EXPECT_EQ(area, c.area);
        EXPECT_EQ(mask.getArea(), c.area);
        ZVIScene bounding;
        ASSERT_EQ(source->getBoundingScene(c.scene, &bounding), 0);
        EXPECT_EQ(bounding, c.bounding);
        // Holds for the "inside" case, where 30 * 10 equals the area of 300: the rows must then be
        // single runs spanning the full scene width.
        if (c.area == c.scene.getWidth() * c.scene.getHeight()) {
            for (uint32_t r = 0; r < mask.getNumRows(); ++r) {
                ASSERT_NE(mask.getRow(r), nullptr);
                ASSERT_EQ(mask.getRow(r)->getCount(), 1u);
                EXPECT_EQ(mask.getRow(r)->getRuns()[0].first, 0);
                EXPECT_EQ(mask.getRow(r)->getRuns()[0].last, c.scene.getNumCols() - 1);
            }
        }
        if (c.area == 0) {
            for (uint32_t r = 0; r < mask.getNumRows(); ++r) {
                EXPECT_EQ(mask.getRow(r), nullptr);
            }
        }
    }
    EXPECT_STREQ(source->getSourceName(), "rectangle");
    EXPECT_EQ(source->getLayerIndex(), 0);

    // Reference-counted: the last release deletes it once.
    ZVIRef<ZVIMaskSource> second = source;
    // The copy still holds a reference, so this reset must not delete the source; the next one
    // must.
    source.reset();
    EXPECT_EQ(destroyed, 0);
    second.reset();
    EXPECT_EQ(destroyed, 1);
}

} // namespace
