// Feeds arbitrary bytes to the TIFF reader as a file: open it, ask for every
// metadata blob, then decode the whole image strip by strip and a window of
// it. Any failure must come back as a status.
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "formats/tiff/TIFFXImageReader.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStreamUtils.h"

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace Zenvarlabs;

namespace {

// Decoding costs memory in proportion to a block; the fuzzer looks for
// faults, not for files that are merely large.
constexpr uint64_t kMaxBlockBytes = uint64_t{64} << 20;
constexpr uint64_t kMaxImageBytes = uint64_t{64} << 20;

// The input lives in an anonymous memory file, reached by the path of its
// descriptor, so nothing is left on disk whichever way the run ends.
int inputFile() {
    static const int fd = ::memfd_create("fuzz_tiff_reader", 0);
    return fd;
}

const std::string& inputPath() {
    static const std::string path = "/proc/self/fd/" + std::to_string(inputFile());
    return path;
}

bool writeInput(const uint8_t* data, size_t size) {
    const int fd = inputFile();
    if (fd < 0 || ::ftruncate(fd, 0) != 0) {
        return false;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (put <= 0) {
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// The size of one block as libtiff describes it, so that absurd tiles are
// not decoded.
uint64_t blockBytes(const TIFFXImageReader& reader) {
    TIFF* tiff = TIFFOpen(inputPath().c_str(), "rm");
    if (tiff == nullptr) {
        return UINT64_MAX;
    }
    uint32_t blockWidth = reader.getWidth();
    uint32_t blockHeight = reader.getStripHeight();
    if (TIFFIsTiled(tiff)) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &blockWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &blockHeight);
    }
    TIFFClose(tiff);
    return uint64_t{blockWidth} * blockHeight * reader.getPixelProps().getNumBytes();
}

void readAll(TIFFXImageReader& reader, const ZVIScene& scene) {
    const ZVIPixel& props = reader.getPixelProps();
    ZVISceneBuffer buffer;
    if (buffer.init(props, static_cast<uint32_t>(scene.getNumCols()),
                    static_cast<uint32_t>(scene.getNumRows()), nullptr) != 0) {
        return;
    }
    if (reader.beginRead(props, scene) != 0) {
        return;
    }
    for (int32_t i = 0; i < reader.getNumStrips(); ++i) {
        ZVIScene strip;
        if (reader.getStripScene(&strip, i) != 0) {
            break;
        }
        const auto top = static_cast<uint32_t>(strip.getUpperLeftRow() - scene.getUpperLeftRow());
        ZVISceneBuffer window(buffer, 0, top, static_cast<uint32_t>(strip.getNumCols()),
                              static_cast<uint32_t>(strip.getNumRows()));
        if (reader.readStrip(window, strip) != 0) {
            break;
        }
    }
    // Only crashes matter here; a failed strip has already ended the loop.
    (void)reader.endRead();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // libtiff's process-wide handlers would print every complaint.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!writeInput(data, size)) {
        return 0;
    }
    ZVIRef<TIFFXImageReader> reader(TIFFXImageReader::create());
    if (!reader || reader->initialize(ZVFileSpec(inputPath().c_str(), ZVFileSpec::kUTF8),
                                      ZVISideFileUse{}) != 0) {
        return 0;
    }
    for (const char* name : {"xmp", "photoshop", "iccprofile", "exif"}) {
        ZVIOStreamInf* stream = nullptr;
        if (reader->getMetadataStream(name, &stream) == 0) {
            // Only crashes matter here; nothing was written to the stream.
            (void)zvStreamCloseAndDelete(&stream);
        }
    }
    const uint64_t imageBytes =
        uint64_t{reader->getWidth()} * reader->getHeight() * reader->getPixelProps().getNumBytes();
    if (imageBytes == 0 || imageBytes > kMaxImageBytes || blockBytes(*reader) > kMaxBlockBytes) {
        return 0;
    }
    const double width = reader->getWidth();
    const double height = reader->getHeight();
    readAll(*reader, ZVIScene(0, 0, width, height, 1.0));
    readAll(*reader, ZVIScene(width / 3, height / 2, width - width / 3, height - height / 2, 1.0));
    return 0;
}
