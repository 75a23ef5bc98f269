// The one-stage JPEG 2000 reader's coding parameters and settings, forwarded
// from its codestream reader: files made by opj_compress with chosen
// options, every value checked against what opj_dump reports for the file;
// the setters' ranges; the profile; UUID boxes through the source; and the
// values of a reader that was never set up.
#include "j2k/J2KImageReader.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestJp2BoxWriter.h"
#include "common/ZVTestOpjDump.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIRef.h"
#include "j2k/JPCReader.h"
#include "j2k/Jpeg2000ReaderManager.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIODynamicMemStream.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Zenvarlabs {
namespace {

// Writes two small generated images, encodes them with opj_compress and checks what J2KImageReader
// answers against opj_dump's text report of the same file. The fixture's SetUp writes the sources,
// compress() turns one into a JPEG 2000 file and fetches its report, and each fixture test then
// initializes a reader on a file before asking it for anything. Many values are also read from the
// codestream reader behind getReader(), to show that both give the same answer. The last test
// stands outside the fixture, so it runs even where the OpenJPEG tools are not installed.
ZVFileSpec specOf(const std::string& path) {
    return ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8);
}

class J2KImageReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests can call compress()
        // without looking for the programs again.
        if (!zvTestHasProgram("opj_compress") || !zvTestHasProgram("opj_dump")) {
            GTEST_SKIP() << "opj_compress/opj_dump are not installed";
        }
        // A 70 x 50 RGB image and a 70 x 50 signed 12-bit raw plane.
        std::string ppm = "P6\n70 50\n255\n";
        // The i / 211 term shifts the ramp by one every 211 bytes, so it does not simply repeat
        // every 256. Byte 211 is (1477 + 1) % 256 = 198.
        for (int i = 0; i < 70 * 50 * 3; ++i) {
            ppm += char((i * 7 + i / 211) % 256);
        }
        ZVTestTempFolder::writeFile(folder_.file("rgb.ppm"), ppm);
        std::string raw;
        // Samples cover the signed 12-bit range, -2048 to 2047, and are stored as 16 bits, high
        // byte first. Sample 0 is -2048, bytes F8 00; sample 1 is -2011, bytes F8 25. The size,
        // depth and sign are not in the file, so each case using it must pass them with -F.
        for (int i = 0; i < 70 * 50; ++i) {
            const int v = (i * 37) % 4096 - 2048;
            raw += char((v >> 8) & 0xFF);
            raw += char(v & 0xFF);
        }
        ZVTestTempFolder::writeFile(folder_.file("s12.raw"), raw);
    }

    // opj_compress's file from the source with the options, and opj_dump's
    // report of it.
    std::string compress(const std::string& name, const std::string& source,
                         const std::string& options, std::string* dump) {
        // The extension of the name chooses the format: .jp2 gives a boxed file, .j2k a bare
        // codestream.
        const std::string file = folder_.file(name);
        std::string output;
        // The options go in unquoted so that they split into separate arguments, while both paths
        // are quoted. EXPECT is used because GoogleTest's ASSERT macros need a function returning
        // void; a failed run is recorded and the caller goes on.
        EXPECT_EQ(zvTestRun("opj_compress -i " + zvTestQuote(folder_.file(source)) + " -o " +
                                zvTestQuote(file) + " " + options,
                            &output),
                  0)
            << output;
        EXPECT_EQ(zvTestRun("opj_dump -i " + zvTestQuote(file), dump), 0) << *dump;
        return file;
    }

    ZVTestTempFolder folder_;
};

} // namespace

