// Files written by GDAL's NITF driver, opened by the library and compared
// with what gdalinfo reports of them; and the reader factory's NITF kind.
#include "common/ZVTestEnvironmentScope.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestTempFolder.h"
#include "common/nitf/ZVTestNitfOpen.h"
#include "common/nitf/ZVTestNitfWriter.h"
#include "core/ZVIImageStage.h"
#include "nitf/NITFReaderManager.h"
#include "nitf/NitfImageReader.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

using namespace Zenvarlabs;
using namespace Zenvarlabs::Nitf;

namespace {

// What gdalinfo says of a file: "KEY=VALUE" items (the first of each name),
// "Size is" as SIZE, the first band's "Block=" as BLOCK, and the fields of
// the xml:TRE listing as TRE:<tre>:<field>.
std::map<std::string, std::string> gdalReport(const std::string& name) {
    std::string output;
    // The exit status is checked with EXPECT because gtest's ASSERT macros need a function that
    // returns void. If gdalinfo fails, the map is built from whatever it printed and the caller's
    // comparisons run on that.
    EXPECT_EQ(0, zvTestRun("gdalinfo -mdd all " + zvTestQuote(name), &output)) << output;
    std::map<std::string, std::string> items;
    std::istringstream lines(output);
    std::string line;
    std::string tre;
    // Exactly two leading spaces are required: on a line indented further, a space stands where
    // the name must begin, so nested listings do not match.
    const std::regex item(R"(^  ([A-Za-z0-9_]+)=(.*)$)");
    const std::regex size(R"(^Size is (\d+), (\d+))");
    const std::regex block(R"(Block=(\d+)x(\d+))");
    // The raw string uses the delimiter re because the pattern itself contains a bracket followed
    // by a quote, which would end a plain raw string too early. The field pattern below has the
    // same need.
    const std::regex treName(R"re(<tre name="([A-Z0-9_]+)")re");
    const std::regex field(R"re(<field name="([A-Z0-9_]+)" value="([^"]*)")re");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, item)) {
            items.emplace(m[1], m[2]);
        } else if (std::regex_search(line, m, size)) {
            items.emplace("SIZE", m[1].str() + "x" + m[2].str());
        } else if (std::regex_search(line, m, block)) {
            // Every band line carries a Block= item. emplace leaves an existing entry alone, so
            // later bands cannot replace the first one's size.
            items.emplace("BLOCK", m[1].str() + "x" + m[2].str());
        }
        // This test stands apart from the chain above, so it runs for each line. The last tre name
        // seen is kept across lines and prefixes the fields that follow: after a BLOCKA tag, the
        // field L_LINES with value 00048 is stored as TRE:BLOCKA:L_LINES.
        if (std::regex_search(line, m, treName)) {
            tre = m[1];
        } else if (std::regex_search(line, m, field)) {
            items.emplace("TRE:" + tre + ":" + m[1].str(), m[2]);
        }
    }
    return items;
}

// Takes off trailing spaces only, the padding of fixed-width NITF text fields. Leading spaces
// stay, and a field of nothing but spaces becomes empty.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// The fields are fixed in width and order, 2 + 5 + 5 + 3 + 3 + 16 + 4 x 21 + 5 = 123 characters,
// so changing the length of one shifts all that follow. The values fit the image made by base:
// 00048 is its 48 rows, and the corners lie at 50 and 49 north, 10 and 11 east.
std::string blockaText() {
    return "01"
           "00001"
           "00048"
           "000"
           "000" +
           std::string(16, ' ') + "N500000.00E0110000.00" + "N490000.00E0110000.00" +
           "N490000.00E0100000.00" + "N500000.00E0100000.00" + std::string(5, ' ');
}

// Builds its NITF files with the GDAL command-line tools: base makes a GeoTIFF, translate turns it
// into NITF, and open hands the result to the library. The helpers return a path or manager even
// after a failed step, having recorded the failure, so a test goes on until one of its own ASSERTs
// stops it.
class NitfGdalTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"gdal_create", "gdal_translate", "gdalinfo"}) {
            if (!zvTestHasProgram(tool)) {
                // GTEST_SKIP returns from SetUp at the first tool not found, and gtest then does
                // not run the test body.
                GTEST_SKIP() << tool << " is not installed";
            }
        }
    }

    // A 64 x 48 image of the given bands, in the coordinate system.
    std::string base(const std::string& name, int bands, const std::string& srs,
                     const std::string& ullr) {
        const std::string path = folder_.file(name + ".tif");
        std::string burn;
        for (int b = 0; b < bands; ++b) {
            // Bands get 40, 80, 120 and so on, so they can be told apart. The seventh would be
            // 280, more than a Byte band holds.
            burn += " -burn " + std::to_string(40 * (b + 1));
        }
        std::string output;
        // srs and ullr go into the command as they are. ullr is four numbers, the upper left x and
        // y and then the lower right x and y, which must stay separate arguments.
        EXPECT_EQ(0, zvTestRun("gdal_create -of GTiff -outsize 64 48 -ot Byte -bands " +
                                   std::to_string(bands) + burn + " -a_srs " + srs + " -a_ullr " +
                                   ullr + " " + zvTestQuote(path),
                               &output))
            << output;
        return path;
    }

    std::string translate(const std::string& source, const std::string& name,
                          const std::string& options) {
        // Unlike base, name is used whole, extension included. Calling again with the same name
        // and APPEND_SUBDATASET=YES adds a segment to the existing file.
        const std::string path = folder_.file(name);
        std::string output;
        // The options are pasted into the command unquoted, so a caller must quote any value with
        // spaces itself, as the FTITLE and TEXT options below do.
        EXPECT_EQ(0, zvTestRun("gdal_translate -q -of NITF " + options + " " + zvTestQuote(source) +
                                   " " + zvTestQuote(path),
                               &output))
            << output;
        return path;
    }

    ZVIRef<NITFReaderManager> open(const std::string& path) {
        ZVIRef<NITFReaderManager> manager(NITFReaderManager::create());
        EXPECT_EQ(0, manager->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kNative),
                                         ZVISideFileUse{.worldFile = false}));
        return manager;
    }

    // gtest builds a new fixture object for each test, so this member is made anew for each one.
    // All the paths from base and translate come from it.
    ZVTestTempFolder folder_;
};

} // namespace

