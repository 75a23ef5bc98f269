// Strips the TIFF reader hands over pixel-interleaved: which files and scenes
// offer them, and that every byte equals the band-planar path's, strip by
// strip at the stage and file by file through the TIFF and JPEG writers.
#include "formats/tiff/TIFFXImageReader.h"

#include "TIFFReaderFixtures.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIInterleavedStrip.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "filters/bandselect/ZVIBandSelectFilter.h"
#include "filters/embed/ZVIEmbeddedImage.h"
#include "formats/jpeg/JpegImageWriter.h"
#include "formats/tiff/TIFFImageWriter.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using tifftest::kHeight;
using tifftest::kWidth;
using tifftest::TIFFReaderTest;
using tifftest::wholeScene;

// Writes the scene of the stage with the writer; the strips that came
// interleaved, or -1 when the write failed.
template <typename Writer, typename Initialize>
int writeCounting(Writer& writer, ZVIImageStage* stage, const std::string& path,
                  const ZVIScene& scene, uint32_t stripHeight, Initialize&& initialize) {
    // The caller passes initialize in because the two writers take different arguments: the
    // GeoTIFF writer just the stage, the JPEG writer two numbers more. The steps after it run only
    // while status is 0, so the status reported below is that of the first failure.
    ZVStatus status = initialize(writer, stage);
    if (status == 0 && stripHeight != 0) {
        // A height of 0 skips this call, so the writer keeps whatever height it has after
        // initialize.
        status = writer.setStripHeight(static_cast<int32_t>(stripHeight));
    }
    if (status == 0) {
        status = writer.setOutputFile(path.c_str());
    }
    if (status == 0) {
        status = writer.write(scene);
    }
    // This is an EXPECT because an ASSERT returns without a value and cannot stand in a function
    // that returns int. The -1 below matches neither 0 nor a strip count, so the caller's
    // comparison fails as well and names the write that broke.
    EXPECT_EQ(status, 0) << zvStatusMessage(status);
    return status == 0 ? writer.interleavedStrips : -1;
}

// Returns the interleaved strip count of one GeoTIFF write through writeCounting. The callers
// expect either the full number of strips or 0, so a file that mixes the two paths fails the test
// too.
int writeGeoTiff(ZVIImageStage* stage, const std::string& path, const ZVIScene& scene,
                 uint32_t stripHeight, int32_t byteOrder = ZVI_BYTEORDER_HOST) {
    // Each call builds its own writer, so the count it returns belongs to this one file.
    ZVTestCountingWriter<GeoTIFFImageWriter> writer;
    writer.setByteOrder(byteOrder);
    return writeCounting(writer, stage, path, scene, stripHeight,
                         [](auto& w, ZVIImageStage* s) { return w.initialize(s); });
}

int writeJpeg(ZVIImageStage* stage, const std::string& path, const ZVIScene& scene,
              uint32_t stripHeight) {
    // The JPEG counterpart of writeGeoTiff, with fixed settings, so that two files of the same
    // scene can differ only through the stage they were read from.
    ZVTestCountingWriter<JpegImageWriter> writer;
    return writeCounting(writer, stage, path, scene, stripHeight,
                         [](auto& w, ZVIImageStage* s) { return w.initialize(s, 80, 0); });
}

