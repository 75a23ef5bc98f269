// One table of values that files declare for a band (a no-data value, the
// ends of its dynamic range), each written the way one file of every reader
// kind states it and opened through the reader factory: every kind turns it
// into the same band value. A kind states only what its format can hold: an
// Imagine file's .aux.xml side file (GDAL-backed reader) and a BBB header any
// number as text; a GeoTIFF its range in tags of the band's own sample type,
// no infinity (and its no-data value as GDAL's text tag); a Tessara header an integer
// range, or a float32 range as a quantisation (minimum, minimum + step), and
// no no-data value (its record holds stored samples, not a declared number).
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestTempFolder.h"
#include "common/ZVTestTiffEdit.h"
#include "common/tessara/ZVTestTG3Writer.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Zenvarlabs {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLowestFloat = -3.4028234663852886e+38;
constexpr int kWidth = 6;
constexpr int kHeight = 4;

struct Range {
    double minimum;
    double maximum;
};

struct DeclaredCase {
    const char* name;
    bool isFloat; // float32, else uint8
    std::optional<double> noData;
    Range range;
    // What the reader holds: its no-data value (nullopt: none; NaN: NaN)
    // and its dynamic range (a float band's whole range is 0 .. 1).
    std::optional<double> heldNoData;
    Range heldRange;
};

const DeclaredCase kCases[] = {
    {"float in range", true, -9999, {-40, 256}, -9999, {-40, 256}},
    // The statistics GDAL writes for float samples with -inf among them.
    {"float -inf minimum", true, kNaN, {-kInf, 256}, kNaN, {0, 1}},
    {"float NaN range", true, -kInf, {kNaN, kNaN}, -kInf, {0, 1}},
    {"float past float32", true, 1e39, {-40, 1e39}, std::nullopt, {0, 1}},
    {"float lowest", true, -3.40282347e+38, {-3.40282347e+38, kInf}, kLowestFloat, {0, 1}},
    {"byte in range", false, 7, {3, 250}, 7, {3, 250}},
    {"byte out of range", false, -1, {-5, 200}, std::nullopt, {0, 200}},
    {"byte NaN", false, kNaN, {10, 300}, std::nullopt, {10, 255}},
    {"byte NaN minimum", false, 256, {kNaN, 200}, std::nullopt, {0, 200}},
};

// What a file of a kind states of a case.
struct Stated {
    bool noData = false;
    bool range = false;
};

