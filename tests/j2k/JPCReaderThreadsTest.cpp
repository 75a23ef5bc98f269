// Decodes with several threads (the tiles of a window on several
// decompressors at once, the windows of a large read of an untiled
// codestream on several decompressors at once or the next one decoded ahead)
// give the samples of a one-thread decode, and windows of a codestream
// that the decoder decodes only tile after tile from the first equal crops of
// its whole decode. Also built into the ThreadSanitizer run.
#include "common/ZVTestJ2KPattern.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIPixel.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "j2k/J2KWindowDecoders.h"
#include "j2k/JPCReader.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Zenvarlabs {
namespace {

// 8-bit samples band after band, row by row.
struct Image {
    uint32_t cols = 0;
    uint32_t rows = 0;
    uint32_t bands = 0;
    std::vector<uint8_t> samples;

    Image crop(uint32_t col, uint32_t row, uint32_t width, uint32_t height) const {
        Image out{width, height, bands, {}};
        for (uint32_t b = 0; b < bands; ++b) {
            for (uint32_t y = row; y < row + height; ++y) {
                const auto from = samples.begin() + (std::size_t(b) * rows + y) * cols + col;
                out.samples.insert(out.samples.end(), from, from + width);
            }
        }
        return out;
    }
    bool operator==(const Image&) const = default;
};

Image read(JPCReader& reader, const ZVIScene& scene, uint32_t stripRows) {
    EXPECT_EQ(reader.setStripHeight(stripRows), 0);
    const ZVIPixel& props = reader.getPixelProps();
    EXPECT_EQ(props.getDataType(), ZVI_DATATYPE_UINT8);
    Image image{
        uint32_t(scene.getNumCols()), uint32_t(scene.getNumRows()), props.getNumBands(), {}};
    ZVISceneBuffer whole(props, image.cols, image.rows, nullptr);
    EXPECT_EQ(zvTestReadStrips(reader, props, scene, &whole), 0);
    for (uint16_t b = 0; b < image.bands; ++b) {
        for (uint32_t y = 0; y < image.rows; ++y) {
            const auto* line = static_cast<const uint8_t*>(whole.getBandData(b)) +
                               std::size_t(y) * whole.getRowStride();
            image.samples.insert(image.samples.end(), line, line + image.cols);
        }
    }
    return image;
}

ZVIRef<JPCReader> open(const std::string& file, uint32_t threads) {
    ZVIRef<JPCReader> reader(JPCReader::create());
    EXPECT_EQ(reader->initialize(ZVFileSpec(file.c_str(), ZVFileSpec::kUTF8), false), 0);
    reader->setThreadCount(threads);
    return reader;
}

class JPCReaderThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kZVTestOpjCompress, X_OK) != 0) {
            GTEST_SKIP() << kZVTestOpjCompress << " is not installed";
        }
    }

    std::string compress(const std::string& name, uint32_t cols, uint32_t rows,
                         const std::vector<std::string>& options) {
        return zvTestCompressPattern(folder_, name, cols, rows, options);
    }

    // Reads the whole image in strips; the read's status.
    static ZVStatus readWhole(JPCReader& reader) {
        const ZVIPixel& props = reader.getPixelProps();
        const ZVIScene scene(0, 0, int32_t(reader.getWidth()), int32_t(reader.getHeight()), 1.0);
        ZVISceneBuffer whole(props, uint32_t(scene.getNumCols()), uint32_t(scene.getNumRows()),
                             nullptr);
        EXPECT_EQ(reader.setStripHeight(16), 0);
        return zvTestReadStrips(reader, props, scene, &whole);
    }

    ZVTestTempFolder folder_;
};

