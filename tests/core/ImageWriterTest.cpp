// The writer's strip loop over a reader -> filter chain: strips, progress,
// failures at every step with the files left behind (none), the output and
// world file safety rules, and the null writer.
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestRawWriter.h"
#include "common/ZVTestRenameFaults.h"
#include "common/ZVTestSpecialFiles.h"
#include "common/ZVTestStageTools.h"
#include "common/ZVTestTempFolder.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVINullImageWriter.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIODynamicMemStream.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Zenvarlabs;

namespace {

bool exists(const std::string& path) {
    return zvTestSpec(path).exists();
}

// The bytes a raw writer produces for a scene of the memory reader at 1.0:
// pixel by pixel, band by band.
std::string expectedRaw(const ZVIScene& scene, uint16_t bands) {
    std::string bytes;
    for (int32_t row = 0; row < scene.getNumRows(); ++row) {
        for (int32_t col = 0; col < scene.getNumCols(); ++col) {
            for (uint16_t band = 0; band < bands; ++band) {
                bytes.push_back(static_cast<char>(ZVTestMemoryReader::patternByte(
                    band, scene.getUpperLeftCol() + col, scene.getUpperLeftRow() + row)));
            }
        }
    }
    return bytes;
}

// A reader -> pass filter chain whose last stage the writers read.
struct Chain {
    explicit Chain(uint32_t width = 100, uint32_t height = 40)
        : reader(ZVTestMemoryReader::createRGB8(width, height)),
          filter(ZVTestPassFilter::create(reader.get())) {}

    ZVIRef<ZVTestMemoryReader> reader;
    ZVIRef<ZVTestPassFilter> filter;
};

TEST(ImageWriterTest, NullWriterPullsStripsAndReportsProgress) {
    Chain chain;
    ZVINullImageWriter writer;
    ASSERT_EQ(writer.init(chain.filter.get()), 0);
    EXPECT_EQ(writer.getStripHeight(), 16);
    ZVTestProgressRecorder progress;
    writer.setProgressDelegate(&progress);
    ASSERT_EQ(writer.write(ZVIScene(0, 0, 100, 40, 1.0)), 0);

    const auto& strips = chain.reader->getCalls().strips;
    ASSERT_EQ(strips.size(), 3u);
    EXPECT_EQ(strips[0].getNumRows(), 16);
    EXPECT_EQ(strips[1].getNumRows(), 16);
    EXPECT_EQ(strips[2].getNumRows(), 8);
    EXPECT_EQ(progress.fractions, (std::vector<float>{0.0f, 0.0f, 0.4f, 0.8f, 1.0f}));
    EXPECT_FALSE(chain.reader->isReading());
    EXPECT_FALSE(chain.filter->isReading());
}

TEST(ImageWriterTest, WriterStripHeightReachesTheReader) {
    Chain chain(64, 200);
    ZVINullImageWriter writer;
    ASSERT_EQ(writer.init(chain.filter.get()), 0);
    ASSERT_EQ(writer.setStripHeight(64), 0);
    EXPECT_EQ(chain.reader->getStripHeight(), 64u);
    EXPECT_EQ(writer.setStripHeight(0), ZVI_STS_BadParameter);
    EXPECT_EQ(writer.setStripHeight(-5), ZVI_STS_BadParameter);
    EXPECT_EQ(writer.getStripHeight(), 64);
    ASSERT_EQ(writer.write(ZVIScene(0, 0, 64, 200, 1.0)), 0);
    EXPECT_EQ(chain.reader->getCalls().strips.size(), 4u);
}

// A strip no machine could hold (2^31 - 1 columns, 1,024 rows of four
// float64 bands) is refused before the strip memory grows, band-planar or
// pixel-interleaved: the refusal's 8 with the size it was asked for, no strip
// read, the source's read ended.
TEST(ImageWriterTest, StripsBeyondTheMachineAreRefused) {
    constexpr uint32_t kWidth = 0x7FFFFFFF;
    for (const bool interleaved : {false, true}) {
        SCOPED_TRACE(interleaved ? "interleaved" : "band-planar");
        ZVTestTempFolder folder;
        ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::create(
            ZVIPixel(ZVI_COLORSPACE_MULTISPECTRAL, 4, ZVI_DATATYPE_FLOAT64), kWidth, 4096));
        reader->setDeliversInterleaved(interleaved);
        ZVTestRawWriter writer;
        writer.setAcceptsInterleaved(interleaved);
        ASSERT_EQ(writer.init(reader.get()), 0);
        ASSERT_EQ(writer.setOutputFile(folder.file("out.raw").c_str()), 0);
        ASSERT_EQ(writer.setStripHeight(1024), 0);
        ASSERT_EQ(writer.write(ZVIScene(0, 0, kWidth, 4096, 1.0)), ZVI_STS_OutOfMemory);
        const std::string message = zvStatusMessage(ZVI_STS_OutOfMemory);
        EXPECT_NE(message.find("bytes one strip may take"), std::string::npos) << message;
        EXPECT_EQ(reader->getCalls().beginDecode, 1);
        EXPECT_EQ(reader->getCalls().decodeStrip, 0);
        EXPECT_FALSE(reader->isReading());
        EXPECT_TRUE(folder.names().empty());
    }
}

