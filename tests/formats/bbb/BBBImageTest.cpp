#include "common/ZVTestCommaLocale.h"
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "formats/bbb/ZVIBBBHeader.h"
#include "formats/bbb/ZVIBBBImageReader.h"
#include "formats/bbb/ZVIBBBImageWriter.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Zenvarlabs;

namespace {

struct Opened {
    ZVIRef<ZVIBBBImageReader> reader;
    ZVStatus status = 0;
};

Opened openBBB(const std::string& path, bool useWorldFile = false) {
    Opened o;
    o.reader = ZVIRef<ZVIBBBImageReader>(ZVIBBBImageReader::create());
    o.status = o.reader->initialize(path.c_str(), ZVISideFileUse{.worldFile = useWorldFile});
    return o;
}

// A 4 x 2 image of `bytes` zero bytes whose header adds the lines to its
// size, opened.
Opened openSmallBBB(ZVTestTempFolder& folder, const std::string& lines, int bytes) {
    ZVTestTempFolder::writeFile(folder.file("small.hdr"), "NCOLS 4\nNROWS 2\n" + lines);
    ZVTestTempFolder::writeFile(folder.file("small.raw"), std::string(bytes, '\0'));
    return openBBB(folder.file("small.raw"));
}

ZVStatus parseText(const std::string& text, ZVIBBBHeader* header) {
    return header->parse(text.data(), text.size());
}

std::string gdalJson(const std::string& path) {
    std::string out;
    zvTestRun("gdalinfo -json " + zvTestQuote(path), &out);
    return out;
}

// The six numbers of "geoTransform" in gdalinfo's JSON.
std::vector<double> geoTransform(const std::string& json) {
    std::vector<double> values;
    std::size_t at = json.find("\"geoTransform\"");
    if (at == std::string::npos) {
        return values;
    }
    at = json.find('[', at);
    const std::size_t end = json.find(']', at);
    std::string list = json.substr(at + 1, end - at - 1);
    for (char& c : list) {
        if (c == ',') {
            c = ' ';
        }
    }
    std::istringstream in(list);
    in.imbue(std::locale::classic());
    double v = 0;
    while (in >> v) {
        values.push_back(v);
    }
    return values;
}

} // namespace

