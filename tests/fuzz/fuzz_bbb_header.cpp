// Feeds arbitrary bytes to the BBB header parser as header text. Any fault
// must come back as a status; a parsed header must describe an image.
#include "formats/bbb/ZVIBBBHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Zenvarlabs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZVIBBBHeader header;
    if (header.parse(reinterpret_cast<const char*>(data), size) == 0) {
        if (header.width <= 0 || header.height <= 0 || header.bandCount <= 0 ||
            header.dataType < 1 || header.dataType > 8 || header.skipBytes < 0) {
            std::abort();
        }
    }
    return 0;
}
