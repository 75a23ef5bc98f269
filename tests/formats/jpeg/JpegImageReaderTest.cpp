// The JPEG reader against djpeg (pixels equal), its strips in any order,
// metadata places, print density and its failures on damaged input.
#include "common/ZVTestPnm.h"

#include "common/ZVTestBlockOrder.h"
#include "common/ZVTestBufferCompare.h"
#include "common/ZVTestFaultStream.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestJpegMarkers.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "formats/jpeg/JpegDecodedBands.h"
#include "formats/jpeg/JpegImageReader.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>

namespace Zenvarlabs {
namespace {

using jpegtest::Image;

class JpegReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvTestHasProgram("cjpeg") || !zvTestHasProgram("djpeg")) {
            GTEST_SKIP() << "cjpeg/djpeg (libjpeg-turbo-progs) is not installed";
        }
    }

    std::string makeJpeg(const std::string& name, int width, int height, int bands,
                         const std::string& options) {
        const std::string pnm = folder_.file(name + ".pnm");
        jpegtest::writePnm(pnm, width, height, bands, jpegtest::smoothSample);
        const std::string jpg = folder_.file(name + ".jpg");
        zvTestShellChecked("cjpeg " + options + " -outfile " + zvTestQuote(jpg) + " " +
                           zvTestQuote(pnm));
        return jpg;
    }

    // A cjpeg file whose JFIF marker says 300 dots per inch (exiftool).
    std::string makeJfif300(const std::string& name) {
        const std::string jpg = makeJpeg(name, 16, 16, 3, "");
        zvTestShellChecked(
            "exiftool -q -overwrite_original -JFIF:XResolution=300 -JFIF:YResolution=300 "
            "-JFIF:ResolutionUnit=inches " +
            zvTestQuote(jpg));
        return jpg;
    }

    static ZVIRef<JpegImageReader> open(const std::string& path, ZVStatus* status) {
        ZVIRef<JpegImageReader> reader(JpegImageReader::create());
        *status = reader->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8),
                                     ZVISideFileUse{.worldFile = false});
        return reader;
    }

    ZVTestTempFolder folder_;
};

struct DjpegCase {
    const char* name;
    int width;
    int height;
    int bands;
    const char* options;
};

TEST_F(JpegReaderTest, PixelsEqualDjpeg) {
    const DjpegCase cases[] = {
        {"rgb420", 150, 133, 3, "-quality 90"},
        {"grey", 97, 70, 1, "-quality 75"},
        {"progressive", 150, 133, 3, "-progressive"},
        {"restart", 80, 90, 3, "-restart 1"},
        {"rgb444odd", 37, 23, 3, "-sample 1x1 -quality 95"},
    };
    for (const DjpegCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jpg = makeJpeg(c.name, c.width, c.height, c.bands, c.options);
        ZVStatus status = 0;
        ZVIRef<JpegImageReader> reader = open(jpg, &status);
        ASSERT_EQ(status, 0) << zvStatusMessage(status);
        EXPECT_EQ(reader->getWidth(), static_cast<uint32_t>(c.width));
        EXPECT_EQ(reader->getHeight(), static_cast<uint32_t>(c.height));
        EXPECT_EQ(reader->getColorSpace(), c.bands == 1 ? ZVI_COLORSPACE_GRAY : ZVI_COLORSPACE_RGB);
        EXPECT_EQ(reader->getDataType(), ZVI_DATATYPE_UINT8);
        EXPECT_GE(reader->getStripHeight(), 16u);
        const Image mine = jpegtest::readStage(*reader, &status);
        ASSERT_EQ(status, 0) << zvStatusMessage(status);
        const Image theirs = jpegtest::djpeg(jpg);
        EXPECT_EQ(mine.samples, theirs.samples);
    }
}

// A strip below the decoded rows continues; one above restarts from the
// start of the data; a column window takes the right columns.
TEST_F(JpegReaderTest, StripsInAnyOrderAndWindows) {
    const std::string jpg = makeJpeg("order", 150, 200, 3, "-quality 85");
    ZVStatus status = 0;
    ZVIRef<JpegImageReader> reader = open(jpg, &status);
    ASSERT_EQ(status, 0);
    const Image theirs = jpegtest::djpeg(jpg);
    struct Window {
        int col, row, cols, rows;
    };
    const Window windows[] = {
        {0, 150, 150, 50}, {0, 0, 150, 10}, {40, 70, 33, 90}, {149, 199, 1, 1}};
    for (const Window& w : windows) {
        SCOPED_TRACE(::testing::Message() << w.col << "," << w.row);
        ZVISceneBuffer buffer(reader->getPixelProps(), w.cols, w.rows, nullptr);
        ASSERT_EQ(reader->read(ZVIScene(w.col, w.row, w.cols, w.rows, 1.0), buffer), 0);
        for (int b = 0; b < 3; ++b) {
            for (int r = 0; r < w.rows; ++r) {
                for (int c = 0; c < w.cols; ++c) {
                    const uint8_t v =
                        static_cast<uint8_t*>(buffer.getBandData(b))[r * buffer.getRowStride() + c];
                    ASSERT_EQ(v, theirs.at(b, w.col + c, w.row + r)) << b << " " << c << " " << r;
                }
            }
        }
    }
}

