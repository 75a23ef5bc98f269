/*
 * Drives the TIFF and GeoTIFF writers from in-memory sources and judges their files with other
 * readers: libtiff, GDAL, tiffdump and listgeo, and in some tests the library's own reader. Data
 * usually runs from a source, through an optional filter that supplies metadata blocks, into a
 * writer and a file in a temporary folder, and is then compared with what the source delivers for
 * the same scene. A writer is given its source first, then its options and output, and writes
 * last. Further tests provoke refusals, broken streams and stopped writes, and check the returned
 * status and what is left on disk.
 */
#include "formats/tiff/TIFFImageWriter.h"

#include "common/ZVTestCommaLocale.h"
#include "common/ZVTestFaultStream.h"
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestJpegMarkers.h"
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestShell.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "common/ZVTestTiffWriting.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageFilter.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "formats/tiff/TIFFXImageReader.h"
#include "formats/tiff/ZVTIFFTagWriter.h"
#include "metadata/ZVIIFD.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "support/ZVIODynamicMemStream.h"
#include "support/ZVIOStreamUtils.h"

#include <cpl_conv.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>
#include <tiffio.h>

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace Zenvarlabs {
namespace {

// Any failure of stat counts as absent, not just a missing name. That is enough here, since the
// paths asked for lie in folders the tests created themselves.
bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Everything a command prints on its standard output.
std::string runTool(const std::string& command) {
    // A tool that is missing or fails shows up only through text it did not print: its error
    // output is discarded and its exit status is not looked at. The result is then empty or
    // partial, never an error of its own.
    std::string output;
    // A stream from popen has to be closed with pclose, which also waits for the process. Holding
    // it in the pointer does this on both ways out of the function.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>/dev/null").c_str(), "r"),
                                               ::pclose);
    if (!pipe) {
        return output;
    }
    char chunk[4096];
    std::size_t got = 0;
    // A read may bring fewer bytes than the chunk holds and adds no terminator, so exactly the
    // number received is appended. Zero ends the loop, at the end of the output as well as on an
    // error.
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0) {
        output.append(chunk, got);
    }
    return output;
}

// A TIFF opened with plain libtiff, the independent reader of these tests;
// the warnings libtiff gives while it reads are kept, not printed.
struct TiffFile {
    // The warning handler gets the address of this object as its user data, so the object must
    // stay in place for as long as the handle is open. If the open fails, the handle stays null;
    // the getters below do not check for that, so a test that expects trouble asserts it first.
    explicit TiffFile(const std::string& path) {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetWarningHandlerExtR(
            options,
            [](TIFF*, void* self, const char*, const char* format, va_list args) {
                char text[512];
                std::vsnprintf(text, sizeof text, format, args);
                static_cast<TiffFile*>(self)->warnings.emplace_back(text);
                // A non-zero return tells libtiff that the warning is dealt with, so it does not
                // go on to the global handler and its printing. The text kept is at most 511
                // characters long.
                return 1;
            },
            this);
        // The m in the mode turns memory mapping off, so libtiff fetches the file with ordinary
        // reads. The options are needed only during the open and can be freed right after it,
        // while the handler stays in force for the handle.
        tiff = TIFFOpenExt(path.c_str(), "rm", options);
        TIFFOpenOptionsFree(options);
    }
    // A copy would close the same handle a second time, and the handler would still write its
    // warnings into the first object.
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;
    ~TiffFile() {
        if (tiff != nullptr) {
            TIFFClose(tiff);
        }
    }
    // TIFFGetField stores through an untyped argument, so the variable must have the width libtiff
    // uses for the tag: 32 bits for the image size here, 16 bits for tags such as SamplesPerPixel,
    // which go through u16. A missing tag fails the test but does not end it, and the result is
    // then 0.
    uint32_t u32(uint32_t tag) const {
        uint32_t value = 0;
        EXPECT_TRUE(TIFFGetField(tiff, tag, &value)) << tag;
        return value;
    }
    uint16_t u16(uint32_t tag) const {
        uint16_t value = 0;
        EXPECT_TRUE(TIFFGetField(tiff, tag, &value)) << tag;
        return value;
    }
    bool has(uint32_t tag) const {
        // TIFFGetField of a counted tag needs both out arguments.
        uint32_t count = 0;
        void* data = nullptr;
        return TIFFGetField(tiff, tag, &count, &data) != 0;
    }
    // Every row, pixel-interleaved as stored.
    std::vector<uint8_t> pixels() const {
        // The row size counts all samples of a row: 37 RGB pixels of 16 bits take 37 * 3 * 2 = 222
        // bytes, and 23 such rows 5106. libtiff swaps samples to host order while reading, so the
        // result can be compared with the source whatever byte order the file has.
        const tmsize_t rowBytes = TIFFScanlineSize(tiff);
        std::vector<uint8_t> bytes(static_cast<std::size_t>(rowBytes) * u32(TIFFTAG_IMAGELENGTH));
        for (uint32_t row = 0; row < u32(TIFFTAG_IMAGELENGTH); ++row) {
            EXPECT_EQ(TIFFReadScanline(tiff, bytes.data() + row * rowBytes, row, 0), 1);
        }
        return bytes;
    }
    TIFF* tiff = nullptr;
    std::vector<std::string> warnings;
};

// The source's pixels of the scene, pixel-interleaved in host order.
std::vector<uint8_t> sourcePixels(ZVIImageStage* source, const ZVIScene& scene) {
    // The buffer has the size of the scene, not of the source, so a window of 20 x 11 grey bytes
    // gives 220 bytes. The vector must have its full size before the export, which writes straight
    // into it through the pointer.
    ZVISceneBuffer buffer(source->getPixelProps(), uint32_t(scene.getNumCols()),
                          uint32_t(scene.getNumRows()), nullptr);
    EXPECT_EQ(source->read(scene, buffer), 0);
    std::vector<uint8_t> bytes(source->getPixelProps().getNumBytes() * buffer.getNumPixels());
    uint8_t* data = bytes.data();
    EXPECT_EQ(buffer.exportInterleaved(&data), 0);
    return bytes;
}

// With the default 23 rows, a strip height of 5 gives four full strips and a last one of 3 rows; a
// height of 4 gives five full strips and again a last one of 3.
ZVIRef<ZVTestMemoryReader> makeSource(ZVIColorSpace colorSpace, uint16_t bands, ZVIDataType type,
                                      uint32_t width = 37, uint32_t height = 23) {
    return ZVIRef<ZVTestMemoryReader>(
        ZVTestMemoryReader::create(ZVIPixel(colorSpace, bands, type), width, height));
}

ZVIScene wholeScene(const ZVIImage& image) {
    return ZVIScene(0, 0, image.getWidth(), image.getHeight(), 1.0);
}

// A filter that hands out chosen metadata streams ("exif", "xmp", ...); a
// name mapped to nullopt answers a stream that fails every read.
class BlobFilter : public ZVIImageFilter {
public:
    // The constructor is private, so each filter comes from here and has been linked to the stage
    // before it by init. A failed init marks the test as failed but still returns the filter.
    static ZVIRef<BlobFilter> create(ZVIImageStage* previous) {
        ZVIRef<BlobFilter> filter(new BlobFilter());
        EXPECT_EQ(filter->init(previous), 0);
        return filter;
    }
    // Looked up anew at each request for a stream, so a test may change the entries between two
    // writes of the same writer and see the second file follow.
    std::map<std::string, std::optional<std::string>> blobs;

    ZVStatus getMetadataStream(const char* name, ZVIOStreamInf** stream) const override {
        *stream = nullptr;
        const auto found = blobs.find(name);
        // A name without an entry is not an error: the status is success and the stream stays
        // null, which is how this source says it has no such block.
        if (found == blobs.end()) {
            return ZVI_STS_Success;
        }
        if (!found->second) {
            // The request itself succeeds here, so the fault comes to light only while the writer
            // reads the block, after it has begun its work. Nothing in the filter keeps the
            // pointer; the receiver has to release the stream.
            auto* faulty = new ZVTestFaultStream(std::string(100, 'x'));
            faulty->limitReads(10);
            *stream = faulty;
            return ZVI_STS_Success;
        }
        // An empty string takes this way too, so a block that is present but empty reaches the
        // writer differently from a name without an entry.
        return zvCreateMemStreamFromBytes(stream, found->second->data(), found->second->size());
    }

private:
    BlobFilter() = default;
};

// --- Round trips -----------------------------------------------------------

struct LayoutCase {
    const char* name;
    ZVIColorSpace colorSpace;
    uint16_t bands;
    uint16_t photometric;
    // ExtraSamples as written: one value per sample beyond the photometric's
    // colour channels; empty when the tag must be absent.
    std::vector<uint16_t> extraSamples;
    // What the library's reader makes of the file: the colour space, where
    // the TIFF can say it (multispectral comes back as multi-band grey).
    ZVIColorSpace readColorSpace;
};

