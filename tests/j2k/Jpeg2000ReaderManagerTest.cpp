// The JPEG 2000 reader manager: GMLJP2 and GeoTIFF boxes written by GDAL's
// JP2OpenJPEG driver, read back as gdalinfo reports them (the coordinates
// name the centre of the first pixel); a world file beside the file; the
// program's UUID boxes; JPX files with two codestreams built at test time;
// reader options; and GDAL's axis option left as it was found.
#include "j2k/Jpeg2000ReaderManager.h"
#include "common/ZVTestClassicalBlockWriter.h"
#include "common/ZVTestEnvironmentScope.h"
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestJp2BoxWriter.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "j2k/J2KImageReader.h"
#include "j2k/JPCReader.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"

#include <cpl_conv.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Zenvarlabs {
namespace {

std::string bytesOf(const ZVTestClassicalBlockWriter& block) {
    return std::string(block.bytes().begin(), block.bytes().end());
}

class Jpeg2000ReaderManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"gdal_translate", "gdalinfo", "opj_compress"}) {
            if (!zvTestHasProgram(tool)) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
    }

    // A JP2 file by GDAL from a 40 x 30 pattern on a UTM grid.
    std::string gdalJp2(const std::string& name, const std::string& options, int bands = 1) {
        const std::string source = folder_.file(name + ".tif");
        EXPECT_TRUE(zvTestMakePatternGeoTiff(source, 40, 30, bands, "Byte"));
        const std::string path = folder_.file(name + ".jp2");
        std::string output;
        EXPECT_EQ(
            zvTestRun("gdal_translate -q -of JP2OpenJPEG -co QUALITY=100 -co REVERSIBLE=YES " +
                          options + " " + zvTestQuote(source) + " " + zvTestQuote(path),
                      &output),
            0)
            << output;
        return path;
    }

    // The pattern as a GeoTIFF.
    std::string pattern(const std::string& name, int width, int height, int bands) {
        const std::string source = folder_.file(name + ".tif");
        EXPECT_TRUE(zvTestMakePatternGeoTiff(source, width, height, bands, "Byte"));
        return source;
    }

    // A bare lossless codestream of the pattern by opj_compress.
    std::string codestream(const std::string& name, int width, int height, int bands) {
        const std::string source = pattern(name, width, height, bands);
        const std::string path = folder_.file(name + ".j2k");
        std::string output;
        EXPECT_EQ(zvTestRun("opj_compress -i " + zvTestQuote(source) + " -o " + zvTestQuote(path) +
                                " -n 3",
                            &output),
                  0)
            << output;
        return path;
    }

    static ZVIRef<Jpeg2000ReaderManager> open(const std::string& path, bool useWorldFile,
                                              ZVStatus expected = 0) {
        auto source = std::make_unique<Jpeg2000ReaderSource>();
        ZVIRef<Jpeg2000ReaderManager> manager(Jpeg2000ReaderManager::create());
        ZVStatus status = source->initialize(ZVFileSpec(path.c_str(), ZVFileSpec::kNative),
                                             ZVISideFileUse{.worldFile = useWorldFile});
        if (status == 0) {
            status = manager->initialize(std::move(source));
        }
        EXPECT_EQ(status, expected) << path;
        return manager;
    }

    static ZVIRef<JPCReader> reader(Jpeg2000ReaderManager& manager, uint32_t index) {
        ZVIRef<ZVIImageStage> stage;
        EXPECT_EQ(manager.createImageStage(index, stage.outParam()), 0);
        return ZVIRef<JPCReader>::retainedFrom(dynamic_cast<JPCReader*>(stage.get()));
    }

    // gdalinfo's geotransform moved to the centre of the first pixel.
    static void expectGeoOfGdal(const ZVIGeoCoord* geo, const std::string& path,
                                const std::string& what) {
        double g[6] = {};
        ASSERT_TRUE(zvTestGdalGeoTransform(path, g)) << what;
        ASSERT_NE(geo, nullptr) << what;
        EXPECT_DOUBLE_EQ(geo->getX(), g[0] + (g[1] + g[2]) / 2) << what;
        EXPECT_DOUBLE_EQ(geo->getY(), g[3] + (g[4] + g[5]) / 2) << what;
        EXPECT_DOUBLE_EQ(geo->getXRes(), g[1]) << what;
        EXPECT_DOUBLE_EQ(geo->getYRes(), g[5]) << what;
        EXPECT_DOUBLE_EQ(geo->getXRot(), g[2]) << what;
        EXPECT_DOUBLE_EQ(geo->getYRot(), g[4]) << what;
        ASSERT_NE(geo->getWKT(), nullptr) << what;
        EXPECT_NE(std::string(geo->getWKT()).find("32633"), std::string::npos) << what;
    }

    // Band `band` of a whole read at full scale.
    static std::vector<double> readBand(ZVIImageStage& stage, uint16_t band) {
        ZVISceneBuffer buffer(stage.getPixelProps(), stage.getWidth(), stage.getHeight(), nullptr);
        EXPECT_EQ(
            stage.read(ZVIScene(0, 0, int32_t(stage.getWidth()), int32_t(stage.getHeight()), 1.0),
                       buffer),
            0);
        return zvTestBufferBand(buffer, band);
    }

    ZVTestTempFolder folder_;
};

} // namespace

