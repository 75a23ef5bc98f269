// Uncompressed segments whose NBPP is not a whole sample size (1-, 4-, 12-,
// 24-bit fields, unsigned and signed): every image mode, one block and many,
// blocks whose bits do not fill their last byte, masked blocks; the fields
// unpacked into the segment's sample type. Files from the test writer with
// its own bit packer; the expectation is the closed-form pattern. GDAL reads
// one-band 1- and 4-bit segments the same way, and 12-bit samples written by
// hand.
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "common/nitf/ZVTestNitfOpen.h"
#include "common/nitf/ZVTestNitfWriter.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "nitf/NITFReaderManager.h"
#include "nitf/NitfBlockReader.h"
#include "nitf/NitfImageReader.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace Zenvarlabs;
using namespace Zenvarlabs::Nitf;

namespace {

struct PackedLayout {
    const char* imode;
    uint16_t bands;
    uint32_t cols, rows, nppbh, nppbv;
    const char* pvtype;
    uint32_t nbpp;
    uint32_t nbpr() const { return (cols + nppbh - 1) / nppbh; }
    uint32_t nbpc() const { return (rows + nppbv - 1) / nppbv; }
    bool isSigned() const { return std::string(pvtype) == "SI"; }
};

// The stored field of (x, y, band): every bit pattern of the width shows up.
uint32_t storedField(const PackedLayout& l, uint32_t x, uint32_t y, uint32_t band) {
    const uint64_t mask = (uint64_t{1} << l.nbpp) - 1;
    return static_cast<uint32_t>(
        (uint64_t{x} * 37 + uint64_t{y} * 1013 + band * 519) * 2654435761u & mask);
}

// The value a reader delivers for the field: sign-extended for "SI".
double expectedValue(const PackedLayout& l, uint32_t x, uint32_t y, uint32_t band) {
    const uint32_t field = storedField(l, x, y, band);
    if (l.isSigned() && (field >> (l.nbpp - 1)) != 0) {
        return static_cast<double>(static_cast<int64_t>(field) - (int64_t{1} << l.nbpp));
    }
    return field;
}

// One stored block (of one band in mode "S"), its fields in the mode's order.
std::string packedBlock(const PackedLayout& l, uint32_t br, uint32_t bc, uint16_t sBand) {
    std::vector<uint32_t> fields;
    auto at = [&](uint32_t row, uint32_t col, uint16_t band) {
        fields.push_back(storedField(l, bc * l.nppbh + col, br * l.nppbv + row, band));
    };
    const std::string mode = l.bands == 1 ? "B" : l.imode;
    for (uint32_t outer = 0; outer < (mode == "B" ? l.bands : 1u); ++outer) {
        for (uint32_t row = 0; row < l.nppbv; ++row) {
            if (mode == "S") {
                for (uint32_t col = 0; col < l.nppbh; ++col) {
                    at(row, col, sBand);
                }
            } else if (mode == "B") {
                for (uint32_t col = 0; col < l.nppbh; ++col) {
                    at(row, col, static_cast<uint16_t>(outer));
                }
            } else if (mode == "P") {
                for (uint32_t col = 0; col < l.nppbh; ++col) {
                    for (uint16_t band = 0; band < l.bands; ++band) {
                        at(row, col, band);
                    }
                }
            } else {
                for (uint16_t band = 0; band < l.bands; ++band) {
                    for (uint32_t col = 0; col < l.nppbh; ++col) {
                        at(row, col, band);
                    }
                }
            }
        }
    }
    return zvTestNitfPackBits(fields, l.nbpp);
}

// Every block in storage order (band by band for "S").
std::vector<std::string> packedBlocks(const PackedLayout& l) {
    std::vector<std::string> blocks;
    const uint16_t passes = std::string(l.imode) == "S" && l.bands > 1 ? l.bands : 1;
    for (uint16_t band = 0; band < passes; ++band) {
        for (uint32_t br = 0; br < l.nbpc(); ++br) {
            for (uint32_t bc = 0; bc < l.nbpr(); ++bc) {
                blocks.push_back(packedBlock(l, br, bc, band));
            }
        }
    }
    return blocks;
}

ZVTestNitfImage packedImage(const PackedLayout& l) {
    return zvTestNitfBlockedImage(l.cols, l.rows, l.nppbh, l.nppbv, l.imode, l.bands, l.pvtype,
                                  l.nbpp);
}

std::string describe(const PackedLayout& l) {
    return std::string(l.imode) + " bands " + std::to_string(l.bands) + " " + l.pvtype + " nbpp " +
           std::to_string(l.nbpp) + " image " + std::to_string(l.cols) + "x" +
           std::to_string(l.rows) + " block " + std::to_string(l.nppbh) + "x" +
           std::to_string(l.nppbv);
}

// The image written to packed.ntf of the folder and translated by GDAL to
// packed.tif; the TIFF's path, or "" (with a test failure) when either step
// fails.
std::string gdalCopy(const ZVTestNitfImage& image, const ZVTestTempFolder& folder) {
    ZVTestNitfWriter writer;
    writer.images.push_back(image);
    const std::string nitf = folder.file("packed.ntf");
    const std::string tiff = folder.file("packed.tif");
    std::string output;
    if (!writer.writeFile(nitf) ||
        zvTestRun("gdal_translate -q -of GTiff " + zvTestQuote(nitf) + " " + zvTestQuote(tiff),
                  &output) != 0) {
        ADD_FAILURE() << "no GDAL copy of " << nitf << ": " << output;
        return "";
    }
    return tiff;
}

} // namespace

