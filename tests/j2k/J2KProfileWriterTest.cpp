// The JP2 profile: the document's exact text for chosen values, C-locale
// numbers and escaped texts, its failures, and the profiles of opj_compress
// files checked field by field against what opj_dump reports.
#include "j2k/J2KProfileWriter.h"
#include "common/ZVTestCommaLocale.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestOpjDump.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIRef.h"
#include "j2k/JPCReader.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

// Checks the text of JP2 profiles from two sides. Some tests fill a J2KProfileValues by hand, have
// Jp2ProfileWriter write it to a temporary file and compare the whole document or its tail. The
// last one lets opj_compress make codestreams, has JPCReader write a profile of each, and compares
// its elements with opj_dump's report, so the expected values don't come from the project's own
// parser. That test is skipped where the two programs are not installed.
ZVFileSpec specOf(const std::string& path) {
    return ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8);
}

// The reader's values for a 5-level, 3-layer LRCP codestream with 64 x 64
// code-blocks, the 9-7 wavelet and the colour transform.
J2KProfileValues readerLike() {
    // The fields not set here keep their defaults, and tests rely on that: the PLT and TLM
    // settings come out as "setting unknown" comments, while name, tile size, precincts, tile
    // parts and the extras leave no element at all.
    J2KProfileValues v;
    v.levels = 5;
    v.layers = 3;
    v.progressionOrder = ZV_PROFILE_LRCP;
    v.codeblockWidth = 64;
    v.codeblockHeight = 64;
    v.wavelet97 = true;
    v.ycc = true;
    return v;
}

class J2KProfileWriterTest : public ::testing::Test {
protected:
    // Reads the file back whatever the status, so a test of a failure can also look at the text
    // written before it. The status check is an EXPECT because gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    std::string writeAndRead(const J2KProfileValues& values, ZVStatus expected = 0) {
        const std::string path = folder_.file("profile.xml");
        EXPECT_EQ(Jp2ProfileWriter::write(specOf(path), values), expected);
        return ZVTestTempFolder::readFile(path);
    }
    ZVTestTempFolder folder_;
};

TEST_F(J2KProfileWriterTest, ReaderValuesGiveTheShortDocument) {
    // Spacing and line breaks are part of the comparison: each value stands on a line of its own,
    // and Header and Extras appear even when empty.
    const std::string expected = "<?xml version=\"1.0\"?>\n"
                                 "<Jp2Profile version=\"1.0\">\n"
                                 "  <Header>\n"
                                 "  </Header>\n"
                                 "  <Codestream>\n"
                                 "    <layers>\n      3\n    </layers>\n"
                                 "    <levels>\n      5\n    </levels>\n"
                                 "    <progressionOrder>\n      LRCP\n    </progressionOrder>\n"
                                 "    <codeblockSize>\n      64 64\n    </codeblockSize>\n"
                                 "    <!-- pltMarkers setting unknown -->\n"
                                 "    <!-- tlmMarkers setting unknown -->\n"
                                 "    <wavelet97>\n      true\n    </wavelet97>\n"
                                 "    <ycc>\n      true\n    </ycc>\n"
                                 "  </Codestream>\n"
                                 "  <Extras>\n"
                                 "  </Extras>\n"
                                 "</Jp2Profile>\n";
    const std::string text = writeAndRead(readerLike());
    EXPECT_EQ(text, expected);
    // Six elements of three lines, two comments and nine lines of declaration and section tags: 18
    // + 2 + 9 = 29.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 29);
}