// GMLJP2 alone and GMLJP2 beside a GeoTIFF box: the reader's coordinates are
// gdalinfo's, moved to the first pixel's centre, with the EPSG system; the
// GeoTIFF box alone gives the same through the metadata.
TEST_F(Jpeg2000ReaderManagerTest, GeoreferencingEqualsGdal) {
    struct Case {
        const char* name;
        const char* options;
        bool hasGml;
    };
    const Case cases[] = {
        {"gml", "-co GMLJP2=YES -co GeoJP2=NO", true},
        {"both", "-co GMLJP2=YES -co GeoJP2=YES", true},
        {"geojp2", "-co GMLJP2=NO -co GeoJP2=YES", false},
    };
    for (const Case& c : cases) {
        const std::string path = gdalJp2(c.name, c.options);
        ZVIRef<Jpeg2000ReaderManager> manager = open(path, true);
        ASSERT_TRUE(manager);
        EXPECT_EQ(manager->hasGMLJP2(), c.hasGml) << c.name;
        EXPECT_TRUE(manager->isJP2()) << c.name;
        EXPECT_TRUE(manager->isJP2Compatible()) << c.name;
        EXPECT_FALSE(manager->isRawCodestream()) << c.name;
        ZVIRef<JPCReader> jpc = reader(*manager, 0);
        ASSERT_TRUE(jpc) << c.name;
        expectGeoOfGdal(jpc->getGeoCoord(), path, c.name);
        const J2KCodestreamRecord* record = manager->getCodestreamInfo(0);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->width, 40);
        EXPECT_EQ(record->height, 30);
        EXPECT_EQ(record->numBands, 1);
        expectGeoOfGdal(&record->geoCoord, path, std::string(c.name) + " record");
    }
}

// The GML boxes of GDAL's file: the root instance first, its text the
// feature collection; out-of-range indices and a file without GMLJP2 give
// nothing; clearing forgets the GML.
TEST_F(Jpeg2000ReaderManagerTest, GmlAccessors) {
    ZVIRef<Jpeg2000ReaderManager> manager = open(gdalJp2("gml", "-co GMLJP2=YES"), false);
    ASSERT_TRUE(manager->hasGMLJP2());
    ASSERT_GE(manager->getNumGMLBoxes(), 1);
    ASSERT_NE(manager->getGMLRootInstance(), nullptr);
    EXPECT_NE(std::string(manager->getGMLRootInstance()).find("FeatureCollection"),
              std::string::npos);
    ASSERT_NE(manager->getGMLBoxLabel(0), nullptr);
    EXPECT_STREQ(manager->getGMLBoxLabel(0), "gml.root-instance");
    EXPECT_STREQ(manager->getGMLBoxData(0), manager->getGMLRootInstance());
    const int32_t count = manager->getNumGMLBoxes();
    EXPECT_EQ(manager->getGMLBoxLabel(count), nullptr);
    EXPECT_EQ(manager->getGMLBoxData(count), nullptr);
    EXPECT_EQ(manager->getGMLBoxData(-1), nullptr);
    manager->clearGMLJP2();
    EXPECT_FALSE(manager->hasGMLJP2());
    EXPECT_EQ(manager->getNumGMLBoxes(), 0);
    EXPECT_EQ(manager->getGMLRootInstance(), nullptr);

    // opj_compress writes no GML: every accessor is empty and the reader's
    // coordinates are the generated ones.
    const std::string plain = folder_.file("plain.jp2");
    std::string output;
    ASSERT_EQ(zvTestRun("opj_compress -i " + zvTestQuote(pattern("p", 40, 30, 1)) + " -o " +
                            zvTestQuote(plain) + " -n 3",
                        &output),
              0)
        << output;
    ZVIRef<Jpeg2000ReaderManager> none = open(plain, true);
    EXPECT_FALSE(none->hasGMLJP2());
    EXPECT_EQ(none->getNumGMLBoxes(), 0);
    EXPECT_EQ(none->getGMLRootInstance(), nullptr);
    EXPECT_EQ(none->getGMLBoxData(0), nullptr);
    EXPECT_EQ(none->getGMLBoxLabel(0), nullptr);
    ZVIRef<JPCReader> jpc = reader(*none, 0);
    EXPECT_TRUE(jpc->isGeoCoordGenerated());
}

