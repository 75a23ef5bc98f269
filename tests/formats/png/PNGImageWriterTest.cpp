// The PNG writer: colour types and depths as libpng (through GDAL) and
// pngcheck read them, the ancillary chunks, and the median-cut quantiser.
#include "formats/png/PNGImageWriter.h"
#include "common/ZVTestBlobFilter.h"
#include "common/ZVTestGdalPixels.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "formats/png/ZVPngQuantizer.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <functional>
#include <set>

namespace Zenvarlabs {
namespace {

class PNGWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvTestHasProgram("pngcheck")) {
            // A skip in SetUp keeps the test body from running, so a machine without the tool
            // reports skipped tests and not failures. This holds for every test of this fixture,
            // including those that do not call pngcheck.
            GTEST_SKIP() << "pngcheck is not installed";
        }
    }

    // `configure` runs after initialize (for the settings that need the source).
    ZVStatus write(ZVIImageStage* source, const std::string& path, uint32_t quantization = 0,
                   const std::function<void(PNGImageWriter&)>& configure = {}) {
        // Each call uses a fresh writer, so no setting carries over from an earlier write. The
        // steps run in a fixed order (quantisation, initialize, configure, output file, write),
        // and the first of the setup steps to fail returns its status to the caller, which is how
        // the refusal tests see the code. A quantization of 0 writes the source's colours
        // unchanged.
        PNGImageWriter writer;
        if (ZVStatus status = writer.setQuantization(quantization); status != 0) {
            return status;
        }
        if (ZVStatus status = writer.initialize(source); status != 0) {
            return status;
        }
        if (configure) {
            configure(writer);
        }
        EXPECT_EQ(writer.setOutputFile(path.c_str()), 0);
        // The scene covers the whole source at its own scale. The writer is destroyed on return,
        // before the caller opens the file.
        return writer.write(ZVIScene(0, 0, source->getWidth(), source->getHeight(), 1.0));
    }

    // The exit status is checked on each call, so a test that only wants the report also verifies
    // that the tool accepts the file. The verbose flag adds the chunk listing that the tests
    // search for names such as tRNS.
    std::string pngcheck(const std::string& path) {
        std::string output;
        EXPECT_EQ(zvTestRun("pngcheck -v " + zvTestQuote(path), &output), 0) << output;
        return output;
    }

    // GoogleTest builds a new fixture for every test, so each starts with its own folder object
    // and file names need to be unique only within one test.
    ZVTestTempFolder folder_;
};

// Each layout's IHDR, and its pixels decoded by libpng through GDAL.
TEST_F(PNGWriterTest, ColourTypesAndPixels) {
    struct Case {
        const char* name;
        ZVIColorSpace colorSpace;
        uint16_t bands;
        ZVIDataType type;
        const char* ihdr;
    };
    // The report states bits per pixel, not per sample: two 8-bit bands read as 16-bit
    // grayscale+alpha, and three 16-bit bands as 48-bit RGB.
    const Case cases[] = {
        {"grey16", ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16, "16-bit grayscale"},
        {"rgb8", ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8, "24-bit RGB"},
        {"rgba8", ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT8, "32-bit RGB+alpha"},
        {"greyalpha8", ZVI_COLORSPACE_GRAY_ALPHA, 2, ZVI_DATATYPE_UINT8, "16-bit grayscale+alpha"},
        {"rgb16", ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16, "48-bit RGB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVIRef<ZVTestMemoryReader> source(
            ZVTestMemoryReader::create(ZVIPixel(c.colorSpace, c.bands, c.type), 37, 29));
        const std::string path = folder_.file(std::string(c.name) + ".png");
        const ZVStatus status = write(source.get(), path);
        ASSERT_EQ(status, 0) << zvStatusMessage(status);
        EXPECT_NE(pngcheck(path).find(c.ihdr), std::string::npos);
        const gdalpixels::Raster raster = gdalpixels::decodeWithGdal(path);
        // The band count is needed besides the text search, because "16-bit grayscale" is also the
        // beginning of "16-bit grayscale+alpha".
        ASSERT_EQ(raster.bands, c.bands);
        // The pattern is cut to the width of the sample type before comparing. In the 16-bit cases
        // both bytes are compared, so samples written in the wrong byte order would be noticed.
        const uint32_t mask = c.type == ZVI_DATATYPE_UINT16 ? 0xFFFF : 0xFF;
        for (int b = 0; b < c.bands; ++b) {
            for (int y = 0; y < 29; ++y) {
                for (int x = 0; x < 37; ++x) {
                    ASSERT_EQ(raster.at(b, x, y), ZVTestMemoryReader::patternValue(b, x, y) & mask)
                        << b << " " << x << " " << y;
                }
            }
        }
    }
}