// Whole images, reduced scales and regions, in strips that cross windows and
// in reads that stop early, equal the one-thread decode, tiled or not; the
// tiles of a window are decoded on several decompressors, each tile once.
TEST_F(JPCReaderThreadsTest, SeveralThreadsDecodeAsOne) {
    const uint32_t cols = 203, rows = 171;
    const std::vector<std::string> files = {
        compress("tiled.j2k", cols, rows, {"-t", "64,48", "-n", "4"}),
        compress("grid.j2k", cols, rows, {"-d", "5,3", "-t", "40,40", "-T", "2,1", "-n", "3"}),
        compress("untiled.j2k", cols, rows, {"-n", "4"}),
        compress("untiled97.jp2", cols, rows, {"-I", "-n", "3", "-r", "8"}),
    };
    struct Case {
        ZVIScene scene;
        uint32_t stripRows;
    };
    const std::vector<Case> cases = {
        {ZVIScene(0, 0, cols, rows, 1.0), 7},       {ZVIScene(0, 0, cols, rows, 1.0), 61},
        {ZVIScene(0, 0, cols, 60, 1.0), 9},         {ZVIScene(33, 21, 101, 77, 1.0), 5},
        {ZVIScene(0, 0, 100, 84, 0.5), 4},          {ZVIScene(11, 17, 40, 60, 0.5), 13},
        {ZVIScene(0, 40, cols, rows - 40, 1.0), 3}, {ZVIScene(0, 0, 50, 42, 0.25), 1},
    };
    for (const std::string& file : files) {
        ZVIRef<JPCReader> one = open(file, 1);
        ZVIRef<JPCReader> several = open(file, 3);
        // Windows of a few rows: many windows in each read.
        one->setWindowSamples(cols * 20);
        several->setWindowSamples(cols * 20);
        for (const Case& c : cases) {
            const Image expected = read(*one, c.scene, c.stripRows);
            EXPECT_TRUE(read(*several, c.scene, c.stripRows) == expected)
                << file << " at " << c.scene.getMagnification() << ", strips of " << c.stripRows;
        }
        EXPECT_EQ(several->getTilesDecoded(), one->getTilesDecoded()) << file;
        if (one->getCodestreamInfo().tilesAcross > 1) {
            EXPECT_GT(several->getDecompressorsStarted(), one->getDecompressorsStarted()) << file;
        } else {
            // Every window read was decoded, some ahead of their read.
            EXPECT_GE(several->getWindowsDecoded(), one->getWindowsDecoded()) << file;
        }
    }
}

// A codestream that the decoder decodes only tile after tile from the first
// (packet headers packed in the main header, image and tile offsets, 16 x 16
// precincts, SOP and EPH markers): every window equals the crop of the whole
// image at its scale, with one thread or several, and leaves no error behind.
TEST_F(JPCReaderThreadsTest, WindowsOfTileOrderCodestreamEqualItsWholeDecode) {
    const std::string file = ZV_TEST_DATA_DIR "/j2k/p1_05.j2k";
    struct Window {
        uint32_t col, row, cols, rows;
    };
    const std::vector<Window> windows = {
        {100, 100, 200, 200}, {0, 0, 512, 40},   {250, 300, 262, 212},
        {3, 5, 37, 37},       {0, 200, 512, 70},
    };
    for (uint32_t threads : {1u, 3u}) {
        for (uint32_t level : {0u, 1u}) {
            ZVIRef<JPCReader> reader = open(file, threads);
            const double magnification = 1.0 / double(1u << level);
            int32_t width = 0, height = 0;
            ASSERT_EQ(reader->getDimensionsAtMagnification(magnification, &width, &height), 0);
            const Image whole = read(*reader, ZVIScene(0, 0, width, height, magnification), 16);
            ASSERT_EQ(whole.samples.size(), std::size_t(width) * height * 3);
            for (const Window& w : windows) {
                const uint32_t col = w.col >> level, row = w.row >> level;
                const uint32_t cols = std::max(1u, w.cols >> level),
                               rows = std::max(1u, w.rows >> level);
                ZVIRef<JPCReader> fresh = open(file, threads);
                EXPECT_TRUE(read(*fresh, ZVIScene(col, row, cols, rows, magnification), 7) ==
                            whole.crop(col, row, cols, rows))
                    << threads << " threads, level " << level << ", window at " << col << ","
                    << row;
                EXPECT_TRUE(fresh->getErrorSink().lastError().empty())
                    << fresh->getErrorSink().lastError();
            }
        }
    }
}