// Every strip of the scene read both ways in one read: the interleaved strip
// (prefilled with a marker, so a sample it misses shows) must hold the bytes
// the band-planar buffer holds, pixel by pixel.
void expectSameStrips(ZVIImageStage& stage, const ZVIScene& scene) {
    const ZVIPixel& props = stage.getPixelProps();
    // One beginRead covers both ways of reading: each strip is fetched band-planar and then again
    // interleaved before endRead. The reader must therefore serve the same strip twice in a row
    // and keep no state from one call that disturbs the other.
    ZVStatus status = stage.beginRead(props, scene);
    ASSERT_EQ(status, 0) << zvStatusMessage(status);
    for (int32_t i = 0; i < stage.getNumStrips(); ++i) {
        ZVIScene strip;
        // The buffer sizes come from the strip's own scene and not from the strip height, because
        // the last strip may be shorter: 23 rows in strips of 5 give four strips of 5 rows and one
        // of 3.
        ASSERT_EQ(stage.getStripScene(&strip, i), 0);
        const auto cols = static_cast<uint32_t>(strip.getNumCols());
        const auto rows = static_cast<uint32_t>(strip.getNumRows());
        ZVISceneBuffer planar(props, cols, rows, nullptr);
        status = stage.readStrip(planar, strip);
        ASSERT_EQ(status, 0) << zvStatusMessage(status);
        // The braces make the product std::size_t from the first factor on, so it is not computed
        // in 32 bits. A strip of 37 x 5 pixels with three 8-bit bands needs 37 * 5 * 3 = 555
        // bytes.
        std::vector<uint8_t> expected(std::size_t{cols} * rows * props.getNumBytes());
        // exportInterleaved takes the address of a pointer, and the result of data() has none,
        // hence the named variable.
        uint8_t* expectedData = expected.data();
        ASSERT_EQ(planar.exportInterleaved(&expectedData), 0);

        std::vector<uint8_t> actual(expected.size(), 0xCD);
        // The strip is given the vector's memory to work on, so actual has to stay alive and keep
        // its size until the comparison below.
        ZVIInterleavedStrip interleaved(props, cols, rows, actual.data());
        status = stage.readStripInterleaved(interleaved, strip);
        ASSERT_EQ(status, 0) << zvStatusMessage(status);
        // Whole strips are compared, so a wrong sample order, a missed row end or a wrong byte
        // order within a sample all show. The ASSERT stops at the first strip that differs and
        // gives its index.
        ASSERT_EQ(actual, expected) << "strip " << i;
    }
    ASSERT_EQ(stage.endRead(), 0);
}

// One file and scene of the parameterised test. The cases are written as brace lists in member
// order, so a member that is added or moved changes the meaning of each list.
// TIFFReaderTest::caseFile reads the name, type, bands, maxValue and options by these member
// names.
struct PathCase {
    // Serves as the test's name suffix and as the file name, so it has to be unique and made of
    // letters, digits or underscores, which GoogleTest demands of parameter names.
    const char* name;
    GDALDataType type;
    int bands;
    // Range of the source pattern, handed to writePatternSource. Cases that pack samples with
    // NBITS keep it at the largest value that fits: 1 for one bit, 15 for four, 4095 for twelve.
    // The floating-point cases pass 0.
    double maxValue;
    // gdal_translate options of the file.
    const char* options;
    // The scene; a width of 0 for the whole image.
    int col, row, width, height;
    // The writers' strip height; 0 keeps the reader's (its block height).
    uint32_t stripHeight;
    // Whether the reader offers interleaved strips for the scene.
    bool interleaved;
};

// GoogleTest finds this operator through the argument's namespace and prints the case's name in
// failure messages; without it the struct would be dumped as raw bytes.
std::ostream& operator<<(std::ostream& out, const PathCase& c) {
    return out << c.name;
}

class TIFFInterleavedPathTest : public TIFFReaderTest,
                                public ::testing::WithParamInterface<PathCase> {};