// Reads every block and checks it against djpeg's pixels; false at the
// first difference or failure.
bool readBlocksEqual(ZVIImageStage& reader, const std::vector<ZVTestBlock>& blocks,
                     const Image& theirs) {
    for (const ZVTestBlock& b : blocks) {
        const auto cols = static_cast<int>(b.cols);
        const auto rows = static_cast<int>(b.rows);
        ZVISceneBuffer buffer(reader.getPixelProps(), cols, rows, nullptr);
        const ZVStatus status = reader.read(
            ZVIScene(static_cast<double>(b.col), static_cast<double>(b.row), cols, rows, 1.0),
            buffer);
        if (status != 0) {
            ADD_FAILURE() << "block " << b.col << "," << b.row << ": " << zvStatusMessage(status);
            return false;
        }
        const std::optional<ZVTestSampleAt> at = zvTestFirstDifference(
            buffer, theirs.samples.data(), static_cast<uint32_t>(theirs.width),
            static_cast<uint32_t>(theirs.height), static_cast<uint32_t>(b.col),
            static_cast<uint32_t>(b.row));
        if (at) {
            ADD_FAILURE() << "band " << at->band << " pixel " << b.col + at->col << ","
                          << b.row + at->row << " of block " << b.col << "," << b.row;
            return false;
        }
    }
    return true;
}

constexpr ZVTestBlockOrder kEveryOrder[] = {ZVTestBlockOrder::kRows, ZVTestBlockOrder::kColumns,
                                            ZVTestBlockOrder::kUp, ZVTestBlockOrder::kShuffled};

// Small reads in the orders a tiler, a reprojection or a viewer makes them
// (rows of blocks, columns of blocks, rows from the bottom up, shuffled)
// decode each row of the image once while its bands fit: the bands span the
// image's width, and every column of blocks needs each of them. Going down
// the rows or the columns the file is read once; in the other orders a file
// of one scan is read once more from its start (the rows above the first
// read are passed over, not decoded), a progressive file never again (its
// passes over the kept coefficients begun again, at most one a band). The
// images are three bands of rows high (2048 columns: bands of 512 rows;
// 2100: bands of 448, which 256-row blocks straddle).
TEST_F(JpegReaderTest, BlockReadsDecodeEachRowOnce) {
    const DjpegCase cases[] = {
        {"baseline", 2048, 1300, 3, "-quality 85"},
        {"baseline2100", 2100, 1300, 3, "-quality 85 -sample 2x2"},
        {"progressive", 2048, 1300, 3, "-progressive"},
        {"restart", 2048, 1300, 3, "-restart 1"},
        {"grey444", 2048, 1300, 1, "-quality 90"},
    };
    for (const DjpegCase& c : cases) {
        const std::string jpg = makeJpeg(c.name, c.width, c.height, c.bands, c.options);
        const std::string bytes = ZVTestTempFolder::readFile(jpg);
        const Image theirs = jpegtest::djpeg(jpg);
        const bool progressive = std::string(c.name) == "progressive";
        for (const ZVTestBlockOrder order : kEveryOrder) {
            for (const int size : {64, 256}) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << " " << zvTestBlockOrderName(order) << " " << size);
                ZVTestFaultStream stream(bytes);
                ZVIRef<JpegImageReader> reader(JpegImageReader::create());
                ASSERT_EQ(reader->initializeFromStream(&stream, false), 0);
                ASSERT_TRUE(readBlocksEqual(
                    *reader, zvTestBlocksInOrder(c.width, c.height, size, order), theirs));
                const JpegImageReader::DecodeCounts& counts = reader->getDecodeCounts();
                EXPECT_EQ(counts.rowsDecoded, uint64_t(c.height));
                const bool inOrder =
                    order == ZVTestBlockOrder::kRows || order == ZVTestBlockOrder::kColumns;
                const uint64_t starts = inOrder || progressive ? 1 : 2;
                EXPECT_LE(counts.starts, starts);
                // One source buffer (64 KB) is read ahead of the header.
                EXPECT_LE(stream.bytesRead(), starts * (bytes.size() + 65536));
                EXPECT_LE(counts.passes, inOrder ? 0u : 3u);
                // A file of one scan reads the data of the rows it passes
                // over: at most once more, over the image.
                if (inOrder) {
                    EXPECT_EQ(counts.rowsSkipped, 0u);
                } else if (!progressive) {
                    EXPECT_LE(counts.rowsSkipped, uint64_t(c.height));
                }
                if (order == ZVTestBlockOrder::kUp) {
                    // The first read lies in the last band.
                    EXPECT_EQ(counts.starts, starts);
                }
            }
        }
    }
}