// Every forwarded value equals opj_dump's for files of several layer
// counts, levels, tilings, orders, code-block and precinct sizes, both
// wavelets, with and without the colour transform, 8-bit and signed 12-bit.
TEST_F(J2KImageReaderTest, ValuesEqualOpjDump) {
    struct Case {
        const char* name;
        const char* source;
        std::string options;
    };
    // Each -r list sets one layer per rate, so "40,20,10" makes 3 layers and "30,15,5,1" makes 4.
    // -n counts resolutions, -I selects the irreversible wavelet and -mct 0 turns the colour
    // transform off.
    const std::vector<Case> cases = {
        {"default.jp2", "rgb.ppm", ""},
        {"layers.j2k", "rgb.ppm", "-n 3 -r 40,20,10 -p RLCP"},
        {"tiled97.jp2", "rgb.ppm", "-n 4 -t 32,32 -I -p RPCL -b 32,16"},
        {"precincts.jp2", "rgb.ppm", "-n 4 -c [64,64],[32,32] -p PCRL -b 16,64"},
        {"cprl.j2k", "rgb.ppm", "-n 2 -p CPRL -r 30,15,5,1 -mct 0"},
        {"signed12.j2k", "s12.raw", "-F 70,50,1,12,s -n 3 -t 48,24"},
    };
    const char* orders[] = {"LRCP", "RLCP", "RPCL", "PCRL", "CPRL"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dump;
        const std::string file = compress(c.name, c.source, c.options, &dump);
        ZVIRef<J2KImageReader> reader(J2KImageReader::create());
        ASSERT_EQ(reader->initialize(specOf(file), true, -1.0, false), 0);

        // Before any setter is called, the layers to decode equal the codestream's whole count,
        // which is also the upper limit.
        const uint32_t layers = std::stoul(zvTestOpjDumpValue(dump, "numlayers"));
        EXPECT_EQ(reader->getCodestreamLayers(), layers);
        EXPECT_EQ(reader->getNumLayers(), layers);
        EXPECT_EQ(reader->getMaxLayers(), layers);
        EXPECT_EQ(reader->getMinLayers(), 1u);
        // The report counts resolutions, one more than the decomposition levels: -n 3 must give 2.
        EXPECT_EQ(reader->getNumLevels(),
                  std::stoul(zvTestOpjDumpValue(dump, "numresolutions")) - 1);
        const int32_t order = reader->getProgressionOrder();
        // The range is asserted first because order - 1 indexes the five names below.
        ASSERT_GE(order, 1);
        ASSERT_LE(order, 5);
        // The report gives the order in hexadecimal counting from 0, the reader counts from 1:
        // RPCL is 2 there and 3 here.
        EXPECT_EQ(std::stoi(zvTestOpjDumpValue(dump, "prg"), nullptr, 16) + 1, order)
            << orders[order - 1];
        uint32_t width = 0, height = 0;
        reader->getCodeblockSize(&width, &height);
        // The report writes the size as a power, such as 2^5; substr(2) drops the "2^" and the
        // shift restores 32.
        EXPECT_EQ(width, 1u << std::stoi(zvTestOpjDumpValue(dump, "cblkw").substr(2)));
        EXPECT_EQ(height, 1u << std::stoi(zvTestOpjDumpValue(dump, "cblkh").substr(2)));
        reader->getTileSize(&width, &height);
        EXPECT_EQ(width, std::stoul(zvTestOpjDumpValue(dump, "tdx")));
        EXPECT_EQ(height, std::stoul(zvTestOpjDumpValue(dump, "tdy")));
        // qmfbid 0 is the irreversible 9-7 wavelet.
        EXPECT_EQ(reader->usesWavelet97(), zvTestOpjDumpValue(dump, "qmfbid") == "0");
        EXPECT_EQ(reader->usesColorTransform(), zvTestOpjDumpValue(dump, "mct") == "1");

        const uint32_t depth = std::stoul(zvTestOpjDumpValue(dump, "prec"));
        EXPECT_EQ(reader->getBitDepth(), depth);
        EXPECT_EQ(reader->getPrecision(), depth);
        EXPECT_EQ(reader->getMinPrecision(), 1u);
        // The limit is the sample size that holds the depth, not the depth itself: 8 bits give 8,
        // 12 bits give 16.
        EXPECT_EQ(reader->getMaxPrecision(), depth <= 8 ? 8u : 16u);
        ASSERT_NE(reader->getReader(), nullptr);
        EXPECT_EQ(reader->getReader()->isComponentSigned(0),
                  zvTestOpjDumpValue(dump, "sgnd") == "1");
        EXPECT_FALSE(reader->getReader()->isComponentSigned(3)) << "no such component";

        const std::vector<std::pair<uint32_t, uint32_t>> precincts = zvTestOpjDumpPrecincts(dump);
        std::vector<uint32_t> widths, heights;
        // The counts are asserted before the loop indexes the vectors.
        ASSERT_EQ(reader->getPrecinctSizes(&widths, &heights), precincts.size());
        ASSERT_EQ(widths.size(), precincts.size());
        ASSERT_EQ(heights.size(), precincts.size());
        const JPCReader& jpc = *reader->getReader();
        EXPECT_EQ(jpc.getNumPrecinctLevels(), precincts.size());
        for (uint32_t i = 0; i < precincts.size(); ++i) {
            EXPECT_EQ(widths[i], precincts[i].first) << i;
            EXPECT_EQ(heights[i], precincts[i].second) << i;
            ASSERT_EQ(jpc.getPrecinctSize(&width, &height, i), 0) << i;
            EXPECT_EQ(std::make_pair(width, height), precincts[i]) << i;
        }
        // Valid levels run from 0 to the count less one, so the count itself must be refused.
        EXPECT_EQ(jpc.getPrecinctSize(&width, &height, uint32_t(precincts.size())), 1);

        // The reader's manager and source are the one-stage reader's.
        EXPECT_EQ(jpc.getManager(), reader->getManager());
        // Checked for null first, as two null pointers would also compare equal.
        ASSERT_NE(reader->getSource(), nullptr);
        EXPECT_EQ(jpc.getSource(), reader->getSource());
        // Comparing addresses shows that both accessors refer to one object, not to equal copies.
        EXPECT_EQ(&jpc.getCodestream().info(), &jpc.getCodestreamInfo());
        EXPECT_NE(jpc.getCompressedSource(), nullptr);

        // The profile is the codestream reader's own.
        const std::string mine = folder_.file(std::string(c.name) + ".forwarded.xml");
        const std::string own = folder_.file(std::string(c.name) + ".own.xml");
        ASSERT_EQ(reader->writeProfile(specOf(mine)), 0);
        ASSERT_EQ(jpc.writeProfile(specOf(own)), 0);
        EXPECT_EQ(ZVTestTempFolder::readFile(mine), ZVTestTempFolder::readFile(own));
        // The newline after the number makes the match cover the whole value, so 1 cannot match
        // the start of 10.
        EXPECT_NE(ZVTestTempFolder::readFile(mine).find("<layers>\n      " +
                                                        std::to_string(layers) + "\n"),
                  std::string::npos);
    }
}

