/*
 * Tests how a navigator holds a scene, a rectangle in pixels at some magnification, over an image
 * that it reaches by pointer. A small image class supplies the size, magnification range and map
 * coordinates, and can be told to fail its size query, so tests steer the navigator by changing
 * the image. Calls that take a fit mode store the new scene first and then check or cut it, so a
 * rejected scene stays in place, whereas failed map conversions leave the old scene. Tables of
 * named rows drive scene setting, map conversion and whole-image fitting; the remaining tests run
 * short sequences on one navigator, where later expectations build on earlier calls.
 */
#include "core/ZVINavigator.h"

#include "core/ZVIDataTypes.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIImage.h"
#include "core/ZVIPixel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>

namespace Zenvarlabs {
namespace {

// Ordered comparisons with NaN are false, so the rows that use it check that a range test rejects
// the value instead of letting it slip through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An image description with only what navigation asks: size, magnification
// range and geographic coordinates. Its size at any magnification is the
// ceiling of the product, whatever its range, so that the navigator's own
// range check is what rejects a magnification.
class NavigatedImage : public ZVIImage {
public:
    NavigatedImage(uint32_t width, uint32_t height, double minMag, double maxMag)
        : width_(width), height_(height), minMag_(minMag), maxMag_(maxMag) {}

    void setGeoCoord(const ZVIGeoCoord& geoCoord) { geoCoord_ = geoCoord; }
    // Takes effect on the next size query, also for navigators that already exist, because they
    // ask this same object. Tests use it to make an image fail halfway through a sequence.
    void failDimensionsWith(ZVStatus status) { dimensionsStatus_ = status; }

    uint32_t getWidth() const override { return width_; }
    uint32_t getHeight() const override { return height_; }
    ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                          int32_t* height) const override {
        // The forced status comes before any calculation, so width and height are left unwritten
        // on failure.
        if (dimensionsStatus_ != ZVI_STS_Success) {
            return dimensionsStatus_;
        }
        return zvDimsAtMag(width_, height_, magnification, width, height);
    }
    const ZVIPixel& getPixelProps() const override { return props_; }
    const ZVIPixel* getBackgroundPixel() const override { return nullptr; }
    const ZVIPixel* getNoDataPixel() const override { return nullptr; }
    const ZVIPixelLookupTable* getPixelLookupTable() const override { return nullptr; }
    const ZVIPixel* getMinDynamicRange() const override { return nullptr; }
    const ZVIPixel* getMaxDynamicRange() const override { return nullptr; }
    // Null until setGeoCoord has been called. Afterwards it points into this object, so the
    // pointer is good only as long as the image lives.
    const ZVIGeoCoord* getGeoCoord() const override { return geoCoord_ ? &*geoCoord_ : nullptr; }
    bool isGeoCoordGenerated() const override { return false; }
    const ZVIMetadataDatabase* getMetadata() const override { return nullptr; }
    double getMinMagnification() const override { return minMag_; }
    double getMaxMagnification() const override { return maxMag_; }
    bool isSelective() const override { return true; }
    ZVIModificationFlags getModifications(const ZVIScene&) const override { return 0; }

private:
    uint32_t width_;
    uint32_t height_;
    double minMag_;
    double maxMag_;
    // Default pixel, kept as a member because getPixelProps has to return a reference to something
    // that outlives the call.
    ZVIPixel props_;
    std::optional<ZVIGeoCoord> geoCoord_;
    ZVStatus dimensionsStatus_ = ZVI_STS_Success;
};

// Deleted through release, like every image.
struct ImageHolder {
    NavigatedImage* image;
    ImageHolder(uint32_t width, uint32_t height, double minMag, double maxMag)
        : image(new NavigatedImage(width, height, minMag, maxMag)) {}
    ~ImageHolder() { image->release(); }
    // Copying is ruled out because two holders of one pointer would both release it.
    ImageHolder(const ImageHolder&) = delete;
    ImageHolder& operator=(const ImageHolder&) = delete;
};

// Compares within a few units in the last place, so results of scaling need not be bit-identical.
// NaN equals nothing here, so a scene with a NaN field needs a check of its own.
void expectScene(const ZVIScene& actual, const ZVIScene& expected) {
    EXPECT_DOUBLE_EQ(actual.getUpperLeftX(), expected.getUpperLeftX());
    EXPECT_DOUBLE_EQ(actual.getUpperLeftY(), expected.getUpperLeftY());
    EXPECT_DOUBLE_EQ(actual.getWidth(), expected.getWidth());
    EXPECT_DOUBLE_EQ(actual.getHeight(), expected.getHeight());
    EXPECT_DOUBLE_EQ(actual.getMagnification(), expected.getMagnification());
}

// A 1000 x 800 image delivered at 0.125 .. 1.0, whose size halves exactly.
class NavigatorTest : public ::testing::Test {
protected:
    // Must be declared before the reference below, which is initialized from it. GoogleTest builds
    // a new fixture for each test, so coordinates or a failure status set in one test do not reach
    // another.
    ImageHolder holder{1000, 800, 0.125, 1.0};
    NavigatedImage& image = *holder.image;
};

TEST_F(NavigatorTest, StartsWithTheWholeImageOrTheGivenScene) {
    ZVINavigator whole(&image);
    expectScene(whole.getScene(), ZVIScene(0, 0, 1000, 800, 1.0));
    EXPECT_EQ(whole.getImage(), &image);

    // The negative left edge shows that the constructor takes a scene without checking it against
    // the image.
    ZVINavigator given(&image, ZVIScene(-3, 4, 5, 6, 0.5));
    expectScene(given.getScene(), ZVIScene(-3, 4, 5, 6, 0.5));
}

struct SetSceneCase {
    const char* name;
    ZVIScene scene;
    ZVISceneFitMode mode;
    // Compared with what setScene returns. Rows write it as a plain number, 0 where the scene is
    // accepted.
    ZVStatus status;
    // What the navigator holds afterwards: a rejected scene stays set.
    ZVIScene held;
};

// GoogleTest prints a parameter through this operator when a test fails, so the message shows the
// row's name instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const SetSceneCase& c) {
    return out << c.name;
}

