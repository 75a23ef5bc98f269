// Opens the input as a JPEG 2000 codestream held in memory, the way the
// codestream reader does: a JP2-family file through its boxes (with the
// header's colour boxes), a bare codestream as it is. The size marker check
// runs before the decoder reads the main header; a small image is then
// decoded at its smallest scale and in full.
#include "j2k/J2KBoxParser.h"
#include "j2k/J2KCodec.h"
#include "j2k/J2KHeaderBoxes.h"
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
    if (zvDetectJpeg2000Format(&stream, &kind) != 0 || kind == ZV_J2K_FORMAT_NONE) {
        return 0;
    }
    uint64_t offset = 0;
    uint64_t length = size;
    if (kind == ZV_J2K_FORMAT_FAMILY) {
        J2KFileStructure structure;
        if (zvParseJ2KBoxes(&stream, &structure) != 0) {
            return 0;
        }
        J2KHeaderBoxes header;
        (void)zvReadJ2KHeaderBoxes(&stream, structure, &header);
        offset = structure.codestreams[0].offset;
        length = structure.codestreams[0].length;
    }
    J2KCodestream codestream;
    if (codestream.open(&stream, offset, length) != 0) {
        return 0;
    }
    const J2KCodestreamInfo& info = codestream.info();
    const uint64_t area = uint64_t(info.x1 - info.x0) * (info.y1 - info.y0);
    if (area * info.components.size() > 64 * 64 * 4) {
        return 0;
    }
    std::vector<J2KDecodedComponent> out;
    J2KRestrictions smallest;
    smallest.discardLevels = info.numLevels;
    (void)codestream.decode(smallest, &out);
    (void)codestream.decode(J2KRestrictions(), &out);
    return 0;
}
