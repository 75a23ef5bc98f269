// The GDAL-backed readers against GDAL itself: fixtures written by
// gdal_translate at test time, pixels compared with GDAL's reading of the
// same file (also at magnification 0.5), georeferencing with the file's
// geotransform, the colour-space and palette rules, statistics and no-data,
// and the refusal of names and file contents that would reach the network.
#include "formats/gdal/GDALImageReader.h"
#include "common/ZVTestGdalPixels.h"
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIRef.h"
#include "geo/ZVGdalEnvironment.h"

#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using ReaderFactory = std::function<GDALImageReader*()>;

// The folder is a member and gtest builds a new fixture object for each test, so the fixed file
// names used below cannot collide between tests. Tests that never call gdal_translate use plain
// TEST, so they still run where the program is not installed.
class GdalFixture : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a machine without the tool reports
        // skipped tests instead of a failure at the first translate().
        if (!zvTestHasProgram("gdal_translate")) {
            GTEST_SKIP() << "gdal_translate is not installed";
        }
    }
    // gdal_translate with the arguments; fails the test on a non-zero exit.
    void translate(const std::string& arguments) {
        std::string output;
        // ASSERT returns from this helper only. The calling test goes on, and its next step,
        // usually initialize() on the file that was to be written, then fails as well. The
        // program's output is attached so that the first failure shows the cause.
        ASSERT_EQ(zvTestRun("gdal_translate -q " + arguments, &output), 0) << output;
    }
    // Each call in a test names the same source.tif, so a caller must have finished with one
    // pattern before asking for the next. The tests that loop do this by translating it at once to
    // a file with a name of its own. EXPECT is used because ASSERT needs a void function and this
    // one returns the path.
    std::string source(int width, int height, int bands, const char* type = "Byte") {
        const std::string path = folder.file("source.tif");
        EXPECT_TRUE(zvTestMakePatternGeoTiff(path, width, height, bands, type));
        return path;
    }
    // Protected, so a free helper such as palettePng cannot reach it through the fixture and gets
    // it as an argument of its own.
    ZVTestTempFolder folder;
};

// Reads the whole image at the magnification into one buffer.
void readAll(GDALImageReader& reader, double magnification, ZVISceneBuffer* buffer) {
    int32_t width = 0;
    int32_t height = 0;
    // The size comes from the reader, since a reduced image may be rounded. The scene and the
    // buffer both use it, so they cover exactly the same pixels. A failed ASSERT leaves only this
    // helper, and the caller then compares a buffer that was not filled.
    ASSERT_EQ(reader.getDimensionsAtMagnification(magnification, &width, &height), 0);
    const ZVIScene scene(0, 0, width, height, magnification);
    ASSERT_EQ(buffer->init(reader.getPixelProps(), static_cast<uint32_t>(width),
                           static_cast<uint32_t>(height), nullptr),
              0);
    ASSERT_EQ(zvTestReadStrips(reader, reader.getPixelProps(), scene, buffer), 0);
}

// One row of the format table: how to write the file with gdal_translate and what the reader must
// then report. The bands and type describe the source pattern, and the same band count is expected
// back from the reader.
struct FormatCase {
    const char* name;
    ReaderFactory create;
    const char* translateOptions;
    const char* extension;
    int bands;
    const char* type;
    // Kept as a plain integer, so the test casts the reader's enumeration value before comparing.
    int32_t colorSpace;
    // False means that generated coordinates are expected even where the file or a file beside it
    // carries a transform.
    bool georeferenced;
};

class GdalFormats : public GdalFixture, public testing::WithParamInterface<FormatCase> {};

// Writes the pattern in the format of the row, opens it with that row's reader, then checks size
// and colour space, every band at two magnifications, and at last the georeferencing. GDAL reads
// the translated file and not source.tif, so whatever the format itself changes affects both sides
// alike.
TEST_P(GdalFormats, DecodesPixelEqualToGdalWithItsGeoreferencing) {
    const FormatCase& c = GetParam();
    const std::string file = folder.file(std::string("image.") + c.extension);
    translate(std::string(c.translateOptions) + " " +
              zvTestQuote(source(200, 130, c.bands, c.type)) + " " + zvTestQuote(file));
    ZVIRef<GDALImageReader> reader(c.create());
    ASSERT_TRUE(reader);
    // With the world file switched off, a grid can only come from what GDAL reports for the
    // dataset. The last argument asks for palettes to be expanded, which the palette tests below
    // switch on and off.
    ASSERT_EQ(reader->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}, true),
              0)
        << zvStatusMessage(1);
    EXPECT_EQ(reader->getWidth(), 200u);
    EXPECT_EQ(reader->getHeight(), 130u);
    EXPECT_EQ(static_cast<int32_t>(reader->getPixelProps().getColorSpace()), c.colorSpace);
    // Fatal, because the loop below takes bands 0 to c.bands - 1 out of the buffer.
    ASSERT_EQ(reader->getPixelProps().getNumBands(), c.bands);

    // Both sides are even, so 0.5 gives exactly 100 x 65 and no rounding is involved. Odd sizes
    // are left to the reduced-scale tests.
    for (double magnification : {1.0, 0.5}) {
        ZVISceneBuffer buffer;
        readAll(*reader, magnification, &buffer);
        for (int b = 1; b <= c.bands; ++b) {
            std::vector<double> expected;
            // GDAL counts bands from 1 and the buffer from 0, hence b here and b - 1 below. GDAL
            // is asked for the band at the buffer's own size, so at 0.5 it does the reduction
            // itself.
            ASSERT_TRUE(zvTestGdalReadBand(file, b, static_cast<int>(buffer.getNumCols()),
                                           static_cast<int>(buffer.getNumRows()), &expected));
            EXPECT_EQ(zvTestBufferBand(buffer, static_cast<uint16_t>(b - 1)), expected)
                << "band " << b << " at magnification " << magnification;
        }
    }

    const ZVIGeoCoord* geo = reader->getGeoCoord();
    ASSERT_NE(geo, nullptr);
    double gt[6] = {};
    // The flag is tested first, so for a row without georeferencing GDAL is not asked. A
    // georeferenced row for which GDAL reports no transform also ends in the branch for generated
    // coordinates.
    if (c.georeferenced && zvTestGdalGeoTransform(file, gt)) {
        EXPECT_FALSE(reader->isGeoCoordGenerated());
        // GDAL's origin is the outer corner of the first pixel and the reader's is its centre, so
        // half a pixel is added; gt[5] is negative for a north-up image, which moves y down. The
        // rotation terms are left out, so this form holds for unrotated grids only.
        EXPECT_DOUBLE_EQ(geo->getX(), gt[0] + gt[1] / 2);
        EXPECT_DOUBLE_EQ(geo->getY(), gt[3] + gt[5] / 2);
        EXPECT_DOUBLE_EQ(geo->getXRes(), gt[1]);
        EXPECT_DOUBLE_EQ(geo->getYRes(), gt[5]);
        ASSERT_NE(geo->getWKT(), nullptr);
    } else {
        EXPECT_TRUE(reader->isGeoCoordGenerated());
    }
}