class NavigatorSetSceneTest : public NavigatorTest,
                              public ::testing::WithParamInterface<SetSceneCase> {};

TEST_P(NavigatorSetSceneTest, TakesChecksOrClipsTheScene) {
    const SetSceneCase& c = GetParam();
    ZVINavigator navigator(&image);
    EXPECT_EQ(navigator.setScene(c.scene, c.mode), c.status);
    const ZVIScene& held = navigator.getScene();
    // A row that holds NaN must have it in the left edge to reach this branch; in another field it
    // would go to expectScene and fail there.
    if (std::isnan(c.held.getUpperLeftX())) {
        EXPECT_TRUE(std::isnan(held.getUpperLeftX()));
    } else {
        expectScene(held, c.held);
    }
}

const auto kAsIs = ZVI_SCENE_FIT_AS_IS;
const auto kStrict = ZVI_SCENE_FIT_STRICT;
const auto kClip = ZVI_SCENE_FIT_CLIP;

// Limits scale with the magnification: at 0.5 the image is 500 x 400, so a height of 400 passes
// strict and 401 does not. Clip cuts 900 + 200 = 1100 back to the edge at 1000, leaving a width of
// 100. An overlap of only 1e-9 counts as none, and then the scene stays uncut. An unknown mode
// gives status 3 but still stores the scene. Row names become test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, NavigatorSetSceneTest,
    ::testing::Values(
        SetSceneCase{"AsIsTakesAnything", {-5, -5, 5000, 0, 7.0}, kAsIs, 0, {-5, -5, 5000, 0, 7.0}},
        SetSceneCase{"StrictWholeImage", {0, 0, 1000, 800, 1.0}, kStrict, 0, {0, 0, 1000, 800, 1}},
        SetSceneCase{"StrictHalfAtHalf", {0, 0, 500, 400, 0.5}, kStrict, 0, {0, 0, 500, 400, 0.5}},
        SetSceneCase{"StrictNegativeXStaysSet",
                     {-0.5, 0, 10, 10, 1.0},
                     kStrict,
                     50013,
                     {-0.5, 0, 10, 10, 1.0}},
        SetSceneCase{"StrictNegativeY", {0, -1, 10, 10, 1.0}, kStrict, 50013, {0, -1, 10, 10, 1}},
        SetSceneCase{"StrictPastRightEdge",
                     {0, 0, 1000.5, 800, 1.0},
                     kStrict,
                     50013,
                     {0, 0, 1000.5, 800, 1.0}},
        SetSceneCase{
            "StrictPastBottomAtHalf", {0, 0, 500, 401, 0.5}, kStrict, 50013, {0, 0, 500, 401, 0.5}},
        SetSceneCase{"StrictAboveMaxMagnification",
                     {0, 0, 10, 10, 2.0},
                     kStrict,
                     50013,
                     {0, 0, 10, 10, 2.0}},
        SetSceneCase{"StrictBelowMinMagnification",
                     {0, 0, 10, 10, 0.0625},
                     kStrict,
                     50013,
                     {0, 0, 10, 10, 0.0625}},
        SetSceneCase{
            "StrictNegativeWidth", {10, 10, -5, 5, 1.0}, kStrict, 50013, {10, 10, -5, 5, 1.0}},
        SetSceneCase{"StrictNaNPosition", {kNaN, 0, 5, 5, 1.0}, kStrict, 50013, {kNaN, 0, 5, 5, 1}},
        SetSceneCase{"StrictInfiniteHeight",
                     {0, 0, 5, std::numeric_limits<double>::infinity(), 1.0},
                     kStrict,
                     50013,
                     {0, 0, 5, std::numeric_limits<double>::infinity(), 1.0}},
        SetSceneCase{
            "ClipLowerRightCorner", {900, 700, 200, 200, 1.0}, kClip, 0, {900, 700, 100, 100, 1.0}},
        SetSceneCase{
            "ClipAllSidesAtHalf", {-10, -10, 2000, 2000, 0.5}, kClip, 0, {0, 0, 500, 400, 0.5}},
        SetSceneCase{"ClipHairOverlapIsNothing",
                     {1000 - 1e-9, 0, 5, 5, 1.0},
                     kClip,
                     50013,
                     {1000 - 1e-9, 0, 5, 5, 1.0}},
        SetSceneCase{"ClipOutsideStaysUnclipped",
                     {-50, -50, 20, 20, 1.0},
                     kClip,
                     50013,
                     {-50, -50, 20, 20, 1.0}},
        SetSceneCase{"ClipNaNIsNothing", {kNaN, 0, 5, 5, 1.0}, kClip, 50013, {kNaN, 0, 5, 5, 1.0}},
        SetSceneCase{"UnknownModeStaysSet",
                     {1, 2, 3, 4, 1.0},
                     static_cast<ZVISceneFitMode>(4),
                     3,
                     {1, 2, 3, 4, 1.0}}),
    [](const ::testing::TestParamInfo<SetSceneCase>& info) { return info.param.name; });

