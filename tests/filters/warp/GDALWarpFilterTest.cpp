/*
 * Checks the reprojection of raster images against gdalwarp and against positions worked out by
 * hand. The comparison tests write a pattern, georeference it with gdal_translate, warp it through
 * the library and then let gdalwarp fill the same output grid, so the library's grid has to be
 * known before gdalwarp runs. The mosaic test does this with tiles that a stage manager reprojects
 * on request. The remaining tests use readers in memory and cover the reuse of transformers, the
 * choice of the nearest pixel, the marking of uncovered areas, metadata and error statuses.
 */
#include "filters/warp/ZVIGDALWarpFilter.h"

#include "common/ZVTestBufferReader.h"
#include "common/ZVTestGeoText.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIImageStageManager.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIRef.h"
#include "filters/alpha/ZVIAddAlphaFilter.h"
#include "filters/mosaic/ZVIMosaicFilter.h"
#include "filters/warp/ZVIWarpOutputGeometry.h"
#include "formats/tiff/TIFFXImageReader.h"
#include "geo/ZVCoordSys.h"
#include "metadata/ZVIModificationFlags.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Tests that compare with GDAL ask this first and skip when either program is missing, so such a
// machine reports a skip and not a failure.
bool haveGdalTools() {
    return zvTestHasProgram("gdal_translate") && zvTestHasProgram("gdalwarp");
}

// An RGB image with gradients, texture and sharp edges, as a PPM.
void writePattern(const std::string& path, int width, int height) {
    // A binary PPM is a short text header followed by the raw samples, three bytes to a pixel. The
    // string may contain zero bytes, so it has to be handled by its length.
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The gradient wraps around: in row 0, column 85 holds 255 and column 86 holds 258 %
            // 256 = 2. Such jumps make a sample taken from the neighbouring pixel show up clearly.
            bytes += static_cast<char>((x * 3 + y * 2) % 256);
            // A checkerboard of 8 x 8 blocks with the values 20 and 220, which gives the
            // interpolating kinds hard edges to reproduce.
            bytes += static_cast<char>(((x / 8 + y / 8) % 2) * 200 + 20);
            bytes += static_cast<char>((x * y + 7 * x) % 251);
        }
    }
    ZVTestTempFolder::writeFile(path, bytes);
}

// Every band of a GDAL-readable file, read by GDAL, band-sequential.
bool readWithGdal(const std::string& path, int* width, int* height, int* bands,
                  std::vector<uint8_t>* pixels) {
    // The drivers have to be registered before GDALOpen can recognise a file. Calling this again
    // for a later file does no harm.
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset == nullptr) {
        return false;
    }
    *width = GDALGetRasterXSize(dataset);
    *height = GDALGetRasterYSize(dataset);
    *bands = GDALGetRasterCount(dataset);
    // The first factor is widened to size_t, so the product is not computed in int, where a large
    // raster could overflow it.
    pixels->assign(size_t(*width) * *height * *bands, 0);
    bool ok = true;
    for (int b = 0; b < *bands && ok; ++b) {
        // GDAL counts bands from 1, while the buffer places band b after b full planes. Samples
        // are converted to bytes, and the two zeros at the end ask for tightly packed rows.
        ok = GDALRasterIO(GDALGetRasterBand(dataset, b + 1), GF_Read, 0, 0, *width, *height,
                          pixels->data() + size_t(b) * *width * *height, *width, *height, GDT_Byte,
                          0, 0) == CE_None;
    }
    // The loop stops at the first band that fails but still arrives here, so the dataset is closed
    // on failure too.
    GDALClose(dataset);
    return ok;
}

// ASSERT macros return without a value and cannot be used in a function that returns one. A failed
// initialize is therefore recorded, and the reader is handed back all the same.
ZVIRef<TIFFXImageReader> openTiff(const std::string& path) {
    ZVIRef<TIFFXImageReader> reader(TIFFXImageReader::create());
    EXPECT_EQ(0, reader->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kNative)));
    return reader;
}

// The gdalwarp arguments that give the same output grid.
std::string gridArguments(const ZVIGeoCoord& grid, int32_t width, int32_t height) {
    char text[512];
    // The grid gives the centre of the first pixel while -te takes outer edges, so both
    // coordinates move by half a pixel. The y resolution is negative, so subtracting half of it
    // moves up: centre 4499985 with -30 gives the top edge 4500000.
    const double left = grid.getX() - grid.getXRes() / 2;
    const double top = grid.getY() - grid.getYRes() / 2;
    // -te takes left, bottom, right, top, which is why the bottom edge comes second. Seventeen
    // significant digits bring a double back unchanged, so gdalwarp works on exactly the same
    // grid.
    std::snprintf(text, sizeof text, " -te %.17g %.17g %.17g %.17g -ts %d %d", left,
                  top + height * grid.getYRes(), left + width * grid.getXRes(), top, width, height);
    return text;
}

