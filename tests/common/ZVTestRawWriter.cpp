#include "common/ZVTestRawWriter.h"

#include "core/ZVISceneBuffer.h"
#include "support/ZVStatusData.h"

namespace Zenvarlabs {

ZVStatus ZVTestRawWriter::beginWrite(const ZVIScene& scene) {
    ++calls_.beginWrite;
    if (faults_.atBeginWrite != ZVI_STS_Success) {
        return faults_.atBeginWrite;
    }
    return ZVIGeoFileImageWriter::beginWrite(scene);
}

ZVStatus ZVTestRawWriter::writeStrip(ZVISceneBuffer& buffer, const ZVIScene&) {
    const int32_t call = calls_.writeStrip++;
    calls_.stripRows.push_back(buffer.getNumRows());
    if (call == faults_.failAtStrip) {
        return faults_.atStrip;
    }
    if (call == faults_.throwAtStrip) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    if (getOutputStream() == nullptr) {
        return ZVI_STS_BadContext;
    }
    return buffer.writeInterleaved(getOutputStream());
}

ZVStatus ZVTestRawWriter::endWrite() {
    ++calls_.endWrite;
    if (faults_.atEndWrite != ZVI_STS_Success && !isAbortingWrite()) {
        // The base's endWrite puts the finished files in place, so a trailer
        // that fails comes before it, and the writer cleans up itself.
        (void)cleanupAfterFailure();
        return faults_.atEndWrite;
    }
    return ZVIGeoFileImageWriter::endWrite();
}

ZVStatus ZVTestRawWriter::cleanupAfterFailure() {
    ++calls_.cleanupAfterFailure;
    return ZVIGeoFileImageWriter::cleanupAfterFailure();
}

} // namespace Zenvarlabs
