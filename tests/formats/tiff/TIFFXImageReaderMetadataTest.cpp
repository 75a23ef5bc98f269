/*
 * Checks what a TIFF reader reports besides pixels: format and compression names, print density,
 * orientation, no-data value, dynamic range, embedded metadata blobs and world-file coordinates.
 * Tests translate a small source, add tags through GDAL options, tiffset or libtiff where needed,
 * and reopen the file so that the values come from disk. Text records are fetched with textOf and
 * blobs with blob, both of which turn absence into a distinct result. Edits have to be finished
 * before the reader is opened.
 */
#include "formats/tiff/TIFFXImageReader.h"

#include "TIFFReaderFixtures.h"
#include "common/ZVTestTiffEdit.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIMetadataAccessor.h"
#include "metadata/ZVIExifData.h"
#include "support/ZVIOStreamUtils.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using tifftest::TIFFReaderTest;

// The whole content of a metadata stream; empty for none.
std::string streamBytes(ZVIOStreamInf* stream) {
    std::string bytes;
    if (stream == nullptr) {
        return bytes;
    }
    char chunk[256];
    uint32_t got = 0;
    // Reads from the stream's current position until a read yields 0 bytes. Only the bytes
    // received are appended, with their count, so short reads and embedded zero bytes are kept
    // correctly.
    while ((got = stream->read(chunk, sizeof chunk)) > 0) {
        bytes.append(chunk, got);
    }
    return bytes;
}

// The named blob as bytes; "<none>" when the reader has none.
std::string blob(const TIFFXImageReader& reader, const char* name) {
    ZVIOStreamInf* stream = nullptr;
    const ZVStatus status = reader.getMetadataStream(name, &stream);
    EXPECT_EQ(status, 0) << name;
    if (stream == nullptr) {
        return "<none>";
    }
    std::string bytes = streamBytes(stream);
    // The stream belongs to the caller once it is handed out, so it has to be closed and deleted
    // here.
    EXPECT_EQ(zvStreamCloseAndDelete(&stream), 0) << name;
    return bytes;
}

// Gives null when the lookup fails, so a test can tell a missing record from one that holds some
// text.
const char* textOf(const TIFFXImageReader& reader, const char* name) {
    const char* text = nullptr;
    return ZVIMetadataAccessor(reader.getMetadata()).getStringNamed(name, &text) == 0 ? text
                                                                                      : nullptr;
}

TEST_F(TIFFReaderTest, DescribesTheInputInMetadata) {
    const std::string path = translate(source(GDT_Byte, 1, 255), "-co COMPRESS=LZW", "lzw.tif");
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    EXPECT_STREQ(reader->getInputName(), path.c_str());
    EXPECT_STREQ(textOf(*reader, "IMAGE::INPUT_NAME"), path.c_str());
    EXPECT_STREQ(textOf(*reader, "IMAGE::INPUT_FORMAT"), "TIFF");
    EXPECT_STREQ(textOf(*reader, "IMAGE::INPUT_COMPRESSION_FORMAT"), "Limpel-Ziv-Welsh (LZW)");
    double size = 0;
    ASSERT_EQ(ZVIMetadataAccessor(reader->getMetadata()).getInputFileSize(&size), 0);
    // The record holds the size as a double, which is exact for whole numbers up to 2^53, so plain
    // equality is enough.
    EXPECT_EQ(size, static_cast<double>(ZVTestTempFolder::readFile(path).size()));
    // Without world file or GeoTIFF tags the coordinates are made up.
    EXPECT_TRUE(reader->isGeoCoordGenerated());
    // With no orientation set the reader reports -1, which cannot be mistaken for a stored value,
    // as TIFF defines 1 to 8.
    EXPECT_EQ(reader->getOrientation(), -1);
    EXPECT_EQ(reader->getNoDataPixel(), nullptr);
    EXPECT_TRUE(reader->isDynamicRangeFull());
}

struct CompressionCase {
    const char* options;
    const char* name; // null: no record
};