// The record the parser makes from the header lines of the format, in the
// cases where order, aliases and defaults decide.
TEST(BBBHeaderTest, ParsesKeywordsAliasesAndDefaults) {
    struct Case {
        const char* text;
        ZVStatus status;
        int32_t dataType, bands, layout, byteOrder;
        double minimum, maximum;
    } cases[] = {
        {"NCOLS 4\nNROWS 2\n", 0, 1, 1, 0, 1, 0, 0},
        {"NCOLS 4\r\nNROWS 2\r\nNBITS 12\r\n", 0, 3, 1, 0, 1, 0, 4095},
        {"ncols 4\nNROWS 2\nNBANDS 1\nLAYOUT NA\n", 0, 1, 1, 1, 1, 0, 0},
        {"NCOLS 4\nNROWS 2\nLAYOUT NA\nNBANDS 1\n", 50104, 0, 0, 0, 0, 0, 0},
        {"NCOLS 4\nNROWS 2\nDATATYPE U8\nBYTEORDER NA\n", 0, 1, 1, 0, 2, 0, 0},
        {"NCOLS 4\nNROWS 2\nBYTEORDER NA\nDATATYPE U8\n", 50105, 0, 0, 0, 0, 0, 0},
        // GDAL's PIXELTYPE and NBITS give the type without a DATATYPE.
        {"NCOLS 4\nNROWS 2\nPIXELTYPE FLOAT\n", 0, 7, 1, 0, 1, 0, 0},
        {"NCOLS 4\nNROWS 2\nNBITS 64\nPIXELTYPE float\n", 0, 8, 1, 0, 1, 0, 0},
        {"NCOLS 4\nNROWS 2\nPIXELTYPE SIGNEDINT\nNBITS 16\n", 0, 4, 1, 0, 1, 0, 0},
        {"NCOLS 4\nNROWS 2\nNBITS 32\nPIXELTYPE SIGNEDINT\n", 0, 6, 1, 0, 1, 0, 0},
        {"NCOLS 4\nNROWS 2\nNBITS 32\nPIXELTYPE UNSIGNEDINT\n", 0, 5, 1, 0, 1, 0, 0},
        {"NCOLS 4\nNROWS 2\nNBITS 32\n", 0, 5, 1, 0, 1, 0, 0},
        {"NCOLS 4\nNROWS 2\nNBITS 8\nPIXELTYPE UNSIGNEDINT\n", 0, 1, 1, 0, 1, 0, 255},
        {"NCOLS 4\nNROWS 2\nDATATYPE S16\nPIXELTYPE SIGNEDINT\nNBITS 12\n", 0, 4, 1, 0, 1, 0, 0},
        {"NCOLS 4\nNROWS 2\nXLLCORNER 0\nYLLCORNER 0\nNBITS 16\nPIXELTYPE SIGNEDINT\n", 0, 4, 1, 0,
         1, 0, 0},
        {"# a comment\nNROWS: 2\n\n  COLS 4 trailing words\nBYTE_ORDER motorola\n", 0, 1, 1, 0, 3,
         0, 0},
        {"NCOLS 4\nNROWS 2\nDYNAMICRANGEWINDOW 100\nDYNAMICRANGELEVEL 60\n", 0, 1, 1, 0, 1, 10.5,
         109.5},
        {"NCOLS 4\nNROWS 2\nCOLORSPACE RGBA\nDATATYPE F32\nINTERLEAVING bsq\n", 0, 7, 4, 2, 1, 0,
         0},
        {"NCOLS 4\nNROWS 2\nCOLORSPACE PURPLE\n", 50111, 0, 0, 0, 0, 0, 0},
        {"NCOLS 4\nNROWS 2\nDATATYPE U12\n", 50102, 0, 0, 0, 0, 0, 0},
        {"NCOLS 4\nNROWS 2\nWORDLENGTH 2\n", 0, 3, 1, 0, 1, 0, 0},
        {"NCOLS 4\nNROWS 2\nWORDLENGTH 3\n", 50102, 0, 0, 0, 0, 0, 0},
        {"NROWS 2\n", 50107, 0, 0, 0, 0, 0, 0},
        {"NCOLS 2\n", 50108, 0, 0, 0, 0, 0, 0},
        {"NCOLS 4\nNROWS", 50006, 0, 0, 0, 0, 0, 0},
        {"NCOLS 4\nNROWS x2\n", 50006, 0, 0, 0, 0, 0, 0},
        {"NCOLS 0\nNROWS 2\n", 50100, 0, 0, 0, 0, 0, 0},
        {"NCOLS -4\nNROWS 2\n", 50100, 0, 0, 0, 0, 0, 0},
        {"NCOLS 4\nNROWS 2\nNBANDS 70000\n", 50100, 0, 0, 0, 0, 0, 0},
        {"NCOLS 4\nNROWS 2\nSKIPBYTES -1\n", 50100, 0, 0, 0, 0, 0, 0},
        {"NCOLS 99999999999\nNROWS 2\n", 50006, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ZVIBBBHeader header;
        EXPECT_EQ(parseText(c.text, &header), c.status) << c.text;
        if (c.status != 0) {
            continue;
        }
        EXPECT_EQ(header.width, 4) << c.text;
        EXPECT_EQ(header.height, 2) << c.text;
        EXPECT_EQ(header.dataType, c.dataType) << c.text;
        EXPECT_EQ(header.bandCount, c.bands) << c.text;
        EXPECT_EQ(header.layout, c.layout) << c.text;
        EXPECT_EQ(header.byteOrder, c.byteOrder) << c.text;
        EXPECT_EQ(header.minimum, c.minimum) << c.text;
        EXPECT_EQ(header.maximum, c.maximum) << c.text;
    }
}

// An entry the reader does not know, or whose samples it cannot read as GDAL
// would, is refused naming it as the header gives it (control bytes shown
// as escapes).
TEST(BBBHeaderTest, RefusesAnUnsupportedEntryNamingIt) {
    const struct {
        const char* text;
        const char* named;
    } cases[] = {
        {"NCOLS 4\nNROWS 2\nQWERTY 5\n", "keyword QWERTY"},
        {"NCOLS 4\nNROWS 2\nQwe\x1b[2Jrty: 5\n", "keyword Qwe\\x1b[2Jrty"},
        {"NCOLS 4\nNROWS 2\nPIXELTYPE COMPLEX\n", "PIXELTYPE COMPLEX"},
        {"NCOLS 4\nNROWS 2\nPIXELTYPE FLOAT\nNBITS 16\n", "PIXELTYPE FLOAT with NBITS 16"},
        {"NCOLS 4\nNROWS 2\nPIXELTYPE SIGNEDINT\nNBITS 12\n", "PIXELTYPE SIGNEDINT with NBITS 12"},
        {"NCOLS 4\nNROWS 2\nDATATYPE U16\nPIXELTYPE SIGNEDINT\n",
         "PIXELTYPE SIGNEDINT with DATATYPE U16"},
        {"NCOLS 4\nNROWS 2\nPIXELTYPE UNSIGNEDINT\nDATATYPE F32\n",
         "PIXELTYPE UNSIGNEDINT with DATATYPE F32"},
        {"NCOLS 4\nNROWS 2\nNBITS 40\n", "NBITS 40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ZVIBBBHeader header;
        EXPECT_EQ(parseText(c.text, &header), ZVI_STS_BBB_UnsupportedEntry);
        EXPECT_EQ(std::string(zvStatusMessage(ZVI_STS_BBB_UnsupportedEntry)),
                  std::string("invalid BBB header format - ") + c.named + " not supported [50123]");
    }
}

// Over-long tokens and texts are refused rather than cut; a NODATA line
// before the band count stores nothing; numbers ignore a comma locale.
TEST(BBBHeaderTest, BoundsTokensAndReadsNumbersInTheCLocale) {
    ZVIBBBHeader header;
    EXPECT_EQ(parseText("NCOLS 4\nNROWS 2\nMAP_UNITS " + std::string(1024, 'm') + "\n", &header),
              50109);
    ZVIBBBHeader exact;
    EXPECT_EQ(parseText("NCOLS 4\nNROWS 2\nMAP_UNITS " + std::string(1023, 'm') + "\n", &exact), 0);
    ZVIBBBHeader wkt;
    EXPECT_EQ(parseText("NCOLS 4\nNROWS 2\nWKT " + std::string(4096, 'w') + "\n", &wkt), 50109);
    ZVIBBBHeader noData;
    ASSERT_EQ(parseText("NCOLS 4\nNROWS 2\nNODATA 5\nNBANDS 2\n", &noData), 0);
    EXPECT_TRUE(noData.noData.empty());
    ASSERT_EQ(parseText("NCOLS 4\nNROWS 2\nNBANDS 2\nNODATA 5 6\n", &noData), 0);
    EXPECT_EQ(noData.noData, (std::vector<double>{5, 6}));
    // GDAL's EHdr files give one value for all bands.
    ASSERT_EQ(parseText("NCOLS 4\nNROWS 2\nNBANDS 3\nNODATA 7\nCELLSIZE 2\n", &noData), 0);
    EXPECT_EQ(noData.noData, (std::vector<double>{7}));
    EXPECT_EQ(noData.cellSize, 2);

    ZVTestCommaLocale comma;
    if (!comma.active()) {
        GTEST_SKIP() << "no comma locale";
    }
    ZVIBBBHeader grid;
    ASSERT_EQ(parseText("NCOLS 4\nNROWS 2\nCELLSIZE 0.5\nXLLCORNER 10.25\nYLLCORNER 3\n", &grid),
              0);
    EXPECT_EQ(grid.cellSize, 0.5);
    EXPECT_EQ(grid.xllCorner, 10.25);
    EXPECT_EQ(grid.dataType, ZVI_DATATYPE_FLOAT32);
    EXPECT_EQ(grid.bandCount, 1);
}

// The values a header declares for the bands may be NaN or infinite, as
// GDAL writes a float band's ("nan", "-inf"): the reader decides what the
// bands take of them. A coordinate or size still has to be a finite number.
TEST(BBBHeaderTest, DeclaredValuesMayBeNaNOrInfinite) {
    ZVIBBBHeader header;
    ASSERT_EQ(parseText("NCOLS 4\nNROWS 2\nNBANDS 2\nNODATA nan -inf\n"
                        "DYNAMICRANGEMIN -inf\nDYNAMICRANGEMAX +inf\n",
                        &header),
              0);
    ASSERT_EQ(header.noData.size(), 2u);
    EXPECT_TRUE(std::isnan(header.noData[0]));
    EXPECT_EQ(header.noData[1], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(header.minimum, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(header.maximum, std::numeric_limits<double>::infinity());
    ZVIBBBHeader single;
    ASSERT_EQ(parseText("NCOLS 4\nNROWS 2\nNODATA_VALUE inf\n", &single), 0);
    EXPECT_EQ(single.noData, std::vector<double>{std::numeric_limits<double>::infinity()});
    for (const char* text :
         {"NCOLS 4\nNROWS 2\nCELLSIZE inf\n", "NCOLS 4\nNROWS 2\nULXMAP nan\n"}) {
        ZVIBBBHeader refused;
        EXPECT_EQ(parseText(text, &refused), 50006) << text;
    }
}

// Header beside a data file: the extension picks the layout when the header
// has none, the size is checked, a grid header georeferences the image.
TEST(BBBImageReaderTest, OpensDataFilesBesideTheirHeaders) {
    ZVTestTempFolder folder;
    ZVTestTempFolder::writeFile(folder.file("a.hdr"), "NCOLS 4\nNROWS 2\n");
    const struct {
        const char* name;
        int32_t layout;
    } names[] = {{"a.raw", 1}, {"a.bil", 3}, {"a.bsq", 2}};
    for (const auto& n : names) {
        ZVTestTempFolder::writeFile(folder.file(n.name), "ABCDEFGH");
        Opened o = openBBB(folder.file(n.name));
        ASSERT_EQ(o.status, 0) << n.name;
        EXPECT_EQ(o.reader->getLayout(), n.layout) << n.name;
        EXPECT_EQ(o.reader->getPixelProps().getColorSpace(), ZVI_COLORSPACE_GRAY);
        EXPECT_EQ(o.reader->getPixelProps().getDataType(), ZVI_DATATYPE_UINT8);
        EXPECT_EQ(o.reader->getPixelProps().getSample(0).getPrecision(), 8u);
        EXPECT_TRUE(o.reader->isDynamicRangeFull());
        ZVISceneBuffer buffer(o.reader->getPixelProps(), 4, 2, nullptr);
        ASSERT_EQ(o.reader->read(ZVIScene(0, 0, 4, 2, 1.0), buffer), 0);
        EXPECT_EQ(*static_cast<char*>(buffer.getSampleAddress(1, 1, 0)), 'F');
    }
    ZVTestTempFolder::writeFile(folder.file("a.raw"), "ABCDEFGHI");
    EXPECT_EQ(openBBB(folder.file("a.raw")).status, 50025);
    EXPECT_EQ(openBBB(folder.file("missing.raw")).status, 50004);

    ZVTestTempFolder::writeFile(folder.file("g.hdr"),
                                "NCOLS 2\nNROWS 3\nXLLCORNER 100\nYLLCORNER 200\nCELLSIZE 10\n"
                                "NBITS 12\nDYNAMICRANGEMIN 100\nDYNAMICRANGEMAX 200\n");
    ZVTestTempFolder::writeFile(folder.file("g.flt"), std::string(24, '\0'));
    Opened g = openBBB(folder.file("g.flt"));
    ASSERT_EQ(g.status, 0);
    EXPECT_EQ(g.reader->getPixelProps().getDataType(), ZVI_DATATYPE_FLOAT32);
    const ZVIGeoCoord* geo = g.reader->getGeoCoord();
    ASSERT_NE(geo, nullptr);
    EXPECT_DOUBLE_EQ(geo->getX(), 105);
    EXPECT_DOUBLE_EQ(geo->getY(), 225);
    EXPECT_DOUBLE_EQ(geo->getXRes(), 10);
    EXPECT_DOUBLE_EQ(geo->getYRes(), -10);

    // Precision from the range of an integer image: 100..200 needs 7 bits.
    ZVTestTempFolder::writeFile(folder.file("p.hdr"), "NCOLS 2\nNROWS 1\nNBITS 12\n"
                                                      "DYNAMICRANGEMIN 100\nDYNAMICRANGEMAX 200\n");
    ZVTestTempFolder::writeFile(folder.file("p.raw"), std::string(4, '\0'));
    Opened p = openBBB(folder.file("p.raw"));
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.reader->getPixelProps().getSample(0).getPrecision(), 7u);
    EXPECT_EQ(p.reader->getMinDynamicRange()->getSampleUInt16(0), 100);
}

// A header's no-data value as the bands hold it: a float band's whatever it
// is, an integer band's within its limits; one an integer band cannot hold
// marks nothing (0 never becomes no-data), and a band whose own value it
// cannot hold takes the first value it holds.
TEST(BBBImageReaderTest, NoDataAsTheBandsHoldIt) {
    const struct {
        const char* header;
        int bytes;
        std::vector<double> expected; // empty: no no-data pixel
    } cases[] = {
        {"NBANDS 1\nNODATA 7\n", 8, {7}},
        {"NBANDS 1\nNODATA -1\n", 8, {}},
        {"NBANDS 1\nNODATA 256\n", 8, {}},
        {"NBANDS 1\nNBITS 16\nPIXELTYPE SIGNEDINT\nNODATA -9999\n", 16, {-9999}},
        {"NBANDS 1\nNBITS 32\nPIXELTYPE FLOAT\nNODATA -9999\n", 32, {-9999}},
        {"NBANDS 1\nNBITS 32\nPIXELTYPE FLOAT\nNODATA -3.4028234663852886e+38\n",
         32,
         {-3.4028234663852886e+38}},
        {"NBANDS 3\nNODATA -1 5 6\n", 24, {5, 5, 6}},
        {"NBANDS 2\nNODATA_VALUE -1\n", 16, {}},
    };
    ZVTestTempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        Opened o = openSmallBBB(folder, c.header, c.bytes);
        ASSERT_EQ(o.status, 0) << zvStatusMessage(o.status);
        const ZVIPixel* noData = o.reader->getNoDataPixel();
        if (c.expected.empty()) {
            EXPECT_EQ(noData, nullptr);
            continue;
        }
        ASSERT_NE(noData, nullptr);
        ASSERT_EQ(noData->getNumBands(), c.expected.size());
        for (uint16_t b = 0; b < noData->getNumBands(); ++b) {
            EXPECT_EQ(noData->getSample(b).getValueAsDouble(), c.expected[b]) << b;
        }
    }
}

// A header's dynamic range as the bands hold it: an end an integer band
// cannot hold stays at the type's own limit, never at 0.
TEST(BBBImageReaderTest, DynamicRangeAsTheBandsHoldIt) {
    const struct {
        const char* header;
        int bytes;
        double minimum;
        double maximum;
    } cases[] = {
        {"DYNAMICRANGEMIN 5\nDYNAMICRANGEMAX 200\n", 8, 5, 200},
        {"DYNAMICRANGEMIN -5\nDYNAMICRANGEMAX 300\n", 8, 0, 255},
        {"NBITS 16\nDYNAMICRANGEMIN 100\nDYNAMICRANGEMAX 70000\n", 16, 100, 65535},
        {"NBITS 32\nPIXELTYPE FLOAT\nDYNAMICRANGEMIN -100\nDYNAMICRANGEMAX 2895\n", 32, -100, 2895},
    };
    ZVTestTempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        Opened o = openSmallBBB(folder, c.header, c.bytes);
        ASSERT_EQ(o.status, 0) << zvStatusMessage(o.status);
        ASSERT_NE(o.reader->getMinDynamicRange(), nullptr);
        EXPECT_EQ(o.reader->getMinDynamicRange()->getSample(0).getValueAsDouble(), c.minimum);
        EXPECT_EQ(o.reader->getMaxDynamicRange()->getSample(0).getValueAsDouble(), c.maximum);
    }
}

// The writer's header: exactly the lines the format gives for an 8-bit RGB
// image, the numbers printed with a point in a comma locale, and a file that
// reads back with the same pixels, colour space and coordinates.
TEST(BBBImageWriterTest, WritesTheHeaderLinesAndReadsBack) {
    ZVTestTempFolder folder;
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(9, 6));
    ZVTestCommaLocale comma;
    ZVIBBBImageWriter writer;
    ASSERT_EQ(writer.initialize(source.get()), 0);
    const std::string out = folder.file("rgb.bip");
    ASSERT_EQ(writer.setOutputFile(out.c_str()), 0);
    ASSERT_EQ(writer.write(ZVIScene(0, 0, 9, 6, 1.0)), 0);
    EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("rgb.hdr")),
              "LAYOUT BIP\nNROWS 6\nNCOLS 9\nNBANDS 3\nNBITS 8\nDATATYPE U8\n"
              "ULXMAP 0.000000000000000\nULYMAP 5.000000000000000\n"
              "XDIM 1.000000000000000\nYDIM 1.000000000000000\n");
    EXPECT_EQ(folder.names(), (std::set<std::string>{"rgb.bip", "rgb.hdr"}));
    Opened o = openBBB(out);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.reader->getPixelProps(), source->getPixelProps());
    EXPECT_DOUBLE_EQ(o.reader->getGeoCoord()->getY(), 5.0);
    ZVISceneBuffer buffer(o.reader->getPixelProps(), 9, 6, nullptr);
    ASSERT_EQ(o.reader->read(ZVIScene(0, 0, 9, 6, 1.0), buffer), 0);
    EXPECT_EQ(*static_cast<uint8_t*>(buffer.getSampleAddress(7, 4, 2)),
              ZVTestMemoryReader::patternByte(2, 7, 4));

    // Multispectral data of 3 and 1 bands comes back as RGB and grey.
    for (uint16_t bands : {3, 1}) {
        ZVIRef<ZVTestMemoryReader> multi(ZVTestMemoryReader::create(
            ZVIPixel(ZVI_COLORSPACE_MULTISPECTRAL, bands, ZVI_DATATYPE_UINT16), 4, 4));
        ZVIBBBImageWriter w;
        ASSERT_EQ(w.initialize(multi.get()), 0);
        w.setByteOrder(ZVI_BYTEORDER_BIG_ENDIAN);
        const std::string path = folder.file("multi.raw");
        ASSERT_EQ(w.setOutputFile(path.c_str()), 0);
        ASSERT_EQ(w.write(ZVIScene(0, 0, 4, 4, 1.0)), 0);
        Opened m = openBBB(path);
        ASSERT_EQ(m.status, 0);
        EXPECT_EQ(m.reader->getPixelProps().getColorSpace(),
                  bands == 3 ? ZVI_COLORSPACE_RGB : ZVI_COLORSPACE_GRAY);
        EXPECT_EQ(m.reader->getByteOrder(), ZVI_BYTEORDER_BIG_ENDIAN);
    }
}

