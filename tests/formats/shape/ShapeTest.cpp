// The shape database and the shape image reader against OGR and GDAL:
// vector fixtures converted by ogr2ogr from GeoJSON (Shapefile, MapInfo,
// GML, KML), extents from ogrinfo, masks against gdal_rasterize (equal but
// on shape boundaries), outlines against gdal_rasterize of the same rings as
// lines, and the per-strip drawing (any strip split gives the same pixels,
// a scene far beyond memory reads strip by strip).
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIRef.h"
#include "formats/shape/ShapeImageReader.h"
#include "formats/shape/ZVIShapeDB.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

// A GeoJSON crs member that names UTM zone 33 north, so the coordinates are metres. Without it
// GeoJSON counts as WGS 84 longitude and latitude, for which values such as 900 are out of range.
constexpr const char* kUtm33 =
    "{\"type\":\"name\",\"properties\":{\"name\":\"urn:ogc:def:crs:EPSG::32633\"}}";

// Features 0-2 are polygons (0 with a hole, 2 a multi-polygon), 3 a line.
std::string featuresJson(bool withLine) {
    // The tests rely on these numbers. The polygons span x 100 to 750 and y 100 to 300, and their
    // areas are 40000 less a hole of 2500, then 10000, then two parts of 2500. The property n
    // equals the feature's index, so an attribute filter can select by it.
    std::string json = std::string("{\"type\":\"FeatureCollection\",\"crs\":") + kUtm33 +
                       ",\"features\":["
                       "{\"type\":\"Feature\",\"properties\":{\"n\":0},\"geometry\":{\"type\":"
                       "\"Polygon\",\"coordinates\":[[[100,100],[300,100],[300,300],[100,300],"
                       "[100,100]],[[150,150],[150,200],[200,200],[200,150],[150,150]]]}},"
                       "{\"type\":\"Feature\",\"properties\":{\"n\":1},\"geometry\":{\"type\":"
                       "\"Polygon\",\"coordinates\":[[[400,100],[500,100],[500,200],[400,200],"
                       "[400,100]]]}},"
                       "{\"type\":\"Feature\",\"properties\":{\"n\":2},\"geometry\":{\"type\":"
                       "\"MultiPolygon\",\"coordinates\":[[[[600,100],[650,100],[650,150],[600,"
                       "150],[600,100]]],[[[700,200],[750,200],[750,250],[700,250],[700,200]]]]}}";
    // The line stretches the extent to x 900 and y 450, which is the area that rasterize() covers.
    // Callers leave it out for a polygon Shapefile, since that format holds one geometry type per
    // file.
    if (withLine) {
        json += ",{\"type\":\"Feature\",\"properties\":{\"n\":3},\"geometry\":{\"type\":"
                "\"LineString\",\"coordinates\":[[100,400],[900,450]]}}";
    }
    return json + "]}";
}