// The setters reach the codestream reader and keep to its ranges.
TEST_F(J2KImageReaderTest, SettersKeepToTheRanges) {
    // The expected limits are written out by hand here rather than taken from the report.
    struct Case {
        const char* name;
        const char* source;
        std::string options;
        uint32_t layers;
        uint32_t maxPrecision;
    };
    const Case cases[] = {
        {"three.j2k", "rgb.ppm", "-r 40,20,10", 3, 8},
        {"deep.j2k", "s12.raw", "-F 70,50,1,12,s", 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dump;
        const std::string file = compress(c.name, c.source, c.options, &dump);
        ZVIRef<J2KImageReader> reader(J2KImageReader::create());
        ASSERT_EQ(reader->initialize(specOf(file), true, -1.0, false), 0);
        // The valid range is 1 to the layer count. Both refused calls must leave the earlier
        // setting in place.
        EXPECT_EQ(reader->setNumLayers(0), ZVI_STS_J2K_BadLayers);
        EXPECT_EQ(reader->setNumLayers(c.layers + 1), ZVI_STS_J2K_BadLayers);
        EXPECT_EQ(reader->getNumLayers(), c.layers);
        ASSERT_EQ(reader->setNumLayers(1), 0);
        EXPECT_EQ(reader->getNumLayers(), 1u);
        EXPECT_EQ(reader->getReader()->getNumLayers(), 1u);
        // Going back up shows that a lower setting does not shrink the allowed range.
        ASSERT_EQ(reader->setNumLayers(c.layers), 0);

        EXPECT_EQ(reader->setPrecision(0), ZVI_STS_J2K_BadPrecision);
        EXPECT_EQ(reader->setPrecision(uint8_t(c.maxPrecision + 1)), ZVI_STS_J2K_BadPrecision);
        // For the 12-bit file this sets 16, above the stored depth, and must be accepted; 17 was
        // refused just before.
        ASSERT_EQ(reader->setPrecision(uint8_t(c.maxPrecision)), 0);
        EXPECT_EQ(reader->getPrecision(), c.maxPrecision);
        ASSERT_EQ(reader->setPrecision(1), 0);
        EXPECT_EQ(reader->getReader()->getPrecision(), 1u);
    }
}

// UUID boxes through the one-stage reader's source: the payload after the
// identifier, 50911 for an identifier the file does not hold.
TEST_F(J2KImageReaderTest, CopiesUUIDBoxes) {
    std::string dump;
    // A bare codestream is needed here, because the box writer puts its own boxes around it.
    const std::string stream = compress("plain.j2k", "rgb.ppm", "", &dump);
    const std::string path = folder_.file("boxes.jp2");
    // Exactly 16 characters, the length of a UUID, passed on as raw bytes.
    const std::string id = "0123456789abcdef";
    ZVTestJp2BoxWriter(ZVTestTempFolder::readFile(stream))
        .addUUID(id, "payload bytes")
        .writeFile(path);
    ZVIRef<J2KImageReader> reader(J2KImageReader::create());
    ASSERT_EQ(reader->initialize(specOf(path), true, -1.0, false), 0);
    std::unique_ptr<ZVIODynamicMemStream> out(zvCreateDynamicMemStream());
    ASSERT_TRUE(out);
    ASSERT_EQ(reader->copyUUIDBoxToStream(reinterpret_cast<const uint8_t*>(id.data()), out.get()),
              0);
    // Built from pointer and size, since the stream's data need not end in a null character.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out->getData()), out->getSize()),
              "payload bytes");
    const uint8_t other[16] = {};
    EXPECT_EQ(reader->copyUUIDBoxToStream(other, out.get()), ZVI_STS_J2K_UUIDNotFound);
}

