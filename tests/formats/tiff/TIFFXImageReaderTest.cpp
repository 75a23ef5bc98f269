#include "formats/tiff/TIFFXImageReader.h"

#include "TIFFReaderFixtures.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIPixelLookupTable.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "formats/tiff/ZVTIFFReaderStatus.h"
#include "metadata/ZVIMetadataAccessor.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using tifftest::quote;
using tifftest::Raster;

constexpr int kWidth = 37;
constexpr int kHeight = 23;

// A folder with the pattern source and the variants made from it.
class TIFFReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tifftest::toolsAvailable()) {
            GTEST_SKIP() << "gdal_translate, tiffset or tiffcp is not installed";
        }
    }

    std::string source(GDALDataType type, int bands, double maxValue) {
        const std::string path = folder_.file("source-" + std::to_string(sourceCount_++) + ".tif");
        tifftest::writePatternSource(path, kWidth, kHeight, bands, type, maxValue);
        return path;
    }

    // gdal_translate of the source with the options into a new file.
    std::string translate(const std::string& from, const std::string& options,
                          const std::string& name) {
        const std::string to = folder_.file(name);
        shell("gdal_translate -q " + options + " " + quote(from) + " " + quote(to));
        return to;
    }

    void shell(const std::string& command) {
        std::string output;
        ASSERT_EQ(tifftest::run(command, &output), 0) << command << "\n" << output;
    }

    ZVIRef<TIFFXImageReader> open(const std::string& path, bool useWorldFile = false) {
        ZVIRef<TIFFXImageReader> reader(TIFFXImageReader::create());
        EXPECT_TRUE(reader);
        const ZVStatus status =
            reader->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8), useWorldFile);
        EXPECT_EQ(status, 0) << zvStatusMessage(status);
        return reader;
    }

    ZVStatus openStatus(TIFFXImageReader& reader, const std::string& path) {
        return reader.initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8), false);
    }

    ZVTestTempFolder folder_;
    int sourceCount_ = 0;
};

ZVIScene wholeScene(const ZVIImage& image) {
    return ZVIScene(0, 0, image.getWidth(), image.getHeight(), 1.0);
}

// The reader's pixels must be GDAL's times the scale (1-bit samples arrive
// as 0 and 255 where GDAL gives 0 and 1).
void expectSamePixels(const Raster& actual, const Raster& expected, double scale,
                      double tolerance = 0.0) {
    ASSERT_EQ(actual.bands, expected.bands);
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    int mismatches = 0;
    for (int band = 0; band < actual.bands; ++band) {
        for (int row = 0; row < actual.height; ++row) {
            for (int col = 0; col < actual.width; ++col) {
                const double want = expected.at(band, col, row) * scale;
                const double got = actual.at(band, col, row);
                if (std::fabs(want - got) > tolerance && mismatches++ < 5) {
                    ADD_FAILURE() << "band " << band << " col " << col << " row " << row << ": got "
                                  << got << ", want " << want;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// --- Layouts and sample types, compared with GDAL's decode ---

struct LayoutCase {
    const char* name;
    GDALDataType type;
    int bands;
    double maxValue;
    const char* options;
    ZVIDataType dataType;
    ZVIColorSpace colorSpace;
    uint32_t precision;
    // The reader's value for a value GDAL decodes as 1.
    double scale;
    double tolerance;
};

std::ostream& operator<<(std::ostream& out, const LayoutCase& c) {
    return out << c.name;
}

class TIFFReaderLayoutTest : public TIFFReaderTest,
                             public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(TIFFReaderLayoutTest, DecodesLikeGdal) {
    const LayoutCase& c = GetParam();
    const std::string path =
        translate(source(c.type, c.bands, c.maxValue), c.options, std::string(c.name) + ".tif");
    ZVIRef<TIFFXImageReader> reader = open(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->getWidth(), static_cast<uint32_t>(kWidth));
    EXPECT_EQ(reader->getHeight(), static_cast<uint32_t>(kHeight));
    const ZVIPixel& props = reader->getPixelProps();
    ASSERT_EQ(props.getNumBands(), c.bands);
    EXPECT_EQ(props.getDataType(), c.dataType);
    EXPECT_EQ(props.getColorSpace(), c.colorSpace);
    for (uint16_t band = 0; band < props.getNumBands(); ++band) {
        EXPECT_EQ(props.getSample(band).getPrecision(), c.precision) << "band " << band;
    }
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

} // namespace
} // namespace Zenvarlabs