// A thread count beyond the processors decodes on as many threads as there
// are processors: the samples of one thread, tiled or not.
TEST_F(JPCReaderThreadsTest, ThreadCountBeyondTheProcessorsDecodesAsOne) {
    const uint32_t cols = 96, rows = 80;
    for (const std::string& file :
         {compress("most-tiled.j2k", cols, rows, {"-t", "48,40", "-n", "3"}),
          compress("most-untiled.j2k", cols, rows, {"-n", "3"})}) {
        ZVIRef<JPCReader> one = open(file, 1);
        ZVIRef<JPCReader> most = open(file, UINT32_MAX);
        const ZVIScene scene(0, 0, cols, rows, 1.0);
        EXPECT_TRUE(read(*most, scene, 16) == read(*one, scene, 16)) << file;
        EXPECT_TRUE(most->getErrorSink().lastError().empty()) << most->getErrorSink().lastError();
    }
}

// Small reads one after another of a codestream decoded over whole tiles
// (high-throughput code-blocks, 96 x 72 in 32 x 32 tiles): the tiles the next
// reads need are kept, also when several decompressors decode a read's tiles
// at once, so each tile is decoded once and the samples are those of one
// thread.
TEST_F(JPCReaderThreadsTest, KeptTilesServeSmallReadsOnSeveralThreads) {
    const std::string file = ZV_TEST_DATA_DIR "/j2k/ht-tiled.j2k";
    ZVIRef<JPCReader> one = open(file, 1);
    ZVIRef<JPCReader> several = open(file, 3);
    // Blocks of 10 across tile edges, then strips of 3 rows of the whole
    // width (a tile row each, its three tiles at once).
    for (uint32_t row = 0; row < 72; row += 10) {
        for (uint32_t col = 0; col < 96; col += 10) {
            const ZVIScene block(col, row, std::min(10u, 96 - col), std::min(10u, 72 - row), 1.0);
            EXPECT_TRUE(read(*several, block, 4) == read(*one, block, 4))
                << "block at " << col << "," << row;
        }
    }
    for (uint32_t row = 0; row < 72; row += 3) {
        const ZVIScene strip(0, row, 96, 3, 1.0);
        EXPECT_TRUE(read(*several, strip, 2) == read(*one, strip, 2)) << "strip at " << row;
    }
    EXPECT_EQ(one->getTilesDecoded(), 2u * 9u);
    EXPECT_EQ(several->getTilesDecoded(), 2u * 9u);
    EXPECT_GT(several->getDecompressorsStarted(), one->getDecompressorsStarted());
}

