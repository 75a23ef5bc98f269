// Windows that reach past the image, through the built tessaradecode: the
// written origin is the origin of the pixels written, the summary's "output:"
// corner is the written origin, and the progress meter counts up once, also
// through a list mosaic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/ZVTestGdalPixels.h"
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestMosaicTiles.h"
#include "common/ZVTestTempFolder.h"
#include "zv_app_tessara_sdkApps/TessaraDecodeRun.h"
#include "zv_app_tessara_sdkApps/TessaraPrograms.h"

#ifdef ZV_TESSARADECODE_PATH

using namespace Zenvarlabs;

namespace {

// The input: 60 x 40 pixels of 30 m from (100000, 200000), GDAL's corner.
constexpr int kWidth = 60;
constexpr int kHeight = 40;
constexpr double kX = 100000.0;
constexpr double kY = 200000.0;
constexpr double kStep = 30.0;

// The number after `label` in the summary's "output:" block; NaN when absent.
double outputValue(const std::string& out, const std::string& label) {
    const size_t block = out.find("\noutput:\n");
    if (block == std::string::npos) {
        return std::nan("");
    }
    const size_t at = out.find(label, block);
    if (at == std::string::npos) {
        return std::nan("");
    }
    return std::strtod(out.c_str() + at + label.size(), nullptr);
}

// The percentages the meter printed ("\r%5.1f%%"), in order.
std::vector<double> meterValues(const std::string& out) {
    std::vector<double> values;
    for (size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1)) {
        char* end = nullptr;
        const double value = std::strtod(out.c_str() + at + 1, &end);
        if (end != out.c_str() + at + 1 && *end == '%') {
            values.push_back(value);
        }
    }
    return values;
}

// One meter run: from 0 % up to 100 %, never back, 100 % once at the end.
void expectCountsUpOnce(const std::string& out) {
    const std::vector<double> values = meterValues(out);
    ASSERT_GE(values.size(), 3u) << out;
    EXPECT_EQ(values.front(), 0.0);
    EXPECT_EQ(values.back(), 100.0);
    for (size_t i = 1; i < values.size(); ++i) {
        EXPECT_LE(values[i - 1], values[i]) << "value " << i << " of the meter falls";
    }
}

class TessaraDecodeWindow : public testing::Test {
protected:
    void SetUp() override {
        const double transform[6] = {kX, kStep, 0.0, kY, 0.0, -kStep};
        input_ = folder_.file("input.tif");
        ASSERT_TRUE(zvTestMakePatternTiff(input_, kWidth, kHeight, 1, "Byte", transform, 32618));
    }