// pHYs from the print density and iCCP named after the profile's
// description (an lcms2-made profile), as pngcheck reports them.
TEST_F(PNGWriterTest, DensityAndProfileChunks) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    auto save = [](cmsHPROFILE handle) {
        // The size is asked for first with a null buffer, then the bytes are written into a string
        // of that length. The string is a copy, so the profile can be changed or closed
        // afterwards.
        cmsUInt32Number size = 0;
        EXPECT_TRUE(cmsSaveProfileToMem(handle, nullptr, &size));
        std::string bytes(size, '\0');
        EXPECT_TRUE(cmsSaveProfileToMem(handle, bytes.data(), &size));
        return bytes;
    };
    const std::string profile = save(srgb);
    // The same profile without its description.
    ASSERT_TRUE(cmsWriteTag(srgb, cmsSigProfileDescriptionTag, nullptr));
    const std::string nameless = save(srgb);
    cmsCloseProfile(srgb);

    ZVIRef<ZVTestMemoryReader> pixels(ZVTestMemoryReader::createRGB8(8, 8));
    ZVIRef<ZVTestBlobFilter> source(ZVTestBlobFilter::create(pixels.get()));
    source->setPrintDensity(72, 72, ZVI_PRINT_DENSITY_INCH);
    source->setBlob("iccprofile", profile);
    const std::string path = folder_.file("chunks.png");
    ASSERT_EQ(write(source.get(), path), 0);
    const std::string report = pngcheck(path);
    // PNG stores density per metre: 72 per inch is 72 / 0.0254 = 2834.6, rounded to 2835.
    EXPECT_NE(report.find("2835x2835 pixels/meter"), std::string::npos) << report;
    EXPECT_NE(report.find("profile name = sRGB built-in"), std::string::npos) << report;

    // A profile without a description goes in under "unknown".
    source->setBlob("iccprofile", nameless);
    const std::string unknown = folder_.file("unknown.png");
    ASSERT_EQ(write(source.get(), unknown), 0);
    EXPECT_NE(pngcheck(unknown).find("profile name = unknown"), std::string::npos);

    // Bytes that are no profile: libpng's refusal fails the write, no file.
    source->setBlob("iccprofile", std::string(200, 'x'));
    const std::string bad = folder_.file("bad.png");
    const ZVStatus status = write(source.get(), bad);
    EXPECT_EQ(status, 50465);
    EXPECT_NE(std::string(zvStatusMessage(status)).find("PNG: libpng error"), std::string::npos);
    EXPECT_EQ(folder_.names().count("bad.png"), 0u);
}

// Quantised output: a palette of at most N entries (or an RGB image of at
// most N colours above 256) whose pixels stay near the source.
TEST_F(PNGWriterTest, Quantisation) {
    struct Case {
        uint32_t colors;
        const char* ihdr;
    };
    // A PNG palette holds at most 256 entries, so 256 is the largest request that still gives a
    // palette image, and 300 has to come out as RGB with a reduced set of colours.
    const Case cases[] = {{256, "8-bit palette"}, {16, "8-bit palette"}, {300, "24-bit RGB"}};
    // The image has 3072 pixels, which leaves room for far more colours than the largest request
    // of 300.
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(64, 48));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colors);
        const std::string stem = std::to_string(c.colors);
        const std::string path = folder_.file("q" + stem + ".png");
        const ZVStatus status = write(source.get(), path, c.colors);
        ASSERT_EQ(status, 0) << zvStatusMessage(status);
        EXPECT_NE(pngcheck(path).find(c.ihdr), std::string::npos);
        const std::string rgb = folder_.file("q" + stem + ".tif");
        std::string output;
        // Expanding to RGB works only for a file with a palette. For the RGB case the first
        // command fails and the shell's || runs the plain conversion, so both kinds end as a
        // three-band file that the same loop can read.
        ASSERT_EQ(zvTestRun("gdal_translate -q -expand rgb " + zvTestQuote(path) + " " +
                                zvTestQuote(rgb) + " || gdal_translate -q " + zvTestQuote(path) +
                                " " + zvTestQuote(rgb),
                            &output),
                  0)
            << output;
        const gdalpixels::Raster raster = gdalpixels::decodeWithGdal(rgb);
        ASSERT_EQ(raster.bands, 3);
        std::set<std::array<int, 3>> colours;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                colours.insert({static_cast<int>(raster.at(0, x, y)),
                                static_cast<int>(raster.at(1, x, y)),
                                static_cast<int>(raster.at(2, x, y))});
            }
        }
        EXPECT_LE(colours.size(), c.colors);
        // The lower bound catches a quantiser that meets the limit by merging nearly everything:
        // 256 requires more than 64 distinct colours, 16 more than 4 and 300 more than 75.
        EXPECT_GT(colours.size(), c.colors / 4);
    }
}

