// A write cut short by a signal: the same signal asks for the abort, so the
// source's end of the read fails too. The writer's failure must come back
// whole: its own words, the output and the cause of the short write.
#include "common/ZVTestBufferReader.h"
#include "common/ZVTestFaultStream.h"
#include "core/ZVIDelegates.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "formats/bmp/BMPImageWriter.h"
#include "formats/jpeg/JpegImageWriter.h"
#include "formats/png/PNGImageWriter.h"
#include "formats/tiff/TIFFImageWriter.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

namespace Zenvarlabs {
namespace {

// A file written through a FIFO whose write is interrupted once `budget`
// bytes have gone.
class InterruptedFileStream : public ZVTestFaultStream {
public:
    InterruptedFileStream(std::string name, uint64_t budget) : name_(std::move(name)) {
        limitWrites(budget);
    }

    uint32_t write(const void* buffer, uint32_t count) override {
        const uint32_t moved = ZVTestFaultStream::write(buffer, count);
        cutShort_ = cutShort_ || moved < count;
        return moved;
    }
    const char* getLastErrorCause() override {
        return cutShort_ ? "Interrupted system call" : nullptr;
    }
    const char* getFileName() override { return name_.c_str(); }
    bool wasCutShort() const { return cutShort_; }

private:
    std::string name_;
    bool cutShort_ = false;
};

// The abort the signal asked for, seen by the source once the write has failed.
class AbortAfterCut : public ZVIInterruptDelegate {
public:
    explicit AbortAfterCut(const InterruptedFileStream& stream) : stream_(stream) {}
    ZVStatus checkInterrupt() override {
        ++polls;
        if (stream_.wasCutShort()) {
            ++pollsAfterCut;
            return ZVI_STS_Failure;
        }
        return ZVI_STS_Success;
    }

    int polls = 0;
    int pollsAfterCut = 0;

private:
    const InterruptedFileStream& stream_;
};

// Noise, so that no encoder holds the image back in its buffers.
ZVIRef<ZVTestBufferReader> noisySource(uint32_t size) {
    ZVIRef<ZVTestBufferReader> source(ZVTestBufferReader::create(
        ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8), size, size));
    std::mt19937 random(7);
    for (uint16_t band = 0; band < 3; ++band) {
        for (uint32_t row = 0; row < size; ++row) {
            for (uint32_t col = 0; col < size; ++col) {
                source->set(band, col, row, static_cast<double>(random() % 256));
            }
        }
    }
    return source;
}

TEST(WriterFailureMessage, AnInterruptedWriteKeepsItsMessageWhenTheReadEndsInTheAbort) {
    struct Case {
        const char* output;
        // Past what the writer's begin writes, short of the whole image.
        uint64_t budget;
        std::function<std::unique_ptr<ZVIGeoFileImageWriter>(ZVIImageStage*)> make;
        const char* message;
    };
    const Case cases[] = {
        {"out.png", 20000,
         [](ZVIImageStage* source) {
             auto writer = std::make_unique<PNGImageWriter>();
             EXPECT_EQ(writer->initialize(source), 0);
             return writer;
         },
         "PNG: libpng error 'Write Error' [50465] (out.png: Interrupted system call)"},
        {"out.jpg", 6000,
         [](ZVIImageStage* source) {
             auto writer = std::make_unique<JpegImageWriter>();
             EXPECT_EQ(writer->initialize(source), 0);
             return writer;
         },
         "JPEG error: Output file write error --- out of disk space? [50460] (out.jpg: "
         "Interrupted system call)"},
        {"out.tif", 20000,
         [](ZVIImageStage* source) {
             auto writer = std::make_unique<TIFFImageWriter>(false);
             EXPECT_EQ(writer->initialize(source), 0);
             return writer;
         },
         "TIFF: library error - TIFFAppendToStrip: Write error at scanline 16 [50411] (out.tif: "
         "Interrupted system call)"},
        // The begin lays out the whole file; the strips fill it in.
        {"out.bmp", 54 + 3 * 512 * 512 + 20000,
         [](ZVIImageStage* source) {
             auto writer = std::make_unique<BMPImageWriter>();
             EXPECT_EQ(writer->initialize(source), 0);
             return writer;
         },
         "Failure [1] (out.bmp: Interrupted system call)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        ZVIRef<ZVTestBufferReader> source = noisySource(512);
        ASSERT_TRUE(source);
        InterruptedFileStream stream(c.output, c.budget);
        AbortAfterCut abort(stream);
        source->setInterruptDelegate(&abort);
        std::unique_ptr<ZVIGeoFileImageWriter> writer = c.make(source.get());
        ASSERT_EQ(writer->setStripHeight(16), 0);
        ASSERT_EQ(writer->setOutputStream(&stream), 0);
        zvStatusDataClear();
        const ZVStatus status = writer->write(ZVIScene(0, 0, 512, 512, 1.0));
        EXPECT_TRUE(stream.wasCutShort());
        // The write failed inside the strip loop: the read's end saw the abort.
        EXPECT_EQ(abort.pollsAfterCut, 1);
        EXPECT_EQ(std::string(zvStatusMessage(status)), c.message);
        source->setInterruptDelegate(nullptr);
    }
}

} // namespace
} // namespace Zenvarlabs
