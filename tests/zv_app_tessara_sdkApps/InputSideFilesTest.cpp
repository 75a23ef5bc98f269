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
    // A set drops order and repeats, so the tests do not depend on the order in which names are
    // listed and would not notice one listed twice.
    std::set<std::string> named;
    for (const ZVInputSideFile& file : files) {
        named.insert(std::string(file.file.getPath()) + " " + file.what);
    }
    return named;
}

// Whole sets are compared, so a name too many fails just as a missing one does. No files are
// created for this: the names must follow from the input's path and kind, whether or not anything
// lies beside it.
TEST(InputSideFiles, EveryNameTheReaderOfTheKindLooksFor) {
    struct Case {
        const char* input;
        int32_t kind;
        // Path and description joined by a space, as sideFiles() builds them, so a right name with
        // the wrong description fails too.
        std::set<std::string> expected;
    };
    // The usual world file name takes the first and last letter of the extension and adds "w": jpg
    // gives jgw, DBF gives dfw. TIFF and PNG add the whole extension plus "w" (tifw, pngw). World
    // file and other replaced extensions are expected in lower and upper case, while the base name
    // keeps its case, as in d/R.dfw and d/R.DFW. The .aux.xml ending is appended to the full name
    // instead of replacing the extension. An input is not its own side file: the .shp row lists
    // .dbf, the .DBF row lists .shp, and neither lists itself. The .kml row, though opened as GML,
    // has no schema files.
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
        // Vector inputs: what GDAL's drivers open beside them, by the
        // input's extension whatever the kind it is opened as.
        {"d/roads.shp",
         ZVI_FORMAT_SHAPEFILE,
         {"d/roads.spw world file", "d/roads.SPW world file", "d/roads.shp.aux.xml .aux.xml file",
          "d/roads.shp.AUX.XML .aux.xml file", "d/roads.shx shape index file",
          "d/roads.SHX shape index file", "d/roads.dbf attribute table",
          "d/roads.DBF attribute table", "d/roads.prj projection file",
          "d/roads.PRJ projection file", "d/roads.cpg code page file", "d/roads.CPG code page file",
          "d/roads.qix spatial index file", "d/roads.QIX spatial index file",
          "d/roads.sbn spatial index file", "d/roads.SBN spatial index file",
          "d/roads.sbx spatial index file", "d/roads.SBX spatial index file"}},
        // An attribute table alone opens as a shapefile (with its shapes).
        {"d/R.DBF",
         ZVI_FORMAT_SHAPEFILE,
         {"d/R.dfw world file", "d/R.DFW world file", "d/R.DBF.aux.xml .aux.xml file",
          "d/R.DBF.AUX.XML .aux.xml file", "d/R.shp shape file", "d/R.SHP shape file",
          "d/R.shx shape index file", "d/R.SHX shape index file", "d/R.prj projection file",
          "d/R.PRJ projection file", "d/R.cpg code page file", "d/R.CPG code page file",
          "d/R.qix spatial index file", "d/R.QIX spatial index file", "d/R.sbn spatial index file",
          "d/R.SBN spatial index file", "d/R.sbx spatial index file",
          "d/R.SBX spatial index file"}},
        {"d/m.TAB",
         ZVI_FORMAT_SHAPEFILE,
         {"d/m.tbw world file", "d/m.TBW world file", "d/m.TAB.aux.xml .aux.xml file",
          "d/m.TAB.AUX.XML .aux.xml file", "d/m.dat attribute table", "d/m.DAT attribute table",
          "d/m.map object file", "d/m.MAP object file", "d/m.id object index file",
          "d/m.ID object index file", "d/m.ind field index file", "d/m.IND field index file"}},
        {"d/m.mid",
         ZVI_FORMAT_SHAPEFILE,
         {"d/m.mdw world file", "d/m.MDW world file", "d/m.mid.aux.xml .aux.xml file",
          "d/m.mid.AUX.XML .aux.xml file", "d/m.mif object file", "d/m.MIF object file"}},
        {"d/g.gml",
         ZVI_FORMAT_GML,
         {"d/g.glw world file", "d/g.GLW world file", "d/g.gml.aux.xml .aux.xml file",
          "d/g.gml.AUX.XML .aux.xml file", "d/g.gfs feature schema file",
          "d/g.GFS feature schema file", "d/g.xsd schema file", "d/g.XSD schema file",
          "d/g.resolved.gml resolved GML file", "d/g.RESOLVED.GML resolved GML file"}},
        // GML and KML are told by their content: another extension may be GML.
        {"d/g.xml",
         ZVI_FORMAT_SHAPEFILE,
         {"d/g.xlw world file", "d/g.XLW world file", "d/g.xml.aux.xml .aux.xml file",
          "d/g.xml.AUX.XML .aux.xml file", "d/g.gfs feature schema file",
          "d/g.GFS feature schema file", "d/g.xsd schema file", "d/g.XSD schema file",
          "d/g.resolved.gml resolved GML file", "d/g.RESOLVED.GML resolved GML file"}},
        {"d/k.kml",
         ZVI_FORMAT_GML,
         {"d/k.klw world file", "d/k.KLW world file", "d/k.kml.aux.xml .aux.xml file",
          "d/k.kml.AUX.XML .aux.xml file"}},
    };
    for (const Case& c : cases) {
        // Names the row in each failure message, including one from the status check inside
        // sideFiles(), which does not show the input itself.
        SCOPED_TRACE(c.input);
        EXPECT_EQ(sideFiles(c.input, c.kind), c.expected);
    }
}

TEST(InputSideFiles, AnEmptyInputHasNone) {
    // The list starts with a stale entry on purpose: the call has to clear what the caller passed
    // in, not append to it. With an empty list at the start, a call that left it untouched would
    // pass as well.
    std::vector<ZVInputSideFile> files = {{ZVFileSpec("x", ZVFileSpec::kUTF8), "world file"}};
    // An empty path is not an error: the status is 0 and the result is simply an empty list, even
    // for a kind that otherwise has several side files.
    EXPECT_EQ(zvInputSideFiles(ZVFileSpec(), ZVI_FORMAT_TIFF, &files), 0);
    EXPECT_TRUE(files.empty());
}

} // namespace
