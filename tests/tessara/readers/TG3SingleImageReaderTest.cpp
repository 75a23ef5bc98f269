// The single-image readers and the file-level reader over single-image files
// from the test encoder: bit-exact pixels at every level, TG4 band subsets in
// any order, compression ratios, properties and metadata streams.
#include "tessara/readers/TG3SingleImageReader.h"
#include "TessaraReadersFixture.h"
#include "common/ZVTestClassicalBlockWriter.h"
#include "common/ZVTestTempFolder.h"
#include "common/tessara/ZVTestTG3Compose.h"
#include "common/tessara/ZVTestTG3ImageEncoder.h"
#include "common/tessara/ZVTestTG3Writer.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIRef.h"
#include "core/ZVIWorldFile.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataTags.h"
#include "metadata/ZVIModificationFlags.h"
#include "support/ZVFileSpec.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/readers/TG4SingleImageReader.h"
#include "tessara/readers/TessaraImageReader.h"
#include "tessara/readers/TessaraImageStageManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

using namespace Zenvarlabs;

namespace {

// Images are encoded in memory, opened again and read level by level, and their planes have to
// equal the encoder's own low bands. An encoding goes through zvTestEncodeTG3Image to bytes and
// through openReader to a reader, whose status is asserted before the reader is used. Tests of
// metadata and position take an encoded file apart and rebuild it with more packets in
// withPackets. Two tests of sample ranges write just a header and an empty planeset, because they
// read no pixels. The world file test goes through files on disk.
struct EncodedCase {
    const char* name;
    bool tg4;
    uint16_t bands;
    bool yiq;
    int bits;
    uint8_t levels;
};

// A reader over an encoded file held in memory.
struct OpenedReader {
    // Members are destroyed in reverse order, so the reader goes before the file whose stream it
    // was given as a bare pointer. Keep the file first.
    std::unique_ptr<ZVTestMemoryFile> file;
    ZVIRef<TessaraImageReader> reader;
    ZVStatus status = 0;
};

OpenedReader openReader(std::vector<uint8_t> bytes, int32_t memoryUsage = 1) {
    OpenedReader opened;
    // The file lives on the heap, so returning or moving the OpenedReader leaves the file object
    // and its stream where they are.
    opened.file = std::make_unique<ZVTestMemoryFile>(std::move(bytes));
    opened.reader.reset(TessaraImageReader::create());
    // A failed open is stored, not reported here; the caller has to assert the status. The memory
    // usage is passed on unchecked, which lets a test hand in 0.
    opened.status =
        opened.reader->initializeFromStream(opened.file->stream.get(), nullptr, memoryUsage, 3);
    return opened;
}

ZVTestImageEncoding encodingOf(const EncodedCase& c) {
    ZVTestImageEncoding e;
    // Neither 70 nor 45 is a multiple of 32, so blocks of that size do not fill the image exactly
    // at its right and bottom edges.
    e.width = 70;
    e.height = 45;
    e.bands = c.bands;
    e.yiq = c.yiq;
    e.bitsPerSample = c.bits;
    e.levels = c.levels;
    e.tg4 = c.tg4;
    e.refinement = true;
    return e;
}

// The class adds nothing to the gtest base; it ties the case type to the TEST_P body, which gets
// its row from GetParam.
class EncodedImageTest : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(EncodedImageTest, EveryLevelMatchesTheEncoder) {
    const EncodedCase& c = GetParam();
    const ZVTestImageEncoding e = encodingOf(c);
    // The tests that compare samples with lowBands pass true as the last argument; the others
    // leave it out.
    ZVTestEncodedImage encoded = zvTestEncodeTG3Image(e, zvTestRandomImage(e, 7), true);
    ASSERT_FALSE(encoded.file.empty());
    // The file's bytes are moved out of encoded here. Afterwards only its lowBands are used.
    OpenedReader opened = openReader(std::move(encoded.file));
    ASSERT_EQ(opened.status, 0);
    TessaraImageReader& reader = *opened.reader;

