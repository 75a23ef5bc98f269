// Opens a NITF file with the library's reader manager and reports, as one
// line of key=value pairs: the time and the bytes the process read to open
// the file (header, every subheader, mask tables), then the same to make the
// first reader of every image segment (for blocked JPEG segments this is
// where the marker scan runs, once), then a second round of readers (no
// scan again). Bytes are the process's read(2) total from /proc/self/io, so
// they include the C library's read-ahead.
//
//   nitf_open_bench file.ntf
#include "core/ZVIRef.h"
#include "nitf/NITFReaderManager.h"
#include "nitf/NitfImageReader.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace Zenvarlabs;

namespace {

long long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return -1;
}

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Makes and releases a reader of every image segment; false on a failure
// other than a segment's own stored status.
bool readersOfEverySegment(NITFReaderManager& manager) {
    for (int32_t i = 1; i <= manager.getNumImageSegments(); ++i) {
        Nitf::ImageReader* reader = nullptr;
        const int32_t status = manager.createImageReader(&reader, i);
        if (status != 0 && status != manager.getImageSegment(i)->getStatus()) {
            std::fprintf(stderr, "segment %d: status %d\n", i, status);
            return false;
        }
        if (reader != nullptr) {
            reader->release();
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: nitf_open_bench file.ntf\n");
        return 2;
    }
    const long long before = bytesRead();
    auto start = std::chrono::steady_clock::now();
    ZVIRef<NITFReaderManager> manager(NITFReaderManager::create());
    if (const int32_t status = manager->initialize(ZVFileSpec(argv[1], ZVFileSpec::kNative),
                                                   ZVISideFileUse{.worldFile = false});
        status != 0) {
        std::fprintf(stderr, "open: status %d\n", status);
        return 1;
    }
    const double openSeconds = seconds(start);
    const long long afterOpen = bytesRead();
    start = std::chrono::steady_clock::now();
    if (!readersOfEverySegment(*manager)) {
        return 1;
    }
    const double readerSeconds = seconds(start);
    const long long afterReaders = bytesRead();
    start = std::chrono::steady_clock::now();
    if (!readersOfEverySegment(*manager)) {
        return 1;
    }
    const double againSeconds = seconds(start);
    const long long afterAgain = bytesRead();
    std::printf("segments=%d open_s=%.4f open_bytes=%lld readers_s=%.4f readers_bytes=%lld "
                "again_s=%.4f again_bytes=%lld\n",
                manager->getNumImageSegments(), openSeconds, afterOpen - before, readerSeconds,
                afterReaders - afterOpen, againSeconds, afterAgain - afterReaders);
    return 0;
}
