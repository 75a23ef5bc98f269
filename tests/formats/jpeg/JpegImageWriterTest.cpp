// The JPEG writer: pixels as cjpeg encodes them at the same settings, CMYK
// with Adobe's inversion, the metadata markers as exiftool sees them, and
// blobs too long for their markers.
#include "common/ZVTestPnm.h"

#include "common/ZVTestBlobFilter.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "formats/jpeg/JpegImageReader.h"
#include "formats/jpeg/JpegImageWriter.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace Zenvarlabs {
namespace {

using jpegtest::Image;

// Any stat failure counts as absent, so a path that cannot be searched looks the same as a file
// that was never made.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

class JpegWriterTest : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so without both programs the whole
    // fixture is skipped, including the tests that call neither of them.
    void SetUp() override {
        if (!zvTestHasProgram("cjpeg") || !zvTestHasProgram("djpeg")) {
            GTEST_SKIP() << "cjpeg/djpeg (libjpeg-turbo-progs) is not installed";
        }
    }

    // Runs the writer's three steps in order and returns the first nonzero status, so a caller
    // sees one code whether the source, the output path or the write was refused. The writer is
    // local: it is destroyed before the caller opens or looks for the file.
    static ZVStatus writeJpeg(ZVIImageStage* source, const std::string& path, int quality) {
        JpegImageWriter writer;
        if (ZVStatus status = writer.initialize(source, quality, 0); status != 0) {
            return status;
        }
        if (ZVStatus status = writer.setOutputFile(path.c_str()); status != 0) {
            return status;
        }
        return writer.write(ZVIScene(0, 0, source->getWidth(), source->getHeight(), 1.0));
    }

    // The arguments go into the command as they are, so callers quote their paths with
    // zvTestQuote. A failing run is recorded without stopping the test, and whatever output there
    // was is still returned for the caller's searches.
    std::string exiftool(const std::string& arguments) {
        std::string output;
        EXPECT_EQ(zvTestRun("exiftool " + arguments, &output), 0) << output;
        return output;
    }

    // GoogleTest builds a new fixture object for each test, so file names need to be distinct only
    // within one test.
    ZVTestTempFolder folder_;
};

// The test reader's pattern as a PNM, cjpeg'ed at the same quality: the two
// files decode to the same pixels.
TEST_F(JpegWriterTest, PixelsAsCjpegEncodesThem) {
    struct Case {
        const char* name;
        ZVIColorSpace colorSpace;
        uint16_t bands;
        int quality;
        const char* cjpegOptions;
    };
    // The last row asks the writer for quality 0 but cjpeg for 75: a quality of 0 must act as 75.
    // It also shows that three multispectral bands are encoded just as RGB is.
    const Case cases[] = {
        {"rgb", ZVI_COLORSPACE_RGB, 3, 85, "-quality 85"},
        {"grey", ZVI_COLORSPACE_GRAY, 1, 60, "-quality 60"},
        {"multi3", ZVI_COLORSPACE_MULTISPECTRAL, 3, 0, "-quality 75"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither side is a multiple of 8 or 16 (141 = 8 * 17 + 5, 150 = 8 * 18 + 6), so the
        // partly filled blocks at the right and bottom edges must be padded as cjpeg pads them.
        const int width = 141;
        const int height = 150;
        ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::create(
            ZVIPixel(c.colorSpace, c.bands, ZVI_DATATYPE_UINT8), width, height));
        const std::string mine = folder_.file(std::string(c.name) + ".jpg");
        ZVStatus status = writeJpeg(source.get(), mine, c.quality);
        ASSERT_EQ(status, 0) << zvStatusMessage(status);
        const std::string pnm = folder_.file(std::string(c.name) + ".pnm");
        // Samples come from the same function that fills the memory reader, so both encoders start
        // from identical pixels.
        jpegtest::writePnm(pnm, width, height, c.bands, [](int b, int x, int y) {
            return ZVTestMemoryReader::patternByte(static_cast<uint16_t>(b), x, y);
        });
        const std::string theirs = folder_.file(std::string(c.name) + "-cjpeg.jpg");
        zvTestShellChecked(std::string("cjpeg ") + c.cjpegOptions + " -outfile " +
                           zvTestQuote(theirs) + " " + zvTestQuote(pnm));
        // Both files pass through the same decoder, so a difference in samples can only come from
        // the encoding. The files themselves are not compared, which leaves their headers free to
        // differ.
        const Image a = jpegtest::djpeg(mine);
        const Image b = jpegtest::djpeg(theirs);
        EXPECT_EQ(a.width, width);
        EXPECT_EQ(a.bands, c.bands);
        EXPECT_EQ(a.samples, b.samples);
    }
}