// The length of each extra-sample list is the band count less the colour channels of the
// photometric: four multispectral bands stored as grey leave 3, five leave 4, and five CMYK bands
// leave 1. Where there is alpha it is the last entry, unassociated for plain alpha and associated
// for premultiplied colour. A new row has to keep this sum, since the test compares the list with
// the file entry by entry.
const LayoutCase kLayouts[] = {
    {"grey", ZVI_COLORSPACE_GRAY, 1, PHOTOMETRIC_MINISBLACK, {}, ZVI_COLORSPACE_GRAY},
    {"two-band grey",
     ZVI_COLORSPACE_GRAY,
     2,
     PHOTOMETRIC_MINISBLACK,
     {EXTRASAMPLE_UNSPECIFIED},
     ZVI_COLORSPACE_GRAY},
    {"rgb", ZVI_COLORSPACE_RGB, 3, PHOTOMETRIC_RGB, {}, ZVI_COLORSPACE_RGB},
    {"rgb and one band more",
     ZVI_COLORSPACE_RGB,
     4,
     PHOTOMETRIC_RGB,
     {EXTRASAMPLE_UNSPECIFIED},
     ZVI_COLORSPACE_RGB},
    {"cmyk", ZVI_COLORSPACE_CMYK, 4, PHOTOMETRIC_SEPARATED, {}, ZVI_COLORSPACE_CMYK},
    {"cmyk and one band more",
     ZVI_COLORSPACE_CMYK,
     5,
     PHOTOMETRIC_SEPARATED,
     {EXTRASAMPLE_UNSPECIFIED},
     ZVI_COLORSPACE_CMYK},
    {"rgba",
     ZVI_COLORSPACE_RGB_ALPHA,
     4,
     PHOTOMETRIC_RGB,
     {EXTRASAMPLE_UNASSALPHA},
     ZVI_COLORSPACE_RGB_ALPHA},
    {"grey premultiplied",
     ZVI_COLORSPACE_GRAY_PREMULTIPLIED_ALPHA,
     2,
     PHOTOMETRIC_MINISBLACK,
     {EXTRASAMPLE_ASSOCALPHA},
     ZVI_COLORSPACE_GRAY_PREMULTIPLIED_ALPHA},
    // The alpha band is the last; the reader takes alpha only from a lone
    // extra sample, as it did when the band before it went undeclared.
    {"rgb, one band more and alpha",
     ZVI_COLORSPACE_RGB_ALPHA,
     5,
     PHOTOMETRIC_RGB,
     {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNASSALPHA},
     ZVI_COLORSPACE_RGB},
    {"four-band multispectral", ZVI_COLORSPACE_MULTISPECTRAL, 4, PHOTOMETRIC_MINISBLACK,
     std::vector<uint16_t>(3, EXTRASAMPLE_UNSPECIFIED), ZVI_COLORSPACE_GRAY},
    {"multispectral", ZVI_COLORSPACE_MULTISPECTRAL, 5, PHOTOMETRIC_MINISBLACK,
     std::vector<uint16_t>(4, EXTRASAMPLE_UNSPECIFIED), ZVI_COLORSPACE_GRAY},
};

// Bit depth alone does not name a type: the two 16-bit rows differ only in their sample format, so
// both values are checked in the file.
struct TypeCase {
    ZVIDataType type;
    uint16_t bits;
    uint16_t sampleFormat;
};

const TypeCase kTypes[] = {
    {ZVI_DATATYPE_UINT8, 8, SAMPLEFORMAT_UINT},
    {ZVI_DATATYPE_UINT16, 16, SAMPLEFORMAT_UINT},
    {ZVI_DATATYPE_SINT16, 16, SAMPLEFORMAT_INT},
    {ZVI_DATATYPE_FLOAT32, 32, SAMPLEFORMAT_IEEEFP},
};

// Every layout and type comes back exactly, through libtiff and through the
// library's reader, and every sample beyond the colour channels is declared,
// so that neither libtiff nor GDAL warns about the file.
TEST(TIFFImageWriterTest, RoundTripsEveryTypeAndLayoutExactly) {
    ZVTestTempFolder folder;
    // Eleven layouts times four types make 44 files, all written to the same path. Each pass
    // therefore has to replace the file of the pass before it completely.
    for (const LayoutCase& layout : kLayouts) {
        for (const TypeCase& type : kTypes) {
            SCOPED_TRACE(std::string(layout.name) + " type " + std::to_string(type.type));
            auto source = makeSource(layout.colorSpace, layout.bands, type.type);
            const ZVIScene scene = wholeScene(*source);
            const std::string path = folder.file("out.tif");
            TIFFImageWriter writer(false);
            ASSERT_EQ(writer.initialize(source.get()), 0);
            // Several strips, the last one short.
            ASSERT_EQ(writer.setStripHeight(5), 0);
            ASSERT_EQ(writer.setOutputFile(path.c_str()), 0);
            ASSERT_EQ(writer.write(scene), 0);

            TiffFile file(path);
            ASSERT_NE(file.tiff, nullptr);
            // At this point the warnings are those from opening the file and reading its
            // directory, which is where libtiff complains about undeclared extra samples. The
            // pixel reads come later and are not covered.
            EXPECT_EQ(file.warnings, std::vector<std::string>());
            EXPECT_EQ(file.u32(TIFFTAG_IMAGEWIDTH), 37U);
            EXPECT_EQ(file.u32(TIFFTAG_IMAGELENGTH), 23U);
            EXPECT_EQ(file.u16(TIFFTAG_SAMPLESPERPIXEL), layout.bands);
            EXPECT_EQ(file.u16(TIFFTAG_BITSPERSAMPLE), type.bits);
            EXPECT_EQ(file.u16(TIFFTAG_SAMPLEFORMAT), type.sampleFormat);
            EXPECT_EQ(file.u16(TIFFTAG_PHOTOMETRIC), layout.photometric);
            EXPECT_EQ(file.u16(TIFFTAG_PLANARCONFIG), PLANARCONFIG_CONTIG);
            EXPECT_EQ(file.u16(TIFFTAG_COMPRESSION), COMPRESSION_NONE);
            // When the tag is absent, libtiff leaves both variables as they are. The null pointer
            // then makes an empty range, which equals the empty list of a layout without extra
            // samples. The array belongs to libtiff and is copied while the file is still open.
            uint16_t extraCount = 0;
            uint16_t* extra = nullptr;
            TIFFGetField(file.tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
            EXPECT_EQ(std::vector<uint16_t>(extra, extra + (extra != nullptr ? extraCount : 0)),
                      layout.extraSamples);
            if (layout.colorSpace == ZVI_COLORSPACE_CMYK) {
                EXPECT_EQ(file.u16(TIFFTAG_INKSET), INKSET_CMYK);
            }
            // The source is read a second time for the comparison. This one array serves both
            // readers, libtiff here and the library's own further down, so the two are held to the
            // same samples.
            const std::vector<uint8_t> expected = sourcePixels(source.get(), scene);
            EXPECT_EQ(file.pixels(), expected);
            // gdalinfo is started for the two unsigned types only, which makes 22 runs out of the
            // 44 passes.
            if (type.type == ZVI_DATATYPE_UINT8 || type.type == ZVI_DATATYPE_UINT16) {
                std::string printed;
                EXPECT_EQ(zvTestRun("gdalinfo " + zvTestQuote(path), &printed), 0);
                EXPECT_EQ(printed.find("Warning"), std::string::npos) << printed;
            }

            // The library's own reader sees the same image.
            ZVIRef<TIFFXImageReader> reader(TIFFXImageReader::create());
            ASSERT_EQ(reader->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kNative)), 0);
            EXPECT_EQ(reader->getDataType(), type.type);
            EXPECT_EQ(reader->getNumBands(), layout.bands);
            EXPECT_EQ(reader->getColorSpace(), layout.readColorSpace);
            EXPECT_EQ(sourcePixels(reader.get(), scene), expected);
        }
    }
}

TEST(TIFFImageWriterTest, WritesTheRequestedByteOrderWithTheSamePixels) {
    const struct {
        int32_t order;
        const char* magic;
    } cases[] = {{ZVI_BYTEORDER_LITTLE_ENDIAN, "II"}, {ZVI_BYTEORDER_BIG_ENDIAN, "MM"}};
    ZVTestTempFolder folder;
    for (const auto& c : cases) {
        // Samples of 16 bits are needed here, since the order of bytes cannot show in the pixels
        // of an 8-bit image. A file with the right first two letters but unswapped samples would
        // pass the check of the header and fail the one of the pixels.
        auto source = makeSource(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16);
        const std::string path = folder.file("order.tif");
        ASSERT_EQ(zvTestWriteTiff(source.get(), path, wholeScene(*source), false,
                                  [&](TIFFImageWriter& writer) { writer.setByteOrder(c.order); }),
                  0);
        EXPECT_EQ(ZVTestTempFolder::readFile(path).substr(0, 2), c.magic);
        TiffFile file(path);
        EXPECT_EQ(file.pixels(), sourcePixels(source.get(), wholeScene(*source)));
    }
}

