/*
 * Checks how a file's kind is decided from a keyword, an option text, a file name, an extension or
 * the first bytes of the content, and which family a kind belongs to. The lookups keep separate
 * tables, so the same text can give different kinds, and 0 stands for no match in all of them.
 * Most tests run a table of inputs with the expected kind numbers written out, so renumbering the
 * kinds breaks them. Paths that do not exist isolate the name rules; files and FIFOs in a
 * temporary folder then bring in the content rules.
 */
#include "opening/ImageFormatKind.h"

#include "common/ZVTestSpecialFiles.h"
#include "common/ZVTestTempFolder.h"

#include <gtest/gtest.h>

#include <string>

using namespace Zenvarlabs;

namespace {

TEST(ImageFormatKindTest, NamesAndKeywordsRoundTrip) {
    // Each kind's name must lead back to that same number, so two kinds cannot share a name. Kind
    // 0 takes part too, with a name of its own.
    for (int32_t kind = 0; kind < kZVIFormatKindCount; ++kind) {
        ASSERT_NE(formatKindName(kind), nullptr);
        EXPECT_EQ(formatKindFromKeyword(formatKindName(kind)), kind) << formatKindName(kind);
    }
    EXPECT_STREQ(formatKindName(0), "INVALID");
    EXPECT_STREQ(formatKindName(24), "TESSARA");
    EXPECT_STREQ(formatKindName(28), "NULL");
    // One past the last kind and one below the first: both ends of the range give null instead of
    // a name.
    EXPECT_EQ(formatKindName(29), nullptr);
    EXPECT_EQ(formatKindName(-1), nullptr);
}

TEST(ImageFormatKindTest, KeywordAliasesIgnoreCase) {
    // Keywords match as a whole, so "TIFFX" is not "tiff". "geotiff" and "tif" give 0 here
    // although the name column below takes "GeoTIFF" as 1; null and empty text count as no match.
    const struct {
        const char* text;
        int32_t kind;
    } cases[] = {
        {"tiff", 1},       {"Jpc", 11},    {"J2K", 11}, {"jpx", 11}, {"tg3", 24},  {"TG2", 24},
        {"shapefile", 26}, {"geotiff", 0}, {"tif", 0},  {"", 0},     {nullptr, 0}, {"TIFFX", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatKindFromKeyword(c.text), c.kind) << (c.text ? c.text : "(null)");
    }
}

// Option values (formatKindFromName with a text) against a file that is not
// there, so no content test can match.
TEST(ImageFormatKindTest, OptionValuesUseTheNameColumn) {
    // The .dat extension matches nothing either, so an unmatched text ends at 0 instead of picking
    // up a kind from the path.
    const ZVFileSpec missing("/nonexistent/input.dat", 1);
    const struct {
        const char* text;
        int32_t kind;
    } cases[] = {
        {"TIFF", 1},
        {"GeoTIFF", 1},
        {"tifw", 1},
        {"JPEG", 2},
        {"ras", 3},
        {"nitf", 4},
        {"NSF", 4},
        {"doq", 5},
        {"doq_nc", 6},
        {"DOQNC", 6},
        {"raw", 7},
        {"bsq", 7},
        {"lan", 8},
        {"bmp", 9},
        {"img", 10},
        {"j2k", 11},
        {"dt1", 13},
        {"ecw", 14},
        {"png", 15},
        {"pix", 17},
        {"las", 19},
        {"laz", 20},
        {"bpf", 21},
        {"txt", 22},
        {"list", 23},
        {"tsr", 24},
        {"TG4", 24},
        {"index", 25},
        {"shp", 26},
        {"gml", 27},
        {"null", 28},
        {"NULL", 28},
        // Keywords that are not in the name column.
        {"RAST", 0},
        {"DTED", 0},
        {"CADRG", 0},
        {"PCIDSK", 0},
        {"DIMAP", 0},
        {"AUX", 0},
        {"TESSARA", 0},
        {"SHAPEFILE", 0},
        {"aux", 0},
        {"dim", 0},
        {"", 0},
        {"xyz", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatKindFromName(missing, c.text), c.kind) << c.text;
    }
}

TEST(ImageFormatKindTest, ExtensionsUseTheirOwnColumn) {
    // The two columns differ in both directions: .nitf is known by name only (0 and 4), .nes by
    // extension only (5 and 0). Case does not matter, and in the last row the ".tif" of a folder
    // is not taken for the extension of the file in it.
    const struct {
        const char* path;
        int32_t byExtension;
        int32_t byName;
    } cases[] = {
        {"/nonexistent/a.TIF", 1, 1},        {"/nonexistent/a.nitf", 0, 4},
        {"/nonexistent/a.ntf", 4, 4},        {"/nonexistent/a.nes", 5, 0},
        {"/nonexistent/a.aux", 12, 0},       {"/nonexistent/a.MOS", 12, 0},
        {"/nonexistent/a.dim", 18, 0},       {"/nonexistent/a.geotiff", 0, 1},
        {"/nonexistent/a.jpf", 11, 11},      {"/nonexistent/a.tg2", 24, 24},
        {"/nonexistent/a.toc", 16, 16},      {"/nonexistent/a.TOC", 16, 16},
        {"/nonexistent/a.null", 28, 28},     {"/nonexistent/noextension", 0, 0},
        {"/nonexistent/dir.tif/file", 0, 0},
    };
    for (const auto& c : cases) {
        const ZVFileSpec file(c.path, 1);
        EXPECT_EQ(formatKindFromExtension(file), c.byExtension) << c.path;
        EXPECT_EQ(formatKindFromName(file, nullptr), c.byName) << c.path;
    }
}

TEST(ImageFormatKindTest, ContentDecidesXmlAndTableOfContents) {
    ZVTestTempFolder folder;
    const std::string dimap = "<?xml version=\"1.0\"?>\n<Dimap_Document name=\"x\">";
    // The marker starts at offset 4096, beyond the part of the file that is searched, so b.xml
    // stays 0.
    const std::string late = std::string(4096, ' ') + "<Dimap_Document>";
    const std::string toc = "<?xml?><!DOCTYPE Table_of_Contents><a/>";
    const std::string both = "<Dimap_Document><!DOCTYPE Table_of_Contents>";
    // With both markers present DIMAP wins (d.xml gives 18). The XML markers count only in the
    // extension lookup; by name each .xml row gives 0. The explicit length 17 in f.xml keeps the
    // zero byte and what follows it, which a plain literal would cut to "x". For "NITF" content,
    // .null gives way to 16 while .ntf keeps 4; the three bytes "NIT" are too short to match, so
    // j.null stays 28.
    const struct {
        const char* name;
        std::string bytes;
        int32_t byExtension;
        int32_t byName;
    } cases[] = {
        {"a.xml", dimap, 18, 0},
        {"b.xml", late, 0, 0},
        {"c.xml", toc, 16, 0},
        {"d.xml", both, 18, 0},
        {"e.xml", "", 0, 0},
        {"f.xml", std::string("x\0<Dimap_Document", 17), 18, 0},
        // A file starting with "NITF" is a table of contents for both lookups,
        // unless its extension names another kind.
        {"noext", "NITF02.10", 16, 16},
        {"g.nitf", "NITF02.10", 16, 4},
        {"h.null", "NITF02.10", 16, 16},
        {"i.ntf", "NITF02.10", 4, 4},
        {"j.null", "NIT", 28, 28},
    };
    for (const auto& c : cases) {
        const std::string path = folder.file(c.name);
        ZVTestTempFolder::writeFile(path, c.bytes);
        const ZVFileSpec file(path.c_str(), 1);
        EXPECT_EQ(formatKindFromExtension(file), c.byExtension) << c.name;
        EXPECT_EQ(formatKindFromName(file, nullptr), c.byName) << c.name;
    }
    // An option text that matches nothing still looks at the file.
    const std::string path = folder.file("k.dat");
    ZVTestTempFolder::writeFile(path, "NITF");
    EXPECT_EQ(formatKindFromName(ZVFileSpec(path.c_str(), 1), "RAST"), 16);
    // Content beats even a matching "null" here: the same text gave 28 for the file that does not
    // exist.
    EXPECT_EQ(formatKindFromName(ZVFileSpec(path.c_str(), 1), "null"), 16);
}

// The content sniffs read regular files only: a FIFO holding what a table
// of contents or a DIMAP document starts with is not read, and an output's
// kind never comes from its content.
TEST(ImageFormatKindTest, OnlyRegularFilesAreSniffedAndOutputsNever) {
    ZVTestTempFolder folder;
    const std::string nitf = "NITF02.10";
    // As regular files these two would give 16 and 18. The unread() checks below are needed
    // besides the zeros, since a lookup could have consumed the bytes and still returned 0.
    ZVTestFilledFifo noExtension(folder.file("noext"), nitf);
    ZVTestFilledFifo xml(folder.file("a.xml"), "<Dimap_Document>");
    const ZVFileSpec pipe(folder.file("noext").c_str(), 1);
    EXPECT_EQ(formatKindFromName(pipe, nullptr), 0);
    EXPECT_EQ(formatKindFromExtension(pipe), 0);
    EXPECT_EQ(formatKindFromExtension(ZVFileSpec(folder.file("a.xml").c_str(), 1)), 0);
    EXPECT_EQ(noExtension.unread(), nitf);
    EXPECT_EQ(xml.unread(), "<Dimap_Document>");

    const std::string regular = folder.file("out");
    ZVTestTempFolder::writeFile(regular, nitf);
    const ZVFileSpec output(regular.c_str(), 1);
    EXPECT_EQ(formatKindFromOutputName(output, nullptr), 0);
    // "null" gives 28 for an output even though the file there starts with "NITF"; the input
    // lookup would answer 16.
    EXPECT_EQ(formatKindFromOutputName(output, "null"), 28);
    EXPECT_EQ(formatKindFromOutputName(output, "tif"), 1);
    EXPECT_EQ(formatKindFromOutputName(ZVFileSpec(folder.file("o.bmp").c_str(), 1), nullptr), 9);
    EXPECT_EQ(formatKindFromOutputName(ZVFileSpec(folder.file("o.null").c_str(), 1), nullptr), 28);
}

TEST(ImageFormatKindTest, FamilyQueries) {
    for (int32_t kind = -1; kind <= 29; ++kind) {
        // Kinds 24, 25 and 28 belong to both families; 0, 26 and 27 to neither. The loop also
        // covers -1 and 29, one step outside the range at each end, which must give false.
        const bool pointCloud = (kind >= 19 && kind <= 25) || kind == 28;
        const bool raster = (kind >= 1 && kind <= 18) || kind == 24 || kind == 25 || kind == 28;
        EXPECT_EQ(formatKindIsPointCloud(kind), pointCloud) << kind;
        EXPECT_EQ(formatKindIsRaster(kind), raster) << kind;
    }
}

TEST(ImageFormatKindTest, BufferSearchSpansZeroBytes) {
    // The array has no terminating zero, so the search must keep to the length it is given. With 5
    // of the 6 bytes the final 'd' is out of reach; a text longer than the buffer is not found,
    // and an empty text is found.
    const char bytes[] = {'a', '\0', 'b', 'c', '\0', 'd'};
    EXPECT_TRUE(zvBufferContainsText(bytes, sizeof bytes, "bc"));
    EXPECT_TRUE(zvBufferContainsText(bytes, sizeof bytes, "d"));
    EXPECT_FALSE(zvBufferContainsText(bytes, sizeof bytes - 1, "d"));
    EXPECT_FALSE(zvBufferContainsText(bytes, 2, "abc"));
    EXPECT_TRUE(zvBufferContainsText(bytes, sizeof bytes, ""));
}

} // namespace