// Nothing is left on disk by a write that fails, whether the header cannot
// describe the source (before any file) or a strip fails later; a stream
// alone names no header.
TEST(BBBImageWriterTest, FailedWritesLeaveNoFiles) {
    ZVTestTempFolder folder;
    const std::string out = folder.file("fail.bsq");
    ZVIRef<ZVTestMemoryReader> palette(
        ZVTestMemoryReader::create(ZVIPixel(ZVI_COLORSPACE_PALETTE, 1, ZVI_DATATYPE_UINT8), 8, 8));
    ZVIBBBImageWriter writer;
    ASSERT_EQ(writer.initialize(palette.get()), 0);
    ASSERT_EQ(writer.setOutputFile(out.c_str()), 0);
    EXPECT_EQ(writer.write(ZVIScene(0, 0, 8, 8, 1.0)), 50001);
    EXPECT_TRUE(folder.names().empty());

    ZVIRef<ZVTestMemoryReader> source;
    for (int32_t layout : {1, 2, 3}) {
        // Strips are counted over a reader's life: a fresh one per write.
        source = ZVIRef<ZVTestMemoryReader>(ZVTestMemoryReader::createRGB8(8, 32));
        ZVTestMemoryReader::Faults faults;
        faults.failAtStrip = 2;
        faults.atStrip = 7014;
        source->setFaults(faults);
        ZVIBBBImageWriter w;
        ASSERT_EQ(w.initialize(source.get()), 0);
        ASSERT_EQ(w.setStripHeight(4), 0);
        w.setLayout(layout);
        w.setWorldFile(true);
        ASSERT_EQ(w.setOutputFile(out.c_str()), 0);
        EXPECT_EQ(w.write(ZVIScene(0, 0, 8, 32, 1.0)), 7014);
        EXPECT_TRUE(folder.names().empty()) << layout;
    }
    ZVIBBBImageWriter streamOnly;
    ASSERT_EQ(streamOnly.initialize(source.get()), 0);
    std::unique_ptr<ZVIOStreamInf> stream(zvCreateDynamicMemStream());
    ASSERT_EQ(streamOnly.setOutputStream(stream.get()), 0);
    EXPECT_EQ(streamOnly.write(ZVIScene(0, 0, 8, 32, 1.0)), 50002);
}