// Both systems are written as "EPSG:" and a number. The test skips the first five characters of
// sourceSrs to build a file name, so the prefix must stay.
struct WarpCase {
    const char* name;
    const char* sourceSrs;
    // Left, top, right and bottom of the image in units of the source system, as outer edges and
    // not pixel centres.
    const char* ullr; // -a_ullr values
    const char* destSrs;
};

const WarpCase kWarpCases[] = {
    {"UTM to geographic", "EPSG:32633", "500000 4500000 504800 4496400", "EPSG:4326"},
    {"geographic to UTM", "EPSG:4326", "14.5 41.0 14.56 40.955", "EPSG:32633"},
    {"State Plane (US feet) to geographic", "EPSG:2227", "6000000 2100000 6016000 2088000",
     "EPSG:4326"},
};

// Pairs a resampling kind of the filter with the name that gdalwarp's -r option takes for the same
// method, so both sides of a comparison resample alike.
struct KindCase {
    int32_t kind;
    const char* gdalName;
    // Largest difference allowed per sample, and share of samples that may
    // differ at all.
    int tolerance;
};

// Nearest copies source samples, so it has to agree exactly. Bilinear and cubic compute new
// values, where a different rounding may move a sample by 1.
const KindCase kKinds[] = {
    {ZVI_WARP_NEAREST, "near", 0},
    {ZVI_WARP_BILINEAR, "bilinear", 1},
    {ZVI_WARP_CUBIC, "cubic", 1},
};

TEST(GDALWarpFilter, MatchesGdalwarp) {
    if (!haveGdalTools()) {
        GTEST_SKIP() << "gdal_translate or gdalwarp is not installed";
    }
    ZVTestTempFolder folder;
    writePattern(folder.file("pattern.ppm"), 160, 120);
    for (const WarpCase& c : kWarpCases) {
        SCOPED_TRACE(c.name);
        // Skipping "EPSG:" gives names such as src_32633.tif, so each case has its own source file
        // and the colon stays out of the path.
        const std::string source = folder.file(std::string("src_") + (c.sourceSrs + 5) + ".tif");
        std::string output;
        ASSERT_EQ(0,
                  zvTestRun("gdal_translate -q -of GTiff -a_srs " + std::string(c.sourceSrs) +
                                " -a_ullr " + c.ullr + " " +
                                zvTestQuote(folder.file("pattern.ppm")) + " " + zvTestQuote(source),
                            &output))
            << output;
        ZVIRef<TIFFXImageReader> reader = openTiff(source);
        // Without coordinates in the file the pointer would be null, and the copy on the next line
        // needs it.
        ASSERT_NE(nullptr, reader->getGeoCoord());
        const ZVIGeoCoord sourceGrid(*reader->getGeoCoord());
        ZVIGeoCoord grid;
        // Only the coordinate system is given. zvComputeWarpOutputGeometry fills in the origin and
        // resolution and returns the size, and both the filter and gdalwarp are then run on that
        // result.
        grid.setWKT(zvTestWktOf(c.destSrs).c_str());
        int32_t width = 0, height = 0;
        ASSERT_EQ(0, zvComputeWarpOutputGeometry(int32_t(reader->getWidth()),
                                                 int32_t(reader->getHeight()), sourceGrid, nullptr,
                                                 &grid, false, 1.0, false, &width, &height));
        for (const KindCase& k : kKinds) {
            SCOPED_TRACE(k.gdalName);
            ZVIRef<ZVIGDALWarpFilter> warp(ZVIGDALWarpFilter::create());
            // The value 0.125 is the allowed position error in pixels and matches the -et 0.125
            // given to gdalwarp below. Other thresholds on the two sides could make them choose
            // different source pixels.
            ASSERT_EQ(0,
                      warp->initialize(reader.get(), sourceGrid, grid, width, height, k.kind, 0.125,
                                       nullptr, true, ZVIBaseWarpFilter::kDefaultLevelBias));
            // Strips of 16 rows make the filter deliver the image in pieces. They are collected in
            // mine, so faults at strip boundaries would show in the comparison.
            ASSERT_EQ(0, warp->setStripHeight(16));
            ZVISceneBuffer mine(warp->getPixelProps(), uint32_t(width), uint32_t(height), nullptr);
            ASSERT_EQ(0, zvTestReadStrips(*warp, warp->getPixelProps(),
                                          ZVIScene(0, 0, width, height, 1.0), &mine));
            // One transformer has to serve all the strips of the read; making one for each strip
            // would raise this count.
            EXPECT_EQ(1, warp->getTransformerCreations());

            const std::string oracle = folder.file(std::string("gdal_") + k.gdalName + ".tif");
            // The file name depends only on the kind and returns for each source system. gdalwarp
            // warps into an output file that already exists, which would keep the grid of the
            // previous case, so that file is removed first.
            std::remove(oracle.c_str());
            ASSERT_EQ(0,
                      zvTestRun("gdalwarp -q -r " + std::string(k.gdalName) + " -et 0.125 -t_srs " +
                                    c.destSrs + gridArguments(grid, width, height) + " " +
                                    zvTestQuote(source) + " " + zvTestQuote(oracle),
                                &output))
                << output;
            int gw = 0, gh = 0, gb = 0;
            std::vector<uint8_t> expected;
            ASSERT_TRUE(readWithGdal(oracle, &gw, &gh, &gb, &expected));
            ASSERT_EQ(width, gw);
            ASSERT_EQ(height, gh);
            ASSERT_EQ(3, gb);
            int worst = 0;
            size_t differing = 0;
            for (int b = 0; b < 3; ++b) {
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        // readWithGdal stores whole bands one after the other, so the index is
                        // band, then row, then column. The widening to size_t comes first here
                        // too.
                        const int want = expected[(size_t(b) * height + y) * width + x];
                        const int got = int(zvTestSampleAt(mine, uint16_t(b), x, y));
                        worst = std::max(worst, std::abs(want - got));
                        differing += want != got;
                    }
                }
            }
            // The limit applies to the single worst sample. The number of differing samples is
            // only printed with a failure and has no limit of its own.
            EXPECT_LE(worst, k.tolerance) << differing << " samples differ";
        }
    }
}