TEST(TIFFImageWriterTest, WritesAScene) {
    // A window of the source, not the whole image.
    ZVTestTempFolder folder;
    auto source = makeSource(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8, 50, 40);
    // Columns 7 to 26 and rows 3 to 13 of the 50 x 40 source. The two offsets differ from each
    // other and from zero, and so do the two sizes, so the expectations below can tell a swap of
    // the axes.
    const ZVIScene scene(7, 3, 20, 11, 1.0);
    const std::string path = folder.file("scene.tif");
    ASSERT_EQ(zvTestWriteTiff(source.get(), path, scene, false), 0);
    TiffFile file(path);
    EXPECT_EQ(file.u32(TIFFTAG_IMAGEWIDTH), 20U);
    EXPECT_EQ(file.u32(TIFFTAG_IMAGELENGTH), 11U);
    EXPECT_EQ(file.pixels(), sourcePixels(source.get(), scene));
}

TEST(TIFFImageWriterTest, TiffdumpShowsTheTagTable) {
    ZVTestTempFolder folder;
    auto source = makeSource(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8, 100, 50);
    const std::string path = folder.file("rgb.tif");
    ASSERT_EQ(zvTestWriteTiff(source.get(), path, wholeScene(*source), false,
                              [&](TIFFImageWriter& writer) {
                                  // The first line looked for in the dump names the byte order, so
                                  // the order is fixed here to make the text the same on each
                                  // platform.
                                  writer.setByteOrder(ZVI_BYTEORDER_LITTLE_ENDIAN);
                              }),
              0);

    const std::string dump = runTool("tiffdump '" + path + "'");
    // The number before the angle bracket is the count of values. BitsPerSample and SampleFormat
    // hold one value per band, hence 3<8 8 8>, while SamplesPerPixel is a single number. The last
    // text says that no further directory follows. The match is literal, so these texts depend on
    // the way tiffdump prints.
    for (const char* line :
         {"<little-endian> Version: 0x2a <ClassicTIFF>", "ImageWidth (256) SHORT (3) 1<100>",
          "ImageLength (257) SHORT (3) 1<50>", "BitsPerSample (258) SHORT (3) 3<8 8 8>",
          "Compression (259) SHORT (3) 1<1>", "Photometric (262) SHORT (3) 1<2>",
          "SamplesPerPixel (277) SHORT (3) 1<3>", "PlanarConfig (284) SHORT (3) 1<1>",
          "SampleFormat (339) SHORT (3) 3<1 1 1>", "next 0 (0)"}) {
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    }
    // One directory, no GeoTIFF and no no-data tag in a plain TIFF.
    EXPECT_EQ(dump.find("Directory 1"), std::string::npos);
    // These two are searched as bare numbers. The pixels take 100 * 50 * 3 = 15000 bytes, so the
    // file offsets in the dump stay below them and cannot be mistaken for a tag.
    EXPECT_EQ(dump.find("33550"), std::string::npos);
    EXPECT_EQ(dump.find("42113"), std::string::npos);
}

// --- Sample range, density, blobs -------------------------------------------

TEST(TIFFImageWriterTest, WritesTheSampleRangeInTheTagsTheTypeNeeds) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("range.tif");
    {
        // Unsigned 16 bits: one Min/MaxSampleValue over all bands.
        auto source = makeSource(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16);
        ZVIPixel low(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16);
        ZVIPixel high(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16);
        // The file should hold the smallest low and the largest high of all bands, 10 and 4000.
        // Both come from the second band, so a writer that looked at the first band alone would
        // store 30 and 1000 and fail.
        const uint16_t lows[3] = {30, 10, 20};
        const uint16_t highs[3] = {1000, 4000, 3000};
        low.setAllUInt16(lows);
        high.setAllUInt16(highs);
        ASSERT_EQ(source->setDynamicRange(low, high), 0);
        ASSERT_EQ(zvTestWriteTiff(source.get(), path, wholeScene(*source), false), 0);
        TiffFile file(path);
        EXPECT_EQ(file.u16(TIFFTAG_MINSAMPLEVALUE), 10);
        EXPECT_EQ(file.u16(TIFFTAG_MAXSAMPLEVALUE), 4000);
        // tiffdump prints the tag number in brackets. Searching with the brackets keeps an equal
        // number among the values or offsets from counting as the tag.
        EXPECT_EQ(runTool("tiffdump '" + path + "'").find("(340)"), std::string::npos);
    }
    {
        // Signed: per-band SMin/SMaxSampleValue, no Min/MaxSampleValue.
        auto source = makeSource(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_SINT16);
        ZVIPixel low(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_SINT16);
        ZVIPixel high(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_SINT16);
        // MinSampleValue and MaxSampleValue are unsigned 16-bit fields and have no form for -100,
        // which is why a signed type needs the other pair of tags.
        low.setAllSInt16(int16_t(-100));
        high.setAllSInt16(int16_t(900));
        ASSERT_EQ(source->setDynamicRange(low, high), 0);
        ASSERT_EQ(zvTestWriteTiff(source.get(), path, wholeScene(*source), false), 0);
        const std::string dump = runTool("tiffdump '" + path + "'");
        EXPECT_NE(dump.find("(340)"), std::string::npos) << dump;
        EXPECT_NE(dump.find("-100"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(341)"), std::string::npos) << dump;
        EXPECT_NE(dump.find("900"), std::string::npos) << dump;
        EXPECT_EQ(dump.find("(280)"), std::string::npos) << dump;
    }
    {
        // The full range of the type: none of the four tags.
        auto source = makeSource(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
        // No range was set on this source, so what the writer sees is the range the source starts
        // with.
        ASSERT_EQ(zvTestWriteTiff(source.get(), path, wholeScene(*source), false), 0);
        const std::string dump = runTool("tiffdump '" + path + "'");
        for (const char* tag : {"(280)", "(281)", "(340)", "(341)"}) {
            EXPECT_EQ(dump.find(tag), std::string::npos) << tag;
        }
    }
}

TEST(TIFFImageWriterTest, WritesThePrintDensity) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("density.tif");
    auto source = makeSource(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
    ZVIMetadataDatabase metadata;
    // The unit is handed over as 3, the value of RESUNIT_CENTIMETER, and must come back as such
    // without a conversion of the numbers. The two densities differ, so an exchange of x and y
    // would show.
    ASSERT_EQ(ZVIMetadataWriteAccessor(&metadata).setPrintDensity(300.0F, 150.0F, 3), 0);
    ASSERT_EQ(source->setMetadata(&metadata), 0);
    ASSERT_EQ(zvTestWriteTiff(source.get(), path, wholeScene(*source), false), 0);
    TiffFile file(path);
    float x = 0.0F;
    float y = 0.0F;
    ASSERT_TRUE(TIFFGetField(file.tiff, TIFFTAG_XRESOLUTION, &x));
    ASSERT_TRUE(TIFFGetField(file.tiff, TIFFTAG_YRESOLUTION, &y));
    EXPECT_FLOAT_EQ(x, 300.0F);
    EXPECT_FLOAT_EQ(y, 150.0F);
    EXPECT_EQ(file.u16(TIFFTAG_RESOLUTIONUNIT), RESUNIT_CENTIMETER);
}

TEST(TIFFImageWriterTest, CarriesTheMetadataBlobsAndSkipsEmptyOnes) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("blobs.tif");
    auto reader = makeSource(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    auto source = BlobFilter::create(reader.get());
    const std::string icc(200, '\x5a');
    const std::string photoshop = "8BIM\x04\x04\x00\x00\x00\x00\x00\x00";
    // An empty block must lead to no tag at all rather than to a tag without bytes, so the lookup
    // of the XMP packet below has to fail while the other two blocks arrive.
    source->blobs["xmp"] = std::string();
    source->blobs["photoshop"] = photoshop;
    source->blobs["iccprofile"] = icc;
    TIFFImageWriter writer(false);
    ASSERT_EQ(writer.initialize(source.get()), 0);
    ASSERT_EQ(writer.setOutputFile(path.c_str()), 0);
    ASSERT_EQ(writer.write(wholeScene(*source)), 0);

    TiffFile file(path);
    uint32_t count = 0;
    const uint8_t* data = nullptr;
    EXPECT_FALSE(TIFFGetField(file.tiff, TIFFTAG_XMLPACKET, &count, &data));
    ASSERT_TRUE(TIFFGetField(file.tiff, TIFFTAG_ICCPROFILE, &count, &data));
    // The data pointer is libtiff's own memory, valid while the file is open. The string is built
    // with the explicit count, since a block of bytes has no terminator to rely on.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), count), icc);
    ASSERT_TRUE(TIFFGetField(file.tiff, TIFFTAG_PHOTOSHOP, &count, &data));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), count), photoshop);

    // Only the filter's map changes. The writer keeps its source and path from the first write, so
    // this also shows that one writer can write twice and asks for the blocks again each time.
    source->blobs["xmp"] = std::string("<x:xmpmeta/>");
    ASSERT_EQ(writer.write(wholeScene(*source)), 0);
    TiffFile again(path);
    ASSERT_TRUE(TIFFGetField(again.tiff, TIFFTAG_XMLPACKET, &count, &data));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), count), "<x:xmpmeta/>");
}