// The header is put in place with the data file: when its name is taken by
// a folder, the data file that was there stays as it was, and the message
// names the header and the cause.
TEST(BBBImageWriterTest, AHeaderThatCannotBePutInPlaceLeavesTheDataFileAsItWas) {
    ZVTestTempFolder folder;
    const std::string out = folder.file("out.bsq");
    ZVTestTempFolder::writeFile(out, "old data");
    ASSERT_EQ(::mkdir(folder.file("out.hdr").c_str(), 0755), 0);
    const std::set<std::string> before = folder.names();
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(8, 8));
    ZVIBBBImageWriter writer;
    ASSERT_EQ(writer.initialize(source.get()), 0);
    writer.setLayout(ZVI_RAW_LAYOUT_BSQ);
    ASSERT_EQ(writer.setOutputFile(out.c_str()), 0);
    EXPECT_EQ(writer.write(ZVIScene(0, 0, 8, 8, 1.0)), 50005);
    EXPECT_EQ(std::string(zvStatusMessage(50005)),
              "error writing file [50005] (" + folder.file("out.hdr") + ": Is a directory)");
    EXPECT_EQ(ZVTestTempFolder::readFile(out), "old data");
    EXPECT_EQ(folder.names(), before);
}

// GDAL's EHdr reader opens what the writer makes, in every layout and both
// byte orders of 16-bit data, with equal pixels and the same origin.
TEST(BBBImageWriterTest, GdalReadsTheOutputWithEqualPixelsAndOrigin) {
    if (!(zvTestHasProgram("gdal_translate") && zvTestHasProgram("gdalinfo"))) {
        GTEST_SKIP() << "GDAL tools are not installed";
    }
    ZVTestTempFolder folder;
    // A georeferenced uint16 source: a BBB file written by hand.
    std::string data;
    for (uint16_t b = 0; b < 3; ++b) {
        for (uint32_t r = 0; r < 5; ++r) {
            for (uint32_t c = 0; c < 6; ++c) {
                const uint16_t v = uint16_t(b * 20000 + r * 300 + c * 7);
                data.append(reinterpret_cast<const char*>(&v), 2);
            }
        }
    }
    ZVTestTempFolder::writeFile(folder.file("src.bsq"), data);
    ZVTestTempFolder::writeFile(folder.file("src.hdr"),
                                "NCOLS 6\nNROWS 5\nNBANDS 3\nDATATYPE U16\nLAYOUT BSQ\n"
                                "ULXMAP 500000.5\nULYMAP 4500000.25\nXDIM 0.5\nYDIM 0.25\n");
    Opened src = openBBB(folder.file("src.bsq"));
    ASSERT_EQ(src.status, 0);
    for (int32_t layout : {1, 2, 3}) {
        for (int32_t order : {2, 3}) {
            const std::string out = folder.file("out.img");
            ZVIBBBImageWriter writer;
            ASSERT_EQ(writer.initialize(src.reader.get()), 0);
            writer.setLayout(layout);
            writer.setByteOrder(order);
            ASSERT_EQ(writer.setOutputFile(out.c_str()), 0);
            ASSERT_EQ(writer.write(ZVIScene(0, 0, 6, 5, 1.0)), 0);
            const std::string check = folder.file("check.bsq");
            ASSERT_EQ(zvTestShell("gdal_translate -q -of ENVI -co INTERLEAVE=BSQ " +
                                  zvTestQuote(out) + " " + zvTestQuote(check)),
                      0)
                << layout << " " << order;
            EXPECT_TRUE(ZVTestTempFolder::readFile(check) == data) << layout << " " << order;
            const std::vector<double> t = geoTransform(gdalJson(out));
            ASSERT_EQ(t.size(), 6u);
            EXPECT_DOUBLE_EQ(t[0], 500000.25);
            EXPECT_DOUBLE_EQ(t[1], 0.5);
            EXPECT_DOUBLE_EQ(t[3], 4500000.375);
            EXPECT_DOUBLE_EQ(t[5], -0.25);
        }
    }
}