// Every image mode, one block and several; the block sizes make fields that
// straddle bytes and blocks whose last byte is partly padding.
TEST(NitfPackedSegmentTest, FieldsUnpackInEveryMode) {
    struct Case {
        PackedLayout layout;
        ZVIDataType type;
    };
    const Case cases[] = {
        {{"B", 1, 13, 5, 13, 5, "INT", 1}, ZVI_DATATYPE_UINT8},
        {{"B", 1, 10, 7, 5, 3, "INT", 1}, ZVI_DATATYPE_UINT8},
        {{"B", 1, 10, 7, 5, 3, "INT", 12}, ZVI_DATATYPE_UINT16},
        {{"B", 3, 9, 7, 9, 7, "INT", 12}, ZVI_DATATYPE_UINT16},
        {{"B", 2, 10, 7, 4, 3, "SI", 12}, ZVI_DATATYPE_SINT16},
        {{"P", 3, 10, 7, 10, 7, "INT", 12}, ZVI_DATATYPE_UINT16},
        {{"P", 3, 10, 7, 3, 4, "INT", 1}, ZVI_DATATYPE_UINT8},
        {{"R", 2, 10, 7, 10, 7, "SI", 4}, ZVI_DATATYPE_SINT8},
        {{"R", 3, 11, 7, 5, 5, "INT", 12}, ZVI_DATATYPE_UINT16},
        {{"S", 2, 10, 7, 10, 7, "INT", 12}, ZVI_DATATYPE_UINT16},
        {{"S", 3, 10, 7, 3, 3, "INT", 1}, ZVI_DATATYPE_UINT8},
        {{"P", 2, 6, 5, 4, 4, "INT", 24}, ZVI_DATATYPE_UINT32},
        {{"B", 1, 6, 5, 6, 5, "SI", 31}, ZVI_DATATYPE_SINT32},
    };
    for (const Case& c : cases) {
        const PackedLayout& l = c.layout;
        SCOPED_TRACE(describe(l));
        ZVTestNitfImage image = packedImage(l);
        for (const std::string& block : packedBlocks(l)) {
            image.data += block;
        }
        ZVTestNitfReader opened = zvTestNitfOpenReader(image);
        ASSERT_EQ(0, opened.status);
        Nitf::ImageReader& reader = *opened.reader;
        const ZVIPixel& props = reader.getPixelProps();
        ASSERT_EQ(l.bands, props.getNumBands());
        ASSERT_EQ(c.type, props.getDataType());
        std::unique_ptr<ZVISceneBuffer> whole;
        ASSERT_EQ(0, zvTestNitfReadAll(reader, props, 2, &whole));
        for (uint16_t band = 0; band < l.bands; ++band) {
            const std::vector<double> values = zvTestBufferBand(*whole, band);
            for (uint32_t y = 0; y < l.rows; ++y) {
                for (uint32_t x = 0; x < l.cols; ++x) {
                    ASSERT_EQ(expectedValue(l, x, y, band), values[y * l.cols + x])
                        << "band " << band << " at " << x << "," << y;
                }
            }
        }
        if (l.bands > 1) {
            // The last band alone.
            const uint16_t last = static_cast<uint16_t>(l.bands - 1);
            const ZVIPixel subset(props, &last, 1);
            ASSERT_EQ(0, zvTestNitfReadAll(reader, subset, 3, &whole));
            EXPECT_EQ(expectedValue(l, l.cols - 1, l.rows - 1, last),
                      zvTestBufferBand(*whole, 0)[l.rows * l.cols - 1]);
        }
    }
}

