/*
 * Tests a converter that moves positions between its own coordinate system, UTM and MGRS and
 * measures distances. Expected values sit in two tables, and the last test asks GeoConvert for
 * them again where it is installed. The fixture gives a test a converter already set to WGS 84;
 * tests of other systems, of failures or of the life cycle build their own. UTM conversions
 * overwrite x (longitude, then easting) and y (latitude, then northing) in place and leave their
 * zone in the converter for later calls, so tests reload x and y between conversions. Refused
 * calls must leave the caller's values alone.
 */
#include "geo/ZVCoordinateConverter.h"

#include "geo/ZVCoordSys.h"
#include "geo/ZVGeoLock.h"
#include "geo/ZVVincenty.h"
#include "support/ZVStatus.h"

#include "common/ZVTestGdalDataScope.h"
#include "common/ZVTestGeoText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Points with their UTM and MGRS forms as GeographicLib's GeoConvert gives
// them (GeoConvert -u -p 6 and GeoConvert -m -p 0 on "latitude longitude").
struct GridCase {
    double latitude;
    double longitude;
    int32_t zone; // negative: southern hemisphere
    double easting;
    double northing;
    // The metres are cut off, not rounded: in the first case northing 5796489.776388 ends in
    // 96489, where rounding would give 96490.
    const char* mgrs;
};

// South of the equator northings count up to 10000000 m at the equator, so 0.1 S in the last case
// gives 9988932.73 and not a negative number.
const GridCase kGridCases[] = {
    {-37.95103342, 144.42486789, -55, 273741.296755, 5796489.776388, "55HBT7374196489"},
    {52.2, 15.3, 33, 520503.232297, 5783325.575087, "33UWT2050383325"},
    {40.7128, -74.0060, 18, 583959.372324, 4507350.998243, "18TWL8395907350"},
    {-33.8688, 151.2093, -56, 334368.633648, 6250948.345385, "56HLH3436850948"},
    {64.1466, -21.9426, 27, 454138.376516, 7113689.868974, "27WVM5413813689"},
    {-0.1, 179.9, -60, 822835.704781, 9988932.726498, "60MZE2283588932"},
};

// MGRS texts with the position of the south-west corner of their square
// (GeoConvert -p 9 on the corner's UTM or UPS coordinates).
struct MgrsCornerCase {
    const char* mgrs;
    // Polar corners have no zone number, just the hemisphere letter, which tells GeoConvert to
    // read the metres as UPS.
    const char* gridText; // the corner as GeoConvert input
    double latitude;
    double longitude;
};

// The last two entries are polar. UPS puts the pole at 2000000, 2000000, so "YZH5000050000" at
// 1950000, 2050000 lies 50 km from the pole along both axes, on the meridian 135 W.
const MgrsCornerCase kMgrsCornerCases[] = {
    {"33UWT2050383325", "33n 520503 5783325", 52.19999483830904, 15.29999656630084},
    {"60MZE2283588932", "60s 822835 9988932", -0.10000656494631, 179.89999367504146},
    {"55HBT7374196489", "55s 273741 5796489", -37.95104033657650, 144.42486427148307},
    {"BAN7850778507", "s 2078507 2078507", -89.00000770929674, 45.0},
    {"YZH5000050000", "n 1950000 2050000", 89.36310980639614, -135.0},
};

constexpr double kMetreTolerance = 1e-3;
// A billionth of a degree is about 0.1 mm on the ground, tighter than the millimetre allowed for
// UTM metres.
constexpr double kDegreeTolerance = 1e-9;

// Differs from WGS 84 in the flattening, so a distance that matches the GRS 80 example shows that
// the converter takes the ellipsoid from its own system.
const char* const kGrs80Wkt =
    "GEOGCS[\"GRS 80\",DATUM[\"GRS_1980\",SPHEROID[\"GRS 1980\",6378137,298.257222101]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";

bool geoConvertInstalled() {
    // The shell's exit status is 0 just when the command is found; its output is thrown away to
    // keep the test log clear.
    return std::system("command -v GeoConvert > /dev/null 2>&1") == 0;
}

