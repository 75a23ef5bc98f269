// The files a run writes, compared with the files it reads and with each
// other: the first clash is named with both files, however they are spelt.
#include "zv_app_tessara_sdkApps/ZVRunFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/ZVTestTempFolder.h"
#include "opening/ImageFormatKind.h"

using namespace Zenvarlabs;

namespace {

// How a run lists a file it writes.
enum class WrittenAs {
    kPlain,
    // A side file of the input written on purpose (the information
    // program's world file and .aux).
    kInputSideFile,
    // Put in place with the image by its writer.
    kWithImage,
};

struct Written {
    std::string file;
    const char* what;
    WrittenAs as = WrittenAs::kPlain;
};

void addWritten(ZVRunFiles& files, const Written& written) {
    const ZVFileSpec file(written.file.c_str(), ZVFileSpec::kUTF8);
    switch (written.as) {
    case WrittenAs::kPlain:
        files.addWritten(file, written.what);
        break;
    case WrittenAs::kInputSideFile:
        files.addWrittenInputSideFile(file, written.what);
        break;
    case WrittenAs::kWithImage:
        files.addWrittenWithImage(file, written.what);
        break;
    }
}

TEST(RunFiles, AFileWrittenOverAFileReadOrWrittenIsNamed) {
    ZVTestTempFolder folder;
    auto at = [&folder](const std::string& name) { return folder.file(name); };
    ASSERT_EQ(::mkdir(at("sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("out.tif", at("link.tif").c_str()), 0);
    struct Case {
        std::string input;
        int32_t kind;
        std::vector<Written> written; // in the order the run lists them
        std::string clash;            // empty: none
    };
    const Case cases[] = {
        // A vector input's companions are read with it.
        {at("roads.shp"),
         ZVI_FORMAT_SHAPEFILE,
         {{at("roads.dbf"), "output file"}},
         "output file " + at("roads.dbf") + " is the input's attribute table"},
        {at("roads.shp"),
         ZVI_FORMAT_SHAPEFILE,
         {{at("out.log"), "log file"}, {at("sub/../roads.SHX"), "output file"}},
         "output file " + at("sub/../roads.SHX") + " is the input's shape index file"},
        {at("g.gml"),
         ZVI_FORMAT_GML,
         {{at("g.gfs"), "log file"}},
         "log file " + at("g.gfs") + " is the input's feature schema file"},
        // Two files written to one place.
        {at("in.tif"),
         ZVI_FORMAT_TIFF,
         {{at("out.tif"), "log file"}, {at("./out.tif"), "output file"}},
         "output file " + at("./out.tif") + " is the log file " + at("out.tif")},
        {at("in.tif"),
         ZVI_FORMAT_TIFF,
         {{at("x.tfw"), "log file"},
          {at("x.tif"), "output file"},
          {at("x.tfw"), "output world file"}},
         "output world file " + at("x.tfw") + " is the log file " + at("x.tfw")},
        {at("in.jp2"),
         ZVI_FORMAT_JP2,
         {{at("p.xml"), "log file"}, {at("sub/../p.xml"), "profile file"}},
         "profile file " + at("sub/../p.xml") + " is the log file " + at("p.xml")},
        {at("in.tif"),
         ZVI_FORMAT_TIFF,
         {{at("link.tif"), "log file"}, {at("out.tif"), "output file"}},
         "output file " + at("out.tif") + " is the log file " + at("link.tif")},
        // The input's side files written on purpose are still one place each.
        {at("in.tif"),
         ZVI_FORMAT_TIFF,
         {{at("in.aux"), "log file"}, {at("in.aux"), "side file", WrittenAs::kInputSideFile}},
         "side file " + at("in.aux") + " is the log file " + at("in.aux")},
        {at("in.tif"),
         ZVI_FORMAT_TIFF,
         {{at("out.log"), "log file"},
          {at("out.tif"), "output file"},
          {at("out.tfw"), "output world file"},
          {at("in.tfw"), "world file", WrittenAs::kInputSideFile}},
         ""},
        // A character device takes every writer.
        {at("in.tif"),
         ZVI_FORMAT_TIFF,
         {{"/dev/null", "log file"}, {"/dev/null", "output file"}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clash.empty() ? c.written.front().file : c.clash);
        ZVRunFiles files;
        files.addInput(ZVFileSpec(c.input.c_str(), ZVFileSpec::kUTF8), c.kind, 0);
        for (const Written& written : c.written) {
            addWritten(files, written);
        }
        std::string clash = "not looked for";
        ASSERT_EQ(files.findClash(&clash), 0);
        EXPECT_EQ(clash, c.clash);
    }
}

// A side file the output's writer removes with the image it replaces is
// named when it is there and read (however spelt), or when the run writes it
// other than with the image (a log, made after the check); one that is not
// there, or that the writer itself puts in place with the image, is none.
TEST(RunFiles, ARemovedSideFileThatIsReadOrWrittenIsNamed) {
    ZVTestTempFolder folder;
    auto at = [&folder](const std::string& name) { return folder.file(name); };
    ASSERT_EQ(::mkdir(at("sub").c_str(), 0755), 0);
    ZVTestTempFolder::writeFile(at("w.tfw"), "watermark's grid");
    ZVTestTempFolder::writeFile(at("out.tfw"), "old grid");
    struct Case {
        std::string removed;
        std::vector<Written> written;
        std::string clash; // empty: none
    };
    const std::string output = at("w.tiff");
    const std::string removes = "output file " + output + " would remove the side file ";
    const Case cases[] = {
        {at("w.tfw"),
         {},
         removes + at("w.tfw") + " of the image it replaces, which is the watermark's world file"},
        {at("sub/../w.tfw"),
         {},
         removes + at("sub/../w.tfw") +
             " of the image it replaces, which is the watermark's world file"},
        {at("w.TFW"), {}, ""},
        {at("w.tiff.aux.xml"),
         {{at("w.tiff.aux.xml"), "log file"}},
         removes + at("w.tiff.aux.xml") + " of the image it replaces, which is the log file " +
             at("w.tiff.aux.xml")},
        {at("out.tfw"), {{at("out.tfw"), "output world file", WrittenAs::kWithImage}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        ZVRunFiles files;
        files.addInput(ZVFileSpec(at("in.tif").c_str(), ZVFileSpec::kUTF8), ZVI_FORMAT_TIFF, 0);
        files.addImage(ZVFileSpec(at("w.tif").c_str(), ZVFileSpec::kUTF8), ZVI_FORMAT_TIFF,
                       "watermark");
        addWritten(files, {output, "output file", WrittenAs::kWithImage});
        for (const Written& written : c.written) {
            addWritten(files, written);
        }
        files.addRemoved(ZVFileSpec(c.removed.c_str(), ZVFileSpec::kUTF8),
                         ZVFileSpec(output.c_str(), ZVFileSpec::kUTF8));
        std::string clash = "not looked for";
        ASSERT_EQ(files.findClash(&clash), 0);
        EXPECT_EQ(clash, c.clash);
    }
}

} // namespace
