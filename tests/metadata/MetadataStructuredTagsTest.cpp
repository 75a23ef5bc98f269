/*
 * Writes and reads the tags whose values have a structure of their own: the modification history,
 * the AOI records and the version text. Each test fills a fresh ZVIMetadataDatabase through a
 * write accessor and reads it back through the same accessor or a read-only one; both work on the
 * database they were given, so a write is seen by the next read. An AOI is spread over several
 * records that share the prefix IMAGE::AOI::<number>::, which lets the tests remove, replace or
 * resize a single record by name and then see how the AOI getters cope. Expected statuses are
 * given partly as constants and partly as plain numbers.
 */
#include "core/ZVIDataTypes.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIScene.h"
#include "metadata/ZVIMetadataStatus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using Reader = ZVIMetadataAccessor;
using Writer = ZVIMetadataWriteAccessor;

// Stores the text as the history tag and returns the mask read from it. The start value 0xDEAD
// would show up in the result if getModifications reported success without writing. The checks are
// EXPECT and not ASSERT because ASSERT can only be used in functions that return void.
ZVIModificationFlags maskOfHistory(const char* history) {
    ZVIMetadataDatabase db;
    EXPECT_EQ(Writer(&db).setString(ZVI_TAG_IMAGE_MODIFICATIONS, history), 0);
    ZVIModificationFlags mask = 0xDEAD;
    EXPECT_EQ(Reader(&db).getModifications(&mask), 0);
    return mask;
}

// Keywords are separated by white space and compared whole, without regard to case. CROPPED is
// 0x4, SCALED 0x10 and MOSAICKED 0x800, which makes 0x814. A word that is not known adds 0x1 and
// the rest still counts, so "CROPPEDX SCALED" gives 0x11. A comma does not separate, so
// "COMPRESSED,CROPPED" is one unknown word. LOSSLESS adds no bit, and neither does an empty or
// blank text.
TEST(MetadataStructuredTagsTest, HistoryKeywordsAreReadAsAMask) {
    const struct {
        const char* history;
        ZVIModificationFlags mask;
    } cases[] = {
        {"LOSSLESS", 0},
        {"", 0},
        {" \t\r\n", 0},
        {"cropped  SCALED\tmosaicked", 0x814},
        {"COMPRESSED-PER-BAND", 0x8000},
        {"CROPPEDX SCALED", 0x11},
        {"COMPRESSED,CROPPED", 0x1},
        {"UNKNOWN", 0x1},
        {"lossless opaque-alpha", 0x20000},
        {"COMPRESSED INTERPRETED-ALPHA REORDERED-BANDS TRANSFORMED-COLORSPACE", 0x1C2},
        {"CHANGED-DATATYPE ALTERED-COLOR REPROJECTED WATERMARKED OVERLAID QUANTIZED", 0x17600},
        {"EMBEDDED MASKED", 0x28},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(maskOfHistory(c.history), c.mask) << '"' << c.history << '"';
    }
}

// A missing history is no error: the status is 0 and the mask says unknown. A record of the wrong
// type or with more than one text does give an error status, but the mask is set to unknown there
// too, so a caller that ignores the status does not take the image for lossless.
TEST(MetadataStructuredTagsTest, HistoryAbsentOrMalformedReportsUnknown) {
    ZVIMetadataDatabase db;
    Writer md(&db);
    ZVIModificationFlags mask = 0;
    EXPECT_EQ(md.getModifications(&mask), 0);
    EXPECT_EQ(mask, ZVI_MODIFICATION_UNKNOWN);

    ASSERT_EQ(md.setFloat64(ZVI_TAG_IMAGE_MODIFICATIONS, 1.0), 0);
    // Cleared again because the call before left the unknown value here, which would hide a call
    // that writes nothing.
    mask = 0;
    EXPECT_EQ(md.getModifications(&mask), ZVI_STS_Core_DataTypeMismatch);
    EXPECT_EQ(mask, ZVI_MODIFICATION_UNKNOWN);

    const char* texts[] = {"CROPPED", "SCALED"};
    ASSERT_EQ(db.removeRecordByTag(ZVI_TAG_IMAGE_MODIFICATIONS), 0);
    // Added straight to the database, since setString takes a single text and cannot produce a
    // record of two.
    ASSERT_EQ(db.add(ZVIMetadataRecord(ZVI_TAG_IMAGE_MODIFICATIONS, ZVI_MD_ASCII, texts, 2u)), 0);
    mask = 0;
    EXPECT_EQ(md.getModifications(&mask), ZVI_STS_Metadata_UnexpectedValueCount);
    EXPECT_EQ(mask, ZVI_MODIFICATION_UNKNOWN);
}

