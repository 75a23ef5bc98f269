// The image subheader: compression and image-mode classification, pixel
// properties, block geometry, mask tables, block offset tables and the
// readers the manager hands out.
#include "common/nitf/ZVTestNitfOpen.h"
#include "common/nitf/ZVTestNitfWriter.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "filters/bandselect/ZVIBandSelectFilter.h"
#include "formats/jpeg/ZVJpegCodec.h"
#include "nitf/NITFReaderManager.h"
#include "nitf/NitfImageReader.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zenvarlabs;
using namespace Zenvarlabs::Nitf;

namespace {

// An 8 x 8 image of one 8-bit band, hence 64 bytes. Tests that change the size, the bands or the
// sample width must replace the data to match.
ZVTestNitfImage image8() {
    ZVTestNitfImage image;
    image.data = std::string(64, '\x22');
    return image;
}

// The first image segment of a file holding one image; null (and a test
// failure) when the file does not open.
struct OneImage {
    // Holds the manager that segment points into, so the OneImage must be kept for as long as the
    // segment is used.
    std::unique_ptr<ZVTestNitfFile> file;
    ImageSegment* segment = nullptr;
};

// Version 3 writes NITF 2.1 and version 2 writes NITF 2.0.
OneImage openOne(const ZVTestNitfImage& image, int32_t version = 3) {
    ZVTestNitfWriter writer(version);
    writer.images.push_back(image);
    OneImage one;
    one.file = zvTestNitfOpen(writer.build());
    // EXPECT is used because the function returns a value. After a failed open the segment stays
    // null, so callers that go on must check it before use.
    EXPECT_EQ(0, one.file->status);
    if (one.file->status == 0) {
        one.segment = one.file->manager->getImageSegment(1);
    }
    return one;
}

} // namespace

TEST(NitfImageSegmentTest, CompressionAndModeClassification) {
    // One IC and IMODE pair with the classification expected of it. status is the segment's own,
    // kept apart from that of the file, which must open in each case.
    struct Case {
        const char* ic;
        const char* imode;
        int32_t format;
        bool masked;
        int32_t status;
    };
    // Mode P suits JPEG, while R and S are refused with a status of their own. C7 and mode Q are
    // not recognised at all and make the segment invalid. The M4 row carries 64 bytes of 0x22
    // rather than a mask table, and the file must open all the same.
    const Case cases[] = {
        {"NC", "B", kFormatRaw, false, 0},
        {"C3", "P", kFormatJpeg, false, 0},
        {"C8", "B", kFormatJpeg2000, false, 0},
        {"C3", "R", kFormatJpeg, false, ZVI_STS_NITF_JpegModeUnsupported},
        {"C3", "S", kFormatJpeg, false, ZVI_STS_NITF_JpegModeUnsupported},
        {"C1", "B", kFormatBilevel, false, ZVI_STS_NITF_BilevelUnsupported},
        {"M4", "B", kFormatVq, true, ZVI_STS_NITF_VqUnsupported},
        {"C5", "B", kFormatLosslessJpeg, false, ZVI_STS_NITF_LosslessJpegUnsupported},
        {"I1", "B", kFormatDownsampledJpeg, false, ZVI_STS_NITF_DownsampledJpegUnsupported},
        {"C7", "B", kFormatNone, false, ZVI_STS_NITF_InvalidFile},
        {"NC", "Q", kFormatNone, false, ZVI_STS_NITF_InvalidFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ic) + " " + c.imode);
        ZVTestNitfImage image = image8();
        image.ic = c.ic;
        image.comrat = "1.00";
        image.imode = c.imode;
        OneImage one = openOne(image);
        ASSERT_NE(nullptr, one.segment);
        EXPECT_EQ(c.status, one.segment->getStatus());
        // Passes over the two kFormatNone rows, for which only the status is fixed. Refused but
        // recognised compressions must still report their format.
        if (c.status == 0 || c.format != kFormatNone) {
            EXPECT_EQ(c.format, one.segment->getImageFormat());
            EXPECT_EQ(c.masked, one.segment->isMasked());
        }
        // A segment that cannot be decoded does not stop the file: asking
        // for its reader returns the stored status.
        Nitf::ImageReader* reader = nullptr;
        const int32_t made = one.file->manager->createImageReader(&reader, 1);
        // JPEG and JPEG 2000 segment readers read the stream's header when
        // they are made, and these bytes are neither.
        const int32_t expected = c.format == kFormatJpeg2000 ? ZVI_STS_J2K_NotJpeg2000
                                 : c.status == 0 && c.format == kFormatJpeg
                                     ? ZVI_STS_JPEG_LibraryError
                                     : c.status;
        // The expected value is the stored status except in two rows: C8 with B gives the JPEG
        // 2000 error and C3 with P the JPEG library error. C3 with R keeps its mode status, since
        // that refusal comes before the stream matters.
        EXPECT_EQ(expected, made);
        if (reader != nullptr) {
            reader->release();
        }
    }
    ZVTestNitfImage j2k = image8();
    j2k.ic = "C8";
    j2k.comrat = "0.75";
    OneImage one = openOne(j2k);
    // The rate is kept as the text of the COMRAT field and not turned into a number.
    EXPECT_EQ("0.75", one.segment->getCompressionRate());
}

