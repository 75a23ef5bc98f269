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

TEST(RunFiles, AFileWrittenOverAFileReadOrWrittenIsNamed) {
    ZVTestTempFolder folder;
    auto at = [&folder](const std::string& name) { return folder.file(name); };
    ASSERT_EQ(::mkdir(at("sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("out.tif", at("link.tif").c_str()), 0);
    struct Written {
        std::string file;
        const char* what;
        // A side file of the input written on purpose (the information
        // program's world file and .aux).
        bool inputSideFile = false;
    };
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
         {{at("in.aux"), "log file"}, {at("in.aux"), "side file", true}},
         "side file " + at("in.aux") + " is the log file " + at("in.aux")},
        {at("in.tif"),
         ZVI_FORMAT_TIFF,
         {{at("out.log"), "log file"},
          {at("out.tif"), "output file"},
          {at("out.tfw"), "output world file"},
          {at("in.tfw"), "world file", true}},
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
            const ZVFileSpec file(written.file.c_str(), ZVFileSpec::kUTF8);
            if (written.inputSideFile) {
                files.addWrittenInputSideFile(file, written.what);
            } else {
                files.addWritten(file, written.what);
            }
        }
        std::string clash = "not looked for";
        ASSERT_EQ(files.findClash(&clash), 0);
        EXPECT_EQ(clash, c.clash);
    }
}

} // namespace