// The extension has no dot, as the test appends it to "image.". Each lambda casts to the common
// base so that readers of different classes fit one factory type.
const FormatCase kFormats[] = {
    // Three bands of undefined interpretation are RGB in Imagine and PCIDSK.
    {"Imagine", [] { return static_cast<GDALImageReader*>(IMGImageReader::create()); }, "-of HFA",
     "img", 3, "Byte", 0x0301, true},
    {"Imagine16", [] { return static_cast<GDALImageReader*>(IMGImageReader::create()); }, "-of HFA",
     "img", 1, "UInt16", 0xFF01, true},
    {"Pcidsk", [] { return static_cast<GDALImageReader*>(PCIDSKImageReader::create()); },
     "-of PCIDSK", "pix", 3, "Byte", 0x0301, true},
    // One band of undefined interpretation is grey in PCIDSK.
    {"PcidskGrey", [] { return static_cast<GDALImageReader*>(PCIDSKImageReader::create()); },
     "-of PCIDSK", "pix", 1, "Int16", 0x0101, true},
    // A NITF frame (the CADRG kind).
    {"NitfFrame", [] { return static_cast<GDALImageReader*>(CADRGImageReader::create()); },
     "-of NITF", "ntf", 1, "Byte", 0x0101, true},
    {"Png", [] { return static_cast<GDALImageReader*>(PNGImageReader::create()); }, "-of PNG",
     "png", 3, "Byte", 0x0301, true},
    // BMP never takes the dataset's transform: coordinates are generated.
    {"Bmp", [] { return static_cast<GDALImageReader*>(BMPImageReader::create()); },
     "-of BMP -co WORLDFILE=YES", "bmp", 1, "Byte", 0x0101, false},
};

INSTANTIATE_TEST_SUITE_P(Formats, GdalFormats, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the table and hold only characters gtest accepts there, without
                             // spaces or hyphens.
                             return std::string(info.param.name);
                         });

TEST_F(GdalFixture, DtedElevationsAndTheirGeographicGrid) {
    const std::string base = folder.file("dem.tif");
    std::string output;
    // The corners are set half a cell outside the whole degrees, so that the cell centres fall on
    // them: 121 cells over 1.008334 degrees are 1/120 degree each, which puts the first centre at
    // 9.995833 + 0.004167 = 10 and the last at 11. DTED stores points on such a grid, one on each
    // edge of the cell.
    ASSERT_EQ(zvTestRun("gdal_create -q -of GTiff -outsize 121 121 -bands 1 -ot Int16 -burn -37 "
                        "-a_srs EPSG:4326 -a_ullr 9.995833 46.004167 11.004167 44.995833 " +
                            zvTestQuote(base),
                        &output),
              0)
        << output;
    const std::string file = folder.file("dem.dt0");
    translate("-of DTED " + zvTestQuote(base) + " " + zvTestQuote(file));
    ZVIRef<DTEDImageReader> reader(DTEDImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}, true),
              0);
    // Elevations may lie below zero, so the type has to be signed; the fill value of -37 would not
    // survive an unsigned one.
    EXPECT_EQ(reader->getPixelProps().getDataType(), ZVI_DATATYPE_SINT16);
    ZVISceneBuffer buffer;
    readAll(*reader, 1.0, &buffer);
    std::vector<double> expected;
    ASSERT_TRUE(zvTestGdalReadBand(file, 1, 121, 121, &expected));
    EXPECT_EQ(zvTestBufferBand(buffer, 0), expected);
    // Checks the oracle itself: equal buffers alone would also pass if the conversion had replaced
    // the value that was burnt in.
    EXPECT_EQ(expected.front(), -37.0);
    double gt[6] = {};
    ASSERT_TRUE(zvTestGdalGeoTransform(file, gt));
    EXPECT_DOUBLE_EQ(reader->getGeoCoord()->getX(), gt[0] + gt[1] / 2);
}

// GDAL's transform names the outer corner of the first pixel; the centre of
// that pixel lies half a pixel along the row and along the column from it,
// rotation included (here from the PNG's .aux.xml, read by GDAL).
TEST_F(GdalFixture, RotatedGridGivesTheCentreOfTheFirstPixel) {
    const std::string rotated = folder.file("rotated.tif");
    // In GDAL's order: x origin, x step per column, x step per row, y origin, y step per column, y
    // step per row. The four steps all differ in value or sign, so a swap of any two would show.
    const double gt[6] = {101985, 300, 20, 2826915, 15, -300};
    ASSERT_TRUE(zvTestMakePatternTiff(rotated, 40, 30, 1, "Byte", gt, 32618));
    const std::string png = folder.file("rotated.png");
    translate("-of PNG " + zvTestQuote(rotated) + " " + zvTestQuote(png));
    ZVIRef<GDALImageReader> reader(PNGImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(png.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}, true),
              0);
    const ZVIGeoCoord* geo = reader->getGeoCoord();
    ASSERT_NE(geo, nullptr);
    // x = 101985 + 300 / 2 + 20 / 2 = 102145 and y = 2826915 + 15 / 2 - 300 / 2 = 2826772.5. The
    // WKT is taken from the result itself, so the comparison covers the numbers and not the
    // coordinate system.
    EXPECT_EQ(ZVIGeoCoord(102145, 2826772.5, 300, -300, 20, 15, geo->getWKT()), *geo);
}

// A world file the reader is told to ignore is not read by GDAL either,
// while GDAL's own .aux.xml still places the PNG; with the world file
// allowed, the world file wins.
TEST_F(GdalFixture, IgnoredWorldFileLeavesGdalsAuxXmlGrid) {
    const std::string png = folder.file("placed.png");
    translate("-of PNG " + zvTestQuote(source(40, 30, 1)) + " " + zvTestQuote(png));
    // The lines of a world file are x size, two rotations, y size, then x and y of the centre of
    // the first pixel. Its grid differs from the .aux.xml grid in every non-zero number, so the
    // result shows which file was used.
    ZVTestTempFolder::writeFile(folder.file("placed.pgw"), "2\n0\n0\n-2\n1000\n2000\n");
    // Written after the translation, so that it replaces any .aux.xml gdal_translate left beside
    // the PNG when it carried over the source's grid.
    ZVTestTempFolder::writeFile(png + ".aux.xml",
                                "<PAMDataset>\n  <GeoTransform>5000, 5, 0, 9000, 0, -5"
                                "</GeoTransform>\n</PAMDataset>\n");
    // Both files stay in place for both rounds and only the flag changes, so the flag alone
    // accounts for the different grids.
    for (const bool useWorldFile : {false, true}) {
        ZVIRef<GDALImageReader> reader(PNGImageReader::create());
        ASSERT_EQ(reader->initialize(ZVFileSpec(png.c_str(), ZVFileSpec::kUTF8),
                                     ZVISideFileUse{.worldFile = useWorldFile}),
                  0);
        const ZVIGeoCoord* geo = reader->getGeoCoord();
        ASSERT_NE(geo, nullptr);
        // A world file already names the centre, so 1000 and 2000 pass through unchanged. The
        // GeoTransform names the corner and is moved by half a pixel: 5000 + 5 / 2 = 5002.5 and
        // 9000 - 5 / 2 = 8997.5.
        const ZVIGeoCoord expected = useWorldFile
                                         ? ZVIGeoCoord(1000, 2000, 2, -2, 0, 0, geo->getWKT())
                                         : ZVIGeoCoord(5002.5, 8997.5, 5, -5, 0, 0, geo->getWKT());
        EXPECT_EQ(*geo, expected) << useWorldFile << ": " << geo->getX() << ", " << geo->getY();
    }
}