std::ostream& operator<<(std::ostream& out, const CompressionCase& c) {
    return out << c.options;
}

class TIFFReaderCompressionTest : public TIFFReaderTest,
                                  public ::testing::WithParamInterface<CompressionCase> {};

TEST_P(TIFFReaderCompressionTest, NamesTheCompression) {
    const std::string path =
        translate(source(GDT_Byte, 3, 255), GetParam().options, "compressed.tif");
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    // No compression means no record at all, which differs from a code that is recorded as
    // "Unknown".
    if (GetParam().name == nullptr) {
        EXPECT_EQ(textOf(*reader, "IMAGE::INPUT_COMPRESSION_FORMAT"), nullptr);
    } else {
        EXPECT_STREQ(textOf(*reader, "IMAGE::INPUT_COMPRESSION_FORMAT"), GetParam().name);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, TIFFReaderCompressionTest,
                         ::testing::Values(CompressionCase{"", nullptr},
                                           CompressionCase{"-co COMPRESS=PACKBITS",
                                                           "Pack-bits encoding"},
                                           CompressionCase{"-co COMPRESS=JPEG", "Standard JPEG"},
                                           // Adobe Deflate (8) has no name of its own.
                                           CompressionCase{"-co COMPRESS=DEFLATE", "Unknown"}));

TEST_F(TIFFReaderTest, PrintDensityComesFromTheResolutionTags) {
    const std::string both = translate(source(GDT_Byte, 1, 255),
                                       "-mo TIFFTAG_XRESOLUTION=300 -mo TIFFTAG_YRESOLUTION=150 "
                                       "-mo TIFFTAG_RESOLUTIONUNIT=3",
                                       "both.tif");
    ZVIRef<TIFFXImageReader> reader = open(both);
    ASSERT_TRUE(reader);
    float x = 0;
    float y = 0;
    int32_t unit = 0;
    // The two densities differ so that swapped axes would show. Unit 3 is the centimetre in TIFF
    // and is compared with the library's own constant.
    ASSERT_EQ(ZVIMetadataAccessor(reader->getMetadata()).getPrintDensity(&x, &y, &unit), 0);
    EXPECT_EQ(x, 300.0f);
    EXPECT_EQ(y, 150.0f);
    EXPECT_EQ(unit, ZVI_PRINT_DENSITY_CENTIMETRE);

    // An x resolution alone stands for both, in inches.
    const std::string xOnly = translate(source(GDT_Byte, 1, 255), "", "x.tif");
    zvTestEditTiff(xOnly, [](TIFF* tiff) { TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0f); });
    reader = open(xOnly);
    ASSERT_TRUE(reader);
    // x, y and unit still hold 300, 150 and centimetres from the first file, so a value that was
    // not written again would fail the checks below.
    ASSERT_EQ(ZVIMetadataAccessor(reader->getMetadata()).getPrintDensity(&x, &y, &unit), 0);
    EXPECT_EQ(x, 72.0f);
    EXPECT_EQ(y, 72.0f);
    EXPECT_EQ(unit, ZVI_PRINT_DENSITY_INCH);
}

TEST_F(TIFFReaderTest, OrientationIsReportedAsStored) {
    const std::string path = translate(source(GDT_Byte, 1, 255), "", "rotated.tif");
    // Tag 274 is the orientation. It is changed after the translation, and the reader has to
    // return the stored 6 as it is.
    zvTestShellChecked("tiffset -s 274 6 " + zvTestQuote(path));
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->getOrientation(), 6);
}