// Each test gets a folder of its own, into which convert() writes vector files and rasterize() the
// reference image. The expected values come from the GDAL command-line tools, run as separate
// programs.
class ShapeFixture : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a machine without the tools
        // reports skipped tests rather than failed ones.
        for (const char* tool : {"ogr2ogr", "ogrinfo", "gdal_rasterize"}) {
            if (!zvTestHasProgram(tool)) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
    }
    // Writes the GeoJSON to name.geojson, has ogr2ogr turn it into the driver's format and returns
    // the new path. A failed conversion is recorded but the path is still returned, so the
    // caller's open fails next. One name can serve several drivers in a test because the extension
    // keeps the targets apart.
    std::string convert(const std::string& json, const char* driver, const std::string& name,
                        const std::string& options = "") {
        const std::string source = folder.file(name + ".geojson");
        ZVTestTempFolder::writeFile(source, json);
        // A driver other than the first three gets .kml, so a new format needs its own branch
        // here.
        const char* extension = std::string(driver) == "ESRI Shapefile" ? ".shp"
                                : std::string(driver) == "MapInfo File" ? ".tab"
                                : std::string(driver) == "GML"          ? ".gml"
                                                                        : ".kml";
        const std::string target = folder.file(name + extension);
        std::string output;
        // ogr2ogr takes the destination before the source. The options go in unquoted, so that one
        // string can carry several arguments; a caller quotes inside it where needed.
        EXPECT_EQ(zvTestRun("ogr2ogr -f " + zvTestQuote(driver) + " " + options + " " +
                                zvTestQuote(target) + " " + zvTestQuote(source),
                            &output),
                  0)
            << output;
        return target;
    }
    // gdal_rasterize over the grid of 1-unit pixels from (100, 450).
    std::vector<double> rasterize(const std::string& vector, const std::string& options) {
        // The output name is the same for each call, so the old file is removed first: a run that
        // fails then leaves no earlier raster to be read as its result.
        const std::string tif = folder.file("oracle.tif");
        std::remove(tif.c_str());
        std::string output;
        // The bounds are given as min x, min y, max x, max y. At 1 unit a pixel they make 900 -
        // 100 = 800 columns and 450 - 100 = 350 rows, the size read back below. Pixels that no
        // shape touches stay 0.
        EXPECT_EQ(zvTestRun("gdal_rasterize -q -burn 255 -ot Byte -te 100 100 900 450 -tr 1 1 " +
                                options + " " + zvTestQuote(vector) + " " + zvTestQuote(tif),
                            &output),
                  0)
            << output;
        std::vector<double> values;
        EXPECT_TRUE(zvTestGdalReadBand(tif, 1, 800, 350, &values));
        return values;
    }
    ZVTestTempFolder folder;
};

// The database is returned even when the open gives another status than expected, as the mismatch
// is only recorded. Tests of failing opens pass the status they want and can ignore the result.
ZVIRef<ZVIShapeDB> openShapes(const std::string& path, ZVStatus expected = 0) {
    ZVIRef<ZVIShapeDB> shapes(ZVIShapeDB::create());
    EXPECT_EQ(shapes->open(ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8), false), expected) << path;
    return shapes;
}

// Extent: (minx, miny) - (maxx, maxy) as ogrinfo prints it.
std::vector<double> ogrinfoExtent(const std::string& path) {
    std::string output;
    EXPECT_EQ(zvTestRun("ogrinfo -so -al " + zvTestQuote(path), &output), 0) << output;
    std::vector<double> extent(4, 0.0);
    // The search stops at the first match, so for a file of several layers this is the extent of
    // the first one listed.
    const auto at = output.find("Extent: (");
    EXPECT_NE(at, std::string::npos) << output;
    // Without an extent in the output the four zeros are returned and the expectation above has
    // already failed. sscanf starts at the match, because its format has to fit from the first
    // character.
    if (at != std::string::npos) {
        std::sscanf(output.c_str() + at, "Extent: (%lf, %lf) - (%lf, %lf)", &extent[0], &extent[1],
                    &extent[2], &extent[3]);
    }
    return extent;
}

// 255 where the mask covers, 0 elsewhere.
std::vector<double> maskPixels(const ZVIMask& mask, int32_t cols) {
    // The result is row by row, cols values to a row, the same layout as the band that rasterize()
    // returns. cols has to be greater than the last column of the mask's runs, since they index
    // the vector directly.
    std::vector<double> pixels(static_cast<std::size_t>(cols) * mask.getNumRows(), 0.0);
    for (uint32_t r = 0; r < mask.getNumRows(); ++r) {
        // A row may be null, which counts as a row without runs.
        const ZVIRunList* row = mask.getRow(r);
        for (uint32_t i = 0; row != nullptr && i < row->getCount(); ++i) {
            // Runs include both ends: first 2 and last 4 set columns 2, 3 and 4.
            for (int32_t c = row->getRuns()[i].first; c <= row->getRuns()[i].last; ++c) {
                pixels[static_cast<std::size_t>(r) * cols + c] = 255.0;
            }
        }
    }
    return pixels;
}