// The alpha band that zvReprojectStage adds: opaque over the footprint,
// transparent outside it, as gdalwarp -dstalpha marks it.
TEST(GDALWarpFilter, ReprojectedStageHasAlphaOverItsFootprint) {
    if (!haveGdalTools()) {
        GTEST_SKIP() << "gdal_translate or gdalwarp is not installed";
    }
    ZVTestTempFolder folder;
    writePattern(folder.file("pattern.ppm"), 120, 90);
    const std::string source = folder.file("src.tif");
    std::string output;
    // A rotation of about 30 degrees from UTM to a zone far away leaves
    // corners outside the footprint.
    ASSERT_EQ(0, zvTestRun("gdal_translate -q -of GTiff -a_srs EPSG:32633 -a_ullr 300000 "
                           "5000000 303600 4997300 " +
                               zvTestQuote(folder.file("pattern.ppm")) + " " + zvTestQuote(source),
                           &output))
        << output;
    // zvReprojectStage takes the address of the pointer and can put another stage in its place, so
    // the reader is detached from its reference first. Once the call has succeeded, warped takes
    // over whatever stage is there.
    ZVIImageStage* stage = openTiff(source).detach();
    // Goes in with a coordinate system only and comes back with the full grid, which gridArguments
    // then passes on to gdalwarp.
    ZVIGeoCoord target;
    target.setWKT(zvTestWktOf("EPSG:32631").c_str());
    int32_t width = 0, height = 0;
    ASSERT_EQ(0,
              zvReprojectStage(&stage, &target, false, false, ZVI_WARP_NEAREST, &width, &height));
    ZVIRef<ZVIImageStage> warped(stage);
    // Three colour bands and the added alpha band, which comes last and has index 3 in the
    // comparison below.
    ASSERT_EQ(4, warped->getPixelProps().getNumBands());
    EXPECT_TRUE(warped->getPixelProps().hasAlphaBand());
    EXPECT_EQ(uint32_t(width), warped->getWidth());
    ZVISceneBuffer mine(warped->getPixelProps(), uint32_t(width), uint32_t(height), nullptr);
    ASSERT_EQ(0, zvTestReadStrips(*warped, warped->getPixelProps(),
                                  ZVIScene(0, 0, width, height, 1.0), &mine));
    const ZVIScene whole(0, 0, width, height, 1.0);
    // The warped stage has to declare that its pixels were resampled, so that a user of the stage
    // can tell them from original ones.
    EXPECT_NE(0u, warped->getModifications(whole) & ZVI_MODIFICATION_REPROJECTED);

    const std::string oracle = folder.file("gdal.tif");
    // -dstalpha makes gdalwarp add an alpha band as the fourth band, so the transparency can be
    // compared like the colours.
    ASSERT_EQ(0, zvTestRun("gdalwarp -q -r near -et 0.125 -dstalpha -t_srs EPSG:32631" +
                               gridArguments(target, width, height) + " " + zvTestQuote(source) +
                               " " + zvTestQuote(oracle),
                           &output))
        << output;
    int gw = 0, gh = 0, gb = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(readWithGdal(oracle, &gw, &gh, &gb, &expected));
    ASSERT_EQ(4, gb);
    size_t transparent = 0, mismatches = 0;
    for (int b = 0; b < 4; ++b) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int want = expected[(size_t(b) * height + y) * width + x];
                const int got = int(zvTestSampleAt(mine, uint16_t(b), x, y));
                mismatches += want != got;
                // Counts the transparent pixels in the alpha band alone. The zero mismatches would
                // prove little about transparency if the footprint filled the whole output, so at
                // least one such pixel is required below.
                transparent += b == 3 && got == 0;
            }
        }
    }
    EXPECT_EQ(0u, mismatches);
    EXPECT_GT(transparent, 0u);
}

