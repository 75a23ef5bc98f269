// The decoders of uncompressed and JPEG image segments on files built by the
// test writer: every image mode and sample type, blocked and single-block
// layouts, masked blocks with and without pad pixels, the block cache, the
// pixel conventions, and JPEG blocks that do not decode to the block size.
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestPixels.h"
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

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace Zenvarlabs;
using namespace Zenvarlabs::Nitf;

namespace {

// A sample type as the subheader spells it.
struct SampleType {
    const char* pvtype;
    uint32_t nbpp;
    ZVIDataType type;
};

constexpr SampleType kUInt8{"INT", 8, ZVI_DATATYPE_UINT8};
constexpr SampleType kSInt8{"SI", 8, ZVI_DATATYPE_SINT8};
constexpr SampleType kUInt16{"INT", 16, ZVI_DATATYPE_UINT16};
constexpr SampleType kSInt16{"SI", 16, ZVI_DATATYPE_SINT16};
constexpr SampleType kUInt32{"INT", 32, ZVI_DATATYPE_UINT32};
constexpr SampleType kSInt32{"SI", 32, ZVI_DATATYPE_SINT32};
constexpr SampleType kFloat32{"R", 32, ZVI_DATATYPE_FLOAT32};

// The test pattern: a value of every sample type that uses its high bytes
// and its sign.
double patternValue(const SampleType& t, uint32_t x, uint32_t y, uint32_t band) {
    const int64_t v = int64_t{x} * 7 + int64_t{y} * 13 + int64_t{band} * 50;
    switch (t.type) {
    case ZVI_DATATYPE_UINT8:
        return static_cast<double>(v % 251);
    case ZVI_DATATYPE_SINT8:
        return static_cast<double>(v % 251 - 120);
    case ZVI_DATATYPE_UINT16:
        return static_cast<double>((v * 257) % 65521);
    case ZVI_DATATYPE_SINT16:
        return static_cast<double>((v * 257) % 65521 - 32000);
    case ZVI_DATATYPE_UINT32:
        return static_cast<double>(v * 16777259 % 4294967291);
    case ZVI_DATATYPE_SINT32:
        return static_cast<double>(v * 16777259 % 4294967291 - 2147483000);
    default:
        return static_cast<double>(v) * 0.25 - 1000.0;
    }
}

// The big-endian bytes of a sample.
std::string sampleBytes(const SampleType& t, double value) {
    uint8_t bytes[4] = {};
    const uint32_t size = t.nbpp / 8;
    uint32_t bits = 0;
    if (t.type == ZVI_DATATYPE_FLOAT32) {
        const float f = static_cast<float>(value);
        std::memcpy(&bits, &f, 4);
    } else {
        bits = static_cast<uint32_t>(static_cast<int64_t>(value));
    }
    for (uint32_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(bits >> (8 * (size - 1 - i)));
    }
    return std::string(reinterpret_cast<char*>(bytes), size);
}

// The geometry and layout of an uncompressed image.
struct Layout {
    const char* imode;
    uint16_t bands;
    uint32_t cols, rows, nppbh, nppbv;
    uint32_t nbpr() const { return (cols + nppbh - 1) / nppbh; }
    uint32_t nbpc() const { return (rows + nppbv - 1) / nppbv; }
};

// One stored block of the layout (of one band for "S"); samples outside the
// image continue the pattern.
std::string rawBlock(const Layout& l, const SampleType& t, uint32_t br, uint32_t bc, uint16_t sBand,
                     const std::function<double(uint32_t, uint32_t, uint16_t)>& value) {
    std::string out;
    auto at = [&](uint32_t row, uint32_t col, uint16_t band) {
        out += sampleBytes(t, value(bc * l.nppbh + col, br * l.nppbv + row, band));
    };
    const std::string mode = l.bands == 1 ? "B" : l.imode;
    if (mode == "S") {
        for (uint32_t row = 0; row < l.nppbv; ++row) {
            for (uint32_t col = 0; col < l.nppbh; ++col) {
                at(row, col, sBand);
            }
        }
    } else if (mode == "B") {
        for (uint16_t band = 0; band < l.bands; ++band) {
            for (uint32_t row = 0; row < l.nppbv; ++row) {
                for (uint32_t col = 0; col < l.nppbh; ++col) {
                    at(row, col, band);
                }
            }
        }
    } else if (mode == "P") {
        for (uint32_t row = 0; row < l.nppbv; ++row) {
            for (uint32_t col = 0; col < l.nppbh; ++col) {
                for (uint16_t band = 0; band < l.bands; ++band) {
                    at(row, col, band);
                }
            }
        }
    } else {
        for (uint32_t row = 0; row < l.nppbv; ++row) {
            for (uint16_t band = 0; band < l.bands; ++band) {
                for (uint32_t col = 0; col < l.nppbh; ++col) {
                    at(row, col, band);
                }
            }
        }
    }
    return out;
}

ZVTestNitfImage rawImage(const Layout& l, const SampleType& t) {
    return zvTestNitfBlockedImage(l.cols, l.rows, l.nppbh, l.nppbv, l.imode, l.bands, t.pvtype,
                                  t.nbpp);
}

// Every block of the layout in storage order.
std::string rawData(const Layout& l, const SampleType& t) {
    auto value = [&](uint32_t x, uint32_t y, uint16_t b) { return patternValue(t, x, y, b); };
    std::string data;
    const uint16_t passes = std::string(l.imode) == "S" && l.bands > 1 ? l.bands : 1;
    for (uint16_t band = 0; band < passes; ++band) {
        for (uint32_t br = 0; br < l.nbpc(); ++br) {
            for (uint32_t bc = 0; bc < l.nbpr(); ++bc) {
                data += rawBlock(l, t, br, bc, band, value);
            }
        }
    }
    return data;
}

bool isBlockReader(const Nitf::ImageReader* reader) {
    return dynamic_cast<const BlockReader*>(reader) != nullptr;
}

} // namespace

