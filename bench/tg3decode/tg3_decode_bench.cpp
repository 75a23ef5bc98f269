// Decodes a scene of a TG3/TG4 file strip by strip into a raw file, band
// after band (the layout opj_decompress writes for .raw), and prints the
// scene's size and the process's peak resident memory.
//
//     tg3_decode_bench FILE.tg4 OUT.raw THREADS [LEVEL [X Y WIDTH HEIGHT]]
//
// THREADS 0 takes the machine's default; LEVEL 3 is magnification 1/8; the
// rectangle is in the coordinates of the level.
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVIOFileStream.h"
#include "support/ZVStatus.h"
#include "tessara/container/TG3FileSimpleContainer.h"
#include "tessara/container/TG3ImageSource.h"
#include "tessara/planestore/TG3PlaneSource.h"
#include "tessara/planestore/TG3PlaneStore.h"
#include "tessara/tg3decoder/TG3DecoderTool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Zenvarlabs;

namespace {

// The high-water mark of this program's own memory. Unlike the rusage
// maximum it starts afresh at exec, so the memory of the process that
// started the program does not count.
long peakResidentKB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kb = std::strtol(line + 6, nullptr, 10);
        }
    }
    std::fclose(status);
    return kb;
}

int fail(const char* what, int32_t status) {
    std::fprintf(stderr, "%s: %s\n", what, zvStatusMessage(status));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5 && argc != 9) {
        std::fprintf(stderr, "usage: %s FILE OUT.raw THREADS [LEVEL [X Y WIDTH HEIGHT]]\n",
                     argv[0]);
        return 2;
    }
    const int32_t threads = std::atoi(argv[3]);
    const int level = argc >= 5 ? std::atoi(argv[4]) : 0;

    ZVIOFileStream stream;
    int32_t status = stream.initializeFromPath(argv[1], "rb");
    if (status != 0) {
        return fail("open", status);
    }
    TG3FileSimpleContainer container(stream, true);
    if ((status = container.open()) != 0) {
        return fail("container", status);
    }
    TG3FileSimpleImageSource imageSource(container, 1);
    if ((status = imageSource.open()) != 0) {
        return fail("image", status);
    }
    TG3FileSimplePlaneSource planeSource(imageSource, kTG3MemoryModelDefault);
    if ((status = planeSource.open()) != 0) {
        return fail("planes", status);
    }
    ZVIRef<TG3FileSimpleDecoderTool> tool(TG3FileSimpleDecoderTool::create());
    if ((status = tool->initialize(planeSource, threads)) != 0) {
        return fail("decoder", status);
    }
    const double magnification = std::ldexp(1.0, -level);
    int32_t levelWidth = 0;
    int32_t levelHeight = 0;
    if ((status = tool->getDimensionsAtMagnification(magnification, &levelWidth, &levelHeight)) !=
        0) {
        return fail("level", status);
    }
    ZVIPixelRect rect{0, 0, levelWidth - 1, levelHeight - 1};
    if (argc == 9) {
        rect.firstCol = std::atoi(argv[5]);
        rect.firstRow = std::atoi(argv[6]);
        rect.lastCol = rect.firstCol + std::atoi(argv[7]) - 1;
        rect.lastRow = rect.firstRow + std::atoi(argv[8]) - 1;
    }
    const int32_t width = rect.lastCol - rect.firstCol + 1;
    const int32_t height = rect.lastRow - rect.firstRow + 1;

    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        std::perror(argv[2]);
        return 1;
    }
    const ZVIPixel props = tool->getPixelProps();
    const uint32_t bytes = props.getSample(0).getNumBytes();
    if ((status = tool->setStripHeight(64)) != 0) {
        return fail("strip height", status);
    }
    std::vector<uint8_t> bandRows;
    if ((status = tool->beginRead(props, ZVIScene(rect, magnification))) != 0) {
        return fail("begin", status);
    }
    for (int32_t i = 0; i < tool->getNumStrips(); ++i) {
        ZVIScene strip;
        if ((status = tool->getStripScene(&strip, i)) != 0) {
            (void)tool->endRead(); // the strip's failure is the one to report
            return fail("strip", status);
        }
        ZVISceneBuffer buffer(props, uint32_t(width), uint32_t(strip.getNumRows()), nullptr);
        if ((status = tool->readStrip(buffer, strip)) != 0) {
            (void)tool->endRead(); // the strip's failure is the one to report
            return fail("strip", status);
        }
        // The strip's rows of a band lie one after the other in the output:
        // one write per band, as a decoder that writes its own file does.
        const int64_t row = strip.getUpperLeftRow() - rect.firstRow;
        const size_t length = size_t(width) * bytes;
        for (uint16_t b = 0; b < props.getNumBands(); ++b) {
            bandRows.resize(length * size_t(strip.getNumRows()));
            for (int32_t r = 0; r < strip.getNumRows(); ++r) {
                std::memcpy(bandRows.data() + size_t(r) * length,
                            buffer.getSampleAddress(0, uint32_t(r), b), length);
            }
            const off_t at = off_t((int64_t{b} * height + row) * int64_t(length));
            if (::pwrite(out, bandRows.data(), bandRows.size(), at) != ssize_t(bandRows.size())) {
                std::perror("write");
                return 1;
            }
        }
    }
    if ((status = tool->endRead()) != 0) {
        return fail("end", status);
    }
    ::close(out);
    const TG3FilePlaneStore& store = *planeSource.getFilePlaneStore();
    std::printf("%d x %d x %d\npeak RSS: %ld KB\nsubblocks decoded: %llu\n"
                "positions scanned: %llu of %llu subblocks, %llu entries\n",
                width, height, props.getNumBands(), peakResidentKB(),
                static_cast<unsigned long long>(tool->getDecodedSubblockCount()),
                static_cast<unsigned long long>(store.getScannedSubblocks()),
                static_cast<unsigned long long>(store.getTotalSubblocks()),
                static_cast<unsigned long long>(store.getScannedEntries()));
    return 0;
}
