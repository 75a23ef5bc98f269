// Segments without IGEOLO sit at their ILOC: made-up coordinates move to
// (ILOC column, -ILOC row); a world file's transform moves to the map
// position of the ILOC pixel, resolution and rotation kept; a segment with
// IGEOLO ignores its ILOC.
#include "common/ZVTestTempFolder.h"
#include "common/nitf/ZVTestNitfOpen.h"
#include "common/nitf/ZVTestNitfWriter.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIRef.h"
#include "nitf/NITFReaderManager.h"
#include "nitf/NitfImageReader.h"
#include "support/ZVFileSpec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

using namespace Zenvarlabs;

namespace {

// ILOC as the subheader spells it: row, then column, five digits each.
std::string iloc(uint32_t row, uint32_t col) {
    char text[16];
    std::snprintf(text, sizeof text, "%05u%05u", row, col);
    return text;
}

ZVTestNitfImage imageAt(uint32_t row, uint32_t col) {
    ZVTestNitfImage image;
    image.data = std::string(64, '\x11');
    image.overrides["ILOC"] = iloc(row, col);
    return image;
}

// The first segment's reader of the file, held with the file (written to
// disk when a path is given, so that a world file beside it is found).
struct Placed {
    std::unique_ptr<ZVTestNitfFile> file;
    ZVIRef<Nitf::ImageReader> reader;
};

Placed readerOf(const ZVTestNitfImage& image, const std::string& path = "") {
    ZVTestNitfWriter writer;
    writer.images.push_back(image);
    Placed placed;
    Nitf::ImageReader* made = nullptr;
    if (path.empty()) {
        placed.file = zvTestNitfOpen(writer.build());
        EXPECT_EQ(0, placed.file->status);
        EXPECT_EQ(0, placed.file->manager->createImageReader(&made, 1));
    } else {
        EXPECT_TRUE(writer.writeFile(path));
        ZVIRef<NITFReaderManager> manager(NITFReaderManager::create());
        EXPECT_EQ(0, manager->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kNative),
                                         ZVISideFileUse{}));
        EXPECT_EQ(0, manager->createImageReader(&made, 1));
    }
    placed.reader.reset(made);
    return placed;
}

} // namespace

TEST(NitfLocationTest, MadeUpCoordinatesMoveToTheLocation) {
    struct Case {
        uint32_t row, col;
        double x, y;
    };
    const Case cases[] = {{100, 200, 200.0, -100.0}, {0, 0, 0.0, 0.0}, {99999, 7, 7.0, -99999.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(iloc(c.row, c.col));
        const Placed placed = readerOf(imageAt(c.row, c.col));
        const ZVIRef<Nitf::ImageReader>& reader = placed.reader;
        ASSERT_TRUE(reader);
        const ZVIGeoCoord* geo = reader->getGeoCoord();
        ASSERT_NE(nullptr, geo);
        EXPECT_EQ(c.x, geo->getX());
        EXPECT_EQ(c.y, geo->getY());
        // Row 0 is 0, not -0 (printed "-0.000000").
        EXPECT_EQ(c.row == 0, !std::signbit(geo->getY()));
        EXPECT_EQ(1.0, geo->getXRes());
        EXPECT_EQ(-1.0, geo->getYRes());
        EXPECT_EQ(0.0, geo->getXRot());
        EXPECT_EQ(0.0, geo->getYRot());
        EXPECT_EQ(nullptr, geo->getWKT());
    }
}

// The world file's six numbers (A, D, B, E, C, F): the ILOC pixel (column c,
// row r) lies at (A c + B r + C, D c + E r + F).
TEST(NitfLocationTest, WorldFileTransformMovesToTheLocationPixel) {
    struct Case {
        const char* name;
        double a, d, b, e, c, f;
    };
    const Case cases[] = {
        {"north up", 2.0, 0.0, 0.0, -3.0, 1000.0, 5000.0},
        {"rotated", 2.0, 0.5, -0.25, -3.0, 1000.0, 5000.0},
    };
    ZVTestTempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("placed.ntf");
        {
            std::ofstream world(folder.file("placed.nfw"));
            world << c.a << "\n"
                  << c.d << "\n"
                  << c.b << "\n"
                  << c.e << "\n"
                  << c.c << "\n"
                  << c.f << "\n";
        }
        const Placed placed = readerOf(imageAt(100, 200), path);
        const ZVIRef<Nitf::ImageReader>& reader = placed.reader;
        ASSERT_TRUE(reader);
        const ZVIGeoCoord* geo = reader->getGeoCoord();
        ASSERT_NE(nullptr, geo);
        EXPECT_DOUBLE_EQ(c.a * 200 + c.b * 100 + c.c, geo->getX());
        EXPECT_DOUBLE_EQ(c.d * 200 + c.e * 100 + c.f, geo->getY());
        EXPECT_EQ(c.a, geo->getXRes());
        EXPECT_EQ(c.e, geo->getYRes());
        EXPECT_EQ(c.b, geo->getXRot());
        EXPECT_EQ(c.d, geo->getYRot());
        EXPECT_FALSE(reader->isGeoCoordGenerated());
    }
}

// IGEOLO places the image; its ILOC changes nothing.
TEST(NitfLocationTest, SegmentsWithCornersIgnoreTheLocation) {
    auto cornersAt = [](uint32_t row, uint32_t col) {
        ZVTestNitfImage image = imageAt(row, col);
        image.icords = 'D';
        image.igeolo = "+45.000-090.000+45.000-089.000+44.000-089.000+44.000-090.000";
        return image;
    };
    const Placed first = readerOf(cornersAt(0, 0));
    const Placed second = readerOf(cornersAt(100, 200));
    const ZVIRef<Nitf::ImageReader>& origin = first.reader;
    const ZVIRef<Nitf::ImageReader>& moved = second.reader;
    ASSERT_TRUE(origin && moved);
    ASSERT_NE(nullptr, origin->getGeoCoord());
    ASSERT_NE(nullptr, moved->getGeoCoord());
    EXPECT_TRUE(*origin->getGeoCoord() == *moved->getGeoCoord());
    EXPECT_GT(origin->getGeoCoord()->getY(), 43.9);
    EXPECT_LT(origin->getGeoCoord()->getX(), -89.0);
}
