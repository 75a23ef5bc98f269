#include "support/ZVIOStream.h"

#include "support/ZVStatusData.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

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

namespace {

// "<file>: <cause>", either part left out when null or empty, as the source
// of the record of `code`.
void setFileFailureSource(int32_t code, const char* file, const char* cause) {
    const bool hasFile = file != nullptr && *file != '\0';
    const bool hasCause = cause != nullptr && *cause != '\0';
    try {
        std::string source = hasFile ? file : "";
        if (hasFile && hasCause) {
            source += ": ";
        }
        source += hasCause ? cause : "";
        zvStatusDataSetSource(code, source.c_str());
    } catch (const std::bad_alloc&) {
        // The code alone still says what failed.
    }
}

} // namespace

int32_t zvReportFileFailure(int32_t code, const char* file, const char* cause) {
    zvStatusDataReset(code);
    zvStatusDataEnd();
    setFileFailureSource(code, file, cause);
    return code;
}

int32_t zvReportStreamFailure(ZVIOStreamInf& stream, int32_t fallback) {
    const int32_t error = stream.getLastError();
    return zvReportFileFailure(error != 0 ? error : fallback, stream.getFileName(),
                               stream.getLastErrorCause());
}

int32_t zvAddStreamFailureSource(int32_t code, ZVIOStreamInf& stream) {
    setFileFailureSource(code, stream.getFileName(), stream.getLastErrorCause());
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