// Every optional element, in a comma-decimal locale, with texts that need
// escaping.
TEST_F(J2KProfileWriterTest, EveryElement) {
    // Has to be in scope when the file is written at the end of the test: a number formatted by
    // the current locale would come out as 12,500000.
    ZVTestCommaLocale comma;
    J2KProfileValues v = readerLike();
    // Together with the description's apostrophe this covers the five characters XML has
    // predefined entities for.
    v.name = "a <b> & \"c\"";
    v.description = "it's";
    v.tileWidth = 512;
    v.tileHeight = 256;
    // Widths and heights pair up by index, so these give 256 128 and then 128 64. Two spaces
    // follow each pair, the last one included.
    v.precinctWidths = {256, 128};
    v.precinctHeights = {128, 64};
    v.progressionOrder = ZV_PROFILE_RPCL;
    // False differs from unset: it gives an element holding false, not the "setting unknown"
    // comment.
    v.pltMarkers = false;
    v.tlmMarkers = 2;
    v.wavelet97 = false;
    v.ycc = false;
    // The flags are one bit mask, so the order they are combined in is lost; the writer has its
    // own letter order and gives RCL.
    v.tilePartFlags = kProfileTilePartR | kProfileTilePartL | kProfileTilePartC;
    v.compressionRatio = 12.5f;
    v.flushPeriod = 1024;
    const std::string expected =
        "<?xml version=\"1.0\"?>\n"
        "<Jp2Profile version=\"1.0\">\n"
        "  <Header>\n"
        "  <name>\n    a &lt;b&gt; &amp; &quot;c&quot;\n  </name>\n"
        "  <description>\n    it&apos;s\n  </description>\n"
        "  </Header>\n"
        "  <Codestream>\n"
        "    <layers>\n      3\n    </layers>\n"
        "    <levels>\n      5\n    </levels>\n"
        "    <tileSize>\n      512 256\n    </tileSize>\n"
        "    <precinctSize>\n      256 128  128 64  \n    </precinctSize>\n"
        "    <progressionOrder>\n      RPCL\n    </progressionOrder>\n"
        "    <codeblockSize>\n      64 64\n    </codeblockSize>\n"
        "    <pltMarkers>\n      false\n    </pltMarkers>\n"
        "    <tlmMarkers>\n      2\n    </tlmMarkers>\n"
        "    <wavelet97>\n      false\n    </wavelet97>\n"
        "    <ycc>\n      false\n    </ycc>\n"
        "    <tilePart>\n      RCL\n    </tilePart>\n"
        "  </Codestream>\n"
        "  <Extras>\n"
        "    <compressionRatio>\n      12.500000\n    </compressionRatio>\n"
        "    <flushPeriod>\n      1024\n    </flushPeriod>\n"
        "  </Extras>\n"
        "</Jp2Profile>\n";
    EXPECT_EQ(writeAndRead(v), expected);
}

TEST_F(J2KProfileWriterTest, Failures) {
    // An unknown order stops after the order's opening tag.
    for (int32_t order : {0, 6, -1}) {
        J2KProfileValues v = readerLike();
        v.progressionOrder = order;
        const std::string text = writeAndRead(v, ZVI_STS_J2K_BadProgressionOrder);
        const std::string tail = "    <progressionOrder>\n";
        // Without this check a text shorter than the tail would make the subtraction below wrap
        // around, and substr would throw instead of the test failing with a message.
        ASSERT_GE(text.size(), tail.size()) << order;
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << order;
    }
    // A file that cannot be created.
    const std::string nowhere = folder_.file("missing/folder/profile.xml");
    EXPECT_EQ(Jp2ProfileWriter::write(specOf(nowhere), readerLike()), ZVI_STS_J2K_CannotWriteFile);
}

// The value lines of the profile's elements, by element name.
std::map<std::string, std::string> elements(const std::string& text) {
    std::map<std::string, std::string> out;
    // Takes elements indented by four spaces with a one-line value, the closing tag matching the
    // opening one through \1. The name and description, indented by two, and the comments are not
    // matched. Trailing spaces stay in the value, which the precinct list needs.
    const std::regex element(R"(    <(\w+)>\n      ([^\n]*)\n    </\1>\n)");
    // The iterator refers to the regex and the text without copying them, so both must outlive the
    // loop; a temporary regex would not do.
    for (std::sregex_iterator it(text.begin(), text.end(), element), end; it != end; ++it) {
        out[(*it)[1]] = (*it)[2];
    }
    return out;
}