// Every image mode and sample type, one block and many (with blocks that
// run past the image), read in short strips; the multi-band ones also as a
// band subset in reverse order.
TEST(NitfSegmentReadersTest, RawLayoutsDecodeThePattern) {
    struct Case {
        Layout layout;
        SampleType type;
        bool blockReader;
    };
    const Case cases[] = {
        {{"B", 1, 10, 7, 10, 7}, kUInt8, false},  {{"B", 3, 10, 7, 10, 7}, kUInt16, false},
        {{"P", 3, 10, 7, 10, 7}, kSInt16, false}, {{"R", 2, 10, 7, 10, 7}, kFloat32, false},
        {{"S", 2, 10, 7, 10, 7}, kUInt32, false}, {{"R", 1, 10, 7, 10, 7}, kSInt8, false},
        {{"B", 1, 10, 7, 4, 4}, kSInt32, true},   {{"B", 3, 10, 7, 4, 4}, kUInt8, true},
        {{"P", 3, 10, 7, 4, 4}, kUInt16, true},   {{"R", 2, 10, 7, 4, 3}, kSInt16, true},
        {{"S", 3, 10, 7, 4, 4}, kFloat32, true},  {{"S", 2, 10, 7, 8, 4}, kSInt8, true},
        {{"P", 2, 10, 7, 16, 8}, kUInt32, true}, // one block larger than the image
    };
    for (const Case& c : cases) {
        const Layout& l = c.layout;
        SCOPED_TRACE(std::string(l.imode) + " bands " + std::to_string(l.bands) + " nbpp " +
                     std::to_string(c.type.nbpp) + " " + c.type.pvtype + " block " +
                     std::to_string(l.nppbh) + "x" + std::to_string(l.nppbv));
        ZVTestNitfImage image = rawImage(l, c.type);
        image.data = rawData(l, c.type);
        ZVTestNitfReader opened = zvTestNitfOpenReader(image);
        ASSERT_EQ(0, opened.status);
        Nitf::ImageReader& reader = *opened.reader;
        EXPECT_EQ(c.blockReader, isBlockReader(&reader));
        const ZVIPixel& props = reader.getPixelProps();
        ASSERT_EQ(l.bands, props.getNumBands());
        ASSERT_EQ(c.type.type, props.getDataType());
        std::unique_ptr<ZVISceneBuffer> whole;
        ASSERT_EQ(0, zvTestNitfReadAll(reader, props, 3, &whole));
        for (uint16_t band = 0; band < l.bands; ++band) {
            const std::vector<double> values = zvTestBufferBand(*whole, band);
            for (uint32_t y = 0; y < l.rows; ++y) {
                for (uint32_t x = 0; x < l.cols; ++x) {
                    ASSERT_EQ(patternValue(c.type, x, y, band), values[y * l.cols + x])
                        << "band " << band << " at " << x << "," << y;
                }
            }
        }
        if (l.bands > 1) {
            std::vector<uint16_t> reversed;
            for (uint16_t band = l.bands; band-- > 0;) {
                reversed.push_back(band);
            }
            const ZVIPixel subset(props, reversed.data(), l.bands);
            ASSERT_EQ(0, zvTestNitfReadAll(reader, subset, 2, &whole));
            for (uint16_t i = 0; i < l.bands; ++i) {
                const std::vector<double> values = zvTestBufferBand(*whole, i);
                EXPECT_EQ(patternValue(c.type, 9, 6, reversed[i]), values[6 * l.cols + 9]);
                EXPECT_EQ(patternValue(c.type, 3, 5, reversed[i]), values[5 * l.cols + 3]);
            }
        }
    }
}