// A VRT colour table turned into a paletted PNG; the oracle is GDAL's own
// expansion to RGBA.
std::string palettePng(GdalFixture& fixture, ZVTestTempFolder& folder, bool identity,
                       int width = 40, int height = 30) {
    // The VRT below names this file relative to itself, so the name here and the one in its
    // SourceFilename must agree and both files must lie in the same folder.
    const std::string base = folder.file("indices.tif");
    EXPECT_TRUE(zvTestMakePatternGeoTiff(base, width, height, 1, "Byte"));
    std::string entries;
    for (int i = 0; i < 256; ++i) {
        // The three formulas differ, so swapped components cannot go unnoticed: index 2 becomes
        // (6, 253, 14) and index 200 becomes (88, 55, 120). With identity set, index i becomes (i,
        // i, i), which is the grey level i.
        const int r = identity ? i : (i * 3) % 256;
        const int g = identity ? i : 255 - i;
        const int b = identity ? i : (i * 7) % 256;
        entries += "<Entry c1=\"" + std::to_string(r) + "\" c2=\"" + std::to_string(g) +
                   "\" c3=\"" + std::to_string(b) + "\" c4=\"255\"/>";
    }
    const std::string vrt = folder.file("palette.vrt");
    ZVTestTempFolder::writeFile(
        vrt, "<VRTDataset rasterXSize=\"" + std::to_string(width) + "\" rasterYSize=\"" +
                 std::to_string(height) +
                 "\"><VRTRasterBand dataType=\"Byte\" "
                 "band=\"1\"><ColorInterp>Palette</ColorInterp><ColorTable>" +
                 entries +
                 "</ColorTable><SimpleSource><SourceFilename relativeToVRT=\"1\">indices.tif"
                 "</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand>"
                 "</VRTDataset>");
    // Named by the kind of palette, so that both kinds can stand in one folder.
    const std::string png = folder.file(identity ? "grey.png" : "palette.png");
    std::string output;
    // Runs the program directly, since the fixture's translate() is protected and out of reach of
    // a free function. A failure is recorded and the path is still returned.
    EXPECT_EQ(zvTestRun("gdal_translate -q -of PNG " + zvTestQuote(vrt) + " " + zvTestQuote(png),
                        &output),
              0)
        << output;
    (void)fixture;
    return png;
}

TEST_F(GdalFixture, PalettePngExpandsToRgbaThroughItsTable) {
    const std::string png = palettePng(*this, folder, false);
    const std::string rgba = folder.file("rgba.tif");
    // The oracle is made from the PNG and not from the VRT, so it goes through the colour table
    // that was really stored in the PNG.
    translate("-expand rgba " + zvTestQuote(png) + " " + zvTestQuote(rgba));

    ZVIRef<PNGImageReader> reader(PNGImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(png.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}, true),
              0);
    EXPECT_EQ(reader->getPixelProps().getColorSpace(), ZVI_COLORSPACE_RGB_ALPHA);
    EXPECT_EQ(reader->getPixelProps().getNumBands(), 4);
    // The table stays available although the bands already hold the colours, so a caller can still
    // get at the original palette.
    EXPECT_NE(reader->getPixelLookupTable(), nullptr);
    EXPECT_TRUE(reader->getExpandPalette());
    ZVISceneBuffer buffer;
    readAll(*reader, 1.0, &buffer);
    for (int b = 1; b <= 4; ++b) {
        std::vector<double> expected;
        ASSERT_TRUE(zvTestGdalReadBand(rgba, b, 40, 30, &expected));
        EXPECT_EQ(zvTestBufferBand(buffer, static_cast<uint16_t>(b - 1)), expected) << b;
    }

    // Without expansion: one grey band of the indices, the table attached.
    ZVIRef<PNGImageReader> indices(PNGImageReader::create());
    // The last argument is the only difference from the first reader: the same file now keeps its
    // single band.
    ASSERT_EQ(indices->initialize(ZVFileSpec(png.c_str(), ZVFileSpec::kUTF8),
                                  ZVISideFileUse{.worldFile = false}, false),
              0);
    EXPECT_EQ(indices->getPixelProps().getColorSpace(), ZVI_COLORSPACE_GRAY);
    EXPECT_EQ(indices->getPixelProps().getNumBands(), 1);
    EXPECT_NE(indices->getPixelLookupTable(), nullptr);
    ZVISceneBuffer grey;
    readAll(*indices, 1.0, &grey);
    std::vector<double> expected;
    // Read from the PNG itself, where GDAL's band 1 holds the indices and not the colours.
    ASSERT_TRUE(zvTestGdalReadBand(png, 1, 40, 30, &expected));
    EXPECT_EQ(zvTestBufferBand(grey, 0), expected);
}

// When every index equals its own grey level, a lookup would only repeat the band. The reader
// therefore gives one grey band although expansion was asked for, reports expansion as off, and
// still hands out the table.
TEST_F(GdalFixture, AnIdentityPaletteIsDeliveredAsGrey) {
    const std::string png = palettePng(*this, folder, true);
    ZVIRef<PNGImageReader> reader(PNGImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(png.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}, true),
              0);
    EXPECT_EQ(reader->getPixelProps().getColorSpace(), ZVI_COLORSPACE_GRAY);
    EXPECT_EQ(reader->getPixelProps().getNumBands(), 1);
    EXPECT_FALSE(reader->getExpandPalette());
    EXPECT_NE(reader->getPixelLookupTable(), nullptr);
}

// At magnification m = 2^-s every pixel p of the reduced image is the raster
// pixel floor((p + 0.5) / m), the raster's last one where that lies past its
// edge (odd sizes), so windows and strips of any height give the same pixels
// as the whole image. The oracle is the file at full size, read by GDAL; a
// file with overviews, which GDAL reads instead, is held to the whole image
// read in one strip.
struct ReducedCase {
    const char* name;
    // The sizes decide which edge cases a row reaches. A side that is not a multiple of 8 leaves a
    // partly covered last pixel at one of the scales.
    int width;
    int height;
    // The gdal_translate options of an RGB file; null for a paletted PNG
    // expanded through its table.
    const char* translate;
    // Used only where translate is set, as palettePng names its own file.
    const char* extension;
    ReaderFactory create;
    // Adds reduced levels to the file, which also changes what the windows are compared with.
    bool overviews = false;
};

// The fixture supplies the folder and the tools, and the parameter supplies the size, the format
// and the reader.
class GdalReducedScales : public GdalFixture, public testing::WithParamInterface<ReducedCase> {};

// The buffer's band against the rectangle of the reduced image that starts at
// (col, row); the first few differences are named.
void expectRectangle(const ZVISceneBuffer& buffer, uint16_t band,
                     const std::vector<double>& reduced, int reducedWidth, int col, int row,
                     const std::string& what) {
    // Values come row by row. In a buffer 9 columns wide, i = 20 is column 2 of row 2, so it is
    // compared with (col + 2, row + 2) of the reduced image.
    const std::vector<double> actual = zvTestBufferBand(buffer, band);
    const int cols = static_cast<int>(buffer.getNumCols());
    int differences = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const int c = col + static_cast<int>(i) % cols;
        const int r = row + static_cast<int>(i) / cols;
        // Widened before the multiplication, so that the index is computed in size_t and not in
        // int.
        const double expected = reduced[static_cast<std::size_t>(r) * reducedWidth + c];
        // The order of the two conditions matters: the counter advances for each differing pixel,
        // but only the first three are printed. A wholly wrong window thus gives a short log, and
        // the check after the loop still reports the full number.
        if (actual[i] != expected && ++differences <= 3) {
            ADD_FAILURE() << what << ", band " << band << ": pixel (" << c << ", " << r << ") is "
                          << actual[i] << " instead of " << expected;
        }
    }
    EXPECT_EQ(differences, 0) << what << ", band " << band;
}