// A scene narrower than the image, read in strips, never reads the rest of
// its bands: they are let go once the strips have gone below them, so the
// scene streams in a few bands' memory, on a second read as on the first,
// each row decoded once a read.
TEST_F(JpegReaderTest, NarrowScenesInStripsHoldAFewBands) {
    const DjpegCase cases[] = {
        {"baseline", 2048, 4000, 3, "-quality 85"},
        {"progressive", 2048, 4000, 3, "-progressive"},
    };
    for (const DjpegCase& c : cases) {
        const std::string jpg = makeJpeg(c.name, c.width, c.height, c.bands, c.options);
        const Image theirs = jpegtest::djpeg(jpg);
        ZVStatus status = 0;
        ZVIRef<JpegImageReader> reader = open(jpg, &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(reader->setStripHeight(64), 0);
        const uint64_t bandBytes =
            uint64_t{JpegDecodedBands::bandRowsFor(c.width)} * c.width * c.bands;
        const int left = 900;
        const int cols = 100;
        const ZVIScene scene(left, 0, cols, c.height, 1.0);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(::testing::Message() << c.name << " read " << pass);
            const uint64_t decodedBefore = reader->getDecodeCounts().rowsDecoded;
            uint64_t mostKept = 0;
            ZVISceneBuffer window(reader->getPixelProps(), cols, c.height, nullptr);
            ASSERT_EQ(zvTestReadStrips(*reader, reader->getPixelProps(), scene, &window,
                                       [&](int32_t, const ZVIScene&, ZVISceneBuffer&) {
                                           mostKept =
                                               std::max(mostKept, reader->getDecodedBandBytes());
                                       }),
                      0);
            // The band read, the one above it held for a scene beside this
            // one, and one more while a strip crosses into the next; the
            // second read also finds those the first left at the bottom.
            EXPECT_LE(mostKept, (pass + 1) * (JpegDecodedBands::kHeldPassedBands + 2) * bandBytes);
            // Half the image's bands or fewer.
            EXPECT_LE(mostKept, 4 * bandBytes);
            const uint64_t decoded = reader->getDecodeCounts().rowsDecoded - decodedBefore;
            if (pass == 0) {
                EXPECT_EQ(decoded, uint64_t(c.height));
            } else {
                EXPECT_LE(decoded, uint64_t(c.height));
            }
            int wrong = 0;
            for (int b = 0; b < c.bands; ++b) {
                for (int r = 0; r < c.height; ++r) {
                    const uint8_t* mine =
                        static_cast<const uint8_t*>(window.getBandData(static_cast<uint16_t>(b))) +
                        std::size_t(r) * window.getRowStride();
                    const uint8_t* expected =
                        &theirs.samples[(std::size_t(b) * c.height + r) * c.width + left];
                    wrong += std::memcmp(mine, expected, cols) != 0;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
        // The bands the scenes let go are not wanted on the way to a later
        // read below them either: a block low in the image decodes its own
        // band (and the last one's rows above it, passed over or counted).
        const uint64_t decodedBefore = reader->getDecodeCounts().rowsDecoded;
        ASSERT_TRUE(readBlocksEqual(*reader, {{1500, 1600, 64, 64}}, theirs));
        EXPECT_LE(reader->getDecodeCounts().rowsDecoded - decodedBefore,
                  uint64_t{JpegDecodedBands::bandRowsFor(c.width)});
        EXPECT_LE(reader->getDecodedBandBytes(), 4 * bandBytes);
    }
}

// Past the limit the kept bands are given up least recently used first and
// decoded again when a read comes back to them: the pixels stay djpeg's in
// every order (the cost grows; bench/README.md measures how).
TEST_F(JpegReaderTest, BlocksPastTheBandLimitEqualDjpeg) {
    const DjpegCase cases[] = {
        {"baseline", 2100, 1300, 3, "-quality 85"},
        {"progressive", 2100, 1300, 3, "-progressive"},
        {"restart", 2100, 1300, 3, "-restart 2"},
    };
    for (const DjpegCase& c : cases) {
        const std::string jpg = makeJpeg(c.name, c.width, c.height, c.bands, c.options);
        const Image theirs = jpegtest::djpeg(jpg);
        for (const ZVTestBlockOrder order : kEveryOrder) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << zvTestBlockOrderName(order));
            ZVStatus status = 0;
            ZVIRef<JpegImageReader> reader = open(jpg, &status);
            ASSERT_EQ(status, 0);
            // Room for two of the image's three bands.
            reader->setDecodedBandLimit(uint64_t{2} * JpegDecodedBands::bandRowsFor(c.width) *
                                        c.width * c.bands);
            ASSERT_TRUE(readBlocksEqual(*reader, zvTestBlocksInOrder(c.width, c.height, 128, order),
                                        theirs));
            EXPECT_GE(reader->getDecodeCounts().rowsDecoded, uint64_t(c.height));
        }
    }
}

// Reads in any order, starting anywhere (rows passed over before the first
// read, a progressive file's passes begun again, bands decoded again once
// dropped), give djpeg's pixels: chroma subsampled both ways, one way and
// not at all, grey, progressive, restart markers; bands kept or none.
TEST_F(JpegReaderTest, ShuffledBlocksEqualDjpeg) {
    const DjpegCase cases[] = {
        {"s420", 2100, 1100, 3, "-sample 2x2 -quality 80"},
        {"s422", 2100, 1100, 3, "-sample 2x1 -quality 80"},
        {"s444", 2100, 1100, 3, "-sample 1x1 -quality 80"},
        {"grey", 2100, 1100, 1, "-quality 80"},
        {"progressive", 2100, 1100, 3, "-progressive -sample 2x2"},
        {"restart", 2100, 1100, 3, "-restart 3B -sample 2x2"},
    };
    for (const DjpegCase& c : cases) {
        const std::string jpg = makeJpeg(c.name, c.width, c.height, c.bands, c.options);
        const Image theirs = jpegtest::djpeg(jpg);
        for (const bool keepBands : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << (keepBands ? "" : " no bands kept"));
            ZVStatus status = 0;
            ZVIRef<JpegImageReader> reader = open(jpg, &status);
            ASSERT_EQ(status, 0);
            if (!keepBands) {
                reader->setDecodedBandLimit(0);
            }
            ASSERT_TRUE(readBlocksEqual(
                *reader, zvTestBlocksInOrder(c.width, c.height, 200, ZVTestBlockOrder::kShuffled),
                theirs));
            // Whole strips after the blocks: the bands the blocks read whole
            // are decoded again, once.
            const uint64_t decoded = reader->getDecodeCounts().rowsDecoded;
            const Image whole = jpegtest::readStage(*reader, &status);
            ASSERT_EQ(status, 0);
            EXPECT_EQ(whole.samples, theirs.samples);
            if (keepBands) {
                EXPECT_EQ(reader->getDecodeCounts().rowsDecoded - decoded, uint64_t(c.height));
            }
        }
    }
}