// Masked segments: absent blocks are not read and take the pad pixel (the
// no-data pixel), else the background pixel, else 0; stored pixels equal to
// the pad value stay as they are.
TEST(NitfSegmentReadersTest, MaskedBlocksTakeThePadOrBackgroundPixel) {
    const Layout l{"B", 1, 8, 8, 4, 4};
    struct Case {
        const char* name;
        const char* imode;
        uint16_t bands;
        uint16_t tpxcdlnth;
        std::string tpxcd;
        std::string fbkgc;
        double absent; // the value of absent blocks
        bool noData;
    };
    const Case cases[] = {
        {"pad code", "B", 1, 16, std::string("\x01\x02", 2), "", 258, true},
        {"pad code of 12 bits", "P", 3, 12, std::string("\x0F\xFF", 2), "", 4095, true},
        {"background without pad", "B", 1, 0, "", std::string("\x05\x06\x07", 3), 1280, false},
        {"RGB background", "P", 3, 0, "", std::string("\x05\x06\x07", 3), -1, false},
        {"zero without either", "S", 2, 0, "", "", 0, false},
        {"pad code, band sequential", "S", 2, 16, std::string("\x00\x09", 2), "", 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout = l;
        layout.imode = c.imode;
        layout.bands = c.bands;
        ZVTestNitfImage image = rawImage(layout, kUInt16);
        if (c.bands == 3) {
            image.irep = "RGB";
            image.irepbands = {"R", "G", "B"};
        }
        image.ic = "NM";
        // Blocks 1 and 2 absent (of band 1 only, in mode S).
        const bool sequential = std::string(c.imode) == "S";
        std::vector<uint32_t> offsets;
        std::string blocks;
        std::vector<bool> stored;
        auto value = [&](uint32_t x, uint32_t y, uint16_t b) {
            // A stored pixel that equals the pad value stays.
            if (x == 0 && y == 0 && c.tpxcdlnth != 0) {
                return c.absent;
            }
            return patternValue(kUInt16, x, y, b);
        };
        for (uint16_t band = 0; band < (sequential ? c.bands : 1); ++band) {
            for (uint32_t i = 0; i < 4; ++i) {
                const bool absent = (i == 1 || i == 2) && (!sequential || band == 1);
                stored.push_back(!absent);
                if (absent) {
                    offsets.push_back(0xFFFFFFFF);
                    continue;
                }
                offsets.push_back(static_cast<uint32_t>(blocks.size()));
                blocks += rawBlock(layout, kUInt16, i / 2, i % 2, band, value);
            }
        }
        const auto tableSize = static_cast<uint32_t>(10 + c.tpxcd.size() + 4 * offsets.size());
        image.data = zvTestNitfMaskTable(tableSize, c.tpxcdlnth, c.tpxcd, offsets, {}) + blocks;
        ZVTestNitfReader opened = zvTestNitfOpenReader(image, c.fbkgc);
        ASSERT_EQ(0, opened.status);
        Nitf::ImageReader& reader = *opened.reader;
        EXPECT_TRUE(isBlockReader(&reader));
        EXPECT_EQ(c.noData, reader.getNoDataPixel() != nullptr);
        if (c.noData) {
            EXPECT_EQ(c.absent, reader.getNoDataPixel()->getSample(0).getValueAsDouble());
        }
        std::unique_ptr<ZVISceneBuffer> whole;
        ASSERT_EQ(0, zvTestNitfReadAll(reader, reader.getPixelProps(), 3, &whole));
        const double rgbBackground[3] = {1280, 1536, 1792};
        for (uint16_t band = 0; band < c.bands; ++band) {
            const std::vector<double> values = zvTestBufferBand(*whole, band);
            for (uint32_t y = 0; y < 8; ++y) {
                for (uint32_t x = 0; x < 8; ++x) {
                    const uint32_t block = (y / 4) * 2 + x / 4;
                    const bool present = stored[(sequential ? band * 4 : 0) + block];
                    const double expected = present        ? value(x, y, band)
                                            : c.absent < 0 ? rgbBackground[band]
                                                           : c.absent;
                    ASSERT_EQ(expected, values[y * 8 + x])
                        << "band " << band << " at " << x << "," << y;
                }
            }
        }
    }
}

// The pad pixel code is the value every band declares for its pad pixels,
// which the bands hold as every reader's bands hold a declared no-data
// value: a code as wide as the sample spells its bits (a float's NaN too),
// one of another width is a number, and a number the band cannot hold marks
// nothing: the file opens without a no-data value and absent blocks hold 0.
TEST(NitfSegmentReadersTest, PadCodesAreValuesTheBandsHold) {
    const Layout l{"B", 1, 8, 8, 4, 4};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        SampleType type;
        uint16_t tpxcdlnth;
        std::string tpxcd;
        std::optional<double> noData;
    };
    const Case cases[] = {
        {"16-bit code 258 on 8-bit samples", kUInt8, 16, std::string("\x01\x02", 2), std::nullopt},
        {"16-bit code 7 on 8-bit samples", kUInt8, 16, std::string("\x00\x07", 2), 7},
        {"8-bit code on 16-bit samples", kUInt16, 8, std::string("\x09", 1), 9},
        {"signed bits", kSInt16, 16, std::string("\xFF\xFE", 2), -2},
        {"32-bit code above signed 16 bits", kSInt16, 32, std::string("\x00\x01\x00\x00", 4),
         std::nullopt},
        {"float bits", kFloat32, 32, std::string("\xC6\x1C\x3C\x00", 4), -9999},
        {"float NaN bits", kFloat32, 32, std::string("\x7F\xC0\x00\x00", 4), nan},
        {"signalling NaN bits", kFloat32, 32, std::string("\xFF\x80\x00\x01", 4), nan},
        {"8-bit code on float samples", kFloat32, 8, std::string("\x05", 1), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestNitfImage image = rawImage(l, c.type);
        image.ic = "NM";
        const auto value = [&](uint32_t x, uint32_t y, uint16_t b) {
            return patternValue(c.type, x, y, b);
        };
        // Blocks 1 and 2 absent.
        std::vector<uint32_t> offsets;
        std::string blocks;
        for (uint32_t i = 0; i < 4; ++i) {
            if (i == 1 || i == 2) {
                offsets.push_back(0xFFFFFFFF);
                continue;
            }
            offsets.push_back(static_cast<uint32_t>(blocks.size()));
            blocks += rawBlock(l, c.type, i / 2, i % 2, 0, value);
        }
        const auto tableSize = static_cast<uint32_t>(10 + c.tpxcd.size() + 4 * offsets.size());
        image.data = zvTestNitfMaskTable(tableSize, c.tpxcdlnth, c.tpxcd, offsets, {}) + blocks;
        ZVTestNitfReader opened = zvTestNitfOpenReader(image);
        ASSERT_EQ(0, opened.status);
        Nitf::ImageReader& reader = *opened.reader;
        const ZVIPixel* noData = reader.getNoDataPixel();
        ASSERT_EQ(c.noData.has_value(), noData != nullptr);
        if (noData != nullptr) {
            EXPECT_TRUE(zvTestSameValue(noData->getSample(0).getValueAsDouble(), *c.noData))
                << noData->getSample(0).getValueAsDouble();
            // A code that spells a sample is its bits, a NaN's payload too.
            if (c.tpxcdlnth == c.type.nbpp) {
                const void* held = noData->getSampleValuePtr(0);
                uint32_t bits = 0;
                if (c.tpxcd.size() == 4) {
                    std::memcpy(&bits, held, 4);
                } else if (c.tpxcd.size() == 2) {
                    uint16_t half = 0;
                    std::memcpy(&half, held, 2);
                    bits = half;
                } else {
                    bits = *static_cast<const uint8_t*>(held);
                }
                for (size_t i = 0; i < c.tpxcd.size(); ++i) {
                    EXPECT_EQ(uint8_t(bits >> (8 * (c.tpxcd.size() - 1 - i))), uint8_t(c.tpxcd[i]))
                        << "byte " << i;
                }
            }
        }
        std::unique_ptr<ZVISceneBuffer> whole;
        ASSERT_EQ(0, zvTestNitfReadAll(reader, reader.getPixelProps(), 3, &whole));
        const std::vector<double> values = zvTestBufferBand(*whole, 0);
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                const uint32_t block = (y / 4) * 2 + x / 4;
                const double expected =
                    block == 1 || block == 2 ? c.noData.value_or(0.0) : value(x, y, 0);
                ASSERT_TRUE(zvTestSameValue(values[y * 8 + x], expected))
                    << values[y * 8 + x] << " instead of " << expected << " at " << x << "," << y;
            }
        }
    }
}