// The pixels where the two differ and the other image has no pixel of the
// same value within one pixel.
int farDifferences(const std::vector<double>& ours, const std::vector<double>& theirs, int cols,
                   int rows) {
    int far = 0;
    auto near = [&](const std::vector<double>& image, int x, int y, double value) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int xx = x + dx, yy = y + dy;
                // Neighbours beyond the image edge are skipped and never count as a match. Exact
                // comparison works because the images hold only whole values such as 0 and 255.
                if (xx >= 0 && yy >= 0 && xx < cols && yy < rows &&
                    image[static_cast<std::size_t>(yy) * cols + xx] == value) {
                    return true;
                }
            }
        }
        return false;
    };
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            const double a = ours[static_cast<std::size_t>(y) * cols + x];
            const double b = theirs[static_cast<std::size_t>(y) * cols + x];
            // Both directions are needed. Where a one-pixel line is absent from ours, a is 0 and
            // theirs has a 0 beside the line, so the first search succeeds; only the second, for
            // 255 in ours, reveals the loss. An edge moved by one pixel passes both searches and
            // is not counted.
            if (a != b && (!near(theirs, x, y, a) || !near(ours, x, y, b))) {
                ++far;
            }
        }
    }
    return far;
}

const ZVIGeoCoord& metreGrid() {
    // The origin is the centre of the upper left pixel, half a unit inside the corner (100, 450),
    // and y falls as rows increase. Pixels therefore coincide with those of rasterize(): ground
    // (x, y) lies in column floor(x) - 100 and row 449 - floor(y).
    static const ZVIGeoCoord grid(100.5, 449.5, 1, -1, 0, 0, nullptr);
    return grid;
}

TEST_F(ShapeFixture, EveryDriverOpensWithOgrinfosExtent) {
    for (const char* driver : {"ESRI Shapefile", "MapInfo File", "GML", "KML"}) {
        // These two formats get the polygons alone, hence 3 features; GML and KML also take the
        // line and have 4.
        const bool single =
            std::string(driver) == "ESRI Shapefile" || std::string(driver) == "MapInfo File";
        const std::string path = convert(featuresJson(!single), driver, "all");
        ZVIRef<ZVIShapeDB> shapes = openShapes(path);
        EXPECT_EQ(shapes->getLayerCount(), 1) << driver;
        EXPECT_EQ(shapes->getFeatureCount(), single ? 3 : 4) << driver;
        // The expected extent is asked of ogrinfo rather than written down because the KML
        // conversion turns the metres into degrees. ogrinfo prints six decimals, which sets the
        // tolerance of 1e-6.
        const std::vector<double> expected = ogrinfoExtent(path);
        const ZVIShapeExtent& extent = shapes->getExtent();
        EXPECT_NEAR(extent.minX, expected[0], 1e-6) << driver;
        EXPECT_NEAR(extent.minY, expected[1], 1e-6) << driver;
        EXPECT_NEAR(extent.maxX, expected[2], 1e-6) << driver;
        EXPECT_NEAR(extent.maxY, expected[3], 1e-6) << driver;
        EXPECT_STREQ(shapes->getSourceName(), path.c_str());
        // Layers count from 0, so with one layer index 1 is just past the end.
        EXPECT_EQ(shapes->setLayer(1, nullptr), ZVI_STS_Shape_InvalidLayer) << driver;
    }
}