// Works out the reduced image from the full-size pixels at each of four scales, then reads nine
// windows of it in four strip heights with one reader. Any dependence of a pixel on where its
// window or strip starts shows as a difference from that single reference.
TEST_P(GdalReducedScales, WindowsAndStripsEqualTheWholeImage) {
    const ReducedCase& c = GetParam();
    std::string file;
    std::string oracle; // the same pixels, at full size, for GDAL to read
    if (c.translate == nullptr) {
        // GDAL reads the indices of a paletted PNG while the reader delivers four bands, so the
        // expanded copy serves as the oracle for this case.
        file = palettePng(*this, folder, false, c.width, c.height);
        oracle = folder.file("rgba.tif");
        translate("-expand rgba " + zvTestQuote(file) + " " + zvTestQuote(oracle));
    } else {
        file = folder.file(std::string("image.") + c.extension);
        translate(std::string(c.translate) + " " + zvTestQuote(source(c.width, c.height, 3)) + " " +
                  zvTestQuote(file));
        oracle = file;
    }
    // Done before the reader opens the file, so that it finds the levels there. The factors 2, 4
    // and 8 match scales 1 to 3 below. Averaged levels hold values that picking single pixels from
    // the full raster would not give.
    if (c.overviews) {
        std::string output;
        ASSERT_EQ(zvTestRun("gdaladdo -q -r average " + zvTestQuote(file) + " 2 4 8", &output), 0)
            << output;
    }
    ZVIRef<GDALImageReader> reader(c.create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}, true),
              0)
        << zvStatusMessage(1);
    const ZVIPixel& props = reader->getPixelProps();
    // One full-size band per entry, read once and used for every scale. Reading at full size also
    // keeps GDAL from using the overviews.
    std::vector<std::vector<double>> full(props.getNumBands());
    for (uint16_t b = 0; b < props.getNumBands(); ++b) {
        ASSERT_TRUE(zvTestGdalReadBand(oracle, b + 1, c.width, c.height, &full[b]));
    }
    // The loop goes down to scale 3, which is 1 / 8 = 0.125. A reader that stopped earlier would
    // fail here with a clear cause.
    ASSERT_LE(reader->getMinMagnification(), 0.125);

    for (int scale = 0; scale <= 3; ++scale) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const int step = 1 << scale;
        const double m = 1.0 / step;
        int32_t w = 0;
        int32_t h = 0;
        ASSERT_EQ(reader->getDimensionsAtMagnification(m, &w, &h), 0);
        // Sizes round up, so a partly covered last column still counts: 391 columns at step 4 give
        // (391 + 3) / 4 = 98, although 391 / 4 is 97.75.
        ASSERT_EQ(w, (c.width + step - 1) / step);
        ASSERT_EQ(h, (c.height + step - 1) / step);
        std::vector<std::vector<double>> reduced(props.getNumBands());
        for (uint16_t b = 0; b < props.getNumBands(); ++b) {
            for (int r = 0; r < h; ++r) {
                // With 283 rows at step 2 there are 142 reduced rows. Row 141 would take 141 * 2 +
                // 1 = 283, one past the end, so it falls back to 282. At scale 0 the offset step /
                // 2 is 0 and each row stands for itself.
                const int y = std::min(r * step + step / 2, c.height - 1);
                for (int col = 0; col < w; ++col) {
                    const int x = std::min(col * step + step / 2, c.width - 1);
                    reduced[b].push_back(full[b][static_cast<std::size_t>(y) * c.width + x]);
                }
            }
        }
        // The formula cannot predict pixels taken from averaged levels. The reader's own image,
        // read in one strip of the full height, replaces the computed one, so for this case the
        // test shows that windows and strips agree with each other, not that they agree with GDAL.
        if (c.overviews) {
            ASSERT_EQ(reader->setStripHeight(static_cast<uint32_t>(h)), 0);
            ZVISceneBuffer whole(props, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                 nullptr);
            ASSERT_EQ(zvTestReadStrips(*reader, props, ZVIScene(0, 0, w, h, m), &whole), 0);
            for (uint16_t b = 0; b < props.getNumBands(); ++b) {
                reduced[b] = zvTestBufferBand(whole, b);
            }
        }
        struct Window {
            const char* name;
            int col, row, cols, rows;
        };
        // The edge windows reach the clamped last row and column, alone and together. The fixed 9
        // x 7 and 11 x 9 windows need a reduced image at least that large; the smallest here, at
        // scale 3, is 49 columns wide or 33 rows high.
        const Window windows[] = {
            {"whole", 0, 0, w, h},
            {"upper left", 0, 0, 9, 7},
            {"right edge", w - 9, 3, 9, 7},
            {"bottom edge", 4, h - 7, 9, 7},
            {"lower right", w - 9, h - 7, 9, 7},
            {"last column", w - 1, 0, 1, h},
            {"last row", 0, h - 1, w, 1},
            {"last pixel", w - 1, h - 1, 1, 1},
            {"middle", w / 2 - 5, h / 2 - 4, 11, 9},
        };
        for (const Window& window : windows) {
            // One row per strip gives the most seams. Six does not divide the 7-row windows and
            // leaves a last strip of one row. 64 splits the tall windows at the larger scales, and
            // 4096 is above every height used, so it gives a single strip.
            for (const uint32_t stripHeight : {1u, 6u, 64u, 4096u}) {
                const std::string what = std::string(window.name) + " in strips of " +
                                         std::to_string(stripHeight) + " rows";
                // The same reader serves all windows and strip heights, so anything it kept from
                // the previous read would show up in the next one.
                ASSERT_EQ(reader->setStripHeight(stripHeight), 0);
                const ZVIScene scene(window.col, window.row, window.cols, window.rows, m);
                // Just as large as the window, so buffer pixel (0, 0) is reduced pixel
                // (window.col, window.row).
                ZVISceneBuffer buffer(props, static_cast<uint32_t>(window.cols),
                                      static_cast<uint32_t>(window.rows), nullptr);
                ASSERT_EQ(zvTestReadStrips(*reader, props, scene, &buffer), 0) << what;
                for (uint16_t b = 0; b < props.getNumBands(); ++b) {
                    expectRectangle(buffer, b, reduced[b], w, window.col, window.row, what);
                }
            }
        }
    }
}