// CMYK goes out inverted under an Adobe marker; the reader turns it back.
TEST_F(JpegWriterTest, CmykRoundTrip) {
    ZVIRef<ZVTestMemoryReader> source(
        ZVTestMemoryReader::create(ZVIPixel(ZVI_COLORSPACE_CMYK, 4, ZVI_DATATYPE_UINT8), 32, 32));
    const std::string path = folder_.file("cmyk.jpg");
    ASSERT_EQ(writeJpeg(source.get(), path, 100), 0);
    ZVIRef<JpegImageReader> reader(JpegImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}),
              0);
    EXPECT_EQ(reader->getColorSpace(), ZVI_COLORSPACE_CMYK);
    ZVStatus status = 0;
    const Image back = jpegtest::readStage(*reader, &status);
    ASSERT_EQ(status, 0);
    // Keeps the largest error over all 4 * 32 * 32 samples, so a bad image gives one failure with
    // a telling number instead of thousands.
    int worst = 0;
    for (int b = 0; b < 4; ++b) {
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                worst = std::max(
                    worst, std::abs(back.at(b, x, y) - ZVTestMemoryReader::patternByte(b, x, y)));
            }
        }
    }
    // JPEG rounds even at quality 100, hence the small allowance. A missed inversion would go far
    // past it: a sample of 10 would come back near 245, an error of about 235.
    EXPECT_LE(worst, 3);
    // exiftool is optional here, since the round trip above already stands alone. ColorTransform
    // is a field of the Adobe marker, so finding it shows the marker was written.
    if (zvTestHasProgram("exiftool")) {
        EXPECT_NE(exiftool("-s -Adobe:all " + zvTestQuote(path)).find("ColorTransform"),
                  std::string::npos);
    }
}

TEST_F(JpegWriterTest, RefusedSources) {
    struct Case {
        ZVIColorSpace colorSpace;
        uint16_t bands;
        ZVIDataType type;
        ZVStatus expected;
    };
    // An unsupported colour space or band count gives 50402, an unsupported sample type or range
    // 50403. The last row depends on its range: 16-bit grey limited to 4095 is accepted in the
    // interleaved test below where libjpeg has a 12-bit build.
    const Case cases[] = {
        {ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT8, 50402},
        {ZVI_COLORSPACE_MULTISPECTRAL, 2, ZVI_DATATYPE_UINT8, 50402},
        {ZVI_COLORSPACE_GRAY_ALPHA, 2, ZVI_DATATYPE_UINT8, 50402},
        {ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT32, 50403},
        {ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16, 50403}, // full 16-bit range
    };
    for (const Case& c : cases) {
        ZVIRef<ZVTestMemoryReader> source(
            ZVTestMemoryReader::create(ZVIPixel(c.colorSpace, c.bands, c.type), 4, 4));
        JpegImageWriter writer;
        // Refusal has to come from initialize() itself, before an output path is set.
        EXPECT_EQ(writer.initialize(source.get()), c.expected) << c.colorSpace;
    }
    JpegImageWriter writer;
    EXPECT_EQ(writer.initialize(nullptr), 7);
}

