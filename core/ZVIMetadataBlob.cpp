#include "core/ZVIMetadataBlob.h"

#include "core/ZVIImage.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatusData.h"

#include <new>

namespace Zenvarlabs {

ZVStatus zvReadMetadataBlob(const ZVIImage& image, const char* name, std::vector<uint8_t>* bytes,
                            bool* found, uint64_t maxBytes) {
    bytes->clear();
    *found = false;
    ZVIOStreamInf* raw = nullptr;
    ZVStatus status = image.getMetadataStream(name, &raw);
    std::unique_ptr<ZVIOStreamInf> stream(raw);
    if (status != ZVI_STS_Success) {
        if (stream) {
            // Cleanup after a failure: that failure is what the caller sees.
            (void)stream->close();
        }
        return status;
    }
    if (!stream) {
        return ZVI_STS_Success;
    }
    *found = true;
    const int64_t length = zvStreamGetSize(stream.get());
    if (length < 0 || static_cast<uint64_t>(length) > maxBytes ||
        static_cast<uint64_t>(length) > UINT32_MAX) {
        // Cleanup after a failure: that failure is what the caller sees.
        (void)stream->close();
        return zvReportStatus(ZVI_STS_Failure);
    }
    try {
        bytes->resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        // Cleanup after a failure: that failure is what the caller sees.
        (void)stream->close();
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    const auto count = static_cast<uint32_t>(length);
    if (stream->seek(0, ZVIO_SEEK_START) != 0 ||
        (count > 0 && stream->read(bytes->data(), count) != count)) {
        // Cleanup after a failure: that failure is what the caller sees.
        (void)stream->close();
        bytes->clear();
        return zvReportStatus(ZVI_STS_Failure);
    }
    // The bytes are read: closing a stream read from loses nothing.
    (void)stream->close();
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
