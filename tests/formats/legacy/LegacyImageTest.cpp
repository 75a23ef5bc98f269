/*
 * Checks the LAN and Sun raster readers on small files, and how OldImageReader fits a declared
 * dynamic range to the band's type. Files come from gdal_translate or are put together byte by
 * byte, are written to a temporary folder, opened through openFile and read back by readBsq as one
 * band-sequential string. Refusal tables pair each damaged header with the status expected from
 * the open, while a few files must open and fail only on reading. The dynamic range test uses an
 * image object filled in by hand and needs no file on disk.
 */
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "formats/legacy/LANImage.h"
#include "formats/legacy/OldImageReader.h"
#include "formats/legacy/SunRastImage.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Overwrites four bytes that must already exist, since the string is not grown. Big-endian order
// shifts by 24, 16, 8 and 0, so 0x59A66A95 is stored as 59 A6 6A 95; little-endian order shifts by
// 0, 8, 16 and 24.
void put32(std::string& bytes, std::size_t at, uint32_t value, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + std::size_t(i)] = char(bigEndian ? value >> (24 - 8 * i) : value >> (8 * i));
    }
}

// A Sun raster file: header, map, padded rows.
std::string sunRaster(uint32_t width, uint32_t height, uint32_t depth, uint32_t type,
                      uint32_t mapType, const std::string& map, const std::string& rows) {
    // Eight big-endian 32-bit fields make up the 32 bytes. The two length fields are taken from
    // the strings passed in, so they agree with the data even where the rows are too short for the
    // size; a file that ends before its stated length is made by cutting the result.
    std::string bytes(32, '\0');
    put32(bytes, 0, 0x59A66A95u, true);
    put32(bytes, 4, width, true);
    put32(bytes, 8, height, true);
    put32(bytes, 12, depth, true);
    put32(bytes, 16, uint32_t(rows.size()), true);
    put32(bytes, 20, type, true);
    put32(bytes, 24, mapType, true);
    put32(bytes, 28, uint32_t(map.size()), true);
    return bytes + map + rows;
}

// Returns the reader even when the open failed, with the outcome in status, so callers check
// status before using the reader. World files are switched off so that they cannot supply the
// georeferencing.
template <typename Reader>
ZVIRef<Reader> openFile(const std::string& path, ZVStatus* status) {
    ZVIRef<Reader> reader(Reader::create());
    *status = reader->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kNative),
                                 ZVISideFileUse{.worldFile = false});
    return reader;
}

// The whole image (or a scene of it) band-sequential.
std::string readBsq(ZVIImageStage& stage, const ZVIScene& scene) {
    ZVISceneBuffer buffer(stage.getPixelProps(), uint32_t(scene.getNumCols()),
                          uint32_t(scene.getNumRows()), nullptr);
    // A failed read is recorded as a test failure here, so cases that expect a read error call
    // read themselves instead of using this function.
    EXPECT_EQ(stage.read(scene, buffer), 0);
    uint8_t* memory = nullptr;
    EXPECT_EQ(buffer.exportBandSequential(&memory), 0);
    const std::size_t bytes =
        std::size_t(buffer.getNumPixels()) * stage.getPixelProps().getNumBytes();
    // The exported array is the caller's to free, so it is copied first, with the length given
    // because the pixels may hold zero bytes.
    std::string out(reinterpret_cast<char*>(memory), bytes);
    delete[] memory;
    return out;
}

} // namespace

