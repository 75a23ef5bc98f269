// tessaradecode on list files and image indexes: tiles with offsets, crops,
// gaps, overlaps and two resolutions, as Tessara files from the test encoder
// and as GeoTIFF files, and a tile in each input format that carries
// georeferencing, decoded and compared pixel by pixel with the GDAL mosaic
// (gdalbuildvrt + gdal_translate) of the same tiles.
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestMosaicTiles.h"
#include "common/ZVTestPixels.h"
#include "common/ZVTestProcess.h"
#include "common/ZVTestShell.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIRef.h"
#include "mosaics/PersistentImageStageWriter.h"
#include "zv_app_tessara_sdkApps/TessaraDecodeRun.h"
#include "zv_app_tessara_sdkApps/TessaraPrograms.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#ifdef ZV_TESSARADECODE_PATH

using namespace Zenvarlabs;

namespace {

// One line of the list: a tile, the numbers after it, and how GDAL gets the
// same pixels (the tile's placement after the offset, its window after the
// crop).
struct ListedTile {
    ZVTestMosaicTile tile;
    std::string numbers;
    int dx = 0;
    int dy = 0;
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

// The coarse tile (resolution 2) covers columns 80 to 119 and rows 0 to 29 of
// every mosaic here. The Tessara reader brings a coarser tile to the finer
// grid by its own wavelet synthesis without detail: its samples land on the
// even columns and rows, the others are interpolated, while GDAL repeats
// them (nearest). There only the even positions are compared.
void expectSameMosaic(const ZVTestRaster& actual, const ZVTestRaster& expected,
                      bool coarseInterpolated) {
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    ASSERT_EQ(actual.planes.size(), expected.planes.size());
    int differences = 0;
    for (size_t band = 0; band < expected.planes.size(); ++band) {
        for (int row = 0; row < expected.height; ++row) {
            for (int col = 0; col < expected.width; ++col) {
                const bool coarse = col >= 80 && row < 30;
                if (coarseInterpolated && coarse && (col % 2 != 0 || row % 2 != 0)) {
                    continue;
                }
                const size_t at = static_cast<size_t>(row) * expected.width + col;
                if (actual.planes[band][at] != expected.planes[band][at] && ++differences <= 5) {
                    ADD_FAILURE() << "band " << band << " column " << col << " row " << row << ": "
                                  << actual.planes[band][at] << " instead of "
                                  << expected.planes[band][at];
                }
            }
        }
    }
    EXPECT_EQ(differences, 0);
}

class TessaraDecodeMosaicTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"gdal_translate", "gdalbuildvrt"}) {
            if (!zvTestHasProgram(program)) {
                GTEST_SKIP() << program << " is missing (scripts/setup.sh installs it)";
            }
        }
        // Overlapping tiles, a coarser tile, a gap, a shifted and a cropped one.
        tiles_ = {
            {zvTestMakeTile(40, 30, 1, 0.5, 59.5, 1, 1), ""},
            {zvTestMakeTile(40, 30, 1, 30.5, 49.5, 1, 2), ""},
            {zvTestMakeTile(20, 15, 1, 81, 59, 2, 3), ""},
            {zvTestMakeTile(40, 20, 1, 0.5, 19.5, 1, 4), "5 -3", 5, -3},
            {zvTestMakeTile(30, 30, 1, 90.5, 29.5, 1, 5), "2 3 4 5", 0, 0, 2, 3, 4, 5},
        };
    }

    // The GDAL twin of a listed tile: offset applied to its placement, crop
    // to its pixels.
    std::string gdalTwin(const ListedTile& listed, size_t index) {
        ZVTestMosaicTile tile = listed.tile;
        tile.x += listed.dx * tile.resolution;
        tile.y -= listed.dy * tile.resolution;
        const std::string whole = folder_.file("twin" + std::to_string(index) + ".tif");
        EXPECT_TRUE(zvTestWriteGeoTiffTile(tile, whole));
        if (listed.top + listed.left + listed.bottom + listed.right == 0) {
            return whole;
        }
        const std::string cropped = folder_.file("twin" + std::to_string(index) + "c.tif");
        std::string output;
        const int width = tile.width - listed.left - listed.right;
        const int height = tile.height - listed.top - listed.bottom;
        EXPECT_EQ(zvTestRun("gdal_translate -q -srcwin " + std::to_string(listed.left) + " " +
                                std::to_string(listed.top) + " " + std::to_string(width) + " " +
                                std::to_string(height) + " " + zvTestQuote(whole) + " " +
                                zvTestQuote(cropped),
                            &output),
                  0)
            << output;
        return cropped;
    }

    std::string writeList(bool tessara) {
        std::string text = "# tiles of the test\r\n\r\n";
        for (size_t i = 0; i < tiles_.size(); ++i) {
            const std::string name = "tile" + std::to_string(i) + (tessara ? ".tg3" : ".tif");
            if (tessara) {
                EXPECT_TRUE(zvTestWriteTessaraTile(tiles_[i].tile, folder_.file(name)));
            } else {
                EXPECT_TRUE(zvTestWriteGeoTiffTile(tiles_[i].tile, folder_.file(name)));
            }
            text += "  " + name + " " + tiles_[i].numbers + "\r\n";
        }
        const std::string list = folder_.file(tessara ? "tessara.txt" : "tiff.txt");
        ZVTestTempFolder::writeFile(list, text);
        return list;
    }

    std::string gdalMosaic(size_t count, bool useListNumbers) {
        std::vector<std::string> twins;
        for (size_t i = 0; i < count; ++i) {
            ListedTile listed = tiles_[i];
            if (!useListNumbers) {
                listed = ListedTile{listed.tile, ""};
            }
            twins.push_back(gdalTwin(listed, i));
        }
        const std::string out = folder_.file("gdal.tif");
        EXPECT_TRUE(zvTestGdalMosaic(twins, out));
        return out;
    }

    ZVTestTempFolder folder_;
    std::vector<ListedTile> tiles_;
};