// Damaged files fail with the library's message and never deliver rows:
// a cut file, a file whose entropy data ends in garbage, an empty file and
// a file that is no JPEG.
TEST_F(JpegReaderTest, DamagedFilesFail) {
    const std::string jpg = makeJpeg("whole", 160, 160, 3, "-quality 90");
    const std::string bytes = ZVTestTempFolder::readFile(jpg);
    std::string garbage = bytes;
    for (std::size_t i = bytes.size() / 2; i < bytes.size() - 2; ++i) {
        garbage[i] = static_cast<char>(0xFF);
    }
    struct Damage {
        const char* name;
        std::string bytes;
        bool failsAtOpen;
    };
    const Damage cases[] = {
        {"cut", bytes.substr(0, bytes.size() / 2), false},
        {"garbage", garbage, false},
        {"empty", "", true},
        {"notjpeg", "P5\n1 1\n255\n\x01", true},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        const std::string path = folder_.file(std::string(d.name) + ".jpg");
        ZVTestTempFolder::writeFile(path, d.bytes);
        ZVStatus status = 0;
        ZVIRef<JpegImageReader> reader = open(path, &status);
        if (d.failsAtOpen) {
            EXPECT_EQ(status, 7252);
            continue;
        }
        ASSERT_EQ(status, 0);
        jpegtest::readStage(*reader, &status);
        EXPECT_EQ(status, 7252);
        const std::string message = zvStatusMessage(status);
        EXPECT_EQ(message.find("precision"), std::string::npos) << message;
        // Asking again restarts the decoder and fails the same way.
        jpegtest::readStage(*reader, &status);
        EXPECT_EQ(status, 7252);
    }
}

// The first row of `damaged` that differs from the same row of `whole`.
int firstDifferingRow(const Image& damaged, const Image& whole) {
    for (int row = 0; row < whole.height; ++row) {
        for (int band = 0; band < whole.bands; ++band) {
            const std::size_t start = (std::size_t(band) * whole.height + row) * whole.width;
            if (std::memcmp(&damaged.samples[start], &whole.samples[start], whole.width) != 0) {
                return row;
            }
        }
    }
    return whole.height;
}

