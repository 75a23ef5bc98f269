// TIFF files with each Orientation tag (tiffset) and JPEG files with each
// Exif orientation (exiftool) open upright through the reader factory:
// TIFF as ImageMagick's auto-orient shows them, JPEG as djpeg's pixels
// turned by the mapping worked out here; the filter's Exif blob then says 1.
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "metadata/ZVIExifData.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace Zenvarlabs {
namespace {

// The pixels are rows of interleaved RGB bytes without the header, so pixel (row, col) starts at
// byte (row * width + col) * 3; the 7 x 5 source has 105 of them.
struct Pnm {
    int width = 0;
    int height = 0;
    std::string pixels;
};

Pnm readPpm(const std::string& path) {
    const std::string bytes = ZVTestTempFolder::readFile(path);
    std::istringstream in(bytes);
    std::string magic;
    int maximum = 0;
    Pnm pnm;
    in >> magic >> pnm.width >> pnm.height >> maximum;
    // One whitespace byte parts the maximum from the raster: in "P6\n7 5\n255\n" the stream stands
    // at 10 after reading 255, and the pixels begin at 11. If the header cannot be parsed, tellg()
    // gives -1, the sum wraps to 0 and the whole file is taken, so the comparison fails without
    // substr throwing.
    pnm.pixels = bytes.substr(static_cast<std::size_t>(in.tellg()) + 1);
    return pnm;
}

class ImageCreatorOrientationTest : public ::testing::Test {
protected:
    // A skip here also keeps the test body from running, so the tests can call the tools without
    // checking again.
    void SetUp() override {
        for (const char* tool : {"tiffset", "convert", "cjpeg", "djpeg", "exiftool"}) {
            if (!zvTestHasProgram(tool)) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        source_ = folder_.file("source.ppm");
        std::string bytes = "P6\n7 5\n255\n";
        // The 105 samples all differ, as 7 is odd and i stays below 256, so a misplaced pixel or
        // swapped channel shows. The sides differ too, so a missing quarter turn already shows in
        // the width.
        for (int i = 0; i < 35 * 3; ++i) {
            bytes.push_back(static_cast<char>(i * 7));
        }
        ZVTestTempFolder::writeFile(source_, bytes);
    }

    // The stage's whole image as interleaved RGB bytes.
    static std::string readAll(ZVIImageStage& stage) {
        const ZVIPixel props(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
        ZVISceneBuffer buffer(props, stage.getWidth(), stage.getHeight(), nullptr);
        // An ASSERT needs a void function, so a failed read is only recorded here and the bytes
        // are still returned.
        EXPECT_EQ(stage.read(ZVIScene(0, 0, stage.getWidth(), stage.getHeight(), 1.0), buffer), 0);
        std::string out;
        for (uint32_t r = 0; r < stage.getHeight(); ++r) {
            for (uint32_t c = 0; c < stage.getWidth(); ++c) {
                for (uint16_t b = 0; b < 3; ++b) {
                    // Each sample's address is asked for, column before row, so the result does
                    // not depend on how the buffer lays out its samples.
                    out.push_back(*static_cast<const char*>(buffer.getSampleAddress(c, r, b)));
                }
            }
        }
        return out;
    }

    // A failed open is recorded but still returns an empty reference, so callers must check the
    // stage before using it. The manager's reference is dropped on return.
    ZVIRef<ZVIImageStage> open(const std::string& path, int32_t kind) {
        ZVIRef<ZVIImageStage> stage;
        ZVIRef<ZVIImageStageManager> manager;
        const ZVStatus status = createImageReader(ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8), kind,
                                                  ZVISideFileUse{.worldFile = false},
                                                  stage.outParam(), manager.outParam());
        EXPECT_EQ(status, 0) << zvStatusMessage(status);
        return stage;
    }

    ZVTestTempFolder folder_;
    std::string source_;
};

TEST_F(ImageCreatorOrientationTest, TiffOrientationsAsImageMagickShowsThem) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::string number = std::to_string(orientation);
        const std::string tif = folder_.file("o" + number + ".tif");
        zvTestShellChecked("convert " + zvTestQuote(source_) + " -compress none " +
                           zvTestQuote(tif));
        // 274 is the TIFF tag number of Orientation. Only the tag changes and the pixels stay as
        // stored, so the turn has to come from whoever opens the file.
        zvTestShellChecked("tiffset -s 274 " + number + " " + zvTestQuote(tif));
        const std::string upright = folder_.file("o" + number + ".ppm");
        zvTestShellChecked("convert " + zvTestQuote(tif) + " -auto-orient " + zvTestQuote(upright));
        const Pnm expected = readPpm(upright);
        ZVIRef<ZVIImageStage> stage = open(tif, ZVI_FORMAT_TIFF);
        ASSERT_TRUE(stage);
        ASSERT_EQ(stage->getWidth(), static_cast<uint32_t>(expected.width));
        ASSERT_EQ(stage->getHeight(), static_cast<uint32_t>(expected.height));
        // A plain comparison keeps the binary pixels out of the failure message.
        EXPECT_TRUE(readAll(*stage) == expected.pixels);
    }
}