// The rows cover odd and even sides in each combination. In PngEven both 392 and 288 are multiples
// of 8, so no pixel is clamped at any scale. A null in place of the options selects the paletted
// PNG.
const ReducedCase kReducedCases[] = {
    {"PngOdd", 391, 283, "-of PNG", "png",
     [] { return static_cast<GDALImageReader*>(PNGImageReader::create()); }},
    {"PngEven", 392, 288, "-of PNG", "png",
     [] { return static_cast<GDALImageReader*>(PNGImageReader::create()); }},
    {"PngOddWidth", 389, 290, "-of PNG", "png",
     [] { return static_cast<GDALImageReader*>(PNGImageReader::create()); }},
    {"PngOddHeight", 400, 259, "-of PNG", "png",
     [] { return static_cast<GDALImageReader*>(PNGImageReader::create()); }},
    {"PalettePngOdd", 393, 261, nullptr, "png",
     [] { return static_cast<GDALImageReader*>(PNGImageReader::create()); }},
    {"ImagineOdd", 397, 275, "-of HFA", "img",
     [] { return static_cast<GDALImageReader*>(IMGImageReader::create()); }},
    {"ImagineOddWithOverviews", 397, 275, "-of HFA", "img",
     [] { return static_cast<GDALImageReader*>(IMGImageReader::create()); }, true},
};

INSTANTIATE_TEST_SUITE_P(Sizes, GdalReducedScales, testing::ValuesIn(kReducedCases),
                         [](const testing::TestParamInfo<ReducedCase>& info) {
                             // Stands at the end of the test's name, so each row needs a name of
                             // its own made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST(GdalLookupTable, BuildsBandPlanarTablesByInterpretation) {
    GDALColorTableH rgb = GDALCreateColorTable(GPI_RGB);
    // The alpha values 255, 128 and 0 differ so that their place in the result can be seen. The
    // 300 exceeds what a byte can hold, and GDAL's entries can carry it because their components
    // are short integers.
    const GDALColorEntry entries[3] = {{10, 20, 30, 255}, {40, 50, 60, 128}, {300, 0, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        GDALSetColorEntry(rgb, i, &entries[i]);
    }
    std::unique_ptr<ZVIPixelLookupTable> table;
    // Starts as the opposite of the expected result, so the check also shows that the call writes
    // the flag.
    bool identity = true;
    ASSERT_EQ(makeLookupTable(rgb, &table, &identity), 0);
    EXPECT_FALSE(identity);
    EXPECT_EQ(table->getColorSpace(), ZVI_COLORSPACE_RGB_ALPHA);
    // A component of 300 needs 16-bit entries.
    EXPECT_EQ(table->getDataType(), ZVI_DATATYPE_UINT16);
    // Fatal, because the 12 values read next are 3 entries times 4 components, and a smaller table
    // would be read past its end.
    ASSERT_EQ(table->getNumEntries(), 3u);
    const auto* data = reinterpret_cast<const uint16_t*>(table->getTableData());
    const std::vector<uint16_t> planar(data, data + 12);
    // All first components come first, then all second ones, and so on: 10, 40, 300 are the reds
    // of entries 0, 1 and 2, followed by the greens 20, 50, 0.
    EXPECT_EQ(planar, (std::vector<uint16_t>{10, 40, 300, 20, 50, 0, 30, 60, 0, 255, 128, 0}));
    GDALDestroyColorTable(rgb);

    // The kind of the table decides here, not its entries: the same first entry was accepted as
    // RGB above.
    GDALColorTableH hls = GDALCreateColorTable(GPI_HLS);
    GDALSetColorEntry(hls, 0, &entries[0]);
    EXPECT_EQ(makeLookupTable(hls, &table, &identity), ZVI_STS_GdalRead_UnsupportedColorSpace);
    GDALDestroyColorTable(hls);
}

TEST_F(GdalFixture, ImagineStatisticsNoDataAndDynamicRange) {
    const std::string file = folder.file("stats.img");
    // One call stores both things the reader has to find: -stats computes and writes the
    // statistics, and -a_nodata declares 7.
    translate("-of HFA -stats -a_nodata 7 " + zvTestQuote(source(50, 40, 1)) + " " +
              zvTestQuote(file));
    ZVIRef<IMGImageReader> reader(IMGImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}, true),
              0);
    ASSERT_NE(reader->getNoDataPixel(), nullptr);
    EXPECT_EQ(reader->getNoDataPixel()->getSampleUInt32(0), 7u);
    ASSERT_NE(reader->getMinDynamicRange(), nullptr);
    ASSERT_NE(reader->getMaxDynamicRange(), nullptr);

    // GDAL is opened separately from the reader, so the expected values come from the file and not
    // from the reader's own state.
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(file.c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    // The returned text belongs to the open dataset, so it is turned into a number before
    // GDALClose. CPLAtof always takes the point as the decimal sign, whatever the locale, which
    // matches how GDAL writes the value.
    const double mean = CPLAtof(GDALGetMetadataItem(band, "STATISTICS_MEAN", nullptr));
    const double stddev = CPLAtof(GDALGetMetadataItem(band, "STATISTICS_STDDEV", nullptr));
    int known = 0;
    const double maximum = GDALGetRasterMaximum(band, &known);
    GDALClose(dataset);
    EXPECT_EQ(reader->getMaxDynamicRange()->getSampleUInt32(0), static_cast<uint32_t>(maximum));

    // Field 412 has to return the mean and field 415 the standard deviation, both equal to what
    // GDAL gives for band 1.
    ZVIMetadataAccessor metadata(reader->getMetadata());
    double value = 0.0;
    ASSERT_EQ(metadata.getFloat64(412, &value), 0);
    EXPECT_DOUBLE_EQ(value, mean);
    ASSERT_EQ(metadata.getFloat64(415, &value), 0);
    EXPECT_DOUBLE_EQ(value, stddev);
}

TEST_F(GdalFixture, ColourInterpretationsWithAlpha) {
    struct Case {
        int bands;
        const char* interpretation;
        int32_t colorSpace;
    };
    // The expected values are those of plain grey (0x0101) and RGB (0x0301) in kFormats with
    // 0x10000 added, so the alpha band must change the colour space and not only the band count.
    const Case cases[] = {{2, "gray,alpha", 0x10101}, {4, "red,green,blue,alpha", 0x10301}};
    for (const Case& c : cases) {
        // The band count in the name keeps the two PNGs apart, while source() uses the same path
        // in both rounds.
        const std::string png = folder.file("alpha" + std::to_string(c.bands) + ".png");
        translate("-of PNG -colorinterp " + std::string(c.interpretation) + " " +
                  zvTestQuote(source(20, 10, c.bands)) + " " + zvTestQuote(png));
        ZVIRef<PNGImageReader> reader(PNGImageReader::create());
        ASSERT_EQ(reader->initialize(ZVFileSpec(png.c_str(), ZVFileSpec::kUTF8),
                                     ZVISideFileUse{.worldFile = false}, true),
                  0);
        EXPECT_EQ(static_cast<int32_t>(reader->getPixelProps().getColorSpace()), c.colorSpace)
            << c.interpretation;
    }
}

TEST_F(GdalFixture, UnsupportedDataTypesAreRefused) {
    // Imagine files can store both types, so translate() succeeds and the refusal has to come from
    // the reader. The status is checked exactly, so a failure to open the file would not pass for
    // it.
    for (const char* type : {"Float64", "Int32"}) {
        const std::string file = folder.file(std::string("wide_") + type + ".img");
        translate("-of HFA " + zvTestQuote(source(10, 10, 1, type)) + " " + zvTestQuote(file));
        ZVIRef<IMGImageReader> reader(IMGImageReader::create());
        EXPECT_EQ(reader->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8),
                                     ZVISideFileUse{.worldFile = false}, true),
                  ZVI_STS_GdalRead_UnsupportedDataType);
    }
}