// Exif, XMP and a two-chunk ICC profile written by the writer, as exiftool
// and the reader see them; the Exif resolution follows the print density.
TEST_F(JpegWriterTest, MetadataMarkers) {
    if (!zvTestHasProgram("exiftool")) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    // An Exif block made by exiftool, taken back through the reader.
    const std::string pnm = folder_.file("exif.pnm");
    jpegtest::writePnm(pnm, 8, 8, 3, jpegtest::smoothSample);
    const std::string withExif = folder_.file("exif.jpg");
    zvTestShellChecked("cjpeg -outfile " + zvTestQuote(withExif) + " " + zvTestQuote(pnm));
    // The 72 dpi differs on purpose from the 300 set on the source further down, so a stale Exif
    // resolution can be told from an updated one.
    zvTestShellChecked("exiftool -q -overwrite_original -EXIF:Artist=Tester -EXIF:XResolution=72 "
                       "-EXIF:YResolution=72 " +
                       zvTestQuote(withExif));
    ZVIRef<JpegImageReader> exifSource(JpegImageReader::create());
    ASSERT_EQ(exifSource->initialize(ZVFileSpec(withExif.c_str(), ZVFileSpec::kUTF8),
                                     ZVISideFileUse{.worldFile = false}),
              0);
    ZVIOStreamInf* raw = nullptr;
    ASSERT_EQ(exifSource->getMetadataStream("exif", &raw), 0);
    ASSERT_NE(raw, nullptr);
    std::string exifBlock;
    {
        // The caller owns the stream that getMetadataStream() hands out. This scope releases it
        // before raw is used again for the profile.
        std::unique_ptr<ZVIOStreamInf> stream(raw);
        const int64_t size = zvStreamGetSize(stream.get());
        exifBlock.resize(static_cast<std::size_t>(size));
        ASSERT_EQ(stream->read(exifBlock.data(), static_cast<uint32_t>(size)), size);
        EXPECT_EQ(stream->close(), 0);
    }

    ZVIRef<ZVTestMemoryReader> pixels(ZVTestMemoryReader::createRGB8(40, 30));
    ZVIRef<ZVTestBlobFilter> source(ZVTestBlobFilter::create(pixels.get()));
    // One ICC marker holds at most 65519 profile bytes: 65535, less 2 for the length field and 14
    // for the ICC header. So 70000 bytes need two chunks, of 65519 and 4481 if the first is
    // filled.
    std::string profile(70000, '\0');
    for (std::size_t i = 0; i < profile.size(); ++i) {
        // The i / 251 term keeps the pattern from simply repeating every 256 bytes: index 256
        // gives 1793, low byte 1, where index 0 gives 0. Lost, shifted or swapped chunks therefore
        // show up.
        profile[i] = static_cast<char>(i * 7 + i / 251);
    }
    // A profile header's first field is its length, big-endian.
    profile[0] = 0;
    // 70000 is 0x00011170, so the four length bytes are 00 01 11 70.
    profile[1] = static_cast<char>(70000 >> 16);
    profile[2] = static_cast<char>((70000 >> 8) & 0xFF);
    profile[3] = static_cast<char>(70000 & 0xFF);
    // An empty tag table.
    profile.replace(128, 4, 4, '\0');
    source->setBlob("exif", exifBlock);
    source->setBlob("iccprofile", profile);
    source->setBlob("xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:"
                           "Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                           "dc:format=\"image/jpeg\"/></rdf:RDF></x:xmpmeta>");
    source->setPrintDensity(300, 300, ZVI_PRINT_DENSITY_INCH);
    const std::string path = folder_.file("markers.jpg");
    ZVStatus status = writeJpeg(source.get(), path, 90);
    ASSERT_EQ(status, 0) << zvStatusMessage(status);

    const std::string tags =
        exiftool("-s -EXIF:Artist -EXIF:XResolution -EXIF:ResolutionUnit -JFIF:XResolution "
                 "-JFIF:ResolutionUnit -XMP:Format " +
                 zvTestQuote(path));
    EXPECT_NE(tags.find("Artist                          : Tester"), std::string::npos) << tags;
    // XResolution is asked for in both the EXIF and JFIF groups, and this search does not tell
    // which one matched. The check below that 72 appears nowhere is what rules out the old Exif
    // value.
    EXPECT_NE(tags.find("XResolution                     : 300"), std::string::npos) << tags;
    EXPECT_NE(tags.find("ResolutionUnit                  : inches"), std::string::npos) << tags;
    EXPECT_NE(tags.find("Format                          : image/jpeg"), std::string::npos) << tags;
    EXPECT_EQ(tags.find("XResolution                     : 72"), std::string::npos) << tags;
    const std::string extracted = folder_.file("profile.icc");
    zvTestShellChecked("(exiftool -b -ICC_Profile " + zvTestQuote(path) + " > " +
                       zvTestQuote(extracted) + ")");
    // Compared inside EXPECT_TRUE so that a mismatch does not print 70000 binary bytes.
    EXPECT_TRUE(ZVTestTempFolder::readFile(extracted) == profile);

    ZVIRef<JpegImageReader> reader(JpegImageReader::create());
    ASSERT_EQ(reader->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8),
                                 ZVISideFileUse{.worldFile = false}),
              0);
    ASSERT_EQ(reader->getMetadataStream("iccprofile", &raw), 0);
    ASSERT_NE(raw, nullptr);
    std::unique_ptr<ZVIOStreamInf> icc(raw);
    // One byte more than the profile is requested, so a reader that delivers trailing data returns
    // 70001 and fails the count. The spare byte is dropped before the comparison.
    std::string back(profile.size() + 1, '\0');
    EXPECT_EQ(icc->read(back.data(), static_cast<uint32_t>(back.size())), profile.size());
    back.resize(profile.size());
    EXPECT_TRUE(back == profile);
}