// JPEG is lossy, so the expected pixels are djpeg's decoding of the same compressed data and not
// the source's. The copies differ from the plain file in their metadata only.
TEST_F(ImageCreatorOrientationTest, JpegExifOrientations) {
    const std::string plain = folder_.file("plain.jpg");
    zvTestShellChecked("cjpeg -quality 95 -outfile " + zvTestQuote(plain) + " " +
                       zvTestQuote(source_));
    zvTestShellChecked("exiftool -q -overwrite_original -EXIF:Artist=x " + zvTestQuote(plain));
    const std::string decoded = folder_.file("plain.ppm");
    zvTestShellChecked("djpeg -pnm -outfile " + zvTestQuote(decoded) + " " + zvTestQuote(plain));
    const Pnm stored = readPpm(decoded);
    const int W = stored.width;
    const int H = stored.height;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::string number = std::to_string(orientation);
        const std::string jpg = folder_.file("o" + number + ".jpg");
        zvTestShellChecked("cp " + zvTestQuote(plain) + " " + zvTestQuote(jpg));
        // With -n exiftool takes the orientation as a number and not as its printed name.
        zvTestShellChecked("exiftool -q -overwrite_original -n -Orientation=" + number + " " +
                           zvTestQuote(jpg));
        ZVIRef<ZVIImageStage> stage = open(jpg, ZVI_FORMAT_JPEG);
        ASSERT_TRUE(stage);
        // Orientations 5 to 8 swap rows and columns, so the 7 x 5 image opens as 5 x 7.
        const bool turned = orientation >= 5;
        const int outW = turned ? H : W;
        const int outH = turned ? W : H;
        ASSERT_EQ(stage->getWidth(), static_cast<uint32_t>(outW));
        const std::string got = readAll(*stage);
        // Output (r, c) of each orientation as a stored (row, col).
        for (int r = 0; r < outH; ++r) {
            for (int c = 0; c < outW; ++c) {
                // Entry 0 is filler, as orientations start at 1. For orientation 6 with W = 7 and
                // H = 5, output (0, 0) is stored row 4, column 0, which is byte 84. Entries of the
                // other orientations may fall outside the image, but only the chosen one is used.
                const int rows[9] = {0, r, r, H - 1 - r, H - 1 - r, c, H - 1 - c, H - 1 - c, c};
                const int cols[9] = {0, c, W - 1 - c, W - 1 - c, c, r, r, W - 1 - r, W - 1 - r};
                const std::size_t from =
                    (std::size_t(rows[orientation]) * W + cols[orientation]) * 3;
                ASSERT_EQ(got.substr((std::size_t(r) * outW + c) * 3, 3),
                          stored.pixels.substr(from, 3))
                    << r << "," << c;
            }
        }
        ZVIOStreamInf* raw = nullptr;
        ASSERT_EQ(stage->getMetadataStream("exif", &raw), 0);
        ASSERT_NE(raw, nullptr);
        // The caller owns the stream, and from here on a failing ASSERT frees it too.
        std::unique_ptr<ZVIOStreamInf> exif(raw);
        ZVIExifData data;
        ASSERT_EQ(data.readFromStream(exif.get()), 0);
        // The pixels are already upright, so a blob that kept the old value would make a viewer
        // turn them a second time.
        EXPECT_EQ(data.getOrientation(), 1);
    }
}

} // namespace
} // namespace Zenvarlabs