    EXPECT_EQ(reader.getMosaicFilter(), nullptr);
    EXPECT_EQ(reader.getStageManager()->getNumImages(), 1u);
    EXPECT_EQ(reader.getSingleTG2Reader(), nullptr);
    // Exactly one of the two single readers is there, chosen by the kind of data, and the other
    // getter returns null.
    EXPECT_EQ(reader.getSingleTG3Reader() != nullptr, !c.tg4);
    EXPECT_EQ(reader.getSingleTG4Reader() != nullptr, c.tg4);
    EXPECT_EQ(reader.getStripHeight(), 64u);
    EXPECT_EQ(reader.getNumLevels(), c.levels);
    EXPECT_FALSE(reader.isLocked());
    uint8_t generation = 0;
    bool isRaster = false;
    ASSERT_EQ(reader.getGeneration(&generation, &isRaster), 0);
    // Both kinds are opened by the same file-level reader, so the generation is how a caller tells
    // them apart without asking for the single readers.
    EXPECT_EQ(generation, c.tg4 ? 4 : 3);
    EXPECT_EQ(reader.getWidth(), 70u);
    EXPECT_EQ(reader.getHeight(), 45u);
    const ZVIPixel& props = reader.getPixelProps();
    ASSERT_EQ(props.getNumBands(), c.bands);
    // The cases use 8 or 16 bits per sample, so anything other than 8 means the 16-bit type.
    EXPECT_EQ(props.getSample(0).getDataType(),
              c.bits == 8 ? ZVI_DATATYPE_UINT8 : ZVI_DATATYPE_UINT16);
    // The smallest magnification is 2 to the power of minus the level count: 0.25 for two levels,
    // 0.125 for three.
    EXPECT_DOUBLE_EQ(reader.getMinMagnification(), std::ldexp(1.0, -c.levels));

    // The expected planes are picked by band index, so the full read needs the list 0, 1, ... up
    // to the last band.
    std::vector<uint16_t> all(c.bands);
    std::iota(all.begin(), all.end(), uint16_t{0});
    // The largest sample is 255 for 8 bits and 65535 for 16.
    const int32_t maximum = (1 << c.bits) - 1;
    // Level 0 is the full image and comes on top of the reduced ones, so an image with two levels
    // is read three times and lowBands needs three entries.
    for (int level = 0; level <= c.levels; ++level) {
        SCOPED_TRACE(level);
        const ZVTestReadResult read = zvTestReadLevel(reader, props, level);
        ASSERT_EQ(read.status, 0);
        EXPECT_EQ(read.planes, zvTestExpectedLevel(encoded.lowBands[level], maximum, all));
    }
}

// Between them the cases cover both kinds of data, 8 and 16 bits, one, three and four bands, and
// the colour transform on and off. The names become part of the test names, so they must be unique
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Readers, EncodedImageTest,
                         ::testing::Values(EncodedCase{"TG3Grey8", false, 1, false, 8, 2},
                                           EncodedCase{"TG3RgbYiq8", false, 3, true, 8, 3},
                                           EncodedCase{"TG4Grey16", true, 1, false, 16, 2},
                                           EncodedCase{"TG4RgbaYiq8", true, 4, true, 8, 2}),
                         [](const ::testing::TestParamInfo<EncodedCase>& info) {
                             return std::string(info.param.name);
                         });

// The request list is used twice: to build the pixel description for the reader and to pick the
// expected planes in the same order.
struct BandCase {
    const char* name;
    bool yiq;
    std::vector<uint16_t> request;
};

class BandSubsetTest : public ::testing::TestWithParam<BandCase> {};

