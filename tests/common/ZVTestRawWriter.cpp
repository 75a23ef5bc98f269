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
    const ZVStatus status = ZVIGeoFileImageWriter::endWrite();
    if (status == ZVI_STS_Success && faults_.atEndWrite != ZVI_STS_Success && !isAbortingWrite()) {
        (void)cleanupAfterFailure();
        return faults_.atEndWrite;
    }
    return status;
}

ZVStatus ZVTestRawWriter::cleanupAfterFailure() {
    ++calls_.cleanupAfterFailure;
    return ZVIGeoFileImageWriter::cleanupAfterFailure();
}

} // namespace Zenvarlabs
