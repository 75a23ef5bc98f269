// A file writer for tests of the strip loop: writes every strip band-
// interleaved by pixel to its output stream, so the file holds the scene's
// samples in order. Failures can be injected at beginWrite, at a chosen strip
// and at endWrite (before the base puts the finished output in place, like a
// trailer that fails late: the writer then cleans up itself), and the calls
// it receives are counted. On request it takes strips pixel-interleaved too.
#pragma once

#include "core/ZVIGeoFileImageWriter.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

class ZVTestRawWriter : public ZVIGeoFileImageWriter {
public:
    struct Faults {
        ZVStatus atBeginWrite = 0;
        // writeStrip call number failAtStrip (from 0) fails with atStrip.
        int32_t failAtStrip = -1;
        ZVStatus atStrip = 0;
        // writeStrip call number throwAtStrip throws: ZVUtilException of
        // throwsStatus when that is set, a std::runtime_error with
        // throwsStandard, else std::bad_alloc, as memory that runs out
        // inside the strip loop does.
        int32_t throwAtStrip = -1;
        ZVStatus throwsStatus = 0;
        bool throwsStandard = false;
        ZVStatus atEndWrite = 0;
    };

    struct Calls {
        int beginWrite = 0;
        // Strips written, in either form; writeInterleavedStrip counts those
        // that came pixel-interleaved.
        int writeStrip = 0;
        int writeInterleavedStrip = 0;
        int endWrite = 0;
        int cleanupAfterFailure = 0;
        // Rows of every strip written, in order.
        std::vector<uint32_t> stripRows;
    };

    // canWriteToStream false makes a writer that refuses caller streams.
    explicit ZVTestRawWriter(bool canWriteToStream = true)
        : ZVIGeoFileImageWriter(canWriteToStream) {}

    void setFaults(const Faults& faults) { faults_ = faults; }
    const Calls& getCalls() const { return calls_; }
    // Take pixel-interleaved strips (off by default).
    void setAcceptsInterleaved(bool accepts) { acceptsInterleaved_ = accepts; }

    ZVStatus beginWrite(const ZVIScene& scene) override;
    ZVStatus writeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    bool acceptsInterleavedStrips() const override { return acceptsInterleaved_; }
    ZVStatus writeInterleavedStrip(ZVIInterleavedStrip& strip, const ZVIScene& stripScene) override;
    ZVStatus endWrite() override;
    ZVStatus cleanupAfterFailure() override;

private:
    // Counts the strip and applies the faults; 0 when it is to be written.
    ZVStatus countStrip(uint32_t rows);

    Faults faults_;
    Calls calls_;
    bool acceptsInterleaved_ = false;
};

} // namespace Zenvarlabs