// A masked packed segment: the block table places the blocks (stored out of
// order), absent blocks take the pad value, a 12-bit pad code included.
TEST(NitfPackedSegmentTest, MaskedBlocksArePlacedByTheTable) {
    const PackedLayout l{"B", 1, 8, 6, 4, 3, "INT", 12};
    const std::vector<std::string> blocks = packedBlocks(l);
    ASSERT_EQ(4u, blocks.size());
    // Blocks 3 and 0 stored, in that order; 1 and 2 absent.
    const std::string data = blocks[3] + blocks[0];
    const std::vector<uint32_t> offsets = {static_cast<uint32_t>(blocks[3].size()), 0xFFFFFFFFu,
                                           0xFFFFFFFFu, 0};
    const std::string pad("\x0A\xBC", 2);
    const auto tableBytes =
        static_cast<uint32_t>(zvTestNitfMaskTable(0, 12, pad, offsets, {}).size());
    ZVTestNitfImage image = packedImage(l);
    image.ic = "NM";
    image.data = zvTestNitfMaskTable(tableBytes, 12, pad, offsets, {}) + data;
    ZVTestNitfReader opened = zvTestNitfOpenReader(image);
    ASSERT_EQ(0, opened.status);
    std::unique_ptr<ZVISceneBuffer> whole;
    ASSERT_EQ(0, zvTestNitfReadAll(*opened.reader, opened.reader->getPixelProps(), 6, &whole));
    const std::vector<double> values = zvTestBufferBand(*whole, 0);
    for (uint32_t y = 0; y < l.rows; ++y) {
        for (uint32_t x = 0; x < l.cols; ++x) {
            const bool absent = (x < 4) != (y < 3);
            ASSERT_EQ(absent ? 0xABC : expectedValue(l, x, y, 0), values[y * l.cols + x])
                << x << "," << y;
        }
    }
}

// A segment shorter than its packed blocks fails to open its reader rather
// than reading past the data.
TEST(NitfPackedSegmentTest, ShortDataIsRefused) {
    const PackedLayout l{"P", 3, 10, 7, 5, 4, "INT", 12};
    ZVTestNitfImage image = packedImage(l);
    for (const std::string& block : packedBlocks(l)) {
        image.data += block;
    }
    image.data.pop_back();
    ZVTestNitfWriter writer;
    writer.images.push_back(image);
    auto file = zvTestNitfOpen(writer.build());
    ASSERT_EQ(0, file->status);
    Nitf::ImageReader* made = nullptr;
    EXPECT_EQ(ZVI_STS_NITF_InvalidFile, file->manager->createImageReader(&made, 1));
    EXPECT_EQ(nullptr, made);
}