TEST_F(NavigatorTest, ValidityIsTheStrictTestWithoutChangingTheScene) {
    // Touches both far edges exactly, 10 + 990 = 1000 and 10 + 790 = 800, which is still inside.
    // One more column, 991, ends at 1001 and is not.
    ZVINavigator navigator(&image, ZVIScene(10, 10, 990, 790, 1.0));
    EXPECT_TRUE(navigator.isSceneValid());
    ASSERT_EQ(navigator.setScene(ZVIScene(10, 10, 991, 790, 1.0), kAsIs), 0);
    EXPECT_FALSE(navigator.isSceneValid());
    expectScene(navigator.getScene(), ZVIScene(10, 10, 991, 790, 1.0));

    // Without a size from the image there is nothing to compare with: the scene counts as invalid
    // and clipping reports false, leaving the scene alone. Setting as is still succeeds.
    image.failDimensionsWith(50115);
    ASSERT_EQ(navigator.setScene(ZVIScene(0, 0, 1, 1, 1.0), kAsIs), 0);
    EXPECT_FALSE(navigator.isSceneValid());
    EXPECT_FALSE(navigator.clipToImage());
    expectScene(navigator.getScene(), ZVIScene(0, 0, 1, 1, 1.0));
}

TEST_F(NavigatorTest, ClipsToAnotherScenesRectangleKeepingItsOwnMagnification) {
    ZVINavigator navigator(&image, ZVIScene(0, 0, 100, 100, 1.0));
    // The other rectangle is used in its own numbers, not rescaled from 0.5 to 1.0. Columns 0..100
    // and 50..150 share 50..100, rows 0..100 and 60..160 share 60..100, hence 50 x 40.
    EXPECT_TRUE(navigator.clipToScene(ZVIScene(50, 60, 100, 100, 0.5)));
    expectScene(navigator.getScene(), ZVIScene(50, 60, 50, 40, 1.0));

    // The held scene now spans columns 50..100 and the other starts at 200, so nothing is shared
    // and the scene is kept.
    EXPECT_FALSE(navigator.clipToScene(ZVIScene(200, 0, 10, 10, 1.0)));
    expectScene(navigator.getScene(), ZVIScene(50, 60, 50, 40, 1.0));
}

