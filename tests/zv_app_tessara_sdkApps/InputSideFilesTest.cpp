// The side files of an input, per kind: every name under which its reader (or
// GDAL beneath it) looks for a file beside it when it opens the input.
#include "opening/ZVInputSideFiles.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "opening/ImageFormatKind.h"

using namespace Zenvarlabs;

namespace {

// "name what" of every side file.
std::set<std::string> sideFiles(const char* input, int32_t kind) {
    std::vector<ZVInputSideFile> files;
    EXPECT_EQ(zvInputSideFiles(ZVFileSpec(input, ZVFileSpec::kUTF8), kind, &files), 0);
    std::set<std::string> named;
    for (const ZVInputSideFile& file : files) {
        named.insert(std::string(file.file.getPath()) + " " + file.what);
    }
    return named;
}

TEST(InputSideFiles, EveryNameTheReaderOfTheKindLooksFor) {
    struct Case {
        const char* input;
        int32_t kind;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {"d/p.jpg",
         ZVI_FORMAT_JPEG,
         {"d/p.jgw world file", "d/p.JGW world file", "d/p.jpg.aux.xml .aux.xml file",
          "d/p.jpg.AUX.XML .aux.xml file"}},
        {"d/q.tif",
         ZVI_FORMAT_TIFF,
         {"d/q.tfw world file", "d/q.TFW world file", "d/q.tifw world file", "d/q.TIFW world file",
          "d/q.tif.aux.xml .aux.xml file", "d/q.tif.AUX.XML .aux.xml file"}},
        {"d/a.bbb",
         ZVI_FORMAT_BBB,
         {"d/a.bbw world file", "d/a.BBW world file", "d/a.bbb.aux.xml .aux.xml file",
          "d/a.bbb.AUX.XML .aux.xml file", "d/a.hdr header file", "d/a.HDR header file"}},
        {"d/s.png",
         ZVI_FORMAT_PNG,
         {"d/s.pgw world file", "d/s.PGW world file", "d/s.pngw world file", "d/s.PNGW world file",
          "d/s.wld world file", "d/s.WLD world file", "d/s.png.aux.xml .aux.xml file",
          "d/s.png.AUX.XML .aux.xml file", "d/s.aux .aux file", "d/s.AUX .aux file",
          "d/s.png.aux .aux file", "d/s.png.AUX .aux file"}},
        // A name without an extension has its world file named "xxx".
        {"d/t",
         ZVI_FORMAT_TESSARA,
         {"d/t.xxx world file", "d/t.XXX world file", "d/t.aux.xml .aux.xml file",
          "d/t.AUX.XML .aux.xml file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(sideFiles(c.input, c.kind), c.expected);
    }
}

TEST(InputSideFiles, AnEmptyInputHasNone) {
    std::vector<ZVInputSideFile> files = {{ZVFileSpec("x", ZVFileSpec::kUTF8), "world file"}};
    EXPECT_EQ(zvInputSideFiles(ZVFileSpec(), ZVI_FORMAT_TIFF, &files), 0);
    EXPECT_TRUE(files.empty());
}

} // namespace