// opj_compress files: each profile field equals what opj_dump reports for
// the codestream.
TEST_F(J2KProfileWriterTest, ProfilesOfOpjCompressFiles) {
    if (!zvTestHasProgram("opj_compress") || !zvTestHasProgram("opj_dump")) {
        GTEST_SKIP() << "opj_compress/opj_dump are not installed";
    }
    // A 70 x 50 RGB source.
    std::string ppm = "P6\n70 50\n255\n";
    // A repeatable pattern of 10500 bytes, three per pixel. The i / 211 term shifts it slowly:
    // byte 211 is (1477 + 1) % 256 = 198.
    for (int i = 0; i < 70 * 50 * 3; ++i) {
        ppm += char((i * 7 + i / 211) % 256);
    }
    const std::string source = folder_.file("source.ppm");
    ZVTestTempFolder::writeFile(source, ppm);
    struct Case {
        const char* name;
        std::string options;
    };
    // The five cases cover the five progression orders, the first by opj_compress's default.
    // layers.j2k gets three layers from its three rates and is opened again after the loop.
    const std::vector<Case> cases = {
        {"default.jp2", ""},
        {"layers.j2k", "-n 3 -r 40,20,10 -p RLCP"},
        {"tiled97.jp2", "-n 4 -t 32,32 -I -p RPCL -b 32,16"},
        {"precincts.jp2", "-n 4 -c [64,64],[32,32] -p PCRL -b 16,64"},
        {"cprl.j2k", "-n 2 -p CPRL -r 30,15,5,1 -mct 0"},
    };
    for (const Case& c : cases) {
        const std::string file = folder_.file(c.name);
        std::string output;
        ASSERT_EQ(zvTestRun("opj_compress -i " + zvTestQuote(source) + " -o " + zvTestQuote(file) +
                                " " + c.options,
                            &output),
                  0)
            << output;
        ASSERT_EQ(zvTestRun("opj_dump -i " + zvTestQuote(file), &output), 0) << output;
        const std::string dump = output;

        ZVIRef<JPCReader> reader(JPCReader::create());
        ASSERT_EQ(reader->initialize(specOf(file), false), 0) << c.name;
        const std::string profile = folder_.file(std::string(c.name) + ".xml");
        ASSERT_EQ(reader->writeProfile(specOf(profile)), 0) << c.name;
        const std::string text = ZVTestTempFolder::readFile(profile);
        // Indexing this map with a missing name adds an empty entry. A missing element thus fails
        // its comparison, but absence has to be tested with count.
        std::map<std::string, std::string> got = elements(text);

        EXPECT_EQ(got["layers"], zvTestOpjDumpValue(dump, "numlayers")) << c.name;
        // Resolutions count the lowest one too, so -n 4 means three decomposition levels.
        EXPECT_EQ(got["levels"],
                  std::to_string(std::stoi(zvTestOpjDumpValue(dump, "numresolutions")) - 1))
            << c.name;
        // Indexed by the codestream's own order number, which starts at 0 for LRCP. The profile
        // constants are numbered differently, since the writer refuses 0. The dump gives the
        // number in hexadecimal.
        const char* orders[] = {"LRCP", "RLCP", "RPCL", "PCRL", "CPRL"};
        EXPECT_EQ(got["progressionOrder"],
                  orders[std::stoi(zvTestOpjDumpValue(dump, "prg"), nullptr, 16)])
            << c.name;
        // The dump gives a power such as 2^6; dropping the first two characters leaves the
        // exponent, and 1 << 6 is 64.
        const std::string cblk =
            std::to_string(1 << std::stoi(zvTestOpjDumpValue(dump, "cblkw").substr(2))) + " " +
            std::to_string(1 << std::stoi(zvTestOpjDumpValue(dump, "cblkh").substr(2)));
        EXPECT_EQ(got["codeblockSize"], cblk) << c.name;
        // qmfbid 0 is the irreversible 9-7 wavelet, 1 the 5-3.
        EXPECT_EQ(got["wavelet97"], zvTestOpjDumpValue(dump, "qmfbid") == "0" ? "true" : "false")
            << c.name;
        EXPECT_EQ(got["ycc"], zvTestOpjDumpValue(dump, "mct") == "1" ? "true" : "false") << c.name;
        // Explicit precincts (coding style bit 0) are listed highest
        // resolution first; opj_dump gives exponents lowest first.
        const bool explicitPrecincts = std::stoi(zvTestOpjDumpValue(dump, "csty"), nullptr, 16) & 1;
        if (explicitPrecincts) {
            std::vector<std::string> sizes;
            const std::regex pair(R"(\((\d+),(\d+)\))");
            const std::string list = zvTestOpjDumpValue(dump, "preccintsize (w,h)");
            for (std::sregex_iterator it(list.begin(), list.end(), pair), end; it != end; ++it) {
                // Inserting at the front reverses the order: (5,5),(6,6) in the dump becomes 64 64
                // and then 32 32, each with the two trailing spaces the writer puts after a pair.
                sizes.insert(sizes.begin(), std::to_string(1 << std::stoi((*it)[1])) + " " +
                                                std::to_string(1 << std::stoi((*it)[2])) + "  ");
            }
            std::string expected;
            for (const std::string& s : sizes) {
                expected += s;
            }
            EXPECT_EQ(got["precinctSize"], expected) << c.name;
        } else {
            EXPECT_EQ(got.count("precinctSize"), 0u) << c.name;
        }
        // The reader's profile names no tile size, markers or tile parts.
        EXPECT_EQ(got.count("tileSize"), 0u) << c.name;
        EXPECT_EQ(got.count("tilePart"), 0u) << c.name;
        // Searched in the raw text, as elements() does not pick up comments.
        EXPECT_NE(text.find("<!-- pltMarkers setting unknown -->"), std::string::npos) << c.name;
    }

    // Fewer layers decoded are what the profile records.
    ZVIRef<JPCReader> reader(JPCReader::create());
    ASSERT_EQ(reader->initialize(specOf(folder_.file("layers.j2k")), false), 0);
    // Must come before writeProfile: the file holds three layers, and the profile is expected to
    // give the reduced number.
    ASSERT_EQ(reader->setNumLayers(2), 0);
    const std::string profile = folder_.file("two.xml");
    ASSERT_EQ(reader->writeProfile(specOf(profile)), 0);
    EXPECT_EQ(elements(ZVTestTempFolder::readFile(profile))["layers"], "2");
}

} // namespace
} // namespace Zenvarlabs
