// Small parts for tests of stage chains: a transparent filter that counts its
// instances, delegates that record what they are told or stop a read, the
// strip loop that reads a scene through the read protocol, and a writer that
// counts the strips it is handed pixel-interleaved.
#pragma once

#include "core/ZVIDelegates.h"
#include "core/ZVIImageFilter.h"
#include "core/ZVIInterleavedStrip.h"
#include "core/ZVISceneBuffer.h"

#include <atomic>
#include <functional>
#include <vector>

namespace Zenvarlabs {

// A filter that changes nothing.
class ZVTestPassFilter : public ZVIImageFilter {
public:
    // A new filter (count 1) over the stage, which it retains. Null when out
    // of memory.
    static ZVTestPassFilter* create(ZVIImageStage* previous);
    static int liveCount() { return live_.load(); }

protected:
    ZVTestPassFilter() { live_.fetch_add(1); }
    ~ZVTestPassFilter() override { live_.fetch_sub(1); }

private:
    static std::atomic<int> live_;
};

// Records every fraction; answers failStatus once a fraction reaches
// failFrom (never by default).
class ZVTestProgressRecorder : public ZVIProgressDelegate {
public:
    explicit ZVTestProgressRecorder(float failFrom = 2.0f, ZVStatus failStatus = 1)
        : failFrom_(failFrom), failStatus_(failStatus) {}

    ZVStatus reportProgress(float fraction) override {
        fractions.push_back(fraction);
        return fraction >= failFrom_ ? failStatus_ : ZVI_STS_Success;
    }

    std::vector<float> fractions;

private:
    float failFrom_;
    ZVStatus failStatus_;
};

// Answers 0 to the first `allowed` polls and status from then on.
class ZVTestInterruptAfter : public ZVIInterruptDelegate {
public:
    explicit ZVTestInterruptAfter(int allowed, ZVStatus status = 1)
        : allowed_(allowed), status_(status) {}

    ZVStatus checkInterrupt() override { return polls++ < allowed_ ? ZVI_STS_Success : status_; }

    int polls = 0;

private:
    int allowed_;
    ZVStatus status_;
};

// Called after each strip was read: the strip's index, its scene and the
// buffer that holds it.
using ZVTestStripVisitor =
    std::function<void(int32_t index, const ZVIScene& strip, ZVISceneBuffer& buffer)>;

// Reads the scene strip by strip: beginRead, then getStripScene and readStrip
// for every strip, then endRead. Each strip goes into its window of `whole`
// (a buffer of the scene's size) when one is given, otherwise into a fresh
// zeroed buffer of the strip's size in `props`. The first failure ends the
// loop and is returned; a begun read is ended on every path, and endRead's
// status is returned when nothing failed before.
ZVStatus zvTestReadStrips(ZVIImageStage& stage, const ZVIPixel& props, const ZVIScene& scene,
                          ZVISceneBuffer* whole, const ZVTestStripVisitor& visit = {});

// A writer of any kind that counts the strips the strip loop hands it
// pixel-interleaved.
template <typename Writer>
class ZVTestCountingWriter : public Writer {
public:
    using Writer::Writer;

    ZVStatus writeInterleavedStrip(ZVIInterleavedStrip& strip,
                                   const ZVIScene& stripScene) override {
        ++interleavedStrips;
        return Writer::writeInterleavedStrip(strip, stripScene);
    }

    int interleavedStrips = 0;
};

} // namespace Zenvarlabs