// A world file beside the file wins over GMLJP2 when world files are used;
// without them the GML coordinates hold.
TEST_F(Jpeg2000ReaderManagerTest, WorldFileWinsOverGml) {
    const std::string path = gdalJp2("world", "-co GMLJP2=YES -co GeoJP2=NO");
    ZVTestTempFolder::writeFile(folder_.file("world.j2w"), "2\n0\n0\n-3\n100.5\n200.25\n");
    {
        ZVIRef<Jpeg2000ReaderManager> manager = open(path, true);
        ASSERT_TRUE(manager->hasGMLJP2());
        ZVIRef<JPCReader> jpc = reader(*manager, 0);
        const ZVIGeoCoord* geo = jpc->getGeoCoord();
        ASSERT_NE(geo, nullptr);
        EXPECT_DOUBLE_EQ(geo->getX(), 100.5);
        EXPECT_DOUBLE_EQ(geo->getY(), 200.25);
        EXPECT_DOUBLE_EQ(geo->getXRes(), 2.0);
        EXPECT_DOUBLE_EQ(geo->getYRes(), -3.0);
    }
    ZVIRef<Jpeg2000ReaderManager> manager = open(path, false);
    expectGeoOfGdal(reader(*manager, 0)->getGeoCoord(), path, "without world file");
}

// Two codestreams in one JPX file: two images, each with its own size and
// pixels (GDAL's decode of each codestream alone); the program's UUID boxes
// give metadata, and a classical block that does not read leaves no records
// while the file still opens.
TEST_F(Jpeg2000ReaderManagerTest, TwoCodestreamsAndMakerBoxes) {
    const std::string first = codestream("first", 40, 30, 1);
    const std::string second = codestream("second", 24, 20, 1);
    struct Case {
        const char* name;
        std::string classical;
        bool recordExpected;
    };
    ZVTestClassicalBlockWriter good;
    good.header("IMAGE::DESCRIPTION", ZVTestClassicalBlockWriter::kAscii, 1).text("from a box");
    good.header("", 0, 0);
    ZVTestClassicalBlockWriter truncated;
    truncated.header("IMAGE::DESCRIPTION", ZVTestClassicalBlockWriter::kAscii, 1);
    // A good record, then one whose count is negative.
    ZVTestClassicalBlockWriter damaged;
    damaged.header("IMAGE::DESCRIPTION", ZVTestClassicalBlockWriter::kAscii, 1).text("from a box");
    damaged.header("IMAGE::WIDTH", ZVTestClassicalBlockWriter::kUint32, -1).be32(40);
    damaged.header("", 0, 0);
    const Case cases[] = {
        {"good.jpx", bytesOf(good), true},
        {"truncated.jpx", bytesOf(truncated), false},
        {"garbage.jpx", std::string(7, '\xFF'), false},
        {"negative-count.jpx", bytesOf(damaged), false},
    };
    for (const Case& c : cases) {
        const std::string path = folder_.file(c.name);
        ZVTestJp2BoxWriter writer(ZVTestTempFolder::readFile(first));
        writer.asJpx()
            .addCodestream(ZVTestTempFolder::readFile(second))
            .addUUID(ZVTestJp2::kClassicalUuid, c.classical)
            .writeFile(path);
        ZVIRef<Jpeg2000ReaderManager> manager = open(path, false);
        ASSERT_EQ(manager->getNumImages(), 2u) << c.name;
        EXPECT_FALSE(manager->isJP2()) << c.name;
        EXPECT_TRUE(manager->isJP2Compatible()) << c.name;
        ASSERT_NE(manager->getCodestreamInfo(1), nullptr);
        EXPECT_EQ(manager->getCodestreamInfo(1)->width, 24);
        EXPECT_EQ(manager->getCodestreamInfo(1)->height, 20);
        EXPECT_EQ(manager->getCodestreamInfo(2), nullptr);
        ZVIRef<ZVIImageStage> none;
        EXPECT_EQ(manager->createImageStage(2, none.outParam()), ZVI_STS_J2K_BadCodestreamIndex);

        for (uint32_t i = 0; i < 2; ++i) {
            ZVIRef<JPCReader> jpc = reader(*manager, i);
            ASSERT_TRUE(jpc) << c.name;
            const std::string& oracle = i == 0 ? first : second;
            std::vector<double> expected;
            ASSERT_TRUE(zvTestGdalReadBand(oracle, 1, int(jpc->getWidth()), int(jpc->getHeight()),
                                           &expected));
            EXPECT_EQ(readBand(*jpc, 0), expected) << c.name << " codestream " << i;
            const ZVIMetadataAccessor metadata(jpc->getMetadata());
            const char* description = nullptr;
            const bool found = metadata.getStringNamed("IMAGE::DESCRIPTION", &description) == 0;
            EXPECT_EQ(found, c.recordExpected) << c.name;
            if (c.recordExpected && found) {
                EXPECT_STREQ(description, "from a box");
            }
        }
    }
}