// An Exif block as a JPEG would carry it: Orientation, a width that must not
// win over the written one, and an Exif directory with DateTimeOriginal.
std::string exifBlob() {
    ZVIIFD ifd;
    EXPECT_EQ(ifd.setShort(274, 6), 0);
    // The test that merges this block writes an image 40 columns wide and expects 40 to be read
    // back, so the writer's own ImageWidth has to prevail over the 999 given here.
    EXPECT_EQ(ifd.setShort(256, 999), 0);
    auto exifDir = std::make_unique<ZVIIFD>();
    // As an array the text includes its terminator, and sizeof gives 19 + 1 = 20. An ASCII entry
    // counts the terminating null, so a pointer or the length of the text alone would give the
    // wrong count.
    const char date[] = "2024:01:02 03:04:05";
    EXPECT_EQ(
        exifDir->setEntry(std::make_unique<ZVIIFDEntry>(36867, ZVI_TIFF_ASCII, sizeof date, date)),
        0);
    // The offset is 0 at this stage, because the Exif directory has no position until the block is
    // written; its contents come from the attached sub-directory. Attaching has to happen before
    // the entry is moved into the outer directory, since the pointer is empty after that.
    const uint32_t zero = 0;
    auto pointer = std::make_unique<ZVIIFDEntry>(ZVI_TIFFTAG_EXIF_IFD, ZVI_TIFF_LONG, 1, &zero);
    pointer->setSubDirectory(std::move(exifDir));
    EXPECT_EQ(ifd.setEntry(std::move(pointer)), 0);
    ZVIODynamicMemStream stream;
    EXPECT_EQ(stream.initialize(1024, 2.0F), 0);
    EXPECT_EQ(stream.open(), 0);
    EXPECT_EQ(ifd.writeToStream(&stream, true, false, 2), 0);
    // The block contains null bytes, so it is copied with its explicit size. The copy is needed
    // because the stream and its memory go away at the end of this function.
    return std::string(reinterpret_cast<const char*>(stream.getData()), stream.getSize());
}

TEST(TIFFImageWriterTest, MergesTheExifBlockIntoTheWrittenDirectory) {
    // The two formats differ in the width of their offsets and directory entries, so the merge is
    // run on both.
    for (bool bigTiff : {false, true}) {
        SCOPED_TRACE(bigTiff ? "BigTIFF" : "classic");
        ZVTestTempFolder folder;
        const std::string path = folder.file("exif.tif");
        auto reader = makeSource(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8, 40, 30);
        auto source = BlobFilter::create(reader.get());
        source->blobs["exif"] = exifBlob();
        // A packet of 300 bytes does not fit inside a directory entry, which has room for 4 bytes
        // in a classic TIFF and 8 in a BigTIFF. The entry refers to data elsewhere in the file,
        // and that reference has to survive when the directory is written again.
        source->blobs["xmp"] = std::string(300, 'x');
        ASSERT_EQ(
            zvTestWriteTiff(source.get(), path, wholeScene(*source), false,
                            [&](TIFFImageWriter& writer) { writer.setForceBigTIFF(bigTiff); }),
            0);

        TiffFile file(path);
        ASSERT_NE(file.tiff, nullptr);
        EXPECT_EQ(file.u16(TIFFTAG_ORIENTATION), 6);
        EXPECT_EQ(file.u32(TIFFTAG_IMAGEWIDTH), 40U);
        EXPECT_EQ(file.u16(TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_RGB);
        uint32_t count = 0;
        const uint8_t* data = nullptr;
        ASSERT_TRUE(TIFFGetField(file.tiff, TIFFTAG_XMLPACKET, &count, &data));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), count), std::string(300, 'x'));
        // Pixels survive the rewrite of the directory.
        EXPECT_EQ(file.pixels(), sourcePixels(source.get(), wholeScene(*source)));
        // TIFFReadEXIFDirectory makes the Exif directory the current one, and later lookups search
        // it instead of the image's tags. All checks of the image itself, the pixels included,
        // therefore come before this point.
        toff_t exifOffset = 0;
        ASSERT_TRUE(TIFFGetField(file.tiff, TIFFTAG_EXIFIFD, &exifOffset));
        ASSERT_TRUE(TIFFReadEXIFDirectory(file.tiff, exifOffset));
        char* date = nullptr;
        ASSERT_TRUE(TIFFGetField(file.tiff, EXIFTAG_DATETIMEORIGINAL, &date));
        EXPECT_STREQ(date, "2024:01:02 03:04:05");
    }
}

// An Exif block that cannot be read is left out: plain TIFF and GeoTIFF come
// out byte for byte as from a source without Exif.
TEST(TIFFImageWriterTest, LeavesOutAnExifBlockItCannotRead) {
    const std::string artist = "Tester";
    // An entry is a tag, a type, a count and a value. The artist text has 6 letters and a
    // terminator, so its count is 7; that is more than the 4 bytes of the value field, which
    // therefore holds the place of the text behind the two entries.
    const std::vector<ZVTestTiffEntry> readable = {
        {274, ZVI_TIFF_SHORT, 1, 6},
        {315, ZVI_TIFF_ASCII, 7, zvTestExifDataOffset(2)},
    };
    const std::string whole = zvTestExifBlock(readable, artist + '\0');
    // The faults lie in different places: the type of a pointer, the target of a pointer, the
    // place of the first directory, the length of the block. The outcome is the same for each:
    // status 0 and nothing taken from the block, not even the Orientation that stands intact in
    // front of the bad pointer in the first three.
    const struct {
        const char* name;
        std::string block;
    } cases[] = {
        {"text-typed Exif pointer",
         zvTestExifBlock(
             {{274, ZVI_TIFF_SHORT, 1, 6}, {ZVI_TIFFTAG_EXIF_IFD, ZVI_TIFF_ASCII, 4, 0x00636261}})},
        {"text-typed GPS pointer",
         zvTestExifBlock(
             {{274, ZVI_TIFF_SHORT, 1, 6}, {ZVI_TIFFTAG_GPS_IFD, ZVI_TIFF_ASCII, 2, 0x0031}})},
        {"Exif directory past the block",
         zvTestExifBlock(
             {{274, ZVI_TIFF_SHORT, 1, 6}, {ZVI_TIFFTAG_EXIF_IFD, ZVI_TIFF_LONG, 1, 0x00FFFF00}})},
        {"first directory past the block", zvTestExifBlock(readable, artist + '\0', 4096)},
        {"cut short", whole.substr(0, whole.size() - 5)},
        {"only the first of several parts", whole.substr(0, 16)},
        {"no TIFF structure", "Exif data of a camera"},
        {"empty", ""},
    };
    ZVTestTempFolder folder;
    auto reader = makeSource(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8, 40, 30);
    for (bool geo : {false, true}) {
        const std::string plainPath = folder.file("plain.tif");
        auto plain = BlobFilter::create(reader.get());
        ASSERT_EQ(zvTestWriteTiff(plain.get(), plainPath, wholeScene(*plain), geo), 0);
        // The yardstick is written once for each format, through a filter without any blocks over
        // the same reader, so the Exif block is the one difference between the two files.
        const std::string expected = ZVTestTempFolder::readFile(plainPath);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (geo ? ", GeoTIFF" : ", TIFF"));
            const std::string path = folder.file("damaged.tif");
            auto source = BlobFilter::create(reader.get());
            source->blobs["exif"] = c.block;
            const ZVStatus status = zvTestWriteTiff(source.get(), path, wholeScene(*source), geo);
            ASSERT_EQ(status, 0) << zvStatusMessage(status);
            // The comparison is made inside EXPECT_TRUE so that a failure does not print two
            // binary files.
            EXPECT_TRUE(ZVTestTempFolder::readFile(path) == expected);
        }
        // The block that reads is merged.
        auto source = BlobFilter::create(reader.get());
        // Without this last case, a writer that left out each Exif block it met would pass the
        // whole loop above.
        source->blobs["exif"] = whole;
        const std::string path = folder.file("whole.tif");
        ASSERT_EQ(zvTestWriteTiff(source.get(), path, wholeScene(*source), geo), 0);
        TiffFile file(path);
        EXPECT_EQ(file.u16(TIFFTAG_ORIENTATION), 6);
        char* text = nullptr;
        ASSERT_TRUE(TIFFGetField(file.tiff, TIFFTAG_ARTIST, &text));
        EXPECT_STREQ(text, artist.c_str());
    }
}

