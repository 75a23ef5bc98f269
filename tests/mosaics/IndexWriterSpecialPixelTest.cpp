// The index writer takes the no-data and background pixels of a later image
// into a combined-image record that has none, in the record's data type. A
// value that type cannot hold must stop the add: stored as anything else it
// would mark other pixels as no-data or background. A no-data value is held
// as every reader's bands hold one: NaN in a float record, and a float64
// value past float32's range is no float32 infinity.
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "mosaics/PersistentImageStageWriter.h"
#include "support/ZVStatus.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <string>

using namespace Zenvarlabs;

namespace {

// Each case runs a fresh index writer over two adjoining images: the first founds the combined
// record, the second brings a no-data or background value that the record's type may or may not
// hold. A spec describes one image, the opener keeps the specs by path and builds a memory reader
// from one at each open, and the test then compares the status, the entries and the record's
// special pixels. Both specs have to be registered before the first add, since the opener answers
// 1 for a path it does not know.
struct TypedImage {
    ZVIDataType type = ZVI_DATATYPE_UINT8;
    double x = 0.5;
    std::optional<double> noData{};
    std::optional<double> background{};
};

// Hands out a 10 x 10 grey memory reader of the registered type and special
// pixels for every open of a known file name.
class TypedOpener : public PersistentImageStageManager::FileOpener {
public:
    static TypedOpener* create() { return new (std::nothrow) TypedOpener(); }

    ZVStatus open(const ZVFileSpec& file, int32_t, ZVIImageStage** stage) override {
        const auto found = images.find(file.getPath());
        if (found == images.end()) {
            return 1;
        }
        // The reader and its special pixels take the image's own type, so 1000 fits the 16-bit
        // reader here and can overflow only on its way into an 8-bit record.
        const TypedImage& image = found->second;
        const ZVIPixel props(ZVI_COLORSPACE_GRAY, 1, image.type);
        ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::create(props, 10, 10));
        ZVStatus status = reader->setGeoCoord(ZVIGeoCoord(image.x, 9.5, 1.0, -1.0, 0, 0, nullptr));
        ZVIPixel pixel(props);
        if (status == 0 && image.noData) {
            status = pixel.getSample(0).setValueFromDouble(*image.noData);
            if (status == 0) {
                status = reader->setNoDataPixel(&pixel);
            }
        }
        if (status == 0 && image.background) {
            status = pixel.getSample(0).setValueFromDouble(*image.background);
            if (status == 0) {
                status = reader->setBackgroundPixel(&pixel);
            }
        }
        // The reader is handed over only once every setting has worked; on failure the reference
        // drops it and the caller's pointer stays untouched.
        if (status == 0) {
            *stage = reader.detach();
        }
        return status;
    }

    std::map<std::string, TypedImage> images;
};

TEST(IndexWriterSpecialPixelTest, ValuesTheRecordTypeCannotHoldStopTheAdd) {
    struct Case {
        const char* name;
        TypedImage added;
        ZVStatus status;
        // Cases that leave this out start from an 8-bit grey record without special pixels, which
        // is why 200 and 9 fit, while 1000, 300, -1 and NaN do not.
        TypedImage first{};
    };
    const ZVStatus overflow = ZVI_STS_Core_DataTypeOverflow;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TypedImage float32{.type = ZVI_DATATYPE_FLOAT32};
    const Case cases[] = {
        {"16-bit no-data that fits", {.type = ZVI_DATATYPE_UINT16, .noData = 200}, 0},
        {"16-bit background that fits", {.type = ZVI_DATATYPE_UINT16, .background = 9}, 0},
        {"16-bit no-data above 8 bits", {.type = ZVI_DATATYPE_UINT16, .noData = 1000}, overflow},
        {"16-bit background above 8 bits",
         {.type = ZVI_DATATYPE_UINT16, .background = 300},
         overflow},
        {"signed no-data below 0", {.type = ZVI_DATATYPE_SINT16, .noData = -1}, overflow},
        {"NaN no-data into 8 bits", {.type = ZVI_DATATYPE_FLOAT32, .noData = nan}, overflow},
        {"NaN no-data into float32", {.type = ZVI_DATATYPE_FLOAT32, .noData = nan}, 0, float32},
        {"float64 no-data past float32",
         {.type = ZVI_DATATYPE_FLOAT64, .noData = 1e300},
         overflow,
         float32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestTempFolder folder;
        ZVIRef<TypedOpener> opener(TypedOpener::create());
        ZVIRef<PersistentImageStageWriter> writer(PersistentImageStageWriter::create());
        ASSERT_EQ(writer->initialize(nullptr, ZVFileSpec(folder.path().c_str(), 1), opener.get()),
                  0);
        const std::string first = folder.file("first.tif");
        const std::string added = folder.file("added.tif");
        ZVTestTempFolder::writeFile(first, "x");
        ZVTestTempFolder::writeFile(added, "x");
        opener->images[first] = c.first;
        opener->images[added] = c.added;
        // The second image starts ten columns after the first, at 10.5 instead of 0.5, so the two
        // lie side by side.
        opener->images[added].x = 10.5;
        ASSERT_EQ(writer->addImage(ZVFileSpec(first.c_str(), 1)), 0);

        EXPECT_EQ(writer->addImage(ZVFileSpec(added.c_str(), 1)), c.status);
        const auto* record = writer->getImageInfo();
        ASSERT_NE(record, nullptr);
        // The first image settles the record's type: a 16-bit image that is accepted leaves the
        // record at 8 bits.
        EXPECT_EQ(record->getPixelProps().getDataType(), c.first.type);
        const ZVIPixel* noData = record->getNoDataPixel();
        const ZVIPixel* background = record->getBackgroundPixel();
        // A refused add must leave no trace: only the first image is listed and neither special
        // pixel has been set.
        if (c.status != 0) {
            EXPECT_EQ(writer->getEntries().size(), 1u);
            EXPECT_EQ(noData, nullptr);
            EXPECT_EQ(background, nullptr);
            continue;
        }
        EXPECT_EQ(writer->getEntries().size(), 2u);
        // Presence is compared in both directions, so a pixel nobody asked for fails too; it also
        // makes the optional values below valid to read.
        ASSERT_EQ(noData != nullptr, c.added.noData.has_value());
        ASSERT_EQ(background != nullptr, c.added.background.has_value());
        if (noData != nullptr) {
            const double held = noData->getSample(0).getValueAsDouble();
            // NaN is unequal to itself, so a NaN case needs its own check; a plain comparison
            // would fail on the right result.
            EXPECT_TRUE(std::isnan(*c.added.noData) ? std::isnan(held) : held == *c.added.noData)
                << held;
        }
        if (background != nullptr) {
            EXPECT_EQ(background->getSample(0).getValueAsDouble(), *c.added.background);
        }
    }
}

} // namespace