// A JP2 file whose classical metadata box holds one numeric record with the
// count 0xFFFFFFFF: the box is damaged, so the image opens and decodes
// without its record, as GDAL decodes it.
TEST_F(Jpeg2000ReaderManagerTest, DamagedClassicalRecordLeavesTheImageWithoutIt) {
    const std::string path =
        std::string(ZV_TEST_DATA_DIR) + "/j2k/classical-record-count-negative.jp2";
    ZVIMetadataDatabase box;
    {
        ZVIRef<Jpeg2000ReaderManager> manager = open(path, false);
        ASSERT_TRUE(manager);
        EXPECT_EQ(manager->readClassicalMetadata(box), ZVI_STS_Metadata_Corrupt);
        EXPECT_EQ(box.getRecordCount(), 0u);
        ZVIRef<JPCReader> jpc = reader(*manager, 0);
        ASSERT_TRUE(jpc);
        EXPECT_EQ(jpc->getWidth(), 48u);
        EXPECT_EQ(jpc->getHeight(), 40u);
        EXPECT_FALSE(jpc->getMetadata()->hasRecord("X"));
        std::vector<double> expected;
        ASSERT_TRUE(zvTestGdalReadBand(path, 1, 48, 40, &expected));
        EXPECT_EQ(readBand(*jpc, 0), expected);
    }
    // The program's way in: the reader factory.
    ZVIRef<ZVIImageStage> stage;
    ZVIRef<ZVIImageStageManager> manager;
    ASSERT_EQ(createImageReader(ZVFileSpec(path.c_str(), ZVFileSpec::kNative), ZVI_FORMAT_JP2,
                                ZVISideFileUse{.worldFile = false}, stage.outParam(),
                                manager.outParam()),
              0);
    EXPECT_EQ(stage->getWidth(), 48u);
}