// Any subset in any order lands in the caller's planes in request order,
// also when the colour transform makes the reader decode more bands.
TEST_P(BandSubsetTest, RequestedBandsInRequestOrder) {
    const BandCase& c = GetParam();
    // The level count stays at the encoder's default, which has to be at least 1 because level 1
    // is read below.
    ZVTestImageEncoding e;
    e.width = 50;
    e.height = 37;
    e.bands = 4;
    e.yiq = c.yiq;
    e.tg4 = true;
    ZVTestEncodedImage encoded = zvTestEncodeTG3Image(e, zvTestRandomImage(e, 11), true);
    OpenedReader opened = openReader(std::move(encoded.file));
    ASSERT_EQ(opened.status, 0);
    TG4SingleImageReader* reader = opened.reader->getSingleTG4Reader();
    ASSERT_NE(reader, nullptr);
    // The request keeps the reader's sample description but lists its own bands. For {2, 0} the
    // first plane returned is band 2 and the second is band 0.
    const ZVIPixel request(reader->getPixelProps(), c.request.data(),
                           static_cast<uint16_t>(c.request.size()));
    for (int level : {0, 1}) {
        SCOPED_TRACE(level);
        const ZVTestReadResult read = zvTestReadLevel(*reader, request, level);
        ASSERT_EQ(read.status, 0);
        EXPECT_EQ(read.planes, zvTestExpectedLevel(encoded.lowBands[level], 255, c.request));
    }
    // The same read through the file-level reader.
    const ZVTestReadResult whole = zvTestReadLevel(*opened.reader, request, 0);
    ASSERT_EQ(whole.status, 0);
    EXPECT_EQ(whole.planes, zvTestExpectedLevel(encoded.lowBands[0], 255, c.request));
}

