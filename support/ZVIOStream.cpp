#include "support/ZVIOStream.h"

#include "support/ZVStatusData.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace Zenvarlabs {

namespace {

// The line buffer grows by its own size, but never by less than the first nor
// more than the last of these.
constexpr std::size_t kReadUntilMinGrowth = 256;
constexpr std::size_t kReadUntilMaxGrowth = 32768;

} // namespace

int32_t zvStreamReportStatus(int32_t code) {
    zvStatusDataReset(code);
    zvStatusDataEnd();
    return code;
}

uint8_t* ZVIOStreamInf::readUntil(uint8_t delimiter, std::size_t* length) {
    if (length != nullptr) {
        *length = 0;
    }
    uint8_t* buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t size = 0;
    for (;;) {
        uint8_t byte = 0;
        if (read(&byte, 1) != 1) {
            // A last piece without a delimiter still counts, but only when the
            // stream really ended; a failing read loses the piece.
            if (size == 0 || !isEOF()) {
                std::free(buffer);
                return nullptr;
            }
            break;
        }
        if (size == capacity) {
            std::size_t growth = std::clamp(capacity, kReadUntilMinGrowth, kReadUntilMaxGrowth);
            if (capacity > std::numeric_limits<std::size_t>::max() - growth) {
                std::free(buffer);
                return nullptr;
            }
            auto* grown = static_cast<uint8_t*>(std::realloc(buffer, capacity + growth));
            if (grown == nullptr) {
                std::free(buffer);
                return nullptr;
            }
            buffer = grown;
            capacity += growth;
        }
        buffer[size++] = byte;
        if (byte == delimiter) {
            break;
        }
    }
    if (length != nullptr) {
        *length = size;
    }
    return buffer;
}

} // namespace Zenvarlabs
