/*
 * Makes mosaic tiles of repeatable random samples, writes the same tile as a Tessara file or a
 * GeoTIFF, and has the GDAL tools build a mosaic to compare with. A tile's x and y are the centre
 * of its upper-left pixel, and the writers convert them to what their format expects. Float
 * members with holes have their own writer, and zvTestFloatMosaicValue computes the pixel expected
 * from a stack of them. Reported failures come back as false, an empty byte vector or an empty
 * raster.
 */
#include "common/ZVTestMosaicTiles.h"

#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/tessara/ZVTestTG3Compose.h"
#include "common/tessara/ZVTestTG3ImageEncoder.h"
#include "common/tessara/ZVTestTG3Writer.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <gdal.h>
#include <limits>
#include <random>

namespace Zenvarlabs {

namespace {

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Ten significant digits keep a northing such as 4500000 in plain form, where the six of a bare %g
// would give 4.5e+06.
std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

int run(const std::string& command) {
    std::string output;
    return zvTestRun(command, &output);
}

} // namespace

// The seed fixes the samples, though their exact values depend on the standard library's
// distribution. Samples run from 1 to 255, so 0 never comes from a tile and can mark uncovered
// pixels.
ZVTestMosaicTile zvTestMakeTile(int32_t width, int32_t height, uint16_t bands, double x, double y,
                                double resolution, uint32_t seed) {
    ZVTestMosaicTile tile;
    tile.width = width;
    tile.height = height;
    tile.bands = bands;
    tile.x = x;
    tile.y = y;
    tile.resolution = resolution;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> sample(1, 255);
    for (uint16_t band = 0; band < bands; ++band) {
        std::vector<int32_t> plane(static_cast<size_t>(width) * height);
        for (int32_t& value : plane) {
            value = sample(random);
        }
        tile.planes.push_back(std::move(plane));
    }
    return tile;
}

// Encodes the planes, takes the encoded file apart and puts its packets into a new file, which is
// where the position can be added. The result is empty when encoding or splitting fails.
static std::vector<uint8_t> tessaraBytes(const ZVTestMosaicTile& tile, bool withPosition) {
    ZVTestImageEncoding e;
    e.width = tile.width;
    e.height = tile.height;
    e.bands = tile.bands;
    e.levels = 2;
    const ZVTestEncodedImage encoded = zvTestEncodeTG3Image(e, tile.planes);
    ZVTestTG3ImagePackets packets;
    if (encoded.file.empty() || !zvTestSplitEncodedImage(encoded.file, &packets)) {
        return {};
    }
    ZVTestTG3Writer writer(std::array<uint8_t, 4>{3, 0, 26, 'u'});
    zvTestAddImagePackets(writer, 1, packets);
    if (withPosition) {
        ZVTestTG3Properties properties;
        // The second corner is the centre of the last pixel, hence the minus 1: x 100, width 4 and
        // resolution 10 give 130. Rows go down, so y falls.
        properties.corners = std::array<double, 6>{tile.x,
                                                   tile.y,
                                                   tile.x + (tile.width - 1) * tile.resolution,
                                                   tile.y - (tile.height - 1) * tile.resolution,
                                                   tile.resolution,
                                                   -tile.resolution};
        writer.properties(1, properties);
    }
    return writer.build();
}

std::vector<uint8_t> zvTestTessaraTileBytes(const ZVTestMosaicTile& tile) {
    return tessaraBytes(tile, true);
}

bool zvTestWriteTessaraTile(const ZVTestMosaicTile& tile, const std::string& path,
                            bool withWorldFile) {
    // The position goes either into the file or beside it, so a reader that finds one along with a
    // world file did not take it from the image file.
    const std::vector<uint8_t> bytes = tessaraBytes(tile, !withWorldFile);
    if (bytes.empty()) {
        return false;
    }
    writeBytes(path, bytes);
    if (withWorldFile) {
        // Named as the readers look for it: the extension's first and last
        // characters and "w" (".t3w" beside a ".tg3").
        std::string world = path.substr(0, path.rfind('.') + 2);
        world += path.back();
        world += 'w';
        std::ofstream out(world);
        // A world file also refers to the centre of the upper-left pixel, so x and y go in without
        // the half-pixel shift of the GeoTIFF.
        out << number(tile.resolution) << "\n0\n0\n"
            << number(-tile.resolution) << "\n"
            << number(tile.x) << "\n"
            << number(tile.y) << "\n";
    }
    return true;
}

bool zvTestWriteGeoTiffTile(const ZVTestMosaicTile& tile, const std::string& path) {
    if (tile.bands != 1 && tile.bands != 3) {
        return false;
    }
    const std::string pnm = path + (tile.bands == 1 ? ".pgm" : ".ppm");
    {
        // The block closes the stream, so that the file is complete before gdal_translate reads
        // it.
        std::ofstream out(pnm, std::ios::binary);
        out << (tile.bands == 1 ? "P5" : "P6") << "\n"
            << tile.width << " " << tile.height << "\n255\n";
        for (size_t i = 0; i < static_cast<size_t>(tile.width) * tile.height; ++i) {
            for (uint16_t band = 0; band < tile.bands; ++band) {
                out.put(static_cast<char>(tile.planes[band][i]));
            }
        }
    }
    // The -a_ullr option takes outer edges, half a pixel beyond the centres: x 100, width 4 and
    // resolution 10 give 95 and 135.
    const double half = tile.resolution / 2.0;
    const double left = tile.x - half;
    const double top = tile.y + half;
    const std::string command = "gdal_translate -q -of GTiff -a_ullr " + number(left) + " " +
                                number(top) + " " + number(left + tile.width * tile.resolution) +
                                " " + number(top - tile.height * tile.resolution) + " " +
                                zvTestQuote(pnm) + " " + zvTestQuote(path);
    const bool made = run(command) == 0;
    std::remove(pnm.c_str());
    return made;
}

bool zvTestWriteFloatMember(const ZVTestFloatMember& member, const std::string& path) {
    const std::string staged = path + ".staged.tif";
    if (!zvTestMakeRaster(staged, "GTiff", "Float32", member.width, member.height, 1,
                          [&](int, int x, int y) { return member.value(x, y); })) {
        return false;
    }
    // Members lie on one grid of 10-unit pixels with a common top edge, so column 24 starts at
    // 500240.
    const double left = 500000 + 10.0 * member.column;
    const std::string command =
        "gdal_translate -q -of HFA -a_srs EPSG:32618 -a_nodata " +
        (std::isnan(member.noData) ? std::string("nan") : number(member.noData)) + " -a_ullr " +
        number(left) + " 4500000 " + number(left + 10.0 * member.width) + " " +
        number(4500000 - 10.0 * member.height) + " " + zvTestQuote(staged) + " " +
        zvTestQuote(path);
    const bool made = run(command) == 0;
    std::remove(staged.c_str());
    return made;
}

// The second member starts overlap columns before the first one ends: width 32 and overlap 8 put
// them at columns 0 to 31 and 24 to 55. One has a number as its no-data value and the other NaN.
std::vector<ZVTestFloatMember> zvTestNumberAndNaNMembers(int width, int height, int overlap) {
    return {
        {0, width, height, -9999, 1000, [](int x, int y) { return (x * 3 + y) % 7 == 0; }},
        {width - overlap, width, height, std::numeric_limits<double>::quiet_NaN(), 2000,
         [](int x, int y) { return (x + 2 * y) % 5 == 0 || (x / 4 + y / 4) % 3 == 0; }},
    };
}

double zvTestFloatMosaicValue(const std::vector<ZVTestFloatMember>& members, int col, int row,
                              double fill) {
    // Goes from the last member to the first, so later ones lie on top and a hole lets the one
    // below show. With the two members above at width 32 and overlap 8, column 24 of row 0 is a
    // hole in the second and comes from the first; in row 5 it is a hole in both and gives fill.
    for (auto member = members.rbegin(); member != members.rend(); ++member) {
        const int x = col - member->column;
        if (x >= 0 && x < member->width && row >= 0 && row < member->height &&
            !member->hole(x, row)) {
            return member->value(x, row);
        }
    }
    return fill;
}

bool zvTestGdalMosaic(const std::vector<std::string>& tiffs, const std::string& output,
                      int reduction) {
    const std::string vrt = output + ".vrt";
    std::string command = "gdalbuildvrt -q -resolution highest " + zvTestQuote(vrt);
    for (const std::string& tiff : tiffs) {
        command += ' ';
        command += zvTestQuote(tiff);
    }
    if (run(command) != 0) {
        return false;
    }
    std::string translate = "gdal_translate -q -of GTiff";
    if (reduction > 1) {
        GDALAllRegister();
        GDALDatasetH dataset = GDALOpen(vrt.c_str(), GA_ReadOnly);
        if (dataset == nullptr) {
            return false;
        }
        // Rounds up so that a partial last pixel counts: 101 columns at reduction 4 give 26.
        const int width = (GDALGetRasterXSize(dataset) + reduction - 1) / reduction;
        const int height = (GDALGetRasterYSize(dataset) + reduction - 1) / reduction;
        GDALClose(dataset);
        translate += " -r nearest -outsize " + std::to_string(width) + " " + std::to_string(height);
    }
    return run(translate + " " + zvTestQuote(vrt) + " " + zvTestQuote(output)) == 0;
}

// Has GDAL convert the bands to int32, whatever type the file has. A file that fails to open or a
// band that fails to read gives an empty raster, not a partial one.
ZVTestRaster zvTestReadRaster(const std::string& path) {
    ZVTestRaster raster;
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset == nullptr) {
        return raster;
    }
    raster.width = GDALGetRasterXSize(dataset);
    raster.height = GDALGetRasterYSize(dataset);
    for (int band = 1; band <= GDALGetRasterCount(dataset); ++band) {
        std::vector<int32_t> plane(static_cast<size_t>(raster.width) * raster.height);
        if (GDALRasterIO(GDALGetRasterBand(dataset, band), GF_Read, 0, 0, raster.width,
                         raster.height, plane.data(), raster.width, raster.height, GDT_Int32, 0,
                         0) != CE_None) {
            raster = ZVTestRaster();
            break;
        }
        raster.planes.push_back(std::move(plane));
    }
    GDALClose(dataset);
    return raster;
}

} // namespace Zenvarlabs
