// tessaradecode never writes over the files read with its input: an output,
// world file (asked for, or one a BBB output may need), BBB header or log
// that the run would write under the name of one of the input's side files
// (however spelt; a vector input's companions among them) or of an image a
// mosaic input names is refused before anything is written, and the files stay as they were, byte
// for byte and untouched.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/ZVTestMosaicTiles.h"
#include "common/ZVTestProcess.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIRef.h"
#include "mosaics/PersistentImageStageWriter.h"
#include "zv_app_tessara_sdkApps/TessaraDecodeRun.h"
#include "zv_app_tessara_sdkApps/TessaraPrograms.h"

#ifdef ZV_TESSARADECODE_PATH

using namespace Zenvarlabs;

namespace {

const std::string kSample = std::string(ZV_TEST_DATA_DIR) + "/samples/rgb-256.tif";

// A file's bytes and when and as which inode it was last written: a file
// written again with the same bytes still differs.
struct FileState {
    std::string bytes;
    long long modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    ino_t inode = 0;
    bool operator==(const FileState&) const = default;
};

std::map<std::string, FileState> folderState(const ZVTestTempFolder& folder) {
    std::map<std::string, FileState> states;
    for (const std::string& name : folder.names()) {
        struct stat info {};
        if (::stat(folder.file(name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        states[name] = {ZVTestTempFolder::readFile(folder.file(name)), info.st_mtim.tv_sec,
                        info.st_mtim.tv_nsec, info.st_ino};
    }
    return states;
}

void gdal(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/gdal_translate");
    ZVTestProcessResult made = ZVTestProcess::run(arguments);
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

void rename(const std::string& from, const std::string& to) {
    ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from;
}

// p.jpg with its world file p.jgw (and GDAL's p.jpg.aux.xml).
void makeJpegWithWorldFile(const ZVTestTempFolder& folder) {
    gdal({"-q", "-of", "JPEG", "-co", "WORLDFILE=YES", kSample, folder.file("p.jpg")});
    rename(folder.file("p.wld"), folder.file("p.jgw"));
}

// q.tif with its world file q.tfw.
void makeTiffWithWorldFile(const ZVTestTempFolder& folder) {
    gdal({"-q", "-of", "GTiff", "-co", "TFW=YES", kSample, folder.file("q.tif")});
}

// a.bbb with its header a.hdr (GDAL's ESRI layout, which the BBB reader
// reads but for the pixel type line).
void makeBbbWithHeader(const ZVTestTempFolder& folder) {
    gdal({"-q", "-of", "EHdr", kSample, folder.file("a.bil")});
    rename(folder.file("a.bil"), folder.file("a.bbb"));
    std::string header = ZVTestTempFolder::readFile(folder.file("a.hdr"));
    const size_t at = header.find("PIXELTYPE");
    ASSERT_NE(at, std::string::npos) << header;
    header.erase(at, header.find('\n', at) + 1 - at);
    ZVTestTempFolder::writeFile(folder.file("a.hdr"), header);
    std::remove(folder.file("a.bil.aux.xml").c_str());
}

// roads.shp with its index, attribute table and projection, made by ogr2ogr.
void makeShapefile(const ZVTestTempFolder& folder) {
    ZVTestTempFolder::writeFile(folder.file("roads.csv"),
                                "WKT,name\n\"LINESTRING(0 0,10 10)\",a\n");
    ZVTestProcessResult made =
        ZVTestProcess::run({"/usr/bin/ogr2ogr", "-f", "ESRI Shapefile", "-a_srs", "EPSG:32633",
                            folder.file("roads.shp"), folder.file("roads.csv")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

// Runs the decoder in the folder, so that names may be relative to it.
ZVTestProcessResult decodeIn(const ZVTestTempFolder& folder, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), ZV_TESSARADECODE_PATH);
    ZVTestProcess process(std::move(arguments), {"ZV_NO_SETLOCALE", "ZV_RUN_IN_LOOP"});
    process.setWorkingFolder(folder.path());
    EXPECT_TRUE(process.start());
    return process.wait();
}

void symlink(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0) << name;
}

struct RefusedCase {
    std::vector<std::string> arguments; // run in the folder
    std::string message;
};

// Each run is the usage error and changes nothing in the folder.
void expectRefused(const ZVTestTempFolder& folder, const RefusedCase* begin,
                   const RefusedCase* end) {
    const std::map<std::string, FileState> before = folderState(folder);
    for (const RefusedCase* c = begin; c != end; ++c) {
        std::string trace;
        for (const std::string& argument : c->arguments) {
            trace += argument + " ";
        }
        SCOPED_TRACE(trace);
        std::vector<std::string> arguments = c->arguments;
        arguments.push_back("-quiet");
        ZVTestProcessResult result = decodeIn(folder, arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, tessaraDecodeUsageError(c->message));
        EXPECT_TRUE(folderState(folder) == before);
    }
}

class TessaraDecodeInputSideFiles : public testing::Test {
protected:
    ZVTestTempFolder folder_;
};

TEST_F(TessaraDecodeInputSideFiles, OutputsNamedLikeTheInputsSideFilesAreRefused) {
    struct Case {
        void (*makeInput)(const ZVTestTempFolder&);
        std::vector<std::string> arguments; // names inside the folder after -i and -o
        std::string written;                // as the message names it
        std::string sideFile;
        std::string what;
    };
    const Case cases[] = {
        {makeJpegWithWorldFile,
         {"p.jpg", "p.jpeg", "-wf", "-ulxy", "10", "10", "-wh", "50", "50"},
         "output world file",
         "p.jgw",
         "world file"},
        {makeJpegWithWorldFile,
         {"p.jpg", "p.jpeg", "-wf"},
         "output world file",
         "p.jgw",
         "world file"},
        {makeTiffWithWorldFile,
         {"q.tif", "q.tiff", "-wf"},
         "output world file",
         "q.tfw",
         "world file"},
        // A BBB output may carry its grid in a world file: q.tff's is q.tfw.
        {makeTiffWithWorldFile,
         {"q.tif", "q.tff", "-of", "BBB"},
         "output world file",
         "q.tfw",
         "world file"},
        {makeBbbWithHeader,
         {"a.bbb", "a.bil", "-of", "BBB"},
         "output header file",
         "a.hdr",
         "header file"},
        {makeTiffWithWorldFile,
         {"q.tif", "q.tif.aux.xml", "-of", "PNG"},
         "output file",
         "q.tif.aux.xml",
         ".aux.xml file"},
        {makeShapefile,
         {"roads.shp", "roads.dbf", "-of", "tif"},
         "output file",
         "roads.dbf",
         "attribute table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " -> " + c.arguments[1]);
        ZVTestTempFolder folder;
        c.makeInput(folder);
        const std::map<std::string, FileState> before = folderState(folder);
        std::vector<std::string> arguments = {"-i", folder.file(c.arguments[0]), "-o",
                                              folder.file(c.arguments[1]), "-quiet"};
        arguments.insert(arguments.end(), c.arguments.begin() + 2, c.arguments.end());
        ZVTestProcessResult result = runTessaraDecode(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, tessaraDecodeUsageError(c.written + " " + folder.file(c.sideFile) +
                                                      " is the input's " + c.what));
        EXPECT_TRUE(folderState(folder) == before);
    }
}

// Names that differ decode, and an output that replaces an earlier image
// beside the input leaves the input's world file, which still describes the
// input, where it is.
TEST_F(TessaraDecodeInputSideFiles, OutputsWithOtherNamesLeaveTheInputsFilesAlone) {
    makeJpegWithWorldFile(folder_);
    ZVTestTempFolder::writeFile(folder_.file("p.jpeg"), "an earlier image");
    const std::map<std::string, FileState> before = folderState(folder_);
    struct Case {
        std::vector<std::string> arguments;
        std::string madeFile;
    };
    const Case cases[] = {
        {{"-o", folder_.file("p.png"), "-wf"}, "p.pgw"},
        {{"-o", folder_.file("p.jpeg")}, "p.jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        std::vector<std::string> arguments = {"-i", folder_.file("p.jpg"), "-quiet"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ZVTestProcessResult result = runTessaraDecode(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::map<std::string, FileState> after = folderState(folder_);
        for (const char* name : {"p.jpg", "p.jgw", "p.jpg.aux.xml"}) {
            ASSERT_EQ(after.count(name), 1u) << name;
            EXPECT_TRUE(after.at(name) == before.at(name)) << name;
        }
        ASSERT_EQ(after.count(c.madeFile), 1u);
        EXPECT_NE(after.at(c.madeFile).bytes, "an earlier image");
    }
}

// in.tif without a world file or .aux.xml: a name that leads to where the
// reader would look for one is refused however it is spelt (relative against
// absolute, through "..", as the output's world file, a dangling link), before
// anything is written. (ZVFilePlacesTest holds the other spellings.)
TEST_F(TessaraDecodeInputSideFiles, EverySpellingOfASideFileIsRefused) {
    gdal({"-q", kSample, folder_.file("in.tif")});
    ASSERT_EQ(::mkdir(folder_.file("sub").c_str(), 0755), 0);
    symlink("in.tfw", folder_.file("link.tif"));
    const RefusedCase cases[] = {
        {{"-i", "in.tif", "-o", "./in.tfw", "-of", "tif"},
         "output file ./in.tfw is the input's world file"},
        {{"-i", folder_.file("in.tif"), "-o", "in.tfw", "-of", "tif"},
         "output file in.tfw is the input's world file"},
        {{"-i", "in.tif", "-o", "sub/../in.tfw", "-of", "tif"},
         "output file sub/../in.tfw is the input's world file"},
        {{"-i", "in.tif", "-o", "./in.tif.aux.xml", "-of", "tif"},
         "output file ./in.tif.aux.xml is the input's .aux.xml file"},
        {{"-i", "in.tif", "-o", "./in.tff", "-of", "tif", "-wf"},
         "output world file ./in.tfw is the input's world file"},
        {{"-i", "in.tif", "-o", "link.tif"}, "output file link.tif is the input's world file"},
    };
    expectRefused(folder_, std::begin(cases), std::end(cases));
}

// The images a list file names (a .txt, or any name with -mos) and the tiles
// of an image index are read by the run, with their side files: none of them
// is written, as output or as log.
TEST_F(TessaraDecodeInputSideFiles, AMosaicsImagesAreNeverWritten) {
    ASSERT_TRUE(zvTestWriteGeoTiffTile(zvTestMakeTile(20, 10, 1, 100.5, 209.5, 1, 1),
                                       folder_.file("a.tif")));
    ASSERT_TRUE(zvTestWriteGeoTiffTile(zvTestMakeTile(20, 10, 1, 120.5, 209.5, 1, 2),
                                       folder_.file("b.tif")));
    ZVTestTempFolder::writeFile(folder_.file("m.txt"), "a.tif\nb.tif\n");
    ZVTestTempFolder::writeFile(folder_.file("m.list"), "# tiles\na.tif\n\"b.tif\" 0 0\n");
    ZVIRef<PersistentImageStageManager::SimpleFileOpener> opener(
        PersistentImageStageManager::SimpleFileOpener::create());
    ZVIRef<PersistentImageStageWriter> writer(PersistentImageStageWriter::create());
    ASSERT_EQ(writer->initialize(nullptr, ZVFileSpec(folder_.path().c_str(), 1), opener.get()), 0);
    for (int i = 0; i < 2; ++i) {
        // Appended piece by piece: g++ 12 takes "t" + std::to_string(i) for an
        // overlapping copy (-Wrestrict) when it inlines the insert.
        std::string tile = "t";
        tile += std::to_string(i);
        tile += ".tg3";
        const std::string name = folder_.file(tile);
        ASSERT_TRUE(zvTestWriteTessaraTile(zvTestMakeTile(16, 8, 1, 16.0 * i, 8.0, 1, i), name));
        ASSERT_EQ(writer->addImage(ZVFileSpec(name.c_str(), 1)), 0);
    }
    ASSERT_EQ(writer->write(ZVFileSpec(folder_.file("tiles.index").c_str(), 1)), 0);
    const RefusedCase cases[] = {
        {{"-i", "m.txt", "-o", "a.tif"}, "output file a.tif is the input's tile ./a.tif"},
        {{"-mos", "-i", "m.list", "-if", "tif", "-o", folder_.file("b.tif")},
         "output file " + folder_.file("b.tif") + " is the input's tile ./b.tif"},
        {{"-i", "m.txt", "-o", "a.tfw", "-of", "tif"},
         "output file a.tfw is the world file of the input's tile ./a.tif"},
        {{"-i", folder_.file("m.txt"), "-o", "b.tif.aux.xml", "-of", "tif"},
         "output file b.tif.aux.xml is the .aux.xml file of the input's tile " +
             folder_.file("b.tif")},
        {{"-i", "m.txt", "-o", "out.tif", "-log", "b.tif"},
         "log file b.tif is the input's tile ./b.tif"},
        {{"-i", "tiles.index", "-o", "./t1.tg3", "-of", "tif"},
         "output file ./t1.tg3 is the input's tile ./t1.tg3"},
    };
    expectRefused(folder_, std::begin(cases), std::end(cases));
}

// A 64 x 64 grey TIFF without GeoTIFF tags, placed by the world file beside it
// (2 m pixels, upper-left pixel centre at x, 1999).
void makePlacedTiff(const ZVTestTempFolder& folder, const std::string& name, int x) {
    ZVTestProcessResult made = ZVTestProcess::run(
        {"/usr/bin/gdal_create", "-q", "-of", "GTiff", "-outsize", "64", "64", "-bands", "1",
         "-burn", "7", "-co", "PROFILE=BASELINE", folder.file(name + ".tif")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ZVTestTempFolder::writeFile(folder.file(name + ".tfw"),
                                "2\n0\n0\n-2\n" + std::to_string(x) + "\n1999\n");
}

// An output that replaces an earlier image takes that image's side files
// along, but never one the run reads (a mosaic tile's world file, the
// watermark's) nor the log it writes: of two runs, the second is refused
// before anything is written, naming both files, and no file there before
// the first run has changed.
TEST_F(TessaraDecodeInputSideFiles, ReplacingAnOutputNeverRemovesAFileTheRunReadsOrWrites) {
    struct Case {
        std::vector<std::string> arguments; // run in the folder
        std::string message;
    };
    const std::string removes = " of the image it replaces, which is ";
    const Case cases[] = {
        {{"-i", "m.txt", "-o", "a.tiff"},
         "output file a.tiff would remove the side file a.tfw" + removes +
             "the world file of the input's tile ./a.tif"},
        {{"-i", "b.tif", "-watermarkFile", "w.tif", "-o", "w.tiff"},
         "output file w.tiff would remove the side file w.tfw" + removes +
             "the watermark's world file"},
        {{"-i", "b.tif", "-o", "out.tif", "-log", "out.tif.aux.xml"},
         "output file out.tif would remove the side file out.tif.aux.xml" + removes +
             "the log file out.tif.aux.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ZVTestTempFolder folder;
        makePlacedTiff(folder, "a", 1001);
        makePlacedTiff(folder, "b", 1129);
        makePlacedTiff(folder, "w", 0);
        ZVTestTempFolder::writeFile(folder.file("m.txt"), "a.tif\nb.tif\n");
        const std::map<std::string, FileState> before = folderState(folder);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"-quiet", "-progress", "none"});

        ZVTestProcessResult first = decodeIn(folder, arguments);
        ASSERT_EQ(first.exitCode, 0) << first.err;
        const std::map<std::string, FileState> made = folderState(folder);
        for (const auto& [name, state] : before) {
            ASSERT_EQ(made.count(name), 1u) << name;
            EXPECT_TRUE(made.at(name) == state) << name;
        }
        ZVTestProcessResult second = decodeIn(folder, arguments);
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_EQ(second.err, tessaraDecodeUsageError(c.message));
        EXPECT_TRUE(folderState(folder) == made);
    }
}

} // namespace

#endif