// {2, 0} and {0, 1} work without the transform, once against and once along the stored order. {1}
// wants a single plane although the transform needs more bands, {3, 2} mixes the fourth band with
// a transformed one, and {3, 2, 1, 0} leaves nothing out but reverses everything.
INSTANTIATE_TEST_SUITE_P(Readers, BandSubsetTest,
                         ::testing::Values(BandCase{"ReversedPairPlain", false, {2, 0}},
                                           BandCase{"AscendingPairPlain", false, {0, 1}},
                                           BandCase{"OneColourBandOfYiq", true, {1}},
                                           BandCase{"AlphaAndBlueOfYiq", true, {3, 2}},
                                           BandCase{"AllReversedYiq", true, {3, 2, 1, 0}}),
                         [](const ::testing::TestParamInfo<BandCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(TG4SingleImageReaderTest, CompressionRatiosPerBandAndCombined) {
    ZVTestImageEncoding e;
    e.width = 64;
    e.height = 40;
    e.bands = 3;
    e.yiq = true;
    e.tg4 = true;
    OpenedReader opened = openReader(zvTestEncodeTG3Image(e, zvTestRandomImage(e, 3)).file);
    ASSERT_EQ(opened.status, 0);
    TG4SingleImageReader* reader = opened.reader->getSingleTG4Reader();
    ASSERT_NE(reader, nullptr);

    double* separate = nullptr;
    uint16_t count = 0;
    ASSERT_EQ(reader->getBandCompressionRatios(false, &separate, &count), 0);
    // The method hands over an array that the caller must free with delete[]. It is wrapped at
    // once, so an assertion that leaves the test early does not leak it.
    std::unique_ptr<double[]> separateOwned(separate);
    ASSERT_EQ(count, 3);
    for (uint16_t b = 0; b < 3; ++b) {
        EXPECT_GT(separate[b], 0.0);
        EXPECT_TRUE(std::isfinite(separate[b]));
    }

    double* combined = nullptr;
    ASSERT_EQ(reader->getBandCompressionRatios(true, &combined, &count), 0);
    std::unique_ptr<double[]> combinedOwned(combined);
    // 3 raw / (c0 + c1 + c2) is the harmonic mean of the three ratios.
    const double harmonic = 3.0 / (1.0 / separate[0] + 1.0 / separate[1] + 1.0 / separate[2]);
    for (uint16_t b = 0; b < 3; ++b) {
        // The combined ratio is repeated for every band. The tolerance scales with the value, as
        // the two sides reach it by different roundings.
        EXPECT_NEAR(combined[b], harmonic, 1e-9 * harmonic);
    }
}

TEST(TG4SingleImageReaderTest, GreyRatioIgnoresTheCombineFlag) {
    // The default encoding has one band, so combining has nothing to add up and the two results
    // must be equal to the last bit.
    ZVTestImageEncoding e;
    e.tg4 = true;
    OpenedReader opened = openReader(zvTestEncodeTG3Image(e, zvTestRandomImage(e, 5)).file);
    ASSERT_EQ(opened.status, 0);
    TG4SingleImageReader* reader = opened.reader->getSingleTG4Reader();
    ASSERT_NE(reader, nullptr);
    double* a = nullptr;
    double* b = nullptr;
    uint16_t count = 0;
    ASSERT_EQ(reader->getBandCompressionRatios(false, &a, &count), 0);
    std::unique_ptr<double[]> aOwned(a);
    ASSERT_EQ(reader->getBandCompressionRatios(true, &b, &count), 0);
    std::unique_ptr<double[]> bOwned(b);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_GT(a[0], 0.0);
}

// An encoded grey image with extra packets for image 1.
std::vector<uint8_t> withPackets(bool tg4, const std::vector<uint8_t>& classical,
                                 const std::vector<uint8_t>& xmp,
                                 const std::optional<ZVTestTG3Properties>& properties) {
    // The finished file cannot simply be appended to here: it is split into its packets, and these
    // go into a new writer together with the extra ones.
    ZVTestImageEncoding e;
    e.tg4 = tg4;
    const ZVTestEncodedImage encoded = zvTestEncodeTG3Image(e, zvTestRandomImage(e, 9));
    ZVTestTG3ImagePackets packets;
    EXPECT_TRUE(zvTestSplitEncodedImage(encoded.file, &packets));
    // The four bytes are the major, minor and micro number and the letter. Both kinds of file have
    // major number 3, so that number alone does not tell them apart.
    ZVTestTG3Writer writer(tg4 ? std::array<uint8_t, 4>{3, 4, 0, 'a'}
                               : std::array<uint8_t, 4>{3, 0, 26, 'u'});
    zvTestAddImagePackets(writer, 1, packets);
    // Empty data means that no packet is written, not a packet without content. The tests of
    // absent streams build on this.
    if (!classical.empty()) {
        writer.metadata(1, 1, classical);
    }
    if (!xmp.empty()) {
        writer.metadata(1, 4, xmp);
    }
    if (properties) {
        writer.properties(1, *properties);
    }
    return writer.build();
}

// Reads until a call returns 0 and appends just the bytes that call delivered, so a short read is
// no problem. The stream stays with the caller.
std::vector<uint8_t> streamBytes(ZVIOStreamInf* stream) {
    std::vector<uint8_t> out;
    uint8_t chunk[64];
    for (uint32_t got = stream->read(chunk, sizeof chunk); got > 0;
         got = stream->read(chunk, sizeof chunk)) {
        out.insert(out.end(), chunk, chunk + got);
    }
    return out;
}

TEST(TG3SingleImageReaderTest, IccProfileStreamOwnsItsBytes) {
    // The zero byte and the values above 127 would show if the profile were handled as text
    // somewhere on its way.
    const std::vector<uint8_t> icc = {'a', 'c', 's', 'p', 0, 1, 2, 3, 254, 255};
    ZVTestClassicalBlockWriter block;
    block.numbers<uint8_t>("ICC::Profile", ZVTestClassicalBlockWriter::kUint8, icc,
                           {static_cast<int32_t>(icc.size())});
    // The second record shows that the rest of the block is kept when the profile is taken out of
    // it.
    block.texts("IMAGE::ENCODING_COMMENT", {"kept"});
    block.endOfMetadata();
    OpenedReader opened = openReader(withPackets(false, block.bytes(), {}, std::nullopt));
    ASSERT_EQ(opened.status, 0);
    const ZVIMetadataDatabase* metadata = opened.reader->getMetadata();
    ASSERT_NE(metadata, nullptr);
    // The profile is left out of the metadata database and is reached through getMetadataStream
    // alone.
    EXPECT_FALSE(metadata->hasRecordByTag(ZVI_TAG_ICC_Profile));
    EXPECT_TRUE(metadata->hasRecord("IMAGE::ENCODING_COMMENT"));

    ZVIOStreamInf* raw = nullptr;
    ASSERT_EQ(opened.reader->getMetadataStream("iccprofile", &raw), 0);
    ASSERT_NE(raw, nullptr);
    // The caller owns the stream it receives.
    std::unique_ptr<ZVIOStreamInf> stream(raw);
    // The stream must stay readable after the reader that made it is gone.
    opened.reader.reset();
    opened.file.reset();
    ASSERT_TRUE(stream->isOpen());
    EXPECT_EQ(streamBytes(stream.get()), icc);
}

TEST(TG3SingleImageReaderTest, PacketStreamsAndAbsentOnes) {
    const std::vector<uint8_t> xmp = {'<', 'x', '/', '>'};
    OpenedReader opened = openReader(withPackets(true, {}, xmp, std::nullopt));
    ASSERT_EQ(opened.status, 0);
    ZVIOStreamInf* raw = nullptr;
    ASSERT_EQ(opened.reader->getMetadataStream("xmp", &raw), 0);
    ASSERT_NE(raw, nullptr);
    std::unique_ptr<ZVIOStreamInf> stream(raw);
    EXPECT_EQ(streamBytes(stream.get()), xmp);
    for (const char* name : {"exif", "iccprofile", "photoshop", "unknown"}) {
        SCOPED_TRACE(name);
        // The pointer starts with a value that is not null and is never followed. An absent packet
        // and an unknown name both return status 0, so a caller has to test the pointer, and the
        // method has to set it to null itself.
        ZVIOStreamInf* none = reinterpret_cast<ZVIOStreamInf*>(1);
        EXPECT_EQ(opened.reader->getMetadataStream(name, &none), 0);
        EXPECT_EQ(none, nullptr);
    }
}

TEST(TG3SingleImageReaderTest, PropertiesRecordGivesPositionBackgroundAndNoData) {
    ZVTestTG3Properties properties;
    // The corners are the positions of the first and last pixel, followed by the resolution. For
    // 64 x 48 pixels the last one lies at 500 + 63 * 2 = 626 and 2000 - 47 * 2 = 1906; y falls as
    // the rows go down.
    properties.corners = std::array<double, 6>{500.0, 2000.0, 626.0, 1906.0, 2.0, -2.0};
    // Background and no-data get different values, so mixing up the two would be noticed.
    properties.background = ZVTestTG3Pixel{5, {9}};
    properties.noData = ZVTestTG3Pixel{5, {3}};
    OpenedReader opened = openReader(withPackets(true, {}, {}, properties));
    ASSERT_EQ(opened.status, 0);
    const TessaraImageReader& reader = *opened.reader;
    EXPECT_FALSE(reader.isGeoCoordGenerated());
    ASSERT_NE(reader.getGeoCoord(), nullptr);
    EXPECT_DOUBLE_EQ(reader.getGeoCoord()->getX(), 500.0);
    EXPECT_DOUBLE_EQ(reader.getGeoCoord()->getY(), 2000.0);
    EXPECT_DOUBLE_EQ(reader.getGeoCoord()->getXRes(), 2.0);
    EXPECT_DOUBLE_EQ(reader.getGeoCoord()->getYRes(), -2.0);
    ASSERT_NE(reader.getBackgroundPixel(), nullptr);
    EXPECT_EQ(reader.getBackgroundPixel()->getSample(0).getValueAsDouble(), 9.0);
    ASSERT_NE(reader.getNoDataPixel(), nullptr);
    EXPECT_EQ(reader.getNoDataPixel()->getSample(0).getValueAsDouble(), 3.0);
}

TEST(TG3SingleImageReaderTest, PlainImageGetsGeneratedPositionAndSampleRange) {
    ZVTestImageEncoding e;
    e.bitsPerSample = 16;
    OpenedReader opened = openReader(zvTestEncodeTG3Image(e, zvTestRandomImage(e, 1)).file);
    ASSERT_EQ(opened.status, 0);
    const TessaraImageReader& reader = *opened.reader;
    // Without a properties packet the reader supplies a position itself and says so, while the
    // background stays null. The range is then that of the 16-bit type.
    EXPECT_TRUE(reader.isGeoCoordGenerated());
    EXPECT_EQ(reader.getBackgroundPixel(), nullptr);
    ASSERT_NE(reader.getMaxDynamicRange(), nullptr);
    EXPECT_EQ(reader.getMaxDynamicRange()->getSample(0).getValueAsDouble(), 65535.0);
    EXPECT_EQ(reader.getMinDynamicRange()->getSample(0).getValueAsDouble(), 0.0);
}

TEST(TG3SingleImageReaderTest, MagnificationLimitsAndModifications) {
    ZVTestImageEncoding e;
    e.levels = 2;
    OpenedReader opened = openReader(zvTestEncodeTG3Image(e, zvTestRandomImage(e, 1)).file);
    ASSERT_EQ(opened.status, 0);
    TG3SingleImageReader* reader = opened.reader->getSingleTG3Reader();
    ASSERT_NE(reader, nullptr);
    int32_t width = 0;
    int32_t height = 0;
    // 2^20 is still accepted. The width of 64 becomes 67108864, which fits the 32-bit result.
    EXPECT_EQ(reader->getDimensionsAtMagnification(std::ldexp(1.0, 20), &width, &height), 0);
    // With two levels the lower limit is 0.25, where 64 x 48 becomes 16 x 12. The next halving,
    // 0.125, is refused.
    EXPECT_EQ(reader->getDimensionsAtMagnification(0.25, &width, &height), 0);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 12);
    EXPECT_EQ(reader->getDimensionsAtMagnification(0.125, &width, &height), 50015);

    // No IMAGE::MODIFICATIONS: unknown, plus scaled inside the range only.
    EXPECT_EQ(reader->getModifications(ZVIScene(0, 0, 64, 48, 1.0)), ZVI_MODIFICATION_UNKNOWN);
    // The flags are bits joined by OR, so a scaled scene keeps the unknown flag as well.
    EXPECT_EQ(reader->getModifications(ZVIScene(0, 0, 32, 24, 0.5)),
              ZVI_MODIFICATION_UNKNOWN | ZVI_MODIFICATION_SCALED);
    EXPECT_EQ(reader->getModifications(ZVIScene(0, 0, 8, 6, 0.125)), ZVI_MODIFICATION_UNKNOWN);
}

TEST(TG3SingleImageReaderTest, InvalidMemoryUsageFailsTheFirstRead) {
    ZVTestImageEncoding e;
    // A memory usage of 0 is not refused on opening; the error appears when the first scene is
    // read.
    OpenedReader opened = openReader(zvTestEncodeTG3Image(e, zvTestRandomImage(e, 1)).file, 0);
    ASSERT_EQ(opened.status, 0);
    const ZVTestReadResult read =
        zvTestReadLevel(*opened.reader, opened.reader->getPixelProps(), 0);
    EXPECT_EQ(read.status, 50603);
}

TEST(TG3SingleImageReaderTest, ThreadCountReachesTheDecoder) {
    ZVTestImageEncoding e;
    OpenedReader opened = openReader(zvTestEncodeTG3Image(e, zvTestRandomImage(e, 1)).file);
    ASSERT_EQ(opened.status, 0);
    // -1 stands until a count is set. The value is checked again after a read, because the decoder
    // is then in use and must not have changed it.
    EXPECT_EQ(opened.reader->getNumThreads(), -1);
    opened.reader->setNumThreads(2);
    EXPECT_EQ(opened.reader->getNumThreads(), 2);
    ASSERT_EQ(zvTestReadLevel(*opened.reader, opened.reader->getPixelProps(), 0).status, 0);
    EXPECT_EQ(opened.reader->getNumThreads(), 2);
}

} // namespace

