// JPX metadata boxes: trees read from files the test box writer makes and
// from GDAL's GMLJP2 files, written back into memory and read again; raw box
// copies; every malformed length refused without a read past the data, and
// fragments in other files or at URLs refused.
#include "j2k/JPXBox.h"
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestJp2BoxWriter.h"
#include "common/ZVTestTempFolder.h"
#include "j2k/J2KBoxParser.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using namespace ZVTestJp2;

// A bare codestream's main-header start: SOC and a SIZ of a 16 x 8 grey
// 8-bit image (the box writer takes its size from it).
std::string tinyCodestream() {
    return std::string("\xFF\x4F\xFF\x51", 4) + be16(41) + be16(0) + be32(16) + be32(8) + be32(0) +
           be32(0) + be32(16) + be32(8) + be32(0) + be32(0) + be16(1) +
           std::string("\x07\x01\x01", 3) + std::string("\xFF\xD9", 2);
}

// An opened memory stream over an exact-size heap copy of the bytes.
class Bytes {
public:
    explicit Bytes(const std::string& bytes) : data_(bytes.begin(), bytes.end()) {
        EXPECT_EQ(stream_.initialize(data_.empty() ? nullptr : data_.data(), data_.size()), 0);
        EXPECT_EQ(stream_.open(), 0);
    }
    ZVIOStreamInf* stream() { return &stream_; }

private:
    std::vector<uint8_t> data_;
    ZVIOMemStream stream_;
};

ZVStatus readTree(const std::string& bytes, JPXBoxList* boxes) {
    Bytes in(bytes);
    return zvReadJPXBoxes(in.stream(), boxes);
}

// What the box writes, as bytes.
std::string written(const JPXBox& box) {
    std::unique_ptr<ZVIODynamicMemStream> memory(zvCreateDynamicMemStream());
    EXPECT_EQ(box.write(memory.get()), 0);
    return std::string(reinterpret_cast<const char*>(memory->getData()), memory->getSize());
}

