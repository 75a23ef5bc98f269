/*
 * Generates small TIFF files, opens them with the reader under test, and compares its properties
 * and pixels with what GDAL decodes from the same data. Most suites pair a case struct with a
 * fixture derived from TIFFReaderTest: the test turns the case's options into a file, opens it,
 * checks the properties, reads a scene and hands both rasters to expectSamePixels. Where the
 * reader's output differs from GDAL's by design, as with one-bit samples, palettes and
 * min-is-white, the expected raster is computed from GDAL's values. The reader and the read status
 * are asserted before pixels are compared, because a failed read leaves nothing meaningful to
 * compare. The last tests cover block heights, magnification, absent tags and open descriptors.
 */
#include "formats/tiff/TIFFXImageReader.h"

#include "TIFFReaderFixtures.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixelLookupTable.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "formats/tiff/ZVTIFFReaderStatus.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using tifftest::expectSamePixels;
using tifftest::kHeight;
using tifftest::kWidth;
using tifftest::Raster;
using tifftest::TIFFReaderTest;
using tifftest::wholeScene;

// --- Layouts and sample types, compared with GDAL's decode ---

struct LayoutCase {
    const char* name;
    GDALDataType type;
    int bands;
    // For packed samples this is the largest value of NBITS bits, such as 15 for NBITS=4 and 4095
    // for NBITS=12. The floating-point cases give 0.
    double maxValue;
    // GDAL creation options in command-line form. BLOCKYSIZE without TILED=YES sets the rows per
    // strip; together with TILED=YES it is the tile height.
    const char* options;
    ZVIDataType dataType;
    ZVIColorSpace colorSpace;
    // Counts the significant bits of a sample, not its storage width: twelve-bit samples are
    // expected as UINT16 with precision 12, and one-bit samples keep precision 1 although they are
    // delivered as 0 and 255.
    uint32_t precision;
    // The reader's value for a value GDAL decodes as 1.
    double scale;
    // Handed to expectSamePixels for both the whole scene and the window. It is 0 in every listed
    // case, the JPEG ones included.
    double tolerance;
};

// GoogleTest prints a parameter through this operator when a case fails; without it the struct
// would show up as raw bytes.
std::ostream& operator<<(std::ostream& out, const LayoutCase& c) {
    return out << c.name;
}

// Joins the shared file helpers with GetParam(), so one test body can build and check a file for
// each case.
class TIFFReaderLayoutTest : public TIFFReaderTest,
                             public ::testing::WithParamInterface<LayoutCase> {};

// Reads twice through the same reader, first the whole image and then a window, so the second read
// also shows that a finished read leaves the reader ready for another.
TEST_P(TIFFReaderLayoutTest, DecodesLikeGdal) {
    const LayoutCase& c = GetParam();
    const std::string path = caseFile(c);
    ZVIRef<TIFFXImageReader> reader = open(path);
    // Has to be fatal, since everything below dereferences the reader.
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->getWidth(), static_cast<uint32_t>(kWidth));
    EXPECT_EQ(reader->getHeight(), static_cast<uint32_t>(kHeight));
    const ZVIPixel& props = reader->getPixelProps();
    // Fatal, unlike the property checks around it: with a wrong band count the rasters compared
    // below would not correspond band by band.
    ASSERT_EQ(props.getNumBands(), c.bands);
    EXPECT_EQ(props.getDataType(), c.dataType);
    EXPECT_EQ(props.getColorSpace(), c.colorSpace);
    for (uint16_t band = 0; band < props.getNumBands(); ++band) {
        EXPECT_EQ(props.getSample(band).getPrecision(), c.precision) << "band " << band;
    }
    // Equal limits of 1 mean that only the stored resolution is on offer;
    // OnlyFullResolutionIsOffered checks that a read at 0.5 is refused.
    EXPECT_EQ(reader->getMinMagnification(), 1.0);
    EXPECT_EQ(reader->getMaxMagnification(), 1.0);

    // GDAL turns CMYK into RGBA unless asked for the stored samples.
    const std::string gdalName = c.colorSpace == ZVI_COLORSPACE_CMYK ? "GTIFF_RAW:" + path : path;
    ZVStatus status = 0;
    const Raster whole = tifftest::readScene(*reader, wholeScene(*reader), &status);
    ASSERT_EQ(status, 0) << zvStatusMessage(status);
    expectSamePixels(whole, tifftest::decodeWithGdal(gdalName), c.scale, c.tolerance);

    // A window that starts and ends inside blocks.
    const Raster window = tifftest::readScene(*reader, ZVIScene(5, 3, 29, 17, 1.0), &status);
    ASSERT_EQ(status, 0) << zvStatusMessage(status);
    // With 16 x 16 tiles, columns 5 to 33 touch three tile columns and rows 3 to 19 touch two tile
    // rows, so pieces of several tiles have to join without a shift. GDAL gets the same offset and
    // size as the scene.
    expectSamePixels(window, tifftest::decodeWithGdal(gdalName, 5, 3, 29, 17), c.scale,
                     c.tolerance);
}

