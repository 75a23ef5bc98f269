// The TG2 image reader: properties of a plain TG2 file, scenes at full and
// reduced magnification equal to a direct decode of the same file, a TG2
// image embedded in a packet container, and a locked image opened with the
// right password and refused with a wrong one.
#include "tessara/readers/TG2ImageReader.h"
#include "TessaraReadersFixture.h"
#include "common/tessara/ZVTestTG2Lock.h"
#include "common/tessara/ZVTestTG2Writer.h"
#include "common/tessara/ZVTestTG3Writer.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIRef.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "tessara/lock/Encryption.h"
#include "tessara/lock/KeyProvider.h"
#include "tessara/lock/TG2ImageLock.h"
#include "tessara/readers/TessaraImageReader.h"
#include "tessara/readers/TessaraImageStageManager.h"
#include "tessara/tg2decoder/TG2DBInfo.h"
#include "tessara/tg2decoder/TG2Decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace Zenvarlabs;

namespace {

// Synthetic TG2 images are built from fixed coefficients, written to bytes, and opened through the
// TG2 reader or the file-level reader in front of it. Sample tests decode the same bytes a second
// time with directDecode, which uses the strip decoder without a reader, and want equal planes.
// The other tests look at properties, sizes and refusals. Both sides of the shared 37 x 29 size
// are odd, so halving has to round: 19 x 15 at level 1 and 10 x 8 at level 2.
constexpr int32_t kWidth = 37;
constexpr int32_t kHeight = 29;
constexpr uint32_t kLevels = 2;

// Random small coefficients for every subband of a bands-band image.
ZVTestTG2Image randomImage(uint32_t bands) {
    // The generator is made anew with a fixed seed, so two calls with the same band count give the
    // same image. The locked image test needs this, as it builds its locked and its plain file
    // from separate calls.
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> value(-6, 6);
    // Three subbands for each of the two levels and one more for the lowest resolution make 7
    // entries.
    std::vector<std::vector<std::vector<int32_t>>> coefficients(3 * kLevels + 1);
    for (uint32_t s = 0; s < coefficients.size(); ++s) {
        int32_t columns = 0;
        int32_t rows = 0;
        zvTestTG2SubbandSize(s, kLevels, kWidth, kHeight, &columns, &rows);
        for (uint32_t b = 0; b < bands; ++b) {
            std::vector<int32_t> plane(size_t(columns) * rows);
            for (int32_t& v : plane) {
                // Subband 0 gets values from 20 - 24 = -4 to 20 + 24 = 44, the others stay between
                // -6 and 6. The draws run by subband, then band, then sample, so changing the loop
                // order changes the image.
                v = s == 0 ? 20 + value(random) * 4 : value(random);
            }
            coefficients[s].push_back(std::move(plane));
        }
    }
    return zvTestTG2FromSubbands(kWidth, kHeight, kLevels, bands, coefficients, 4.0f, 8, 4);
}

// The whole image at a level, decoded by the strip decoder on its own.
ZVTestPlanes directDecode(const std::vector<uint8_t>& bytes, int32_t level) {
    // The info object gets a bare pointer to this file's stream, so the file is declared first and
    // destroyed last.
    ZVTestMemoryFile file(bytes);
    std::unique_ptr<TG2DBInfo> info =
        std::make_unique<TG2FileDBInfo>(file.stream.get(), nullptr, true, false, false);
    // Failures are recorded with EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value. The cast is valid since the object was made as a TG2FileDBInfo just
    // above.
    EXPECT_EQ(static_cast<TG2FileDBInfo&>(*info).initialize(), 0);
    int32_t columns = 0;
    int32_t rows = 0;
    EXPECT_EQ(info->getLevelDimensions(level, &columns, &rows), 0);
    const uint16_t bands = static_cast<uint16_t>(info->getBands());
    // Anything but one band is described as RGB, which fits the callers' images of one and three
    // bands.
    const ZVIPixel props(bands == 1 ? ZVI_COLORSPACE_GRAY : ZVI_COLORSPACE_RGB, bands,
                         ZVI_DATATYPE_UINT8);
    ZVISceneBuffer buffer(props, uint32_t(columns), uint32_t(rows), nullptr);
    // The decoder takes the owning pointer by reference and may empty it, so the size and band
    // count are read from info beforehand.
    TG2Decoder decoder(info, nullptr);
    EXPECT_EQ(decoder.resetBuffers(), 0);
    // The rectangle names its last column and row, not the size: level 2 is {0, 0, 9, 7}. With the
    // strip height equal to the row count, a single decodeStrip call covers the whole level.
    EXPECT_EQ(decoder.beginDecode(ZVIPixelRect{0, 0, columns - 1, rows - 1}, level, uint32_t(rows)),
              0);
    EXPECT_EQ(decoder.decodeStrip(buffer), 0);
    EXPECT_EQ(decoder.endDecode(), 0);
    ZVTestPlanes planes(bands, std::vector<int32_t>(size_t(columns) * rows));
    for (uint16_t b = 0; b < bands; ++b) {
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < columns; ++c) {
                planes[b][size_t(r) * columns + c] =
                    zvTestSampleAt(buffer, uint32_t(c), uint32_t(r), b);
            }
        }
    }
    return planes;
}