// A large read of an untiled codestream with several threads has its windows
// decoded several at once (here windows of 16 rows, reads of more than 64
// rows large, a memory budget without bound), each decompressor its runs of
// windows in turn (runs of 2 windows) or a run each: whole images, two
// layers of three, reduced scales, regions and strips across windows equal
// the one-thread decode at 2, 4 and 8 threads, read after read on a reader.
TEST_F(JPCReaderThreadsTest, WindowsDecodedAtOnceEqualOneThread) {
    const uint32_t cols = 384, rows = 320;
    const std::vector<std::string> files = {
        compress("at-once.j2k", cols, rows, {"-n", "5"}),
        compress("at-once97.j2k", cols, rows, {"-I", "-n", "4", "-r", "40,20,10"}),
    };
    struct Case {
        ZVIScene scene;
        uint32_t stripRows;
        uint32_t layers;
    };
    const std::vector<Case> cases = {
        {ZVIScene(0, 0, cols, rows, 1.0), 16, 0}, {ZVIScene(0, 0, cols, rows, 1.0), 45, 2},
        {ZVIScene(37, 71, 300, 249, 1.0), 7, 0},  {ZVIScene(0, 0, 192, 160, 0.5), 8, 0},
        {ZVIScene(10, 5, 70, 70, 0.25), 5, 0},
    };
    const bool cores = std::thread::hardware_concurrency() > 1;
    for (const std::string& file : files) {
        ZVIRef<JPCReader> one = open(file, 1);
        one->setWindowSamples(cols * 16);
        one->setBandSamples(cols * 64);
        std::vector<Image> expected;
        for (const Case& c : cases) {
            ASSERT_EQ(
                one->setNumLayers(std::min(c.layers != 0 ? c.layers : 99u, one->getMaxLayers())),
                0);
            expected.push_back(read(*one, c.scene, c.stripRows));
        }
        for (uint32_t threads : {2u, 4u, 8u}) {
            ZVIRef<JPCReader> several = open(file, threads);
            several->setWindowSamples(cols * 16);
            several->setBandSamples(cols * 64);
            several->getWindowDecoders().setBudget(uint64_t(1) << 40);
            if (threads < 8) {
                several->getWindowDecoders().setRunRows(32, 32);
            }
            for (std::size_t k = 0; k < cases.size(); ++k) {
                const Case& c = cases[k];
                const std::string what =
                    file + ", " + std::to_string(threads) + " threads, case " + std::to_string(k);
                ASSERT_EQ(several->setNumLayers(
                              std::min(c.layers != 0 ? c.layers : 99u, several->getMaxLayers())),
                          0);
                EXPECT_TRUE(read(*several, c.scene, c.stripRows) == expected[k]) << what;
                if (cores) {
                    EXPECT_GE(several->getWindowDecompressors(), 2u) << what;
                }
                EXPECT_TRUE(several->getErrorSink().lastError().empty())
                    << several->getErrorSink().lastError();
            }
            EXPECT_GT(several->getDecompressorsStarted(), one->getDecompressorsStarted()) << file;
        }
    }
}

// Windows at full scale of more samples a component than two of the
// decoder's parts of 65536 (its colour transform and level shift shared out
// among its threads), and at half scale of fewer, reversible and
// irreversible, each with its colour transform: the whole image and a
// region, in windows of 130 to 400 rows, at 2, 4 and 8 threads equal the
// one-thread decode.
TEST_F(JPCReaderThreadsTest, LargeWindowsOnSeveralThreadsDecodeAsOne) {
    const uint32_t cols = 640, rows = 520;
    const std::vector<std::string> files = {
        compress("large.j2k", cols, rows, {"-n", "5"}),
        compress("large97.j2k", cols, rows, {"-I", "-n", "5", "-r", "10"}),
    };
    struct Case {
        ZVIScene scene;
        uint64_t windowRows;
    };
    const std::vector<Case> cases = {
        {ZVIScene(0, 0, cols, rows, 1.0), 260}, {ZVIScene(0, 0, cols, rows, 1.0), 400},
        {ZVIScene(3, 5, 600, 480, 1.0), 260},   {ZVIScene(0, 0, cols / 2, rows / 2, 0.5), 130},
        {ZVIScene(5, 3, 300, 250, 0.5), 140},
    };
    for (const std::string& file : files) {
        for (const Case& c : cases) {
            const uint64_t windowSamples = uint64_t(c.scene.getNumCols()) * c.windowRows;
            ZVIRef<JPCReader> one = open(file, 1);
            one->setWindowSamples(windowSamples);
            one->setBandSamples(cols * 16);
            const Image expected = read(*one, c.scene, 64);
            for (uint32_t threads : {2u, 4u, 8u}) {
                ZVIRef<JPCReader> several = open(file, threads);
                several->setWindowSamples(windowSamples);
                several->setBandSamples(cols * 16);
                EXPECT_TRUE(read(*several, c.scene, 64) == expected)
                    << file << ", windows of " << c.windowRows << " rows at "
                    << c.scene.getMagnification() << ", " << threads << " threads";
            }
        }
    }
}