// A print density or an Exif resolution that is no resolution (NaN, 0) is
// not written: no XResolution or YResolution, and the write succeeds.
TEST(TIFFImageWriterTest, WritesNoResolutionThatIsNone) {
    // A rational is two 32-bit numbers, so the first resolution takes bytes 0 to 7 of the data
    // area and the second bytes 8 to 15. Both ranges are zero, which makes each value 0 / 0.
    const uint32_t values = zvTestExifDataOffset(4);
    const std::string zeroOverZero = zvTestExifBlock({{282, ZVI_TIFF_RATIONAL, 1, values},
                                                      {283, ZVI_TIFF_RATIONAL, 1, values + 8},
                                                      {296, ZVI_TIFF_SHORT, 1, 2},
                                                      {315, ZVI_TIFF_ASCII, 4, values + 16}},
                                                     std::string(16, '\0') + "Ann" + '\0');
    ZVTestTempFolder folder;
    // NaN compares false with everything, so a test for values of zero or less would stop two of
    // these three and let NaN through.
    for (float density : {std::nanf(""), 0.0F, -300.0F}) {
        SCOPED_TRACE(density);
        auto reader = makeSource(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
        // Records as a file's own metadata block could hold them.
        ZVIMetadataDatabase metadata;
        ZVIMetadataWriteAccessor records(&metadata);
        ASSERT_EQ(records.setFloat32(ZVI_TAG_IMAGE_PRINT_X_DENSITY, density), 0);
        ASSERT_EQ(records.setFloat32(ZVI_TAG_IMAGE_PRINT_Y_DENSITY, density), 0);
        ASSERT_EQ(records.setString(ZVI_TAG_IMAGE_PRINT_DENSITY_UNIT, "in"), 0);
        ASSERT_EQ(reader->setMetadata(&metadata), 0);
        auto source = BlobFilter::create(reader.get());
        // Both places a resolution can come from are bad at the same time, the metadata records
        // and the Exif block, so neither can fill in for the other in the written file.
        source->blobs["exif"] = zeroOverZero;
        for (bool geo : {false, true}) {
            const std::string path = folder.file("density.tif");
            const ZVStatus status = zvTestWriteTiff(source.get(), path, wholeScene(*source), geo);
            ASSERT_EQ(status, 0) << zvStatusMessage(status);
            const std::string dump = runTool("tiffdump '" + path + "'");
            EXPECT_EQ(dump.find("(282)"), std::string::npos) << dump;
            EXPECT_EQ(dump.find("(283)"), std::string::npos) << dump;
            // The rest of the block is merged.
            EXPECT_NE(dump.find("(315)"), std::string::npos) << dump;
        }
    }
}

// --- Refusals and clean-up --------------------------------------------------

TEST(TIFFImageWriterTest, InitializeRefusesWhatTIFFCannotHold) {
    // Each refusal has one cause. Grey is accepted with another type in this table, so the first
    // row fails by its sample type alone, with 50403. The two colour spaces refused with 50402 use
    // unsigned bytes, which other tests write without trouble. No output is set, so the answer has
    // to come from the source's properties alone.
    const struct {
        ZVIColorSpace colorSpace;
        uint16_t bands;
        ZVIDataType type;
        ZVStatus expected;
    } cases[] = {
        {ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT64, 50403},
        {ZVI_COLORSPACE_CMY, 3, ZVI_DATATYPE_UINT8, 50402},
        {ZVI_COLORSPACE_YIQ, 3, ZVI_DATATYPE_UINT8, 50402},
        {ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_SINT32, 0},
        {ZVI_COLORSPACE_MULTISPECTRAL_ALPHA, 3, ZVI_DATATYPE_UINT32, 0},
    };
    for (const auto& c : cases) {
        auto source = makeSource(c.colorSpace, c.bands, c.type);
        TIFFImageWriter writer(false);
        EXPECT_EQ(writer.initialize(source.get()), c.expected) << c.colorSpace << " " << c.type;
    }
    TIFFImageWriter writer(false);
    // A null source is answered with a status of its own, before there are any properties to look
    // at.
    EXPECT_EQ(writer.initialize(nullptr), 7);
}

TEST(TIFFImageWriterTest, TheFourGigabyteLimitNeedsBigTIFFPermission) {
    // The estimate is the pixel bytes plus a fixed 1,000,000: 3 * 100 * 50 = 15,000 gives
    // 1,015,000. In the second call 2,146,983,648 * 2 = 4,293,967,296, and the addition brings it
    // to 4,294,967,296, which is 2 to the power of 32. In 32 bits that sum would wrap to 0, so it
    // has to be formed in 64.
    EXPECT_EQ(TIFFImageWriter::estimateFileSize(3, 100, 50), 1015000U);
    // 4 GiB - 1,000,000 bytes of pixels is exactly at the limit.
    EXPECT_EQ(TIFFImageWriter::estimateFileSize(1, 2146983648, 2),
              TIFFImageWriter::kClassicTiffLimit);

    // With 65536 bytes a row, 65520 rows are 4,293,918,720 bytes and the estimate ends 48,576
    // below the limit. One more row puts it 16,960 above. Allowing BigTIFF changes the format only
    // when the estimate calls for it, as the 10-row case shows, while forcing it changes even the
    // small file.
    const struct {
        uint32_t height;
        bool allow;
        bool force;
        ZVStatus expected;
        const char* version;
    } cases[] = {
        // At the limit: still classic.
        {65520, false, false, 0, "0x2a"},
        // One row more: only with a BigTIFF switch.
        {65521, false, false, 50417, nullptr},
        {65521, true, false, 0, "0x2b"},
        {65521, false, true, 0, "0x2b"},
        // A small image stays classic unless forced.
        {10, true, false, 0, "0x2a"},
        {10, false, true, 0, "0x2b"},
    };
    // 65536 columns of one byte: 64 KiB per row.
    ZVTestTempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + (c.allow ? " allow" : "") +
                     (c.force ? " force" : ""));
        auto source = makeSource(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8, 65536, c.height);
        const std::string path = folder.file("big.tif");
        TIFFImageWriter writer(false);
        ASSERT_EQ(writer.initialize(source.get()), 0);
        writer.setAllowBigTIFF(c.allow);
        writer.setForceBigTIFF(c.force);
        ASSERT_EQ(writer.setOutputFile(path.c_str()), 0);
        // Stop after the header and tags: the pixels are not the point.
        ZVTestProgressRecorder stopAtStart(0.0F, 12345);
        writer.setProgressDelegate(&stopAtStart);
        const ZVStatus status = writer.write(wholeScene(*source));
        if (c.expected != 0) {
            EXPECT_EQ(status, c.expected);
            // No progress was reported, so the refusal came before the write proper began.
            EXPECT_TRUE(stopAtStart.fractions.empty());
        } else {
            // The write began; the stop then removed the file.
            EXPECT_EQ(status, 12345);
        }
        EXPECT_FALSE(fileExists(path));
    }
    // The header version of the writes that went through.
    for (const auto& c : cases) {
        // This leaves out the refused case, which has no header to look at, and the tall images,
        // which would have to be written in full. The two cases of 10 rows remain.
        if (c.version == nullptr || c.height > 100) {
            continue;
        }
        auto source = makeSource(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8, 64, c.height);
        const std::string path = folder.file("small.tif");
        ASSERT_EQ(zvTestWriteTiff(source.get(), path, wholeScene(*source), false,
                                  [&](TIFFImageWriter& writer) {
                                      writer.setAllowBigTIFF(c.allow);
                                      writer.setForceBigTIFF(c.force);
                                  }),
                  0);
        // The version number follows the byte-order letters in the header: 0x2a, or 42, marks a
        // classic TIFF and 0x2b, or 43, a BigTIFF.
        EXPECT_NE(runTool("tiffdump '" + path + "'").find(std::string("Version: ") + c.version),
                  std::string::npos);
        TiffFile file(path);
        EXPECT_EQ(file.pixels(), sourcePixels(source.get(), wholeScene(*source)));
    }
}