TEST_F(ShapeFixture, MaskMatchesGdalRasterizeAndAreaIsExact) {
    const std::string shp = convert(featuresJson(false), "ESRI Shapefile", "polygons");
    ZVIRef<ZVIShapeDB> shapes = openShapes(shp);
    // The grid ties scene pixels to ground coordinates. It has to be the one rasterize() uses, or
    // the two images would be offset from each other.
    ASSERT_EQ(shapes->setGeoCoord(metreGrid()), 0);
    const ZVIScene scene(0, 0, 800, 350, 1.0);
    ZVIMask mask;
    ASSERT_EQ(shapes->getMask(scene, &mask), 0);
    const std::vector<double> oracle = rasterize(shp, "");
    EXPECT_EQ(farDifferences(maskPixels(mask, 800), oracle, 800, 350), 0);
    // Holes stay open: the hole's centre (175, 175) is not covered.
    EXPECT_FALSE(mask.contains(449 - 175, 175 - 100));
    // The arguments are row, then column. Ground (120, 120) is row 329, column 20, inside the
    // first polygon but outside its hole, so this shows that the open hole is not just an empty
    // mask.
    EXPECT_TRUE(mask.contains(449 - 120, 120 - 100));

    double area = 0.0;
    ASSERT_EQ(shapes->getArea(scene, &area), 0);
    // The sum is 52500. One pixel is one square unit here, so the tolerance leaves no room for
    // even a single pixel counted wrongly along an edge.
    EXPECT_NEAR(area, 40000 - 2500 + 10000 + 2 * 2500, 1e-6);

    // The same shapes with a line among them (GML): the line adds nothing.
    const std::string gml = convert(featuresJson(true), "GML", "mixed");
    ZVIRef<ZVIShapeDB> mixed = openShapes(gml);
    ASSERT_EQ(mixed->setGeoCoord(metreGrid()), 0);
    ZVIMask mixedMask;
    ASSERT_EQ(mixed->getMask(scene, &mixedMask), 0);
    // The comparison is exact, without the one-pixel allowance, since both masks come from the
    // same drawing code and the same polygons.
    EXPECT_EQ(maskPixels(mixedMask, 800), maskPixels(mask, 800));
}

TEST_F(ShapeFixture, FilterInvertAndScenesOutsideTheShapes) {
    const std::string shp = convert(featuresJson(false), "ESRI Shapefile", "polygons");
    ZVIRef<ZVIShapeDB> shapes = openShapes(shp);
    // The filter also narrows the extent: without feature 0, which starts at x 100 and reaches y
    // 300, it runs from 400 to 750 and from 100 to 250.
    ASSERT_EQ(shapes->setFeatureIds({1, 2}), 0);
    const ZVIShapeExtent& extent = shapes->getExtent();
    EXPECT_EQ(extent.minX, 400);
    EXPECT_EQ(extent.minY, 100);
    EXPECT_EQ(extent.maxX, 750);
    EXPECT_EQ(extent.maxY, 250);
    ASSERT_EQ(shapes->setGeoCoord(metreGrid()), 0);

    // Columns 0-99 of rows 0-99 are ground x 100-199, y 350-449: no shape.
    const ZVIScene outside(0, 0, 100, 100, 1.0);
    ZVIMask mask;
    ASSERT_EQ(shapes->getMask(outside, &mask), 0);
    EXPECT_EQ(mask.getArea(), 0.0);
    // The start value of -1 shows that the call really writes the 0 it reports for a scene without
    // shapes.
    double area = -1.0;
    ASSERT_EQ(shapes->getArea(outside, &area), 0);
    EXPECT_EQ(area, 0.0);
    // Finding no shape is a success with an empty scene, not an error, so callers have to look at
    // the width and height.
    ZVIScene bounding;
    ASSERT_EQ(shapes->getBoundingScene(outside, &bounding), 0);
    EXPECT_EQ(bounding.getWidth(), 0.0);
    EXPECT_EQ(bounding.getHeight(), 0.0);

    // Inverting works within the scene that is asked for: what no shape covers becomes covered. In
    // this empty corner each row turns into one run from 0 to 99, and the area into the whole
    // scene.
    shapes->setInvert(true);
    ASSERT_EQ(shapes->getMask(outside, &mask), 0);
    for (uint32_t r = 0; r < 100; ++r) {
        ASSERT_NE(mask.getRow(r), nullptr);
        ASSERT_EQ(mask.getRow(r)->getCount(), 1u);
        EXPECT_EQ(mask.getRow(r)->getRuns()[0].first, 0);
        EXPECT_EQ(mask.getRow(r)->getRuns()[0].last, 99);
    }
    ASSERT_EQ(shapes->getArea(outside, &area), 0);
    EXPECT_EQ(area, 100.0 * 100.0);
}

