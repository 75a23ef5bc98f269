/*
 * Checks raw image reading and writing by comparing computed sample values with bytes in files and
 * memory streams. A small three-band pattern is generated in host byte order, laid out by
 * gdal_translate, read back through ZVIRawImageReader into a ZVISceneBuffer, and written again by
 * ZVIRawImageWriter with a reader as its source. Other cases take a memory reader as the source or
 * inject faults into the stream or the source. Layout, byte order, row bytes and skips are set
 * before the reader is initialized, because the size test depends on them; the one late layout
 * change is there to provoke a read error.
 */
#include "common/ZVTestFaultStream.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "formats/raw/ZVIRawImageReader.h"
#include "formats/raw/ZVIRawImageWriter.h"
#include "support/ZVIOStreamUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Width, height and band count all differ, so swapping two of them in an offset calculation moves
// samples to visibly wrong places.
constexpr uint32_t kW = 7;
constexpr uint32_t kH = 5;
constexpr uint16_t kBands = 3;

// A value per band, column and row that differs in every byte position the
// type has, negative for the signed types and fractional for the float ones.
double patternValue(ZVIDataType type, uint16_t band, uint32_t col, uint32_t row) {
    // Ranges from 1 to 185 (band 2, row 4, column 6: 122 + 44 + 18 + 1), and no two samples of the
    // image share a value. The factors below must keep 185 inside the type: 185 * 257 = 47545 fits
    // 16 unsigned bits and -185 * 131 = -24235 fits 16 signed bits. Enlarging the image or the
    // factors needs this checked again.
    double v = band * 61 + row * 11 + col * 3 + 1;
    switch (type) {
    case ZVI_DATATYPE_UINT16:
        return v * 257;
    case ZVI_DATATYPE_SINT16:
        return -v * 131;
    case ZVI_DATATYPE_UINT32:
        return v * 16843009.0;
    case ZVI_DATATYPE_SINT32:
        return -v * 8421505.0;
    case ZVI_DATATYPE_FLOAT32:
    case ZVI_DATATYPE_FLOAT64:
        // Steps of a quarter with an offset in eighths are exact in binary, so the float types can
        // be compared byte by byte. The results run from -19.875 to 26.125 and cover both signs.
        return v / 4.0 - 20.125;
    case ZVI_DATATYPE_SINT8:
        return -v / 2;
    default:
        return v;
    }
}

// Converts the value to the C++ type that the visitor passes in and copies out its memory, so the
// bytes are in host order. The value must lie in the type's range, as an out-of-range conversion
// from double to an integer is undefined.
std::vector<uint8_t> sampleBytes(ZVIDataType type, double value) {
    std::vector<uint8_t> out(zvDataTypeSize(type));
    zvVisitDataType(type, [&](auto zero) {
        const decltype(zero) typed = static_cast<decltype(zero)>(value);
        std::memcpy(out.data(), &typed, sizeof typed);
    });
    return out;
}

// The pattern image as a BSQ byte block in host order.
std::string patternBsq(ZVIDataType type) {
    std::string bytes;
    // The nesting order makes the layout: band outermost, then row, then column.
    for (uint16_t b = 0; b < kBands; ++b) {
        for (uint32_t r = 0; r < kH; ++r) {
            for (uint32_t c = 0; c < kW; ++c) {
                const auto s = sampleBytes(type, patternValue(type, b, c, r));
                bytes.append(s.begin(), s.end());
            }
        }
    }
    return bytes;
}

// Reverses each group of size bytes to turn one byte order into the other. With size 1 the data
// comes back unchanged, and an incomplete group at the end would be left as it is.
std::string swapped(const std::string& bytes, uint32_t size) {
    std::string out = bytes;
    for (std::size_t i = 0; i + size <= out.size(); i += size) {
        std::reverse(out.begin() + long(i), out.begin() + long(i + size));
    }
    return out;
}

// Any band count other than 3 is labelled gray, including the two-band images of the size test.
ZVIPixel props(ZVIDataType type, uint16_t bands = kBands) {
    return ZVIPixel(bands == 3 ? ZVI_COLORSPACE_RGB : ZVI_COLORSPACE_GRAY, bands, type);
}