TEST(TIFFImageWriterTest, AFailedBeginLeavesNoFileBehind) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("failed.tif");
    auto reader = makeSource(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    auto source = BlobFilter::create(reader.get());
    // The ICC profile stream breaks off: the tags cannot be finished.
    source->blobs["iccprofile"] = std::nullopt;
    TIFFImageWriter writer(false);
    ASSERT_EQ(writer.initialize(source.get()), 0);
    ASSERT_EQ(writer.setOutputFile(path.c_str()), 0);
    // The world file is switched on so that the failure has two files to leave behind, and the
    // checks below look for both.
    writer.setWorldFile(true);
    EXPECT_EQ(writer.write(wholeScene(*source)), 50410);
    EXPECT_FALSE(fileExists(path));
    EXPECT_FALSE(fileExists(folder.file("failed.tfw")));

    // The same writer works once the source is sound again.
    source->blobs.clear();
    // Neither the source nor the path is set again, so the failed write must have left the
    // settings of the writer usable.
    ASSERT_EQ(writer.write(wholeScene(*source)), 0);
    EXPECT_TRUE(fileExists(path));
}

TEST(TIFFImageWriterTest, AFailedStripLeavesNoFileBehind) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("strip.tif");
    auto source = makeSource(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    ZVTestMemoryReader::Faults faults;
    // With 4 rows to a strip, the 23 rows make six strips. The source delivers at least one of
    // them before it fails, so the file has been started and has to be taken away again.
    faults.failAtStrip = 2;
    faults.atStrip = 7014;
    source->setFaults(faults);
    auto filter = BlobFilter::create(source.get());
    // With this block there is also a merge to be done after the pixels. The early end must not be
    // covered up by that step, so the status expected is still the one from the source.
    filter->blobs["exif"] = exifBlob();
    TIFFImageWriter writer(false);
    ASSERT_EQ(writer.initialize(filter.get()), 0);
    ASSERT_EQ(writer.setStripHeight(4), 0);
    ASSERT_EQ(writer.setOutputFile(path.c_str()), 0);
    writer.setWorldFile(true);
    // The 7014 set on the source comes back as it is, so the writer passes on the status of the
    // stage before it and does not put one of its own in its place.
    EXPECT_EQ(writer.write(wholeScene(*filter)), 7014);
    EXPECT_FALSE(fileExists(path));
    EXPECT_FALSE(fileExists(folder.file("strip.tfw")));
}

TEST(TIFFImageWriterTest, ReportsAStreamThatCannotTakeTheFile) {
    auto source = makeSource(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8, 300, 200);
    const struct {
        // The pixels alone are 300 * 200 = 60,000 bytes. A budget of 2000 is enough to start the
        // file and far too small to finish it, so the two cases fail at different stages and give
        // different statuses.
        uint64_t budget;
        ZVStatus expected;
    } cases[] = {
        // Not even the header: libtiff gives no handle.
        {0, 50401},
        // The header, then the pixels break off.
        {2000, 50411},
    };
    for (const auto& c : cases) {
        ZVTestFaultStream stream;
        stream.limitWrites(c.budget);
        TIFFImageWriter writer(false);
        ASSERT_EQ(writer.initialize(source.get()), 0);
        ASSERT_EQ(writer.setOutputStream(&stream), 0);
        EXPECT_EQ(writer.write(wholeScene(*source)), c.expected) << c.budget;
        // A caller's stream is left to the caller.
        EXPECT_TRUE(stream.isOpen());
    }
}

// --- GeoTIFF ----------------------------------------------------------------

std::string utm33Wkt() {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    EXPECT_EQ(OSRImportFromEPSG(srs, 32633), OGRERR_NONE);
    char* wkt = nullptr;
    // GDAL allocates the text, and it has to be released with CPLFree, not with delete or free. If
    // the export gives nothing the pointer stays null and the result is an empty string.
    OSRExportToWkt(srs, &wkt);
    std::string text = wkt != nullptr ? wkt : "";
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    return text;
}

TEST(TIFFImageWriterTest, GeoTIFFCarriesTransformCoordinateSystemAndNoData) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("geo.tif");
    auto source = makeSource(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_SINT16, 60, 40);
    const std::string wkt = utm33Wkt();
    // Centre of the upper-left pixel at (500015, 4000985), 30 m pixels.
    ASSERT_EQ(source->setGeoCoord(ZVIGeoCoord(500015, 4000985, 30, -30, 0, 0, wkt.c_str())), 0);
    ZVIPixel noData(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_SINT16);
    noData.setAllSInt16(int16_t(-9999));
    ASSERT_EQ(source->setNoDataPixel(&noData), 0);

    // A scene 10 columns and 5 rows in: the transform follows it.
    ASSERT_EQ(zvTestWriteTiff(source.get(), path, ZVIScene(10, 5, 40, 30, 1.0), true), 0);

    // The pixel centre (500015, 4000985) lies half a pixel from the outer corner (500000,
    // 4001000), and GDAL reports corners. Ten columns of 30 m move x to 500300, and five rows of
    // 30 m move y down to 4000850.
    const std::string info = runTool("gdalinfo '" + path + "'");
    EXPECT_NE(info.find("Size is 40, 30"), std::string::npos) << info;
    EXPECT_NE(info.find("Origin = (500300.000000000000000,4000850.000000000000000)"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("Pixel Size = (30.000000000000000,-30.000000000000000)"), std::string::npos)
        << info;
    EXPECT_NE(info.find("ID[\"EPSG\",32633]"), std::string::npos) << info;
    EXPECT_NE(info.find("NoData Value=-9999"), std::string::npos) << info;
    EXPECT_NE(info.find("AREA_OR_POINT=Area"), std::string::npos) << info;

    const std::string keys = runTool("listgeo '" + path + "'");
    // This key says that coordinates refer to the area of a pixel, so the tie point stands at its
    // outer corner. With the other raster type the same numbers would shift by half a pixel.
    EXPECT_NE(keys.find("GTRasterTypeGeoKey (Short,1): RasterPixelIsArea"), std::string::npos)
        << keys;

    // Read back, the scene's coordinates and the no-data value return.
    ZVIRef<TIFFXImageReader> reader(TIFFXImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kNative)), 0);
    const ZVIGeoCoord* geo = reader->getGeoCoord();
    ASSERT_NE(geo, nullptr);
    EXPECT_FALSE(reader->isGeoCoordGenerated());
    // The library speaks of pixel centres, so it returns the corner that GDAL reported moved by
    // half a pixel: 500300 + 15 and 4000850 - 15.
    EXPECT_DOUBLE_EQ(geo->getX(), 500315.0);
    EXPECT_DOUBLE_EQ(geo->getY(), 4000835.0);
    EXPECT_DOUBLE_EQ(geo->getXRes(), 30.0);
    EXPECT_DOUBLE_EQ(geo->getYRes(), -30.0);
    ASSERT_NE(reader->getNoDataPixel(), nullptr);
    EXPECT_EQ(reader->getNoDataPixel()->getSampleSInt16(0), -9999);
    EXPECT_NE(keys.find("ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_33N"),
              std::string::npos)
        << keys;
}

// GDAL's WKT of the EPSG system, in WKT1 where it has a form, else WKT2.
std::string wktOfEpsg(int code) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    EXPECT_EQ(OSRImportFromEPSG(srs, code), OGRERR_NONE);
    char* wkt = nullptr;
    // The option list has to end with a null pointer. With a null in place of the list GDAL uses
    // its default form, which is what the other codes asked for in this file get.
    const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
    EXPECT_EQ(OSRExportToWktEx(srs, &wkt, code == 8857 ? options : nullptr), OGRERR_NONE);
    const std::string text = wkt != nullptr ? wkt : "";
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    return text;
}