// Checks one case at three levels: what the reader offers, the strips at the stage, and the
// finished files. The filter path is the reference for the files, since it reads the same reader
// but receives no interleaved strips.
TEST_P(TIFFInterleavedPathTest, OffersInterleavedStripsWithThePlanarPathsBytes) {
    const PathCase& c = GetParam();
    const std::string path = caseFile(c);
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    const ZVIScene scene =
        c.width != 0 ? ZVIScene(c.col, c.row, c.width, c.height, 1.0) : wholeScene(*reader);
    // The answer is checked for the cases that expect false as well, so a reader that wrongly
    // offers strips for separate planes fails here before any file is written.
    EXPECT_EQ(reader->canReadInterleaved(reader->getPixelProps(), scene), c.interleaved);
    if (c.stripHeight != 0) {
        // The height is set on the reader too, so that the strip comparison below also crosses
        // block borders. RgbStripsAcrossBlocks reads 7 rows from row 2 on: its first strip covers
        // rows 2 to 8 and so touches the 5-row blocks 0 to 4 and 5 to 9.
        ASSERT_EQ(reader->setStripHeight(c.stripHeight), 0);
    }
    if (c.interleaved) {
        expectSameStrips(*reader, scene);
    }

    // The file written straight from the reader and through a filter, which
    // keeps strips band-planar, byte for byte.
    const uint32_t stripHeight = reader->getStripHeight();
    // Division rounded up, so that a short last strip counts: 23 rows at height 5 give (23 + 4) /
    // 5 = 5 strips, and the window of 17 rows gives 21 / 5 = 4. The height is read after
    // setStripHeight, so it is the one in force.
    const int strips = static_cast<int>((scene.getNumRows() + stripHeight - 1) / stripHeight);
    ZVIRef<ZVTestPassFilter> filter(ZVTestPassFilter::create(reader.get()));
    const std::string direct = folder_.file("direct.tif");
    const std::string planar = folder_.file("planar.tif");
    // Expecting the exact count matters: equal bytes alone would also pass if the writer quietly
    // fell back to the band-planar path.
    EXPECT_EQ(writeGeoTiff(reader.get(), direct, scene, c.stripHeight), c.interleaved ? strips : 0);
    EXPECT_EQ(writeGeoTiff(filter.get(), planar, scene, c.stripHeight), 0);
    EXPECT_EQ(ZVTestTempFolder::readFile(direct), ZVTestTempFolder::readFile(planar));

    // The JPEG writer takes 8-bit grey and RGB rows as they come.
    const ZVIPixel& props = reader->getPixelProps();
    // Other layouts stay out of the JPEG comparison, among them four-band CMYK and RGBA, 16-bit
    // samples and floating point. The test looks at what the reader delivers, not at the type the
    // case asked for.
    const bool jpegRows =
        props.getDataType() == ZVI_DATATYPE_UINT8 &&
        (props.getNumBands() == 1 || (props.getNumBands() == 3 && !props.hasAlphaBand()));
    if (jpegRows) {
        const std::string directJpeg = folder_.file("direct.jpg");
        const std::string planarJpeg = folder_.file("planar.jpg");
        EXPECT_EQ(writeJpeg(reader.get(), directJpeg, scene, c.stripHeight),
                  c.interleaved ? strips : 0);
        EXPECT_EQ(writeJpeg(filter.get(), planarJpeg, scene, c.stripHeight), 0);
        EXPECT_EQ(ZVTestTempFolder::readFile(directJpeg), ZVTestTempFolder::readFile(planarJpeg));
    }
}