// Exif, XMP and ICC data too long for their markers all fail the write
// alike, and no file is left.
TEST_F(JpegWriterTest, OverlongBlobsFail) {
    struct Case {
        const char* name;
        std::size_t bytes;
    };
    // Exif and ICC are one byte over their limits. Exif: 65535 - 2 length bytes - 6 identifier
    // bytes leaves 65527. ICC: chunks are numbered in one byte, so 255 chunks of 65519 bytes are
    // the most, and one more byte would need a 256th.
    const Case cases[] = {{"exif", 65528}, {"xmp", 65600}, {"iccprofile", 255u * 65519u + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVIRef<ZVTestMemoryReader> pixels(ZVTestMemoryReader::createRGB8(8, 8));
        ZVIRef<ZVTestBlobFilter> source(ZVTestBlobFilter::create(pixels.get()));
        std::string blob(c.bytes, 'a');
        // The XMP blob is wrapped in an element, which makes it 65607 bytes, more than a marker's
        // 16-bit length can express.
        if (std::string(c.name) == "xmp") {
            blob = "<a>" + std::string(c.bytes, 'b') + "</a>";
        }
        source->setBlob(c.name, blob);
        const std::string path = folder_.file(std::string(c.name) + ".jpg");
        EXPECT_EQ(writeJpeg(source.get(), path, 90), 50460);
        EXPECT_FALSE(exists(path));
    }
}

// 8-bit grey and RGB rows go to libjpeg as the source delivers them
// interleaved: the file is the band-planar path's, byte for byte. CMYK
// (inverted on the way) and 12-bit samples (held to 4095) keep that path.
TEST_F(JpegWriterTest, TakesInterleavedRowsOfEightBitGreyAndRgbOnly) {
    struct Case {
        const char* name;
        ZVIColorSpace colorSpace;
        uint16_t bands;
        ZVIDataType type;
        bool interleaved;
    };
    const Case cases[] = {
        {"grey", ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8, true},
        {"rgb", ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8, true},
        {"multi3", ZVI_COLORSPACE_MULTISPECTRAL, 3, ZVI_DATATYPE_UINT8, true},
        {"cmyk", ZVI_COLORSPACE_CMYK, 4, ZVI_DATATYPE_UINT8, false},
        {"grey12", ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the 12-bit row depends on the libjpeg build, so it alone is passed over and the
        // 8-bit rows still run.
        if (c.type == ZVI_DATATYPE_UINT16 && !zvJpegHas12BitBuild()) {
            continue;
        }
        const ZVIPixel props(c.colorSpace, c.bands, c.type);
        ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::create(props, 75, 41));
        source->setDeliversInterleaved(true);
        // Without this narrowed range the writer would refuse the 16-bit source with 50403, as
        // RefusedSources shows.
        if (c.type == ZVI_DATATYPE_UINT16) {
            ZVIPixel low(props);
            ZVIPixel high(props);
            low.setToMin();
            ASSERT_EQ(high.getSample(0).setValueFromDouble(4095.0), 0);
            ASSERT_EQ(source->setDynamicRange(low, high), 0);
        }
        // Placed between source and writer, the filter keeps interleaved rows from reaching the
        // writer, which gives the band-planar file to compare with.
        ZVIRef<ZVTestPassFilter> filter(ZVTestPassFilter::create(source.get()));
        std::string files[2];
        for (const bool direct : {true, false}) {
            ZVTestCountingWriter<JpegImageWriter> writer;
            // The cast gives both arms of the conditional a common type; the filter pointer then
            // converts to the base stage.
            ASSERT_EQ(writer.initialize(
                          direct ? static_cast<ZVIImageStage*>(source.get()) : filter.get(), 70, 0),
                      0);
            // The answer depends on the pixel format alone and must be the same with or without
            // the filter. Whether interleaved strips really arrive is what the counter below
            // checks.
            EXPECT_EQ(writer.acceptsInterleavedStrips(), c.interleaved);
            ASSERT_EQ(writer.setStripHeight(16), 0);
            const std::string path = folder_.file(std::string(c.name) + (direct ? "-d" : "-p"));
            ASSERT_EQ(writer.setOutputFile(path.c_str()), 0);
            ASSERT_EQ(writer.write(ZVIScene(0, 0, 75, 41, 1.0)), 0);
            // 41 rows in strips of 16 make 16 + 16 + 9, so three strips.
            EXPECT_EQ(writer.interleavedStrips, direct && c.interleaved ? 3 : 0);
            // The writer is still alive here, so write() must have put out the complete file
            // before it returned.
            files[direct ? 0 : 1] = ZVTestTempFolder::readFile(path);
        }
        // Two empty reads would compare equal, so the content is checked first.
        EXPECT_FALSE(files[0].empty());
        EXPECT_EQ(files[0], files[1]);
    }
}

} // namespace
} // namespace Zenvarlabs
