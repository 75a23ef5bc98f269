// Reads the input as a sequence of JP2/JPX boxes into metadata box objects
// (associations, labels, number lists, UUID and XML boxes, fragment checks),
// writes every object back into a memory stream and copies the input box by
// box as raw boxes: no read may pass the input's end.
#include "j2k/JPXBox.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVIOStreamUtils.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace Zenvarlabs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZVIOMemStream stream;
    if (stream.initialize(const_cast<uint8_t*>(data), size) != 0 || stream.open() != 0) {
        return 0;
    }
    std::unique_ptr<ZVIODynamicMemStream> memory(zvCreateDynamicMemStream());
    if (memory == nullptr) {
        return 0;
    }
    JPXBoxList boxes;
    if (zvReadJPXBoxes(&stream, &boxes) == 0) {
        for (const auto& box : boxes) {
            (void)box->write(memory.get());
        }
        (void)zvFindGMLJP2Association(boxes);
    }
    if (stream.seek(0, ZVIO_SEEK_START) != 0) {
        return 0;
    }
    JPXBoxRaw raw;
    raw.set(&stream, false);
    (void)raw.write(memory.get());
    return 0;
}
