/*
 * Converts packed samples between byte orders in place, reversing one sample at a time; a second
 * call restores the original.
 */
#include "formats/raw/ZVIRawLayout.h"

#include <algorithm>

namespace Zenvarlabs {

void zvRawSwapSamples(void* samples, std::size_t count, uint32_t sampleSize) {
    if (sampleSize != 2 && sampleSize != 4 && sampleSize != 8) {
        return;
    }
    auto* bytes = static_cast<uint8_t*>(samples);
    for (std::size_t i = 0; i < count; ++i, bytes += sampleSize) {
        std::reverse(bytes, bytes + sampleSize);
    }
}

} // namespace Zenvarlabs