// The keys are read back as GDAL reads them: a system they hold (a UTM zone;
// Equal Earth, by its EPSG code) passes, one they would turn into another
// (a definition whose authority code names a different one: the keys take
// the code) is reported with what the file states instead. So is one whose
// third dimension GDAL does not read back: the height of a 3D geographic
// system, which the keys have no form for, and the vertical part of a
// compound one, which GDAL reads only from GeoTIFF 1.1 keys.
TEST(TIFFImageWriterTest, ASystemTheKeysCannotHoldIsReported) {
    const std::string utm = utm33Wkt();
    const std::string equalEarth = wktOfEpsg(8857);
    const std::string compound = wktOfEpsg(5972);
    const std::string geographic3d = wktOfEpsg(4979);
    // Zone 33N has its central meridian at 15 degrees. This definition says 21 but carries the
    // zone's code 32633, so the parameters and the code describe two different systems.
    const std::string shifted =
        "PROJCS[\"Site TM\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
        "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
        "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],"
        "PARAMETER[\"central_meridian\",21],PARAMETER[\"scale_factor\",0.9996],"
        "PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1],"
        "AUTHORITY[\"EPSG\",\"32633\"]]";
    struct Case {
        // A reference, not a copy: the strings above must stay alive while the cases are in use,
        // and a temporary string may not be passed here.
        const std::string& wkt;
        const char* stated; // empty: held
        const char* written;
        const char* dropped;
    };
    for (const Case& c :
         {Case{utm, "", "", ""}, Case{equalEarth, "", "", ""},
          Case{shifted, "Site TM (EPSG:32633)", "WGS 84 / UTM zone 33N (EPSG:32633)", ""},
          Case{compound, "ETRS89 / UTM zone 32N + NN2000 height (EPSG:5972)",
               "ETRS89 / UTM zone 32N (EPSG:25832)", "the vertical part NN2000 height (EPSG:5941)"},
          Case{geographic3d, "WGS 84 (EPSG:4979)", "WGS 84 (EPSG:4326)",
               "the ellipsoidal height"}}) {
        SCOPED_TRACE(c.wkt);
        ZVTestTempFolder folder;
        const std::string path = folder.file("geo.tif");
        auto source = makeSource(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8, 8, 6);
        ASSERT_EQ(source->setGeoCoord(ZVIGeoCoord(500015, 4000985, 30, -30, 0, 0, c.wkt.c_str())),
                  0);
        GeoTIFFImageWriter writer;
        ASSERT_EQ(writer.initialize(source.get()), 0);
        ASSERT_EQ(writer.setOutputFile(path.c_str()), 0);
        // The write succeeds in each case, also where part of the system is lost. The caller
        // learns of a loss from the report, not from the status, and so has to ask for it.
        ASSERT_EQ(writer.write(ZVIScene(0, 0, 8, 6, 1.0)), 0);
        if (*c.stated == '\0') {
            EXPECT_FALSE(writer.getUnheldSystem());
            continue;
        }
        ASSERT_TRUE(writer.getUnheldSystem());
        // The three texts are the system the source stated, the one the file now states, and the
        // part that went missing. The last is empty when one system replaced another of the same
        // kind, and filled when a height was lost.
        EXPECT_EQ(writer.getUnheldSystem()->stated, c.stated);
        EXPECT_EQ(writer.getUnheldSystem()->written, c.written);
        EXPECT_EQ(writer.getUnheldSystem()->dropped, c.dropped);
    }
}

// GDAL's tag holds one no-data value, band 0's: the bands that declare
// another are reported with their values (NaN is NaN's own value; an alpha
// band's value is left out), and the tag holds band 0's all the same.
TEST(TIFFImageWriterTest, NoDataValuesTheTagCannotHoldAreReported) {
    const double nan = std::nan("");
    struct Case {
        ZVIPixel props;
        std::vector<double> values;
        const char* kept; // null: held
        std::vector<std::pair<uint16_t, std::string>> dropped;
    };
    const ZVIPixel int16Rgb(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_SINT16);
    const ZVIPixel floatRgb(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_FLOAT32);
    const ZVIPixel rgba(ZVIColorSpace(ZVI_COLORSPACE_RGB | 0x10000), 4, ZVI_DATATYPE_UINT8);
    // In the first row band 0 keeps -9999, while bands 1 and 2 are reported with 0 and -1; in the
    // second, only band 2 differs. A plain comparison never finds NaN equal to NaN, so the row
    // with three NaNs would be reported without special treatment. In the last row the 0 that
    // differs belongs to the alpha band and is passed over.
    const Case cases[] = {
        {int16Rgb, {-9999, 0, -1}, "-9999", {{1, "0"}, {2, "-1"}}},
        {int16Rgb, {-9999, -9999, 5}, "-9999", {{2, "5"}}},
        {int16Rgb, {7, 7, 7}, nullptr, {}},
        {floatRgb, {nan, nan, nan}, nullptr, {}},
        {floatRgb, {nan, 0.5, nan}, "nan", {{1, "0.5"}}},
        {rgba, {3, 3, 3, 0}, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values[0]);
        SCOPED_TRACE(c.values[1]);
        ZVTestTempFolder folder;
        const std::string path = folder.file("nodata.tif");
        ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::create(c.props, 8, 6));
        ZVIPixel noData(c.props);
        for (uint16_t band = 0; band < c.props.getNumBands(); ++band) {
            // The numbers are set band by band and converted to the sample type of the pixel.
            // Those used here fit their types exactly, 0.5 in a float included, so they can be
            // compared without a tolerance later.
            ASSERT_EQ(noData.getSample(band).setValueFromDouble(c.values[band]), 0);
        }
        ASSERT_EQ(source->setNoDataPixel(&noData), 0);
        GeoTIFFImageWriter writer;
        ASSERT_EQ(writer.initialize(source.get()), 0);
        ASSERT_EQ(writer.setOutputFile(path.c_str()), 0);
        ASSERT_EQ(writer.write(ZVIScene(0, 0, 8, 6, 1.0)), 0);
        double written = 0.0;
        // GDAL counts bands from 1, so this asks for the value of band 0.
        ASSERT_TRUE(zvTestGdalNoDataValue(path, 1, &written));
        EXPECT_TRUE(written == c.values[0] || (std::isnan(written) && std::isnan(c.values[0])))
            << written;
        if (c.kept == nullptr) {
            EXPECT_FALSE(writer.getUnheldNoData());
            continue;
        }
        ASSERT_TRUE(writer.getUnheldNoData());
        EXPECT_EQ(writer.getUnheldNoData()->kept, c.kept);
        EXPECT_EQ(writer.getUnheldNoData()->dropped, c.dropped);
    }
}

// The georeferencing gdalinfo reports: origin, pixel size, EPSG code, no-data.
std::vector<std::string> georeferencing(const std::string& path) {
    const std::string info = runTool("gdalinfo '" + path + "'");
    std::vector<std::string> lines;
    for (const char* key : {"Origin = ", "Pixel Size = ", "NoData Value=", "    ID[\"EPSG\","}) {
        // The search takes the last match, because a projected system lists identifiers for its
        // parts as well, and the one for the whole system comes at the end. The four leading
        // spaces tie the match to that level of indentation.
        std::size_t at = info.rfind(key);
        // A key that is not found still adds a line, so the result has four entries in a fixed
        // order and the EPSG line can be reached as number 3.
        lines.push_back(at == std::string::npos ? std::string("missing ") + key
                                                : info.substr(at, info.find('\n', at) - at));
    }
    return lines;
}

TEST(TIFFImageWriterTest, GeoTIFFToGeoTIFFKeepsTheGeoreferencing) {
    ZVTestTempFolder folder;
    auto pattern = makeSource(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8, 64, 48);
    const std::string plain = folder.file("plain.tif");
    ASSERT_EQ(zvTestWriteTiff(pattern.get(), plain, wholeScene(*pattern), false), 0);
    // GDAL georeferences it: the input of the chain.
    const std::string input = folder.file("input.tif");
    // The corners give pixels of 19202 / 64 = 300.03125 by 14402 / 48 = 300.0416..., so the sizes
    // are neither round nor equal. Going from corner to centre and back has to keep them to the
    // digits gdalinfo prints. The tool reports its progress on standard output, so empty text
    // means that it did not run properly.
    ASSERT_FALSE(runTool("gdal_translate -a_srs EPSG:32618 -a_ullr 101985 2826915 121187 "
                         "2812513 -a_nodata 7 '" +
                         plain + "' '" + input + "'")
                     .empty());
    ZVIRef<TIFFXImageReader> reader(TIFFXImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(input.c_str(), ZVFileSpec::kNative)), 0);
    const std::string output = folder.file("output.tif");
    ASSERT_EQ(zvTestWriteTiff(reader.get(), output, wholeScene(*reader), true), 0);

    const std::vector<std::string> expected = georeferencing(input);
    // Fixing one line by its text matters, since two files that both lacked the system would give
    // equal lists.
    EXPECT_EQ(expected[3], "    ID[\"EPSG\",32618]]");
    EXPECT_EQ(georeferencing(output), expected);
    TiffFile file(output);
    // The comparison goes back to the first source, so it covers the plain TIFF, GDAL's copy and
    // the final GeoTIFF in one step.
    EXPECT_EQ(file.pixels(), sourcePixels(pattern.get(), wholeScene(*pattern)));
}