TEST(NitfImageSegmentTest, PixelPropertiesFromIrepPvtypeAndNbpp) {
    // A subheader's pixel fields and the properties expected from them. The number of bands is the
    // size of the bands list; an empty string there is a band without a letter.
    struct Case {
        const char* name;
        const char* irep;
        std::vector<std::string> bands;
        const char* pvtype;
        uint32_t nbpp;
        const char* ic;
        const char* pjust;
        int32_t status;
        ZVIColorSpace colorSpace;
        ZVIDataType dataType;
        // One colour for each band, in file order. Its size is also the expected band count.
        std::vector<ZVISampleColor> colors;
    };
    using C = std::vector<ZVISampleColor>;
    // Unsigned samples take the smallest type that holds them: 1 and 8 bits give UINT8, 12 and 16
    // give UINT16, 24 and 32 give UINT32. Uncompressed bands are RGB only in the order R, G, B;
    // reversed they become multispectral but keep their colours. In MULTI, M counts as grey and an
    // empty letter as undefined. The NONE values in refused rows are placeholders that the loop
    // does not compare.
    const Case cases[] = {
        {"grey whatever its band letter",
         "MONO",
         {"X"},
         "INT",
         8,
         "NC",
         "R",
         0,
         ZVI_COLORSPACE_GRAY,
         ZVI_DATATYPE_UINT8,
         C{ZVI_SAMPLECOLOR_GRAY}},
        {"RGB in order",
         "RGB",
         {"R", "G", "B"},
         "INT",
         8,
         "NC",
         "R",
         0,
         ZVI_COLORSPACE_RGB,
         ZVI_DATATYPE_UINT8,
         C{ZVI_SAMPLECOLOR_RED, ZVI_SAMPLECOLOR_GREEN, ZVI_SAMPLECOLOR_BLUE}},
        {"RGB reversed",
         "RGB",
         {"B", "G", "R"},
         "INT",
         16,
         "NC",
         "R",
         0,
         ZVI_COLORSPACE_MULTISPECTRAL,
         ZVI_DATATYPE_UINT16,
         C{ZVI_SAMPLECOLOR_BLUE, ZVI_SAMPLECOLOR_GREEN, ZVI_SAMPLECOLOR_RED}},
        {"multi",
         "MULTI",
         {"M", "", "R"},
         "SI",
         16,
         "NC",
         "R",
         0,
         ZVI_COLORSPACE_MULTISPECTRAL,
         ZVI_DATATYPE_SINT16,
         C{ZVI_SAMPLECOLOR_GRAY, ZVI_SAMPLECOLOR_UNDEFINED, ZVI_SAMPLECOLOR_RED}},
        {"float",
         "MONO",
         {"M"},
         "R",
         32,
         "NC",
         "R",
         0,
         ZVI_COLORSPACE_GRAY,
         ZVI_DATATYPE_FLOAT32,
         C{ZVI_SAMPLECOLOR_GRAY}},
        {"uint32",
         "MONO",
         {"M"},
         "INT",
         32,
         "NC",
         "R",
         0,
         ZVI_COLORSPACE_GRAY,
         ZVI_DATATYPE_UINT32,
         C{ZVI_SAMPLECOLOR_GRAY}},
        // 12-bit JPEG samples arrive as 16-bit values from the decoder.
        {"12-bit JPEG",
         "MONO",
         {"M"},
         "INT",
         12,
         "C3",
         "R",
         0,
         ZVI_COLORSPACE_GRAY,
         ZVI_DATATYPE_UINT16,
         C{ZVI_SAMPLECOLOR_GRAY}},
        // Uncompressed packed samples arrive in the next sample size up.
        {"12-bit uncompressed",
         "MONO",
         {"M"},
         "INT",
         12,
         "NC",
         "R",
         0,
         ZVI_COLORSPACE_GRAY,
         ZVI_DATATYPE_UINT16,
         C{ZVI_SAMPLECOLOR_GRAY}},
        {"24-bit uncompressed",
         "MONO",
         {"M"},
         "INT",
         24,
         "NC",
         "R",
         0,
         ZVI_COLORSPACE_GRAY,
         ZVI_DATATYPE_UINT32,
         C{ZVI_SAMPLECOLOR_GRAY}},
        {"1-bit uncompressed",
         "MONO",
         {"M"},
         "INT",
         1,
         "NC",
         "R",
         0,
         ZVI_COLORSPACE_GRAY,
         ZVI_DATATYPE_UINT8,
         C{ZVI_SAMPLECOLOR_GRAY}},
        {"packed signed",
         "MULTI",
         {"M", "M"},
         "SI",
         12,
         "NC",
         "R",
         0,
         ZVI_COLORSPACE_MULTISPECTRAL,
         ZVI_DATATYPE_SINT16,
         C{ZVI_SAMPLECOLOR_GRAY, ZVI_SAMPLECOLOR_GRAY}},
        // Floats are whole 32-bit values only.
        {"16-bit float",
         "MONO",
         {"M"},
         "R",
         16,
         "NC",
         "R",
         ZVI_STS_NITF_UnsupportedDataType,
         ZVI_COLORSPACE_NONE,
         ZVI_DATATYPE_NONE,
         C{}},
        {"float64",
         "MONO",
         {"M"},
         "R",
         64,
         "NC",
         "R",
         ZVI_STS_NITF_UnsupportedDataType,
         ZVI_COLORSPACE_NONE,
         ZVI_DATATYPE_NONE,
         C{}},
        {"complex",
         "MONO",
         {"M"},
         "C",
         32,
         "NC",
         "R",
         ZVI_STS_NITF_UnsupportedDataType,
         ZVI_COLORSPACE_NONE,
         ZVI_DATATYPE_NONE,
         C{}},
        {"bi-level",
         "MONO",
         {"M"},
         "B",
         1,
         "NC",
         "R",
         ZVI_STS_NITF_UnsupportedDataType,
         ZVI_COLORSPACE_NONE,
         ZVI_DATATYPE_NONE,
         C{}},
        {"YCbCr",
         "YCbCr601",
         {"Y", "Cb", "Cr"},
         "INT",
         8,
         "NC",
         "R",
         ZVI_STS_NITF_UnsupportedColorSpace,
         ZVI_COLORSPACE_NONE,
         ZVI_DATATYPE_NONE,
         C{}},
        {"YCbCr JPEG decodes to RGB",
         "YCbCr601",
         {"Y", "Cb", "Cr"},
         "INT",
         8,
         "C3",
         "R",
         0,
         ZVI_COLORSPACE_RGB,
         ZVI_DATATYPE_UINT8,
         C{ZVI_SAMPLECOLOR_RED, ZVI_SAMPLECOLOR_GREEN, ZVI_SAMPLECOLOR_BLUE}},
        {"YCbCr JPEG of one band",
         "YCbCr601",
         {"Y"},
         "INT",
         8,
         "C3",
         "R",
         ZVI_STS_NITF_UnsupportedColorSpace,
         ZVI_COLORSPACE_NONE,
         ZVI_DATATYPE_NONE,
         C{}},
        {"left-justified",
         "MONO",
         {"M"},
         "INT",
         8,
         "NC",
         "L",
         ZVI_STS_NITF_PjustLeft,
         ZVI_COLORSPACE_NONE,
         ZVI_DATATYPE_NONE,
         C{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestNitfImage image = image8();
        image.irep = c.irep;
        image.irepbands = c.bands;
        image.pvtype = c.pvtype;
        image.nbpp = c.nbpp;
        // All bits of a sample are significant here. The raw block test further down covers ABPP
        // below NBPP.
        image.abpp = static_cast<int32_t>(c.nbpp);
        image.ic = c.ic;
        image.pjust = c.pjust;
        // Each sample is given whole bytes, so packed cases have more data than they need and are
        // not refused as too short. At 12 bits this is 64 x 1 x 2 = 128 bytes, where packed
        // samples take 96.
        image.data = std::string(64 * c.bands.size() * ((c.nbpp + 7) / 8), '\0');
        OneImage one = openOne(image);
        ASSERT_NE(nullptr, one.segment);
        EXPECT_EQ(c.status, one.segment->getStatus());
        // A refused segment has no pixel properties worth comparing.
        if (c.status != 0) {
            continue;
        }
        const ZVIPixel& props = one.segment->getPixelProps();
        EXPECT_EQ(c.colorSpace, props.getColorSpace());
        EXPECT_EQ(c.dataType, props.getDataType());
        // This has to stop the test on a mismatch, because the loop below indexes c.colors by the
        // segment's band count.
        ASSERT_EQ(c.colors.size(), props.getNumBands());
        for (uint16_t b = 0; b < props.getNumBands(); ++b) {
            EXPECT_EQ(c.colors[b], props.getSample(b).getColor()) << "band " << b;
        }
    }
}

TEST(NitfImageSegmentTest, BlockGeometryAndBandCount) {
    // NPPBH and NPPBV 0 make one block as large as the image.
    ZVTestNitfImage whole = image8();
    whole.nppbh = 0;
    whole.nppbv = 0;
    OneImage one = openOne(whole);
    EXPECT_EQ(8u, one.segment->getBlockWidth());
    EXPECT_EQ(8u, one.segment->getBlockHeight());
    // A single block covering the whole image does not count as blocking, even though the block
    // size is reported.
    EXPECT_FALSE(one.segment->isBlocked());

    // More than nine bands: NBANDS "0" and XBANDS in NITF 2.1.
    ZVTestNitfImage many = image8();
    many.irep = "MULTI";
    // Twelve empty letters make twelve bands, and the data grows to 64 x 12 = 768 bytes to match.
    many.irepbands = std::vector<std::string>(12, "");
    many.data = std::string(64 * 12, '\0');
    OneImage multi = openOne(many);
    EXPECT_EQ(12, multi.segment->getNumBands());
    EXPECT_EQ(0, multi.segment->getStatus());

    // Blocks that do not cover the image.
    ZVTestNitfImage small = image8();
    // One block of 4 columns leaves half of the 8 columns without data, so the segment is refused.
    small.nppbh = 4;
    OneImage uncovered = openOne(small);
    EXPECT_EQ(ZVI_STS_NITF_InvalidFile, uncovered.segment->getStatus());

    // An image without rows or columns is damaged, whatever its blocks say:
    // the file opens, its reader is refused.
    struct Empty {
        const char* name;
        uint32_t rows, cols, nppbh, nppbv;
    };
    // With NPPBV 0 the block height would come from the row count and be 0 as well. The second
    // case gives the blocks 8 rows, so the refusal must come from the image size and not only from
    // the block size. The third is the same fault in the columns.
    for (const Empty& e : {Empty{"no rows", 0, 8, 8, 0}, Empty{"no rows, 8-row blocks", 0, 8, 8, 8},
                           Empty{"no columns", 8, 0, 0, 8}}) {
        SCOPED_TRACE(e.name);
        ZVTestNitfImage empty = image8();
        empty.rows = e.rows;
        empty.cols = e.cols;
        empty.nppbh = e.nppbh;
        empty.nppbv = e.nppbv;
        empty.data.clear();
        OneImage none = openOne(empty);
        ASSERT_NE(nullptr, none.segment);
        EXPECT_EQ(ZVI_STS_NITF_InvalidFile, none.segment->getStatus());
        Nitf::ImageReader* reader = nullptr;
        // The manager passes on the segment's stored status and must leave the output pointer
        // null.
        EXPECT_EQ(ZVI_STS_NITF_InvalidFile, none.file->manager->createImageReader(&reader, 1));
        EXPECT_EQ(nullptr, reader);
    }
}

TEST(NitfImageSegmentTest, RawBlockOffsetsByImageMode) {
    struct Case {
        const char* imode;
        // Bytes per block. Modes B, P and R keep both bands in one block, 4 x 4 x 2 bytes x 2
        // bands = 64. Mode S stores each band's blocks apart, so a block is 32 bytes and there are
        // 8 of them. Both come to the same 256 bytes.
        uint64_t blockSize;
        uint32_t blocks;
    };
    // 2 bands of uint16, 2 x 2 blocks of 4 x 4.
    const Case cases[] = {{"B", 64, 4}, {"P", 64, 4}, {"R", 64, 4}, {"S", 32, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imode);
        ZVTestNitfImage image;
        image.imode = c.imode;
        image.irep = "MULTI";
        image.irepbands = {"", ""};
        image.nbpp = 16;
        // 12 significant bits in 16-bit samples: ABPP sets the precision checked below, while the
        // block sizes follow from NBPP.
        image.abpp = 12;
        image.nbpr = 2;
        image.nbpc = 2;
        image.nppbh = 4;
        image.nppbv = 4;
        image.data = std::string(256, '\0');
        OneImage one = openOne(image);
        ASSERT_EQ(0, one.segment->getStatus());
        ASSERT_EQ(c.blocks, one.segment->getNumBlockEntries());
        // The loop includes the closing entry, which must equal the data length: 4 x 64 and 8 x 32
        // are both 256.
        for (uint32_t i = 0; i <= c.blocks; ++i) {
            EXPECT_EQ(i * c.blockSize, one.segment->getBlockOffset(i)) << i;
        }
        EXPECT_EQ(12u, one.segment->getPixelProps().getSample(0).getPrecision());
    }
    // Blocks that do not fit the image data.
    ZVTestNitfImage shortData;
    shortData.nbpr = 2;
    shortData.nppbh = 4;
    // Two blocks of 4 x 8 bytes need 64 bytes, so one byte is missing. A segment must be refused
    // for even that much.
    shortData.data = std::string(63, '\0');
    // Reading through the temporary is sound because it lives to the end of the full expression;
    // the segment pointer must not be kept beyond it.
    EXPECT_EQ(ZVI_STS_NITF_InvalidFile, openOne(shortData).segment->getStatus());
    // Empty blocks of an empty image: no table of millions of entries.
    ZVTestNitfImage empty;
    empty.rows = 0;
    empty.cols = 0;
    empty.nppbh = 0;
    empty.nppbv = 0;
    // 9999 x 9999 is 99,980,001 blocks. With no rows or columns each would be 0 bytes long, so a
    // check against the data length alone would let them pass; the size of the image has to be
    // refused before a table is made.
    empty.nbpr = 9999;
    empty.nbpc = 9999;
    empty.data.clear();
    EXPECT_EQ(ZVI_STS_NITF_InvalidFile, openOne(empty).segment->getStatus());
}

// Masked blocks: two of four not stored; the block after an absent one is
// found by getNextBlockOffset.
TEST(NitfImageSegmentTest, MaskedBlocksWithPadPixels) {
    // An 8 x 8 image in four blocks of 4 x 4, 16 bytes each. Only blocks 0 and 2 are stored, so
    // the data after the mask table is 32 bytes.
    ZVTestNitfImage image;
    image.ic = "NM";
    image.nbpr = 2;
    image.nbpc = 2;
    image.nppbh = 4;
    image.nppbv = 4;
    // Offsets count from the end of the mask table. 0xFFFFFFFF marks a block that is not stored.
    const std::vector<uint32_t> offsets{0, 0xFFFFFFFF, 16, 0xFFFFFFFF};
    // Has one entry per block like the table above, but here 0xFFFFFFFF means that the block has
    // no pad pixels. Block 2 is the one that has some.
    const std::vector<uint32_t> pads{0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF};
    // 10 bytes of fixed fields, 1 byte for the 8-bit pad code, and two tables of four 4-byte
    // entries, 43 bytes in all. It is written as IMDATOFF, so it must equal the real length of the
    // table.
    const uint32_t tableSize = 10 + 1 + 16 + 16;
    image.data = zvTestNitfMaskTable(tableSize, 8, "\x07", offsets, pads) + std::string(32, 'p');
    OneImage one = openOne(image);
    ImageSegment& s = *one.segment;
    ASSERT_EQ(0, s.getStatus());
    EXPECT_TRUE(s.isMasked());
    EXPECT_EQ(tableSize, s.getDataOffsetInSegment());
    EXPECT_EQ(std::vector<uint8_t>{7}, s.getPadPixelCode());
    EXPECT_EQ(pads, s.getPadPixelMask());
    EXPECT_FALSE(s.isBlockAbsent(0));
    EXPECT_TRUE(s.isBlockAbsent(1));
    EXPECT_TRUE(s.isBlockAbsent(3));
    // Block 1 is absent, so the data of block 0 ends where block 2 begins, at 16. Taking the next
    // entry as it stands would give 0xFFFFFFFF.
    EXPECT_EQ(16u, s.getNextBlockOffset(0));
    EXPECT_EQ(32u, s.getNextBlockOffset(2)); // the image data window's end
    // There are four blocks, 0 to 3, so index 4 is out of range and yields 0.
    EXPECT_EQ(0u, s.getNextBlockOffset(4));

    // The window must open behind the 43 bytes of the mask table: its first byte is the first 'p'
    // of block 0.
    std::unique_ptr<ZVIOStreamInf> window;
    ASSERT_EQ(0, s.openImageData(&window));
    char first = 0;
    EXPECT_EQ(1u, window->read(&first, 1));
    EXPECT_EQ('p', first);

    // Each case damages the mask table of the image above in one way; the other subheader fields
    // stay as they are.
    struct Bad {
        const char* name;
        std::string data;
    };
    // The hand-written headers start with IMDATOFF 10 and are given an explicit length, as the
    // zero bytes would otherwise end the string. In the second case IMDATOFF is 4, although the
    // table takes 10 + 16 = 26 bytes. In the third, 999 lies past the 32 bytes of data. The last
    // announces 4-byte block entries, but no bytes follow the header.
    const Bad bad[] = {
        {"BMRLNTH 2", std::string("\0\0\0\x0A\0\x02\0\0\0\0", 10) + std::string(32, 'p')},
        {"IMDATOFF inside the table", zvTestNitfMaskTable(4, 0, "", offsets, {})},
        {"offset beyond the data",
         zvTestNitfMaskTable(26, 0, "", {0, 999, 16, 0xFFFFFFFF}, {}) + std::string(32, 'p')},
        {"table beyond the data", std::string("\0\0\0\x0A\0\x04\0\0\0\0", 10)},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        ZVTestNitfImage broken = image;
        broken.data = b.data;
        ZVTestNitfWriter writer;
        writer.images.push_back(broken);
        // A broken mask table fails the whole file, unlike an unsupported compression, which is
        // stored in its segment. openOne expects the file to open, so it cannot be used here.
        EXPECT_EQ(ZVI_STS_NITF_InvalidFile, zvTestNitfOpen(writer.build())->status);
    }
}

// A masked JPEG with only a pad-pixel table: the whole table is read first,
// then the blocks are found by scanning from the image data.
TEST(NitfImageSegmentTest, MaskedJpegScanStartsAfterTheMaskTable) {
    ZVTestNitfImage image;
    image.ic = "M3";
    image.comrat = "00.0";
    image.nbpr = 3;
    image.nbpc = 1;
    // Three blocks of 8 columns make up the width.
    image.cols = 24;
    const std::vector<uint32_t> pads{0xFFFFFFFF, 0, 0xFFFFFFFF};
    const std::string blocks =
        zvTestNitfJpegBlock(1) + zvTestNitfJpegBlock(2) + zvTestNitfJpegBlock(3);
    // The fixed fields and three 4-byte pad entries, 22 bytes. There is no pad code and no block
    // offset table, so the block positions can come only from the JPEG markers.
    const uint32_t tableSize = 10 + 12;
    image.data = zvTestNitfMaskTable(tableSize, 0, "", {}, pads) + blocks;
    OneImage one = openOne(image);
    ImageSegment& s = *one.segment;
    ASSERT_EQ(0, s.getStatus());
    // The pad table is available as soon as the file is open, while the block offsets wait for a
    // reader.
    EXPECT_EQ(pads, s.getPadPixelMask());
    // Nothing is scanned while the file opens.
    EXPECT_EQ(0u, s.getNumBlockEntries());
    Nitf::ImageReader* reader = nullptr;
    // Making the reader starts the scan. The results belong to the segment, so they can still be
    // read after the reader is released.
    ASSERT_EQ(0, one.file->manager->createImageReader(&reader, 1));
    reader->release();
    // The test relies on the three blocks being equally long, whatever value they were made with.
    const uint64_t block = zvTestNitfJpegBlock(1).size();
    ASSERT_EQ(3u, s.getNumBlockEntries());
    for (uint32_t i = 0; i <= 3; ++i) {
        // Entry 0 must be 0 and not 22: offsets count from the image data, past the mask table.
        // Entry 3 closes the last block.
        EXPECT_EQ(i * block, s.getBlockOffset(i)) << i;
    }
}

TEST(NitfImageSegmentTest, JpegMarkerScanIsBoundedBySegment) {
    // A complete JPEG stream, from start-of-image to end-of-image marker. The cases cut pieces off
    // it or put bytes in front.
    const std::string block = zvTestNitfJpegBlock(5);
    struct Case {
        const char* name;
        std::string data;
        int32_t status;
    };
    // The scan must find as many complete streams as the subheader has blocks, here two. Cutting 3
    // bytes takes the end marker and one byte more, cutting 2 takes just the marker; either leaves
    // the second block unfinished.
    const Case cases[] = {
        {"two blocks", block + block, 0},
        {"no start of image", "XX" + block.substr(2) + block, ZVI_STS_NITF_JpegParse},
        {"second block cut", block + block.substr(0, block.size() - 3), ZVI_STS_NITF_JpegParse},
        {"entropy data runs to the end", block + block.substr(0, 16), ZVI_STS_NITF_JpegParse},
        // 0xFF fill bytes before a start-of-image marker are passed over.
        {"fill bytes before each block", "\xFF\xFF" + block + "\xFF" + block, 0},
        {"fill bytes without a start of image", "\xFF\xFF\xFF", ZVI_STS_NITF_JpegParse},
        // The next segment's bytes look like the missing end marker: the scan
        // must not read them.
        {"marker past the segment", block + block.substr(0, block.size() - 2),
         ZVI_STS_NITF_JpegParse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestNitfImage image;
        image.ic = "C3";
        image.comrat = "00.0";
        image.nbpr = 2;
        // Two blocks of 8 columns.
        image.cols = 16;
        image.data = c.data;
        ZVTestNitfWriter writer;
        writer.images.push_back(image);
        ZVTestNitfImage next = image8();
        // A scan that ran past the first segment would come upon this end-of-image marker. The 62
        // zeros fill the 8 x 8 image up to 64 bytes.
        next.data = "\xFF\xD9" + std::string(62, '\0');
        writer.images.push_back(next);
        auto file = zvTestNitfOpen(writer.build());
        // The file opens even when the JPEG data is broken, because the blocks are not scanned
        // until a reader is asked for.
        ASSERT_EQ(0, file->status);
        Nitf::ImageReader* reader = nullptr;
        // Scans the blocks and reports what went wrong with them as the status of the request.
        EXPECT_EQ(c.status, file->manager->createImageReader(&reader, 1));
        if (reader != nullptr) {
            reader->release();
        }
        // A second request gives the same answer without scanning again.
        EXPECT_EQ(c.status, file->manager->getImageSegment(1)->ensureBlockOffsets());
    }
}

// Checks whether the corner coordinates are accepted, not what they are converted to. Unusable
// coordinates must not keep the file from opening.
TEST(NitfImageSegmentTest, GeolocationFromIcords) {
    struct Case {
        const char* name;
        // The writer's version number, 2 for NITF 2.0 and 3 for 2.1. The letter N means something
        // different in each.
        int32_t version;
        char icords;
        // Four corners of 15 characters each, clockwise from the upper left, or empty when ICORDS
        // says there are none.
        std::string igeolo;
        bool geolocated;
    };
    const std::string utm = "32500000"
                            "5000000";
    // In the UTM row, 325010004990000 reads as zone 32, easting 501000 and northing 4990000. The
    // MGRS corners lie in zones 31 and 32, whose eastings do not share one grid, so no geolocation
    // is expected.
    const Case cases[] = {
        {"2.0 N means none", 2, 'N', "", false},
        {"2.1 N is UTM north", 3, 'N',
         "325000005000000"
         "325010005000000"
         "325010004990000"
         "325000004990000",
         true},
        {"geographic", 3, 'G',
         "500000N0100000E"
         "500000N0110000E"
         "490000N0110000E"
         "490000N0100000E",
         true},
        {"decimal", 3, 'D',
         "+50.000+010.000"
         "+50.000+011.000"
         "+49.000+011.000"
         "+49.000+010.000",
         true},
        {"MGRS in two zones", 3, 'U',
         "31UDQ0000000000"
         "32UMU0000000000"
         "32UMU0000000000"
         "31UDQ0000000000",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestNitfImage image = image8();
        image.icords = c.icords;
        image.igeolo = c.igeolo;
        OneImage one = openOne(image, c.version);
        ASSERT_NE(nullptr, one.segment);
        EXPECT_EQ(c.geolocated, one.segment->hasGeolocation());
    }
}

// A segment that cannot be read must not affect its neighbours: the second has a lookup table and
// is refused, the first and third still give readers.
TEST(NitfReaderManagerTest, ReadersByNumberAndTheLutSegment) {
    ZVTestNitfWriter writer;
    writer.images.push_back(image8());
    ZVTestNitfImage lut = image8();
    // One band with a single table of four entries.
    lut.luts = {{std::string(4, 'a')}};
    writer.images.push_back(lut);
    writer.images.push_back(image8());
    auto file = zvTestNitfOpen(writer.build());
    ASSERT_EQ(0, file->status);
    NITFReaderManager& m = *file->manager;
    EXPECT_EQ(3u, m.getNumImages());
    struct Case {
        int32_t number;
        int32_t status;
    };
    // Numbers run from 1 to 3. Both ends are tried from outside, with 0 and 4, and so is a
    // negative number.
    const Case cases[] = {
        {0, ZVI_STS_NITF_BadImageSegmentNumber},  {4, ZVI_STS_NITF_BadImageSegmentNumber},
        {-1, ZVI_STS_NITF_BadImageSegmentNumber}, {1, 0},
        {2, ZVI_STS_NITF_LutsUnsupported},        {3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        Nitf::ImageReader* reader = nullptr;
        EXPECT_EQ(c.status, m.createImageReader(&reader, c.number));
        // The output pointer is set exactly when the call succeeds, so callers can release it on
        // that condition.
        EXPECT_EQ(c.status == 0, reader != nullptr);
        if (reader != nullptr) {
            EXPECT_EQ(8, reader->getWidth());
            reader->release();
        }
    }
    // The segment is still there to be asked about its table, although no reader can be made for
    // it.
    EXPECT_TRUE(m.getImageSegment(2)->hasLut());
}

// The stage of an image segment: the reader itself, or a band-selection
// filter putting the colour bands first.
TEST(NitfReaderManagerTest, ColourBandsComeFirst) {
    // irep and bands describe the file; filtered and order describe the stage that the manager
    // should build for it.
    struct Case {
        const char* irep;
        std::vector<std::string> bands;
        bool filtered;
        // The file's band index for each band of the stage: {1, 2, 3, 0} puts file band 1 first
        // and file band 0 last.
        std::vector<uint16_t> order;
    };
    // Bands with a colour move to the front and those without follow. B, G, R is reversed to R, G,
    // B, and an M band counts as coloured, so {"", "M"} becomes {1, 0}. When the order is already
    // right, or no band has a colour, no filter is put in.
    const Case cases[] = {
        {"RGB", {"B", "G", "R"}, true, {2, 1, 0}},
        {"MULTI", {"R", "G", "B", ""}, false, {0, 1, 2, 3}},
        {"MULTI", {"", "R", "G", "B"}, true, {1, 2, 3, 0}},
        {"MULTI", {"", "M"}, true, {1, 0}},
        {"MONO", {"M"}, false, {0}},
        {"MULTI", {"", ""}, false, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.irep + std::to_string(c.bands.size()));
        ZVTestNitfImage image = image8();
        image.irep = c.irep;
        image.irepbands = c.bands;
        // Band b holds the value b + 1 everywhere.
        image.data.clear();
        for (std::size_t b = 0; b < c.bands.size(); ++b) {
            image.data += std::string(64, static_cast<char>(b + 1));
        }
        ZVTestNitfWriter writer;
        writer.images.push_back(image);
        auto file = zvTestNitfOpen(writer.build());
        ASSERT_EQ(0, file->status);
        ZVIImageStage* stage = nullptr;
        // Stages are counted from 0, unlike the segment numbers taken by createImageReader, which
        // start at 1.
        ASSERT_EQ(0, file->manager->createImageStage(0, &stage));
        ZVIRef<ZVIImageStage> held(stage);
        // Without a filter the stage must be the segment reader itself, so the cast succeeds
        // exactly for the unfiltered cases.
        EXPECT_EQ(!c.filtered, dynamic_cast<Nitf::ImageReader*>(stage) != nullptr);
        const ZVIPixel& props = stage->getPixelProps();
        // Stops on a mismatch because getBandIndices writes into an array of this size and the
        // loops below index c.order by the stage's band count.
        ASSERT_EQ(c.order.size(), props.getNumBands());
        if (auto* filter = dynamic_cast<ZVIBandSelectFilter*>(stage); filter != nullptr) {
            std::vector<uint16_t> order(c.order.size());
            ASSERT_EQ(0, filter->getBandIndices(order.data()));
            EXPECT_EQ(c.order, order);
            // Even bands put into R, G, B order stay multispectral; the filter changes the order
            // and not the colour space.
            EXPECT_EQ(ZVI_COLORSPACE_MULTISPECTRAL, props.getColorSpace());
        }
        // The pixels come through in the stage's band order.
        ZVISceneBuffer buffer(props, 8, 8, nullptr);
        // Reads the whole image at scale 1, so no resampling can alter the constant band values.
        ASSERT_EQ(0, stage->read(ZVIScene(0, 0, 8, 8, 1.0), buffer));
        for (uint16_t b = 0; b < props.getNumBands(); ++b) {
            // The value names the file band it came from. For B, G, R the first stage band is file
            // band 2 and must hold 3. The last pixel is looked at, so a read that stops early is
            // noticed as well.
            EXPECT_EQ(c.order[b] + 1,
                      *static_cast<const uint8_t*>(buffer.getSampleAddress(7, 7, b)))
                << "band " << b;
        }
    }
}

TEST(NitfReaderManagerTest, ShortFilesAndMissingFiles) {
    // Nine characters are just the signature and version, with no header after them. Any failure
    // status will do, as long as the file is not taken as open.
    auto tiny = zvTestNitfOpen("NITF02.10");
    EXPECT_NE(0, tiny->status);
    ZVIRef<NITFReaderManager> missing(NITFReaderManager::create());
    // A file that cannot be opened has its own status, so callers can tell it from one that is
    // damaged.
    EXPECT_EQ(ZVI_STS_NITF_OpenFailed,
              missing->initialize(ZVFileSpec("/nonexistent/file.ntf", ZVFileSpec::kNative),
                                  ZVISideFileUse{.worldFile = false}));
}
