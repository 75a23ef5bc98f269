// Builds the inputs of bench/mosaic_index_bench.sh in a folder: a grid of
// tiles as TG3 files (test encoder, lossless, position in the image
// properties) with GeoTIFF twins of the same pixels for GDAL, a list file of
// the TG3 tiles, an image index of them, and an index with an overview image
// at 1/16.
//
//     mosaic_bench_make <folder> <columns> <rows> <tile size>
#include "common/tessara/ZVTestTG3Compose.h"
#include "common/tessara/ZVTestTG3ImageEncoder.h"
#include "common/tessara/ZVTestTG3Writer.h"
#include "core/ZVIRef.h"
#include "mosaics/PersistentImageStageWriter.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gdal.h>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Encodes the planes, splits the result into its packets and builds a new file from them, so that
// the position can be added as image properties. x and y are the centre of the upper left pixel,
// not its outer corner as in writeTiff, which is why main passes left + 0.5 and top - 0.5 for a
// tile.
bool writeTessara(const std::string& path, const std::vector<std::vector<int32_t>>& planes,
                  const ZVTestImageEncoding& e, double x, double y, double resolution) {
    const ZVTestEncodedImage encoded = zvTestEncodeTG3Image(e, planes);
    ZVTestTG3ImagePackets packets;
    if (encoded.file.empty() || !zvTestSplitEncodedImage(encoded.file, &packets)) {
        return false;
    }
    ZVTestTG3Writer writer(std::array<uint8_t, 4>{3, 0, 26, 'u'});
    zvTestAddImagePackets(writer, 1, packets);
    ZVTestTG3Properties properties;
    // The centres of the first and last pixels, then the steps; the last pixel is width - 1 steps
    // from the first, and y falls from row to row. A 512 x 512 tile at x = 0.5, y = 1023.5 with
    // resolution 1 gives 0.5, 1023.5, 511.5, 512.5, 1, -1.
    properties.corners = std::array<double, 6>{
        x,          y,          x + (e.width - 1) * resolution, y - (e.height - 1) * resolution,
        resolution, -resolution};
    writer.properties(1, properties);
    const std::vector<uint8_t> bytes = writer.build();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

// Writes one band. left and top are the outer corner of the upper left pixel, as a GDAL
// geotransform expects.
bool writeTiff(const std::string& path, const std::vector<int32_t>& plane, int width, int height,
               double left, double top, double resolution) {
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    GDALDatasetH dataset = GDALCreate(driver, path.c_str(), width, height, 1, GDT_Byte, nullptr);
    if (dataset == nullptr) {
        return false;
    }
    double transform[6] = {left, resolution, 0, top, 0, -resolution};
    GDALSetGeoTransform(dataset, transform);
    // The band is GDT_Byte, so each sample is narrowed to one byte; a value outside 0 to 255 would
    // keep only its low 8 bits and no longer match the TG3 twin.
    std::vector<uint8_t> bytes(plane.begin(), plane.end());
    const CPLErr error = GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, width, height,
                                      bytes.data(), width, height, GDT_Byte, 0, 0);
    // Closing flushes the file and frees the handle, so it is done before the result of the write
    // is looked at.
    GDALClose(dataset);
    return error == CE_None;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <folder> <columns> <rows> <tile size>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int columns = std::atoi(argv[2]);
    const int rows = std::atoi(argv[3]);
    const int size = std::atoi(argv[4]);
    // Has to run before the first writeTiff, which looks up the GTiff driver by name.
    GDALAllRegister();
    ZVIRef<PersistentImageStageManager::SimpleFileOpener> opener(
        PersistentImageStageManager::SimpleFileOpener::create());
    ZVIRef<PersistentImageStageWriter> writer(PersistentImageStageWriter::create());
    if (writer->initialize(nullptr, ZVFileSpec(folder.c_str(), 1), opener.get()) != 0) {
        return 1;
    }
    const int width = columns * size;
    const int height = rows * size;
    // The whole mosaic at 1/16 for the overview (every 16th pixel).
    const int overviewWidth = (width + 15) / 16;
    // Rounded up so that a partial last group of 16 rows still has a pixel: a height of 1000 gives
    // 1015 / 16 = 63, and the sampling below does reach row 992 / 16 = 62.
    const int overviewHeight = (height + 15) / 16;
    std::vector<int32_t> overview(static_cast<size_t>(overviewWidth) * overviewHeight);
    std::ofstream list(folder + "/tiles.txt");
    std::ofstream tiffList(folder + "/tiffs.txt");
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            ZVTestImageEncoding e;
            e.width = size;
            e.height = size;
            e.levels = 4;
            e.subblockSize = 64;
            // The tile's running number is the seed, so each tile has a seed of its own: row 1,
            // column 2 of 4 columns gives 6.
            const std::vector<std::vector<int32_t>> planes =
                zvTestRandomImage(e, static_cast<uint32_t>(row * columns + col));
            char text[32];
            std::snprintf(text, sizeof text, "t%d_%d", row, col);
            const std::string name = text;
            const double left = col * size;
            // Row 0 is the northernmost and y grows upwards. With 2 rows of 512 the tops are 1024
            // and 512, and the mosaic's lower edge lies at 0.
            const double top = (rows - row) * size;
            if (!writeTessara(folder + "/" + name + ".tg3", planes, e, left + 0.5, top - 0.5,
                              1.0) ||
                !writeTiff(folder + "/" + name + ".tif", planes[0], size, size, left, top, 1.0)) {
                std::fprintf(stderr, "cannot write tile %s\n", name.c_str());
                return 1;
            }
            // Takes every 16th sample of the tile's first plane and places it by its position in
            // the mosaic: with tiles of 512, x = 32 in column 1 goes to overview column (512 + 32)
            // / 16 = 34.
            for (int y = 0; y < size; y += 16) {
                for (int x = 0; x < size; x += 16) {
                    const int ox = (col * size + x) / 16;
                    const int oy = (row * size + y) / 16;
                    overview[static_cast<size_t>(oy) * overviewWidth + ox] =
                        planes[0][static_cast<size_t>(y) * size + x];
                }
            }
            // This list holds bare file names, while the GeoTIFF list puts the folder in front of
            // each.
            list << name << ".tg3\n";
            tiffList << folder << "/" << name << ".tif\n";
            const std::string path = folder + "/" + name + ".tg3";
            // The tile is indexed only after writeTessara has returned, when its output stream has
            // been closed and the file is complete.
            if (writer->addImage(ZVFileSpec(path.c_str(), 1)) != 0) {
                std::fprintf(stderr, "cannot index %s\n", path.c_str());
                return 1;
            }
        }
    }
    // Written before setOverview is called, so this index has no overview; the same writer then
    // writes the second index with one.
    if (writer->write(ZVFileSpec((folder + "/tiles.index").c_str(), 1)) != 0) {
        return 1;
    }
    // The overview: pixel (i, j) covers mosaic pixels 16i .. 16i + 15.
    ZVTestImageEncoding oe;
    oe.width = overviewWidth;
    oe.height = overviewHeight;
    oe.levels = 2;
    // The first overview pixel is 16 units wide, so its centre lies 8 in from the left and top
    // edges: x = 8 and, for a mosaic 1024 high, y = 1016.
    if (!writeTessara(folder + "/overview.tg3", {overview}, oe, 8.0, height - 8.0, 16.0)) {
        return 1;
    }
    if (writer->setOverview(ZVFileSpec((folder + "/overview.tg3").c_str(), 1)) != 0 ||
        writer->write(ZVFileSpec((folder + "/overview.index").c_str(), 1)) != 0) {
        return 1;
    }
    std::printf("%d tiles of %d x %d, mosaic %d x %d\n", rows * columns, size, size, width, height);
    return 0;
}