TEST_F(GdalFixture, MagnificationRangeFollowsTheSmallerSide) {
    const std::string file = folder.file("wide.pix");
    translate("-of PCIDSK " + zvTestQuote(source(1000, 300, 1)) + " " + zvTestQuote(file));
    ZVIRef<PCIDSKImageReader> reader(PCIDSKImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}, true),
              0);
    // 300 -> 150 -> 75 -> 38.
    EXPECT_DOUBLE_EQ(reader->getMinMagnification(), 0.125);
    EXPECT_DOUBLE_EQ(reader->getMaxMagnification(), 1.0);
}

TEST_F(GdalFixture, DimapDocumentBesideItsGeoTiff) {
    // The document below refers to this file by the name source.tif and repeats its size of 30 x
    // 20 and its single band, so a change here has to be made there too.
    const std::string tif = source(30, 20, 1);
    const std::string dim = folder.file("scene.dim");
    ZVTestTempFolder::writeFile(
        dim, "<?xml version=\"1.0\"?>\n<Dimap_Document>\n<Metadata_Id><METADATA_FORMAT "
             "version=\"1.1\">DIMAP</METADATA_FORMAT></Metadata_Id>\n<Raster_Dimensions>"
             "<NCOLS>30</NCOLS><NROWS>20</NROWS><NBANDS>1</NBANDS></Raster_Dimensions>\n"
             "<Data_Access><DATA_FILE_FORMAT>GEOTIFF</DATA_FILE_FORMAT><Data_File>"
             "<DATA_FILE_PATH href=\"source.tif\"/></Data_File></Data_Access>\n"
             "<Image_Interpretation><Spectral_Band_Info><BAND_INDEX>1</BAND_INDEX>"
             "<BAND_DESCRIPTION>PAN</BAND_DESCRIPTION></Spectral_Band_Info>"
             "</Image_Interpretation>\n</Dimap_Document>\n");
    ZVIRef<DimapImageReader> reader(DimapImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(dim.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}, true),
              0)
        << zvStatusMessage(1);
    ZVISceneBuffer buffer;
    readAll(*reader, 1.0, &buffer);
    std::vector<double> expected;
    // The expected pixels come straight from the TIFF, which shows that the document led the
    // reader to that file.
    ASSERT_TRUE(zvTestGdalReadBand(tif, 1, 30, 20, &expected));
    EXPECT_EQ(zvTestBufferBand(buffer, 0), expected);
}

TEST(GdalNames, RefusesNamesGdalWouldNotReadAsPlainFiles) {
    ZVTestTempFolder folder;
    const std::string existing = folder.file("a.img");
    // Several names below embed this path. As the file does exist, those names are refused for
    // their form and not because something is missing.
    ZVTestTempFolder::writeFile(existing, "not an image");
    // The list mixes GDAL's virtual file systems, URLs, names with a driver prefix, a dataset
    // given as XML text, a folder and a file that does not exist. All of them must end with the
    // same status.
    const std::string names[] = {
        "/vsicurl/http://127.0.0.1:9/a.img",
        "/vsimem/a.img",
        "/vsizip/" + existing + "/a.img",
        "http://127.0.0.1:9/a.img",
        "ftp://127.0.0.1:9/a.img",
        "HFA:" + existing,
        "NITF_TOC_ENTRY:CADRG_ONC_1,000,000_2_0:" + existing,
        "<VRTDataset rasterXSize=\"1\" rasterYSize=\"1\"></VRTDataset>",
        folder.path(),
        folder.file("missing.img"),
        "",
    };
    for (const std::string& name : names) {
        ZVIRef<IMGImageReader> reader(IMGImageReader::create());
        EXPECT_EQ(reader->initialize(ZVFileSpec(name.c_str(), ZVFileSpec::kUTF8),
                                     ZVISideFileUse{.worldFile = false}, true),
                  ZVI_STS_GdalRead_RefusedName)
            << name;
    }
    // A plain file that is not an image gets as far as GDAL.
    ZVIRef<IMGImageReader> reader(IMGImageReader::create());
    // The other status shows that the name passed the check and that opening the file failed
    // afterwards. Without this case, a reader that refused every name would also pass the loop
    // above.
    EXPECT_EQ(reader->initialize(ZVFileSpec(existing.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}, true),
              ZVI_STS_Image_CannotOpenFile);
}

TEST(GdalNames, EcwIsNotAvailableInThisBuild) {
    ZVTestTempFolder folder;
    // The file is there and has a plain name, so the missing format is the only thing left to
    // report.
    const std::string file = folder.file("a.ecw");
    ZVTestTempFolder::writeFile(file, "ecw");
    ZVIRef<ECWImageReader> reader(ECWImageReader::create());
    EXPECT_EQ(reader->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}, true),
              ZVI_STS_GdalRead_NotAvailable);
    EXPECT_STREQ(zvStatusMessage(ZVI_STS_GdalRead_NotAvailable),
                 "format not available in this build: ECW [50340]");
}

// Names inside files: a DIMAP document and a VRT naming a network source.
// Nothing may connect to the local listener.
TEST_F(GdalFixture, FileContentsNeverReachTheNetwork) {
    ZVTestLocalListener listener;
    // Without a working listener, the count of zero at the end would prove nothing.
    ASSERT_TRUE(listener.isListening());
    // The prefix makes GDAL fetch the rest of the name over HTTP, and the port leads to the
    // listener above, so an attempt is counted here and does not leave the machine.
    const std::string url =
        "/vsicurl/http://127.0.0.1:" + std::to_string(listener.port()) + "/remote.tif";

    const std::string dim = folder.file("remote.dim");
    ZVTestTempFolder::writeFile(
        dim, "<?xml version=\"1.0\"?>\n<Dimap_Document>\n<Raster_Dimensions><NCOLS>30</NCOLS>"
             "<NROWS>20</NROWS><NBANDS>1</NBANDS></Raster_Dimensions>\n<Data_Access>"
             "<DATA_FILE_FORMAT>GEOTIFF</DATA_FILE_FORMAT><Data_File><DATA_FILE_PATH href=\"" +
                 url + "\"/></Data_File></Data_Access>\n</Dimap_Document>\n");
    ZVIRef<DimapImageReader> dimap(DimapImageReader::create());
    // A failed initialize alone is not enough, as it could also fail after connecting. That is why
    // the connections are counted at the end.
    EXPECT_NE(dimap->initialize(ZVFileSpec(dim.c_str(), ZVFileSpec::kUTF8),
                                ZVISideFileUse{.worldFile = false}, true),
              0);

    // The name of this file is a plain one and passes the check on names; only its content points
    // to the network. With relativeToVRT set to 0 the source name is taken as written.
    const std::string vrt = folder.file("remote.vrt");
    ZVTestTempFolder::writeFile(
        vrt, "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\"><VRTRasterBand dataType=\"Byte\" "
             "band=\"1\"><SimpleSource><SourceFilename relativeToVRT=\"0\">" +
                 url +
                 "</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand>"
                 "</VRTDataset>");
    ZVIRef<CADRGImageReader> cadrg(CADRGImageReader::create());
    EXPECT_NE(cadrg->initialize(ZVFileSpec(vrt.c_str(), ZVFileSpec::kUTF8),
                                ZVISideFileUse{.worldFile = false}, true),
              0);

    // Whatever else in the process opens a network name after the readers
    // set GDAL up: the network file systems find nothing.
    GDALAllRegister();
    // Has to come after the readers, since it relies on the settings they made for the whole
    // process. Opened directly, the name does not go through a reader's own check.
    GDALDatasetH direct = GDALOpen(url.c_str(), GA_ReadOnly);
    EXPECT_EQ(direct, nullptr);
    if (direct != nullptr) {
        GDALClose(direct);
    }
    // Checked last, so that it covers the DIMAP document, the VRT and the direct open together.
    EXPECT_EQ(listener.connections(), 0);
}

