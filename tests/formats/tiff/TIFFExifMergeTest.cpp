/*
 * Runs the in-place Exif merge on real files: libtiff writes the input, the merge edits it through
 * a stream opened for update, and libtiff or a byte comparison judges the result. Each step opens
 * the path for itself, so writing, merging and reading have to follow one another. One test
 * expects an added entry with the pixels kept, the other expects status 1 and an unchanged file.
 */
#include "formats/tiff/ZVTIFFExifMerge.h"

#include "common/ZVTestTempFolder.h"
#include "metadata/ZVIIFD.h"
#include "support/ZVIOFileStream.h"
#include "support/ZVIOStreamUtils.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace Zenvarlabs {
namespace {

// A 4 x 4 grey TIFF of `pages` directories, written by libtiff.
void writePages(const std::string& path, int pages) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    for (int page = 0; page < pages; ++page) {
        // TIFFWriteDirectory starts a fresh directory with no tags, so each page has to set its
        // whole tag list again.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4U);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4U);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4U);
        uint8_t row[4] = {1, 2, 3, 4};
        for (uint32_t r = 0; r < 4; ++r) {
            ASSERT_EQ(TIFFWriteScanline(tiff, row, r, 0), 1);
        }
        ASSERT_TRUE(TIFFWriteDirectory(tiff));
    }
    TIFFClose(tiff);
}

std::unique_ptr<ZVIIFD> orientationSix() {
    auto exif = std::make_unique<ZVIIFD>();
    EXPECT_EQ(exif->setShort(274, 6), 0);
    return exif;
}

ZVStatus merge(const std::string& path) {
    std::unique_ptr<ZVIOFileStream> stream(zvOpenFileStreamByPath(path.c_str(), "rb+"));
    EXPECT_NE(stream, nullptr);
    // If the file does not open, this returns 1, the same value as a refusal by the merge; the
    // failed expectation above is what tells the two apart.
    return stream ? zvTiffMergeExif(stream.get(), *orientationSix()) : 1;
}

TEST(TIFFExifMergeTest, AddsEntriesToTheOnlyDirectory) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("one.tif");
    writePages(path, 1);
    ASSERT_EQ(merge(path), 0);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint16_t orientation = 0;
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation));
    EXPECT_EQ(orientation, 6);
    uint8_t row[4] = {};
    EXPECT_EQ(TIFFReadScanline(tiff, row, 3, 0), 1);
    EXPECT_EQ(row[3], 4);
    TIFFClose(tiff);
}

TEST(TIFFExifMergeTest, RefusesFilesItCouldDamage) {
    ZVTestTempFolder folder;
    const std::string twoPages = folder.file("two.tif");
    writePages(twoPages, 2);
    // GDAL puts the directory in front of the pixels: a longer one written
    // there would overwrite them.
    const std::string directoryFirst = folder.file("first.tif");
    const std::string command =
        "gdal_translate -q -of GTiff '" + twoPages + "' '" + directoryFirst + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const std::string& path : {twoPages, directoryFirst}) {
        // The bytes are taken before the merge, because status 1 alone would not show a file that
        // was changed first and refused afterwards.
        const std::string before = ZVTestTempFolder::readFile(path);
        EXPECT_EQ(merge(path), 1) << path;
        EXPECT_EQ(ZVTestTempFolder::readFile(path), before) << path;
    }
}

} // namespace
} // namespace Zenvarlabs