// The tile opener of a mosaic whose tiles lie in other coordinate systems:
// each tile is opened and reprojected onto a snapped grid of the target's
// resolution, so that every tile lands on one pixel grid.
class ReprojectingManager : public ZVIImageStageManager {
public:
    // The number of tiles is announced here from the list of paths. Valid indices for
    // createImageStage are therefore 0 up to one less than that number.
    ReprojectingManager(std::vector<std::string> paths, const ZVIGeoCoord& target)
        : paths_(std::move(paths)), target_(target) {
        setNumImages(static_cast<uint32_t>(paths_.size()));
    }
    // Hands a reprojected tile to the caller, who then owns it. The output pointer is written only
    // on success; on failure the tile is released here and the status is passed on.
    ZVStatus createImageStage(uint32_t index, ZVIImageStage** stage) override {
        ZVIImageStage* tile = openTiff(paths_.at(index)).detach();
        // A fresh copy for each tile, because the reprojection writes the tile's own origin into
        // the grid. Passing target_ itself would let one tile's position leak into the next.
        ZVIGeoCoord grid(target_);
        int32_t width = 0, height = 0;
        if (ZVStatus status =
                zvReprojectStage(&tile, &grid, true, true, ZVI_WARP_NEAREST, &width, &height)) {
            tile->release();
            return status;
        }
        *stage = tile;
        return 0;
    }

private:
    std::vector<std::string> paths_;
    ZVIGeoCoord target_;
};

// Two UTM tiles from either side of a zone boundary, mosaicked in
// geographic coordinates: the mosaic equals gdalwarp painting both inputs
// onto one output (the later input over the earlier where it has data).
TEST(GDALWarpFilter, MosaicOfReprojectedTilesMatchesGdalwarp) {
    if (!haveGdalTools()) {
        GTEST_SKIP() << "gdal_translate or gdalwarp is not installed";
    }
    // The folder comes first in the test, so it is destroyed last, after the mosaic and the
    // manager that work on its files.
    ZVTestTempFolder folder;
    writePattern(folder.file("pattern.ppm"), 100, 80);
    const std::string west = folder.file("west.tif");
    const std::string east = folder.file("east.tif");
    std::string output;
    // Around 12 degrees east, 45 north: zone 32 ends, zone 33 begins.
    ASSERT_EQ(0, zvTestRun("gdal_translate -q -of GTiff -a_srs EPSG:32632 -a_ullr 735000 "
                           "4990000 738000 4987600 " +
                               zvTestQuote(folder.file("pattern.ppm")) + " " + zvTestQuote(west),
                           &output))
        << output;
    // Each tile has 30 metre pixels, 3000 / 100 and 2400 / 80. Both hold the same pattern, but
    // they lie in different zones and a few hundred metres apart in northing.
    ASSERT_EQ(0, zvTestRun("gdal_translate -q -of GTiff -a_srs EPSG:32633 -a_ullr 264000 "
                           "4990500 267000 4988100 " +
                               zvTestQuote(folder.file("pattern.ppm")) + " " + zvTestQuote(east),
                           &output))
        << output;
    // Gives the coordinate system and a resolution of 0.0004 degrees, negative in y for an image
    // with north at the top. The tiles keep this resolution, which is what lets them share one
    // pixel grid.
    ZVIGeoCoord target(0, 0, 0.0004, -0.0004, 0, 0, zvTestWktOf("EPSG:4326").c_str());
    // The manager is declared before the mosaic, so its reference is dropped after the mosaic's.
    ZVIRef<ReprojectingManager> manager(new ReprojectingManager({west, east}, target));
    ZVIRef<ZVIMosaicFilter> mosaic(ZVIMosaicFilter::create());
    ASSERT_EQ(0, mosaic->initialize(manager.get(), nullptr, false, false, 0));
    // The comparison below reads band 3 as alpha. It exists because each reprojected tile brings
    // one for the corners it does not cover.
    ASSERT_TRUE(mosaic->getPixelProps().hasAlphaBand());
    // The mosaic works out its own extent from the tiles. gdalwarp is then told to produce exactly
    // this size and grid, so the samples can be compared one to one.
    const int32_t width = int32_t(mosaic->getWidth());
    const int32_t height = int32_t(mosaic->getHeight());
    ZVISceneBuffer mine(mosaic->getPixelProps(), uint32_t(width), uint32_t(height), nullptr);
    ASSERT_EQ(0, zvTestReadStrips(*mosaic, mosaic->getPixelProps(),
                                  ZVIScene(0, 0, width, height, 1.0), &mine));

    const std::string oracle = folder.file("gdal.tif");
    // The inputs are named west first and east second, as in the manager's list. Where both have
    // data the later one wins, so changing the order on one side only would make the overlap
    // differ.
    ASSERT_EQ(0,
              zvTestRun("gdalwarp -q -r near -et 0.125 -dstalpha -t_srs EPSG:4326" +
                            gridArguments(*mosaic->getGeoCoord(), width, height) + " " +
                            zvTestQuote(west) + " " + zvTestQuote(east) + " " + zvTestQuote(oracle),
                        &output))
        << output;
    int gw = 0, gh = 0, gb = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(readWithGdal(oracle, &gw, &gh, &gb, &expected));
    ASSERT_EQ(width, gw);
    ASSERT_EQ(height, gh);
    ASSERT_EQ(4, gb);
    size_t mismatches = 0, alphaMismatches = 0, opaque = 0;
    for (int b = 0; b < 4; ++b) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int want = expected[(size_t(b) * height + y) * width + x];
                const int got = int(zvTestSampleAt(mine, uint16_t(b), x, y));
                // Alpha is counted apart from the colours because it must agree exactly, while a
                // small share of the colour samples may differ.
                if (b == 3) {
                    alphaMismatches += want != got;
                } else {
                    mismatches += want != got;
                }
                opaque += b == 3 && got == 255;
            }
        }
    }
    // The footprints agree exactly. Each tile's approximate transformer
    // works over the tile's own grid and gdalwarp's over the whole output,
    // so where a sample position lies within the 0.125-pixel error of a
    // source pixel edge the two may take neighbouring pixels: a few samples.
    EXPECT_EQ(0u, alphaMismatches);
    // Fewer than one in 200 colour samples may differ, half a percent. A shift by a whole pixel
    // would alter far more of the pattern than that.
    EXPECT_LT(mismatches, size_t(width) * height * 3 / 200);
    // Both tiles show: more than one tile's worth of opaque pixels.
    EXPECT_GT(opaque, size_t(100 * 80));
}