// A file of one scan cut short keeps the rows above the cut: reads within
// them give the whole file's pixels, and the band decoded up to the cut
// serves the reads after them without decoding again; a read that reaches
// the cut fails with libjpeg's message, and the reads above it go on
// succeeding. (libjpeg reads a little ahead of the rows it delivers, so the
// last rows above the cut may fail too.) A progressive file reads every scan
// before its first row: cut short, it fails as it opens, no row of it known
// whole.
TEST_F(JpegReaderTest, IntactRowsOfAFileCutShortRead) {
    const DjpegCase cases[] = {
        {"baseline", 2100, 1300, 3, "-quality 85"},
        {"restart", 2100, 1300, 3, "-restart 1"},
        {"grey", 2100, 1300, 1, "-quality 85"},
        {"progressive", 2100, 1300, 3, "-progressive"},
    };
    for (const DjpegCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jpg = makeJpeg(c.name, c.width, c.height, c.bands, c.options);
        const std::string bytes = ZVTestTempFolder::readFile(jpg);
        const std::string cut = folder_.file(std::string(c.name) + "-cut.jpg");
        ZVTestTempFolder::writeFile(cut, bytes.substr(0, bytes.size() / 4));
        ZVStatus status = 0;
        ZVIRef<JpegImageReader> reader = open(cut, &status);
        if (std::string(c.name) == "progressive") {
            EXPECT_EQ(status, ZVI_STS_JPEG_LibraryError);
            const std::string message = zvStatusMessage(status);
            EXPECT_NE(message.find("Premature end of JPEG file"), std::string::npos) << message;
            continue;
        }
        ASSERT_EQ(status, 0) << zvStatusMessage(status);
        const Image whole = jpegtest::djpeg(jpg);
        const int intact = firstDifferingRow(jpegtest::djpeg(cut, true), whole);
        // The cut lies in the first band (448 rows), below its first 64 rows.
        ASSERT_GT(intact, 256);
        ASSERT_LT(intact, static_cast<int>(JpegDecodedBands::bandRowsFor(c.width)));
        const auto w = static_cast<int64_t>(c.width);
        EXPECT_TRUE(readBlocksEqual(*reader, {{0, 0, w, 64}}, whole));
        const JpegImageReader::DecodeCounts first = reader->getDecodeCounts();
        EXPECT_TRUE(
            readBlocksEqual(*reader, {{1000, 128, 64, 64}, {0, 64, w, intact - 64 - 32}}, whole));
        EXPECT_EQ(reader->getDecodeCounts().starts, first.starts);
        EXPECT_EQ(reader->getDecodeCounts().rowsDecoded, first.rowsDecoded);
        for (const ZVTestBlock& reaching : std::vector<ZVTestBlock>{
                 {0, 0, w, intact + 1}, {500, intact, 64, 1}, {0, 0, w, c.height}}) {
            SCOPED_TRACE(::testing::Message()
                         << "rows " << reaching.row << " - " << reaching.row + reaching.rows - 1);
            ZVISceneBuffer buffer(reader->getPixelProps(), static_cast<int>(reaching.cols),
                                  static_cast<int>(reaching.rows), nullptr);
            status = reader->read(ZVIScene(static_cast<double>(reaching.col),
                                           static_cast<double>(reaching.row),
                                           static_cast<double>(reaching.cols),
                                           static_cast<double>(reaching.rows), 1.0),
                                  buffer);
            EXPECT_EQ(status, ZVI_STS_JPEG_LibraryError);
            const std::string message = zvStatusMessage(status);
            EXPECT_NE(message.find("Premature end of JPEG file"), std::string::npos) << message;
            // The rows above the cut are still read from what was decoded.
            const uint64_t starts = reader->getDecodeCounts().starts;
            EXPECT_TRUE(readBlocksEqual(*reader, {{0, 200, w, 56}}, whole));
            EXPECT_EQ(reader->getDecodeCounts().starts, starts);
        }
    }
}