TEST_F(ShapeFixture, OpenFailuresKeepWhatWasOpen) {
    const std::string shp = convert(featuresJson(false), "ESRI Shapefile", "polygons");
    ZVIRef<ZVIShapeDB> shapes = openShapes(shp);
    const std::string text = folder.file("notes.txt");
    ZVTestTempFolder::writeFile(text, "no shapes here\n");
    // The failed open must leave the database as it was. Layer count, extent and source name below
    // still belong to the Shapefile.
    EXPECT_EQ(shapes->open(ZVFileSpec(text.c_str(), ZVFileSpec::kUTF8), false),
              ZVI_STS_Shape_CannotOpen);
    EXPECT_EQ(shapes->getLayerCount(), 1);
    EXPECT_EQ(shapes->getExtent().maxX, 650 + 100);
    EXPECT_STREQ(shapes->getSourceName(), shp.c_str());

    // Network and virtual names never reach OGR.
    for (const char* name :
         {"/vsicurl/http://127.0.0.1:9/a.shp", "http://127.0.0.1:9/a.kml", "GML:/tmp/a.gml"}) {
        // The three names stand for a virtual file system path, a plain URL and a driver prefix
        // before a local path. All of them give the same status, even though the last one needs no
        // network.
        EXPECT_EQ(shapes->open(ZVFileSpec(name, ZVFileSpec::kUTF8), false), 50311) << name;
    }
}

