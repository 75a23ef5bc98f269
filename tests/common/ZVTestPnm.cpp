/*
 * Converts between sample layouts for the image tests: binary PNM files hold the bands interleaved
 * by pixel, while Image holds one whole band after another. Images come from a PNM file, from a
 * stage read in strips, or from djpeg, whose output goes through the same PNM reader. Problems
 * with a file are reported as test failures, and those of a stage through the caller's status.
 */
#include "common/ZVTestPnm.h"

#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace Zenvarlabs::jpegtest {

uint8_t smoothSample(int band, int col, int row) {
    // The pattern wraps at 256: band 1, column 60, row 10 gives 180 + 20 + 60 = 260, stored as 4.
    return static_cast<uint8_t>((col * 3 + row * 2 + band * 60) % 256);
}

void writePnm(const std::string& path, int width, int height, int bands, SampleFunction sample) {
    std::string bytes = (bands == 1 ? "P5\n" : "P6\n") + std::to_string(width) + " " +
                        std::to_string(height) + "\n255\n";
    std::size_t at = bytes.size();
    bytes.resize(at + static_cast<std::size_t>(width) * height * bands);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            for (int band = 0; band < bands; ++band) {
                bytes[at++] = static_cast<char>(sample(band, col, row));
            }
        }
    }
    ZVTestTempFolder::writeFile(path, bytes);
}

Image readPnm(const std::string& path) {
    const std::string bytes = ZVTestTempFolder::readFile(path);
    Image image;
    std::istringstream header(bytes);
    std::string magic;
    int maximum = 0;
    header >> magic >> image.width >> image.height >> maximum;
    image.bands = magic == "P5" ? 1 : 3;
    // Extraction stops right after the maximum value, so one more byte, the single whitespace that
    // ends the header, is skipped to reach the samples.
    const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    image.samples.resize(pixels * image.bands);
    // The samples are already sized here, so a short file yields an all-zero image of the header's
    // dimensions.
    if (bytes.size() < start + pixels * image.bands) {
        ADD_FAILURE() << "short PNM " << path;
        return image;
    }
    for (std::size_t p = 0; p < pixels; ++p) {
        for (int b = 0; b < image.bands; ++b) {
            // With 10 pixels of 3 bands, band 1 of pixel 2 is read at offset 7 and stored at 12.
            image.samples[b * pixels + p] =
                static_cast<uint8_t>(bytes[start + p * image.bands + b]);
        }
    }
    return image;
}

Image readStage(ZVIImageStage& stage, ZVStatus* status) {
    Image image;
    image.width = static_cast<int>(stage.getWidth());
    image.height = static_cast<int>(stage.getHeight());
    image.bands = stage.getPixelProps().getNumBands();
    const ZVIScene scene(0, 0, image.width, image.height, 1.0);
    ZVISceneBuffer whole(stage.getPixelProps(), image.width, image.height, nullptr);
    *status = zvTestReadStrips(stage, stage.getPixelProps(), scene, &whole);
    image.samples.resize(static_cast<std::size_t>(image.width) * image.height * image.bands);
    for (int b = 0; b < image.bands; ++b) {
        // Copied row by row because the buffer's row stride may differ from the width; one byte
        // per sample is assumed.
        for (int r = 0; r < image.height; ++r) {
            std::memcpy(
                &image.samples[(static_cast<std::size_t>(b) * image.height + r) * image.width],
                static_cast<uint8_t*>(whole.getBandData(static_cast<uint16_t>(b))) +
                    static_cast<std::size_t>(r) * whole.getRowStride(),
                image.width);
        }
    }
    return image;
}

Image djpeg(const std::string& path, bool warns) {
    const std::string out = path + ".djpeg.pnm";
    std::string output;
    // A wrong exit status is recorded without ending the function, so the output is still read.
    EXPECT_EQ(
        zvTestRun("djpeg -pnm -outfile " + zvTestQuote(out) + " " + zvTestQuote(path), &output),
        warns ? 2 : 0)
        << output;
    return readPnm(out);
}

} // namespace Zenvarlabs::jpegtest