// Stray bytes between the markers in front of the first scan (as photo
// editors and cameras leave them) only make libjpeg warn: the file decodes
// as djpeg decodes it, which is the clean file's decode.
TEST_F(JpegReaderTest, JunkBetweenHeaderMarkersDecodesAsDjpeg) {
    const std::string clean = ZVTestTempFolder::readFile(makeJpeg("clean", 64, 48, 3, ""));
    const Image cleanPixels = jpegtest::djpeg(folder_.file("clean.jpg"));
    const std::string junk(4, '\0');
    const std::string photoshop =
        zvTestJpegSegment(0xED, std::string("Photoshop 3.0\0", 14) + "8BIM\x04\x04");
    const std::string exif = zvTestExifSegment(zvTestExifBlock({{274, 3, 1, 1}}));
    // An Adobe marker whose length covers only its name: the rest of its
    // fields follow as stray bytes.
    const std::string shortAdobe =
        zvTestJpegSegment(0xEE, "Adobe") + std::string("\x00\x64\x00\x00\x00\x00\x01", 7);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"before the quantisation table", zvTestJpegInsertBefore(clean, 0xDB, junk)},
        {"before an APP1 after an APP13",
         zvTestJpegInsertBefore(clean, 0xDB, photoshop + junk + exif)},
        {"after a comment",
         zvTestJpegInsertBefore(clean, 0xDB, zvTestJpegSegment(0xFE, "x") + junk)},
        {"after a short APP14", zvTestJpegInsertBefore(clean, 0xDB, shortAdobe)},
        {"before the start of scan", zvTestJpegInsertBefore(clean, 0xDA, junk)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_.file("junk.jpg");
        ZVTestTempFolder::writeFile(path, c.bytes);
        ZVStatus status = 0;
        ZVIRef<JpegImageReader> reader = open(path, &status);
        ASSERT_EQ(status, 0) << zvStatusMessage(status);
        const Image mine = jpegtest::readStage(*reader, &status);
        ASSERT_EQ(status, 0) << zvStatusMessage(status);
        EXPECT_EQ(mine.samples, jpegtest::djpeg(path, true).samples);
        EXPECT_EQ(mine.samples, cleanPixels.samples);
    }
}