// LAN files of GDAL's LAN writer (1, 3 and 4 bands, 8 and 16 bits) read with
// GDAL's pixels; four bands show as bands 3, 2, 1; scenes off the left edge
// start at their column; the georeferencing is GDAL's.
TEST(LANImageTest, ReadsGdalLanFiles) {
    if (!zvTestHasProgram("gdal_translate")) {
        GTEST_SKIP() << "gdal_translate is not installed";
    }
    ZVTestTempFolder folder;
    const std::string sample = std::string(ZV_TEST_DATA_DIR) + "/samples/rgb-256.tif";
    // The options set the band count and sample type of the LAN file. The last row writes four
    // bands but expects three, in the order 3, 2, 1, so its fourth band must not show up.
    const struct {
        const char* options;
        std::vector<int> showBands; // GDAL band numbers, in reader band order
        uint32_t sampleSize;
    } cases[] = {
        {"-b 2", {1}, 1},
        {"-b 3 -ot Int16 -scale 0 255 -3000 30000", {1}, 2},
        {"", {1, 2, 3}, 1},
        {"-b 1 -b 2 -b 3 -b 1 -ot Int16 -scale 0 255 100 9000", {3, 2, 1}, 2},
    };
    for (const auto& c : cases) {
        const std::string lan = folder.file("t.lan");
        ASSERT_EQ(zvTestShell("gdal_translate -q -of LAN -outsize 40 30 " + std::string(c.options) +
                              " " + zvTestQuote(sample) + " " + zvTestQuote(lan)),
                  0)
            << c.options;
        ZVStatus status = 0;
        auto reader = openFile<LANImageReader>(lan, &status);
        ASSERT_EQ(status, 0) << c.options;
        ASSERT_EQ(reader->getPixelProps().getNumBands(), c.showBands.size());
        ASSERT_EQ(reader->getPixelProps().getMaxSampleSize(), c.sampleSize);
        // The same window as -srcwin 10 3 25 20 below. It lies inside the 40 x 30 image and
        // touches none of its edges, so a wrong row stride or start column changes the pixels.
        const ZVIScene scene(10, 3, 25, 20, 1.0);
        std::string expected;
        for (int band : c.showBands) {
            const std::string out = folder.file("b.raw");
            ASSERT_EQ(zvTestShell("gdal_translate -q -of ENVI -srcwin 10 3 25 20 -b " +
                                  std::to_string(band) + " " + zvTestQuote(lan) + " " +
                                  zvTestQuote(out)),
                      0);
            // ENVI output keeps its header in a separate file, so each b.raw holds just one band's
            // samples, 25 * 20 = 500 of them. Appending them in showBands order gives the
            // band-sequential layout of readBsq.
            expected += ZVTestTempFolder::readFile(out);
        }
        EXPECT_TRUE(readBsq(*reader, scene) == expected) << c.options;
        std::string info;
        zvTestRun("gdalinfo " + zvTestQuote(lan), &info);
        // gdalinfo prints an origin only when it found georeferencing in the file; then the reader
        // must have found it too and not made up coordinates of its own.
        if (info.find("Origin") != std::string::npos) {
            EXPECT_FALSE(reader->isGeoCoordGenerated()) << c.options;
        }
    }
}

