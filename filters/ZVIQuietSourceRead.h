// Holds a filter's source's progress delegate back while the filter calls
// the source.
//
// A stage reports its read's progress after every strip, and a filter's
// source reaches the same delegate (it lives in the reader). A filter that
// reads its source in step with its own strips reports the same fractions
// twice; one that reads other scenes (a source scene of its own rows, a
// window read whole for every strip, rows read ahead) would make the source
// count each of them from 0 to 1 on the one meter of the run, which then
// runs backwards. Such a filter makes its source calls inside this scope:
// the filter's own strips report the read's progress once, from 0 to 1. The
// interrupt delegate stays, so the source's reads still poll it.
#pragma once

#include "core/ZVIDelegates.h"
#include "core/ZVIImageStage.h"

namespace Zenvarlabs {

class ZVIQuietSourceRead {
public:
    explicit ZVIQuietSourceRead(ZVIImageStage* source)
        : source_(source), progress_(source != nullptr ? source->getProgressDelegate() : nullptr) {
        if (progress_ != nullptr) {
            source_->setProgressDelegate(nullptr);
        }
    }
    ~ZVIQuietSourceRead() {
        if (progress_ != nullptr) {
            source_->setProgressDelegate(progress_);
        }
    }
    ZVIQuietSourceRead(const ZVIQuietSourceRead&) = delete;
    ZVIQuietSourceRead& operator=(const ZVIQuietSourceRead&) = delete;

private:
    ZVIImageStage* source_;
    ZVIProgressDelegate* progress_;
};

} // namespace Zenvarlabs