// GeoConvert's output lines for input lines made of letters, digits, blanks,
// '.' and '-' only (they are put in single quotes).
std::vector<std::string> runGeoConvert(const std::string& flags,
                                       const std::vector<std::string>& lines) {
    // The shell's printf repeats its format for each argument, which gives one input line per
    // element. The doubled backslash leaves the \n for printf to interpret.
    std::string command = "printf '%s\\n'";
    for (const std::string& line : lines) {
        command += " '" + line + "'";
    }
    command += " | GeoConvert " + flags;
    std::vector<std::string> output;
    FILE* pipe = popen(command.c_str(), "r");
    // Without a pipe the result is empty, and the caller's size check reports it before an element
    // is read.
    if (pipe == nullptr) {
        return output;
    }
    char buffer[256];
    // fgets takes at most 255 characters at a time, so a longer output line would arrive as two
    // elements and upset the count.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line = buffer;
        // The line end has to go because the MGRS lines are later compared as whole strings.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        output.push_back(line);
    }
    pclose(pipe);
    return output;
}

std::string latLonLine(double latitude, double longitude) {
    char text[64];
    // Eight decimals are as many as the table's points have, so GeoConvert gets the same positions
    // as the converter. The latitude goes first, as GeoConvert expects.
    std::snprintf(text, sizeof text, "%.8f %.8f", latitude, longitude);
    return text;
}

// Counts the UTM transformers it makes, and fails to make them while
// `failUtm` is set.
class FailingConverter : public ZVCoordinateConverter {
public:
    bool failUtm = false;
    // Mutable because createTransformer, which counts here, is const.
    mutable int utmTransformersMade = 0;

protected:
    ZVReprojectionTransformer createTransformer(const char* sourceWkt,
                                                const char* targetWkt) const override {
        // The target's projection name marks a transformer into UTM. One that leads out of UTM has
        // the name in its source text and passes through, neither counted nor refused.
        if (std::string(targetWkt).find("Transverse_Mercator") != std::string::npos) {
            if (failUtm) {
                // An empty transformer stands for a failed creation; the converter has to turn it
                // into a status.
                return {};
            }
            ++utmTransformersMade;
        }
        return ZVCoordinateConverter::createTransformer(sourceWkt, targetWkt);
    }
};

class CoordinateConverterTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so tests that use the fixture can
    // rely on a working converter.
    void SetUp() override { ASSERT_EQ(0, converter.initializeWgs84()); }
    ZVCoordinateConverter converter;
};

} // namespace

// The zone is floor((longitude + 180) / 6) + 1 after wrapping to -180..180: 15.3 gives 195.3 / 6 =
// 32.55, so 33. A boundary belongs to the zone east of it (-174 is zone 2), 180 and 540 wrap to
// zone 1, and the equator counts as north. A longitude that is not finite gives 0, which is no
// zone.
TEST(CoordinateConverterZoneTest, ZoneFollowsLongitudeAndHemisphere) {
    struct Case {
        double longitude;
        double latitude;
        int32_t zone;
    } cases[] = {
        {179.9, -0.1, -60},  {180.0, 10.0, 1}, {-180.0, 10.0, 1},  {-174.0, 0.0, 2},
        {-174.0001, 0.0, 1}, {0.0, 0.0, 31},   {-0.0001, 0.0, 30}, {540.0, 1.0, 1},
        {-540.0, -1.0, -1},  {15.3, 52.2, 33}, {NAN, 0.0, 0},      {INFINITY, 0.0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.zone, ZVCoordinateConverter::utmZoneOf(c.longitude, c.latitude))
            << c.longitude << " " << c.latitude;
    }
}