// Geometry, blocks, identification, security, IGEOLO, text segments and a
// BLOCKA TRE, each as gdalinfo reports them.
TEST_F(NitfGdalTest, HeadersAndMetadataMatchGdal) {
    struct Case {
        const char* name;
        const char* srs;
        const char* ullr;
        std::string options;
        char icords;
    };
    // The 64 x 48 image in 32 x 16 blocks gives 2 x 3 blocks. The UTM extents of 640 x 480 metres
    // make pixels of 10 metres; those two cases name no ICORDS and expect the hemisphere letter to
    // follow from the zone's EPSG code.
    const Case cases[] = {
        {"decimal.ntf", "EPSG:4326", "10 50 11 49",
         "-co IC=NC -co BLOCKXSIZE=32 -co BLOCKYSIZE=16 -co ICORDS=D -co FSCLAS=S -co FSCODE=ABC "
         "-co 'FTITLE=A fixture' -co IID1=FIRST -co 'TEXT=DATA_0=Some text' -co " +
             zvTestQuote("TRE=BLOCKA=" + blockaText()),
         'D'},
        {"geographic.ntf", "EPSG:4326", "10 50 11 49", "-co IC=NC -co ICORDS=G", 'G'},
        {"north.ntf", "EPSG:32632", "500000 5000480 500640 5000000", "-co IC=NC", 'N'},
        {"south.ntf", "EPSG:32732", "500000 5000480 500640 5000000", "-co IC=NC", 'S'},
        {"jpeg.ntf", "EPSG:4326", "10 50 11 49", "-co IC=C3 -co BLOCKXSIZE=32 -co BLOCKYSIZE=16",
         'G'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The suffix keeps source and result apart: decimal.ntf is made from decimal.ntf-base.tif.
        const std::string path =
            translate(base(std::string(c.name) + "-base", 1, c.srs, c.ullr), c.name, c.options);
        // The map is not const because operator[] is used below. An item that gdalinfo did not
        // report then reads as an empty string, so the comparison fails with a message instead of
        // throwing.
        auto gdal = gdalReport(path);
        ZVIRef<NITFReaderManager> manager = open(path);
        ASSERT_EQ(1, manager->getNumImageSegments());
        ImageSegment& s = *manager->getImageSegment(1);
        ASSERT_EQ(0, s.getStatus());
        EXPECT_EQ(gdal["SIZE"],
                  std::to_string(s.getNumColumns()) + "x" + std::to_string(s.getNumRows()));
        EXPECT_EQ(gdal["NITF_IC"], s.getCompression());
        EXPECT_EQ(gdal["NITF_IREP"], trimmed(s.getRepresentation()));
        EXPECT_EQ(gdal["NITF_ICORDS"], std::string(1, s.getIcords()));
        // The letter is also checked against the table, so a file in which GDAL wrote other
        // coordinates than the case asks for is noticed even when both readers agree.
        EXPECT_EQ(c.icords, s.getIcords());
        EXPECT_EQ(gdal["NITF_IGEOLO"], s.getIgeolo());
        // The second condition keeps the comparison for the cases that ask for 32 x 16 blocks,
        // even if isBlocked gave a wrong false.
        if (s.isBlocked() || c.options.find("BLOCKXSIZE") != std::string::npos) {
            EXPECT_EQ(gdal["BLOCK"],
                      std::to_string(s.getBlockWidth()) + "x" + std::to_string(s.getBlockHeight()));
        }

        Nitf::ImageReader* made = nullptr;
        // Image segments are numbered from 1. For a JPEG segment this call also fills the block
        // offset table that the last check of the loop reads.
        ASSERT_EQ(0, manager->createImageReader(&made, 1));
        ZVIRef<Nitf::ImageReader> reader(made);
        const ZVIMetadataDatabase* d = reader->getMetadata();
        // Only the first case sets a title. The helper's "<absent>" is turned into an empty string
        // so that it equals what the map yields for a missing item.
        EXPECT_EQ(gdal["NITF_FTITLE"],
                  trimmed(zvTestNitfText(d, "NITF::FH000::FTITLE") == "<absent>"
                              ? ""
                              : zvTestNitfText(d, "NITF::FH000::FTITLE")));
        EXPECT_EQ(gdal["NITF_FSCLAS"], zvTestNitfText(d, "NITF::FH000::SCLAS"));
        EXPECT_EQ(gdal["NITF_IID1"], trimmed(zvTestNitfText(d, "NITF::IM001::IID1")));
        EXPECT_EQ(gdal["NITF_OSTAID"], trimmed(zvTestNitfText(d, "NITF::FH000::OSTAID")));
        EXPECT_EQ(gdal["NITF_FDT"], zvTestNitfText(d, "NITF::FH000::FDT"));
        EXPECT_EQ(gdal["NITF_IGEOLO"], zvTestNitfText(d, "NITF::IM001::IGEOLO"));
        if (gdal.count("NITF_FSCODE") != 0 && !gdal["NITF_FSCODE"].empty()) {
            EXPECT_EQ(gdal["NITF_FSCODE"], trimmed(zvTestNitfText(d, "NITF::FH000::SCODE")));
        }
        // The loops below skip fields that gdalinfo does not list, so without this check they
        // could pass without comparing anything.
        if (c.options.find("BLOCKA") != std::string::npos) {
            EXPECT_EQ(1u, gdal.count("TRE:BLOCKA:FRFC_LOC"));
        }
        if (gdal.count("DATA_0") != 0) {
            ASSERT_EQ(1, manager->getNumTextSegments());
            const auto& data = manager->getTextSegment(1)->getText();
            EXPECT_EQ(gdal["DATA_0"], std::string(data.begin(), data.end()));
        }
        // These fields are compared as numbers, so leading zeros do not matter: stoi makes 48 of
        // "00048", and the record must hold the integer 48.
        for (const char* field : {"BLOCK_INSTANCE", "N_GRAY", "L_LINES"}) {
            const std::string key = std::string("TRE:BLOCKA:") + field;
            if (gdal.count(key) != 0) {
                const ZVIMetadataRecord* record = nullptr;
                ASSERT_EQ(0, d->getRecord((std::string("NITF::IM001::TRE_BLOCKA_") + field).c_str(),
                                          &record));
                int32_t value = 0;
                ASSERT_EQ(0, record->getIntValue(&value));
                EXPECT_EQ(std::stoi(gdal[key]), value) << field;
            }
        }
        for (const char* field : {"FRLC_LOC", "LRLC_LOC", "LRFC_LOC", "FRFC_LOC"}) {
            const std::string key = std::string("TRE:BLOCKA:") + field;
            if (gdal.count(key) != 0) {
                EXPECT_EQ(gdal[key],
                          zvTestNitfText(d, std::string("NITF::IM001::TRE_BLOCKA_") + field));
            }
        }
        if (s.getImageFormat() == kFormatJpeg) {
            // GDAL writes the blocks back to back: the scan finds 2 x 3
            // blocks, each starting with a start-of-image marker, the last
            // ending at the segment's end.
            ASSERT_EQ(6u, s.getNumBlockEntries());
            // The table has one entry more than there are blocks. Entry 6 closes block 5, so the
            // size of block i is entry i + 1 minus entry i.
            EXPECT_EQ(s.getDataLength(), s.getBlockOffset(6));
            std::unique_ptr<ZVIOStreamInf> window;
            ASSERT_EQ(0, s.openImageData(&window));
            for (uint32_t i = 0; i < 6; ++i) {
                uint8_t marker[2] = {};
                // Offsets count from the start of the image data window, not from the start of the
                // file, so they can be passed to seek unchanged.
                ASSERT_EQ(0,
                          window->seek(static_cast<int64_t>(s.getBlockOffset(i)), ZVIO_SEEK_START));
                ASSERT_EQ(2u, window->read(marker, 2));
                EXPECT_EQ(0xFF, marker[0]);
                EXPECT_EQ(0xD8, marker[1]);
            }
        }
    }
}

// Three segments of different compressions; GDAL's JPEG RGB segment is
// YCbCr601, which decodes to RGB.
TEST_F(NitfGdalTest, SeveralImageSegmentsAndTheImageNumber) {
    const std::string gray = base("gray", 1, "EPSG:4326", "10 50 11 49");
    const std::string rgb = base("rgb", 3, "EPSG:4326", "10 50 11 49");
    // NUMI=3 makes GDAL reserve room in the file header for three image segments. Without it the
    // two appends below would have no place for their entries.
    const std::string path = translate(gray, "multi.ntf", "-co NUMI=3 -co IC=NC -co IID1=FIRST");
    translate(gray, "multi.ntf",
              "-co APPEND_SUBDATASET=YES -co IC=C3 -co IID1=SECOND -co BLOCKXSIZE=32 "
              "-co BLOCKYSIZE=16");
    // The order of the three calls sets the segment numbers that the rest of the test relies on:
    // FIRST is 1, SECOND is 2 and THIRD is 3.
    translate(rgb, "multi.ntf", "-co APPEND_SUBDATASET=YES -co IC=C3 -co IID1=THIRD");
    ZVIRef<NITFReaderManager> manager = open(path);
    ASSERT_EQ(3, manager->getNumImageSegments());
    for (int32_t i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        // GDAL numbers the image segments from 0 and the library from 1, so segment 2 is
        // NITF_IM:1.
        auto gdal = gdalReport("NITF_IM:" + std::to_string(i - 1) + ":" + path);
        const ImageSegment& s = *manager->getImageSegment(i);
        EXPECT_EQ(gdal["NITF_IID1"], trimmed(s.getImageId()));
        EXPECT_EQ(gdal["NITF_IC"], s.getCompression());
        EXPECT_EQ(gdal["NITF_IREP"], trimmed(s.getRepresentation()));
    }
    EXPECT_EQ(0, manager->getImageSegment(3)->getStatus());
    EXPECT_EQ(ZVI_COLORSPACE_RGB, manager->getImageSegment(3)->getPixelProps().getColorSpace());

    // The reader factory opens the segment ZV_NITF_IMAGENUM names.
    struct Case {
        // Null leaves the variable unset, which must open the first segment.
        const char* value;
        int32_t status;
        const char* iid1;
    };
    // The expected IID1 values keep their padding to the field's 10 characters, as the metadata is
    // not trimmed here. 4 is one past the last segment and 0 one before the first.
    const Case cases[] = {{nullptr, 0, "FIRST     "},
                          {"2", 0, "SECOND    "},
                          {"3", 0, "THIRD     "},
                          {"4", ZVI_STS_NITF_BadImageSegmentNumber, nullptr},
                          {"0", ZVI_STS_NITF_BadImageSegmentNumber, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
        ZVTestEnvironmentScope environment("ZV_NITF_IMAGENUM", c.value);
        ZVIImageStage* stage = nullptr;
        ZVIImageStageManager* stageManager = nullptr;
        EXPECT_EQ(c.status,
                  createImageReader(ZVFileSpec(path.c_str(), ZVFileSpec::kNative), ZVI_FORMAT_NITF,
                                    ZVISideFileUse{.worldFile = false}, &stage, &stageManager));
        // Both results are put into references before any ASSERT, so a failing one that leaves the
        // test does not leak them.
        ZVIRef<ZVIImageStage> heldStage(stage);
        ZVIRef<ZVIImageStageManager> heldManager(stageManager);
        if (c.status == 0) {
            ASSERT_NE(nullptr, stage);
            ASSERT_NE(nullptr, stageManager);
            // The metadata group carries the number of the segment opened: value "2" is looked up
            // as NITF::IM002::IID1. The fixed "IM00" holds for one-digit numbers only.
            EXPECT_EQ(c.iid1, zvTestNitfText(stage->getMetadata(),
                                             "NITF::IM00" + std::string(c.value ? c.value : "1") +
                                                 "::IID1"));
        } else {
            EXPECT_EQ(nullptr, stage);
        }
    }
    ZVIImageStageManager* stageManager = nullptr;
    ASSERT_EQ(0,
              createImageStageManager(&stageManager, ZVFileSpec(path.c_str(), ZVFileSpec::kNative),
                                      ZVI_FORMAT_NITF, 0, 0));
    ZVIRef<ZVIImageStageManager> held(stageManager);
    // The stage manager covers the whole file, so it counts all three segments, while the factory
    // call above gives the stage of one.
    EXPECT_EQ(3u, stageManager->getNumImages());
}