namespace {

// Samples of a data type as the host stores them, from numbers.
std::string hostSamples(ZVIDataType type, const std::vector<double>& values) {
    std::string bytes;
    auto put = [&bytes](auto v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); };
    for (double v : values) {
        switch (type) {
        case ZVI_DATATYPE_SINT8:
            put(static_cast<int8_t>(v));
            break;
        case ZVI_DATATYPE_UINT16:
            put(static_cast<uint16_t>(v));
            break;
        case ZVI_DATATYPE_SINT16:
            put(static_cast<int16_t>(v));
            break;
        case ZVI_DATATYPE_UINT32:
            put(static_cast<uint32_t>(v));
            break;
        case ZVI_DATATYPE_SINT32:
            put(static_cast<int32_t>(v));
            break;
        case ZVI_DATATYPE_FLOAT32:
            put(static_cast<float>(v));
            break;
        case ZVI_DATATYPE_FLOAT64:
            put(v);
            break;
        default:
            put(static_cast<uint8_t>(v));
            break;
        }
    }
    return bytes;
}

} // namespace

// Outputs of every multi-byte sample type name their byte order, the host's
// too (GDAL takes a header without one for big-endian), their whole sample
// width in NBITS (GDAL reads no other; a 12-bit precision goes into the
// range lines), and float and signed ones their kind in GDAL's PIXELTYPE
// beside DATATYPE: GDAL reads each with the input's values in either byte
// order (a float64 output aside, which GDAL's EHdr driver does not read),
// and so does this library's reader, with the input's precision.
TEST(BBBImageWriterTest, GdalReadsEverySampleTypeInEitherByteOrder) {
    if (!zvTestHasProgram("gdalinfo")) {
        GTEST_SKIP() << "GDAL tools are not installed";
    }
    const struct {
        ZVIDataType type;
        const char* word;
        // The source's precision when narrower than its samples.
        uint32_t precision;
        // What the header says beside the byte order.
        const char* lines;
        std::vector<double> values;
    } types[] = {
        {ZVI_DATATYPE_UINT16,
         "U16",
         0,
         "NBITS 16\nDATATYPE U16\nULXMAP",
         {10000, 0, 1, 65535, 258, 4135}},
        {ZVI_DATATYPE_UINT16,
         "U16",
         12,
         "NBITS 16\nDATATYPE U16\nDYNAMICRANGEMIN 0.000000\nDYNAMICRANGEMAX 4095.000000\n",
         {4095, 0, 1, 2048, 258, 4000}},
        {ZVI_DATATYPE_SINT16,
         "S16",
         0,
         "NBITS 16\nDATATYPE S16\nPIXELTYPE SIGNEDINT\nULXMAP",
         {-1234, 0, 32767, -32768, 258, -2}},
        {ZVI_DATATYPE_UINT32,
         "U32",
         0,
         "NBITS 32\nDATATYPE U32\nULXMAP",
         {4000000000, 0, 1, 65536, 258, 16777217}},
        {ZVI_DATATYPE_SINT32,
         "S32",
         0,
         "NBITS 32\nDATATYPE S32\nPIXELTYPE SIGNEDINT\nULXMAP",
         {-2000000000, 0, -1, 65536, 258, 2147483647}},
        {ZVI_DATATYPE_FLOAT32,
         "F32",
         0,
         "NBITS 32\nDATATYPE F32\nPIXELTYPE FLOAT\nDYNAMICRANGEMIN",
         {1.5, -0.25, 0, 16777216, -3.125, 1069547520}},
        {ZVI_DATATYPE_FLOAT64,
         "F64",
         0,
         "NBITS 64\nDATATYPE F64\nPIXELTYPE FLOAT\nDYNAMICRANGEMIN",
         {1.5, -0.25, 0, 1e300, -3.125, 0.1}},
    };
    const struct {
        int32_t order;
        const char* line;
    } orders[] = {
        {ZVI_BYTEORDER_HOST, "BYTEORDER I\n"},
        {ZVI_BYTEORDER_LITTLE_ENDIAN, "BYTEORDER I\n"},
        {ZVI_BYTEORDER_BIG_ENDIAN, "BYTEORDER M\n"},
    };
    ZVTestTempFolder folder;
    for (const auto& t : types) {
        // A 3 x 2 grey source: a BBB file in the host's order.
        ZVTestTempFolder::writeFile(folder.file("src.raw"), hostSamples(t.type, t.values));
        ZVTestTempFolder::writeFile(
            folder.file("src.hdr"),
            std::string("NCOLS 3\nNROWS 2\nDATATYPE ") + t.word + "\n" +
                (t.precision != 0 ? "NBITS " + std::to_string(t.precision) + "\n" : ""));
        Opened src = openBBB(folder.file("src.raw"));
        ASSERT_EQ(src.status, 0) << t.word;
        const uint32_t precision = t.precision != 0 ? t.precision : 8 * zvDataTypeSize(t.type);
        for (const auto& o : orders) {
            SCOPED_TRACE(std::string(t.word) + " " + std::to_string(precision) + " " + o.line);
            const std::string out = folder.file("out.bil");
            ZVIBBBImageWriter writer;
            ASSERT_EQ(writer.initialize(src.reader.get()), 0);
            writer.setByteOrder(o.order);
            writer.setLayout(ZVI_RAW_LAYOUT_BIL);
            ASSERT_EQ(writer.setOutputFile(out.c_str()), 0);
            ASSERT_EQ(writer.write(ZVIScene(0, 0, 3, 2, 1.0)), 0);
            const std::string header = ZVTestTempFolder::readFile(folder.file("out.hdr"));
            EXPECT_EQ(
                header.rfind(
                    o.line + std::string("LAYOUT BIL\nNROWS 2\nNCOLS 3\nNBANDS 1\n") + t.lines, 0),
                0u)
                << header;

            Opened back = openBBB(out);
            ASSERT_EQ(back.status, 0);
            EXPECT_EQ(back.reader->getPixelProps().getDataType(), t.type);
            EXPECT_EQ(back.reader->getPixelProps().getSample(0).getPrecision(), precision);
            ZVISceneBuffer buffer(back.reader->getPixelProps(), 3, 2, nullptr);
            ASSERT_EQ(back.reader->read(ZVIScene(0, 0, 3, 2, 1.0), buffer), 0);
            EXPECT_EQ(zvTestBufferBand(buffer, 0), t.values);
            if (t.type != ZVI_DATATYPE_FLOAT64) {
                std::vector<double> gdal;
                ASSERT_TRUE(zvTestGdalReadBand(out, 1, 3, 2, &gdal));
                EXPECT_EQ(gdal, t.values);
            }
        }
    }
}