ZVIPixel propsOf(const ZVIImageStage& stage) {
    return stage.getPixelProps();
}

std::vector<uint8_t> lockedFile(const std::string& password) {
    return zvTestWriteLockedTG2(randomImage(1), password);
}

} // namespace

TEST(TG2ImageReaderTest, PropertiesOfAPlainFile) {
    const ZVTestTG2File file = zvTestWriteTG2(randomImage(3));
    ZVTestMemoryFile memory(file.bytes);
    ZVIRef<TessaraImageReader> reader(TessaraImageReader::create());
    ASSERT_EQ(reader->initializeFromStream(memory.stream.get(), nullptr, 1, 3), 0);
    // The TG2 reader is borrowed from the file-level reader, which has to stay alive while it is
    // used.
    TG2ImageReader* tg2 = reader->getSingleTG2Reader();
    ASSERT_NE(tg2, nullptr);
    EXPECT_EQ(reader->getMosaicFilter(), nullptr);
    EXPECT_EQ(reader->getWidth(), uint32_t(kWidth));
    EXPECT_EQ(reader->getHeight(), uint32_t(kHeight));
    EXPECT_EQ(reader->getPixelProps().getColorSpace(), ZVI_COLORSPACE_RGB);
    EXPECT_EQ(reader->getPixelProps().getNumBands(), 3);
    EXPECT_EQ(tg2->getNumLevels(), kLevels);
    EXPECT_FALSE(tg2->isLocked());
    EXPECT_TRUE(tg2->isDithered());
    // The TG2 reader does not take up a thread count: it still reports 1 after 5 was asked for.
    tg2->setNumThreads(5);
    EXPECT_EQ(tg2->getNumThreads(), 1);
    uint8_t major = 0, minor = 0, micro = 0;
    // The start value 'x' makes sure that the 0 checked below was written by getFileVersion.
    char letter = 'x';
    EXPECT_EQ(tg2->getFileVersion(&major, &minor, &micro, &letter), 0);
    EXPECT_EQ(letter, 0);
    double size = 0;
    EXPECT_EQ(ZVIMetadataAccessor(tg2->getMetadata()).getInputFileSize(&size), 0);
    EXPECT_EQ(size, double(file.bytes.size()));
}

// Every level the reader offers gives the strip decoder's own samples.
TEST(TG2ImageReaderTest, ScenesEqualADirectDecode) {
    for (uint32_t bands : {1u, 3u}) {
        const ZVTestTG2File file = zvTestWriteTG2(randomImage(bands));
        ZVTestMemoryFile memory(file.bytes);
        ZVIRef<TG2ImageReader> reader(TG2ImageReader::create());
        ASSERT_EQ(reader->initializeFromStream(memory.stream.get(), nullptr, 1, 3), 0);
        // Small strips make the reader go through several of them.
        ASSERT_EQ(reader->setStripHeight(8), 0);
        // Level 0 has 29 rows and needs at least four strips of at most 8 rows, level 1 has 15 and
        // needs two, and level 2 has 8 and fits into one.
        for (int level : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "bands " << bands << " level " << level);
            const ZVTestReadResult read = zvTestReadLevel(*reader, propsOf(*reader), level);
            ASSERT_EQ(read.status, 0);
            // directDecode takes the level in one strip, so equal planes also show that the strip
            // borders leave no trace in the samples.
            EXPECT_EQ(read.planes, directDecode(file.bytes, level));
        }
    }
}

