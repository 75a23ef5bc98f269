// GDAL stays silent inside geo sections, but what it says about a failure
// reaches the status of the step that failed.
#include "geo/ZVCoordSys.h"
#include "geo/ZVCoordinateConverter.h"
#include "geo/ZVGeoLock.h"
#include "geo/ZVMgrs.h"
#include "geo/ZVReproject.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <cpl_error.h>

#include <functional>
#include <string>
#include <thread>

using namespace Zenvarlabs;

namespace {

class GdalFailureTextTest : public ::testing::Test {
protected:
    void SetUp() override { zvStatusDataClear(); }
    void TearDown() override { zvStatusDataClear(); }
};

// The message's text and code, then GDAL's words as its source: "text
// [code] (...)" with something between the brackets.
void expectGdalSource(int32_t status, int32_t code, const std::string& text) {
    EXPECT_EQ(status, code);
    const std::string message = zvStatusMessage(status);
    const std::string head = text + " [" + std::to_string(code) + "] (";
    ASSERT_EQ(message.compare(0, head.size(), head), 0) << message;
    EXPECT_GT(message.size(), head.size() + 1) << message;
    EXPECT_EQ(message.back(), ')') << message;
}

} // namespace

TEST_F(GdalFailureTextTest, ConversionsThatGdalRefusesCarryItsWords) {
    struct Case {
        const char* name;
        std::function<int32_t()> convert;
        int32_t code;
        const char* text;
    };
    static const char* const kBadWkt = "PROJCS[\"x\",GEOGCS[\"y\",DATUM[\"z\"";
    const Case cases[] = {
        {"typed definition",
         [] {
             char* wkt = nullptr;
             const int32_t status = zvWktFromUserInput("EPSG:999999", &wkt, ZVSrsTextOrigin::Typed);
             delete[] wkt;
             return status;
         },
         51304, "invalid SRS"},
        {"EPSG code",
         [] {
             char* wkt = nullptr;
             const int32_t status = zvWktFromEpsg(65000, 0, 0, &wkt);
             delete[] wkt;
             return status;
         },
         51305, "invalid DOQ metadata"},
        {"WKT validation", [] { return zvValidateWkt(kBadWkt); }, 51312, "invalid WKT"},
        {"transformer",
         [] {
             void* transformer = nullptr;
             const int32_t status = zvCreateTransformer(&transformer, kBadWkt, kZVWgs84Wkt);
             zvDestroyTransformer(&transformer);
             return status;
         },
         51310, "could not create coordinate transformer"},
        {"converter",
         [] {
             ZVCoordinateConverter converter;
             return converter.initialize(kBadWkt);
         },
         51310, "could not create coordinate transformer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvStatusDataClear();
        expectGdalSource(c.convert(), c.code, c.text);
    }
}

// GeographicLib's explanation of malformed MGRS text becomes the source.
TEST_F(GdalFailureTextTest, MalformedMgrsCarriesWhyItIsMalformed) {
    ZVMgrsGridPoint point;
    expectGdalSource(zvMgrsToGrid("33TWN123", &point, 51313), 51313, "malformed MGRS coordinates");
}

// The quiet handler keeps failures, not warnings; a thread's outermost
// section starts afresh, an inner one keeps what the outer one was told; a
// report takes the text once; every thread has its own.
TEST_F(GdalFailureTextTest, QuietHandlerKeepsTheLastFailureOfItsThread) {
    {
        ZVGeoSection section;
        CPLError(CE_Failure, CPLE_AppDefined, "first failure");
        CPLError(CE_Warning, CPLE_AppDefined, "a warning");
        EXPECT_STREQ(zvGdalFailureText(), "first failure");
        CPLError(CE_Failure, CPLE_AppDefined, "second \x1b[2Jfailure");
        {
            ZVGeoSection inner;
            EXPECT_STREQ(zvGdalFailureText(), "second \\x1b[2Jfailure");
        }
        std::thread([] { EXPECT_EQ(zvGdalFailureText(), nullptr); }).join();
    }
    // Kept after the section, for the report that follows it.
    EXPECT_EQ(zvReportGdalFailure(51304), 51304);
    EXPECT_STREQ(zvStatusMessage(51304), "invalid SRS [51304] (second \\x1b[2Jfailure)");
    EXPECT_EQ(zvGdalFailureText(), nullptr);
    EXPECT_EQ(zvReportGdalFailure(51304), 51304);
    EXPECT_STREQ(zvStatusMessage(51304), "invalid SRS [51304]");

    {
        ZVGeoSection section;
        CPLError(CE_Failure, CPLE_AppDefined, "stale");
    }
    ZVGeoSection next;
    EXPECT_EQ(zvGdalFailureText(), nullptr);
}

// A code whose message holds GDAL's error gets the class, number and text.
TEST_F(GdalFailureTextTest, GdalErrorMessageFillsItsPlaceholders) {
    {
        ZVGeoSection section;
        CPLError(CE_Failure, CPLE_FileIO, "read of block 3 failed");
    }
    EXPECT_EQ(zvReportGdalErrorMessage(50310), 50310);
    EXPECT_STREQ(zvStatusMessage(50310), "GDAL error [Failure, 3]: read of block 3 failed [50310]");
    ZVGeoSection quiet; // nothing reported since
    EXPECT_EQ(zvReportGdalErrorMessage(51102), 51102);
    const std::string message = zvStatusMessage(51102);
    EXPECT_NE(message.find("]: internal error [51102]"), std::string::npos) << message;
}
