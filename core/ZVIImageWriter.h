// Base of every writer: pulls a scene from its source stage strip by strip
// and hands each strip to the format code. A concrete writer implements four
// steps: beginWrite, writeStrip, endWrite and cleanupAfterFailure (undo the
// partial output). Writers are not reference-counted: their creator owns and
// deletes them; a writer retains its source until it is destroyed.
//
//     writer.init(source);              // first step of every initialize
//     writer.setStripHeight(64);        // optional, with the delegates
//     writer.write(scene);
//
// write validates the scene before beginWrite, so a scene that cannot be read
// never touches the output. After a successful beginWrite, endWrite runs
// exactly once on every path, and cleanupAfterFailure runs exactly when a
// later step fails.
#pragma once

#include "core/ZVIDelegates.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "support/ZVStatus.h"

#include <cstdint>

namespace Zenvarlabs {

class ZVIImageStage;
class ZVIInterleavedStrip;
class ZVISceneBuffer;

class ZVIImageWriter {
public:
    virtual ~ZVIImageWriter();
    ZVIImageWriter(const ZVIImageWriter&) = delete;
    ZVIImageWriter& operator=(const ZVIImageWriter&) = delete;

    // The strip loop over the source (see the file comment).
    [[nodiscard]] virtual ZVStatus write(const ZVIScene& scene);
    [[nodiscard]] virtual ZVStatus beginWrite(const ZVIScene& scene) = 0;
    // Encode one strip; the buffer may be changed in place (byte swapping).
    [[nodiscard]] virtual ZVStatus writeStrip(ZVISceneBuffer& buffer,
                                              const ZVIScene& stripScene) = 0;
    [[nodiscard]] virtual ZVStatus endWrite() = 0;
    [[nodiscard]] virtual ZVStatus cleanupAfterFailure() = 0;
    virtual uint32_t getSourceStripHeight() const;
    virtual int64_t getSourceSceneSizeKB(const ZVIScene& scene) const;
    virtual uint32_t getExtraFlags() const { return 0; }

    // --- Optional: strips taken pixel-interleaved ---
    // Whether writeInterleavedStrip takes strips pixel-interleaved in the
    // source's pixel properties. When it does and the source can deliver the
    // scene that way (ZVIImageStage::canReadInterleaved), the strip loop
    // hands over interleaved strips instead of band-planar ones; otherwise
    // strips travel band-planar to writeStrip. False by default.
    virtual bool acceptsInterleavedStrips() const { return false; }
    // Encode one pixel-interleaved strip; the strip may be changed in place
    // (byte swapping). 9 from a writer that does not accept them.
    [[nodiscard]] virtual ZVStatus writeInterleavedStrip(ZVIInterleavedStrip& strip,
                                                         const ZVIScene& stripScene);

    // Retains and stores the source (a source held before is released); 7
    // for null, and the writer then holds none. The strip height becomes the
    // source's.
    [[nodiscard]] ZVStatus init(ZVIImageStage* source);
    // Stores the height and sets it on the source. 3 for a height below 1
    // (nothing stored), 4 without a source.
    [[nodiscard]] ZVStatus setStripHeight(int32_t rows);
    [[nodiscard]] int32_t getStripHeight() const { return stripHeight_; }
    void setProgressDelegate(ZVIProgressDelegate* delegate) { progress_ = delegate; }
    void setInterruptDelegate(ZVIInterruptDelegate* delegate) { interrupt_ = delegate; }
    ZVIProgressDelegate* getProgressDelegate() const { return progress_; }
    ZVIInterruptDelegate* getInterruptDelegate() const { return interrupt_; }
    // The source, not retained for the caller.
    ZVIImageStage* getImage() const { return source_.get(); }

    // endWrite, then cleanupAfterFailure (statuses ignored, the thread's
    // status record of the failure kept); returns status. For concrete
    // writers that fail inside a step.
    [[nodiscard]] ZVStatus abortWrite(ZVStatus status);
    // The writer's own delegates: interrupt first, then the progress of the
    // strip's top edge within the scene (1.0 / 0.0 by the flag without one).
    [[nodiscard]] ZVStatus pollAndReportProgress(const ZVIScene& scene, const ZVIScene* stripScene,
                                                 bool done);

protected:
    ZVIImageWriter() = default;

    // True while a failed write runs endWrite and the clean-up: endWrite must
    // then not finish the output (no side files).
    bool isAbortingWrite() const { return aborting_; }

private:
    // The strips of a read that began: reads each into the strip memory and
    // writes it; the source read is ended on every path.
    [[nodiscard]] ZVStatus pumpStrips(const ZVIScene& scene);
    [[nodiscard]] ZVStatus pumpPlanarStrips(const ZVIScene& scene);
    [[nodiscard]] ZVStatus pumpInterleavedStrips(const ZVIScene& scene);
    // For every strip of the source's read: step (strip scene, its whole
    // columns and rows) reads and writes it, then the writer's delegates are
    // polled; the first failure ends the loop.
    template <typename StripStep>
    [[nodiscard]] ZVStatus forEachStrip(const ZVIScene& scene, StripStep&& step);

    ZVIRef<ZVIImageStage> source_;
    int32_t stripHeight_ = 0;
    ZVIProgressDelegate* progress_ = nullptr;
    ZVIInterruptDelegate* interrupt_ = nullptr;
    bool aborting_ = false;
};

} // namespace Zenvarlabs