// The reader is returned even when initialization failed, so callers must look at the status
// before they use it.
ZVIRef<ZVIRawImageReader> openRaw(const std::string& path, ZVIDataType type, int32_t layout,
                                  int32_t order, ZVStatus* status, uint16_t bands = kBands,
                                  uint32_t width = kW, uint32_t height = kH) {
    ZVIRef<ZVIRawImageReader> reader(ZVIRawImageReader::create());
    reader->setLayout(layout);
    reader->setByteOrder(order);
    *status = reader->initialize(path.c_str(), props(type, bands), width, height, false);
    return reader;
}

// Reads the whole image with the bands listed (image band indices) and
// checks every sample against the pattern.
void expectPattern(ZVIRawImageReader& reader, ZVIDataType type, std::vector<uint16_t> bands,
                   const std::string& what) {
    // Five rows are not a multiple of 2, so the strip height does not divide the image evenly.
    ASSERT_EQ(reader.setStripHeight(2), 0);
    const ZVIPixel subset(reader.getPixelProps(), bands.data(), uint16_t(bands.size()),
                          ZVI_COLORSPACE_MULTISPECTRAL);
    ZVISceneBuffer buffer(subset, kW, kH, nullptr);
    ASSERT_EQ(reader.read(ZVIScene(0, 0, kW, kH, 1.0), buffer), 0) << what;
    for (uint16_t j = 0; j < bands.size(); ++j) {
        for (uint32_t r = 0; r < kH; ++r) {
            for (uint32_t c = 0; c < kW; ++c) {
                // Buffer band j holds image band bands[j]: with the list {2, 0}, buffer band 0 is
                // compared with pattern band 2.
                const auto want = sampleBytes(type, patternValue(type, bands[j], c, r));
                ASSERT_EQ(std::memcmp(buffer.getSampleAddress(c, r, j), want.data(), want.size()),
                          0)
                    << what << " band " << bands[j] << " at " << c << "," << r;
            }
        }
    }
}

struct TypeCase {
    ZVIDataType type;
    // The data type code written into the ENVI header, kept as text because it is only pasted into
    // strings.
    const char* enviType;
};

const TypeCase kTypes[] = {
    {ZVI_DATATYPE_UINT8, "1"},   {ZVI_DATATYPE_UINT16, "12"}, {ZVI_DATATYPE_SINT16, "2"},
    {ZVI_DATATYPE_UINT32, "13"}, {ZVI_DATATYPE_SINT32, "3"},  {ZVI_DATATYPE_FLOAT32, "4"},
    {ZVI_DATATYPE_FLOAT64, "5"},
};

struct LayoutCase {
    int32_t layout;
    // Serves both as GDAL's INTERLEAVE option and as a file extension, so changing it also renames
    // the files the tests open.
    const char* interleave;
};

const LayoutCase kLayouts[] = {
    {ZVI_RAW_LAYOUT_BIP, "BIP"},
    {ZVI_RAW_LAYOUT_BIL, "BIL"},
    {ZVI_RAW_LAYOUT_BSQ, "BSQ"},
};

std::string fileText(const std::string& path) {
    return ZVTestTempFolder::readFile(path);
}

bool fileExists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

} // namespace