// An exception inside the strip loop ends the write as what it is: a status
// exception with its own code, a standard one with its text as the cause;
// only memory that ran out is the loop's 50008.
TEST(ImageWriterTest, ExceptionsInTheStripLoopKeepTheirCause) {
    struct Case {
        const char* what;
        ZVTestRawWriter::Faults faults;
        ZVStatus expected;
        const char* inMessage;
    };
    const Case cases[] = {
        {"status exception",
         {.throwAtStrip = 1, .throwsStatus = ZVI_STS_ThirdPartyError},
         ZVI_STS_ThirdPartyError,
         "3rd-party library error"},
        {"memory ran out",
         {.throwAtStrip = 1},
         ZVI_STS_Core_AllocationFailed,
         "memory allocation failed"},
    };
    for (const Case& c : cases) {
        for (const bool interleaved : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (interleaved ? ", interleaved" : ""));
            ZVTestTempFolder folder;
            Chain chain;
            chain.reader->setDeliversInterleaved(interleaved);
            ZVTestRawWriter writer;
            writer.setAcceptsInterleaved(interleaved);
            writer.setFaults(c.faults);
            ASSERT_EQ(writer.init(chain.reader.get()), 0);
            ASSERT_EQ(writer.setOutputFile(folder.file("out.raw").c_str()), 0);
            EXPECT_EQ(writer.write(ZVIScene(0, 0, 100, 40, 1.0)), c.expected);
            const std::string message = zvStatusMessage(c.expected);
            EXPECT_NE(message.find(c.inMessage), std::string::npos) << message;
            EXPECT_FALSE(chain.reader->isReading());
            EXPECT_EQ(writer.getCalls().endWrite, 1);
            EXPECT_TRUE(folder.names().empty());
        }
    }
}

// Only the library's own failures become the write's status; anything else
// thrown is the caller's to report, and nothing written is left behind.
TEST(ImageWriterTest, OtherExceptionsInTheStripLoopReachTheCaller) {
    for (const bool interleaved : {false, true}) {
        SCOPED_TRACE(interleaved ? "interleaved" : "planar");
        ZVTestTempFolder folder;
        Chain chain;
        chain.reader->setDeliversInterleaved(interleaved);
        {
            ZVTestRawWriter writer;
            writer.setAcceptsInterleaved(interleaved);
            writer.setFaults({.throwAtStrip = 1, .throwsStandard = true});
            ASSERT_EQ(writer.init(chain.reader.get()), 0);
            ASSERT_EQ(writer.setOutputFile(folder.file("out.raw").c_str()), 0);
            EXPECT_THROW((void)writer.write(ZVIScene(0, 0, 100, 40, 1.0)), std::runtime_error);
        }
        EXPECT_TRUE(folder.names().empty());
    }
}

TEST(ImageWriterTest, InitWithoutSourceFails) {
    ZVINullImageWriter writer;
    EXPECT_EQ(writer.init(nullptr), ZVI_STS_NullPointer);
    EXPECT_EQ(writer.getImage(), nullptr);
    EXPECT_EQ(writer.write(ZVIScene(0, 0, 1, 1, 1.0)), ZVI_STS_NullPointer);
}