// Tiles of 16 leave a partial tile column and row at 37 x 23.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TIFFReaderLayoutTest,
    ::testing::Values(
        LayoutCase{"GreyStrips", GDT_Byte, 1, 255, "-co BLOCKYSIZE=5", ZVI_DATATYPE_UINT8,
                   ZVI_COLORSPACE_GRAY, 8, 1, 0},
        LayoutCase{"RgbTiles", GDT_Byte, 3, 255,
                   "-co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16", ZVI_DATATYPE_UINT8,
                   ZVI_COLORSPACE_RGB, 8, 1, 0},
        LayoutCase{"RgbPlanarStrips", GDT_Byte, 3, 255, "-co INTERLEAVE=BAND -co BLOCKYSIZE=4",
                   ZVI_DATATYPE_UINT8, ZVI_COLORSPACE_RGB, 8, 1, 0},
        LayoutCase{"UInt16PlanarTiles", GDT_UInt16, 2, 65535,
                   "-co INTERLEAVE=BAND -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16",
                   ZVI_DATATYPE_UINT16, ZVI_COLORSPACE_GRAY, 16, 1, 0},
        LayoutCase{"Int16Lzw", GDT_Int16, 1, 60000, "-co COMPRESS=LZW -co PREDICTOR=2",
                   ZVI_DATATYPE_SINT16, ZVI_COLORSPACE_GRAY, 16, 1, 0},
        LayoutCase{"UInt32Deflate", GDT_UInt32, 1, 4000000000.0, "-co COMPRESS=DEFLATE",
                   ZVI_DATATYPE_UINT32, ZVI_COLORSPACE_GRAY, 32, 1, 0},
        LayoutCase{"Int32", GDT_Int32, 1, 2000000000.0, "", ZVI_DATATYPE_SINT32,
                   ZVI_COLORSPACE_GRAY, 32, 1, 0},
        LayoutCase{"Float32Tiles", GDT_Float32, 1, 0,
                   "-co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16", ZVI_DATATYPE_FLOAT32,
                   ZVI_COLORSPACE_GRAY, 32, 1, 0},
        LayoutCase{"Float64BigTiff", GDT_Float64, 1, 0, "-co BIGTIFF=YES", ZVI_DATATYPE_FLOAT64,
                   ZVI_COLORSPACE_GRAY, 64, 1, 0},
        LayoutCase{"BigTiffRgbTiles", GDT_Byte, 3, 255,
                   "-co BIGTIFF=YES -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16",
                   ZVI_DATATYPE_UINT8, ZVI_COLORSPACE_RGB, 8, 1, 0},
        LayoutCase{"OneBit", GDT_Byte, 1, 1, "-co NBITS=1 -co BLOCKYSIZE=7", ZVI_DATATYPE_UINT8,
                   ZVI_COLORSPACE_GRAY, 1, 255, 0},
        LayoutCase{"OneBitTiles", GDT_Byte, 1, 1,
                   "-co NBITS=1 -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16",
                   ZVI_DATATYPE_UINT8, ZVI_COLORSPACE_GRAY, 1, 255, 0},
        LayoutCase{"FourBitRgb", GDT_Byte, 3, 15, "-co NBITS=4", ZVI_DATATYPE_UINT8,
                   ZVI_COLORSPACE_RGB, 4, 1, 0},
        LayoutCase{"FourBitPlanarTiles", GDT_Byte, 2, 15,
                   "-co NBITS=4 -co INTERLEAVE=BAND -co TILED=YES -co BLOCKXSIZE=16 "
                   "-co BLOCKYSIZE=16",
                   ZVI_DATATYPE_UINT8, ZVI_COLORSPACE_GRAY, 4, 1, 0},
        LayoutCase{"TwelveBit", GDT_UInt16, 1, 4095, "-co NBITS=12 -co BLOCKYSIZE=3",
                   ZVI_DATATYPE_UINT16, ZVI_COLORSPACE_GRAY, 12, 1, 0},
        LayoutCase{"TwelveBitRgbTiles", GDT_UInt16, 3, 4095,
                   "-co NBITS=12 -co PHOTOMETRIC=RGB -co TILED=YES -co BLOCKXSIZE=16 "
                   "-co BLOCKYSIZE=16",
                   ZVI_DATATYPE_UINT16, ZVI_COLORSPACE_RGB, 12, 1, 0},
        LayoutCase{"Cmyk", GDT_Byte, 4, 255, "-co PHOTOMETRIC=CMYK", ZVI_DATATYPE_UINT8,
                   ZVI_COLORSPACE_CMYK, 8, 1, 0},
        LayoutCase{"RgbAlpha", GDT_Byte, 4, 255, "-co ALPHA=YES", ZVI_DATATYPE_UINT8,
                   ZVI_COLORSPACE_RGB_ALPHA, 8, 1, 0},
        LayoutCase{"RgbPremultipliedAlpha", GDT_Byte, 4, 255, "-co ALPHA=PREMULTIPLIED",
                   ZVI_DATATYPE_UINT8, ZVI_COLORSPACE_RGB_PREMULTIPLIED_ALPHA, 8, 1, 0},
        LayoutCase{"Multiband", GDT_UInt16, 5, 65535, "-co INTERLEAVE=PIXEL", ZVI_DATATYPE_UINT16,
                   ZVI_COLORSPACE_GRAY, 16, 1, 0},
        LayoutCase{"YCbCrJpegStrips", GDT_Byte, 3, 255,
                   "-co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR -co BLOCKYSIZE=16", ZVI_DATATYPE_UINT8,
                   ZVI_COLORSPACE_RGB, 8, 1, 0},
        LayoutCase{"YCbCrJpegTiles", GDT_Byte, 3, 255,
                   "-co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR -co TILED=YES -co BLOCKXSIZE=16 "
                   "-co BLOCKYSIZE=16",
                   ZVI_DATATYPE_UINT8, ZVI_COLORSPACE_RGB, 8, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Palettes ---

// A VRT giving the source's values a colour table of 2^bits entries: entry i
// is (i * 37 + 11, 255 - i, i * 5 + 3) modulo 256, or (i, i, i) for a grey map.
std::string paletteVrt(const std::string& source, int bits, bool grey) {
    std::string table;
    // The table needs an entry for each possible index, so 4 bits give 16 entries and 8 bits give
    // 256.
    for (int i = 0; i < (1 << bits); ++i) {
        // Each channel follows its own formula, so swapped channels or a shifted index change the
        // result. Entry 1 is (48, 254, 8); entry 7 has red 7 * 37 + 11 = 270, which wraps to 14. A
        // grey entry equals its own index.
        const int r = grey ? i : (i * 37 + 11) % 256;
        const int g = grey ? i : 255 - i;
        const int b = grey ? i : (i * 5 + 3) % 256;
        table += "<Entry c1=\"" + std::to_string(r) + "\" c2=\"" + std::to_string(g) + "\" c3=\"" +
                 std::to_string(b) + "\" c4=\"255\"/>";
    }
    // SourceFilename carries no relativeToVRT attribute, so GDAL takes the path as given and not
    // relative to the VRT's folder. The band is declared Byte for any index width; packing to
    // fewer bits is left to the NBITS option of the later translation.
    return "<VRTDataset rasterXSize=\"" + std::to_string(kWidth) + "\" rasterYSize=\"" +
           std::to_string(kHeight) +
           "\"><VRTRasterBand dataType=\"Byte\" band=\"1\"><ColorInterp>Palette</ColorInterp>"
           "<ColorTable>" +
           table + "</ColorTable><SimpleSource><SourceFilename>" + source +
           "</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand>"
           "</VRTDataset>";
}

struct PaletteCase {
    const char* name;
    // Sets both the table size, 2^bits, and the source's top value, 2^bits - 1. Below 8 bits the
    // options must carry the matching NBITS, or the file would hold 8-bit indices.
    int bits;
    // Selects the (i, i, i) table. The reader is then expected to report a single grey band in
    // place of three RGB bands.
    bool grey;
    const char* options;
};

std::ostream& operator<<(std::ostream& out, const PaletteCase& c) {
    return out << c.name;
}

class TIFFReaderPaletteTest : public TIFFReaderTest,
                              public ::testing::WithParamInterface<PaletteCase> {};

// The source raster supplies the indices, the VRT adds the colour table, and the translation
// writes both to a TIFF. Indices and colours are read back from that TIFF through GDAL, so the
// expectation rests on what the file really holds and not on the formulas in paletteVrt.
TEST_P(TIFFReaderPaletteTest, ExpandsColoursOrKeepsGreyIndices) {
    const PaletteCase& c = GetParam();
    const std::string vrt = folder_.file("palette.vrt");
    // The top source value is the last table entry: for 4 bits the values go up to 15 and the
    // table has entries 0 to 15.
    ZVTestTempFolder::writeFile(vrt,
                                paletteVrt(source(GDT_Byte, 1, (1 << c.bits) - 1), c.bits, c.grey));
    const std::string path = translate(vrt, c.options, std::string(c.name) + ".tif");
    const std::vector<std::array<int, 3>> colours = tifftest::gdalColorTable(path);
    // Fatal because the loops below use file indices as subscripts into this vector without a
    // bounds check.
    ASSERT_EQ(colours.size(), std::size_t{1} << c.bits);
    // GDAL delivers a palette file as one band of indices and leaves the colours unapplied, which
    // is what the lookup below needs.
    const Raster indices = tifftest::decodeWithGdal(path);

    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    const ZVIPixel& props = reader->getPixelProps();
    EXPECT_EQ(props.getDataType(), ZVI_DATATYPE_UINT8);
    EXPECT_EQ(props.getColorSpace(), c.grey ? ZVI_COLORSPACE_GRAY : ZVI_COLORSPACE_RGB);
    ASSERT_EQ(props.getNumBands(), c.grey ? 1 : 3);
    for (uint16_t band = 0; band < props.getNumBands(); ++band) {
        // Precision describes the delivered samples and not the stored indices, so it is 8 even
        // where the file packs 1 or 4 bits per index.
        EXPECT_EQ(props.getSample(band).getPrecision(), 8u);
    }
    // The colour map is attached either way, one RGB entry per index.
    const ZVIPixelLookupTable* table = reader->getPixelLookupTable();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->getNumEntries(), colours.size());
    for (uint32_t i = 0; i < table->getNumEntries(); ++i) {
        for (int band = 0; band < 3; ++band) {
            // The table data is planar: all red entries, then all green, then all blue. In a table
            // of 16 entries, green of entry 2 is at 1 * 16 + 2 = 18.
            EXPECT_EQ(table->getTableData()[band * table->getNumEntries() + i], colours[i][band])
                << "entry " << i << " band " << band;
        }
    }

    ZVStatus status = 0;
    const Raster pixels = tifftest::readScene(*reader, wholeScene(*reader), &status);
    ASSERT_EQ(status, 0) << zvStatusMessage(status);
    // Built from the known image size and not copied from the delivered raster, so a result of the
    // wrong size cannot shape its own expectation.
    Raster expected;
    expected.width = kWidth;
    expected.height = kHeight;
    expected.bands = props.getNumBands();
    expected.values.resize(std::size_t{kWidth} * kHeight * expected.bands);
    for (int row = 0; row < kHeight; ++row) {
        for (int col = 0; col < kWidth; ++col) {
            // This is the index before any widening: a one-bit file gives 0 or 1 here, which can
            // be used as a subscript directly.
            const int index = static_cast<int>(indices.at(0, col, row));
            for (int band = 0; band < expected.bands; ++band) {
                // Grey maps deliver the index itself, as stored (1-bit
                // indices widened to 0 and 255).
                expected.at(band, col, row) =
                    c.grey ? index * (c.bits == 1 ? 255 : 1) : colours[index][band];
            }
        }
    }
    // The factor is 1 because widening and colour lookup are already worked into the expected
    // raster.
    expectSamePixels(pixels, expected, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, TIFFReaderPaletteTest,
    ::testing::Values(PaletteCase{"EightBitColours", 8, false, ""},
                      PaletteCase{"FourBitColours", 4, false, "-co NBITS=4"},
                      // Widened 1-bit indices (255) must still pick entry 1.
                      PaletteCase{"OneBitColours", 1, false, "-co NBITS=1"},
                      PaletteCase{"FourBitColourTiles", 4, false,
                                  "-co NBITS=4 -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16"},
                      PaletteCase{"GreyMap", 8, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- MinIsWhite ---

struct MinIsWhiteCase {
    const char* name;
    GDALDataType type;
    double maxValue;
    const char* options;
    // The white value the stored samples are inverted against, and the
    // factor from GDAL's view of a stored sample to the widened one.
    double white;
    // It is 255 only for one-bit samples: a stored 1 becomes 255 - 1 * 255 = 0 and a stored 0
    // becomes 255. Other depths keep their stored scale and use 1.
    double widen;
};

std::ostream& operator<<(std::ostream& out, const MinIsWhiteCase& c) {
    return out << c.name;
}

class TIFFReaderMinIsWhiteTest : public TIFFReaderTest,
                                 public ::testing::WithParamInterface<MinIsWhiteCase> {};

// White is the top of the stored bit depth, not of the delivered type: a four-bit 3 must come out
// as 15 - 3 = 12, not as 255 - 3 = 252.
TEST_P(TIFFReaderMinIsWhiteTest, InvertsWithinTheSampleRange) {
    const MinIsWhiteCase& c = GetParam();
    const std::string path =
        translate(source(c.type, 1, c.maxValue),
                  std::string("-co PHOTOMETRIC=MINISWHITE ") + c.options, "white.tif");
    // The stored samples, as GDAL sees them once the file says MinIsBlack.
    const std::string black = copy(path, "black.tif");
    // Tag 262 is PhotometricInterpretation and 1 means min-is-black. Only the tag changes while
    // the sample data stays the same, so GDAL shows the bits without inversion. This is done on a
    // copy because the reader must still find min-is-white in the first file.
    zvTestShellChecked("tiffset -s 262 1 " + zvTestQuote(black));
    const Raster stored = tifftest::decodeWithGdal(black);

    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->getColorSpace(), ZVI_COLORSPACE_GRAY);
    ZVStatus status = 0;
    const Raster pixels = tifftest::readScene(*reader, ZVIScene(2, 1, 33, 20, 1.0), &status);
    ASSERT_EQ(status, 0) << zvStatusMessage(status);
    // The copy only borrows the raster's dimensions; the loop replaces every sample of band 0 with
    // a value derived from GDAL's decode.
    Raster expected = pixels;
    for (int row = 0; row < pixels.height; ++row) {
        for (int col = 0; col < pixels.width; ++col) {
            // The stored raster covers the whole image while the read window starts at column 2,
            // row 1, so window pixel (0, 0) is matched with stored pixel (2, 1).
            expected.at(0, col, row) = c.white - stored.at(0, col + 2, row + 1) * c.widen;
        }
    }
    expectSamePixels(pixels, expected, 1);
}

INSTANTIATE_TEST_SUITE_P(
    MinIsWhite, TIFFReaderMinIsWhiteTest,
    ::testing::Values(MinIsWhiteCase{"Byte", GDT_Byte, 255, "", 255, 1},
                      MinIsWhiteCase{"OneBit", GDT_Byte, 1, "-co NBITS=1", 255, 255},
                      MinIsWhiteCase{"FourBit", GDT_Byte, 15, "-co NBITS=4", 15, 1},
                      MinIsWhiteCase{"TwelveBit", GDT_UInt16, 4095, "-co NBITS=12", 4095, 1},
                      MinIsWhiteCase{"UInt16Tiles", GDT_UInt16, 65535,
                                     "-co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16", 65535,
                                     1}),
    [](const auto& info) { return std::string(info.param.name); });

// Floating-point samples have no largest value to invert against. The file still opens, and the
// refusal is expected only when pixels are read.
TEST_F(TIFFReaderTest, MinIsWhiteFloatsFailToDecode) {
    const std::string path =
        translate(source(GDT_Float32, 1, 0), "-co PHOTOMETRIC=MINISWHITE", "white.tif");
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    ZVStatus status = 0;
    // The returned raster is dropped on purpose, as only the status matters here.
    tifftest::readScene(*reader, wholeScene(*reader), &status);
    EXPECT_EQ(status, ZVI_STS_TIFFRead_InternalError);
}

// --- Files without a PhotometricInterpretation tag ---

struct NoPhotometricCase {
    const char* name;
    GDALDataType type;
    int bands;
    double maxValue;
    const char* options;
    // The reader's value for a value GDAL decodes as 1.
    double scale;
};

std::ostream& operator<<(std::ostream& out, const NoPhotometricCase& c) {
    return out << c.name;
}

class TIFFReaderNoPhotometricTest : public TIFFReaderTest,
                                    public ::testing::WithParamInterface<NoPhotometricCase> {};

// libtiff and GDAL take such a file as min-is-black, its samples beyond the
// first as extra samples: the stored values come out as they are.
TEST_P(TIFFReaderNoPhotometricTest, ReadsTheStoredSamplesAsGdalDoes) {
    const NoPhotometricCase& c = GetParam();
    const std::string path =
        translate(source(c.type, c.bands, c.maxValue), c.options, std::string(c.name) + ".tif");
    // Removes PhotometricInterpretation from the file in place, so the reader and GDAL both work
    // on the file without the tag.
    zvTestShellChecked("tiffset -u 262 " + zvTestQuote(path));
    std::string dump;
    ASSERT_EQ(zvTestRun("tiffdump " + zvTestQuote(path), &dump), 0);
    // Guards the test itself: tiffdump prints tag numbers in parentheses, and if 262 were still
    // listed the checks below would pass without covering a missing tag.
    ASSERT_EQ(dump.find("(262)"), std::string::npos) << dump;
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->getColorSpace(), ZVI_COLORSPACE_GRAY);
    // Three byte samples must stay three bands in a grey colour space. With the tag present, the
    // RgbTiles layout case expects such samples as RGB.
    EXPECT_EQ(reader->getPixelProps().getNumBands(), c.bands);
    ZVStatus status = 0;
    const Raster pixels = tifftest::readScene(*reader, wholeScene(*reader), &status);
    ASSERT_EQ(status, 0) << zvStatusMessage(status);
    expectSamePixels(pixels, tifftest::decodeWithGdal(path), c.scale);
}

INSTANTIATE_TEST_SUITE_P(
    NoPhotometric, TIFFReaderNoPhotometricTest,
    ::testing::Values(NoPhotometricCase{"Byte", GDT_Byte, 1, 255, "", 1},
                      NoPhotometricCase{"UInt16", GDT_UInt16, 1, 65535, "", 1},
                      NoPhotometricCase{"Float32", GDT_Float32, 1, 0, "", 1},
                      NoPhotometricCase{"OneBit", GDT_Byte, 1, 1, "-co NBITS=1", 255},
                      NoPhotometricCase{"ThreeBytes", GDT_Byte, 3, 255, "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Band subsets, strip heights, magnifications ---

class TIFFReaderBandSubsetTest : public TIFFReaderTest,
                                 public ::testing::WithParamInterface<const char*> {};

// The list 3, 0, 2 is unsorted and skips band 1, so neither sorting the request nor copying the
// first three bands would pass. The two layouts cover samples stored together in strips and bands
// stored apart in tiles.
TEST_P(TIFFReaderBandSubsetTest, DeliversTheRequestedBandsInTheirOrder) {
    const std::string path = translate(source(GDT_Byte, 4, 255), GetParam(), "bands.tif");
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    ZVStatus status = 0;
    const Raster pixels =
        tifftest::readScene(*reader, ZVIScene(3, 2, 30, 19, 1.0), &status, {3, 0, 2});
    ASSERT_EQ(status, 0) << zvStatusMessage(status);
    // GDAL decodes all four bands of the same window, so that each requested band can be picked
    // from it.
    const Raster all = tifftest::decodeWithGdal(path, 3, 2, 30, 19);
    Raster expected = pixels;
    // Must stay the same as the list passed to readScene above: delivered band 0 comes from file
    // band 3, band 1 from file band 0 and band 2 from file band 2.
    const int sources[] = {3, 0, 2};
    for (int band = 0; band < 3; ++band) {
        for (int row = 0; row < pixels.height; ++row) {
            for (int col = 0; col < pixels.width; ++col) {
                expected.at(band, col, row) = all.at(sources[band], col, row);
            }
        }
    }
    expectSamePixels(pixels, expected, 1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TIFFReaderBandSubsetTest,
                         ::testing::Values("-co INTERLEAVE=PIXEL -co BLOCKYSIZE=6",
                                           "-co INTERLEAVE=BAND -co TILED=YES -co BLOCKXSIZE=16 "
                                           "-co BLOCKYSIZE=16"));

// Band numbers refer to the expanded colours and not to the single stored index band, so 2 is blue
// and 0 is red.
TEST_F(TIFFReaderTest, PaletteBandsCanBeChosenToo) {
    const std::string vrt = folder_.file("palette.vrt");
    ZVTestTempFolder::writeFile(vrt, paletteVrt(source(GDT_Byte, 1, 255), 8, false));
    const std::string path = translate(vrt, "", "palette.tif");
    const std::vector<std::array<int, 3>> colours = tifftest::gdalColorTable(path);
    const Raster indices = tifftest::decodeWithGdal(path);
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    ZVStatus status = 0;
    const Raster pixels = tifftest::readScene(*reader, wholeScene(*reader), &status, {2, 0});
    ASSERT_EQ(status, 0) << zvStatusMessage(status);
    for (int row = 0; row < kHeight; ++row) {
        for (int col = 0; col < kWidth; ++col) {
            const auto index = static_cast<std::size_t>(indices.at(0, col, row));
            // Delivered band 0 is blue because 2 was requested first. With the table from
            // paletteVrt, index 1 gives 8 here and 48 in the band after it. A fatal check ends the
            // test at the first wrong pixel instead of reporting each one.
            ASSERT_EQ(pixels.at(0, col, row), colours[index][2]);
            ASSERT_EQ(pixels.at(1, col, row), colours[index][0]);
        }
    }
}

struct BlockCase {
    const char* name;
    const char* options;
    uint32_t stripHeight;
    // Expected to be true where the image spans several block rows and false where one block
    // covers its full height. At 23 rows, blocks of 16 make two block rows.
    bool selective;
};

std::ostream& operator<<(std::ostream& out, const BlockCase& c) {
    return out << c.name;
}

class TIFFReaderBlockTest : public TIFFReaderTest,
                            public ::testing::WithParamInterface<BlockCase> {};

// Opens the file and asks for its properties only; no pixels are read.
TEST_P(TIFFReaderBlockTest, StripHeightIsTheBlockHeight) {
    const BlockCase& c = GetParam();
    const std::string path = translate(source(GDT_Byte, 1, 255), c.options, "blocks.tif");
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    // The nominal block height is expected even though the last block row is shorter: with blocks
    // of 16 it holds only 23 - 16 = 7 image rows.
    EXPECT_EQ(reader->getStripHeight(), c.stripHeight);
    EXPECT_EQ(reader->isSelective(), c.selective);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, TIFFReaderBlockTest,
    ::testing::Values(BlockCase{"SixteenRowStrips", "-co BLOCKYSIZE=16", 16, true},
                      BlockCase{"OneStrip", "-co BLOCKYSIZE=23", 23, false},
                      // Rows per strip beyond the image count as the image height.
                      BlockCase{"OversizedStrip", "-co BLOCKYSIZE=100", 23, false},
                      BlockCase{"Tiles", "-co TILED=YES -co BLOCKXSIZE=32 -co BLOCKYSIZE=16", 16,
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TIFFReaderTest, OnlyFullResolutionIsOffered) {
    const std::string path = translate(source(GDT_Byte, 1, 255), "", "one.tif");
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    ZVStatus status = 0;
    // At half size a 37 x 23 image measures about 18 x 11, so the scene lies within the image and
    // the magnification is the only ground for refusing it.
    tifftest::readScene(*reader, ZVIScene(0, 0, 18, 11, 0.5), &status);
    EXPECT_EQ(status, ZVI_STS_Stage_MagnificationOutOfRange);
    // The reader is still usable afterwards.
    const Raster pixels = tifftest::readScene(*reader, ZVIScene(1, 1, 4, 4, 1.0), &status);
    ASSERT_EQ(status, 0) << zvStatusMessage(status);
    expectSamePixels(pixels, tifftest::decodeWithGdal(path, 1, 1, 4, 4), 1);
}

// --- Tags a file may leave out ---

struct MissingTagCase {
    const char* name;
    const char* options;
    uint16_t tag;
    uint32_t precision;
    // Also selects the source data below: 1 asks for values up to 255, while any other factor
    // stands for a one-bit file holding 0 and 1.
    double scale;
};

std::ostream& operator<<(std::ostream& out, const MissingTagCase& c) {
    return out << c.name;
}

class TIFFReaderMissingTagTest : public TIFFReaderTest,
                                 public ::testing::WithParamInterface<MissingTagCase> {};

// The reader gets the copy with the hidden entry and GDAL the complete file, so equal pixels show
// that the default stands in for exactly the value that was removed.
TEST_P(TIFFReaderMissingTagTest, TakesTheDefault) {
    const MissingTagCase& c = GetParam();
    const std::string complete =
        translate(source(GDT_Byte, 1, c.scale == 1 ? 255 : 1), c.options, "complete.tif");
    // Edits a copy, because the complete file is still needed as the reference at the end.
    const std::string path = copy(complete, "missing.tif");
    // A private tag number libtiff does not know hides the entry.
    tifftest::renameEntry(path, c.tag, 65000);
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    // Fatal since sample 0 is queried next and the comparison expects a single band.
    ASSERT_EQ(reader->getNumBands(), 1);
    EXPECT_EQ(reader->getColorSpace(), ZVI_COLORSPACE_GRAY);
    EXPECT_EQ(reader->getPixelProps().getSample(0).getPrecision(), c.precision);
    ZVStatus status = 0;
    const Raster pixels = tifftest::readScene(*reader, wholeScene(*reader), &status);
    ASSERT_EQ(status, 0) << zvStatusMessage(status);
    expectSamePixels(pixels, tifftest::decodeWithGdal(complete), c.scale);
}

INSTANTIATE_TEST_SUITE_P(Tags, TIFFReaderMissingTagTest,
                         ::testing::Values(
                             // Without RowsPerStrip the one strip holds the whole image.
                             MissingTagCase{"RowsPerStrip", "-co BLOCKYSIZE=23", 278, 8, 1},
                             MissingTagCase{"SamplesPerPixel", "", 277, 8, 1},
                             // Without BitsPerSample samples are single bits.
                             MissingTagCase{"BitsPerSample", "-co NBITS=1", 258, 1, 255}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The file stays closed between reads ---

// Descriptors of this process open on the file.
int openDescriptors(const std::string& path) {
    int count = 0;
    // The links under /proc/self/fd hold resolved paths, so the file's own path must be resolved
    // as well, or a symbolic link in the temporary folder's path would make the count 0 for an
    // open file. canonical throws if the file does not exist.
    const std::filesystem::path target = std::filesystem::canonical(path);
    // Relies on Linux, where this directory has one symbolic link for each open descriptor of the
    // process. A file opened twice is counted twice.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The error_code overload is needed because a descriptor can be gone by the time its link
        // is read; such an entry is skipped instead of ending the test with an exception.
        const std::filesystem::path link = std::filesystem::read_symlink(entry.path(), error);
        // Groups as (!error && link == target) ? 1 : 0, so an unreadable link adds nothing.
        count += !error && link == target ? 1 : 0;
    }
    return count;
}

// Counts descriptors at three moments: after opening, inside a read session and after it. The
// calls keep the reader's order: beginRead, then getStripScene and readStrip, then endRead.
TEST_F(TIFFReaderTest, KeepsTheFileClosedBetweenReads) {
    const std::string path =
        translate(source(GDT_Byte, 3, 255), "-co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16",
                  "closed.tif");
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(openDescriptors(path), 0);
    ASSERT_EQ(reader->beginRead(reader->getPixelProps(), wholeScene(*reader)), 0);
    ZVIScene strip;
    ASSERT_EQ(reader->getStripScene(&strip, 0), 0);
    // Holds one strip at full image width, which is 37 x 16 with these tiles.
    ZVISceneBuffer buffer(reader->getPixelProps(), kWidth, reader->getStripHeight(), nullptr);
    ASSERT_EQ(reader->readStrip(buffer, strip), 0);
    // The check that matters most, as the session is still open: a reader that closed the file
    // only in endRead would fail here.
    EXPECT_EQ(openDescriptors(path), 0);
    ASSERT_EQ(reader->endRead(), 0);
    EXPECT_EQ(openDescriptors(path), 0);
}

} // namespace
} // namespace Zenvarlabs
