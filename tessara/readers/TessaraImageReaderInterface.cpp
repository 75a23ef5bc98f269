#include "tessara/readers/TessaraImageReaderInterface.h"

namespace Zenvarlabs {

int32_t TessaraImageReaderInterface::init(int32_t memoryUsage, int32_t streamUsage,
                                          const uint8_t* headerBytes) {
    memoryUsage_ = memoryUsage;
    streamUsage_ = streamUsage;
    header_ = TessaraFileHeader(headerBytes);
    return 0;
}

} // namespace Zenvarlabs