std::string textOf(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string labelOf(const JPXBox* box) {
    EXPECT_NE(box, nullptr);
    if (box == nullptr || box->getKind() != ZV_JPXBOX_LABEL) {
        return "(not a label)";
    }
    return static_cast<const JPXBoxLabel*>(box)->getText();
}

const std::string kGmlXml = "<gml:FeatureCollection>x &amp; y</gml:FeatureCollection>";

// Every metadata kind in a file, with the length forms a file may use; each
// box written back is byte for byte the box the writer made.
TEST(JPXBoxTest, TreeFromWriterFile) {
    const std::string zvmd = zvmdGeoBlock({10, 0, 0, 10, 5, 95});
    const std::string nlst10 = box("nlst", be32(7) + be32(0xFFFFFFFEu) + "xy"); // 10 bytes
    const std::string gml = gmlAssociation(kGmlXml);
    const std::string lone = label("lone label");
    const std::string xmlBox = xml("<a/>");
    ZVTestJp2BoxWriter writer(tinyCodestream());
    writer.asJpx()
        .addUUID(kZVMDUuid, zvmd)
        .addBox(gml)
        .addBox(nlst10)
        .addBox(lone)
        .addBox(xlBox("asoc", label("xl") + xmlBox))
        .addTrailing(toEndBox("xml ", "<to-end/>"));
    JPXBoxList boxes;
    ASSERT_EQ(readTree(writer.bytes(), &boxes), 0);
    ASSERT_EQ(boxes.size(), 6u);
    std::vector<int32_t> kinds;
    for (const auto& b : boxes) {
        kinds.push_back(b->getKind());
    }
    EXPECT_EQ(kinds, (std::vector<int32_t>{ZV_JPXBOX_UUID, ZV_JPXBOX_ASSOC, ZV_JPXBOX_NLIST,
                                           ZV_JPXBOX_LABEL, ZV_JPXBOX_ASSOC, ZV_JPXBOX_XML}));

    const auto& uuidBox = static_cast<const JPXBoxUUID&>(*boxes[0]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(uuidBox.getID()), 16), kZVMDUuid);
    EXPECT_EQ(textOf(uuidBox.getData()), zvmd);
    EXPECT_EQ(written(uuidBox), uuid(kZVMDUuid, zvmd));

    const JPXBoxAssoc* gmlAssoc = zvFindGMLJP2Association(boxes);
    ASSERT_EQ(gmlAssoc, boxes[1].get());
    EXPECT_EQ(labelOf(gmlAssoc->getFirst()), "gml.data");
    ASSERT_EQ(gmlAssoc->getNumChildren(), 1u);
    ASSERT_EQ(gmlAssoc->getChild(0)->getKind(), ZV_JPXBOX_ASSOC);
    const auto* inner = static_cast<const JPXBoxAssoc*>(gmlAssoc->getChild(0));
    EXPECT_EQ(labelOf(inner->getFirst()), "gml.root-instance");
    ASSERT_EQ(inner->getNumChildren(), 1u);
    ASSERT_EQ(inner->getChild(0)->getKind(), ZV_JPXBOX_XML);
    EXPECT_EQ(textOf(static_cast<const JPXBoxXML*>(inner->getChild(0))->get()), kGmlXml);
    EXPECT_EQ(written(*gmlAssoc), gml);

    // Ten bytes of numbers give two; the two stray bytes are dropped.
    const auto& numbers = static_cast<const JPXBoxNList&>(*boxes[2]);
    ASSERT_EQ(numbers.getNumNumbers(), 2u);
    EXPECT_EQ(numbers.getNumber(0), 7u);
    EXPECT_EQ(numbers.getNumber(1), 0xFFFFFFFEu);
    EXPECT_EQ(written(numbers), nlst({7, 0xFFFFFFFEu}));

    // A label is written without a NUL.
    EXPECT_EQ(written(*boxes[3]), lone);
    // The extended and to-the-end lengths are read; written back they take
    // the plain form.
    EXPECT_EQ(written(*boxes[4]), assoc({label("xl"), xmlBox}));
    EXPECT_EQ(written(*boxes[5]), xml("<to-end/>"));

    // The written GMLJP2 association read back gives the same tree.
    JPXBoxList again;
    ASSERT_EQ(readTree(written(*gmlAssoc), &again), 0);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(written(*again[0]), gml);
}

TEST(JPXBoxTest, BuiltBoxesWriteTheirContents) {
    JPXBoxAssoc top;
    auto first = std::make_unique<JPXBoxLabel>();
    ASSERT_EQ(first->setText("gml.data"), 0);
    top.setFirst(std::move(first));
    auto child = std::make_unique<JPXBoxXML>();
    ASSERT_EQ(child->setText("<x/>"), 0);
    ASSERT_EQ(top.addChild(std::move(child)), 0);
    auto id = std::make_unique<JPXBoxUUID>();
    const std::string data = "payload";
    ASSERT_EQ(id->set(reinterpret_cast<const uint8_t*>(kGeoTiffUuid.data()),
                      reinterpret_cast<const uint8_t*>(data.data()), 7),
              0);
    ASSERT_EQ(top.addChild(std::move(id)), 0);
    EXPECT_EQ(written(top), assoc({label("gml.data"), xml("<x/>"), uuid(kGeoTiffUuid, data)}));
    // An association whose first box is of a kind not kept writes the rest.
    JPXBoxAssoc headless;
    ASSERT_EQ(headless.addChild(std::make_unique<JPXBoxNList>()), 0);
    EXPECT_EQ(written(headless), assoc({nlst({})}));
    // Associations and raw boxes are not read from a box.
    Bytes in(xml("<x/>"));
    J2KInputBox input(in.stream(), zvBoxType("asoc"), 8, 4);
    EXPECT_EQ(top.read(&input), ZVI_STS_Unreachable);
}