// A memory budget that allows one decompressor (the default for an image
// this small, or one of a byte) decodes the windows on one, the next decoded
// ahead: the samples of one thread.
TEST_F(JPCReaderThreadsTest, BudgetOfOneDecompressorDecodesOnOne) {
    const uint32_t cols = 320, rows = 256;
    const std::string file = compress("budget.j2k", cols, rows, {"-n", "4"});
    ZVIRef<JPCReader> one = open(file, 1);
    one->setWindowSamples(cols * 16);
    one->setBandSamples(cols * 64);
    const ZVIScene scene(0, 0, cols, rows, 1.0);
    const Image expected = read(*one, scene, 16);
    for (uint64_t budget : {uint64_t(0), uint64_t(1)}) {
        ZVIRef<JPCReader> several = open(file, 4);
        several->setWindowSamples(cols * 16);
        several->setBandSamples(cols * 64);
        several->getWindowDecoders().setBudget(budget);
        EXPECT_TRUE(read(*several, scene, 16) == expected) << budget;
        EXPECT_EQ(several->getWindowDecompressors(), 0u) << budget;
    }
}

// The default budget of a read's decompressors: half of what the image's
// samples take, less the reader's share, but never past the machine's strip
// memory limit, however large the image declares itself.
TEST(J2KWindowBudget, HalfTheSamplesWithinTheMachinesLimit) {
    constexpr uint64_t MB = uint64_t(1) << 20;
    constexpr uint64_t GB = uint64_t(1) << 30;
    struct Case {
        uint64_t imageBytes;
        uint64_t memoryLimit;
        uint64_t expected;
    };
    const Case cases[] = {
        {768 * MB, 8 * GB, 384 * MB - kJ2KWindowReaderBytes},
        {64 * MB, 8 * GB, 0},         // half is less than the reader's share
        {3 * GB, 1 * GB, 1 * GB},     // the machine's limit binds
        {UINT64_MAX, 4 * GB, 4 * GB}, // a size no machine holds
        {768 * MB, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zvJ2KDefaultWindowBudget(c.imageBytes, c.memoryLimit), c.expected)
            << c.imageBytes << " within " << c.memoryLimit;
    }
}

// A window whose concurrent decode fails ends the read with the status, and
// the message, of a one-thread read (the codestream cut short in its packet
// data: the decoders stop, and the reader decodes the window itself).
TEST_F(JPCReaderThreadsTest, FailedWindowEndsTheReadWithItsStatus) {
    const uint32_t cols = 320, rows = 256;
    const std::string clean =
        ZVTestTempFolder::readFile(compress("cut-clean.j2k", cols, rows, {"-n", "4"}));
    const std::string file = folder_.file("cut.j2k");
    ZVTestTempFolder::writeFile(file, clean.substr(0, clean.size() * 2 / 3));
    std::vector<ZVStatus> statuses;
    std::vector<std::string> messages;
    std::vector<uint64_t> decompressors;
    for (uint32_t threads : {1u, 4u}) {
        ZVIRef<JPCReader> reader = open(file, threads);
        reader->setWindowSamples(cols * 16);
        reader->setBandSamples(cols * 64);
        reader->getWindowDecoders().setBudget(uint64_t(1) << 40);
        statuses.push_back(readWhole(*reader));
        messages.push_back(zvStatusMessage(statuses.back()));
        decompressors.push_back(reader->getDecompressorsStarted());
    }
    EXPECT_NE(statuses[0], 0);
    EXPECT_EQ(statuses[1], statuses[0]);
    EXPECT_EQ(messages[1], messages[0]);
    // The windows' own decompressors were set up (and their decodes failed).
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(decompressors[1], decompressors[0]);
    }
}

} // namespace
} // namespace Zenvarlabs
