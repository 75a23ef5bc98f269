// The test-only JP2/JPX box writer checked against independent readers, so
// the tests that build on it start from files OpenJPEG and GDAL accept:
// plain JP2, palette, ICC colour, two codestreams and UUID boxes.
#include "common/ZVTestJp2BoxWriter.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestTempFolder.h"
#include "j2k/J2KBoxParser.h"
#include "support/ZVIOMemStream.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using namespace ZVTestJp2;

class ZVTestJp2BoxWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvTestHasProgram("opj_compress") || !zvTestHasProgram("opj_decompress")) {
            GTEST_SKIP() << "opj_compress/opj_decompress are not installed";
        }
        // A 16 x 8 grey image with the values 0-3 (palette indexes).
        std::string pgm = "P5\n16 8\n255\n";
        for (int i = 0; i < 128; ++i) {
            pgm += char((i * 5 + i / 16) % 4);
        }
        ZVTestTempFolder::writeFile(folder_.file("grey.pgm"), pgm);
        run("opj_compress -i " + quoted("grey.pgm") + " -o " + quoted("grey.j2k") + " -n 2");
        codestream_ = ZVTestTempFolder::readFile(folder_.file("grey.j2k"));
    }

    std::string quoted(const std::string& name) const { return zvTestQuote(folder_.file(name)); }

    void run(const std::string& command) {
        std::string output;
        ASSERT_EQ(zvTestRun(command, &output), 0) << command << "\n" << output;
    }

    // What opj_decompress writes for the file (PGM or PPM bytes).
    std::string decoded(const std::string& name, const std::string& extension) {
        const std::string out = name + "." + extension;
        run("opj_decompress -i " + quoted(name) + " -o " + quoted(out));
        return ZVTestTempFolder::readFile(folder_.file(out));
    }

    ZVTestTempFolder folder_;
    std::string codestream_;
};

TEST_F(ZVTestJp2BoxWriterTest, PlainAndPaletteFiles) {
    ZVTestJp2BoxWriter plain(codestream_);
    EXPECT_EQ(plain.width(), 16u);
    EXPECT_EQ(plain.height(), 8u);
    EXPECT_EQ(plain.components(), 1);
    plain.addUUID(kZVMDUuid, zvmdGeoBlock({1, 0, 0, 1, 0.5, 0.5}));
    plain.writeFile(folder_.file("plain.jp2"));
    EXPECT_EQ(decoded("plain.jp2", "pgm"), decoded("grey.j2k", "pgm"));

    // The palette maps index i to column values; opj_decompress applies it
    // and GDAL reports it as the band's colour table.
    ZVTestJp2BoxWriter palette(codestream_);
    palette.setPalette({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, 8);
    palette.writeFile(folder_.file("palette.jp2"));
    const std::string ppm = decoded("palette.jp2", "ppm");
    ASSERT_EQ(ppm.substr(0, 2), "P6");
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(folder_.file("palette.jp2").c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    GDALColorTableH table = GDALGetRasterColorTable(GDALGetRasterBand(dataset, 1));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(GDALGetColorEntryCount(table), 4);
    const GDALColorEntry* entry = GDALGetColorEntry(table, 3);
    EXPECT_EQ(entry->c1 * 65536 + entry->c2 * 256 + entry->c3, 255);
    GDALClose(dataset);
}

TEST_F(ZVTestJp2BoxWriterTest, JpxWithTwoCodestreamsAndIcc) {
    // A minimal ICC-shaped profile: the header's size field and signature.
    std::string icc = be32(132) + std::string(32, '\0') + "acsp" + std::string(88, '\0') + be32(0);
    ZVTestJp2BoxWriter writer(codestream_);
    writer.asJpx().addCodestream(codestream_).setIccProfile(icc).addUUID(kClassicalUuid, "block");
    writer.addBox(gmlAssociation("<x/>"));
    const std::string bytes = writer.bytes();
    ZVIOMemStream stream;
    ASSERT_EQ(stream.initialize(const_cast<char*>(bytes.data()), bytes.size()), 0);
    ASSERT_EQ(stream.open(), 0);
    J2KFileStructure structure;
    ASSERT_EQ(zvParseJ2KBoxes(&stream, &structure), 0);
    EXPECT_EQ(structure.brand, zvBoxType("jpx "));
    EXPECT_EQ(structure.codestreams.size(), 2u);
    std::vector<uint8_t> payload;
    const auto* id = reinterpret_cast<const uint8_t*>(kClassicalUuid.data());
    ASSERT_EQ(zvFindUUIDBox(&stream, structure, id, &payload), 0);
    EXPECT_EQ(std::string(payload.begin(), payload.end()), "block");
    // The colour box holds method 2 and the profile.
    bool found = false;
    for (const J2KBox& b : structure.boxes) {
        if (b.type == zvBoxType("colr")) {
            found = true;
            EXPECT_EQ(b.contentLength, 3 + icc.size());
            EXPECT_EQ(bytes[b.contentOffset], 2);
        }
    }
    EXPECT_TRUE(found);
    // OpenJPEG decodes the first codestream of the file.
    writer.writeFile(folder_.file("two.jp2"));
    EXPECT_EQ(decoded("two.jp2", "pgm"), decoded("grey.j2k", "pgm"));
}

} // namespace
} // namespace Zenvarlabs