// A dataset the caller opened serves as the file would, without a source
// name. The database closes it whatever the outcome (the leak checker sees
// one left open); a null dataset keeps what was open.
TEST_F(ShapeFixture, ADatasetOpenedByTheCallerIsTakenOver) {
    const std::string shp = convert(featuresJson(false), "ESRI Shapefile", "polygons");
    ZVIRef<ZVIShapeDB> byName = openShapes(shp); // registers the drivers too
    // The reference database is inverted by its setter, while the other one below gets the same
    // setting through the second argument of openDataset.
    byName->setInvert(true);
    ASSERT_EQ(byName->setGeoCoord(metreGrid()), 0);
    const ZVIScene scene(0, 0, 800, 350, 1.0);
    ZVIMask expected;
    ASSERT_EQ(byName->getMask(scene, &expected), 0);

    ZVIRef<ZVIShapeDB> shapes = openShapes(shp);
    // A null dataset is refused before anything is replaced, so source name and feature count stay
    // those of the file.
    ASSERT_EQ(shapes->openDataset(nullptr, false), ZVI_STS_Shape_CannotOpen);
    EXPECT_STREQ(shapes->getSourceName(), shp.c_str());
    EXPECT_EQ(shapes->getFeatureCount(), 3);

    auto* dataset = GDALDataset::FromHandle(
        GDALOpenEx(shp.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    ASSERT_NE(dataset, nullptr);
    // From here on the dataset belongs to the database, so the test never closes it, not even when
    // the next openDataset call replaces it.
    ASSERT_EQ(shapes->openDataset(dataset, true), 0);
    EXPECT_EQ(shapes->getSourceName(), nullptr);
    EXPECT_TRUE(shapes->getInvert());
    EXPECT_EQ(shapes->getLayerCount(), 1);
    EXPECT_EQ(shapes->getFeatureCount(), 3);
    EXPECT_EQ(shapes->getExtent().minX, byName->getExtent().minX);
    EXPECT_EQ(shapes->getExtent().maxY, byName->getExtent().maxY);
    // A freshly opened database supplies the file's own coordinate system, because byName had its
    // own replaced by metreGrid(). For the same reason this comparison comes before setGeoCoord on
    // shapes.
    EXPECT_STREQ(shapes->getGeoCoord().getWKT(), openShapes(shp)->getGeoCoord().getWKT());
    ASSERT_EQ(shapes->setGeoCoord(metreGrid()), 0);
    ZVIMask mask;
    ASSERT_EQ(shapes->getMask(scene, &mask), 0);
    EXPECT_EQ(maskPixels(mask, 800), maskPixels(expected, 800));

    // A vector dataset without a layer.
    RegisterOGRMEM();
    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("Memory");
    ASSERT_NE(memory, nullptr);
    // A dataset created with no size and no bands starts without layers.
    GDALDataset* empty = memory->Create("", 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(empty, nullptr);
    // In contrast to a null dataset, this one replaces what was open before it is found to have no
    // layer, so the layer count drops to 0.
    EXPECT_EQ(shapes->openDataset(empty, false), ZVI_STS_Shape_InvalidLayer);
    EXPECT_EQ(shapes->getLayerCount(), 0);
}

// A GML file naming a WFS schema on a server: OGR would fetch it. Nothing
// may connect to the local listener.
TEST_F(ShapeFixture, AGmlSchemaLocationIsNotFetched) {
    ZVTestLocalListener listener;
    // Without a working listener, zero connections would prove nothing.
    ASSERT_TRUE(listener.isListening());
    const std::string gml = folder.file("wfs.gml");
    // The schemaLocation attribute pairs a namespace with the place of its schema, here a
    // DescribeFeatureType request to the listener's port. The ampersands are escaped because the
    // text is XML.
    ZVTestTempFolder::writeFile(
        gml, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<wfs:FeatureCollection "
             "xmlns:wfs=\"http://www.opengis.net/wfs\" xmlns:gml=\"http://www.opengis.net/gml\" "
             "xmlns:ns=\"http://example.com/ns\" "
             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
             "xsi:schemaLocation=\"http://example.com/ns http://127.0.0.1:" +
                 std::to_string(listener.port()) +
                 "/wfs?SERVICE=WFS&amp;VERSION=1.0.0&amp;REQUEST=DescribeFeatureType&amp;"
                 "TYPENAME=ns:a\">\n<gml:featureMember><ns:a fid=\"a.1\"><ns:geom><gml:Point>"
                 "<gml:coordinates>1,2</gml:coordinates></gml:Point></ns:geom></ns:a>"
                 "</gml:featureMember>\n</wfs:FeatureCollection>\n");
    ZVIRef<ZVIShapeDB> shapes = openShapes(gml);
    // The feature is still found, so the file is read without its schema rather than refused. The
    // connections are counted last, after both the open and the feature count had the chance to
    // cause one.
    EXPECT_EQ(shapes->getFeatureCount(), 1);
    EXPECT_EQ(listener.connections(), 0);
}

TEST_F(ShapeFixture, AnEmptyLayerIsAnErrorNotANaNGrid) {
    // The property n runs from 0 to 2, so the filter matches nothing and ogr2ogr writes a layer
    // without features, which has no extent to build a grid from.
    const std::string empty =
        convert(featuresJson(false), "ESRI Shapefile", "empty", "-where \"n > 10\"");
    // Only the status matters here; the helper compares it and the returned database is dropped.
    openShapes(empty, ZVI_STS_Shape_LayerError);
    ZVIRef<ShapeImageReader> reader(ShapeImageReader::create());
    EXPECT_EQ(reader->initialize(ZVFileSpec(empty.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}),
              ZVI_STS_Shape_LayerError);
}

TEST_F(ShapeFixture, ASinglePointIsAOnePixelImage) {
    // A single point has an extent of zero width and height, the smallest input that still has a
    // position.
    const std::string json = std::string("{\"type\":\"FeatureCollection\",\"crs\":") + kUtm33 +
                             ",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
                             "\"geometry\":{\"type\":\"Point\",\"coordinates\":[500,200]}}]}";
    const std::string shp = convert(json, "ESRI Shapefile", "point");
    ZVIRef<ShapeImageReader> reader(ShapeImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(shp.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}),
              0);
    EXPECT_EQ(reader->getWidth(), 1u);
    EXPECT_EQ(reader->getHeight(), 1u);
    ZVISceneBuffer buffer;
    ASSERT_EQ(buffer.init(reader->getPixelProps(), 1, 1, nullptr), 0);
    ASSERT_EQ(
        zvTestReadStrips(*reader, reader->getPixelProps(), ZVIScene(0, 0, 1, 1, 1.0), &buffer), 0);
    // The pixel is drawn with 255 in the first band although no line style was set.
    EXPECT_EQ(zvTestBufferBand(buffer, 0), std::vector<double>{255.0});
}

TEST_F(ShapeFixture, ImageGridIsOneMetreAPixel) {
    const std::string shp = convert(featuresJson(false), "ESRI Shapefile", "polygons");
    ZVIRef<ShapeImageReader> reader(ShapeImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(shp.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}),
              0);
    // 650 x 200 metres of extent.
    EXPECT_EQ(reader->getWidth(), 651u);
    EXPECT_EQ(reader->getHeight(), 201u);
    EXPECT_DOUBLE_EQ(reader->getGeoCoord()->getXRes(), 1.0);
    EXPECT_DOUBLE_EQ(reader->getGeoCoord()->getYRes(), -1.0);
    EXPECT_EQ(reader->getPixelProps().getColorSpace(), ZVI_COLORSPACE_RGB);
    ASSERT_NE(reader->getNoDataPixel(), nullptr);
    EXPECT_EQ(reader->getNoDataPixel()->getSampleUInt32(0), 0u);
    EXPECT_TRUE(reader->supportsFeature(1));

    // 0.01 x 0.01 degree: 1113.19 metres, 1114 x 1114 pixels.
    const std::string degrees =
        "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
        "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[10,45],[10.01,45],[10.01,45.01],"
        "[10,45.01],[10,45]]]}}]}";
    const std::string kml = convert(degrees, "KML", "degrees");
    ZVIRef<ShapeImageReader> geographic(ShapeImageReader::create());
    ASSERT_EQ(geographic->initialize(ZVFileSpec(kml.c_str(), ZVFileSpec::kUTF8),
                                     ZVISideFileUse{.worldFile = false}),
              0);
    // 0.01 degree is taken as 1113.19 metres, its length on the equator, and the partial metre
    // still gets a pixel. Width and height agree although the square lies at latitude 45, so the
    // grid does not allow for the shorter degrees of longitude there.
    EXPECT_EQ(geographic->getWidth(), 1114u);
    EXPECT_EQ(geographic->getHeight(), 1114u);
    // The resolution stays in the file's unit: about 0.00000898 degrees a pixel, not 1 metre.
    EXPECT_NEAR(geographic->getGeoCoord()->getXRes(), 0.01 / 1113.1949, 1e-10);
}

// Reads the scene with the given strip height into one buffer.
std::vector<double> readBand(ShapeImageReader& reader, const ZVIScene& scene, uint32_t strip,
                             uint16_t band) {
    // The buffer holds the whole scene, and the strips are gathered in it, so results for
    // different strip heights can be compared directly.
    ZVISceneBuffer buffer;
    EXPECT_EQ(buffer.init(reader.getPixelProps(), static_cast<uint32_t>(scene.getNumCols()),
                          static_cast<uint32_t>(scene.getNumRows()), nullptr),
              0);
    // Set before the read starts, since it decides how the scene is split. The callers share one
    // reader over several calls, so each call sets its own height.
    EXPECT_EQ(reader.setStripHeight(strip), 0);
    EXPECT_EQ(zvTestReadStrips(reader, reader.getPixelProps(), scene, &buffer), 0);
    return zvTestBufferBand(buffer, band);
}

TEST_F(ShapeFixture, OutlinesMatchGdalRasterizeOfTheRingsAsLines) {
    const std::string shp = convert(featuresJson(true), "GML", "outlines");
    // The geometry option turns polygons into their rings as lines. That also gives polygons and
    // line a common type, which lets one Shapefile hold them all.
    const std::string lines =
        convert(featuresJson(true), "ESRI Shapefile", "lines", "-nlt MULTILINESTRING");
    ZVIRef<ShapeImageReader> reader(ShapeImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(shp.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}),
              0);
    // 801 columns come from x 100 to 900 with both ends. The scene below leaves out the last
    // column and row to match the 800 x 350 pixels of rasterize().
    ASSERT_EQ(reader->getWidth(), 801u);
    // Columns and rows of the reader's grid: x 100 at column 0, y 450 at row 0.
    const ZVIScene scene(0, 0, 800, 350, 1.0);
    const std::vector<double> ours = readBand(*reader, scene, 64, 0);
    EXPECT_EQ(farDifferences(ours, rasterize(lines, ""), 800, 350), 0);
}