// Alpha 0 maps to entry 0, which is black and fully transparent.
TEST_F(PNGWriterTest, QuantisedAlphaIsEntryZero) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::create(
        ZVIPixel(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT8), 40, 40));
    const std::string path = folder_.file("alpha.png");
    ASSERT_EQ(write(source.get(), path, 16), 0);
    const std::string report = pngcheck(path);
    EXPECT_NE(report.find("tRNS"), std::string::npos);
    const std::string rgba = folder_.file("alpha.tif");
    std::string output;
    // Expanding to RGBA applies the palette together with its transparency entries, so the index
    // of a pixel shows up as a colour and an alpha value that can be compared with the source.
    ASSERT_EQ(
        zvTestRun("gdal_translate -q -expand rgba " + zvTestQuote(path) + " " + zvTestQuote(rgba),
                  &output),
        0)
        << output;
    const gdalpixels::Raster raster = gdalpixels::decodeWithGdal(rgba);
    ASSERT_EQ(raster.bands, 4);
    int transparent = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool clear = ZVTestMemoryReader::patternByte(3, x, y) == 0;
            transparent += clear ? 1 : 0;
            // Only zero against nonzero is compared, in both directions: clear pixels must be
            // clear and no other pixel may become so. Partial alpha values are not compared.
            EXPECT_EQ(raster.at(3, x, y) == 0, clear) << x << "," << y;
            if (clear) {
                // Samples are not negative, so a sum of 0 means that all three are 0.
                EXPECT_EQ(raster.at(0, x, y) + raster.at(1, x, y) + raster.at(2, x, y), 0);
            }
        }
    }
    // Without at least one clear pixel in the source, the checks on entry 0 would pass without
    // testing anything.
    EXPECT_GT(transparent, 0);
}