// GDAL's own EHdr files (PIXELTYPE, BANDROWBYTES, TOTALROWBYTES, NODATA
// beside the keywords of this format) read with the sample type GDAL gives
// them and the values GDAL reads; a float band's NaN no-data too.
TEST(BBBImageReaderTest, ReadsGdalsOwnEHdrFiles) {
    if (!zvTestHasProgram("gdal_translate")) {
        GTEST_SKIP() << "GDAL tools are not installed";
    }
    const struct {
        const char* gdalType;
        ZVIDataType type;
    } cases[] = {
        {"Byte", ZVI_DATATYPE_UINT8},   {"UInt16", ZVI_DATATYPE_UINT16},
        {"Int16", ZVI_DATATYPE_SINT16}, {"UInt32", ZVI_DATATYPE_UINT32},
        {"Int32", ZVI_DATATYPE_SINT32}, {"Float32", ZVI_DATATYPE_FLOAT32},
    };
    ZVTestTempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gdalType);
        const std::string tif = folder.file(std::string(c.gdalType) + ".tif");
        ASSERT_TRUE(zvTestMakePatternGeoTiff(tif, 5, 3, 2, c.gdalType));
        // Negative and fractional values where the type holds them.
        const std::string bil = folder.file(std::string(c.gdalType) + ".bil");
        ASSERT_EQ(zvTestShell("gdal_translate -q -of EHdr -a_nodata 7 -scale 0 250 -100 150.5 " +
                              zvTestQuote(tif) + " " + zvTestQuote(bil)),
                  0);
        Opened o = openBBB(bil);
        ASSERT_EQ(o.status, 0) << zvStatusMessage(o.status) << "\n"
                               << ZVTestTempFolder::readFile(
                                      folder.file(std::string(c.gdalType) + ".hdr"));
        EXPECT_EQ(o.reader->getPixelProps().getDataType(), c.type);
        ZVISceneBuffer buffer(o.reader->getPixelProps(), 5, 3, nullptr);
        ASSERT_EQ(o.reader->read(ZVIScene(0, 0, 5, 3, 1.0), buffer), 0);
        for (int band = 1; band <= 2; ++band) {
            std::vector<double> gdal;
            ASSERT_TRUE(zvTestGdalReadBand(bil, band, 5, 3, &gdal));
            EXPECT_EQ(zvTestBufferBand(buffer, static_cast<uint16_t>(band - 1)), gdal) << band;
        }
    }
    // A float band's NaN no-data, which GDAL writes as "nan".
    const std::string nan = folder.file("nan.bil");
    ASSERT_EQ(zvTestShell("gdal_translate -q -of EHdr -a_nodata nan " +
                          zvTestQuote(folder.file("Float32.tif")) + " " + zvTestQuote(nan)),
              0);
    Opened o = openBBB(nan);
    ASSERT_EQ(o.status, 0) << zvStatusMessage(o.status);
    ASSERT_NE(o.reader->getNoDataPixel(), nullptr);
    EXPECT_TRUE(std::isnan(o.reader->getNoDataPixel()->getSample(0).getValueAsDouble()));
}

