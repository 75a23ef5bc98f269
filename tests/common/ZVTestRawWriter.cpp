/*
 * Passes the strips' samples to the output stream and leaves the rest of the file handling to the
 * base class. Each override counts its call first, so calls that are made to fail are counted as
 * well. Both strip forms go through countStrip(), which applies the injected faults before any
 * sample is written.
 */
#include "common/ZVTestRawWriter.h"

#include "core/ZVIInterleavedStrip.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVStatusData.h"

#include <new>
#include <stdexcept>

namespace Zenvarlabs {

ZVStatus ZVTestRawWriter::beginWrite(const ZVIScene& scene) {
    ++calls_.beginWrite;
    if (faults_.atBeginWrite != ZVI_STS_Success) {
        return faults_.atBeginWrite;
    }
    return ZVIGeoFileImageWriter::beginWrite(scene);
}

ZVStatus ZVTestRawWriter::countStrip(uint32_t rows) {
    // Numbered from 0 across both strip forms: after two planar strips, an interleaved one is
    // number 2. The default of -1 in the faults therefore matches no strip.
    const int32_t call = calls_.writeStrip++;
    calls_.stripRows.push_back(rows);
    if (call == faults_.failAtStrip) {
        return faults_.atStrip;
    }
    if (call == faults_.throwAtStrip) {
        if (faults_.throwsStatus != ZVI_STS_Success) {
            throw ZVUtilException(faults_.throwsStatus);
        }
        if (faults_.throwsStandard) {
            throw std::runtime_error("injected strip failure");
        }
        throw std::bad_alloc();
    }
    // Checked after the faults, so an injected failure takes precedence over a missing stream.
    if (getOutputStream() == nullptr) {
        return ZVI_STS_BadContext;
    }
    return ZVI_STS_Success;
}

ZVStatus ZVTestRawWriter::writeStrip(ZVISceneBuffer& buffer, const ZVIScene&) {
    if (ZVStatus status = countStrip(buffer.getNumRows()); status != ZVI_STS_Success) {
        return status;
    }
    return buffer.writeInterleaved(getOutputStream());
}

ZVStatus ZVTestRawWriter::writeInterleavedStrip(ZVIInterleavedStrip& strip, const ZVIScene&) {
    ++calls_.writeInterleavedStrip;
    if (ZVStatus status = countStrip(strip.getNumRows()); status != ZVI_STS_Success) {
        return status;
    }
    const auto bytes = static_cast<uint32_t>(strip.getPixelBytesPerRow());
    for (uint32_t row = 0; row < strip.getNumRows(); ++row) {
        // A short write counts as a failure; rows written before it stay in the stream.
        if (getOutputStream()->write(strip.getRow(row), bytes) != bytes) {
            return ZVI_STS_Failure;
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVTestRawWriter::endWrite() {
    ++calls_.endWrite;
    // While a write is being aborted the injected fault is passed over and the base's endWrite
    // runs.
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
