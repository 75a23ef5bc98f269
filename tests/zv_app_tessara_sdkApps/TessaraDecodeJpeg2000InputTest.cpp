// tessaradecode on JPEG 2000 input: JP2 and J2K files made by opj_compress
// decode to TIFFs whose checksums equal those of opj_decompress's own TIFFs,
// at reduced scales (-scale against -r) and with fewer quality layers
// (-layers against -l).
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestProcess.h"
#include "common/ZVTestTempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#ifdef ZV_TESSARADECODE_PATH

namespace Zenvarlabs {
namespace {

std::string checksums(const std::string& path) {
    std::string output;
    EXPECT_EQ(zvTestRun("gdalinfo -checksum " + zvTestQuote(path), &output), 0) << output;
    std::string sums;
    const std::string key = "Checksum=";
    for (auto at = output.find(key); at != std::string::npos; at = output.find(key, at + 1)) {
        const auto start = at + key.size();
        sums += output.substr(start, output.find_first_not_of("0123456789", start) - start) + " ";
    }
    return sums;
}

TEST(TessaraDecodeJpeg2000Input, DecodesPixelEqualToOpjDecompress) {
    for (const char* tool : {"opj_compress", "opj_decompress", "gdalinfo"}) {
        if (!zvTestHasProgram(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    ZVTestTempFolder folder;
    const std::string source = folder.file("source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 150, 90, 3, "Byte"));
    struct Case {
        const char* input;
        std::string ours;   // tessaradecode options
        std::string oracle; // opj_decompress options
    };
    const Case cases[] = {
        {"a.jp2", "", ""},
        {"a.jp2", "-scale 2", "-r 2"},
        {"b.j2k", "-scale 1", "-r 1"},
        {"b.j2k", "-layers 1", "-l 1"},
    };
    std::string output;
    ASSERT_EQ(zvTestRun("opj_compress -i " + zvTestQuote(source) + " -o " +
                            zvTestQuote(folder.file("a.jp2")) + " -n 3",
                        &output),
              0)
        << output;
    ASSERT_EQ(zvTestRun("opj_compress -i " + zvTestQuote(source) + " -o " +
                            zvTestQuote(folder.file("b.j2k")) + " -r 40,4 -t 64,64 -n 3",
                        &output),
              0)
        << output;
    for (const Case& c : cases) {
        const std::string input = folder.file(c.input);
        const std::string ours = folder.file("ours.tif");
        const std::string theirs = folder.file("theirs.tif");
        std::remove(ours.c_str());
        std::remove(theirs.c_str());
        ASSERT_EQ(zvTestRun(std::string("ZV_NO_SETLOCALE=1 ") + ZV_TESSARADECODE_PATH + " -i " +
                                zvTestQuote(input) + " -o " + zvTestQuote(ours) + " " + c.ours +
                                " -progress none -quiet",
                            &output),
                  0)
            << c.input << " " << c.ours << ": " << output;
        ASSERT_EQ(zvTestRun("opj_decompress -i " + zvTestQuote(input) + " -o " +
                                zvTestQuote(theirs) + " " + c.oracle,
                            &output),
                  0)
            << output;
        EXPECT_EQ(checksums(ours), checksums(theirs)) << c.input << " " << c.ours;
    }
}

} // namespace
} // namespace Zenvarlabs

#endif