// The metadata chunk block's georeferencing (values in world-file order, the
// fourth the row distance) reaches the reader; a block that does not parse
// gives 50983 from its own reader and the file still opens, its coordinates
// the GeoTIFF box's or the generated ones.
TEST_F(Jpeg2000ReaderManagerTest, ChunkBlockGeoreferencing) {
    const std::string stream = ZVTestTempFolder::readFile(codestream("z", 40, 30, 1));
    struct Case {
        const char* name;
        std::string block;
        ZVStatus status;
    };
    const Case cases[] = {
        {"geo.jp2", ZVTestJp2::zvmdGeoBlock({2, 0.25, 0.5, 3, 100.5, 200.25}), 0},
        {"cut.jp2", ZVTestJp2::zvmdGeoBlock({2, 0.25, 0.5, 3, 100.5, 200.25}).substr(0, 30),
         ZVI_STS_J2K_ChunkBlockParse},
    };
    for (const Case& c : cases) {
        const std::string path = folder_.file(c.name);
        ZVTestJp2BoxWriter(stream).addUUID(ZVTestJp2::kZVMDUuid, c.block).writeFile(path);
        ZVIRef<Jpeg2000ReaderManager> manager = open(path, false);
        ZVIMetadataDatabase database;
        EXPECT_EQ(manager->readChunkGeoMetadata(database), c.status) << c.name;
        ZVIRef<JPCReader> jpc = reader(*manager, 0);
        ASSERT_TRUE(jpc) << c.name;
        const ZVIGeoCoord* geo = jpc->getGeoCoord();
        ASSERT_NE(geo, nullptr);
        if (c.status != 0) {
            EXPECT_TRUE(jpc->isGeoCoordGenerated()) << c.name;
            continue;
        }
        EXPECT_DOUBLE_EQ(geo->getX(), 100.5);
        EXPECT_DOUBLE_EQ(geo->getY(), 200.25);
        EXPECT_DOUBLE_EQ(geo->getXRes(), 2.0);
        EXPECT_DOUBLE_EQ(geo->getYRes(), -3.0);
        EXPECT_DOUBLE_EQ(geo->getXRot(), 0.25);
        EXPECT_DOUBLE_EQ(geo->getYRot(), 0.5);
    }
}

// A memory input whose reads fail from `from` on, as a failing disk's would;
// its duplicates (the codestream readers' streams) read well.
class FailingReadsFrom : public ZVIOMemStream {
public:
    FailingReadsFrom(std::string bytes, uint64_t from) : bytes_(std::move(bytes)), from_(from) {
        EXPECT_EQ(initialize(reinterpret_cast<uint8_t*>(bytes_.data()), bytes_.size()), 0);
    }
    uint32_t read(void* buffer, uint32_t count) override {
        const int64_t at = tell();
        failed_ = at < 0 || static_cast<uint64_t>(at) + count > from_;
        return failed_ ? 0 : ZVIOMemStream::read(buffer, count);
    }
    [[nodiscard]] int32_t getLastError() override {
        return failed_ ? ZVI_STS_Core_ErrorReadingFile : 1;
    }
    const char* getLastErrorCause() override { return failed_ ? "Input/output error" : nullptr; }
    const char* getFileName() override { return "disk.jp2"; }

private:
    std::string bytes_;
    uint64_t from_;
    bool failed_ = false;
};