// The alpha channel made from the no-data colour: 0 within 3 of a grey
// no-data value or within 9 (sum of the three differences) of an RGB one,
// the type's maximum elsewhere; with it no tRNS is written even when the
// no-data colour is also marked transparent. The last row is tRNS alone.
TEST_F(PNGWriterTest, AlphaFromNoData) {
    struct Case {
        const char* name;
        ZVIColorSpace colorSpace;
        uint16_t bands;
        ZVIDataType type;
        // The no-data colour: pixel (5, 3) plus these per band.
        int offsets[3];
        bool alphaFromNoData;
        bool noDataTransparent;
        const char* ihdr;
    };
    // The offsets place the no-data colour on either side of the limits. For grey, 3 is the last
    // distance that counts as no-data and 4 the first that does not. For RGB, 5 in one band would
    // fail a limit of 3 per band but passes the limit of 9 on the sum.
    const Case cases[] = {
        {"grey8",
         ZVI_COLORSPACE_GRAY,
         1,
         ZVI_DATATYPE_UINT8,
         {0},
         true,
         false,
         "16-bit grayscale+alpha"},
        {"grey8-trns",
         ZVI_COLORSPACE_GRAY,
         1,
         ZVI_DATATYPE_UINT8,
         {2},
         true,
         true,
         "16-bit grayscale+alpha"},
        // No pixel equals the colour; the sum rule, not a per-band one, decides.
        {"rgb8",
         ZVI_COLORSPACE_RGB,
         3,
         ZVI_DATATYPE_UINT8,
         {0, 5, 0},
         true,
         false,
         "32-bit RGB+alpha"},
        {"grey16",
         ZVI_COLORSPACE_GRAY,
         1,
         ZVI_DATATYPE_UINT16,
         {3},
         true,
         false,
         "32-bit grayscale+alpha"},
        {"grey16-far",
         ZVI_COLORSPACE_GRAY,
         1,
         ZVI_DATATYPE_UINT16,
         {4},
         true,
         false,
         "32-bit grayscale+alpha"},
        {"rgb8-trns-only",
         ZVI_COLORSPACE_RGB,
         3,
         ZVI_DATATYPE_UINT8,
         {0, 0, 0},
         false,
         true,
         "24-bit RGB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool sixteen = c.type == ZVI_DATATYPE_UINT16;
        // The mask is also the type's maximum, which is the alpha expected for opaque pixels. It
        // is signed so that it mixes with the signed differences below without unsigned
        // wraparound.
        const int32_t mask = sixteen ? 0xFFFF : 0xFF;
        ZVIRef<ZVTestMemoryReader> source(
            ZVTestMemoryReader::create(ZVIPixel(c.colorSpace, c.bands, c.type), 37, 29));
        ZVIPixel noData(c.colorSpace, c.bands, c.type);
        int32_t noDataValue[3] = {};
        for (uint16_t b = 0; b < c.bands; ++b) {
            // The mask keeps the shifted value within the sample type. Pixel (5, 3) and the
            // offsets must be chosen so that the sum does not wrap: a wrapped colour would be far
            // from the pixel, and the check on that pixel at the end would no longer hold.
            noDataValue[b] =
                (static_cast<int32_t>(ZVTestMemoryReader::patternValue(b, 5, 3) & mask) +
                 c.offsets[b]) &
                mask;
            if (sixteen) {
                noData.setSampleUInt16(b, static_cast<uint16_t>(noDataValue[b]));
            } else {
                noData.setSampleUInt8(b, static_cast<uint8_t>(noDataValue[b]));
            }
        }
        ASSERT_EQ(source->setNoDataPixel(&noData), 0);
        const std::string path = folder_.file(std::string(c.name) + ".png");
        // The initial -1 is not a success value, so the assertion after the write also fails if
        // the callback was not run. The status is carried out of the lambda because a fatal
        // assertion inside it would leave only the lambda.
        ZVStatus flagStatus = -1;
        const ZVStatus status = write(source.get(), path, 0, [&](PNGImageWriter& writer) {
            flagStatus = writer.setAlphaFromNoData(c.alphaFromNoData);
            EXPECT_EQ(writer.setNoDataTransparent(c.noDataTransparent), 0);
        });
        ASSERT_EQ(flagStatus, 0);
        ASSERT_EQ(status, 0) << zvStatusMessage(status);
        const std::string report = pngcheck(path);
        EXPECT_NE(report.find(c.ihdr), std::string::npos) << report;
        // This equality fits the table, where the one row without the alpha flag marks the no-data
        // colour transparent. A row with both flags off would need its own expectation.
        EXPECT_EQ(report.find("tRNS") != std::string::npos, !c.alphaFromNoData) << report;
        const gdalpixels::Raster raster = gdalpixels::decodeWithGdal(path);
        ASSERT_EQ(raster.bands, c.bands + (c.alphaFromNoData ? 1 : 0));
        const int32_t tolerance = c.bands == 1 ? 3 : 9;
        int transparent = 0;
        for (int y = 0; y < 29; ++y) {
            for (int x = 0; x < 37; ++x) {
                int32_t distance = 0;
                for (uint16_t b = 0; b < c.bands; ++b) {
                    const auto value =
                        static_cast<int32_t>(ZVTestMemoryReader::patternValue(b, x, y) & mask);
                    // The colour samples have to survive unchanged even where the alpha is 0,
                    // unlike the quantised write, which turns clear pixels black.
                    ASSERT_EQ(raster.at(b, x, y), value) << b << " " << x << " " << y;
                    distance += std::abs(value - noDataValue[b]);
                }
                if (!c.alphaFromNoData) {
                    continue;
                }
                // The distance is the sum over the bands. In the rgb8 case pixel (5, 3) differs
                // from the no-data colour by 0 + 5 + 0 = 5, which is within 9, so its alpha is 0.
                const bool clear = distance <= tolerance;
                transparent += clear ? 1 : 0;
                ASSERT_EQ(raster.at(c.bands, x, y), clear ? 0 : mask) << x << " " << y;
            }
        }
        if (c.alphaFromNoData) {
            // Pixel (5, 3) lies within the tolerance unless the colour is past it.
            const bool pastTolerance = std::string(c.name) == "grey16-far";
            EXPECT_EQ(raster.at(c.bands, 5, 3), pastTolerance ? mask : 0);
            // Some pixel has to stay opaque; otherwise a writer that cleared the whole image could
            // pass on a pattern of nearby colours.
            EXPECT_LT(transparent, 37 * 29);
        }
    }
}

// Alpha from no-data needs the no-data colour; a source's own alpha band is
// kept (the flag is dropped); a quantised write makes the no-data colour the
// transparent palette entry 0.
TEST_F(PNGWriterTest, AlphaFromNoDataSettings) {
    ZVIRef<ZVTestMemoryReader> plain(ZVTestMemoryReader::createRGB8(8, 8));
    PNGImageWriter early;
    // The flag is refused both before initialize and with a source that has no no-data colour, and
    // the status is the same. Switching it off needs no colour and succeeds.
    EXPECT_EQ(early.setAlphaFromNoData(true), 3);
    PNGImageWriter writer;
    ASSERT_EQ(writer.initialize(plain.get()), 0);
    EXPECT_EQ(writer.setAlphaFromNoData(true), 3);
    EXPECT_EQ(writer.setAlphaFromNoData(false), 0);

    // The no-data colour of an 8-bit reader is its pixel (x, y).
    auto noDataAt = [](ZVTestMemoryReader& reader, uint32_t x, uint32_t y) {
        // The pixel is copied from the reader's own layout, so the colour has as many bands as the
        // source, the alpha band included.
        ZVIPixel noData(reader.getPixelProps());
        for (uint16_t b = 0; b < noData.getNumBands(); ++b) {
            noData.setSampleUInt8(b, ZVTestMemoryReader::patternByte(b, x, y));
        }
        return reader.setNoDataPixel(&noData);
    };
    ZVIRef<ZVTestMemoryReader> rgba(ZVTestMemoryReader::create(
        ZVIPixel(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT8), 12, 10));
    ASSERT_EQ(noDataAt(*rgba, 2, 2), 0);
    const std::string own = folder_.file("own.png");
    // The setter still returns 0 for a source with alpha; the flag is accepted and then has no
    // effect on the written bands.
    ASSERT_EQ(write(rgba.get(), own, 0,
                    [](PNGImageWriter& w) { EXPECT_EQ(w.setAlphaFromNoData(true), 0); }),
              0);
    EXPECT_NE(pngcheck(own).find("32-bit RGB+alpha"), std::string::npos);
    const gdalpixels::Raster kept = gdalpixels::decodeWithGdal(own);
    ASSERT_EQ(kept.bands, 4);
    // Pixel (2, 2) is the no-data colour itself, so an alpha channel made from that colour would
    // hold 0 here. Comparing with the source's own alpha shows which of the two was written.
    EXPECT_EQ(kept.at(3, 2, 2), ZVTestMemoryReader::patternByte(3, 2, 2));

    // Quantised: the pixels of the no-data colour take entry 0, transparent.
    ZVIRef<ZVTestMemoryReader> rgb(ZVTestMemoryReader::createRGB8(40, 40));
    ASSERT_EQ(noDataAt(*rgb, 7, 9), 0);
    const std::string quantised = folder_.file("q.png");
    ASSERT_EQ(write(rgb.get(), quantised, 16,
                    [](PNGImageWriter& w) { EXPECT_EQ(w.setAlphaFromNoData(true), 0); }),
              0);
    const std::string report = pngcheck(quantised);
    EXPECT_NE(report.find("8-bit palette"), std::string::npos) << report;
    EXPECT_NE(report.find("tRNS"), std::string::npos) << report;
    const std::string expanded = folder_.file("q.tif");
    std::string output;
    ASSERT_EQ(zvTestRun("gdal_translate -q -expand rgba " + zvTestQuote(quantised) + " " +
                            zvTestQuote(expanded),
                        &output),
              0)
        << output;
    const gdalpixels::Raster raster = gdalpixels::decodeWithGdal(expanded);
    ASSERT_EQ(raster.bands, 4);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            bool same = true;
            for (uint16_t b = 0; b < 3; ++b) {
                // All three bands must be equal to those of pixel (7, 9). The tolerance of 9 used
                // for a separate alpha channel does not apply here: in the quantised write only
                // exact matches may become transparent.
                same = same && ZVTestMemoryReader::patternByte(b, x, y) ==
                                   ZVTestMemoryReader::patternByte(b, 7, 9);
            }
            EXPECT_EQ(raster.at(3, x, y) == 0, same) << x << " " << y;
        }
    }
}