namespace {

// A 5 x 4 grey source on the grid given in GDAL's order (origin at the outer
// corner of pixel (0, 0)).
ZVIRef<ZVTestMemoryReader> gridSource(const double gt[6]) {
    ZVIRef<ZVTestMemoryReader> source(
        ZVTestMemoryReader::create(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8), 5, 4));
    ZVIGeoCoord grid;
    grid.setFromCornerTransform(gt);
    EXPECT_EQ(source->setGeoCoord(grid), 0);
    return source;
}

// The scene of the source written as a BBB file.
ZVStatus writeBBB(ZVIImageStage* source, const std::string& path, const ZVIScene& scene,
                  bool worldFile = false) {
    ZVIBBBImageWriter writer;
    ZVStatus status = writer.initialize(source);
    writer.setWorldFile(worldFile);
    if (status == 0) {
        status = writer.setOutputFile(path.c_str());
    }
    return status == 0 ? writer.write(scene) : status;
}

} // namespace

// A window of every kind of grid comes back from the written file as it went
// in, through this library's reader and through GDAL's: north up, south up
// and right to left from the header's signed steps, a rotated grid from the
// world file written beside the data file, asked for or not.
TEST(BBBImageWriterTest, FlippedAndRotatedGridsReadBackAsWritten) {
    struct GridCase {
        const char* name;
        double gt[6];
        bool worldFileAsked;
    };
    const GridCase cases[] = {
        {"north up", {1000, 10, 0, 5000, 0, -10}, false},
        {"south up", {1000, 10, 0, 5000, 0, 10}, false},
        {"rotated", {1000, 8, 6, 5000, 6, -8}, false},
        {"rotated, world file asked for", {1000, 8, 6, 5000, 6, -8}, true},
        {"right to left", {1000, -10, 0, 5000, 0, -10}, false},
    };
    const ZVIScene window(1, 1, 3, 2, 1.0);
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestTempFolder folder;
        const std::string out = folder.file("grid.bbb");
        ZVIRef<ZVTestMemoryReader> source = gridSource(c.gt);
        ASSERT_EQ(writeBBB(source.get(), out, window, c.worldFileAsked), 0);
        const bool rotated = c.gt[2] != 0 || c.gt[4] != 0;
        const std::set<std::string> written =
            rotated || c.worldFileAsked ? std::set<std::string>{"grid.bbb", "grid.bbw", "grid.hdr"}
                                        : std::set<std::string>{"grid.bbb", "grid.hdr"};
        EXPECT_EQ(folder.names(), written);
        const double* g = c.gt;
        const double expected[6] = {g[0] + g[1] + g[2], g[1], g[2], g[3] + g[4] + g[5], g[4], g[5]};

        Opened o = openBBB(out, true);
        ASSERT_EQ(o.status, 0);
        ASSERT_NE(o.reader->getGeoCoord(), nullptr);
        double ours[6] = {};
        o.reader->getGeoCoord()->getCornerTransform(ours);
        double gdal[6] = {};
        ASSERT_TRUE(zvTestGdalGeoTransform(out, gdal));
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(ours[i], expected[i], 1e-9) << "this library's reader, value " << i;
            EXPECT_NEAR(gdal[i], expected[i], 1e-9) << "GDAL, value " << i;
        }
    }

    // The header of a south-up grid: the centre of the window's first pixel
    // and the step down a column, negated.
    ZVTestTempFolder folder;
    ZVIRef<ZVTestMemoryReader> source = gridSource(cases[1].gt);
    ASSERT_EQ(writeBBB(source.get(), folder.file("s.bil"), window), 0);
    const std::string header = ZVTestTempFolder::readFile(folder.file("s.hdr"));
    EXPECT_NE(header.find("ULXMAP 1015.000000000000000\nULYMAP 5015.000000000000000\n"
                          "XDIM 10.000000000000000\nYDIM -10.000000000000000\n"),
              std::string::npos)
        << header;
}