TEST_F(NavigatorTest, MovesAndZoomsThroughTheFitMode) {
    ZVINavigator navigator(&image, ZVIScene(10, 10, 100, 100, 0.5));
    // The factor multiplies the current magnification, 0.5 * 2 = 1.0. Position and size stay the
    // same pixel numbers, so the scene then covers a different part of the image.
    EXPECT_EQ(navigator.zoomBy(2.0, kAsIs), 0);
    expectScene(navigator.getScene(), ZVIScene(10, 10, 100, 100, 1.0));

    // Strict passes because the image is 250 x 200 at 0.25 and the scene ends at 110 in both
    // directions.
    EXPECT_EQ(navigator.zoomTo(0.25, kStrict), 0);
    expectScene(navigator.getScene(), ZVIScene(10, 10, 100, 100, 0.25));

    EXPECT_EQ(navigator.moveBy(5, -5, kStrict), 0);
    expectScene(navigator.getScene(), ZVIScene(15, 5, 100, 100, 0.25));

    // 250 columns at 0.25: the moved scene leaves the image and is cut.
    EXPECT_EQ(navigator.moveTo(200, 150, kClip), 0);
    expectScene(navigator.getScene(), ZVIScene(200, 150, 50, 50, 0.25));

    // 200 - 300 = -100 is outside, so strict reports it, yet the move has already been stored.
    EXPECT_EQ(navigator.moveBy(-300, 0, kStrict), 50013);
    expectScene(navigator.getScene(), ZVIScene(-100, 150, 50, 50, 0.25));
}

TEST_F(NavigatorTest, SetsFromPixelForms) {
    ZVINavigator navigator(&image);
    // Corners are inclusive: 10..19 is 19 - 10 + 1 = 10 columns.
    EXPECT_EQ(navigator.setFromCorners(10, 20, 19, 29, 1.0), 0);
    expectScene(navigator.getScene(), ZVIScene(10, 20, 10, 10, 1.0));

    // Half the size is taken off the centre: 50 - 20 / 2 = 40 and 40 - 10 / 2 = 35.
    EXPECT_EQ(navigator.setFromCenterAndSize(50, 40, 20, 10, 0.5), 0);
    expectScene(navigator.getScene(), ZVIScene(40, 35, 20, 10, 0.5));

    // Taken unchanged, with no check.
    EXPECT_EQ(navigator.setFromUpperLeftAndSize(-7, 3000, 1, 2, 64.0), 0);
    expectScene(navigator.getScene(), ZVIScene(-7, 3000, 1, 2, 64.0));
}

struct GeoFormCase {
    const char* name;
    int form; // 0 upper-left and size, 1 centre and size, 2 corners
    // The first pair is a map position, the upper left or the centre. The second pair is a size in
    // map units, or for form 2 the opposite corner.
    double a, b, c, d, magnification;
    ZVIScene expected;
};

std::ostream& operator<<(std::ostream& out, const GeoFormCase& c) {
    return out << c.name;
}

class NavigatorGeoFormTest : public NavigatorTest,
                             public ::testing::WithParamInterface<GeoFormCase> {};

// Lets the conversion table and the failure test below run the same three calls. Values other than
// 0 and 1 select the corners.
ZVStatus setFromGeoForm(ZVINavigator& navigator, const GeoFormCase& c) {
    switch (c.form) {
    case 0:
        return navigator.setFromGeoUpperLeftAndSize(c.a, c.b, c.c, c.d, c.magnification);
    case 1:
        return navigator.setFromGeoCenterAndSize(c.a, c.b, c.c, c.d, c.magnification);
    default:
        return navigator.setFromGeoCorners(c.a, c.b, c.c, c.d, c.magnification);
    }
}

// Map origin (1000, 2000), 2 map units per pixel, north up.
TEST_P(NavigatorGeoFormTest, ConvertsMapPositionsToPixels) {
    const GeoFormCase& c = GetParam();
    image.setGeoCoord(ZVIGeoCoord(1000, 2000, 2, -2, 0, 0, nullptr));
    ZVINavigator navigator(&image);
    EXPECT_EQ(setFromGeoForm(navigator, c), 0);
    expectScene(navigator.getScene(), c.expected);
}