TEST_F(PNGWriterTest, RefusedSettingsAndSources) {
    PNGImageWriter writer;
    // 32768 is the largest number of colours accepted, and the next value is refused by the setter
    // itself, before any source is involved.
    EXPECT_EQ(writer.setQuantization(32769), 3);
    EXPECT_EQ(writer.setQuantization(32768), 0);
    // 16-bit samples are not cut to bytes for the quantiser.
    ZVIRef<ZVTestMemoryReader> sixteen(
        ZVTestMemoryReader::create(ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16), 8, 8));
    // The same sample type is written without trouble when no quantisation is asked for, so the
    // refusal comes from the combination.
    EXPECT_EQ(write(sixteen.get(), folder_.file("q16.png"), 16), 50403);
    // One colour cannot hold both the transparent entry and any other.
    ZVIRef<ZVTestMemoryReader> rgba(ZVTestMemoryReader::create(
        ZVIPixel(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT8), 8, 8));
    EXPECT_EQ(write(rgba.get(), folder_.file("q1.png"), 1), 3);
    // Refused writes must not leave an empty or partial file behind.
    EXPECT_TRUE(folder_.names().empty());
    ZVIRef<ZVTestMemoryReader> cmyk(
        ZVTestMemoryReader::create(ZVIPixel(ZVI_COLORSPACE_CMYK, 4, ZVI_DATATYPE_UINT8), 8, 8));
    // The status codes tell the causes apart: this one is for the colour layout, while the float
    // source below gets the code that the 16-bit quantised write got for its sample type.
    EXPECT_EQ(write(cmyk.get(), folder_.file("cmyk.png")), 50402);
    ZVIRef<ZVTestMemoryReader> floats(
        ZVTestMemoryReader::create(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_FLOAT32), 8, 8));
    EXPECT_EQ(write(floats.get(), folder_.file("f.png")), 50403);
}