// A rotated grid needs a world file under a name GDAL derives too, which an
// output without an extension of two characters or more does not have: such
// a write is refused before any file is made. A grid along the axes is
// written there as before.
TEST(BBBImageWriterTest, ARotatedGridIsRefusedForAnOutputWhoseWorldFileGdalWouldMiss) {
    ZVTestTempFolder folder;
    const double rotated[6] = {1000, 8, 6, 5000, 6, -8};
    ZVIRef<ZVTestMemoryReader> source = gridSource(rotated);
    for (const char* name : {"grid", "grid.b"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(writeBBB(source.get(), folder.file(name), ZVIScene(0, 0, 5, 4, 1.0)), 50441);
        EXPECT_EQ(std::string(zvStatusMessage(50441)),
                  "BBB: the rotated grid of " + folder.file(name) +
                      " needs a world file, which GDAL finds only beside a name whose extension "
                      "has two or more characters [50441]");
        EXPECT_TRUE(folder.names().empty());
    }
    const double northUp[6] = {1000, 10, 0, 5000, 0, -10};
    source = gridSource(northUp);
    EXPECT_EQ(writeBBB(source.get(), folder.file("grid"), ZVIScene(0, 0, 5, 4, 1.0)), 0);
    EXPECT_EQ(folder.names(), (std::set<std::string>{"grid", "grid.hdr"}));
}