// Numbers as text in the C locale: "nan", "-inf" and "inf" included.
std::string text(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool same(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// A float32 number nearest the value: an infinity past float32's range.
float asFloat(double value) {
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
        return value > 0 ? std::numeric_limits<float>::infinity()
                         : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

// Whether a TIFF tag of the case's sample type holds the value as it is
// (libtiff writes an infinity into a float tag as the largest float).
bool tiffTagHolds(const DeclaredCase& c, double value) {
    if (c.isFloat) {
        return !std::isinf(value) && same(asFloat(value), value);
    }
    return value >= 0 && value <= 255 && std::trunc(value) == value;
}

// An Imagine file whose .aux.xml states both, as GDAL keeps a band's
// no-data value and the statistics `gdalinfo -stats` computes.
std::optional<Stated> writeImagine(const ZVTestTempFolder& folder, const DeclaredCase& c,
                                   std::string* path) {
    *path = folder.file("declared.img");
    if (!zvTestMakeRaster(*path, "HFA", c.isFloat ? "Float32" : "Byte", kWidth, kHeight, 1,
                          [](int, int x, int y) { return x + y; })) {
        ADD_FAILURE() << "GDAL cannot write " << *path;
        return std::nullopt;
    }
    ZVTestTempFolder::writeFile(
        *path + ".aux.xml",
        "<PAMDataset>\n  <PAMRasterBand band=\"1\">\n    <NoDataValue>" + text(*c.noData) +
            "</NoDataValue>\n    <Metadata>\n      <MDI key=\"STATISTICS_MAXIMUM\">" +
            text(c.range.maximum) + "</MDI>\n      <MDI key=\"STATISTICS_MINIMUM\">" +
            text(c.range.minimum) + "</MDI>\n    </Metadata>\n  </PAMRasterBand>\n</PAMDataset>\n");
    return Stated{true, true};
}

// A GeoTIFF with GDAL's no-data tag and SMinSampleValue and SMaxSampleValue,
// which hold the range only where the band's sample type does.
std::optional<Stated> writeGeoTiff(const ZVTestTempFolder& folder, const DeclaredCase& c,
                                   std::string* path) {
    *path = folder.file("declared.tif");
    if (!zvTestMakeRaster(
            *path, "GTiff", c.isFloat ? "Float32" : "Byte", kWidth, kHeight, 1,
            [](int, int x, int y) { return x + y; }, c.noData)) {
        ADD_FAILURE() << "GDAL cannot write " << *path;
        return std::nullopt;
    }
    const bool range = tiffTagHolds(c, c.range.minimum) && tiffTagHolds(c, c.range.maximum);
    if (range) {
        zvTestEditTiff(*path, [&](TIFF* tiff) {
            const double minimum[] = {c.range.minimum};
            const double maximum[] = {c.range.maximum};
            TIFFSetField(tiff, TIFFTAG_PERSAMPLE, PERSAMPLE_MULTI);
            TIFFSetField(tiff, TIFFTAG_SMINSAMPLEVALUE, minimum);
            TIFFSetField(tiff, TIFFTAG_SMAXSAMPLEVALUE, maximum);
            TIFFSetField(tiff, TIFFTAG_PERSAMPLE, PERSAMPLE_MERGED);
        });
    }
    return Stated{true, range};
}

// A BBB header with both, over a data file of zeros.
std::optional<Stated> writeBBB(const ZVTestTempFolder& folder, const DeclaredCase& c,
                               std::string* path) {
    *path = folder.file("declared.bbb");
    ZVTestTempFolder::writeFile(*path, std::string(kWidth * kHeight * (c.isFloat ? 4 : 1), '\0'));
    ZVTestTempFolder::writeFile(
        folder.file("declared.hdr"),
        "NCOLS " + std::to_string(kWidth) + "\nNROWS " + std::to_string(kHeight) + "\nNBANDS 1" +
            (c.isFloat ? "\nNBITS 32\nPIXELTYPE FLOAT\n" : "\nNBITS 8\n") + "NODATA " +
            text(*c.noData) + "\nDYNAMICRANGEMIN " + text(c.range.minimum) + "\nDYNAMICRANGEMAX " +
            text(c.range.maximum) + "\n");
    return Stated{true, true};
}

// A Tessara header (of the test writer's size): an 8-bit image's sample
// range as 32-bit integers; a float32 image's as the quantisation of the
// samples 0 and 1, where that gives the case's ends.
std::optional<Stated> writeTessara(const ZVTestTempFolder& folder, const DeclaredCase& c,
                                   std::string* path) {
    ZVTestTG3Image image;
    bool range = false;
    if (c.isFloat) {
        image.dataTypeByte = 13;
        image.minSample = 0;
        image.maxSample = 1;
        const float offset = asFloat(c.range.minimum);
        const float step = asFloat(c.range.maximum - c.range.minimum);
        image.quantisation = {{step, offset}};
        range = same(step * 0.0 + offset, c.range.minimum) &&
                same(static_cast<double>(step) + offset, c.range.maximum);
    } else {
        range = std::trunc(c.range.minimum) == c.range.minimum &&
                std::trunc(c.range.maximum) == c.range.maximum;
        if (range) {
            image.minSample = static_cast<int32_t>(c.range.minimum);
            image.maxSample = static_cast<int32_t>(c.range.maximum);
        }
    }
    ZVTestTG3Writer writer;
    writer.header(1, image).planeset(1, 1, 0, {});
    const std::vector<uint8_t> bytes = writer.build();
    *path = folder.file("declared.tsr");
    ZVTestTempFolder::writeFile(*path, std::string(bytes.begin(), bytes.end()));
    return Stated{false, range};
}

struct ReaderKind {
    const char* name;
    // Writes the file of the case; nullopt (and a test failure) when it
    // cannot.
    std::function<std::optional<Stated>(const ZVTestTempFolder&, const DeclaredCase&, std::string*)>
        write;
};

// The file of one kind for the case, opened through the reader factory,
// holds the case's values where the kind states them.
void expectHeldValues(const ReaderKind& kind, const DeclaredCase& c) {
    const ZVTestTempFolder folder;
    std::string path;
    const std::optional<Stated> stated = kind.write(folder, c, &path);
    if (!stated) {
        return;
    }
    const ZVFileSpec file(path.c_str(), ZVFileSpec::kUTF8);
    ZVIRef<ZVIImageStage> stage;
    ZVIRef<ZVIImageStageManager> manager;
    const ZVStatus status = createImageReader(file, formatKindFromExtension(file), ZVISideFileUse{},
                                              stage.outParam(), manager.outParam());
    ASSERT_EQ(status, 0) << zvStatusMessage(status);
    ASSERT_EQ(stage->getPixelProps().getDataType(),
              c.isFloat ? ZVI_DATATYPE_FLOAT32 : ZVI_DATATYPE_UINT8);
    if (stated->noData) {
        const ZVIPixel* noData = stage->getNoDataPixel();
        EXPECT_EQ(noData != nullptr, c.heldNoData.has_value());
        if (noData != nullptr && c.heldNoData) {
            const double value = noData->getSample(0).getValueAsDouble();
            EXPECT_TRUE(same(value, *c.heldNoData)) << value;
        }
    }
    if (stated->range) {
        ASSERT_NE(stage->getMinDynamicRange(), nullptr);
        ASSERT_NE(stage->getMaxDynamicRange(), nullptr);
        EXPECT_EQ(stage->getMinDynamicRange()->getSample(0).getValueAsDouble(),
                  c.heldRange.minimum);
        EXPECT_EQ(stage->getMaxDynamicRange()->getSample(0).getValueAsDouble(),
                  c.heldRange.maximum);
    }
}

TEST(DeclaredValuesReadersTest, EveryReaderKindHoldsTheSameValues) {
    const ReaderKind kinds[] = {
        {"Imagine with .aux.xml", writeImagine},
        {"GeoTIFF tags", writeGeoTiff},
        {"BBB header", writeBBB},
        {"Tessara header", writeTessara},
    };
    for (const ReaderKind& kind : kinds) {
        for (const DeclaredCase& c : kCases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            expectHeldValues(kind, c);
        }
    }
}

} // namespace
} // namespace Zenvarlabs