// GDAL's ENVI driver lays out every type and interleave; the reader reads
// those files (whole and as a band subset in another order, both byte orders)
// and the writer, fed from the BSQ source, reproduces them byte for byte.
TEST(RawImageTest, MatchesGdalEnviFilesForEveryTypeLayoutAndByteOrder) {
    if (!zvTestHasProgram("gdal_translate")) {
        GTEST_SKIP() << "gdal_translate is not installed";
    }
    ZVTestTempFolder folder;
    for (const TypeCase& t : kTypes) {
        const uint32_t size = zvDataTypeSize(t.type);
        const std::string source = folder.file("source.bsq");
        // The samples are in host order while the header below declares byte order 0, little
        // endian, so the test expects a little-endian host.
        ZVTestTempFolder::writeFile(source, patternBsq(t.type));
        ZVTestTempFolder::writeFile(folder.file("source.hdr"),
                                    "ENVI\nsamples = " + std::to_string(kW) +
                                        "\nlines = " + std::to_string(kH) +
                                        "\nbands = 3\nheader offset = 0\nfile type = ENVI "
                                        "Standard\ndata type = " +
                                        t.enviType + "\ninterleave = bsq\nbyte order = 0\n");
        for (const LayoutCase& l : kLayouts) {
            const std::string what = std::string(l.interleave) + " type " + t.enviType;
            const std::string gdal = folder.file(std::string("gdal.") + l.interleave);
            ASSERT_EQ(zvTestShell(
                          "gdal_translate -q -of ENVI -co INTERLEAVE=" + std::string(l.interleave) +
                          " " + zvTestQuote(source) + " " + zvTestQuote(gdal)),
                      0);
            const std::string expected = fileText(gdal);
            // An exact size shows that GDAL added no header or padding to the data file: 7 * 5 * 3
            // samples, which is 210 bytes for a 16-bit type.
            ASSERT_EQ(expected.size(), std::size_t(kW) * kH * kBands * size);

            ZVStatus status = 0;
            auto reader = openRaw(gdal, t.type, l.layout, ZVI_BYTEORDER_HOST, &status);
            ASSERT_EQ(status, 0) << what;
            expectPattern(*reader, t.type, {0, 1, 2}, what);
            expectPattern(*reader, t.type, {2, 0}, what + " subset");

            auto bsqSource =
                openRaw(source, t.type, ZVI_RAW_LAYOUT_BSQ, ZVI_BYTEORDER_HOST, &status);
            ASSERT_EQ(status, 0);
            // Host and little endian share the same expected bytes, and big endian is that file
            // with every sample reversed. For 8-bit data all three are equal.
            const struct {
                int32_t order;
                std::string bytes;
            } orders[] = {{ZVI_BYTEORDER_HOST, expected},
                          {ZVI_BYTEORDER_LITTLE_ENDIAN, expected},
                          {ZVI_BYTEORDER_BIG_ENDIAN, swapped(expected, size)}};
            for (const auto& o : orders) {
                const std::string out = folder.file("ours.raw");
                ZVIRawImageWriter writer;
                ASSERT_EQ(writer.initialize(bsqSource.get()), 0);
                ASSERT_EQ(writer.setStripHeight(2), 0);
                writer.setLayout(l.layout);
                writer.setByteOrder(o.order);
                ASSERT_EQ(writer.setOutputFile(out.c_str()), 0);
                ASSERT_EQ(writer.write(ZVIScene(0, 0, kW, kH, 1.0)), 0) << what;
                // The writer still exists at this point, so write() itself must have delivered all
                // bytes to the file before returning.
                EXPECT_TRUE(fileText(out) == o.bytes) << what << " order " << o.order;

                // Reading with the order just used for writing must undo any swap, so the pattern
                // is again expected in host order.
                auto back = openRaw(out, t.type, l.layout, o.order, &status);
                ASSERT_EQ(status, 0);
                expectPattern(*back, t.type, {1, 2},
                              what + " written, order " + std::to_string(o.order));
            }
        }
    }
}

// A scene inside the image: the stored rows are skipped, not misread, and
// 8-bit data is never swapped; a single band gives the same file in every
// layout, and each layout setting reads it back.
TEST(RawImageTest, WritesScenesAndSingleBandsAlike) {
    ZVTestTempFolder folder;
    ZVIRef<ZVTestMemoryReader> source(
        ZVTestMemoryReader::create(props(ZVI_DATATYPE_UINT8, 1), 40, 30));
    std::string first;
    for (const LayoutCase& l : kLayouts) {
        const std::string out = folder.file(std::string("one.") + l.interleave);
        ZVIRawImageWriter writer;
        ASSERT_EQ(writer.initialize(source.get()), 0);
        writer.setLayout(l.layout);
        writer.setByteOrder(ZVI_BYTEORDER_BIG_ENDIAN);
        ASSERT_EQ(writer.setOutputFile(out.c_str()), 0);
        ASSERT_EQ(writer.write(ZVIScene(3, 4, 20, 10, 1.0)), 0);
        const std::string bytes = fileText(out);
        // 20 columns by 10 rows of one byte each; the rest of the 40 x 30 source must not reach
        // the file.
        ASSERT_EQ(bytes.size(), 200u);
        // Byte 21 is column 1 of row 1 in a 20-wide file. The scene starts at column 3, row 4, so
        // it comes from source column 4, row 5.
        EXPECT_EQ(uint8_t(bytes[21]), ZVTestMemoryReader::patternByte(0, 4, 5)) << l.interleave;
        if (first.empty()) {
            first = bytes;
        }
        EXPECT_TRUE(bytes == first) << l.interleave;
    }
    for (const LayoutCase& l : kLayouts) {
        ZVStatus status = 0;
        // All three layout settings open the same BIP file, which works because one band leaves
        // nothing to interleave.
        auto reader = openRaw(folder.file("one.BIP"), ZVI_DATATYPE_UINT8, l.layout,
                              ZVI_BYTEORDER_BIG_ENDIAN, &status, 1, 20, 10);
        ASSERT_EQ(status, 0);
        ZVISceneBuffer buffer(props(ZVI_DATATYPE_UINT8, 1), 5, 3, nullptr);
        ASSERT_EQ(reader->read(ZVIScene(2, 6, 5, 3, 1.0), buffer), 0);
        // Two offsets add up: the last buffer sample (4, 2) is file column 6, row 8, and the file
        // began at source column 3, row 4, giving source column 9, row 12.
        EXPECT_EQ(*static_cast<uint8_t*>(buffer.getSampleAddress(4, 2, 0)),
                  ZVTestMemoryReader::patternByte(0, 3 + 6, 4 + 8))
            << l.interleave;
    }
}