TEST_F(TIFFReaderTest, NoDataTagMarksEveryBand) {
    // The file carries one no-data value for the whole image, and the reader has to repeat it in
    // each of the three samples.
    ZVIRef<TIFFXImageReader> reader =
        open(translate(source(GDT_Byte, 3, 255), "-a_nodata 7", "byte.tif"));
    ASSERT_TRUE(reader);
    const ZVIPixel* noData = reader->getNoDataPixel();
    ASSERT_NE(noData, nullptr);
    ASSERT_EQ(noData->getNumBands(), 3);
    for (uint16_t band = 0; band < 3; ++band) {
        EXPECT_EQ(noData->getSampleUInt8(band), 7);
    }

    reader = open(translate(source(GDT_Float32, 1, 0), "-a_nodata -9999.5", "float.tif"));
    ASSERT_TRUE(reader);
    ASSERT_NE(reader->getNoDataPixel(), nullptr);
    // -9999.5 has an exact 32-bit float form, so the text in the tag converts without rounding and
    // equality holds.
    EXPECT_EQ(reader->getNoDataPixel()->getSampleFloat32(0), -9999.5f);
}

TEST_F(TIFFReaderTest, SampleRangeBecomesTheDynamicRange) {
    // MinSampleValue and MaxSampleValue, one value per band; a value the
    // band cannot hold leaves that end at the type's limit, not at 0.
    ZVIRef<TIFFXImageReader> reader;
    // 200 fits a byte and is kept. 300 does not, so the maximum becomes 255, which is also what
    // std::min(300, 255) gives; the minimum stays 10, so the range is still not full.
    for (const int maximum : {200, 300}) {
        SCOPED_TRACE(maximum);
        reader = open(translate(source(GDT_Byte, 3, 255),
                                "-mo TIFFTAG_MINSAMPLEVALUE=10 -mo TIFFTAG_MAXSAMPLEVALUE=" +
                                    std::to_string(maximum),
                                "short" + std::to_string(maximum) + ".tif"));
        ASSERT_TRUE(reader);
        ASSERT_FALSE(reader->isDynamicRangeFull());
        for (uint16_t band = 0; band < 3; ++band) {
            EXPECT_EQ(reader->getMinDynamicRange()->getSampleUInt8(band), 10);
            EXPECT_EQ(reader->getMaxDynamicRange()->getSampleUInt8(band), std::min(maximum, 255));
        }
    }

    // SMinSampleValue and SMaxSampleValue win over the plain tags.
    const std::string perSample = translate(source(GDT_Int16, 2, 60000), "", "signed.tif");
    zvTestEditTiff(perSample, [](TIFF* tiff) {
        const double minimum[] = {-100.0, -5.0};
        const double maximum[] = {900.0, 5.0};
        // This mode has to be set first: with it libtiff takes an array with one value per sample
        // for the next two tags, and without it a single number.
        TIFFSetField(tiff, TIFFTAG_PERSAMPLE, PERSAMPLE_MULTI);
        TIFFSetField(tiff, TIFFTAG_SMINSAMPLEVALUE, minimum);
        TIFFSetField(tiff, TIFFTAG_SMAXSAMPLEVALUE, maximum);
        // Returns libtiff to its default mode once the arrays are stored.
        TIFFSetField(tiff, TIFFTAG_PERSAMPLE, PERSAMPLE_MERGED);
        // The plain tags get 1 and 2, which differ from the signed values, so the checks below
        // show which pair was used.
        TIFFSetField(tiff, TIFFTAG_MINSAMPLEVALUE, 1);
        TIFFSetField(tiff, TIFFTAG_MAXSAMPLEVALUE, 2);
    });
    reader = open(perSample);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->getMinDynamicRange()->getSampleSInt16(0), -100);
    EXPECT_EQ(reader->getMaxDynamicRange()->getSampleSInt16(0), 900);
    EXPECT_EQ(reader->getMinDynamicRange()->getSampleSInt16(1), -5);
    EXPECT_EQ(reader->getMaxDynamicRange()->getSampleSInt16(1), 5);

    // A range of one value says nothing.
    reader =
        open(translate(source(GDT_Byte, 1, 255),
                       "-mo TIFFTAG_MINSAMPLEVALUE=9 -mo TIFFTAG_MAXSAMPLEVALUE=9", "flat.tif"));
    ASSERT_TRUE(reader);
    // Minimum and maximum are both 9, so the tags are ignored and the range counts as full.
    EXPECT_TRUE(reader->isDynamicRangeFull());
}