// A stage with chosen coordinates, for tests that need no file.
ZVIRef<ZVTestBufferReader> gridSource(const ZVIGeoCoord& grid, uint32_t width, uint32_t height) {
    ZVIRef<ZVTestBufferReader> reader(zvTestGridReader(grid, width, height));
    EXPECT_TRUE(reader);
    return reader;
}

// A transformer is made when a read needs one and kept while the magnification stays the same. The
// counter getTransformerCreations makes this visible, as the pixels themselves would look the same
// either way.
TEST(GDALWarpFilter, TransformersAreMadeOncePerMagnification) {
    const std::string utm = zvTestWktOf("EPSG:32633");
    const ZVIGeoCoord sourceGrid(500015, 4499985, 30, -30, 0, 0, utm.c_str());
    ZVIRef<ZVTestMemoryReader> source(
        ZVTestMemoryReader::create(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8), 64, 48));
    // The source offers magnifications from 0.25 to 1.0. The reads below stay inside this range,
    // and the last check asks for 2.0, which lies outside it.
    source->setMagnificationRange(0.25, 1.0, true);
    ASSERT_EQ(0, source->setGeoCoord(sourceGrid));
    ZVIGeoCoord grid(sourceGrid);
    // Pixels of 20 metres where the source has 30, so the warp really resamples. The 90 x 70
    // output spans 1800 x 1400 metres of the source's 1920 x 1440.
    grid.setXRes(20);
    grid.setYRes(-20);
    ZVIRef<ZVIGDALWarpFilter> warp(ZVIGDALWarpFilter::create());
    ASSERT_EQ(0, warp->initialize(source.get(), sourceGrid, grid, 90, 70, ZVI_WARP_NEAREST, 0.125,
                                  nullptr, true, ZVIBaseWarpFilter::kDefaultLevelBias));
    // Initializing makes no transformer yet; the first one appears with the first read.
    EXPECT_EQ(0, warp->getTransformerCreations());
    // With 8 rows to a strip the 70 rows at full size take 9 strips, and they still have to share
    // a single transformer.
    ASSERT_EQ(0, warp->setStripHeight(8));
    // The counts are running totals. Going back to 1.0 in the last step makes a third transformer,
    // so only the one for the latest magnification is kept and not one for each magnification
    // seen.
    struct Step {
        double magnification;
        int64_t creations;
    } const steps[] = {{1.0, 1}, {1.0, 1}, {0.5, 2}, {0.5, 2}, {1.0, 3}};
    for (const Step& step : steps) {
        int32_t w = 0, h = 0;
        // The output is smaller at a lower magnification, so the buffer and the scene are sized
        // from the filter's answer at every step.
        ASSERT_EQ(0, warp->getDimensionsAtMagnification(step.magnification, &w, &h));
        ZVISceneBuffer buffer(warp->getPixelProps(), uint32_t(w), uint32_t(h), nullptr);
        ASSERT_EQ(0, zvTestReadStrips(*warp, warp->getPixelProps(),
                                      ZVIScene(0, 0, w, h, step.magnification), &buffer));
        EXPECT_EQ(step.creations, warp->getTransformerCreations()) << step.magnification;
    }
    int32_t w = 0, h = 0;
    // The range of the source limits the warp as well: asking for a size beyond it must give this
    // status and not an enlarged size.
    EXPECT_EQ(ZVI_STS_Stage_MagnificationOutOfRange,
              warp->getDimensionsAtMagnification(2.0, &w, &h));
}