// Every length that would carry the reader past its parent or the data is
// refused; nesting is bounded.
TEST(JPXBoxTest, MalformedTreesAreRefused) {
    std::string deep = label("bottom");
    for (int i = 0; i <= 16; ++i) {
        deep = assoc({deep});
    }
    std::string allowed = label("bottom");
    for (int i = 0; i < 16; ++i) {
        allowed = assoc({allowed});
    }
    struct Case {
        const char* what;
        std::string bytes;
        ZVStatus status;
    };
    const std::vector<Case> cases = {
        {"child past its association", be32(20) + "asoc" + be32(40) + "lbl " + "abcd", 50910},
        {"box past the data", label("abc").substr(0, 10), 50910},
        {"length below the header", be32(7) + "xml " + "abcdefgh", 50910},
        {"extended length below its header", be32(1) + "xml " + be64(12) + "abcd", 50910},
        {"extended length past the data", be32(1) + "xml " + be64(1ull << 40) + "abcd", 50910},
        {"header cut", std::string("\0\0\0", 3), 50910},
        {"extended header cut", be32(1) + "xml " + "abc", 50910},
        {"UUID shorter than its identifier", box("uuid", "0123456789"), 50910},
        {"associations too deep", deep, 50910},
        {"associations as deep as allowed", allowed, 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        JPXBoxList boxes;
        EXPECT_EQ(readTree(c.bytes, &boxes), c.status) << c.what;
        if (c.status != 0) {
            EXPECT_TRUE(boxes.empty()) << c.what;
        }
    }
}

// Fragment tables and cross-references naming another file or a URL are
// refused; fragments in the file itself are checked against its size.
TEST(JPXBoxTest, ExternalFragmentsAreRefused) {
    ZVTestTempFolder folder;
    const std::string elsewhere = folder.file("elsewhere.j2k");
    ZVTestTempFolder::writeFile(elsewhere, tinyCodestream());
    const std::string urls = dtbl({"file://" + elsewhere, "http://127.0.0.1:9/x.j2k"});
    struct Case {
        const char* what;
        std::string boxes;
        ZVStatus status;
    };
    const std::vector<Case> cases = {
        {"fragment in this file", ftbl({{0, 12, 0}}), 0},
        {"fragment in a file", urls + ftbl({{0, 12, 0}, {0, 50, 1}}), ZVI_STS_J2K_ExternalData},
        {"fragment at a URL", urls + ftbl({{0, 50, 2}}), ZVI_STS_J2K_ExternalData},
        {"cross-reference to a URL", urls + assoc({label("l"), cref("xml ", {{0, 50, 2}})}),
         ZVI_STS_J2K_ExternalData},
        {"cross-reference in this file", cref("xml ", {{0, 12, 0}}), 0},
        {"reference without a table", ftbl({{0, 50, 3}}), ZVI_STS_J2K_ExternalData},
        {"fragment past the file", ftbl({{1ull << 40, 12, 0}}), 50910},
        {"fragment length past the file", ftbl({{0, 0xFFFFFFFFu, 0}}), 50910},
        {"count beyond the list", box("ftbl", box("flst", be16(3) + be64(0) + be32(1) + be16(0))),
         50910},
        {"cross-reference without a type", box("cref", "xm"), 50910},
    };
    for (const Case& c : cases) {
        ZVTestJp2BoxWriter writer(tinyCodestream());
        writer.asJpx().addBox(c.boxes);
        JPXBoxList boxes;
        EXPECT_EQ(readTree(writer.bytes(), &boxes), c.status) << c.what;
    }
}

// Raw boxes copy whole boxes from a stream: one or all, every length form;
// a stream that ends inside a box is refused without looping.
TEST(JPXBoxTest, RawBoxesCopyFromTheirStream) {
    const std::string three = label("one") + xml("<two/>") + uuid(kZVMDUuid, "three");
    struct Case {
        const char* what;
        std::string bytes;
        bool single;
        ZVStatus status;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"all three", three, false, 0, three},
        {"only the first", three, true, 0, label("one")},
        {"to the end", label("a") + toEndBox("xml ", "rest of it"), false, 0,
         label("a") + xml("rest of it")},
        {"extended length", xlBox("xml ", "wide") + label("b"), false, 0, xml("wide") + label("b")},
        {"empty stream", "", false, 0, ""},
        {"header cut", label("a") + std::string("\0\0\0\x20xm", 6), false, 50910, label("a")},
        {"content past the end", be32(100) + "xml " + "short", false, 50910, ""},
        {"length below the header", be32(4) + "xml " + "abcd", false, 50910, ""},
        {"extended length below its header", be32(1) + "xml " + be64(8) + "abcd", true, 50910, ""},
    };
    for (const Case& c : cases) {
        Bytes in(c.bytes);
        JPXBoxRaw raw;
        raw.set(in.stream(), c.single);
        std::unique_ptr<ZVIODynamicMemStream> memory(zvCreateDynamicMemStream());
        EXPECT_EQ(raw.write(memory.get()), c.status) << c.what;
        const std::string out(reinterpret_cast<const char*>(memory->getData()), memory->getSize());
        if (c.status == 0) {
            EXPECT_EQ(out, c.expected) << c.what;
        } else {
            // Whole boxes before the fault were copied.
            EXPECT_EQ(out.substr(0, c.expected.size()), c.expected) << c.what;
        }
    }
}

