// Parses the input as a ZVMD metadata chunk block and, when it is well
// formed, writes it back and parses the result again: the parse must never
// read past the input, and a block it accepts must survive its own writer.
#include "j2k/MDChunkBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Zenvarlabs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MDChunkBlock block;
    const int result = block.parse(data, size);
    double v[6];
    (void)block.getGeo(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    (void)block.getUserData(&length, &bytes);
    (void)block.getCmdLineData(&length, &bytes);
    if (result != MDChunkBlock::kParsedWellFormed) {
        return 0;
    }
    std::vector<uint8_t> written;
    if (!block.write(&written)) {
        return 0;
    }
    MDChunkBlock again;
    if (again.parse(written.data(), written.size()) != MDChunkBlock::kParsedWellFormed ||
        again.getNumChunks() != block.getNumChunks()) {
        std::abort();
    }
    return 0;
}