// Same system, resolution 2/3 of the source's, nearest: every output pixel
// takes the source pixel its centre falls in. Strips near the source's edge
// get clamped windows.
TEST(GDALWarpFilter, NearestOnTheSameSystemPicksTheCoveringSourcePixel) {
    const std::string utm = zvTestWktOf("EPSG:32633");
    const ZVIGeoCoord sourceGrid(500015, 4499985, 30, -30, 0, 0, utm.c_str());
    ZVIRef<ZVTestBufferReader> source = gridSource(sourceGrid, 40, 30);
    ZVIGeoCoord grid(sourceGrid);
    // 60 columns of 20 metres span the same 1200 metres as the 40 source columns of 30, and 45
    // rows the same 900 metres as 30, so no output pixel lies outside the source.
    grid.setXRes(20);
    grid.setYRes(-20);
    // Corner of pixel (0, 0) shared with the source's.
    grid.setX(500000 + 10);
    grid.setY(4500000 - 10);
    ZVIRef<ZVIGDALWarpFilter> warp(ZVIGDALWarpFilter::create());
    // The allowed position error is 0 here. Some pixel centres fall exactly on the edge between
    // two source pixels, where the slightest approximation could pick the other one.
    ASSERT_EQ(0, warp->initialize(source.get(), sourceGrid, grid, 60, 45, ZVI_WARP_NEAREST, 0.0,
                                  nullptr, true, ZVIBaseWarpFilter::kDefaultLevelBias));
    // Heights of one row, of 7 rows with a last strip of 3, and of the whole image. The filter is
    // the same throughout, so a new strip height has to take effect between reads.
    for (uint32_t strip : {1u, 7u, 45u}) {
        ASSERT_EQ(0, warp->setStripHeight(strip));
        ZVISceneBuffer out(warp->getPixelProps(), 60, 45, nullptr);
        ASSERT_EQ(
            0, zvTestReadStrips(*warp, warp->getPixelProps(), ZVIScene(0, 0, 60, 45, 1.0), &out));
        for (uint32_t y = 0; y < 45; ++y) {
            for (uint32_t x = 0; x < 60; ++x) {
                // Output columns 0 to 5 take the source columns 0, 1, 1, 2, 3, 3. The centre of
                // column 1 lies at 1.5 * 20 / 30 = 1.0, exactly on an edge, and belongs to the
                // pixel that starts there. The last column, 59, gives 39.67 and so stays inside
                // the 40 columns.
                const auto sx = uint32_t(std::floor((x + 0.5) * 20 / 30));
                const auto sy = uint32_t(std::floor((y + 0.5) * 20 / 30));
                ASSERT_EQ(source->get(0, sx, sy), zvTestSampleAt(out, 0, x, y))
                    << x << "," << y << " strip " << strip;
            }
        }
    }
}

