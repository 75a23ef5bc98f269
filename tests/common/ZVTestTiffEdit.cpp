#include "common/ZVTestTiffEdit.h"

#include "common/ZVTestSanitizers.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#if defined(ZV_TEST_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace Zenvarlabs {

void zvTestEditTiff(const std::string& path, const std::function<void(TIFF*)>& edit) {
#if defined(ZV_TEST_ASAN)
    // libtiff 4.5 leaks a few bytes of its field tables when a custom (Exif)
    // directory is written and the main directory re-read in place. This is
    // fixture making, not the code under test, so its allocations are not
    // tracked.
    __lsan::ScopedDisabler notTracked;
#endif
    TIFF* tiff = TIFFOpen(path.c_str(), "r+");
    ASSERT_NE(tiff, nullptr) << path;
    edit(tiff);
    EXPECT_EQ(TIFFRewriteDirectory(tiff), 1);
    TIFFClose(tiff);
}

} // namespace Zenvarlabs
