/*
 * Checks the DOQ reader against files built in memory: a small sample raster is written with a
 * keyword or a fixed-record header, opened through openDoq, and compared with the pixels,
 * coordinates, mask and status codes it must give. Whole and cropped reads use the same sample, so
 * cropped pixels can be compared with the stored raster at a fixed offset. Most refusal cases
 * change one thing in that sample and look only at the status of the open. The State Plane table
 * is called directly and needs no file.
 */
#include "formats/legacy/DOQImage.h"
#include "common/ZVTestDOQWriter.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIMask.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// 1000 x 30 pixels of 2 m (a record must hold the keyword header); the
// quadrangle a slightly turned quadrilateral
// inside, its northings near 4.5e6 with a quarter metre that float32 loses.
ZVTestDOQ sampleDoq(int32_t bands) {
    ZVTestDOQ doq;
    doq.samples = 1000;
    doq.lines = 30;
    doq.bands = bands;
    doq.originX = 500000.0;
    // Between 2^22 and 2^23 float32 moves in steps of 0.5, so 4500000.25 would become 4500000.0,
    // and expected northings such as 4499991.25 would be missed if the value passed through a
    // float on its way.
    doq.originY = 4500000.25;
    doq.xRes = doq.yRes = 2.0;
    // The row order matters beyond this function: HeaderValuesAndRefusals moves corners[0] as the
    // north-east corner and corners[2] as the south-east one. Counted in pixels from the origin,
    // the box runs from column (500008 - 500000) / 2 = 4 to 30 and from row (4500000.25 -
    // 4499992.25) / 2 = 4 to 25.
    const double corners[4][2] = {{500060.0, 4499992.25},  // NE
                                  {500010.0, 4499990.25},  // NW
                                  {500058.0, 4499952.25},  // SE
                                  {500008.0, 4499950.25}}; // SW
    std::memcpy(doq.corners, corners, sizeof corners);
    doq.fillPattern();
    for (uint8_t& b : doq.raster) {
        // Maps 0 to 1, 254 to 255 and 255 back to 1, so a 0 in a cropped read can only be fill
        // from outside the quadrilateral.
        b = uint8_t(b % 255 + 1); // never 0, the fill value
    }
    return doq;
}

// The outcome of an open. The reader is set even when the open was refused, so status must be 0
// before its size, pixels or image are used.
struct Opened {
    ZVIRef<DOQImageReader> reader;
    ZVStatus status = 0;
};

Opened openDoq(const std::string& path, bool crop) {
    Opened o;
    o.reader = ZVIRef<DOQImageReader>(DOQImageReader::create());
    // The world file is switched off so that the position and pixel size under test come from the
    // DOQ header alone.
    o.status = o.reader->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kNative), crop,
                                    ZVISideFileUse{.worldFile = false});
    return o;
}

// Pixel-interleaved bytes of a scene.
std::string readBip(ZVIImageStage& stage, const ZVIScene& scene) {
    ZVISceneBuffer buffer(stage.getPixelProps(), uint32_t(scene.getNumCols()),
                          uint32_t(scene.getNumRows()), nullptr);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_EQ(stage.read(scene, buffer), 0);
    uint8_t* memory = nullptr;
    EXPECT_EQ(buffer.exportInterleaved(&memory), 0);
    // The exported array belongs to the caller, so its bytes are copied into the string before it
    // is freed.
    std::string out(reinterpret_cast<char*>(memory),
                    std::size_t(buffer.getNumPixels()) * stage.getPixelProps().getNumBytes());
    delete[] memory;
    return out;
}

} // namespace

