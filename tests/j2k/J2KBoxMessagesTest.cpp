// What a refused JP2 box is told with: the colour box's faults at the header
// reader, and a box past the end of the file and a colour box without a
// profile opened the way a program opens them. The codes stay; the message
// names the box, its offset and what is wrong.
#include "common/ZVTestJ2KCodestream.h"
#include "common/ZVTestJp2BoxWriter.h"
#include "common/ZVTestJp2HeaderEdit.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIImageStageManager.h"
#include "core/ZVIRef.h"
#include "j2k/J2KBoxParser.h"
#include "j2k/J2KHeaderBoxes.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <string>

namespace Zenvarlabs {
namespace {

// A 64 x 64 grey JP2 file; the codestream is never decoded here.
std::string jp2File() {
    const std::string codestream = ZVTestJ2K::mainHeader(ZVTestJ2K::Size{}, ZVTestJ2K::Style{}) +
                                   ZVTestJ2K::tilePart(0, std::string(16, '\0')) + ZVTestJ2K::eoc();
    return ZVTestJp2BoxWriter(codestream).bytes();
}

// The offset of the first box of that type, found by its type's bytes.
std::size_t boxOffset(const std::string& file, const std::string& type) {
    const std::size_t at = file.find(type);
    EXPECT_NE(at, std::string::npos) << type;
    return at == std::string::npos ? 0 : at - 4;
}

TEST(J2KBoxMessagesTest, ColourBoxFaultsNameTheBoxAndTheFault) {
    std::string bigProfile(200, '\0');
    bigProfile.replace(0, 4, ZVTestJp2::be32(500));
    struct Case {
        const char* what;
        std::string contents; // of the colour box
        std::string detail;
    };
    const Case cases[] = {
        {"method 2 with a one-byte profile", std::string("\x02\0\0", 3) + "x",
         "method 2 with a 1-byte ICC profile, shorter than a profile header (128 bytes)"},
        {"method 3 with a profile longer than the box", std::string("\x03\0\0", 3) + bigProfile,
         "method 3 with an ICC profile that gives its size as 500 bytes but holds 200"},
        {"enumerated without a space", std::string("\x01\0\0\0", 4),
         "method 1 without its 4-byte colour space (4 bytes)"},
        {"no method fields", std::string("\x01\0", 2),
         "2 bytes, shorter than its method, precedence and approximation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = zvTestSetJp2HeaderBox(jp2File(), "colr", c.contents);
        ASSERT_FALSE(file.empty());
        ZVIOMemStream stream;
        ASSERT_EQ(stream.initialize(reinterpret_cast<uint8_t*>(file.data()), file.size()), 0);
        ASSERT_EQ(stream.open(), 0);
        J2KFileStructure structure;
        ASSERT_EQ(zvParseJ2KBoxes(&stream, &structure), 0);
        J2KHeaderBoxes header;
        ASSERT_EQ(zvReadJ2KHeaderBoxes(&stream, structure, &header), ZVI_STS_J2K_MetadataRead);
        const std::string message = zvStatusMessage(ZVI_STS_J2K_MetadataRead);
        const std::string expected =
            "JP2: error reading metadata [50910] (\"colr\" box at offset " +
            std::to_string(boxOffset(file, "colr")) + ": " + c.detail + ")";
        EXPECT_EQ(message, expected);
    }
}

// Opened through the reader factory, as the programs open a file: the files
// stay refused with their codes, and the message says why.
TEST(J2KBoxMessagesTest, RefusedFilesSayWhichBoxAndWhy) {
    ZVTestTempFolder folder;
    std::string longCodestream = jp2File();
    const std::size_t codestreamAt = boxOffset(longCodestream, "jp2c");
    const uint64_t declared = longCodestream.size() - codestreamAt + 106;
    longCodestream.replace(codestreamAt, 4, ZVTestJp2::be32(declared));
    const std::string shortProfile =
        zvTestSetJp2HeaderBox(jp2File(), "colr", std::string("\x02\0\0", 3) + "x");
    struct Case {
        const char* name;
        std::string bytes;
        ZVStatus status;
        std::string detail;
    };
    const Case cases[] = {
        {"long.jp2", longCodestream, ZVI_STS_J2K_NotJpeg2000,
         "JP2: not valid JPEG 2000 file [50952] (\"jp2c\" box at offset " +
             std::to_string(codestreamAt) + ": 106 bytes longer than the file)"},
        {"profile.jp2", shortProfile, ZVI_STS_J2K_MetadataRead,
         "JP2: error reading metadata [50910] (\"colr\" box at offset " +
             std::to_string(boxOffset(shortProfile, "colr")) +
             ": method 2 with a 1-byte ICC profile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name);
        ZVTestTempFolder::writeFile(path, c.bytes);
        ZVIRef<ZVIImageStage> stage;
        ZVIRef<ZVIImageStageManager> manager;
        ASSERT_EQ(createImageReader(ZVFileSpec(path.c_str(), ZVFileSpec::kNative), ZVI_FORMAT_JP2,
                                    ZVISideFileUse{.worldFile = false}, stage.outParam(),
                                    manager.outParam()),
                  c.status);
        EXPECT_FALSE(stage);
        const std::string message = zvStatusMessage(c.status);
        EXPECT_NE(message.find(c.detail), std::string::npos) << message;
    }
}

} // namespace
} // namespace Zenvarlabs