// Header and trailer skips and a stored row longer than its samples are
// honoured by the size test and by every read; a length that is off by one
// byte is refused, an empty stream is accepted without a test.
TEST(RawImageTest, SizeTestCountsSkipsAndRowBytes) {
    // 2 bands uint16, 3 x 2 pixels, BIL band lines padded to 8 bytes.
    std::string data = "HEAD";
    // Each band line is 6 sample bytes plus 2 of padding. Four such lines with the 4-byte head and
    // 5-byte tail make 41 bytes, the length the size test must arrive at.
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint16_t b = 0; b < 2; ++b) {
            for (uint32_t c = 0; c < 3; ++c) {
                // Band, row and column can be read off the decimal digits: 1012 is band 1, row 1,
                // column 2.
                const uint16_t v = uint16_t(1000 * b + 10 * r + c);
                data.append(reinterpret_cast<const char*>(&v), 2);
            }
            data += "pd";
        }
    }
    data += "TRAIL";
    struct Case {
        // With 0 the stream is refused, since unpadded lines of 6 bytes would add up to 4 + 24 + 5
        // = 33, not 41.
        uint32_t rowBytes;
        uint64_t head, trail;
        std::string bytes;
        ZVStatus expected;
    } cases[] = {
        {8, 4, 5, data, 0},     {8, 4, 5, data + "x", 50025}, {8, 4, 4, data, 50025},
        {0, 4, 5, data, 50025}, {5, 4, 5, data, 50025}, // rows would overlap
        {8, 4, 5, "", 0},
    };
    for (const Case& c : cases) {
        ZVIOStreamInf* stream = nullptr;
        ASSERT_EQ(zvCreateMemStreamFromBytes(&stream, c.bytes.data(), c.bytes.size()), 0);
        ZVIRef<ZVIRawImageReader> reader(ZVIRawImageReader::create());
        // The test never releases the stream itself, so ownership is handed over before
        // initialization, which some cases expect to fail.
        reader->setOwnsStream(true);
        reader->setLayout(ZVI_RAW_LAYOUT_BIL);
        reader->setRowBytes(c.rowBytes);
        reader->setSkipBytes(c.head, c.trail);
        const ZVStatus status =
            reader->initializeFromStream(stream, props(ZVI_DATATYPE_UINT16, 2), 3, 2, false);
        EXPECT_EQ(status, c.expected) << c.bytes.size() << " " << c.rowBytes;
        if (status != 0 || c.bytes.empty()) {
            continue;
        }
        ZVISceneBuffer buffer(props(ZVI_DATATYPE_UINT16, 2), 2, 2, nullptr);
        ASSERT_EQ(reader->read(ZVIScene(1, 0, 2, 2, 1.0), buffer), 0);
        // The scene starts at column 1, so buffer column 1 is image column 2. A reader that
        // ignored the padding or the head would land on other bytes.
        EXPECT_EQ(*static_cast<uint16_t*>(buffer.getSampleAddress(1, 1, 1)), 1012);
        EXPECT_EQ(*static_cast<uint16_t*>(buffer.getSampleAddress(0, 0, 0)), 1);
    }
}