// The same pixel data gives the same pixels through the single-block reader
// (no pad code) and through the block reader of a masked segment whose pad
// code occurs in the data: pad pixels are delivered as stored.
TEST(NitfSegmentReadersTest, PadPixelsAreDeliveredAlikeByBothReaders) {
    const Layout l{"P", 3, 6, 5, 6, 5};
    ZVTestNitfImage simple = rawImage(l, kUInt8);
    simple.data = rawData(l, kUInt8);
    // Pad-valued pixels in the data: the pattern value of (0, 0) in band 1 is 50.
    const std::string pad(1, '\x32');
    ZVTestNitfImage masked = simple;
    masked.ic = "NM";
    masked.data = zvTestNitfMaskTable(10 + 1 + 4, 8, pad, {}, {0}) + simple.data;
    ZVTestNitfReader a = zvTestNitfOpenReader(simple);
    ZVTestNitfReader b = zvTestNitfOpenReader(masked);
    ASSERT_EQ(0, a.status);
    ASSERT_EQ(0, b.status);
    EXPECT_FALSE(isBlockReader(a.reader.get()));
    EXPECT_TRUE(isBlockReader(b.reader.get()));
    ASSERT_NE(nullptr, b.reader->getNoDataPixel());
    EXPECT_EQ(50, b.reader->getNoDataPixel()->getSampleUInt8(0));
    std::unique_ptr<ZVISceneBuffer> fromSimple;
    std::unique_ptr<ZVISceneBuffer> fromBlocks;
    ASSERT_EQ(0, zvTestNitfReadAll(*a.reader, a.reader->getPixelProps(), 2, &fromSimple));
    ASSERT_EQ(0, zvTestNitfReadAll(*b.reader, b.reader->getPixelProps(), 2, &fromBlocks));
    for (uint16_t band = 0; band < 3; ++band) {
        EXPECT_EQ(zvTestBufferBand(*fromSimple, band), zvTestBufferBand(*fromBlocks, band));
    }
    EXPECT_EQ(50, zvTestBufferBand(*fromBlocks, 1)[0]);
}

