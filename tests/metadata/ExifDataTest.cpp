/*
 * Checks how an Exif block is picked out of a TIFF directory, edited, written and read back. The
 * tests build a directory in memory with the two helpers, hand it to initFromTiffDirectory and
 * inspect the result through getDirectory, which exposes the directory the block itself holds.
 * Calls made before a block exists are expected to return 4, or -1 from getOrientation, so
 * initFromTiffDirectory or readFromStream has to come first. Edits made straight through the
 * returned directory show up in later getters, and several tests rely on that to set up odd
 * states.
 */
#include "metadata/ZVIExifData.h"

#include "common/ZVTestFaultStream.h"
#include "common/ZVTestStreamBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Zenvarlabs;

namespace {

std::unique_ptr<ZVIIFDEntry> entry(uint16_t tag, uint16_t type, uint64_t count,
                                   const void* values) {
    return std::make_unique<ZVIIFDEntry>(tag, type, count, values);
}

// A TIFF first directory with an Exif sub-directory holding pixel dimensions.
std::unique_ptr<ZVIIFD> tiffDirectory(bool withResolution) {
    // EXPECT is used instead of ASSERT because a fatal assertion returns without a value, which
    // does not compile in a function that returns a pointer.
    auto root = std::make_unique<ZVIIFD>();
    const uint16_t width = 640, photometric = 2, orientation = 6;
    EXPECT_EQ(0, root->setEntry(entry(256, ZVI_TIFF_SHORT, 1, &width))); // not carried over
    EXPECT_EQ(0, root->setEntry(entry(262, ZVI_TIFF_SHORT, 1, &photometric)));
    EXPECT_EQ(0, root->setEntry(entry(271, ZVI_TIFF_ASCII, 4, "Cam")));
    EXPECT_EQ(0, root->setEntry(entry(ZVI_TIFFTAG_ORIENTATION, ZVI_TIFF_SHORT, 1, &orientation)));
    if (withResolution) {
        EXPECT_EQ(0, root->setRational(ZVI_TIFFTAG_XRESOLUTION, 300));
        EXPECT_EQ(0, root->setRational(ZVI_TIFFTAG_YRESOLUTION, 150));
        EXPECT_EQ(0, root->setShort(ZVI_TIFFTAG_RESOLUTIONUNIT, 3));
    }
    auto exif = std::make_unique<ZVIIFD>();
    // X is a LONG and Y a SHORT, so the swap test can see the types change places as well as the
    // numbers.
    const uint32_t pixelX = 640;
    const uint16_t pixelY = 480;
    EXPECT_EQ(0, exif->setEntry(entry(ZVI_EXIFTAG_PIXEL_X_DIMENSION, ZVI_TIFF_LONG, 1, &pixelX)));
    EXPECT_EQ(0, exif->setEntry(entry(ZVI_EXIFTAG_PIXEL_Y_DIMENSION, ZVI_TIFF_SHORT, 1, &pixelY)));
    const uint32_t zero = 0;
    auto pointer = entry(ZVI_TIFFTAG_EXIF_IFD, ZVI_TIFF_LONG, 1, &zero);
    // The sub-directory must be attached before the entry moves into root, because pointer is null
    // after the move.
    pointer->setSubDirectory(std::move(exif));
    EXPECT_EQ(0, root->setEntry(std::move(pointer)));
    return root;
}

} // namespace

TEST(ExifDataTest, InitSelectsEntriesAndDefaultsResolution) {
    ZVIIFD noExif;
    ZVIExifData data;
    EXPECT_EQ(3, data.initFromTiffDirectory(noExif));
    EXPECT_EQ(nullptr, data.getDirectory());

    // The source directory is a temporary destroyed at the end of this statement, so the lookups
    // through block below depend on what data holds itself.
    ASSERT_EQ(0, data.initFromTiffDirectory(*tiffDirectory(false)));
    const ZVIIFD* block = data.getDirectory();
    EXPECT_EQ(nullptr, block->findEntry(256));
    ASSERT_NE(nullptr, block->findEntry(271));
    ASSERT_NE(nullptr, block->findEntry(ZVI_TIFFTAG_EXIF_IFD)->getSubDirectory());
    float x = 0, y = 0;
    int32_t unit = 0;
    // The source had no resolution tags, so the block reports 72 by 72 with unit 2.
    ASSERT_EQ(0, data.getResolution(&x, &y, &unit));
    EXPECT_EQ(72.0f, x);
    EXPECT_EQ(72.0f, y);
    EXPECT_EQ(2, unit);
    EXPECT_EQ(6, data.getOrientation());

    ASSERT_EQ(0, data.initFromTiffDirectory(*tiffDirectory(true)));
    ASSERT_EQ(0, data.getResolution(&x, &y, &unit));
    EXPECT_EQ(300.0f, x);
    EXPECT_EQ(150.0f, y);
    EXPECT_EQ(3, unit);
}