TEST_F(TIFFReaderTest, MetadataBlobsAreCopiedOut) {
    const std::string path = translate(source(GDT_Byte, 1, 255), "", "blobs.tif");
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>tessara</x:xmpmeta>";
    // The length is given because the data contains zero bytes; without it the string would end at
    // the first one, after 6 of the 12 bytes.
    const std::string photoshop("8BIM\x04\x04\0\0\0\0\0\0", 12);
    // These 132 equal bytes form no valid colour profile, so the test asks for an exact copy and
    // nothing more.
    const std::string icc(132, '\x11');
    // TIFFSetField takes variable arguments and reads each count as 32 bits, so the sizes are
    // cast; a wider size_t would not match what it expects.
    zvTestEditTiff(path, [&](TIFF* tiff) {
        TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<uint32_t>(xmp.size()), xmp.data());
        TIFFSetField(tiff, TIFFTAG_PHOTOSHOP, static_cast<uint32_t>(photoshop.size()),
                     photoshop.data());
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
    });
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(blob(*reader, "xmp"), xmp);
    EXPECT_EQ(blob(*reader, "photoshop"), photoshop);
    EXPECT_EQ(blob(*reader, "iccprofile"), icc);
    // No Exif directory, unknown names: nothing, and no failure.
    EXPECT_EQ(blob(*reader, "exif"), "<none>");
    EXPECT_EQ(blob(*reader, "gps"), "<none>");

    ZVIRef<TIFFXImageReader> plain = open(translate(source(GDT_Byte, 1, 255), "", "plain.tif"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(blob(*plain, "xmp"), "<none>");
    EXPECT_EQ(blob(*plain, "iccprofile"), "<none>");
}

TEST_F(TIFFReaderTest, ExifBlobCarriesTheExifDirectory) {
    const std::string path = translate(source(GDT_Byte, 1, 255), "", "exif.tif");
    zvTestEditTiff(path, [](TIFF* tiff) {
        // A failed ASSERT leaves only this lambda, and the test body goes on with whatever was
        // written so far.
        ASSERT_EQ(TIFFCreateEXIFDirectory(tiff), 0);
        TIFFSetField(tiff, EXIFTAG_EXPOSURETIME, 0.25);
        uint64_t offset = 0;
        // Writing the Exif directory yields its file offset, which the main directory needs as its
        // pointer. The order is therefore create, fill, write, and only then go back.
        ASSERT_EQ(TIFFWriteCustomDirectory(tiff, &offset), 1);
        // Makes the main directory current again; otherwise the pointer and the orientation would
        // be set on the wrong directory.
        ASSERT_EQ(TIFFSetDirectory(tiff, 0), 1);
        TIFFSetField(tiff, TIFFTAG_EXIFIFD, offset);
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, 3);
    });
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    ZVIOStreamInf* stream = nullptr;
    ASSERT_EQ(reader->getMetadataStream("exif", &stream), 0);
    ASSERT_NE(stream, nullptr);
    // A big-endian TIFF structure of its own.
    char mark[2] = {};
    ASSERT_EQ(stream->read(mark, 2), 2u);
    EXPECT_EQ(std::string(mark, 2), "MM");
    // Reading the mark moved the stream by two bytes, and the parser needs the structure from its
    // first byte.
    ASSERT_EQ(stream->seek(0, ZVIO_SEEK_START), 0);
    ZVIExifData exif;
    ASSERT_EQ(exif.readFromStream(stream), 0);
    EXPECT_EQ(zvStreamCloseAndDelete(&stream), 0);
    // The orientation was set in the main directory, so the blob has to carry that as well as the
    // Exif entries. It is read after the stream is gone, so exif must not depend on the stream.
    EXPECT_EQ(exif.getOrientation(), 3);
    const ZVIIFDEntry* pointer = exif.getDirectory()->findEntry(ZVI_TIFFTAG_EXIF_IFD);
    ASSERT_NE(pointer, nullptr);
    ASSERT_NE(pointer->getSubDirectory(), nullptr);
    // 33434 is the exposure time, the tag written above. 0.25 is exactly 1/4, so storing it as a
    // fraction loses nothing.
    const ZVIIFDEntry* exposure = pointer->getSubDirectory()->findEntry(33434);
    ASSERT_NE(exposure, nullptr);
    EXPECT_DOUBLE_EQ(exposure->getValueAsDouble(0), 0.25);
}