TEST_F(CoordinateConverterTest, InitializeReadsTheSystem) {
    EXPECT_EQ(257u, std::strlen(ZVCoordinateConverter::kWgs84Wkt));
    EXPECT_TRUE(converter.isGeographic());
    EXPECT_FALSE(converter.isUtm());
    EXPECT_STREQ(ZVCoordinateConverter::kWgs84Wkt, converter.getWkt());

    char* utm = nullptr;
    ASSERT_EQ(0, zvWktFromEpsg(32633, 0, 0, &utm));
    ZVCoordinateConverter projected;
    ASSERT_EQ(0, projected.initialize(utm));
    // The caller owns the text and frees it with delete[]. It goes before the converter is
    // questioned, so the converter must not depend on the caller's buffer.
    delete[] utm;
    EXPECT_TRUE(projected.isUtm());
    EXPECT_FALSE(projected.isGeographic());
}

TEST(CoordinateConverterInitTest, RefusesWhatIsNotASystem) {
    ZVCoordinateConverter converter;
    EXPECT_EQ(ZVI_STS_BadParameter, converter.initialize(nullptr));
    EXPECT_EQ(ZVI_STS_GeoMetadata_TransformerCreation, converter.initialize("nonsense"));
    // A failed initialize leaves no system behind, so the calls below meet a converter that was
    // never set up.
    EXPECT_EQ(nullptr, converter.getWkt());
    {
        ZVTestGdalDataScope broken("/no/such/gdal/data");
        EXPECT_EQ(ZVI_STS_GeoMetadata_GdalDataNotSet, converter.initializeWgs84());
    }
    // Nothing works before a successful initialize.
    double x = 15.0, y = 52.0;
    EXPECT_EQ(ZVI_STS_BadContext, converter.toUtm(&x, &y));
    EXPECT_EQ(ZVI_STS_BadContext, converter.fromWgs84(&x, &y));
    EXPECT_EQ(ZVI_STS_BadContext, converter.setUtmZone(33));
    EXPECT_EQ(ZVI_STS_BadContext, converter.fromMgrs("33UWT2050383325", &y, &x));
    // getDistance returns no status, so NaN is its sign of failure.
    EXPECT_TRUE(std::isnan(converter.getDistance(0, 0, 1, 1)));
    EXPECT_EQ(15.0, x);
    EXPECT_EQ(52.0, y);
}

TEST_F(CoordinateConverterTest, ToUtmAndToMgrsMatchPublishedValues) {
    for (const GridCase& c : kGridCases) {
        SCOPED_TRACE(c.mgrs);
        double x = c.longitude;
        double y = c.latitude;
        ASSERT_EQ(0, converter.toUtm(&x, &y));
        EXPECT_EQ(c.zone, converter.getUtmZone());
        EXPECT_NEAR(c.easting, x, kMetreTolerance);
        EXPECT_NEAR(c.northing, y, kMetreTolerance);

        double latitude = 0.0;
        double longitude = 0.0;
        char text[ZVCoordinateConverter::kMgrsTextLength];
        // toMgrs takes longitude before latitude but hands back latitude before longitude. Both
        // are doubles, so the compiler does not notice a swap.
        ASSERT_EQ(
            0, converter.toMgrs(c.longitude, c.latitude, &latitude, &longitude, text, sizeof text));
        EXPECT_STREQ(c.mgrs, text);
        // The converter's system is WGS 84 already, so the position reported beside the text must
        // equal the input.
        EXPECT_NEAR(c.latitude, latitude, kDegreeTolerance);
        EXPECT_NEAR(c.longitude, longitude, kDegreeTolerance);
    }
}