// Strips that fall into the blocks of the strip before decode nothing; a
// strip below them decodes the next row of blocks only.
TEST(NitfSegmentReadersTest, StripsInsideTheCachedBlocksReadNothing) {
    const Layout l{"B", 1, 16, 16, 8, 8};
    ZVTestNitfImage image = rawImage(l, kUInt8);
    image.data = rawData(l, kUInt8);
    ZVTestNitfReader opened = zvTestNitfOpenReader(image);
    ASSERT_EQ(0, opened.status);
    auto* reader = dynamic_cast<BlockReader*>(opened.reader.get());
    ASSERT_NE(nullptr, reader);
    std::unique_ptr<ZVISceneBuffer> whole;
    ASSERT_EQ(0, zvTestNitfReadAll(*reader, reader->getPixelProps(), 2, &whole));
    EXPECT_EQ(2u, reader->getCacheFills());
    // A window inside the last cached blocks: nothing new.
    ZVISceneBuffer part(reader->getPixelProps(), 4, 4, nullptr);
    ASSERT_EQ(
        0, zvTestReadStrips(*reader, reader->getPixelProps(), ZVIScene(10, 9, 4, 4, 1.0), &part));
    EXPECT_EQ(2u, reader->getCacheFills());
    EXPECT_EQ(patternValue(kUInt8, 10, 9, 0), zvTestBufferBand(part, 0)[0]);
}