// Written blocks start "MM" with the first directory at 8 and read back the
// same, sub-directory included.
TEST(ExifDataTest, WrittenBlockReadsBack) {
    ZVIExifData data;
    ZVTestFaultStream none;
    EXPECT_EQ(4, data.writeToStream(&none, true));
    ASSERT_EQ(0, data.initFromTiffDirectory(*tiffDirectory(true)));
    ZVTestFaultStream out;
    ASSERT_EQ(0, data.writeToStream(&out, true));
    const std::string bytes = out.contents();
    ASSERT_GE(bytes.size(), 8u);
    // The length is passed because the literal contains zero bytes; without it the string would
    // end after MM. The rest is 42 as 00 2A and the offset 8 as 00 00 00 08.
    EXPECT_EQ(std::string("MM\0\x2a\0\0\0\x08", 8), bytes.substr(0, 8));

    ZVIExifData back;
    auto stream = zvTestMemStreamOf(bytes);
    ASSERT_EQ(0, back.readFromStream(stream.get()));
    const ZVIIFD* a = data.getDirectory();
    const ZVIIFD* b = back.getDirectory();
    ASSERT_EQ(a->getEntryCount(), b->getEntryCount());
    for (std::size_t i = 0; i < a->getEntryCount(); ++i) {
        EXPECT_EQ(a->getEntry(i)->getTag(), b->getEntry(i)->getTag());
        EXPECT_EQ(a->getEntry(i)->getValueSize(), b->getEntry(i)->getValueSize());
    }
    const ZVIIFD* exif = b->findEntry(ZVI_TIFFTAG_EXIF_IFD)->getSubDirectory();
    ASSERT_NE(nullptr, exif);
    // 640 is stored as 00 00 02 80 here; taken in the wrong byte order it would come back as
    // 2147614720.
    EXPECT_EQ(640.0, exif->findEntry(ZVI_EXIFTAG_PIXEL_X_DIMENSION)->getValueAsDouble(0));

    // Eight bytes are enough for a classic header, so status 1 reports the wrong mark and not a
    // short read.
    auto notTiff = zvTestMemStreamOf("XXXXXXXX");
    EXPECT_EQ(1, back.readFromStream(notTiff.get()));
}

TEST(ExifDataTest, OrientationRules) {
    ZVIExifData data;
    EXPECT_EQ(-1, data.getOrientation());
    EXPECT_EQ(4, data.setOrientation(1));
    ZVIIFD source;
    const uint32_t zero = 0;
    // A pointer entry with no sub-directory attached is enough for the init to succeed.
    ASSERT_EQ(0, source.setEntry(entry(ZVI_TIFFTAG_EXIF_IFD, ZVI_TIFF_LONG, 1, &zero)));
    ASSERT_EQ(0, data.initFromTiffDirectory(source));
    ZVIIFD* block = data.getDirectory();

    // Setting 1 when there is no orientation entry succeeds without adding one. Further down, with
    // 6 already stored, the same call does store 1.
    EXPECT_EQ(0, data.setOrientation(1));
    EXPECT_EQ(nullptr, block->findEntry(ZVI_TIFFTAG_ORIENTATION));
    EXPECT_EQ(-1, data.getOrientation());
    // 0 and 9 lie just outside the range 1 to 8, and 65536 does not fit a SHORT.
    for (uint32_t bad : {0u, 9u, 65536u}) {
        EXPECT_EQ(3, data.setOrientation(bad)) << bad;
    }
    ASSERT_EQ(0, data.setOrientation(6));
    EXPECT_EQ(6, data.getOrientation());
    ASSERT_EQ(0, data.setOrientation(1));
    EXPECT_EQ(1, data.getOrientation());

    // Entries that hold no number give -1 rather than a converted NaN.
    ASSERT_EQ(0, block->setEntry(entry(ZVI_TIFFTAG_ORIENTATION, ZVI_TIFF_SHORT, 0, nullptr)));
    EXPECT_EQ(-1, data.getOrientation());
    ASSERT_EQ(0, block->setEntry(entry(ZVI_TIFFTAG_ORIENTATION, ZVI_TIFF_ASCII, 2, "6")));
    EXPECT_EQ(-1, data.getOrientation());
    // 1e30 is a number but far beyond int32_t, and converting it without a range check would be
    // undefined behaviour.
    const double huge = 1e30;
    ASSERT_EQ(0, block->setEntry(entry(ZVI_TIFFTAG_ORIENTATION, ZVI_TIFF_DOUBLE, 1, &huge)));
    EXPECT_EQ(-1, data.getOrientation());
}