// State Plane zones to EPSG codes, rows of the table and its refusals; the
// names projinfo gives the codes name the same state and zone.
TEST(DOQImageTest, StatePlaneZonesGiveTheirEpsgCodes) {
    // Some zones stand under both datums because the answer depends on the pair: 407 gives 26747
    // under NAD27 (6267) but is refused under NAD83 (6269).
    const struct {
        int32_t zone, datum;
        ZVStatus status;
        uint16_t epsg;
        const char* projName;
    } cases[] = {
        {406, 6269, 0, 26946, "California zone 6"},
        {101, 6267, 0, 26729, "Alabama East"},
        // Michigan: not the base plus the zone (26798 is Missouri West).
        {2111, 6267, 0, 26811, "Michigan North"},
        {2111, 6269, 0, 26988, "Michigan North"},
        {2113, 6269, 0, 26990, "Michigan South"},
        {3104, 6269, 0, 32118, "New York Long Island"},
        {5010, 6269, 0, 26940, "Alaska zone 10"},
        {2501, 6269, 0, 0, nullptr}, // zone 0 only under NAD83
        {2500, 6269, 0, 32100, "Montana"},
        {407, 6269, 7151, 0, nullptr},
        {407, 6267, 0, 26747, "California zone VII"},
        {801, 6269, 7151, 0, nullptr},
        {1703, 6267, 7152, 0, nullptr},
        {2101, 6267, 7153, 0, nullptr},
        {2103, 6267, 7155, 0, nullptr},
        {5300, 6269, 7151, 0, nullptr},
        {406, 6326, 7150, 0, nullptr},
    };
    // The names are a second check against PROJ's own data. Without projinfo they are skipped and
    // the codes are still compared.
    const bool projinfo = zvTestHasProgram("projinfo");
    for (const auto& c : cases) {
        uint16_t epsg = 0;
        const ZVStatus status = spcsZoneToEpsg(c.zone, c.datum, &epsg);
        // A row with status 0 and code 0 also stands for a refusal: zone 2501 is written that way,
        // and 7151 is expected for it.
        const ZVStatus expected = c.epsg == 0 && c.status == 0 ? 7151 : c.status;
        EXPECT_EQ(status, expected) << c.zone;
        if (status == 7151) {
            // The message must name the refused zone. zvStatusMessage is given only the number, so
            // the zone has to come from what the refused call left behind, and the message is
            // asked for right after it.
            EXPECT_NE(std::string(zvStatusMessage(status)).find(std::to_string(c.zone)),
                      std::string::npos);
        }
        if (status != 0) {
            continue;
        }
        EXPECT_EQ(epsg, c.epsg) << c.zone;
        if (projinfo && c.projName != nullptr) {
            std::string out;
            zvTestRun("projinfo -q -o WKT2:2019 EPSG:" + std::to_string(epsg), &out);
            EXPECT_NE(out.find(c.projName), std::string::npos) << c.zone << "\n"
                                                               << out.substr(0, 120);
        }
    }
}

// Both header styles, grey and RGB: the whole raster (DOQNC) as stored, with
// the raster origin; cropped (DOQ) to the data area's box with 0 outside the
// quadrilateral, exactly where the mask has no run.
TEST(DOQImageTest, ReadsBothHeaderStylesWholeAndCropped) {
    ZVTestTempFolder folder;
    for (int32_t bands : {1, 3}) {
        const ZVTestDOQ doq = sampleDoq(bands);
        const std::string raster(doq.raster.begin(), doq.raster.end());
        for (bool keyword : {true, false}) {
            const std::string what =
                std::string(keyword ? "keyword" : "fixed") + " bands " + std::to_string(bands);
            const std::string path = folder.file(keyword ? "k.doq" : "f.doq");
            ZVTestTempFolder::writeFile(path, keyword ? zvTestDOQKeywordFile(doq)
                                                      : zvTestDOQFixedFile(doq));
            Opened whole = openDoq(path, false);
            ASSERT_EQ(whole.status, 0) << what;
            ASSERT_EQ(whole.reader->getWidth(), 1000u);
            // Compared as a bool because EXPECT_EQ would print both strings on failure, 90000
            // bytes each with three bands.
            EXPECT_TRUE(readBip(*whole.reader, ZVIScene(0, 0, 1000, 30, 1.0)) == raster) << what;
            const ZVIGeoCoord* g = whole.reader->getGeoCoord();
            // Coordinates are those of the first pixel's centre, half a pixel (1 m) in from the
            // raster's corner: 500000 + 1 and 4500000.25 - 1. Rows run south, hence the negative y
            // resolution.
            EXPECT_EQ(g->getX(), 500001.0) << what;
            EXPECT_EQ(g->getY(), 4499999.25) << what;
            EXPECT_EQ(g->getYRes(), -2.0);
            ASSERT_NE(g->getWKT(), nullptr);
            EXPECT_NE(std::string(g->getWKT()).find("UTM zone 15N"), std::string::npos);

            Opened cropped = openDoq(path, true);
            ASSERT_EQ(cropped.status, 0) << what;
            // The corners span columns 4 to 30 and rows 4 to 25, both ends included: 30 - 4 + 1 =
            // 27 and 25 - 4 + 1 = 22. The origin moves to the centre of raster pixel (4, 4), so x
            // is 500000 + 4 * 2 + 1 = 500009.
            ASSERT_EQ(cropped.reader->getWidth(), 27u) << what;
            ASSERT_EQ(cropped.reader->getHeight(), 22u) << what;
            EXPECT_EQ(cropped.reader->getGeoCoord()->getX(), 500009.0) << what;
            EXPECT_EQ(cropped.reader->getGeoCoord()->getY(), 4499991.25) << what;
            const ZVIScene scene(0, 0, 27, 22, 1.0);
            const std::string pixels = readBip(*cropped.reader, scene);
            ZVIMaskSource* source = cropped.reader->getMaskSource();
            ASSERT_NE(source, nullptr);
            ZVIMask mask;
            ASSERT_EQ(source->getMask(scene, &mask), 0);
            double area = 0;
            ASSERT_EQ(source->getArea(scene, &area), 0);
            // The turned quadrilateral leaves parts of the box's edges uncovered, so the area must
            // lie strictly between 475.2 and 594 pixels.
            EXPECT_GT(area, 27.0 * 22 * 0.8);
            EXPECT_LT(area, 27.0 * 22);
            for (int32_t r = 0; r < 22; ++r) {
                for (int32_t c = 0; c < 27; ++c) {
                    for (int32_t b = 0; b < bands; ++b) {
                        const uint8_t got = uint8_t(pixels[std::size_t((r * 27 + c) * bands + b)]);
                        // Cropped pixel (r, c) is raster pixel (r + 4, c + 4) in rows of 1000.
                        // With three bands the first cropped byte is raster byte (4 * 1000 + 4) *
                        // 3 = 12012.
                        const uint8_t stored =
                            doq.raster[std::size_t(((r + 4) * 1000 + c + 4) * bands + b)];
                        // As no stored byte is 0, this passes only if the zeroed pixels and the
                        // mask agree exactly; a run one column too long or too short fails.
                        ASSERT_EQ(got, mask.contains(r, c) ? stored : 0)
                            << what << " at " << c << "," << r;
                    }
                }
            }
        }
    }
}

