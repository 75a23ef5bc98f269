// Parses the input as a JP2/JPX file held in memory: the box walk with its
// length checks and super-boxes, then the UUID box search over what it found.
#include "j2k/J2KBoxParser.h"
#include "support/ZVIOMemStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Zenvarlabs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZVIOMemStream stream;
    if (stream.initialize(const_cast<uint8_t*>(data), size) != 0 || stream.open() != 0) {
        return 0;
    }
    J2KFormatKind kind = ZV_J2K_FORMAT_NONE;
    (void)zvDetectJpeg2000Format(&stream, &kind);
    J2KFileStructure structure;
    if (zvParseJ2KBoxes(&stream, &structure) != 0) {
        return 0;
    }
    const uint8_t id[16] = {};
    std::vector<uint8_t> found;
    (void)zvFindUUIDBox(&stream, structure, id, &found);
    return 0;
}