namespace {

// A header's sample range that the data type cannot hold keeps the type's
// limit at that end, not 0.
TEST(TG3SingleImageReaderTest, SampleRangeAsTheTypeHoldsIt) {
    ZVTestTG3Image image;
    image.minSample = 10;
    image.maxSample = 300;
    ZVTestTG3Writer writer;
    // A header and an empty planeset are enough to open the file and ask for its properties.
    writer.header(1, image).planeset(1, 1, 0, {});
    OpenedReader opened = openReader(writer.build());
    ASSERT_EQ(opened.status, 0);
    EXPECT_EQ(opened.reader->getPixelProps().getSample(0).getDataType(), ZVI_DATATYPE_UINT8);
    // 10 fits an unsigned byte and is kept; 300 does not and becomes 255.
    EXPECT_EQ(opened.reader->getMinDynamicRange()->getSample(0).getValueAsDouble(), 10.0);
    EXPECT_EQ(opened.reader->getMaxDynamicRange()->getSample(0).getValueAsDouble(), 255.0);
}

TEST(TG4SingleImageReaderTest, FloatRangeComesFromTheQuantisation) {
    ZVTestTG3Image image;
    image.dataTypeByte = 13;
    image.minSample = 0;
    image.maxSample = 100;
    // The first number is the step and the second the offset: 0 * 2 + 10 = 10 and 100 * 2 + 10 =
    // 210 are the ends of the range expected below.
    image.quantisation = {{2.0f, 10.0f}};
    ZVTestTG3Writer writer;
    writer.header(1, image).planeset(1, 1, 0, {});
    OpenedReader opened = openReader(writer.build());
    ASSERT_EQ(opened.status, 0);
    ASSERT_NE(opened.reader->getSingleTG4Reader(), nullptr);
    EXPECT_EQ(opened.reader->getPixelProps().getSample(0).getDataType(), ZVI_DATATYPE_FLOAT32);
    EXPECT_EQ(opened.reader->getMinDynamicRange()->getSample(0).getValueAsDouble(), 10.0);
    EXPECT_EQ(opened.reader->getMaxDynamicRange()->getSample(0).getValueAsDouble(), 210.0);
}

TEST(TessaraImageReaderTest, WorldFileMovesTheImageButKeepsItsProjection) {
    ZVTestImageEncoding e;
    const ZVTestEncodedImage encoded = zvTestEncodeTG3Image(e, zvTestRandomImage(e, 6));
    ZVTestTempFolder folder;
    const ZVFileSpec image(folder.file("scene.tsr").c_str(), ZVFileSpec::kUTF8);
    ZVTestTempFolder::writeFile(folder.file("scene.tsr"),
                                std::string(encoded.file.begin(), encoded.file.end()));
    ZVFileSpec worldFile;
    // The world file's name comes from the library's own rule, so the test writes the file where
    // the reader will look for it.
    ASSERT_EQ(ZVIWorldFile::deriveName(image, &worldFile), 0);
    // A world file holds the x resolution, two rotation terms, the y resolution, and then x and y
    // of the upper left pixel's centre, one per line.
    ZVTestTempFolder::writeFile(worldFile.getPath(), "0.5\n0\n0\n-0.5\n300.25\n4000.25\n");

    // The world file is on disk in both rounds. When it is not asked for, the image keeps the
    // generated position 0 with resolution 1.
    for (bool useWorldFile : {false, true}) {
        SCOPED_TRACE(useWorldFile);
        ZVIRef<TessaraImageReader> reader(TessaraImageReader::create());
        ASSERT_EQ(reader->initialize(image, ZVISideFileUse{.worldFile = useWorldFile}, 2, 3), 0);
        ASSERT_NE(reader->getGeoCoord(), nullptr);
        EXPECT_EQ(reader->getGeoCoord()->getX(), useWorldFile ? 300.25 : 0.0);
        EXPECT_EQ(reader->getGeoCoord()->getXRes(), useWorldFile ? 0.5 : 1.0);
    }
}

TEST(TessaraImageReaderTest, NoWorldFileStreamWithoutAnExtension) {
    // There is no extension to form a world file's name from, and the caller learns this from a
    // null pointer, not from a status.
    EXPECT_EQ(zvOpenWorldFileStream(ZVFileSpec("/tmp/no-extension", ZVFileSpec::kUTF8), true),
              nullptr);
}

} // namespace