// A source without a no-data value: what it does not cover takes one that
// marks it. An integer band's is its type's minimum (data may hold it too,
// as in gdalwarp's Byte outputs); a float band's the lowest float, so that
// the source's real zeros stay data.
TEST(GDALWarpFilter, OutsideTheSourceHoldsAValueThatMarksIt) {
    const std::string utm = zvTestWktOf("EPSG:32633");
    const ZVIGeoCoord sourceGrid(500015, 4499985, 30, -30, 0, 0, utm.c_str());
    // A source with a background has its voids filled with it: that value
    // marks them.
    struct Case {
        ZVIDataType type;
        // The value expected where the source has no pixels. In the cases with a background it is
        // also the value set as that background.
        double outside;
        bool background;
    } const cases[] = {
        {ZVI_DATATYPE_UINT8, 0.0, false},
        {ZVI_DATATYPE_FLOAT32, double(std::numeric_limits<float>::lowest()), false},
        {ZVI_DATATYPE_UINT8, 200.0, true},
        {ZVI_DATATYPE_FLOAT32, 7.5, true},
    };
    for (const Case& c : cases) {
        // Joins type and background into one number, because the same type occurs both with and
        // without a background.
        SCOPED_TRACE(int(c.type) * 10 + int(c.background));
        // All zeros.
        ZVIRef<ZVTestBufferReader> source(
            ZVTestBufferReader::create(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, c.type), 20, 10));
        ASSERT_TRUE(source);
        ASSERT_EQ(0, source->setGeoCoord(sourceGrid));
        // The background is set before the filter is initialized, since the value that marks the
        // uncovered part is expected from the filter right after that.
        if (c.background) {
            ZVIPixel background(ZVI_COLORSPACE_GRAY, 1, c.type);
            ASSERT_EQ(0, background.getSample(0).setValueFromDouble(c.outside));
            ASSERT_EQ(0, source->setBackgroundPixel(&background));
        }
        // The output starts 5 source pixels west of the source.
        ZVIGeoCoord grid(sourceGrid);
        // Moves the output 150 metres west. Columns 0 to 4 then lie outside the source, and
        // columns 5 to 24 fall on its 20 columns one to one.
        grid.setX(sourceGrid.getX() - 5 * 30);
        ZVIRef<ZVIGDALWarpFilter> warp(ZVIGDALWarpFilter::create());
        ASSERT_EQ(0, warp->initialize(source.get(), sourceGrid, grid, 25, 10, ZVI_WARP_NEAREST, 0.0,
                                      nullptr, true, ZVIBaseWarpFilter::kDefaultLevelBias));
        ASSERT_NE(nullptr, warp->getNoDataPixel());
        // The filter must announce the marking value as its no-data value as well as write it, or
        // a later stage could not tell the uncovered part from data.
        EXPECT_EQ(c.outside, warp->getNoDataPixel()->getSample(0).getValueAsDouble());
        ZVISceneBuffer out(warp->getPixelProps(), 25, 10, nullptr);
        ASSERT_EQ(
            0, zvTestReadStrips(*warp, warp->getPixelProps(), ZVIScene(0, 0, 25, 10, 1.0), &out));
        for (uint32_t y = 0; y < 10; ++y) {
            EXPECT_EQ(c.outside, zvTestSampleAt(out, 0, 2, y)) << y;
            // Output column 12 is source column 12 - 5 = 7 and holds a real zero. For the cases
            // whose mark is not zero, this shows that covered pixels keep their value.
            EXPECT_EQ(0.0, zvTestSampleAt(out, 0, 12, y)) << y;
        }
    }
}

// Areas of interest move with the pixels (pixel centres stay pixel
// centres); a camera model of the source is dropped; the projection keys
// become the destination's.
TEST(GDALWarpFilter, CarriesAreasOfInterestAndDropsTheCameraModel) {
    const std::string utm = zvTestWktOf("EPSG:32633");
    const ZVIGeoCoord sourceGrid(500015, 4499985, 30, -30, 0, 0, utm.c_str());
    ZVIRef<ZVTestBufferReader> source = gridSource(sourceGrid, 40, 30);
    // The call names the base class, so that class's own version of getMetadata runs. The result
    // is writable, which the accessor below needs to add its records.
    ZVIMetadataDatabase* metadata = source->ZVIOverrideMetadataData::getMetadata();
    ASSERT_NE(nullptr, metadata);
    ZVIMetadataWriteAccessor writer(metadata);
    const double x[] = {0, 9, 39};
    const double y[] = {0, 5, 29};
    // An area with three corner points, stored at magnification 1.0. The points include the first
    // and the last pixel of the image, so a wrong offset shows at both ends.
    ASSERT_EQ(0, writer.setAOI(0, x, y, 3, 1.0, ZVIAOIMethod{}, 1.0, nullptr, -1, nullptr, nullptr,
                               nullptr));
    // Camera model records occur under more than one prefix, so one plain key and one nested key
    // are written; both have to be gone after the warp.
    ASSERT_EQ(0, writer.setStringNamed("RPC::LINE_OFF", "12"));
    ASSERT_EQ(0, writer.setStringNamed("NITF::IM001::TRE_RPC00B_SAMP_OFF", "3"));
    ZVIGeoCoord grid(sourceGrid);
    grid.setXRes(20);
    grid.setYRes(-20);
    grid.setX(500010);
    grid.setY(4499990);
    ZVIRef<ZVIGDALWarpFilter> warp(ZVIGDALWarpFilter::create());
    // The records are in the source before this call, and the filter's own metadata is examined
    // right after it, without any pixels being read.
    ASSERT_EQ(0, warp->initialize(source.get(), sourceGrid, grid, 60, 45, ZVI_WARP_NEAREST, 0.0,
                                  nullptr, true, ZVIBaseWarpFilter::kDefaultLevelBias));
    const ZVIMetadataDatabase* out = warp->getMetadata();
    ASSERT_NE(nullptr, out);
    EXPECT_FALSE(out->hasRecord("RPC::LINE_OFF"));
    EXPECT_FALSE(out->hasRecord("NITF::IM001::TRE_RPC00B_SAMP_OFF"));
    EXPECT_TRUE(metadata->hasRecord("RPC::LINE_OFF")); // the source keeps its own
    ZVIMetadataAccessor reader(out);
    const double* ox = nullptr;
    const double* oy = nullptr;
    uint32_t count = 0;
    double magnification = 0, weight = 0;
    ZVIAOIMethod method{};
    int32_t layer = -1;
    ASSERT_EQ(0, reader.getAOI(0, &ox, &oy, &count, &magnification, &method, &weight, nullptr,
                               &layer, nullptr, nullptr, nullptr));
    // The number of points is checked first, since the loop reads three entries from both arrays.
    ASSERT_EQ(3u, count);
    // For x = 9 the expected position is 9.5 * 1.5 - 0.5 = 13.75, and x = 0 moves to 0.25. Plain
    // multiplication by 1.5 would leave 0 at 0 and be a quarter of a pixel off.
    for (uint32_t i = 0; i < 3; ++i) {
        // Source pixel centre (x + 0.5) * 30 m is output pixel centre
        // (x' + 0.5) * 20 m.
        EXPECT_NEAR((x[i] + 0.5) * 1.5 - 0.5, ox[i], 1e-6);
        EXPECT_NEAR((y[i] + 0.5) * 1.5 - 0.5, oy[i], 1e-6);
    }
}