// --- World files ---

struct WorldFileCase {
    const char* name;
    // One world file is written for each extension, in this order; an empty list writes none.
    std::vector<const char*> extensions;
    bool useWorldFile;
    // Upper-left x of the world file that wins; 0 for none.
    double expectedX;
};

std::ostream& operator<<(std::ostream& out, const WorldFileCase& c) {
    return out << c.name;
}

class TIFFReaderWorldFileTest : public TIFFReaderTest,
                                public ::testing::WithParamInterface<WorldFileCase> {};

TEST_P(TIFFReaderWorldFileTest, ReadsTheWorldFileBesideTheImage) {
    const WorldFileCase& c = GetParam();
    const std::string path = translate(source(GDT_Byte, 1, 255), "", "image.tif");
    // Each world file names its extension's position in the origin, so the
    // one that was read can be told.
    for (const char* extension : c.extensions) {
        // Only the exact lower-case "tfw" gets 1000.5. The upper-case "TFW" and "tifw" get 2000.5,
        // so when both "tifw" and "tfw" exist, reading 1000.5 proves that "tfw" was chosen.
        const double x = std::string(extension) == "tfw" ? 1000.5 : 2000.5;
        ZVTestTempFolder::writeFile(folder_.file(std::string("image.") + extension),
                                    "2\n0\n0\n-3\n" + std::to_string(x) + "\n500.25\n");
    }
    ZVIRef<TIFFXImageReader> reader = open(path, c.useWorldFile);
    ASSERT_TRUE(reader);
    const ZVIGeoCoord* geo = reader->getGeoCoord();
    ASSERT_NE(geo, nullptr);
    // The 0 is a marker copied from the table and not a computed value, so exact comparison works.
    // Such cases have to fall back to made-up coordinates and the plain format name.
    if (c.expectedX == 0) {
        EXPECT_TRUE(reader->isGeoCoordGenerated());
        EXPECT_STREQ(textOf(*reader, "IMAGE::INPUT_FORMAT"), "TIFF");
        return;
    }
    EXPECT_FALSE(reader->isGeoCoordGenerated());
    EXPECT_DOUBLE_EQ(geo->getX(), c.expectedX);
    EXPECT_DOUBLE_EQ(geo->getY(), 500.25);
    EXPECT_DOUBLE_EQ(geo->getXRes(), 2);
    EXPECT_DOUBLE_EQ(geo->getYRes(), -3);
    EXPECT_STREQ(textOf(*reader, "IMAGE::INPUT_FORMAT"), "TIFF w/ World File");
}

// FlagOff writes a world file that must be ignored, while NoWorldFile allows one that does not
// exist; both have to end without world-file coordinates.
INSTANTIATE_TEST_SUITE_P(Names, TIFFReaderWorldFileTest,
                         ::testing::Values(WorldFileCase{"Tfw", {"tfw"}, true, 1000.5},
                                           WorldFileCase{"TifwOnly", {"tifw"}, true, 2000.5},
                                           WorldFileCase{
                                               "TfwWinsOverTifw", {"tifw", "tfw"}, true, 1000.5},
                                           WorldFileCase{"UpperCaseTfw", {"TFW"}, true, 2000.5},
                                           WorldFileCase{"FlagOff", {"tfw"}, false, 0},
                                           WorldFileCase{"NoWorldFile", {}, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Zenvarlabs
