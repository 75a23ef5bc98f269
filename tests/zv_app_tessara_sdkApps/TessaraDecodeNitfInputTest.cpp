// tessaradecode on NITF input: uncompressed and JPEG image segments written
// by gdal_translate decode to TIFFs whose checksums equal those of
// gdal_translate's own copies, whole and as band subsets.
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestProcess.h"
#include "common/ZVTestTempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef ZV_TESSARADECODE_PATH

namespace Zenvarlabs {
namespace {

TEST(TessaraDecodeNitfInput, DecodesPixelEqualToGdal) {
    for (const char* tool : {"gdal_translate", "gdalinfo"}) {
        if (!zvTestHasProgram(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    ZVTestTempFolder folder;
    const std::string source = folder.file("source.tif");
    ASSERT_TRUE(zvTestMakePatternGeoTiff(source, 150, 90, 3, "Byte"));
    struct Case {
        const char* name;
        const char* nitf;  // gdal_translate options making the input
        const char* bands; // -b of tessaradecode, or ""
        const char* gdalBands;
    };
    const Case cases[] = {
        {"nc.ntf", "-co IC=NC -co BLOCKXSIZE=64 -co BLOCKYSIZE=32", "", ""},
        {"nc.ntf", "", "2,0", "-b 3 -b 1"},
        {"c3.ntf", "-co IC=C3", "", ""},
        {"c3.ntf", "", "1", "-b 2"},
    };
    std::string output;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.bands);
        const std::string input = folder.file(c.name);
        if (c.nitf[0] != '\0') {
            ASSERT_EQ(zvTestRun("gdal_translate -q -of NITF " + std::string(c.nitf) + " " +
                                    zvTestQuote(source) + " " + zvTestQuote(input),
                                &output),
                      0)
                << output;
        }
        std::vector<std::string> arguments = {ZV_TESSARADECODE_PATH, "-i", input, "-o",
                                              folder.file("ours.tif")};
        if (c.bands[0] != '\0') {
            arguments.insert(arguments.end(), {"-b", c.bands});
        }
        arguments.insert(arguments.end(), {"-progress", "none", "-quiet"});
        const ZVTestProcessResult result =
            ZVTestProcess::run(arguments, {"ZV_NO_SETLOCALE", "ZV_RUN_IN_LOOP"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string copy = folder.file("gdal.tif");
        ASSERT_EQ(zvTestRun("gdal_translate -q " + std::string(c.gdalBands) + " " +
                                zvTestQuote(input) + " " + zvTestQuote(copy),
                            &output),
                  0)
            << output;
        const std::vector<std::string> ours = zvTestGdalChecksums(folder.file("ours.tif"));
        EXPECT_EQ(c.bands[0] == '\0' ? 3u : std::string(c.bands).size() / 2 + 1, ours.size());
        EXPECT_EQ(zvTestGdalChecksums(copy), ours);
    }
}

} // namespace
} // namespace Zenvarlabs

#endif
