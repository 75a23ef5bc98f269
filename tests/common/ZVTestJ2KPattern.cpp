/*
 * Writes a computed RGB pattern as a binary PPM and runs opj_compress on it, leaving both files in
 * the caller's folder.
 */
#include "common/ZVTestJ2KPattern.h"

#include "common/ZVTestProcess.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Zenvarlabs {

std::string zvTestCompressPattern(const ZVTestTempFolder& folder, const std::string& name,
                                  uint32_t cols, uint32_t rows,
                                  const std::vector<std::string>& options) {
    std::ostringstream ppm;
    ppm << "P6\n" << cols << " " << rows << "\n255\n";
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < cols; ++x) {
            for (uint32_t b = 0; b < 3; ++b) {
                // The sum wraps at 256. Pixel (16, 0) of band 1 gives 112 + 0 + 0 + 50 + 64 = 226;
                // the last term makes 16-pixel checks.
                ppm.put(char((x * 7 + y * 13 + (x * y) % 251 + b * 50 + ((x ^ y) & 16) * 4) & 255));
            }
        }
    }
    const std::string input = folder.file(name + ".ppm");
    ZVTestTempFolder::writeFile(input, ppm.str());
    std::vector<std::string> arguments{kZVTestOpjCompress, "-i", input, "-o", folder.file(name)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ZVTestProcessResult result = ZVTestProcess::run(arguments);
    // The expectation does not stop the test, so the path comes back even when no output was made.
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    return folder.file(name);
}

} // namespace Zenvarlabs