TEST_F(CoordinateConverterTest, ToUtmZoneUsesTheGivenZone) {
    // 15.3 E lies in zone 33; zone 34's central meridian is 21 E.
    double x = 15.3;
    double y = 52.2;
    ASSERT_EQ(0, converter.toUtmZone(&x, &y, 34));
    EXPECT_EQ(34, converter.getUtmZone());
    // The point is 5.7 degrees west of 21 E, roughly 390 km at this latitude, so the easting falls
    // from 500000 to about 110000.
    EXPECT_LT(x, 200000.0); // far west of zone 34's false easting
    double again = 15.3;
    double againY = 52.2;
    ASSERT_EQ(0, converter.toUtmZone(&again, &againY, 34)); // same zone: same transformer
    // Compared exactly: the same input through the same transformer must give the same bits.
    EXPECT_EQ(x, again);
    EXPECT_EQ(y, againY);
    // x and y hold metres by now, which does not matter because the zone number is refused first.
    EXPECT_EQ(ZVI_STS_BadParameter, converter.toUtmZone(&x, &y, 61));
    // Zone 0 is refused once a zone is in use; before that it equals the current state and
    // succeeds, as OneTransformerPerZoneChange checks.
    EXPECT_EQ(ZVI_STS_BadParameter, converter.setUtmZone(0));
    EXPECT_EQ(34, converter.getUtmZone());
}

TEST_F(CoordinateConverterTest, FromMgrsGivesTheSouthWestCornerOfTheSquare) {
    for (const MgrsCornerCase& c : kMgrsCornerCases) {
        SCOPED_TRACE(c.mgrs);
        double latitude = 0.0;
        double longitude = 0.0;
        ASSERT_EQ(0, converter.fromMgrs(c.mgrs, &latitude, &longitude));
        EXPECT_NEAR(c.latitude, latitude, kDegreeTolerance);
        EXPECT_NEAR(c.longitude, longitude, kDegreeTolerance);
    }
    // Back to UTM: whole metres, not the centre half a metre further on.
    double x = 0.0;
    double y = 0.0;
    // The latitude pointer comes first, hence &y before &x; toUtm below takes them the other way
    // round.
    ASSERT_EQ(0, converter.fromMgrs("33UWT2050383325", &y, &x));
    ASSERT_EQ(0, converter.toUtm(&x, &y));
    EXPECT_NEAR(520503.0, x, 1e-6);
    EXPECT_NEAR(5783325.0, y, 1e-6);
    // A coarser text names the corner of its larger square.
    ASSERT_EQ(0, converter.fromMgrs("33UWT25", &y, &x));
    ASSERT_EQ(0, converter.toUtm(&x, &y));
    EXPECT_NEAR(520000.0, x, 1e-6);
    EXPECT_NEAR(5750000.0, y, 1e-6);
}

TEST_F(CoordinateConverterTest, FromMgrsRefusesMalformedText) {
    double x = 1.0;
    double y = 2.0;
    EXPECT_EQ(ZVI_STS_BadParameter, converter.fromMgrs(nullptr, &y, &x));
    // The first and fourth texts have 11 and 9 digits, which cannot be split evenly between
    // easting and northing. There is no zone 99, and row T of zone 33 does not reach band X.
    // Without a zone number ZZZ is read as polar, where row Z does not exist.
    for (const char* text : {"33UWT20503833250", "garbage", "", "33UWT205038332", "99UWT2050383325",
                             "33XWT2050383325", "ZZZ1234512345"}) {
        EXPECT_EQ(ZVI_STS_GeoMetadata_MalformedMgrs, converter.fromMgrs(text, &y, &x)) << text;
    }
    // Checked once after the loop, since a single refused text that wrote a result would change
    // these values.
    EXPECT_EQ(1.0, x);
    EXPECT_EQ(2.0, y);
}

TEST(CoordinateConverterProjectedTest, PolarMgrsComesBackInTheConvertersSystem) {
    char* utm = nullptr;
    ASSERT_EQ(0, zvWktFromEpsg(32661, 0, 0, &utm)); // UPS North
    ZVCoordinateConverter converter;
    ASSERT_EQ(0, converter.initialize(utm));
    delete[] utm;
    double x = 0.0;
    double y = 0.0;
    // The outputs are in the converter's system, not always degrees: here y receives the northing
    // and x the easting.
    ASSERT_EQ(0, converter.fromMgrs("YZH5000050000", &y, &x));
    EXPECT_NEAR(1950000.0, x, 1e-4);
    EXPECT_NEAR(2050000.0, y, 1e-4);
}

