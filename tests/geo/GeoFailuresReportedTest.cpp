// Georeferencing that cannot be carried where it goes is a failure, not a
// quiet success: coordinates read from a side file that the image refuses,
// and a one-pixel GeoTIFF whose keys could not all be written.

#include "core/ZVIImageFilter.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIRef.h"
#include "geo/ZVAuxFiles.h"
#include "geo/ZVGeoTiffKeys.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "support/ZVIODynamicMemStream.h"
#include "support/ZVStatus.h"

#include "common/ZVTestTempFolder.h"

#include <gtest/gtest.h>

#include <string>

using namespace Zenvarlabs;

namespace {

// A filter over no stage: it has nowhere to keep coordinates.
class DetachedFilter : public ZVIImageFilter {
public:
    DetachedFilter() = default;

protected:
    ~DetachedFilter() override = default;
};

TEST(GeoFailuresReportedTest, AuxXmlCoordinatesTheImageRefusesAreNotFound) {
    ZVTestTempFolder folder;
    const std::string image = folder.file("image.tif");
    ZVTestTempFolder::writeFile(image + ".aux.xml",
                                "<PAMDataset>\n"
                                "  <GeoTransform>1000, 2, 0, 5000, 0, -2</GeoTransform>\n"
                                "</PAMDataset>\n");
    ZVIRef<DetachedFilter> stage(new DetachedFilter());
    bool found = true;
    EXPECT_EQ(ZVI_STS_BadContext,
              zvReadAuxXmlGeoCoord(stage.get(), ZVFileSpec(image.c_str(), 0), &found));
    EXPECT_FALSE(found);
}

TEST(GeoFailuresReportedTest, DegenerateGeoTiffWithAKeyThatCannotBeWrittenIsNotWritten) {
    ZVIMetadataDatabase database;
    ZVIMetadataWriteAccessor writer(&database);
    ASSERT_EQ(0, writer.setGeoCoord(ZVIGeoCoord(15, 85, 30, -30, 0, 0, nullptr)));
    const uint16_t projected = 1;
    ASSERT_EQ(0, writer.setUint16ArrayNamed("GEOTIFF_NUM::1024::GTModelTypeGeoKey", &projected, 1));
    // No GeoTIFF key holds a float32.
    const float scale = 2.0f;
    ASSERT_EQ(0,
              writer.setFloat32ArrayNamed("GEOTIFF_NUM::3092::ScaleAtNatOriginGeoKey", &scale, 1));
    ZVIODynamicMemStream stream;
    ASSERT_EQ(0, stream.initialize(256, 2.0f));
    ASSERT_EQ(0, stream.open());
    EXPECT_EQ(ZVI_STS_Failure, zvWriteDegenerateGeoTiff(database, &stream));
    // Not a file that places the pixel without saying in which system.
    EXPECT_EQ(0u, stream.getSize());
}

} // namespace