// GDAL reads one-band 1-bit segments and 4-bit blocks of whole bytes: the
// same pixels.
TEST(NitfPackedSegmentTest, OneBandFieldsEqualGdalsDecoding) {
    if (!zvTestHasProgram("gdal_translate")) {
        GTEST_SKIP() << "gdal_translate is not installed";
    }
    const PackedLayout cases[] = {
        {"B", 1, 13, 5, 13, 5, "INT", 1},
        {"B", 1, 16, 9, 16, 9, "INT", 1},
        {"B", 1, 8, 6, 4, 3, "INT", 4},
    };
    ZVTestTempFolder folder;
    for (const PackedLayout& l : cases) {
        SCOPED_TRACE(describe(l));
        ZVTestNitfImage image = packedImage(l);
        for (const std::string& block : packedBlocks(l)) {
            image.data += block;
        }
        const std::string tiff = gdalCopy(image, folder);
        ASSERT_FALSE(tiff.empty());
        const std::string nitf = folder.file("packed.ntf");
        std::vector<double> theirs;
        ASSERT_TRUE(zvTestGdalReadBand(tiff, 1, l.cols, l.rows, &theirs));

        ZVIRef<NITFReaderManager> manager(NITFReaderManager::create());
        ASSERT_EQ(0, manager->initialize(ZVFileSpec(nitf.c_str(), ZVFileSpec::kNative),
                                         ZVISideFileUse{.worldFile = false}));
        Nitf::ImageReader* made = nullptr;
        ASSERT_EQ(0, manager->createImageReader(&made, 1));
        ZVIRef<Nitf::ImageReader> reader(made);
        std::unique_ptr<ZVISceneBuffer> ours;
        ASSERT_EQ(0, zvTestNitfReadAll(*reader, reader->getPixelProps(), 4, &ours));
        EXPECT_EQ(theirs, zvTestBufferBand(*ours, 0));
    }
}

// Two 12-bit samples share three bytes, each sample's low byte first, then
// its high four bits: 0xABC and 0xDEF are stored as 0xBC 0xAE 0xFD. The bytes
// are written here by hand, every nibble of a pair distinct, and GDAL reads
// the same values from a band of them. (GDAL does not place the samples of
// pixels of several bands whose samples start inside a byte: those are
// checked against the layout alone.)
TEST(NitfPackedSegmentTest, TwelveBitSamplesLowByteFirstAsGdalReadsThem) {
    const std::string data("\xBC\xAE\xFD\x23\x15\x64\x89\x7F\xE0\x31\x54\x26", 12);
    const std::vector<double> fields = {0xABC, 0xDEF, 0x123, 0x456, 0x789, 0x0FE, 0x531, 0x642};
    struct Case {
        PackedLayout layout;
        // Per band, row by row.
        std::vector<std::vector<double>> bands;
        bool gdalReadsIt;
    };
    const Case cases[] = {
        {{"B", 1, 4, 2, 4, 2, "INT", 12}, {fields}, true},
        {{"B", 1, 8, 1, 8, 1, "INT", 12}, {fields}, true},
        {{"P", 2, 2, 2, 2, 2, "INT", 12},
         {{fields[0], fields[2], fields[4], fields[6]},
          {fields[1], fields[3], fields[5], fields[7]}},
         false},
    };
    const bool haveGdal = zvTestHasProgram("gdal_translate");
    ZVTestTempFolder folder;
    for (const Case& c : cases) {
        const PackedLayout& l = c.layout;
        SCOPED_TRACE(describe(l));
        ZVTestNitfImage image = packedImage(l);
        image.data = data;
        ZVTestNitfReader opened = zvTestNitfOpenReader(image);
        ASSERT_EQ(0, opened.status);
        std::unique_ptr<ZVISceneBuffer> ours;
        ASSERT_EQ(0, zvTestNitfReadAll(*opened.reader, opened.reader->getPixelProps(), 1, &ours));
        for (uint16_t band = 0; band < l.bands; ++band) {
            EXPECT_EQ(c.bands[band], zvTestBufferBand(*ours, band)) << "band " << band;
        }
        if (!haveGdal || !c.gdalReadsIt) {
            continue;
        }
        const std::string tiff = gdalCopy(image, folder);
        ASSERT_FALSE(tiff.empty());
        for (uint16_t band = 0; band < l.bands; ++band) {
            std::vector<double> theirs;
            ASSERT_TRUE(zvTestGdalReadBand(tiff, band + 1, l.cols, l.rows, &theirs));
            EXPECT_EQ(c.bands[band], theirs) << "GDAL, band " << band;
        }
    }
}