TEST(ExifDataTest, ResolutionRules) {
    ZVIExifData data;
    float x = 0, y = 0;
    int32_t unit = 0;
    EXPECT_EQ(4, data.getResolution(&x, &y, &unit));
    EXPECT_EQ(4, data.setResolution(1, 1, 2));
    ASSERT_EQ(0, data.initFromTiffDirectory(*tiffDirectory(true)));
    ZVIIFD* block = data.getDirectory();

    block->removeEntry(ZVI_TIFFTAG_YRESOLUTION);
    ASSERT_EQ(0, data.getResolution(&x, &y, &unit));
    EXPECT_EQ(300.0f, y); // y follows x
    // A unit of 5 is stored as it is, but getResolution reports it as 0.
    ASSERT_EQ(0, block->setShort(ZVI_TIFFTAG_RESOLUTIONUNIT, 5));
    ASSERT_EQ(0, data.getResolution(&x, &y, &unit));
    EXPECT_EQ(0, unit);

    ASSERT_EQ(0, data.setResolution(96, 96, 0));
    ASSERT_EQ(0, data.getResolution(&x, &y, &unit));
    EXPECT_EQ(96.0f, x);
    EXPECT_EQ(96.0f, y);
    EXPECT_EQ(0, unit); // unit 0 leaves ResolutionUnit as it was
    // The tolerance leaves room for fractions that a rational holds inexactly; setRational, for
    // one, turns 0.5 into 2147483647/4294967295.
    ASSERT_EQ(0, data.setResolution(2.5f, 0.5f, 3));
    ASSERT_EQ(0, data.getResolution(&x, &y, &unit));
    EXPECT_NEAR(2.5f, x, 1e-6);
    EXPECT_NEAR(0.5f, y, 1e-6);
    EXPECT_EQ(3, unit);
}

TEST(ExifDataTest, SwapPixelDimensionsExchangesTypesAndValues) {
    ZVIExifData data;
    EXPECT_EQ(4, data.swapPixelDimensions());
    ASSERT_EQ(0, data.initFromTiffDirectory(*tiffDirectory(false)));
    ASSERT_EQ(0, data.swapPixelDimensions());
    // The entries are looked up after the swap, so the checks do not depend on whether it replaces
    // entries or edits them in place.
    ZVIIFD* exif = data.getDirectory()->findEntry(ZVI_TIFFTAG_EXIF_IFD)->getSubDirectory();
    const ZVIIFDEntry* pixelX = exif->findEntry(ZVI_EXIFTAG_PIXEL_X_DIMENSION);
    const ZVIIFDEntry* pixelY = exif->findEntry(ZVI_EXIFTAG_PIXEL_Y_DIMENSION);
    EXPECT_EQ(ZVI_TIFF_SHORT, pixelX->getType());
    EXPECT_EQ(480.0, pixelX->getValueAsDouble(0));
    EXPECT_EQ(ZVI_TIFF_LONG, pixelY->getType());
    EXPECT_EQ(640.0, pixelY->getValueAsDouble(0));

    // With Y missing, the swap leaves X missing too and still returns 0.
    exif->removeEntry(ZVI_EXIFTAG_PIXEL_Y_DIMENSION);
    ASSERT_EQ(0, data.swapPixelDimensions());
    EXPECT_EQ(nullptr, exif->findEntry(ZVI_EXIFTAG_PIXEL_X_DIMENSION));
}