// Header values that decide the coordinate system, and the refusals of the
// keyword and fixed-record headers.
TEST(DOQImageTest, HeaderValuesAndRefusals) {
    ZVTestTempFolder folder;
    auto keyword = [](const std::function<void(ZVTestDOQ&)>& change) {
        ZVTestDOQ doq = sampleDoq(1);
        change(doq);
        return zvTestDOQKeywordFile(doq);
    };
    auto without = [&](const char* line) {
        std::string file = keyword([](ZVTestDOQ&) {});
        // The line must occur in the sample's header: otherwise find gives npos and erase throws.
        const std::size_t at = file.find(line);
        const std::size_t end = file.find('\n', at) + 1;
        const std::size_t length = end - at;
        file.erase(at, length);
        // The end keyword has 15 characters, so + 16 steps over it and its newline. Putting back
        // as many spaces as were cut keeps the file's length, which the reader checks: the row one
        // byte longer is refused with 7130.
        file.insert(file.find("END_USGS_HEADER") + 16, std::string(length, ' '));
        return file;
    };
    // The last three values are compared only when the status is 0. The bad corners are just past
    // a limit that the sample sets: the SE northing 4500000 lies above the NE one at 4499992.25,
    // and x = 503000 lies beyond the right edge at 500000 + 1000 * 2 = 502000.
    const struct {
        const char* what;
        std::string file;
        ZVStatus status;
        uint16_t epsg, units;
        int32_t datum;
    } cases[] = {
        {"UTM NAD83", keyword([](ZVTestDOQ&) {}), 0, 26915, 9001, 6269},
        {"no system line: UTM", without("HORIZONTAL_COORDINATE_SYSTEM"), 0, 26915, 9001, 6269},
        {"no datum line: NAD83", without("HORIZONTAL_DATUM"), 0, 26915, 9001, 6269},
        {"NAD27", keyword([](ZVTestDOQ& d) { d.datumWord = "nad27"; }), 0, 26715, 9001, 6267},
        {"feet", keyword([](ZVTestDOQ& d) { d.unitsWord = "FEET"; }), 0, 26915, 9003, 6269},
        {"international feet", keyword([](ZVTestDOQ& d) { d.unitsWord = "INTERNATIONAL"; }), 0,
         26915, 9002, 6269},
        {"State Plane", keyword([](ZVTestDOQ& d) {
             // With system 2 the zone is a State Plane one, so 406 under NAD83 must give 26946,
             // the code the zone table gives for the same pair.
             d.system = 2;
             d.zone = 406;
         }),
         0, 26946, 9001, 6269},
        {"unknown units", keyword([](ZVTestDOQ& d) { d.unitsWord = "FURLONGS"; }), 7140, 0, 0, 0},
        {"unknown datum", keyword([](ZVTestDOQ& d) { d.datumWord = "OSGB36"; }), 7143, 0, 0, 0},
        {"one byte longer", keyword([](ZVTestDOQ&) {}) + "x", 7130, 0, 0, 0},
        {"SE north of NE", keyword([](ZVTestDOQ& d) { d.corners[2][1] = 4500000.0; }), 7134, 0, 0,
         0},
        {"corner outside the raster", keyword([](ZVTestDOQ& d) { d.corners[0][0] = 503000.0; }),
         7130, 0, 0, 0},
        {"UTM zone out of range", keyword([](ZVTestDOQ& d) { d.zone = 99; }), 7131, 0, 0, 0},
        {"no end line", keyword([](ZVTestDOQ&) {}).substr(0, 300), 7141, 0, 0, 0},
        {"long quadrangle name", keyword([](ZVTestDOQ& d) { d.quadName = std::string(39, 'q'); }),
         7142, 0, 0, 0},
        {"fixed record", zvTestDOQFixedFile(sampleDoq(3)), 0, 26915, 9001, 6269},
        {"fixed record, Puerto Rico",
         [] {
             // The keyword lambda writes only keyword files, so the fixed-record rows build their
             // own sample in a lambda called on the spot.
             ZVTestDOQ d = sampleDoq(1);
             d.datumCode = 5;
             return zvTestDOQFixedFile(d);
         }(),
         7138, 0, 0, 0},
        {"fixed record, feet",
         [] {
             ZVTestDOQ d = sampleDoq(1);
             d.unitsCode = 1;
             return zvTestDOQFixedFile(d);
         }(),
         0, 26915, 9003, 6269},
        {"fixed record cut short", zvTestDOQFixedFile(sampleDoq(1)).substr(0, 5000), 7130, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string path = folder.file("h.doq");
        ZVTestTempFolder::writeFile(path, c.file);
        Opened o = openDoq(path, true);
        EXPECT_EQ(o.status, c.status) << c.what;
        if (o.status != 0) {
            continue;
        }
        const auto* image = dynamic_cast<const DOQImage*>(o.reader->getImage());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getEpsg(), c.epsg) << c.what;
        EXPECT_EQ(image->getUnits(), c.units) << c.what;
        EXPECT_EQ(image->getDatum(), c.datum) << c.what;
    }
}