TEST(TIFFImageWriterTest, GeoTIFFWithoutWktStillWritesRasterTypeAndModelTags) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("nowkt.tif");
    auto source = makeSource(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8, 20, 10);
    // The centre (100.5, 200.5) with pixels of size 1 puts the outer corner at (100, 201), which
    // is the origin looked for below. With a null definition there is no coordinate system to
    // write, only the position and the raster type.
    ASSERT_EQ(source->setGeoCoord(ZVIGeoCoord(100.5, 200.5, 1, -1, 0, 0, nullptr)), 0);
    ASSERT_EQ(zvTestWriteTiff(source.get(), path, wholeScene(*source), true), 0);
    const std::string keys = runTool("listgeo '" + path + "'");
    EXPECT_NE(keys.find("GTRasterTypeGeoKey (Short,1): RasterPixelIsArea"), std::string::npos)
        << keys;
    EXPECT_NE(keys.find("ModelTiepointTag"), std::string::npos) << keys;
    EXPECT_NE(runTool("gdalinfo '" + path + "'").find("Origin = (100.000000000000000,201.0000"),
              std::string::npos);
}

TEST(TIFFImageWriterTest, GeoTIFFWritesARotatedTransformAsAMatrix) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("rotated.tif");
    auto source = makeSource(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8, 20, 10);
    // The last two numbers are the rotation terms. A scale and a tie point have no place for them,
    // so the transform must go into the matrix tag 34264, and the scale tag 33550 has to be
    // absent.
    ASSERT_EQ(source->setGeoCoord(ZVIGeoCoord(1000, 2000, 2, -2, 0.5, 0.25, nullptr)), 0);
    ASSERT_EQ(zvTestWriteTiff(source.get(), path, wholeScene(*source), true), 0);
    const std::string dump = runTool("tiffdump '" + path + "'");
    EXPECT_NE(dump.find("34264"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("33550"), std::string::npos) << dump;
    // gdalinfo prints this heading in place of the origin and pixel size when the rotation terms
    // are not zero, so finding it shows that GDAL took up the rotation.
    EXPECT_NE(runTool("gdalinfo '" + path + "'").find("GeoTransform ="), std::string::npos);
}

// What GDAL reads from the written scene is the source's grid moved to the
// scene; grids that are not north-up go as a transformation alone, which
// GDAL needs to see them at all, and north-up ones keep scale and tie point.
TEST(TIFFImageWriterTest, GeoTIFFGridsReadBackByGdalAsWritten) {
    struct Case {
        const char* name;
        double gt[6]; // GDAL's order, origin at the outer corner
        bool scaleAndTiepoint;
    };
    const Case cases[] = {
        {"north-up", {500000, 30, 0, 4000300, 0, -30}, true},
        {"south-up", {100000, 100, 0, 2800000, 0, 100}, false},
        {"rotated", {101985, 300, 20, 2826915, 15, -300}, false},
    };
    ZVTestTempFolder folder;
    for (const Case& c : cases) {
        // ZVIGeoCoord takes the two pixel sizes before the two rotation terms, unlike GDAL's
        // order, and a centre instead of a corner. For the rotated grid the centre is x = 101985 +
        // (300 + 20) / 2 = 102145 and y = 2826915 + (15 - 300) / 2 = 2826772.5.
        const double* g = c.gt;
        auto source = makeSource(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8, 20, 10);
        // The centre of the first pixel: half a pixel along its row and column.
        ASSERT_EQ(
            source->setGeoCoord(ZVIGeoCoord(g[0] + (g[1] + g[2]) / 2, g[3] + (g[4] + g[5]) / 2,
                                            g[1], g[5], g[2], g[4], nullptr)),
            0);
        const std::string path = folder.file(std::string(c.name) + ".tif");
        const int col = 10;
        const int row = 5;
        ASSERT_EQ(zvTestWriteTiff(source.get(), path, ZVIScene(col, row, 8, 4, 1.0), true), 0);

        double read[6] = {};
        ASSERT_TRUE(zvTestGdalGeoTransform(path, read)) << c.name;
        // Only the origin moves with the scene; the other four terms stay. For the rotated grid it
        // becomes x = 101985 + 10 * 300 + 5 * 20 = 105085 and y = 2826915 + 10 * 15 - 5 * 300 =
        // 2825565. Leaving out the rotation terms would give other numbers.
        const double expected[6] = {g[0] + col * g[1] + row * g[2], g[1], g[2],
                                    g[3] + col * g[4] + row * g[5], g[4], g[5]};
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(read[i], expected[i], 1e-6) << c.name << " " << i;
        }
        TiffFile file(path);
        EXPECT_EQ(file.has(33550), c.scaleAndTiepoint) << c.name;
        EXPECT_EQ(file.has(33922), c.scaleAndTiepoint) << c.name;
        // The two forms exclude each other: a file holds either the scale with its tie point or
        // the matrix.
        EXPECT_EQ(file.has(34264), !c.scaleAndTiepoint) << c.name;
    }
}

TEST(TIFFImageWriterTest, PlainTIFFNeverWritesGeoTIFFTagsOrNoData) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("plain.tif");
    auto source = makeSource(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8, 20, 10);
    // The source is given a position, a coordinate system and a no-data value, so there is
    // something to write for each of these tags and their absence is the choice of the plain
    // writer.
    ASSERT_EQ(source->setGeoCoord(ZVIGeoCoord(10, 20, 1, -1, 0, 0, utm33Wkt().c_str())), 0);
    ZVIPixel noData(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
    ASSERT_EQ(source->setNoDataPixel(&noData), 0);
    ASSERT_EQ(zvTestWriteTiff(source.get(), path, wholeScene(*source), false), 0);
    const std::string dump = runTool("tiffdump '" + path + "'");
    for (const char* tag : {"33550", "33922", "34264", "34735", "34736", "34737", "42113"}) {
        EXPECT_EQ(dump.find(tag), std::string::npos) << tag;
    }
}

TEST(TIFFImageWriterTest, NoDataTextIsWrittenInTheCLocale) {
    ZVTestCommaLocale comma;
    if (!comma.active()) {
        // Without a locale that uses a decimal comma the result would be the same for a writer
        // that follows the locale and one that does not, so the test is skipped instead of passed.
        GTEST_SKIP() << ZVTestCommaLocale::kName << " is not installed";
    }
    ZVTestTempFolder folder;
    const std::string path = folder.file("nodata.tif");
    auto source = makeSource(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT32, 8, 8);
    ZVIPixel noData(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT32);
    // Formatting that followed the locale would give -0,5 here, which readers of the tag do not
    // take for the same number. The value is exact in a float, so its text is short and has no
    // rounding digits.
    noData.setAllFloat32(-0.5F);
    ASSERT_EQ(source->setNoDataPixel(&noData), 0);
    ASSERT_EQ(zvTestWriteTiff(source.get(), path, wholeScene(*source), true), 0);
    const std::string dump = runTool("LC_ALL=C tiffdump '" + path + "'");
    // The count of 5 is the four characters of -0.5 and the terminating null. The tool itself runs
    // in the C locale, so the point in its output does not depend on the environment of the test.
    EXPECT_NE(dump.find("(42113) ASCII (2) 5<-0.5\\0>"), std::string::npos) << dump;
}

TEST(TIFFImageWriterTest, NoDataTextMatchesPrintfInTheCLocale) {
    // The values include the lowest 32-bit float and the largest 16-bit integer. With 18
    // significant digits 0.1 comes out as 0.100000000000000006, more than a double needs to be
    // read back exactly. The expected text comes from snprintf, which follows the current locale,
    // so this comparison holds only while the program is in the C locale.
    for (double value : {0.0, -9999.0, 1.5, 0.1, 1e300, -3.4028234663852886e38, 65535.0}) {
        char text[64];
        zvTiffFormatNoData(value, text, sizeof text);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.18g", value);
        EXPECT_STREQ(text, expected);
    }
}

TEST(TIFFImageWriterTest, WritesTheWorldFileBesideTheImage) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("world.tif");
    auto source = makeSource(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8, 20, 10);
    ASSERT_EQ(source->setGeoCoord(ZVIGeoCoord(10, 20, 2, -2, 0, 0, nullptr)), 0);
    ASSERT_EQ(zvTestWriteTiff(source.get(), path, wholeScene(*source), false,
                              [&](TIFFImageWriter& writer) { writer.setWorldFile(true); }),
              0);
    // The name is that of the image with tfw in place of its extension, and the file lies in the
    // same folder.
    const std::string world = ZVTestTempFolder::readFile(folder.file("world.tfw"));
    // x resolution first, the upper-left centre last.
    EXPECT_DOUBLE_EQ(std::strtod(world.c_str(), nullptr), 2.0) << world;
    // A world file has six lines: x size, two rotation terms, y size, then x and y of the first
    // pixel's centre. The 10 is the fifth, so it is looked for after a line break, while the
    // number conversion above stops at the end of the first line.
    EXPECT_NE(world.find("\n10"), std::string::npos) << world;
}

} // namespace
} // namespace Zenvarlabs