// Damaged or unsupported headers, each refused at open with its status; a
// five-band file opens and fails on reading.
TEST(LANImageTest, RefusesBadHeaders) {
    ZVTestTempFolder folder;
    // Only the low byte of pack and bands is written and the high byte stays 0, so both must be
    // from 0 to 127. The sizes are little-endian, and a negative width keeps its bits: -4 is
    // stored as 0xFFFFFFFC.
    auto header = [](int16_t pack, int16_t bands, int32_t width, int32_t height) {
        std::string h(128, '\0');
        std::memcpy(&h[0], "HEAD74", 6);
        h[6] = char(pack);
        h[8] = char(bands);
        put32(h, 16, uint32_t(width), false);
        put32(h, 20, uint32_t(height), false);
        return h;
    };
    // A 4 x 2 single-band image needs 8 bytes, or 16 with 16-bit samples, so 7 and 15 are one
    // short. In the first overflow row 2^28 * 2^28 * 4 bands * 2 bytes = 2^59, whose low 32 bits
    // are 0, so a 32-bit product would look like an empty image that fits. The second comes to
    // about 1.5 * 2^64 and wraps even in 64 bits.
    const struct {
        const char* what;
        std::string bytes;
        ZVStatus status;
    } cases[] = {
        {"valid", header(0, 1, 4, 2) + std::string(8, 'x'), 0},
        {"HEADER signature", "HEADER" + (header(0, 1, 4, 2) + std::string(8, 'x')).substr(6), 0},
        {"4-bit", header(1, 1, 4, 2) + std::string(8, 'x'), 7270},
        {"two bands", header(0, 2, 4, 2) + std::string(16, 'x'), 7271},
        {"one byte short", header(0, 1, 4, 2) + std::string(7, 'x'), 7272},
        {"16-bit short", header(2, 1, 4, 2) + std::string(15, 'x'), 7272},
        {"negative width", header(0, 1, -4, 2) + std::string(8, 'x'), 7272},
        {"zero height", header(0, 1, 4, 0), 7272},
        {"size product beyond 32 bits", header(2, 4, 0x10000000, 0x10000000), 7272},
        {"size product beyond 64 bits", header(2, 3, 0x7FFFFFFF, 0x7FFFFFFF), 7272},
        {"bad signature", "HEADXX" + header(0, 1, 4, 2).substr(6) + std::string(8, 'x'), 7272},
        {"short header", header(0, 1, 4, 2).substr(0, 100), 7014},
    };
    for (const auto& c : cases) {
        const std::string path = folder.file("h.lan");
        ZVTestTempFolder::writeFile(path, c.bytes);
        ZVStatus status = 0;
        auto reader = openFile<LANImageReader>(path, &status);
        EXPECT_EQ(status, c.status) << c.what;
        if (status == 0) {
            // No cell size: generated coordinates.
            EXPECT_TRUE(reader->isGeoCoordGenerated());
            EXPECT_EQ(readBsq(*reader, ZVIScene(0, 0, 4, 2, 1.0)), std::string(8, 'x'));
        }
    }
    // The ten bytes match 2 x 1 pixels in five bands, so the size check passes and the band count
    // is the only thing left to refuse.
    const std::string five = folder.file("five.lan");
    ZVTestTempFolder::writeFile(five, header(0, 5, 2, 1) + std::string(10, 'x'));
    ZVStatus status = 0;
    auto reader = openFile<LANImageReader>(five, &status);
    ASSERT_EQ(status, 0);
    ZVISceneBuffer buffer(reader->getPixelProps(), 2, 1, nullptr);
    // The band count is reported by read, not by the open, so a caller that checks only the open's
    // status has not yet seen this error.
    EXPECT_EQ(reader->read(ZVIScene(0, 0, 2, 1, 1.0), buffer), 7273);
}

// The Sun raster header rules, one mutation of a valid file per row.
TEST(SunRastImageTest, RefusesBadHeaders) {
    ZVTestTempFolder folder;
    const std::string rgbRows = std::string(6, 'a'); // 2 x 1 pixels, 24-bit
    // Two 24-bit pixels take 6 bytes, an even number, so the valid row needs no padding. The 2 x 2
    // row needs 12 bytes and has 6. Cutting at 33 leaves the 32-byte header and one of three map
    // bytes.
    const struct {
        const char* what;
        std::string bytes;
        ZVStatus status;
    } cases[] = {
        {"valid", sunRaster(2, 1, 24, 1, 0, "", rgbRows), 0},
        {"depth 16", sunRaster(2, 1, 16, 1, 0, "", rgbRows), 7311},
        {"type 2", sunRaster(2, 1, 24, 2, 0, "", rgbRows), 7312},
        {"type 4", sunRaster(2, 1, 24, 4, 0, "", rgbRows), 7313},
        {"type 5", sunRaster(2, 1, 24, 5, 0, "", rgbRows), 7314},
        {"type 0xFFFF", sunRaster(2, 1, 24, 0xFFFF, 0, "", rgbRows), 7315},
        {"type 7", sunRaster(2, 1, 24, 7, 0, "", rgbRows), 7316},
        {"map type 3", sunRaster(2, 1, 24, 1, 3, "", rgbRows), 7317},
        {"map type 2", sunRaster(2, 1, 24, 1, 2, "", rgbRows), 7318},
        {"map with depth 24", sunRaster(2, 1, 24, 1, 1, "abc", rgbRows), 7319},
        {"map length 10", sunRaster(2, 1, 8, 1, 1, std::string(10, 'm'), "ab"), 7320},
        {"rows cut short", sunRaster(2, 2, 24, 1, 0, "", rgbRows), 7014},
        {"map longer than the file",
         sunRaster(2, 1, 8, 1, 1, std::string(3, 'm'), "").substr(0, 33), 7014},
        {"zero width", sunRaster(0, 1, 24, 1, 0, "", rgbRows), 7310},
        {"bad magic", "XXXX" + sunRaster(2, 1, 24, 1, 0, "", rgbRows).substr(4), 7310},
        {"truncated header", sunRaster(2, 1, 24, 1, 0, "", "").substr(0, 20), 7014},
    };
    for (const auto& c : cases) {
        const std::string path = folder.file("h.ras");
        ZVTestTempFolder::writeFile(path, c.bytes);
        ZVStatus status = 0;
        // Only the status matters here, so the returned reader is dropped at once.
        openFile<SunRastImageReader>(path, &status);
        EXPECT_EQ(status, c.status) << c.what;
    }
    // The depth is named in the message.
    ZVTestTempFolder::writeFile(folder.file("d.ras"), sunRaster(2, 1, 16, 1, 0, "", rgbRows));
    ZVStatus status = 0;
    openFile<SunRastImageReader>(folder.file("d.ras"), &status);
    // zvStatusMessage is given only the number, so the 16 has to come from what the failed open
    // left behind; the message is therefore asked for straight after that open.
    EXPECT_EQ(zvStatusMessage(status), std::string("RAS: invalid depth - 16 [7311]"));
}