// A georeferencing or metadata box that the input fails to read fails the
// image, naming the box and the cause, rather than leaving it without
// coordinates or records as an absent or unusable box does (above).
TEST_F(Jpeg2000ReaderManagerTest, ProgramBoxThatDoesNotReadFailsTheImage) {
    const std::string stream = ZVTestTempFolder::readFile(codestream("io", 40, 30, 1));
    struct Case {
        const char* what;
        std::string id;
        std::string data;
    };
    const Case cases[] = {
        {"chunk block", ZVTestJp2::kZVMDUuid,
         ZVTestJp2::zvmdGeoBlock({2, 0.25, 0.5, 3, 100.5, 200.25})},
        {"GeoTIFF directory", ZVTestJp2::kGeoTiffUuid, std::string(64, '\0')},
        {"classical metadata", ZVTestJp2::kClassicalUuid, std::string(64, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes =
            ZVTestJp2BoxWriter(stream).addTrailing(ZVTestJp2::uuid(c.id, c.data)).bytes();
        const uint64_t payload = bytes.size() - c.data.size();
        auto source = std::make_unique<Jpeg2000ReaderSource>();
        ASSERT_EQ(source->initializeFromStream(std::make_unique<FailingReadsFrom>(bytes, payload),
                                               "disk.jp2"),
                  0);
        ZVIRef<Jpeg2000ReaderManager> manager(Jpeg2000ReaderManager::create());
        ASSERT_EQ(manager->initialize(std::move(source)), ZVI_STS_J2K_MetadataRead);
        const std::string message = zvStatusMessage(ZVI_STS_J2K_MetadataRead);
        EXPECT_NE(message.find("(\"uuid\" box at offset " + std::to_string(payload - 24) +
                               ": disk.jp2: Input/output error)"),
                  std::string::npos)
            << message;
    }
}

// Options of later readers: a non-persistent reader decodes once; a rate
// limit keeps the reader working on fewer bytes.
TEST_F(Jpeg2000ReaderManagerTest, CodestreamOptions) {
    const std::string path = folder_.file("layers.jp2");
    std::string output;
    ASSERT_EQ(zvTestRun("opj_compress -i " + zvTestQuote(pattern("l", 64, 48, 1)) + " -o " +
                            zvTestQuote(path) + " -r 40,10,1",
                        &output),
              0)
        << output;
    ZVIRef<Jpeg2000ReaderManager> manager = open(path, false);
    EXPECT_EQ(manager->setCodestreamOptions(1, false, -1.0), ZVI_STS_J2K_BadCodestreamIndex);
    ASSERT_EQ(manager->setCodestreamOptions(0, false, -1.0), 0);
    ZVIRef<JPCReader> once = reader(*manager, 0);
    EXPECT_FALSE(once->isPersistent());
    ZVISceneBuffer buffer(once->getPixelProps(), 64, 48, nullptr);
    EXPECT_EQ(once->read(ZVIScene(0, 0, 64, 48, 1.0), buffer), 0);
    EXPECT_EQ(once->read(ZVIScene(0, 0, 64, 48, 1.0), buffer), ZVI_STS_J2K_SecondDecode);

    ASSERT_EQ(manager->setCodestreamOptions(0, true, 1.0), 0);
    ZVIRef<JPCReader> limited = reader(*manager, 0);
    ZVIRef<JPCReader> whole;
    {
        JPCReader* made = nullptr;
        ASSERT_EQ(manager->createCodestreamReader(0, true, -1.0, &made), 0);
        whole.reset(made);
    }
    const std::vector<double> cut = readBand(*limited, 0);
    EXPECT_EQ(readBand(*limited, 0), cut) << "a persistent reader decodes again";
    EXPECT_NE(cut, readBand(*whole, 0)) << "one bit per pixel keeps fewer layers";
}

// The axis option is set for this thread during the GML parse only: the
// value found before (environment, process-wide option or none) holds after.
TEST_F(Jpeg2000ReaderManagerTest, AxisOptionIsRestored) {
    const std::string path = gdalJp2("axis", "-co GMLJP2=YES -co GeoJP2=NO");
    const char* name = "GDAL_IGNORE_AXIS_ORIENTATION";
    {
        ZVTestEnvironmentScope environment(name, nullptr);
        ASSERT_EQ(CPLGetConfigOption(name, nullptr), nullptr);
        EXPECT_TRUE(open(path, false)->hasGMLJP2());
        EXPECT_EQ(CPLGetConfigOption(name, nullptr), nullptr);
    }
    {
        ZVTestEnvironmentScope environment(name, "NO");
        EXPECT_TRUE(open(path, false)->hasGMLJP2());
        EXPECT_STREQ(CPLGetConfigOption(name, nullptr), "NO");
        EXPECT_STREQ(std::getenv(name), "NO");
        CPLSetConfigOption(name, "FALSE");
        EXPECT_TRUE(open(path, false)->hasGMLJP2());
        EXPECT_STREQ(CPLGetConfigOption(name, nullptr), "FALSE");
        CPLSetConfigOption(name, nullptr);
    }
}

// The reader factory opens a JPX file through the manager, which stays with
// the stage; ZV_NITF_IMAGENUM picks the codestream, as it picks a NITF
// image segment.
TEST_F(Jpeg2000ReaderManagerTest, FactoryPicksTheCodestream) {
    const std::string path = folder_.file("pick.jpx");
    ZVTestJp2BoxWriter(ZVTestTempFolder::readFile(codestream("a", 40, 30, 1)))
        .asJpx()
        .addCodestream(ZVTestTempFolder::readFile(codestream("b", 24, 20, 1)))
        .writeFile(path);
    struct Case {
        const char* value;
        ZVStatus status;
        uint32_t width;
    };
    const Case cases[] = {{nullptr, 0, 40}, {"1", 0, 40}, {"2", 0, 24}, {"3", 50954, 0}};
    for (const Case& c : cases) {
        ZVTestEnvironmentScope environment("ZV_NITF_IMAGENUM", c.value);
        ZVIRef<ZVIImageStage> stage;
        ZVIRef<ZVIImageStageManager> manager;
        EXPECT_EQ(createImageReader(ZVFileSpec(path.c_str(), ZVFileSpec::kNative), ZVI_FORMAT_JP2,
                                    ZVISideFileUse{.worldFile = false}, stage.outParam(),
                                    manager.outParam()),
                  c.status)
            << (c.value ? c.value : "unset");
        if (c.status == 0) {
            ASSERT_TRUE(stage);
            EXPECT_EQ(stage->getWidth(), c.width);
            EXPECT_NE(dynamic_cast<Jpeg2000ReaderManager*>(manager.get()), nullptr);
        }
    }
}

// Each reader of a manager has its own message sink: two readers failing on
// different threads at once keep their own decoder error texts, and a
// reader that decodes well has none.
TEST_F(Jpeg2000ReaderManagerTest, ReadersKeepTheirOwnErrorTexts) {
    const std::string good = ZVTestTempFolder::readFile(codestream("good", 40, 30, 1));
    const std::size_t sot = good.find("\xFF\x90");
    ASSERT_NE(sot, std::string::npos);
    // The first tile-part: a length past the codestream's end, and a tile
    // number the image does not have (the decoder's last message then names
    // the marker it could not read).
    std::string longPart = good;
    longPart.replace(sot + 6, 4, ZVTestJp2::be32(0x7FFFFFFF));
    std::string badTile = good;
    badTile.replace(sot + 4, 2, ZVTestJp2::be16(500));
    const std::string path = folder_.file("faults.jpx");
    ZVTestJp2BoxWriter(good).asJpx().addCodestream(longPart).addCodestream(badTile).writeFile(path);
    ZVIRef<Jpeg2000ReaderManager> manager = open(path, false);
    ASSERT_EQ(manager->getNumImages(), 3u);
    ZVIRef<JPCReader> fine = reader(*manager, 0);
    ZVIRef<JPCReader> first = reader(*manager, 1);
    ZVIRef<JPCReader> second = reader(*manager, 2);
    ASSERT_TRUE(fine && first && second);

    auto failRepeatedly = [](JPCReader* jpc, const char* text, int* mismatches) {
        for (int i = 0; i < 25; ++i) {
            ZVISceneBuffer buffer(jpc->getPixelProps(), 40, 30, nullptr);
            EXPECT_NE(jpc->read(ZVIScene(0, 0, 40, 30, 1.0), buffer), 0);
            if (jpc->getErrorSink().lastError().find(text) == std::string::npos) {
                ++*mismatches;
            }
        }
    };
    int firstMismatches = 0;
    int secondMismatches = 0;
    std::thread a(failRepeatedly, first.get(), "Tile part length", &firstMismatches);
    std::thread b(failRepeatedly, second.get(), "(0xff90)", &secondMismatches);
    a.join();
    b.join();
    EXPECT_EQ(firstMismatches, 0) << first->getErrorSink().lastError();
    EXPECT_EQ(secondMismatches, 0) << second->getErrorSink().lastError();
    EXPECT_EQ(readBand(*fine, 0).size(), 40u * 30u);
    EXPECT_EQ(fine->getErrorSink().lastError(), "");
}

// The one-stage form over a stream: the first codestream, its pixels.
TEST_F(Jpeg2000ReaderManagerTest, ImageReaderOverStream) {
    const std::string path = gdalJp2("stream", "-co GMLJP2=NO -co GeoJP2=NO", 3);
    ZVIRef<J2KImageReader> reader(J2KImageReader::create());
    std::unique_ptr<ZVIOStreamInf> stream(
        zvOpenFileStream(ZVFileSpec(path.c_str(), ZVFileSpec::kNative), "rb"));
    ASSERT_TRUE(stream);
    ASSERT_EQ(reader->initializeFromStream(std::move(stream), "stream", true, -1.0), 0);
    EXPECT_EQ(reader->getWidth(), 40u);
    EXPECT_EQ(reader->getPixelProps().getNumBands(), 3);
    for (uint16_t band = 0; band < 3; ++band) {
        std::vector<double> expected;
        ASSERT_TRUE(zvTestGdalReadBand(path, band + 1, 40, 30, &expected));
        EXPECT_EQ(readBand(*reader, band), expected) << band;
    }
}

} // namespace Zenvarlabs