TEST(TG2ImageReaderTest, EmbeddedInAContainer) {
    const ZVTestTG2File file = zvTestWriteTG2(randomImage(1));
    ZVTestTG3Writer writer;
    // The complete TG2 file, its own header included, becomes the content of one packet for image
    // 1. The reader must find it there and still offer it as a single TG2 image.
    writer.embeddedTG2(1, file.bytes);
    ZVTestMemoryFile memory(writer.build());
    ZVIRef<TessaraImageReader> reader(TessaraImageReader::create());
    ASSERT_EQ(reader->initializeFromStream(memory.stream.get(), nullptr, 1, 3), 0);
    ASSERT_NE(reader->getSingleTG2Reader(), nullptr);
    EXPECT_TRUE(reader->getStageManager()->hasTG2Data());
    const ZVTestReadResult read = zvTestReadLevel(*reader, reader->getPixelProps(), 1);
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(read.planes, directDecode(file.bytes, 1));
}

TEST(TG2ImageReaderTest, TwoBandImageIsRefused) {
    const ZVTestTG2File file = zvTestWriteTG2(randomImage(2));
    ZVTestMemoryFile memory(file.bytes);
    ZVIRef<TG2ImageReader> reader(TG2ImageReader::create());
    // The band count is refused while opening, before a scene is asked for.
    EXPECT_EQ(reader->initializeFromStream(memory.stream.get(), nullptr, 1, 3), 50601);
}

TEST(TG2ImageReaderTest, NotATG2FileIsRefused) {
    // The magic and the major number 2 are right, but the data ends after seven bytes.
    ZVTestMemoryFile memory({'t', 's', 'r', 'a', 2, 0, 0});
    ZVIRef<TG2ImageReader> reader(TG2ImageReader::create());
    EXPECT_EQ(reader->initializeFromStream(memory.stream.get(), nullptr, 1, 3), 50607);
}

// A wrong password fails every decode with the lock's status and leaves the
// reader usable: the right one given afterwards opens the image.
TEST(TG2ImageReaderTest, LockedImageOpensOnlyWithTheRightPassword) {
    const std::vector<uint8_t> bytes = lockedFile("secret");
    ZVTestMemoryFile memory(bytes);
    ZVIRef<TG2ImageReader> reader(TG2ImageReader::create());
    // Opening needs no password, and the image already reports its lock; the password matters once
    // samples are decoded.
    ASSERT_EQ(reader->initializeFromStream(memory.stream.get(), nullptr, 1, 3), 0);
    EXPECT_TRUE(reader->isLocked());

    ASSERT_EQ(reader->setPassword("wrong"), 0);
    // setPassword returned 0 for the wrong password too, so the refusal appears at the read. The
    // second read shows that the failure repeats and does not turn into a success.
    EXPECT_EQ(zvTestReadLevel(*reader, reader->getPixelProps(), 0).status, 4006);
    EXPECT_EQ(zvTestReadLevel(*reader, reader->getPixelProps(), 0).status, 4006);

    // The new password takes effect without opening the file again.
    ASSERT_EQ(reader->setPassword("secret"), 0);
    const ZVTestReadResult read = zvTestReadLevel(*reader, reader->getPixelProps(), 0);
    ASSERT_EQ(read.status, 0);
    // The plain file's samples: the lock changes only how the tables are stored.
    EXPECT_EQ(read.planes, directDecode(zvTestWriteTG2(randomImage(1)).bytes, 0));
}

// Dimensions per magnification: each level halves rounding up; outside the
// levels the image offers (and beyond 2^20) the magnification is refused.
TEST(TG2ImageReaderTest, DimensionsAtMagnification) {
    ZVTestMemoryFile memory(zvTestWriteTG2(randomImage(1)).bytes);
    ZVIRef<TG2ImageReader> reader(TG2ImageReader::create());
    ASSERT_EQ(reader->initializeFromStream(memory.stream.get(), nullptr, 1, 3), 0);
    // Level 1 turns 37 x 29 into 19 x 15 and level 2 turns that into 10 x 8. Magnification 0.125
    // would be level 3 of an image with two, and 2097152 is 2^21.
    const struct {
        double magnification;
        int32_t status;
        int32_t width;
        int32_t height;
    } cases[] = {{1.0, 0, kWidth, kHeight},         {0.5, 0, 19, 15},     {0.25, 0, 10, 8},
                 {2.0, 0, 2 * kWidth, 2 * kHeight}, {0.125, 50015, 0, 0}, {2097152.0, 50015, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.magnification);
        int32_t width = 0;
        int32_t height = 0;
        EXPECT_EQ(reader->getDimensionsAtMagnification(c.magnification, &width, &height), c.status);
        // On a refusal the two sizes are not looked at, so their zeros in the table are
        // placeholders.
        if (c.status == 0) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        }
    }
}
