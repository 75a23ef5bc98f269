/*
 * Checks how opening and decoding TIFF files fails: which status comes back and, in some tests,
 * what the message says. Tests mostly translate a small source into the fixture's folder with GDAL
 * options, and some then damage the result by patching a tag, cutting the file or deleting it.
 * Refusals at open are observed through newReader and openStatus; decode failures come later, from
 * readScene, which writes its status through the last argument. Message checks have to follow the
 * failing call, because zvStatusMessage is given only the status and yet returns text about that
 * particular file.
 */
#include "formats/tiff/TIFFXImageReader.h"

#include "TIFFReaderFixtures.h"
#include "formats/tiff/ZVTIFFReaderStatus.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace Zenvarlabs {
namespace {

using tifftest::TIFFReaderTest;
using tifftest::wholeScene;

// Returns a reader that has not been opened, so that the test itself makes the open call and sees
// its status.
ZVIRef<TIFFXImageReader> newReader() {
    return ZVIRef<TIFFXImageReader>(TIFFXImageReader::create());
}

TEST_F(TIFFReaderTest, MissingFileNamesThePath) {
    const std::string path = folder_.file("absent.tif");
    ZVIRef<TIFFXImageReader> reader = newReader();
    ASSERT_EQ(openStatus(*reader, path), ZVI_STS_Image_CannotOpenFile);
    EXPECT_NE(std::string(zvStatusMessage(ZVI_STS_Image_CannotOpenFile)).find(path),
              std::string::npos);
}

TEST_F(TIFFReaderTest, OtherFilesFailWithTheLibraryMessage) {
    const std::string path = folder_.file("text.tif");
    ZVTestTempFolder::writeFile(path, "this is not an image at all\n");
    ZVIRef<TIFFXImageReader> reader = newReader();
    ASSERT_EQ(openStatus(*reader, path), ZVI_STS_TIFFRead_LibraryError);
    const std::string message = zvStatusMessage(ZVI_STS_TIFFRead_LibraryError);
    // rfind with position 0 can match only at the start, so a result of 0 means the message begins
    // with this prefix.
    EXPECT_EQ(message.rfind("TIFF: internal error - ", 0), 0u) << message;
    // The prefix has 23 characters, so a length above 30 means that at least 8 characters of
    // libtiff's own text follow it.
    EXPECT_GT(message.size(), 30u) << message;
}

// Layouts the reader cannot deliver are refused when the file is opened.
struct RefusedCase {
    const char* name;
    GDALDataType type;
    int bands;
    const char* options;
    // Applied to the translated file; may be empty.
    std::function<void(TIFFReaderTest&, const std::string&)> damage;
    ZVStatus status;
};

// GoogleTest prints parameters through this operator in failure output; without it the struct
// would appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const RefusedCase& c) {
    return out << c.name;
}

class TIFFReaderRefusalTest : public TIFFReaderTest,
                              public ::testing::WithParamInterface<RefusedCase> {
public:
    // Overwrites tag 262, the photometric interpretation, and leaves the samples as GDAL wrote
    // them, so the tag and the data can be made to disagree.
    void setPhotometric(const std::string& path, int value) {
        zvTestShellChecked("tiffset -s 262 " + std::to_string(value) + " " + zvTestQuote(path));
    }
};