    // Decodes with the arguments after "-i input -o <name>" and the meter
    // off; the run's stdout, and the written geotransform in `written`.
    std::string decode(const std::string& name, std::vector<std::string> scene, double written[6]) {
        const std::string output = folder_.file(name);
        std::vector<std::string> arguments = {"-i", input_, "-o", output, "-progress", "none"};
        arguments.insert(arguments.end(), scene.begin(), scene.end());
        const ZVTestProcessResult result = runTessaraDecode(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(zvTestGdalGeoTransform(output, written)) << output;
        return result.out;
    }

    // The summary's output corner names the centre of the written file's
    // first pixel.
    static void expectSummaryAtWrittenOrigin(const std::string& out, const double written[6]) {
        EXPECT_NEAR(outputValue(out, "upper-left X:"), written[0] + written[1] / 2, 1e-5) << out;
        EXPECT_NEAR(outputValue(out, "upper-left Y:"), written[3] + written[5] / 2, 1e-5) << out;
    }

    ZVTestTempFolder folder_;
    std::string input_;
};

TEST_F(TessaraDecodeWindow, SummaryOfAPixelWindowGivesTheWrittenOrigin) {
    struct Case {
        const char* name;
        int col, row, width, height;
    };
    const Case cases[] = {
        {"inside", 10, 10, 20, 10},      {"left", -7, 10, 20, 10},   {"right", 50, 10, 20, 10},
        {"top", 10, -6, 20, 10},         {"bottom", 10, 35, 20, 10}, {"upper-left", -5, -4, 20, 20},
        {"lower-right", 55, 35, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double written[6] = {};
        const std::string out = decode(std::string(c.name) + ".tif",
                                       {"-ulxy", std::to_string(c.col), std::to_string(c.row),
                                        "-wh", std::to_string(c.width), std::to_string(c.height)},
                                       written);
        EXPECT_NEAR(written[0], kX + c.col * kStep, 1e-6);
        EXPECT_NEAR(written[3], kY - c.row * kStep, 1e-6);
        expectSummaryAtWrittenOrigin(out, written);
    }
}

// Corners in pixels of the input from its outer corner (map point = origin +
// pixels x 30 m); the first pixel written is the one the upper-left corner
// lies in, as inside the image and as gdal_translate -projwin cuts.
TEST_F(TessaraDecodeWindow, MapWindowIsGeoreferencedAtItsPixels) {
    struct Case {
        const char* name;
        double left, top, right, bottom;
    };
    const Case cases[] = {
        {"inside", 10.3, 10.4, 30.6, 30.2},
        {"left", -5.3, 10.4, 20.6, 30.2},
        {"right", 40.3, 10.4, 70.6, 30.2},
        {"top", 10.3, -6.4, 30.6, 20.2},
        {"bottom", 10.3, 20.4, 30.6, 50.2},
        {"lower-right", 50.7, 30.6, 70.2, 50.3},
        {"upper-left", -5.7, -3.6, 20.2, 20.3},
        // On pixel edges, leaving the image on the left only.
        {"edges", -4.0, 10.0, 20.0, 30.0},
    };
    const gdalpixels::Raster source = gdalpixels::decodeWithGdal(input_);
    ASSERT_EQ(source.width, kWidth);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto map = [](double pixels, double origin, double step) {
            return std::to_string(origin + pixels * step);
        };
        double written[6] = {};
        const std::string name = std::string(c.name) + ".tif";
        const std::string out =
            decode(name,
                   {"-coord", "geo", "-ulxy", map(c.left, kX, kStep), map(c.top, kY, -kStep),
                    "-lrxy", map(c.right, kX, kStep), map(c.bottom, kY, -kStep)},
                   written);
        const int firstCol = static_cast<int>(std::floor(c.left));
        const int firstRow = static_cast<int>(std::floor(c.top));
        EXPECT_NEAR(written[0], kX + firstCol * kStep, 1e-6);
        EXPECT_NEAR(written[3], kY - firstRow * kStep, 1e-6);
        expectSummaryAtWrittenOrigin(out, written);

        // The pixels are the input's from that pixel on.
        const gdalpixels::Raster pixels = gdalpixels::decodeWithGdal(folder_.file(name));
        ASSERT_GT(pixels.width, 0);
        int compared = 0;
        for (int row = 0; row < pixels.height; ++row) {
            for (int col = 0; col < pixels.width; ++col) {
                const int sourceCol = firstCol + col;
                const int sourceRow = firstRow + row;
                if (sourceCol < 0 || sourceRow < 0 || sourceCol >= kWidth || sourceRow >= kHeight) {
                    continue;
                }
                ++compared;
                if (pixels.at(0, col, row) != source.at(0, sourceCol, sourceRow)) {
                    ADD_FAILURE() << "pixel " << col << "," << row << " is not input pixel "
                                  << sourceCol << "," << sourceRow;
                    col = pixels.width;
                    row = pixels.height;
                }
            }
        }
        EXPECT_GT(compared, 0);
    }
}

TEST_F(TessaraDecodeWindow, MeterCountsUpOnceThroughAWindowPastTheImage) {
    const std::vector<std::vector<std::string>> scenes = {
        {"-ulxy", "-20", "-12", "-wh", "100", "64"},
        {"-coord", "geo", "-ulxy", std::to_string(kX + 40.3 * kStep),
         std::to_string(kY - 10.4 * kStep), "-lrxy", std::to_string(kX + 70.6 * kStep),
         std::to_string(kY - 50.2 * kStep)},
    };
    int run = 0;
    for (const std::vector<std::string>& scene : scenes) {
        SCOPED_TRACE(run);
        std::vector<std::string> arguments = {
            "-i", input_, "-o", folder_.file(std::to_string(run++) + ".tif"), "-stripHeight", "4"};
        arguments.insert(arguments.end(), scene.begin(), scene.end());
        const ZVTestProcessResult result = runTessaraDecode(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        expectCountsUpOnce(result.out);
    }
}

TEST_F(TessaraDecodeWindow, MeterCountsUpOnceThroughAListMosaic) {
    const std::vector<ZVTestMosaicTile> tiles = {zvTestMakeTile(40, 30, 1, 0.5, 59.5, 1, 1),
                                                 zvTestMakeTile(40, 30, 1, 30.5, 39.5, 1, 2)};
    std::string text;
    for (size_t i = 0; i < tiles.size(); ++i) {
        const std::string name = "tile" + std::to_string(i) + ".tif";
        ASSERT_TRUE(zvTestWriteGeoTiffTile(tiles[i], folder_.file(name)));
        text += name + "\n";
    }
    const std::string list = folder_.file("tiles.txt");
    ZVTestTempFolder::writeFile(list, text);
    const std::vector<std::vector<std::string>> scenes = {
        {}, {"-ulxy", "-10", "-10", "-wh", "90", "70"}};
    int run = 0;
    for (const std::vector<std::string>& scene : scenes) {
        SCOPED_TRACE(run);
        std::vector<std::string> arguments = {
            "-i",           list, "-o", folder_.file("list" + std::to_string(run++) + ".tif"),
            "-stripHeight", "4"};
        arguments.insert(arguments.end(), scene.begin(), scene.end());
        const ZVTestProcessResult result = runTessaraDecode(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        expectCountsUpOnce(result.out);
    }
}

} // namespace

#endif
