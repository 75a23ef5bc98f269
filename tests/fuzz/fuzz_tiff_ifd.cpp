// Feeds arbitrary bytes to the directory reader: read the structure, dump it,
// write it back in every form and read each result again.
#include "metadata/ZVIExifData.h"
#include "metadata/ZVIIFD.h"
#include "support/ZVIODynamicMemStream.h"
#include "support/ZVIOMemStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

using namespace Zenvarlabs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZVIOMemStream input;
    if (input.initialize(const_cast<uint8_t*>(data), size) != 0 || input.open() != 0) {
        return 0;
    }
    ZVIIFD directory;
    if (directory.readFromStream(&input) != 0) {
        return 0;
    }
    if (std::FILE* sink = std::fopen("/dev/null", "w")) {
        directory.dumpTiff(sink);
        std::fclose(sink);
    }
    for (int form = 0; form < 4; ++form) {
        ZVIODynamicMemStream output;
        if (output.initialize(256, 2.0f) != 0 || output.open() != 0) {
            return 0;
        }
        if (directory.writeToStream(&output, (form & 1) != 0, (form & 2) != 0, 1) == 0) {
            ZVIOMemStream again;
            if (again.initialize(const_cast<uint8_t*>(output.getData()), output.getSize()) == 0 &&
                again.open() == 0) {
                ZVIIFD reread;
                // Only crashes matter here.
                (void)reread.readFromStream(&again);
            }
        }
    }
    ZVIExifData exif;
    if (input.seek(0, ZVIO_SEEK_START) == 0 && exif.readFromStream(&input) == 0) {
        exif.getOrientation();
        float x = 0, y = 0;
        int32_t unit = 0;
        // Only crashes matter here.
        (void)exif.getResolution(&x, &y, &unit);
        (void)exif.swapPixelDimensions();
    }
    return 0;
}