// Keywords are written in rising bit order with UNKNOWN last. LOSSLESS stands for a mask without
// modifications, and OPAQUE-ALPHA alone does not take it away: 0x20000 gives "LOSSLESS
// OPAQUE-ALPHA", but 0x20004 gives "CROPPED OPAQUE-ALPHA". Bits without a keyword are written as
// UNKNOWN and read back as 0x1, so 0x40002 returns as 0x3 and a full mask as 0x3FFFF.
TEST(MetadataStructuredTagsTest, MasksAreWrittenAsKeywordsAndReadBack) {
    const struct {
        ZVIModificationFlags mask;
        const char* history;
        ZVIModificationFlags readBack;
    } cases[] = {
        {0, "LOSSLESS", 0},
        {0x20000, "LOSSLESS OPAQUE-ALPHA", 0x20000},
        {0x20004, "CROPPED OPAQUE-ALPHA", 0x20004},
        {0x814, "CROPPED SCALED MOSAICKED", 0x814},
        {0x1, "UNKNOWN", 0x1},
        {0x40002, "COMPRESSED UNKNOWN", 0x3},
        {0x3FFFE,
         "COMPRESSED CROPPED EMBEDDED SCALED MASKED INTERPRETED-ALPHA REORDERED-BANDS "
         "TRANSFORMED-COLORSPACE CHANGED-DATATYPE ALTERED-COLOR MOSAICKED REPROJECTED "
         "WATERMARKED OVERLAID COMPRESSED-PER-BAND QUANTIZED OPAQUE-ALPHA",
         0x3FFFE},
        {0xFFFFFFFF, nullptr, 0x3FFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        ZVIMetadataDatabase db;
        Writer md(&db);
        ASSERT_EQ(md.setModifications(c.mask), 0);
        const char* history = nullptr;
        ASSERT_EQ(md.getString(ZVI_TAG_IMAGE_MODIFICATIONS, &history), 0);
        // The case with every bit set gives no text and is checked by its read-back mask alone.
        if (c.history != nullptr) {
            EXPECT_STREQ(history, c.history);
        }
        ZVIModificationFlags mask = 0;
        ASSERT_EQ(md.getModifications(&mask), 0);
        EXPECT_EQ(mask, c.readBack);
    }
}

// Holds one variable for each output of getAOI, so that a test can name just the ones it looks at.
// The start values differ from what the tests expect to read, which makes an output that was left
// alone visible.
struct AOIOutputs {
    const double* x = nullptr;
    const double* y = nullptr;
    uint32_t count = 0;
    double magnification = 0;
    ZVIAOIMethod method = ZVI_AOI_METHOD_UNKNOWN;
    // No test writes a weight of -1, so a 0 found here after a read was put there by getAOI.
    double weight = -1;
    const char* overlay = nullptr;
    int32_t layer = 0; // ask for the layer
    const char* name = nullptr;
    const char* comment = nullptr;
    const char* url = nullptr;

    // Returns the status of getAOI unchanged. The members are not reset first, so a second read
    // into the same object can leave a text from the AOI read before it.
    int32_t read(const Reader& md, uint16_t n) {
        return md.getAOI(n, &x, &y, &count, &magnification, &method, &weight, &overlay, &layer,
                         &name, &comment, &url);
    }
};

// AOI number 4 is written with every optional part, read back, and then written again with fewer
// parts to show what a second write keeps, replaces and removes.
TEST(MetadataStructuredTagsTest, AOIRoundTripWithEveryRecord) {
    ZVIMetadataDatabase db;
    Writer md(&db);
    const double x[] = {1.5, 20, 7};
    const double y[] = {2, 3.25, 30};
    ASSERT_EQ(md.setAOI(4, x, y, 3, 0.5, ZVI_AOI_METHOD_WEIGHT, 0.75, "roads.shp", 2, "river",
                        "note", "http://example.com"),
              0);
    AOIOutputs out;
    ASSERT_EQ(out.read(md, 4), 0);
    ASSERT_EQ(out.count, 3u);
    EXPECT_EQ(std::vector<double>(out.x, out.x + 3), std::vector<double>(x, x + 3));
    EXPECT_EQ(std::vector<double>(out.y, out.y + 3), std::vector<double>(y, y + 3));
    EXPECT_EQ(out.magnification, 0.5);
    EXPECT_EQ(out.method, ZVI_AOI_METHOD_WEIGHT);
    EXPECT_EQ(out.weight, 0.75);
    EXPECT_STREQ(out.overlay, "roads.shp");
    EXPECT_EQ(out.layer, 2);
    EXPECT_STREQ(out.name, "river");
    EXPECT_STREQ(out.comment, "note");
    EXPECT_STREQ(out.url, "http://example.com");
    // The method is stored as a text and not as the enumerator's number, so the record itself is
    // checked here too.
    const char* methodText = nullptr;
    ASSERT_EQ(md.getStringNamed("IMAGE::AOI::4::METHOD", &methodText), 0);
    EXPECT_STREQ(methodText, "weight");

    // Texts not given stay, an empty text removes its record.
    ASSERT_EQ(md.setAOI(4, x, y, 3, 1.0, ZVI_AOI_METHOD_SHIFT_OUTER, 0, nullptr, -1, "", nullptr,
                        nullptr),
              0);
    EXPECT_FALSE(db.hasRecord("IMAGE::AOI::4::NAME"));
    EXPECT_TRUE(db.hasRecord("IMAGE::AOI::4::COMMENT"));
    EXPECT_TRUE(db.hasRecord("IMAGE::AOI::4::WEIGHT")); // left from the earlier method
    AOIOutputs again;
    // Preset to show that a missing NAME record leaves the caller's pointer alone instead of
    // setting it to null.
    again.name = "unchanged";
    ASSERT_EQ(again.read(md, 4), 0);
    EXPECT_EQ(again.method, ZVI_AOI_METHOD_SHIFT_OUTER);
    // The WEIGHT record still holds 0.75, but a method other than weight reads as weight 0. The
    // record must not leak into the result.
    EXPECT_EQ(again.weight, 0);
    EXPECT_STREQ(again.name, "unchanged");
    EXPECT_STREQ(again.overlay, "roads.shp");
}

// The three known methods go out and come back unchanged. A number without a text is written as
// "unknown 7" and reads back as the unknown method, with status 0 and not an error.
TEST(MetadataStructuredTagsTest, AOIMethodTexts) {
    const struct {
        ZVIAOIMethod method;
        const char* text;
        ZVIAOIMethod readBack;
    } cases[] = {
        {ZVI_AOI_METHOD_WEIGHT, "weight", ZVI_AOI_METHOD_WEIGHT},
        {ZVI_AOI_METHOD_SHIFT_INNER, "shift inner", ZVI_AOI_METHOD_SHIFT_INNER},
        {ZVI_AOI_METHOD_SHIFT_OUTER, "shift outer", ZVI_AOI_METHOD_SHIFT_OUTER},
        {static_cast<ZVIAOIMethod>(7), "unknown 7", ZVI_AOI_METHOD_UNKNOWN},
    };
    for (const auto& c : cases) {
        ZVIMetadataDatabase db;
        Writer md(&db);
        const double p[] = {0};
        ASSERT_EQ(md.setAOI(0, p, p, 1, 1.0, c.method, 2.0, nullptr, -1, nullptr, nullptr, nullptr),
                  0);
        const char* text = nullptr;
        ASSERT_EQ(md.getStringNamed("IMAGE::AOI::0::METHOD", &text), 0);
        EXPECT_STREQ(text, c.text);
        AOIOutputs out;
        ASSERT_EQ(out.read(md, 0), 0);
        EXPECT_EQ(out.method, c.readBack);
    }
    ZVIMetadataDatabase db;
    Writer md(&db);
    const double p[] = {0};
    ASSERT_EQ(md.setAOI(0, p, p, 1, 1.0, ZVI_AOI_METHOD_SHIFT_INNER, 0, nullptr, -1, nullptr,
                        nullptr, nullptr),
              0);
    ASSERT_EQ(md.setStringNamed("IMAGE::AOI::0::METHOD", "Weight"), 0); // case matters
    AOIOutputs out;
    ASSERT_EQ(out.read(md, 0), 0);
    EXPECT_EQ(out.method, ZVI_AOI_METHOD_UNKNOWN);
    // An AOI without points is refused with status 1, and the refusal must come before the first
    // record is written, which the missing X list shows.
    EXPECT_EQ(md.setAOI(1, p, p, 0, 1.0, ZVI_AOI_METHOD_WEIGHT, 0, nullptr, -1, nullptr, nullptr,
                        nullptr),
              1);
    EXPECT_FALSE(db.hasRecord("IMAGE::AOI::1::REGION::X"));
}

// Each case starts from a complete AOI, removes one record and may put a FLOAT32 record in its
// place. A missing required record gives 50503 and a wrong type 50021, while a missing overlay is
// accepted. WEIGHT counts as required here because the method is weight.
TEST(MetadataStructuredTagsTest, AOIMissingOrMalformedRecords) {
    const double points[] = {1, 2, 3};
    const float single = 1;
    const struct {
        const char* label;
        const char* removed;
        const char* replacedName;
        ZVIMetadataValueType replacedType;
        int32_t status;
    } cases[] = {
        {"no X", "IMAGE::AOI::0::REGION::X", nullptr, ZVI_MD_NO_TYPE, 50503},
        {"no Y", "IMAGE::AOI::0::REGION::Y", nullptr, ZVI_MD_NO_TYPE, 50503},
        {"no METHOD", "IMAGE::AOI::0::METHOD", nullptr, ZVI_MD_NO_TYPE, 50503},
        {"no MAGNIFICATION", "IMAGE::AOI::0::MAGNIFICATION", nullptr, ZVI_MD_NO_TYPE, 50503},
        {"no WEIGHT", "IMAGE::AOI::0::WEIGHT", nullptr, ZVI_MD_NO_TYPE, 50503},
        {"no overlay", "IMAGE::AOI::0::REGION::VECTOROVERLAY", nullptr, ZVI_MD_NO_TYPE, 0},
        {"X of FLOAT32", "IMAGE::AOI::0::REGION::X", "IMAGE::AOI::0::REGION::X", ZVI_MD_FLOAT32,
         50021},
        {"layer of FLOAT32", "IMAGE::AOI::0::REGION::VECTOROVERLAY_LAYER",
         "IMAGE::AOI::0::REGION::VECTOROVERLAY_LAYER", ZVI_MD_FLOAT32, 50021},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZVIMetadataDatabase db;
        Writer md(&db);
        ASSERT_EQ(md.setAOI(0, points, points, 3, 1.0, ZVI_AOI_METHOD_WEIGHT, 0.5, "o.shp", 3,
                            nullptr, nullptr, nullptr),
                  0);
        // Done on the database and not through the accessor, because setAOI writes the required
        // records together and cannot leave one out.
        ASSERT_EQ(db.removeRecord(c.removed), 0);
        if (c.replacedName != nullptr) {
            ASSERT_EQ(db.add(ZVIMetadataRecord(c.replacedName, c.replacedType, &single)), 0);
        }
        AOIOutputs out;
        EXPECT_EQ(out.read(md, 0), c.status);
    }
}

// Lists of different lengths from a file are used up to the shorter one.
TEST(MetadataStructuredTagsTest, AOICountIsTheShorterList) {
    ZVIMetadataDatabase db;
    Writer md(&db);
    const double four[] = {0, 10, 0, 10};
    ASSERT_EQ(md.setAOI(0, four, four, 4, 1.0, ZVI_AOI_METHOD_SHIFT_INNER, 0, nullptr, -1, nullptr,
                        nullptr, nullptr),
              0);
    // X keeps its four values and Y shrinks to two, so just two points have both coordinates.
    ASSERT_EQ(md.setFloat64ArrayNamed("IMAGE::AOI::0::REGION::Y", four, 2), 0);
    AOIOutputs out;
    ASSERT_EQ(out.read(md, 0), 0);
    EXPECT_EQ(out.count, 2u);
    // Now X is the shorter list, which shows that the count does not simply follow Y.
    ASSERT_EQ(md.setFloat64ArrayNamed("IMAGE::AOI::0::REGION::X", four, 1), 0);
    ASSERT_EQ(md.setFloat64ArrayNamed("IMAGE::AOI::0::REGION::Y", four, 4), 0);
    ASSERT_EQ(out.read(md, 0), 0);
    EXPECT_EQ(out.count, 1u);

    // Without points there is no scene to build.
    ASSERT_EQ(md.setFloat64ArrayNamed("IMAGE::AOI::0::REGION::X", four, 0), 0);
    // Preset to a recognizable scene, because a call that fails for lack of points must leave it
    // untouched.
    ZVIScene scene(1, 2, 3, 4, 1);
    ZVIAOIMethod method = ZVI_AOI_METHOD_UNKNOWN;
    double weight = 0;
    int32_t layer = -1;
    EXPECT_EQ(
        md.getAOIScene(0, &scene, &method, &weight, nullptr, &layer, nullptr, nullptr, nullptr),
        ZVI_STS_Metadata_UnexpectedValueCount);
    EXPECT_EQ(scene, ZVIScene(1, 2, 3, 4, 1));
}

// The scene is the box around the points with the last pixel included: x from 10 to 109 gives
// width 109 - 10 + 1 = 100, y from 20 to 69 gives height 50. Corners must come as upper left,
// upper right, lower left, lower right. The same corners in outline order, or a triangle, return
// 50112 but still fill in the box, so that status does not mean the scene is unset.
TEST(MetadataStructuredTagsTest, AOIScenes) {
    const struct {
        const char* label;
        std::vector<double> x;
        std::vector<double> y;
        int32_t status;
        ZVIScene scene;
    } cases[] = {
        {"rectangle", {10, 109, 10, 109}, {20, 20, 69, 69}, 0, ZVIScene(10, 20, 100, 50, 0.5)},
        {"rectangle within tolerance",
         {10, 109, 10.000001, 109},
         {20, 20.00001, 69, 69},
         0,
         ZVIScene(10, 20, 100, 50, 0.5)},
        {"triangle", {0, 10, 5}, {0, 0, 8}, 50112, ZVIScene(0, 0, 11, 9, 0.5)},
        {"outline order",
         {10, 109, 109, 10},
         {20, 20, 69, 69},
         50112,
         ZVIScene(10, 20, 100, 50, 0.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZVIMetadataDatabase db;
        Writer md(&db);
        ASSERT_EQ(md.setAOI(0, c.x.data(), c.y.data(), static_cast<uint32_t>(c.x.size()), 0.5,
                            ZVI_AOI_METHOD_SHIFT_INNER, 0, nullptr, -1, nullptr, nullptr, nullptr),
                  0);
        ZVIScene scene;
        ZVIAOIMethod method = ZVI_AOI_METHOD_UNKNOWN;
        double weight = 0;
        int32_t layer = -1;
        EXPECT_EQ(
            md.getAOIScene(0, &scene, &method, &weight, nullptr, &layer, nullptr, nullptr, nullptr),
            c.status);
        // Compared with a margin because the tolerance case has corners up to 0.00001 off, and
        // those may end up in the box.
        EXPECT_NEAR(scene.getUpperLeftX(), c.scene.getUpperLeftX(), 1e-4);
        EXPECT_NEAR(scene.getUpperLeftY(), c.scene.getUpperLeftY(), 1e-4);
        EXPECT_NEAR(scene.getWidth(), c.scene.getWidth(), 1e-4);
        EXPECT_NEAR(scene.getHeight(), c.scene.getHeight(), 1e-4);
        EXPECT_EQ(scene.getMagnification(), 0.5);
    }
}

TEST(MetadataStructuredTagsTest, RectanglesRoundTripAndNewOnesNeverOverwrite) {
    ZVIMetadataDatabase db;
    Writer md(&db);
    const ZVIScene rectangle(10, 20, 100, 50, 1.0);
    ASSERT_EQ(md.setAOIRectangle(0, rectangle, ZVI_AOI_METHOD_WEIGHT, 1.0, nullptr, -1, nullptr,
                                 nullptr, nullptr),
              0);
    const double* x = nullptr;
    const double* y = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(md.getFloat64ArrayNamed("IMAGE::AOI::0::REGION::X", &x, &count), 0);
    // The far corner is the last pixel inside the scene: 10 + 100 - 1 = 109 across and 20 + 50 - 1
    // = 69 down. getAOIScene adds the 1 back, so the scene returns exactly.
    EXPECT_EQ(std::vector<double>(x, x + count), (std::vector<double>{10, 109, 10, 109}));
    ASSERT_EQ(md.getFloat64ArrayNamed("IMAGE::AOI::0::REGION::Y", &y, &count), 0);
    EXPECT_EQ(std::vector<double>(y, y + count), (std::vector<double>{20, 20, 69, 69}));
    ZVIScene scene;
    ZVIAOIMethod method = ZVI_AOI_METHOD_UNKNOWN;
    double weight = 0;
    int32_t layer = -1;
    ASSERT_EQ(
        md.getAOIScene(0, &scene, &method, &weight, nullptr, &layer, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(scene, rectangle);
    EXPECT_EQ(weight, 1.0);

    // AOI 1 is a triangle: the next rectangle must not replace it.
    const double tx[] = {0, 10, 5};
    const double ty[] = {0, 0, 8};
    ASSERT_EQ(md.setAOI(1, tx, ty, 3, 1.0, ZVI_AOI_METHOD_SHIFT_INNER, 0, nullptr, -1, nullptr,
                        nullptr, nullptr),
              0);
    uint16_t n = 999;
    // Numbers 0 and 1 are taken, so the new rectangle gets 2 and reports it through the first
    // argument. A number search that looked for rectangles only would pick 1 and destroy the
    // triangle.
    ASSERT_EQ(md.addAOIRectangle(&n, ZVIScene(0, 0, 5, 5, 1.0), ZVI_AOI_METHOD_SHIFT_OUTER, 0,
                                 nullptr, -1, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(md.getFloat64ArrayNamed("IMAGE::AOI::1::REGION::X", &x, &count), 0);
    EXPECT_EQ(count, 3u);
    std::vector<uint16_t> numbers;
    ASSERT_EQ(md.getAOIIndices(&numbers), 0);
    EXPECT_EQ(numbers, (std::vector<uint16_t>{0, 1, 2}));
}

// Each number is listed once, in the order in which its first record appears, not sorted.
TEST(MetadataStructuredTagsTest, AOINumbersInDatabaseOrderWithRangeChecks) {
    ZVIMetadataDatabase db;
    Writer md(&db);
    // Numbers have to fit 16 bits: 65535 is kept, while -3, 65536 and the longer ones are dropped
    // rather than wrapped. A blank before the digits is accepted, so " 7" counts as 7. AOX is
    // another prefix and is ignored. The 0 read from "x" adds nothing, as 0 is already listed.
    const char* names[] = {
        "IMAGE::AOI::2::METHOD",
        "USER::CREDIT",
        "IMAGE::AOI::0::METHOD",
        "IMAGE::AOI::2::NAME",
        "IMAGE::AOI::-3::NAME",
        "IMAGE::AOI::65535::NAME",
        "IMAGE::AOI::65536::NAME",
        "IMAGE::AOI::4294967298::NAME", // would wrap to 2 through "%d"
        "IMAGE::AOI::99999999999999999999::NAME",
        "IMAGE::AOI::x::NAME", // no digits reads as AOI 0
        "IMAGE::AOI:: 7::NAME",
        "IMAGE::AOX::5::NAME",
    };
    for (const char* name : names) {
        ASSERT_EQ(md.setStringNamed(name, "v"), 0);
    }
    // The 42 must be gone afterwards: the list is replaced, not appended to.
    std::vector<uint16_t> numbers{42};
    ASSERT_EQ(md.getAOIIndices(&numbers), 0);
    EXPECT_EQ(numbers, (std::vector<uint16_t>{2, 0, 65535, 7}));

    ZVIMetadataDatabase empty;
    // The four numbers from the call before are still in the list, so an empty database has to
    // clear it.
    ASSERT_EQ(Reader(&empty).getAOIIndices(&numbers), 0);
    EXPECT_TRUE(numbers.empty());
}

// The crop covers x from 100 to 199 and y from 50 to 149. Points outside are moved to the nearest
// edge and the origin is then subtracted: x 90 becomes 100 and then 0, x 250 becomes 199 and then
// 99, y 60 becomes 10. Points are not dropped, so AOI 1, which lies wholly to the left, collapses
// to x = 0 and stays in the database.
TEST(MetadataStructuredTagsTest, CropClampsPointsAndMakesThemRelative) {
    ZVIMetadataDatabase db;
    Writer md(&db);
    const double x0[] = {90, 250};
    const double y0[] = {60, 160};
    const double x1[] = {0, 50};
    const double y1[] = {10, 500};
    ASSERT_EQ(md.setAOI(0, x0, y0, 2, 1.0, ZVI_AOI_METHOD_WEIGHT, 0.5, nullptr, -1, "zero", nullptr,
                        nullptr),
              0);
    ASSERT_EQ(md.setAOI(1, x1, y1, 2, 1.0, ZVI_AOI_METHOD_SHIFT_INNER, 0, nullptr, -1, nullptr,
                        nullptr, nullptr),
              0);
    ASSERT_EQ(md.setStringNamed("USER::CREDIT", "last"), 0);
    ASSERT_EQ(md.cropAOIs(ZVIScene(100, 50, 100, 100, 1.0)), 0);

    AOIOutputs out;
    ASSERT_EQ(out.read(md, 0), 0);
    EXPECT_EQ(std::vector<double>(out.x, out.x + out.count), (std::vector<double>{0, 99}));
    EXPECT_EQ(std::vector<double>(out.y, out.y + out.count), (std::vector<double>{10, 99}));
    // Cropping touches the coordinates only; the other records of the AOI must come through as
    // they were.
    EXPECT_EQ(out.weight, 0.5);
    EXPECT_STREQ(out.name, "zero");
    ASSERT_EQ(out.read(md, 1), 0);
    EXPECT_EQ(std::vector<double>(out.x, out.x + out.count), (std::vector<double>{0, 0}));
    EXPECT_EQ(std::vector<double>(out.y, out.y + out.count), (std::vector<double>{0, 99}));

    // A scene at the origin that holds every point changes nothing.
    ZVIMetadataDatabase inside;
    Writer insideMd(&inside);
    ASSERT_EQ(insideMd.setAOI(0, x1, x1, 2, 1.0, ZVI_AOI_METHOD_SHIFT_INNER, 0, nullptr, -1,
                              nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(insideMd.setStringNamed("USER::CREDIT", "last"), 0);
    ASSERT_EQ(insideMd.cropAOIs(ZVIScene(0, 0, 1000, 1000, 1.0)), 0);
    // USER::CREDIT was written after the AOI. If an unneeded crop removed the point lists and
    // added them anew at the end, another record would now be last.
    const ZVIMetadataRecord* last = nullptr;
    ASSERT_EQ(inside.getRecordByIndex(inside.getRecordCount() - 1, &last), 0);
    EXPECT_STREQ(last->getTagName(), "USER::CREDIT");
}

TEST(MetadataStructuredTagsTest, VersionTextIsSeventyCharacters) {
    ZVIMetadataDatabase db;
    Writer md(&db);
    ASSERT_EQ(md.setStringNamed("IMAGE::ZVI_QWRB_VERSION", "old"), 0);
    ASSERT_EQ(md.setSdkVersion(), 0);
    // The old text was stored by name and the new one by setSdkVersion, yet one record remains, so
    // the version replaces and does not add.
    ASSERT_EQ(db.getRecordCount(), 1u);
    const char* text = nullptr;
    ASSERT_EQ(md.getString(ZVI_TAG_IMAGE_ZVI_QWRB_VERSION, &text), 0);
    const std::string version(text);
    ASSERT_EQ(version.size(), 70u);
    EXPECT_EQ(version.substr(0, 23), "9.5.4.5047.Yur_5011_br ");
    // The 70 characters are 23 of fixed text, these 21, and 26 blanks of padding. The middle part
    // is checked only for its form, with no blank but a dash and a slash, so its content may
    // change.
    const std::string tag = version.substr(23, 21);
    EXPECT_EQ(tag.find(' '), std::string::npos);
    EXPECT_NE(tag.find('-'), std::string::npos);
    EXPECT_NE(tag.find('/'), std::string::npos);
    EXPECT_EQ(version.substr(44), std::string(26, ' '));
}

} // namespace
} // namespace Zenvarlabs