// Position 1010 is (1010 - 1000) / 2 = 5 and a size of 100 is 50 pixels; both are then multiplied
// by the magnification. For inclusive corners the extra pixel is added after scaling: at 0.25,
// 1080 is pixel 40, scaled to 10, so the width is 10 + 1 = 11.
INSTANTIATE_TEST_SUITE_P(
    Table, NavigatorGeoFormTest,
    ::testing::Values(
        GeoFormCase{"UpperLeftAndSize", 0, 1010, 1990, 100, 50, 1.0, {5, 5, 50, 25, 1.0}},
        GeoFormCase{
            "UpperLeftAndSizeAtHalf", 0, 1010, 1990, 100, 50, 0.5, {2.5, 2.5, 25, 12.5, 0.5}},
        GeoFormCase{
            "NegativeMapSizeGivesPositiveSize", 0, 1010, 1990, -100, -50, 1.0, {5, 5, 50, 25, 1.0}},
        GeoFormCase{"CenterAndSize", 1, 1060, 1965, 100, 50, 1.0, {5, 5, 50, 25, 1.0}},
        GeoFormCase{"InclusiveCorners", 2, 1010, 1990, 1108, 1942, 1.0, {5, 5, 50, 25, 1.0}},
        GeoFormCase{"CornersAtQuarter", 2, 1000, 2000, 1080, 1920, 0.25, {0, 0, 11, 11, 0.25}}),
    [](const ::testing::TestParamInfo<GeoFormCase>& info) { return info.param.name; });

TEST(NavigatorMapFormTest, FailsWithoutAUsableTransformAndKeepsTheScene) {
    const ZVIScene start(1, 2, 3, 4, 1.0);
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        const GeoFormCase c{"", form, 1010, 1990, 100, 50, 1.0, {}};
        // A new image for each form, since coordinates set on an image cannot be removed and the
        // first half needs one without them.
        ImageHolder holder(1000, 800, 0.125, 1.0);

        ZVINavigator withoutCoords(holder.image, start);
        EXPECT_EQ(setFromGeoForm(withoutCoords, c), 1);
        expectScene(withoutCoords.getScene(), start);

        // With zero resolution and zero rotation, every pixel maps to the same point, so the
        // transform has no inverse to turn map positions into pixels.
        holder.image->setGeoCoord(ZVIGeoCoord(1000, 2000, 0, 0, 0, 0, nullptr));
        ZVINavigator singular(holder.image, start);
        EXPECT_EQ(setFromGeoForm(singular, c), 1);
        expectScene(singular.getScene(), start);
    }
}

TEST_F(NavigatorTest, SetsTheWholeImage) {
    ZVINavigator navigator(&image, ZVIScene(5, 5, 5, 5, 0.5));
    EXPECT_EQ(navigator.setToWholeImage(), 0);
    expectScene(navigator.getScene(), ZVIScene(0, 0, 1000, 800, 1.0));

    // Position and size are replaced as well: 1000 * 0.125 = 125 and 800 * 0.125 = 100.
    EXPECT_EQ(navigator.setToWholeImageAtMinMagnification(), 0);
    expectScene(navigator.getScene(), ZVIScene(0, 0, 125, 100, 0.125));

    image.failDimensionsWith(50115);
    // Setting as is works after the image starts failing, which gives a known scene to compare
    // with once the next call returns the image's status.
    ASSERT_EQ(navigator.setScene(ZVIScene(5, 5, 5, 5, 0.5), kAsIs), 0);
    EXPECT_EQ(navigator.setToWholeImageAtMinMagnification(), 50115);
    expectScene(navigator.getScene(), ZVIScene(5, 5, 5, 5, 0.5));
}

struct FitCase {
    const char* name;
    double minMag, maxMag;
    double maxWidth, maxHeight;
    ZVStatus status;
    ZVIScene expected;
};

std::ostream& operator<<(std::ostream& out, const FitCase& c) {
    return out << c.name;
}

// Not built on the shared fixture, because each row needs an image with its own magnification
// range.
class NavigatorFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(NavigatorFitTest, FindsTheLargestMagnificationThatFits) {
    const FitCase& c = GetParam();
    ImageHolder holder(1000, 800, c.minMag, c.maxMag);
    const ZVIScene start(1, 2, 3, 4, 1.0);
    ZVINavigator navigator(holder.image, start);
    // Filled with nines, which no row expects, so a success that wrote nothing would be noticed.
    ZVIScene out(9, 9, 9, 9, 9.0);
    EXPECT_EQ(navigator.fitWholeImage(c.maxWidth, c.maxHeight, &out), c.status);
    if (c.status == 0) {
        expectScene(out, c.expected);
    }
    // Fitting only reports a scene through the pointer; the navigator's own stays as it was, on
    // success and on failure.
    expectScene(navigator.getScene(), start);
}