TEST_F(CoordinateConverterTest, FromWgs84RunsBackwards) {
    char* utm = nullptr;
    ASSERT_EQ(0, zvWktFromEpsg(32633, 0, 0, &utm));
    ZVCoordinateConverter projected;
    ASSERT_EQ(0, projected.initialize(utm));
    delete[] utm;
    // Degrees go in and the converter's own UTM metres come out, so the second entry of kGridCases
    // serves as the expected value.
    double x = 15.3;
    double y = 52.2;
    ASSERT_EQ(0, projected.fromWgs84(&x, &y));
    EXPECT_NEAR(520503.232297, x, kMetreTolerance);
    EXPECT_NEAR(5783325.575087, y, kMetreTolerance);
}

TEST(VincentyTest, FlindersPeakToBuninyong) {
    // Vincenty's published example on the GRS 80 ellipsoid.
    const double flindersLat = -zvTestDegrees(37, 57, 3.72030);
    const double flindersLon = zvTestDegrees(144, 25, 29.52440);
    const double buninyongLat = -zvTestDegrees(37, 39, 10.15610);
    const double buninyongLon = zvTestDegrees(143, 55, 35.38390);
    const double a = 6378137.0;
    const double b = a * (1.0 - 1.0 / 298.257222101);
    const ZVGeodesicInverse result =
        zvVincentyInverse(a, b, flindersLon, flindersLat, buninyongLon, buninyongLat);
    // Half a unit of the last published digit; the azimuths below are held to half of 0.01 arc
    // second in the same way.
    EXPECT_NEAR(54972.271, result.distance, 0.0005);
    const double arcSecond = 1.0 / 3600.0;
    EXPECT_NEAR(zvTestDegrees(306, 52, 5.37), result.initialAzimuth, 0.005 * arcSecond);
    // The published angle looks back from the second point to the first, while finalAzimuth points
    // onward. Adding 180 turns it round and fmod brings it below 360: about 307.17 becomes 487.17,
    // then 127.17.
    EXPECT_NEAR(zvTestDegrees(127, 10, 25.07), std::fmod(result.finalAzimuth + 180.0, 360.0),
                0.005 * arcSecond);

    ZVCoordinateConverter converter;
    ASSERT_EQ(0, converter.initialize(kGrs80Wkt));
    EXPECT_NEAR(54972.271,
                converter.getDistance(flindersLon, flindersLat, buninyongLon, buninyongLat),
                0.0005);
    // For coincident points the formula would divide by the sine of a zero arc, so they need a
    // case of their own that gives exactly 0.
    EXPECT_EQ(0.0, converter.getDistance(flindersLon, flindersLat, flindersLon, flindersLat));
}

TEST(VincentyTest, EquatorAndAntipodes) {
    const double a = 6378137.0;
    const double b = 6356752.314245;
    // Along the equator cos^2 alpha is 0: the arc of the equator.
    EXPECT_NEAR(a * 10.0 * M_PI / 180.0, zvVincentyInverse(a, b, 0, 0, 10, 0).distance, 1e-6);
    // Nearly antipodal points: the iteration does not settle.
    EXPECT_TRUE(std::isnan(zvVincentyInverse(a, b, 0, 0, 179.7, 0.5).distance));
}

TEST(CoordinateConverterDistanceTest, ProjectedDistanceIsInMetres) {
    char* feet = nullptr;
    ASSERT_EQ(0, zvWktFromEpsg(2227, 0, 0, &feet)); // California zone 3, US survey feet
    ZVCoordinateConverter converter;
    ASSERT_EQ(0, converter.initialize(feet));
    delete[] feet;
    // The offsets of 60 and 80 feet make a 100 foot hypotenuse, and a US survey foot is 1200/3937
    // m.
    EXPECT_DOUBLE_EQ(30.48006096012192, converter.getDistance(1000, 2000, 1060, 2080));
}