// An unknown layout fails at every stage with its own status, and the
// writer creates no file for it.
TEST(RawImageTest, UnknownLayoutIsRefusedEverywhere) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("four.raw");
    // Six bytes match 3 x 2 pixels of one 8-bit band, so the size is right and only the layout can
    // cause the refusal.
    ZVTestTempFolder::writeFile(path, std::string(6, '\0'));
    ZVStatus status = 0;
    openRaw(path, ZVI_DATATYPE_UINT8, 4, 1, &status, 1, 3, 2);
    EXPECT_EQ(status, 1);

    auto reader = openRaw(path, ZVI_DATATYPE_UINT8, ZVI_RAW_LAYOUT_BIP, 1, &status, 1, 3, 2);
    ASSERT_EQ(status, 0);
    // Changed after a successful initialization, because otherwise the read stage could not be
    // reached with an unknown layout.
    reader->setLayout(4);
    ZVISceneBuffer buffer(props(ZVI_DATATYPE_UINT8, 1), 3, 2, nullptr);
    EXPECT_EQ(reader->read(ZVIScene(0, 0, 3, 2, 1.0), buffer), 50110);

    ZVIRawImageWriter writer;
    ASSERT_EQ(writer.initialize(reader.get()), 0);
    writer.setLayout(4);
    const std::string out = folder.file("out.raw");
    // Setting the output still succeeds; the layout is refused only in write(). The single name
    // counted afterwards is the input file.
    ASSERT_EQ(writer.setOutputFile(out.c_str()), 0);
    EXPECT_EQ(writer.write(ZVIScene(0, 0, 3, 2, 1.0)), 50104);
    EXPECT_EQ(folder.names().size(), 1u);
}

// A stream that stops taking bytes without saying why fails the write; for
// BSQ the failure comes while the output is sized, and a file output then
// leaves nothing behind.
TEST(RawImageTest, ShortWritesFailEvenWithoutAStreamError) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(64, 32));
    for (const LayoutCase& l : kLayouts) {
        // The image needs 64 * 32 * 3 = 6144 bytes, so every budget falls short: at once, early
        // on, or just before the end.
        for (uint64_t budget : {0u, 100u, 6000u}) {
            ZVTestFaultStream stream;
            stream.limitWrites(budget);
            // With no error from the stream, status 50005 has to come from the writer noticing the
            // missing bytes.
            stream.setInjectedError(0);
            ZVIRawImageWriter writer;
            ASSERT_EQ(writer.initialize(source.get()), 0);
            ASSERT_EQ(writer.setStripHeight(8), 0);
            writer.setLayout(l.layout);
            ASSERT_EQ(writer.setOutputStream(&stream), 0);
            EXPECT_EQ(writer.write(ZVIScene(0, 0, 64, 32, 1.0)), 50005)
                << l.interleave << " " << budget;
        }
    }
    ZVTestTempFolder folder;
    for (const LayoutCase& l : kLayouts) {
        // Strips are counted over a reader's life: a fresh one per write.
        source = ZVIRef<ZVTestMemoryReader>(ZVTestMemoryReader::createRGB8(64, 32));
        ZVTestMemoryReader::Faults faults;
        faults.failAtStrip = 1;
        // The status the source reports for the failing strip; write() must pass it on unchanged.
        faults.atStrip = 7014;
        source->setFaults(faults);
        const std::string out = folder.file("failed.raw");
        ZVIRawImageWriter writer;
        ASSERT_EQ(writer.initialize(source.get()), 0);
        ASSERT_EQ(writer.setStripHeight(8), 0);
        writer.setLayout(l.layout);
        ASSERT_EQ(writer.setOutputFile(out.c_str()), 0);
        EXPECT_EQ(writer.write(ZVIScene(0, 0, 64, 32, 1.0)), 7014);
        // Checked while the writer is still in scope, so the unfinished file must be gone when
        // write() returns, not only after destruction.
        EXPECT_TRUE(folder.names().empty()) << l.interleave;
    }
}

// A truncated data file that was accepted (empty at set-up) fails cleanly on
// read with a status, not with garbage.
TEST(RawImageTest, ReadingPastTheDataFails) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("grown.raw");
    // Being empty gets the file past the size test, though the image needs 7 * 5 * 3 * 2 = 210
    // bytes.
    ZVTestTempFolder::writeFile(path, "");
    ZVStatus status = 0;
    auto reader = openRaw(path, ZVI_DATATYPE_UINT16, ZVI_RAW_LAYOUT_BSQ, 3, &status);
    ASSERT_EQ(status, 0);
    ZVISceneBuffer buffer(props(ZVI_DATATYPE_UINT16), kW, kH, nullptr);
    // Any nonzero status is accepted, as the test does not fix which error reports the missing
    // data.
    EXPECT_NE(reader->read(ZVIScene(0, 0, kW, kH, 1.0), buffer), 0);
    EXPECT_TRUE(fileExists(path));
}