// The search starts at the maximum, but at most 256, and halves until the size fits or the minimum
// is passed. With a 500 x 401 box, 1000 x 800 is too large and 500 x 400 fits, giving 0.5. In a 10
// x 10 box even 125 x 100 at the minimum is too large, so the status is 1.
INSTANTIATE_TEST_SUITE_P(
    Table, NavigatorFitTest,
    ::testing::Values(
        // At 0.5 the height 400 is not less than 400.
        FitCase{"HeightMustBeStrictlyLess", 0.125, 1.0, 500, 400, 0, {0, 0, 250, 200, 0.25}},
        FitCase{"WidthMayBeEqual", 0.125, 1.0, 500, 401, 0, {0, 0, 500, 400, 0.5}},
        FitCase{"FullResolutionFits", 0.125, 1.0, 2000, 2000, 0, {0, 0, 1000, 800, 1.0}},
        FitCase{"StartsAtTheMaximum", 0.125, 4.0, 5000, 5000, 0, {0, 0, 4000, 3200, 4.0}},
        FitCase{"StartsNoHigherThan256", 0.125, 1024.0, 1e9, 1e9, 0, {0, 0, 256000, 204800, 256.0}},
        FitCase{"NothingFits", 0.125, 1.0, 10, 10, 1, {}},
        // A zero minimum must not keep halving for ever.
        FitCase{"ZeroMinimumAndEmptyBoxEnds", 0.0, 1.0, 0, 0, 1, {}},
        FitCase{"NaNMinimumAndEmptyBoxEnds", kNaN, 1.0, 0, 0, 1, {}}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return info.param.name; });

TEST_F(NavigatorTest, FitPassesTheImagesDimensionFailureOn) {
    image.failDimensionsWith(50015);
    ZVINavigator navigator(&image);
    ZVIScene out;
    // The image's own status comes back, not the 1 that means no magnification fits.
    EXPECT_EQ(navigator.fitWholeImage(500, 400, &out), 50015);
}

TEST_F(NavigatorTest, RoundsPositionAndSizeHalvesUp) {
    // Matches floor(x + 0.5), so halves go towards positive infinity: -0.5 becomes 0 and -1.5
    // becomes -1, where std::round would give -1 and -2. The magnification is not rounded.
    ZVINavigator navigator(&image, ZVIScene(10.5, 2.4, 9.5, 3.49, 0.5));
    navigator.roundScene();
    expectScene(navigator.getScene(), ZVIScene(11, 2, 10, 3, 0.5));

    ASSERT_EQ(navigator.setScene(ZVIScene(-0.5, -1.5, 0.49, 0.5, 1.0), kAsIs), 0);
    navigator.roundScene();
    expectScene(navigator.getScene(), ZVIScene(0, -1, 0, 1, 1.0));
}

TEST_F(NavigatorTest, SceneGeoCoordStartsAtTheScenesUpperLeftPixel) {
    ZVINavigator navigator(&image, ZVIScene(100, 50, 200, 100, 0.5));
    ZVIGeoCoord out;
    // Without coordinates on the image there is nothing to derive from, and the status is 1.
    EXPECT_EQ(navigator.getSceneGeoCoord(&out), 1);

    image.setGeoCoord(ZVIGeoCoord(1000, 2000, 2, -2, 0, 0, "LOCAL_CS[\"x\"]"));
    ASSERT_EQ(navigator.getSceneGeoCoord(&out), 0);
    // At 0.5 a pixel is 4 units and the first pixel's centre moves half a
    // full-resolution pixel; then 100 columns and 50 rows on.
    EXPECT_DOUBLE_EQ(out.getX(), 1001 + 100 * 4);
    // The results are x = 1401 and y = 1799; y falls because the vertical resolution is negative.
    EXPECT_DOUBLE_EQ(out.getY(), 1999 - 50 * 4);
    EXPECT_DOUBLE_EQ(out.getXRes(), 4);
    EXPECT_DOUBLE_EQ(out.getYRes(), -4);
    ASSERT_NE(out.getWKT(), nullptr);
    EXPECT_STREQ(out.getWKT(), "LOCAL_CS[\"x\"]");
}

} // namespace
} // namespace Zenvarlabs