TEST(ImageWriterTest, RawWriterWritesTheSceneAndItsWorldFile) {
    ZVTestTempFolder folder;
    Chain chain(300, 200);
    ASSERT_EQ(chain.reader->setGeoCoord(ZVIGeoCoord(1000, 5000, 2, -2, 0, 0, nullptr)), 0);
    ZVTestRawWriter writer;
    ASSERT_EQ(writer.init(chain.filter.get()), 0);
    ASSERT_EQ(writer.setOutputFile(folder.file("out.raw").c_str()), 0);
    writer.setWorldFile(true);
    const ZVIScene scene(10, 20, 50, 33, 1.0);
    ASSERT_EQ(writer.write(scene), 0);
    EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.raw")), expectedRaw(scene, 3));
    EXPECT_EQ(writer.getOutputStream(), nullptr); // closed and deleted

    ZVIGeoCoord written;
    bool found = false;
    ASSERT_EQ(written.readWorldFile(zvTestSpec(folder.file("out.raw")), true, &found), 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(written, ZVIGeoCoord(1020, 4960, 2, -2, 0, 0, nullptr));
}

TEST(ImageWriterTest, WorldFileOfAReducedSceneHasItsOriginAndResolution) {
    ZVTestTempFolder folder;
    Chain chain(1000, 600);
    chain.reader->setMagnificationRange(0.25, 1.0, false);
    const ZVIGeoCoord geo(1000, 5000, 2, -2, 0, 0, nullptr);
    ASSERT_EQ(chain.reader->setGeoCoord(geo), 0);
    ZVTestRawWriter writer;
    ASSERT_EQ(writer.init(chain.filter.get()), 0);
    ASSERT_EQ(writer.setOutputFileSpec(zvTestSpec(folder.file("half.tif"))), 0);
    writer.setWorldFile(true);
    const ZVIScene scene(100, 50, 200, 100, 0.5);
    ASSERT_EQ(writer.write(scene), 0);

    ZVIGeoCoord expected;
    geo.getSceneGeoCoord(&expected, scene);
    EXPECT_DOUBLE_EQ(expected.getXRes(), 4.0);
    ZVIGeoCoord written;
    bool found = false;
    ASSERT_EQ(written.readWorldFile(zvTestSpec(folder.file("half.tfw")), false, &found), 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(written, expected);
}

// Strips go pixel-interleaved from reader to writer only when the reader
// offers it, the writer takes it and no filter stands between them; either
// way the file, the strips and the progress of both ends are the same.
TEST(ImageWriterTest, StripsTravelInterleavedOnlyWhereBothEndsMeet) {
    struct Case {
        const char* what;
        bool readerOffers;
        bool writerTakes;
        bool throughFilter;
        bool interleaved;
    };
    const Case cases[] = {
        {"reader to writer", true, true, false, true},
        {"writer refuses", true, false, false, false},
        {"reader does not offer", false, true, false, false},
        {"filter between", true, true, true, false},
    };
    const ZVIScene scene(10, 5, 50, 33, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestTempFolder folder;
        Chain chain;
        chain.reader->setDeliversInterleaved(c.readerOffers);
        ZVTestRawWriter writer;
        writer.setAcceptsInterleaved(c.writerTakes);
        ZVIImageStage* last =
            c.throughFilter ? static_cast<ZVIImageStage*>(chain.filter.get()) : chain.reader.get();
        ZVTestProgressRecorder readerProgress;
        ZVTestProgressRecorder writerProgress;
        chain.reader->setProgressDelegate(&readerProgress);
        writer.setProgressDelegate(&writerProgress);
        ASSERT_EQ(writer.init(last), 0);
        ASSERT_EQ(writer.setStripHeight(16), 0);
        ASSERT_EQ(writer.setOutputFile(folder.file("out.raw").c_str()), 0);
        ASSERT_EQ(writer.write(scene), 0);

        EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.raw")), expectedRaw(scene, 3));
        EXPECT_EQ(writer.getCalls().stripRows, (std::vector<uint32_t>{16, 16, 1}));
        const int interleavedStrips = c.interleaved ? 3 : 0;
        EXPECT_EQ(writer.getCalls().writeInterleavedStrip, interleavedStrips);
        EXPECT_EQ(chain.reader->getCalls().decodeStripInterleaved, interleavedStrips);
        EXPECT_EQ(writerProgress.fractions,
                  (std::vector<float>{0.0f, 0.0f, 16.0f / 33, 32.0f / 33, 1.0f}));
        // A filter reports through the reader's delegate too.
        std::vector<float> stages = {0.0f, 0.0f, 16.0f / 33, 32.0f / 33, 1.0f};
        if (c.throughFilter) {
            stages = {0.0f,       0.0f,       0.0f,       0.0f, 16.0f / 33,
                      16.0f / 33, 32.0f / 33, 32.0f / 33, 1.0f, 1.0f};
        }
        EXPECT_EQ(readerProgress.fractions, stages);
        EXPECT_FALSE(chain.reader->isReading());
    }
}

// Failures while strips travel pixel-interleaved end like those of the
// band-planar loop: the status comes back, the read is ended, endWrite runs
// once with the clean-up, and no file is left.
TEST(ImageWriterTest, InterleavedStripFailuresLeaveNoFileAndEndTheRead) {
    using Arrange = std::function<void(ZVTestMemoryReader&, ZVTestRawWriter&)>;
    ZVTestInterruptAfter interrupt(3, 76);
    const std::pair<ZVStatus, Arrange> failures[] = {
        {72, [](ZVTestMemoryReader& reader,
                ZVTestRawWriter&) { reader.setFaults({.failAtStrip = 1, .atStrip = 72}); }},
        {74, [](ZVTestMemoryReader&,
                ZVTestRawWriter& writer) { writer.setFaults({.failAtStrip = 2, .atStrip = 74}); }},
        {76, [&](ZVTestMemoryReader& reader,
                 ZVTestRawWriter&) { reader.setInterruptDelegate(&interrupt); }},
        {50008, [](ZVTestMemoryReader&,
                   ZVTestRawWriter& writer) { writer.setFaults({.throwAtStrip = 1}); }},
    };
    for (const auto& [expected, arrange] : failures) {
        SCOPED_TRACE(expected);
        ZVTestTempFolder folder;
        const std::string output = folder.file("out.raw");
        interrupt.polls = 0;
        Chain chain;
        chain.reader->setDeliversInterleaved(true);
        ZVTestRawWriter writer;
        writer.setAcceptsInterleaved(true);
        arrange(*chain.reader, writer);
        ASSERT_EQ(writer.init(chain.reader.get()), 0);
        ASSERT_EQ(writer.setOutputFile(output.c_str()), 0);

        EXPECT_EQ(writer.write(ZVIScene(0, 0, 100, 40, 1.0)), expected);
        EXPECT_GT(chain.reader->getCalls().decodeStripInterleaved, 0);
        EXPECT_EQ(chain.reader->getCalls().decodeStripInterleaved,
                  chain.reader->getCalls().decodeStrip);
        EXPECT_TRUE(folder.names().empty());
        EXPECT_FALSE(chain.reader->isDecoding());
        EXPECT_FALSE(chain.reader->isReading());
        EXPECT_EQ(writer.getCalls().endWrite, 1);
        EXPECT_GE(writer.getCalls().cleanupAfterFailure, 1);
    }
}

// Every failure point of the chain: the status comes back, both reads are
// ended, no new file is left on disk, and an output and world file that were
// there before are left byte for byte as they were.
TEST(ImageWriterTest, EveryFailureLeavesNoFilesAndEndsEveryRead) {
    enum class Where {
        BeginDecode,
        ReaderStrip,
        EndDecode,
        WriterStrip,
        EndWrite,
        Interrupt,
        Progress,
        StripException,
    };
    struct Case {
        const char* what;
        Where where;
        ZVStatus expected;
    };
    const Case cases[] = {
        {"reader beginDecode", Where::BeginDecode, 71},
        {"reader strip 1", Where::ReaderStrip, 72},
        {"reader endDecode", Where::EndDecode, 73},
        {"writer strip 2", Where::WriterStrip, 74},
        {"writer end", Where::EndWrite, 75},
        {"interrupt after 4 polls", Where::Interrupt, 76},
        {"progress from 0.5", Where::Progress, 77},
        {"exception in the strip loop", Where::StripException, 50008},
    };
    const int readersBefore = ZVTestMemoryReader::liveCount();
    const int filtersBefore = ZVTestPassFilter::liveCount();
    for (const Case& c : cases) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(existing ? "over existing files" : "no files before");
            ZVTestTempFolder folder;
            const std::string output = folder.file("out.tif");
            if (existing) {
                ZVTestTempFolder::writeFile(output, "precious image");
                ZVTestTempFolder::writeFile(folder.file("out.tfw"), "precious world file");
            }
            const std::set<std::string> before = folder.names();
            ZVTestInterruptAfter interrupt(4, 76);
            ZVTestProgressRecorder progress(0.5f, 77);
            {
                Chain chain;
                ZVTestMemoryReader::Faults readerFaults;
                ZVTestRawWriter::Faults writerFaults;
                ZVTestRawWriter writer;
                switch (c.where) {
                case Where::BeginDecode:
                    readerFaults.atBeginDecode = c.expected;
                    break;
                case Where::ReaderStrip:
                    readerFaults.failAtStrip = 1;
                    readerFaults.atStrip = c.expected;
                    break;
                case Where::EndDecode:
                    readerFaults.atEndDecode = c.expected;
                    break;
                case Where::WriterStrip:
                    writerFaults.failAtStrip = 2;
                    writerFaults.atStrip = c.expected;
                    break;
                case Where::EndWrite:
                    writerFaults.atEndWrite = c.expected;
                    break;
                case Where::Interrupt:
                    chain.filter->setInterruptDelegate(&interrupt);
                    break;
                case Where::Progress:
                    writer.setProgressDelegate(&progress);
                    break;
                case Where::StripException:
                    writerFaults.throwAtStrip = 1;
                    break;
                }
                chain.reader->setFaults(readerFaults);
                writer.setFaults(writerFaults);
                ASSERT_EQ(writer.init(chain.filter.get()), 0);
                ASSERT_EQ(writer.setOutputFile(output.c_str()), 0);
                writer.setWorldFile(true);

                EXPECT_EQ(writer.write(ZVIScene(0, 0, 100, 40, 1.0)), c.expected) << c.what;
                if (existing) {
                    EXPECT_EQ(ZVTestTempFolder::readFile(output), "precious image") << c.what;
                    EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.tfw")),
                              "precious world file")
                        << c.what;
                } else {
                    EXPECT_FALSE(exists(output)) << c.what;
                    EXPECT_FALSE(exists(folder.file("out.tfw"))) << c.what;
                }
                EXPECT_EQ(folder.names(), before) << c.what;
                EXPECT_FALSE(chain.reader->isDecoding()) << c.what;
                EXPECT_FALSE(chain.reader->isReading()) << c.what;
                EXPECT_FALSE(chain.filter->isReading()) << c.what;
                EXPECT_EQ(writer.getCalls().endWrite, 1) << c.what;
                EXPECT_GE(writer.getCalls().cleanupAfterFailure, 1) << c.what;
            }
            // The writer released the chain.
            EXPECT_EQ(ZVTestMemoryReader::liveCount(), readersBefore) << c.what;
            EXPECT_EQ(ZVTestPassFilter::liveCount(), filtersBefore) << c.what;
        }
    }
}