TEST_F(ShapeFixture, EveryStripSplitDrawsTheSamePixels) {
    const std::string gml = convert(featuresJson(true), "GML", "styles");
    ZVIRef<ShapeImageReader> reader(ShapeImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(gml.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}),
              0);
    // The first scene is the whole image. The second starts away from the origin and is reduced to
    // 0.3, so that offsets and scaling are also split into strips.
    const ZVIScene scenes[] = {ZVIScene(0, 0, 801, 351, 1.0), ZVIScene(37, 11, 200, 90, 0.3)};
    for (int32_t style : {0, 2, 5}) {
        // The three colour values differ, so band 1 must hold 128; a mix-up of bands would show in
        // the count below.
        reader->setLineStyle(style, 255, 128, 7);
        for (const ZVIScene& scene : scenes) {
            // A strip as high as the scene gives the reference, drawn in one piece.
            const std::vector<double> whole =
                readBand(*reader, scene, static_cast<uint32_t>(scene.getNumRows()), 1);
            // The heights include single rows and ones that leave a shorter last strip: 351 rows
            // are 50 strips of 7 and one row more. A dash pattern that restarted at a strip's top
            // would differ from the reference.
            for (uint32_t strip : {1u, 7u, 64u}) {
                EXPECT_EQ(readBand(*reader, scene, strip, 1), whole)
                    << "style " << style << " strip " << strip;
            }
            // Guards against two blank images being equal to each other.
            EXPECT_NE(std::count(whole.begin(), whole.end(), 128.0), 0);
        }
    }
    // Wider pens cover more, dashes less.
    const ZVIScene scene = scenes[0];
    reader->setLineStyle(0, 255, 255, 255);
    const auto solid = readBand(*reader, scene, 64, 0);
    reader->setLineStyle(2, 255, 255, 255);
    const auto wide = readBand(*reader, scene, 64, 0);
    reader->setLineStyle(5, 255, 255, 255);
    const auto dashed = readBand(*reader, scene, 64, 0);
    const auto lit = [](const std::vector<double>& v) {
        return std::count(v.begin(), v.end(), 255.0);
    };
    // The limits are loose, as exact counts depend on the drawing: style 2 must light more than
    // three times the pixels of style 0, and style 5 fewer than style 0 but over a third of them,
    // so the dashes have not vanished.
    EXPECT_GT(lit(wide), 3 * lit(solid));
    EXPECT_LT(lit(dashed), lit(solid));
    EXPECT_GT(lit(dashed), lit(solid) / 3);
}