// GDAL's GMLJP2 file: the association's labels and XML equal what GDAL
// itself reports for the file.
TEST(JPXBoxTest, GdalGmlJp2Association) {
    if (!zvTestHasProgram("gdal_translate")) {
        GTEST_SKIP() << "gdal_translate is not installed";
    }
    ZVTestTempFolder folder;
    const std::string source = folder.file("source.tif");
    const std::string file = folder.file("gml.jp2");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 24, 16, 1, "Byte"));
    std::string output;
    ASSERT_EQ(zvTestRun("gdal_translate -q -of JP2OpenJPEG -co GMLJP2=YES " + zvTestQuote(source) +
                            " " + zvTestQuote(file),
                        &output),
              0)
        << output;

    std::unique_ptr<ZVIOStreamInf> stream(zvOpenFileStreamByPath(file.c_str(), "rb"));
    ASSERT_NE(stream, nullptr);
    JPXBoxList boxes;
    ASSERT_EQ(zvReadJPXBoxes(stream.get(), &boxes), 0);
    const JPXBoxAssoc* gml = zvFindGMLJP2Association(boxes);
    ASSERT_NE(gml, nullptr);
    ASSERT_EQ(gml->getNumChildren(), 1u);
    ASSERT_EQ(gml->getChild(0)->getKind(), ZV_JPXBOX_ASSOC);
    const auto* instance = static_cast<const JPXBoxAssoc*>(gml->getChild(0));
    EXPECT_EQ(labelOf(instance->getFirst()), "gml.root-instance");
    ASSERT_EQ(instance->getNumChildren(), 1u);
    ASSERT_EQ(instance->getChild(0)->getKind(), ZV_JPXBOX_XML);
    std::string ours = textOf(static_cast<const JPXBoxXML*>(instance->getChild(0))->get());

    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(file.c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    char** domain = GDALGetMetadata(dataset, "xml:gml.root-instance");
    ASSERT_NE(domain, nullptr);
    ASSERT_NE(domain[0], nullptr);
    const std::string theirs = domain[0];
    GDALClose(dataset);
    // The box may carry a terminating NUL that GDAL's text does not.
    while (!ours.empty() && ours.back() == '\0') {
        ours.pop_back();
    }
    EXPECT_EQ(ours, theirs);
    EXPECT_NE(ours.find("RectifiedGrid"), std::string::npos);

    // Written into memory and read again, the association is unchanged.
    JPXBoxList again;
    ASSERT_EQ(readTree(written(*gml), &again), 0);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(written(*again[0]), written(*gml));
}

} // namespace
} // namespace Zenvarlabs