// A successful write replaces an existing output and world file by rename:
// the new contents, the old file's permissions, and no temporary file left.
TEST(ImageWriterTest, SuccessReplacesExistingFilesWithoutLeftovers) {
    ZVTestTempFolder folder;
    const std::string output = folder.file("out.tif");
    ZVTestTempFolder::writeFile(output, "old image");
    ZVTestTempFolder::writeFile(folder.file("out.tfw"), "old world file");
    ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
    Chain chain;
    ASSERT_EQ(chain.reader->setGeoCoord(ZVIGeoCoord(1000, 5000, 2, -2, 0, 0, nullptr)), 0);
    ZVTestRawWriter writer;
    ASSERT_EQ(writer.init(chain.filter.get()), 0);
    ASSERT_EQ(writer.setOutputFile(output.c_str()), 0);
    writer.setWorldFile(true);
    const ZVIScene scene(0, 0, 100, 40, 1.0);
    ASSERT_EQ(writer.write(scene), 0);
    EXPECT_EQ(ZVTestTempFolder::readFile(output), expectedRaw(scene, 3));
    EXPECT_NE(ZVTestTempFolder::readFile(folder.file("out.tfw")), "old world file");
    EXPECT_EQ(folder.names(), (std::set<std::string>{"out.tfw", "out.tif"}));
    struct stat info {};
    ASSERT_EQ(::stat(output.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// An output that cannot be opened is named in the message with the reason.
TEST(ImageWriterTest, OutputOpenFailureNamesTheFileAndTheReason) {
    ZVTestTempFolder folder;
    struct Case {
        std::string output;
        std::string reason;
    };
    ASSERT_EQ(::mkdir(folder.file("folder.tif").c_str(), 0755), 0);
    const Case cases[] = {
        {folder.file("missing/out.tif"), "No such file or directory"},
        {folder.file("folder.tif"), "Is a directory"},
    };
    for (const Case& c : cases) {
        Chain chain;
        ZVTestRawWriter writer;
        ASSERT_EQ(writer.init(chain.filter.get()), 0);
        ASSERT_EQ(writer.setOutputFile(c.output.c_str()), 0);
        EXPECT_EQ(writer.write(ZVIScene(0, 0, 10, 10, 1.0)), 50032);
        EXPECT_EQ(std::string(zvStatusMessage(50032)),
                  "error opening output file " + c.output + ": " + c.reason + " [50032]");
    }
    EXPECT_EQ(folder.names(), (std::set<std::string>{"folder.tif"}));
}

// An output of known size that the file system cannot hold is refused
// before anything is created, naming the file and both byte counts.
TEST(ImageWriterTest, OutputLargerThanTheFreeSpaceIsRefused) {
    class KnownSizeWriter : public ZVTestRawWriter {
    public:
        uint64_t size = 0;

    protected:
        uint64_t getKnownOutputSize(const ZVIScene&) const override { return size; }
    };
    ZVTestTempFolder folder;
    const std::string output = folder.file("huge.raw");
    Chain chain;
    KnownSizeWriter writer;
    writer.size = uint64_t{1} << 62;
    ASSERT_EQ(writer.init(chain.filter.get()), 0);
    ASSERT_EQ(writer.setOutputFile(output.c_str()), 0);
    EXPECT_EQ(writer.write(ZVIScene(0, 0, 10, 10, 1.0)), 50033);
    const std::string message = zvStatusMessage(50033);
    EXPECT_EQ(message.rfind("not enough free space for output file " + output + ": " +
                                std::to_string(uint64_t{1} << 62) + " bytes needed, ",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find(" available [50033]"), std::string::npos) << message;
    EXPECT_EQ(chain.reader->getCalls().beginDecode, 0);
    EXPECT_TRUE(folder.names().empty());

    // A size that fits is written.
    writer.size = 10 * 10 * 3;
    EXPECT_EQ(writer.write(ZVIScene(0, 0, 10, 10, 1.0)), 0);
    EXPECT_TRUE(exists(output));
}

TEST(ImageWriterTest, RefusedSceneNeverTouchesAnExistingOutput) {
    ZVTestTempFolder folder;
    const std::string output = folder.file("keep.raw");
    ZVTestTempFolder::writeFile(output, "precious");
    Chain chain;
    ZVTestRawWriter writer;
    ASSERT_EQ(writer.init(chain.filter.get()), 0);
    ASSERT_EQ(writer.setOutputFile(output.c_str()), 0);
    EXPECT_EQ(writer.write(ZVIScene(0, 0, 101, 40, 1.0)), 50014);
    EXPECT_EQ(writer.getCalls().beginWrite, 0);
    EXPECT_EQ(ZVTestTempFolder::readFile(output), "precious");
}

TEST(ImageWriterTest, BeginWriteFailureSkipsEndAndCleanUp) {
    Chain chain;
    ZVTestRawWriter writer;
    ASSERT_EQ(writer.init(chain.filter.get()), 0);
    EXPECT_EQ(writer.write(ZVIScene(0, 0, 10, 10, 1.0)), 50011);
    EXPECT_EQ(writer.getCalls().endWrite, 0);
    EXPECT_EQ(writer.getCalls().cleanupAfterFailure, 0);
    EXPECT_EQ(chain.reader->getCalls().beginDecode, 0);
}

TEST(ImageWriterTest, StreamTargetsAreTheCallersOwn) {
    ZVTestTempFolder folder;
    Chain chain;
    ZVTestRawWriter byName(false);
    ASSERT_EQ(byName.init(chain.filter.get()), 0);
    ASSERT_EQ(byName.setOutputFile(folder.file("a.raw").c_str()), 0);
    ZVIODynamicMemStream* memory = zvCreateDynamicMemStream();
    ASSERT_NE(memory, nullptr);
    std::unique_ptr<ZVIOStreamInf> stream(memory);
    EXPECT_EQ(byName.setOutputStream(stream.get()), 50002);
    ASSERT_NE(byName.getOutputFileSpec(), nullptr);
    EXPECT_STREQ(byName.getOutputFileSpec()->getPath(), folder.file("a.raw").c_str());

    // A failing write through a caller's stream leaves the stream open.
    ZVTestRawWriter writer;
    ASSERT_EQ(writer.init(chain.filter.get()), 0);
    ASSERT_EQ(writer.setOutputStream(stream.get()), 0);
    EXPECT_EQ(writer.getOutputFileSpec(), nullptr);
    ZVTestRawWriter::Faults faults;
    faults.failAtStrip = 1;
    faults.atStrip = 81;
    writer.setFaults(faults);
    EXPECT_EQ(writer.write(ZVIScene(0, 0, 100, 40, 1.0)), 81);
    EXPECT_TRUE(stream->isOpen());
    EXPECT_EQ(zvStreamGetSize(stream.get()), 100 * 16 * 3);

    // And a good one writes the scene into it.
    ZVTestRawWriter good;
    ASSERT_EQ(good.init(chain.filter.get()), 0);
    ASSERT_EQ(stream->seek(0, ZVIO_SEEK_START), 0);
    ASSERT_EQ(good.setOutputStream(stream.get()), 0);
    ASSERT_EQ(good.write(ZVIScene(0, 0, 100, 40, 1.0)), 0);
    EXPECT_TRUE(stream->isOpen());
}

// The chain's input may not be overwritten by the output or its world file.
TEST(ImageWriterTest, OutputsNamedLikeTheInputAreRefused) {
    ZVTestTempFolder folder;
    const std::string input = folder.file("in.tfw");
    ZVTestTempFolder::writeFile(input, "input bytes");
    Chain chain;
    chain.reader->setInputName(input);
    {
        ZVTestRawWriter writer;
        ASSERT_EQ(writer.init(chain.filter.get()), 0);
        ASSERT_EQ(writer.setOutputFile(input.c_str()), 0);
        EXPECT_EQ(writer.write(ZVIScene(0, 0, 10, 10, 1.0)), 50032);
    }
    {
        // Same file through another path.
        ZVTestRawWriter writer;
        ASSERT_EQ(writer.init(chain.filter.get()), 0);
        ASSERT_EQ(writer.setOutputFile((folder.path() + "/./in.tfw").c_str()), 0);
        EXPECT_EQ(writer.write(ZVIScene(0, 0, 10, 10, 1.0)), 50032);
    }
    {
        // in.tif's world file would be in.tfw, the input.
        ZVTestRawWriter writer;
        ASSERT_EQ(writer.init(chain.filter.get()), 0);
        ASSERT_EQ(writer.setOutputFile(folder.file("in.tif").c_str()), 0);
        writer.setWorldFile(true);
        EXPECT_EQ(writer.write(ZVIScene(0, 0, 10, 10, 1.0)), 50010);
        EXPECT_FALSE(exists(folder.file("in.tif")));
    }
    EXPECT_EQ(ZVTestTempFolder::readFile(input), "input bytes");
    EXPECT_EQ(chain.reader->getCalls().beginDecode, 1);
}

// A side file that cannot be put in place (its name is taken by a folder)
// fails the write after the output was finished: the output that was there
// stays as it was, and the message names the side file and the cause.
TEST(ImageWriterTest, ASideFileThatCannotBePutInPlaceLeavesTheOutputAsItWas) {
    ZVTestTempFolder folder;
    const std::string output = folder.file("out.tif");
    ZVTestTempFolder::writeFile(output, "old image");
    ASSERT_EQ(::mkdir(folder.file("out.tfw").c_str(), 0755), 0);
    const std::set<std::string> before = folder.names();
    Chain chain;
    ASSERT_EQ(chain.reader->setGeoCoord(ZVIGeoCoord(1000, 5000, 2, -2, 0, 0, nullptr)), 0);
    ZVTestRawWriter writer;
    ASSERT_EQ(writer.init(chain.filter.get()), 0);
    ASSERT_EQ(writer.setOutputFile(output.c_str()), 0);
    writer.setWorldFile(true);
    EXPECT_EQ(writer.write(ZVIScene(0, 0, 100, 40, 1.0)), 50005);
    EXPECT_EQ(std::string(zvStatusMessage(50005)),
              "error writing file [50005] (" + folder.file("out.tfw") + ": Is a directory)");
    EXPECT_EQ(ZVTestTempFolder::readFile(output), "old image");
    EXPECT_EQ(folder.names(), before);
}

// An output that replaces an image takes the side files of the old image
// along (its world file under every name a reader tries, its .aux.xml),
// except those this write puts in place, one that is the input and those of
// an image the caller keeps (the run's input, whose world file out.tiff's
// is). A new output removes nothing; neither do other files nor a folder.
TEST(ImageWriterTest, ReplacingAnImageRemovesTheOldImagesSideFiles) {
    const std::set<std::string> sideFiles = {"out.tfw", "out.TFW", "out.tif.aux.xml",
                                             "out.tif.AUX.XML"};
    struct Case {
        const char* what;
        bool imageThere;
        bool worldFile;
        const char* input; // the reader's input name; empty: none of the folder
        const char* kept;  // keepSideFilesOf; empty: none
        std::set<std::string> after;
    };
    const Case cases[] = {
        {"replaced, no world file", true, false, "", "", {"out.tif"}},
        {"replaced with a world file", true, true, "", "", {"out.tfw", "out.tif"}},
        {"replaced, the .aux.xml is the input",
         true,
         false,
         "out.tif.aux.xml",
         "",
         {"out.tif", "out.tif.aux.xml"}},
        {"replaced, the world file is a kept image's",
         true,
         false,
         "",
         "out.tiff",
         {"out.tfw", "out.TFW", "out.tif"}},
        {"a new output",
         false,
         false,
         "",
         "",
         {"out.tfw", "out.TFW", "out.tif", "out.tif.aux.xml", "out.tif.AUX.XML"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestTempFolder folder;
        if (c.imageThere) {
            ZVTestTempFolder::writeFile(folder.file("out.tif"), "old image");
        }
        for (const std::string& name : sideFiles) {
            ZVTestTempFolder::writeFile(folder.file(name), "old " + name);
        }
        // Neither of these describes out.tif.
        ZVTestTempFolder::writeFile(folder.file("other.tfw"), "another image's");
        ASSERT_EQ(::mkdir(folder.file("out.tif.aux.xml.d").c_str(), 0755), 0);
        Chain chain;
        ASSERT_EQ(chain.reader->setGeoCoord(ZVIGeoCoord(1000, 5000, 2, -2, 0, 0, nullptr)), 0);
        if (*c.input != '\0') {
            chain.reader->setInputName(folder.file(c.input));
        }
        ZVTestRawWriter writer;
        ASSERT_EQ(writer.init(chain.filter.get()), 0);
        ASSERT_EQ(writer.setOutputFile(folder.file("out.tif").c_str()), 0);
        writer.setWorldFile(c.worldFile);
        if (*c.kept != '\0') {
            ASSERT_EQ(writer.keepSideFilesOf(zvTestSpec(folder.file(c.kept))), 0);
        }
        const ZVIScene scene(0, 0, 100, 40, 1.0);
        ASSERT_EQ(writer.write(scene), 0);
        std::set<std::string> expected = c.after;
        expected.insert({"other.tfw", "out.tif.aux.xml.d"});
        EXPECT_EQ(folder.names(), expected);
        EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.tif")), expectedRaw(scene, 3));
        if (c.worldFile) {
            EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.tfw")).substr(0, 18),
                      "2.000000000000000\n");
        }
    }
}

// The removal of the old image's side files is part of putting the output in
// place: when a step of it fails, the image and every side file are as they
// were, and the message names the side file that could not go.
TEST(ImageWriterTest, AFailedRemovalOfOldSideFilesLeavesEverythingAsItWas) {
    ZVTestTempFolder folder;
    const std::string output = folder.file("out.tif");
    ZVTestTempFolder::writeFile(output, "old image");
    ZVTestTempFolder::writeFile(folder.file("out.tfw"), "old world file");
    ZVTestTempFolder::writeFile(folder.file("out.tif.aux.xml"), "old aux");
    const std::set<std::string> before = folder.names();
    Chain chain;
    ZVTestRawWriter writer;
    ASSERT_EQ(writer.init(chain.filter.get()), 0);
    ASSERT_EQ(writer.setOutputFile(output.c_str()), 0);
    ZVTestRenameFaults faults(ZVTestRenameFaults::renamesOf(folder.file("out.tif.aux.xml")),
                              EACCES);
    EXPECT_EQ(writer.write(ZVIScene(0, 0, 100, 40, 1.0)), 50005);
    EXPECT_EQ(faults.getFailures(), 1);
    EXPECT_EQ(std::string(zvStatusMessage(50005)), "error writing file [50005] (" +
                                                       folder.file("out.tif.aux.xml") +
                                                       ": Permission denied)");
    EXPECT_EQ(folder.names(), before);
    EXPECT_EQ(ZVTestTempFolder::readFile(output), "old image");
    EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.tfw")), "old world file");
    EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("out.tif.aux.xml")), "old aux");
}

// Outputs reached through symbolic links: the links stay, the files they
// lead to get the new contents.
TEST(ImageWriterTest, LinkedOutputsKeepTheirLinks) {
    ZVTestTempFolder folder;
    ASSERT_EQ(::mkdir(folder.file("real").c_str(), 0755), 0);
    ZVTestTempFolder::writeFile(folder.file("real/image.raw"), "old image");
    ASSERT_EQ(::symlink("real/image.raw", folder.file("out.tif").c_str()), 0);
    ASSERT_EQ(::symlink("real/world.txt", folder.file("out.tfw").c_str()), 0);
    Chain chain;
    ASSERT_EQ(chain.reader->setGeoCoord(ZVIGeoCoord(1000, 5000, 2, -2, 0, 0, nullptr)), 0);
    ZVTestRawWriter writer;
    ASSERT_EQ(writer.init(chain.filter.get()), 0);
    ASSERT_EQ(writer.setOutputFile(folder.file("out.tif").c_str()), 0);
    writer.setWorldFile(true);
    const ZVIScene scene(0, 0, 100, 40, 1.0);
    ASSERT_EQ(writer.write(scene), 0);
    for (const char* link : {"out.tif", "out.tfw"}) {
        EXPECT_EQ(zvTestFileType(folder.file(link)), S_IFLNK) << link;
    }
    EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("real/image.raw")), expectedRaw(scene, 3));
    EXPECT_EQ(ZVTestTempFolder::readFile(folder.file("real/world.txt")).substr(0, 18),
              "2.000000000000000\n");
    EXPECT_EQ(folder.names(), (std::set<std::string>{"out.tfw", "out.tif", "real"}));
}

// A FIFO output is written in place by a writer that need not seek and
// refused by one that must; a socket is refused. Either way the special
// file stays what it was and nothing else is made.
TEST(ImageWriterTest, SpecialOutputsAreWrittenInPlaceOrRefused) {
    class StreamingWriter : public ZVTestRawWriter {
    protected:
        bool needsSeekableOutput() const override { return false; }
    };
    struct Case {
        const char* what;
        const char* name;
        bool streaming;
        const char* reason; // null: written
    };
    const Case cases[] = {
        {"FIFO, streaming writer", "pipe", true, nullptr},
        {"FIFO, seeking writer", "pipe", false,
         "this format must seek in its output, which a FIFO cannot do"},
        {"socket", "socket", true, "it is a socket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestTempFolder folder;
        ASSERT_EQ(::mkfifo(folder.file("pipe").c_str(), 0600), 0);
        ASSERT_TRUE(zvTestMakeSocket(folder.file("socket")));
        const std::set<std::string> before = folder.names();
        const std::string output = folder.file(c.name);
        std::future<std::string> received;
        if (c.reason == nullptr) {
            received = std::async(std::launch::async,
                                  [output] { return ZVTestTempFolder::readFile(output); });
        }
        Chain chain;
        StreamingWriter streaming;
        ZVTestRawWriter seeking;
        ZVTestRawWriter& writer = c.streaming ? streaming : seeking;
        ASSERT_EQ(writer.init(chain.filter.get()), 0);
        ASSERT_EQ(writer.setOutputFile(output.c_str()), 0);
        const ZVIScene scene(0, 0, 100, 40, 1.0);
        if (c.reason == nullptr) {
            EXPECT_EQ(writer.write(scene), 0);
            EXPECT_EQ(received.get(), expectedRaw(scene, 3));
        } else {
            EXPECT_EQ(writer.write(scene), 50032);
            EXPECT_EQ(std::string(zvStatusMessage(50032)),
                      "error opening output file " + output + ": " + c.reason + " [50032]");
        }
        EXPECT_EQ(folder.names(), before);
        EXPECT_EQ(zvTestFileType(folder.file("pipe")), S_IFIFO);
        EXPECT_EQ(zvTestFileType(folder.file("socket")), S_IFSOCK);
    }
}

// Nothing can stand beside a character device or a descriptor's name
// (/dev/stdout, /proc/self/fd/N): a write with a side file there is refused
// before anything is sent, and nothing appears anywhere, while a write
// without one goes there as before. A FIFO in a folder takes its side files
// beside it, as any output does.
TEST(ImageWriterTest, SideFilesBesideDevicesAreRefusedBeforeTheWrite) {
    class StreamingWriter : public ZVTestRawWriter {
    protected:
        bool needsSeekableOutput() const override { return false; }
    };
    ZVTestTempFolder folder;
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
    ASSERT_EQ(::symlink("/dev/null", folder.file("null").c_str()), 0);
    ASSERT_EQ(::symlink("/proc/self/fd", folder.file("fds").c_str()), 0);
    ASSERT_EQ(::mkfifo(folder.file("pipe.raw").c_str(), 0600), 0);
    const std::string descriptor = std::to_string(pipeEnds[1]);
    struct Case {
        std::string output;
        bool worldFile;
        const char* refusal;  // null: written
        const char* sideFile; // made beside the output
    };
    const Case cases[] = {
        {"/proc/self/fd/" + descriptor, true, "a descriptor's name", nullptr},
        {"/dev/fd/" + descriptor, true, "a descriptor's name", nullptr},
        {folder.file("fds/") + descriptor, true, "a descriptor's name", nullptr},
        {folder.file("null"), true, "a character device", nullptr},
        {"/proc/self/fd/" + descriptor, false, nullptr, nullptr},
        {folder.file("null"), false, nullptr, nullptr},
        {folder.file("pipe.raw"), true, nullptr, "pipe.rww"},
    };
    const std::set<std::string> before = folder.names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + (c.worldFile ? " with a world file" : ""));
        const bool fifo = zvTestFileType(c.output) == S_IFIFO;
        std::future<std::string> received;
        if (fifo) {
            received = std::async(std::launch::async,
                                  [&c] { return ZVTestTempFolder::readFile(c.output); });
        }
        Chain chain;
        ASSERT_EQ(chain.reader->setGeoCoord(ZVIGeoCoord(1000, 5000, 2, -2, 0, 0, nullptr)), 0);
        StreamingWriter writer;
        ASSERT_EQ(writer.init(chain.filter.get()), 0);
        ASSERT_EQ(writer.setOutputFile(c.output.c_str()), 0);
        writer.setWorldFile(c.worldFile);
        const ZVIScene scene(0, 0, 100, 40, 1.0);
        std::string sent;
        if (c.refusal != nullptr) {
            EXPECT_EQ(writer.write(scene), 50032);
            EXPECT_EQ(std::string(zvStatusMessage(50032)),
                      "error opening output file " + c.output + ": it is " + c.refusal +
                          ", beside which no side file can be written [50032]");
            EXPECT_EQ(writer.getCalls().beginWrite, 1);
            EXPECT_EQ(writer.getCalls().writeStrip, 0);
        } else {
            EXPECT_EQ(writer.write(scene), 0);
            sent = expectedRaw(scene, 3);
        }
        if (fifo) {
            EXPECT_EQ(received.get(), sent);
        } else if (c.output.find("/fd/") != std::string::npos) {
            std::string piped(sent.size() + 1, '\0');
            const ssize_t got = ::read(pipeEnds[0], piped.data(), piped.size());
            piped.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            EXPECT_EQ(piped, sent);
        }
        std::set<std::string> expected = before;
        if (c.sideFile != nullptr) {
            expected.insert(c.sideFile);
        }
        EXPECT_EQ(folder.names(), expected);
        if (c.sideFile != nullptr) {
            ::unlink(folder.file(c.sideFile).c_str());
        }
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// Temporaries of the output left by writers that are gone (their lock is
// free) are removed by the next write of that output; one a live writer
// holds stays, and so do names of another pattern.
TEST(ImageWriterTest, TemporariesOfDeadWritersAreRemoved) {
    ZVTestTempFolder folder;
    const std::string output = folder.file("out.tif");
    ZVTestTempFolder::writeFile(folder.file(".out.tif.3039.7.tmp"), "left by a killed run");
    ZVTestTempFolder::writeFile(folder.file(".out.tif.303a.8.tmp"), "being written");
    ZVTestTempFolder::writeFile(folder.file(".out.tif.mine.tmp"), "someone else's");
    ZVTestTempFolder::writeFile(folder.file(".other.tif.3039.7.tmp"), "another output's");
    const int live = ::open(folder.file(".out.tif.303a.8.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    Chain chain;
    ZVTestRawWriter writer;
    ASSERT_EQ(writer.init(chain.filter.get()), 0);
    ASSERT_EQ(writer.setOutputFile(output.c_str()), 0);
    EXPECT_EQ(writer.write(ZVIScene(0, 0, 10, 10, 1.0)), 0);
    ::close(live);
    EXPECT_EQ(folder.names(), (std::set<std::string>{".other.tif.3039.7.tmp", ".out.tif.303a.8.tmp",
                                                     ".out.tif.mine.tmp", "out.tif"}));
}

// With a background pixel the strip memory is not cleared between strips, so
// a stage that leaves samples unwritten shows what the memory held: fresh
// memory must then be zeros, never left-overs.
class SparseFilter : public ZVIImageFilter {
public:
    static SparseFilter* create(ZVIImageStage* previous) {
        auto* filter = new SparseFilter();
        EXPECT_EQ(filter->init(previous), 0);
        return filter;
    }

protected:
    // Writes only the first row of every strip.
    ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override {
        ZVISceneBuffer firstRow(buffer, 0, 0, buffer.getNumCols(), 1);
        const ZVIScene rowScene(stripScene.getUpperLeftX(), stripScene.getUpperLeftY(),
                                stripScene.getWidth(), 1, stripScene.getMagnification());
        return getPreviousStage()->readStrip(firstRow, rowScene);
    }
};

class RecordingNullWriter : public ZVINullImageWriter {
public:
    ZVStatus writeStrip(ZVISceneBuffer& buffer, const ZVIScene&) override {
        for (uint32_t row = 1; row < buffer.getNumRows(); ++row) {
            for (uint32_t col = 0; col < buffer.getNumCols(); ++col) {
                nonZero += *static_cast<uint8_t*>(buffer.getSampleAddress(col, row, 0)) != 0;
            }
        }
        return 0;
    }
    int nonZero = 0;
};

TEST(ImageWriterTest, StripMemoryNeverHandsOutUnclearedSamples) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::createRGB8(50, 40));
    ZVIPixel background(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    ASSERT_EQ(reader->setBackgroundPixel(&background), 0);
    ZVIRef<SparseFilter> filter(SparseFilter::create(reader.get()));
    RecordingNullWriter writer;
    ASSERT_EQ(writer.init(filter.get()), 0);
    ASSERT_EQ(writer.write(ZVIScene(0, 0, 50, 40, 1.0)), 0);
    EXPECT_EQ(writer.nonZero, 0);
}

} // namespace