// Pixel layouts: reversed magic, 1-bit (set bit black), 24-bit standard
// (stored blue first) and RGB order, 32-bit (first byte skipped, fourth band
// zero), grey and colour maps, and map indices past the map.
TEST(SunRastImageTest, ReadsEveryDepth) {
    ZVTestTempFolder folder;
    // In the 1-bit case 80 01 sets the first and last of 16 pixels, giving 00, fourteen FF and 00.
    // Three 8-bit pixels take 4 bytes, as rows are padded to an even length. Maps hold all reds,
    // then greens, then blues: RrGgBb is the two entries RGB and rgb. Three equal planes make a
    // one-band grey image, where indices 1, 0 give 20, 10. Strings with zero bytes are built with
    // an explicit length, which a plain literal would lose.
    const struct {
        const char* what;
        std::string bytes;
        uint16_t bands;
        std::string expected; // band-sequential
        ZVStatus readStatus;
    } cases[] = {
        {"1-bit, width 16", sunRaster(16, 2, 1, 1, 0, "", std::string("\x80\x01\xFF\x00", 4)), 1,
         std::string("\x00", 1) + std::string(14, '\xFF') + std::string(1, '\x00') +
             std::string(8, '\x00') + std::string(8, '\xFF'),
         0},
        {"24-bit standard", sunRaster(2, 1, 24, 1, 0, "", "bgrBGR"), 3, "rRgGbB", 0},
        {"24-bit RGB type", sunRaster(2, 1, 24, 3, 0, "", "rgbRGB"), 3, "rRgGbB", 0},
        {"32-bit standard", sunRaster(1, 1, 32, 1, 0, "", "xbgr"), 4, std::string("rgb\0", 4), 0},
        {"8-bit grey, odd width padded", sunRaster(3, 2, 8, 1, 0, "", "abc_def_"), 1, "abcdef", 0},
        {"grey map",
         sunRaster(2, 1, 8, 1, 1, "\x10\x20\x10\x20\x10\x20", std::string("\x01\x00", 2)), 1,
         "\x20\x10", 0},
        {"colour map", sunRaster(2, 1, 8, 1, 1, "RrGgBb", std::string("\x00\x01", 2)), 3, "RrGgBb",
         0},
        {"index past the map", sunRaster(2, 1, 8, 1, 1, "RrGgBb", std::string("\x00\x02", 2)), 3,
         "", 7310},
    };
    for (const auto& c : cases) {
        const std::string path = folder.file("p.ras");
        // A copy, because the table is const and the magic is overwritten for the second pass.
        std::string bytes = c.bytes;
        ZVTestTempFolder::writeFile(path, bytes);
        ZVStatus status = 0;
        auto reader = openFile<SunRastImageReader>(path, &status);
        ASSERT_EQ(status, 0) << c.what;
        ASSERT_EQ(reader->getPixelProps().getNumBands(), c.bands) << c.what;
        const ZVIScene scene(0, 0, reader->getWidth(), reader->getHeight(), 1.0);
        // An index past the map is found only while pixels are read: the open above must still
        // succeed, and index 2 in a map of two entries then fails the read.
        if (c.readStatus != 0) {
            ZVISceneBuffer buffer(reader->getPixelProps(), reader->getWidth(), reader->getHeight(),
                                  nullptr);
            EXPECT_EQ(reader->read(scene, buffer), c.readStatus) << c.what;
            continue;
        }
        EXPECT_EQ(readBsq(*reader, scene), c.expected) << c.what;
        // The same file with its magic bytes reversed.
        put32(bytes, 0, 0x956AA659u, true);
        ZVTestTempFolder::writeFile(path, bytes);
        // Only the four magic bytes differ from the first pass. The other header fields stay
        // big-endian and the rows are untouched, so the reversed magic must not make the reader
        // swap them, and the pixels must come out the same.
        auto reversed = openFile<SunRastImageReader>(path, &status);
        ASSERT_EQ(status, 0) << c.what;
        EXPECT_EQ(readBsq(*reversed, scene), c.expected) << c.what;
    }
    // A grey map still stands as the lookup table.
    ZVTestTempFolder::writeFile(folder.file("g.ras"),
                                sunRaster(1, 1, 8, 1, 1, "\x05\x05\x05", std::string(2, '\0')));
    ZVStatus status = 0;
    auto grey = openFile<SunRastImageReader>(folder.file("g.ras"), &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(grey->getPixelLookupTable(), nullptr);
    // Three map bytes make one entry. The image has a single pixel, and its second row byte is
    // padding.
    EXPECT_EQ(grey->getPixelLookupTable()->getNumEntries(), 1u);
}

namespace {

// An image of one grey band and a declared dynamic range, and no file.
class RangeImage : public Image {
public:
    // Sets by hand the fields that describe the image, so a reader can be initialized from it
    // without parsing a file.
    RangeImage(ZVIDataType type, double minimum, double maximum) {
        numBands_ = 1;
        width_ = 2;
        height_ = 2;
        dataType_ = type;
        colorSpace_ = ZVI_COLORSPACE_GRAY;
        setDynamicRange(minimum, maximum);
    }
};

// Gives the test a reader to create. With std::nothrow a failed allocation yields null instead of
// an exception, which is why the test asserts the reader before using it.
class RangeImageReader : public OldImageReader {
public:
    static RangeImageReader* create() { return new (std::nothrow) RangeImageReader(); }
};

} // namespace

// A declared minimum or maximum the band's type cannot hold leaves that end
// at the type's own limit, not at 0; a float band keeps any value.
TEST(OldImageReaderTest, DeclaredRangeAsTheBandHoldsIt) {
    // Each end is judged on its own: for UINT16, 100 is kept while 70000 becomes 65535, and for
    // SINT16, -40000 becomes -32768 while 5 is kept. UINT8 has both ends out of range in one row,
    // -5 giving 0 and 300 giving 255.
    const struct {
        ZVIDataType type;
        double declaredMinimum;
        double declaredMaximum;
        double minimum;
        double maximum;
    } cases[] = {
        {ZVI_DATATYPE_UINT8, 10, 200, 10, 200},         {ZVI_DATATYPE_UINT8, -5, 300, 0, 255},
        {ZVI_DATATYPE_UINT16, 100, 70000, 100, 65535},  {ZVI_DATATYPE_SINT16, -40000, 5, -32768, 5},
        {ZVI_DATATYPE_FLOAT32, -9999, 1e6, -9999, 1e6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        ZVIRef<RangeImageReader> reader(RangeImageReader::create());
        ASSERT_TRUE(reader);
        // No range.img exists; the image object supplies everything the reader needs here, and the
        // file specification is only a name.
        ASSERT_EQ(0, reader->initialize(
                         ImagePtr(new RangeImage(c.type, c.declaredMinimum, c.declaredMaximum)),
                         ZVFileSpec("range.img", ZVFileSpec::kNative), false));
        ASSERT_NE(nullptr, reader->getMinDynamicRange());
        // Comparing doubles exactly works for the float band too, because -9999 and 1e6 are whole
        // numbers below 2^24, which float32 holds without rounding.
        EXPECT_EQ(c.minimum, reader->getMinDynamicRange()->getSample(0).getValueAsDouble());
        EXPECT_EQ(c.maximum, reader->getMaxDynamicRange()->getSample(0).getValueAsDouble());
    }
}
