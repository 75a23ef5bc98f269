// tessaradecode never writes over the files read with its input: a world
// file (asked for, or one a BBB output may need), .aux.xml or BBB header the
// run would write under the name of one of the input's is refused before
// anything is written, and the input's files stay as they were, byte for
// byte and untouched.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/ZVTestProcess.h"
#include "common/ZVTestTempFolder.h"
#include "zv_app_tessara_sdkApps/TessaraDecodeRun.h"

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
        if (::stat(folder.file(name).c_str(), &info) != 0) {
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

} // namespace

#endif