TEST(CoordinateConverterZoneTest, OneTransformerPerZoneChange) {
    FailingConverter converter;
    ASSERT_EQ(0, converter.initializeWgs84());
    EXPECT_EQ(0, converter.setUtmZone(0)); // no zone yet: nothing to do
    EXPECT_EQ(0, converter.utmTransformersMade);
    // The zones are 33, 33, 34 and 34, so the second and fourth points must reuse the transformer
    // of the point before them.
    const double points[][2] = {{15.3, 52.2}, {14.0, 50.0}, {21.3, 52.2}, {21.0, 50.0}};
    for (const auto& point : points) {
        double x = point[0];
        double y = point[1];
        ASSERT_EQ(0, converter.toUtm(&x, &y));
    }
    EXPECT_EQ(34, converter.getUtmZone());
    EXPECT_EQ(2, converter.utmTransformersMade); // zone 33, then zone 34
}

TEST(CoordinateConverterFaultTest, FailedZoneChangeKeepsTheZoneInUse) {
    FailingConverter converter;
    ASSERT_EQ(0, converter.initializeWgs84());
    double x = 15.3;
    double y = 52.2;
    ASSERT_EQ(0, converter.toUtm(&x, &y));
    ASSERT_EQ(33, converter.getUtmZone());

    // Set only after zone 33 has its transformer, so the failure strikes a change of zone and not
    // the first use.
    converter.failUtm = true;
    EXPECT_EQ(ZVI_STS_GeoMetadata_TransformerCreation, converter.setUtmZone(34));
    double east = 22.0;
    double north = 52.2;
    // 22 E needs zone 34, so toUtm runs into the same failure by choosing the zone itself.
    EXPECT_EQ(ZVI_STS_GeoMetadata_TransformerCreation, converter.toUtm(&east, &north));
    EXPECT_EQ(22.0, east);
    EXPECT_EQ(52.2, north);

    // Zone 33 still converts, with the transformer it had.
    EXPECT_EQ(33, converter.getUtmZone());
    // The first conversion left metres in x and y, so the degrees have to be loaded again.
    x = 15.3;
    y = 52.2;
    ASSERT_EQ(0, converter.toUtm(&x, &y));
    EXPECT_NEAR(520503.232297, x, kMetreTolerance);
    EXPECT_NEAR(5783325.575087, y, kMetreTolerance);
}

TEST(CoordinateConverterFaultTest, ReleaseTwiceAndReinitialize) {
    ZVCoordinateConverter converter;
    ASSERT_EQ(0, converter.initializeWgs84());
    double x = 15.3;
    double y = 52.2;
    ASSERT_EQ(0, converter.toUtm(&x, &y));
    converter.release();
    converter.release(); // nothing left to free twice
    EXPECT_EQ(nullptr, converter.getWkt());
    EXPECT_EQ(0, converter.getUtmZone());
    x = 15.3;
    y = 52.2;
    // The refused call leaves x and y in degrees, and the conversion after the new initialize
    // relies on that.
    EXPECT_EQ(ZVI_STS_BadContext, converter.toUtm(&x, &y));
    ASSERT_EQ(0, converter.initializeWgs84());
    ASSERT_EQ(0, converter.toUtm(&x, &y));
    EXPECT_NEAR(520503.232297, x, kMetreTolerance);
} // the destructor releases a third time

