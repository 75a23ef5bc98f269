// An index of float members, the first declaring no-data -9999 and the
// second NaN, overlapping by twenty columns: wherever a member holds no data,
// NaN as any other value, what lies below shows, and where no member holds
// data the mosaic holds the index's no-data value (the first member's). Read
// whole in strips of several heights, as a window and at half the size.
#include "common/ZVTestMosaicTiles.h"
#include "common/ZVTestPixels.h"
#include "common/ZVTestShell.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "filters/mosaic/ZVIMosaicFilter.h"
#include "mosaics/PersistentImageStageWriter.h"
#include "opening/ZVIImageCreator.h"

#include <cmath>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Opens a member of any kind through the reader factory.
class FactoryOpener : public PersistentImageStageManager::FileOpener {
public:
    static FactoryOpener* create() { return new (std::nothrow) FactoryOpener(); }
    ZVStatus open(const ZVFileSpec& file, int32_t kind, ZVIImageStage** stage) override {
        ZVIRef<ZVIImageStageManager> manager;
        return createImageReader(file, kind, ZVISideFileUse{}, stage, manager.outParam());
    }
};

// Wide enough to be read at half the size: an index goes down to where its
// larger side is about 64 pixels.
constexpr int kWidth = 140;
constexpr int kHeight = 30;

class IndexNoDataMembersTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvTestHasProgram("gdal_translate")) {
            GTEST_SKIP() << "gdal_translate is missing (scripts/setup.sh installs it)";
        }
        members_ = zvTestNumberAndNaNMembers(80, kHeight, 20);
        ZVIRef<FactoryOpener> opener(FactoryOpener::create());
        ZVIRef<PersistentImageStageWriter> writer(PersistentImageStageWriter::create());
        ASSERT_EQ(writer->initialize(nullptr, ZVFileSpec(folder_.path().c_str(), 1), opener.get()),
                  0);
        for (size_t i = 0; i < members_.size(); ++i) {
            const std::string name = folder_.file("member" + std::to_string(i) + ".img");
            ASSERT_TRUE(zvTestWriteFloatMember(members_[i], name));
            ASSERT_EQ(writer->addImage(ZVFileSpec(name.c_str(), 1)), 0);
        }
        const std::string index = folder_.file("members.index");
        ASSERT_EQ(writer->write(ZVFileSpec(index.c_str(), 1)), 0);

        manager_.reset(PersistentImageStageManager::create());
        ASSERT_EQ(manager_->open(ZVFileSpec(index.c_str(), 1), opener.get()), 0);
        mosaic_.reset(ZVIMosaicFilter::create());
        ASSERT_EQ(mosaic_->initializeFromIndex(manager_.get(), *manager_->getImageInfo(),
                                               manager_->getTree(), 0),
                  0);
        ASSERT_EQ(mosaic_->getWidth(), uint32_t(kWidth));
        ASSERT_EQ(mosaic_->getHeight(), uint32_t(kHeight));
        const ZVIPixel* noData = mosaic_->getNoDataPixel();
        ASSERT_NE(noData, nullptr);
        ASSERT_EQ(noData->getSample(0).getValueAsDouble(), -9999);
    }

    // The scene read through the mosaic in strips of the height.
    std::vector<double> read(const ZVIScene& scene, uint32_t stripHeight) {
        EXPECT_EQ(mosaic_->setStripHeight(stripHeight), 0);
        ZVISceneBuffer whole(mosaic_->getPixelProps(), scene.getNumCols(), scene.getNumRows(),
                             nullptr);
        EXPECT_EQ(zvTestReadStrips(*mosaic_, mosaic_->getPixelProps(), scene, &whole), 0);
        std::vector<double> values;
        for (uint32_t row = 0; row < whole.getNumRows(); ++row) {
            for (uint32_t col = 0; col < whole.getNumCols(); ++col) {
                values.push_back(*static_cast<const float*>(whole.getSampleAddress(col, row, 0)));
            }
        }
        return values;
    }

    ZVTestTempFolder folder_;
    std::vector<ZVTestFloatMember> members_;
    ZVIRef<PersistentImageStageManager> manager_;
    ZVIRef<ZVIMosaicFilter> mosaic_;
};

TEST_F(IndexNoDataMembersTest, HolesHoldTheIndexNoData) {
    struct Shape {
        const char* name;
        int left, top, columns, rows;
        uint32_t stripHeight;
    };
    const Shape shapes[] = {
        {"whole, strips of 16", 0, 0, kWidth, kHeight, 16},
        {"whole, strips of 7", 0, 0, kWidth, kHeight, 7},
        {"window", 55, 3, 40, 20, 8},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::vector<double> values = read(
            ZVIScene(shape.left, shape.top, shape.columns, shape.rows, 1.0), shape.stripHeight);
        int differences = 0;
        for (int row = 0; row < shape.rows; ++row) {
            for (int col = 0; col < shape.columns; ++col) {
                const double expected =
                    zvTestFloatMosaicValue(members_, shape.left + col, shape.top + row, -9999);
                const double got = values[static_cast<size_t>(row) * shape.columns + col];
                if (!zvTestSameValue(got, expected) && ++differences <= 5) {
                    ADD_FAILURE() << "column " << col << " row " << row << ": " << got
                                  << " instead of " << expected;
                }
            }
        }
        EXPECT_EQ(differences, 0);
    }
}

// At half the size every pixel is one of the members' pixels: data, or the
// index's no-data value where the member there holds none; never NaN.
TEST_F(IndexNoDataMembersTest, ReducedReadsHoldNoNaN) {
    const std::vector<double> values = read(ZVIScene(0, 0, kWidth / 2, kHeight / 2, 0.5), 4);
    ASSERT_EQ(values.size(), size_t(kWidth / 2 * kHeight / 2));
    int holes = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_FALSE(std::isnan(values[i])) << "pixel " << i;
        holes += values[i] == -9999 ? 1 : 0;
    }
    EXPECT_GT(holes, 0);
}

} // namespace