// A reader that was never set up answers 0, false or empty, and its setters
// and profile give 4.
TEST(J2KImageReaderEmpty, AnswersWithoutAReader) {
    ZVIRef<J2KImageReader> reader(J2KImageReader::create());
    EXPECT_EQ(reader->getNumLevels(), 0u);
    EXPECT_EQ(reader->getCodestreamLayers(), 0u);
    EXPECT_EQ(reader->getMaxLayers(), 0u);
    EXPECT_EQ(reader->getProgressionOrder(), 0);
    EXPECT_FALSE(reader->usesWavelet97());
    EXPECT_EQ(reader->getSource(), nullptr);
    // Starting from 7 shows that the call writes zeros rather than leaving its outputs untouched.
    uint32_t width = 7, height = 7;
    reader->getTileSize(&width, &height);
    EXPECT_EQ(width + height, 0u);
    // Starts with two elements, so an empty result shows that the call clears the vector.
    std::vector<uint32_t> widths(2), heights(2);
    EXPECT_EQ(reader->getPrecinctSizes(&widths, &heights), 0u);
    EXPECT_TRUE(widths.empty());
    EXPECT_EQ(reader->setNumLayers(1), ZVI_STS_BadContext);
    EXPECT_EQ(reader->setPrecision(8), ZVI_STS_BadContext);
    EXPECT_EQ(reader->writeProfile(specOf("/nonexistent/profile.xml")), ZVI_STS_BadContext);
}

} // namespace Zenvarlabs