TEST_F(ShapeFixture, AHugeSceneReadsStripByStrip) {
    const std::string shp = convert(featuresJson(false), "ESRI Shapefile", "polygons");
    ZVIRef<ShapeImageReader> reader(ShapeImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(shp.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}),
              0);
    // 65536 x 25000 at magnification 128 would be 6.5 GB as one bitmap.
    const ZVIScene scene(0, 0, 65536, 25000, 128.0);
    ASSERT_EQ(reader->setStripHeight(16), 0);
    ASSERT_EQ(reader->beginRead(reader->getPixelProps(), scene), 0);
    ZVISceneBuffer buffer;
    // One buffer of 16 rows, about a million pixels, is used again for each strip, so the test
    // itself never holds the scene.
    ASSERT_EQ(buffer.init(reader->getPixelProps(), 65536, 16, nullptr), 0);
    // Three of the 1563 strips are enough to show the reading works. The read is then ended early,
    // which has to succeed as well.
    for (int32_t i = 0; i < 3; ++i) {
        ZVIScene strip;
        // The stage says which part of the scene strip i covers, and that scene is what readStrip
        // expects.
        ASSERT_EQ(reader->getStripScene(&strip, i), 0);
        ASSERT_EQ(reader->readStrip(buffer, strip), 0);
    }
    EXPECT_EQ(reader->endRead(), 0);
}

} // namespace
} // namespace Zenvarlabs