TEST_F(CoordinateConverterTest, ToMgrsReportsWhatItCannotWrite) {
    char text[ZVCoordinateConverter::kMgrsTextLength] = "untouched";
    double latitude = 0.0;
    double longitude = 0.0;
    // Beyond 84 N and 80 S MGRS uses UPS, not a UTM zone: no text.
    for (double polar : {84.0, 85.0, 89.9, -80.5}) {
        EXPECT_EQ(ZVI_STS_GeoMetadata_ReprojectionError,
                  converter.toMgrs(10.0, polar, &latitude, &longitude, text, sizeof text));
        EXPECT_STREQ("untouched", text);
        EXPECT_NEAR(polar, latitude, kDegreeTolerance); // known before the failure
        EXPECT_NEAR(10.0, longitude, kDegreeTolerance);
    }
    ASSERT_EQ(0, converter.toMgrs(10.0, 83.9, &latitude, &longitude, text, sizeof text));
    // 10 E lies in zone 32, so the zone takes two characters and index 2 holds the latitude band
    // letter.
    EXPECT_EQ('X', text[2]);
    ASSERT_EQ(0, converter.toMgrs(10.0, -80.0, &latitude, &longitude, text, sizeof text));
    EXPECT_EQ('C', text[2]);
    // The two successful calls overwrote the marker, and the next check needs it back.
    std::strcpy(text, "untouched");

    // 15 characters and the NUL do not fit in 15 bytes.
    EXPECT_EQ(ZVI_STS_BadParameter, converter.toMgrs(15.3, 52.2, &latitude, &longitude, text, 15));
    EXPECT_STREQ("untouched", text);
    // The size is large enough here, so only the null buffer can be the reason for the refusal.
    EXPECT_EQ(ZVI_STS_NullPointer,
              converter.toMgrs(15.3, 52.2, &latitude, &longitude, nullptr, 16));
}

TEST_F(CoordinateConverterTest, AgreesWithGeoConvertWhenInstalled) {
    if (!geoConvertInstalled()) {
        GTEST_SKIP() << "GeoConvert is not installed; the committed values were checked above";
    }
    std::vector<std::string> input;
    for (const GridCase& c : kGridCases) {
        input.push_back(latLonLine(c.latitude, c.longitude));
    }
    const std::vector<std::string> utm = runGeoConvert("-u -p 6", input);
    const std::vector<std::string> mgrs = runGeoConvert("-m -p 0", input);
    // Catches a failed pipe and missing or extra output lines before the loop pairs the results by
    // index.
    ASSERT_EQ(input.size(), utm.size());
    ASSERT_EQ(input.size(), mgrs.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const GridCase& c = kGridCases[i];
        SCOPED_TRACE(input[i]);
        std::istringstream line(utm[i]);
        std::string zoneText;
        double easting = 0.0;
        double northing = 0.0;
        line >> zoneText >> easting >> northing;
        // GeoConvert writes zone and hemisphere as one word such as "33n": atoi stops at the
        // letter, and the last character gives the sign that the converter puts on its zone.
        const int zone = std::atoi(zoneText.c_str());
        const bool north = zoneText.back() == 'n';
        double x = c.longitude;
        double y = c.latitude;
        ASSERT_EQ(0, converter.toUtm(&x, &y));
        EXPECT_EQ(north ? zone : -zone, converter.getUtmZone());
        EXPECT_NEAR(easting, x, kMetreTolerance);
        EXPECT_NEAR(northing, y, kMetreTolerance);

        double latitude = 0.0;
        double longitude = 0.0;
        char text[ZVCoordinateConverter::kMgrsTextLength];
        ASSERT_EQ(
            0, converter.toMgrs(c.longitude, c.latitude, &latitude, &longitude, text, sizeof text));
        EXPECT_EQ(mgrs[i], text);
    }

    std::vector<std::string> corners;
    for (const MgrsCornerCase& c : kMgrsCornerCases) {
        corners.push_back(c.gridText);
    }
    const std::vector<std::string> positions = runGeoConvert("-p 9", corners);
    ASSERT_EQ(corners.size(), positions.size());
    for (std::size_t i = 0; i < corners.size(); ++i) {
        SCOPED_TRACE(kMgrsCornerCases[i].mgrs);
        std::istringstream line(positions[i]);
        double expectedLatitude = 0.0;
        double expectedLongitude = 0.0;
        // GeoConvert prints latitude first, the same order as the outputs of fromMgrs.
        line >> expectedLatitude >> expectedLongitude;
        double latitude = 0.0;
        double longitude = 0.0;
        ASSERT_EQ(0, converter.fromMgrs(kMgrsCornerCases[i].mgrs, &latitude, &longitude));
        EXPECT_NEAR(expectedLatitude, latitude, kDegreeTolerance);
        EXPECT_NEAR(expectedLongitude, longitude, kDegreeTolerance);
    }
}