// Two rounds of setting and restoring: the first starts from whatever value the process has, the
// second from a known one.
TEST(GdalNetworkOption, RestoringPutsBackThePreviousValue) {
    zvKeepGdalOffNetwork();
    EXPECT_STREQ(CPLGetConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", nullptr),
                 kZVGdalNoNetworkExtensions);
    zvRestoreGdalNetworkOptions();
    // The earlier value is not known here, since the option may come from the environment or be
    // unset. What must not come back is the blocking value itself, as would happen if it had been
    // saved as the previous one.
    const char* restored = CPLGetConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", nullptr);
    EXPECT_TRUE(restored == nullptr || std::string(restored) != kZVGdalNoNetworkExtensions);
    // A known value shows that the earlier setting is saved anew in each round and not just once
    // per process.
    CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", ".mine");
    zvKeepGdalOffNetwork();
    zvRestoreGdalNetworkOptions();
    EXPECT_STREQ(CPLGetConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", nullptr), ".mine");
    // Removes the test's own value first, so that the last call does not save ".mine" as the one
    // to restore, and then leaves the network blocked for tests that run later in the same
    // process.
    CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", nullptr);
    zvKeepGdalOffNetwork();
}

// A no-data value a file declares reaches the reader as the band's type holds
// it: a float band's whatever it is (a value far outside 0 .. 1, the largest
// negative float many files use, NaN), an integer band's within its limits.
// A value an integer band cannot hold leaves the image without one, never
// with 0. A band that declares none takes the first band's that does.
struct DeclaredNoDataCase {
    // Also the test's name and the text printed for the row.
    const char* name;
    ReaderFactory create;
    const char* driver;
    const char* extension;
    const char* type;
    int bands;
    // Written through the driver for every band.
    std::optional<double> noData;
    // Or an .aux.xml beside the file with these NoDataValue texts per band
    // (empty: none for that band).
    std::vector<const char*> auxNoData;
    // The reader's no-data pixel, per band; empty: none.
    std::vector<double> expected;
};

// gtest finds this function by the type of its argument and uses it to print the parameter.
// Without it, the raw bytes of the struct would be printed.
void PrintTo(const DeclaredNoDataCase& c, std::ostream* out) {
    *out << c.name;
}

class GdalDeclaredNoData : public GdalFixture,
                           public testing::WithParamInterface<DeclaredNoDataCase> {};

std::string auxXmlOfNoData(const std::vector<const char*>& values) {
    std::string text = "<PAMDataset>\n";
    for (std::size_t b = 0; b < values.size(); ++b) {
        // An empty text leaves the band out altogether, which is how a band without a value is
        // written: {"", "5", "9"} gives elements for bands 2 and 3 only. The first character is
        // read here, so an entry must not be null.
        if (values[b][0] != '\0') {
            text += "  <PAMRasterBand band=\"" + std::to_string(b + 1) + "\">\n    <NoDataValue>" +
                    values[b] + "</NoDataValue>\n  </PAMRasterBand>\n";
        }
    }
    return text + "</PAMDataset>\n";
}

TEST_P(GdalDeclaredNoData, KeepsTheValueAsTheBandHoldsIt) {
    const DeclaredNoDataCase& c = GetParam();
    const std::string file = folder.file(std::string("declared.") + c.extension);
    // An empty c.noData makes a raster that declares nothing, and the side file below then
    // supplies the value.
    ASSERT_TRUE(zvTestMakeRaster(
        file, c.driver, c.type, 30, 20, c.bands,
        [](int band, int x, int y) { return (x + y + band) % 7; }, c.noData));
    // Written after the raster, so it replaces any .aux.xml the driver left. Rows without such
    // texts skip this step, which matters for PCIDSK: its declared value is in the .aux.xml the
    // driver wrote.
    if (!c.auxNoData.empty()) {
        ZVTestTempFolder::writeFile(file + ".aux.xml", auxXmlOfNoData(c.auxNoData));
    }
    ZVIRef<GDALImageReader> reader(c.create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}, true),
              0)
        << zvStatusMessage(1);
    const ZVIPixel* noData = reader->getNoDataPixel();
    if (c.expected.empty()) {
        // The message is evaluated only when the check fails, and then noData is not null, so the
        // call in it never goes through a null pointer.
        EXPECT_EQ(noData, nullptr) << noData->getSample(0).getValueAsDouble();
        return;
    }
    ASSERT_NE(noData, nullptr);
    // Fatal, because the loop indexes c.expected by the pixel's bands.
    ASSERT_EQ(noData->getNumBands(), c.expected.size());
    for (uint16_t b = 0; b < noData->getNumBands(); ++b) {
        const double value = noData->getSample(b).getValueAsDouble();
        // NaN is not equal even to itself, so the comparison below could never succeed for it.
        if (std::isnan(c.expected[b])) {
            EXPECT_TRUE(std::isnan(value)) << b << ": " << value;
        } else {
            // Exact on purpose: every float can be held by a double without loss, so a value kept
            // correctly needs no tolerance.
            EXPECT_EQ(value, c.expected[b]) << b;
        }
    }
}

// These functions turn the concrete reader into the common base through their return type, so the
// tables below can name them without a lambda and a cast in each row.
GDALImageReader* imagineReader() {
    return IMGImageReader::create();
}
GDALImageReader* pcidskReader() {
    return PCIDSKImageReader::create();
}
GDALImageReader* pngReader() {
    return PNGImageReader::create();
}
GDALImageReader* nitfReader() {
    return CADRGImageReader::create();
}

// The lowest finite float, written as a double. The shorter text -3.40282347e+38 in the side files
// lies slightly below it when read as a double, so it has to be rounded to this value and not be
// taken as out of range.
constexpr double kLowestFloat = -3.4028234663852886e+38;