// A warp needs a coordinate system on both sides, and each missing one has its own status. When
// both are missing the destination is reported, as the third case expects.
TEST(GDALWarpFilter, RefusesMissingCoordinateSystems) {
    const std::string utm = zvTestWktOf("EPSG:32633");
    struct Case {
        ZVIGeoCoord source;
        ZVIGeoCoord dest;
        ZVStatus expected;
    } const cases[] = {
        {ZVIGeoCoord(0, 0, 1, -1, 0, 0, nullptr), ZVIGeoCoord(0, 0, 1, -1, 0, 0, utm.c_str()),
         ZVI_STS_Warp_SourceWktNotSet},
        {ZVIGeoCoord(0, 0, 1, -1, 0, 0, utm.c_str()), ZVIGeoCoord(0, 0, 1, -1, 0, 0, nullptr),
         ZVI_STS_Warp_DestWktNotSet},
        {ZVIGeoCoord(0, 0, 1, -1, 0, 0, nullptr), ZVIGeoCoord(0, 0, 1, -1, 0, 0, nullptr),
         ZVI_STS_Warp_DestWktNotSet},
    };
    for (const Case& c : cases) {
        ZVIRef<ZVTestBufferReader> source = gridSource(c.source, 4, 4);
        ZVIRef<ZVIGDALWarpFilter> warp(ZVIGDALWarpFilter::create());
        // The refusal must come from initialize, before any pixel is read. EXPECT is used so that
        // the remaining cases still run.
        EXPECT_EQ(c.expected,
                  warp->initialize(source.get(), c.source, c.dest, 4, 4, ZVI_WARP_NEAREST, 0.125,
                                   nullptr, true, ZVIBaseWarpFilter::kDefaultLevelBias));
    }
}

TEST(GDALWarpFilter, UnknownResamplerFailsTheRead) {
    const std::string utm = zvTestWktOf("EPSG:32633");
    const ZVIGeoCoord grid(500015, 4499985, 30, -30, 0, 0, utm.c_str());
    ZVIRef<ZVTestBufferReader> source = gridSource(grid, 8, 8);
    ZVIRef<ZVIGDALWarpFilter> warp(ZVIGDALWarpFilter::create());
    // Source and output grid are the same, so nothing but the resampler can fail. The kind 7 is
    // none of those in kKinds, yet initialize accepts it: the kind is judged at the first read.
    ASSERT_EQ(0, warp->initialize(source.get(), grid, grid, 8, 8, 7, 0.125, nullptr, true,
                                  ZVIBaseWarpFilter::kDefaultLevelBias));
    ZVISceneBuffer out(warp->getPixelProps(), 8, 8, nullptr);
    // The status has to come back unchanged through the strip reading, so the caller learns the
    // actual reason for the failure.
    EXPECT_EQ(ZVI_STS_Warp_UnsupportedResampler,
              zvTestReadStrips(*warp, warp->getPixelProps(), ZVIScene(0, 0, 8, 8, 1.0), &out));
}

} // namespace