// The quantiser alone: the reserved entries, the background's own index,
// and a no-data colour equal to the background taking one entry.
TEST(PngQuantizerTest, ReservedEntries) {
    // Read by column, the pixels are (10, 10, 10), (200, 200, 200) and twice (50, 60, 70): one for
    // the no-data colour, one for the background and two that should share an entry.
    const uint8_t red[] = {10, 200, 50, 50};
    const uint8_t green[] = {10, 200, 60, 60};
    const uint8_t blue[] = {10, 200, 70, 70};
    uint8_t indices[4] = {};
    // These arrays have room for the 4 pixels, not for the 8 colours that the calls allow.
    uint8_t r[4], g[4], b[4];
    ZVQuantizeInput input;
    input.width = 4;
    input.height = 1;
    input.red = red;
    input.green = green;
    input.blue = blue;
    input.noData = ZVRgb{10, 10, 10};
    input.background = ZVRgb{200, 200, 200};
    ZVQuantizeResult result;
    ASSERT_EQ(quantize(input, 8, indices, r, g, b, &result), 0);
    // Eight colours are allowed but only three are used, since the palette grows with the colours
    // present. The no-data colour takes entry 0, the background entry 1 and the remaining colour
    // entry 2.
    EXPECT_EQ(result.palette.size(), 3u);
    EXPECT_EQ(result.backgroundIndex, 1);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 1);
    EXPECT_EQ(indices[2], 2);
    EXPECT_EQ(indices[3], 2);
    // With both reserved colours equal, entry 0 serves as background too, and (200, 200, 200)
    // becomes an ordinary colour. Its index is no longer fixed, so the checks below only require
    // that it differs from 0 and from the index of the other colour.
    input.background = input.noData;
    ASSERT_EQ(quantize(input, 8, indices, r, g, b, &result), 0);
    EXPECT_EQ(result.backgroundIndex, 0);
    EXPECT_EQ(result.palette[0], (ZVRgb{10, 10, 10}));
    EXPECT_NE(indices[1], indices[2]);
    EXPECT_NE(indices[1], 0);
    // The no-data colour would take the only entry and leave none for the other pixels, so the
    // quantiser returns the same status that the writer gives for an alpha source with one colour.
    EXPECT_EQ(quantize(input, 1, indices, r, g, b, &result), 3);
}

} // namespace
} // namespace Zenvarlabs