// The mask at magnification 0.5: each row's run is the full-resolution span
// of row 2i scaled by 0.5, left floored and right ceiled, within the scene.
TEST(DOQImageTest, MaskFollowsTheMagnification) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("m.doq");
    ZVTestTempFolder::writeFile(path, zvTestDOQKeywordFile(sampleDoq(1)));
    Opened o = openDoq(path, true);
    ASSERT_EQ(o.status, 0);
    // The reader's mask source is the DOQImage itself, which is how the test gets at getRowSpan to
    // work out the expected runs.
    auto* image = dynamic_cast<DOQImage*>(o.reader->getMaskSource());
    ASSERT_NE(image, nullptr);
    ZVIMask half;
    // Half of 27 x 22 is 13.5 x 11, and the scene takes the partial last column, hence 14 columns.
    ASSERT_EQ(image->getMask(ZVIScene(0, 0, 14, 11, 0.5), &half), 0);
    ASSERT_EQ(half.getNumRows(), 11u);
    for (int32_t i = 0; i < 11; ++i) {
        int32_t left = 0, right = 0;
        image->getRowSpan(2 * i, &left, &right);
        // Rounding outwards keeps a half-size pixel that is only partly covered: a span of 3 to 25
        // becomes 1.5 to 12.5 and then 1 to 13. Both ends belong to the run.
        const int32_t l = std::max(int32_t(std::floor(left * 0.5)), 0);
        const int32_t r = std::min(int32_t(std::ceil(right * 0.5)), 13);
        for (int32_t c = 0; c < 14; ++c) {
            EXPECT_EQ(half.contains(i, c), c >= l && c <= r) << i << "," << c;
        }
    }
    // Spans stay inside the data area and cover most of it away from the
    // tilted top and bottom edges.
    for (int32_t row = 2; row < 20; ++row) {
        // Leaves out two rows at each end of the 22. The ends are inclusive, so a difference above
        // 20 means at least 22 of the 27 columns.
        int32_t left = 0, right = 0;
        image->getRowSpan(row, &left, &right);
        EXPECT_GE(left, 0);
        EXPECT_LE(right, 26);
        EXPECT_GT(right - left, 20) << row;
    }
}