// A row gives either a value for the driver or texts for the side file, not both. The three-band
// row expects 1e30f and not 1e30, as the band holds the nearest float. In {"", "5", "9"} band 1
// takes the 5 of band 2. In {"4", "-1", ""} the -1 does not fit a byte, so bands 2 and 3 both take
// 4.
const DeclaredNoDataCase kDeclaredNoData[] = {
    {"ImagineFloat", imagineReader, "HFA", "img", "Float32", 1, -9999.0, {}, {-9999.0}},
    {"ImagineFloatInsideZeroToOne", imagineReader, "HFA", "img", "Float32", 1, 0.5, {}, {0.5}},
    {"ImagineLowestFloat",
     imagineReader,
     "HFA",
     "img",
     "Float32",
     1,
     kLowestFloat,
     {},
     {kLowestFloat}},
    {"ImagineFloatNaN",
     imagineReader,
     "HFA",
     "img",
     "Float32",
     1,
     std::numeric_limits<double>::quiet_NaN(),
     {},
     {std::numeric_limits<double>::quiet_NaN()}},
    {"ImagineFloatThreeBands",
     imagineReader,
     "HFA",
     "img",
     "Float32",
     3,
     1e30,
     {},
     {1e30f, 1e30f, 1e30f}},
    {"ImagineInt16", imagineReader, "HFA", "img", "Int16", 1, -9999.0, {}, {-9999.0}},
    {"ImagineUInt16", imagineReader, "HFA", "img", "UInt16", 1, 7.0, {}, {7.0}},
    // PCIDSK keeps the value in GDAL's .aux.xml.
    {"PcidskFloat", pcidskReader, "PCIDSK", "pix", "Float32", 1, -9999.0, {}, {-9999.0}},
    {"PcidskFloatInfinity",
     pcidskReader,
     "PCIDSK",
     "pix",
     "Float32",
     1,
     -std::numeric_limits<double>::infinity(),
     {},
     {-std::numeric_limits<double>::infinity()}},
    {"NitfFloat", nitfReader, "NITF", "ntf", "Float32", 1, -32767.0, {}, {-32767.0}},
    // Side-file values: as the file prints the largest negative float it
    // rounds to it; one an 8- or 16-bit band cannot hold marks nothing.
    {"PngByteLargestNegativeFloat",
     pngReader,
     "PNG",
     "png",
     "Byte",
     1,
     std::nullopt,
     {"-3.40282347e+38"},
     {}},
    {"PngByteMinusOne", pngReader, "PNG", "png", "Byte", 1, std::nullopt, {"-1"}, {}},
    {"PngByte256", pngReader, "PNG", "png", "Byte", 1, std::nullopt, {"256"}, {}},
    {"PngUInt16Negative", pngReader, "PNG", "png", "UInt16", 1, std::nullopt, {"-5"}, {}},
    {"PngByteInRange", pngReader, "PNG", "png", "Byte", 1, std::nullopt, {"255"}, {255.0}},
    // Bands without a value take the first band's.
    {"PngBandsOfTheirOwn",
     pngReader,
     "PNG",
     "png",
     "Byte",
     3,
     std::nullopt,
     {"", "5", "9"},
     {5.0, 5.0, 9.0}},
    {"PngSecondBandCannotHoldIt",
     pngReader,
     "PNG",
     "png",
     "Byte",
     3,
     std::nullopt,
     {"4", "-1", ""},
     {4.0, 4.0, 4.0}},
    {"PcidskFloatSideFile",
     pcidskReader,
     "PCIDSK",
     "pix",
     "Float32",
     1,
     std::nullopt,
     {"-3.40282347e+38"},
     {kLowestFloat}},
};

INSTANTIATE_TEST_SUITE_P(Kinds, GdalDeclaredNoData, testing::ValuesIn(kDeclaredNoData),
                         [](const testing::TestParamInfo<DeclaredNoDataCase>& info) {
                             return std::string(info.param.name);
                         });

// The minimum and maximum GDAL reports for a float band (its statistics)
// become the dynamic range as they are, however far outside 0 .. 1.
TEST_F(GdalFixture, FloatStatisticsBecomeTheDynamicRange) {
    // The fixture checks only for gdal_translate, and this test needs gdalinfo to compute the
    // statistics.
    if (!zvTestHasProgram("gdalinfo")) {
        GTEST_SKIP() << "gdalinfo is not installed";
    }
    // Erdas Imagine stores the statistics GDAL computes in the file.
    const struct {
        ReaderFactory create;
        const char* driver;
        const char* extension;
    } kinds[] = {{imagineReader, "HFA", "img"}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.driver);
        const std::string file = folder.file(std::string("range.") + kind.extension);
        // The remainder runs from 0 to 2995, so the pixels lie between -100 and 2895. Pixel (0, 0)
        // gives exactly -100, the minimum expected below, and no pixel reaches the declared -9999.
        ASSERT_TRUE(zvTestMakeRaster(
            file, kind.driver, "Float32", 60, 40, 1,
            [](int, int x, int y) { return -100.0 + (x * 37 + y * 53) % 2996; }, -9999.0));
        std::string output;
        // Statistics stored where the driver keeps them.
        ASSERT_EQ(zvTestRun("gdalinfo -stats " + zvTestQuote(file), &output), 0) << output;
        GDALAllRegister();
        // Opened after gdalinfo has finished, so that this handle sees the stored statistics.
        GDALDatasetH dataset = GDALOpen(file.c_str(), GA_ReadOnly);
        ASSERT_NE(dataset, nullptr);
        int knownMinimum = 0;
        int knownMaximum = 0;
        const double minimum = GDALGetRasterMinimum(GDALGetRasterBand(dataset, 1), &knownMinimum);
        const double maximum = GDALGetRasterMaximum(GDALGetRasterBand(dataset, 1), &knownMaximum);
        GDALClose(dataset);
        // GDAL returns a fallback that depends on the data type when it has no stored statistics,
        // and reports this only through these flags.
        ASSERT_TRUE(knownMinimum && knownMaximum);
        ASSERT_EQ(minimum, -100.0);
        // Makes sure the range really leaves 0 .. 1 at the upper end too; otherwise a reader that
        // limited the values to it might go unnoticed.
        ASSERT_GT(maximum, 1.0);

        ZVIRef<GDALImageReader> reader(kind.create());
        ASSERT_EQ(reader->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8),
                                     ZVISideFileUse{.worldFile = false}, true),
                  0);
        ASSERT_NE(reader->getMinDynamicRange(), nullptr);
        ASSERT_NE(reader->getMaxDynamicRange(), nullptr);
        EXPECT_EQ(reader->getMinDynamicRange()->getSample(0).getValueAsDouble(), minimum);
        EXPECT_EQ(reader->getMaxDynamicRange()->getSample(0).getValueAsDouble(), maximum);
        // The no-data value lies far below the minimum, so finding it here and not in the range
        // shows that the two are kept apart.
        ASSERT_NE(reader->getNoDataPixel(), nullptr);
        EXPECT_EQ(reader->getNoDataPixel()->getSample(0).getValueAsDouble(), -9999.0);
    }
}

// A palette delivered as its colours takes the colour of the no-data index
// as its no-data pixel.
TEST_F(GdalFixture, PaletteNoDataIndexBecomesItsColour) {
    const std::string png = palettePng(*this, folder, false);
    // Names index 2, which palettePng gives the colour (6, 253, 14). Its three components differ
    // from each other and from the index itself, so a pixel that still held 2 would not pass.
    ZVTestTempFolder::writeFile(png + ".aux.xml", auxXmlOfNoData({"2"}));
    ZVIRef<PNGImageReader> reader(PNGImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(png.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}, true),
              0);
    ASSERT_EQ(reader->getPixelProps().getNumBands(), 4);
    const ZVIPixel* noData = reader->getNoDataPixel();
    ASSERT_NE(noData, nullptr);
    // The colours come from GDAL's view of the PNG's table and not from the formulas in
    // palettePng, so the test holds for what was really stored.
    const std::vector<std::array<int, 3>> table = gdalpixels::gdalColorTable(png);
    ASSERT_GT(table.size(), 2u);
    for (uint16_t b = 0; b < 3; ++b) {
        EXPECT_EQ(noData->getSample(b).getValueAsDouble(), table[2][b]) << b;
    }
    // GDAL's table is given here with three components only, so alpha is checked by itself. It is
    // 255 because palettePng writes every entry as opaque.
    EXPECT_EQ(noData->getSample(3).getValueAsDouble(), 255.0);
}

} // namespace
} // namespace Zenvarlabs