// The background pixel from FBKGC, the dynamic range of 11-bit data in
// 16-bit samples, and the magnification range of the decoders.
TEST(NitfSegmentReadersTest, PixelConventions) {
    const Layout rgb{"P", 3, 4, 4, 4, 4};
    ZVTestNitfImage image = rawImage(rgb, kUInt16);
    image.irep = "RGB";
    image.irepbands = {"R", "G", "B"};
    image.abpp = 11;
    image.data = rawData(rgb, kUInt16);
    ZVTestNitfReader opened = zvTestNitfOpenReader(image, std::string("\x0A\x14\x1E", 3));
    ASSERT_EQ(0, opened.status);
    const ZVIPixel* background = opened.reader->getBackgroundPixel();
    ASSERT_NE(nullptr, background);
    EXPECT_EQ(2560, background->getSampleUInt16(0));
    EXPECT_EQ(5120, background->getSampleUInt16(1));
    EXPECT_EQ(7680, background->getSampleUInt16(2));
    ASSERT_NE(nullptr, opened.reader->getMaxDynamicRange());
    EXPECT_EQ(2047, opened.reader->getMaxDynamicRange()->getSampleUInt16(2));
    EXPECT_EQ(0, opened.reader->getMinDynamicRange()->getSampleUInt16(0));
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_EQ(ZVI_STS_Stage_MagnificationOutOfRange,
              opened.reader->getDimensionsAtMagnification(0.5, &width, &height));

    // A float image has no background pixel.
    const Layout grey{"B", 1, 4, 4, 4, 4};
    ZVTestNitfImage floats = rawImage(grey, kFloat32);
    floats.data = rawData(grey, kFloat32);
    ZVTestNitfReader f = zvTestNitfOpenReader(floats, std::string("\x0A\x14\x1E", 3));
    ASSERT_EQ(0, f.status);
    EXPECT_EQ(nullptr, f.reader->getBackgroundPixel());
}