TEST_P(TIFFReaderRefusalTest, RefusesAtOpen) {
    const RefusedCase& c = GetParam();
    const std::string path = translate(source(c.type, c.bands, 255), c.options, "refused.tif");
    // An empty std::function tests false, which is how the nullptr cases skip this step; calling
    // one would throw std::bad_function_call.
    if (c.damage) {
        c.damage(*this, path);
    }
    ZVIRef<TIFFXImageReader> reader = newReader();
    const ZVStatus status = openStatus(*reader, path);
    EXPECT_EQ(status, c.status) << zvStatusMessage(status);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TIFFReaderRefusalTest,
    ::testing::Values(
        // Half floats and 24-bit integers would decode to garbage.
        RefusedCase{"HalfFloat", GDT_Float32, 1, "-co NBITS=16", nullptr,
                    ZVI_STS_TIFFRead_UnsupportedBitsPerSample},
        RefusedCase{"TwentyFourBitInteger", GDT_UInt32, 1, "-co NBITS=24", nullptr,
                    ZVI_STS_TIFFRead_UnsupportedBitsPerSample},
        RefusedCase{"ComplexSamples", GDT_CInt16, 1, "", nullptr, ZVI_STS_TIFFRead_InternalError},
        RefusedCase{"CieLab", GDT_Byte, 3, "-co PHOTOMETRIC=CIELAB", nullptr,
                    ZVI_STS_TIFFRead_UnsupportedColorSpace},
        RefusedCase{"YCbCrWithoutJpeg", GDT_Byte, 3, "-co PHOTOMETRIC=RGB",
                    [](TIFFReaderTest& test, const std::string& path) {
                        // RefusedCase is declared before the refusal fixture, so its callback
                        // takes the base class. The cast down holds because RefusesAtOpen passes
                        // its own fixture object. Value 6 is YCbCr.
                        static_cast<TIFFReaderRefusalTest&>(test).setPhotometric(path, 6);
                    },
                    ZVI_STS_TIFFRead_UnsupportedColorSpace},
        // An RGB image needs three samples.
        RefusedCase{"RgbOfOneSample", GDT_Byte, 1, "",
                    [](TIFFReaderTest&, const std::string& path) {
                        // Value 2 declares RGB while the file keeps its single band, so the sample
                        // count contradicts the colour space.
                        tifftest::patchShortEntry(path, 262, 2);
                    },
                    ZVI_STS_TIFFRead_UnsupportedBandCount},
        // libtiff itself rejects the value while it reads the directory: a
        // damaged directory.
        RefusedCase{"PlanarConfigurationThree", GDT_Byte, 3, "-co INTERLEAVE=BAND",
                    [](TIFFReaderTest&, const std::string& path) {
                        // Tag 284 is the planar configuration, for which TIFF defines only 1
                        // (contiguous) and 2 (separate).
                        tifftest::patchShortEntry(path, 284, 3);
                    },
                    ZVI_STS_TIFFRead_DamagedFile}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TIFFReaderTest, PalettesOfMoreThanEightBitsAreRefused) {
    const std::string vrt = folder_.file("palette16.vrt");
    // The VRT names no source raster: the 16-bit band type and the colour table are what the
    // translated TIFF has to carry for this refusal.
    ZVTestTempFolder::writeFile(
        vrt, "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\"><VRTRasterBand dataType=\"UInt16\" "
             "band=\"1\"><ColorInterp>Palette</ColorInterp><ColorTable><Entry c1=\"1\" c2=\"2\" "
             "c3=\"3\" c4=\"255\"/><Entry c1=\"4\" c2=\"5\" c3=\"6\" c4=\"255\"/></ColorTable>"
             "</VRTRasterBand></VRTDataset>");
    const std::string path = translate(vrt, "", "palette16.tif");
    ZVIRef<TIFFXImageReader> reader = newReader();
    EXPECT_EQ(openStatus(*reader, path), ZVI_STS_TIFFRead_UnsupportedPalette);
}

TEST_F(TIFFReaderTest, TwoBitSamplesFailToDecode) {
    const std::string path = translate(source(GDT_Byte, 1, 3), "-co NBITS=2", "two.tif");
    // Unlike the 16-bit float and 24-bit integer cases, a two-bit file opens; the failure is
    // expected only from the decode below.
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    ZVStatus status = 0;
    tifftest::readScene(*reader, wholeScene(*reader), &status);
    EXPECT_EQ(status, ZVI_STS_TIFFRead_InternalError);
}

// Damaged files fail with a status, never a crash, and leave the reader
// usable for what can still be read.
struct DamageCase {
    const char* name;
    const char* options;
};

std::ostream& operator<<(std::ostream& out, const DamageCase& c) {
    return out << c.name;
}

class TIFFReaderDamageTest : public TIFFReaderTest,
                             public ::testing::WithParamInterface<DamageCase> {};

TEST_P(TIFFReaderDamageTest, TruncatedFileFailsToDecode) {
    const std::string path =
        translate(source(GDT_Byte, 3, 255), GetParam().options, "truncated.tif");
    // GDAL writes the directory first: cutting the tail removes pixel data.
    const auto size = std::filesystem::file_size(path);
    // Keeping two thirds, for example 800 of 1200 bytes, has to leave the directory and the first
    // strips or tiles in place, because the last check reads the top rows.
    std::filesystem::resize_file(path, size * 2 / 3);
    ZVIRef<TIFFXImageReader> reader = newReader();
    const ZVStatus opened = openStatus(*reader, path);
    if (opened != 0) {
        // libtiff may already notice when it reads the directory.
        EXPECT_TRUE(opened == ZVI_STS_TIFFRead_DamagedFile ||
                    opened == ZVI_STS_Image_CannotReadFile)
            << zvStatusMessage(opened);
        return;
    }
    ZVStatus status = 0;
    tifftest::readScene(*reader, wholeScene(*reader), &status);
    EXPECT_TRUE(status == ZVI_STS_TIFFRead_DamagedFile || status == ZVI_STS_Image_CannotReadFile)
        << zvStatusMessage(status);
    // The first rows are still there.
    const tifftest::Raster top = tifftest::readScene(*reader, ZVIScene(0, 0, 16, 2, 1.0), &status);
    // The reader is the one that has just failed, so an error must not stick. The 16 by 2 scene
    // lies within the first strip of four rows or the first 16 by 16 tile, and status still holds
    // the failure until readScene writes 0.
    EXPECT_EQ(status, 0) << zvStatusMessage(status);
}

// Small strips and tiles matter here: the cut then leaves whole blocks before it, which can still
// be decoded.
INSTANTIATE_TEST_SUITE_P(
    Codecs, TIFFReaderDamageTest,
    ::testing::Values(DamageCase{"Uncompressed", "-co BLOCKYSIZE=4"},
                      DamageCase{"Lzw", "-co COMPRESS=LZW -co BLOCKYSIZE=4"},
                      DamageCase{"Deflate", "-co COMPRESS=DEFLATE -co BLOCKYSIZE=4"},
                      DamageCase{"JpegTiles", "-co COMPRESS=JPEG -co TILED=YES "
                                              "-co BLOCKXSIZE=16 -co BLOCKYSIZE=16"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file cut short inside a strip or tile, or with a directory libtiff
// cannot read, is called damaged or truncated, with libtiff's words as the
// cause and without the row number libtiff prints for a read outside any row.
TEST_F(TIFFReaderTest, DamagedFilesAreCalledSoWithLibtiffsCause) {
    struct Case {
        const char* what;
        const char* options;
        // Applied to the translated file.
        std::function<void(const std::string&)> damage;
        // Tells which call has to report the damage: the open, or the decode after a successful
        // open.
        bool failsAtOpen;
        const char* cause;
    };
    // Builds a damage function for an absolute size in bytes. The size is captured by value
    // because the inner lambda outlives this call.
    const auto cutTo = [](std::uintmax_t size) {
        return [size](const std::string& path) { std::filesystem::resize_file(path, size); };
    };
    const Case cases[] = {
        {"strip cut short", "-co BLOCKYSIZE=4", cutTo(2000), false,
         "TIFFReadEncodedStrip: Read error; got "},
        // Tiles are read whole, the last row of them too.
        {"tile cut short", "-co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16", cutTo(4000), false,
         "TIFFReadEncodedTile: Read error; got "},
        // The first directory's entry count (classic little-endian, at 8).
        {"directory entry count", "",
         [](const std::string& path) {
             std::string bytes = ZVTestTempFolder::readFile(path);
             // Two bytes of 0xFF make the count 65535. At 12 bytes an entry the directory would
             // need 786420 bytes, far more than this small file has.
             bytes[8] = bytes[9] = '\xFF';
             ZVTestTempFolder::writeFile(path, bytes);
         },
         true, "TIFFReadDirectory: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = translate(source(GDT_Byte, 3, 255), c.options, "damaged.tif");
        c.damage(path);
        ZVIRef<TIFFXImageReader> reader = newReader();
        ZVStatus status = openStatus(*reader, path);
        // Stops the test when the open succeeds or fails against expectation, so the decode below
        // runs only on an opened reader.
        ASSERT_EQ(status != 0, c.failsAtOpen) << zvStatusMessage(status);
        if (!c.failsAtOpen) {
            tifftest::readScene(*reader, wholeScene(*reader), &status);
        }
        ASSERT_EQ(status, ZVI_STS_TIFFRead_DamagedFile) << zvStatusMessage(status);
        const std::string message = zvStatusMessage(status);
        const std::string expected = std::string("TIFF: damaged or truncated file - ") + c.cause;
        EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
        // 4294967295 is -1 seen as an unsigned 32-bit number, the row libtiff prints when no row
        // applies.
        EXPECT_EQ(message.find("4294967295"), std::string::npos) << message;
        EXPECT_NE(message.find(path), std::string::npos) << message;
    }
}

TEST_F(TIFFReaderTest, FileRemovedAfterOpenFailsToDecode) {
    const std::string path = translate(source(GDT_Byte, 1, 255), "", "gone.tif");
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    // On POSIX systems a removed file stays readable through an open descriptor, so the expected
    // failure means that decoding has to go back to the path. The exact status is left open.
    std::filesystem::remove(path);
    ZVStatus status = 0;
    tifftest::readScene(*reader, wholeScene(*reader), &status);
    EXPECT_NE(status, 0);
}

} // namespace
} // namespace Zenvarlabs