// 37 x 23 pixels: tiles of 16 leave a partial tile column and row; strips of
// 5 rows a short last strip. Scenes that are whole blocks are read straight
// into the strip, the others through the block buffer.
INSTANTIATE_TEST_SUITE_P(
    Files, TIFFInterleavedPathTest,
    ::testing::Values(
        PathCase{"RgbStrips", GDT_Byte, 3, 255, "-co BLOCKYSIZE=5", 0, 0, 0, 0, 0, true},
        PathCase{"RgbStripsWindow", GDT_Byte, 3, 255, "-co BLOCKYSIZE=5", 5, 3, 29, 17, 0, true},
        PathCase{"RgbStripsAcrossBlocks", GDT_Byte, 3, 255, "-co BLOCKYSIZE=5", 0, 2, 37, 21, 7,
                 true},
        PathCase{"RgbStripsOneRow", GDT_Byte, 3, 255, "-co BLOCKYSIZE=1", 0, 0, 0, 0, 0, true},
        PathCase{"RgbTiles", GDT_Byte, 3, 255, "-co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16",
                 0, 0, 0, 0, 0, true},
        PathCase{"RgbTilesWindow", GDT_Byte, 3, 255,
                 "-co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16", 3, 2, 31, 19, 0, true},
        PathCase{"RgbTileColumn", GDT_Byte, 3, 255,
                 "-co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16", 16, 0, 16, 23, 0, true},
        PathCase{"GreyStrips", GDT_Byte, 1, 255, "-co BLOCKYSIZE=5", 0, 0, 0, 0, 0, true},
        PathCase{"GreySeparatePlane", GDT_Byte, 1, 255, "-co INTERLEAVE=BAND -co BLOCKYSIZE=4", 0,
                 0, 0, 0, 0, true},
        PathCase{"UInt16RgbBigEndian", GDT_UInt16, 3, 65535, "-co ENDIANNESS=BIG -co BLOCKYSIZE=6",
                 0, 0, 0, 0, 0, true},
        PathCase{"Int16LzwWindow", GDT_Int16, 1, 60000, "-co COMPRESS=LZW -co PREDICTOR=2", 2, 1,
                 30, 20, 0, true},
        PathCase{"Float32DeflateTiles", GDT_Float32, 1, 0,
                 "-co COMPRESS=DEFLATE -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16", 0, 0, 0,
                 0, 0, true},
        PathCase{"Float32TwoBands", GDT_Float32, 2, 0, "-co BLOCKYSIZE=8", 0, 0, 0, 0, 0, true},
        PathCase{"RgbaStrips", GDT_Byte, 4, 255, "-co ALPHA=YES -co BLOCKYSIZE=5", 0, 0, 0, 0, 0,
                 true},
        PathCase{"Cmyk", GDT_Byte, 4, 255, "-co PHOTOMETRIC=CMYK", 0, 0, 0, 0, 0, true},
        PathCase{"MultibandUInt16", GDT_UInt16, 5, 65535, "-co INTERLEAVE=PIXEL", 0, 0, 0, 0, 0,
                 true},
        PathCase{"OneBit", GDT_Byte, 1, 1, "-co NBITS=1 -co BLOCKYSIZE=7", 0, 0, 0, 0, 0, true},
        PathCase{"FourBitRgbWindow", GDT_Byte, 3, 15, "-co NBITS=4", 1, 1, 35, 21, 0, true},
        PathCase{"TwelveBitRgbTiles", GDT_UInt16, 3, 4095,
                 "-co NBITS=12 -co PHOTOMETRIC=RGB -co TILED=YES -co BLOCKXSIZE=16 "
                 "-co BLOCKYSIZE=16",
                 0, 0, 0, 0, 0, true},
        PathCase{"MinIsWhite", GDT_Byte, 1, 255, "-co PHOTOMETRIC=MINISWHITE -co BLOCKYSIZE=5", 0,
                 0, 0, 0, 0, true},
        PathCase{"MinIsWhiteFourBit", GDT_Byte, 1, 15,
                 "-co PHOTOMETRIC=MINISWHITE -co NBITS=4 -co BLOCKYSIZE=5", 4, 0, 20, 23, 0, true},
        PathCase{"YCbCrJpegStrips", GDT_Byte, 3, 255,
                 "-co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR -co BLOCKYSIZE=16", 0, 0, 0, 0, 0, true},
        PathCase{"YCbCrJpegTiles", GDT_Byte, 3, 255,
                 "-co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR -co TILED=YES -co BLOCKXSIZE=16 "
                 "-co BLOCKYSIZE=16",
                 0, 0, 0, 0, 0, true},
        PathCase{"RgbSeparatePlanes", GDT_Byte, 3, 255, "-co INTERLEAVE=BAND -co BLOCKYSIZE=4", 0,
                 0, 0, 0, 0, false},
        PathCase{"UInt16SeparatePlaneTiles", GDT_UInt16, 2, 65535,
                 "-co INTERLEAVE=BAND -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16", 0, 0, 0,
                 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A palette whose colours differ is looked up into RGB: its strips stay
// band-planar. One of grey entries delivers its indices as they are stored.
TEST_F(TIFFReaderTest, ColourPalettesKeepTheBandPlanarPath) {
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey palette" : "colour palette");
        std::string table;
        // Sixteen entries cover the source's indices, whose range ends at 15. Colour entry 1
        // becomes (48, 254, 3) and entry 7 becomes (270 % 256 = 14, 248, 3); in the grey table
        // entry i is (i, i, i), so looking an index up gives back the index.
        for (int i = 0; i < 16; ++i) {
            const int r = grey ? i : (i * 37 + 11) % 256;
            const int g = grey ? i : 255 - i;
            table += "<Entry c1=\"" + std::to_string(r) + "\" c2=\"" + std::to_string(g) +
                     "\" c3=\"" + std::to_string(grey ? i : 3) + "\" c4=\"255\"/>";
        }
        const std::string vrt = folder_.file("palette.vrt");
        // The VRT lays the palette over the plain one-band source, so that gdal_translate writes a
        // palette TIFF from it.
        ZVTestTempFolder::writeFile(
            vrt, "<VRTDataset rasterXSize=\"" + std::to_string(kWidth) + "\" rasterYSize=\"" +
                     std::to_string(kHeight) +
                     "\"><VRTRasterBand dataType=\"Byte\" band=\"1\"><ColorInterp>Palette"
                     "</ColorInterp><ColorTable>" +
                     table + "</ColorTable><SimpleSource><SourceFilename>" +
                     source(GDT_Byte, 1, 15) +
                     "</SourceFilename><SourceBand>1</SourceBand></SimpleSource>"
                     "</VRTRasterBand></VRTDataset>");
        // Both passes use the same file names. The reader is local to the loop body, so the first
        // pass lets go of its reference before the second pass writes palette.tif again.
        const std::string path = translate(vrt, "-co BLOCKYSIZE=5", "palette.tif");
        ZVIRef<TIFFXImageReader> reader = open(path);
        ASSERT_TRUE(reader);
        const ZVIScene scene = wholeScene(*reader);
        // The looked-up palette yields three bands and the grey one keeps its single band, which
        // shows which of the two treatments the reader chose.
        EXPECT_EQ(reader->getPixelProps().getNumBands(), grey ? 1 : 3);
        EXPECT_EQ(reader->canReadInterleaved(reader->getPixelProps(), scene), grey);
        if (grey) {
            expectSameStrips(*reader, scene);
        }
        const std::string direct = folder_.file("direct.tif");
        const std::string planar = folder_.file("planar.tif");
        ZVIRef<ZVTestPassFilter> filter(ZVTestPassFilter::create(reader.get()));
        // 23 rows in blocks of 5 make the 5 strips expected for the grey palette.
        EXPECT_EQ(writeGeoTiff(reader.get(), direct, scene, 0), grey ? 5 : 0);
        EXPECT_EQ(writeGeoTiff(filter.get(), planar, scene, 0), 0);
        EXPECT_EQ(ZVTestTempFolder::readFile(direct), ZVTestTempFolder::readFile(planar));
    }
}

// Only the reader's own bands in their order, at magnification 1, travel
// interleaved.
TEST_F(TIFFReaderTest, OnlyTheImagesOwnBandsInOrderTravelInterleaved) {
    ZVIRef<TIFFXImageReader> reader = open(translate(source(GDT_Byte, 3, 255), "", "rgb.tif"));
    ASSERT_TRUE(reader);
    const ZVIPixel& props = reader->getPixelProps();
    const ZVIScene scene = wholeScene(*reader);
    EXPECT_TRUE(reader->canReadInterleaved(props, scene));
    // The selections below differ from the reader's own pixels in one respect each: reversed has
    // all three bands in another order, first has the right order but leaves two bands out, and
    // the third request asks for 16-bit samples where the file has 8-bit ones.
    const uint16_t reversed[] = {2, 1, 0};
    const uint16_t first[] = {0};
    EXPECT_FALSE(reader->canReadInterleaved(ZVIPixel(props, reversed, 3), scene));
    EXPECT_FALSE(reader->canReadInterleaved(ZVIPixel(props, first, 1), scene));
    EXPECT_FALSE(
        reader->canReadInterleaved(ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16), scene));
    // Half size turns 37 x 23 into 18.5 x 11.5, so an 18 x 11 scene lies within the reduced image
    // and the magnification is the reason for the refusal.
    EXPECT_FALSE(reader->canReadInterleaved(props, ZVIScene(0, 0, 18, 11, 0.5)));
}

// The filters of a chain (crop, embedding, band selection) keep strips
// band-planar, and the file is still that of the filtered image.
TEST_F(TIFFReaderTest, FiltersKeepStripsBandPlanar) {
    ZVIRef<TIFFXImageReader> reader =
        open(translate(source(GDT_Byte, 3, 255), "-co BLOCKYSIZE=5", "rgb.tif"));
    ASSERT_TRUE(reader);
    // All three filters sit directly on the one reader rather than on each other. That works
    // because the loop below finishes with one filter before it starts the next.
    ZVIRef<ZVICropFilter> crop(ZVICropFilter::create());
    ASSERT_EQ(crop->initialize(reader.get(), 4, 3, 20, 15), 0);
    ZVIRef<ZVIEmbeddedImage> embedding(ZVIEmbeddedImage::create());
    ASSERT_EQ(embedding->initialize(reader.get(), 50, 30, 6.0, 4.0, nullptr, nullptr, 0), 0);
    ZVIRef<ZVIBandSelectFilter> bands(ZVIBandSelectFilter::create());
    const uint16_t bgr[] = {2, 1, 0};
    ASSERT_EQ(bands->initialize(reader.get(), bgr, 3, ZVI_COLORSPACE_RGB), 0);

    // The table holds plain pointers; the references above keep the filters alive while the loop
    // runs.
    const std::pair<const char*, ZVIImageStage*> filters[] = {
        {"crop", crop.get()}, {"embedding", embedding.get()}, {"band selection", bands.get()}};
    for (const auto& [name, filter] : filters) {
        SCOPED_TRACE(name);
        const ZVIScene scene = wholeScene(*filter);
        EXPECT_FALSE(filter->canReadInterleaved(filter->getPixelProps(), scene));
        const std::string path = folder_.file(std::string(name) + ".tif");
        // 0 means that the write succeeded without interleaved strips, since a failed write
        // returns -1.
        EXPECT_EQ(writeGeoTiff(filter, path, scene, 0), 0);
        ZVStatus status = 0;
        // The reference is read from the filter itself and compared with what GDAL decodes from
        // the written file, so the filter's effect has to be in the file and not just in the
        // stage.
        const tifftest::Raster expected = tifftest::readScene(*filter, scene, &status);
        ASSERT_EQ(status, 0) << zvStatusMessage(status);
        tifftest::expectSamePixels(tifftest::decodeWithGdal(path), expected, 1.0);
    }
}

// libtiff swaps the samples of a file of the other byte order in the strip
// it is handed: strips that come interleaved give the same file.
TEST_F(TIFFReaderTest, OtherByteOrderOutputOfInterleavedStripsIsThePlanarPaths) {
    ZVIRef<TIFFXImageReader> reader =
        open(translate(source(GDT_UInt16, 3, 65535), "-co BLOCKYSIZE=4", "rgb16.tif"));
    ASSERT_TRUE(reader);
    ZVIRef<ZVTestPassFilter> filter(ZVTestPassFilter::create(reader.get()));
    const ZVIScene scene = wholeScene(*reader);
    // Both orders are tried, so whatever the host's own order is, one of the two passes has to
    // swap.
    for (const int32_t order : {ZVI_BYTEORDER_BIG_ENDIAN, ZVI_BYTEORDER_LITTLE_ENDIAN}) {
        SCOPED_TRACE(order);
        const std::string direct = folder_.file("direct.tif");
        const std::string planar = folder_.file("planar.tif");
        // Blocks of 4 rows give (23 + 3) / 4 = 6 strips, the last one of 3 rows.
        EXPECT_EQ(writeGeoTiff(reader.get(), direct, scene, 0, order), 6);
        EXPECT_EQ(writeGeoTiff(filter.get(), planar, scene, 0, order), 0);
        EXPECT_EQ(ZVTestTempFolder::readFile(direct), ZVTestTempFolder::readFile(planar));
    }
}

// The reader polls its delegates once per interleaved strip as it does per
// band-planar strip, and an interrupt ends the write without a file.
TEST_F(TIFFReaderTest, InterleavedStripsReportProgressAndStopOnInterrupt) {
    ZVIRef<TIFFXImageReader> reader =
        open(translate(source(GDT_Byte, 3, 255), "-co BLOCKYSIZE=8", "rgb.tif"));
    ASSERT_TRUE(reader);
    ZVTestProgressRecorder progress;
    reader->setProgressDelegate(&progress);
    const std::string path = folder_.file("out.tif");
    EXPECT_EQ(writeGeoTiff(reader.get(), path, wholeScene(*reader), 0), 3);
    // Blocks of 8 rows make strips of 8, 8 and 7. The values 0, 8/23 and 16/23 are the share of
    // rows done before each strip; one more 0 comes ahead of them and 1 closes the list. The
    // floats are compared exactly.
    EXPECT_EQ(progress.fractions,
              (std::vector<float>{0.0f, 0.0f, 8.0f / kHeight, 16.0f / kHeight, 1.0f}));

    // 91 is a status picked by the test: write must hand it back unchanged, which proves that the
    // interrupt and no other failure ended the write.
    ZVTestInterruptAfter interrupt(2, 91);
    reader->setInterruptDelegate(&interrupt);
    // writeGeoTiff expects status 0, so the interrupted write is set up by hand here.
    ZVTestCountingWriter<GeoTIFFImageWriter> writer;
    ASSERT_EQ(writer.initialize(reader.get()), 0);
    const std::string stopped = folder_.file("stopped.tif");
    ASSERT_EQ(writer.setOutputFile(stopped.c_str()), 0);
    EXPECT_EQ(writer.write(wholeScene(*reader)), 91);
    // One strip had already gone through, so the interrupt hits a write in progress and not one
    // that never began.
    EXPECT_EQ(writer.interleavedStrips, 1);
    EXPECT_FALSE(ZVFileSpec(stopped.c_str(), ZVFileSpec::kUTF8).exists());
    // The failed write must also have ended the read it began on the reader.
    EXPECT_FALSE(reader->isReading());
}

} // namespace
} // namespace Zenvarlabs