// Stray bytes that are the rest of a table segment whose start the segment
// before it took in (its length runs over the table's marker): the table is
// lost, and libjpeg would put its default Huffman table or arithmetic
// conditioning in its place. Such a file fails at opening with libjpeg's
// warning about the stray bytes, as djpeg warns, whichever table was lost
// (also one equal to libjpeg's default). Stray bytes that lose no table pass
// in progressive and arithmetic files too, whose tables may follow the first
// scan; the default Huffman tables of a file that leaves them out (as
// motion JPEG frames do) still serve when nothing was passed over.
TEST_F(JpegReaderTest, ATableLostToStrayBytesFailsWithLibjpegsWarning) {
    const struct {
        const char* name;
        const char* options;
        std::string (*edit)(const std::string& clean);
        // The marker libjpeg found after the stray bytes; null when the file
        // decodes as djpeg decodes it.
        const char* lostBefore;
    } cases[] = {
        {"optimised, luminance DC table", "-optimize",
         [](const std::string& j) { return zvTestJpegSwallowSegment(j, 0xC4, 1); }, "0xc4"},
        {"optimised, luminance AC table", "-optimize",
         [](const std::string& j) { return zvTestJpegSwallowSegment(j, 0xC4, 2); }, "0xc4"},
        {"optimised, chrominance AC table", "-optimize",
         [](const std::string& j) { return zvTestJpegSwallowSegment(j, 0xC4, 4); }, "0xda"},
        {"standard tables, luminance DC table", "",
         [](const std::string& j) { return zvTestJpegSwallowSegment(j, 0xC4, 1); }, "0xc4"},
        {"chrominance quantisation table", "-optimize",
         [](const std::string& j) { return zvTestJpegSwallowSegment(j, 0xDB, 2); }, "0xc0"},
        {"progressive, first DC table", "-progressive",
         [](const std::string& j) { return zvTestJpegSwallowSegment(j, 0xC4, 1); }, "0xc4"},
        {"arithmetic, conditioning table", "-arithmetic",
         [](const std::string& j) { return zvTestJpegSwallowSegment(j, 0xCC, 1); }, "0xda"},
        {"progressive, stray bytes alone", "-progressive",
         [](const std::string& j) { return zvTestJpegInsertBefore(j, 0xDB, std::string(4, '\0')); },
         nullptr},
        {"arithmetic, stray bytes alone", "-arithmetic",
         [](const std::string& j) { return zvTestJpegInsertBefore(j, 0xDB, std::string(4, '\0')); },
         nullptr},
        {"standard tables left out", "",
         [](const std::string& j) { return zvTestJpegWithoutSegments(j, 0xC4); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clean = makeJpeg("clean", 64, 48, 3, c.options);
        const std::string path = folder_.file("edited.jpg");
        ZVTestTempFolder::writeFile(path, c.edit(ZVTestTempFolder::readFile(clean)));
        ZVStatus status = 0;
        ZVIRef<JpegImageReader> reader = open(path, &status);
        if (c.lostBefore != nullptr) {
            EXPECT_EQ(status, ZVI_STS_JPEG_LibraryError);
            const std::string message = zvStatusMessage(status);
            EXPECT_TRUE(std::regex_search(
                message, std::regex(std::string("^JPEG: internal error - Corrupt JPEG data: [0-9]+ "
                                                "extraneous bytes before marker ") +
                                    c.lostBefore + " \\[7252\\]")))
                << message;
            continue;
        }
        ASSERT_EQ(status, 0) << zvStatusMessage(status);
        const Image mine = jpegtest::readStage(*reader, &status);
        ASSERT_EQ(status, 0) << zvStatusMessage(status);
        EXPECT_EQ(mine.samples, jpegtest::djpeg(clean).samples);
    }
}

// What means lost or wrong pixels still fails with libjpeg's message: stray
// bytes inside the scan data (before a restart marker) and a file that ends
// inside its header.
TEST_F(JpegReaderTest, JunkInTheScanAndACutHeaderStillFail) {
    const std::string restarts =
        ZVTestTempFolder::readFile(makeJpeg("rst", 64, 48, 3, "-restart 1"));
    const std::size_t scan = restarts.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    const std::string path = folder_.file("scan.jpg");
    ZVTestTempFolder::writeFile(path,
                                zvTestJpegInsertBefore(restarts, 0xD0, std::string(4, '\0'), scan));
    ZVStatus status = 0;
    ZVIRef<JpegImageReader> reader = open(path, &status);
    ASSERT_EQ(status, 0) << zvStatusMessage(status);
    jpegtest::readStage(*reader, &status);
    EXPECT_EQ(status, ZVI_STS_JPEG_LibraryError);
    std::string message = zvStatusMessage(status);
    // libjpeg names the restart marker it reached.
    EXPECT_TRUE(std::regex_search(message, std::regex("extraneous bytes before marker 0xd[0-7]")))
        << message;

    const std::string cut = folder_.file("cut.jpg");
    ZVTestTempFolder::writeFile(cut, restarts.substr(0, restarts.find("\xFF\xC4")));
    reader = open(cut, &status);
    EXPECT_EQ(status, ZVI_STS_JPEG_LibraryError);
    message = zvStatusMessage(status);
    EXPECT_NE(message.find("Premature end of JPEG file"), std::string::npos) << message;
}

// An APP2 marker holding chunk `sequence` of `count` of an ICC profile.
std::string iccChunk(int sequence, int count, const std::string& data) {
    const std::size_t length = 2 + 12 + 2 + data.size();
    std::string marker = "\xFF\xE2";
    marker += static_cast<char>(length >> 8);
    marker += static_cast<char>(length & 0xFF);
    marker += std::string("ICC_PROFILE\0", 12);
    marker += static_cast<char>(sequence);
    marker += static_cast<char>(count);
    return marker + data;
}

// A profile in two chunks is joined; one whose second chunk was cut off
// after the file was opened is a read error naming the file and the cause.
TEST_F(JpegReaderTest, IccProfileInChunksCutShortIsAReadError) {
    const std::string path = makeJpeg("icc", 16, 16, 3, "");
    const std::string first = iccChunk(1, 2, std::string(200, 'a'));
    std::string bytes = ZVTestTempFolder::readFile(path);
    bytes.insert(2, first + iccChunk(2, 2, std::string(200, 'b')));
    ZVTestTempFolder::writeFile(path, bytes);
    ZVStatus status = 0;
    ZVIRef<JpegImageReader> reader = open(path, &status);
    ASSERT_EQ(status, 0) << zvStatusMessage(status);
    ZVIOStreamInf* raw = nullptr;
    ASSERT_EQ(reader->getMetadataStream("iccprofile", &raw), 0);
    ASSERT_NE(raw, nullptr);
    {
        std::unique_ptr<ZVIOStreamInf> profile(raw);
        EXPECT_EQ(zvStreamGetSize(profile.get()), 400);
    }

    std::filesystem::resize_file(path, 2 + first.size() + 100);
    raw = nullptr;
    status = reader->getMetadataStream("iccprofile", &raw);
    EXPECT_EQ(raw, nullptr);
    ASSERT_EQ(status, ZVI_STS_Core_ErrorReadingFile);
    const std::string message = zvStatusMessage(status);
    EXPECT_NE(message.find("unexpected end of file"), std::string::npos) << message;
    EXPECT_NE(message.find(path), std::string::npos) << message;
}

TEST_F(JpegReaderTest, TwelveBitFileWithoutTheTwelveBitBuild) {
    if (zvJpegHas12BitBuild()) {
        GTEST_SKIP() << "this build reads 12-bit JPEG";
    }
    if (!zvTestHasProgram("gdal_translate")) {
        GTEST_SKIP() << "gdal_translate is not installed";
    }
    const std::string tif = folder_.file("twelve.tif");
    const std::string jpg = folder_.file("twelve.jpg");
    zvTestShellChecked("gdal_create -ot UInt16 -bands 1 -outsize 16 16 -burn 1000 " +
                       zvTestQuote(tif));
    zvTestShellChecked("gdal_translate -q -of JPEG -co NBITS=12 " + zvTestQuote(tif) + " " +
                       zvTestQuote(jpg));
    ZVStatus status = 0;
    ZVIRef<JpegImageReader> reader = open(jpg, &status);
    // The message says what is missing and how to add it.
    EXPECT_EQ(status, ZVI_STS_JPEG_NoTwelveBitBuild);
    EXPECT_EQ(std::string(zvStatusMessage(status)),
              "JPEG: 12-bit JPEG is not supported by this build (run scripts/setup.sh or "
              "scripts/build-libjpeg12.sh, then configure the build again) [7253]");
}

TEST_F(JpegReaderTest, PrintDensityFromJfifThenExif) {
    if (!zvTestHasProgram("exiftool")) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    const std::string jpg = makeJfif300("density");
    ZVStatus status = 0;
    float x = 0, y = 0;
    int32_t unit = 0;
    {
        ZVIRef<JpegImageReader> reader = open(jpg, &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZVIMetadataAccessor(reader->getMetadata()).getPrintDensity(&x, &y, &unit), 0);
        EXPECT_EQ(x, 300);
        EXPECT_EQ(y, 300);
        EXPECT_EQ(unit, ZVI_PRINT_DENSITY_INCH);
    }
    zvTestShellChecked("exiftool -q -overwrite_original -EXIF:XResolution=72 -EXIF:YResolution=72 "
                       "-EXIF:ResolutionUnit=cm " +
                       zvTestQuote(jpg));
    ZVIRef<JpegImageReader> reader = open(jpg, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ZVIMetadataAccessor(reader->getMetadata()).getPrintDensity(&x, &y, &unit), 0);
    EXPECT_EQ(x, 72);
    EXPECT_EQ(unit, ZVI_PRINT_DENSITY_CENTIMETRE);
    ZVIOStreamInf* raw = nullptr;
    ASSERT_EQ(reader->getMetadataStream("exif", &raw), 0);
    std::unique_ptr<ZVIOStreamInf> exif(raw);
    ASSERT_TRUE(exif);
    char header[2] = {};
    ASSERT_EQ(exif->read(header, 2), 2u);
    EXPECT_TRUE(std::memcmp(header, "MM", 2) == 0 || std::memcmp(header, "II", 2) == 0);
    EXPECT_EQ(exif->close(), 0);
    ASSERT_EQ(reader->getMetadataStream("photoshop", &raw), 0);
    EXPECT_EQ(raw, nullptr);
}

// An Exif resolution that is no resolution (0/0, 0, negative, text) is
// ignored: the JFIF density stays, and with none there is no print density.
TEST_F(JpegReaderTest, ExifResolutionThatIsNoneIsIgnored) {
    if (!zvTestHasProgram("exiftool")) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    const std::string jfif300 = makeJfif300("jfif");
    // Two rationals as the entries' values: x then y.
    const uint32_t values = zvTestExifDataOffset(3);
    auto resolution = [&](uint16_t type, const std::string& data) {
        return zvTestExifSegment(zvTestExifBlock(
            {{282, type, 1, values}, {283, type, 1, values + 8}, {296, 3, 1, 2}}, data));
    };
    const std::string zero(8, '\0');
    const std::string zeroOverOne = std::string("\0\0\0\0\x01\0\0\0", 8);
    const std::string minus72 = std::string("\xB8\xFF\xFF\xFF\x01\0\0\0", 8);
    const struct {
        const char* name;
        std::string segment;
    } cases[] = {
        {"0/0", resolution(5, zero + zero)},
        {"0/1", resolution(5, zeroOverOne + zeroOverOne)},
        {"negative", resolution(10, minus72 + minus72)},
        {"text", zvTestExifSegment(zvTestExifBlock({{282, 2, 3, 0x3237}, {283, 2, 3, 0x3237}}))},
    };
    const std::string withJfif = ZVTestTempFolder::readFile(jfif300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool jfif : {true, false}) {
            const std::string bytes = jfif ? withJfif : zvTestJpegWithoutFirstSegment(withJfif);
            const std::string path = folder_.file("density.jpg");
            ZVTestTempFolder::writeFile(path, zvTestJpegInsertAfterSoi(bytes, c.segment));
            ZVStatus status = 0;
            ZVIRef<JpegImageReader> reader = open(path, &status);
            ASSERT_EQ(status, 0) << zvStatusMessage(status);
            float x = 0;
            float y = 0;
            int32_t unit = 0;
            const ZVIMetadataAccessor metadata(reader->getMetadata());
            if (jfif) {
                ASSERT_EQ(metadata.getPrintDensity(&x, &y, &unit), 0);
                EXPECT_EQ(x, 300);
                EXPECT_EQ(y, 300);
                EXPECT_EQ(unit, ZVI_PRINT_DENSITY_INCH);
            } else {
                EXPECT_NE(metadata.getPrintDensity(&x, &y, &unit), 0) << x << " x " << y;
            }
        }
    }
}

} // namespace
} // namespace Zenvarlabs