TEST_F(TessaraDecodeMosaicTest, ListsDecodeLikeTheGdalMosaicOfTheSameTiles) {
    const ZVTestRaster expected = zvTestReadRaster(gdalMosaic(tiles_.size(), true));
    ASSERT_GT(expected.width, 0);
    for (bool tessara : {true, false}) {
        SCOPED_TRACE(tessara ? "Tessara tiles" : "TIFF tiles");
        const std::string list = writeList(tessara);
        const std::string out = folder_.file(tessara ? "list-tg3.tif" : "list-tif.tif");
        const ZVTestProcessResult result = runTessaraDecode({"-i", list, "-o", out, "-quiet"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        expectSameMosaic(zvTestReadRaster(out), expected, tessara);
    }
}

TEST_F(TessaraDecodeMosaicTest, ListsDecodeAtReducedScales) {
    const std::string list = writeList(true);
    const std::string full = folder_.file("full.tif");
    ASSERT_EQ(runTessaraDecode({"-i", list, "-o", full, "-quiet"}).exitCode, 0);
    const ZVTestRaster whole = zvTestReadRaster(full);
    // Down to the list's smallest magnification (about 1024 pixels).
    for (int scale : {1, 2, 3}) {
        SCOPED_TRACE(scale);
        const std::string out = folder_.file("scaled" + std::to_string(scale) + ".tif");
        const ZVTestProcessResult result =
            runTessaraDecode({"-i", list, "-o", out, "-s", std::to_string(scale), "-quiet"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const ZVTestRaster raster = zvTestReadRaster(out);
        EXPECT_EQ(raster.width, (whole.width + (1 << scale) - 1) >> scale);
        EXPECT_EQ(raster.height, (whole.height + (1 << scale) - 1) >> scale);
    }
}

TEST_F(TessaraDecodeMosaicTest, MosaicOptionOpensAnyFileAsAList) {
    const std::string list = writeList(true);
    const std::string other = folder_.file("tiles.lst");
    ZVTestTempFolder::writeFile(other, ZVTestTempFolder::readFile(list));
    const std::string a = folder_.file("a.tif");
    const std::string b = folder_.file("b.tif");
    ASSERT_EQ(runTessaraDecode({"-i", list, "-o", a, "-quiet"}).exitCode, 0);
    const ZVTestProcessResult result =
        runTessaraDecode({"-i", other, "-if", "tg3", "-mosaic", "-o", b, "-quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(zvTestReadRaster(b), zvTestReadRaster(a));
}

TEST_F(TessaraDecodeMosaicTest, RefusedListEntryNamesItsLine) {
    writeList(true);
    const std::string list = folder_.file("bad.txt");
    ZVTestTempFolder::writeFile(list, "tile0.tg3\n/vsicurl/http://example.com/x.tg3\n");
    const ZVTestProcessResult result =
        runTessaraDecode({"-i", list, "-o", folder_.file("bad.tif"), "-quiet"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("line 2"), std::string::npos) << result.err;
    EXPECT_FALSE(ZVFileSpec(folder_.file("bad.tif").c_str(), 1).exists());
}

// A list whose member the mosaic cannot place (another UTM zone, degrees, a
// rotated grid, no georeferencing) fails with the member's name before any
// output exists.
TEST_F(TessaraDecodeMosaicTest, ListsOfMembersTheMosaicCannotPlaceWriteNothing) {
    const auto tile = [&](const std::string& name, const std::string& georeferencing) {
        zvTestCreateGeoTiffTile(folder_.file(name), georeferencing);
    };
    tile("west.tif", "-a_srs EPSG:32618 -a_ullr 500000 4500200 500200 4500000");
    tile("east.tif", "-a_srs EPSG:32618 -a_ullr 500200 4500200 500400 4500000");
    tile("plain.tif", "");
    for (const char* srs : {"EPSG:32617", "EPSG:4326"}) {
        zvTestShellChecked("gdalwarp -q -t_srs " + std::string(srs) + " " +
                           zvTestQuote(folder_.file("east.tif")) + " " +
                           zvTestQuote(folder_.file(std::string(srs).substr(5) + ".tif")));
    }
    zvTestWriteRotatedGeoTiff(folder_.file("east.tif"), folder_.file("rotated.tif"));
    const std::string list = folder_.file("members.txt");
    const std::string out = folder_.file("members.tif");
    for (const char* member : {"32617.tif", "4326.tif", "rotated.tif", "plain.tif"}) {
        SCOPED_TRACE(member);
        ZVTestTempFolder::writeFile(list, "west.tif\n" + std::string(member) + "\n");
        const ZVTestProcessResult result = runTessaraDecodeQuietly({"-i", list, "-o", out});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("list member " + folder_.file(member)), std::string::npos)
            << result.err;
        EXPECT_FALSE(ZVFileSpec(out.c_str(), 1).exists());
    }
    ZVTestTempFolder::writeFile(list, "west.tif\neast.tif\n");
    EXPECT_EQ(runTessaraDecodeQuietly({"-i", list, "-o", out}).exitCode, 0);
}

// Members that state no system are placed on the grid of the first that
// states one, whichever comes first in the list: the mosaic is written in
// that system, the same file in either order.
TEST_F(TessaraDecodeMosaicTest, ListIsWrittenInTheSystemItsMembersArePlacedIn) {
    zvTestCreateGeoTiffTile(folder_.file("nosrs.tif"), "-a_ullr 500000 4500200 500200 4500000");
    zvTestCreateGeoTiffTile(folder_.file("west.tif"),
                            "-a_srs EPSG:32618 -a_ullr 500200 4500200 500400 4500000");
    zvTestCreateGeoTiffTile(folder_.file("east.tif"),
                            "-a_srs EPSG:32618 -a_ullr 500400 4500200 500600 4500000");
    std::vector<std::string> outputs;
    for (const char* lines :
         {"nosrs.tif\nwest.tif\neast.tif\n", "west.tif\nnosrs.tif\neast.tif\n"}) {
        SCOPED_TRACE(lines);
        const std::string list = folder_.file("list" + std::to_string(outputs.size()) + ".txt");
        outputs.push_back(folder_.file("list" + std::to_string(outputs.size()) + ".tif"));
        ZVTestTempFolder::writeFile(list, lines);
        const ZVTestProcessResult result =
            runTessaraDecodeQuietly({"-i", list, "-o", outputs.back()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        std::string srs;
        ASSERT_EQ(zvTestRun("gdalsrsinfo -o epsg " + zvTestQuote(outputs.back()), &srs), 0) << srs;
        EXPECT_NE(srs.find("EPSG:32618"), std::string::npos) << srs;
    }
    EXPECT_TRUE(ZVTestTempFolder::readFile(outputs[0]) == ZVTestTempFolder::readFile(outputs[1]))
        << "the two orders write different files";
}

TEST_F(TessaraDecodeMosaicTest, IndexesDecodeLikeTheGdalMosaicOfTheSameTiles) {
    // An index holds whole tiles: the ones without offset or crop.
    const size_t count = 3;
    ZVIRef<PersistentImageStageManager::SimpleFileOpener> opener(
        PersistentImageStageManager::SimpleFileOpener::create());
    ZVIRef<PersistentImageStageWriter> writer(PersistentImageStageWriter::create());
    ASSERT_EQ(writer->initialize(nullptr, ZVFileSpec(folder_.path().c_str(), 1), opener.get()), 0);
    for (size_t i = 0; i < count; ++i) {
        const std::string name = folder_.file("tile" + std::to_string(i) + ".tg3");
        ASSERT_TRUE(zvTestWriteTessaraTile(tiles_[i].tile, name));
        ASSERT_EQ(writer->addImage(ZVFileSpec(name.c_str(), 1)), 0);
    }
    const std::string index = folder_.file("tiles.index");
    ASSERT_EQ(writer->write(ZVFileSpec(index.c_str(), 1)), 0);
    const ZVTestRaster expected = zvTestReadRaster(gdalMosaic(count, false));
    const std::string out = folder_.file("index.tif");
    const ZVTestProcessResult result = runTessaraDecode({"-i", index, "-o", out, "-quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    expectSameMosaic(zvTestReadRaster(out), expected, true);
    // An index goes down to where its larger side is about 64 pixels.
    for (int scale : {1}) {
        const std::string scaled = folder_.file("index" + std::to_string(scale) + ".tif");
        const ZVTestProcessResult reduced =
            runTessaraDecode({"-i", index, "-o", scaled, "-s", std::to_string(scale), "-quiet"});
        ASSERT_EQ(reduced.exitCode, 0) << reduced.err;
        EXPECT_EQ(zvTestReadRaster(scaled).width, (expected.width + (1 << scale) - 1) >> scale);
    }
}

// Float members declaring no-data -9999, as Imagine and as GeoTIFF files:
// the list decodes as gdalbuildvrt -srcnodata -9999 mosaics them. A later
// member's data, real zeros too, shows over an earlier member's no-data and
// data; where every member holds no-data (row 0, columns 4 and 5; row 3,
// columns 8 to 11; row 4, column 15) and where no member lies (columns 12
// and 13) the mosaic holds -9999 and declares it.
TEST_F(TessaraDecodeMosaicTest, FloatMembersWithNoDataDecodeLikeGdalbuildvrt) {
    const double noData = -9999;
    struct Member {
        int column;
        int width;
        std::function<double(int, int, int)> value;
    };
    const std::vector<Member> members = {
        {0, 8,
         [&](int, int x, int y) {
             return y == 0 ? noData : y == 1 && x < 3 ? 0.0 : 10.0 + x + 8 * y;
         }},
        {4, 8,
         [&](int, int x, int y) {
             if (y == 0 && x < 2) {
                 return noData;
             }
             if (y == 3 && x >= 4) {
                 return noData;
             }
             return y == 2 && x >= 2 ? 0.0 : 100.0 + x + 8 * y;
         }},
        {14, 4, [&](int, int x, int y) { return x == 1 && y == 4 ? noData : 200.0 + x + y; }},
    };
    for (const char* format : {"HFA", "GTiff"}) {
        SCOPED_TRACE(format);
        const std::string extension = std::string(format) == "HFA" ? ".img" : ".tif";
        std::string list;
        std::string gdalList;
        for (size_t i = 0; i < members.size(); ++i) {
            const Member& member = members[i];
            const std::string staged = folder_.file("staged" + std::to_string(i) + ".tif");
            ASSERT_TRUE(zvTestMakeRaster(staged, "GTiff", "Float32", member.width, 6, 1,
                                         member.value, noData));
            const std::string name = std::string(format) + std::to_string(i) + extension;
            const double left = 500000 + 10.0 * member.column;
            std::string output;
            ASSERT_EQ(zvTestRun("gdal_translate -q -of " + std::string(format) +
                                    " -a_nodata -9999" + " -a_ullr " + std::to_string(left) +
                                    " 4000000 " + std::to_string(left + 10.0 * member.width) +
                                    " 3999940 " + zvTestQuote(staged) + " " +
                                    zvTestQuote(folder_.file(name)),
                                &output),
                      0)
                << output;
            list += name + "\n";
            gdalList += ' ';
            gdalList += zvTestQuote(folder_.file(name));
        }
        const std::string vrt = folder_.file(std::string(format) + ".vrt");
        std::string output;
        ASSERT_EQ(
            zvTestRun("gdalbuildvrt -q -srcnodata -9999 " + zvTestQuote(vrt) + gdalList, &output),
            0)
            << output;
        const std::string listFile = folder_.file(std::string(format) + ".txt");
        ZVTestTempFolder::writeFile(listFile, list);
        const std::string out = folder_.file(std::string(format) + "-mosaic.tif");
        const ZVTestProcessResult result = runTessaraDecode({"-i", listFile, "-o", out, "-quiet"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const ZVTestRaster expected = zvTestReadRaster(vrt);
        ASSERT_EQ(expected.width, 18);
        ASSERT_EQ(expected.planes[0][0 * 18 + 4], -9999) << "gdalbuildvrt's own void";
        expectSameMosaic(zvTestReadRaster(out), expected, false);
        double declared = 0;
        ASSERT_TRUE(zvTestGdalNoDataValue(out, 1, &declared));
        EXPECT_EQ(declared, noData);
    }
}

// Two float Imagine members side by side, overlapping by ten columns: the
// first declares -9999, the second NaN, as gdal_translate -a_nodata nan
// writes it. Wherever a member holds no data, whichever value it
// declares, what lies below shows, and where no member holds data the
// mosaic holds its own no-data value, the first member's, as gdalbuildvrt
// and gdal_translate make it: no NaN under -9999, no -9999 under NaN.
class TessaraDecodeNaNMemberTest : public TessaraDecodeMosaicTest {
protected:
    void SetUp() override {
        TessaraDecodeMosaicTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        members_ = zvTestNumberAndNaNMembers(40, 30, 10);
        for (size_t i = 0; i < members_.size(); ++i) {
            ASSERT_TRUE(zvTestWriteFloatMember(members_[i], file(i)));
        }
    }

    std::string file(size_t member) const {
        return folder_.file("member" + std::to_string(member) + ".img");
    }

    // The list of the members in the order given, and gdalbuildvrt's
    // mosaic of them (name.vrt).
    std::string list(const std::vector<size_t>& order, const std::string& name) {
        std::string lines;
        std::string gdal = "gdalbuildvrt -q " + zvTestQuote(folder_.file(name + ".vrt"));
        for (size_t member : order) {
            lines += "member" + std::to_string(member) + ".img\n";
            gdal += " " + zvTestQuote(file(member));
        }
        ZVTestTempFolder::writeFile(folder_.file(name + ".txt"), lines);
        zvTestShellChecked(gdal);
        return folder_.file(name + ".txt");
    }

    // GDAL's mosaic of width x height, reduced by the factor (nearest).
    std::vector<double> gdalMosaic(const std::string& name, int reduction, int width, int height) {
        std::vector<double> values;
        EXPECT_TRUE(zvTestGdalReadBand(folder_.file(name + ".vrt"), 1, width / reduction,
                                       height / reduction, &values));
        return values;
    }

    // The output's band 1 against the expected values of its scene, a
    // window of `columns` x `rows` at (left, top) of `expected`, which has
    // `stride` columns; the output declares `noData`.
    static void expectDecoded(const std::string& out, const std::vector<double>& expected,
                              int stride, int left, int top, int columns, int rows, double noData) {
        std::vector<double> values;
        ASSERT_TRUE(zvTestGdalReadBand(out, 1, columns, rows, &values));
        int differences = 0;
        for (int row = 0; row < rows; ++row) {
            for (int col = 0; col < columns; ++col) {
                const double want = expected[static_cast<size_t>(top + row) * stride + left + col];
                const double got = values[static_cast<size_t>(row) * columns + col];
                if (!zvTestSameValue(got, want) && ++differences <= 5) {
                    ADD_FAILURE() << "column " << col << " row " << row << ": " << got
                                  << " instead of " << want;
                }
            }
        }
        EXPECT_EQ(differences, 0);
        double declared = 0;
        ASSERT_TRUE(zvTestGdalNoDataValue(out, 1, &declared));
        EXPECT_TRUE(zvTestSameValue(declared, noData)) << declared;
    }

    std::vector<ZVTestFloatMember> members_;
};

TEST_F(TessaraDecodeNaNMemberTest, HolesHoldTheMosaicsNoDataLikeGdalbuildvrt) {
    const int width = 70;
    const int height = 30;
    for (const std::vector<size_t>& order :
         {std::vector<size_t>{0, 1}, std::vector<size_t>{1, 0}}) {
        const std::string name = "list" + std::to_string(order[0]);
        SCOPED_TRACE(name);
        const std::string listFile = list(order, name);
        std::vector<ZVTestFloatMember> stacked;
        for (size_t member : order) {
            stacked.push_back(members_[member]);
        }
        const double noData = stacked[0].noData;
        // The model agrees with GDAL's mosaic of the same files.
        std::vector<double> expected;
        for (int row = 0; row < height; ++row) {
            for (int col = 0; col < width; ++col) {
                expected.push_back(zvTestFloatMosaicValue(stacked, col, row, noData));
            }
        }
        const std::vector<double> gdal = gdalMosaic(name, 1, width, height);
        ASSERT_EQ(gdal.size(), expected.size());
        for (size_t i = 0; i < gdal.size(); ++i) {
            ASSERT_TRUE(zvTestSameValue(gdal[i], expected[i]))
                << i << ": " << gdal[i] << " " << expected[i];
        }

        // The whole mosaic, at one and at four threads.
        std::vector<std::string> wholes;
        for (const char* threads : {"1", "4"}) {
            wholes.push_back(folder_.file(name + "-j" + threads + ".tif"));
            const ZVTestProcessResult result =
                runTessaraDecode({"-i", listFile, "-o", wholes.back(), "-j", threads, "-quiet"});
            ASSERT_EQ(result.exitCode, 0) << result.err;
            expectDecoded(wholes.back(), expected, width, 0, 0, width, height, noData);
        }
        EXPECT_TRUE(ZVTestTempFolder::readFile(wholes[0]) == ZVTestTempFolder::readFile(wholes[1]));

        // A window across both members.
        const std::string window = folder_.file(name + "-window.tif");
        ZVTestProcessResult result = runTessaraDecode(
            {"-i", listFile, "-o", window, "-ulxy", "25", "3", "-wh", "30", "20", "-quiet"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        expectDecoded(window, expected, width, 25, 3, 30, 20, noData);

        // Half the size: GDAL's nearest pixels of the same mosaic.
        const std::string half = folder_.file(name + "-half.tif");
        result = runTessaraDecode({"-i", listFile, "-o", half, "-s", "1", "-quiet"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        expectDecoded(half, gdalMosaic(name, 2, width, height), width / 2, 0, 0, width / 2,
                      height / 2, noData);
    }
}

// A tile in an input format that carries georeferencing, as gdal_translate
// writes it: with the georeferencing in the file, or in a world file that
// GDAL names ".wld" and that is renamed to what the readers look for. Without
// options, a Tessara file of the same pixels from the test encoder, with the
// world file GDAL writes.
struct GeoreferencedFormat {
    const char* extension;
    const char* options;
    const char* worldFile;
};

const GeoreferencedFormat kGeoreferencedFormats[] = {
    {"tif", "-of GTiff", ""},
    {"jp2", "-of JP2OpenJPEG -co QUALITY=100 -co REVERSIBLE=YES", ""},
    {"png", "-of PNG -co WORLDFILE=YES", "pgw"},
    {"jpg", "-of JPEG -co QUALITY=100 -co WORLDFILE=YES", "jgw"},
    {"bmp", "-of BMP -co WORLDFILE=YES", "bpw"},
    {"bil", "-of EHdr", ""},
    {"img", "-of HFA", ""},
    {"pix", "-of PCIDSK", ""},
    {"tg3", "", "t3w"},
};

// A pixel size that is no round number (300.0379... by -299.9669... m) is
// not given to the last bit by the decimal text of a world file, a GML
// coverage or a header, and here that text rounds it up on both axes. Over
// a GeoTIFF half of the grid, a tile (96 x 128 from column 32, row 64) and
// one at twice the pixel size (64 x 64 from column 16, row 192, beside
// holes) cover their own pixels and no more, in every format (the coarse
// one made by GDAL only: the Tessara reader interpolates a coarser tile).
// The picture is one band of the sample in 16 x 16 blocks of one value,
// which JPEG at quality 100 keeps exactly, also at half the size.
TEST_F(TessaraDecodeMosaicTest, ListedTilesOfEveryFormatCoverTheirOwnPixels) {
    const std::string translate = "gdal_translate -q --config GDAL_PAM_ENABLED NO ";
    const std::string sample = std::string(ZV_TEST_DATA_DIR) + "/samples/rgb-256.tif";
    const std::string blocks = folder_.file("blocks.tif");
    const std::string grid = folder_.file("grid.tif");
    const std::string window = "-srcwin 32 64 96 128 ";
    const std::string coarseWindow = "-srcwin 16 192 64 64 -outsize 32 32 -r nearest ";
    ASSERT_NO_FATAL_FAILURE(zvTestShellChecked(translate +
                                               "-b 1 -a_nodata none -outsize 16 16 -r average " +
                                               zvTestQuote(sample) + " " + zvTestQuote(blocks)));
    ASSERT_NO_FATAL_FAILURE(zvTestShellChecked(
        translate + "-outsize 256 256 -r nearest -a_srs EPSG:32618 -a_ullr 101985 2826915 " +
        "178794.70922882427 2750123.456789123 " + zvTestQuote(blocks) + " " + zvTestQuote(grid)));
    // Writes the window of the grid as `name` with the options; a world file
    // GDAL writes gets the extension the readers look for.
    const auto write = [&](const std::string& options, const std::string& name,
                           const char* worldFile) {
        zvTestShellChecked(translate + options + " " + zvTestQuote(grid) + " " +
                           zvTestQuote(folder_.file(name)));
        if (worldFile[0] != '\0') {
            const std::string stem = name.substr(0, name.rfind('.') + 1);
            std::filesystem::rename(folder_.file(stem + "wld"), folder_.file(stem + worldFile));
        }
    };
    ASSERT_NO_FATAL_FAILURE(write("-srcwin 128 0 128 256", "right.tif", ""));
    ASSERT_NO_FATAL_FAILURE(write(window, "twin.tif", ""));
    ASSERT_NO_FATAL_FAILURE(write(coarseWindow, "coarse-twin.tif", ""));
    const std::string right = folder_.file("right.tif");
    const std::string twin = folder_.file("twin.tif");
    ASSERT_TRUE(zvTestGdalMosaic({right, twin}, folder_.file("gdal.tif")));
    ASSERT_TRUE(zvTestGdalMosaic({right, twin, folder_.file("coarse-twin.tif")},
                                 folder_.file("gdal-coarse.tif")));
    const ZVTestRaster expected = zvTestReadRaster(folder_.file("gdal.tif"));
    const ZVTestRaster expectedWithCoarse = zvTestReadRaster(folder_.file("gdal-coarse.tif"));
    ASSERT_EQ(expected.width, 224);
    ASSERT_EQ(expectedWithCoarse.width, 240);

    for (const GeoreferencedFormat& format : kGeoreferencedFormats) {
        SCOPED_TRACE(format.extension);
        const std::string name = std::string("tile.") + format.extension;
        std::string lines = "right.tif\n" + name + "\n";
        if (format.options[0] != '\0') {
            ASSERT_NO_FATAL_FAILURE(write(window + format.options, name, format.worldFile));
            const std::string coarse = std::string("coarse.") + format.extension;
            ASSERT_NO_FATAL_FAILURE(write(coarseWindow + format.options, coarse, format.worldFile));
            lines += coarse + "\n";
        } else {
            const ZVTestRaster pixels = zvTestReadRaster(twin);
            ZVTestMosaicTile encoded{pixels.width, pixels.height, 1, 0.0, 0.0, 1.0, pixels.planes};
            ASSERT_TRUE(zvTestWriteTessaraTile(encoded, folder_.file(name), true));
            ASSERT_NO_FATAL_FAILURE(
                write(window + "-of PNG -co WORLDFILE=YES", "tile.png", format.worldFile));
        }
        const std::string list = folder_.file(std::string("list-") + format.extension + ".txt");
        ZVTestTempFolder::writeFile(list, lines);
        const std::string out = list + ".tif";
        const ZVTestProcessResult result = runTessaraDecode({"-i", list, "-o", out, "-quiet"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        expectSameMosaic(zvTestReadRaster(out),
                         format.options[0] != '\0' ? expectedWithCoarse : expected, false);
    }
}

// An index holds Tessara tiles placed by their image properties: the second
// tile's pixel size is the grid's as a world file's ten decimals give it,
// a hair larger, and the tile covers its own 96 x 128 pixels over the first.
TEST_F(TessaraDecodeMosaicTest, IndexedTilesCoverTheirOwnPixels) {
    const double size = 300.037926675094809;
    const double x = 101985.0 + size / 2;
    const double y = 2826915.0 - size / 2;
    const ZVTestMosaicTile first = zvTestMakeTile(128, 256, 1, x + 128 * size, y, size, 7);
    ZVTestMosaicTile second = zvTestMakeTile(96, 128, 1, x + 32 * size, y - 64 * size, size, 8);
    const std::vector<std::string> twins = {folder_.file("twin0.tif"), folder_.file("twin1.tif")};
    ASSERT_TRUE(zvTestWriteGeoTiffTile(first, twins[0]));
    ASSERT_TRUE(zvTestWriteGeoTiffTile(second, twins[1]));
    const std::string gdal = folder_.file("gdal.tif");
    ASSERT_TRUE(zvTestGdalMosaic(twins, gdal));
    const ZVTestRaster expected = zvTestReadRaster(gdal);
    ASSERT_EQ(expected.width, 224);

    second.resolution = 300.0379266751;
    ZVIRef<PersistentImageStageManager::SimpleFileOpener> opener(
        PersistentImageStageManager::SimpleFileOpener::create());
    ZVIRef<PersistentImageStageWriter> writer(PersistentImageStageWriter::create());
    ASSERT_EQ(writer->initialize(nullptr, ZVFileSpec(folder_.path().c_str(), 1), opener.get()), 0);
    for (const auto& [tile, name] :
         {std::pair{first, "tile0.tg3"}, std::pair{second, "tile1.tg3"}}) {
        const std::string path = folder_.file(name);
        ASSERT_TRUE(zvTestWriteTessaraTile(tile, path));
        ASSERT_EQ(writer->addImage(ZVFileSpec(path.c_str(), 1)), 0);
    }
    const std::string index = folder_.file("tiles.index");
    ASSERT_EQ(writer->write(ZVFileSpec(index.c_str(), 1)), 0);
    const std::string out = folder_.file("index.tif");
    const ZVTestProcessResult result = runTessaraDecode({"-i", index, "-o", out, "-quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    expectSameMosaic(zvTestReadRaster(out), expected, false);
}

} // namespace

#endif
